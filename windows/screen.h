#pragma once
// Everything the windows ask of the screen goes through this interface, so that densities and
// monitor layouts can be tested headless with a fake.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

class Screen {
  public:
    virtual ~Screen() = default;

    // The density that the windows are scaled to (96 is 100 %).
    virtual int Pixels_Per_Inch() const = 0;
    // The rectangle that spans all monitors.
    virtual QRect Virtual_Desktop() const = 0;
    // Whole bounds (not the work area) of each monitor; the first is monitor 0.
    virtual std::vector<QRect> Monitors() const = 0;
    // Whole size of the primary monitor.
    virtual QSize Primary_Monitor_Size() const = 0;

    // The monitor that contains the point, else the one closest to it.
    QRect Monitor_Nearest(QPoint point) const;
};

// The screen of the running toolkit.
class Qt_Screen : public Screen {
  public:
    int Pixels_Per_Inch() const override;
    QRect Virtual_Desktop() const override;
    std::vector<QRect> Monitors() const override;
    QSize Primary_Monitor_Size() const override;
};

// The screen the windows use: the toolkit's unless a test has set another.
Screen& Current_Screen();
// nullptr goes back to the toolkit's screen. The caller keeps ownership.
void Set_Current_Screen(Screen* screen);
