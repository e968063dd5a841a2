// The whole program, headless, against the fake controller on loopback: started by the same
// start-up as main() from a settings file that says it was connected to 127.0.0.201, it shows
// the controller, follows its state, sends a dropped file, notices a silent controller and
// disconnects. The steps run in their order on one running program.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <random>

#include "link/link_state.h"
#include "settings/settings.h"
#include "tests/support/fake_controller.h"
#include "tests/windows/support/e2e.h"
#include "windows/app.h"
#include "windows/colours.h"
#include "windows/connect_window.h"
#include "windows/desktop_open.h"
#include "windows/error_guard.h"
#include "windows/main_window.h"
#include "windows/message_window.h"
#include "windows/startup_screen.h"

namespace {

constexpr int Controller_N = 201;
// Byte position in the saved settings file where the machine name starts: a length byte, then the
// text.
constexpr int Machine_Name_Offset = 16;
// Byte position in the saved settings file of the connected flag that disconnecting must clear to
// zero.
constexpr int Connected_Offset = 47;

// Deterministic filler: the same size and seed always give the same bytes, so a failed comparison
// can be repeated exactly.
QByteArray Random_Bytes(int size, uint32_t seed) {
    std::mt19937 random(seed);
    QByteArray bytes(size, '\0');
    // Only the low eight bits of each 32-bit draw are kept, one byte per draw.
    for (char& b : bytes)
        b = static_cast<char>(random() & 0xFF);
    return bytes;
}

} // namespace

