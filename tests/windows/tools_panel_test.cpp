// The tools panel: its toggle, the thumb, the mapping from the track to the rows, dragging,
// the wheel and the get-tools click.
#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QtTest>

#include "link/link_tick.h"
#include "main_window_fixture.h"
#include "tests/windows/support/mouse.h"
#include "windows/colours.h"

namespace {

// The numbers and names the ten rows show.
struct Rows {
    QStringList numbers;
    QStringList names;
    // The defaulted comparison lets QCOMPARE compare two Rows, and the toString overload below
    // makes a mismatch print both sides.
    bool operator==(const Rows&) const = default;
};

// QCOMPARE prints a Rows as the numbers, a bar and the names, each list joined with spaces.
char* toString(const Rows& rows) {
    return QTest::toString(rows.numbers.join(' ') + " | " + rows.names.join(' '));
}

// Reads the ten row labels from top to bottom, so that row k of the result is the panel's row k.
Rows Rows_Of(const TfrmMain& w) {
    Rows rows;
    for (int k = 0; k < 10; ++k) {
        rows.numbers << w.lbl_Tool_No_Row[k]->text();
        rows.names << w.lbl_Tool_Name_Row[k]->text();
    }
    return rows;
}

// Tools first+1 to first+10 with their "T<n>" names.
Rows Tools_From(int first) {
    Rows rows;
    // For example, first 45 gives the numbers 46 to 55 and the names T46 to T55.
    for (int tool = first + 1; tool <= first + 10; ++tool) {
        rows.numbers << QString::number(tool);
        rows.names << QStringLiteral("T%1").arg(tool);
    }
    return rows;
}

// One wheel event over the point (window coordinates), routed as the toolkit routes one from
// the mouse: to the control under the pointer, then up its parents while it is ignored. The walk
// is done here because the toolkit does not pass a synthesised wheel event on to the parents.
// Returns whether the window took it.
bool Turn_Wheel(TfrmMain& w, QPoint position, int delta) {
    // childAt gives the deepest visible child under the point, or null over bare window, in which
    // case the window itself takes the first try.
    QWidget* target = w.childAt(position);
    if (target == nullptr) target = &w;
    for (;;) {
        // The event is rebuilt for each widget because its local position must be in that widget's
        // coordinates. The vertical angle delta carries the notches, and the pixel delta stays
        // empty.
        QWheelEvent event(QPointF(target->mapFrom(&w, position)), QPointF(w.mapToGlobal(position)),
                          QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
        // Acceptance by a child counts as "not taken by the window", so the wheel tests can tell
        // the window's own handler from a child's.
        if (event.isAccepted()) return target == &w;
        // Ending at the window keeps the walk from climbing past it to a null parent.
        if (target == &w) return false;
        target = target->parentWidget();
    }
}

} // namespace

class Tools_Panel_Test : public QObject {
    Q_OBJECT

  private:
    // Owned here so that Make can replace it with a window built at another density or panel
    // state.
    std::unique_ptr<Main_Window_Fixture> fixture;
    // Valid only while a fixture exists, which init guarantees for every test.
    TfrmMain& W() { return fixture->Main(); }

    // The old fixture is destroyed before the new one is built, so two windows and their fixtures
    // never exist at once.
    void Make(int ppi, bool panel_open) {
        fixture.reset();
        fixture = std::make_unique<Main_Window_Fixture>(ppi, panel_open);
        Main_Window_Fixture::Name_Tools();
    }

    // Tools_Shown_Count is global state. Set_Tools_Thumb applies it to the thumb at once, while
    // the rows wait for the next Show_Tools.
    void Use_Tools(int count) {
        Tools_Shown_Count = count;
        W().Set_Tools_Thumb();
    }

    // The thumb's y is relative to its parent, as is the track's y, which the wheel test compares
    // against.
    int Thumb_Top() { return W().Img_Tools_Scrollbar->y(); }

  private slots:
    // Each test starts at 96 pixels per inch with the panel open, and a test that needs otherwise
    // calls Make again.
    void init() { Make(96, true); }
    void cleanup() { fixture.reset(); }

    // ------------------------------------------------------------------ track

