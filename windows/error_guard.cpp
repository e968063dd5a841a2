#include "windows/error_guard.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QShowEvent>
#include <QStringList>
#include <optional>

#include "windows/placement.h"

namespace {
std::function<void(const QString&)>& Reporter() {
    static std::function<void(const QString&)> reporter;
    return reporter;
}

// The texts kept while the windows are created; empty when errors are shown at once.
std::optional<QStringList>& Kept() {
    static std::optional<QStringList> kept;
    return kept;
}

// The standard error dialog. The toolkit centres a dialog over a shown parent; one without
// (the windows at start-up are not shown yet) is put in the middle of the monitor rather than
// in its corner.
class Error_Dialog : public QMessageBox {
  public:
    Error_Dialog(QWidget* parent, const QString& text)
        : QMessageBox(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok,
                      parent) {}

  protected:
    void showEvent(QShowEvent* event) override {
        // The box takes its final size here.
        QMessageBox::showEvent(event);
        if (parentWidget() == nullptr || !parentWidget()->isVisible())
            move(Centred_On_Monitor_0(size()));
    }
};
} // namespace

void Set_Error_Reporter(std::function<void(const QString&)> reporter) {
    Reporter() = std::move(reporter);
}

void Report_Error(QWidget* parent, const QString& text) {
    if (Kept()) {
        Kept()->append(text);
        return;
    }
    if (Reporter()) {
        Reporter()(text);
        return;
    }
    Error_Dialog dialog(parent, text);
    dialog.exec();
}

void Keep_Errors() {
    Kept().emplace();
}

void Show_Kept_Errors() {
    const QStringList texts = Kept().value_or(QStringList());
    Kept().reset();
    if (texts.isEmpty()) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [texts] {
            for (const QString& text : texts)
                Report_Error(nullptr, text);
        },
        Qt::QueuedConnection);
}
