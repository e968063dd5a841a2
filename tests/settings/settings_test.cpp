#include "settings/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <zlib.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include "platform/file.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr size_t Record_Size = sizeof(Settings_Structure);

// Checksums of the default records, computed independently of the code under test.
constexpr uint32_t Default_Crc_1920x1080 = 0xCCCED287;
constexpr uint32_t Default_Crc_1366x768 = 0xA3E1336F;

// The system's codes for the failures the table expects.
#ifdef _WIN32
constexpr int Access_Denied = 5;   // ERROR_ACCESS_DENIED
constexpr int No_Such_Folder = 3;  // ERROR_PATH_NOT_FOUND
constexpr int Folder_In_Place = 5; // a folder cannot be replaced: ERROR_ACCESS_DENIED
constexpr int Disk_Full = 112;     // ERROR_DISK_FULL
#else
constexpr int Disk_Full = ENOSPC;
constexpr int Access_Denied = EACCES;
constexpr int No_Such_Folder = ENOENT;
constexpr int Folder_In_Place = EISDIR;
#endif

Bytes Read_File(const std::string& path) {
    std::ifstream in(Path_Of(path), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void Write_File(const std::string& path, const Bytes& bytes) {
    std::ofstream out(Path_Of(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes Image_Of(const Settings_Structure& record) {
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    return Bytes(p, p + Record_Size);
}

// The record as it lies on disk: Checksum is the CRC-32 taken while the field holds 0.
Bytes Stamped(Settings_Structure record) {
    record.Checksum = 0;
    record.Checksum = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(&record), static_cast<uInt>(Record_Size)));
    return Image_Of(record);
}

void Put_Text(uint8_t (&field)[1 + Short_Text_Max], const std::string& text) {
    field[0] = static_cast<uint8_t>(text.size());
    std::memcpy(field + 1, text.data(), text.size());
}

// A record with every field set, including the reserved bytes and stale bytes after each
// short text, which the checksum covers too.
Settings_Structure Sample() {
    Settings_Structure record{};
    record.Reserved = 0xDEADBEEF;
    record.Window_Left = -20;
    record.Window_Top = 30;
    Put_Text(record.Machine_Name, "Mill 1 stale tail");
    Put_Text(record.Machine_Name, "Mill 1");
    record.Connected = 1;
    record.My_Network = 7; // any nonzero byte is true
    record.IP_Octets[0] = 127;
    record.IP_Octets[3] = 9;
    Put_Text(record.Destination_Folder_Name, "jobs and more");
    Put_Text(record.Destination_Folder_Name, "jobs");
    std::memcpy(record.Mapped_Folder_Path, "/home/op/labels", 15);
    record.Tools_Panel_Open = 1;
    return record;
}

Bytes Default_Image(int32_t left, int32_t top, uint32_t crc) {
    Settings_Structure record{};
    record.Checksum = crc;
    record.Window_Left = left;
    record.Window_Top = top;
    return Image_Of(record);
}

class Settings_Store_Test : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = Make_Temp_Folder("orvek-settings-");
        ASSERT_FALSE(root_.empty());
    }
    void TearDown() override;

    // A fresh folder and a fresh record for one case; returns the settings file's path.
    std::string Fresh(const std::string& name, Monitor_Size monitor = {1920, 1080}) {
        const std::string dir = root_ + "/" + name;
        fs::create_directory(Path_Of(dir));
        Settings_Dir = dir + "/";
        std::memset(&Settings, 0, sizeof Settings);
        Settings_Load_Result = 0;
        Set_Primary_Monitor_Query([monitor] { return monitor; });
        Set_Save_Fault_Hook(nullptr);
        platform::Set_Folder_Refuses_New_Files_For_Tests(false);
        platform::Set_Replace_Conflicts_For_Tests(0);
        return Settings_Dir + Settings_File_Name;
    }

    std::string root_;
};

bool Temp_Left_In(const std::string& file) {
    for (const auto& entry : fs::directory_iterator(Path_Of(file).parent_path()))
        if (entry.path().filename() != Settings_File_Name) return true;
    return false;
}

std::string System_Text(int code) {
    return platform::Error_Text(code);
}

// Save_Settings, expected to fail with the system's text for code, the record in memory kept.
void Expect_Save_Fails(int code) {
    const Bytes in_memory = Image_Of(Settings);
    try {
        Save_Settings();
        ADD_FAILURE() << "the save succeeded";
    } catch (const Settings_Save_Error& error) {
        EXPECT_EQ(error.what(), System_Text(code));
    }
    Settings.Checksum = reinterpret_cast<const Settings_Structure*>(in_memory.data())->Checksum;
    EXPECT_EQ(Image_Of(Settings), in_memory);
}

// Takes the owner's write permission from a file or a folder. Where that does not stop the
// creation of a file in a folder (Windows, whose folders have no such mark), the save is told
// to find the folder closed, as one whose access rights forbid it would be.
void Make_Unwritable(const std::string& path) {
    fs::permissions(Path_Of(path),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
#ifdef _WIN32
    if (fs::is_directory(Path_Of(path))) platform::Set_Folder_Refuses_New_Files_For_Tests(true);
#endif
}

#ifndef _WIN32
// Sets or clears a folder's append-only flag: files may then be made in it, but none removed
// or renamed, not even by root. False where the file system has no such flag.
bool Set_Append_Only(const std::string& folder, bool on) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
        done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return done;
}
#endif

void Make_Writable(const std::string& path) {
#ifndef _WIN32
    if (fs::is_directory(Path_Of(path))) Set_Append_Only(path, false);
#endif
    fs::permissions(Path_Of(path), fs::perms::owner_write, fs::perm_options::add);
    platform::Set_Folder_Refuses_New_Files_For_Tests(false);
}

void Settings_Store_Test::TearDown() {
    Set_Save_Fault_Hook(nullptr);
    platform::Set_Folder_Refuses_New_Files_For_Tests(false);
    platform::Set_Replace_Conflicts_For_Tests(0);
    Set_Primary_Monitor_Query(nullptr);
    Settings_Dir.clear();
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(Path_Of(root_), ignored)) {
#ifndef _WIN32
        if (entry.is_directory(ignored)) Set_Append_Only(Utf8_Path(entry.path()), false);
#endif
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(Path_Of(root_), ignored);
}

#ifndef _WIN32
// An ordinary user for the saves that only such a user meets (nobody), in its own group and in
// a group that shares files with it, and another user whose files it meets.
constexpr uid_t Test_User = 65534;
constexpr gid_t Test_Group = 65534;
constexpr gid_t Shared_Group = 61001;
constexpr uid_t Other_User = 61002;

bool Become_Test_User() {
    const gid_t groups[] = {Shared_Group};
    return setgroups(1, groups) == 0 && setgid(Test_Group) == 0 && setuid(Test_User) == 0;
}

// Why this process cannot save as the test user, or nothing when it can.
std::string Why_No_Test_User() {
    if (geteuid() != 0) return "the tests do not run as root, who alone may become another user";
    const pid_t child = fork();
    if (child == 0) _exit(Become_Test_User() ? 0 : errno);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    return "root cannot become uid 65534 here (a user namespace that maps root alone?): " +
           System_Text(WIFEXITED(status) ? WEXITSTATUS(status) : EINVAL);
}

// Runs save in a child process that becomes the test user: its failed expectations are
// printed there and make it fail here. The save points it passed come back in passed.
void As_Test_User(const std::function<void()>& save, std::vector<Save_Point>& passed) {
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        if (!Become_Test_User()) _exit(2);
        save();
        for (const Save_Point point : passed)
            if (write(channel[1], &point, sizeof point) != sizeof point) break;
        std::fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    close(channel[1]);
    passed.clear();
    Save_Point point;
    while (read(channel[0], &point, sizeof point) == sizeof point)
        passed.push_back(point);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the save as uid 65534 went wrong (see above)";
}
#endif

struct Load_Case {
    std::string name;
    Monitor_Size monitor;
    std::function<void(const std::string& file)> prepare; // lays out the folder
    int32_t result;
    int load_error; // the system's code of the error the load raises, or 0
    std::function<void(const std::string& file)> check;
};

TEST_F(Settings_Store_Test, LoadAndSaveCases) {
    const Bytes sample = Stamped(Sample());
    const auto defaults_1920 = [](const std::string& file) {
        EXPECT_EQ(Image_Of(Settings), Default_Image(692, 105, Default_Crc_1920x1080));
        EXPECT_EQ(Read_File(file), Default_Image(692, 105, Default_Crc_1920x1080));
    };
    const auto defaults_in_memory = [](const std::string&) {
        EXPECT_EQ(Image_Of(Settings), Default_Image(692, 105, Default_Crc_1920x1080));
    };

    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    const std::string name_30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    std::mt19937 noise_source(2101);

    std::vector<Load_Case> cases = {
        {"no file", {1920, 1080}, nullptr, Load_Not_Found, 0, defaults_1920},
        {"no file on a 1366x768 monitor",
         {1366, 768},
         nullptr,
         Load_Not_Found,
         0,
         [](const std::string& file) {
             EXPECT_EQ(Settings.Window_Left, 415);
             EXPECT_EQ(Settings.Window_Top, -51);
             EXPECT_EQ(Read_File(file), Default_Image(415, -51, Default_Crc_1366x768));
         }},
        {"valid file is loaded and not written",
         {1920, 1080},
         [&](const std::string& file) {
             Write_File(file, sample);
             fs::last_write_time(Path_Of(file), long_ago);
         },
         Load_Valid,
         0,
         [&](const std::string& file) {
             EXPECT_EQ(Image_Of(Settings), sample);
             EXPECT_EQ(Short_Text(Settings.Machine_Name), "Mill 1");
             EXPECT_EQ(Short_Text(Settings.Destination_Folder_Name), "jobs");
             EXPECT_EQ(Mapped_Folder_Text(), "/home/op/labels");
             // Neither rewritten nor replaced: either would give it the time of now.
             EXPECT_LT(fs::last_write_time(Path_Of(file)),
                       fs::file_time_type::clock::now() - std::chrono::hours(24));
             EXPECT_EQ(Read_File(file), sample);
         }},
        {"empty file",
         {1920, 1080},
         [](const std::string& file) { Write_File(file, {}); },
         Load_Corrupted,
         0,
         defaults_1920},
        {"4179 bytes",
         {1920, 1080},
         [&](const std::string& file) {
             Write_File(file, Bytes(sample.begin(), sample.end() - 1));
         },
         Load_Corrupted,
         0,
         defaults_1920},
        {"random bytes",
         {1920, 1080},
         [&](const std::string& file) {
             Bytes noise(Record_Size);
             for (auto& byte : noise)
                 byte = static_cast<uint8_t>(noise_source());
             Write_File(file, noise);
         },
         Load_Corrupted,
         0,
         defaults_1920},
        {"longer file: first record taken, cut back by the next save",
         {1920, 1080},
         [&](const std::string& file) {
             Bytes longer = sample;
             longer.insert(longer.end(), 100, 0xAA);
             Write_File(file, longer);
         },
         Load_Valid,
         0,
         [&](const std::string& file) {
             EXPECT_EQ(Image_Of(Settings), sample);
             EXPECT_EQ(Read_File(file).size(), Record_Size + 100);
             Save_Settings();
             EXPECT_EQ(Read_File(file), sample);
         }},
        {"torn record followed by a whole copy (a save in place killed): the copy",
         {1920, 1080},
         [&](const std::string& file) {
             Bytes torn = sample;
             torn[Record_Size - 1] ^= 0x01;
             Bytes copy = Stamped(Settings_Structure{});
             torn.insert(torn.end(), copy.begin(), copy.end());
             Write_File(file, torn);
         },
         Load_Valid,
         0,
         [&](const std::string&) { EXPECT_EQ(Image_Of(Settings), Stamped(Settings_Structure{})); }},
        {"whole record followed by another whole one: the first",
         {1920, 1080},
         [&](const std::string& file) {
             Bytes two = sample;
             Bytes copy = Stamped(Settings_Structure{});
             two.insert(two.end(), copy.begin(), copy.end());
             Write_File(file, two);
         },
         Load_Valid,
         0,
         [&](const std::string&) { EXPECT_EQ(Image_Of(Settings), sample); }},
        {"torn record followed by a torn copy",
         {1920, 1080},
         [&](const std::string& file) {
             Bytes torn = sample;
             torn[10] ^= 0x01;
             Bytes copy = sample;
             copy[Record_Size - 1] ^= 0x01;
             torn.insert(torn.end(), copy.begin(), copy.end());
             Write_File(file, torn);
         },
         Load_Corrupted,
         0,
         defaults_1920},
        {"length byte of 200 reads the whole field",
         {1920, 1080},
         [&](const std::string& file) {
             Settings_Structure record = Sample();
             Put_Text(record.Machine_Name, name_30);
             record.Machine_Name[0] = 200;
             Write_File(file, Stamped(record));
         },
         Load_Valid,
         0,
         [&](const std::string&) { EXPECT_EQ(Short_Text(Settings.Machine_Name), name_30); }},
        {"31-byte name keeps 30 bytes; a shorter one leaves the tail",
         {1920, 1080},
         nullptr,
         Load_Not_Found,
         0,
         [&](const std::string&) {
             Set_Short_Text(Settings.Machine_Name, name_30 + "4");
             EXPECT_EQ(Settings.Machine_Name[0], 30);
             Set_Short_Text(Settings.Destination_Folder_Name, "long folder name");
             Set_Short_Text(Settings.Destination_Folder_Name, "usb");
             Save_Settings();
             std::memset(&Settings, 0, sizeof Settings);
             Load_Settings();
             EXPECT_EQ(Settings_Load_Result, Load_Valid);
             EXPECT_EQ(Short_Text(Settings.Machine_Name), name_30);
             EXPECT_EQ(Short_Text(Settings.Destination_Folder_Name), "usb");
             EXPECT_EQ(std::memcmp(Settings.Destination_Folder_Name + 4, "g folder name", 13), 0);
         }},
        {"30th byte inside a two-byte character",
         {1920, 1080},
         nullptr,
         Load_Not_Found,
         0,
         [&](const std::string&) {
             const std::string name = std::string(29, 'a') + "\xC3\xA9"
                                                             "b"; // ...a é b
             Set_Short_Text(Settings.Machine_Name, name);
             Save_Settings();
             std::memset(&Settings, 0, sizeof Settings);
             Load_Settings();
             EXPECT_EQ(Settings_Load_Result, Load_Valid);
             EXPECT_EQ(Short_Text(Settings.Machine_Name), std::string(29, 'a') + "\xC3");
         }},
        {"corrupt file in a folder that takes no new file: defaults written in place",
         {1920, 1080},
         [&](const std::string& file) {
             Write_File(file, Bytes(100, 0x55));
             Make_Unwritable(Utf8_Path(Path_Of(file).parent_path()));
         },
         Load_Corrupted,
         0,
         defaults_1920},
        {"folder that cannot be written: the load raises the save's error",
         {1920, 1080},
         [&](const std::string& file) {
             Settings_Dir = Utf8_Path(Path_Of(file).parent_path()) + "/gone/";
         },
         Load_Not_Found,
         No_Such_Folder,
         defaults_in_memory},
        {"a folder in the file's place: unreadable, and the defaults cannot replace it",
         {1920, 1080},
         [](const std::string& file) { fs::create_directory(Path_Of(file)); },
         Load_Corrupted,
         Folder_In_Place,
         defaults_in_memory},
    };

    // One byte changed anywhere, the bytes that no reader looks at included.
    const std::pair<size_t, const char*> changed_bytes[] = {
        {0, "checksum"},
        {5, "reserved"},
        {offsetof(Settings_Structure, Machine_Name) + 1 + 6 + 2, "after the machine name"},
        {offsetof(Settings_Structure, Destination_Folder_Name) + 1 + 4, "after the folder name"},
        {offsetof(Settings_Structure, Mapped_Folder_Path) + 2000, "in the path's zero tail"},
        {Record_Size - 1, "last byte"},
    };
    for (const auto& [offset, where] : changed_bytes) {
        cases.push_back({std::string("one byte changed: ") + where,
                         {1920, 1080},
                         [&sample, offset](const std::string& file) {
                             Bytes changed = sample;
                             changed[offset] ^= 0x10;
                             Write_File(file, changed);
                         },
                         Load_Corrupted,
                         0,
                         defaults_1920});
    }

    for (size_t i = 0; i < cases.size(); ++i) {
        const Load_Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string file = Fresh("case" + std::to_string(i), c.monitor);
        if (c.prepare) c.prepare(file);
        if (c.load_error != 0) {
            try {
                Load_Settings();
                ADD_FAILURE() << "the load did not raise " << System_Text(c.load_error);
            } catch (const Settings_Save_Error& error) {
                EXPECT_EQ(error.what(), System_Text(c.load_error));
            }
        } else {
            EXPECT_NO_THROW(Load_Settings());
        }
        EXPECT_EQ(Settings_Load_Result, c.result);
        if (c.check) c.check(file);
    }
}

TEST_F(Settings_Store_Test, PathFieldIsReadUpToItsFirstNulAndNeverPastIt) {
    const std::string file = Fresh("path");
    Settings_Structure record = Sample();
    std::mt19937 random(4095);
    for (auto& byte : record.Mapped_Folder_Path)
        byte = static_cast<uint8_t>(1 + random() % 255);
    record.Tools_Panel_Open = 'X'; // a reader that runs past the field would take this too
    const Bytes image = Stamped(record);
    Write_File(file, image);

    Load_Settings();
    ASSERT_EQ(Settings_Load_Result, Load_Valid);
    const std::string whole(reinterpret_cast<const char*>(record.Mapped_Folder_Path),
                            Mapped_Path_Field_Size);
    EXPECT_EQ(Mapped_Folder_Text(), whole);

    Settings.Mapped_Folder_Path[17] = 0;
    EXPECT_EQ(Mapped_Folder_Text(), whole.substr(0, 17));

    // The writer keeps at most 4094 bytes and zero-fills the rest of the field.
    Set_Mapped_Folder(std::string(5000, 'p'));
    EXPECT_EQ(Mapped_Folder_Text(), std::string(Mapped_Path_Field_Size - 1, 'p'));
    Set_Mapped_Folder("/srv/qr");
    EXPECT_EQ(Mapped_Folder_Text(), "/srv/qr");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Settings.Mapped_Folder_Path) + 7,
                          Mapped_Path_Field_Size - 7),
              std::string(Mapped_Path_Field_Size - 7, '\0'));
    EXPECT_EQ(Settings.Tools_Panel_Open, 'X');
}

