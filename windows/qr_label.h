#pragma once
// The printable QR label for the chosen G-code file: a 300 x 450 bitmap whose code carries the
// file's path relative to the mapped folder, saved as BMP beside the G-code file.

#include <QImage>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

constexpr int Label_Width = 300;
constexpr int Label_Height = 450;
constexpr int Symbol_Top = 70;
constexpr int Symbol_Room = 260; // the symbol's largest side
constexpr size_t Relative_Path_Max = 255;

// 1-based position of the field's first NUL, i.e. the path's length plus one; a field
// without a NUL gives its size plus one (4096 for a path field).
int Path_Length_Plus_One(std::string_view field);

// The file's path relative to the mapped folder, cut to 255 bytes with every "/" turned into
// "\", or nothing when the file lies outside it. Both arguments are whole NUL-terminated path
// fields; the comparison is byte-wise and case-sensitive. The mapped folder must end at a
// separator of the path (or be the path itself, or end with a separator of its own), so that
// C:\Jobs does not take C:\Jobs2\a.nc. An empty mapped folder takes every file.
std::optional<std::string> Path_In_Mapped_Folder(std::string_view mapped_field,
                                                 std::string_view path_field);

std::string Qr_Text_For(const std::string& relative_path);

// The folder part of the full path (up to and including its last "\", "/" or ":"), the base
// name and " - ORVEK QR.bmp".
std::string Label_File_Path(std::string_view full_path, const std::string& base_name);

// The symbol's place for a symbol of `modules` per side: the largest module size that keeps it
// within 260 pixels, centred across the label.
struct Symbol_Placement {
    int Module;
    int Width;
    int Left;
};
Symbol_Placement Place_Symbol(int modules);

// The label with the QR text's symbol and the relative path as its caption.
QImage Draw_QR_Label(const std::string& qr_text, const std::string& caption);

// Throws std::runtime_error with the system's message when the file cannot be written.
void Save_Label_Bitmap(const QImage& label, const QString& path);

// The click's work, without the window: nothing when no file is chosen, otherwise the message
// to show (outside the mapped folder, or saved). Throws when the bitmap cannot be saved.
std::optional<QString> Make_QR_Label();
