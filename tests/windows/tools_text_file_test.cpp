// The tools text file: its name, its lines and columns, the date text, and writing into a
// directory that may not take the file.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include "link/link_state.h"
#include "main_window_fixture.h"
#include "settings/settings.h"
#include "support/mouse.h"
#include "windows/desktop_open.h"
#include "windows/error_guard.h"
#include "windows/tools_text_file.h"

namespace {

// A fixed moment and a US English locale make the date line in generated files predictable.
const QDateTime Fixed_Time(QDate(2024, 3, 7), QTime(14, 5, 9));
const QLocale English(QLocale::English, QLocale::UnitedStates);

QByteArray Spaces(int n) {
    return QByteArray(n, ' ');
}

// An unreadable file gives an empty array, which Lines_Of turns into an empty list with a warning,
// so the size checks that follow fail.
QByteArray Read_All(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// The file's lines without their CR LF; fails the test when a line ends otherwise.
QList<QByteArray> Lines_Of(const QByteArray& bytes) {
    // A file that ends in CR LF splits into lines plus one empty last part. For example,
    // "a\r\nb\r\n" gives "a\r", "b\r" and "". An empty file gives one empty part and so an empty
    // list.
    QList<QByteArray> lines = bytes.split('\n');
    if (lines.isEmpty() || !lines.last().isEmpty()) {
        qWarning("the file does not end with a line end");
        return {};
    }
    lines.removeLast();
    for (QByteArray& line : lines) {
        if (!line.endsWith('\r')) {
            qWarning("a line ends without CR LF: %s", line.constData());
            return {};
        }
        line.chop(1);
    }
    return lines;
}

// Tool lines are those between the heading's 8 lines and the 3 closing lines.
QList<QByteArray> Tool_Lines(const QList<QByteArray>& lines) {
    // Fewer than 11 lines means no layout at all. For example, 110 lines give the 99 lines from
    // the ninth on.
    return lines.size() < 11 ? QList<QByteArray>{} : lines.mid(8, lines.size() - 11);
}

} // namespace

class Tools_Text_File_Test : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Saved because some tests change the working directory, and cleanup restores it.
    QString old_cwd_;
    QList<QUrl> opened_;
    QStringList errors_;

    QString Path(const QString& file_name) const { return dir_.filePath(file_name); }

    // Table entries run from 1 to Highest_Tool. Each entry past the given names is "-", and entry
    // 0 is left alone.
    void Set_Tools(int32_t count, const std::vector<std::string>& names) {
        Status.Tool_Count = count;
        for (size_t i = 1; i <= Highest_Tool; ++i)
            Tools_Data[i].Tool_Name = i <= names.size() ? names[i - 1] : "-";
    }

    // Writes the file with the fixed moment and English, then reads it back from the temporary
    // folder under the expected name. A wrong name gives an empty list.
    QList<QByteArray> Generate_And_Read(const QString& file_name) {
        Generate_Tools_Text_File(Fixed_Time, English);
        return Lines_Of(Read_All(Path(file_name)));
    }

  private slots:
    // Settings_Dir points into the temporary folder with a trailing slash, and the desktop opener
    // and error reporter only record what reaches them.
    void init() {
        QVERIFY(dir_.isValid());
        old_cwd_ = QDir::currentPath();
        Reset_Link_State();
        Settings = Settings_Structure{};
        Settings_Dir = QDir(dir_.path()).absolutePath().toStdString() + "/";
        // The main window fills the table with "-" when it is created.
        for (size_t i = 1; i <= Highest_Tool; ++i)
            Tools_Data[i].Tool_Name = "-";
        opened_.clear();
        errors_.clear();
        Set_Desktop_Opener([this](const QUrl& url) { opened_ << url; });
        Set_Error_Reporter([this](const QString& text) { errors_ << text; });
    }

    // The folder is emptied and made again, so that each test starts with no files. The unwritable
    // test depends on this when it checks that nothing was created.
    void cleanup() {
        QDir::setCurrent(old_cwd_);
        Settings_Dir.clear();
        Set_Desktop_Opener(nullptr);
        Set_Error_Reporter(nullptr);
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
    }

