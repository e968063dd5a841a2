// The status display: what the link tick draws of the controller's state, the transfer
// estimate, the transfer errors, the controller's identity and the progress ring.
#include <QLocale>
#include <QSignalSpy>
#include <QtTest>
#include <climits>
#include <cmath>

#include "main_window_fixture.h"
#include "platform/clock.h"
#include "windows/colours.h"
#include "windows/fonts.h"
#include "windows/progress_ring.h"
#include "windows/scaling.h"

namespace {

// Converts a type size in points to whole pixels at a given density, at 72 points to the inch,
// rounded to nearest: 12 points at 96 ppi is 12 * 96 / 72 = 16 px, 11 points at 96 ppi is 14.67,
// so 15 px, and 18 points at 144 ppi is 36 px.
int Points_In_Pixels(int points, int ppi) {
    return static_cast<int>(std::lround(points * ppi / 72.0));
}

// What the status line shows, in one comparable value.
struct Status_Line {
    QString text;
    QColor colour;
    // The label font's pixel size, which the tests compare against Points_In_Pixels or a shrunk
    // size.
    int pixel_size;
    // Taken from the label's own hidden flag, so it follows setVisible and the blink even when the
    // window itself is not on screen.
    bool visible;
    // Compares all four fields, so one QCOMPARE checks text, colour, size and visibility together.
    bool operator==(const Status_Line&) const = default;
};

// QCOMPARE finds this overload by argument-dependent lookup and uses it to print both sides of a
// failing comparison, for example "Machining" #rrggbb 24 px visible.
char* toString(const Status_Line& line) {
    return QTest::toString(QStringLiteral("\"%1\" %2 %3 px %4")
                               .arg(line.text, line.colour.name())
                               .arg(line.pixel_size)
                               .arg(line.visible ? "visible" : "hidden"));
}

// Reads the four compared properties straight off the status label; visibility is the negation of
// isHidden.
Status_Line Line_Of(const TfrmMain& w) {
    return {w.lbl_Machine_Status->text(), Text_Colour(w.lbl_Machine_Status),
            w.lbl_Machine_Status->font().pixelSize(), !w.lbl_Machine_Status->isHidden()};
}

// The ring frame's colour at an angle clockwise from 12 o'clock, at a distance from the centre.
QColor Ring_Pixel(const QImage& frame, double degrees, double radius) {
    // The centre is half the width on both axes, which holds because every frame sampled here is
    // square (285 x 285 drawn, 142 x 142 shown).
    const double centre = frame.width() / 2.0;
    // The angle runs clockwise from 12 o'clock, so x adds r sin a and y subtracts r cos a, since
    // image y grows downward: 90 degrees at radius 10 on a 285 frame samples (152, 142) after
    // truncation.
    const double a = degrees * M_PI / 180.0;
    return frame.pixelColor(static_cast<int>(centre + radius * std::sin(a)),
                            static_cast<int>(centre - radius * std::cos(a)));
}

// Every channel, alpha included, must be within the tolerance; the default of 3 absorbs
// antialiasing, and the stretched ring is checked with 12 because scaling blends neighbouring
// pixels.
bool Near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance &&
           std::abs(a.alpha() - b.alpha()) <= tolerance;
}

} // namespace

// Drives the main window's status display through the fixture and the shared Status, NCFile and
// Transfer globals, then reads back labels, the ring picture, the blink timer and the Shown_
// markers that decide what is redrawn.
class Status_Display_Test : public QObject {
    Q_OBJECT

  private:
    // Rebuilt for every test function and every data row by init and cleanup; some tests rebuild
    // it at another density.
    std::unique_ptr<Main_Window_Fixture> fixture;
    TfrmMain& W() { return fixture->Main(); }

    // The state right after connecting: everything forced, nothing shown yet.
    static void Force_All() {
        Status.Shown_Machine_State = 255;
        Status.Shown_Progress = 255;
        Status.Shown_Jobs = 255;
    }

  private slots:
    // Runs before each test function and each data row, so no row sees widgets left over from
    // another.
    void init() { fixture = std::make_unique<Main_Window_Fixture>(); }
    void cleanup() { fixture.reset(); }

    // ------------------------------------------------------------------ progress ring

