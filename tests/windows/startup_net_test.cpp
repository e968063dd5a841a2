// The program's start: the creation order, the start-up screen's placement and version text,
// and the hand-over three seconds later. The connected cases start the link on loopback.
#include <QtTest>
#include <memory>

#include "settings/settings.h"
#include "tests/windows/support/window_fixture.h"
#include "windows/connect_window.h"
#include "windows/fonts.h"
#include "windows/main_window.h"
#include "windows/message_window.h"
#include "windows/startup_screen.h"

Q_DECLARE_METATYPE(QRect)

namespace {
void Connected_On_Loopback(Settings_Structure& s, uint8_t n) {
    s.Connected = 1;
    s.My_Network = 0;
    const uint8_t octets[4] = {127, 0, 0, n};
    std::memcpy(s.IP_Octets, octets, 4);
}
} // namespace

class Startup_Test : public QObject {
    Q_OBJECT
    std::unique_ptr<Window_Fixture> f;

  private slots:
    void init() { f = std::make_unique<Window_Fixture>(); }
    void cleanup() { f.reset(); }

    void windows_are_created_in_order_data();
    void windows_are_created_in_order();
    void three_seconds_later_the_next_window_takes_over_data();
    void three_seconds_later_the_next_window_takes_over();
    void startup_screen_is_centred_on_the_nearest_monitor_data();
    void startup_screen_is_centred_on_the_nearest_monitor();
    void version_text_fills_its_box_in_two_lines();
};

void Startup_Test::windows_are_created_in_order_data() {
    QTest::addColumn<bool>("connected");
    QTest::newRow("not connected") << false;
    QTest::newRow("connected") << true;
}

void Startup_Test::windows_are_created_in_order() {
    QFETCH(bool, connected);
    f->Write_Settings([&](Settings_Structure& s) {
        if (connected) Connected_On_Loopback(s, 31);
        s.Tools_Panel_Open = 1;
        Set_Short_Text(s.Machine_Name, "Mill");
    });
    f->Start();

    // The connection window copied the start-up screen's version text: the start-up screen
    // came first and had loaded the settings.
    QCOMPARE(frmConnect->lbl_VersionInfo->text(), frmStartup_Screen->lbl_VersionInfo->text());
    QVERIFY(!frmConnect->lbl_VersionInfo->text().isEmpty());
    // The main window filled the connection window: the connection window came before it.
    QCOMPARE(frmConnect->Edit_Machine_Name->text(), QString("Mill"));
    QCOMPARE(frmConnect->Edit_IP0->text(), QString(connected ? "127" : "0"));

    // Only the start-up screen shows; the others are hidden.
    QVERIFY(!frmStartup_Screen->isHidden());
    QVERIFY(frmConnect->isHidden());
    QVERIFY(frmMain->isHidden());
    QVERIFY(frmMessage->isHidden());

    // With Connected set the link starts during the main window's creation: the link tick runs
    // and the connecting screen has the closed layout, whatever the panel setting says.
    QCOMPARE(frmMain->tmr_Get_ORVEK_Info->isActive(), connected);
    QCOMPARE(frmMain->width(), connected ? 268 : 536);
    if (connected) {
        QCOMPARE(frmMain->lbl_NC_File_Name->text(),
                 QString("Trying to connect to\nIP: 127.0.0.31"));
        QCOMPARE(frmMain->lbl_Machine_Name->text(), QString("Mill"));
    }
}

void Startup_Test::three_seconds_later_the_next_window_takes_over_data() {
    QTest::addColumn<bool>("connected");
    QTest::newRow("not connected: connection window") << false;
    QTest::newRow("connected: main window") << true;
}

