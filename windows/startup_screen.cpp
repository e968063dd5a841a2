/*
 * Shows the borderless start-up picture with the version text and loads the settings while it is
 * being constructed. The constructor builds the picture, the label and the timer, then calls
 * FormCreate, which starts a three-second single-shot countdown and loads the settings. The
 * program's own show() runs FormShow, which sizes the window to its picture and centres it on the
 * monitor nearest the saved window position. When the timer fires, the main or connection window
 * is shown according to Settings.Connected, and this window hides.
 */
#include "windows/startup_screen.h"

#include <QShowEvent>

#include "settings/settings.h"
#include "windows/app.h"
#include "windows/colours.h"
#include "windows/connect_window.h"
#include "windows/error_guard.h"
#include "windows/fonts.h"
#include "windows/main_window.h"
#include "windows/placement.h"
#include "windows/scaling.h"
#include "windows/screen.h"

QString Version_Text() {
    return QStringLiteral("ORVEK Link v") + QStringLiteral(ORVEK_PRODUCT_VERSION) +
           QStringLiteral("\nBuild: 7 March 2024");
}

TfrmStartup_Screen::TfrmStartup_Screen(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      Ppi(Current_Screen().Pixels_Per_Inch()) {
    setWindowTitle(QStringLiteral("ORVEK Link"));
    Set_Background(this, Colour_Window);
    resize(Scale_Value(449, Ppi), Scale_Value(124, Ppi));
    // The global lets other code reach this window; the destructor clears it only while it still
    // points here.
    frmStartup_Screen = this;

    imgStartup = new Picture(this);
    imgStartup->setGeometry(Scale_Rect(0, 0, 439, 95, Ppi));
    imgStartup->Set_Picture(Art::File(QStringLiteral("startup.svg")));

    lbl_VersionInfo = new Fitted_Label(this);
    lbl_VersionInfo->setGeometry(Scale_Rect(310, 61, 122, 30, Ppi));
    lbl_VersionInfo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Set_Text_Colour(lbl_VersionInfo, Colour_Grey);

    tmrStartup_Time = new QTimer(this);
    tmrStartup_Time->setInterval(30);
    connect(tmrStartup_Time, &QTimer::timeout, this, &TfrmStartup_Screen::tmrStartup_TimeTimer);

    FormCreate();
}

TfrmStartup_Screen::~TfrmStartup_Screen() {
    if (frmStartup_Screen == this) frmStartup_Screen = nullptr;
}

void TfrmStartup_Screen::FormCreate() {
    // 12 points give a 16-pixel cell at 96 dots per inch; the label then fits its font anyway.
    lbl_VersionInfo->setFont(Font_For_Height(Scale_Value(16, Ppi)));
    lbl_VersionInfo->setFont(Font_For_Points(12, Ppi, lbl_VersionInfo->font()));
    Settings_Dir.clear();
    // The three seconds count from here, before the other windows exist.
    tmrStartup_Time->start(3000);
    // A failed save of the defaults is reported; the defaults stay in memory and the program
    // goes on, with its version text.
    Guarded(this, [] { Load_Settings(); });
    lbl_VersionInfo->setText(Version_Text());
}

void TfrmStartup_Screen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events, which come from the window system, do not move the window again.
    if (!event->spontaneous()) FormShow();
}

void TfrmStartup_Screen::FormShow() {
    // The window takes the picture's scaled size, replacing the size set in the constructor.
    resize(imgStartup->size());
    move(Startup_Screen_Position(QPoint(Settings.Window_Left, Settings.Window_Top), size()));
}

void TfrmStartup_Screen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (window_state_.Is_Reported_Change(*event, *this)) FormWindowStateChange();
}

void TfrmStartup_Screen::FormWindowStateChange() {
    window_state_.Set_Normal(*this);
}

void TfrmStartup_Screen::tmrStartup_TimeTimer() {
    // Stopping keeps the switch from happening more than once; frmMain and frmConnect must exist
    // by the time the timer fires.
    tmrStartup_Time->stop();
    if (Settings.Connected)
        frmMain->show();
    else
        frmConnect->show();
    // The window is hidden, not destroyed, so frmStartup_Screen stays valid.
    hide();
}
