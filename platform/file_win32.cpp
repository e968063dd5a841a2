#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/file.h"
#include "platform/file_seams.h"
#include "platform/text_win32.h"

namespace platform {
namespace {

[[noreturn]] void Fail(DWORD error) {
    throw File_Error(static_cast<int>(error), Error_Text(static_cast<int>(error)));
}

HANDLE Native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Closes the handle unless it was handed back.
class Handle_Guard {
  public:
    explicit Handle_Guard(HANDLE handle) : handle_(handle) {}
    Handle_Guard(const Handle_Guard&) = delete;
    Handle_Guard& operator=(const Handle_Guard&) = delete;
    ~Handle_Guard() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Close() {
        if (!CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE))) Fail(GetLastError());
    }

  private:
    HANDLE handle_;
};

// The file that path names once every symbolic link (or other reparse point) on the way is
// followed; the path itself when nothing of that name can be opened.
std::wstring Follow_Links(const std::wstring& path) {
    Handle_Guard file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.Valid()) return path;
    std::wstring target(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(
            file.Get(), target.data(), static_cast<DWORD>(target.size()), VOLUME_NAME_DOS);
        if (length == 0) return path;
        if (length < target.size()) {
            target.resize(length);
            return target;
        }
        target.resize(length + 1);
    }
}

void Write_Fully(HANDLE file, const uint8_t* data, size_t size) {
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr)) Fail(GetLastError());
        if (written == 0) Fail(ERROR_DISK_FULL);
        data += written;
        size -= written;
    }
}

// In two writes, so that a test can stop a save with half of the data written.
void Write_In_Halves(HANDLE file, const uint8_t* data, size_t size) {
    const size_t half = size / 2;
    Write_Fully(file, data, half);
    Reach(Save_Point::Half_Written);
    Write_Fully(file, data + half, size - half);
    Reach(Save_Point::Before_Sync);
}

// The temporary file beside the file being saved; deleted unless the save got as far as the
// move.
class Temp_File {
  public:
    explicit Temp_File(std::wstring path) : path_(std::move(path)) {}
    Temp_File(const Temp_File&) = delete;
    Temp_File& operator=(const Temp_File&) = delete;
    ~Temp_File() {
        if (created_ && !committed_) DeleteFileW(path_.c_str());
    }

    // The handle, or INVALID_HANDLE_VALUE with the error in GetLastError().
    HANDLE Create() {
        // A temporary file left by a killed save is stale: start afresh.
        DeleteFileW(path_.c_str());
        if (Folder_Refuses_For_Tests()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        const HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        created_ = file != INVALID_HANDLE_VALUE;
        return file;
    }
    void Commit() { committed_ = true; }
    const std::wstring& Path() const { return path_; }

  private:
    std::wstring path_;
    bool created_ = false;
    bool committed_ = false;
};

void Write_In_Place(const std::wstring& path, const uint8_t* data, size_t size) {
    // Not truncated first: a file that is cut back only after the new data is in never shows
    // fewer bytes than the data, so a longer file is cut back at the end.
    Handle_Guard file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) Fail(GetLastError());
    Write_In_Halves(file.Get(), data, size);
    if (!SetEndOfFile(file.Get())) Fail(GetLastError());
    if (!FlushFileBuffers(file.Get())) Fail(GetLastError());
    file.Close();
}

} // namespace

std::string Error_Text(int code) { return Error_Text_Win32(static_cast<unsigned long>(code)); }

bool Read_Only_File::Open(const std::string& path) {
    Close();
    const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    handle_ = reinterpret_cast<std::intptr_t>(file);
    // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS; a device or a pipe is no disk
    // file.
    LARGE_INTEGER size;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
        Close();
        return false;
    }
    size_ = size.QuadPart;
    return true;
}

bool Read_Only_File::Read(uint8_t* into, size_t count) {
    size_t done = 0;
    while (done < count) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(Native(handle_), into + done, chunk, &got, nullptr) || got == 0)
            return false;
        done += got;
    }
    return true;
}

void Read_Only_File::Close() {
    if (Is_Open()) CloseHandle(Native(handle_));
    handle_ = No_Handle;
    size_ = 0;
}

bool File_Exists(const std::string& path) {
    if (GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

int64_t Read_File_Start(const std::string& path, uint8_t* into, size_t capacity) {
    Handle_Guard file(CreateFileW(Wide(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return -1;
    size_t done = 0;
    while (done < capacity) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(capacity - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(file.Get(), into + done, chunk, &got, nullptr)) return -1;
        if (got == 0) break;
        done += got;
    }
    return static_cast<int64_t>(done);
}

void Save_File(const std::string& path, const uint8_t* data, size_t size) {
    const std::wstring target = Follow_Links(Wide(path));

    // The move would replace a read-only file as readily as any other, so refuse it here, as
    // the system refuses an in-place write.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool replacing = attributes != INVALID_FILE_ATTRIBUTES;
    if (replacing && (attributes & FILE_ATTRIBUTE_READONLY) != 0) Fail(ERROR_ACCESS_DENIED);

    Temp_File temp(target + L".tmp");
    Handle_Guard file(temp.Create());
    if (!file.Valid()) {
        const DWORD error = GetLastError();
        // A folder that takes no new file still lets a file that may be written be rewritten.
        if (replacing && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            error == ERROR_ACCESS_DENIED) {
            Write_In_Place(target, data, size);
            return;
        }
        Fail(error);
    }
    Reach(Save_Point::Temp_Created);

    Write_In_Halves(file.Get(), data, size);
    if (!FlushFileBuffers(file.Get())) Fail(GetLastError());
    file.Close();

    Reach(Save_Point::Before_Rename);
    if (!MoveFileExW(temp.Path().c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        Fail(GetLastError());
    temp.Commit();
    Reach(Save_Point::Renamed);
}

} // namespace platform
