#pragma once
// What the frameless windows share in handling their frame: the window state that only the
// program may change, and the position saved at exit.

#include <QWidget>

class QEvent;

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

// Stores the window's position in the settings and saves them. The window is going away, so a
// failed save is reported without a parent.
void Save_Window_Position(const QWidget& window);
