#pragma once
// Windows only: the texts that cross the wide (UTF-16) API, and the system's error messages.

#include <string>

namespace platform {

// UTF-8 to UTF-16 for the wide API; bytes that are not UTF-8 become U+FFFD.
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

// The system's message for a Win32 or Winsock error code, without the line break at its end.
std::string Error_Text_Win32(unsigned long code);

} // namespace platform
