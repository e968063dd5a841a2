#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/file_seams.h"

namespace platform {
namespace {

[[noreturn]] void Fail(int error) {
    throw File_Error(error, Error_Text(error));
}

int Descriptor(std::intptr_t handle) {
    return static_cast<int>(handle);
}

// The folder that holds path: everything before its last '/'.
std::string Folder_Of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Whether the system's protected-links rule lets this user follow the link: in a sticky folder
// that anyone may write, only a link of the user's own or of the folder's owner is followed, so
// that another user's link there cannot aim a save at a file of this user's. Held to whatever
// the system's own setting, since a save follows links by hand.
bool May_Follow(const std::string& link, const struct stat& status) {
    struct stat folder;
    if (stat(Folder_Of(link).c_str(), &folder) != 0) return false;
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || status.st_uid == geteuid() || status.st_uid == folder.st_uid;
}

// The file that path names once every symbolic link on the way is followed, as far as it
// exists: the target of a link that points nowhere yet is where a save creates the file.
std::string Follow_Links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status;
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        if (!May_Follow(path, status)) Fail(EACCES);
        std::string target(PATH_MAX, '\0');
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length < 0) Fail(errno);
        target.resize(static_cast<size_t>(length));
        path = target.front() == '/' ? target : Folder_Of(path) + "/" + target;
    }
    Fail(ELOOP);
}

void Write_Fully(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail(errno);
        if (n == 0) Fail(ENOSPC);
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// In two writes, so that a test can stop a save with half of the data written.
void Write_In_Halves(int fd, const uint8_t* data, size_t size) {
    const size_t half = size / 2;
    Write_Fully(fd, data, half);
    Reach(Save_Point::Half_Written);
    Write_Fully(fd, data + half, size - half);
    Reach(Save_Point::Before_Sync);
}

// Closes the descriptor unless it was handed back.
class Descriptor_Guard {
  public:
    explicit Descriptor_Guard(int fd) : fd_(fd) {}
    Descriptor_Guard(const Descriptor_Guard&) = delete;
    Descriptor_Guard& operator=(const Descriptor_Guard&) = delete;
    ~Descriptor_Guard() {
        if (fd_ >= 0) close(fd_);
    }
    int Get() const { return fd_; }
    void Close() {
        if (close(std::exchange(fd_, -1)) != 0) Fail(errno);
    }

  private:
    int fd_;
};

// The temporary file beside the file being saved; removed unless the save got as far as the
// rename, or the file is missing: then the temporary file may hold the only copy of the record.
// One that replaces a file is created for the user alone (0600): until it has the file's owner
// and mode, nobody else may open it, whatever the file lets them read. A new file's is created
// as any new file, so that the system gives it the folder's mode (the umask, or the folder's
// default ACL).
class Temp_File {
  public:
    explicit Temp_File(const std::string& file) : path_(file + ".tmp"), file_(file) {}
    Temp_File(const Temp_File&) = delete;
    Temp_File& operator=(const Temp_File&) = delete;
    ~Temp_File() {
        if (created_ && !committed_ && File_Exists(file_)) unlink(path_.c_str());
    }

    // The descriptor, or -1 with errno set. Called with the save's turn (no other program's
    // save is under way then), or where no turn can be had at all (see File_Lock).
    int Create(bool replacing) {
        // A temporary file left by a killed save is stale once the file is in its place.
        if (File_Exists(file_)) unlink(path_.c_str());
        if (Folder_Refuses_For_Tests()) {
            errno = EACCES;
            return -1;
        }
        const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            replacing ? 0600 : 0666);
        created_ = fd >= 0;
        return fd;
    }
    void Commit() { committed_ = true; }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    std::string file_;
    bool created_ = false;
    bool committed_ = false;
};