    void ring_frames_match_the_description_data() {
        QTest::addColumn<int>("percent");
        for (int percent : {0, 25, 50, 75, 100})
            QTest::addRow("%d %%", percent) << percent;
    }
    void ring_frames_match_the_description() {
        QFETCH(int, percent);
        // One frame is drawn per percent; each must be 285 x 285.
        const QImage frame = progress_ring::Draw_Frame(percent);
        QCOMPARE(frame.size(), QSize(285, 285));
        // Samples halfway across the track's width, where the arc or the bare track is solid
        // rather than antialiased.
        const double track_middle = progress_ring::Outer_Radius - progress_ring::Track_Width / 2;
        // Each eighth of the circle, sampled in its middle: on the arc up to percent, else the
        // bare track.
        for (int eighth = 0; eighth < 8; ++eighth) {
            // The middle of each eighth: 22.5, 67.5, ... 337.5 degrees, well clear of the arc's
            // end at any of the tested percents.
            const double degrees = eighth * 45.0 + 22.5;
            // The arc spans percent * 3.6 degrees: at 25% it ends at 90 degrees, so the samples at
            // 22.5 and 67.5 are lit and the remaining six show the track.
            const bool on_arc = degrees < percent * 3.6;
            const QColor expected =
                on_arc ? progress_ring::Arc_Colour() : progress_ring::Track_Colour();
            QVERIFY2(Near(Ring_Pixel(frame, degrees, track_middle), expected),
                     qPrintable(QStringLiteral("at %1 degrees").arg(degrees)));
        }
        // Just either side of 12 o'clock: the arc starts there and runs clockwise.
        QVERIFY(Near(Ring_Pixel(frame, 3, track_middle),
                     percent > 0 ? progress_ring::Arc_Colour() : progress_ring::Track_Colour()));
        // 357 degrees is lit only at 100%, since 99% would end the arc at 356.4 degrees.
        QVERIFY(Near(Ring_Pixel(frame, 357, track_middle),
                     percent == 100 ? progress_ring::Arc_Colour() : progress_ring::Track_Colour()));
        // The disc inside, transparent outside the ring.
        QVERIFY(Near(Ring_Pixel(frame, 0, 0), progress_ring::Disc_Colour()));
        // A point 4 px inside the inner radius, away from the centre, must also be the disc
        // colour, so the disc fills the whole hole.
        QVERIFY(Near(Ring_Pixel(frame, 200, progress_ring::Inner_Radius - 4),
                     progress_ring::Disc_Colour()));
        // The corner pixel lies outside the ring's outer radius and must be fully transparent.
        QCOMPARE(frame.pixelColor(2, 2).alpha(), 0);
        // Antialiased: the ring's outer edge has partly covered pixels.
        bool partial = false;
        // Scans the middle row from the left edge and stops at the first pixel that is neither
        // transparent nor opaque, which the ring's outer edge must provide.
        for (int x = 0; x < frame.width() && !partial; ++x) {
            const int alpha = frame.pixelColor(x, frame.height() / 2).alpha();
            partial = alpha > 0 && alpha < 255;
        }
        QVERIFY(partial);
    }

    void progress_shows_its_frame_stretched_and_its_number() {
        W().Show_Progress(25);
        QCOMPARE(W().lbl_Progress_Bar_Percentage->text(), QStringLiteral("25%"));
        // The shown image is about half the drawn frame's size, so the ring is scaled down.
        QCOMPARE(W().Img_ProgressBar->size(), QSize(142, 142));
        // The window shows frame 25 at 142 x 142: top right of the ring lit, bottom left not.
        const QImage shown = W().Img_ProgressBar->grab().toImage();
        // The drawn frame's track-middle radius scaled by 142 / Frame_Size, so the same point of
        // the track is sampled on the smaller image.
        const double track_middle = (progress_ring::Outer_Radius - progress_ring::Track_Width / 2) *
                                    142.0 / progress_ring::Frame_Size;
        // At 25% the arc covers 0 to 90 degrees, so 45 degrees is lit and 225 degrees, bottom
        // left, is bare track.
        QVERIFY(Near(Ring_Pixel(shown, 45, track_middle), progress_ring::Arc_Colour(), 12));
        QVERIFY(Near(Ring_Pixel(shown, 225, track_middle), progress_ring::Track_Colour(), 12));
    }

    void progress_outside_0_to_100_leaves_the_ring() {
        W().Show_Progress(40);
        // The picture at 40% is kept to show that out-of-range values neither change nor clear it.
        const Art ring_40 = W().Img_ProgressBar->Current_Picture();
        // Each value outside 0 to 100, including both int limits, keeps the ring but still prints
        // its raw number with a percent sign.
        for (int percent : {101, 150, 255, -1, INT_MIN, INT_MAX}) {
            W().Show_Progress(percent);
            QVERIFY(W().Img_ProgressBar->Current_Picture() == ring_40);
            QCOMPARE(W().lbl_Progress_Bar_Percentage->text(), QString::number(percent) + "%");
        }
        // A valid value afterwards does change the picture, so the ring was only held, not stuck.
        W().Show_Progress(41);
        QVERIFY(!(W().Img_ProgressBar->Current_Picture() == ring_40));
    }

    // ------------------------------------------------------------------ render on change

