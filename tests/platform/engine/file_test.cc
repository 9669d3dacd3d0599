// File helpers and engine identifiers.

#include "zelkload.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Fixture giving each test a fresh temporary directory with a 20-byte CSV, an empty CSV, an empty
// subdirectory, a symlink to the CSV and a symlink whose target never exists. TearDown removes the
// whole tree again.
class FileHelpers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the trailing six X characters in place, so the template must be a
        // writable array, and dir_ is taken from it only after the call succeeded.
        char tmpl[] = "/tmp/kpload_engine_fileXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        write("data.csv", "1,one\n2,two\n3,three\n");
        write("empty.csv", "");
        ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0755), 0);
        // Both link targets are relative, so link.csv resolves inside dir_ to data.csv, while
        // "nowhere" is never created and leaves dangling pointing at nothing.
        ASSERT_EQ(symlink("data.csv", (dir_ + "/link.csv").c_str()), 0);
        ASSERT_EQ(symlink("nowhere", (dir_ + "/dangling").c_str()), 0);
    }
    void TearDown() override
    {
        // The directory is single-quoted for the shell; the mkdtemp template puts no quote into
        // it.
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // Creates or truncates dir_/name with mode 0644 and writes text. An ASSERT failure here ends
    // only this helper, not the calling test. A short write counts as a failure, because the count
    // must equal text.size().
    void write(const std::string &name, const std::string &text)
    {
        int fd = open((dir_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    std::string dir_;
};

using ReadFn = int64_t (*)(const char *, void *, size_t);

TEST_F(FileHelpers, StatAndSize)
{
    // size -1 accepts any negative result, while -2 matches neither check below, so the
    // directory's size goes unchecked. data.csv is 20 bytes: "1,one\n" 6, "2,two\n" 6 and
    // "3,three\n" 8.
    struct Case {
        const char *name;
        int result;
        int regular, directory;
        int64_t size;  // -1: error
    } cases[] = {
        {"data.csv", 0, 1, 0, 20},    {"empty.csv", 0, 1, 0, 0},
        {"sub", 0, 0, 1, -2},  // a directory has some size; not checked
        {"link.csv", 0, 1, 0, 20},    {"missing", -1, -1, -1, -1},
        {"dangling", -1, -1, -1, -1}, {"data.csv/x", -1, -1, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The flags start at -1 and the failing cases expect -1, so a failed stat must leave both
        // outputs unchanged. link.csv reporting a regular file of 20 bytes shows that both calls
        // follow symlinks.
        int regular = -1, directory = -1;
        EXPECT_EQ(kpload_file_stat(path(c.name).c_str(), &regular, &directory), c.result);
        EXPECT_EQ(regular, c.regular);
        EXPECT_EQ(directory, c.directory);
        int64_t size = kpload_file_size(path(c.name).c_str());
        if (c.size == -1) {
            EXPECT_LT(size, 0);
        }
        if (c.size >= 0) {
            EXPECT_EQ(size, c.size);
        }
    }
    // A null path is refused with -1 or a negative size instead of being dereferenced, even with
    // null output pointers.
    EXPECT_EQ(kpload_file_stat(nullptr, nullptr, nullptr), -1);
    EXPECT_LT(kpload_file_size(nullptr), 0);
}

TEST_F(FileHelpers, ReadWholeFileIntoALargerBuffer)
{
    // The plain reader and the stream reader share the signature (path, buffer, capacity) -> bytes
    // stored or -1, and every check runs for both of them.
    for (ReadFn read : {kpload_read_file, kpload_read_file_stream}) {
        // The options-file reader's way: a zeroed buffer larger than the file.
        std::vector<char> buf(1024 + 512, '\0');
        // Only 20 of the 512 bytes are filled, and the string comparison relies on the zero bytes
        // the buffer already holds after them.
        EXPECT_EQ(read(path("data.csv").c_str(), buf.data(), 512), 20);
        EXPECT_STREQ(buf.data(), "1,one\n2,two\n3,three\n");
        EXPECT_EQ(read(path("link.csv").c_str(), buf.data(), 512), 20);
        EXPECT_EQ(read(path("empty.csv").c_str(), buf.data(), 512), 0);
    }
}

TEST_F(FileHelpers, BufferSmallerThanTheFileIsNeverOverrun)
{
    for (ReadFn read : {kpload_read_file, kpload_read_file_stream}) {
        // An exact-size heap block: ASan reports any write past it.
        char *buf = static_cast<char *>(std::malloc(7));
        ASSERT_NE(buf, nullptr);
        // With capacity 7 and a 20-byte file, both readers return 7 and store "1,one\n2". The
        // result is the number of bytes stored, not the size of the file.
        EXPECT_EQ(read(path("data.csv").c_str(), buf, 7), 7);
        EXPECT_EQ(std::memcmp(buf, "1,one\n2", 7), 0);
        std::free(buf);
        // A null buffer with capacity 0 is a read of nothing and returns 0. A null buffer with
        // capacity 8 is refused in ReadFailures.
        EXPECT_EQ(read(path("data.csv").c_str(), nullptr, 0), 0);
    }
}

TEST_F(FileHelpers, ReadFailures)
{
    for (ReadFn read : {kpload_read_file, kpload_read_file_stream}) {
        char buf[64];
        EXPECT_EQ(read(path("missing").c_str(), buf, sizeof buf), -1);
        // A directory is refused even with capacity 0, so reading nothing does not skip the
        // failure.
        EXPECT_EQ(read(path("sub").c_str(), buf, sizeof buf), -1);
        EXPECT_EQ(read(path("sub").c_str(), buf, 0), -1);
        EXPECT_EQ(read(nullptr, buf, sizeof buf), -1);
        EXPECT_EQ(read(path("data.csv").c_str(), nullptr, 8), -1);
        // Opens, but every read fails (also for the superuser).
        EXPECT_EQ(read("/proc/self/mem", buf, sizeof buf), -1);
    }
}

TEST_F(FileHelpers, UnreadableFile)
{
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    write("secret.csv", "x\n");
    // Mode 0 makes opening for reading fail for a non-root user. stat still works, since it needs
    // only search permission on dir_. The size 2 below is "x\n".
    ASSERT_EQ(chmod(path("secret.csv").c_str(), 0), 0);
    char buf[8];
    EXPECT_EQ(kpload_read_file(path("secret.csv").c_str(), buf, sizeof buf), -1);
    EXPECT_EQ(kpload_read_file_stream(path("secret.csv").c_str(), buf, sizeof buf), -1);
    // Its kind and size are still known.
    int regular = 0, directory = 1;
    EXPECT_EQ(kpload_file_stat(path("secret.csv").c_str(), &regular, &directory), 0);
    EXPECT_EQ(regular, 1);
    EXPECT_EQ(kpload_file_size(path("secret.csv").c_str()), 2);
}

TEST_F(FileHelpers, DirectoryListing)
{
    KploadDir *d = kpload_opendir(dir_.c_str());
    ASSERT_NE(d, nullptr);
    std::map<std::string, std::pair<int, int>> seen;
    int regular = -1, directory = -1;
    // Each call returns the next name and sets both flags, until null. emplace fails on a name
    // seen before, so duplicates are reported. The whole-map comparison below also shows that "."
    // and ".." are never returned, and that a dangling link counts as neither regular nor
    // directory.
    while (const char *name = kpload_readdir(d, &regular, &directory)) {
        EXPECT_TRUE(seen.emplace(name, std::make_pair(regular, directory)).second) << name;
    }
    EXPECT_EQ(kpload_readdir(d, &regular, &directory), nullptr);  // stays at the end
    kpload_closedir(d);
    const std::map<std::string, std::pair<int, int>> expected = {
        {"data.csv", {1, 0}}, {"empty.csv", {1, 0}}, {"sub", {0, 1}},
        {"link.csv", {1, 0}}, {"dangling", {0, 0}},
    };
    EXPECT_EQ(seen, expected);

    // An empty directory returns null on the first read.
    KploadDir *empty = kpload_opendir(path("sub").c_str());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(kpload_readdir(empty, &regular, &directory), nullptr);
    kpload_closedir(empty);

    // opendir fails for a missing path, for a regular file and for null. readdir and closedir
    // accept a null handle.
    EXPECT_EQ(kpload_opendir(path("missing").c_str()), nullptr);
    EXPECT_EQ(kpload_opendir(path("data.csv").c_str()), nullptr);
    EXPECT_EQ(kpload_opendir(nullptr), nullptr);
    EXPECT_EQ(kpload_readdir(nullptr, &regular, &directory), nullptr);
    kpload_closedir(nullptr);
}

TEST(PathAbsolute, Cases)
{
    struct Case {
        const char *path;
        int result, flag;
    } cases[] = {
        {"/etc/profile", 0, 1}, {"/", 0, 1}, {"etc/profile", 0, 0},
        {"./x", 0, 0},          {"", 0, 0},  {"~/x", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        int flag = -1;
        EXPECT_EQ(kpload_is_path_absolute(c.path, &flag), c.result);
        EXPECT_EQ(flag, c.flag);
    }
    int flag = 7;
    // A null path or a null flag pointer is refused with -1.
    EXPECT_EQ(kpload_is_path_absolute(nullptr, &flag), -1);
    EXPECT_EQ(kpload_is_path_absolute("/x", nullptr), -1);
}

TEST(EscapeId, QuotesAndFit)
{
    struct Case {
        const char *name;
        size_t size;
        int result;
        const char *out;
    } cases[] = {
        {"col", 64, 5, "\"col\""},
        {"my col", 64, 8, "\"my col\""},
        {"a\"b", 64, 6, "\"a\"\"b\""},
        {"\"", 64, 4, "\"\"\"\""},
        {"", 64, 2, "\"\""},
        {"it's", 64, 6, "\"it's\""},
        {"col", 6, 5, "\"col\""},  // just fits with its zero byte
        {"col", 5, -1, ""},        // one byte short
        {"a\"b", 6, -1, ""},       // the doubled quote does not fit
        {"col", 1, -1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(c.size));
        // An exact-size heap block: ASan reports any write past `size`.
        char *out = static_cast<char *>(std::malloc(c.size));
        ASSERT_NE(out, nullptr);
        // The 'X' fill shows any byte left unwritten. Every failing case expects an empty string,
        // so a refused escape still writes a zero byte at the start whenever size is at least 1.
        std::memset(out, 'X', c.size);
        EXPECT_EQ(zelkload_escape_id(c.name, c.size, out), c.result);
        EXPECT_STREQ(out, c.out);
        std::free(out);
    }
    char out[8] = "keep";
    // With size 0 not even the zero byte fits. A null name with room writes an empty string before
    // returning -1, and a null output is refused.
    EXPECT_EQ(zelkload_escape_id("col", 0, out), -1);
    EXPECT_STREQ(out, "keep");  // no room at all: nothing written
    EXPECT_EQ(zelkload_escape_id(nullptr, sizeof out, out), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(zelkload_escape_id("col", sizeof out, nullptr), -1);
}

}  // namespace
