#include "windows/error_guard.h"

#include <QMessageBox>

namespace {
std::function<void(const QString&)>& Reporter() {
    static std::function<void(const QString&)> reporter;
    return reporter;
}
} // namespace

void Set_Error_Reporter(std::function<void(const QString&)> reporter) {
    Reporter() = std::move(reporter);
}

void Report_Error(QWidget* parent, const QString& text) {
    if (Reporter()) {
        Reporter()(text);
        return;
    }
    QMessageBox::critical(parent, QStringLiteral("Error"), text);
}
