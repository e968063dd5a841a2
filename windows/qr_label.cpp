/*
 * Builds the QR label for the chosen G-code file and saves it as a BMP beside that file.
 * Make_QR_Label cuts the file's path and the mapped folder out of their fixed NUL-padded fields
 * and keeps the part of the path inside the folder. It then encodes that relative path, with its
 * marker text around it, into a QR symbol. Draw_QR_Label paints the frame, the logo, the symbol
 * and the caption in that order onto a white 300 x 450 image, and Save_Label_Bitmap writes the
 * image.
 */
#include "windows/qr_label.h"

#include <QColor>
#include <QFile>
#include <QFont>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <qrcodegen.hpp>
#include <stdexcept>
#include <vector>

#include "link/link_state.h"
#include "settings/settings.h"

namespace {

const QString Logo_File = QStringLiteral(":/art/label_logo.svg");
constexpr int Logo_Top = 25;
const QColor Frame_Colour(240, 124, 0);

bool Is_Separator(char c) {
    return c == '\\' || c == '/';
}

// Keeps the bytes before the field's first NUL, or the whole field when it has none, because
// Path_Length_Plus_One gives that length plus one.
std::string_view Field_Text(std::string_view field) {
    return field.substr(0, static_cast<size_t>(Path_Length_Plus_One(field) - 1));
}

qrcodegen::QrCode Encode(const std::string& text) {
    // The text's bytes as they are: one byte segment, no ECI, level H not raised.
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    // Minimum version 1 and maximum 40 let encodeSegments pick the smallest symbol that holds the
    // bytes at level H, and mask -1 lets it choose the mask; text too long for version 40 makes
    // the library throw.
    return qrcodegen::QrCode::encodeSegments({qrcodegen::QrSegment::makeBytes(bytes)},
                                             qrcodegen::QrCode::Ecc::HIGH, 1, 40, -1, false);
}

void Paint_Logo(QPainter& painter) {
    if (!QFile::exists(Logo_File)) return; // a label without its logo is still a label
    QSvgRenderer logo(Logo_File);
    if (!logo.isValid()) return;
    const QSize size = logo.defaultSize();
    // Centres the logo on x = 150, half the label's width; a logo 101 pixels wide gives 150 - 50.5
    // = 99.5, truncated to 99.
    const int left = static_cast<int>(std::trunc(150 - size.width() * 0.5));
    logo.render(&painter, QRectF(left, Logo_Top, size.width(), size.height()));
}

void Paint_Symbol(QPainter& painter, const qrcodegen::QrCode& symbol) {
    const int modules = symbol.getSize();
    const Symbol_Placement place = Place_Symbol(modules);
    // The white square under the whole symbol is painted first, so only the dark modules are drawn
    // after it.
    painter.fillRect(place.Left, Symbol_Top, place.Width, place.Width, Qt::white);
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x)
            if (symbol.getModule(x, y))
                painter.fillRect(place.Left + x * place.Module, Symbol_Top + y * place.Module,
                                 place.Module, place.Module, Qt::black);
}

void Paint_Caption(QPainter& painter, const std::string& caption) {
    QFont font;
    font.setPointSize(11);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    // Between words where it can; a path without spaces would otherwise run off the label.
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    painter.drawText(QRectF(30, 330, 240, 100), QString::fromUtf8(caption), option);
}

} // namespace

int Path_Length_Plus_One(std::string_view field) {
    const size_t nul = field.find('\0');
    return static_cast<int>(nul == std::string_view::npos ? field.size() : nul) + 1;
}

std::optional<std::string> Path_In_Mapped_Folder(std::string_view mapped_field,
                                                 std::string_view path_field) {
    const std::string_view mapped = Field_Text(mapped_field);
    const std::string_view path = Field_Text(path_field);
    // The mapped folder must be a byte-for-byte prefix of the path; a path shorter than the folder
    // fails here too.
    if (path.substr(0, mapped.size()) != mapped) return std::nullopt;
    const std::string_view rest = path.substr(mapped.size());
    const bool at_boundary =
        mapped.empty() || Is_Separator(mapped.back()) || rest.empty() || Is_Separator(rest.front());
    if (!at_boundary) return std::nullopt;

    // The relative path keeps any leading separator, so C:\Jobs\a.nc under C:\Jobs becomes \a.nc.
    std::string relative(rest.substr(0, Relative_Path_Max));
    std::replace(relative.begin(), relative.end(), '/', '\\');
    return relative;
}

