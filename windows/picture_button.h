#pragma once
// A picture button: a picture control that shows picture i of its strip, changed on mouse
// events by its own table. Any mouse button presses it; a left-button release inside it is
// its click.

#include <optional>

#include "windows/picture.h"

// Which picture each mouse event shows; std::nullopt leaves the picture.
struct Picture_Table {
    std::optional<int> Enter;
    std::optional<int> Leave;
    std::optional<int> Down;
    std::optional<int> Up;
};

// The usual convention: enter 1, leave 0, down 2, up 1.
inline constexpr Picture_Table Usual_Pictures{1, 0, 2, 1};
// Clicks only: the picture never changes.
inline constexpr Picture_Table No_Pictures{};

class Picture_Button : public Picture {
    Q_OBJECT
  public:
    explicit Picture_Button(QWidget* parent = nullptr);

    // Sets the strip and shows its picture 0.
    void Set_Strip(const Picture_Strip& strip);
    const Picture_Strip& Strip() const { return strip_; }
    void Set_Table(const Picture_Table& table) { table_ = table; }

    // Shows picture i of the strip; an index the strip lacks leaves the picture.
    void Show_Picture(int index);
    // The strip index last shown.
    int Picture_Index() const { return index_; }

  signals:
    void Mouse_Enter();
    void Mouse_Leave();
    void Mouse_Down(Qt::MouseButton button, QPoint position);
    void Mouse_Up(Qt::MouseButton button, QPoint position);
    void Clicked();

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    Picture_Strip strip_;
    Picture_Table table_ = Usual_Pictures;
    int index_ = 0;
};
