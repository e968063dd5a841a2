#pragma once
// What the two implementations of Save_File share: the test seams of file.h as they see them,
// and the crash-safe rewrite in place over a file that each side opens its own way; and the
// Windows side's joining of a relative link, which tests reach here.

#include <cstdint>
#include <string>

#include "platform/file.h"

namespace platform {

void Reach(Save_Point point);
bool Folder_Refuses_For_Tests();
// What a test wants the next replace to meet (one fewer left): nothing, another program's
// hold, or a hold that stops the replace halfway.
enum class Replace_Conflict { None, Held, Halfway };
Replace_Conflict Take_Replace_Conflict_For_Tests();

// A file open for reading and writing at given offsets; every failure throws File_Error.
class In_Place_File {
  public:
    virtual ~In_Place_File() = default;
    // Up to count bytes from offset; fewer only at the end of the file.
    virtual size_t Read_At(uint64_t offset, uint8_t* into, size_t count) = 0;
    virtual void Write_At(uint64_t offset, const uint8_t* data, size_t size) = 0;
    virtual void Flush() = 0;
    virtual void Cut(uint64_t size) = 0;
};

// The in-place half of Save_File (see file.h): at every moment the file holds a whole record
// where Load_Whole_Record looks for one.
void Rewrite_In_Place(In_Place_File& file, const uint8_t* data, size_t size,
                      const Whole_Check& whole);

#ifdef _WIN32
// Where a relative symbolic link points: its text (with '\\' or '/', ".." and ".") after the
// link's folder, tidied as the system tidies a plain path, and in the \\?\ form where it is
// long (see Long_Path). The link's folder may be in that form already, which the system takes
// as it is written, so it is tidied without it.
std::wstring Relative_Link_Target(const std::wstring& link, const std::wstring& text);
#endif

} // namespace platform
