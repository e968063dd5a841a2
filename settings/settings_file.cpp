// The record's image on disk: load with its CRC-32 check, and a save that replaces the file
// durably (see platform::Save_File), so that a crash or a full disk mid-save never leaves a
// truncated record that the next start would throw away with every setting.

#include <bit>
#include <cstring>
#include <utility>
#include <zlib.h>

#include "platform/file.h"
#include "settings/settings.h"

static_assert(std::endian::native == std::endian::little,
              "the record is read and written as one little-endian image");

namespace {

constexpr size_t Record_Size = sizeof(Settings_Structure);

std::string Settings_Path() {
    return Settings_Dir + Settings_File_Name;
}

// Stores the CRC-32 of the record, taken while Checksum holds 0, and returns it.
uint32_t Stamp_Checksum() {
    Settings.Checksum = 0;
    const uLong crc =
        crc32(crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(&Settings), Record_Size);
    Settings.Checksum = static_cast<uint32_t>(crc);
    return Settings.Checksum;
}

// Reads the first record of the file into Settings; false when it cannot be opened or holds
// fewer bytes than a record. Bytes past the record are ignored.
bool Read_Record(const std::string& path) {
    uint8_t image[Record_Size];
    if (platform::Read_File_Start(path, image, Record_Size) != static_cast<int64_t>(Record_Size))
        return false;
    std::memcpy(&Settings, image, Record_Size);
    return true;
}

} // namespace

void Set_Save_Fault_Hook(std::function<void(Save_Point)> hook) {
    platform::Set_Save_Fault_Hook(std::move(hook));
}

void Save_Settings() {
    Stamp_Checksum();
    try {
        platform::Save_File(Settings_Path(), reinterpret_cast<const uint8_t*>(&Settings),
                            Record_Size);
    } catch (const platform::File_Error& error) {
        throw Settings_Save_Error(error.what());
    }
}

void Load_Settings() {
    const std::string path = Settings_Path();
    if (!platform::File_Exists(path)) {
        Settings_Load_Result = Load_Not_Found;
        Reset_Settings();
    } else {
        Settings_Load_Result = Load_Running;
    }

    bool whole = Read_Record(path);
    if (whole) {
        const uint32_t stored = Settings.Checksum;
        whole = Stamp_Checksum() == stored;
    }
    if (!whole) {
        Settings_Load_Result = Load_Corrupted;
        Reset_Settings();
        return;
    }
    if (Settings_Load_Result == Load_Running) Settings_Load_Result = Load_Valid;
}
