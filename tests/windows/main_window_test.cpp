// The main window's frame: creation, layouts, placement, drag, window state, folder box and
// picture buttons. Every test here starts not connected, so nothing connects.
#include <QtTest>
#include <memory>

#include "link/link_state.h"
#include "settings/settings.h"
#include "tests/windows/support/mouse.h"
#include "tests/windows/support/window_fixture.h"
#include "windows/connect_window.h"
#include "windows/fonts.h"
#include "windows/main_window.h"
#include "windows/startup_screen.h"

// Lets the placement test's data table carry QRect columns through addColumn and QFETCH.
Q_DECLARE_METATYPE(QRect)

class Main_Window_Test : public QObject {
    Q_OBJECT
    std::unique_ptr<Window_Fixture> f;

  private slots:
    // QtTest calls init before every data row, so each row gets a fresh fixture; the windows are
    // made only when the test calls Start, which lets a test set the density, the screen and the
    // settings first.
    void init() { f = std::make_unique<Window_Fixture>(); }
    // Dropping the fixture after each row keeps one row's windows and settings from reaching the
    // next.
    void cleanup() { f.reset(); }

    void creation_fills_the_windows_from_the_settings_data();
    void creation_fills_the_windows_from_the_settings();
    void layouts_place_the_title_buttons_data();
    void layouts_place_the_title_buttons();
    void file_line_heights_follow_the_density_data();
    void file_line_heights_follow_the_density();
    void showing_takes_the_saved_position_or_centres_data();
    void showing_takes_the_saved_position_or_centres();
    void title_strip_drags_with_any_button_data();
    void title_strip_drags_with_any_button();
    void window_state_changes_from_outside_data();
    void window_state_changes_from_outside();
    void folder_box_stores_thirty_bytes_and_saves_each_change_data();
    void folder_box_stores_thirty_bytes_and_saves_each_change();
    void folder_box_save_failure_is_reported();
    void picture_buttons_follow_their_tables();
    void connected_controls_hide_and_show();
    void exit_while_not_connected_saves_the_connection_window_only();
    void machine_name_keeps_its_font_unless_too_wide();
};

// The saves column counts the boxes whose text the fill changes: row one changes the machine name
// and folder boxes (2), row two leaves both empty (0), and row three changes only the name (1).
void Main_Window_Test::creation_fills_the_windows_from_the_settings_data() {
    QTest::addColumn<int>("my_network");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("saves");
    QTest::newRow("tick clear, texts that differ from the boxes") << 0 << "Mill"
                                                                  << "JOBS" << 2;
    QTest::newRow("tick set, empty texts") << 1 << ""
                                           << "" << 0;
    QTest::newRow("any nonzero tick counts as set") << 7 << "Lathe"
                                                    << "" << 1;
}

