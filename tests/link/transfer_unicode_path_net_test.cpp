// A file whose folder and name are not ASCII is found and sent whole: the path travels as UTF-8
// from the drop to the system's open (on Windows through the wide API).

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "link/transfer.h"
#include "tests/link/link_net_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

using Unicode_Path_Test = Link_Net_Test;

TEST_F(Unicode_Path_Test, OneMebibyteFileArrivesByteIdentical) {
    const std::string folder = dir_ + "/Auftr\xC3\xA4ge";                // Aufträge
    const std::string name = "Pr\xC3\xBC" "fteil.nc";                     // Prüfteil.nc
    const std::string path = folder + "/" + name;
    ASSERT_TRUE(fs::create_directory(Path_Of(folder)));
    std::vector<uint8_t> content(1024 * 1024);
    std::mt19937 random(1106);
    for (auto& byte : content)
        byte = static_cast<uint8_t>(random());
    {
        std::ofstream out(Path_Of(path), std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()),
                  static_cast<std::streamsize>(content.size()));
        ASSERT_TRUE(out.good());
    }
    // The system's own view of the name: one folder entry, spelled as the UTF-8 says.
    ASSERT_EQ(Utf8_Path(fs::directory_iterator(Path_Of(folder))->path().filename()), name);

    Use_Controller(225);
    ASSERT_TRUE(Reach_Connected());
    NCFile.Chosen = true;
    NCFile.File_Name = name;
    NCFile.Base_Name = "Pr\xC3\xBC" "fteil";
    ASSERT_TRUE(Set_Path_Field(NCFile.Full_Path, path));

    Send_File_Click();
    ASSERT_TRUE(Send_NC_File_Thread);
    ASSERT_TRUE(Wait_Until([] { return Send_NC_File_Thread->Finished(); }, 120000));
    EXPECT_EQ(Status.Error_Code.load(), 0);
    EXPECT_EQ(Link_State(), State_Sent);

    ASSERT_EQ(controller_->File_Count(), 1u);
    const auto file = controller_->Last_File();
    EXPECT_EQ(file.Name, name);
    EXPECT_EQ(file.Announced_Size, static_cast<int32_t>(content.size()));
    EXPECT_TRUE(file.Complete);
    EXPECT_TRUE(file.Data == content);
}

} // namespace