    void machine_status_draws_each_value_on_change_data() {
        QTest::addColumn<int>("progress");
        QTest::addColumn<int>("jobs");
        QTest::addColumn<int>("job_time");
        QTest::addColumn<QString>("percent_text");
        QTest::addColumn<QString>("jobs_text");
        QTest::addColumn<QString>("time_text");
        // 3725 s is 1 h, 2 min and 5 s; the parts are printed without zero padding.
        QTest::addRow("job time 3725") << 10 << 3 << 3725 << "10%"
                                       << "Jobs: 3"
                                       << "Job Time: 1:2:5";
        QTest::addRow("job time 59") << 0 << 0 << 59 << "0%"
                                     << "Jobs: 0"
                                     << "Job Time: 0:0:59";
        // 90061 s is 25 * 3600 + 61, so hours go past 24 and are not wrapped.
        QTest::addRow("job time 25:1:1") << 100 << 7 << 90061 << "100%"
                                         << "Jobs: 7"
                                         << "Job Time: 25:1:1";
        // Progress above 100 is printed as given, while the ring keeps its previous picture.
        QTest::addRow("progress 150") << 150 << 1 << 1 << "150%"
                                      << "Jobs: 1"
                                      << "Job Time: 0:0:1";
        QTest::addRow("progress 254") << 254 << 2 << 2 << "254%"
                                      << "Jobs: 2"
                                      << "Job Time: 0:0:2";
        // Negative values follow the formulas: hours floored, seconds with the sign of t.
        QTest::addRow("negative job time") << 1 << -5 << -3725 << "1%"
                                           << "Jobs: -5"
                                           << "Job Time: -2:-3:-5";
        // Worked the same way, INT_MAX seconds is 596523 h, 14 min and 7 s.
        QTest::addRow("largest") << 2 << INT_MAX << INT_MAX << "2%"
                                 << "Jobs: 2147483647"
                                 << "Job Time: 596523:14:7";
        // INT_MIN gives floor(-596523.24) = -596524 hours, -35791395 % 60 = -15 minutes, and -8
        // seconds.
        QTest::addRow("smallest") << 3 << INT_MIN << INT_MIN << "3%"
                                  << "Jobs: -2147483648"
                                  << "Job Time: -596524:-15:-8";
    }
    void machine_status_draws_each_value_on_change() {
        QFETCH(int, progress);
        QFETCH(int, jobs);
        QFETCH(int, job_time);
        QFETCH(QString, percent_text);
        QFETCH(QString, jobs_text);
        QFETCH(QString, time_text);
        // Sets a known ring first, so the rows with progress over 100 can check that picture is
        // kept.
        W().Show_Progress(40);
        const Art ring_40 = W().Img_ProgressBar->Current_Picture();
        Force_All();
        Status.Progress = progress;
        Status.Jobs = jobs;
        Status.Job_Time_s = job_time;

        // No named alarm is set, so the tick is not ended and false is expected.
        QCOMPARE(W().Show_Machine_Status(), false);
        QCOMPARE(W().lbl_Progress_Bar_Percentage->text(), percent_text);
        QCOMPARE(W().lbl_Jobs->text(), jobs_text);
        QCOMPARE(W().lbl_NC_File_Sent_Time->text(), time_text);
        // The Shown_ markers take the drawn values, which is what lets the second call below skip
        // all three labels.
        QCOMPARE(Status.Shown_Progress.load(), progress);
        QCOMPARE(Status.Shown_Jobs.load(), jobs);
        QCOMPARE(Status.Shown_Job_Time.load(), job_time);
        // Above 100 the ring stays at 40; otherwise the frame shown is the one at the index of the
        // progress value.
        if (progress > 100)
            QVERIFY(W().Img_ProgressBar->Current_Picture() == ring_40);
        else
            QVERIFY(W().Img_ProgressBar->Current_Picture() == W().ImageList_ProgressBar[progress]);

        // Unchanged values are not drawn again.
        W().lbl_Progress_Bar_Percentage->setText("p");
        // Marks the labels, so any redraw on the repeat call would be visible.
        W().lbl_Jobs->setText("j");
        W().lbl_NC_File_Sent_Time->setText("t");
        W().Show_Machine_Status();
        QCOMPARE(W().lbl_Progress_Bar_Percentage->text(), QStringLiteral("p"));
        QCOMPARE(W().lbl_Jobs->text(), QStringLiteral("j"));
        QCOMPARE(W().lbl_NC_File_Sent_Time->text(), QStringLiteral("t"));
    }

    void values_equal_to_the_forcing_or_the_last_drawn_are_not_drawn() {
        // Shown_Job_Time starts at 0 and is never forced: a job time of 0 is not drawn.
        W().lbl_NC_File_Sent_Time->setText("File sent 5 sec ago");
        W().lbl_Jobs->setText("Jobs: 9");
        Force_All();
        // A value equal to the forcing marker of 255 also counts as already drawn, so the jobs
        // label keeps its old text.
        Status.Jobs = 255;
        Status.Job_Time_s = 0;
        W().Show_Machine_Status();
        QCOMPARE(W().lbl_NC_File_Sent_Time->text(), QStringLiteral("File sent 5 sec ago"));
        QCOMPARE(W().lbl_Jobs->text(), QStringLiteral("Jobs: 9"));

        // 256 differs from the marker and is drawn; Jobs is wider than a byte, so 256 is not
        // wrapped.
        Status.Jobs = 256;
        W().Show_Machine_Status();
        QCOMPARE(W().lbl_Jobs->text(), QStringLiteral("Jobs: 256"));
    }

    // ------------------------------------------------------------------ machine views

