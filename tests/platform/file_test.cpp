// The files of the platform layer where the two systems differ most: long paths, other
// programs that hold the file for a moment, and what the file carries besides its bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/file.h"
#include "platform/file_seams.h"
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
        platform::Set_Save_Fault_Hook(nullptr);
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

// One turn at a file however its folder is spelled: while one thread holds it, a thread that
// names the file another way waits its whole wait and is told the turn is busy, and the threads
// after it, told so at once, are not kept waiting again; the holding thread itself takes it
// again at once, and once it lets go the turn is free.
TEST_F(File_Test, OneTurnAtAFileHoweverItsFolderIsSpelled) {
    using Outcome = platform::File_Lock::Outcome;
    std::vector<std::string> spellings = {file_, root_ + "/./ORVEK_Link.dat"};
#ifdef _WIN32
    std::string other_case = root_ + "\\orvek_link.DAT";
    std::transform(other_case.begin(), other_case.end(), other_case.begin(),
                   [](char c) { return c == '/' ? '\\' : static_cast<char>(std::toupper(c)); });
    spellings.push_back(other_case);
#endif
    const auto turn_elsewhere = [](const std::string& path, int& took_ms) {
        Outcome outcome = Outcome::Unavailable;
        std::thread other([&] {
            const auto start = Clock::now();
            const platform::File_Lock turn(path);
            took_ms = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                    .count());
            outcome = turn.State();
        });
        other.join();
        return outcome;
    };
    {
        const platform::File_Lock held(file_);
        ASSERT_EQ(held.State(), Outcome::Held);
        const platform::File_Lock again(root_ + "/./ORVEK_Link.dat");
        EXPECT_EQ(again.State(), Outcome::Held) << "the holder waited for itself";
        bool first = true;
        for (const std::string& path : spellings) {
            SCOPED_TRACE(path);
            int took_ms = 0;
            EXPECT_EQ(turn_elsewhere(path, took_ms), Outcome::Busy);
            if (first) {
                EXPECT_GE(took_ms, platform::Lock_Wait_ms - 50);
                EXPECT_LE(took_ms, platform::Lock_Wait_ms + 2000);
            } else {
                EXPECT_LT(took_ms, 500);
            }
            first = false;
        }
    }
    int took_ms = 0;
    EXPECT_EQ(turn_elsewhere(file_, took_ms), Outcome::Held);
    EXPECT_LT(took_ms, 500);
}

// A record of one byte value throughout; a save torn between two records is not one.
bool Uniform(const uint8_t* data, size_t size) {
    return std::all_of(data, data + size, [data](uint8_t byte) { return byte == data[0]; });
}

Bytes Record(int count) {
    return Bytes(4180, static_cast<uint8_t>(0x20 + count % 200));
}

// The whole record a load finds in the file, or nothing.
Bytes Loaded(const std::string& path) {
    Bytes record(4180);
    if (!platform::Load_Whole_Record(path, record.data(), record.size(), Uniform)) return {};
    return record;
}

// The names in the settings file's folder other than its own.
std::vector<std::string> Others_Beside(const std::string& file) {
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(Long_Path_Of(file).parent_path()))
        if (entry.path().filename() != Long_Path_Of(file).filename())
            others.push_back(entry.path().filename().string());
    return others;
}

const char* const Point_Names[] = {
    "Temp_Created", "Half_Written",      "Before_Sync",  "Before_Rename", "Replaced_Halfway",
    "Renamed",      "Copy_Half_Written", "Copy_Flushed", "Before_Cut",
};

// What a file holds, in short: its size, its first byte and whether every byte is that one.
std::string Summary(const Bytes& bytes) {
    if (bytes.empty()) return "0 bytes";
    char first[8];
    std::snprintf(first, sizeof first, "0x%02x", bytes[0]);
    return std::to_string(bytes.size()) + " bytes " +
           (Uniform(bytes.data(), bytes.size()) ? "all " : "torn, from ") + first;
}

