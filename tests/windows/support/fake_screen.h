#pragma once
// A screen whose density, desktop and monitors a test sets.

#include <vector>

#include "windows/screen.h"

class Fake_Screen : public Screen {
  public:
    int Ppi = 96;
    QRect Desktop{0, 0, 1920, 1080};
    std::vector<QRect> Monitor_List{QRect(0, 0, 1920, 1080)};
    QSize Primary{1920, 1080};

    // One monitor that is also the whole desktop.
    void Single(int width, int height) {
        Desktop = QRect(0, 0, width, height);
        Monitor_List = {Desktop};
        Primary = QSize(width, height);
    }

    int Pixels_Per_Inch() const override { return Ppi; }
    QRect Virtual_Desktop() const override { return Desktop; }
    std::vector<QRect> Monitors() const override { return Monitor_List; }
    QSize Primary_Monitor_Size() const override { return Primary; }
};