    void machine_views_set_every_control_data() {
        QTest::addColumn<int>("ppi");
        QTest::addColumn<int>("machine_state");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<QString>("status_text");
        QTest::addColumn<QColor>("status_colour");
        QTest::addColumn<int>("status_points");
        QTest::addColumn<bool>("drops_and_send");
        QTest::addColumn<QColor>("file_colour");
        QTest::addColumn<QString>("file_text");
        QTest::addColumn<int>("file_height");
        // State 2 is machining: green at 18 points, drops and sending off, the job name shown in
        // light blue, and a file label 20 px high at 96 ppi.
        QTest::addRow("machining") << 96 << 2 << true << "Machining" << Colour_Green << 18 << false
                                   << Colour_Light_Blue << "<b>JOB</b> 1" << 20;
        // At 144 ppi the file label is 30 px, 20 scaled by 1.5; while machining, whether a file is
        // chosen makes no difference to the expected controls.
        QTest::addRow("machining at 144 dpi")
            << 144 << 2 << false << "Machining" << Colour_Green << 18 << false << Colour_Light_Blue
            << "<b>JOB</b> 1" << 30;
        // Stopped with a chosen file shows the file name in light blue and turns drops and sending
        // back on.
        QTest::addRow("stopped with a file") << 96 << 0 << true << "Machine Stopped" << Colour_Grey
                                             << 12 << true << Colour_Light_Blue << "part.nc" << 20;
        // Without a chosen file the file label is red and empty, and at 192 ppi it is 40 px high.
        QTest::addRow("stopped, no file") << 192 << 1 << false << "Machine Stopped" << Colour_Grey
                                          << 12 << true << Colour_Red << "" << 40;
        // Any state other than 2 is expected to give the stopped view.
        QTest::addRow("any other state") << 96 << 7 << true << "Machine Stopped" << Colour_Grey
                                         << 12 << true << Colour_Light_Blue << "part.nc" << 20;
    }
    void machine_views_set_every_control() {
        QFETCH(int, ppi);
        QFETCH(int, machine_state);
        QFETCH(bool, chosen);
        QFETCH(QString, status_text);
        QFETCH(QColor, status_colour);
        QFETCH(int, status_points);
        QFETCH(bool, drops_and_send);
        QFETCH(QColor, file_colour);
        QFETCH(QString, file_text);
        QFETCH(int, file_height);
        // Rebuilt at this row's density, so heights and pixel sizes are checked at that ppi.
        fixture.reset();
        fixture = std::make_unique<Main_Window_Fixture>(ppi);

        // The opposite of what the view sets, so that every control must be touched.
        W().Set_Blink_Enabled(true);
        W().lbl_Machine_Status->setVisible(false);
        W().AllowDropFiles = !drops_and_send;
        W().Img_Send_File_Connect->setVisible(!drops_and_send);
        W().Img_Drop_NC_File->setVisible(!drops_and_send);
        // A height of 3 px matches no expected row, so the view must set the height itself.
        W().lbl_NC_File_Name->resize(W().lbl_NC_File_Name->width(), 3);
        Set_Text_Colour(W().lbl_NC_File_Name, Qt::black);
        NCFile.Chosen = chosen;
        // When no file is chosen the name is a non-empty string that the stopped view is expected
        // to clear.
        NCFile.File_Name = chosen ? "part.nc" : "Not a gcode file";
        // The job name holds markup; the file label must show it literally, which is why its text
        // format is checked as plain text.
        Status.Job_Name = "<b>JOB</b> 1";
        // Forces the state so this tick draws the view.
        Status.Shown_Machine_State = 255;
        Status.Machine_State = static_cast<uint8_t>(machine_state);
        Status.Alarm_Code = No_Alarm;

        QCOMPARE(W().Show_Machine_Status(), false);
        QVERIFY(!W().tmr_Messgae_Blink->isActive());
        QCOMPARE(Line_Of(W()), (Status_Line{status_text, status_colour,
                                            Points_In_Pixels(status_points, ppi), true}));
        QCOMPARE(W().AllowDropFiles, drops_and_send);
        QCOMPARE(W().Img_Send_File_Connect->isHidden(), !drops_and_send);
        QCOMPARE(W().Img_Drop_NC_File->isHidden(), !drops_and_send);
        QCOMPARE(Text_Colour(W().lbl_NC_File_Name), file_colour);
        QCOMPARE(W().lbl_NC_File_Name->height(), file_height);
        QCOMPARE(W().lbl_NC_File_Name->text(), file_text);
        QCOMPARE(W().lbl_NC_File_Name->textFormat(), Qt::PlainText);
        // Outside machining the stored file name must equal the shown text, so an unchosen file's
        // name is reset to empty.
        if (machine_state != 2) QCOMPARE(QString::fromStdString(NCFile.File_Name), file_text);
        // The drawn state is recorded in the marker, which is what stops the repeat call below
        // from redrawing.
        QCOMPARE(Status.Shown_Machine_State.load(), static_cast<uint8_t>(machine_state));

        // Drawn once: the same state again leaves the line alone.
        W().lbl_Machine_Status->setText("other");
        W().Show_Machine_Status();
        QCOMPARE(W().lbl_Machine_Status->text(), QStringLiteral("other"));
    }

    // ------------------------------------------------------------------ alarms and tool change

