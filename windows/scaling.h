#pragma once
// Layout values are given at a design density; the windows scale them to the screen's.

#include <QRect>

constexpr int Design_Ppi = 96;
constexpr int Connect_Design_Ppi = 192;

// value × ppi / design_ppi, rounded to the nearest integer with halves away from zero.
int Scale_Value(int value, int ppi, int design_ppi = Design_Ppi);
QRect Scale_Rect(int left, int top, int width, int height, int ppi, int design_ppi = Design_Ppi);

// The file line's and the connecting text's heights: ppi × n / 96 with a half rounded up,
// that is (ppi × 2n + 96) div 192.
int Scaled_Label_Height(int ppi, int n);