struct Save_Case {
    std::string name;
    // Lays out the folder around the settings file, which holds a valid record, and returns
    // the path of the file that holds the record (a link's target); empty when this system
    // cannot (a symbolic link where the user may not create one).
    std::function<std::string(const std::string& file)> prepare;
    int error;     // the system's code of the error the save fails with, or 0
    bool in_place; // the save rewrites the file itself rather than replacing it
    std::function<void(const std::string& file, const Bytes& saved)> check;
    bool as_user = false; // saved by an ordinary user (POSIX), not by root
    // The points the save passes, where they are not those of a plain replace or save in place.
    std::vector<Save_Point> points = {};
};

struct Simulated_Crash {};

// The record in memory, changed from the one on disk in both halves, so that a record torn
// between two of them fails its checksum.
void Change_Record(const char* name) {
    Set_Short_Text(Settings.Machine_Name, name);
    Settings.Connected = 0;
    Settings.Tools_Panel_Open = static_cast<uint8_t>(name[0]);
}

// Every case of the save, first carried out whole and then killed at each point it passes;
// after a kill the next load finds the old record or the new one, never the defaults.
TEST_F(Settings_Store_Test, SaveCases) {
    const Bytes sample = Stamped(Sample());
    const auto folder_of = [](const std::string& file) {
        return Utf8_Path(Path_Of(file).parent_path());
    };
    const auto exists = [](const std::string& path) { return fs::exists(Path_Of(path)); };
    [[maybe_unused]] const auto names_in = [](const std::string& folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(Path_Of(folder)))
            names.insert(Utf8_Path(entry.path().filename()));
        return names;
    };
    const auto make_link = [&](const std::string& file, bool keep_target) {
        const std::string store = folder_of(file) + "/store";
        fs::create_directory(Path_Of(store));
        if (keep_target)
            fs::rename(Path_Of(file), Path_Of(store + "/kept.dat"));
        else
            fs::remove(Path_Of(file));
        std::error_code error;
        fs::create_symlink(Path_Of("store/kept.dat"), Path_Of(file), error);
        return error ? std::string() : store + "/kept.dat";
    };
    const auto disk_full_at = [](Save_Point at) {
        Set_Save_Fault_Hook([at](Save_Point point) {
            if (point == at) throw platform::File_Error(Disk_Full, System_Text(Disk_Full));
        });
    };

    const std::vector<Save_Point> replaced_points = {
        Save_Point::Temp_Created, Save_Point::Half_Written, Save_Point::Before_Sync,
        Save_Point::Before_Rename, Save_Point::Renamed};
    const std::vector<Save_Point> in_place_points = {
        Save_Point::Copy_Half_Written, Save_Point::Copy_Flushed, Save_Point::Half_Written,
        Save_Point::Before_Sync, Save_Point::Before_Cut};