std::string Qr_Text_For(const std::string& relative_path) {
    return "^CSLG" + relative_path + "^CE";
}

std::string Label_File_Path(std::string_view full_path, const std::string& base_name) {
    // The colon counts as a separator so that a drive-relative path such as C:a.nc keeps C: as its
    // folder; without any separator the folder is empty and the file goes to the working
    // directory.
    const size_t last = full_path.find_last_of("\\/:");
    const std::string_view folder =
        last == std::string_view::npos ? std::string_view() : full_path.substr(0, last + 1);
    return std::string(folder) + base_name + " - ORVEK QR.bmp";
}

Symbol_Placement Place_Symbol(int modules) {
    // max guards against division by zero; 25 modules give module 10, width 250 and left 25, and
    // 177 modules give module 1, width 177 and left 61.
    const int module = Symbol_Room / std::max(modules, 1);
    const int width = modules * module;
    return {module, width, (Label_Width - width) / 2};
}

QImage Draw_QR_Label(const std::string& qr_text, const std::string& caption) {
    QImage label(Label_Width, Label_Height, QImage::Format_RGB32);
    label.fill(Qt::white);
    QPainter painter(&label);

    QPen frame(Frame_Colour);
    // A 3-pixel pen straddles the rectangle's outline, so the frame spreads about one pixel to
    // each side of it.
    frame.setWidth(3);
    painter.setPen(frame);
    painter.setBrush(Qt::NoBrush);
    // (10, 10)-(290, 440) with 20 x 20 corner ellipses; the right and bottom edges excluded.
    painter.drawRoundedRect(QRect(10, 10, 279, 429), 10, 10);

    Paint_Logo(painter);
    Paint_Symbol(painter, Encode(qr_text));
    Paint_Caption(painter, caption);
    // Painting is finished before the image is returned, so the caller gets every stroke.
    painter.end();
    return label;
}

void Save_Label_Bitmap(const QImage& label, const QString& path) {
    QFile file(path);
    // Truncate makes an existing label file be replaced rather than partly overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(file.errorString().toStdString());
    QImageWriter writer(&file, "bmp");
    if (!writer.write(label)) throw std::runtime_error(writer.errorString().toStdString());
    // A flush failure or a device error left by the writer is reported as well, not only a failed
    // write call.
    if (!file.flush() || file.error() != QFileDevice::NoError)
        throw std::runtime_error(file.errorString().toStdString());
}

std::optional<QString> Make_QR_Label() {
    if (!NCFile.Chosen) return std::nullopt;

    const std::string_view path_field(NCFile.Full_Path.data(), NCFile.Full_Path.size());
    // The whole fixed-size settings array is passed, so Field_Text stops at its first NUL.
    const std::string_view mapped_field(reinterpret_cast<const char*>(Settings.Mapped_Folder_Path),
                                        sizeof Settings.Mapped_Folder_Path);
    const std::optional<std::string> relative = Path_In_Mapped_Folder(mapped_field, path_field);
    if (!relative)
        return u'"' + QString::fromUtf8(NCFile.File_Name) +
               QStringLiteral("\"\nis not inside the mapped folder");

    const QImage label = Draw_QR_Label(Qr_Text_For(*relative), *relative);
    // The folder comes from the full path, but the file name comes from the base name field.
    const std::string file = Label_File_Path(Field_Text(path_field), NCFile.Base_Name);
    Save_Label_Bitmap(label, QString::fromUtf8(file));
    return QStringLiteral("QR Code saved to\n\"") + QString::fromUtf8(NCFile.Base_Name) +
           QStringLiteral(" - ORVEK QR.bmp\"");
}
