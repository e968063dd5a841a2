#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/file_seams.h"
#include "platform/text_win32.h"

namespace platform {
namespace {

[[noreturn]] void Fail(DWORD error) {
    throw File_Error(static_cast<int>(error), Error_Text(static_cast<int>(error)));
}

HANDLE Native(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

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

// Absolute paths this long take the \\?\ form: below it the system's own limit of 260 (248 for
// a folder, and the temporary and backup names are up to 9 longer) leaves room.
constexpr size_t Long_Path_From = MAX_PATH - 12;

bool Is_Separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// The path in the form the wide API opens at any length: a long absolute path, tidied as the
// system would tidy it (the \\?\ form turns that off), with the prefix; any other as it is.
std::wstring Long_Path(const std::wstring& path) {
    const bool drive = path.size() >= 3 && path[1] == L':' && Is_Separator(path[2]);
    const bool share = path.size() >= 3 && Is_Separator(path[0]) && Is_Separator(path[1]) &&
                       path[2] != L'?' && path[2] != L'.';
    if (path.size() < Long_Path_From || !(drive || share)) return path;
    std::wstring full(GetFullPathNameW(path.c_str(), 0, nullptr, nullptr), L'\0');
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size()) return path;
    full.resize(length);
    if (share) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::wstring Long_Path(const std::string& utf8) {
    return Long_Path(Wide(utf8));
}

// The folder that holds path: everything before its last separator.
std::wstring Folder_Of(const std::wstring& path) {
    const size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos) return L".";
    return path.substr(0, separator);
}

} // namespace

std::wstring Relative_Link_Target(const std::wstring& link, const std::wstring& text) {
    std::wstring folder = Folder_Of(link);
    if (folder.rfind(L"\\\\?\\UNC\\", 0) == 0)
        folder = L"\\\\" + folder.substr(8);
    else if (folder.rfind(L"\\\\?\\", 0) == 0)
        folder = folder.substr(4);
    return Long_Path(folder + L"\\" + text);
}

namespace {

// The symbolic-link form of a reparse point's data (the driver kit's REPARSE_DATA_BUFFER).
struct Symlink_Reparse {
    ULONG tag;
    USHORT data_length;
    USHORT reserved;
    USHORT substitute_offset; // offsets and lengths in bytes, into names
    USHORT substitute_length;
    USHORT print_offset;
    USHORT print_length;
    ULONG flags; // 1: relative to the link's folder
    WCHAR names[1];
};

// What a symbolic link names, as written in it (relative to the link's folder or whole), or
// nothing when path is no symbolic link.
std::wstring Link_Text(const std::wstring& path) {
    Handle_Guard link(
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!link.Valid()) return {};
    std::vector<uint8_t> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD got = 0;
    if (!DeviceIoControl(link.Get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                         static_cast<DWORD>(buffer.size()), &got, nullptr))
        return {};
    const auto* link_data = reinterpret_cast<const Symlink_Reparse*>(buffer.data());
    if (got < offsetof(Symlink_Reparse, names) || link_data->tag != IO_REPARSE_TAG_SYMLINK)
        return {};
    const wchar_t* names = link_data->names;
    std::wstring text(names + link_data->print_offset / sizeof(wchar_t),
                      link_data->print_length / sizeof(wchar_t));
    if (text.empty())
        text.assign(names + link_data->substitute_offset / sizeof(wchar_t),
                    link_data->substitute_length / sizeof(wchar_t));
    if (text.rfind(L"\\??\\", 0) == 0) text.replace(0, 4, L"\\\\?\\");
    if ((link_data->flags & 1) != 0) return Relative_Link_Target(path, text);
    return text;
}

// The file that path names once every symbolic link (or other reparse point) on the way is
// followed. A link whose target does not exist yet is followed to where a save creates the
// file, as on POSIX.
std::wstring Follow_Links(std::wstring path) {
    for (int hops = 0; hops < 40; ++hops) {
        Handle_Guard file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!file.Valid()) {
            std::wstring next = Link_Text(path);
            if (next.empty()) return path;
            path = Long_Path(std::move(next));
            continue;
        }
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
    Fail(ERROR_CANT_RESOLVE_FILENAME);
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

// False only when nothing of that name exists.
bool Exists(const std::wstring& path) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

std::wstring Temp_Of(const std::wstring& file) {
    return file + L".tmp";
}

// Which file a handle has open: its volume and its number there.
struct File_Id {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
    bool known = false;
};

File_Id Id_Of(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return {};
    return {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow, true};
}

bool Same_File(const File_Id& a, const File_Id& b) {
    return a.known && b.known && a.volume == b.volume && a.high == b.high && a.low == b.low;
}

// The temporary file beside the file being saved; deleted unless the save got as far as the
// move, or the file is missing: a replace that stopped halfway may have left the record in
// the temporary file alone. Once it is closed, another program's save may find it, take it for
// a killed save's leftover and make its own under that name (a save without its turn, see
// File_Lock); the name is then that program's, and this save neither moves nor deletes it.
class Temp_File {
  public:
    explicit Temp_File(const std::wstring& file) : path_(Temp_Of(file)), file_(file) {}
    Temp_File(const Temp_File&) = delete;
    Temp_File& operator=(const Temp_File&) = delete;
    ~Temp_File() {
        if (!created_ || committed_ || !Exists(file_)) return;
        // Checked and deleted through one handle, so that only the file this save made goes.
        Handle_Guard now(Open_Own(DELETE | FILE_READ_ATTRIBUTES));
        if (!now.Valid()) return;
        FILE_DISPOSITION_INFO dispose{TRUE};
        SetFileInformationByHandle(now.Get(), FileDispositionInfo, &dispose, sizeof dispose);
    }

    // Whether the temporary name still holds the file this save made.
    bool Still_Ours() const {
        const Handle_Guard now(Open_Own(FILE_READ_ATTRIBUTES));
        return now.Valid();
    }

    // The handle, or INVALID_HANDLE_VALUE with the error in GetLastError(): ERROR_FILE_EXISTS
    // when a temporary file of that name will not go. clear_stale: no other program's save can
    // be under way (see File_Lock).
    HANDLE Create(DWORD attributes, bool clear_stale) {
        // A temporary file left by a killed save is stale once the file is in its place.
        if (clear_stale && Exists(file_)) DeleteFileW(path_.c_str());
        if (Folder_Refuses_For_Tests()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        if (GetFileAttributesW(path_.c_str()) != INVALID_FILE_ATTRIBUTES) {
            SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        const HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        CREATE_NEW, attributes, nullptr);
        created_ = file != INVALID_HANDLE_VALUE;
        if (created_) id_ = Id_Of(file);
        return file;
    }
    void Commit() { committed_ = true; }
    const std::wstring& Path() const { return path_; }

  private:
    // The file under the temporary name opened with access, when it is the one this save
    // made; else INVALID_HANDLE_VALUE.
    HANDLE Open_Own(DWORD access) const {
        const HANDLE file = CreateFileW(path_.c_str(), access,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE || Same_File(Id_Of(file), id_)) return file;
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }

    std::wstring path_;
    std::wstring file_;
    bool created_ = false;
    bool committed_ = false;
    File_Id id_;
};

// The settings file opened for a save in place.
class Handle_File : public In_Place_File {
  public:
    explicit Handle_File(HANDLE file) : file_(file) {}
    size_t Read_At(uint64_t offset, uint8_t* into, size_t count) override {
        size_t done = 0;
        while (done < count) {
            OVERLAPPED at = At(offset + done);
            DWORD got = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30));
            if (!ReadFile(file_, into + done, chunk, &got, &at)) {
                const DWORD error = GetLastError();
                if (error == ERROR_HANDLE_EOF) break;
                Fail(error);
            }
            if (got == 0) break;
            done += got;
        }
        return done;
    }
    void Write_At(uint64_t offset, const uint8_t* data, size_t size) override {
        while (size > 0) {
            OVERLAPPED at = At(offset);
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
            if (!WriteFile(file_, data, chunk, &written, &at)) Fail(GetLastError());
            if (written == 0) Fail(ERROR_DISK_FULL);
            data += written;
            offset += written;
            size -= written;
        }
    }
    void Flush() override {
        if (!FlushFileBuffers(file_)) Fail(GetLastError());
    }
    void Cut(uint64_t size) override {
        LARGE_INTEGER end;
        end.QuadPart = static_cast<LONGLONG>(size);
        if (!SetFilePointerEx(file_, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file_))
            Fail(GetLastError());
    }

  private:
    static OVERLAPPED At(uint64_t offset) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        return at;
    }
    HANDLE file_;
};

void Write_In_Place(const std::wstring& path, const uint8_t* data, size_t size,
                    const Whole_Check& whole, bool create) {
    Handle_Guard file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                  nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) Fail(GetLastError());
    Handle_File in_place(file.Get());
    Rewrite_In_Place(in_place, data, size, whole);
    file.Close();
}

