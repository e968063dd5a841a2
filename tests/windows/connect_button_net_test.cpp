// The connect button hands over to the main window and starts the link (on loopback); the
// main window's exit and the disconnect hand the position back.
#include <QtTest>
#include <memory>

#include "link/link_state.h"
#include "settings/settings.h"
#include "tests/windows/support/mouse.h"
#include "tests/windows/support/window_fixture.h"
#include "windows/connect_window.h"
#include "windows/main_window.h"
#include "windows/startup_screen.h"

class Connect_Button_Test : public QObject {
    Q_OBJECT
    std::unique_ptr<Window_Fixture> f;

    // Shared setup of the three tests: writes the settings, starts the windows, runs the startup
    // screen's timer handler directly, places the connection window at at, fills the four octet
    // boxes and clicks connect. Saves is zeroed just before the click, so the tests count only the
    // saves that the click makes.
    void Press_Connect_With(const QStringList& octets, QPoint at) {
        f->Write_Settings();
        f->Start();
        frmStartup_Screen->tmrStartup_TimeTimer();
        frmConnect->Place->Move_To(at);
        for (int i = 0; i < 4; ++i)
            frmConnect->Octet_Boxes()[i]->setText(octets[i]);
        f->Saves = 0;
        mouse::Click(frmConnect->Img_Button_Connect);
    }

  private slots:
    void init() { f = std::make_unique<Window_Fixture>(); }
    void cleanup() { f.reset(); }

    void connect_stores_saves_and_swaps_the_windows();
    void exit_while_connected_saves_the_main_window_position();
    void disconnect_brings_back_the_connection_window_in_place();
};

void Connect_Button_Test::connect_stores_saves_and_swaps_the_windows() {
    Press_Connect_With({"127", "0", "0", "20"}, QPoint(250, 150));

    QVERIFY(f->Errors.isEmpty());
    const Settings_Structure saved = f->Saved();
    // 127 and 20 are 0x7f and 0x14: the octets are stored as four raw bytes in box order.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(saved.IP_Octets), 4),
             QByteArray("\x7f\x00\x00\x14", 4));
    QCOMPARE(saved.Connected, uint8_t(1));
    QCOMPARE(QPoint(saved.Window_Left, saved.Window_Top), QPoint(250, 150));
    QCOMPARE(f->Saves, 1);
    QVERIFY(frmConnect->isHidden());
    QVERIFY(!frmMain->isHidden());
    // The main window opens exactly where the connection window stood.
    QCOMPARE(frmMain->pos(), QPoint(250, 150));
    // The link has started towards the octets.
    QCOMPARE(Network.Controller_IP, std::string("127.0.0.20"));
    // The running tmr_Get_ORVEK_Info timer is the check that the link has been started.
    QVERIFY(frmMain->tmr_Get_ORVEK_Info->isActive());
}

void Connect_Button_Test::exit_while_connected_saves_the_main_window_position() {
    Press_Connect_With({"127", "0", "0", "22"}, QPoint(250, 150));
    frmMain->Place->Move_To(QPoint(333, 222));
    // Moving the hidden connection window to 10, 10 shows that, while connected, the saved
    // position is taken from the main window, here 333, 222.
    frmConnect->Place->Move_To(QPoint(10, 10));
    Destroy_Windows();
    const Settings_Structure saved = f->Saved();
    QCOMPARE(QPoint(saved.Window_Left, saved.Window_Top), QPoint(333, 222));
    QCOMPARE(saved.Connected, uint8_t(1));
}

void Connect_Button_Test::disconnect_brings_back_the_connection_window_in_place() {
    Press_Connect_With({"127", "0", "0", "23"}, QPoint(250, 150));
    frmMain->Place->Move_To(QPoint(260, 170));
    mouse::Click(frmMain->Img_Button_Disconnect);
    QVERIFY(f->Errors.isEmpty());
    QVERIFY(frmMain->isHidden());
    QVERIFY(!frmConnect->isHidden());
    // Disconnecting puts the connection window at the main window's last position, 260, 170, and
    // saves Connected as 0.
    QCOMPARE(frmConnect->pos(), QPoint(260, 170));
    QCOMPARE(f->Saved().Connected, uint8_t(0));
}

QTEST_MAIN(Connect_Button_Test)
#include "connect_button_net_test.moc"
