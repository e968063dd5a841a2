#include "tests/support/temp_folder.h"

#include <random>
#include <system_error>

namespace fs = std::filesystem;

std::string Make_Temp_Folder(const std::string& prefix) {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error) return {};
    std::random_device seed;
    std::mt19937 random(seed());
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 8; ++i)
            name += letters[random() % (sizeof(letters) - 1)];
        const fs::path folder = base / Path_Of(name);
        if (fs::create_directory(folder, error)) return Utf8_Path(folder);
        if (error) return {};
    }
    return {};
}

std::string Utf8_Path(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path Path_Of(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}
