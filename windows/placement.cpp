#include "windows/placement.h"

#include <cmath>

#include "windows/screen.h"

QPoint Shown_Window_Position(QPoint saved, QSize size) {
    const Screen& screen = Current_Screen();
    const QRect desktop = screen.Virtual_Desktop();
    // The right and bottom tests compare with the desktop's width and height, not with its
    // right and bottom edges.
    if (desktop.left() <= saved.x() && saved.x() + size.width() <= desktop.width() &&
        desktop.top() <= saved.y() && saved.y() + size.height() <= desktop.height())
        return saved;
    // The monitor's own origin is not added; division truncates toward zero.
    const QRect monitor = screen.Monitors().front();
    return QPoint((monitor.width() - size.width()) / 2, (monitor.height() - size.height()) / 2);
}

namespace {
QPoint Centred_On(const QRect& monitor, QSize size) {
    return QPoint(monitor.left() + (monitor.width() - size.width()) / 2,
                  monitor.top() + (monitor.height() - size.height()) / 2);
}
} // namespace

QPoint Centred_On_Monitor_0(QSize size) {
    return Centred_On(Current_Screen().Monitors().front(), size);
}

QPoint Startup_Screen_Position(QPoint saved, QSize size) {
    const QPoint centre(saved.x() + size.width() / 2, saved.y() + size.height() / 2);
    // Whole bounds, not the work area: the screen lies centred on the monitor.
    return Centred_On(Current_Screen().Monitor_Nearest(centre), size);
}

QPoint Message_Window_Position(const QRect& main_window, QSize size) {
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    const double dx = std::nearbyint(main_window.width() * 0.5 - size.width() * 0.5);
    const double dy = std::nearbyint(main_window.height() * 0.5 - size.height() * 0.5);
    return QPoint(main_window.left() + static_cast<int>(dx),
                  main_window.top() + static_cast<int>(dy));
}
