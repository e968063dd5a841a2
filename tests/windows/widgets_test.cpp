// The building blocks of the windows: picture buttons, fitted labels and font heights.
#include <QFontMetrics>
#include <QSignalSpy>
#include <QtTest>

#include "tests/windows/support/mouse.h"
#include "windows/art.h"
#include "windows/fitted_label.h"
#include "windows/fonts.h"
#include "windows/picture_button.h"
#include "windows/scaling.h"

// Each private slot is one test case run by QTEST_MAIN. A slot whose name ends in _data fills the
// rows for the slot of the same name without that suffix, which QFETCH then reads one row at a
// time.
class Widgets_Test : public QObject {
    Q_OBJECT
  private slots:
    void picture_button_shows_only_pictures_its_strip_has();
    void picture_button_clicks_on_left_release_inside_only();
    void missing_artwork_gives_an_empty_picture();
    void cell_height_font_is_the_largest_whose_cell_fits_data();
    void cell_height_font_is_the_largest_whose_cell_fits();
    void fitted_label_takes_the_largest_font_that_fits();
    void fitted_label_keeps_its_font_when_nothing_fits();
    void scaled_values_round_halves_away_from_zero_data();
    void scaled_values_round_halves_away_from_zero();
};

// The strip is loaded with three pictures, so the only valid indices are 0 to 2. A request for 3
// or for -1 must leave the index at 2, and the current picture must stay entry 2 of the strip.
void Widgets_Test::picture_button_shows_only_pictures_its_strip_has() {
    Picture_Button button;
    button.Set_Strip(Load_Strip(QStringLiteral("send_file_button"), 3));
    QCOMPARE(button.Picture_Index(), 0);
    button.Show_Picture(2);
    QCOMPARE(button.Picture_Index(), 2);
    button.Show_Picture(3); // the strip has no picture 3: the picture stays
    QCOMPARE(button.Picture_Index(), 2);
    QCOMPARE(button.Current_Picture(), button.Strip()[2]);
    button.Show_Picture(-1);
    QCOMPARE(button.Picture_Index(), 2);
}

// Only a left-button press followed by a release inside the 40x20 rectangle counts as a click. A
// release at (60, 5) is outside because 60 >= 40, while (39, 19) is the last pixel inside. The
// right-button pair must give no click.
void Widgets_Test::picture_button_clicks_on_left_release_inside_only() {
    Picture_Button button;
    button.resize(40, 20);
    QSignalSpy clicks(&button, &Picture_Button::Clicked);
    mouse::Press(&button, Qt::RightButton);
    mouse::Release(&button, Qt::RightButton);
    mouse::Press(&button, Qt::LeftButton);
    mouse::Release(&button, Qt::LeftButton, QPoint(60, 5)); // released outside
    QCOMPARE(clicks.count(), 0);
    mouse::Press(&button, Qt::LeftButton);
    mouse::Release(&button, Qt::LeftButton, QPoint(39, 19));
    QCOMPARE(clicks.count(), 1);
}

// No QVERIFY follows the render: the test passes as long as painting a button with a missing strip
// does not abort.
void Widgets_Test::missing_artwork_gives_an_empty_picture() {
    QVERIFY(Load_Art_Pixmap(QStringLiteral("no_such_picture.svg"), QSize(20, 20)).isNull());
    QVERIFY(Art::File(QStringLiteral("no_such_picture.svg")).Is_Null());
    // Painting a button whose picture is missing must not fail.
    Picture_Button button;
    button.Set_Strip(Load_Strip(QStringLiteral("no_such_strip"), 2));
    button.resize(30, 30);
    QImage image(30, 30, QImage::Format_ARGB32);
    button.render(&image);
}

// The cell heights run from small to large, so the fit is checked across the whole range of sizes.
void Widgets_Test::cell_height_font_is_the_largest_whose_cell_fits_data() {
    QTest::addColumn<int>("cell");
    for (int cell : {8, 14, 16, 30, 60})
        QTest::addRow("%d", cell) << cell;
}

