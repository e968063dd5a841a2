/*
 * Gives the windows their screen, either the toolkit's or one a test has set, and picks the
 * monitor nearest to a point by squared pixel distance.
 */
#include "windows/screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <limits>

namespace {
Screen* current = nullptr;

// Squared distance from the point to the nearest pixel of the rectangle.
long long Distance_Squared(const QRect& rect, QPoint point) {
    // right() and bottom() are the last pixel inside the rectangle, so any point within the
    // monitor gives 0.
    const long long dx = point.x() < rect.left()    ? rect.left() - point.x()
                         : point.x() > rect.right() ? point.x() - rect.right()
                                                    : 0;
    const long long dy = point.y() < rect.top()      ? rect.top() - point.y()
                         : point.y() > rect.bottom() ? point.y() - rect.bottom()
                                                     : 0;
    return dx * dx + dy * dy;
}
} // namespace

QRect Screen::Monitor_Nearest(QPoint point) const {
    QRect best;
    long long best_distance = std::numeric_limits<long long>::max();
    for (const QRect& monitor : Monitors()) {
        const long long distance = Distance_Squared(monitor, point);
        // The strict comparison keeps the earlier monitor on a tie; with no monitors an empty
        // QRect is returned.
        if (distance < best_distance) {
            best = monitor;
            best_distance = distance;
        }
    }
    return best;
}

int Qt_Screen::Pixels_Per_Inch() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the density falls back to 96, which is 100 %.
    return screen ? static_cast<int>(std::lround(screen->logicalDotsPerInch())) : 96;
}

QRect Qt_Screen::Virtual_Desktop() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualGeometry() : QRect(0, 0, 1920, 1080);
}

std::vector<QRect> Qt_Screen::Monitors() const {
    std::vector<QRect> monitors;
    for (const QScreen* screen : QGuiApplication::screens())
        monitors.push_back(screen->geometry());
    // The list is never empty, so callers may take front() as monitor 0.
    if (monitors.empty()) monitors.push_back(QRect(0, 0, 1920, 1080));
    return monitors;
}

QSize Qt_Screen::Primary_Monitor_Size() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(1920, 1080);
}

Screen& Current_Screen() {
    static Qt_Screen toolkit_screen;
    // The toolkit screen is created on first use and stays for the program's life.
    return current ? *current : toolkit_screen;
}

void Set_Current_Screen(Screen* screen) {
    current = screen;
}
