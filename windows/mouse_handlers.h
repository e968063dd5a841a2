#pragma once
// Routes a Mouse_Label's press, move and release to a window's three handlers, which take the
// pointer as X and Y in the label's coordinates.

#include <QObject>
#include <QPoint>
#include <cstdint>

#include "windows/mouse_label.h"

template <typename Window>
void Connect_Mouse_Handlers(Mouse_Label* label, Window* window,
                            void (Window::*down)(Qt::MouseButton, int32_t, int32_t),
                            void (Window::*move)(int32_t, int32_t),
                            void (Window::*up)(Qt::MouseButton, int32_t, int32_t)) {
    QObject::connect(label, &Mouse_Label::Mouse_Down, window,
                     [window, down](Qt::MouseButton button, QPoint p) {
                         (window->*down)(button, p.x(), p.y());
                     });
    QObject::connect(label, &Mouse_Label::Mouse_Move, window,
                     [window, move](QPoint p) { (window->*move)(p.x(), p.y()); });
    QObject::connect(
        label, &Mouse_Label::Mouse_Up, window,
        [window, up](Qt::MouseButton button, QPoint p) { (window->*up)(button, p.x(), p.y()); });
}
