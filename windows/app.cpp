#include "windows/app.h"

#include <QApplication>
#include <QFontDatabase>
#include <QMetaObject>

#include "link/ui_hook.h"
#include "settings/settings.h"
#include "windows/connect_window.h"
#include "windows/error_guard.h"
#include "windows/main_window.h"
#include "windows/message_window.h"
#include "windows/screen.h"
#include "windows/startup_screen.h"

TfrmStartup_Screen* frmStartup_Screen = nullptr;
TfrmConnect* frmConnect = nullptr;
TfrmMain* frmMain = nullptr;
TfrmMessage* frmMessage = nullptr;

void Start_Program() {
    QApplication::setApplicationName(QStringLiteral("ORVEK Link"));
    // The close handlers end the program; hiding or closing a window by itself does not.
    QApplication::setQuitOnLastWindowClosed(false);
    // The layouts' boxes were sized for a narrow sans-serif face; the wider default face of
    // many desktops clips "Machine Stopped" in its 128-pixel line.
    if (QFontDatabase::families().contains(QStringLiteral("Liberation Sans"))) {
        QFont font = QApplication::font();
        font.setFamily(QStringLiteral("Liberation Sans"));
        QApplication::setFont(font);
    }

    // A worker's text for a window is queued on the event loop; the worker never waits.
    Set_Ui_Hook([](Ui_Call call) {
        QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
    });
    Set_Primary_Monitor_Query([] {
        const QSize size = Current_Screen().Primary_Monitor_Size();
        return Monitor_Size{size.width(), size.height()};
    });

    // Each window sets its global as its creation begins. Each creation runs to its end before
    // the next begins: no error dialog (and so no event loop) opens in between.
    Keep_Errors();
    new TfrmStartup_Screen;
    new TfrmConnect;
    new TfrmMain;
    new TfrmMessage;

    frmStartup_Screen->show();
    // The dialogs open once the event loop runs; the start-up screen's hand-over may come while
    // one is still open, and finds every window complete.
    Show_Kept_Errors();
}

void Destroy_Windows() {
    // Each window clears its global when it is destroyed.
    delete frmMessage;
    delete frmMain;
    delete frmConnect;
    delete frmStartup_Screen;
}
