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

// The path in a form the standard library opens at any length: on Windows an absolute path
// with the \\?\ prefix (the plain form stops at 260 characters); elsewhere Path_Of.
std::filesystem::path Long_Path_Of(const std::string& utf8);

// Creates folders under base until the path of a file named name in the last of them is exactly
// length characters long, and returns that file's path; empty when it cannot be done.
std::string Make_Long_File_Path(const std::string& base, const std::string& name, size_t length);
