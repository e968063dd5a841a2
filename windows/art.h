#pragma once
// The artwork: SVG files compiled in under :/art/. A picture is rendered at the size it is
// drawn at, so it stays crisp at every density. A missing file gives an empty picture, never
// an error.

#include <QPixmap>
#include <QSize>
#include <QString>
#include <vector>

class QPainter;
class QRect;

// One picture of a strip: an artwork file or a bitmap made at run time.
class Art {
  public:
    Art() = default;
    static Art File(const QString& file_name); // e.g. "send_file_button_0.svg"
    static Art Bitmap(const QPixmap& pixmap);

    bool Is_Null() const;
    QString File_Name() const { return file_; }
    // The picture's own size (the SVG's view box or the bitmap's size).
    QSize Natural_Size() const;
    // The picture rendered at the given size (an empty pixmap for a missing file).
    QPixmap Pixmap(QSize size) const;
    // Draws the picture stretched into the rectangle with its proportions kept, centred.
    void Paint(QPainter& painter, const QRect& target) const;

    bool operator==(const Art& other) const;

  private:
    QString file_;
    QPixmap bitmap_;
};

using Picture_Strip = std::vector<Art>;

// The files <base>_0.svg … <base>_<count-1>.svg.
Picture_Strip Load_Strip(const QString& base, int count);

// The rendered pixmap of an artwork file, or an empty pixmap when the file is missing.
QPixmap Load_Art_Pixmap(const QString& file_name, QSize size);
