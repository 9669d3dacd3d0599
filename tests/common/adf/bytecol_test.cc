// Byte collation: loading tables from collation files, the weight walk of
// a cursor, and the collated comparison.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "aducol.h"
#include "cm.h"
#include "me.h"

namespace {

using namespace std::string_literals;
using uchar = unsigned char;

// The host allocator of the tests: records sizes, frees at the end, can
// be told to fail.
struct Allocations {
    // blocks keeps every pointer handed out, to be freed later. sizes records every request,
    // including refused ones. A nonzero fail_status makes each request fail with that status.
    std::vector<void *> blocks;
    std::vector<size_t> sizes;
    int32_t fail_status = 0;
    ~Allocations()
    {
        // The fixture owns an Allocations, so every table loaded during a test is freed when the
        // test ends.
        for (void *b : blocks) std::free(b);
    }
};
// test_alloc is passed as a plain function pointer with no context, so it reaches the current
// test's records through this global.
Allocations *g_alloc = nullptr;

void *test_alloc(uint32_t, size_t size, int32_t, int32_t *status)
{
    // The size is recorded before any failure, so a refused request still shows how much was asked
    // for.
    g_alloc->sizes.push_back(size);
    if (g_alloc->fail_status != 0) {
        *status = g_alloc->fail_status;
        return nullptr;
    }
    void *p = std::malloc(size);
    g_alloc->blocks.push_back(p);
    *status = 0;
    return p;
}

class CollationLoadTest : public ::testing::Test {
protected:
    // Points QX_COLLATION_DIR at the test collation files. The previous value is kept so TearDown
    // can restore or unset it.
    void SetUp() override
    {
        const char *old = std::getenv("QX_COLLATION_DIR");
        saved_ = old ? old : "";
        had_ = old != nullptr;
        setenv("QX_COLLATION_DIR", KPLOAD_BYTECOL_DIR, 1);
        g_alloc = &alloc_;
    }
    void TearDown() override
    {
        if (had_)
            setenv("QX_COLLATION_DIR", saved_.c_str(), 1);
        else
            unsetenv("QX_COLLATION_DIR");
        g_alloc = nullptr;
    }
    int32_t load(const std::string &name, ByteCollationTable **t)
    {
        // Each load uses a fresh, zeroed file record.
        CM_COL_FILE file{};
        return aducolinit(name.c_str(), test_alloc, t, &file);
    }
    Allocations alloc_;
    std::string saved_;
    bool had_ = false;
};

TEST_F(CollationLoadTest, Tables)
{
    // allocated is the size of the single request, in whole blocks of 1024. For example, entries84
    // needs 522 + 504 = 1026 bytes, so it asks for 2048. A bad count is refused before any request
    // is made.
    struct Case {
        const char *name;
        int32_t status;
        size_t allocated;  // 0: nothing allocated
        bool table;
    } cases[] = {
        {"identity", 0, 1024, true},
        {"identity \t ", 0, 1024, true},  // trailing white space trimmed
        {"entries84", 0, 2048, true},     // 522 + 504 bytes: two blocks
        {"digraph", 0, 1024, true},
        {"   ", 0, 0, false},  // no name: no table, no error
        {"", 0, 0, false},
        {"no_such_collation", 1, 0, false},
        {"bad_magic", 1, 0, false},  // magic bytes the other way round
        {"bad_count", 1, 0, false},  // refused before allocating
        {"bad_index", 1, 1024, false},
        {"bad_cycle", 1, 1024, false},
        {"bad_nul", 1, 1024, false},
        {"bad_entry_nul", 1, 1024, false},
        {"short", E_CM_COL_END, 2048, false},  // the second block is missing
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        alloc_.sizes.clear();
        // Starts t at a non-null address, so each row checks that the load sets it, including to
        // null when there is no table.
        ByteCollationTable *t = reinterpret_cast<ByteCollationTable *>(&alloc_);
        EXPECT_EQ(load(c.name, &t), c.status);
        EXPECT_EQ(t != nullptr, c.table);
        if (c.allocated == 0) {
            EXPECT_TRUE(alloc_.sizes.empty());
        } else {
            // Loading must make exactly one allocation request.
            ASSERT_EQ(alloc_.sizes.size(), 1u);
            EXPECT_EQ(alloc_.sizes[0], c.allocated);
        }
        if (t != nullptr) {
            EXPECT_EQ(t->bct_magic, static_cast<int16_t>(BYTE_COLLATION_MAGIC));
            if (std::string(c.name) == "entries84") {
                EXPECT_EQ(t->bct_count, 84);
            }
        }
    }
}

TEST_F(CollationLoadTest, FailedAllocationCopiesNothing)
{
    alloc_.fail_status = 0x10101;
    ByteCollationTable *t = nullptr;
    // The allocator's failure status is returned unchanged, and no table pointer is set.
    EXPECT_EQ(load("identity", &t), 0x10101);
    EXPECT_EQ(t, nullptr);
}

TEST_F(CollationLoadTest, LongNamesAreCut)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(KPLOAD_BINARY_DIR) / "tests" / "bytecol_long";
    fs::create_directories(dir);
    const std::string name64(64, 'n');
    // The collation file is copied under a 64-character name. Loading with five characters added
    // still finds it, so characters past the 64th are dropped.
    fs::copy_file(fs::path(KPLOAD_BYTECOL_DIR) / "identity", dir / name64,
                  fs::copy_options::overwrite_existing);
    setenv("QX_COLLATION_DIR", dir.c_str(), 1);
    ByteCollationTable *t = nullptr;
    EXPECT_EQ(load(name64 + "extra", &t), 0);
    EXPECT_NE(t, nullptr);
}

