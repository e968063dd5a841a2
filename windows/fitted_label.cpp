/*
 * Each setter applies its change through QLabel first and then calls Fit. Fit picks a base font
 * and a cap and asks Fitted_Height for the largest cell height that fits. Fit sets the font
 * through QLabel::setFont directly, so given_ keeps the unfitted font for shrink-only labels.
 */
#include "windows/fitted_label.h"

#include <QFontMetrics>
#include <algorithm>

#include "windows/fonts.h"

namespace {
bool Fits(const QStringList& lines, QSize box, const QFont& font) {
    const QFontMetrics metrics(font);
    // Total height is one cell per line; width is checked line by line.
    if (metrics.height() * lines.size() > box.height()) return false;
    for (const QString& line : lines)
        if (metrics.horizontalAdvance(line) > box.width()) return false;
    return true;
}
} // namespace

Fitted_Label::Fitted_Label(QWidget* parent) : Mouse_Label(parent) {}

void Fitted_Label::setText(const QString& text) {
    QLabel::setText(text);
    Fit();
}

void Fitted_Label::setFont(const QFont& font) {
    given_ = font;
    QLabel::setFont(font);
    Fit();
}

void Fitted_Label::resize(int width, int height) {
    QLabel::resize(width, height);
    Fit();
}

void Fitted_Label::setGeometry(const QRect& bounds) {
    QLabel::setGeometry(bounds);
    Fit();
}

void Fitted_Label::resizeEvent(QResizeEvent* event) {
    Mouse_Label::resizeEvent(event);
    Fit();
}

void Fitted_Label::Set_Shrink_Only() {
    shrink_only_ = true;
    given_ = font();
    Fit();
}

void Fitted_Label::Set_Max_Height(int cell_height) {
    max_height_ = cell_height;
    Fit();
}

int Fitted_Label::Fitted_Height(const QString& text, QSize box, const QFont& base, int max_height) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    const auto fits = [&](int height) { return Fits(lines, box, Font_For_Height(height, base)); };
    // When 4 does not fit, the 0 result tells Fit to leave the font alone.
    if (!fits(4)) return 0;
    int low = 4;
    int high = 2 * box.height();
    // E.g. a box 40 high gives high 80; with max_height 30 it becomes 30, and it never drops below
    // 4.
    if (max_height > 0 && max_height < high) high = std::max(max_height, 4);
    while (low < high) {
        // Rounding the midpoint up keeps low moving, so the loop ends.
        const int middle = (low + high + 1) / 2;
        if (fits(middle))
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

void Fitted_Label::Fit() {
    if (shrink_only_) {
        if (Fits(text().split(QLatin1Char('\n')), size(), given_)) {
            QLabel::setFont(given_);
            return;
        }
        // Capping at the given font's cell height means a shrink-only label never grows past the
        // font it was given.
        const int height = Fitted_Height(text(), size(), given_, QFontMetrics(given_).height());
        if (height > 0) QLabel::setFont(Font_For_Height(height, given_));
        return;
    }
    // The current font serves as the base; only its pixel size is changed.
    const int height = Fitted_Height(text(), size(), font(), max_height_);
    if (height > 0) QLabel::setFont(Font_For_Height(height, font()));
}
