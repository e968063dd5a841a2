// A dropped file whose path is 300 characters long, beyond the 260 that plain paths reach on
// Windows, is opened and sent whole.

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "link/transfer.h"
#include "tests/link/link_net_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using Long_Path_Test = Link_Net_Test;

TEST_F(Long_Path_Test, FileAtAPathOf300CharactersArrivesWhole) {
    const std::string name = "long.nc";
    const std::string path = Make_Long_File_Path(dir_, name, 300);
    ASSERT_EQ(path.size(), 300u);
    std::vector<uint8_t> content(64 * 1024);
    // A fixed seed gives the same 64 KiB of bytes on every run, so a lost or misplaced chunk shows
    // in the comparison at the end.
    std::mt19937 random(300);
    for (auto& byte : content)
        byte = static_cast<uint8_t>(random());
    {
        std::ofstream out(Long_Path_Of(path), std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()),
                  static_cast<std::streamsize>(content.size()));
        ASSERT_TRUE(out.good());
    }

    Use_Controller(226);
    ASSERT_TRUE(Reach_Connected());
    NCFile.Chosen = true;
    NCFile.File_Name = name;
    NCFile.Base_Name = "long";
    // The assertion fails if the path field does not take the whole 300-character path.
    ASSERT_TRUE(Set_Path_Field(NCFile.Full_Path, path));

    Send_File_Click();
    ASSERT_TRUE(Send_NC_File_Thread);
    // The wait allows up to 120 seconds for the sending thread to finish.
    ASSERT_TRUE(Wait_Until([] { return Send_NC_File_Thread->Finished(); }, 120000));
    EXPECT_EQ(Status.Error_Code.load(), 0);
    EXPECT_EQ(Link_State(), State_Sent);

    // Exactly one file reached the controller, and it must be whole and match the written content
    // byte for byte.
    ASSERT_EQ(controller_->File_Count(), 1u);
    const auto file = controller_->Last_File();
    EXPECT_EQ(file.Name, name);
    EXPECT_TRUE(file.Complete);
    EXPECT_TRUE(file.Data == content);
}

} // namespace
