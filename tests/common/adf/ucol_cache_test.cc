// Unicode collation tables: the cache (sharing, reference counts, names),
// refused files (nothing cached, nothing kept, the mutex free), the
// records the loader links and the composite lookups.

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "adf.h"
#include "aduucol.h"
#include "cm.h"
#include "me.h"

namespace fs = std::filesystem;

namespace {

// The table image opens with 65536 fixed entries of 56 bytes each (an entry's offset is unit ×
// 56), so 65536 × 56 = 3670016 bytes. Next come two 8-byte sizes: the variable data size at
// kEntries and the recomposition area size at kEntries + 8. The first record therefore starts at
// kVarStart = 3670032.
constexpr size_t kEntries = 65536 * 56;
constexpr size_t kVarStart = kEntries + 16;

// Reads the whole file as raw bytes, with no text translation. A file that cannot be opened gives
// an empty vector.
std::vector<char> read_file(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Opening truncates any file already there, so writing the same name again replaces its content
// entirely.
void write_file(const fs::path &p, const std::vector<char> &bytes)
{
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Copies the raw bytes of v into b at offset at, in host byte order. The caller must keep at +
// sizeof v within b.
template <typename T> void poke(std::vector<char> &b, size_t at, T v)
{
    std::memcpy(b.data() + at, &v, sizeof v);
}

// Walks the cache list by exact name without taking the cache mutex. Tests call it only after
// every load has returned. Returns null when no node of that name is cached.
const CollationCacheNode *node_of(const char *name)
{
    for (const CollationCacheNode *n = Adf_ucol_db; n; n = n->next)
        if (std::strcmp(n->name, name) == 0) return n;
    return nullptr;
}

// trylock succeeds only when no thread holds the mutex, so a false result shows a load returned
// while still holding it.
bool mutex_free()
{
    if (pthread_mutex_trylock(&Adf_ucoldb_mtx) != 0) return false;
    pthread_mutex_unlock(&Adf_ucoldb_mtx);
    return true;
}

class UcolCacheTest : public ::testing::Test {
protected:
    // Each test gets its own folder, named from the process id and the test name, and
    // QX_COLLATION_DIR points at it. The loader then finds only the tables this test writes. The
    // charset is forced to UTF8 because one test switches it per case.
    void SetUp() override
    {
        const char *old = std::getenv("QX_COLLATION_DIR");
        saved_ = old ? old : "";
        had_ = old != nullptr;
        dir_ = fs::temp_directory_path() /
               ("ucol_cache_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        setenv("QX_COLLATION_DIR", dir_.c_str(), 1);
        CMset_charset("UTF8");
    }
    // Restores the variable to its earlier value, or unsets it if it was absent. Cleanup uses an
    // error_code, so a removal failure cannot throw from TearDown.
    void TearDown() override
    {
        if (had_)
            setenv("QX_COLLATION_DIR", saved_.c_str(), 1);
        else
            unsetenv("QX_COLLATION_DIR");
        CMset_charset("UTF8");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // A fixture table copied into the test's folder under a name.
    std::vector<char> fixture(const char *name) const
    {
        return read_file(fs::path(KPLOAD_UCOL_FIXTURE_DIR) / name);
    }
    // Stores bytes in the test folder under the exact file name the loader will look for.
    void put(const std::string &name, const std::vector<char> &bytes) const
    {
        write_file(dir_ / name, bytes);
    }
    fs::path dir_;
    std::string saved_;
    // Separates "variable was unset" from "variable was set to an empty string", so TearDown can
    // restore either state.
    bool had_ = false;
};

// The cache keeps one reference of its own, so a single user already makes the count 2. The table
// leaves the cache only after one more release than there were users: here 3 releases for 2 users.
TEST_F(UcolCacheTest, SameNameSharesOneTableUntilReleasesOutnumberUsers)
{
    put("small", fixture("small"));
    UnicodeCollationTable *t1 = nullptr, *t2 = nullptr;
    ASSERT_EQ(aduucolinit("small", &t1, nullptr), 0);
    ASSERT_NE(t1, nullptr);
    ASSERT_NE(node_of("small"), nullptr);
    EXPECT_EQ(node_of("small")->refcount, 2);
    ASSERT_EQ(aduucolinit("small", &t2, nullptr), 0);
    EXPECT_EQ(t2, t1);
    EXPECT_EQ(node_of("small")->refcount, 3);

    EXPECT_EQ(aduucolterm(&t1), 0);
    EXPECT_EQ(aduucolterm(&t2), 0);
    // Release does not clear the caller's pointer, which is why t1 can be released a third time
    // below.
    EXPECT_EQ(t1, t2) << "the caller's pointer is not cleared";
    ASSERT_NE(node_of("small"), nullptr);
    EXPECT_EQ(node_of("small")->refcount, 1);
    EXPECT_EQ(aduucolterm(&t1), 0);
    EXPECT_EQ(node_of("small"), nullptr);

    // A null pointer, a null table and a table the cache never held.
    UnicodeCollationTable *none = nullptr;
    UnicodeCollationTable stranger{};
    UnicodeCollationTable *other = &stranger;
    // None of these three calls finds a cached table, and each still returns 0.
    EXPECT_EQ(aduucolterm(nullptr), 0);
    EXPECT_EQ(aduucolterm(&none), 0);
    EXPECT_EQ(aduucolterm(&other), 0);
}

// Trailing blanks are trimmed before lookup, so "tbl   " finds the "tbl" node. Names are compared
// case-sensitively, so "TBL" loads its own file into a separate node.
TEST_F(UcolCacheTest, NamesLoseTrailingBlanksAndKeepTheirCase)
{
    put("tbl", fixture("small"));
    put("TBL", fixture("small"));
    UnicodeCollationTable *plain = nullptr, *blanks = nullptr, *upper = nullptr;
    ASSERT_EQ(aduucolinit("tbl", &plain, nullptr), 0);
    ASSERT_EQ(aduucolinit("tbl   ", &blanks, nullptr), 0);
    EXPECT_EQ(blanks, plain);
    ASSERT_EQ(aduucolinit("TBL", &upper, nullptr), 0);
    ASSERT_NE(upper, nullptr);
    EXPECT_NE(upper, plain);
    // "tbl" holds 3 references (two users plus the cache) and "TBL" holds 2. The five releases,
    // made through copies in t, drop both to zero.
    for (auto *t : {plain, blanks, upper, plain, upper}) aduucolterm(&t);
    EXPECT_EQ(node_of("tbl"), nullptr);
    EXPECT_EQ(node_of("TBL"), nullptr);
}

TEST_F(UcolCacheTest, EmptyNameAndMissingFile)
{
    struct Case {
        const char *name;
        const char *charset;
        int32_t rc;
        bool loaded;
        bool opened;  // the caller's file block was used
    };
    put("viautf8.utf8", fixture("small"));
    // Blank names succeed without loading anything or touching the caller's file block. A missing
    // file returns 1. With the UTF8 charset, "viautf8" is found as viautf8.utf8.
    const Case cases[] = {
        {"", "UTF8", 0, false, false},
        {"    ", "UTF8", 0, false, false},
        {"nosuch", "UTF8", 1, false, true},
        {"viautf8", "UTF8", 0, true, true},       // second try with mode 2
        {"viautf8", "ISO88591", 1, false, true},  // no second try
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("name '") + c.name + "' in " + c.charset);
        CMset_charset(c.charset);
        // fd -7 is a sentinel: any other value afterwards shows the loader opened the file through
        // this block. t starts non-null, so a null afterwards proves init stored null.
        CM_COL_FILE handle{-7, 0};
        UnicodeCollationTable *t = reinterpret_cast<UnicodeCollationTable *>(&handle);
        EXPECT_EQ(aduucolinit(c.name, &t, &handle), c.rc);
        EXPECT_EQ(t != nullptr, c.loaded);
        EXPECT_EQ(handle.cf_fd != -7, c.opened);
        EXPECT_TRUE(mutex_free());
        // A loaded table needs two releases, its own plus the cache's, to leave the cache before
        // the next case.
        if (t) {
            aduucolterm(&t);
            aduucolterm(&t);
        }
    }
}

TEST_F(UcolCacheTest, RefusedFilesCacheNothingAndKeepNothing)
{
    const std::vector<char> good = fixture("small");
    uint64_t varsize;
    // The declared variable data size sits at kEntries. The refused cases below either alter it or
    // damage what it describes.
    std::memcpy(&varsize, good.data() + kEntries, 8);
    ASSERT_GT(varsize, 0u);
    struct Case {
        const char *what;
        std::vector<char> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"record of kind 6", fixture("kind6")});
    cases.push_back({"cut inside the entries", {good.begin(), good.begin() + 5000}});
    cases.push_back({"cut inside the records", {good.begin(), good.begin() + kVarStart + 40}});
    {
        auto b = good;
        // 6 MiB (6291456) minus kVarStart (3670032) leaves 2621424 bytes. Declaring 2621432
        // exceeds that by 8.
        poke<uint64_t>(b, kEntries, 2621432);  // past what 6 MiB leave
        cases.push_back({"variable data past 6 MiB", b});
    }
    {
        auto b = good;
        poke<uint64_t>(b, kEntries, varsize - 8);  // the last record runs over
        cases.push_back({"record past the variable data", b});
    }
    {
        auto b = good;
        // A record's count is an int32 at offset 8 inside the record. Here it is the count of the
        // first record, at kVarStart.
        poke<int32_t>(b, kVarStart + 8, 0x7FFFFFF0);  // first record's count
        cases.push_back({"huge count", b});
    }
    {
        auto b = good;
        poke<int32_t>(b, kVarStart + 8, -3);
        cases.push_back({"negative count", b});
    }
    {
        auto b = good;
        // Declares a recomposition area with room for the shared page only.
        poke<uint64_t>(b, kEntries + 8, 2560);  // room for the shared page only
        cases.push_back({"recomposition area too small", b});
    }
    {
        auto b = good;
        poke<uint64_t>(b, kEntries + 8, uint64_t{1} << 40);
        cases.push_back({"recomposition area too large", b});
    }
    {
        auto b = good;
        // Declares 4 more bytes than the records use. The 8 zero bytes appended keep the file from
        // simply being short, so the size mismatch itself is what gets refused.
        poke<uint64_t>(b, kEntries, varsize + 4);
        b.resize(b.size() + 8, 0);
        cases.push_back({"records do not fill the size", b});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        put("bad", c.bytes);
        // Counts live allocator blocks before the load, so any block a refused load leaks shows up
        // as a difference.
        const int64_t live = MEtest_live_blocks();
        UnicodeCollationTable *t = nullptr;
        EXPECT_EQ(aduucolinit("bad", &t, nullptr), 1);
        EXPECT_EQ(t, nullptr);
        EXPECT_EQ(node_of("bad"), nullptr);
        EXPECT_TRUE(mutex_free());
        EXPECT_EQ(MEtest_live_blocks(), live);
    }
}

TEST_F(UcolCacheTest, NoMemoryLoadsNothingAndKeepsNothing)
{
    put("small", fixture("small"));
    // The node, the read buffer, the variable data.
    for (int32_t nth : {1, 2, 3}) {
        SCOPED_TRACE(nth);
        const int64_t live = MEtest_live_blocks();
        MEtest_fail_nth(nth);
        UnicodeCollationTable *t = nullptr;
        EXPECT_EQ(aduucolinit("small", &t, nullptr), 1);
        // Failure injection is switched off before the checks, so they and later loads allocate
        // normally.
        MEtest_fail_nth(0);
        EXPECT_EQ(t, nullptr);
        EXPECT_EQ(node_of("small"), nullptr);
        EXPECT_TRUE(mutex_free());
        EXPECT_EQ(MEtest_live_blocks(), live);
    }
    // After the failed attempts, a normal load still succeeds, so no partial node was left behind.
    UnicodeCollationTable *t = nullptr;
    ASSERT_EQ(aduucolinit("small", &t, nullptr), 0);
    aduucolterm(&t);
    aduucolterm(&t);
}

// Damaged records: whatever the loader accepts can be used without reading
// outside the table (the sanitizer build watches the reads).
TEST_F(UcolCacheTest, DamagedRecordsAreRefusedOrSafeToUse)
{
    const std::vector<char> good = fixture("small");
    // The fixed seed makes the 60 damaged tables the same on every run. Damage falls only from
    // kVarStart onward, hitting the sizes' neighbours, the records and the recomposition data but
    // not the fixed entries.
    std::mt19937 gen(7);
    std::uniform_int_distribution<size_t> at(kVarStart, good.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255), count(1, 4);
    // Sample units include pairs the table composes or contracts, plus the edge values 0 and
    // 0xFFFF.
    const uint16_t units[] = {'a', 'c', 'h', 'e', 0x301, 0xE6, 0xE9, ' ', 0, 0xFFFF};
    std::uniform_int_distribution<size_t> pick(0, std::size(units) - 1);
    // The block is zero-initialized; only the collation table pointer is set for each accepted
    // load.
    AdfControlBlock cb{};
    for (int round = 0; round < 60; ++round) {
        auto b = good;
        for (int k = count(gen); k > 0; --k) b[at(gen)] = static_cast<char>(byte(gen));
        put("damaged", b);
        UnicodeCollationTable *t = nullptr;
        const int32_t rc = aduucolinit("damaged", &t, nullptr);
        ASSERT_TRUE(rc == 0 || rc == 1);
        ASSERT_TRUE(mutex_free());
        if (rc != 0) continue;
        cb.unicode_collation = t;
        for (int k = 0; k < 20; ++k) {
            uint16_t text[6];
            for (uint16_t &x : text) x = units[pick(gen)];
            for (int32_t mode : {0x2, 0x3, 0x1, 0x11}) {
                uint16_t *out = nullptr;
                // The output buffer is freed only when MakeCE reports success.
                if (MakeCE(&cb, text, text + 6, nullptr, &out, mode) == 0) MEfree(out);
            }
            // The loop ends only if each call moves the cursor forward, so a table that stalls the
            // cursor would hang this test.
            const uint16_t *cursor = text;
            while (cursor < text + 6) adu_get_1_nfc(t, &cursor, text + 6);
        }
        aduucolterm(&t);
        aduucolterm(&t);
    }
}

// A table with no records still loads, is cached with the usual extra reference, and keeps its
// entry weights. Recomposition finds no pair, including the 0xFFFF edge.
TEST_F(UcolCacheTest, TableWithoutRecordsIsCompletedAndCached)
{
    put("plain", fixture("weightsonly"));
    UnicodeCollationTable *t = nullptr;
    ASSERT_EQ(aduucolinit("plain", &t, nullptr), 0);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(node_of("plain"), nullptr);
    EXPECT_EQ(node_of("plain")->refcount, 2);
    EXPECT_EQ(t->entries['a'].uc_weight[0], 0x100);
    EXPECT_EQ(adu_get_recomb(t, 'a', 0x301), 0);
    EXPECT_EQ(adu_get_recomb(t, 0xFFFF, 0xFFFF), 0);
    aduucolterm(&t);
    aduucolterm(&t);
}

TEST_F(UcolCacheTest, PointersAndLoaderFlagsOfTheFileAreNotTrusted)
{
    auto b = fixture("small");
    // Offset 12 of an entry holds uc_flags and offset 24 a pointer field. Setting expansion and
    // contraction flags plus an arbitrary nonzero pointer in the file must not survive loading.
    const size_t b_entry = size_t{'b'} * 56;
    poke<uint32_t>(b, b_entry + 12, ADU_UC_WEIGHTS | ADU_UC_EXPANSION | ADU_UC_CONTRACTION);
    poke<uint64_t>(b, b_entry + 24, 0xDEADBEEF);
    put("ptrs", b);
    UnicodeCollationTable *t = nullptr;
    ASSERT_EQ(aduucolinit("ptrs", &t, nullptr), 0);
    // Only the weights flag remains and both pointers are null, because the loader sets these from
    // the records it links, not from the stored entry.
    EXPECT_EQ(t->entries['b'].uc_flags, uint32_t{ADU_UC_WEIGHTS});
    EXPECT_EQ(t->entries['b'].uc_expansion, nullptr);
    EXPECT_EQ(t->entries['b'].uc_contraction, nullptr);
    aduucolterm(&t);
    aduucolterm(&t);
}

TEST_F(UcolCacheTest, RecordsAreLinkedToTheirEntries)
{
    put("small", fixture("small"));
    UnicodeCollationTable *t = nullptr;
    ASSERT_EQ(aduucolinit("small", &t, nullptr), 0);
    // The fixture gives 'c' a two-unit contraction whose second unit is 'h', with primary weight
    // 0x125.
    const UnicodeCharEntry &c = t->entries['c'];
    EXPECT_EQ(c.uc_flags & ADU_UC_CONTRACTION, uint32_t{ADU_UC_CONTRACTION});
    ASSERT_NE(c.uc_contraction, nullptr);
    EXPECT_EQ(c.uc_contraction->cc_count, 2);
    EXPECT_EQ(c.uc_contraction->cc_units[1], 'h');
    EXPECT_EQ(c.uc_contraction->cc_weight[0], 0x125);

    const UnicodeCharEntry &ae = t->entries[0xE6];
    ASSERT_NE(ae.uc_expansion, nullptr);
    EXPECT_EQ(ae.uc_flags & ADU_UC_EXPANSION, uint32_t{ADU_UC_EXPANSION});
    EXPECT_EQ(ae.uc_expansion->ce_count, 2);
    EXPECT_EQ(ae.uc_expansion->ce_unit, 0xE6);
    EXPECT_EQ(ae.uc_expansion->ce_elements[5], 0x140);

    const UnicodeCharEntry &e = t->entries[0xE9];
    ASSERT_NE(e.uc_decomposition, nullptr);
    EXPECT_EQ(e.uc_decomposition->cd_count, 2);
    EXPECT_EQ(e.uc_decomposition->cd_units[1], 0x301);

    // A case mapping record is linked for 'a'. The combining acute keeps its class 230, and space
    // carries both weights and the variable flag.
    const UnicodeCharEntry &a = t->entries['a'];
    ASSERT_NE(a.uc_casemap, nullptr);
    EXPECT_EQ(a.uc_casemap->cm_upper_count, 1);
    EXPECT_EQ(a.uc_casemap->cm_units[2], 'A');
    EXPECT_EQ(t->entries[0x301].uc_class, 230);
    EXPECT_EQ(t->entries[' '].uc_flags, uint32_t{ADU_UC_WEIGHTS | ADU_UC_VARIABLE});
    aduucolterm(&t);
    aduucolterm(&t);
}

TEST_F(UcolCacheTest, CompositesFromTheRecompositionDirectories)
{
    put("small", fixture("small"));
    UnicodeCollationTable *t = nullptr;
    ASSERT_EQ(aduucolinit("small", &t, nullptr), 0);
    // Only the pair e + U+0301 composes (to U+00E9). The grave accent and 'a' + acute find no
    // composite.
    EXPECT_EQ(adu_get_recomb(t, 0x65, 0x301), 0xE9);
    EXPECT_EQ(adu_get_recomb(t, 0x65, 0x300), 0);
    EXPECT_EQ(adu_get_recomb(t, 0x61, 0x301), 0);
    // A one-unit decomposition (U+2126 to U+03A9) is no pair.
    EXPECT_EQ(adu_get_recomb(t, 0x3A9, 0x0000), 0);

    const uint16_t text[] = {0x65, 0x301, 0x62};
    const uint16_t *cursor = text;
    // The first call composes e + acute and consumes two units. The next returns 'b' alone and
    // advances by one.
    EXPECT_EQ(adu_get_1_nfc(t, &cursor, text + 3), 0xE9);
    EXPECT_EQ(cursor, text + 2);
    EXPECT_EQ(adu_get_1_nfc(t, &cursor, text + 3), 0x62);
    EXPECT_EQ(cursor, text + 3);

    const uint16_t units[] = {0x301, 0x62, 0x63};
    uint16_t out[4] = {};
    int32_t count = 0;
    // The leading 'e' and the following acute merge into one unit, so four input units become
    // three output units.
    EXPECT_EQ(adu_map_conv_normc(t, 0x65, units, 3, out, &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(out[0], 0xE9);
    EXPECT_EQ(out[1], 0x62);
    EXPECT_EQ(out[2], 0x63);
    aduucolterm(&t);
    aduucolterm(&t);
}

TEST_F(UcolCacheTest, ConcurrentFirstLoadsShareOneTable)
{
    put("shared", fixture("small"));
    constexpr int kThreads = 6;
    std::vector<UnicodeCollationTable *> got(kThreads, nullptr);
    std::vector<int32_t> rc(kThreads, -1);
    std::vector<std::thread> threads;
    // Six threads race to load a table that is not yet cached.
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { rc[i] = aduucolinit("shared", &got[i], nullptr); });
    for (auto &th : threads) th.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(rc[i], 0);
        EXPECT_EQ(got[i], got[0]);
    }
    ASSERT_NE(node_of("shared"), nullptr);
    // The count of 7 (six users plus the cache) shows all threads share a single node rather than
    // each building one.
    EXPECT_EQ(node_of("shared")->refcount, kThreads + 1);
    // Seven releases in total bring the count to zero and drop the node.
    for (auto *t : got) aduucolterm(&t);
    aduucolterm(&got[0]);
    EXPECT_EQ(node_of("shared"), nullptr);
}

// The table built from the Unicode data.
TEST_F(UcolCacheTest, DucetCarriesUnicodeData)
{
    put("ducet", read_file(fs::path(KPLOAD_COLLATION_BUILD_DIR) / "ducet"));
    UnicodeCollationTable *t = nullptr;
    ASSERT_EQ(aduucolinit("ducet", &t, nullptr), 0);
    ASSERT_NE(t, nullptr);
    struct Composite {
        uint16_t first, second, composite;
    };
    // Hangul composites come from arithmetic. L U+1100 + V U+1161 gives index 0, which is U+AC00.
    // Adding T U+11A8, index 1, gives U+AC01. A syllable that already has a T takes no further T,
    // hence 0.
    const Composite composites[] = {
        {0x65, 0x301, 0xE9},
        {0x928, 0x93C, 0x929},
        {0x915, 0x93C, 0},  // U+0958 is excluded from composition
        {0x3A9, 0x0, 0},    // U+2126 decomposes to one unit
        // Hangul syllables are not in the data: composed by arithmetic.
        {0x1100, 0x1161, 0xAC00},
        {0xAC00, 0x11A8, 0xAC01},
        {0xAC01, 0x11A8, 0},
    };
    for (const Composite &c : composites)
        EXPECT_EQ(adu_get_recomb(t, c.first, c.second), c.composite)
            << std::hex << c.first << " " << c.second;

    struct Flags {
        uint16_t unit;
        uint32_t set, clear;
    };
    // For each unit, every bit in set must be on and every bit in clear must be off. U+4E00 has no
    // explicit weights.
    const Flags flags[] = {
        {'a', ADU_UC_WEIGHTS | ADU_UC_WB_LETTER | ADU_UC_CASEMAP, ADU_UC_VARIABLE},
        {' ', ADU_UC_WEIGHTS | ADU_UC_VARIABLE, ADU_UC_WB_LETTER},
        {0x301, ADU_UC_CASE_IGNORABLE | ADU_UC_WB_EXTEND, 0},
        {'7', ADU_UC_WB_NUMERIC, 0},
        {'\n', ADU_UC_WB_NEWLINE, 0},
        {'_', ADU_UC_WB_EXTENDNUMLET, 0},
        {'.', ADU_UC_WB_MIDNUMLET, 0},
        {':', ADU_UC_WB_MIDLETTER, 0},
        {0x30A2, ADU_UC_WB_KATAKANA, 0},
        {0xAD, ADU_UC_WB_FORMAT, 0},
        {0x4E00, 0, ADU_UC_WEIGHTS},
        {0xFDFA, ADU_UC_EXPANSION, ADU_UC_BACKWARDS},
        {0xE9, ADU_UC_DECOMPOSITION | ADU_UC_EXPANSION, 0},
    };
    for (const Flags &f : flags) {
        SCOPED_TRACE(f.unit);
        EXPECT_EQ(t->entries[f.unit].uc_flags & f.set, f.set);
        EXPECT_EQ(t->entries[f.unit].uc_flags & f.clear, 0u);
    }
    EXPECT_EQ(t->entries[0xFDFA].uc_expansion->ce_count, 17);
    // Han compatibility ideographs weigh as the ideograph they stand for.
    EXPECT_EQ(static_cast<uint16_t>(t->entries[0xF900].uc_weight[0]), 0x8C48);
    // No weight equals a list marker.
    for (uint32_t u = 0; u < 0x10000; ++u) {
        const UnicodeCharEntry &e = t->entries[u];
        const uint16_t w1 = (e.uc_flags & ADU_UC_WEIGHTS) ? uint16_t(e.uc_weight[0]) : uint16_t(u);
        ASSERT_LT(w1, 0xFFFD) << std::hex << u;
    }
    const CaseMappingData *sz = t->entries[0xDF].uc_casemap;
    ASSERT_NE(sz, nullptr);
    ASSERT_EQ(sz->cm_upper_count, 2);
    // Case mapping units are stored as lower, then title, then upper. U+00DF upper-cases to the
    // two units "SS".
    const uint16_t *upper = sz->cm_units + sz->cm_lower_count + sz->cm_title_count;
    EXPECT_EQ(upper[0], 'S');
    EXPECT_EQ(upper[1], 'S');
    aduucolterm(&t);
    aduucolterm(&t);
}

}  // namespace
