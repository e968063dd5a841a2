// The program's start with a settings file that cannot be written: the real start-up sequence
// and the real error dialog, left open until the start-up screen's three seconds are over, then
// closed. The program must not crash, the start-up screen must be gone, exactly one of the
// connection window and the main window must show, complete, and the values read (or the
// defaults) must stay in memory. The connected case starts the link towards a fake controller
// on loopback.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <memory>

#include "link/link_state.h"
#include "settings/settings.h"
#include "tests/support/fake_controller.h"
#include "tests/windows/support/fake_screen.h"
#include "windows/app.h"
#include "windows/connect_window.h"
#include "windows/desktop_open.h"
#include "windows/error_guard.h"
#include "windows/main_window.h"
#include "windows/message_window.h"
#include "windows/startup_screen.h"

namespace {

enum class File_Kind { Empty, Valid_Not_Connected, Valid_Connected };

constexpr int Controller_N = 222;

// What the test saw while the first error dialog was open.
struct Seen_In_Dialog {
    QString text;
    QRect geometry;
    bool startup_hidden = false;
    int dialogs = 0;
};

QMessageBox* Open_Dialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(File_Kind)

class Startup_Unwritable_Settings_Test : public QObject {
    Q_OBJECT

  private slots:
    void start_with_a_read_only_settings_file_data();
    void start_with_a_read_only_settings_file();
};

void Startup_Unwritable_Settings_Test::start_with_a_read_only_settings_file_data() {
    QTest::addColumn<File_Kind>("kind");
    QTest::newRow("empty file") << File_Kind::Empty;
    QTest::newRow("valid file, not connected") << File_Kind::Valid_Not_Connected;
    QTest::newRow("valid file, connected") << File_Kind::Valid_Connected;
}

void Startup_Unwritable_Settings_Test::start_with_a_read_only_settings_file() {
    QFETCH(File_Kind, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString old_cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    Fake_Screen screen;
    Set_Current_Screen(&screen);
    QList<QUrl> opened;
    Set_Desktop_Opener([&opened](const QUrl& url) { opened << url; });
    Reset_Link_State();
    std::unique_ptr<Fake_Controller> controller;
    if (kind == File_Kind::Valid_Connected) {
        controller = std::make_unique<Fake_Controller>(Controller_N);
        QVERIFY(controller->Ok());
    }

    // The file, then made read-only (no owner-write bit: the tests run as root, who could
    // write it anyway).
    Settings_Dir.clear();
    const QString path = QDir::current().filePath(QString::fromLatin1(Settings_File_Name));
    Settings_Structure written{};
    if (kind == File_Kind::Empty) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        std::memset(&Settings, 0, sizeof Settings);
        Settings.Window_Left = 300;
        Settings.Window_Top = 200;
        Set_Short_Text(Settings.Machine_Name, "Mill 7");
        Set_Short_Text(Settings.Destination_Folder_Name, "Jobs");
        const uint8_t octets[4] = {127, 0, 0, Controller_N};
        std::memcpy(Settings.IP_Octets, octets, 4);
        Settings.Connected = kind == File_Kind::Valid_Connected ? 1 : 0;
        Save_Settings();
        written = Settings;
    }
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                            QFileDevice::ReadOther));
    std::memset(&Settings, 0, sizeof Settings);

    // Runs inside the dialog's own event loop: keeps the first dialog open until the start-up
    // screen has handed over (and three seconds have passed), closes any later one at once.
    Seen_In_Dialog seen;
    QElapsedTimer since_start;
    QTimer watcher;
    watcher.setInterval(50);
    connect(&watcher, &QTimer::timeout, [&] {
        QMessageBox* box = Open_Dialog();
        if (box == nullptr) return;
        if (seen.dialogs > 0) {
            box->button(QMessageBox::Ok)->click();
            return;
        }
        const bool handed_over = frmStartup_Screen && frmStartup_Screen->isHidden();
        // Generous: the hand-over is due after 3 s; past 60 s the test fails below.
        if ((!handed_over || since_start.elapsed() < 3500) && since_start.elapsed() < 60000) return;
        seen.text = box->text();
        seen.geometry = box->frameGeometry();
        seen.startup_hidden = handed_over;
        ++seen.dialogs;
        box->button(QMessageBox::Ok)->click();
    });
    watcher.start();

    since_start.start();
    Start_Program();
    QTRY_VERIFY_WITH_TIMEOUT(seen.dialogs > 0 && Open_Dialog() == nullptr, 90000);
    watcher.stop();

    // The dialog stood centred on the monitor and carried the system's text.
    QCOMPARE(seen.text, QStringLiteral("Permission denied"));
    QVERIFY2(std::abs(seen.geometry.center().x() - 960) <= 1 &&
                 std::abs(seen.geometry.center().y() - 540) <= 1,
             qPrintable(QStringLiteral("dialog at %1,%2 %3x%4")
                            .arg(seen.geometry.x())
                            .arg(seen.geometry.y())
                            .arg(seen.geometry.width())
                            .arg(seen.geometry.height())));
    QVERIFY(seen.startup_hidden);

    // After the dialog: the start-up screen is gone for good and one window shows.
    QVERIFY(frmStartup_Screen->isHidden());
    const bool connected = kind == File_Kind::Valid_Connected;
    QCOMPARE(frmMain->isVisible(), connected);
    QCOMPARE(frmConnect->isVisible(), !connected);

    if (kind == File_Kind::Empty) {
        // The defaults stay in memory, and the message window tells of the bad file.
        QCOMPARE(Settings_Load_Result, Load_Corrupted);
        QCOMPARE(Settings.Connected, uint8_t(0));
        QCOMPARE(Short_Text(Settings.Machine_Name), std::string());
        QCOMPARE(frmMessage->lbl_Message->text(),
                 QStringLiteral("Corrupted settings data file.\nResetting to defaults"));
    } else {
        // The values read stay in memory, although every save failed.
        QCOMPARE(Settings_Load_Result, Load_Valid);
        QCOMPARE(Short_Text(Settings.Machine_Name), std::string("Mill 7"));
        QCOMPARE(Short_Text(Settings.Destination_Folder_Name), std::string("Jobs"));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(Settings.IP_Octets), 4),
                 QByteArray(reinterpret_cast<const char*>(written.IP_Octets), 4));
        QCOMPARE(Settings.Connected, written.Connected);
        QCOMPARE(frmMain->Edit_ORVEK_Folder->text(), QStringLiteral("Jobs"));
    }

    // Every window's creation ran to its end.
    QCOMPARE(frmConnect->lbl_VersionInfo->text(), Version_Text());
    QCOMPARE(frmConnect->Edit_IP3->text(),
             kind == File_Kind::Empty ? QStringLiteral("0") : QString::number(Controller_N));
    if (connected) {
        QCOMPARE(frmMain->lbl_Machine_Name->text(), QStringLiteral("Mill 7"));
        QCOMPARE(frmMain->pos(), QPoint(300, 200));
        // The link runs: the controller is reached and its status drawn.
        QVERIFY(frmMain->tmr_Get_ORVEK_Info->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(frmMain->lbl_Machine_Status->text(),
                                  QStringLiteral("Machine Stopped"), 20000);
    } else {
        QCOMPARE(frmConnect->Edit_Machine_Name->text(),
                 kind == File_Kind::Empty ? QString() : QStringLiteral("Mill 7"));
        QVERIFY(!frmMain->tmr_Get_ORVEK_Info->isActive());
    }

    // The exit's save fails too; recorded here instead of a dialog at the end of the test.
    QStringList exit_errors;
    Set_Error_Reporter([&exit_errors](const QString& text) { exit_errors << text; });
    Destroy_Windows();
    controller.reset();
    Set_Error_Reporter(nullptr);
    Set_Desktop_Opener(nullptr);
    Set_Current_Screen(nullptr);
    Reset_Link_State();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QDir::setCurrent(old_cwd);
    QCOMPARE(exit_errors, QStringList({QStringLiteral("Permission denied")}));
    QCOMPARE(opened, QList<QUrl>());
}

QTEST_MAIN(Startup_Unwritable_Settings_Test)
#include "startup_unwritable_settings_net_test.moc"
