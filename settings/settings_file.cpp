// The record's image on disk: load with its CRC-32 check, and a save that replaces the file
// atomically (temporary file, flush, rename), so that a crash or a full disk mid-save never
// leaves a truncated record that the next start would throw away with every setting.

#include "settings/settings.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <zlib.h>

static_assert(std::endian::native == std::endian::little,
              "the record is read and written as one little-endian image");

namespace {

constexpr size_t Record_Size = sizeof(Settings_Structure);

std::function<void(Save_Point)> Save_Fault_Hook;

void Reach(Save_Point point) {
    if (Save_Fault_Hook) Save_Fault_Hook(point);
}

std::string Settings_Path() {
    return Settings_Dir + Settings_File_Name;
}

// The folder that holds path: everything before its last '/'.
std::string Folder_Of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

[[noreturn]] void Fail(int error) {
    throw Settings_Save_Error(std::generic_category().message(error));
}

// Stores the CRC-32 of the record, taken while Checksum holds 0, and returns it.
uint32_t Stamp_Checksum() {
    Settings.Checksum = 0;
    const uLong crc =
        crc32(crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(&Settings), Record_Size);
    Settings.Checksum = static_cast<uint32_t>(crc);
    return Settings.Checksum;
}

// Reads up to size bytes; the count read, or -1 on an error.
ssize_t Read_Fully(int fd, uint8_t* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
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

// Reads the first record of the file into Settings; false when it cannot be opened or holds
// fewer bytes than a record. Bytes past the record are ignored.
bool Read_Record(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    uint8_t image[Record_Size];
    const ssize_t n = Read_Fully(fd, image, Record_Size);
    close(fd);
    if (n != static_cast<ssize_t>(Record_Size)) return false;
    std::memcpy(&Settings, image, Record_Size);
    return true;
}

bool File_Exists(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) == 0) return true;
    // Anything but a plain absence (a folder we may not search, say) counts as a file that
    // exists and cannot be opened: the corrupted case, not the missing one.
    return errno != ENOENT && errno != ENOTDIR;
}

// Removes the temporary file unless the save got as far as the rename.
class Temp_File {
  public:
    explicit Temp_File(std::string path) : path_(std::move(path)) {}
    Temp_File(const Temp_File&) = delete;
    Temp_File& operator=(const Temp_File&) = delete;
    ~Temp_File() {
        if (fd_ >= 0) close(fd_);
        if (!committed_) unlink(path_.c_str());
    }

    void Create(mode_t mode) {
        // A temporary file left by a crashed save is stale: start afresh.
        unlink(path_.c_str());
        fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd_ < 0) Fail(errno);
    }
    int Descriptor() const { return fd_; }
    void Close() {
        const int fd = std::exchange(fd_, -1);
        if (close(fd) != 0) Fail(errno);
    }
    void Commit() { committed_ = true; }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    int fd_ = -1;
    bool committed_ = false;
};

} // namespace

void Set_Save_Fault_Hook(std::function<void(Save_Point)> hook) {
    Save_Fault_Hook = std::move(hook);
}

void Save_Settings() {
    const std::string path = Settings_Path();

    // The rename would replace a read-only file as readily as any other, so refuse it here, as
    // an in-place write would. The permission bits decide even for root, who may write anything.
    struct stat status;
    const bool replacing = stat(path.c_str(), &status) == 0;
    if (replacing) {
        if ((status.st_mode & S_IWUSR) == 0) Fail(EACCES);
        if (access(path.c_str(), W_OK) != 0) Fail(errno);
    }

    Stamp_Checksum();
    const auto* image = reinterpret_cast<const uint8_t*>(&Settings);

    Temp_File temp(path + ".tmp");
    temp.Create(0666);
    // The new file keeps the old one's permissions rather than the umask's.
    if (replacing) fchmod(temp.Descriptor(), status.st_mode & 07777);
    Reach(Save_Point::Temp_Created);

    // Two writes, so that a test can stop the save with half a record in the temporary file.
    constexpr size_t half = Record_Size / 2;
    Write_Fully(temp.Descriptor(), image, half);
    Reach(Save_Point::Half_Written);
    Write_Fully(temp.Descriptor(), image + half, Record_Size - half);

    Reach(Save_Point::Before_Sync);
    if (fsync(temp.Descriptor()) != 0) Fail(errno);
    temp.Close();

    Reach(Save_Point::Before_Rename);
    if (rename(temp.Path().c_str(), path.c_str()) != 0) Fail(errno);
    temp.Commit();
    Reach(Save_Point::Renamed);

    // Make the rename itself durable; a folder that cannot be flushed leaves the record whole.
    const int folder = open(Folder_Of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
}

void Load_Settings() {
    const std::string path = Settings_Path();
    if (!File_Exists(path)) {
        Settings_Load_Result = Load_Not_Found;
        Reset_Settings();
    } else {
        Settings_Load_Result = Load_Running;
    }

    bool whole = Read_Record(path);
    if (whole) {
        const uint32_t stored = Settings.Checksum;
        whole = Stamp_Checksum() == stored;
    }
    if (!whole) {
        Settings_Load_Result = Load_Corrupted;
        Reset_Settings();
        return;
    }
    if (Settings_Load_Result == Load_Running) Settings_Load_Result = Load_Valid;
}