#ifndef _WIN32
    // A temporary file made, then the file rewritten in place after all.
    std::vector<Save_Point> temp_then_in_place = in_place_points;
    temp_then_in_place.insert(temp_then_in_place.begin(), Save_Point::Temp_Created);
#endif
#ifndef _WIN32
    // Gives a file or folder an owner, a group and a mode; returns its path.
    const auto owned = [](const std::string& path, uid_t user, gid_t group, mode_t mode) {
        EXPECT_EQ(chown(path.c_str(), user, group), 0);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    };
    // The record saved into the file itself, which keeps its owner, group and mode.
    const auto kept = [&](uid_t user, gid_t group, mode_t mode) {
        return [=](const std::string& file, const Bytes& saved) {
            EXPECT_EQ(Read_File(file), saved);
            EXPECT_FALSE(Temp_Left_In(file));
            struct stat status {};
            ASSERT_EQ(stat(file.c_str(), &status), 0);
            EXPECT_EQ(status.st_uid, user);
            EXPECT_EQ(status.st_gid, group);
            EXPECT_EQ(status.st_mode & 07777, mode);
        };
    };
#endif

    const std::vector<Save_Case> cases = {
        {"normal: replaced through a temporary file", [](const std::string& file) { return file; },
         0, false,
         [&](const std::string& file, const Bytes& saved) {
             EXPECT_EQ(Read_File(file), saved);
             EXPECT_FALSE(Temp_Left_In(file));
         }},
        {"writable file in a folder that takes no new file: rewritten in place",
         [&](const std::string& file) {
             // A second name for the same file shows whether the save wrote into that file.
             fs::create_hard_link(Path_Of(file), Path_Of(folder_of(file) + "/second name"));
             Make_Unwritable(folder_of(file));
             return file;
         },
         0, true,
         [&](const std::string& file, const Bytes& saved) {
             EXPECT_EQ(Read_File(file), saved);
             EXPECT_EQ(Read_File(folder_of(file) + "/second name"), saved) << "not the same file";
             EXPECT_FALSE(exists(file + ".tmp"));
         }},
        {"longer file in a folder that takes no new file: cut back to the record",
         [&](const std::string& file) {
             Bytes longer = sample;
             longer.insert(longer.end(), 100, 0xAA);
             Write_File(file, longer);
             Make_Unwritable(folder_of(file));
             return file;
         },
         0, true,
         [&](const std::string& file, const Bytes& saved) { EXPECT_EQ(Read_File(file), saved); }},
        {"symbolic link: its target gets the record and the link stays",
         [&](const std::string& file) { return make_link(file, true); }, 0, false,
         [&](const std::string& file, const Bytes& saved) {
             const std::string target = folder_of(file) + "/store/kept.dat";
             EXPECT_TRUE(fs::is_symlink(Path_Of(file)));
             EXPECT_EQ(fs::read_symlink(Path_Of(file)), Path_Of("store/kept.dat"));
             EXPECT_EQ(Read_File(target), saved);
             EXPECT_FALSE(exists(target + ".tmp"));
             EXPECT_FALSE(exists(file + ".tmp"));
         }},
        {"symbolic link to nothing yet: the file is made where it points, the link stays",
         [&](const std::string& file) { return make_link(file, false); }, 0, false,
         [&](const std::string& file, const Bytes& saved) {
             EXPECT_TRUE(fs::is_symlink(Path_Of(file)));
             EXPECT_EQ(Read_File(folder_of(file) + "/store/kept.dat"), saved);
         }},
        {"stale temporary file of a killed save: the save goes through and removes it",
         [&](const std::string& file) {
             Write_File(file + ".tmp", Bytes(sample.begin(), sample.begin() + 1000));
             return file;
         },
         0, false,
         [&](const std::string& file, const Bytes& saved) {
             EXPECT_EQ(Read_File(file), saved);
             EXPECT_FALSE(exists(file + ".tmp"));
         }},
        {"temporary file's name taken by a folder that will not go: rewritten in place",
         [&](const std::string& file) {
             fs::create_directories(Path_Of(file + ".tmp/inside"));
             return file;
         },
         0, true,
         [&](const std::string& file, const Bytes& saved) {
             EXPECT_EQ(Read_File(file), saved);
             EXPECT_TRUE(fs::is_directory(Path_Of(file + ".tmp/inside")));
         }},
        {"read-only file: the save fails and the values stay in memory",
         [&](const std::string& file) {
             Make_Unwritable(file);
             return file;
         },
         Access_Denied, false,
         [&](const std::string& file, const Bytes&) {
             EXPECT_FALSE(Temp_Left_In(file));
             // Writable again: the next save writes the values kept in memory.
             Make_Writable(file);
             Save_Settings();
             std::memset(&Settings, 0, sizeof Settings);
             Load_Settings();
             EXPECT_EQ(Short_Text(Settings.Machine_Name), "Changed");
#ifndef _WIN32
             EXPECT_EQ(fs::status(Path_Of(file)).permissions(),
                       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::others_read);
#endif
         }},
        {"disk full halfway through the temporary file: the old record stays, no file left",
         [&](const std::string& file) {
             disk_full_at(Save_Point::Half_Written);
             return file;
         },
         Disk_Full, false,
         [&](const std::string& file, const Bytes&) { EXPECT_FALSE(Temp_Left_In(file)); }},
        {"disk full halfway through the copy in place: the old record stays",
         [&](const std::string& file) {
             Make_Unwritable(folder_of(file));
             disk_full_at(Save_Point::Copy_Half_Written);
             return file;
         },
         Disk_Full, true,
         [&](const std::string& file, const Bytes&) {
             std::memset(&Settings, 0, sizeof Settings);
             Load_Settings();
             EXPECT_EQ(Settings_Load_Result, Load_Valid);
             EXPECT_EQ(Image_Of(Settings), sample);
         }},
#ifdef _WIN32
        {"replace stopped halfway, the old file under the backup name: put back, then replaced",
         [](const std::string& file) {
             platform::Set_Replace_Conflicts_For_Tests(1, true);
             return file;
         },
         0,
         false,
         [&](const std::string& file, const Bytes& saved) {
             EXPECT_EQ(Read_File(file), saved);
             EXPECT_FALSE(Temp_Left_In(file));
         },
         false,
         {Save_Point::Temp_Created, Save_Point::Half_Written, Save_Point::Before_Sync,
          Save_Point::Before_Rename, Save_Point::Replaced_Halfway, Save_Point::Renamed}},
#else
        {"folder that lets no file go (append-only): the rename is refused, rewritten in place",
         [&](const std::string& file) {
             fs::create_hard_link(Path_Of(file), Path_Of(folder_of(file) + "/second name"));
             return Set_Append_Only(folder_of(file), true) ? file : std::string();
         },
         0,
         true,
         [&](const std::string& file, const Bytes& saved) {
             EXPECT_EQ(Read_File(file), saved);
             EXPECT_EQ(Read_File(folder_of(file) + "/second name"), saved) << "not the same file";
         },
         false,
         {Save_Point::Temp_Created, Save_Point::Half_Written, Save_Point::Before_Sync,
          Save_Point::Before_Rename, Save_Point::Copy_Half_Written, Save_Point::Copy_Flushed,
          Save_Point::Half_Written, Save_Point::Before_Sync, Save_Point::Before_Cut}},
        {"a user's file that it writes through its group, its owner without write permission "
         "(0464), in a folder it may not write: rewritten in place",
         [&](const std::string& file) { return owned(file, 0, Shared_Group, 0464); }, 0, true,
         kept(0, Shared_Group, 0464), true},
        {"the same in a folder the group may write: rewritten in place, as a new file would be "
         "the user's own, and then one it may not write",
         [&](const std::string& file) {
             owned(folder_of(file), 0, Shared_Group, 0775);
             return owned(file, 0, Shared_Group, 0464);
         },
         0, true, kept(0, Shared_Group, 0464), true, temp_then_in_place},
        {"another user's 0666 file in a sticky folder, saved by a user: rewritten in place",
         [&](const std::string& file) {
             owned(folder_of(file), 0, 0, 01777);
             return owned(file, Other_User, Other_User, 0666);
         },
         0, true, kept(Other_User, Other_User, 0666), true, temp_then_in_place},
        {"another user's link in a sticky folder that anyone may write, saved by root: refused, "
         "its target untouched and nothing made beside it",
         [&](const std::string& file) {
             owned(folder_of(file), 0, 0, 01777);
             const std::string target = make_link(file, true);
             const bool lent = !target.empty() && lchown(file.c_str(), Test_User, Test_Group) == 0;
             return lent ? target : std::string();
         },
         Access_Denied, false,
         [&](const std::string& file, const Bytes&) {
             EXPECT_TRUE(fs::is_symlink(Path_Of(file)));
             EXPECT_EQ(names_in(folder_of(file)),
                       (std::set<std::string>{Settings_File_Name, "store"}));
             EXPECT_EQ(names_in(folder_of(file) + "/store"), std::set<std::string>{"kept.dat"})
                 << "a file was made beside the target";
         }},
        {"root's own link in a sticky folder that anyone may write: followed",
         [&](const std::string& file) {
             owned(folder_of(file), 0, 0, 01777);
             const std::string target = make_link(file, true);
             fs::rename(Path_Of(target), Path_Of(folder_of(target) + "/" + Settings_File_Name));
             fs::remove(Path_Of(file));
             fs::create_symlink(Path_Of(std::string("store/") + Settings_File_Name), Path_Of(file));
             return folder_of(target) + "/" + Settings_File_Name;
         },
         0, false,
         [&](const std::string& file, const Bytes& saved) {
             EXPECT_TRUE(fs::is_symlink(Path_Of(file)));
             EXPECT_EQ(Read_File(folder_of(file) + "/store/" + Settings_File_Name), saved);
             EXPECT_EQ(names_in(folder_of(file) + "/store"),
                       std::set<std::string>{Settings_File_Name});
         }},
        {"a file the user may not write, in a folder it may: refused",
         [&](const std::string& file) {
             owned(folder_of(file), 0, 0, 0777);
             return owned(file, Other_User, Shared_Group, 0644);
         },
         Access_Denied, false,
         [&](const std::string& file, const Bytes&) { EXPECT_FALSE(Temp_Left_In(file)); }, true},
#endif
    };

    int folder = 0;
    // Loads a record from a fresh folder, changes it and lays out the folder for the case;
    // the file that holds the record, or empty when the case is not possible here.
    const auto start = [&](const Save_Case& c) {
        const std::string file = Fresh("save" + std::to_string(folder++));
        Write_File(file, sample);
        fs::permissions(Path_Of(file), fs::perms::owner_read | fs::perms::owner_write |
                                           fs::perms::group_read | fs::perms::others_read);
        Load_Settings();
        EXPECT_EQ(Settings_Load_Result, Load_Valid);
        Change_Record("Changed");
        return c.prepare(file);
    };

    // Runs a save of the case: here, or as the test user. The points it passes come back in
    // passed.
