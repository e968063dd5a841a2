/*
 * Scales layout values from a design density to the screen's density, rounding in 64-bit
 * arithmetic.
 */
#include "windows/scaling.h"

#include <cstdint>

int Scale_Value(int value, int ppi, int design_ppi) {
    const int64_t product = static_cast<int64_t>(value) * ppi;
    // Doubling and adding design_ppi before dividing by twice it rounds halves up; at 144 ppi, 3
    // gives 432, then 960 / 192 = 5, and -3 gives -5.
    const int64_t magnitude = (product < 0 ? -product : product) * 2 + design_ppi;
    const int64_t rounded = magnitude / (2 * static_cast<int64_t>(design_ppi));
    return static_cast<int>(product < 0 ? -rounded : rounded);
}

QRect Scale_Rect(int left, int top, int width, int height, int ppi, int design_ppi) {
    return QRect(Scale_Value(left, ppi, design_ppi), Scale_Value(top, ppi, design_ppi),
                 Scale_Value(width, ppi, design_ppi), Scale_Value(height, ppi, design_ppi));
}

int Scaled_Label_Height(int ppi, int n) {
    return (ppi * 2 * n + 96) / 192;
}
