/*
 * Turns the layout's height convention and point sizes into fonts by setting pixel sizes on a base
 * font.
 */
#include "windows/fonts.h"

#include <QFontMetrics>

#include "windows/scaling.h"

namespace {
QFont With_Pixel_Size(const QFont& base, int pixels) {
    QFont font = base;
    // Sizes below one pixel become one.
    font.setPixelSize(pixels < 1 ? 1 : pixels);
    return font;
}
} // namespace

QFont Font_For_Height(int height, const QFont& base) {
    if (height < 0) return With_Pixel_Size(base, -height);
    if (height == 0) return base;
    // The largest characters' height whose cell (ascent + descent) is no taller than asked.
    int low = 1;
    int high = height;
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        if (QFontMetrics(With_Pixel_Size(base, middle)).height() <= height)
            low = middle;
        else
            high = middle - 1;
    }
    return With_Pixel_Size(base, low);
}

QFont Font_For_Points(int points, int ppi, const QFont& base) {
    return With_Pixel_Size(base, Scale_Value(points, ppi, 72));
}