// Errors of a move or a replace that another program's open handle blocks: a virus scanner,
// the search indexer or a sync tool that holds one of the files for a moment without delete
// sharing. Given a backup name, a replace that fails with any of them leaves every file under
// its own name, except ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: the old file is then under the
// backup name and the new one under its temporary name.
bool Held_By_Another_Program(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
           error == ERROR_LOCK_VIOLATION || error == ERROR_UNABLE_TO_REMOVE_REPLACED ||
           error == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
           error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 || error == ERROR_USER_MAPPED_FILE;
}

// Runs attempt (0, or the system's error) again while another program holds a file it needs,
// until the tick count reaches deadline_ms, with pauses that grow from 10 ms; at least once.
// 0, or the error that stopped it.
template <typename Attempt> DWORD While_Held(const Attempt& attempt, ULONGLONG deadline_ms) {
    DWORD pause_ms = 10;
    for (;;) {
        const DWORD error = attempt();
        const ULONGLONG now_ms = GetTickCount64();
        if (error == 0 || !Held_By_Another_Program(error) || now_ms >= deadline_ms) return error;
        pause_ms = static_cast<DWORD>(std::min<ULONGLONG>(pause_ms, deadline_ms - now_ms));
        Sleep(pause_ms);
        pause_ms *= 2;
    }
}