// Whether this user may write the file or folder; errno says why not. Root, whom the system
// lets write anything, is held to the owner's write bit, which stands in for the read-only mark
// of other systems; for anyone else the system's own answer counts (a group's write bit, say).
bool May_Write(const std::string& path, const struct stat& status) {
    if (geteuid() == 0 && (status.st_mode & S_IWUSR) == 0) {
        errno = EACCES;
        return false;
    }
    return access(path.c_str(), W_OK) == 0;
}

bool Folder_Takes_New_Files(const std::string& folder) {
    struct stat status;
    if (stat(folder.c_str(), &status) != 0) return true; // the creation will tell why not
    return May_Write(folder, status);
}

// Gives the new file the old one's owner and group, without which the rename would hand the
// file to this user: one that no longer lets the others who wrote it write it, or not even this
// user (one who writes it through its group). False when the system will not.
bool Take_Owner_Of(int fd, const struct stat& old) {
    struct stat made;
    if (fstat(fd, &made) != 0) return false;
    if (made.st_uid == old.st_uid && made.st_gid == old.st_gid) return true;
    return fchown(fd, old.st_uid, old.st_gid) == 0;
}

// The settings file opened for a save in place.
class Descriptor_File : public In_Place_File {
  public:
    explicit Descriptor_File(int fd) : fd_(fd) {}
    size_t Read_At(uint64_t offset, uint8_t* into, size_t count) override {
        size_t done = 0;
        while (done < count) {
            const ssize_t n =
                pread(fd_, into + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) Fail(errno);
            if (n == 0) break;
            done += static_cast<size_t>(n);
        }
        return done;
    }
    void Write_At(uint64_t offset, const uint8_t* data, size_t size) override {
        while (size > 0) {
            const ssize_t n = pwrite(fd_, data, size, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) Fail(errno);
            if (n == 0) Fail(ENOSPC);
            data += n;
            offset += static_cast<uint64_t>(n);
            size -= static_cast<size_t>(n);
        }
    }
    void Flush() override {
        if (fsync(fd_) != 0) Fail(errno);
    }
    void Cut(uint64_t size) override {
        if (ftruncate(fd_, static_cast<off_t>(size)) != 0) Fail(errno);
    }

  private:
    int fd_;
};

int64_t Now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// An exclusive lock on what fd has open (a folder or a file), let go when it is closed; tried
// every millisecond until the steady clock reaches deadline_us, at least once.
enum class Lock_Taken { Yes, Timed_Out, Not_Here };
Lock_Taken Lock_By(int fd, int64_t deadline_us) {
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return Lock_Taken::Yes;
        if (errno == EINTR) continue;
        // A file system without locks, or one that takes none on a folder (NFS, say).
        if (errno != EWOULDBLOCK) return Lock_Taken::Not_Here;
        if (Now_us() >= deadline_us) return Lock_Taken::Timed_Out;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Saves in place take turns at the file itself: two at once could each tear the record that
// the other keeps whole, as the saves of two programs without their turn at the file's folder
// may. One that finds another save in place there for longer than a lock wait (stopped halfway,
// say) fails, rather than write over what that save will go on writing. Where the file takes
// no lock, the save goes on without it.
void Take_Turn_In_Place(int fd) {
    if (Lock_By(fd, Now_us() + Lock_Wait_ms * int64_t{1000}) == Lock_Taken::Timed_Out) Fail(EBUSY);
}

// path is the end of the links Follow_Links followed: should it have become a link since, it is
// not followed blindly. Returns whether the file written is still the one under path.
bool Write_In_Place(const std::string& path, const uint8_t* data, size_t size,
                    const Whole_Check& whole, bool create) {
    Descriptor_Guard file(open(
        path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | (create ? O_CREAT : 0), 0666));
    if (file.Get() < 0) Fail(errno);
    Take_Turn_In_Place(file.Get());
    Descriptor_File in_place(file.Get());
    Rewrite_In_Place(in_place, data, size, whole);
    struct stat written, now;
    const bool same = fstat(file.Get(), &written) == 0 && lstat(path.c_str(), &now) == 0 &&
                      written.st_dev == now.st_dev && written.st_ino == now.st_ino;
    file.Close();
    return same;
}

// A save without its turn (see File_Lock) leaves the temporary file alone, which may be the
// save under way of the program that holds the turn, and writes the file in place. That save
// may put its new file in place while this one writes the old: the record written then went
// with the old file, and is written again into the new one, so that the save reported done last
// is the one on disk. Each time round needs another whole save of the other program's.
void Write_In_Place_Without_Turn(const std::string& path, const uint8_t* data, size_t size,
                                 const Whole_Check& whole, bool create) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (Write_In_Place(path, data, size, whole, create)) return;
    }
    Fail(EBUSY);
}

