// The time since the last file was sent: its texts, when the line is left to others while
// the count goes on, and how file drops stop it or leave it running.

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "link/link_state.h"
#include "settings/settings.h"
#include "windows/error_guard.h"
#include "windows/main_window.h"
#include "tests/windows/support/lone_main_window.h"

class File_Sent_Time_Test : public QObject, Lone_Main_Window {
    Q_OBJECT

    QString Line() const { return w_->lbl_NC_File_Sent_Time->text(); }
    // Checks the hidden flag, not visibility, so it holds even while the window itself is not on
    // screen.
    bool Line_Shown() const { return !w_->lbl_NC_File_Sent_Time->isHidden(); }

  private slots:
    void init() { Open_Window(); }

    void cleanup() { Close_Window(); }

    void texts_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << 1 << "File sent 1 seconds ago";
        QTest::newRow("59") << 59 << "File sent 59 seconds ago";
        QTest::newRow("60") << 60 << "File sent 1 minute, 0 seconds ago";
        QTest::newRow("119") << 119 << "File sent 1 minute, 59 seconds ago";
        QTest::newRow("120") << 120 << "File sent 2 minutes, 0 seconds ago";
        QTest::newRow("3599") << 3599 << "File sent 59 minutes, 59 seconds ago";
        // From one hour on, seconds are dropped, and the minute is singular only at exactly one,
        // while seconds stay plural even at one.
        QTest::newRow("3600") << 3600 << "File sent 1 hour, 0 minutes ago";
        QTest::newRow("3659, seconds dropped") << 3659 << "File sent 1 hour, 0 minutes ago";
        QTest::newRow("3660") << 3660 << "File sent 1 hour, 1 minute ago";
        QTest::newRow("3720") << 3720 << "File sent 1 hour, 2 minutes ago";
        QTest::newRow("7200") << 7200 << "File sent 2 hours, 0 minutes ago";
        QTest::newRow("10860") << 10860 << "File sent 3 hours, 1 minute ago";
        QTest::newRow("12300") << 12300 << "File sent 3 hours, 25 minutes ago";
        // Hours do not roll over into days: 360000 seconds reads as 100 hours.
        QTest::newRow("100 hours") << 360000 << "File sent 100 hours, 0 minutes ago";
    }
    // Each tick first counts the second, then writes the count it reached.
    void texts() {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        // One less than wanted, because the tick adds the second before writing.
        Seconds_Since_Sent = seconds - 1;
        w_->tmr_File_Sent_TimeTimer();
        QCOMPARE(Seconds_Since_Sent.load(), seconds);
        QCOMPARE(Line(), text);
    }

    void the_line_belongs_elsewhere_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("machine_state");
        QTest::newRow("sending") << State_Sending << 0;
        QTest::newRow("machining") << State_Connected << 2;
        QTest::newRow("machining while sending") << State_Sending << 2;
    }
    void the_line_belongs_elsewhere() {
        QFETCH(int, state);
        QFETCH(int, machine_state);
        const QString other = QStringLiteral("Job Time: 0:1:2");
        // Sending, machining, or both, leave this other caption on the line, yet each tick still
        // counts: 41 becomes 44 after three ticks.
        w_->Set_File_Sent_Time_Caption(other.toStdString());
        Seconds_Since_Sent = 41;
        Status.State = state;
        Status.Machine_State = static_cast<uint8_t>(machine_state);

        for (int tick = 0; tick < 3; ++tick)
            w_->tmr_File_Sent_TimeTimer();
        QCOMPARE(Line(), other);
        QCOMPARE(Seconds_Since_Sent.load(), 44);

        Status.State = State_Connected;
        Status.Machine_State = 0;
        // Back to connected and stopped, the next tick writes its count again, 45, instead of the
        // other caption.
        w_->tmr_File_Sent_TimeTimer();
        QCOMPARE(Line(), QStringLiteral("File sent 45 seconds ago"));
    }

    void drops_stop_it_or_leave_it() {
        QVERIFY(!w_->tmr_File_Sent_Time->isActive());
        // The timer starts stopped, with a one-second interval.
        QCOMPARE(w_->tmr_File_Sent_Time->interval(), 1000);
        w_->Start_File_Sent_Time();
        QVERIFY(w_->tmr_File_Sent_Time->isActive());
        QVERIFY(Line_Shown());

        // A refused drop leaves the count running and its line shown; only an accepted drop,
        // below, stops the timer and hides the line.
        w_->FormDropFiles({QStringLiteral("/jobs/notes.doc")});
        QCOMPARE(w_->lbl_NC_File_Name->text(), QStringLiteral("Not a gcode file"));
        QVERIFY(w_->tmr_File_Sent_Time->isActive());
        QVERIFY(Line_Shown());
        Seconds_Since_Sent = 9;
        w_->tmr_File_Sent_TimeTimer();
        QCOMPARE(Line(), QStringLiteral("File sent 10 seconds ago"));

        w_->FormDropFiles({QStringLiteral("/jobs/next.nc")});
        QVERIFY(!w_->tmr_File_Sent_Time->isActive());
        QVERIFY(!Line_Shown());
    }

    // The timer as the event loop runs it: one second after its start the line reads 1.
    void the_timer_drives_the_line() {
        Seconds_Since_Sent = 0;
        w_->Start_File_Sent_Time();
        QTRY_COMPARE_WITH_TIMEOUT(Line(), QStringLiteral("File sent 1 seconds ago"), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(Line(), QStringLiteral("File sent 2 seconds ago"), 3000);
    }

    // A transfer that ends while the count runs does not restart the timer: the first new
    // count comes at the timer's next tick, sooner than a second later.
    void a_running_count_is_not_restarted() {
        w_->Start_File_Sent_Time();
        QTest::qWait(600);
        // Started again 600 ms into a running second; a restart would put the remaining time near
        // 1000 ms, and about 400 ms shows it kept running.
        w_->Start_File_Sent_Time();
        QVERIFY(w_->tmr_File_Sent_Time->isActive());
        QVERIFY2(w_->tmr_File_Sent_Time->remainingTime() < 700,
                 qPrintable(QString::number(w_->tmr_File_Sent_Time->remainingTime())));
    }
};

QTEST_MAIN(File_Sent_Time_Test)
#include "file_sent_time_test.moc"
