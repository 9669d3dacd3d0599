// The row spool: what a writer puts into a file comes back block by block
// as the same values, and a reader refuses every damaged block instead of
// reading past it.
#include "load/rowspool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zload {
namespace {

Value int_value(int64_t i)
{
    Value v;
    v.type = Value::Int;
    v.i = i;
    return v;
}
Value real_value(double d)
{
    Value v;
    v.type = Value::Real;
    v.d = d;
    return v;
}
Value text_value(const std::string &t)
{
    Value v;
    v.type = Value::Text;
    v.p = t.data();
    v.n = static_cast<uint32_t>(t.size());
    return v;
}

// A value as text, for comparing: type and contents.
std::string show(const Value &v)
{
    switch (v.type) {
        case Value::Int: return "i:" + std::to_string(v.i);
        case Value::Real: return "r:" + std::to_string(v.d);
        case Value::Text: return (v.blob ? "b:" : "t:") + std::string(v.p, v.n);
        default: return "null";
    }
}

struct Block {
    SpoolHeader header;
    std::vector<unsigned char> payload;
};

// Splits a spool's bytes into blocks; fails the test on a bad header.
std::vector<Block> blocks_of(const std::string &bytes)
{
    std::vector<Block> out;
    size_t at = 0;
    while (at < bytes.size()) {
        Block b;
        EXPECT_GE(bytes.size() - at, kSpoolHeaderSize);
        EXPECT_TRUE(parse_spool_header(reinterpret_cast<const unsigned char *>(bytes.data() + at),
                                       &b.header));
        at += kSpoolHeaderSize;
        EXPECT_GE(bytes.size() - at, b.header.bytes);
        b.payload.assign(bytes.begin() + static_cast<long>(at),
                         bytes.begin() + static_cast<long>(at + b.header.bytes));
        at += b.header.bytes;
        out.push_back(std::move(b));
    }
    return out;
}

class Spool : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = ::testing::TempDir() + "rowspool_" + std::to_string(getpid());
        fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override
    {
        close(fd_);
        std::remove(path_.c_str());
    }
    std::string contents()
    {
        std::string out;
        char buf[65536];
        ssize_t n;
        lseek(fd_, 0, SEEK_SET);
        while ((n = read(fd_, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        return out;
    }

    std::string path_;
    int fd_ = -1;
};

TEST_F(Spool, RowsComeBackAsTheValuesWrittenAcrossBlocks)
{
    SpoolWriter w(fd_);
    const std::string constant = "fixed";
    Value constants[] = {text_value(constant), Value{}};
    ASSERT_TRUE(w.begin({"a", "b", "c\"q", "d", "e"}, 3, constants)) << w.error();
    ASSERT_TRUE(w.begin_file("first.csv")) << w.error();

    // Rows of every type, text and BLOBs with a NUL byte and empty ones, and
    // enough of them (2.5 MiB) to fill several blocks. Text that is exactly
    // an integer is kept as that integer.
    const std::string big(1000, 'x');
    const std::string nul("a\0b", 3), twelve = "12";
    std::vector<std::vector<std::string>> expected;
    std::vector<uint64_t> records;
    for (int r = 0; r < 2600; ++r) {
        Value exact = text_value(twelve);
        exact.exact_int = true;
        exact.i = 12;
        const std::string third = r % 3 == 0 ? nul : r % 3 == 1 ? std::string() : big;
        Value row[] = {r % 2 ? int_value(-r) : real_value(r + 0.5),
                       r % 5 ? text_value(third) : Value{}, r % 7 ? text_value(big) : exact};
        row[1].blob = row[1].type == Value::Text && r % 4 == 0;  // bytes stay bytes
        // Records of the first file: every third is missing (rejected);
        // the second file starts at row 2000, its records at 5.
        const uint64_t record = r < 2000 ? uint64_t(r) * 3 / 2 + 1 : uint64_t(r) - 1995;
        if (r == 2000) {
            ASSERT_TRUE(w.begin_file(std::string("second\0.csv", 11))) << w.error();
        }
        ASSERT_TRUE(w.append(row, record)) << w.error();
        records.push_back(record);
        std::vector<std::string> shown;
        for (const Value &v : row) shown.push_back(show(v));
        if (r % 7 == 0) shown[2] = "i:12";
        expected.push_back(shown);
    }
    ASSERT_TRUE(w.flush()) << w.error();
    EXPECT_EQ(w.rows(), 2600u);

    std::vector<Block> blocks = blocks_of(contents());
    ASSERT_GE(blocks.size(), 4u);  // the columns and at least three blocks of rows
    ASSERT_EQ(blocks[0].header.kind, SpoolBlock::Columns);
    std::vector<std::string> names;
    size_t carried = 0;
    std::vector<Value> read_constants;
    std::string err;
    ASSERT_TRUE(decode_spool_columns(blocks[0].payload, &names, &carried, &read_constants, &err))
        << err;
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c\"q", "d", "e"}));
    EXPECT_EQ(carried, 3u);
    ASSERT_EQ(read_constants.size(), 2u);
    EXPECT_EQ(show(read_constants[0]), "t:fixed");
    EXPECT_EQ(show(read_constants[1]), "null");