    void alarms_colour_the_line_and_named_ones_end_the_tick_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("tool_change");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("ends_tick");
        QTest::addColumn<int>("points");
        // Alarm 5 together with a tool change: the alarm caption wins, and the tool change is not
        // marked as shown.
        QTest::addRow("5, tool change waits") << 5 << true << "SPINDLE ALARM" << true << 11;
        QTest::addRow("0") << 0 << false << "X MOTOR ALARM" << true << 11;
        QTest::addRow("4") << 4 << false << "B MOTOR ALARM" << true << 11;
        // Two-line captions break with a newline; the fit check below measures each line.
        QTest::addRow("7") << 7 << false << "X HARD LIMIT\nALARM" << true << 11;
        QTest::addRow("11") << 11 << false << "B HARD LIMIT\nALARM" << true << 11;
        // Too wide for its box at 11 points: drawn smaller, see below.
        QTest::addRow("12") << 12 << false << "SPINDLE COOLANT\nALARM" << true << 11;
        QTest::addRow("20") << 20 << false << "LUBRICANT LOW\nALARM" << true << 11;
        QTest::addRow("21") << 21 << false << "TORCH HIT\nALARM" << true << 11;
        // Code 6 still colours the line red and blinks, but keeps the caption already there and
        // lets the tick go on.
        QTest::addRow("6 keeps the caption") << 6 << false << "Machine Stopped" << false << 11;
        // With code 6 a tool change gets through and is drawn at its own 16 points.
        QTest::addRow("6 lets a tool change through") << 6 << true << "Change Tool" << false << 16;
        // Codes without a name keep the stopped caption and do not end the tick.
        QTest::addRow("13") << 13 << false << "Machine Stopped" << false << 11;
        QTest::addRow("19") << 19 << false << "Machine Stopped" << false << 11;
        QTest::addRow("22") << 22 << false << "Machine Stopped" << false << 11;
        QTest::addRow("254") << 254 << false << "Machine Stopped" << false << 11;
    }
    void alarms_colour_the_line_and_named_ones_end_the_tick() {
        QFETCH(int, code);
        QFETCH(bool, tool_change);
        QFETCH(QString, caption);
        QFETCH(bool, ends_tick);
        QFETCH(int, points);
        Status.Shown_Machine_State = 255;
        // Draws the stopped view first, so an alarm that keeps the caption has "Machine Stopped"
        // to keep.
        W().Show_Machine_Status(); // "Machine Stopped"
        Status.Alarm_Code = static_cast<uint8_t>(code);
        Status.Tool_Change = tool_change;

        QCOMPARE(W().Show_Machine_Status(), ends_tick);
        // The designed size wherever the caption fits its box there; a caption that does not
        // is shrunk until it fits, but not out of sight.
        const QLabel* line = W().lbl_Machine_Status;
        // The designed pixel size at 96 ppi: 11 points gives 15 px and 16 points gives 21 px.
        const int designed = Points_In_Pixels(points, 96);
        QFont at_designed = line->font();
        at_designed.setPixelSize(designed);
        // A caption fits when its lines stacked at the font's height are within the label's height
        // and every line is within its width.
        const auto fits = [&](const QFont& font) {
            const QFontMetrics metrics(font);
            const QStringList lines = caption.split('\n');
            bool all = metrics.height() * lines.size() <= line->height();
            for (const QString& one : lines)
                all = all && metrics.horizontalAdvance(one) <= line->width();
            return all;
        };
        int pixels = designed;
        // A caption that does not fit at the designed size must have been shrunk, but to no less
        // than two thirds of it: 15 px designed allows 10 to 14 px.
        if (!fits(at_designed)) {
            pixels = line->font().pixelSize();
            QVERIFY2(
                pixels < designed && pixels >= designed * 2 / 3,
                qPrintable(QStringLiteral("%1 px for a %2 px design").arg(pixels).arg(designed)));
            QVERIFY(fits(line->font()));
        }
        // Whatever the caption, an alarm draws it in red and leaves the line visible.
        QCOMPARE(Line_Of(W()), (Status_Line{caption, Colour_Red, pixels, true}));
        QVERIFY(W().tmr_Messgae_Blink->isActive());
        // The alarm resets the state marker to 255, so the machine view is drawn again once the
        // alarm ends.
        QCOMPARE(Status.Shown_Machine_State.load(), uint8_t{255});
        // The tool change is marked as shown only when one is pending and the alarm does not end
        // the tick.
        QCOMPARE(Status.Tool_Change_Shown.load(), tool_change && !ends_tick);
    }

    void an_alarm_keeps_blinking_while_it_lasts_and_its_end_brings_the_machine_view_back() {
        // Code 6 keeps the existing caption, so "Machining" must survive the blinking.
        Status.Alarm_Code = 6;
        W().lbl_Machine_Status->setText("Machining");
        W().Show_Machine_Status();
        const bool shown_before = !W().lbl_Machine_Status->isHidden();
        // Ticks every 200 ms must not restart the 500 ms blink, or it would never fire.
        QElapsedTimer clock;
        clock.start();
        bool toggled = false;
        // Ticks at 200 ms for up to 2 s until the line's visibility flips; if each tick restarted
        // the 500 ms blink, it would never fire and the loop would time out.
        while (clock.elapsed() < 2000 && !toggled) {
            QTest::qWait(200);
            W().Show_Machine_Status();
            toggled = W().lbl_Machine_Status->isHidden() == shown_before;
        }
        QVERIFY(toggled);
        QCOMPARE(W().lbl_Machine_Status->text(), QStringLiteral("Machining"));

        // Clearing the alarm with a stopped state and a hidden line: the view must stop the blink
        // and show the line again.
        Status.Alarm_Code = No_Alarm;
        Status.Machine_State = 0;
        W().lbl_Machine_Status->setVisible(false);
        W().Show_Machine_Status();
        QVERIFY(!W().tmr_Messgae_Blink->isActive());
        QCOMPARE(Line_Of(W()),
                 (Status_Line{"Machine Stopped", Colour_Grey, Points_In_Pixels(12, 96), true}));
    }

    void change_tool_only_on_a_rising_edge_and_its_end_forces_the_machine_view() {
        // Draws the stopped view first, so setting Tool_Change on the next tick is a rising edge.
        Status.Shown_Machine_State = 255;
        W().Show_Machine_Status();

        Status.Tool_Change = true;
        W().Show_Machine_Status();
        QCOMPARE(Line_Of(W()),
                 (Status_Line{"Change Tool", Colour_Red, Points_In_Pixels(16, 96), true}));
        QVERIFY(W().tmr_Messgae_Blink->isActive());

        // A machine view drawn while the flag stays set replaces it for good.
        Status.Machine_State = 2;
        W().Show_Machine_Status();
        QCOMPARE(W().lbl_Machine_Status->text(), QStringLiteral("Machining"));
        W().Show_Machine_Status();
        QCOMPARE(W().lbl_Machine_Status->text(), QStringLiteral("Machining"));

        // The fall stops the blink (perhaps leaving the line hidden) and forces the next view.
        W().Set_Blink_Enabled(true);
        W().lbl_Machine_Status->setVisible(false);
        W().lbl_Machine_Status->setText("Change Tool");
        Status.Tool_Change = false;
        W().Show_Machine_Status();
        QVERIFY(!W().tmr_Messgae_Blink->isActive());
        // The fall only resets the marker to 255; the caption is left for the next tick to
        // replace.
        QCOMPARE(Status.Shown_Machine_State.load(), uint8_t{255});
        QCOMPARE(W().lbl_Machine_Status->text(), QStringLiteral("Change Tool"));
        // The next tick draws the forced machining view in full: green, 18 points, visible.
        W().Show_Machine_Status();
        QCOMPARE(Line_Of(W()),
                 (Status_Line{"Machining", Colour_Green, Points_In_Pixels(18, 96), true}));

        // Risen again: shown again.
        Status.Tool_Change = true;
        W().Show_Machine_Status();
        QCOMPARE(W().lbl_Machine_Status->text(), QStringLiteral("Change Tool"));
    }

    void blink_toggles_the_status_line() {
        QVERIFY(!W().lbl_Machine_Status->isHidden());
        // Calling the timer's handler directly toggles the line's visibility each time.
        W().tmr_Messgae_BlinkTimer();
        QVERIFY(W().lbl_Machine_Status->isHidden());
        W().tmr_Messgae_BlinkTimer();
        QVERIFY(!W().lbl_Machine_Status->isHidden());
        // Enabling the blink starts the timer; the spy waits up to 2 s for its first timeout,
        // which must hide the line that was visible.
        QSignalSpy fired(W().tmr_Messgae_Blink, &QTimer::timeout);
        W().Set_Blink_Enabled(true);
        QVERIFY(fired.wait(2000));
        QVERIFY(W().lbl_Machine_Status->isHidden());
    }

    void every_value_the_controller_can_send_renders() {
        {
            // The string fields are written while holding Status_Lock.
            std::lock_guard<std::mutex> hold(Status_Lock);
            // A 33-character job name and software text starting with markup, to check long and
            // tag-like values in the labels.
            Status.Job_Name = std::string(33, 'W');
            Status.Software = "<i>" + std::string(26, 'M');
        }
        // Sweeps every byte value through the fields, with the machine state running the other
        // way, so each state meets many alarm codes.
        for (int value = 0; value <= 255; ++value) {
            Status.Progress = value;
            Status.Alarm_Code = static_cast<uint8_t>(value);
            Status.Machine_State = static_cast<uint8_t>(255 - value);
            Status.Tool_Change = value % 3 == 0;
            // 8388607 * 255 is 2139094785, just under INT_MAX, so job counts and job times reach
            // near both int limits without overflowing.
            Status.Jobs = value * 8388607;
            Status.Job_Time_s = -value * 8388607;
            W().Show_Machine_Status();
            // Clearing the alarm and ticking again runs the alarm's end on every round.
            Status.Alarm_Code = No_Alarm;
            W().Show_Machine_Status();
        }
        W().Show_Controller_Info();
        // The markup in the software text must appear literally, since the info label is plain
        // text.
        QVERIFY(W().lbl_ORVEK_Info->text().contains("<i>"));
        QCOMPARE(W().lbl_ORVEK_Info->textFormat(), Qt::PlainText);
    }

    // ------------------------------------------------------------------ transfer

    void transfer_view_estimates_the_time_left_data() {
        QTest::addColumn<bool>("started");
        QTest::addColumn<double>("elapsed_s");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("sent");
        QTest::addColumn<QString>("text");
        // An elapsed time of -1 s puts the start just in the future, which shows "Starting...".
        QTest::addRow("clock not after the start") << true << -1.0 << 1000 << 0 << "Starting...";
        // With nothing sent no rate exists yet, so the estimate waits.
        QTest::addRow("nothing acknowledged yet")
            << true << 10.0 << 100000 << 0 << "Calculating...";
        // Waiting for the begin reply of the first transfer: no start, no size, nothing sent.
        QTest::addRow("before the data phase") << false << 0.0 << 0 << 0 << "Calculating...";
        // 1000 bytes in 10 s is 100 B/s; 9000 bytes left take 90 s, shown as whole minutes, so 1
        // min.
        QTest::addRow("90 s left")
            << true << 10.0 << 10000 << 1000 << "Estimated transfer time 1 min";
        // 11900 bytes left at 100 B/s is 119 s, still 1 min: minutes are truncated, not rounded.
        QTest::addRow("119 s left")
            << true << 10.0 << 12900 << 1000 << "Estimated transfer time 1 min";
        // 10000 bytes in 10 s is 1000 B/s; 45700 bytes left take 45.7 s, shown in seconds and
        // truncated to 45.
        QTest::addRow("45.7 s left")
            << true << 10.0 << 55700 << 10000 << "Estimated transfer time 45 sec";
        QTest::addRow("all sent") << true << 10.0 << 10000 << 10000
                                  << "Estimated transfer time 0 sec";
    }
    void transfer_view_estimates_the_time_left() {
        QFETCH(bool, started);
        QFETCH(double, elapsed_s);
        QFETCH(int, total);
        QFETCH(int, sent);
        QFETCH(QString, text);
        // Transfer_Start is in days, like Local_Now_Days, so the elapsed seconds are divided by
        // 86400.
        Transfer_Start = started ? platform::Local_Now_Days() - elapsed_s / 86400.0 : 0.0;
        Transfer_Total_Bytes = total;
        Transfer_Sent_Bytes = sent;
        W().Show_Transfer_View();
        QCOMPARE(W().lbl_NC_File_Sent_Time->text(), text);
    }

    void transfer_view_survives_any_counters() {
        const double now = platform::Local_Now_Days();
        // Starts at zero, a moment ago, long ago, far in the past and far in the future, against
        // counters at the int limits, zero and negative.
        for (double start : {0.0, now - 1e-9, now - 1e4, -1e300, now + 1e300})
            for (int total : {INT_MIN, -1, 0, 1, INT_MAX})
                for (int sent : {INT_MIN, -1, 0, 1, INT_MAX}) {
                    Transfer_Start = start;
                    Transfer_Total_Bytes = total;
                    Transfer_Sent_Bytes = sent;
                    W().Show_Transfer_View();
                    QVERIFY(!W().lbl_NC_File_Sent_Time->text().isEmpty());
                }
        // A crawl: one byte in a long time leaves more minutes than an int holds.
        Transfer_Start = now - 1e6 / 86400.0;
        Transfer_Total_Bytes = INT_MAX;
        Transfer_Sent_Bytes = 1;
        W().Show_Transfer_View();
        const QString text = W().lbl_NC_File_Sent_Time->text();
        QVERIFY2(text.startsWith("Estimated transfer time 357913") && text.endsWith(" min"),
                 qPrintable(text));
    }

    void transfer_view_draws_the_percentage_on_change_and_the_text_every_time() {
        // A start a day ahead keeps the text at "Starting...", so only the percentage path is
        // exercised.
        Transfer_Start = platform::Local_Now_Days() + 1.0;
        Transfer_Percent = 40;
        W().Show_Transfer_View();
        QCOMPARE(W().lbl_Progress_Bar_Percentage->text(), QStringLiteral("40%"));
        QVERIFY(W().Img_ProgressBar->Current_Picture() == W().ImageList_ProgressBar[40]);
        QCOMPARE(Transfer_Percent_Shown, 40);

        // Marking both labels shows that the unchanged percentage is not redrawn while the text is
        // set again on every call.
        W().lbl_Progress_Bar_Percentage->setText("x");
        W().lbl_NC_File_Sent_Time->setText("x");
        W().Show_Transfer_View();
        QCOMPARE(W().lbl_Progress_Bar_Percentage->text(), QStringLiteral("x"));
        QCOMPARE(W().lbl_NC_File_Sent_Time->text(), QStringLiteral("Starting..."));
    }

    void transfer_errors_are_shown_once_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addRow("1") << 1 << "ERROR: No response from ORVEK";
        QTest::addRow("2") << 2 << "No USB Flash drive connected\nto ORVEK";
        QTest::addRow("3") << 3 << "An error occurred while\ntransferring file";
        QTest::addRow("4") << 4 << "File transfer canceled by\nuser on ORVEK";
        QTest::addRow("5") << 5 << "Unable to write file to USB";
    }
    void transfer_errors_are_shown_once() {
        QFETCH(int, code);
        QFETCH(QString, text);
        // The message window's label, where each error's text is expected.
        QLabel* message = fixture->Message().lbl_Message;
        Status.Error_Code = code;
        W().lbl_NC_File_Sent_Time->setVisible(true);
        // A known code shows its message, clears the error code to 0 and hides the sent-time
        // label.
        W().Report_Transfer_Error();
        QCOMPARE(Status.Error_Code.load(), 0);
        QVERIFY(!fixture->Message().isHidden());
        QCOMPARE(message->text(), text);
        QVERIFY(W().lbl_NC_File_Sent_Time->isHidden());

        // After closing the message, a second call sees code 0 and shows nothing, so each error
        // appears once.
        fixture->Message().Img_Button_OKClick();
        message->setText("");
        W().Report_Transfer_Error();
        QVERIFY(fixture->Message().isHidden());
        QCOMPARE(message->text(), QString());
    }

    void other_error_codes_are_left_alone() {
        // Codes outside 1 to 5 leave the code, the message window and the sent-time label as they
        // were.
        for (int code : {0, 6, -1, 255}) {
            Status.Error_Code = code;
            W().lbl_NC_File_Sent_Time->setVisible(true);
            W().Report_Transfer_Error();
            QCOMPARE(Status.Error_Code.load(), code);
            QVERIFY(fixture->Message().isHidden());
            QVERIFY(!W().lbl_NC_File_Sent_Time->isHidden());
        }
    }

    // ------------------------------------------------------------------ controller identity

    void controller_info_has_three_lines_data() {
        QTest::addColumn<bool>("k3");
        QTest::addColumn<int>("serial");
        QTest::addColumn<float>("version");
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        // The version is printed with two decimals, so 3.1 becomes 3.10, after the K3 serial
        // prefix.
        QTest::addRow("K3") << true << 7000 << 3.1f << QLocale::c()
                            << "Serial No: K3-7000\nRouter\nCore Version: 3.10";
        // Under a German locale the decimal separator becomes a comma.
        QTest::addRow("decimal comma")
            << true << 7000 << 3.1f << QLocale(QLocale::German, QLocale::Germany)
            << "Serial No: K3-7000\nRouter\nCore Version: 3,10";
        // "%.2f" never groups digits, whatever the locale's habit.
        QTest::addRow("no grouping, decimal comma")
            << true << 7000 << 1234.5f << QLocale(QLocale::German, QLocale::Germany)
            << "Serial No: K3-7000\nRouter\nCore Version: 1234,50";
        QTest::addRow("no grouping, decimal point")
            << true << 7000 << 1234.5f << QLocale(QLocale::English, QLocale::UnitedStates)
            << "Serial No: K3-7000\nRouter\nCore Version: 1234.50";
        // 0.999 rounds to 1.00 at two decimals, and the serial gets the K2 prefix.
        QTest::addRow("K2") << false << 12 << 0.999f << QLocale::c()
                            << "Serial No: K2-12\nRouter\nCore Version: 1.00";
        // A negative serial follows the prefix's hyphen, giving two hyphens.
        QTest::addRow("negative serial") << false << -1 << -0.5f << QLocale::c()
                                         << "Serial No: K2--1\nRouter\nCore Version: -0.50";
    }
    void controller_info_has_three_lines() {
        QFETCH(bool, k3);
        QFETCH(int, serial);
        QFETCH(float, version);
        QFETCH(QLocale, locale);
        QFETCH(QString, text);
        // A default-constructed QLocale captures the current default, so it can be restored.
        const QLocale before;
        QLocale::setDefault(locale);
        Status.Is_K3 = k3;
        Status.Serial = serial;
        Status.Core_Version = version;
        Status.Software = "Router";
        W().Show_Controller_Info();
        // Restored before the comparison, since a failing QCOMPARE returns early and would leave
        // the locale changed for later tests.
        QLocale::setDefault(before);
        QCOMPARE(W().lbl_ORVEK_Info->text(), text);
    }
    // ------------------------------------------------------------------ the status line's room

    // Every text the status line can show fits its box at each density: drawn at its designed
    // size when that fits, smaller when not, never clipped.
    void every_status_text_fits_its_box_data() {
        QTest::addColumn<int>("ppi");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("points");
        // Each caption with the call path that shows it and its designed point size.
        const struct {
            const char* how;
            int code;
            const char* text;
            int points;
        } shown[] = {
            {"alarm", 0, "X MOTOR ALARM", 11},
            {"alarm", 1, "Y MOTOR ALARM", 11},
            {"alarm", 2, "Z MOTOR ALARM", 11},
            {"alarm", 3, "A MOTOR ALARM", 11},
            {"alarm", 4, "B MOTOR ALARM", 11},
            {"alarm", 5, "SPINDLE ALARM", 11},
            {"alarm", 7, "X HARD LIMIT\nALARM", 11},
            {"alarm", 8, "Y HARD LIMIT\nALARM", 11},
            {"alarm", 9, "Z HARD LIMIT\nALARM", 11},
            {"alarm", 10, "A HARD LIMIT\nALARM", 11},
            {"alarm", 11, "B HARD LIMIT\nALARM", 11},
            {"alarm", 12, "SPINDLE COOLANT\nALARM", 11},
            {"alarm", 20, "LUBRICANT LOW\nALARM", 11},
            {"alarm", 21, "TORCH HIT\nALARM", 11},
            {"tool change", 0, "Change Tool", 16},
            {"stopped", 0, "Machine Stopped", 12},
            {"machining", 0, "Machining", 18},
            {"connecting", 0, "Connecting...", 12},
            {"sending", 0, "Sending File...", 12},
            {"getting tools", 0, "Getting Tools\nData", 12},
        };
        // Every caption at three densities; the row name replaces newlines with spaces.
        for (const int ppi : {96, 144, 192})
            for (const auto& row : shown)
                QTest::addRow("%d dpi: %s", ppi, qPrintable(QString(row.text).replace('\n', ' ')))
                    << ppi << row.how << row.code << row.text << row.points;
    }
    void every_status_text_fits_its_box() {
        QFETCH(int, ppi);
        QFETCH(QString, how);
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(int, points);
        fixture.reset();
        // Rebuilt at the row's density, so the box and the fonts scale together.
        fixture = std::make_unique<Main_Window_Fixture>(ppi);
        QLabel* line = W().lbl_Machine_Status;
        // Forces the state so the machine view is drawn on this tick.
        Status.Shown_Machine_State = 255;
        if (how == "alarm") {
            Status.Alarm_Code = static_cast<uint8_t>(code);
            W().Show_Machine_Status();
        } else if (how == "tool change") {
            // Draws the stopped view first, so setting Tool_Change makes the next tick a rising
            // edge.
            W().Show_Machine_Status();
            Status.Tool_Change = true;
            W().Show_Machine_Status();
        } else if (how == "stopped" || how == "machining") {
            Status.Machine_State = how == "machining" ? 2 : 0;
            W().Show_Machine_Status();
        } else if (how == "connecting") {
            // These captions come from their own entry points rather than from the machine tick.
            W().Show_Connecting_Status();
        } else if (how == "sending") {
            W().Show_Sending_Status();
        } else {
            W().Show_Getting_Tools();
        }
        QCOMPARE(line->text(), text);

        // Measures with the font the label actually has, so each line's width and the stacked
        // height must fit the box.
        const QFontMetrics metrics(line->font());
        const QStringList lines = text.split('\n');
        for (const QString& one : lines)
            QVERIFY2(metrics.horizontalAdvance(one) <= line->width(),
                     qPrintable(QStringLiteral("\"%1\" is %2 px wide in a %3 px box at %4 px")
                                    .arg(one)
                                    .arg(metrics.horizontalAdvance(one))
                                    .arg(line->width())
                                    .arg(line->font().pixelSize())));
        QVERIFY(metrics.height() * lines.size() <= line->height());
        // Never larger than designed, and the designed size wherever it fits.
        const QFont designed = Font_For_Points(points, ppi, line->font());
        const QFontMetrics designed_metrics(designed);
        bool fits = designed_metrics.height() * lines.size() <= line->height();
        for (const QString& one : lines)
            fits = fits && designed_metrics.horizontalAdvance(one) <= line->width();
        // Where the designed size fits it must be used exactly; where it does not, the label must
        // be smaller.
        if (fits)
            QCOMPARE(line->font().pixelSize(), designed.pixelSize());
        else
            QVERIFY(line->font().pixelSize() < designed.pixelSize());
    }
};

// Generates main, which runs every private slot; the moc include is needed because the Q_OBJECT
// class is defined in this file.
QTEST_MAIN(Status_Display_Test)
#include "status_display_test.moc"
