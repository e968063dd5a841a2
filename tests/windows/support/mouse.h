/*
 * Builds each mouse event by hand and delivers it synchronously with sendEvent, so the widget's
 * handlers have run by the time the call returns. Press and Release default to the left button at
 * a point two pixels in from the widget's corner, Click is just those two in a row, and Enter and
 * Leave give the hover changes.
 */
#pragma once
// Mouse events sent straight to a widget, so that tests do not depend on a window system
// delivering them (the offscreen platform has no pointer).

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>

namespace mouse {

inline void Send(QWidget* widget, QEvent::Type type, QPoint position, Qt::MouseButton button,
                 Qt::MouseButtons held) {
    // The global position is mapped from the widget, so a handler that reads either position sees
    // the same point.
    QMouseEvent event(type, QPointF(position), QPointF(widget->mapToGlobal(position)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

inline void Press(QWidget* widget, Qt::MouseButton button = Qt::LeftButton,
                  QPoint position = QPoint(2, 2)) {
    Send(widget, QEvent::MouseButtonPress, position, button, button);
}

inline void Release(QWidget* widget, Qt::MouseButton button = Qt::LeftButton,
                    QPoint position = QPoint(2, 2)) {
    // A release lists no held buttons, because the released button is no longer down.
    Send(widget, QEvent::MouseButtonRelease, position, button, Qt::NoButton);
}

inline void Move(QWidget* widget, QPoint position, Qt::MouseButtons held) {
    Send(widget, QEvent::MouseMove, position, Qt::NoButton, held);
}

inline void Click(QWidget* widget) {
    Press(widget);
    Release(widget);
}

inline void Enter(QWidget* widget) {
    QEnterEvent event(QPointF(2, 2), QPointF(2, 2), QPointF(widget->mapToGlobal(QPoint(2, 2))));
    QApplication::sendEvent(widget, &event);
}

inline void Leave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

} // namespace mouse
