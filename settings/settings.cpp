#include "settings/settings.h"

#include <algorithm>
#include <cstring>
#include <utility>

Settings_Structure Settings{};
int32_t Settings_Load_Result = 0;
std::string Settings_Dir;

namespace {

std::function<Monitor_Size()> Primary_Monitor_Query;

Monitor_Size Primary_Monitor_Size() {
    if (Primary_Monitor_Query) return Primary_Monitor_Query();
    return {1920, 1080};
}

} // namespace

void Set_Primary_Monitor_Query(std::function<Monitor_Size()> query) {
    Primary_Monitor_Query = std::move(query);
}

std::string Short_Text(const uint8_t (&field)[1 + Short_Text_Max]) {
    const size_t length = std::min<size_t>(field[0], Short_Text_Max);
    return std::string(reinterpret_cast<const char*>(field + 1), length);
}

void Set_Short_Text(uint8_t (&field)[1 + Short_Text_Max], std::string_view text) {
    // Bytes past the new length keep whatever an earlier, longer text left there: the record's
    // checksum covers them, and the file format has always kept them.
    const size_t length = std::min(text.size(), Short_Text_Max);
    std::memcpy(field + 1, text.data(), length);
    field[0] = static_cast<uint8_t>(length);
}

std::string Mapped_Folder_Text() {
    const auto* field = reinterpret_cast<const char*>(Settings.Mapped_Folder_Path);
    const void* nul = std::memchr(field, 0, Mapped_Path_Field_Size);
    const size_t length =
        nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : Mapped_Path_Field_Size;
    return std::string(field, length);
}

void Set_Mapped_Folder(std::string_view path) {
    // At most 4094 bytes, so that at least one NUL always ends the field.
    const size_t length = std::min(path.size(), Mapped_Path_Field_Size - 1);
    std::memcpy(Settings.Mapped_Folder_Path, path.data(), length);
    std::memset(Settings.Mapped_Folder_Path + length, 0, Mapped_Path_Field_Size - length);
}

void Reset_Settings() {
    std::memset(&Settings, 0, sizeof Settings);
    // 268 and 435 are plain pixels, not scaled with the screen's density; a small screen may
    // give a negative top.
    const Monitor_Size monitor = Primary_Monitor_Size();
    Settings.Window_Left = monitor.width / 2 - 268;
    Settings.Window_Top = monitor.height / 2 - 435;
    Save_Settings();
}
