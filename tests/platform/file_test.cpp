// The files of the platform layer where the two systems differ most: long paths, other
// programs that hold the file for a moment, and what the file carries besides its bytes.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/file.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

Bytes Read_Whole(const std::string& path) {
    std::ifstream in(Long_Path_Of(path), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void Write_Whole(const std::string& path, const Bytes& bytes) {
    std::ofstream out(Long_Path_Of(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void Save(const std::string& path, const Bytes& bytes) {
    platform::Save_File(path, bytes.data(), bytes.size());
}

class File_Test : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = Make_Temp_Folder("orvek-file-");
        ASSERT_FALSE(root_.empty());
        file_ = root_ + "/ORVEK_Link.dat";
        Write_Whole(file_, old_);
    }
    void TearDown() override {
        platform::Set_Replace_Conflicts_For_Tests(0);
        platform::Set_Folder_Refuses_New_Files_For_Tests(false);
#ifdef _WIN32
        SetFileAttributesW(Long_Path_Of(file_).c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
        std::error_code ignored;
        fs::remove_all(Long_Path_Of(root_), ignored);
    }

    std::string root_;
    std::string file_;
    const Bytes old_ = Bytes(4180, 0x11);
    const Bytes new_ = Bytes(4180, 0x22);
};

// A path of 300 characters, beyond the 260 that plain paths reach on Windows: saved, read back
// whole and opened for sending.
TEST_F(File_Test, PathOf300CharactersIsSavedReadAndOpened) {
    const std::string path = Make_Long_File_Path(root_, "ORVEK_Link.dat", 300);
    ASSERT_EQ(path.size(), 300u);

    EXPECT_FALSE(platform::File_Exists(path));
    ASSERT_NO_THROW(Save(path, old_));
    ASSERT_NO_THROW(Save(path, new_)); // this time a replace
    EXPECT_TRUE(platform::File_Exists(path));
    EXPECT_EQ(Read_Whole(path), new_);

    Bytes start(10);
    EXPECT_EQ(platform::Read_File_Start(path, start.data(), start.size()), 10);
    EXPECT_EQ(start, Bytes(10, 0x22));

    platform::Read_Only_File sent;
    ASSERT_TRUE(sent.Open(path));
    EXPECT_EQ(sent.Size(), 4180);
    Bytes all(4180);
    EXPECT_TRUE(sent.Read(all.data(), all.size()));
    EXPECT_EQ(all, new_);
}

#ifdef _WIN32

// A second name for the settings file: a replace leaves it on the old content, a save in place
// writes through it.
bool Second_Name(const std::string& file, const std::string& second) {
    return CreateHardLinkW(Long_Path_Of(second).c_str(), Long_Path_Of(file).c_str(), nullptr);
}

// Another program holds the file without delete sharing for longer than the save waits, then
// for a moment only; the injected conflicts stand in for it where the system does not raise one.
TEST_F(File_Test, ReplaceHeldByAnotherProgramIsRetriedThenWrittenInPlace) {
    const std::string second = root_ + "/second name";
    ASSERT_TRUE(Second_Name(file_, second));
    const struct {
        const char* name;
        int conflicts;
        bool in_place;
        int min_ms;
        int max_ms;
    } cases[] = {
        // 10 + 20 + 40 ms of pauses, then the replace goes through.
        {"held for three tries: replaced", 3, false, 70, 900},
        // Pauses of 10, 20, ... up to one second in all, then the file itself is written.
        {"held for good: written in place after a second", 1000000, true, 1000, 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write_Whole(file_, old_);
        platform::Set_Replace_Conflicts_For_Tests(c.conflicts);
        const auto start = Clock::now();
        ASSERT_NO_THROW(Save(file_, new_));
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        platform::Set_Replace_Conflicts_For_Tests(0);
        EXPECT_GE(took.count(), c.min_ms);
        EXPECT_LE(took.count(), c.max_ms);
        EXPECT_EQ(Read_Whole(file_), new_);
        EXPECT_EQ(Read_Whole(second), c.in_place ? new_ : old_);
        EXPECT_FALSE(fs::exists(Long_Path_Of(file_ + ".tmp")));
        // The next save starts from one file again.
        fs::remove(Long_Path_Of(second));
        ASSERT_TRUE(Second_Name(file_, second));
    }
}

// A real hold: a handle opened without delete sharing, closed after 300 ms by another thread.
// The save goes through once it is let go, within its bound.
TEST_F(File_Test, SaveWaitsForAHandleWithoutDeleteSharing) {
    const HANDLE held =
        CreateFileW(Long_Path_Of(file_).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto start = Clock::now();
    std::thread let_go([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        CloseHandle(held);
    });
    EXPECT_NO_THROW(Save(file_, new_));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    let_go.join();
    EXPECT_EQ(Read_Whole(file_), new_);
    EXPECT_GE(took.count(), 250) << "the hold did not stop the replace";
    EXPECT_LE(took.count(), 5000);
}

// What the file carries besides its bytes stays with it: the hidden and system attributes.
TEST_F(File_Test, SavedFileKeepsItsAttributes) {
    const DWORD carried = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    ASSERT_TRUE(SetFileAttributesW(Long_Path_Of(file_).c_str(), carried));
    for (const bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "in place" : "replaced");
        platform::Set_Folder_Refuses_New_Files_For_Tests(in_place);
        ASSERT_NO_THROW(Save(file_, in_place ? old_ : new_));
        EXPECT_EQ(Read_Whole(file_), in_place ? old_ : new_);
        EXPECT_EQ(GetFileAttributesW(Long_Path_Of(file_).c_str()) & carried, carried);
    }
}

#endif

} // namespace