#ifndef _WIN32
    const std::string no_test_user = Why_No_Test_User();
#endif
    const auto save_as = [&](const Save_Case& c, std::vector<Save_Point>& passed,
                             const std::function<void()>& save) {
#ifndef _WIN32
        if (c.as_user) return As_Test_User(save, passed);
#endif
        save();
    };

    for (const Save_Case& c : cases) {
        SCOPED_TRACE(c.name);
#ifndef _WIN32
        if (c.as_user && !no_test_user.empty()) {
            std::printf("[ SKIPPED  ] %s: %s\n", c.name.c_str(), no_test_user.c_str());
            continue;
        }
#endif
        std::vector<Save_Point> passed;
        const std::string holder = start(c);
        if (holder.empty()) {
            std::printf("[ SKIPPED  ] %s: not possible on this system\n", c.name.c_str());
            continue;
        }
        const std::string file = Settings_Dir + Settings_File_Name;
        const bool had_record = exists(holder);
        if (c.error == 0) {
            save_as(c, passed, [&] {
                Set_Save_Fault_Hook([&](Save_Point point) { passed.push_back(point); });
                EXPECT_NO_THROW(Save_Settings());
                Set_Save_Fault_Hook(nullptr);
            });
            EXPECT_EQ(passed, !c.points.empty() ? c.points
                              : c.in_place      ? in_place_points
                                                : replaced_points);
            c.check(file, Stamped(Settings));
        } else {
            save_as(c, passed, [&] { Expect_Save_Fails(c.error); });
            Set_Save_Fault_Hook(nullptr);
            EXPECT_EQ(Short_Text(Settings.Machine_Name), "Changed");
            // In place, a copy may follow the old record that the next save overwrites.
            Bytes now = Read_File(holder);
            if (c.in_place) now.resize(std::min(now.size(), Record_Size));
            EXPECT_EQ(now, sample);
            c.check(file, {});
        }
        Make_Writable(folder_of(file));

        // A killed process cleans nothing up: the file stays as it was at that point.
        if (!had_record) passed.clear(); // nothing old to fall back on
        for (const Save_Point kill_at : passed) {
            SCOPED_TRACE("killed at point " + std::to_string(static_cast<int>(kill_at)));
            const std::string killed_holder = start(c);
            const Bytes new_image = Stamped(Settings);
            std::vector<Save_Point> unused;
            save_as(c, unused, [&] {
                Bytes at_kill;
                Set_Save_Fault_Hook([&](Save_Point point) {
                    if (point != kill_at) return;
                    at_kill = Read_File(killed_holder);
                    throw Simulated_Crash{};
                });
                EXPECT_THROW(Save_Settings(), Simulated_Crash);
                Set_Save_Fault_Hook(nullptr);
                EXPECT_EQ(Read_File(killed_holder), at_kill);
            });
            Make_Writable(folder_of(Settings_Dir + Settings_File_Name));

            std::memset(&Settings, 0, sizeof Settings);
            Load_Settings();
            EXPECT_EQ(Settings_Load_Result, Load_Valid) << "the defaults replaced every setting";
            const Bytes loaded = Image_Of(Settings);
            EXPECT_TRUE(loaded == sample || loaded == new_image) << "neither old nor new";
        }
    }
}

