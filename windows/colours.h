#pragma once
// The program's colours, and a helper to give a widget its text colour.

#include <QColor>

class QWidget;

inline const QColor Colour_Window(27, 42, 50);
inline const QColor Colour_Title_Strip(24, 78, 92);
inline const QColor Colour_Grey(219, 194, 194);
inline const QColor Colour_Light_Blue(101, 226, 252);
inline const QColor Colour_Green(100, 225, 104);
inline const QColor Colour_Red(244, 61, 66);
inline const QColor Colour_Edit_Background(19, 30, 36);
inline const QColor Colour_Edit_Text(203, 181, 182);
inline const QColor Colour_White(255, 255, 255);

void Set_Text_Colour(QWidget* widget, const QColor& colour);
QColor Text_Colour(const QWidget* widget);
// Fills the widget's background with the colour (opaque).
void Set_Background(QWidget* widget, const QColor& colour);
