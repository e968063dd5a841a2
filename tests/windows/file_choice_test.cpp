// The G-code file choice: which dropped names are taken, what the record and the file line
// show afterwards, the limits of the path field, and which drops reach the handler at all.

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <memory>

#include "link/link_state.h"
#include "link/transfer.h"
#include "settings/settings.h"
#include "tests/windows/support/e2e.h"
#include "windows/colours.h"
#include "windows/error_guard.h"
#include "windows/main_window.h"
#include "tests/windows/support/lone_main_window.h"
#include "windows/scaling.h"

namespace {

// A path of exactly n bytes (in UTF-8) that ends in "/part.nc"; where wide is set, the folder's
// name is made of two-byte characters, so the path has far fewer characters than bytes.
QString Path_Of_Bytes(int n, bool wide = false) {
    const QString tail = QStringLiteral("/part.nc");
    // One byte goes to the leading slash and eight to "/part.nc". For n = 4094 the head is 4085
    // bytes: in the wide form that is 2042 "é" (4084 bytes) plus one "d", for 4094 bytes in all.
    const int head_bytes = n - static_cast<int>(tail.size()) - 1;
    // For n = 4096 wide, the head is 2043 "é" and one "d", so the path is 2053 characters long but
    // 4096 bytes.
    const QString head =
        wide ? QString(head_bytes / 2, QChar(0x00E9)) + QString(head_bytes % 2, QLatin1Char('d'))
             : QString(head_bytes, QLatin1Char('d'));
    return QLatin1Char('/') + head + tail;
}

// True when every byte from the given index to the end of the field is zero; an index of 0 checks
// the whole field.
bool Field_Is_Zero_From(const std::array<char, Path_Field_Size>& field, size_t from) {
    return std::all_of(field.begin() + static_cast<std::ptrdiff_t>(from), field.end(),
                       [](char c) { return c == 0; });
}

} // namespace

// Each slot gets a freshly opened main window through init and closes it in cleanup, so choices do
// not carry from one slot to the next except through the global NCFile record.
class File_Choice_Test : public QObject, Lone_Main_Window {
    Q_OBJECT

    int File_Line_Height() const { return Scaled_Label_Height(w_->Ppi, 20); }

    // An accepted choice that a later drop replaces or clears.
    void Choose_Earlier() {
        w_->FormDropFiles({QStringLiteral("/jobs/EARLIER.nc")});
        QVERIFY(NCFile.Chosen);
        QCOMPARE(NCFile.Base_Name, std::string("EARLIER"));
    }

    // A refusal clears Chosen and the whole path field and puts the reason, in red, on the file
    // line, but it leaves Base_Name as it was.
    void Verify_Refused(const QString& text) {
        QVERIFY(!NCFile.Chosen);
        QCOMPARE(QString::fromStdString(NCFile.File_Name), text);
        QVERIFY(Field_Is_Zero_From(NCFile.Full_Path, 0));
        // The base name of the earlier choice stays.
        QCOMPARE(NCFile.Base_Name, std::string("EARLIER"));
        QCOMPARE(w_->lbl_NC_File_Name->text(), text);
        QCOMPARE(Text_Colour(w_->lbl_NC_File_Name), Colour_Red);
        QCOMPARE(w_->lbl_NC_File_Name->height(), File_Line_Height());
    }

  private slots:
    void init() { Open_Window(); }

    void cleanup() { Close_Window(); }

