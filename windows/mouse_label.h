#pragma once
// A label that reports the mouse: press, move and release with the pointer in its own
// coordinates (any button), and a click on left-button release inside it. Text is plain,
// never rich text.

#include <QLabel>

class Mouse_Label : public QLabel {
    Q_OBJECT
  public:
    explicit Mouse_Label(QWidget* parent = nullptr);

  signals:
    void Mouse_Down(Qt::MouseButton button, QPoint position);
    void Mouse_Move(QPoint position);
    void Mouse_Up(Qt::MouseButton button, QPoint position);
    void Clicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