    // Each file's rows follow a block that names it; the rows before it
    // were written out in their own block.
    size_t row = 0;
    std::vector<std::string> files;
    for (size_t b = 1; b < blocks.size(); ++b) {
        if (blocks[b].header.kind == SpoolBlock::File) {
            EXPECT_EQ(blocks[b].header.rows, 0u);
            files.emplace_back(blocks[b].payload.begin(), blocks[b].payload.end());
            EXPECT_EQ(row, files.size() == 1 ? 0u : 2000u);
            continue;
        }
        ASSERT_EQ(blocks[b].header.kind, SpoolBlock::Rows);
        EXPECT_LE(blocks[b].payload.size(), kSpoolBlockBytes + 3 * 1100);
        SpoolRows rows(blocks[b].payload, 3);
        Value values[3];
        uint64_t record = 0;
        for (uint32_t k = 0; k < blocks[b].header.rows; ++k, ++row) {
            ASSERT_TRUE(rows.next(values, &record)) << "row " << row;
            ASSERT_LT(row, expected.size());
            EXPECT_EQ((std::vector<std::string>{show(values[0]), show(values[1]), show(values[2])}),
                      expected[row])
                << "row " << row;
            EXPECT_EQ(record, records[row]) << "row " << row;
        }
        EXPECT_TRUE(rows.at_end());
    }
    EXPECT_EQ(row, expected.size());
    EXPECT_EQ(files, (std::vector<std::string>{"first.csv", std::string("second\0.csv", 11)}));
}

