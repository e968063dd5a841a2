#pragma once
// A label whose font fits its box: the largest cell height from 4 to twice the box's height
// at which the text, broken into lines only at its line feeds, fits the box's width and
// height, found by halving the interval. Worked out again whenever the text, the font or the
// size changes; when not even 4 fits, the font stays as it was. A label that only shrinks keeps
// the font it is given while the text fits and takes the fitted one only when it does not.

#include "windows/mouse_label.h"

class Fitted_Label : public Mouse_Label {
    Q_OBJECT
  public:
    explicit Fitted_Label(QWidget* parent = nullptr);

    // These hide QLabel's own, so that a call through a Fitted_Label pointer fits the font at
    // once, also while the window is hidden (a hidden widget gets its resize event only when
    // it is shown).
    void setText(const QString& text);
    void setFont(const QFont& font);
    void resize(int width, int height);
    void resize(const QSize& size) { resize(size.width(), size.height()); }
    void setGeometry(const QRect& bounds);
    void setGeometry(int left, int top, int width, int height) {
        setGeometry(QRect(left, top, width, height));
    }

    // A label with a designed font height can cap the fit there, so that the font only
    // shrinks for a text too long for its box; 0 (the default) caps at twice the box height.
    void Set_Max_Height(int cell_height);
    // The status line's way: the size given with setFont stands unless the text is too large.
    void Set_Shrink_Only();

    // The fitted cell height for the text in a box of the size, at most max_height when that
    // is given; 0 when not even 4 fits.
    static int Fitted_Height(const QString& text, QSize box, const QFont& base, int max_height = 0);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Fit();
    int max_height_ = 0;
    bool shrink_only_ = false;
    // The font last given, before any fitting.
    QFont given_;
};