    void press_on_the_track_shows_the_rows_there_data() {
        // Positions are in track coordinates, while thumb_top is in the thumb's parent. The
        // track's top limit of 34 is its y plus 2, so the track sits at 32.
        QTest::addColumn<int>("tools");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("thumb_top");
        QTest::addColumn<int>("first");
        // The thumb centres on the pointer: 157 in the track is 189 in its parent, and half of the
        // 30-high thumb taken off gives 174. The rows follow from (174 - 34) x 90 / 282, about
        // 44.7, which shows as 45.
        QTest::addRow("100 tools at 157") << 100 << 157 << 174 << 45;
        QTest::addRow("118 tools at 157") << 118 << 157 << 174 << 54;
        // With 32 tools the thumb is 100 high, so the same press gives 189 - 50 = 139 and (139 -
        // 34) x 22 / 212, about 10.9, which shows as 11.
        QTest::addRow("32 tools at 157") << 32 << 157 << 139 << 11;
        // (193 - 34) x 22 / 212 is 16.5: halves go to the even neighbour.
        QTest::addRow("32 tools, a half") << 32 << 211 << 193 << 16;
        QTest::addRow("100 tools at 17") << 100 << 17 << 34 << 0;
        QTest::addRow("100 tools at the top") << 100 << 0 << 34 << 0;
        // A press below the travel clamps the thumb to the track's y plus height less the thumb's
        // height less 1 (315 here), and the rows to the last ten.
        QTest::addRow("100 tools at the bottom") << 100 << 313 << 315 << 90;
        QTest::addRow("118 tools at the bottom") << 118 << 313 << 315 << 108;
        QTest::addRow("32 tools at the bottom") << 32 << 313 << 245 << 22;
    }
    void press_on_the_track_shows_the_rows_there() {
        QFETCH(int, tools);
        QFETCH(int, y);
        QFETCH(int, thumb_top);
        QFETCH(int, first);
        Use_Tools(tools);
        // The press alone moves the thumb and rows and starts a drag that later moves follow.
        mouse::Press(W().lbl_Tools_Sliderbar_Back, Qt::LeftButton, QPoint(8, y));
        QCOMPARE(Thumb_Top(), thumb_top);
        QCOMPARE(Rows_Of(W()), Tools_From(first));
        QVERIFY(W().Slider_Dragging);
    }

    void drags_follow_the_pointer_within_the_limits_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("to_y");
        QTest::addColumn<int>("thumb_top");
        QTest::addColumn<int>("first");
        // Each row presses at 100 and moves once. The far rows check the clamps at both ends.
        QTest::addRow("far above") << int(Qt::LeftButton) << -5000 << 34 << 0;
        QTest::addRow("far below") << int(Qt::LeftButton) << 5000 << 315 << 90;
        // Any button drags: the right button lands where a left press at 157 would.
        QTest::addRow("right button") << int(Qt::RightButton) << 157 << 174 << 45;
        QTest::addRow("middle button far below")
            << int(Qt::MiddleButton) << INT_MAX / 2 << 315 << 90;
    }
    void drags_follow_the_pointer_within_the_limits() {
        QFETCH(int, button);
        QFETCH(int, to_y);
        QFETCH(int, thumb_top);
        QFETCH(int, first);
        QWidget* track = W().lbl_Tools_Sliderbar_Back;
        const auto mouse_button = static_cast<Qt::MouseButton>(button);
        mouse::Press(track, mouse_button, QPoint(8, 100));
        mouse::Move(track, QPoint(8, to_y), mouse_button);
        QCOMPARE(Thumb_Top(), thumb_top);
        QCOMPARE(Rows_Of(W()), Tools_From(first));

        // After the release, moves do nothing.
        mouse::Release(track, mouse_button, QPoint(8, to_y));
        QVERIFY(!W().Slider_Dragging);
        // The move goes to a different point for each row, so any leftover tracking would shift
        // the thumb.
        mouse::Move(track, QPoint(8, 150 - to_y / 2), mouse_button);
        QCOMPARE(Thumb_Top(), thumb_top);
        QCOMPARE(Rows_Of(W()), Tools_From(first));
    }

    void moves_and_releases_without_a_press() {
        const Rows before = Rows_Of(W());
        const int top = Thumb_Top();
        // The handlers are called directly, with no press before them. A move without a drag
        // leaves everything as it was.
        W().lbl_Tools_Sliderbar_BackMouseMove(8, 200);
        QCOMPARE(Thumb_Top(), top);
        QCOMPARE(Rows_Of(W()), before);
        // The drag flag is set by hand, so that the release can be seen to clear it without
        // touching the rows.
        W().Slider_Dragging = true;
        W().lbl_Tools_Sliderbar_BackMouseUp(Qt::LeftButton, 8, 200);
        QVERIFY(!W().Slider_Dragging);
        QCOMPARE(Rows_Of(W()), before);
    }

