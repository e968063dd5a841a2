#pragma once
// Font heights follow the layout's convention: a negative height is the characters' height,
// a positive one the cell height (ascent plus descent), both in device pixels; points are
// points at the screen's density.

#include <QFont>

// height < 0: characters' height; height > 0: cell height; 0 leaves the size alone.
QFont Font_For_Height(int height, const QFont& base = QFont());
QFont Font_For_Points(int points, int ppi, const QFont& base = QFont());
