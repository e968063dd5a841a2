#pragma once
// A picture control: shows one picture stretched to its bounds with its proportions kept.

#include <QWidget>

#include "windows/art.h"

class Picture : public QWidget {
    Q_OBJECT
  public:
    explicit Picture(QWidget* parent = nullptr);

    void Set_Picture(const Art& art);
    const Art& Current_Picture() const { return art_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Art art_;
};