void Main_Window_Test::creation_fills_the_windows_from_the_settings() {
    QFETCH(int, my_network);
    QFETCH(QString, name);
    QFETCH(QString, folder);
    QFETCH(int, saves);
    f->Write_Settings([&](Settings_Structure& s) {
        // The column is an int so that the third row can store 7, which still fits the byte.
        s.My_Network = static_cast<uint8_t>(my_network);
        const uint8_t octets[4] = {192, 168, 1, 10};
        // The octets are written in every row, so the check below also covers boxes that are
        // filled while hidden.
        std::memcpy(s.IP_Octets, octets, 4);
        Set_Short_Text(s.Machine_Name, name.toStdString());
        Set_Short_Text(s.Destination_Folder_Name, folder.toStdString());
    });
    // Start comes after Write_Settings because creation reads the settings file.
    f->Start();

    // The window is expected to treat any nonzero byte as ticked, not only 1.
    const bool ticked = my_network != 0;
    QCOMPARE(My_Network_Ticked, ticked);
    QCOMPARE(frmConnect->Img_My_ORVEK_Network_Tick->Picture_Index(), ticked ? 1 : 0);
    // With the tick set, the address picture and its four boxes are hidden, but the boxes still
    // receive the saved octets.
    QCOMPARE(frmConnect->Img_IP_Addr_Boxes->isHidden(), ticked);
    QStringList texts;
    for (QLineEdit* box : frmConnect->Octet_Boxes()) {
        QCOMPARE(box->isHidden(), ticked);
        texts << box->text();
    }
    QCOMPARE(texts, QStringList({"192", "168", "1", "10"}));
    QCOMPARE(frmConnect->Edit_Machine_Name->text(), name);
    QCOMPARE(frmMain->lbl_Machine_Name->text(), name);
    QCOMPARE(frmMain->Edit_ORVEK_Folder->text(), folder);
    // A box whose text changes by the fill saves once; the load of a valid file saves nothing.
    QCOMPARE(f->Saves, saves);

    // Before any file is sent, the sent-time label is empty.
    QVERIFY(frmMain->lbl_NC_File_Sent_Time->text().isEmpty());
    // The tool table starts with 100 tools shown in 10 rows.
    QCOMPARE(Tools_Shown_Count, 100);
    QCOMPARE(Tools_Rows, 10);
    // Entry 0 is left unnamed, while entries 1 to Highest_Tool each get "-".
    QVERIFY(Tools_Data[0].Tool_Name.empty());
    for (int tool = 1; tool <= Highest_Tool; ++tool)
        QCOMPARE(Tools_Data[tool].Tool_Name, "-");

    // Each timer is created with its interval in milliseconds but is not started while the program
    // is not connected.
    const std::pair<QTimer*, int> timers[] = {{frmMain->tmr_Get_ORVEK_Info, 200},
                                              {frmMain->tmr_Connection_Timeout, 100},
                                              {frmMain->tmr_Messgae_Blink, 500},
                                              {frmMain->tmr_File_Sent_Time, 1000}};
    for (const auto& [timer, interval] : timers) {
        QVERIFY(!timer->isActive());
        QCOMPARE(timer->interval(), interval);
    }
    // Creation alone does not show the main window.
    QVERIFY(frmMain->isHidden());
}

void Main_Window_Test::layouts_place_the_title_buttons_data() {
    QTest::addColumn<int>("ppi");
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("close_left");
    QTest::addColumn<int>("minimise_left");
    QTest::addColumn<int>("strip_width");
    // At 96 ppi the close picture sits 18 pixels in from the right edge (268 − 250), the minimise
    // picture another 18 to its left, and the strip ends 19 short of the close picture (250 − 19 =
    // 231).
    QTest::newRow("96, closed") << 96 << false << 268 << 250 << 232 << 231;
    QTest::newRow("96, open") << 96 << true << 536 << 518 << 500 << 499;
    // 5 and 19 stay device pixels while the 26-pixel pictures are scaled: the strip reaches
    // under the minimise picture.
    QTest::newRow("192, closed") << 192 << false << 536 << 505 << 474 << 486;
    // At 192 ppi the steps grow to 31, and the strip again ends 19 before the close picture (1041
    // − 19 = 1022).
    QTest::newRow("192, open") << 192 << true << 1072 << 1041 << 1010 << 1022;
}

void Main_Window_Test::layouts_place_the_title_buttons() {
    QFETCH(int, ppi);
    QFETCH(bool, open);
    QFETCH(int, width);
    QFETCH(int, close_left);
    QFETCH(int, minimise_left);
    QFETCH(int, strip_width);
    f->Screen.Ppi = ppi;
    f->Write_Settings([&](Settings_Structure& s) { s.Tools_Panel_Open = open; });
    f->Start();

    QCOMPARE(frmMain->width(), width);
    // The height is 435 scaled by ppi / 96, which is exact at both tested densities.
    QCOMPARE(frmMain->height(), 435 * ppi / 96);
    QCOMPARE(frmMain->Img_Close_Window->x(), close_left);
    QCOMPARE(frmMain->Img_Minimize_Window->x(), minimise_left);
    // The close picture's top is 3 pixels scaled by the same ratio.
    QCOMPARE(frmMain->Img_Close_Window->y(), 3 * ppi / 96);
    QCOMPARE(frmMain->lbl_Form_Titlebar_Move->width(), strip_width);
    QCOMPARE(frmMain->ImgMain_Window_With_Tools->isHidden(), !open);
    // The Tools button shows picture 3 with the panel open and picture 0 with it closed.
    QCOMPARE(frmMain->Img_Button_Tools->Picture_Index(), open ? 3 : 0);

    // The other layout and back; the closed layout leaves the Tools button's picture alone.
    frmMain->Img_Button_Tools->Show_Picture(4);
    // Apply_Layout reads the panel flag from Settings, so the flag has to be flipped before the
    // call.
    Settings.Tools_Panel_Open = !open;
    frmMain->Apply_Layout();
    // Going from closed to open sets picture 3; going from open to closed leaves the 4 in place.
    QCOMPARE(frmMain->Img_Button_Tools->Picture_Index(), open ? 4 : 3);
    // Layout_Normal gives the closed layout whatever the panel flag holds: 268 wide at 96 ppi and
    // the tools picture hidden.
    frmMain->Layout_Normal();
    QCOMPARE(frmMain->width(), 268 * ppi / 96);
    QVERIFY(frmMain->ImgMain_Window_With_Tools->isHidden());
}

