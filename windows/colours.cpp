/*
 * Palette helpers that give a widget its text and background colours.
 */
#include "windows/colours.h"

#include <QPalette>
#include <QWidget>

void Set_Text_Colour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    // WindowText colours labels, Text colours line edits.
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

QColor Text_Colour(const QWidget* widget) {
    return widget->palette().color(QPalette::WindowText);
}

void Set_Background(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::Base, colour);
    widget->setPalette(palette);
    // Without auto-fill, a plain widget does not paint its Window role.
    widget->setAutoFillBackground(true);
}
