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

// Tells whether size bytes hold one whole record (its checksum holds, say). A save in place
// uses it to keep at least one whole record in the file at every moment.
using Whole_Check = std::function<bool(const uint8_t* data, size_t size)>;

// One program's turn at a file that several programs save and load: copies of this program
// started from one folder share its settings file. While a thread holds it, the saves and loads
// of the same file by other programs wait, so that none of them meets a save of another
// halfway. Those are the programs on this computer (on Windows, in this logon session) that
// name the file in the same folder: the lock is on the folder of the path as given, so programs
// that reach one file through links in other folders do not take turns. Save_File takes it itself;
// a load holds it from its first look at the file to its last (a thread that holds it may take it
// again, as a load that saves the defaults does). It waits for another program's turn for at most
// Lock_Wait_ms; a program that dies holding it lets it go at once. Where no lock can be made (a
// folder that cannot be opened, a file system without locks), or another program keeps it longer
// than that (stopped, say), the save or the load goes on without it; for a minute after such a
// wait, the same lock is only tried, not waited for. POSIX: a lock on the file's folder; Windows: a
// mutex named after the folder's full path and the file's name.
class File_Lock {
  public:
    enum class Outcome {
        Held,        // this thread's turn
        Busy,        // another program kept it for longer than the wait
        Unavailable, // no lock can be made here
    };
    explicit File_Lock(const std::string& path);
    ~File_Lock();
    File_Lock(const File_Lock&) = delete;
    File_Lock& operator=(const File_Lock&) = delete;
    Outcome State() const { return outcome_; }

  private:
    Outcome outcome_ = Outcome::Unavailable;
    std::intptr_t handle_ = -1; // Windows: the mutex
    uint64_t device_ = 0;       // POSIX: the folder
    uint64_t inode_ = 0;
};
constexpr int Lock_Wait_ms = 1000;

// Replaces the file's content with size bytes of data, on disk when it returns; throws
// File_Error. Where the folder takes a new file, the data goes to a temporary file beside the
// file ("<name>.tmp"), which is flushed and then put in the file's place, so that the file
// always holds the old content or the new one whole. A temporary file left by an earlier save
// that was killed is removed first, but only while the file is in its place (while the file is
// missing, the temporary file may hold the only copy of the record). The file keeps its
// permissions and attributes, and on POSIX its owner and group; the temporary file is the
// user's alone until then. A new file gets what the system gives any new file in its folder.
//
// Without its turn (see File_Lock), the temporary file may be the save under way of the program
// that holds it. POSIX: such a save never touches it and rewrites the file in place (see below);
// should the other save put its new file in place meanwhile, the record is written again into
// that one, so that the save reported done last is the one on disk. Windows: such a save leaves
// a temporary file it finds alone and writes in place; where it makes its own, it puts in place
// or deletes only that file, never one that another program's save made under that name after
// this one closed its own (a file still open is kept from the other program by its sharing).
//
// Where the folder takes no new file, a temporary file of that name cannot be removed, the
// temporary file cannot be given the file's owner and group, or the system refuses to put it
// in the file's place for want of permission, the file is rewritten in place, so that a kill
// at any moment leaves a whole record to load (see Load_Whole_Record): the new data is first
// written after the old (at offset size) and flushed, then over it and flushed, and the copy
// is cut off. When the file's first size bytes are not whole but the copy after them is (a
// save killed halfway), the new data goes straight over the first, and the copy is cut off
// once it is flushed. Two saves never write the file in place at once: on POSIX they take
// turns at a lock on the file, and one that waits for another for more than Lock_Wait_ms
// fails with "device or resource busy"; on Windows the file is opened for writing by one at a
// time, and the second fails with a sharing violation.
//
// Windows: the replace moves the old file to a backup name ("<name>.replaced") on its way and
// deletes it once the new file is in place. A replace that stops halfway (the old file under
// the backup name, the new one still under its temporary name) puts the old file back before
// anything else. While another program holds the file without delete sharing, the replace is
// tried again; a file still held Held_Wait_ms after the save began (its wait for its turn
// included) is rewritten in place, and so are the saves of the next minute, without waiting,
// before the replace is tried again. Every wait of a save for such holds ends by then, so that
// a save that holds its turn is done well before another program's wait for it ends.
//
// A symbolic link is followed, even one whose target does not exist yet: its target gets the
// new content and the link stays. POSIX: a link in a sticky folder that anyone may write is
// followed only where the system's protected-links rule would follow it (the link is the user's
// own or the folder owner's); any other such link fails the save with "permission denied"
// before anything is written. A file the user may not write is refused, as an in-place write
// would be; on POSIX root, who may write anything, is refused a file without its owner's write
// permission.
void Save_File(const std::string& path, const uint8_t* data, size_t size,
               const Whole_Check& whole = {});
constexpr int Held_Wait_ms = 750;

// For a load that holds its turn (File_Lock): where a save killed halfway through its replace
// left the record under other names (Windows, see Save_File: the backup and the temporary file,
// no file in its place), puts the old file back, waiting for a hold as a save does. When it
// cannot yet, reads the whole record the replace left into `into` (the old one under the backup
// name, else the new one under the temporary name) and returns true: the load takes that
// record, and nothing may be saved over it before it is back. False in every other case, and
// always on POSIX, whose replace is one step. A lone backup (its file deleted since) is left
// alone. Never throws.
bool Put_Back_Interrupted_Replace(const std::string& path, uint8_t* into, size_t size,
                                  const Whole_Check& whole);

// Reads the record of size bytes that Save_File leaves: the file's first size bytes when whole
// holds for them (bytes past them are ignored), otherwise the next size bytes when whole holds
// for those (a save in place was killed between its two writes). False when the file cannot be
// read, holds fewer than size bytes, or neither holds; into is then unspecified.
bool Load_Whole_Record(const std::string& path, uint8_t* into, size_t size,
                       const Whole_Check& whole);

// Test seams. Save_File calls the hook at each point below; a test makes it throw (the save
// cleans up what it can and rethrows) or copies the folder there to see what a killed save
// leaves. An empty function removes it.
enum class Save_Point {
    Temp_Created,      // the temporary file exists, empty, as created (before it takes the
                       // old file's owner and mode)
    Half_Written,      // the first half of the data is written (temporary file or in place)
    Before_Sync,       // all the data is written, not yet flushed to disk
    Before_Rename,     // flushed and closed, the old file still in place
    Replaced_Halfway,  // Windows: the replace stopped with the old file under the backup
                       // name and the new one under the temporary name, none under the file's
    Renamed,           // the new file has replaced the old one
    Copy_Half_Written, // in place: half of the copy is written after the old record
    Copy_Flushed,      // in place: the whole copy follows the old record, flushed
    Before_Cut,        // in place: the new data is flushed over the old, the copy not cut off
};
void Set_Save_Fault_Hook(std::function<void(Save_Point)> hook);

// Makes the creation of the temporary file fail as in a folder the user may not write, for
// tests that run as an administrator on a system without a permission bit that stops one.
void Set_Folder_Refuses_New_Files_For_Tests(bool refuses);

// Windows: makes the first count attempts to put the temporary file in the file's place fail
// as while another program holds a file open without delete sharing: with a sharing violation,
// nothing moved, or (halfway) as a replace that stops once the old file is under the backup
// name (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2). Ignored elsewhere.
void Set_Replace_Conflicts_For_Tests(int count, bool halfway = false);

} // namespace platform