// A save in place killed after it has torn the first record, and then another one killed at
// any point: the copy that stood in for the torn record must survive the second save too.
TEST_F(Settings_Store_Test, TwoKilledSavesInPlaceInARowLeaveARecord) {
    const Save_Point points[] = {Save_Point::Copy_Half_Written, Save_Point::Copy_Flushed,
                                 Save_Point::Half_Written, Save_Point::Before_Sync,
                                 Save_Point::Before_Cut};
    int folder = 0;
    for (const Save_Point first : points) {
        for (const Save_Point second : points) {
            SCOPED_TRACE(std::to_string(static_cast<int>(first)) + " then " +
                         std::to_string(static_cast<int>(second)));
            const std::string file = Fresh("twice" + std::to_string(folder++));
            Load_Settings();
            Make_Unwritable(Utf8_Path(Path_Of(file).parent_path()));
            for (const Save_Point kill_at : {first, second}) {
                const Bytes before = Stamped(Settings); // as the last load found it
                Change_Record(kill_at == first ? "first" : "second");
                const Bytes after = Stamped(Settings);
                Set_Save_Fault_Hook([kill_at](Save_Point point) {
                    if (point == kill_at) throw Simulated_Crash{};
                });
                // A save over a torn record writes no copy: it may not reach the copy's points.
                try {
                    Save_Settings();
                } catch (const Simulated_Crash&) {
                }
                Set_Save_Fault_Hook(nullptr);

                std::memset(&Settings, 0, sizeof Settings);
                Load_Settings();
                ASSERT_EQ(Settings_Load_Result, Load_Valid);
                const Bytes loaded = Image_Of(Settings);
                EXPECT_TRUE(loaded == before || loaded == after)
                    << "neither the record before this save nor its own";
            }
            Make_Writable(Utf8_Path(Path_Of(file).parent_path()));
        }
    }
}

