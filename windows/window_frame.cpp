#include "windows/window_frame.h"

#include <QEvent>

#include "settings/settings.h"
#include "windows/error_guard.h"

namespace {
constexpr Qt::WindowStates Size_States =
    Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
}

bool Stored_Window_State::Is_Reported_Change(const QEvent& event, const QWidget& window) {
    if (event.type() != QEvent::WindowStateChange) return false;
    const Qt::WindowStates now = window.windowState() & Size_States;
    if (now == stored_) return false;
    stored_ = now;
    return true;
}

void Stored_Window_State::Set_Normal(QWidget& window) {
    stored_ = Qt::WindowNoState;
    window.setWindowState(window.windowState() & ~Size_States);
}

void Stored_Window_State::Set_Minimised(QWidget& window) {
    stored_ = Qt::WindowMinimized;
    window.setWindowState((window.windowState() & ~Size_States) | Qt::WindowMinimized);
}

void Save_Window_Position(const QWidget& window) {
    Guarded(nullptr, [&window] {
        Settings.Window_Left = window.x();
        Settings.Window_Top = window.y();
        Save_Settings();
    });
}
