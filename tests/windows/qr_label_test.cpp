// The QR label: which files lie inside the mapped folder, the relative path, the symbol's
// placement, the drawn and saved bitmap (read back by an independent decoder), and the
// click's messages and failures.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>
#include <stdexcept>

#include "link/link_state.h"
#include "main_window_fixture.h"
#include "settings/settings.h"
#include "support/mouse.h"
#include "windows/error_guard.h"
#include "windows/qr_label.h"

namespace {

// Tests the QR label feature from its pure helpers up to the main window's icon: the path field's
// length, whether and how a chosen file's path lies under the mapped folder, the label file's
// name, the symbol's placement, the drawn 300 x 450 image, the saved bitmap and finally the click.
// Each test runs with a fresh temporary folder as its working folder, reset link state and default
// settings, and errors collected into errors_ instead of shown in dialogs. Saved bitmaps are read
// back by the external zbarimg tool, so initTestCase stops the run without it. Frame_Orange is the
// exact colour the frame's pixels must have.
const QColor Frame_Orange(240, 124, 0);

// A whole path field: the text, then NUL bytes to 4095 (no NUL when the text fills it).
std::string Field(const std::string& text) {
    // The field is padded with NULs to Path_Field_Size; the replace copies at most the field's
    // size, so a text as long as the field leaves no NUL and a longer text is cut.
    std::string field(Path_Field_Size, '\0');
    field.replace(0, std::min(text.size(), field.size()), text.substr(0, field.size()));
    return field;
}

bool Is_Black(const QImage& image, int x, int y) {
    return image.pixelColor(x, y) == Qt::black;
}
bool Is_White(const QImage& image, int x, int y) {
    return image.pixelColor(x, y) == Qt::white;
}

// bottom() and right() of a QRect are its last row and column, hence the inclusive bounds; a
// rectangle of zero width or height runs no loop and counts as white.
bool Area_Is_White(const QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (!Is_White(image, x, y)) return false;
    return true;
}

// The text that an independent decoder reads from the image file.
QByteArray Decode(const QString& image_file) {
    // Runs synchronously: --raw prints only the decoded data and -q silences the status lines, so
    // standard output is the symbol's content plus one trailing newline, which is chopped below.
    QProcess zbar;
    // -Sbinary: the symbol's bytes as they are, without the decoder's guess at a character set.
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"),
                                           QStringLiteral("-Sbinary"), image_file});
    // If zbarimg fails to start or takes more than 30 s, the marker text comes back and shows up
    // as the mismatch in the comparison.
    if (!zbar.waitForFinished(30000)) return "<zbarimg did not finish>";
    QByteArray out = zbar.readAllStandardOutput();
    if (out.endsWith('\n')) out.chop(1);
    return out;
}

} // namespace