    // Both thumb sizes are checked. The track lies over the thumb, so a press on the thumb lands
    // on the track and drags from there.
    void the_track_lies_above_the_thumb_and_takes_the_mouse() {
        for (int tools : {32, 100}) {
            Use_Tools(tools);
            const QPoint over_thumb = W().Img_Tools_Scrollbar->geometry().center();
            QCOMPARE(W().childAt(over_thumb), static_cast<QWidget*>(W().lbl_Tools_Sliderbar_Back));
        }
    }

    void a_new_tool_count_changes_the_thumb_at_once_and_the_rows_later() {
        Use_Tools(100);
        // Show_Tools takes a position in track coordinates, the same as a press at that y.
        W().Show_Tools(157);
        QCOMPARE(W().Img_Tools_Scrollbar->height(), 30);
        QVERIFY(W().Img_Tools_Scrollbar->Current_Picture() ==
                W().ImageList_Tools_Sliderbar_100_Tools[0]);

        // Changing the count resizes the thumb and swaps its picture, but keeps the thumb's top
        // and the rows until Show_Tools recomputes them.
        Use_Tools(32);
        QCOMPARE(W().Img_Tools_Scrollbar->height(), 100);
        QVERIFY(W().Img_Tools_Scrollbar->Current_Picture() ==
                W().ImageList_Tools_Sliderbar_32_Tools[0]);
        QCOMPARE(Thumb_Top(), 174);
        QCOMPARE(Rows_Of(W()), Tools_From(45));

        // The same position now gives the 100-high thumb's numbers: top 139 and tools 12 to 21.
        W().Show_Tools(157);
        QCOMPARE(Thumb_Top(), 139);
        QCOMPARE(Rows_Of(W()), Tools_From(11));

        // 118 tools use the 30-high picture of the 100-tool list.
        Use_Tools(118);
        QCOMPARE(W().Img_Tools_Scrollbar->height(), 30);
        QVERIFY(W().Img_Tools_Scrollbar->Current_Picture() ==
                W().ImageList_Tools_Sliderbar_100_Tools[0]);
    }

    void rows_show_names_as_plain_text() {
        // Tools_Data index 1 is tool 1, shown in row 0. The markup must show literally, an empty
        // name must show as empty, and a long name must not disturb the rows.
        Tools_Data[1].Tool_Name = "<b>bold</b> &amp;";
        Tools_Data[2].Tool_Name = "";
        Tools_Data[3].Tool_Name = std::string(29, 'W');
        W().Show_Tools(0);
        QCOMPARE(W().lbl_Tool_Name_Row[0]->text(), QStringLiteral("<b>bold</b> &amp;"));
        QCOMPARE(W().lbl_Tool_Name_Row[1]->text(), QString());
        for (QLabel* row : W().lbl_Tool_Name_Row)
            QCOMPARE(row->textFormat(), Qt::PlainText);
    }

    // ------------------------------------------------------------------ wheel

    void wheel_scrolls_over_the_open_panel_data() {
        QTest::addColumn<int>("ppi");
        QTest::addColumn<int>("tools");
        QTest::addRow("96 dpi, 100 tools") << 96 << 100;
        QTest::addRow("192 dpi, 100 tools") << 192 << 100;
        QTest::addRow("96 dpi, 32 tools") << 96 << 32;
        QTest::addRow("192 dpi, 118 tools") << 192 << 118;
        QTest::addRow("144 dpi, 32 tools") << 144 << 32;
    }
    void wheel_scrolls_over_the_open_panel() {
        QFETCH(int, ppi);
        QFETCH(int, tools);
        Make(ppi, true);
        Use_Tools(tools);
        W().Show_Tools(0);
        // Design coordinates are scaled to the window's density, so the same places are used at
        // every resolution.
        const auto at = [&](int x, int y) { return QPoint(W().Scaled(x), W().Scaled(y)); };
        // Over a name, a number, the track and the panel's corners.
        const QPoint places[] = {at(420, 150), at(320, 300), at(520, 200), at(277, 32),
                                 at(528, 346)};

        // Each notch towards the operator moves three rows, so five places take the list to tool
        // 16 at the top.
        int first = 0;
        for (const QPoint place : places) {
            // Towards the operator: three rows further down the list per notch.
            QVERIFY(Turn_Wheel(W(), place, -120));
            first += 3;
            QCOMPARE(Rows_Of(W()), Tools_From(first));
        }
        // The expected rows show a zero delta moving on by three like a downward notch, and 240
        // moving back by six.
        QVERIFY(Turn_Wheel(W(), places[0], 0));
        QCOMPARE(Rows_Of(W()), Tools_From(first + 3));
        QVERIFY(Turn_Wheel(W(), places[1], 240));
        QCOMPARE(Rows_Of(W()), Tools_From(first - 3));

        // To the end and back, stopping at the limits.
        for (int notch = 0; notch < 60; ++notch)
            Turn_Wheel(W(), places[0], -120);
        QCOMPARE(Rows_Of(W()), Tools_From(tools - 10));
        QCOMPARE(Thumb_Top(), W().lbl_Tools_Sliderbar_Back->y() +
                                  W().lbl_Tools_Sliderbar_Back->height() -
                                  W().Img_Tools_Scrollbar->height() - 1);
        for (int notch = 0; notch < 60; ++notch)
            Turn_Wheel(W(), places[2], 120);
        QCOMPARE(Rows_Of(W()), Tools_From(0));
        // The top limit is two pixels below the track's top, and the bottom limit sits one pixel
        // above the track's bottom.
        QCOMPARE(Thumb_Top(), W().lbl_Tools_Sliderbar_Back->y() + 2);
    }

