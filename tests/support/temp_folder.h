#pragma once
// Test folders that work on every system the tests run on: a fresh folder under the system's
// temporary folder, and paths as UTF-8 text (the form the program's path fields hold).

#include <filesystem>
#include <string>

// Creates a new, empty folder named prefix and a random suffix in the temporary folder and
// returns its path; empty when none could be made.
std::string Make_Temp_Folder(const std::string& prefix);

// A path as UTF-8 text, and UTF-8 text as a path (the system's own code page plays no part).
std::string Utf8_Path(const std::filesystem::path& path);
std::filesystem::path Path_Of(const std::string& utf8);