    void file_name_data() {
        QTest::addColumn<QByteArray>("machine_name");
        QTest::addColumn<bool>("is_k3");
        QTest::addColumn<int>("serial");
        QTest::addColumn<QByteArray>("expected");
        // A named machine is appended after a dash, and an empty name leaves the whole part out.
        QTest::newRow("named K3") << QByteArray("My Mill") << true << 7000
                                  << QByteArray("ORVEK Tools - K3-7000 - My Mill.txt");
        QTest::newRow("no name") << QByteArray() << false << 5
                                 << QByteArray("ORVEK Tools - K2-5.txt");
        // A negative serial keeps its minus sign after the separating dash.
        QTest::newRow("negative serial")
            << QByteArray("A") << false << -12 << QByteArray("ORVEK Tools - K2--12 - A.txt");
        // Each character a file name cannot hold, and each control character, becomes an
        // underscore.
        QTest::newRow("every forbidden character")
            << QByteArray("a\\b/c:d*e?f\"g<h>i|j\x01k\x1fl\tm") << true << 6001
            << QByteArray("ORVEK Tools - K3-6001 - a_b_c_d_e_f_g_h_i_j_k_l_m.txt");
        // Bytes above ASCII pass through unchanged.
        QTest::newRow("letters beyond ASCII kept")
            << QByteArray("Fr\xc3\xa4se #2 (left)") << true << 6002
            << QByteArray("ORVEK Tools - K3-6002 - Fr\xc3\xa4se #2 (left).txt");
    }
    void file_name() {
        QFETCH(QByteArray, machine_name);
        QFETCH(bool, is_k3);
        QFETCH(int, serial);
        QFETCH(QByteArray, expected);
        QCOMPARE(
            QByteArray::fromStdString(Tools_File_Name(machine_name.toStdString(), is_k3, serial)),
            expected);
    }

