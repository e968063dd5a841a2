#include "windows/window_frame.h"

#include <QEvent>
#include <QMoveEvent>
#include <QWindow>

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

Window_Place::Window_Place(QWidget& window)
    : QObject(&window), window_(window), standing_(window.pos()) {}

void Window_Place::Move_To(QPoint position) {
    standing_ = position;
    window_.move(position);
    Watch_Platform_Window();
}

void Window_Place::Moved(const QMoveEvent& event) {
    if (event.spontaneous() && exposed_) standing_ = event.pos();
}

void Window_Place::Watch_Platform_Window() {
    // The platform window exists once the widget has been shown (or its handle asked for).
    QWindow* handle = window_.windowHandle();
    if (handle == nullptr || handle == watched_) return;
    if (watched_) watched_->removeEventFilter(this);
    watched_ = handle;
    handle->installEventFilter(this);
}

bool Window_Place::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watched_ && event->type() == QEvent::Expose) {
        const bool exposed = watched_->isExposed();
        // The manager has mapped the window: what it reported until now may be its frame's
        // origin, so the window is put where the program placed it, which also sets the
        // toolkit's idea of the position right.
        if (exposed && !exposed_ && window_.pos() != standing_) window_.move(standing_);
        exposed_ = exposed;
    }
    return false;
}

void Save_Window_Position(QPoint position) {
    Guarded(nullptr, [position] {
        Settings.Window_Left = position.x();
        Settings.Window_Top = position.y();
        Save_Settings();
    });
}
