// The message window: the settings-load messages, placement over the main window, replacing
// texts, OK, the folder drop and the settings icon's prompt.
#include <QLabel>
#include <QMimeData>
#include <QtTest>
#include <memory>

#include "settings/settings.h"
#include "tests/windows/support/mouse.h"
#include "tests/windows/support/window_fixture.h"
#include "windows/main_window.h"
#include "windows/message_window.h"

class Message_Window_Test : public QObject {
    Q_OBJECT
    std::unique_ptr<Window_Fixture> f;

    // Drops the paths on the message window as the desktop would.
    static void Drop(const QStringList& paths) {
        // Each path becomes a file URL, as a desktop drag supplies it.
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        QMimeData data;
        data.setUrls(urls);
        const QPointF at(20, 20);
        // The window has to accept the drag-enter event, or a desktop drag could not drop on it.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frmMessage, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frmMessage, &drop);
    }

  private slots:
    // Each row gets a fresh fixture and starts the windows itself.
    void init() { f = std::make_unique<Window_Fixture>(); }
    void cleanup() { f.reset(); }

    void settings_load_result_is_shown_at_start_data();
    void settings_load_result_is_shown_at_start();
    void placed_over_the_main_window_data();
    void placed_over_the_main_window();
    void later_message_replaces_the_text_where_the_window_stands();
    void after_ok_the_next_message_is_centred_anew();
    void folder_drop_maps_the_first_path_data();
    void folder_drop_maps_the_first_path();
    void folder_drop_save_failure_keeps_the_mapping_in_memory();
    void settings_icon_prompts_for_a_folder();
};

void Message_Window_Test::settings_load_result_is_shown_at_start_data() {
    QTest::addColumn<QByteArray>("file"); // "none": no settings file
    QTest::addColumn<QString>("message");
    QTest::newRow("no file") << QByteArray("none")
                             << "Settings data file not found.\nResetting to defaults";
    // A file one byte shorter than the 4180 bytes of the checksum row is reported as corrupted.
    QTest::newRow("short file") << QByteArray(4179, '\0')
                                << "Corrupted settings data file.\nResetting to defaults";
    QByteArray bad(4180, '\0');
    // Changing one byte makes the stored checksum disagree with the contents.
    bad[100] = 1;
    QTest::newRow("checksum mismatch")
        << bad << "Corrupted settings data file.\nResetting to defaults";
    // A valid file shows no message at start.
    QTest::newRow("valid file") << QByteArray("valid") << QString();
}

void Message_Window_Test::settings_load_result_is_shown_at_start() {
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    if (file == "valid")
        f->Write_Settings();
    else if (file != "none")
        f->Write_File(file);
    f->Start();

    // An empty expected message means the window has to stay hidden.
    if (message.isEmpty()) {
        QVERIFY(frmMessage->isHidden());
        return;
    }
    QVERIFY(!frmMessage->isHidden());
    QCOMPARE(frmMessage->lbl_Message->text(), message);
    QCOMPARE(frmMessage->lbl_Message->textFormat(), Qt::PlainText);
    // Defaults on 1920 × 1080 put the main window at 692, 105; the message lies over it.
    QCOMPARE(frmMain->pos(), QPoint(692, 105));
    // The message is placed 18 pixels left of the main window and 146 below its top, which is (435
    // − 143) / 2.
    QCOMPARE(frmMessage->pos(), QPoint(692 - 18, 105 + 146));
    QCOMPARE(frmMessage->size(), QSize(303, 143));
}

void Message_Window_Test::placed_over_the_main_window_data() {
    QTest::addColumn<bool>("open");
    QTest::addColumn<QPoint>("expected");
    // 134 − 151.5 = −17.5 rounds to −18; 268 − 151.5 = 116.5 rounds to 116 (halves to even).
    QTest::newRow("268 wide") << false << QPoint(82, 246);
    QTest::newRow("536 wide") << true << QPoint(216, 246);
}

void Message_Window_Test::placed_over_the_main_window() {
    QFETCH(bool, open);
    QFETCH(QPoint, expected);
    f->Write_Settings([&](Settings_Structure& s) { s.Tools_Panel_Open = open; });
    f->Start();
    QCOMPARE(frmMain->geometry(), QRect(100, 100, open ? 536 : 268, 435));
    Show_Message(QStringLiteral("ERROR: No response from ORVEK"));
    QCOMPARE(frmMessage->pos(), expected);
}

void Message_Window_Test::later_message_replaces_the_text_where_the_window_stands() {
    f->Write_Settings();
    f->Start();
    Show_Message(QStringLiteral("first"));
    const QPoint placed = frmMessage->pos();
    // Moving the main window while the message is shown does not move the message.
    frmMain->Place->Move_To(QPoint(400, 300));
    Show_Message(QStringLiteral("<b>second</b>"));
    QCOMPARE(frmMessage->lbl_Message->text(), QString("<b>second</b>"));
    // The second text is shown as plain text, so the markup shows literally.
    QCOMPARE(frmMessage->lbl_Message->textFormat(), Qt::PlainText);
    QCOMPARE(frmMessage->pos(), placed);
    mouse::Click(frmMessage->Img_Button_OK);
    QVERIFY(frmMessage->isHidden());
    // The text stays until the next message.
    QCOMPARE(frmMessage->lbl_Message->text(), QString("<b>second</b>"));
}

