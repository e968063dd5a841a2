#include "tests/support/temp_folder.h"

#include <algorithm>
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

fs::path Long_Path_Of(const std::string& utf8) {
#ifdef _WIN32
    std::wstring full = fs::absolute(Path_Of(utf8)).make_preferred().wstring();
    if (full.rfind(L"\\\\?\\", 0) == 0) return full;
    return fs::path(L"\\\\?\\" + full);
#else
    return Path_Of(utf8);
#endif
}

std::string Make_Long_File_Path(const std::string& base, const std::string& name, size_t length) {
    // Counted in UTF-16 units on Windows and in bytes elsewhere: the same for ASCII names.
    std::string folder = Utf8_Path(fs::absolute(Path_Of(base)));
    const size_t fixed = folder.size() + 1 + name.size();
    if (fixed + 2 > length) return {};
    size_t missing = length - fixed; // the separators and names of the folders to add
    while (missing > 0) {
        // Each folder adds a separator and up to 60 letters; never leave a single character
        // over, which would need an empty folder name.
        size_t part = std::min<size_t>(61, missing);
        if (missing - part == 1) --part;
        folder += "/" + std::string(part - 1, 'd');
        missing -= part;
        std::error_code error;
        fs::create_directory(Long_Path_Of(folder), error);
        if (error) return {};
    }
    return folder + "/" + name;
}