// The slots share one running program, one fake controller and one temporary directory, and each
// step starts from the state the step before left. QTest runs private slots in the order they are
// declared, so reordering or running a single slot alone changes what it sees.
class End_To_End_Test : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Restored in cleanupTestCase so the settings file written into the temporary directory does
    // not leak into later runs.
    QString old_cwd_;
    // Filled by the error reporter hook; any entry fails the run in cleanupTestCase, even if every
    // step passed.
    QStringList errors_;
    // Collects any URL the program asks the desktop to open; none is expected, and this hook keeps
    // a headless run from opening anything real.
    QList<QUrl> opened_;
    std::unique_ptr<Fake_Controller> fake_;

    TfrmMain& Main() const { return *frmMain; }
    QString Status_Line() const { return frmMain->lbl_Machine_Status->text(); }
    QString File_Line() const { return frmMain->lbl_NC_File_Name->text(); }
    QString Time_Line() const { return frmMain->lbl_NC_File_Sent_Time->text(); }

  private slots:
    void initTestCase() {
        // The status line's version number uses the default locale's decimal separator.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(dir_.isValid());
        old_cwd_ = QDir::currentPath();
        // The settings file lives in the current directory.
        QVERIFY(QDir::setCurrent(dir_.path()));
        // The hooks are installed before Start_Program so that errors raised during start-up are
        // caught too.
        Set_Error_Reporter([this](const QString& text) { errors_ << text; });
        Set_Desktop_Opener([this](const QUrl& url) { opened_ << url; });

        fake_ = std::make_unique<Fake_Controller>(Controller_N);
        QVERIFY(fake_->Ok());
        // Values the status and info lines are later checked against: serial 7000 is shown as
        // "K3-7000", and core version 3.1 is shown as "3.10".
        fake_->Change([](Fake_Controller::Model& m) {
            m.Serial = 7000;
            m.Software = "Router";
            m.Core_Version = 3.1f;
            m.Jobs = 42;
        });

        // A settings file as a run that ended connected leaves it.
        Settings_Dir.clear();
        // Settings_Dir is cleared so the file is read from and written to the current directory,
        // which is the temporary one.
        Reset_Settings();
        // Connected set to 1 is what makes start-up go straight to the controller instead of
        // showing the connection window.
        Settings.Connected = 1;
        Settings.My_Network = 0;
        const uint8_t octets[4] = {127, 0, 0, Controller_N};
        std::copy(std::begin(octets), std::end(octets), Settings.IP_Octets);
        Set_Short_Text(Settings.Machine_Name, "Mill 1");
        Save_Settings();
        // The in-memory settings are wiped after saving, so anything the program shows later must
        // have been read back from the file by Start_Program.
        Settings = Settings_Structure{};

        Start_Program();
    }

    // Windows go first, while the fake still exists, then the fake, then the hooks are removed, so
    // nothing reports into a dead list.
    void cleanupTestCase() {
        Destroy_Windows();
        fake_.reset();
        QDir::setCurrent(old_cwd_);
        Set_Error_Reporter(nullptr);
        Set_Desktop_Opener(nullptr);
        // Compared last so that an error reported during teardown is still caught.
        QCOMPARE(errors_, QStringList());
        QCOMPARE(opened_, QList<QUrl>());
    }

    void the_start_up_screen_gives_way_to_the_main_window() {
        // Checked before any wait: right after Start_Program the start-up screen is up, the
        // settings loaded as valid, and no message box appeared.
        QVERIFY(frmStartup_Screen->isVisible());
        QCOMPARE(Settings_Load_Result, Load_Valid);
        QVERIFY(!frmMessage->isVisible());
        // The start-up screen stays up for a while before giving way, hence the long timeout.
        QTRY_VERIFY_WITH_TIMEOUT(frmMain->isVisible(), 6000);
        QVERIFY(!frmStartup_Screen->isVisible());
        QVERIFY(!frmConnect->isVisible());
        QCOMPARE(Main().lbl_Machine_Name->text(), QStringLiteral("Mill 1"));
    }

    void the_controller_is_shown() {
        // "Machine Stopped" comes from the fake's default machine state, once the first poll is
        // answered.
        QTRY_COMPARE_WITH_TIMEOUT(Status_Line(), QStringLiteral("Machine Stopped"), 5000);
        QCOMPARE(Main().lbl_ORVEK_Info->text(),
                 QStringLiteral("Serial No: K3-7000\nRouter\nCore Version: 3.10"));
        QTRY_COMPARE_WITH_TIMEOUT(Main().lbl_Jobs->text(), QStringLiteral("Jobs: 42"), 2000);
        QVERIFY(!Main().lbl_ORVEK_Info->isHidden());
        QVERIFY(!Main().Img_Send_File_Connect->isHidden());
        // The connection timeout is armed while replies arrive; it fires in
        // a_silent_controller_is_reconnected once the fake goes silent.
        QVERIFY(Main().tmr_Connection_Timeout->isActive());
        QCOMPARE(Main().tmr_Get_ORVEK_Info->interval(), 200);

        // A change on the fake reaches the screen on a later poll, hence a waiting comparison
        // rather than a direct one.
        fake_->Change([](Fake_Controller::Model& m) { m.Jobs = 43; });
        QTRY_COMPARE_WITH_TIMEOUT(Main().lbl_Jobs->text(), QStringLiteral("Jobs: 43"), 2000);
    }

    void machining_shows_the_job_and_refuses_drops() {
        fake_->Change([](Fake_Controller::Model& m) {
            // Machine state 2 is the value this test pairs with the "Machining" status line.
            m.Machine_State = 2;
            m.Job_Name = "FACE-01.NC";
        });
        QTRY_COMPARE_WITH_TIMEOUT(Status_Line(), QStringLiteral("Machining"), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(File_Line(), QStringLiteral("FACE-01.NC"), 2000);
        QVERIFY(Main().Img_Send_File_Connect->isHidden());
        QVERIFY(Main().Img_Drop_NC_File->isHidden());
        // The drop must not even be entered while machining, so no file is chosen; the file named
        // need not exist.
        QVERIFY(!Drag_And_Drop(&Main(), QStringList{dir_.filePath("refused.nc")}));
        QVERIFY(!NCFile.Chosen);
    }

    void an_alarm_is_shown() {
        // Alarm code 5 is shown as "SPINDLE ALARM" in red; code 0xFF together with state 0 brings
        // the line back to "Machine Stopped".
        fake_->Change([](Fake_Controller::Model& m) { m.Alarm_Code = 5; });
        QTRY_COMPARE_WITH_TIMEOUT(Status_Line(), QStringLiteral("SPINDLE ALARM"), 2000);
        QCOMPARE(Text_Colour(Main().lbl_Machine_Status), Colour_Red);

        fake_->Change([](Fake_Controller::Model& m) {
            m.Alarm_Code = 0xFF;
            m.Machine_State = 0;
        });
        QTRY_COMPARE_WITH_TIMEOUT(Status_Line(), QStringLiteral("Machine Stopped"), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(!Main().lbl_Machine_Status->isHidden(), 2000);
        QVERIFY(!Main().Img_Send_File_Connect->isHidden());
    }

    void a_dropped_file_is_sent() {
        // Several ticks' worth of chunks, none of them a whole number of chunks.
        const QByteArray content = Random_Bytes(1024 * 1024 + 17, 201);
        const QString path = dir_.filePath(QStringLiteral("part.nc"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), content.size());
        }
        // The folder typed here is what the controller must receive as the file's folder.
        Main().Edit_ORVEK_Folder->setText(QStringLiteral("JOBS 7"));

        // Dropped on the drop zone, which lies on the main window; the file line shows the name at
        // once, before any send.
        QVERIFY(Drag_And_Drop(Main().Img_Drop_NC_File, QStringList{path}));
        QCOMPARE(File_Line(), QStringLiteral("part.nc"));

        // Answers 2 ms late, as a wireless network would, so the transfer spans many ticks.
        fake_->Set_Reply_Delay_ms(2);
        QTest::mouseClick(Main().Img_Send_File_Connect, Qt::LeftButton);
        // The click moves the link to sending synchronously, so both checks hold before any event
        // is processed.
        QCOMPARE(Status.State.load(), State_Sending);
        QCOMPARE(Status_Line(), QStringLiteral("Sending File..."));

        // The ring as the ticks draw it, until the link is back to polling.
        QList<int> ring;
        bool estimated = false;
        QElapsedTimer clock;
        clock.start();
        // Samples the percentage every 2 ms for at most 60 s, until the status line leaves
        // "Sending File...". The trailing "%" is chopped off, and a value is recorded only when it
        // differs from the last one, so the list holds the steps the ring took.
        while (Status_Line() == QStringLiteral("Sending File...") && clock.elapsed() < 60000) {
            QString percent = Main().lbl_Progress_Bar_Percentage->text();
            percent.chop(1);
            if (ring.isEmpty() || ring.last() != percent.toInt()) ring << percent.toInt();
            estimated = estimated || Time_Line().startsWith(QStringLiteral("Estimated transfer"));
            QTest::qWait(2);
        }
        // The delay is turned off at once so the later steps poll at full speed.
        fake_->Set_Reply_Delay_ms(0);
        QCOMPARE(Status_Line(), QStringLiteral("Machine Stopped"));
        QVERIFY(!frmMessage->isVisible());
        QCOMPARE(Status.Error_Code.load(), 0);

        qInfo() << "ring while sending:" << ring;
        // Starting at 0, never going down and showing at least four distinct values together prove
        // the ring was redrawn during the transfer rather than jumping to the end.
        QCOMPARE(ring.first(), 0);
        QVERIFY2(std::is_sorted(ring.begin(), ring.end()), "the ring went backwards");
        QVERIFY2(ring.size() >= 4, "the ring did not move during the transfer");
        QVERIFY(estimated);
        QCOMPARE(Transfer_Percent.load(), 100);
        // Byte count and file contents are both compared, so a lost or repeated final partial
        // chunk fails here.
        QCOMPARE(Transfer_Sent_Bytes.load(), content.size());

        QCOMPARE(static_cast<int>(fake_->File_Count()), 1);
        const Fake_Controller::Received_File file = fake_->Last_File();
        QCOMPARE(QString::fromStdString(file.Folder), QStringLiteral("JOBS 7"));
        QCOMPARE(QString::fromStdString(file.Name), QStringLiteral("part.nc"));
        QCOMPARE(file.Announced_Size, content.size());
        QVERIFY(file.Complete);
        QVERIFY(QByteArray(reinterpret_cast<const char*>(file.Data.data()),
                           static_cast<qsizetype>(file.Data.size())) == content);

        // The file stays chosen for another send.
        QVERIFY(NCFile.Chosen);
        QCOMPARE(File_Line(), QStringLiteral("part.nc"));
    }

    void the_time_since_the_send_is_shown() {
        // The count starts when the transfer ends; at one second the text reads "1 seconds", not
        // "1 second".
        QTRY_COMPARE_WITH_TIMEOUT(Time_Line(), QStringLiteral("File sent 1 seconds ago"), 3000);
        QVERIFY(!Main().lbl_NC_File_Sent_Time->isHidden());
        QTRY_COMPARE_WITH_TIMEOUT(Time_Line(), QStringLiteral("File sent 2 seconds ago"), 3000);
    }

    void a_silent_controller_is_reconnected() {
        QElapsedTimer clock;
        // From here the fake drops every request, so only the connection timeout can notice it.
        fake_->Set_Silent(true);
        clock.start();
        QTRY_COMPARE_WITH_TIMEOUT(Status_Line(), QStringLiteral("Connecting..."), 15000);
        // About ten seconds after the last reply, not before.
        QVERIFY2(clock.elapsed() >= 9000, qPrintable(QString::number(clock.elapsed())));
        // While connecting, the file line is replaced by the address being tried; after
        // reconnecting, the chosen file's name comes back.
        QCOMPARE(File_Line(), QStringLiteral("Trying to connect to\nIP: 127.0.0.201"));
        QVERIFY(Main().lbl_ORVEK_Info->isHidden());
        QVERIFY(Main().Img_Send_File_Connect->isHidden());

        fake_->Set_Silent(false);
        QTRY_COMPARE_WITH_TIMEOUT(Status_Line(), QStringLiteral("Machine Stopped"), 5000);
        QCOMPARE(File_Line(), QStringLiteral("part.nc"));
        QVERIFY(!Main().Img_Send_File_Connect->isHidden());
    }

    void disconnecting_brings_back_the_connection_window() {
        // Clicking disconnect stops both timers, saves the settings with connected cleared, and
        // swaps the main window for the connection window.
        QTest::mouseClick(Main().Img_Button_Disconnect, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(frmConnect->isVisible(), 2000);
        QVERIFY(!frmMain->isVisible());
        QVERIFY(!Main().tmr_Get_ORVEK_Info->isActive());
        QVERIFY(!Main().tmr_Connection_Timeout->isActive());

        // A relative path: the current directory is still the temporary one set in initTestCase.
        QFile file(QStringLiteral("ORVEK_Link.dat"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        QCOMPARE(saved.size(), 4180);
        QCOMPARE(static_cast<int>(saved[Connected_Offset]), 0);
        // Length byte 6, then the six bytes of "Mill 1".
        QCOMPARE(saved.mid(Machine_Name_Offset, 7), QByteArray("\x06Mill 1"));

        // Nothing goes to the controller any more.
        fake_->Clear_Requests();
        // 700 ms covers several 200 ms poll intervals, so a poll timer left running would have
        // sent something.
        QTest::qWait(700);
        QCOMPARE(static_cast<int>(fake_->Requests().size()), 0);
    }
};

// Runs the slots by hand rather than through QTEST_MAIN, so the environment can be set before
// QApplication is constructed.
int main(int argc, char* argv[]) {
    // As main() does: one pixel in the code is one device pixel.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // Offscreen lets the windows be shown without a display; a platform already set in the
    // environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    End_To_End_Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "end_to_end_net_test.moc"