    void centring_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("leading_spaces");
        // The counts fit (73 - length) / 2, with halves going to the even neighbour: 21 gives 26,
        // 24 gives 24 and 30 gives 22. From a length of 71 on, one leading space stays.
        QTest::newRow("21") << 21 << 26;
        QTest::newRow("24, half to even below") << 24 << 24;
        QTest::newRow("25") << 25 << 24;
        QTest::newRow("30, half to even above") << 30 << 22;
        QTest::newRow("39") << 39 << 17;
        QTest::newRow("54") << 54 << 10;
        QTest::newRow("70, minus a half to zero") << 70 << 2;
        QTest::newRow("71, negative") << 71 << 1;
        QTest::newRow("100") << 100 << 1;
    }
    void centring() {
        QFETCH(int, length);
        QFETCH(int, leading_spaces);
        // The line is x, then length - 2 dashes, then y, so that both ends of the text can be
        // seen.
        const std::string text = "x" + std::string(static_cast<size_t>(length - 2), '-') + "y";
        QCOMPARE(QByteArray::fromStdString(Centred_Line(text)),
                 Spaces(leading_spaces) + QByteArray::fromStdString(text));
    }

    void date_text_data() {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("expected");
        // The hour is on a 12-hour clock with AM or PM, and the day always has two digits.
        QTest::newRow("afternoon") << Fixed_Time << "07 Mar 2024, at 02:05:09 PM";
        // Hour 0 shows as 12 AM, and noon shows as 12 PM.
        QTest::newRow("midnight") << QDateTime(QDate(2023, 12, 31), QTime(0, 0, 0))
                                  << "31 Dec 2023, at 12:00:00 AM";
        QTest::newRow("noon") << QDateTime(QDate(2024, 1, 1), QTime(12, 0, 0))
                              << "01 Jan 2024, at 12:00:00 PM";
        QTest::newRow("last second of the morning")
            << QDateTime(QDate(2024, 10, 9), QTime(11, 59, 59)) << "09 Oct 2024, at 11:59:59 AM";
        QTest::newRow("late evening")
            << QDateTime(QDate(2024, 2, 29), QTime(23, 7, 0)) << "29 Feb 2024, at 11:07:00 PM";
    }
    void date_text() {
        QFETCH(QDateTime, when);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(Tools_Date_Text(when, English)), expected);
    }

    void date_text_follows_the_locale() {
        const QLocale french(QLocale::French, QLocale::France);
        // Only the short month name comes from the locale. The word "at" and the AM or PM marker
        // stay as in English.
        const QString month = french.monthName(3, QLocale::ShortFormat);
        QVERIFY(month != QStringLiteral("Mar"));
        QCOMPARE(QString::fromStdString(Tools_Date_Text(Fixed_Time, french)),
                 QStringLiteral("07 ") + month + QStringLiteral(" 2024, at 02:05:09 PM"));
    }

    // One file that shows the whole layout: heading, columns for one-, two- and three-digit
    // numbers, a left-out empty name, names of any bytes, and the closing lines.
    void whole_file() {
        Set_Short_Text(Settings.Machine_Name, "My Mill");
        Status.Is_K3 = true;
        Status.Serial = 7000;
        // Index i holds tool i + 1, so index 49 is tool 50, whose empty name drops its line and
        // leaves 99 tool lines.
        std::vector<std::string> names(100, "-");
        names[8] = "Drill 9";
        names[9] = "End mill 10";
        names[49] = ""; // tool 50
        names[98] = "Odd \xff\xfe bytes \xc3\xa9";
        names[99] = "Chamfer 100";
        Set_Tools(100, names);

        const QList<QByteArray> lines = Generate_And_Read("ORVEK Tools - K3-7000 - My Mill.txt");
        QCOMPARE(lines.size(), 8 + 99 + 3);
        QCOMPARE(lines[0], QByteArray(76, '-'));
        // Each heading line is centred: a 31-character line gets (73 - 31) / 2 = 21 spaces.
        QCOMPARE(lines[1], Spaces(21) + "Tools Data for Machine: My Mill");
        QCOMPARE(lines[2], Spaces(24) + "ORVEK Serial No: K3-7000");
        QCOMPARE(lines[3], Spaces(17) + "Created on: 07 Mar 2024, at 02:05:09 PM");
        QCOMPARE(lines[4], QByteArray(76, '-'));
        QCOMPARE(lines[5], QByteArray(" "));
        // The blank line is a single space, and the column heading and rules match the tool lines'
        // columns.
        QCOMPARE(lines[6], QByteArray("TOOL NO.     TOOL NAME"));
        QCOMPARE(lines[7], QByteArray(8, '=') + Spaces(5) + QByteArray(30, '='));

        const QList<QByteArray> tools = Tool_Lines(lines);
        // Three spaces, then the number padded to ten characters, so that each name starts at
        // offset 13.
        QCOMPARE(tools[0], QByteArray("   1         -"));
        QCOMPARE(tools[8], QByteArray("   9         Drill 9"));
        QCOMPARE(tools[9], QByteArray("   10        End mill 10"));
        QCOMPARE(tools[48], QByteArray("   49        -"));
        // The tool line after tool 49 is tool 51, because tool 50 has no name.
        QCOMPARE(tools[49], QByteArray("   51        -"));
        // Bytes of any value are copied into the name column unchanged.
        QCOMPARE(tools[97], QByteArray("   99        Odd \xff\xfe bytes \xc3\xa9"));
        QCOMPARE(tools[98], QByteArray("   100       Chamfer 100"));
        // Every tool line, whatever the number's width, starts its number at offset 3 and its name
        // at offset 13.
        for (const QByteArray& line : tools) {
            QVERIFY2(line.startsWith("   ") && line[3] != ' ', line.constData());
            QVERIFY2(line[12] == ' ' && line[13] != ' ', line.constData());
        }

        QCOMPARE(lines[lines.size() - 3], QByteArray(" "));
        QCOMPARE(lines[lines.size() - 2], QByteArray(" "));
        QCOMPARE(lines.last(), Spaces(25) + "-- MAKE WITH ORVEK --");
        QCOMPARE(lines.last().size(), 46);

        // The finished file is handed to the desktop exactly once, as a local-file URL.
        QCOMPARE(opened_.size(), 1);
        QCOMPARE(opened_[0], QUrl::fromLocalFile(Path("ORVEK Tools - K3-7000 - My Mill.txt")));
        QVERIFY(errors_.isEmpty());
    }

    void tool_lines_data() {
        QTest::addColumn<int>("tool_count");
        QTest::addColumn<QList<QByteArray>>("names"); // entries 1 onward; the rest stay "-"
        QTest::addColumn<QList<QByteArray>>("expected");

        QList<QByteArray> all_named, all_lines;
        for (int i = 1; i <= 40; ++i)
            all_named << "T" + QByteArray::number(i);
        for (int i = 1; i <= 32; ++i)
            all_lines << Spaces(3) + QByteArray::number(i) + Spaces(i < 10 ? 9 : 8) + "T" +
                             QByteArray::number(i);
        // Only the first Tool_Count entries are listed, even when more names are set.
        QTest::newRow("K2 lists 32 of a fuller table") << 32 << all_named << all_lines;

        QList<QByteArray> one_empty = all_named;
        one_empty[4] = "";
        QList<QByteArray> without_5 = all_lines;
        without_5.removeAt(4);
        // An empty name removes that tool's line and leaves the other numbers as they were.
        QTest::newRow("empty name left out") << 32 << one_empty << without_5;

        QList<QByteArray> dashes;
        for (int i = 1; i <= 118; ++i)
            dashes << Spaces(3) + QByteArray::number(i) +
                          Spaces(i < 10    ? 9
                                 : i < 100 ? 8
                                           : 7) +
                          "-";
        // A count past the table's entries is cut to the 118 lines this list holds.
        QTest::newRow("before any read, 118 tools") << 118 << QList<QByteArray>{} << dashes;

        // With no tools, only the heading and the closing lines remain.
        QTest::newRow("no tools") << 0 << all_named << QList<QByteArray>{};
        QTest::newRow("count beyond the table") << 500 << QList<QByteArray>{} << dashes;
    }
    void tool_lines() {
        QFETCH(int, tool_count);
        QFETCH(QList<QByteArray>, names);
        QFETCH(QList<QByteArray>, expected);
        std::vector<std::string> table;
        for (const QByteArray& name : names)
            table.push_back(name.toStdString());
        Set_Tools(tool_count, table);
        // The serial fixes the name that Generate_And_Read looks for.
        Status.Serial = 42;

        const QList<QByteArray> lines = Generate_And_Read("ORVEK Tools - K2-42.txt");
        QCOMPARE(lines.size(), 8 + expected.size() + 3);
        QCOMPARE(Tool_Lines(lines), expected);
    }

    void empty_machine_name() {
        Status.Serial = 5;
        const QList<QByteArray> lines = Generate_And_Read("ORVEK Tools - K2-5.txt");
        QVERIFY(!lines.isEmpty());
        // With no machine name the heading has a different title, and the file name has no name
        // part.
        QCOMPARE(lines[1], Spaces(31) + "TOOLS DATA");
        QCOMPARE(lines[2], Spaces(26) + "ORVEK Serial No: K2-5");
        // The folder must hold only that one file.
        QCOMPARE(QDir(dir_.path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("ORVEK Tools - K2-5.txt")});
    }

    // No Settings_Dir: the file lies in the working directory, whatever the name holds.
    void machine_name_with_separators() {
        Settings_Dir.clear();
        QVERIFY(QDir::setCurrent(dir_.path()));
        // Path separators in the name become underscores in the file name, so the file stays in
        // the working folder. The heading shows the name as given: 34 characters, centred with 20
        // spaces.
        Set_Short_Text(Settings.Machine_Name, "../a:b/c\\d");
        Status.Serial = 1;

        const QList<QByteArray> lines = Generate_And_Read("ORVEK Tools - K2-1 - .._a_b_c_d.txt");
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines[1], Spaces(20) + "Tools Data for Machine: ../a:b/c\\d");
        QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("ORVEK Tools - K2-1 - .._a_b_c_d.txt")});
        QCOMPARE(opened_.size(), 1);
        QCOMPARE(opened_[0], QUrl::fromLocalFile(Path("ORVEK Tools - K2-1 - .._a_b_c_d.txt")));
    }

    // The second file, with fewer tools and an hour later, must replace the first entirely.
    void second_click_replaces_the_file() {
        Status.Serial = 9;
        Set_Tools(118, std::vector<std::string>(118, "a long tool name"));
        Generate_Tools_Text_File(Fixed_Time, English);
        Set_Tools(32, {});
        const QDateTime later = Fixed_Time.addSecs(3600);
        Generate_Tools_Text_File(later, English);

        // The line count and the date line show that nothing of the longer first file remains.
        const QList<QByteArray> lines = Lines_Of(Read_All(Path("ORVEK Tools - K2-9.txt")));
        QCOMPARE(lines.size(), 8 + 32 + 3);
        QCOMPARE(lines[3], Spaces(17) + "Created on: 07 Mar 2024, at 03:05:09 PM");
        QCOMPARE(opened_.size(), 2);
    }

    void unwritable_directory_data() {
        QTest::addColumn<bool>("use_removed_working_dir");
        QTest::newRow("working directory removed") << true;
        QTest::newRow("settings folder missing") << false;
    }
    // In one case the working directory is removed while it is current. In the other, Settings_Dir
    // names a folder that no longer exists.
    void unwritable_directory() {
        QFETCH(bool, use_removed_working_dir);
        Status.Serial = 3;
        const QString gone = Path("gone");
        QVERIFY(QDir().mkpath(gone));
        if (use_removed_working_dir) {
            // Creating a file in a removed directory fails even for root.
            Settings_Dir.clear();
            QVERIFY(QDir::setCurrent(gone));
            QVERIFY(QDir(gone).removeRecursively());
        } else {
            QVERIFY(QDir(gone).removeRecursively());
            Settings_Dir = gone.toStdString() + "/";
        }

        // Creating the file fails, and the test goes on to check that nothing appeared and no
        // error was shown.
        Generate_Tools_Text_File(Fixed_Time, English);

        // The working directory is restored before checking, because the removed one cannot be
        // listed.
        QDir::setCurrent(old_cwd_);
        QVERIFY(!QFileInfo::exists(gone));
        QVERIFY(QDir(dir_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        QVERIFY(errors_.isEmpty());
        QCOMPARE(opened_.size(), 1); // the open request goes out all the same, and fails quietly
    }

    // The panel's button: the file in the working folder, dated now in the user's month names,
    // handed to the desktop, and no message.
    void button_click() {
        // A whole main window is built, and its message is hidden so that the end can tell whether
        // the click showed one.
        Main_Window_Fixture window;
        window.Message().hide();
        Set_Short_Text(Settings.Machine_Name, "Mill");
        Status.Is_K3 = true;
        Status.Serial = 6100;
        Status.Tool_Count = 32;

        // The clock is read before and after the click, so that the date line matches one of them
        // even across a change of second.
        const QDateTime before = QDateTime::currentDateTime();
        mouse::Click(window.Main().Img_Generate_Text_File);
        const QDateTime after = QDateTime::currentDateTime();

        const QString file =
            QDir::current().filePath(QStringLiteral("ORVEK Tools - K3-6100 - Mill.txt"));
        const QList<QByteArray> lines = Lines_Of(Read_All(file));
        QCOMPARE(lines.size(), 8 + 32 + 3);
        QCOMPARE(Tool_Lines(lines)[31], QByteArray("   32        -"));
        // The expected date line uses the system locale, as the button does.
        const auto dated = [](const QDateTime& when) {
            return QByteArray::fromStdString(
                Centred_Line("Created on: " + Tools_Date_Text(when, QLocale::system())));
        };
        QVERIFY2(lines[3] == dated(before) || lines[3] == dated(after), lines[3].constData());
        // The desktop gets the file's absolute path, and only that one URL.
        QCOMPARE(window.Opened,
                 QList<QUrl>{QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath())});
        QVERIFY(!window.Message().isVisible());
        QVERIFY(window.Errors.isEmpty());
    }
};

// Creates the application and runs each private slot, with the _data slots supplying rows.
QTEST_MAIN(Tools_Text_File_Test)
#include "tools_text_file_test.moc"