// Every file in the settings file's folder with its bytes.
std::map<fs::path, Bytes> Folder_Contents(const std::string& file) {
    std::map<fs::path, Bytes> contents;
    for (const auto& entry : fs::directory_iterator(Path_Of(file).parent_path()))
        contents[entry.path()] = Read_File(Utf8_Path(entry.path()));
    return contents;
}

// Makes the folder hold exactly these files.
void Put_Folder_Contents(const std::string& file, const std::map<fs::path, Bytes>& contents) {
    for (const auto& entry : fs::directory_iterator(Path_Of(file).parent_path()))
        fs::remove(entry.path());
    for (const auto& [path, bytes] : contents)
        Write_File(Utf8_Path(path), bytes);
}

// A save stopped at any point, by an error or by the process dying, leaves the file holding one
// whole record, the old or the new, and the next save still works.
TEST_F(Settings_Store_Test, InterruptedSaveLeavesOldOrNewRecordWhole) {
    struct Stop {
        Save_Point point;
        const char* name;
        bool new_record_in_place;
    };
    const Stop stops[] = {
        {Save_Point::Temp_Created, "temp created", false},
        {Save_Point::Half_Written, "half written", false},
        {Save_Point::Before_Sync, "before sync", false},
        {Save_Point::Before_Rename, "before rename", false},
        {Save_Point::Renamed, "renamed", true},
    };

    for (const bool dies : {false, true}) {
        for (const Stop& stop : stops) {
            SCOPED_TRACE(std::string(stop.name) + (dies ? ", process dies" : ", error thrown"));
            const std::string file = Fresh(std::string(stop.name) + (dies ? "-dies" : "-throws"));
            Load_Settings();
            Set_Short_Text(Settings.Machine_Name, "old");
            Save_Settings();
            const Bytes old_image = Read_File(file);

            Set_Short_Text(Settings.Machine_Name, "new");
            if (dies) {
                // A killed process cleans nothing up: the folder stays as it was at that point.
                std::map<fs::path, Bytes> left;
                Set_Save_Fault_Hook([&](Save_Point point) {
                    if (point != stop.point) return;
                    left = Folder_Contents(file);
                    throw Simulated_Crash{};
                });
                EXPECT_THROW(Save_Settings(), Simulated_Crash);
                Set_Save_Fault_Hook(nullptr);
                ASSERT_FALSE(left.empty()) << "the point was never reached";
                Put_Folder_Contents(file, left);
                EXPECT_EQ(Temp_Left_In(file), stop.point != Save_Point::Renamed);
            } else {
                Set_Save_Fault_Hook([&](Save_Point point) {
                    if (point == stop.point) throw Simulated_Crash{};
                });
                EXPECT_THROW(Save_Settings(), Simulated_Crash);
                Set_Save_Fault_Hook(nullptr);
                EXPECT_EQ(Short_Text(Settings.Machine_Name), "new");
                EXPECT_FALSE(Temp_Left_In(file));
            }
            const Bytes new_image = Stamped(Settings);

            std::memset(&Settings, 0, sizeof Settings);
            Load_Settings();
            EXPECT_EQ(Settings_Load_Result, Load_Valid);
            EXPECT_EQ(Read_File(file), stop.new_record_in_place ? new_image : old_image);

            // A temporary file left by the dead process does not stand in the way, and goes.
            Set_Short_Text(Settings.Machine_Name, "after");
            Save_Settings();
            EXPECT_FALSE(Temp_Left_In(file));
            std::memset(&Settings, 0, sizeof Settings);
            Load_Settings();
            EXPECT_EQ(Settings_Load_Result, Load_Valid);
            EXPECT_EQ(Short_Text(Settings.Machine_Name), "after");
        }
    }
}

