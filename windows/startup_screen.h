#pragma once
// The start-up screen: a borderless picture with the version text. Its creation loads the
// settings; three seconds later it opens the main window (connected) or the connection window
// and hides itself for good.

#include <QTimer>
#include <QWidget>

#include "windows/fitted_label.h"
#include "windows/picture.h"
#include "windows/window_frame.h"

// "ORVEK Link v" + the product version + "\nBuild: " + the build date.
QString Version_Text();

class TfrmStartup_Screen : public QWidget {
    Q_OBJECT
  public:
    explicit TfrmStartup_Screen(QWidget* parent = nullptr);
    ~TfrmStartup_Screen() override;

    const int Ppi;

    Picture* imgStartup = nullptr;
    Fitted_Label* lbl_VersionInfo = nullptr;
    QTimer* tmrStartup_Time = nullptr;

    void FormCreate();
    void FormShow();
    void FormWindowStateChange();
    void tmrStartup_TimeTimer();

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    Stored_Window_State window_state_;
};