TEST_F(Spool, DamagedBlocksAreRefusedNotReadPast)
{
    SpoolWriter w(fd_);
    ASSERT_TRUE(w.begin({"a", "b"}, 2, {}));
    const std::string text = "hello";
    Value row[] = {int_value(7), text_value(text)};
    ASSERT_TRUE(w.append(row, 3));
    ASSERT_TRUE(w.flush());
    std::vector<Block> blocks = blocks_of(contents());
    ASSERT_EQ(blocks.size(), 2u);
    const std::vector<unsigned char> good = blocks[1].payload;  // 1 + 9 + 5 + 5 bytes
    ASSERT_EQ(good.size(), 20u);

    struct Case {
        const char *name;
        std::vector<unsigned char> payload;
    };
    std::vector<unsigned char> unknown_type = good, long_text = good;
    unknown_type[1] = 9;
    long_text[11] = 200;  // the text's length byte: past the payload's end
    std::vector<unsigned char> huge_record(10, 0xff);
    huge_record.push_back(0x01);  // 70 bits
    huge_record.insert(huge_record.end(), good.begin() + 1, good.end());
    const std::vector<Case> cases = {
        {"cut in the record number", {0x80}},
        {"a record number beyond 64 bits", huge_record},
        {"cut in the integer", {good.begin(), good.begin() + 6}},
        {"cut in the text", {good.begin(), good.end() - 1}},
        {"unknown type", unknown_type},
        {"text longer than the payload", long_text},
        {"empty", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SpoolRows rows(c.payload, 2);
        Value values[2];
        uint64_t record = 0;
        EXPECT_FALSE(rows.next(values, &record));
        EXPECT_TRUE(rows.malformed());
    }
    // A row of the wrong width is refused as well.
    SpoolRows wide(good, 3);
    Value three[3];
    uint64_t record = 0;
    EXPECT_FALSE(wide.next(three, &record));
    SpoolRows right(good, 2);
    Value two[2];
    ASSERT_TRUE(right.next(two, &record));
    EXPECT_EQ(record, 3u);
    EXPECT_EQ(show(two[1]), "t:hello");

    // Headers: another magic, an unknown kind, a payload beyond the limit.
    unsigned char header[kSpoolHeaderSize];
    const std::string bytes = contents();
    std::memcpy(header, bytes.data(), kSpoolHeaderSize);
    SpoolHeader h;
    ASSERT_TRUE(parse_spool_header(header, &h));
    for (int field : {0, 1, 2}) {
        unsigned char bad[kSpoolHeaderSize];
        std::memcpy(bad, header, sizeof bad);
        const uint32_t value = field == 2 ? kSpoolMaxBlockBytes + 1 : field == 1 ? 5 : 77;
        std::memcpy(bad + 4 * field, &value, 4);
        EXPECT_FALSE(parse_spool_header(bad, &h)) << "field " << field;
    }

    // A column block whose names run past its end.
    std::vector<unsigned char> columns = blocks[0].payload;
    std::vector<std::string> names;
    size_t carried = 0;
    std::vector<Value> constants;
    std::string err;
    ASSERT_TRUE(decode_spool_columns(columns, &names, &carried, &constants, &err));
    columns.pop_back();
    EXPECT_FALSE(decode_spool_columns(columns, &names, &carried, &constants, &err));
    EXPECT_EQ(err, "its column block is malformed");
}

// The notes of rows travel in a Notes block right before the Rows block
// of those rows, each noted row named by its index there; with them, blocks
// stay within the block size, also when every row has notes (some of them
// long).
TEST_F(Spool, NotesComeRightBeforeTheRowsTheyBelongTo)
{
    SpoolWriter w(fd_);
    ASSERT_TRUE(w.begin({"a", "b"}, 2, {}));
    ASSERT_TRUE(w.begin_file("f.csv"));
    const std::string text(40, 't');
    std::vector<std::vector<std::string>> expected;  // per row, its notes
    size_t largest = 0;                              // a row with its notes, at most
    for (int r = 0; r < 30000; ++r) {
        std::vector<std::string> notes;
        for (int l = 0; l < r % 3; ++l)
            notes.push_back("row " + std::to_string(r) + " note " + std::to_string(l) +
                            (r % 1000 == 2 ? std::string(100000, 'n') : ""));
        Value row[] = {int_value(r), text_value(text)};
        ASSERT_TRUE(w.append(row, static_cast<uint64_t>(r) + 1, notes)) << w.error();
        size_t size = 60;
        for (const std::string &n : notes) size += 4 + n.size() + 20;
        largest = std::max(largest, size);
        expected.push_back(std::move(notes));
    }
    ASSERT_TRUE(w.flush());

    std::vector<Block> blocks = blocks_of(contents());
    std::vector<std::vector<std::string>> got;
    const Block *noted = nullptr;
    for (size_t b = 2; b < blocks.size(); ++b) {  // after the columns and the file
        if (blocks[b].header.kind == SpoolBlock::Notes) {
            ASSERT_EQ(noted, nullptr) << "block " << b;
            noted = &blocks[b];
            continue;
        }
        ASSERT_EQ(blocks[b].header.kind, SpoolBlock::Rows) << "block " << b;
        const uint32_t n = blocks[b].header.rows;
        SpoolNotes notes;
        if (noted) {
            ASSERT_TRUE(decode_spool_notes(noted->payload, noted->header.rows, n, &notes));
            EXPECT_LE(noted->payload.size() + blocks[b].payload.size(), kSpoolBlockBytes + largest);
        }
        std::vector<std::vector<std::string>> block(n);
        for (size_t k = 0; k < notes.rows.size(); ++k)
            block[notes.rows[k]].assign(notes.lines.begin() + static_cast<long>(notes.first(k)),
                                        notes.lines.begin() + static_cast<long>(notes.ends[k]));
        SpoolRows rows(blocks[b].payload, 2);
        Value values[2];
        uint64_t record = 0;
        for (uint32_t k = 0; k < n; ++k) {
            ASSERT_TRUE(rows.next(values, &record));
            EXPECT_EQ(values[0].i, static_cast<int64_t>(got.size() + k));
        }
        got.insert(got.end(), block.begin(), block.end());
        noted = nullptr;
    }
    EXPECT_EQ(noted, nullptr);  // no notes after the last rows
    EXPECT_EQ(got, expected);
}

// Bytes of a Notes block that are not what a writer makes are refused.
TEST(SpoolNotes, DamagedNotesBlocksAreRefused)
{
    // A noted row: its index and line count (one byte each here), its lines.
    auto entry = [](unsigned char row, std::vector<std::string> lines) {
        std::vector<unsigned char> b = {row, static_cast<unsigned char>(lines.size())};
        for (const std::string &l : lines) {
            const uint32_t n = static_cast<uint32_t>(l.size());
            b.insert(b.end(), reinterpret_cast<const unsigned char *>(&n),
                     reinterpret_cast<const unsigned char *>(&n) + 4);
            b.insert(b.end(), l.begin(), l.end());
        }
        return b;
    };
    auto join = [](std::vector<unsigned char> a, const std::vector<unsigned char> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<unsigned char> good = join(entry(0, {"x"}), entry(2, {"y", "zz"}));
    SpoolNotes notes;
    ASSERT_TRUE(decode_spool_notes(good, 2, 3, &notes));
    EXPECT_EQ(notes.rows, (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(notes.lines, (std::vector<std::string_view>{"x", "y", "zz"}));
    EXPECT_EQ(notes.first(1), 1u);
    EXPECT_EQ(notes.ends, (std::vector<size_t>{1, 3}));

    std::vector<unsigned char> cut = good, trailing = good, long_line = good;
    cut.pop_back();
    trailing.push_back(0);
    long_line[2] = 9;  // the first line's length: past the next row
    // Row 2^32, which is row 0 when cut to 32 bits.
    const std::vector<unsigned char> huge_row =
        join({0x80, 0x80, 0x80, 0x80, 0x10, 1, 1, 0, 0, 0, 'x'}, {});
    struct Case {
        const char *name;
        std::vector<unsigned char> payload;
        uint32_t noted, block_rows;
    } cases[] = {
        {"more noted rows than the header counts", good, 1, 3},
        {"fewer noted rows than the header counts", good, 3, 3},
        {"a row beyond its block", good, 2, 2},
        {"rows not in order", join(entry(2, {"y"}), entry(0, {"x"})), 2, 3},
        {"the same row twice", join(entry(1, {"y"}), entry(1, {"x"})), 2, 3},
        {"a row without lines", join(entry(0, {}), entry(1, {"x"})), 2, 3},
        {"a line past the end", cut, 2, 3},
        {"a line longer than it is", long_line, 2, 3},
        {"bytes after the last row", trailing, 2, 3},
        {"a row index beyond 32 bits", huge_row, 1, 3},
        {"no noted row", {}, 0, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decode_spool_notes(c.payload, c.noted, c.block_rows, &notes));
    }
}

// Record numbers of any size come back; a row of a record not after the
// one before it in its file is refused.
TEST_F(Spool, RecordNumbersGrowWithinAFile)
{
    SpoolWriter w(fd_);
    ASSERT_TRUE(w.begin({"a"}, 1, {}));
    Value row[] = {int_value(1)};
    const uint64_t big = UINT64_MAX - 1;
    for (uint64_t record : {uint64_t{1}, uint64_t{128}, uint64_t{1} << 40, big, UINT64_MAX})
        ASSERT_TRUE(w.append(row, record)) << record;
    ASSERT_TRUE(w.begin_file("b.csv"));
    ASSERT_TRUE(w.append(row, 2));  // a new file counts from its start
    ASSERT_TRUE(w.flush());
    std::vector<Block> blocks = blocks_of(contents());
    ASSERT_EQ(blocks.size(), 4u);
    std::vector<uint64_t> records;
    for (size_t b : {1, 3}) {
        SpoolRows rows(blocks[b].payload, 1);
        Value v[1];
        uint64_t record = 0;
        for (uint32_t k = 0; k < blocks[b].header.rows; ++k) {
            ASSERT_TRUE(rows.next(v, &record));
            records.push_back(record);
        }
        EXPECT_TRUE(rows.at_end());
    }
    EXPECT_EQ(records, (std::vector<uint64_t>{1, 128, uint64_t{1} << 40, big, UINT64_MAX, 2}));

    ASSERT_TRUE(w.append(row, 5));
    EXPECT_FALSE(w.append(row, 5));
    EXPECT_EQ(w.error(), "the rows are not in the order of their records");
}

TEST_F(Spool, AFailedWriteIsToldWithItsErrno)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);  // nobody reads: writing fails with EPIPE
    auto old = signal(SIGPIPE, SIG_IGN);
    SpoolWriter w(fds[1]);
    EXPECT_FALSE(w.begin({"a"}, 1, {}));
    EXPECT_EQ(w.error_number(), EPIPE);
    EXPECT_EQ(w.error(), std::string("cannot write the spool: ") + std::strerror(EPIPE));
    Value row[] = {int_value(1)};
    EXPECT_FALSE(w.begin_file("a.csv"));
    EXPECT_FALSE(w.append(row, 1));  // nothing more after a failure
    EXPECT_FALSE(w.flush());
    close(fds[1]);
    signal(SIGPIPE, old);
}

}  // namespace
}  // namespace zload