using Clock = std::chrono::steady_clock;

int Ms_Since(Clock::time_point start) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::string Folder_Of(const std::string& file) {
    return Utf8_Path(Path_Of(file).parent_path());
}

// Copies of the program started from one folder share its settings file: two save over and over
// while a third loads as each start-up does. No save fails for another's sake, every load finds
// a whole record, and the last save wins whole.
TEST_F(Settings_Store_Test, CopiesSavingAndLoadingOneFileTakeTurns) {
    const std::string file = Fresh("shared");
    Load_Settings(); // the defaults, saved
    const std::string program = Program_Beside_This_One("settings_process");
    const std::string folder = Folder_Of(file);
    constexpr const char* Count = "3000";
    Child_Process first(program, {folder, "save", Count, "A"});
    Child_Process second(program, {folder, "save", Count, "B"});
    Child_Process loader(program, {folder, "load", Count});
    ASSERT_TRUE(first.Started() && second.Started() && loader.Started()) << program;
    EXPECT_EQ(first.Wait(), 0) << "saves of the first copy failed";
    EXPECT_EQ(second.Wait(), 0) << "saves of the second copy failed";
    EXPECT_EQ(loader.Wait(), 0) << "start-up loads found no whole record";

    std::memset(&Settings, 0, sizeof Settings);
    Load_Settings();
    EXPECT_EQ(Settings_Load_Result, Load_Valid);
    const std::string last = Short_Text(Settings.Machine_Name);
    EXPECT_TRUE(last == std::string("A") + Count || last == std::string("B") + Count) << last;
    EXPECT_FALSE(Temp_Left_In(file));
}

// A copy that stops for good halfway through a save keeps the others from the file no longer
// than one wait for their turn, and one that is killed there not at all; the file stays whole
// throughout, and the killed save's leftovers go.
TEST_F(Settings_Store_Test, ACopyStoppedOrKilledHalfwayThroughASaveHoldsNoOneUp) {
    const std::string file = Fresh("stalled");
    Load_Settings();
    const std::string marker = root_ + "/halfway";
    Child_Process stalled(Program_Beside_This_One("settings_process"),
                          {Folder_Of(file), "stall", marker});
    ASSERT_TRUE(stalled.Started());
    const auto start = Clock::now();
    while (!fs::exists(Path_Of(marker)) && Ms_Since(start) < 60000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(Path_Of(marker))) << "the copy never got halfway";

    const struct {
        const char* name;
        bool kill_first;
        int min_ms;
        int max_ms;
    } steps[] = {
        {"stopped", false, platform::Lock_Wait_ms - 50, platform::Lock_Wait_ms + 2000},
        // A save at each keystroke does not wait a second each time.
        {"still stopped", false, 0, 500},
        {"killed", true, 0, 500},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.kill_first) stalled.Kill();
        Set_Short_Text(Settings.Machine_Name, step.name);
        const auto saving = Clock::now();
        EXPECT_NO_THROW(Save_Settings());
        const int took_ms = Ms_Since(saving);
        std::printf("save while the copy is %s halfway: %d ms\n", step.name, took_ms);
        EXPECT_GE(took_ms, step.min_ms);
        EXPECT_LE(took_ms, step.max_ms);
        std::memset(&Settings, 0, sizeof Settings);
        Load_Settings();
        EXPECT_EQ(Settings_Load_Result, Load_Valid);
        EXPECT_EQ(Short_Text(Settings.Machine_Name), step.name);
    }
    EXPECT_FALSE(Temp_Left_In(file)) << "the killed save's temporary file stayed";
}

