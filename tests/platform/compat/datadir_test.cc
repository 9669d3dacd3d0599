// The run-time data folder: beside an installed program, else the build
// tree's share/ folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "datadir.h"

namespace fs = std::filesystem;

namespace {

const std::string kBuildShare = std::string(KPLOAD_BINARY_DIR) + "/share";

class DataFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / ("kpload_datadir_" + std::to_string(getpid()));
        fs::create_directories(root_ / "inst/bin");
        fs::create_directories(root_ / "inst/share/kpload/collation");
        fs::create_directories(root_ / "bare/bin");
        fs::create_directories(root_ / "other/tools");
        fs::create_directories(root_ / "other/share/kpload");
        fs::create_directories(root_ / "file/bin");
        fs::create_directories(root_ / "file/share");
        std::FILE *f = std::fopen((root_ / "file/share/kpload").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    void TearDown() override { fs::remove_all(root_); }
    std::string at(const char *rel) const { return (root_ / rel).string(); }
    fs::path root_;
};

TEST_F(DataFolder, InstalledProgramReadsBesideItselfOthersTheBuildTree)
{
    const std::string inst = at("inst");
    struct {
        std::string program;
        const char *sub;
        std::string want;
    } cases[] = {
        // Installed: <prefix>/bin/<program> with <prefix>/share/kpload.
        {inst + "/bin/kpload", "collation", inst + "/share/kpload/collation"},
        {inst + "/bin/kpload", "messages", inst + "/share/kpload/messages"},
        {inst + "/bin/kpload", "", inst + "/share/kpload"},
        // A bin folder without the data beside it, a data folder beside a
        // program not in bin, a file where the folder would be.
        {at("bare/bin/kpload"), "collation", kBuildShare + "/collation"},
        {at("other/tools/kpload"), "collation", kBuildShare + "/collation"},
        {at("file/bin/kpload"), "collation", kBuildShare + "/collation"},
        // No path, a bare name, a program at the root.
        {"", "collation", kBuildShare + "/collation"},
        {"kpload", "collation", kBuildShare + "/collation"},
        {"/kpload", "collation", kBuildShare + "/collation"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(compat_data_dir_for(c.program, c.sub), c.want) << c.program << " " << c.sub;
}

TEST(DataFolderOfThisProgram, TestProgramsReadTheBuildTree)
{
    EXPECT_EQ(compat_data_dir("collation"), kBuildShare + "/collation");
}

}  // namespace
