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

uint32_t Crc_Of(const uint8_t* image) {
    // Taken while Checksum holds 0: over the bytes before it, four zero bytes and the rest.
    constexpr uint8_t zero[sizeof(Settings_Structure::Checksum)] = {};
    uLong crc = crc32(0, Z_NULL, 0);
    crc = crc32(crc, zero, sizeof zero);
    crc = crc32(crc, image + sizeof zero, static_cast<uInt>(Record_Size - sizeof zero));
    return static_cast<uint32_t>(crc);
}

// A record whose stored checksum holds: whole, not torn by a killed save.
bool Is_Whole(const uint8_t* image, size_t size) {
    if (size != Record_Size) return false;
    uint32_t stored;
    std::memcpy(&stored, image, sizeof stored);
    return Crc_Of(image) == stored;
}

// Stores the CRC-32 of the record, taken while Checksum holds 0.
void Stamp_Checksum() {
    Settings.Checksum = Crc_Of(reinterpret_cast<const uint8_t*>(&Settings));
}

} // namespace

void Set_Save_Fault_Hook(std::function<void(Save_Point)> hook) {
    platform::Set_Save_Fault_Hook(std::move(hook));
}

void Save_Settings() {
    Stamp_Checksum();
    try {
        platform::Save_File(Settings_Path(), reinterpret_cast<const uint8_t*>(&Settings),
                            Record_Size, Is_Whole);
    } catch (const platform::File_Error& error) {
        throw Settings_Save_Error(error.what());
    }
}

void Load_Settings() {
    const std::string path = Settings_Path();
    // Copies of the program started from one folder share the file: their saves wait until this
    // load is done with it, the defaults it may save included.
    const platform::File_Lock turn(path);
    uint8_t image[Record_Size];
    // A save killed halfway through its replace may have left the record under other names;
    // while they cannot be put back, their record is taken, and no default is saved over it.
    if (platform::Put_Back_Interrupted_Replace(path, image, Record_Size, Is_Whole)) {
        std::memcpy(&Settings, image, Record_Size);
        Settings_Load_Result = Load_Valid;
        return;
    }
    if (!platform::File_Exists(path)) {
        Settings_Load_Result = Load_Not_Found;
        Reset_Settings();
    } else {
        Settings_Load_Result = Load_Running;
    }

    // The first record when it is whole; the copy after it when a save in place was killed
    // between its writes.
    if (!platform::Load_Whole_Record(path, image, Record_Size, Is_Whole)) {
        Settings_Load_Result = Load_Corrupted;
        Reset_Settings();
        return;
    }
    std::memcpy(&Settings, image, Record_Size);
    if (Settings_Load_Result == Load_Running) Settings_Load_Result = Load_Valid;
}