    void wheel_does_nothing_elsewhere_data() {
        QTest::addColumn<int>("ppi");
        QTest::addRow("96 dpi") << 96;
        QTest::addRow("192 dpi") << 192;
    }
    void wheel_does_nothing_elsewhere() {
        QFETCH(int, ppi);
        Make(ppi, true);
        // The rows start mid-list, so that a wheel taken in either direction would show.
        W().Show_Tools(100);
        const Rows before = Rows_Of(W());
        const auto at = [&](int x, int y) { return QPoint(W().Scaled(x), W().Scaled(y)); };
        // The left half, the panel's buttons below the list, just outside the list's corners.
        for (const QPoint place : {at(130, 170), at(100, 345), at(390, 375), at(276, 100),
                                   at(529, 100), at(400, 31), at(400, 347)}) {
            // The window must refuse the wheel at each point, and the point is printed when it
            // does not.
            QVERIFY2(!Turn_Wheel(W(), place, -120),
                     qPrintable(QStringLiteral("%1,%2").arg(place.x()).arg(place.y())));
            QCOMPARE(Rows_Of(W()), before);
        }
        // A closed panel takes no wheel either, wherever its controls lie.
        Make(ppi, false);
        W().Show_Tools(100);
        const Rows closed = Rows_Of(W());
        // The handler is called directly, since with the panel closed its controls may not be
        // where the walk would find them.
        QVERIFY(!W().FormMouseWheel(-120, at(420, 150)));
        QCOMPARE(Rows_Of(W()), closed);
    }

    // ------------------------------------------------------------------ Tools button

    void two_clicks_give_back_the_layout_and_save_each_state() {
        // Closed, the window is 268 wide. Opening the panel doubles the width, and closing it
        // gives the first size back.
        Make(96, false);
        W().show();
        QCOMPARE(W().size(), QSize(268, 435));
        QCOMPARE(W().Img_Button_Tools->Picture_Index(), 0);

        mouse::Click(W().Img_Button_Tools);
        QCOMPARE(W().size(), QSize(536, 435));
        QVERIFY(!W().ImgMain_Window_With_Tools->isHidden());
        QCOMPARE(W().Img_Button_Tools->Picture_Index(), 3);
        // Saved reads the file, so each click must have written the new panel state to disk before
        // it returns.
        QCOMPARE(fixture->Saved().Tools_Panel_Open, uint8_t{1});

        mouse::Click(W().Img_Button_Tools);
        QCOMPARE(W().size(), QSize(268, 435));
        QVERIFY(W().ImgMain_Window_With_Tools->isHidden());
        // Closing shows picture 1, while opening shows 3.
        QCOMPARE(W().Img_Button_Tools->Picture_Index(), 1);
        QCOMPARE(fixture->Saved().Tools_Panel_Open, uint8_t{0});
        QVERIFY(fixture->Errors.isEmpty());
    }

    // The click is called directly, with every save failing from the start.
    void a_failed_save_ends_the_click_before_the_layout() {
        Make(96, false);
        fixture->Fail_Saves(true);
        W().Img_Button_ToolsClick();
        QCOMPARE(fixture->Errors.size(), 1);
        // The setting and the picture change before the save, and one error is reported. The
        // failed save then stops the click before the size and the panel change.
        QCOMPARE(Settings.Tools_Panel_Open, uint8_t{1});
        QCOMPARE(W().Img_Button_Tools->Picture_Index(), 3);
        QCOMPARE(W().size(), QSize(268, 435));
        QVERIFY(W().ImgMain_Window_With_Tools->isHidden());
    }