void Message_Window_Test::after_ok_the_next_message_is_centred_anew() {
    f->Write_Settings();
    f->Start();
    Show_Message(QStringLiteral("first"));
    mouse::Click(frmMessage->Img_Button_OK);
    // After OK hides the window, the main window is moved.
    frmMain->Place->Move_To(QPoint(400, 300));
    Show_Message(QStringLiteral("again"));
    QVERIFY(!frmMessage->isHidden());
    // The next message is placed again over the moved main window: 400 − 18, 300 + 146.
    QCOMPARE(frmMessage->pos(), QPoint(400 - 18, 300 + 146));
}

void Message_Window_Test::folder_drop_maps_the_first_path_data() {
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("three folders")
        << QStringList({"/jobs/mill", "/jobs/lathe", "/tmp"}) << QByteArray("/jobs/mill");
    QTest::newRow("a file") << QStringList({"/jobs/part.nc"}) << QByteArray("/jobs/part.nc");
    QTest::newRow("a root") << QStringList({"/"}) << QByteArray("/");
    const QString long_path = QStringLiteral("/") + QString(5000, 'p');
    // A path is stored up to 4094 bytes.
    QTest::newRow("longer than 4094 bytes")
        << QStringList({long_path}) << long_path.toUtf8().left(4094);
    // 4093 ASCII bytes and a three-byte character: the character is not split.
    const QString wide = QStringLiteral("/") + QString(4092, 'w') + QStringLiteral("\u20ac/x");
    // The path has 4093 ASCII bytes, and the euro sign's three bytes would reach byte 4096, so the
    // whole character is left out.
    QTest::newRow("a character across byte 4094")
        << QStringList({wide}) << (QStringLiteral("/") + QString(4092, 'w')).toUtf8();
}

void Message_Window_Test::folder_drop_maps_the_first_path() {
    QFETCH(QStringList, paths);
    QFETCH(QByteArray, stored);
    // A full 4094-byte old path makes sure that a shorter new path clears the old tail.
    f->Write_Settings([](Settings_Structure&) { Set_Mapped_Folder(std::string(4094, 'o')); });
    f->Start();
    Show_Message(QStringLiteral("ERROR: No response from ORVEK"));
    // The count is reset after the message is shown, so only the drop's save is counted.
    f->Saves = 0;
    Drop(paths);

    QCOMPARE(QByteArray::fromStdString(Mapped_Folder_Text()), stored);
    const Settings_Structure saved = f->Saved();
    // The field is read as raw bytes to check that the rest of it is zeroed.
    const auto* field = reinterpret_cast<const char*>(saved.Mapped_Folder_Path);
    QCOMPARE(QByteArray(field, stored.size()), stored);
    // The rest of the field, the old path's tail included, is zero.
    for (size_t i = static_cast<size_t>(stored.size()); i < Mapped_Path_Field_Size; ++i)
        QVERIFY(field[i] == 0);
    // One drop causes one save.
    QCOMPARE(f->Saves, 1);
    // The message shows the stored path, already cut.
    QCOMPARE(frmMessage->lbl_Message->text(),
             QStringLiteral("Mapped folder\n") + QString::fromUtf8(stored));
    QVERIFY(!frmMessage->isHidden());
}

void Message_Window_Test::folder_drop_save_failure_keeps_the_mapping_in_memory() {
    f->Write_Settings();
    f->Start();
    Show_Message(QStringLiteral("Drag and drop the folder to map"));
    // With saves failing, the drop still maps the folder in memory and still shows the mapped
    // path, and the error is reported once.
    f->Fail_Saves(true);
    Drop({QStringLiteral("/jobs")});
    QCOMPARE(f->Errors, QStringList({"disk full"}));
    QCOMPARE(Mapped_Folder_Text(), "/jobs");
    QCOMPARE(frmMessage->lbl_Message->text(), QString("Mapped folder\n/jobs"));
}

void Message_Window_Test::settings_icon_prompts_for_a_folder() {
    f->Write_Settings([](Settings_Structure&) { Set_Mapped_Folder("/jobs"); });
    f->Start();
    QVERIFY(frmMessage->isHidden());
    // Clicking the settings icon shows the prompt to drop a folder.
    mouse::Click(frmMain->Img_Settings_ICON);
    QVERIFY(!frmMessage->isHidden());
    QCOMPARE(frmMessage->lbl_Message->text(), QString("Drag and drop the folder to map"));
    mouse::Click(frmMessage->Img_Button_OK);
    QVERIFY(frmMessage->isHidden());
    // OK only hides the prompt and leaves the mapped folder as it was.
    QCOMPARE(Mapped_Folder_Text(), "/jobs");
}

QTEST_MAIN(Message_Window_Test)
#include "message_window_test.moc"
