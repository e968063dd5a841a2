#pragma once
// Handlers that can fail run their body through Guarded(): an exception is shown in the
// toolkit's standard error dialog with its message, the rest of the handler is skipped, and
// the program goes on. No exception ever crosses the event loop.

#include <QString>
#include <exception>
#include <functional>
#include <utility>

class QWidget;

// Shows the standard error dialog (a critical QMessageBox) with the text, or hands the text to
// the reporter that tests install instead. A dialog whose parent is not shown stands centred
// on monitor 0.
void Report_Error(QWidget* parent, const QString& text);

// Tests replace the dialog with a recorder; pass nullptr to restore the dialog.
void Set_Error_Reporter(std::function<void(const QString&)> reporter);

// While the windows are created, errors are kept instead of shown: a dialog runs an event loop
// of its own, in which the start-up screen's timer would hand over to windows that do not exist
// yet. Show_Kept_Errors reports the kept texts, in their order, from the event loop.
void Keep_Errors();
void Show_Kept_Errors();

template <typename Body> bool Guarded(QWidget* parent, Body&& body) {
    try {
        std::forward<Body>(body)();
        return true;
    } catch (const std::exception& e) {
        Report_Error(parent, QString::fromUtf8(e.what()));
    } catch (...) {
        Report_Error(parent, QStringLiteral("Unknown error"));
    }
    return false;
}
