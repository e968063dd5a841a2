/*
 * Turns the label's mouse events into signals, with positions rounded to whole pixels in the
 * label's coordinates.
 */
#include "windows/mouse_label.h"

#include <QMouseEvent>

Mouse_Label::Mouse_Label(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

void Mouse_Label::mousePressEvent(QMouseEvent* event) {
    emit Mouse_Down(event->button(), event->position().toPoint());
}

void Mouse_Label::mouseMoveEvent(QMouseEvent* event) {
    emit Mouse_Move(event->position().toPoint());
}

void Mouse_Label::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    // Clicked is emitted before Mouse_Up, so click handlers run first.
    if (event->button() == Qt::LeftButton && rect().contains(position)) emit Clicked();
    emit Mouse_Up(event->button(), position);
}
