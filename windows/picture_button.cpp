/*
 * Layers a picture strip over Picture. On each mouse event the button first shows the strip index
 * that table_ gives for that event, if there is one, and then emits the matching signal.
 */
#include "windows/picture_button.h"

#include <QMouseEvent>

Picture_Button::Picture_Button(QWidget* parent) : Picture(parent) {}

void Picture_Button::Set_Strip(const Picture_Strip& strip) {
    strip_ = strip;
    index_ = 0;
    // Setting a strip always restarts at index 0. An empty strip shows an empty Art.
    Set_Picture(strip_.empty() ? Art() : strip_.front());
}

void Picture_Button::Show_Picture(int index) {
    // An index outside the strip keeps the current picture. For example, Show_Picture(5) on a
    // three-picture strip does nothing.
    if (index < 0 || index >= static_cast<int>(strip_.size())) return;
    index_ = index;
    Set_Picture(strip_[static_cast<size_t>(index)]);
}

void Picture_Button::enterEvent(QEnterEvent*) {
    if (table_.Enter) Show_Picture(*table_.Enter);
    emit Mouse_Enter();
}

void Picture_Button::leaveEvent(QEvent*) {
    if (table_.Leave) Show_Picture(*table_.Leave);
    emit Mouse_Leave();
}

void Picture_Button::mousePressEvent(QMouseEvent* event) {
    if (table_.Down) Show_Picture(*table_.Down);
    emit Mouse_Down(event->button(), event->position().toPoint());
}

void Picture_Button::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    // As the toolkit's click: a left-button release inside, before the release handler.
    if (event->button() == Qt::LeftButton && rect().contains(position)) emit Clicked();
    // The release picture is set after Clicked, so a picture chosen by a click handler is replaced
    // when table_ has an Up entry.
    if (table_.Up) Show_Picture(*table_.Up);
    emit Mouse_Up(event->button(), position);
}