#ifndef _WIN32
// Gives the folder a default ACL, which new files in it take instead of the umask: the owner
// and the group read and write, the others read. False where the file system takes none.
bool Set_Default_Acl(const std::string& folder) {
    // The system's extended attribute: a version, then tag, permissions and id of each entry.
    struct Entry {
        uint16_t tag;
        uint16_t perm;
        uint32_t id;
    };
    constexpr uint32_t Version = 2;
    constexpr uint32_t No_Id = 0xFFFFFFFF;
    const Entry entries[] = {{0x01, 7, No_Id}, {0x04, 7, No_Id}, {0x20, 5, No_Id}};
    Bytes value(sizeof Version + sizeof entries);
    std::memcpy(value.data(), &Version, sizeof Version);
    std::memcpy(value.data() + sizeof Version, entries, sizeof entries);
    return setxattr(folder.c_str(), "system.posix_acl_default", value.data(), value.size(), 0) == 0;
}

// The process's umask while it lives, the old one back however a case ends.
class Umask_For_A_While {
  public:
    explicit Umask_For_A_While(mode_t mask) : old_(umask(mask)) {}
    ~Umask_For_A_While() { umask(old_); }
    Umask_For_A_While(const Umask_For_A_While&) = delete;
    Umask_For_A_While& operator=(const Umask_For_A_While&) = delete;

  private:
    mode_t old_;
};

mode_t Mode_Of(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

// The temporary file that replaces a file is the user's alone from its creation until it takes
// the file's mode, so that a record kept from the others (0600) is never theirs to open on its
// way. A new file is made as any file the user makes there: 0666 less the umask, or what the
// folder's default ACL gives (a folder shared with a group, whose members must go on saving).
TEST_F(Settings_Store_Test, TemporaryFileIsTheUsersAloneUntilItTakesTheFilesMode) {
    const struct {
        const char* name;
        mode_t mask;
        bool shared_folder; // setgid, with a default ACL that gives the group write
        int mode;           // of the file before the save; -1: none
        mode_t created;     // the temporary file's; 0: that of a file open(..., 0666) makes there
        mode_t after;       // 0: as created
    } cases[] = {
        {"a 0600 file", 027, false, 0600, 0600, 0600},
        {"a 0644 file", 027, false, 0644, 0600, 0644},
        {"a 0664 file in a shared folder", 022, true, 0664, 0600, 0664},
        {"no file yet", 027, false, -1, 0640, 0640},
        {"no file yet, in a shared folder", 022, true, -1, 0, 0},
    };
    int folder = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Fresh("mode" + std::to_string(folder++));
        const Umask_For_A_While mask(c.mask);
        mode_t created = c.created;
        if (c.shared_folder) {
            ASSERT_EQ(chmod(Folder_Of(file).c_str(), 02775), 0);
            if (!Set_Default_Acl(Folder_Of(file))) {
                std::printf("%s: skipped, the file system takes no ACL here: %s\n", c.name,
                            std::strerror(errno));
                continue;
            }
            const std::string probe = Folder_Of(file) + "/probe";
            const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            ASSERT_GE(fd, 0);
            close(fd);
            EXPECT_EQ(Mode_Of(probe), 0664u) << "the folder's default ACL was not applied";
            if (created == 0) created = Mode_Of(probe);
            unlink(probe.c_str());
        }
        if (c.mode >= 0) {
            Write_File(file, Stamped(Sample()));
            ASSERT_EQ(chmod(file.c_str(), static_cast<mode_t>(c.mode)), 0);
        }
        mode_t at_creation = 0;
        Set_Save_Fault_Hook([&](Save_Point point) {
            if (point == Save_Point::Temp_Created) at_creation = Mode_Of(file + ".tmp");
        });
        EXPECT_NO_THROW(Save_Settings());
        Set_Save_Fault_Hook(nullptr);
        EXPECT_EQ(at_creation, created);
        EXPECT_EQ(Mode_Of(file), c.after != 0 ? c.after : created);
    }
}
#endif

#ifdef _WIN32
// What a replace stopped halfway leaves (the old record under the backup name, the new one under
// the temporary name, no settings file), found at start-up. A backup another program holds
// cannot be put back: the load takes its record rather than the defaults, and the save after the
// hold puts it back. A backup alone is the leftover of a replace that went through: once the
// operator deletes the settings file, it does not come back in its stead.
TEST_F(Settings_Store_Test, StartUpAfterAReplaceStoppedHalfway) {
    Settings_Structure old_record = Sample();
    Settings_Structure new_record = Sample();
    Put_Text(new_record.Machine_Name, "New");
    const struct {
        const char* name;
        bool temporary_file;
        int hold_ms; // the backup held without delete sharing; 0: not held
        int32_t result;
        Bytes loaded;
    } cases[] = {
        {"halfway, the backup held for 3 s", true, 3000, Load_Valid, Stamped(old_record)},
        {"halfway, nothing held", true, 0, Load_Valid, Stamped(old_record)},
        {"a backup alone, the settings file deleted", false, 0, Load_Not_Found,
         Default_Image(692, 105, Default_Crc_1920x1080)},
    };
    int folder = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Fresh("halfway" + std::to_string(folder++));
        Write_File(file + ".replaced", Stamped(old_record));
        if (c.temporary_file) Write_File(file + ".tmp", Stamped(new_record));
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.hold_ms > 0) {
            held = CreateFileW(Long_Path_Of(file + ".replaced").c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        std::thread let_go([held, &c] {
            if (held == INVALID_HANDLE_VALUE) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(c.hold_ms));
            CloseHandle(held);
        });
        EXPECT_NO_THROW(Load_Settings());
        EXPECT_EQ(Settings_Load_Result, c.result);
        EXPECT_EQ(Image_Of(Settings), c.loaded);
        let_go.join();

        // The next save, once nothing holds the files: the record loaded is the one saved.
        EXPECT_NO_THROW(Save_Settings());
        EXPECT_EQ(Read_File(file), c.loaded);
        EXPECT_FALSE(Temp_Left_In(file));
    }
}
#endif

} // namespace