    void tools_button_pictures_follow_the_panel_data() {
        QTest::addColumn<bool>("open");
        QTest::addColumn<int>("enter");
        QTest::addColumn<int>("leave");
        QTest::addColumn<int>("down");
        // Picture indices for hover, plain and pressed: 1, 0 and 2 when closed, 4, 3 and 5 when
        // open.
        QTest::addRow("closed") << false << 1 << 0 << 2;
        QTest::addRow("open") << true << 4 << 3 << 5;
    }
    void tools_button_pictures_follow_the_panel() {
        QFETCH(bool, open);
        QFETCH(int, enter);
        QFETCH(int, leave);
        QFETCH(int, down);
        Make(96, open);
        Picture_Button* button = W().Img_Button_Tools;
        mouse::Enter(button);
        QCOMPARE(button->Picture_Index(), enter);
        // Any button presses it; a right-button release is no click and changes nothing.
        for (Qt::MouseButton pressed : {Qt::LeftButton, Qt::RightButton}) {
            mouse::Press(button, pressed);
            QCOMPARE(button->Picture_Index(), down);
        }
        // A right release is no click, so the button stays pressed and the panel setting is
        // unchanged.
        mouse::Release(button, Qt::RightButton);
        QCOMPARE(button->Picture_Index(), down);
        QCOMPARE(Settings.Tools_Panel_Open, uint8_t(open ? 1 : 0));
        mouse::Leave(button);
        QCOMPARE(button->Picture_Index(), leave);
    }

    // ------------------------------------------------------------------ get tools

    void getting_tools_shows_on_the_status_line() {
        // Both blink settings must give the same status line, and the blink timer must run only
        // when blinking is on.
        for (bool blinking : {false, true}) {
            W().Set_Blink_Enabled(blinking);
            W().lbl_Machine_Status->setVisible(false);
            // Drops are allowed and the label hidden beforehand, so that the call can be seen to
            // turn off the one and show the other.
            W().AllowDropFiles = true;
            W().Show_Getting_Tools();
            QVERIFY(!W().AllowDropFiles);
            QVERIFY(!W().lbl_Machine_Status->isHidden());
            QCOMPARE(W().lbl_Machine_Status->text(), QStringLiteral("Getting Tools\nData"));
            QCOMPARE(Text_Colour(W().lbl_Machine_Status), Colour_Green);
            QCOMPARE(W().lbl_Machine_Status->font().pixelSize(), 16); // 12 points at 96 dpi
            QVERIFY(W().Img_Send_File_Connect->isHidden());
            QVERIFY(W().Img_Drop_NC_File->isHidden());
            QCOMPARE(W().tmr_Messgae_Blink->isActive(), blinking);
        }
    }

    void get_tools_click_starts_a_read() {
        // No sending socket exists, so the first request goes nowhere.
        Status.State = State_Connected;
        // With 100 tools the read starts at tool 1 and the link tick runs at interval 10.
        Status.Tool_Count = 100;
        mouse::Click(W().Img_Get_Tools_Data);
        QCOMPARE(Status.State.load(), State_Reading_Tools);
        QCOMPARE(Status.Tool_Index.load(), 1);
        QCOMPARE(W().Link_Tick_Interval(), 10);
        QCOMPARE(W().lbl_Machine_Status->text(), QStringLiteral("Getting Tools\nData"));
        QVERIFY(!W().AllowDropFiles);
    }

    void get_tools_click_changes_nothing_while_busy_data() {
        QTest::addColumn<int>("state");
        QTest::addRow("sending") << State_Sending;
        QTest::addRow("reading tools") << State_Reading_Tools;
    }
    void get_tools_click_changes_nothing_while_busy() {
        QFETCH(int, state);
        // Each busy state is set with distinctive values, and the click must leave every one of
        // them, the tick interval, the label and the drop state as they were.
        Status.State = state;
        Status.Tool_Index = 37;
        Status.Tool_Retry_ms = 120;
        W().lbl_Machine_Status->setText("Sending File...");
        const int interval = W().Link_Tick_Interval();
        mouse::Click(W().Img_Get_Tools_Data);
        QCOMPARE(Status.State.load(), state);
        QCOMPARE(Status.Tool_Index.load(), 37);
        QCOMPARE(Status.Tool_Retry_ms.load(), 120);
        QCOMPARE(W().Link_Tick_Interval(), interval);
        QCOMPARE(W().lbl_Machine_Status->text(), QStringLiteral("Sending File..."));
        QVERIFY(W().AllowDropFiles);
        QVERIFY(!W().Img_Send_File_Connect->isHidden());
    }
};

// Creates the application and runs every private slot as a test, with each _data slot supplying
// the rows of the test that shares its name.
QTEST_MAIN(Tools_Panel_Test)
#include "tools_panel_test.moc"
