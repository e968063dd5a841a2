#pragma once
// The progress ring: 101 frames, frame k for k percent. Each frame is a disc inside a ring
// track; the part of the track that runs clockwise from 12 o'clock over k percent of the
// circle is drawn in the accent colour. Frames are drawn at run time; the main window keeps
// the ones it has shown.

#include <QColor>
#include <QImage>

namespace progress_ring {

constexpr int Frame_Size = 285;  // pixels, square
constexpr int Frame_Count = 101; // 0..100 %
constexpr double Outer_Radius = 140.0;
constexpr double Track_Width = 24.0;
constexpr double Inner_Radius = Outer_Radius - Track_Width; // the disc's edge

inline QColor Disc_Colour() {
    return QColor(35, 70, 78);
}
inline QColor Track_Colour() {
    return QColor(88, 101, 106);
}
inline QColor Arc_Colour() {
    return QColor(101, 226, 252);
}

// Frame k; k is clamped to 0..100. Outside the ring the frame is transparent.
QImage Draw_Frame(int percent);

} // namespace progress_ring