// The folder locks this thread holds, each with how often it took it: a thread may take its
// own lock again, which a second lock on the folder would wait for.
struct Held_Folder {
    uint64_t device;
    uint64_t inode;
    int fd;
    int depth;
};
thread_local std::vector<Held_Folder> Held_Folders;

// When this process last let a lock go. Another program that waits for it looks every
// millisecond; a save that follows at once waits its turn after them, so that two programs
// saving over and over both get turns.
std::atomic<int64_t> Last_Release_us{0};
constexpr int64_t Courtesy_us = 2000;

// A folder whose lock another program kept past a whole wait lately, and until when its lock is
// only tried, without waiting: typing in a box that saves at each keystroke must not stall a
// second at each one while a copy of the program hangs.
struct Busy_Folder {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t until_us = 0;
};
std::mutex Busy_Lately_Lock;
Busy_Folder Busy_Lately;
constexpr int64_t Busy_Remembered_us = 60 * 1000 * 1000;

} // namespace

File_Lock::File_Lock(const std::string& path) {
    const int fd = open(Folder_Of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat folder;
    if (fstat(fd, &folder) != 0) {
        close(fd);
        return;
    }
    device_ = static_cast<uint64_t>(folder.st_dev);
    inode_ = static_cast<uint64_t>(folder.st_ino);
    for (Held_Folder& held : Held_Folders) {
        if (held.device == device_ && held.inode == inode_) {
            ++held.depth;
            close(fd);
            outcome_ = Outcome::Held;
            return;
        }
    }
    const int64_t since_release = Now_us() - Last_Release_us.load();
    if (since_release >= 0 && since_release < Courtesy_us)
        std::this_thread::sleep_for(std::chrono::microseconds(Courtesy_us - since_release));
    bool busy_lately = false;
    {
        const std::lock_guard<std::mutex> hold(Busy_Lately_Lock);
        busy_lately = Busy_Lately.device == device_ && Busy_Lately.inode == inode_ &&
                      Now_us() < Busy_Lately.until_us;
    }
    const int64_t deadline = Now_us() + (busy_lately ? 0 : Lock_Wait_ms * int64_t{1000});
    switch (Lock_By(fd, deadline)) {
    case Lock_Taken::Yes: {
        Held_Folders.push_back({device_, inode_, fd, 1});
        outcome_ = Outcome::Held;
        const std::lock_guard<std::mutex> hold(Busy_Lately_Lock);
        if (busy_lately) Busy_Lately = {};
        return;
    }
    case Lock_Taken::Timed_Out: {
        outcome_ = Outcome::Busy;
        const std::lock_guard<std::mutex> hold(Busy_Lately_Lock);
        Busy_Lately = {device_, inode_, Now_us() + Busy_Remembered_us};
        break;
    }
    case Lock_Taken::Not_Here:
        break;
    }
    close(fd);
}

File_Lock::~File_Lock() {
    if (outcome_ != Outcome::Held) return;
    for (auto held = Held_Folders.begin(); held != Held_Folders.end(); ++held) {
        if (held->device != device_ || held->inode != inode_) continue;
        if (--held->depth == 0) {
            close(held->fd); // lets the lock go
            Held_Folders.erase(held);
            Last_Release_us = Now_us();
        }
        return;
    }
}

std::string Error_Text(int code) {
    return std::generic_category().message(code);
}

bool Read_Only_File::Open(const std::string& path) {
    Close();
    // O_NONBLOCK keeps a pipe under a G-code name from blocking the open; it has no effect on
    // the reads of a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    handle_ = fd;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        Close();
        return false;
    }
    size_ = static_cast<int64_t>(info.st_size);
    return true;
}

