// Another copy of the program as far as its settings go, for the settings tests that need several
// processes at one settings file, as copies started from one folder are:
//   settings_process FOLDER save COUNT NAME   saves COUNT records, each named NAME and its count
//   settings_process FOLDER load COUNT        loads COUNT times, as COUNT start-ups would
//   settings_process FOLDER stall MARKER      starts a save and stops halfway through it for good,
//                                             once it has made the file MARKER
// The exit code is the number of saves that failed or of loads that found no whole record (at
// most 250); 255 for a wrong command line.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "settings/settings.h"

namespace {

int Save(int count, const std::string& name) {
    int failed = 0;
    for (int n = 1; n <= count; ++n) {
        Set_Short_Text(Settings.Machine_Name, name + std::to_string(n));
        Settings.Tools_Panel_Open = static_cast<uint8_t>(n);
        try {
            Save_Settings();
        } catch (const Settings_Save_Error& error) {
            if (failed++ == 0)
                std::printf("%s: save %d failed: %s\n", name.c_str(), n, error.what());
        }
    }
    std::printf("%s: %d of %d saves failed\n", name.c_str(), failed, count);
    return failed;
}

int Load(int count) {
    int not_whole = 0;
    for (int n = 1; n <= count; ++n) {
        std::memset(&Settings, 0, sizeof Settings);
        try {
            Load_Settings();
        } catch (const Settings_Save_Error& error) {
            std::printf("load %d: the defaults could not be saved: %s\n", n, error.what());
        }
        if (Settings_Load_Result != Load_Valid && not_whole++ == 0)
            std::printf("load %d found no whole record (result %d)\n", n,
                        static_cast<int>(Settings_Load_Result));
    }
    std::printf("loads: %d of %d found no whole record\n", not_whole, count);
    return not_whole;
}

[[noreturn]] void Stall(const std::string& marker) {
    Set_Save_Fault_Hook([&marker](Save_Point point) {
        if (point != Save_Point::Half_Written) return;
        std::ofstream(marker).put('\n');
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    Save_Settings();
    std::exit(255); // the hook never returns
}

} // namespace

int main(int argc, char** argv) {
    const std::string role = argc > 2 ? argv[2] : "";
    if (argc < 4 || (role == "save" && argc < 5)) {
        std::fprintf(stderr, "usage: settings_process FOLDER save COUNT NAME | load COUNT | "
                             "stall MARKER\n");
        return 255;
    }
    Settings_Dir = std::string(argv[1]) + "/";
    int failed = 255;
    if (role == "save") failed = Save(std::atoi(argv[3]), argv[4]);
    if (role == "load") failed = Load(std::atoi(argv[3]));
    if (role == "stall") Stall(argv[3]);
    std::fflush(stdout);
    return std::min(failed, 250);
}