    void accepted_names_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("file_name");
        QTest::addColumn<QString>("base_name");
        QTest::newRow("capital extension") << "/home/op/PROGRAM.NC"
                                           << "PROGRAM.NC"
                                           << "PROGRAM";
        QTest::newRow("gcode") << "/home/op/part.gcode"
                               << "part.gcode"
                               << "part";
        QTest::newRow("txt, no folder") << "part.txt"
                                        << "part.txt"
                                        << "part";
        QTest::newRow("mixed case") << "/jobs/Face.WiZ"
                                    << "Face.WiZ"
                                    << "Face";
        QTest::newRow("backslashes") << "C:\\Jobs\\Mill\\Face.Tap"
                                     << "Face.Tap"
                                     << "Face";
        QTest::newRow("drive colon") << "D:Face.ngc"
                                     << "Face.ngc"
                                     << "Face";
        QTest::newRow("dots in folder and name") << "/jobs/v1.2/part.v3.cnc"
                                                 << "part.v3.cnc"
                                                 << "part.v3";
        // Only a last dot that begins the name leaves it without extension.
        QTest::newRow("two leading dots") << "/jobs/..nc"
                                          << "..nc"
                                          << ".";
        QTest::newRow("non-ASCII name") << "/jobs/Fräse Ü.eia"
                                        << "Fräse Ü.eia"
                                        << "Fräse Ü";
    }
    void accepted_names() {
        QFETCH(QString, path);
        QFETCH(QString, file_name);
        QFETCH(QString, base_name);
        // A longer earlier path: the new one must not leave its tail behind.
        Set_Path_Field(NCFile.Full_Path, std::string(4000, 'x'));

        // Dropped as a plain path through the handler, not through a drag, so the file need not
        // exist.
        w_->FormDropFiles({path});

        const std::string bytes = path.toStdString();
        QVERIFY(NCFile.Chosen);
        QCOMPARE(QString::fromStdString(NCFile.File_Name), file_name);
        QCOMPARE(QString::fromStdString(NCFile.Base_Name), base_name);
        // The field holds the UTF-8 bytes of the path, so the non-ASCII row checks bytes, not
        // characters.
        QCOMPARE(Path_Field_Text(NCFile.Full_Path), bytes);
        QVERIFY(Field_Is_Zero_From(NCFile.Full_Path, bytes.size()));
        QCOMPARE(w_->lbl_NC_File_Name->text(), file_name);
        QCOMPARE(Text_Colour(w_->lbl_NC_File_Name), Colour_Light_Blue);
        QCOMPARE(w_->lbl_NC_File_Name->height(), File_Line_Height());
    }

    void refused_names_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("second extension") << "/jobs/part.gcode.bak";
        QTest::newRow("no extension") << "/jobs/part";
        QTest::newRow("only a dot and nc") << "/jobs/.nc";
        QTest::newRow("trailing dot") << "/jobs/part.";
        // The only dot is in the folder, so the name itself has no extension.
        QTest::newRow("extension on the folder only") << "C:\\jobs.nc\\part";
        QTest::newRow("near miss") << "/jobs/part.gcod";
        // An empty string is refused like any other name without an accepted extension.
        QTest::newRow("empty") << "";
    }
    void refused_names() {
        QFETCH(QString, path);
        Choose_Earlier();
        w_->FormDropFiles({path});
        Verify_Refused(QStringLiteral("Not a gcode file"));

        // With the choice cleared the send button asks for a file and starts nothing.
        w_->Img_Send_File_ConnectClick();
        QCOMPARE(w_->lbl_NC_File_Name->text(), QStringLiteral("Drop gcode file first"));
        QCOMPARE(Text_Colour(w_->lbl_NC_File_Name), Colour_Red);
        // The state staying connected shows that no transfer was started.
        QCOMPARE(Status.State.load(), State_Connected);
    }

    void only_the_first_file_counts_data() {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<bool>("accepted");
        // Only the first path is looked at: a .txt first is taken even with a .nc later, and a
        // .bak first is refused even with a .nc after it.
        QTest::newRow("first taken")
            << QStringList{"/jobs/a.txt", "/jobs/b.bak", "/jobs/c.nc"} << true;
        QTest::newRow("first refused") << QStringList{"/jobs/b.bak", "/jobs/a.nc"} << false;
    }
    void only_the_first_file_counts() {
        QFETCH(QStringList, paths);
        QFETCH(bool, accepted);
        Choose_Earlier();
        w_->FormDropFiles(paths);
        if (!accepted) {
            Verify_Refused(QStringLiteral("Not a gcode file"));
            return;
        }
        QVERIFY(NCFile.Chosen);
        QCOMPARE(NCFile.File_Name, std::string("a.txt"));
        QCOMPARE(Path_Field_Text(NCFile.Full_Path), std::string("/jobs/a.txt"));
        QCOMPARE(w_->lbl_NC_File_Name->text(), QStringLiteral("a.txt"));
    }

    void drop_while_sending_changes_nothing() {
        Choose_Earlier();
        w_->lbl_NC_File_Sent_Time->setText(QStringLiteral("Estimated transfer time 1 min"));
        // The whole record is copied so each field can be compared after every drop.
        const NC_File_To_Send_Structure before = NCFile;
        // The state is set directly; no transfer is running.
        Status.State = State_Sending;

        for (const QString& path : {QStringLiteral("/jobs/other.nc"),
                                    QStringLiteral("/jobs/other.bak"), Path_Of_Bytes(5000)}) {
            w_->FormDropFiles({path});
            QVERIFY(NCFile.Chosen);
            QCOMPARE(NCFile.File_Name, before.File_Name);
            QCOMPARE(NCFile.Base_Name, before.Base_Name);
            QVERIFY(NCFile.Full_Path == before.Full_Path);
            QCOMPARE(w_->lbl_NC_File_Name->text(), QStringLiteral("EARLIER.nc"));
            QCOMPARE(Text_Colour(w_->lbl_NC_File_Name), Colour_Light_Blue);
            // The estimate line is left alone too, so a drop while sending does not stop or hide
            // it.
            QCOMPARE(w_->lbl_NC_File_Sent_Time->text(),
                     QStringLiteral("Estimated transfer time 1 min"));
        }
    }

    // The sending thread reads the chosen file until it ends, even when a late reply has moved
    // the state away from sending: the choice must not change under it.
    void drop_while_the_sending_thread_runs_changes_nothing() {
        const QString path = QDir(dir_.path()).filePath(QStringLiteral("RUNNING.nc"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("G0 X0\n");
        file.close();
        w_->FormDropFiles({path});
        QVERIFY(NCFile.Chosen);
        const NC_File_To_Send_Structure before = NCFile;

        // No controller answers: the thread waits for the begin reply.
        Send_File_Click();
        // The thread exists and is still running, waiting for a reply that never comes.
        QVERIFY(Send_NC_File_Thread && !Send_NC_File_Thread->Finished());
        // The state leaves sending, as a late reply would, while the thread keeps running.
        Status.State = State_Info_Received;

        // The drop is still ignored, because the thread is alive even though the state is no
        // longer sending.
        w_->FormDropFiles({QStringLiteral("/jobs/other.nc")});
        QCOMPARE(NCFile.File_Name, before.File_Name);
        QVERIFY(NCFile.Full_Path == before.Full_Path);

        // The stop is requested before waiting, because otherwise the thread would still be
        // waiting for the begin reply.
        Send_NC_File_Thread->Request_Stop();
        Send_NC_File_Thread->Wait();
        Send_NC_File_Thread.reset();
        // Once the thread object is reset, the same drop is taken.
        w_->FormDropFiles({QStringLiteral("/jobs/other.nc")});
        QCOMPARE(NCFile.File_Name, std::string("other.nc"));
    }

    void path_length_limit_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("4094 bytes") << Path_Of_Bytes(4094) << true;
        QTest::newRow("4094 bytes, two-byte characters") << Path_Of_Bytes(4094, true) << true;
        // 4095 single-byte characters are refused, so 4094 bytes is the longest path accepted.
        QTest::newRow("4095 bytes") << Path_Of_Bytes(4095) << false;
        // Fewer than 4094 characters, but more than 4094 bytes.
        QTest::newRow("4096 bytes, two-byte characters") << Path_Of_Bytes(4096, true) << false;
    }
    void path_length_limit() {
        QFETCH(QString, path);
        QFETCH(bool, accepted);
        Choose_Earlier();
        w_->FormDropFiles({path});
        if (!accepted) {
            Verify_Refused(QStringLiteral("Path too long"));
            return;
        }
        const std::string bytes = path.toStdString();
        QCOMPARE(static_cast<int>(bytes.size()), 4094);
        QVERIFY(NCFile.Chosen);
        QCOMPARE(Path_Field_Text(NCFile.Full_Path), bytes);
        // The byte after the last path byte is zero, so a 4094-byte path still ends in a
        // terminator inside the field.
        QCOMPARE(NCFile.Full_Path[4094], '\0');
        QCOMPARE(NCFile.File_Name, std::string("part.nc"));
    }

    void drop_while_connecting_shows_the_name() {
        Status.State = State_Connecting;
        // The connecting text makes the file line taller; a drop while connecting puts back the
        // one-line height and the name, and leaves the state as it was.
        w_->Show_Connecting_File_Line("127.0.0.1");
        QCOMPARE(w_->lbl_NC_File_Name->height(), Scaled_Label_Height(w_->Ppi, 30));

        w_->FormDropFiles({QStringLiteral("/jobs/PROGRAM.NC")});

        QVERIFY(NCFile.Chosen);
        QCOMPARE(w_->lbl_NC_File_Name->text(), QStringLiteral("PROGRAM.NC"));
        QCOMPARE(w_->lbl_NC_File_Name->height(), File_Line_Height());
        QCOMPARE(Status.State.load(), State_Connecting);
    }

    // Drags as the desktop delivers them, onto the window and onto controls that lie on it.
    void desktop_drops_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("allowed");
        // Four targets, each with drops allowed and refused, give eight rows.
        for (const char* target : {"window", "drop zone", "file line", "folder box"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, allowed").arg(target)))
                << QString::fromLatin1(target) << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, refused").arg(target)))
                << QString::fromLatin1(target) << false;
        }
    }
    void desktop_drops() {
        QFETCH(QString, target);
        QFETCH(bool, allowed);
        const QMap<QString, QWidget*> targets{{"window", w_.get()},
                                              {"drop zone", w_->Img_Drop_NC_File},
                                              {"file line", w_->lbl_NC_File_Name},
                                              {"folder box", w_->Edit_ORVEK_Folder}};
        // value() returns a null pointer for a name missing from the map, and the QVERIFY catches
        // it.
        QWidget* widget = targets.value(target);
        QVERIFY(widget);
        w_->Edit_ORVEK_Folder->setText(QStringLiteral("JOBS"));
        // With AllowDropFiles false the drag is not entered at all, on the window or on any
        // control lying on it.
        w_->AllowDropFiles = allowed;

        // Two files are dragged; only the first, in the temporary directory, is expected to become
        // the choice.
        const bool entered = Drag_And_Drop(
            widget, QStringList{dir_.filePath(QStringLiteral("PROGRAM.NC")), "/jobs/b.txt"});

        QCOMPARE(entered, allowed);
        QCOMPARE(NCFile.Chosen, allowed);
        // The file line is empty after Open_Window, and a refused drag leaves it so.
        QCOMPARE(w_->lbl_NC_File_Name->text(), allowed ? QStringLiteral("PROGRAM.NC") : QString());
        if (allowed) {
            QCOMPARE(QString::fromStdString(Path_Field_Text(NCFile.Full_Path)),
                     dir_.filePath(QStringLiteral("PROGRAM.NC")));
        }
        // The folder box never takes a dropped file as text.
        QCOMPARE(w_->Edit_ORVEK_Folder->text(), QStringLiteral("JOBS"));
    }

    void drags_without_local_files_are_refused() {
        // A remote URL carries no local file, so the drag is refused at entry even with drops
        // allowed.
        const bool entered = Drag_And_Drop(
            w_.get(), QList<QUrl>{QUrl(QStringLiteral("https://example.invalid/part.nc"))});
        QVERIFY(!entered);
        QVERIFY(!NCFile.Chosen);
        QCOMPARE(w_->lbl_NC_File_Name->text(), QString());
    }
};

QTEST_MAIN(File_Choice_Test)
#include "file_choice_test.moc"
