// The connection window without a connection: its fallback position, the refusals of the
// connect button, the own-network tick, the machine-name box, the octet boxes and the
// documentation link.
#include <QtTest>
#include <memory>

#include "settings/settings.h"
#include "tests/windows/support/mouse.h"
#include "tests/windows/support/window_fixture.h"
#include "windows/connect_window.h"
#include "windows/main_window.h"
#include "windows/startup_screen.h"

class Connect_Window_Test : public QObject {
    Q_OBJECT
    std::unique_ptr<Window_Fixture> f;

  private slots:
    void init() { f = std::make_unique<Window_Fixture>(); }
    void cleanup() { f.reset(); }

    void creation_falls_back_from_beyond_the_desktop_data();
    void creation_falls_back_from_beyond_the_desktop();
    void connect_refuses_a_box_that_is_no_octet_data();
    void connect_refuses_a_box_that_is_no_octet();
    void connect_save_failure_keeps_the_windows();
    void octet_boxes_take_three_digits_only();
    void tick_toggles_and_saves_each_time_data();
    void tick_toggles_and_saves_each_time();
    void machine_name_box_stores_thirty_bytes();
    void documentation_link_on_its_three_labels();
    void version_text_is_copied_from_the_startup_screen();
    void layout_is_scaled_from_192_dots_per_inch_data();
    void layout_is_scaled_from_192_dots_per_inch();
};

void Connect_Window_Test::creation_falls_back_from_beyond_the_desktop_data() {
    QTest::addColumn<bool>("open");
    QTest::addColumn<QPoint>("saved");
    QTest::addColumn<QPoint>("created");
    QTest::addColumn<QPoint>("shown");
    // With the window 268 by 435, the edge row puts its right edge at 1652 + 268 = 1920 and its
    // bottom at 645 + 435 = 1080, so a top of 646 already counts as beyond the bottom and falls
    // back, just as 5000 does on the right.
    QTest::newRow("beyond the right, panel closed")
        << false << QPoint(5000, 100) << QPoint(692, 105) << QPoint(692, 105);
    // The open panel moves the fallback 268 further left (692 − 424), the same as the window's
    // width.
    QTest::newRow("beyond the right, panel open")
        << true << QPoint(5000, 100) << QPoint(424, 105) << QPoint(424, 105);
    QTest::newRow("beyond the bottom")
        << false << QPoint(10, 646) << QPoint(692, 105) << QPoint(692, 105);
    QTest::newRow("on the desktop's edge stays")
        << false << QPoint(1652, 645) << QPoint(1652, 645) << QPoint(1652, 645);
    // Only the right and bottom are tested at creation; showing then centres on monitor 0.
    QTest::newRow("far left") << false << QPoint(-5000, 100) << QPoint(-5000, 100)
                              << QPoint(826, 322);
}

void Connect_Window_Test::creation_falls_back_from_beyond_the_desktop() {
    QFETCH(bool, open);
    QFETCH(QPoint, saved);
    QFETCH(QPoint, created);
    QFETCH(QPoint, shown);
    f->Write_Settings([&](Settings_Structure& s) {
        s.Tools_Panel_Open = open;
        s.Window_Left = saved.x();
        s.Window_Top = saved.y();
    });
    f->Start();
    // The 96 dots-per-inch size that the edge arithmetic in the data rows relies on.
    QCOMPARE(frmConnect->size(), QSize(268, 435));
    QCOMPARE(frmConnect->pos(), created);
    QCOMPARE(QPoint(Settings.Window_Left, Settings.Window_Top), created);
    // The correction stays in memory until the next save.
    QCOMPARE(QPoint(f->Saved().Window_Left, f->Saved().Window_Top), saved);
    frmConnect->show();
    // The far-left row's 826, 322 match (1920 − 268) / 2 and (1080 − 435) / 2 with the half
    // dropped.
    QCOMPARE(frmConnect->pos(), shown);
}

void Connect_Window_Test::connect_refuses_a_box_that_is_no_octet_data() {
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("stored"); // octets stored before the refused box
    // stored counts the boxes read before the refusal: the third box fails here, so only the first
    // two are stored.
    QTest::newRow("empty third box")
        << QStringList({"127", "0", "", "20"}) << false << "\"\" is an invalid integer" << 2;
    QTest::newRow("an octet above 255") << QStringList({"127", "0", "300", "20"}) << false
                                        << "\"300\" is not an address octet (0 to 255)" << 2;
    // Only the last box fails, so three octets are stored.
    QTest::newRow("999 in the last box") << QStringList({"127", "0", "0", "999"}) << false
                                         << "\"999\" is not an address octet (0 to 255)" << 3;
    // The tick hides the boxes, yet connect still reads them, and the empty first box is refused
    // before any octet is stored.
    QTest::newRow("an empty box hidden by the tick")
        << QStringList({"", "0", "0", "20"}) << true << "\"\" is an invalid integer" << 0;
}

