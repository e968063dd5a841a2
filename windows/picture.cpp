/*
 * Holds one Art and repaints only when a different one is set, painting it smoothly scaled over
 * the whole widget.
 */
#include "windows/picture.h"

#include <QPainter>

Picture::Picture(QWidget* parent) : QWidget(parent) {}

void Picture::Set_Picture(const Art& art) {
    if (art == art_) return;
    art_ = art;
    update();
}

void Picture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    art_.Paint(painter, rect());
}