bool Read_Only_File::Read(uint8_t* into, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(Descriptor(handle_), into + done, count - done);
        if (got > 0) {
            done += static_cast<size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

void Read_Only_File::Close() {
    if (Is_Open()) ::close(Descriptor(handle_));
    handle_ = No_Handle;
    size_ = 0;
}

bool File_Exists(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) == 0) return true;
    return errno != ENOENT && errno != ENOTDIR;
}

bool Put_Back_Interrupted_Replace(const std::string&, uint8_t*, size_t, const Whole_Check&) {
    return false;
}

int64_t Read_File_Start(const std::string& path, uint8_t* into, size_t capacity) {
    Descriptor_Guard file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (file.Get() < 0) return -1;
    size_t done = 0;
    while (done < capacity) {
        const ssize_t n = read(file.Get(), into + done, capacity - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

void Save_File(const std::string& path, const uint8_t* data, size_t size,
               const Whole_Check& whole) {
    const File_Lock turn(path);
    const std::string target = Follow_Links(path);

    // The rename would replace a read-only file as readily as any other, so refuse it here, as
    // an in-place write would.
    struct stat status;
    const bool replacing = stat(target.c_str(), &status) == 0;
    if (replacing && !May_Write(target, status)) Fail(errno);

    if (turn.State() == File_Lock::Outcome::Busy) {
        Write_In_Place_Without_Turn(target, data, size, whole, !replacing);
        return;
    }

    const std::string folder = Folder_Of(target);
    Temp_File temp(target);
    int fd = -1;
    if (Folder_Takes_New_Files(folder))
        fd = temp.Create(replacing);
    else
        errno = EACCES;
    if (fd < 0) {
        const int error = errno;
        // A folder that takes no new file still lets a file that may be written be rewritten;
        // a temporary file that will not go (a folder of that name, another user's file in a
        // sticky folder) must not stop a save that needs none.
        const bool folder_closed = error == EACCES || error == EPERM;
        const bool temp_stays = error == EEXIST;
        if ((folder_closed && replacing) || temp_stays) {
            Write_In_Place(target, data, size, whole, !replacing);
            return;
        }
        Fail(error);
    }
    Descriptor_Guard file(fd);
    Reach(Save_Point::Temp_Created);
    if (replacing) {
        if (!Take_Owner_Of(file.Get(), status)) {
            Write_In_Place(target, data, size, whole, false);
            return;
        }
        // The new file keeps the old one's permissions rather than the umask's.
        fchmod(file.Get(), status.st_mode & 07777);
    }

    Write_In_Halves(file.Get(), data, size);
    if (fsync(file.Get()) != 0) Fail(errno);
    file.Close();

    Reach(Save_Point::Before_Rename);
    if (rename(temp.Path().c_str(), target.c_str()) != 0) {
        const int error = errno;
        // Refused for want of permission (another user's file in a sticky folder, a folder
        // that lets no file go), while the file itself may be written.
        if (replacing && (error == EPERM || error == EACCES)) {
            Write_In_Place(target, data, size, whole, false);
            return;
        }
        Fail(error);
    }
    temp.Commit();
    Reach(Save_Point::Renamed);

    // Make the rename itself durable; a folder that cannot be flushed leaves the file whole.
    const int folder_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd >= 0) {
        fsync(folder_fd);
        close(folder_fd);
    }
}

} // namespace platform