void Connect_Window_Test::connect_refuses_a_box_that_is_no_octet() {
    QFETCH(QStringList, boxes);
    QFETCH(bool, ticked);
    QFETCH(QString, message);
    QFETCH(int, stored);
    f->Write_Settings([&](Settings_Structure& s) {
        // Every octet starts as 9, so any octet the click did not store still reads 9 afterwards.
        std::memset(s.IP_Octets, 9, 4);
        s.My_Network = ticked;
    });
    const Settings_Structure before = f->Saved();
    f->Start();
    frmStartup_Screen->tmrStartup_TimeTimer();
    // The window is moved here, yet the check below expects 100, 100: a refused connect stores no
    // position.
    frmConnect->Place->Move_To(QPoint(300, 200));
    for (int i = 0; i < 4; ++i)
        frmConnect->Octet_Boxes()[i]->setText(boxes[i]);
    f->Saves = 0;

    mouse::Click(frmConnect->Img_Button_Connect);

    QCOMPARE(f->Errors, QStringList({message}));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(int(Settings.IP_Octets[i]), i < stored ? boxes[i].toInt() : 9);
    // Nothing else changes: not connected, no save, the windows and the position as they were.
    QCOMPARE(Settings.Connected, uint8_t(0));
    QCOMPARE(QPoint(Settings.Window_Left, Settings.Window_Top), QPoint(100, 100));
    QCOMPARE(f->Saves, 0);
    const Settings_Structure after = f->Saved();
    // The whole saved structure is compared byte for byte, so no field reached the disk.
    QVERIFY(std::memcmp(&before, &after, sizeof before) == 0);
    QVERIFY(!frmConnect->isHidden());
    QVERIFY(frmMain->isHidden());
    QVERIFY(!frmMain->tmr_Get_ORVEK_Info->isActive());
}

void Connect_Window_Test::connect_save_failure_keeps_the_windows() {
    f->Write_Settings();
    f->Start();
    frmStartup_Screen->tmrStartup_TimeTimer();
    const QStringList octets = {"127", "0", "0", "21"};
    for (int i = 0; i < 4; ++i)
        frmConnect->Octet_Boxes()[i]->setText(octets[i]);
    // From here every save fails, and the click's save reports the message checked below.
    f->Fail_Saves(true);
    mouse::Click(frmConnect->Img_Button_Connect);
    QCOMPARE(f->Errors, QStringList({"disk full"}));
    // Stored in memory, but the windows are not swapped and the link does not start.
    QCOMPARE(Settings.Connected, uint8_t(1));
    QCOMPARE(int(Settings.IP_Octets[3]), 21);
    QVERIFY(!frmConnect->isHidden());
    QVERIFY(frmMain->isHidden());
    QVERIFY(!frmMain->tmr_Get_ORVEK_Info->isActive());
    Settings.Connected = 0; // so that the exit does not save a connected state
}

void Connect_Window_Test::octet_boxes_take_three_digits_only() {
    f->Write_Settings();
    f->Start();
    QLineEdit* box = frmConnect->Edit_IP1;
    box->clear();
    // Letters, the dot and the minus are dropped; the 4 is refused only because 123 already fills
    // the three-character limit.
    QTest::keyClicks(box, QStringLiteral("1a2.-34"));
    QCOMPARE(box->text(), QString("123"));
    QCOMPARE(box->maxLength(), 3);
}

void Connect_Window_Test::tick_toggles_and_saves_each_time_data() {
    QTest::addColumn<int>("stored");
    QTest::newRow("clear") << 0;
    // Any nonzero value reads as set and is written back as 1.
    QTest::newRow("set as 7") << 7;
}

void Connect_Window_Test::tick_toggles_and_saves_each_time() {
    QFETCH(int, stored);
    // The raw byte is written as given, 0 or 7, so reading a nonzero value other than 1 is tested.
    f->Write_Settings([&](Settings_Structure& s) { s.My_Network = uint8_t(stored); });
    f->Start();
    f->Saves = 0;
    TfrmConnect* c = frmConnect;
    bool ticked = stored != 0;
    for (int click = 1; click <= 2; ++click) {
        c->Edit_IP2->setText(QString::number(click)); // hidden boxes keep their texts
        mouse::Click(c->Img_My_ORVEK_Network_Tick);
        ticked = !ticked;
        QCOMPARE(My_Network_Ticked, ticked);
        QCOMPARE(c->Img_My_ORVEK_Network_Tick->Picture_Index(), ticked ? 1 : 0);
        QCOMPARE(c->Img_IP_Addr_Boxes->isHidden(), ticked);
        for (QLineEdit* box : c->Octet_Boxes())
            QCOMPARE(box->isHidden(), ticked);
        QCOMPARE(c->Edit_IP2->text(), QString::number(click));
        QCOMPARE(f->Saved().My_Network, uint8_t(ticked ? 1 : 0));
        // Saves equals the click number, so each tick writes the settings exactly once.
        QCOMPARE(f->Saves, click);
    }
}

