#pragma once
// The settings record: one packed 4180-byte image kept in "ORVEK_Link.dat" under a CRC-32.
// Loaded once at start-up; every change in memory is followed by a save of the whole record.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/file.h"

constexpr size_t Short_Text_Max = 30;
constexpr size_t Mapped_Path_Field_Size = 4095;

#pragma pack(push, 1)
struct Settings_Structure {
    uint32_t Checksum;
    uint32_t Reserved;
    int32_t Window_Left;
    int32_t Window_Top;
    uint8_t Machine_Name[1 + Short_Text_Max]; // length byte, then up to 30 bytes
    uint8_t Connected;
    uint8_t My_Network;
    uint8_t IP_Octets[4];
    uint8_t Destination_Folder_Name[1 + Short_Text_Max];
    uint8_t Mapped_Folder_Path[Mapped_Path_Field_Size]; // NUL-terminated, zero-filled
    uint8_t Tools_Panel_Open;
};
#pragma pack(pop)

static_assert(sizeof(Settings_Structure) == 4180);
static_assert(offsetof(Settings_Structure, Checksum) == 0);
static_assert(offsetof(Settings_Structure, Reserved) == 4);
static_assert(offsetof(Settings_Structure, Window_Left) == 8);
static_assert(offsetof(Settings_Structure, Window_Top) == 12);
static_assert(offsetof(Settings_Structure, Machine_Name) == 16);
static_assert(offsetof(Settings_Structure, Connected) == 47);
static_assert(offsetof(Settings_Structure, My_Network) == 48);
static_assert(offsetof(Settings_Structure, IP_Octets) == 49);
static_assert(offsetof(Settings_Structure, Destination_Folder_Name) == 53);
static_assert(offsetof(Settings_Structure, Mapped_Folder_Path) == 84);
static_assert(offsetof(Settings_Structure, Tools_Panel_Open) == 4179);

// Settings_Load_Result values.
constexpr int32_t Load_Not_Found = 0;
constexpr int32_t Load_Running = 1;
constexpr int32_t Load_Valid = 2;
constexpr int32_t Load_Corrupted = 3;

extern Settings_Structure Settings;
extern int32_t Settings_Load_Result;
extern std::string Settings_Dir; // prefix of the file name; empty: the current directory

constexpr const char* Settings_File_Name = "ORVEK_Link.dat";

// A save that failed; what() is the system's message.
class Settings_Save_Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void Load_Settings();  // may throw Settings_Save_Error when saving the defaults fails
void Save_Settings();  // throws Settings_Save_Error
void Reset_Settings(); // throws Settings_Save_Error

// The primary monitor's whole size in pixels, for the default window position. The windows
// install the real query; without one 1920 x 1080 is assumed.
struct Monitor_Size {
    int width;
    int height;
};
void Set_Primary_Monitor_Query(std::function<Monitor_Size()> query);

// Short texts: a length byte (read as at most 30) and up to 30 bytes; a writer keeps the first
// 30 bytes of the text, cutting inside a character if need be, and leaves the bytes after it.
std::string Short_Text(const uint8_t (&field)[1 + Short_Text_Max]);
void Set_Short_Text(uint8_t (&field)[1 + Short_Text_Max], std::string_view text);

// The mapped-folder field: the bytes before the first NUL, never past the field's end.
std::string Mapped_Folder_Text();
// Stores the first 4094 bytes of path and zero-fills the rest of the field.
void Set_Mapped_Folder(std::string_view path);

// Test-only fault seam: the points of a save (platform::Save_File tells which a save in place
// passes). A test makes the hook throw (the save cleans up and rethrows) or look at the folder
// to check that the file on disk always holds a whole record. Installed by tests only; an empty
// function removes it.
using Save_Point = platform::Save_Point;
void Set_Save_Fault_Hook(std::function<void(Save_Point)> hook);