void Main_Window_Test::file_line_heights_follow_the_density_data() {
    QTest::addColumn<int>("ppi");
    QTest::addColumn<int>("usual");
    QTest::addColumn<int>("connecting");
    // The heights are 20 and 30 at 96 ppi, scaled and rounded with halves going up: at 108, 22.5
    // gives 23 and 33.75 gives 34; at 120, 37.5 gives 38.
    QTest::newRow("96") << 96 << 20 << 30;
    QTest::newRow("108") << 108 << 23 << 34;
    QTest::newRow("120") << 120 << 25 << 38;
    QTest::newRow("144") << 144 << 30 << 45;
    QTest::newRow("192") << 192 << 40 << 60;
}

void Main_Window_Test::file_line_heights_follow_the_density() {
    QFETCH(int, ppi);
    QFETCH(int, usual);
    QFETCH(int, connecting);
    f->Screen.Ppi = ppi;
    f->Write_Settings();
    f->Start();
    QCOMPARE(frmMain->lbl_NC_File_Name->height(), usual);

    // Showing the connecting line makes the label taller and puts the address on a second line.
    frmMain->Show_Connecting_File_Line("127.0.0.9");
    QCOMPARE(frmMain->lbl_NC_File_Name->height(), connecting);
    QCOMPARE(frmMain->lbl_NC_File_Name->text(), QString("Trying to connect to\nIP: 127.0.0.9"));
    // Plain text keeps the label from reading markup in the address.
    QCOMPARE(frmMain->lbl_NC_File_Name->textFormat(), Qt::PlainText);
    // Both lines fit the taller box.
    QVERIFY(2 * QFontMetrics(frmMain->lbl_NC_File_Name->font()).height() <= connecting);
}

void Main_Window_Test::showing_takes_the_saved_position_or_centres_data() {
    QTest::addColumn<QRect>("desktop");
    QTest::addColumn<QRect>("monitor0");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QPoint>("saved");
    QTest::addColumn<QPoint>("shown");
    const QRect full(0, 0, 1920, 1080);
    // The centred point uses monitor 0 and the closed size 268 × 435, giving 826, 322 on a 1920 ×
    // 1080 monitor.
    const QPoint centred((1920 - 268) / 2, (1080 - 435) / 2);
    QTest::newRow("inside") << full << full << false << QPoint(100, 100) << QPoint(100, 100);
    // A saved left stands up to the desktop width minus the window width, 1920 − 268 = 1652; a
    // saved top stands up to 1080 − 435 = 645.
    QTest::newRow("left at desktop width - window width stands")
        << full << full << false << QPoint(1652, 100) << QPoint(1652, 100);
    QTest::newRow("one pixel more centres")
        << full << full << false << QPoint(1653, 100) << centred;
    QTest::newRow("top at desktop height - window height stands")
        << full << full << false << QPoint(0, 645) << QPoint(0, 645);
    QTest::newRow("one pixel lower centres") << full << full << false << QPoint(0, 646) << centred;
    // A negative top is rejected and the window is centred.
    QTest::newRow("above the desktop centres")
        << full << full << false << QPoint(10, -1) << centred;
    // A desktop that reaches left of 0: the right test compares with its width, not its right.
    const QRect wide(-1280, 0, 3200, 1080);
    // 1800 ≤ 3200 − 268 = 2932 stands, although 1800 + 268 = 2068 passes the desktop's right edge
    // at −1280 + 3200 = 1920.
    QTest::newRow("negative desktop left, right edge past the desktop's")
        << wide << full << false << QPoint(1800, 100) << QPoint(1800, 100);
    QTest::newRow("negative desktop left, on the left monitor")
        << wide << full << false << QPoint(-1280, 0) << QPoint(-1280, 0);
    // The left bound is the desktop's left, −1280, so −1281 centres.
    QTest::newRow("left of a negative desktop centres on monitor 0")
        << wide << full << false << QPoint(-1281, 0) << centred;
    // 3000 > 3200 − 268 centres on monitor 0 at ((1280 − 268) / 2, (1024 − 435) / 2) = 506, 294,
    // without adding monitor 0's x of 1920.
    QTest::newRow("monitor 0's origin is not added")
        << QRect(0, 0, 3200, 1080) << QRect(1920, 0, 1280, 1024) << false << QPoint(3000, 0)
        << QPoint((1280 - 268) / 2, (1024 - 435) / 2);
    // The open window is 536 wide, so a left of 0 exceeds 501 − 536 = −35 and centres: (501 − 536)
    // / 2 = −17.5 becomes −17, and (800 − 435) / 2 = 182.5 becomes 182.
    QTest::newRow("wider than monitor 0 truncates toward zero")
        << QRect(0, 0, 501, 800) << QRect(0, 0, 501, 800) << true << QPoint(0, 0)
        << QPoint(-17, 182);
}

