#pragma once
// Where the windows go when they are shown.

#include <QPoint>
#include <QRect>
#include <QSize>

// The main and connection windows: the saved position when the window lies within the virtual
// desktop, else centred by monitor 0's size, measured from the desktop's origin.
QPoint Shown_Window_Position(QPoint saved, QSize size);

// A window of the size centred on monitor 0, the first monitor the platform lists.
QPoint Centred_On_Monitor_0(QSize size);

// The start-up screen: centred on the monitor nearest to the centre of a window of its size
// at the saved position.
QPoint Startup_Screen_Position(QPoint saved, QSize size);

// The message window: centred over the main window, halves rounded to the even neighbour.
QPoint Message_Window_Position(const QRect& main_window, QSize size);