// The name the old file takes while a replace is under way.
std::wstring Backup_Of(const std::wstring& file) {
    return file + L".replaced";
}

// Whether a replace stopped halfway: the old file under the backup name, the new one under the
// temporary name, none under the file's. A backup alone is what a replace that went through
// left when its delete failed (or a save killed just then): the file in its place was newer,
// and once the operator deletes it, the backup must not come back in its stead.
bool Replace_Stopped_Halfway(const std::wstring& target) {
    return !Exists(target) && Exists(Backup_Of(target)) && Exists(Temp_Of(target));
}

// Moves the old file back from the backup name where a replace stopped halfway, waiting for a
// hold until deadline_ms; 0, or the error that stopped it, with the backup and the temporary
// file left as they are.
DWORD Put_Back(const std::wstring& target, ULONGLONG deadline_ms) {
    if (!Replace_Stopped_Halfway(target)) return 0;
    const std::wstring backup = Backup_Of(target);
    return While_Held(
        [&]() -> DWORD {
            if (MoveFileExW(backup.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return 0;
            return GetLastError();
        },
        deadline_ms);
}

// Puts the temporary file in the file's place; 0 or the system's error. ReplaceFileW keeps
// the old file's attributes, permissions and other streams; a new file is simply moved. A
// replace that stops halfway is undone (the old file back in its place), and counts as held.
DWORD Replace(const std::wstring& temp, const std::wstring& target, bool replacing,
              ULONGLONG deadline_ms) {
    const std::wstring backup = Backup_Of(target);
    const Replace_Conflict conflict = Take_Replace_Conflict_For_Tests();
    if (conflict == Replace_Conflict::Held) return ERROR_SHARING_VIOLATION;
    DWORD error = ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
    if (conflict == Replace_Conflict::Halfway) {
        // What the system leaves when the new file will not move once the old one has.
        MoveFileExW(target.c_str(), backup.c_str(), MOVEFILE_REPLACE_EXISTING);
    } else {
        const BOOL done =
            replacing
                ? ReplaceFileW(target.c_str(), temp.c_str(), backup.c_str(),
                               REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                               nullptr, nullptr)
                : MoveFileExW(temp.c_str(), target.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (done) return 0;
        error = GetLastError();
    }
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
        Reach(Save_Point::Replaced_Halfway);
        const DWORD put_back = Put_Back(target, deadline_ms);
        if (put_back != 0) Fail(put_back);
    }
    return error;
}

// Where a save last found the file held for longer than it waits, and until when the saves
// after it write that file in place at once: an editor or a sync tool may keep it open for
// minutes, while every keystroke in a box saves.
struct Held_File {
    std::wstring path;
    ULONGLONG until_ms = 0;
};
Held_File Held_Lately;
constexpr ULONGLONG Held_Remembered_ms = 60000;

bool Held_Lately_Found(const std::wstring& target) {
    return Held_Lately.path == target && GetTickCount64() < Held_Lately.until_ms;
}

// The file's first bytes, at most capacity of them: the count read, or -1.
int64_t Read_Start(const std::wstring& path, uint8_t* into, size_t capacity) {
    Handle_Guard file(CreateFileW(path.c_str(), GENERIC_READ,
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

// A lock another program kept past a whole wait lately, and until when it is only tried, without
// waiting: typing in a box that saves at each keystroke must not stall a second at each one
// while a copy of the program hangs.
struct Busy_Lock {
    std::wstring name;
    ULONGLONG until_ms = 0;
};
std::mutex Busy_Lately_Lock;
Busy_Lock Busy_Lately;
constexpr ULONGLONG Busy_Remembered_ms = 60000;

// The name of the lock of the file at path: one for every program that names the file in the
// same folder, however it spells that folder (relative, another case, through a link). Empty
// when the folder cannot be opened.
std::wstring Lock_Name(const std::wstring& path) {
    std::wstring full(GetFullPathNameW(path.c_str(), 0, nullptr, nullptr), L'\0');
    if (full.empty()) return {};
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size()) return {};
    full.resize(length);
    const size_t separator = full.find_last_of(L"\\/");
    if (separator == std::wstring::npos) return {};
    std::wstring folder = full.substr(0, separator);
    if (folder.empty() || folder.back() == L':') folder += L'\\'; // a drive's root
    Handle_Guard opened(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!opened.Valid()) return {};
    std::wstring key(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = GetFinalPathNameByHandleW(
            opened.Get(), key.data(), static_cast<DWORD>(key.size()), VOLUME_NAME_DOS);
        if (got == 0) return {};
        if (got < key.size()) {
            key.resize(got);
            break;
        }
        key.resize(got + 1);
    }
    key += L'\\' + full.substr(separator + 1);
    // Names of files differ in case only for the eye.
    CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    // A mutex's name holds no backslash after its namespace and is short: the key's FNV-1a hash.
    uint64_t hash = 14695981039346656037ull;
    for (const wchar_t c : key) {
        hash ^= static_cast<uint16_t>(c);
        hash *= 1099511628211ull;
    }
    wchar_t hex[17];
    for (int i = 15; i >= 0; --i, hash >>= 4)
        hex[i] = L"0123456789abcdef"[hash & 15];
    hex[16] = L'\0';
    return std::wstring(L"Local\\ORVEK_Link file ") + hex;
}

} // namespace

File_Lock::File_Lock(const std::string& path) {
    const std::wstring name = Lock_Name(Long_Path(path));
    if (name.empty()) return;
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    // Another object of that name (not a mutex), or one this user may not open.
    if (mutex == nullptr) return;
    bool busy_lately = false;
    {
        const std::lock_guard<std::mutex> hold(Busy_Lately_Lock);
        busy_lately = Busy_Lately.name == name && GetTickCount64() < Busy_Lately.until_ms;
    }
    switch (WaitForSingleObject(mutex, busy_lately ? 0 : Lock_Wait_ms)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED: { // its holder died; what it left half done is for this turn to mend
        handle_ = reinterpret_cast<std::intptr_t>(mutex);
        outcome_ = Outcome::Held;
        const std::lock_guard<std::mutex> hold(Busy_Lately_Lock);
        if (busy_lately) Busy_Lately = {};
        return;
    }
    case WAIT_TIMEOUT: {
        outcome_ = Outcome::Busy;
        const std::lock_guard<std::mutex> hold(Busy_Lately_Lock);
        Busy_Lately = {name, GetTickCount64() + Busy_Remembered_ms};
        break;
    }
    default:
        break;
    }
    CloseHandle(mutex);
}

File_Lock::~File_Lock() {
    if (outcome_ != Outcome::Held) return;
    ReleaseMutex(Native(handle_));
    CloseHandle(Native(handle_));
}

std::string Error_Text(int code) {
    return Error_Text_Win32(static_cast<unsigned long>(code));
}

bool Read_Only_File::Open(const std::string& path) {
    Close();
    const HANDLE file = CreateFileW(Long_Path(path).c_str(), GENERIC_READ,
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
        if (!ReadFile(Native(handle_), into + done, chunk, &got, nullptr) || got == 0) return false;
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
    return Exists(Long_Path(path));
}

bool Put_Back_Interrupted_Replace(const std::string& path, uint8_t* into, size_t size,
                                  const Whole_Check& whole) {
    try {
        const std::wstring target = Follow_Links(Long_Path(path));
        const ULONGLONG deadline_ms = GetTickCount64() + Held_Wait_ms;
        if (Put_Back(target, deadline_ms) == 0) return false;
        // Still under the backup name (the next save tries again): the record is read there.
        for (const std::wstring& left : {Backup_Of(target), Temp_Of(target)}) {
            std::vector<uint8_t> image(size);
            if (Read_Start(left, image.data(), size) != static_cast<int64_t>(size)) continue;
            if (!whole(image.data(), size)) continue;
            std::copy(image.begin(), image.end(), into);
            return true;
        }
    } catch (const File_Error&) {
    }
    return false;
}

int64_t Read_File_Start(const std::string& path, uint8_t* into, size_t capacity) {
    return Read_Start(Long_Path(path), into, capacity);
}

void Save_File(const std::string& path, const uint8_t* data, size_t size,
               const Whole_Check& whole) {
    // One bound for every wait of the save for another program's hold, the wait for its turn
    // included.
    const ULONGLONG deadline_ms = GetTickCount64() + Held_Wait_ms;
    const File_Lock turn(path);
    const std::wstring target = Follow_Links(Long_Path(path));
    // A save killed while its replace stood halfway left the record under the backup name.
    // Without its turn, that may be another program's replace under way.
    if (turn.State() != File_Lock::Outcome::Busy) {
        const DWORD put_back = Put_Back(target, deadline_ms);
        if (put_back != 0) Fail(put_back);
    }

    // The move would replace a file the user may not write as readily as any other, so refuse
    // it here, as the system refuses an in-place write: the read-only attribute, or access
    // rights that deny writing. A sharing conflict is no refusal: the replace waits it out.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool replacing = attributes != INVALID_FILE_ATTRIBUTES;
    // No folder is replaced, however long the save waits.
    if (replacing && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) Fail(ERROR_ACCESS_DENIED);
    if (replacing && (attributes & FILE_ATTRIBUTE_READONLY) != 0) Fail(ERROR_ACCESS_DENIED);
    if (replacing) {
        Handle_Guard probe(CreateFileW(target.c_str(), FILE_WRITE_DATA,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!probe.Valid() && GetLastError() == ERROR_ACCESS_DENIED) Fail(ERROR_ACCESS_DENIED);
    }

    // The new file carries the old one's attributes from its creation (the hidden one among
    // them), whatever the replace keeps.
    constexpr DWORD Carried = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                              FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD carried = replacing ? attributes & Carried : 0;
    if (replacing && Held_Lately_Found(target)) {
        Write_In_Place(target, data, size, whole, false);
        return;
    }
    Temp_File temp(target);
    Handle_Guard file(temp.Create(carried != 0 ? carried : FILE_ATTRIBUTE_NORMAL,
                                  turn.State() != File_Lock::Outcome::Busy));
    if (!file.Valid()) {
        const DWORD error = GetLastError();
        // A folder that takes no new file still lets a file that may be written be rewritten;
        // a temporary file that will not go (a folder of that name, say) must not stop a save
        // that needs none.
        const bool temp_stays = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        if ((replacing && error == ERROR_ACCESS_DENIED) || temp_stays) {
            Write_In_Place(target, data, size, whole, !replacing);
            return;
        }
        Fail(error);
    }
    Reach(Save_Point::Temp_Created);

    Write_In_Halves(file.Get(), data, size);
    if (!FlushFileBuffers(file.Get())) Fail(GetLastError());
    file.Close();

    Reach(Save_Point::Before_Rename);
    // Another program's save has made its own temporary file since this one closed its own:
    // that one is not this save's to move, and the file is written in place.
    if (!temp.Still_Ours()) {
        Write_In_Place(target, data, size, whole, !replacing);
        return;
    }
    // A backup beside a file in its place is stale (a save killed after its replace).
    if (replacing) DeleteFileW(Backup_Of(target).c_str());
    const DWORD error = While_Held(
        [&] { return Replace(temp.Path(), target, replacing, deadline_ms); }, deadline_ms);
    if (error != 0) {
        // Held for longer than a save may wait: the file itself may still be written, and is
        // for a while without waiting.
        if (replacing && Held_By_Another_Program(error)) {
            Write_In_Place(target, data, size, whole, false);
            Held_Lately = {target, GetTickCount64() + Held_Remembered_ms};
            return;
        }
        Fail(error);
    }
    if (replacing) DeleteFileW(Backup_Of(target).c_str());
    temp.Commit();
    Reach(Save_Point::Renamed);
}

} // namespace platform
