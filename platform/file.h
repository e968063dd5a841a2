#pragma once
// Files: the file being sent (read only, shared with other programs) and the small files the
// program keeps (read whole, saved durably). POSIX or Win32 underneath (file_posix.cpp,
// file_win32.cpp). Paths are UTF-8.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace platform {

// A file operation that failed; what() is the system's message.
class File_Error : public std::runtime_error {
public:
    File_Error(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
    int Code() const { return code_; } // errno, or a Win32 error code
private:
    int code_;
};

// The system's message for an error code of this system.
std::string Error_Text(int code);

// A file opened for reading only, shared with other programs (they may go on reading, writing
// or deleting it), and read in order. Only regular files open: a folder or a device does not.
class Read_Only_File {
public:
    Read_Only_File() = default;
    ~Read_Only_File() { Close(); }
    Read_Only_File(const Read_Only_File&) = delete;
    Read_Only_File& operator=(const Read_Only_File&) = delete;

    bool Open(const std::string& path);
    bool Is_Open() const { return handle_ != No_Handle; }
    int64_t Size() const { return size_; } // as it was when opened

    // Exactly count bytes, or false: a read error, or the end of a file that shrank.
    bool Read(uint8_t* into, size_t count);

    void Close();

private:
    static constexpr std::intptr_t No_Handle = -1;
    std::intptr_t handle_ = No_Handle; // a descriptor or a HANDLE
    int64_t size_ = 0;
};

// False only when nothing of that name exists. Anything else (a folder on the way that may not
// be searched, say) counts as a file that exists and may fail to open.
bool File_Exists(const std::string& path);

// Reads the file's first bytes, at most capacity of them. Returns the count read, or -1 when the
// file cannot be opened or read.
int64_t Read_File_Start(const std::string& path, uint8_t* into, size_t capacity);

// Replaces the file's content with size bytes of data, on disk when it returns; throws
// File_Error. Where the folder takes a new file, the data goes to a temporary file beside the
// file ("<name>.tmp"), which is flushed and then renamed over it, so that the file always holds
// the old content or the new one whole; a temporary file left by an earlier save that was
// killed is removed first. Where the folder takes no new file but the file itself may be
// written, the file is rewritten in place. A symbolic link is followed: its target gets the
// new content and the link stays. A file without write permission is refused, as an in-place
// write would be, even for an administrator.
void Save_File(const std::string& path, const uint8_t* data, size_t size);

// Test seams. Save_File calls the hook at each point below; a test makes it throw (the save
// cleans up and rethrows) or copies the folder there to see what a killed save leaves. An empty
// function removes it.
enum class Save_Point {
    Temp_Created,  // the temporary file exists and is empty
    Half_Written,  // the first half of the data is written (temporary file or in place)
    Before_Sync,   // all the data is written, not yet flushed to disk
    Before_Rename, // flushed and closed, the old file still in place
    Renamed,       // the new file has replaced the old one
};
void Set_Save_Fault_Hook(std::function<void(Save_Point)> hook);

// Makes the creation of the temporary file fail as in a folder the user may not write, for
// tests that run as an administrator on a system without a permission bit that stops one.
void Set_Folder_Refuses_New_Files_For_Tests(bool refuses);

} // namespace platform
