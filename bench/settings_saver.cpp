// The saving process of bench/settings_kill_soak. "save" rewrites the settings record in the
// current folder over and over, each time with a new count in both halves of the record, until
// it is killed; "check" tells what a start would find there: "whole", "whole+copy" (killed
// inside a save in place, the first record still whole), "copy" (the first record torn, the
// copy after it whole) or "lost" (the start would reset every setting), and leaves a whole
// record for the next round.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

#include "platform/file.h"
#include "settings/settings.h"

namespace {

bool Whole(const std::vector<uint8_t>& image, size_t at) {
    if (image.size() < at + sizeof(Settings_Structure)) return false;
    Settings_Structure record;
    std::memcpy(&record, image.data() + at, sizeof record);
    const uint32_t stored = record.Checksum;
    record.Checksum = 0;
    return crc32(0, reinterpret_cast<const Bytef*>(&record), sizeof record) == stored;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "save") {
        Load_Settings();
        for (uint32_t count = 1;; ++count) {
            Set_Short_Text(Settings.Machine_Name, std::to_string(count));
            Settings.Tools_Panel_Open = static_cast<uint8_t>(count);
            Save_Settings();
        }
    }
    if (mode == "check") {
        std::vector<uint8_t> image(2 * sizeof(Settings_Structure));
        const int64_t got =
            platform::Read_File_Start(Settings_File_Name, image.data(), image.size());
        image.resize(got < 0 ? 0 : static_cast<size_t>(got));
        const bool first = Whole(image, 0);
        Load_Settings();
        if (Settings_Load_Result != Load_Valid)
            std::puts("lost");
        else
            std::puts(!first                                                   ? "copy"
                      : got > static_cast<int64_t>(sizeof(Settings_Structure)) ? "whole+copy"
                                                                               : "whole");
        return 0;
    }
    std::fprintf(stderr, "usage: settings_saver save|check (in the settings file's folder)\n");
    return 2;
}