// ---- The walk ---------------------------------------------------------

// A table in memory: identity weights and the given entries.
struct MemTable {
    std::vector<unsigned char> mem;
    // The buffer is zero-filled, 522 bytes plus six per entry plus six spare. Entries are copied
    // to offset 516, six bytes each.
    explicit MemTable(std::vector<ByteCollationEntry> entries = {})
        : mem(522 + 6 * entries.size() + 6, 0)
    {
        ByteCollationTable *t = table();
        // Plain bytes weigh twice their value. This leaves the odd weights free, so an entry can
        // sort between two bytes: for example 2 * 'c' + 1 lies between c and d.
        for (int i = 0; i < 256; ++i) t->bct_weights[i] = static_cast<int16_t>(2 * i);
        t->bct_count = static_cast<int16_t>(entries.size());
        t->bct_magic = static_cast<int16_t>(BYTE_COLLATION_MAGIC);
        if (!entries.empty()) std::memcpy(mem.data() + 516, entries.data(), 6 * entries.size());
    }
    ByteCollationTable *table() { return reinterpret_cast<ByteCollationTable *>(mem.data()); }
    void weight(uchar b, int32_t w) { table()->bct_weights[b] = static_cast<int16_t>(w); }
};

// The fields are the byte to match, flags, the weight on a match, and the weight used otherwise.
ByteCollationEntry entry(uchar byte, uchar flags, int32_t weight, int32_t other)
{
    return {byte, flags, static_cast<int16_t>(weight), static_cast<int16_t>(other)};
}

TEST(CollationWalk, Steps)
{
    // The low bits of 0x8000 | k pick the entry index for a byte. c uses entry 0, so c then h
    // weighs 200, and c before anything else weighs 198. 0xDF uses the two-weight entry. x uses
    // entry 2, so x then y weighs 240 without consuming the y.
    MemTable t({entry('h', 0, 200, 198), entry(0, BCE_TWO_WEIGHTS, 230, 230),
                entry('y', BCE_NO_ADVANCE, 240, 242)});
    t.weight('c', 0x8000 | 0);
    t.weight(0xDF, 0x8000 | 1);
    t.weight('x', 0x8000 | 2);
    t.weight('-', BYTE_WEIGHT_IGNORABLE);
    struct Case {
        std::string text;
        int32_t weight;
        ptrdiff_t next;  // bcc_next after the step
    } cases[] = {
        {"ch", 200, 2},                    // digraph matched
        {"cx", 198, 1},                    // another byte follows
        {"c", 198, 1},                     // the entry at the bound: else-weight, nothing read past
        {"xy", 240, 1},                    // matched but not consumed
        {"-a", 2 * 'a', 2}, {"--", 0, 2},  // only ignorable bytes: 0
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uchar> bytes(c.text.begin(), c.text.end());  // exact size
        ByteCollationCursor cur;
        adu_bcc_start(&cur, t.table(), bytes.data(), bytes.data() + bytes.size());
        EXPECT_EQ(adultrans(&cur), c.weight);
        EXPECT_EQ(cur.bcc_next - bytes.data(), c.next);
        // The step moves bcc_next only; bcc_start stays at the beginning.
        EXPECT_EQ(cur.bcc_start, bytes.data());
    }
    // Two weights: the first, then at the same start the second, then on.
    const uchar sz[] = {0xDF, 'a'};
    ByteCollationCursor cur;
    adu_bcc_start(&cur, t.table(), sz, sz + 2);
    EXPECT_EQ(adultrans(&cur), 230);
    adu_bcc_advance(&cur);
    EXPECT_EQ(cur.bcc_start, sz);
    EXPECT_EQ(adultrans(&cur), 230);
    adu_bcc_advance(&cur);
    EXPECT_EQ(cur.bcc_start, sz + 1);
    EXPECT_EQ(adultrans(&cur), 2 * 'a');
    // adulccmp leaves the cursor where it was.
    const uchar b[] = "b";
    // Compares the cursor's current weight, 2 * 'a', with the first weight of b, 2 * 'b', giving
    // their difference.
    EXPECT_EQ(adulccmp(&cur, b), 2 * 'a' - 2 * 'b');
    EXPECT_EQ(adulccmp(&cur, b), 2 * 'a' - 2 * 'b');
    EXPECT_EQ(cur.bcc_start, sz + 1);
}

