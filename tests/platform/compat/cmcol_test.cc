// Collation files: names that may open a file, the folder, both modes and
// reading in blocks of 1024 bytes with a zero-filled last block.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cm.h"

namespace fs = std::filesystem;

namespace {

class CollationFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("kpload_col_" + std::to_string(getpid()));
        fs::create_directories(dir_ / "sub");
        write("demo", 2500, 'd');
        write("demo.utf8", 10, 'u');
        // Names of 64 and 65 bytes straddle the length limit checked below: 64 opens, 65 is
        // refused.
        write(std::string(64, 'n'), 1, 'x');
        write(std::string(65, 'n'), 1, 'x');
        write("sub/inner", 1, 'x');
        // The file sits beside the folder, so "../kpload_col_outside" names a real file and its
        // refusal comes from the name check, not from a missing file.
        std::ofstream(dir_.parent_path() / "kpload_col_outside") << "x";
        ASSERT_EQ(setenv("QX_COLLATION_DIR", dir_.c_str(), 1), 0);
    }
    void TearDown() override
    {
        unsetenv("QX_COLLATION_DIR");
        fs::remove_all(dir_);
        fs::remove(dir_.parent_path() / "kpload_col_outside");
    }
    void write(const std::string &name, size_t size, char fill)
    {
        std::ofstream(dir_ / name, std::ios::binary) << std::string(size, fill);
    }
    fs::path dir_;
};

TEST_F(CollationFiles, ReadsBlocksAndZeroFillsTheLast)
{
    CM_COL_FILE f;
    ASSERT_EQ(CMopen_col("demo", &f, 0), OK);
    std::vector<u_char> block(CM_COL_BLOCK, 0xEE);
    ASSERT_EQ(CMread_col(block.data(), &f), OK);
    EXPECT_EQ(block[0], 'd');
    EXPECT_EQ(block[1023], 'd');
    // The second block is read only to reach the third; its bytes are not checked.
    ASSERT_EQ(CMread_col(block.data(), &f), OK);
    // Refilling with 0xEE shows that the zeros seen next are written by the read, not left over.
    block.assign(CM_COL_BLOCK, 0xEE);
    ASSERT_EQ(CMread_col(block.data(), &f), OK);
    // Bytes 0 to 451 of the third block are the last 452 of the file, so index 452 is the first
    // fill byte.
    EXPECT_EQ(block[451], 'd');  // 2500 = 2 * 1024 + 452
    EXPECT_EQ(block[452], 0);
    EXPECT_EQ(block[1023], 0);
    EXPECT_EQ(CMread_col(block.data(), &f), E_CM_COL_END);
    EXPECT_EQ(CMread_col(block.data(), &f), E_CM_COL_END);
    EXPECT_EQ(CMclose_col(&f, 0), OK);
    EXPECT_EQ(CMread_col(block.data(), &f), E_CM_COL_NOT_OPEN);

    // Mode 2 opens the 10-byte demo.utf8, so index 10 is already fill.
    ASSERT_EQ(CMopen_col("demo", &f, 2), OK);  // mode 2: the .utf8 file
    ASSERT_EQ(CMread_col(block.data(), &f), OK);
    EXPECT_EQ(block[0], 'u');
    EXPECT_EQ(block[10], 0);
    EXPECT_EQ(CMclose_col(&f, 0), OK);
}

TEST_F(CollationFiles, OnlyPlainNamesInsideTheFolder)
{
    struct Case {
        std::string name;
        int32_t mode;
        STATUS status;
    } cases[] = {
        {std::string(64, 'n'), 0, OK},
        {std::string(65, 'n'), 0, E_CM_COL_BAD_NAME},
        {"", 0, E_CM_COL_BAD_NAME},
        {"../kpload_col_outside", 0, E_CM_COL_BAD_NAME},
        {"sub/inner", 0, E_CM_COL_BAD_NAME},
        {"/etc/passwd", 0, E_CM_COL_BAD_NAME},
        {"demo ", 0, E_CM_COL_BAD_NAME},
        {"de.mo", 0, E_CM_COL_BAD_NAME},
        {"..", 0, E_CM_COL_BAD_NAME},
        {"sub", 0, E_CM_COL_OPEN},  // a folder is no collation file
        {"missing", 0, E_CM_COL_OPEN},
        {"missing", 2, E_CM_COL_OPEN},
        {"demo", 1, E_CM_BAD_ARG},
    };
    // Close is called after every open, failed ones too; a failed open leaves cf_fd at -1 and
    // closing it still returns OK.
    for (const Case &c : cases) {
        CM_COL_FILE f;
        EXPECT_EQ(CMopen_col(c.name.c_str(), &f, c.mode), c.status) << c.name;
        if (c.status != OK) {
            EXPECT_EQ(f.cf_fd, -1) << c.name;
        }
        EXPECT_EQ(CMclose_col(&f, 0), OK);
    }
    CM_COL_FILE f;
    EXPECT_EQ(CMopen_col(nullptr, &f, 0), E_CM_COL_BAD_NAME);
    EXPECT_EQ(CMopen_col("demo", nullptr, 0), E_CM_BAD_ARG);
}

TEST_F(CollationFiles, AFifoDoesNotHang)
{
    // A FIFO with no writer would block an ordinary open; the test expects CMopen_col to refuse it
    // with E_CM_COL_OPEN instead of waiting.
    ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    CM_COL_FILE f;
    EXPECT_EQ(CMopen_col("pipe", &f, 0), E_CM_COL_OPEN);
}

}  // namespace