void Main_Window_Test::showing_takes_the_saved_position_or_centres() {
    QFETCH(QRect, desktop);
    QFETCH(QRect, monitor0);
    QFETCH(bool, open);
    QFETCH(QPoint, saved);
    QFETCH(QPoint, shown);
    f->Screen.Desktop = desktop;
    // A second monitor sits left of 0, so monitor 0 is not the leftmost monitor.
    f->Screen.Monitor_List = {monitor0, QRect(-1280, 0, 1280, 1024)};
    f->Write_Settings([&](Settings_Structure& s) {
        s.Tools_Panel_Open = open;
        s.Window_Left = saved.x();
        s.Window_Top = saved.y();
    });
    f->Start();
    // The connection window's creation may have corrected the saved position; the main window
    // takes whatever is saved when it is shown.
    Settings.Window_Left = saved.x();
    Settings.Window_Top = saved.y();
    frmMain->show();
    QCOMPARE(frmMain->pos(), shown);
    // The centred position is not stored.
    QCOMPARE(QPoint(Settings.Window_Left, Settings.Window_Top), saved);
}

// Every mouse button drags, and the connection window's title strip drags in the same way.
void Main_Window_Test::title_strip_drags_with_any_button_data() {
    QTest::addColumn<bool>("main_window");
    QTest::addColumn<int>("button");
    QTest::newRow("main, left") << true << int(Qt::LeftButton);
    QTest::newRow("main, right") << true << int(Qt::RightButton);
    QTest::newRow("main, middle") << true << int(Qt::MiddleButton);
    QTest::newRow("connection, left") << false << int(Qt::LeftButton);
    QTest::newRow("connection, right") << false << int(Qt::RightButton);
}

void Main_Window_Test::title_strip_drags_with_any_button() {
    QFETCH(bool, main_window);
    QFETCH(int, button);
    const auto pressed = static_cast<Qt::MouseButton>(button);
    f->Write_Settings();
    f->Start();
    QWidget* window = main_window ? static_cast<QWidget*>(frmMain) : frmConnect;
    QWidget* strip = main_window ? static_cast<QWidget*>(frmMain->lbl_Form_Titlebar_Move)
                                 : frmConnect->lbl_Form_Titlebar_Move;
    window->show();
    // The default settings written by Write_Settings place the window at 100, 100, as this check
    // shows.
    QCOMPARE(window->pos(), QPoint(100, 100));

    // The grab point is 50, 5 in strip coordinates.
    mouse::Press(strip, pressed, QPoint(50, 5));
    mouse::Move(strip, QPoint(70, 12), pressed);
    // Moving to 70, 12 is 20, 7 away from the grab point, so the window goes from 100, 100 to 120,
    // 107.
    QCOMPARE(window->pos(), QPoint(120, 107));
    // The strip moved with the window: the grabbed point stays under the pointer.
    mouse::Move(strip, QPoint(45, 5), pressed);
    // Because the strip moved, 45, 5 is now −5, 0 from the grab point: x goes back by 5 and y
    // stays at 107.
    QCOMPARE(window->pos(), QPoint(115, 107));
    // After the release, moving the pointer no longer moves the window.
    mouse::Release(strip, pressed, QPoint(45, 5));
    mouse::Move(strip, QPoint(90, 30), Qt::NoButton);
    QCOMPARE(window->pos(), QPoint(115, 107));
    // A drag saves nothing.
    QCOMPARE(QPoint(Settings.Window_Left, Settings.Window_Top), QPoint(100, 100));
    // Neither the drag nor the release saves the settings.
    QCOMPARE(f->Saves, 0);
}