// Every slot runs between init and cleanup; dir_ lives for the whole run, so cleanup must leave it
// existing and empty.
class Qr_Label_Test : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString old_cwd_;
    QStringList errors_;

    // The absolute temporary folder without a trailing separator; callers append "/name".
    std::string Dir() const { return QDir(dir_.path()).absolutePath().toStdString(); }

    // Fills the global chosen-file record that Make_QR_Label reads: it is marked chosen, and the
    // full path is written into its fixed-size field.
    void Choose(const std::string& full_path, const std::string& file_name,
                const std::string& base_name) {
        NCFile.Chosen = true;
        NCFile.File_Name = file_name;
        NCFile.Base_Name = base_name;
        Set_Path_Field(NCFile.Full_Path, full_path);
    }

    // The click as the window runs it: the message only when the work went through.
    std::optional<QString> Click() {
        // Stays empty both when Make_QR_Label returns no message and when the guard stops an
        // exception before the assignment; errors_ tells the two apart.
        std::optional<QString> message;
        Guarded(nullptr, [&] { message = Make_QR_Label(); });
        return message;
    }

  private slots:
    // Fails before any test runs when zbarimg is not on the PATH, since the decode checks depend
    // on it.
    void initTestCase() {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty(),
                 "zbarimg (Debian zbar-tools) is needed to read the symbols back");
    }

    void init() {
        QVERIFY(dir_.isValid());
        // The old working folder is kept so cleanup can restore it; relative file operations in
        // the test land in the temporary folder.
        old_cwd_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_.path()));
        // Fresh link state and default settings, with the settings folder inside the temporary
        // folder so any settings write stays there.
        Reset_Link_State();
        Settings = Settings_Structure{};
        Settings_Dir = Dir() + "/";
        errors_.clear();
        // Reported errors are collected so that tests can count them and read their text, instead
        // of opening dialogs.
        Set_Error_Reporter([this](const QString& text) { errors_ << text; });
    }

    void cleanup() {
        // The working folder is restored before the temporary folder is removed; mkpath recreates
        // it because removeRecursively deletes the folder itself too.
        QDir::setCurrent(old_cwd_);
        Settings_Dir.clear();
        Set_Error_Reporter(nullptr);
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
    }

    // The expected value is the offset one past the first NUL, that is the text's length plus one;
    // a field of 4095 bytes with no NUL gives 4096, as if a NUL followed it.
    void path_length_plus_one_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty") << QByteArray() << 1;
        QTest::newRow("short") << QByteArray("C:\\Jobs") << 8;
        QTest::newRow("longest path") << QByteArray(4094, 'a') << 4095;
        QTest::newRow("no NUL in the field") << QByteArray(4095, 'a') << 4096;
    }
    void path_length_plus_one() {
        QFETCH(QByteArray, text);
        QFETCH(int, expected);
        QCOMPARE(Path_Length_Plus_One(Field(text.toStdString())), expected);
    }

    // A path is inside only when the mapped text is a byte-exact prefix followed by a separator,
    // or when the mapped text ends in one. The relative part keeps its leading separator
    // otherwise, has every slash turned into a backslash and is cut to 255 bytes. Example:
    // /tmp/x/Jobs with /tmp/x/Jobs/P1/part.nc gives \P1\part.nc, while /tmp/x/Jobs2/a.nc fails
    // because the byte after the prefix is '2'.
    void mapped_folder_data() {
        QTest::addColumn<QByteArray>("mapped");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("inside");
        QTest::addColumn<QByteArray>("relative");

        QTest::newRow("linux folder")
            << QByteArray("/tmp/x/Jobs") << QByteArray("/tmp/x/Jobs/P1/part.nc") << true
            << QByteArray("\\P1\\part.nc");
        QTest::newRow("windows folder")
            << QByteArray("C:\\Jobs") << QByteArray("C:\\Jobs\\P1\\part.nc") << true
            << QByteArray("\\P1\\part.nc");
        QTest::newRow("mixed separators")
            << QByteArray("C:\\Jobs") << QByteArray("C:\\Jobs/P1/a.nc") << true
            << QByteArray("\\P1\\a.nc");
        QTest::newRow("sibling with a longer name")
            << QByteArray("/tmp/x/Jobs") << QByteArray("/tmp/x/Jobs2/a.nc") << false
            << QByteArray();
        QTest::newRow("windows sibling")
            << QByteArray("C:\\Jobs") << QByteArray("C:\\Jobs2\\a.nc") << false << QByteArray();
        QTest::newRow("letter case differs")
            << QByteArray("c:\\jobs") << QByteArray("C:\\Jobs\\a.nc") << false << QByteArray();
        QTest::newRow("other folder")
            << QByteArray("/srv/a") << QByteArray("/tmp/a/b.nc") << false << QByteArray();
        QTest::newRow("mapped longer than the path")
            << QByteArray("/tmp/x/a.nc/b") << QByteArray("/tmp/x/a.nc") << false << QByteArray();
        QTest::newRow("linux root")
            << QByteArray("/") << QByteArray("/tmp/a.nc") << true << QByteArray("tmp\\a.nc");
        QTest::newRow("drive root")
            << QByteArray("C:\\") << QByteArray("C:\\a.nc") << true << QByteArray("a.nc");
        QTest::newRow("folder ending in a separator")
            << QByteArray("/tmp/x/") << QByteArray("/tmp/x/sub/a.nc") << true
            << QByteArray("sub\\a.nc");
        QTest::newRow("nothing mapped")
            << QByteArray() << QByteArray("C:\\Jobs\\a.nc") << true << QByteArray("C:\\Jobs\\a.nc");
        QTest::newRow("the file itself mapped")
            << QByteArray("/tmp/x/a.nc") << QByteArray("/tmp/x/a.nc") << true << QByteArray();
        QTest::newRow("bytes beyond ASCII")
            << QByteArray("/tmp/Fr\xc3\xa4se") << QByteArray("/tmp/Fr\xc3\xa4se/T\xc3\xa9il.nc")
            << true << QByteArray("\\T\xc3\xa9il.nc");

        // A backslash plus 254 bytes is exactly 255 and stays whole; one byte more drops only the
        // last one, so the limit is 255 bytes.
        const QByteArray tail_254(254, 'a');
        QTest::newRow("255 bytes stay whole")
            << QByteArray("/m") << "/m/" + tail_254 << true << "\\" + tail_254;
        QTest::newRow("256 bytes lose the last")
            << QByteArray("/m") << "/m/" + tail_254 + "z" << true << "\\" + tail_254;
        // The 300 slashes after /m become backslashes, and only 255 of them remain.
        QTest::newRow("long path, separators turned")
            << QByteArray("/m") << "/m" + QByteArray(300, '/') << true << QByteArray(255, '\\');

        // Fields without a NUL are read to their end and no further.
        QTest::newRow("full fields, equal")
            << QByteArray(4095, 'q') << QByteArray(4095, 'q') << true << QByteArray();
        // A full 4095-byte mapped field cannot be a prefix of a 4094-byte path.
        QTest::newRow("full mapped field")
            << QByteArray(4095, 'q') << QByteArray(4094, 'q') << false << QByteArray();
    }
    void mapped_folder() {
        QFETCH(QByteArray, mapped);
        QFETCH(QByteArray, path);
        QFETCH(bool, inside);
        QFETCH(QByteArray, relative);
        // Both inputs are passed as whole padded fields, the same shape as the stored path record.
        const std::optional<std::string> got =
            Path_In_Mapped_Folder(Field(mapped.toStdString()), Field(path.toStdString()));
        QCOMPARE(got.has_value(), inside);
        if (got) QCOMPARE(QByteArray::fromStdString(*got), relative);
    }

    // The label goes into the G-code file's folder, named by the base name plus " - ORVEK QR.bmp".
    // Both separators count, "C:" with no separator stays as the folder part, and dots in a folder
    // do not matter because the base name is given separately.
    void label_file_path_data() {
        QTest::addColumn<QByteArray>("full_path");
        QTest::addColumn<QByteArray>("base_name");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("linux") << QByteArray("/tmp/x/Jobs/P1/part.nc") << QByteArray("part")
                               << QByteArray("/tmp/x/Jobs/P1/part - ORVEK QR.bmp");
        QTest::newRow("windows") << QByteArray("C:\\Jobs\\P1\\part.nc") << QByteArray("part")
                                 << QByteArray("C:\\Jobs\\P1\\part - ORVEK QR.bmp");
        QTest::newRow("drive and name only")
            << QByteArray("C:part.nc") << QByteArray("part") << QByteArray("C:part - ORVEK QR.bmp");
        QTest::newRow("dotted folder") << QByteArray("/tmp/v1.2/job") << QByteArray("job")
                                       << QByteArray("/tmp/v1.2/job - ORVEK QR.bmp");
        QTest::newRow("no folder")
            << QByteArray("part.nc") << QByteArray("part") << QByteArray("part - ORVEK QR.bmp");
    }
    void label_file_path() {
        QFETCH(QByteArray, full_path);
        QFETCH(QByteArray, base_name);
        QFETCH(QByteArray, expected);
        QCOMPARE(QByteArray::fromStdString(
                     Label_File_Path(full_path.toStdString(), base_name.toStdString())),
                 expected);
    }

    // Module is the largest whole pixel size that keeps modules times module within 260, for
    // example 21 * 12 = 252 while 21 * 13 = 273. Width is that product, and Left centres it in 300
    // pixels, rounding down: (300 - 252) / 2 = 24, and for 177 modules (300 - 177) / 2 = 61.
    void symbol_placement_data() {
        QTest::addColumn<int>("modules");
        QTest::addColumn<int>("module");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("left");
        QTest::newRow("version 1") << 21 << 12 << 252 << 24;
        QTest::newRow("version 2") << 25 << 10 << 250 << 25;
        QTest::newRow("version 3") << 29 << 8 << 232 << 34;
        QTest::newRow("version 12, exactly 260") << 65 << 4 << 260 << 20;
        QTest::newRow("version 40") << 177 << 1 << 177 << 61;
    }
    void symbol_placement() {
        QFETCH(int, modules);
        QFETCH(int, module);
        QFETCH(int, width);
        QFETCH(int, left);
        const Symbol_Placement place = Place_Symbol(modules);
        QCOMPARE(place.Module, module);
        QCOMPARE(place.Width, width);
        QCOMPARE(place.Left, left);
    }

    // The drawn label: frame, symbol square with its finder patterns where the placement puts
    // them, and a caption only when there is one.
    void drawn_label_data() {
        QTest::addColumn<QByteArray>("relative");
        QTest::addColumn<int>("module");
        QTest::addColumn<int>("left");
        // 8 bytes of text need version 2 at level H (25 modules); 150 bytes version 12 (65).
        QTest::newRow("empty path, 25 modules") << QByteArray() << 10 << 25;
        // 142 path bytes plus the 8 bytes of ^CSLG and ^CE make the 150 bytes that need 65
        // modules.
        QTest::newRow("142-byte path, 65 modules") << QByteArray(142, 'p') << 4 << 20;
    }
    void drawn_label() {
        QFETCH(QByteArray, relative);
        QFETCH(int, module);
        QFETCH(int, left);
        const std::string path = relative.toStdString();
        // The first argument is the text encoded in the symbol; the second is the path printed as
        // the caption.
        const QImage label = Draw_QR_Label(Qr_Text_For(path), path);
        QCOMPARE(label.size(), QSize(300, 450));

        // The image's corners are white outside the frame, the frame edges are orange at the top,
        // left and bottom, and the pixel at y 16 just inside the top edge is white.
        QVERIFY(Is_White(label, 0, 0));
        QVERIFY(Is_White(label, 299, 449));
        QCOMPARE(label.pixelColor(150, 10), Frame_Orange);
        QCOMPARE(label.pixelColor(10, 225), Frame_Orange);
        QCOMPARE(label.pixelColor(150, 439), Frame_Orange);
        QVERIFY(Is_White(label, 150, 16));
        // The logo, 160 x 33 at (70, 25), between the frame and the symbol.
        QVERIFY(QFile::exists(QStringLiteral(":/art/label_logo.svg")));
        // The logo must mark its own box, while the margins beside it and the strip down to the
        // symbol's top at y 70 stay white.
        QVERIFY(!Area_Is_White(label, QRect(70, 25, 160, 33)));
        QVERIFY(Area_Is_White(label, QRect(20, 25, 50, 33)));
        QVERIFY(Area_Is_White(label, QRect(230, 25, 50, 33)));
        QVERIFY(Area_Is_White(label, QRect(20, 58, 260, 12)));

        // A finder pattern is 7 modules wide, and the symbol starts at y 70 with its right edge at
        // 300 - left because it is centred. With module 10 and left 25, the finders cover x 25 to
        // 94 and 205 to 274, and the bottom-left corner lies at y 70 + 250 - 1 = 319.
        const int finder = 7 * module;
        const int right = 300 - left; // one past the symbol
        for (int x = left; x < left + finder; ++x)
            QVERIFY(Is_Black(label, x, 70));
        for (int x = right - finder; x < right; ++x)
            QVERIFY(Is_Black(label, x, 70));
        for (int y = 70; y < 70 + finder; ++y)
            QVERIFY(Is_Black(label, left, y));
        QVERIFY(Is_Black(label, left, right - left + 70 - 1)); // bottom-left finder's corner
        // The quiet zone: the pixels just left of, right of and above the symbol are white.
        QVERIFY(Is_White(label, left - 1, 70));
        QVERIFY(Is_White(label, right, 70));
        QVERIFY(Is_White(label, left + finder, 70));          // the separator
        QVERIFY(Is_White(label, left + module, 70 + module)); // the finder's light ring
        QVERIFY(Is_White(label, left, 69));

        // The largest symbol ends at y 70 + 260 = 330, where the caption area begins; the area
        // stays white exactly when there is no path to print.
        const QRect caption_area(30, 330, 240, 100);
        QCOMPARE(Area_Is_White(label, caption_area), path.empty());
    }

    // An independent decoder reads exactly the QR text back from the saved file.
    void saved_bitmap_decodes_data() {
        // The cases cover an empty path, the 255-byte maximum, characters with meaning in shells
        // and URLs, and UTF-8 bytes, which -Sbinary keeps byte for byte.
        QTest::addColumn<QByteArray>("relative");
        QTest::newRow("short path") << QByteArray("\\P1\\part.nc");
        QTest::newRow("empty path") << QByteArray();
        QTest::newRow("longest path") << QByteArray(255, 'x');
        QTest::newRow("with spaces and symbols") << QByteArray("\\Kunde A\\50% & more\\#1.tap");
        QTest::newRow("bytes beyond ASCII") << QByteArray("\\Fr\xc3\xa4se\\T\xc3\xa9il.nc");
    }
    void saved_bitmap_decodes() {
        QFETCH(QByteArray, relative);
        const std::string qr_text = Qr_Text_For(relative.toStdString());
        const QString file = QDir(dir_.path()).filePath(QStringLiteral("label.bmp"));
        Save_Label_Bitmap(Draw_QR_Label(qr_text, relative.toStdString()), file);
        // Reading the file back checks that a bitmap of the full size really reached the disk
        // before it is decoded.
        QCOMPARE(QImage(file).size(), QSize(300, 450));
        QCOMPARE(Decode(file), QByteArray::fromStdString(qr_text));
    }

    // With Chosen false the click writes nothing, shows no message and reports no error, even
    // though a path is set.
    void nothing_without_a_chosen_file() {
        Set_Mapped_Folder("");
        NCFile.Chosen = false;
        NCFile.File_Name = "Not a gcode file";
        Set_Path_Field(NCFile.Full_Path, Dir() + "/a.txt");
        QCOMPARE(Click(), std::optional<QString>());
        QVERIFY(QDir(dir_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        QVERIFY(errors_.isEmpty());
    }

    void outside_the_mapped_folder() {
        // Jobs2 shares the prefix "Jobs" but is not inside; it must stay empty, so the rejection
        // writes no label.
        QVERIFY(QDir().mkpath(QString::fromStdString(Dir() + "/Jobs2")));
        Set_Mapped_Folder(Dir() + "/Jobs");
        Choose(Dir() + "/Jobs2/a.nc", "a.nc", "a");
        QCOMPARE(Click(), std::optional<QString>(
                              QStringLiteral("\"a.nc\"\nis not inside the mapped folder")));
        QVERIFY(QDir(QString::fromStdString(Dir() + "/Jobs2")).isEmpty());
        QVERIFY(errors_.isEmpty());
    }

    void saved_beside_the_file() {
        const std::string folder = Dir() + "/Jobs/P1";
        QVERIFY(QDir().mkpath(QString::fromStdString(folder)));
        Set_Mapped_Folder(Dir() + "/Jobs");
        // The G-code file itself need not exist any more: only its remembered path counts.
        Choose(folder + "/part.nc", "part.nc", "part");

        // The message names only the label's file, not its folder; the G-code file was never
        // created, yet the save succeeds.
        QCOMPARE(Click(), std::optional<QString>(
                              QStringLiteral("QR Code saved to\n\"part - ORVEK QR.bmp\"")));
        const QString bitmap = QString::fromStdString(folder + "/part - ORVEK QR.bmp");
        QCOMPARE(QDir(QString::fromStdString(folder)).entryList(QDir::Files),
                 QStringList{QStringLiteral("part - ORVEK QR.bmp")});
        const QImage label(bitmap, "BMP");
        QCOMPARE(label.size(), QSize(300, 450));
        // The symbol holds the relative path between ^CSLG and ^CE, with the separators turned
        // into backslashes.
        QCOMPARE(Decode(bitmap), QByteArray("^CSLG\\P1\\part.nc^CE"));
        QVERIFY(!Area_Is_White(label, QRect(30, 330, 240, 100))); // the caption
        QVERIFY(errors_.isEmpty());

        // A second click replaces the file.
        QFile::resize(bitmap, 10);
        // An existing label cut to 10 bytes is overwritten with a bitmap of the full size.
        QVERIFY(Click().has_value());
        QCOMPARE(QImage(bitmap).size(), QSize(300, 450));
    }

    void mapped_file_itself() {
        // With the file itself mapped, the relative path is empty: the symbol holds only the
        // wrapper, and the caption area stays blank.
        Set_Mapped_Folder(Dir() + "/job.nc");
        Choose(Dir() + "/job.nc", "job.nc", "job");
        QVERIFY(Click().has_value());
        const QString bitmap = QString::fromStdString(Dir() + "/job - ORVEK QR.bmp");
        QCOMPARE(Decode(bitmap), QByteArray("^CSLG^CE"));
        QVERIFY(Area_Is_White(QImage(bitmap), QRect(30, 330, 240, 100)));
    }

    // The chosen file's folder does not exist, so the save fails: one error with the system's
    // text, no message, and nothing created.
    void folder_that_cannot_be_written() {
        Set_Mapped_Folder(Dir());
        Choose(Dir() + "/gone/part.nc", "part.nc", "part");
        QCOMPARE(Click(), std::optional<QString>());
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_[0].contains(QStringLiteral("No such file or directory")),
                 qPrintable(errors_[0]));
        QVERIFY(QDir(dir_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    void save_failure_throws() {
        // Save_Label_Bitmap signals a failed write by throwing std::runtime_error rather than by
        // returning a value.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 Save_Label_Bitmap(QImage(300, 450, QImage::Format_RGB32),
                                                   QString::fromStdString(Dir() + "/no/x.bmp")));
    }

    // The QR icon on the main window: its message in the message window, or the error dialog
    // and no message when the save fails.
    void icon_click_data() {
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<QString>("mapped");    // under the test's folder
        QTest::addColumn<QString>("full_path"); // under the test's folder
        QTest::addColumn<QString>("message");   // empty: the window stays hidden
        QTest::addColumn<bool>("error");
        QTest::newRow("saved") << true << "Jobs"
                               << "Jobs/P1/part.nc"
                               << "QR Code saved to\n\"part - ORVEK QR.bmp\"" << false;
        QTest::newRow("outside") << true << "Jobs"
                                 << "Jobs2/part.nc"
                                 << "\"part.nc\"\nis not inside the mapped folder" << false;
        // With nothing chosen, the click shows neither the message window nor an error.
        QTest::newRow("nothing chosen") << false << "Jobs"
                                        << "Jobs/P1/part.nc" << QString() << false;
        // A missing folder gives one error and no message window.
        QTest::newRow("folder missing") << true << "Jobs"
                                        << "Jobs/gone/part.nc" << QString() << true;
    }
    void icon_click() {
        QFETCH(bool, chosen);
        QFETCH(QString, mapped);
        QFETCH(QString, full_path);
        QFETCH(QString, message);
        QFETCH(bool, error);
        // The fixture creates the windows; its working folder is taken from QDir::current() once
        // it exists.
        Main_Window_Fixture window;
        const QDir folder = QDir::current(); // the fixture's working folder
        QVERIFY(folder.mkpath(QStringLiteral("Jobs/P1")));
        QVERIFY(folder.mkpath(QStringLiteral("Jobs2")));
        Set_Mapped_Folder(folder.filePath(mapped).toStdString());
        Choose(folder.filePath(full_path).toStdString(), "part.nc", "part");
        // Choose always sets Chosen, so the row's value is applied afterwards.
        NCFile.Chosen = chosen;
        // The message window is hidden first, so its visibility afterwards shows whether this
        // click opened it.
        window.Message().hide();

        mouse::Click(window.Main().Img_QR_Code_ICON);

        QCOMPARE(window.Message().isVisible(), !message.isEmpty());
        if (!message.isEmpty()) QCOMPARE(window.Message().lbl_Message->text(), message);
        QCOMPARE(window.Errors.size(), error ? 1 : 0);
        // The label is expected beside the chosen file and may exist only in the saved case.
        const QString bitmap = QFileInfo(folder.filePath(full_path))
                                   .dir()
                                   .filePath(QStringLiteral("part - ORVEK QR.bmp"));
        QCOMPARE(QFileInfo::exists(bitmap), message.startsWith(QStringLiteral("QR Code saved")));
    }
};

QTEST_MAIN(Qr_Label_Test)
#include "qr_label_test.moc"