// Two checks together make the font the largest that fits: its line height is at most the cell,
// and one pixel size more exceeds it. A negative argument gives its magnitude as the pixel size,
// so -14 gives 14.
void Widgets_Test::cell_height_font_is_the_largest_whose_cell_fits() {
    QFETCH(int, cell);
    const QFont font = Font_For_Height(cell);
    QVERIFY(QFontMetrics(font).height() <= cell);
    QFont larger = font;
    larger.setPixelSize(font.pixelSize() + 1);
    QVERIFY(QFontMetrics(larger).height() > cell);
    // A negative height is the characters' height itself.
    QCOMPARE(Font_For_Height(-cell).pixelSize(), cell);
}

// The text has two lines, so twice the line height must fit in 30 and the wider line must fit in
// 122. Fitted_Height(height + 1) has to break at least one of the two. The resize to 400x90 shows
// that a resize alone triggers a refit.
void Widgets_Test::fitted_label_takes_the_largest_font_that_fits() {
    Fitted_Label label;
    label.resize(122, 30);
    const QString text = QStringLiteral("ORVEK Link v2.12\nBuild: 7 March 2024");
    label.setText(text);
    const int height = Fitted_Label::Fitted_Height(text, label.size(), label.font());
    // 4 is the smallest cell height the label tries, as the next test relies on.
    QVERIFY(height >= 4);
    QCOMPARE(label.font().pixelSize(), Font_For_Height(height).pixelSize());
    const QFontMetrics metrics(label.font());
    QVERIFY(2 * metrics.height() <= 30);
    QVERIFY(metrics.horizontalAdvance(QStringLiteral("Build: 7 March 2024")) <= 122);
    // One more pixel of cell height no longer fits.
    const QFontMetrics next(Font_For_Height(height + 1));
    QVERIFY(2 * next.height() > 30 ||
            next.horizontalAdvance(QStringLiteral("Build: 7 March 2024")) > 122);

    // A taller box refits to a larger font.
    const int before = label.font().pixelSize();
    label.resize(400, 90);
    QVERIFY(label.font().pixelSize() > before);
}

// The 10x6 box is too small for the long text at any height down to 4. The label must therefore
// keep the font it fitted for the empty text, rather than fall back to 13 or shrink further.
void Widgets_Test::fitted_label_keeps_its_font_when_nothing_fits() {
    Fitted_Label label;
    label.resize(10, 6);
    QFont start = label.font();
    start.setPixelSize(13);
    label.setFont(start); // the empty text fits and sets a font …
    const int fitted = label.font().pixelSize();
    label.setText(QStringLiteral("far too long a text for this box"));
    QCOMPARE(label.font().pixelSize(), fitted); // … which stays when not even 4 fits
}

// Expected is value * ppi / design, with halves rounded away from zero. So 13*144/96 = 19.5 gives
// 20, -3*144/96 = -4.5 gives -5, and 466*120/192 = 291.25 gives 291.
void Widgets_Test::scaled_values_round_halves_away_from_zero_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("ppi");
    QTest::addColumn<int>("design");
    QTest::addColumn<int>("expected");
    QTest::newRow("13 at 144") << 13 << 144 << 96 << 20; // 19.5
    QTest::newRow("5 at 120") << 5 << 120 << 96 << 6;    // 6.25
    QTest::newRow("-3 at 144") << -3 << 144 << 96 << -5; // -4.5
    QTest::newRow("26 at 96, design 192") << 26 << 96 << 192 << 13;
    QTest::newRow("466 at 120, design 192") << 466 << 120 << 192 << 291; // 291.25
}

void Widgets_Test::scaled_values_round_halves_away_from_zero() {
    QFETCH(int, value);
    QFETCH(int, ppi);
    QFETCH(int, design);
    QFETCH(int, expected);
    QCOMPARE(Scale_Value(value, ppi, design), expected);
}

QTEST_MAIN(Widgets_Test)
#include "widgets_test.moc"