// A save that does not get its turn (another program kept it past a whole wait) meets the save
// of the program that holds it. The save without its turn stops at each point it passes, and
// goes on in one of three ways: while the holder's save is halfway, while the holder's is about
// to put its record in place (flushed, not yet moved or cut), or once the holder's is done.
// Each time the holder's save succeeds, a load finds a whole record at every point of either
// save, the record in the file is the last one saved, and nothing is left beside the file. The
// same holds, but for the success of the second save, where a second save without its turn goes
// through while the first is stopped.
TEST_F(File_Test, ASaveWithoutItsTurnLeavesTheHoldersSaveAlone) {
    using platform::Save_Point;
    using Outcome = platform::File_Lock::Outcome;
    constexpr auto Bound = std::chrono::seconds(30);
    const Bytes holder_record = Record(1);
    const Bytes other_record = Record(2);

    // Where the two saves stand; the hook below stops them and looks at the file.
    struct Meeting {
        std::mutex lock;
        std::condition_variable changed;
        std::string file;
        std::thread::id holder;
        std::thread::id other;
        bool holder_has_turn = false;
        std::vector<Save_Point> holder_stops; // it stops at the first of them it passes
        bool holder_stopped = false;
        bool holder_go = false;
        std::optional<Save_Point> other_stop;
        bool other_stopped = false;
        bool other_go = false;
        std::vector<Save_Point> other_passed;
        std::vector<std::string> not_whole; // where a load found no whole record
        int reported = 0;                   // saves reported done, in order
    } meeting;
    const auto wait_for = [&](std::unique_lock<std::mutex>& hold, const char* what, auto done) {
        if (!meeting.changed.wait_for(hold, Bound, done)) ADD_FAILURE() << "never " << what;
    };
    // Stops the calling save at its point until let go.
    const auto stop_here = [&](std::unique_lock<std::mutex>& hold, bool& stopped, bool& go) {
        stopped = true;
        meeting.changed.notify_all();
        wait_for(hold, "let go", [&] { return go; });
    };
    platform::Set_Save_Fault_Hook([&](Save_Point point) {
        std::unique_lock<std::mutex> hold(meeting.lock);
        const bool holder = std::this_thread::get_id() == meeting.holder;
        if (Loaded(meeting.file).empty())
            meeting.not_whole.push_back(std::string(holder ? "the holder's" : "the other") +
                                        " save at " + Point_Names[static_cast<int>(point)]);
        if (holder) {
            const auto& stops = meeting.holder_stops;
            if (!meeting.holder_stopped &&
                std::find(stops.begin(), stops.end(), point) != stops.end())
                stop_here(hold, meeting.holder_stopped, meeting.holder_go);
            return;
        }
        meeting.other_passed.push_back(point);
        if (point == meeting.other_stop && !meeting.other_stopped)
            stop_here(hold, meeting.other_stopped, meeting.other_go);
    });
    // Saves record on this thread, as the other save or the holder's; the sequence number of
    // its report of success, or 0 with the error.
    const auto save = [&](const Bytes& record, bool as_holder, std::string& error) {
        {
            const std::lock_guard<std::mutex> hold(meeting.lock);
            (as_holder ? meeting.holder : meeting.other) = std::this_thread::get_id();
        }
        try {
            platform::Save_File(meeting.file, record.data(), record.size(), Uniform);
        } catch (const platform::File_Error& failure) {
            error = failure.what();
            return 0;
        }
        const std::lock_guard<std::mutex> hold(meeting.lock);
        return ++meeting.reported;
    };

    // The points a save without its turn passes.
    std::vector<Save_Point> points;
    meeting.file = file_;
    {
        const platform::File_Lock turn(file_);
        ASSERT_EQ(turn.State(), Outcome::Held);
        std::string error;
        std::thread other([&] { save(other_record, false, error); });
        other.join();
        ASSERT_EQ(error, "");
        for (const Save_Point point : meeting.other_passed)
            if (std::find(points.begin(), points.end(), point) == points.end())
                points.push_back(point);
    }
    ASSERT_FALSE(points.empty());

    const struct {
        const char* name;
        std::vector<Save_Point> holder_stops; // none: the holder's save goes through
        bool holder_saves = true;             // else a second save without its turn does
    } orders[] = {
        {"while the holder's is halfway", {Save_Point::Half_Written}},
        {"while the holder's is about to put its record in place",
         {Save_Point::Before_Rename, Save_Point::Before_Cut}},
        {"once the holder's is done", {}},
        {"once a second save without its turn is done", {}, false},
    };
    int folder = 0;
    for (const Save_Point point : points) {
        for (const auto& order : orders) {
            const std::string name = std::string("the other save stopped at ") +
                                     Point_Names[static_cast<int>(point)] + " goes on " +
                                     order.name;
            SCOPED_TRACE(name);
            // A folder of its own: what one case teaches the saves (a file held lately, say)
            // does not carry over to the next.
            const std::string file = root_ + "/" + std::to_string(++folder) + "/ORVEK_Link.dat";
            fs::create_directory(Long_Path_Of(file).parent_path());
            Write_Whole(file, old_);
            const bool holder_stops = !order.holder_stops.empty();
            {
                const std::lock_guard<std::mutex> hold(meeting.lock);
                meeting.file = file;
                meeting.holder = meeting.other = {}; // a thread may take a finished one's id
                meeting.holder_has_turn = false;
                meeting.holder_stops = order.holder_stops;
                meeting.holder_stopped = meeting.holder_go = false;
                meeting.other_stop = point;
                meeting.other_stopped = meeting.other_go = false;
                meeting.not_whole.clear();
                meeting.reported = 0;
            }
            std::string holder_error, other_error;
            int holder_done = 0, other_done = 0;
            std::thread holder([&] {
                const platform::File_Lock turn(file);
                std::unique_lock<std::mutex> hold(meeting.lock);
                meeting.holder_has_turn = turn.State() == Outcome::Held;
                meeting.changed.notify_all();
                wait_for(hold, "stopped the other save", [&] { return meeting.other_stopped; });
                hold.unlock();
                if (order.holder_saves) {
                    holder_done = save(holder_record, true, holder_error);
                    return;
                }
                std::thread second([&] { holder_done = save(holder_record, true, holder_error); });
                second.join();
            });
            std::thread other;
            {
                std::unique_lock<std::mutex> hold(meeting.lock);
                wait_for(hold, "took its turn", [&] { return meeting.holder_has_turn; });
                other = std::thread([&] { other_done = save(other_record, false, other_error); });
                wait_for(hold, "stopped the other save", [&] { return meeting.other_stopped; });
                if (holder_stops) {
                    wait_for(hold, "stopped the holder's save",
                             [&] { return meeting.holder_stopped; });
                    meeting.other_go = true;
                    meeting.changed.notify_all();
                }
            }
            if (holder_stops) {
                other.join();
                EXPECT_FALSE(Loaded(file).empty()) << "no whole record while the holder saves";
                const std::lock_guard<std::mutex> hold(meeting.lock);
                meeting.holder_go = true;
                meeting.changed.notify_all();
            }
            holder.join();
            {
                const std::lock_guard<std::mutex> hold(meeting.lock);
                meeting.other_go = true;
                meeting.changed.notify_all();
            }
            if (other.joinable()) other.join();

            std::printf("%s: the other save %s\n", name.c_str(),
                        other_done > 0 ? "succeeded" : ("failed: " + other_error).c_str());
            if (order.holder_saves) {
                EXPECT_GT(holder_done, 0) << "the holder's save failed: " << holder_error;
            } else {
                std::printf("  and the second save %s\n",
                            holder_done > 0 ? "succeeded" : ("failed: " + holder_error).c_str());
            }
            // The save reported done last, unless the other one had put its record in place
            // before it stopped, and so before the holder's began.
            const bool other_last =
                other_done > holder_done && !(point == Save_Point::Renamed && holder_done > 0);
            const Bytes& last = other_last ? other_record : holder_done > 0 ? holder_record : old_;
            const std::lock_guard<std::mutex> hold(meeting.lock);
            EXPECT_EQ(meeting.not_whole, std::vector<std::string>());
            EXPECT_EQ(Summary(Read_Whole(file)), Summary(last)) << "not the record saved last";
            EXPECT_EQ(Others_Beside(file), std::vector<std::string>());
        }
    }
    platform::Set_Save_Fault_Hook(nullptr);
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
        // Pauses of 10, 20, ... until the save's bound, then the file itself is written.
        {"held for good: written in place at the save's bound", 1000000, true,
         platform::Held_Wait_ms, 5000},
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

// Another program that opens every file of a folder for a moment, one after the other and over
// again, as a virus scanner or a search indexer does: it reads, and shares reading and writing
// but not deleting, so that no file it holds can be renamed or deleted meanwhile.
class Folder_Scanner {
  public:
    explicit Folder_Scanner(const std::string& folder)
        : folder_(Long_Path_Of(folder).wstring()), thread_([this] { Scan(); }) {}
    Folder_Scanner(const Folder_Scanner&) = delete;
    Folder_Scanner& operator=(const Folder_Scanner&) = delete;
    ~Folder_Scanner() {
        stop_ = true;
        thread_.join();
    }
    int Opened() const { return opened_; }

  private:
    void Scan() {
        while (!stop_) {
            WIN32_FIND_DATAW found;
            const HANDLE search = FindFirstFileW((folder_ + L"\\*").c_str(), &found);
            if (search == INVALID_HANDLE_VALUE) continue;
            do {
                if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
                const HANDLE file =
                    CreateFileW((folder_ + L"\\" + found.cFileName).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
                if (file == INVALID_HANDLE_VALUE) continue;
                char start[8192];
                DWORD got = 0;
                ReadFile(file, start, sizeof start, &got, nullptr);
                CloseHandle(file);
                ++opened_;
            } while (!stop_ && FindNextFileW(search, &found));
            FindClose(search);
        }
    }

    std::wstring folder_;
    std::atomic<bool> stop_{false};
    std::atomic<int> opened_{0};
    std::thread thread_; // last: it starts scanning at once
};

// Saves while a scanner opens every file of the folder: whatever a save meets, and whether it
// succeeds or fails, the file is there after it and a load finds a whole record, the last one
// saved. A replace the scanner stops halfway has moved the old file to the backup name, and
// the file must be put back before anything else.
TEST_F(File_Test, SavesWhileAScannerOpensEveryFileKeepTheRecord) {
    Bytes last = old_;
    int failed = 0;
    int opened = 0;
    {
        const Folder_Scanner scanner(root_);
        for (int save = 1; save <= 300; ++save) {
            SCOPED_TRACE("save " + std::to_string(save));
            const Bytes record = Record(save);
            try {
                platform::Save_File(file_, record.data(), record.size(), Uniform);
                last = record;
            } catch (const platform::File_Error& error) {
                ++failed;
                std::printf("save %d failed: %s\n", save, error.what());
                // A save in place that failed after its last write may have left the new one.
                if (Loaded(file_) == record) last = record;
            }
            ASSERT_TRUE(platform::File_Exists(file_)) << "the file is gone";
            ASSERT_EQ(Loaded(file_), last) << "not the last record saved";
        }
        opened = scanner.Opened();
    }
    std::printf("300 saves under the scanner: %d failed; it opened a file %d times\n", failed,
                opened);
    EXPECT_GT(opened, 300) << "the scanner hardly ran";
    EXPECT_EQ(Loaded(file_), last);
}

// Saves that waiting cannot help do not wait. Another program keeps the file open without
// delete sharing all along (an editor, a backup tool): the first save waits out its second and
// writes in place, and the saves after it write in place at once, so that typing in a box that
// saves at each keystroke does not stall. A folder where the file should be fails at once.
TEST_F(File_Test, SavesThatWaitingCannotHelpDoNotWait) {
    const HANDLE held =
        CreateFileW(Long_Path_Of(file_).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto start = Clock::now();
    for (int save = 1; save <= 10; ++save)
        EXPECT_NO_THROW(platform::Save_File(file_, Record(save).data(), 4180, Uniform));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_EQ(Loaded(file_), Record(10));
    CloseHandle(held);
    std::printf("10 saves of a held file: %d ms\n", static_cast<int>(took.count()));
    EXPECT_LT(took.count(), 3000);

    const std::string folder = root_ + "/folder in the file's place";
    fs::create_directory(Long_Path_Of(folder));
    start = Clock::now();
    EXPECT_THROW(Save(folder, new_), platform::File_Error);
    took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    std::printf("save over a folder: failed in %d ms\n", static_cast<int>(took.count()));
    EXPECT_LT(took.count(), 250);
    EXPECT_TRUE(fs::is_directory(Long_Path_Of(folder)));
}

// A relative symbolic link under a long path: its text is joined to the link's folder, which
// comes in the \\?\ form, and tidied, since the system takes that form as it is written. (Wine
// makes no symbolic links, so the joining is tried on its own.)
TEST(Relative_Link_Test, TextAfterALongFolderIsTidied) {
    const std::wstring parent = std::wstring(120, L'p');
    const std::wstring folder = parent + L"\\" + std::wstring(120, L'f');
    const struct {
        const wchar_t* name;
        std::wstring volume; // the link's folder starts here, in the \\?\ form
        std::wstring text;
        std::wstring target;
    } cases[] = {
        {L"up with \\", L"C:\\", L"..\\kept.dat", parent + L"\\kept.dat"},
        {L"up with /", L"C:\\", L"../store/kept.dat", parent + L"\\store\\kept.dat"},
        {L"here and back", L"C:\\", L".\\a\\..\\kept.dat", folder + L"\\kept.dat"},
        {L"on a share", L"UNC\\server\\share\\", L"..\\kept.dat", parent + L"\\kept.dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fs::path(c.name).string());
        const std::wstring link = L"\\\\?\\" + c.volume + folder + L"\\ORVEK_Link.dat";
        EXPECT_EQ(platform::Relative_Link_Target(link, c.text), L"\\\\?\\" + c.volume + c.target);
    }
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