// The main window and the start-up screen undo a minimise from outside, while the connection
// window keeps it.
void Main_Window_Test::window_state_changes_from_outside_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("outside_minimise_undone");
    QTest::newRow("start-up screen") << "startup" << true;
    QTest::newRow("main window") << "main" << true;
    QTest::newRow("connection window") << "connect" << false;
}

void Main_Window_Test::window_state_changes_from_outside() {
    QFETCH(QString, window);
    QFETCH(bool, outside_minimise_undone);
    f->Write_Settings();
    f->Start();
    QWidget* w = window == "startup" ? static_cast<QWidget*>(frmStartup_Screen)
                 : window == "main"  ? static_cast<QWidget*>(frmMain)
                                     : static_cast<QWidget*>(frmConnect);
    w->show();

    // A minimise that the program did not ask for, as from the taskbar.
    w->setWindowState(Qt::WindowMinimized);
    // For the first two windows the window state is back to not minimised as soon as
    // setWindowState returns.
    QCOMPARE(w->windowState().testFlag(Qt::WindowMinimized), !outside_minimise_undone);
    w->setWindowState(Qt::WindowNoState);
    // The start-up screen also refuses a maximise, and the test ends there for it.
    if (window == "startup") {
        w->setWindowState(Qt::WindowMaximized);
        QCOMPARE(w->windowState() & Qt::WindowMaximized, Qt::WindowStates());
        return;
    }

    // The window's own minimise picture: its minimise stands, and a restore stands too.
    Picture_Button* minimise =
        window == "main" ? frmMain->Img_Minimize_Window : frmConnect->Img_Minimize_Window;
    // A minimise asked for through the window's own picture is kept even on the main window, which
    // undoes one from outside.
    mouse::Click(minimise);
    QVERIFY(w->windowState().testFlag(Qt::WindowMinimized));
    w->setWindowState(Qt::WindowNoState);
    // A restore that follows that minimise is kept too.
    QCOMPARE(w->windowState() & Qt::WindowMinimized, Qt::WindowStates());
}

void Main_Window_Test::folder_box_stores_thirty_bytes_and_saves_each_change_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("stored");
    // Typing 31 characters stores only the first 30 bytes.
    QTest::newRow("31 characters") << QString(31, 'a') << QByteArray(30, 'a');
    // é takes two bytes; the 30th byte falls inside it, and only its first byte is kept.
    QTest::newRow("a two-byte character across byte 30")
        << QString(29, 'a') + QStringLiteral("\u00e9x") << QByteArray(29, 'a') + "\xc3";
    // A name shorter than 30 bytes is stored whole.
    QTest::newRow("short name") << "JOBS" << QByteArray("JOBS");
}

void Main_Window_Test::folder_box_stores_thirty_bytes_and_saves_each_change() {
    QFETCH(QString, typed);
    QFETCH(QByteArray, stored);
    f->Write_Settings();
    f->Start();
    // The count is reset after Start, so only the keystrokes' saves are counted.
    f->Saves = 0;
    // One key event per character (keyClicks takes Latin-1 only).
    for (const QChar ch : typed) {
        // Key code 0 with the character as the event text lets the line edit insert any character,
        // é included.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(frmMain->Edit_ORVEK_Folder, &press);
    }

    QCOMPARE(frmMain->Edit_ORVEK_Folder->text(), typed); // the box takes any length
    QCOMPARE(f->Saves, typed.size());                    // one save per keystroke
    QCOMPARE(QByteArray::fromStdString(Short_Text(Settings.Destination_Folder_Name)), stored);
    // The saved copy holds the same cut bytes as memory, so each save writes the name as cut.
    const Settings_Structure saved = f->Saved();
    QCOMPARE(QByteArray::fromStdString(Short_Text(saved.Destination_Folder_Name)), stored);
    QVERIFY(f->Errors.isEmpty());
}