// adugcmp returns a weight difference, so only its sign is compared.
int32_t sign(int32_t x) { return (x > 0) - (x < 0); }

TEST(CollationWalk, Compare)
{
    MemTable ident;
    MemTable fold;
    // Upper-case letters weigh as lower case, and 0xC9 weighs as e, so the two spellings in the
    // fold row compare equal.
    for (uchar c = 'A'; c <= 'Z'; ++c) fold.weight(c, 2 * (c + 0x20));
    fold.weight(0xC9, 2 * 'e');  // É
    MemTable digraph({entry('h', 0, 2 * 'c' + 1, 2 * 'c')});
    digraph.weight('c', 0x8000);
    MemTable two({entry(0, BCE_TWO_WEIGHTS, 2 * 's', 2 * 's')});
    two.weight(0xDF, 0x8000);
    MemTable ign;
    ign.weight('-', BYTE_WEIGHT_IGNORABLE);
    struct Case {
        MemTable *t;
        // Mode 0 compares exactly, so a trailing blank makes a string greater. Mode 1 pads the
        // shorter string with blanks, so "abc" equals "abc  " but a tab sorts below the padding.
        // Mode 2 ignores blanks wherever they are.
        int32_t mode;
        std::string a, b;
        int32_t expect;
    } cases[] = {
        {&ident, 2, "a b", "ab", 0},
        {&ident, 2, "ab   ", "a b", 0},
        {&ident, 1, "abc", "abc  ", 0},
        {&ident, 1, "abc", "abc\t", 1},  // a tab sorts below the blank
        {&ident, 0, "abc", "abc ", -1},
        {&ident, 0, "ab", "abc", -1},
        {&ident, 0, "a", "a\0"s, -1},  // exhausted is not weight 0
        {&ident, 1, "b", "abc", 1},
        {&fold, 1,
         "\xC9"
         "COLE",
         "ecole", 0},
        {&digraph, 0, "cz", "ch", -1},
        {&digraph, 0, "ch", "d", -1},
        {&digraph, 0, "c", "ch", -1},
        {&two, 0,
         "\xDF"
         "a",
         "ssa", 0},
        {&two, 0, "\xDF", "st", -1},
        {&ign, 0, "co-op", "coop", 0},
        {&ign, 0, "coop-", "coop", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b + " mode " + std::to_string(c.mode));
        std::vector<uchar> a(c.a.begin(), c.a.end()), b(c.b.begin(), c.b.end());
        // Reserving one byte makes data() point at an allocation even when a string is empty.
        a.reserve(1);
        b.reserve(1);
        EXPECT_EQ(sign(adugcmp(c.t->table(), c.mode, a.data(), a.data() + a.size(), b.data(),
                               b.data() + b.size())),
                  c.expect);
        // With the operands swapped, the sign must flip.
        EXPECT_EQ(sign(adugcmp(c.t->table(), c.mode, b.data(), b.data() + b.size(), a.data(),
                               a.data() + a.size())),
                  -c.expect);
    }
    // The same memory is equal, even under a table that would loop.
    const uchar s[] = "abc";
    EXPECT_EQ(adugcmp(ident.table(), 0, s, s + 3, s, s + 3), 0);
}

}  // namespace