void Connect_Window_Test::machine_name_box_stores_thirty_bytes() {
    f->Write_Settings();
    f->Start();
    f->Saves = 0;
    // Setting the text alone stores and saves, with no click; the 31st character is cut from the
    // stored name but stays in the box.
    frmConnect->Edit_Machine_Name->setText(QString(31, 'm'));
    QCOMPARE(Short_Text(f->Saved().Machine_Name), std::string(30, 'm'));
    QCOMPARE(frmConnect->Edit_Machine_Name->text().size(), 31);
    QCOMPARE(f->Saves, 1);
    // The main window's caption follows only at the next connection start.
    QVERIFY(frmMain->lbl_Machine_Name->text().isEmpty());
}

void Connect_Window_Test::documentation_link_on_its_three_labels() {
    f->Write_Settings();
    f->Start();
    const Settings_Structure before = f->Saved();
    mouse::Click(frmConnect->Label_Docs_Link);
    mouse::Click(frmConnect->lbl_VersionInfo);
    mouse::Click(frmConnect->lbl_Window_Title);
    // This fourth click must open nothing, which is why Opened holds three entries.
    mouse::Click(frmConnect->lbl_Machine_Name_Hint); // not a link
    QCOMPARE(f->Opened.size(), 3);
    for (const QUrl& url : f->Opened) {
        QCOMPARE(url, Documentation_Address);
        QCOMPARE(url.scheme(), QString("https"));
    }
    const Settings_Structure after = f->Saved();
    // Opening the link leaves every saved setting as it was.
    QVERIFY(std::memcmp(&before, &after, sizeof before) == 0);

    // Only the link itself shows the hand; the title and the version text react to a click
    // without saying so.
    QCOMPARE(frmConnect->Label_Docs_Link->cursor().shape(), Qt::PointingHandCursor);
    for (QWidget* plain : {static_cast<QWidget*>(frmConnect->lbl_Window_Title),
                           static_cast<QWidget*>(frmConnect->lbl_Form_Titlebar_Move),
                           static_cast<QWidget*>(frmConnect->lbl_VersionInfo)})
        QCOMPARE(plain->cursor().shape(), Qt::ArrowCursor);
}

void Connect_Window_Test::version_text_is_copied_from_the_startup_screen() {
    f->Write_Settings();
    f->Start();
    QCOMPARE(frmConnect->lbl_VersionInfo->text(), QString("ORVEK Link v2.12\nBuild: 7 March 2024"));
    // Plain text, so the copied version text is shown as written and never read as markup.
    QCOMPARE(frmConnect->lbl_VersionInfo->textFormat(), Qt::PlainText);
}

void Connect_Window_Test::layout_is_scaled_from_192_dots_per_inch_data() {
    QTest::addColumn<int>("ppi");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QRect>("close");
    QTest::addColumn<QPoint>("fourth_box");
    QTest::addColumn<int>("strip");
    // Each row is the 192 row times ppi / 192, halves rounded away from zero: at 96 that halves
    // 536 by 870 to 268 by 435.
    QTest::newRow("96") << 96 << QSize(268, 435) << QRect(252, 3, 13, 13) << QPoint(182, 196)
                        << 233;
    // Halves round away from zero: 652.5 gives 653, 4.5 gives 5, 19.5 gives 20.
    QTest::newRow("144") << 144 << QSize(402, 653) << QRect(378, 5, 20, 20) << QPoint(273, 294)
                         << 350;
    // At 192 the values are taken as they are, so the other rows are derived from this one.
    QTest::newRow("192") << 192 << QSize(536, 870) << QRect(504, 6, 26, 26) << QPoint(364, 392)
                         << 466;
}

void Connect_Window_Test::layout_is_scaled_from_192_dots_per_inch() {
    QFETCH(int, ppi);
    QFETCH(QSize, window);
    QFETCH(QRect, close);
    QFETCH(QPoint, fourth_box);
    QFETCH(int, strip);
    // Set before Start, so the windows are laid out for this density as they are created.
    f->Screen.Ppi = ppi;
    f->Write_Settings();
    f->Start();
    TfrmConnect* c = frmConnect;
    QCOMPARE(c->size(), window);
    QCOMPARE(c->Img_Close_Window->geometry(), close);
    QCOMPARE(c->Edit_IP3->pos(), fourth_box);
    // The strip follows the same rule: 466 × 144 / 192 = 349.5, which rounds to 350.
    QCOMPARE(c->lbl_Form_Titlebar_Move->width(), strip);
}

QTEST_MAIN(Connect_Window_Test)
#include "connect_window_test.moc"