void Main_Window_Test::folder_box_save_failure_is_reported() {
    f->Write_Settings();
    f->Start();
    // From here on, saves fail, and the failure is reported through Errors as "disk full".
    f->Fail_Saves(true);
    frmMain->Edit_ORVEK_Folder->setText(QStringLiteral("USB"));
    // Setting the text triggers the same save as typing, so its failure is reported once.
    QCOMPARE(f->Errors, QStringList({"disk full"}));
    // The name stays in memory for the next save that succeeds.
    QCOMPARE(Short_Text(Settings.Destination_Folder_Name), "USB");
    // The saved copy keeps the empty name that the default settings held.
    QVERIFY(Short_Text(f->Saved().Destination_Folder_Name).empty());
}

namespace {
// What each mouse event makes a button show; -1: the picture stays.
struct Button_Case {
    // The label used in the failure message.
    const char* name;
    // The button is fetched through a call so that the table can name buttons from both windows.
    std::function<Picture_Button*()> button;
    // Panel state set before the events; the Tools button's pictures depend on it.
    bool tools_open;
    // Picture indices shown after the pointer enters, leaves, presses and releases; −1 means the
    // picture stays.
    int enter, leave, down, up;
};
} // namespace

void Main_Window_Test::picture_buttons_follow_their_tables() {
    f->Write_Settings();
    f->Start();
    TfrmMain* m = frmMain;
    TfrmConnect* c = frmConnect;
    // The Tools button uses 0 to 2 closed and 3 to 5 open and keeps its picture on release; the
    // main minimise shows 2 on release, the connection minimise shows 0, and icons and the tick
    // ignore the mouse.
    const Button_Case cases[] = {
        {"send", [m] { return m->Img_Send_File_Connect; }, false, 1, 0, 2, 1},
        {"get tools", [m] { return m->Img_Get_Tools_Data; }, false, 1, 0, 2, 1},
        {"generate text file", [m] { return m->Img_Generate_Text_File; }, false, 1, 0, 2, 1},
        {"reset", [m] { return m->Img_Button_Parts_Reset; }, false, 1, 0, 2, 1},
        {"disconnect", [m] { return m->Img_Button_Disconnect; }, false, 1, 0, -1, -1},
        {"tools, closed", [m] { return m->Img_Button_Tools; }, false, 1, 0, 2, -1},
        {"tools, open", [m] { return m->Img_Button_Tools; }, true, 4, 3, 5, -1},
        {"main minimise", [m] { return m->Img_Minimize_Window; }, false, 1, 0, 2, 2},
        {"main close", [m] { return m->Img_Close_Window; }, false, 1, 0, -1, -1},
        {"settings icon", [m] { return m->Img_Settings_ICON; }, false, -1, -1, -1, -1},
        {"QR icon", [m] { return m->Img_QR_Code_ICON; }, false, -1, -1, -1, -1},
        {"connect", [c] { return c->Img_Button_Connect; }, false, 1, 0, 2, 1},
        {"connection minimise", [c] { return c->Img_Minimize_Window; }, false, 1, 0, 2, 0},
        {"connection close", [c] { return c->Img_Close_Window; }, false, 1, 0, -1, -1},
        {"tick", [c] { return c->Img_My_ORVEK_Network_Tick; }, false, -1, -1, -1, -1},
    };
    // Every button starts with picture 0.
    for (const Button_Case& test : cases)
        if (!test.tools_open) QCOMPARE(test.button()->Picture_Index(), 0);

    // Open-panel rows are skipped in the starting-picture check above, because the Tools button
    // shows 3 once the panel is open.
    for (const Button_Case& test : cases) {
        // The flag is set before each case, so an open-panel row leaves it set for the rows after
        // it.
        Settings.Tools_Panel_Open = test.tools_open;
        Picture_Button* button = test.button();
        // The strip's last index is used as the other starting picture, which differs from 0 on
        // any button with more than one picture.
        const int last = static_cast<int>(button->Strip().size()) - 1;
        // Each event starts from a picture that differs from the one it should show, so that
        // "the picture stays" is told apart. Right-button presses: any button counts.
        const struct {
            int start;
            std::function<void()> send;
            int expected;
        } steps[] = {
            {0, [button] { mouse::Enter(button); }, test.enter},
            {last, [button] { mouse::Leave(button); }, test.leave},
            {0, [button] { mouse::Press(button, Qt::RightButton); }, test.down},
            {last, [button] { mouse::Release(button, Qt::RightButton); }, test.up},
        };
        for (const auto& step : steps) {
            button->Show_Picture(step.start);
            step.send();
            // For −1 the expected picture is the one the step started from.
            const int expected = step.expected < 0 ? step.start : step.expected;
            QVERIFY2(button->Picture_Index() == expected,
                     qPrintable(QString("%1: shows %2, expected %3")
                                    .arg(test.name)
                                    .arg(button->Picture_Index())
                                    .arg(expected)));
        }
    }
    // No button event reports an error.
    QVERIFY(f->Errors.isEmpty());
}

