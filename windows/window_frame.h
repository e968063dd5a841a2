#pragma once
// What the frameless windows share in handling their frame: the window state that only the
// program may change, where the window stands, and the position saved at exit.

#include <QPoint>
#include <QPointer>
#include <QWidget>

class QEvent;
class QMoveEvent;
class QWindow;

// The window state as last set by the program or accepted from the platform. Setting the state
// stores it first, and a state that the platform reports counts as a change only when it
// differs from the stored one (which it then replaces). So the program's own minimise stands,
// while a state that comes from outside can be undone at once.
class Stored_Window_State {
  public:
    // Whether the event is a state change of the window that differs from the stored state.
    bool Is_Reported_Change(const QEvent& event, const QWidget& window);
    void Set_Normal(QWidget& window);
    void Set_Minimised(QWidget& window);

  private:
    Qt::WindowStates stored_ = Qt::WindowNoState;
};

// Where a main or connection window stands. Under a window manager the position that the
// toolkit reads back after the window is mapped can be the origin of the manager's frame (0, 0)
// while the window stands where the program put it; the hand-overs, the exit and the message
// window therefore take the position from here. It follows the program's own moves; a move
// that the platform reports counts only while the window is exposed, and on each exposure the
// program's position is asserted once more, so that the toolkit's idea of it (from which later
// moves start) matches where the window stands.
class Window_Place : public QObject {
  public:
    explicit Window_Place(QWidget& window);

    // The program moves the window.
    void Move_To(QPoint position);
    QPoint Standing() const { return standing_; }
    // From the window's moveEvent.
    void Moved(const QMoveEvent& event);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Watch_Platform_Window();
    QWidget& window_;
    QPointer<QWindow> watched_;
    QPoint standing_;
    bool exposed_ = false;
};

// Stores the position in the settings and saves them. The window is going away, so a failed
// save is reported without a parent.
void Save_Window_Position(QPoint position);