void Startup_Test::three_seconds_later_the_next_window_takes_over() {
    QFETCH(bool, connected);
    f->Write_Settings([&](Settings_Structure& s) {
        if (connected) Connected_On_Loopback(s, 32);
        s.Window_Left = 300;
        s.Window_Top = 200;
    });
    f->Start();
    QTimer* timer = frmStartup_Screen->tmrStartup_Time;
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 3000);
    QVERIFY(timer->remainingTime() > 2000);

    frmStartup_Screen->tmrStartup_TimeTimer();

    QVERIFY(!timer->isActive());
    QVERIFY(frmStartup_Screen->isHidden());
    QWidget* shown = connected ? static_cast<QWidget*>(frmMain) : frmConnect;
    QWidget* hidden = connected ? static_cast<QWidget*>(frmConnect) : frmMain;
    QVERIFY(!shown->isHidden());
    QVERIFY(hidden->isHidden());
    QCOMPARE(shown->pos(), QPoint(300, 200));
}

void Startup_Test::startup_screen_is_centred_on_the_nearest_monitor_data() {
    QTest::addColumn<QRect>("second");
    QTest::addColumn<QPoint>("saved");
    QTest::addColumn<QPoint>("expected");
    const QRect right(1920, 0, 1280, 1024);
    const QPoint on_first((1920 - 439) / 2, (1080 - 95) / 2);
    const QPoint on_right(1920 + (1280 - 439) / 2, (1024 - 95) / 2);
    QTest::newRow("on the first monitor") << right << QPoint(100, 100) << on_first;
    QTest::newRow("on the second monitor") << right << QPoint(2500, 300) << on_right;
    // The connection window's creation (before the screen shows) moves a point beyond the
    // desktop's width back; with a desktop that reaches left of 0, a point can lie right of
    // every monitor and still within that width.
    QTest::newRow("right of every monitor")
        << QRect(-1280, 0, 1280, 1024) << QPoint(2500, 100) << on_first;
    QTest::newRow("beyond the desktop's width: the fallback point")
        << right << QPoint(5000, 100) << on_first;
    QTest::newRow("above and left of every monitor") << right << QPoint(-3000, -3000) << on_first;
    // The centre decides: a window whose left edge lies on the first monitor but whose centre
    // lies on the second.
    QTest::newRow("straddling, centre on the second") << right << QPoint(1800, 100) << on_right;
    QTest::newRow("second monitor left of the first")
        << QRect(-1280, 0, 1280, 1024) << QPoint(-1000, 200)
        << QPoint(-1280 + (1280 - 439) / 2, (1024 - 95) / 2);
}

void Startup_Test::startup_screen_is_centred_on_the_nearest_monitor() {
    QFETCH(QRect, second);
    QFETCH(QPoint, saved);
    QFETCH(QPoint, expected);
    f->Screen.Monitor_List = {QRect(0, 0, 1920, 1080), second};
    f->Screen.Desktop = QRect(0, 0, 1920, 1080).united(second);
    f->Write_Settings([&](Settings_Structure& s) {
        s.Window_Left = saved.x();
        s.Window_Top = saved.y();
    });
    f->Start();
    // The screen shrinks to its picture when shown.
    QCOMPARE(frmStartup_Screen->size(), QSize(439, 95));
    QCOMPARE(frmStartup_Screen->pos(), expected);
}

void Startup_Test::version_text_fills_its_box_in_two_lines() {
    f->Write_Settings();
    f->Start();
    Fitted_Label* label = frmStartup_Screen->lbl_VersionInfo;
    QCOMPARE(label->text(), QString("ORVEK Link v2.12\nBuild: 7 March 2024"));
    QCOMPARE(label->text().count('\n'), 1);
    QCOMPARE(label->geometry(), QRect(310, 61, 122, 30));
    QCOMPARE(label->textFormat(), Qt::PlainText);
    const int fitted = Fitted_Label::Fitted_Height(label->text(), label->size(), label->font());
    QVERIFY(fitted >= 4);
    QVERIFY(2 * QFontMetrics(label->font()).height() <= 30);
    QCOMPARE(label->font().pixelSize(), Font_For_Height(fitted, label->font()).pixelSize());
}

QTEST_MAIN(Startup_Test)
#include "startup_net_test.moc"
