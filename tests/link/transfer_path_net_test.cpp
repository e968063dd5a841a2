// Dropped files at paths that plain ASCII paths of ordinary length do not test: a folder and
// name that are not ASCII (the path travels as UTF-8 from the drop to the system's open, on
// Windows through the wide API), and a path of 300 characters, beyond the 260 that plain paths
// reach on Windows. Each is opened and sent whole.

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "link/transfer.h"
#include "tests/link/link_net_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

struct Path_Case {
    const char* Label;
    std::string Name;
    size_t Size;
    int Controller;
    // Makes the folder the file goes into and returns the file's path (UTF-8).
    std::function<std::string(const std::string& dir, const std::string& name)> Make_Path;
};

void PrintTo(const Path_Case& c, std::ostream* os) {
    *os << c.Label;
}

class Transfer_Path : public Link_Net_Test, public ::testing::WithParamInterface<Path_Case> {};

TEST_P(Transfer_Path, FileArrivesByteIdentical) {
    const Path_Case& c = GetParam();
    const std::string path = c.Make_Path(dir_, c.Name);
    std::vector<uint8_t> content(c.Size);
    std::mt19937 random(1106);
    for (auto& byte : content)
        byte = static_cast<uint8_t>(random());
    {
        std::ofstream out(Long_Path_Of(path), std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()),
                  static_cast<std::streamsize>(content.size()));
        ASSERT_TRUE(out.good());
    }

    Use_Controller(c.Controller);
    ASSERT_TRUE(Reach_Connected());
    NCFile.Chosen = true;
    NCFile.File_Name = c.Name;
    NCFile.Base_Name = c.Name.substr(0, c.Name.rfind('.'));
    ASSERT_TRUE(Set_Path_Field(NCFile.Full_Path, path));

    Send_File_Click();
    ASSERT_TRUE(Send_NC_File_Thread);
    ASSERT_TRUE(Wait_Until([] { return Send_NC_File_Thread->Finished(); }, 120000));
    EXPECT_EQ(Status.Error_Code.load(), 0);
    EXPECT_EQ(Link_State(), State_Sent);

    ASSERT_EQ(controller_->File_Count(), 1u);
    const auto file = controller_->Last_File();
    EXPECT_EQ(file.Name, c.Name);
    EXPECT_EQ(file.Announced_Size, static_cast<int32_t>(content.size()));
    EXPECT_TRUE(file.Complete);
    EXPECT_TRUE(file.Data == content);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Transfer_Path,
    ::testing::Values(
        Path_Case{"NotAscii",
                  "Pr\xC3\xBC"
                  "fteil.nc",
                  1024 * 1024, 225, // Prüfteil.nc
                  [](const std::string& dir, const std::string& name) {
                      const std::string folder = dir + "/Auftr\xC3\xA4ge"; // Aufträge
                      EXPECT_TRUE(fs::create_directory(Path_Of(folder)));
                      const std::string path = folder + "/" + name;
                      std::ofstream(Path_Of(path)).close();
                      // The system's own view of the name: one folder entry, spelled as the
                      // UTF-8 says.
                      EXPECT_EQ(
                          Utf8_Path(fs::directory_iterator(Path_Of(folder))->path().filename()),
                          name);
                      return path;
                  }},
        Path_Case{"ThreeHundredCharacters", "long.nc", 64 * 1024, 226,
                  [](const std::string& dir, const std::string& name) {
                      const std::string path = Make_Long_File_Path(dir, name, 300);
                      EXPECT_EQ(path.size(), 300u);
                      return path;
                  }}),
    [](const auto& info) { return std::string(info.param.Label); });

} // namespace