void Main_Window_Test::connected_controls_hide_and_show() {
    f->Write_Settings();
    f->Start();
    TfrmMain* m = frmMain;
    // These controls are hidden until a connection is made.
    const QList<QWidget*> connected = {
        m->lbl_Progress_Bar_Percentage, m->Img_Drop_NC_File,  m->lbl_NC_File_Sent_Time,
        m->Img_Send_File_Connect,       m->Img_Button_Tools,  m->lbl_Jobs,
        m->Img_Button_Parts_Reset,      m->lbl_ORVEK_Info,    m->Img_Get_Tools_Data,
        m->Img_Generate_Text_File,      m->Edit_ORVEK_Folder, m->Img_Editbox_ORVEK_Folder_Name};
    // These stay visible in both views.
    const QList<QWidget*> never_hidden = {m->Img_Button_Disconnect, m->lbl_Machine_Name,
                                          m->lbl_Machine_Status, m->lbl_NC_File_Name,
                                          m->Img_ProgressBar};
    m->Hide_Connected_Controls();
    for (QWidget* w : connected)
        QVERIFY(w->isHidden());
    for (QWidget* w : never_hidden)
        QVERIFY(!w->isHidden());

    // The file-name label is hidden and given the connecting text first, so the check below shows
    // that the connected view both shows it and clears it.
    m->lbl_NC_File_Name->setVisible(false);
    m->lbl_NC_File_Name->setText(QStringLiteral("Trying to connect to\nIP: 127.0.0.9"));
    m->Show_Connected_Controls_View();
    for (QWidget* w : connected)
        QVERIFY(!w->isHidden());
    QVERIFY(!m->lbl_NC_File_Name->isHidden());
    QVERIFY(m->lbl_NC_File_Name->text().isEmpty());

    // The connecting status uses a 16-pixel font, since 12 points × 96 / 72 = 16.
    m->Show_Connecting_Status();
    QCOMPARE(m->lbl_Machine_Status->text(), QString("Connecting..."));
    QCOMPARE(m->lbl_Machine_Status->font().pixelSize(), 16); // 12 points at 96 dpi
}

void Main_Window_Test::exit_while_not_connected_saves_the_connection_window_only() {
    f->Write_Settings();
    f->Start();
    // The two windows are moved to different points, so the saved position tells which one was
    // written.
    frmMain->Place->Move_To(QPoint(300, 300));
    frmConnect->Place->Move_To(QPoint(40, 60));
    f->Saves = 0;
    // Tearing the windows down while not connected saves once, taking the connection window's 40,
    // 60 and ignoring the main window's 300, 300.
    Destroy_Windows();
    QCOMPARE(f->Saves, 1);
    const Settings_Structure saved = f->Saved();
    QCOMPARE(QPoint(saved.Window_Left, saved.Window_Top), QPoint(40, 60));
    // The saved Connected byte is 0.
    QCOMPARE(saved.Connected, uint8_t(0));
}

// The name label keeps the font for a 30-pixel height while the text fits, and shrinks it until a
// longer text fits the label's width.
void Main_Window_Test::machine_name_keeps_its_font_unless_too_wide() {
    f->Write_Settings();
    f->Start();
    Fitted_Label* name = frmMain->lbl_Machine_Name;
    name->setText(QStringLiteral("Mill"));
    QCOMPARE(name->font().pixelSize(), Font_For_Height(30).pixelSize());
    name->setText(QStringLiteral("My Mill - Main Workshop 12345"));
    QVERIFY(name->font().pixelSize() < Font_For_Height(30).pixelSize());
    QVERIFY(QFontMetrics(name->font()).horizontalAdvance(name->text()) <= name->width());
}

QTEST_MAIN(Main_Window_Test)
#include "main_window_test.moc"
