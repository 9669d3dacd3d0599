// Facility start-up: refusals, the server block it builds (flags, requests,
// index, name tree, coercions, fillers, tolerances) and the character-set
// map loaded on first need.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "adf.h"
#include "adgstartup.h"
#include "adirtab.h"
#include "cm.h"
#include "me.h"

namespace {

// Host memory for a ServerControlBlock.
struct Block {
    // Stored in max_align_t units so any field of the block is aligned. size / sizeof + 1 elements
    // always give at least size bytes.
    std::vector<std::max_align_t> mem;
    explicit Block(int32_t size) : mem(static_cast<size_t>(size) / sizeof(std::max_align_t) + 1) {}
    void *data() { return mem.data(); }
    ServerControlBlock *scb() { return static_cast<ServerControlBlock *>(data()); }
};

// A dbmsinfo request table with room for n requests.
struct Requests {
    std::vector<std::max_align_t> mem;
    DbmsinfoRequestTable *t;
    // Room for the table header plus n requests. rt_requests is indexed beyond the header type's
    // own size, so this sizing keeps up to n calls to add() inside the vector.
    explicit Requests(int n)
        : mem((sizeof(DbmsinfoRequestTable) + n * sizeof(DbmsinfoRequest)) /
                  sizeof(std::max_align_t) +
              1),
          t(reinterpret_cast<DbmsinfoRequestTable *>(mem.data()))
    {
        t->rt_type = ADF_DBMSINFO_TABLE_TYPE;
        t->rt_tag = static_cast<int32_t>(ADF_DBMSINFO_TABLE_TAG);
        t->rt_count = 0;
    }
    // Appends the next request and returns it for the caller to alter. The default kind 7 and type
    // 20 are accepted by start-up, as RequestsBindHostConstantsByLowerCaseName relies on.
    DbmsinfoRequest &add(const char *name, int32_t kind = 7, int16_t type = 20)
    {
        DbmsinfoRequest &r = t->rt_requests[t->rt_count++];
        r = {};
        r.request_routine = answer;
        // strncpy pads the rest of the field with NULs. The names used here are shorter than the
        // field, so each stays terminated.
        std::strncpy(r.request_name, name, sizeof r.request_name);
        r.request_kind = kind;
        r.result_type = type;
        return r;
    }
    // A routine that answers 0 without reading anything. Start-up only needs a non-null routine
    // pointer.
    static int32_t answer(DbmsinfoRequest *, DataValue *, void *) { return 0; }
};

class StartupTest : public ::testing::Test {
protected:
    // The two extract-space variables and the character set change server_flags, so every test
    // starts and ends with both variables unset and UTF8 set. TearDown also turns off any
    // allocation failure left armed.
    void SetUp() override
    {
        unsetenv("QX_BYTEEXTRACT_SPACE");
        unsetenv("QX_CHAREXTRACT_SPACE");
        CMset_charset("UTF8");
    }
    void TearDown() override
    {
        unsetenv("QX_BYTEEXTRACT_SPACE");
        unsetenv("QX_CHAREXTRACT_SPACE");
        CMset_charset("UTF8");
        MEtest_fail_nth(0);
    }
    // Starts the facility in a fresh block kept for the test.
    int32_t start(DbmsinfoRequestTable *requests = nullptr, int32_t flag = 0)
    {
        // The previous block is released when block_ is reassigned, which happens before the new
        // start-up runs.
        block_ = std::make_unique<Block>(adg_srv_size());
        return adg_startup(block_->data(), adg_srv_size(), requests, flag);
    }
    ServerControlBlock *scb() { return block_->scb(); }
    std::unique_ptr<Block> block_;
};

TEST_F(StartupTest, RefusesABlockOneByteTooSmall)
{
    // A successful start comes first, so Adf_globs holds a value that the refused calls must leave
    // alone. Both a size one byte short and a null block return 9.
    ASSERT_EQ(start(), 0);
    ServerControlBlock *current = Adf_globs;
    const int32_t size = adg_srv_size();
    // The size is the same on every call, so the size measured once fits the block built from it.
    EXPECT_EQ(adg_srv_size(), size);
    Block small(size);
    EXPECT_EQ(adg_startup(small.data(), size - 1, nullptr, 0), 9);
    EXPECT_EQ(Adf_globs, current);
    EXPECT_EQ(adg_startup(nullptr, size, nullptr, 0), 9);
    EXPECT_EQ(Adf_globs, current);
}

TEST_F(StartupTest, HeaderAndFixedFields)
{
    Block b(adg_srv_size());
    b.scb()->sb_host_i16 = 0x1234;
    b.scb()->sb_host_ptr = &b;
    b.scb()->trace_flags.tf_bits[1] = 0xFFFF;
    // The length given is 16 above the minimum and is stored as sb_length as given.
    ASSERT_EQ(adg_startup(b.data(), adg_srv_size() + 16, nullptr, 0), 0);
    ServerControlBlock *s = b.scb();
    EXPECT_EQ(Adf_globs, s);
    EXPECT_EQ(s->sb_length, adg_srv_size() + 16);
    EXPECT_EQ(s->sb_type, 0x0CAD);
    EXPECT_EQ(s->sb_tag, 0xADFADF);
    EXPECT_EQ(s->sb_one, 1);
    // The trace bits, set before start-up, are cleared below.
    EXPECT_EQ(s->sb_host_i16, 0x1234);  // the host's words are kept
    EXPECT_EQ(s->sb_host_ptr, &b);
    EXPECT_EQ(s->trace_flags.tf_highest, 127);
    EXPECT_EQ(s->trace_flags.tf_lowest, 0);
    EXPECT_EQ(s->trace_flags.tf_value_count, 8);
    for (uint32_t bits : s->trace_flags.tf_bits) EXPECT_EQ(bits, 0u);
    ASSERT_NE(s->host_functions, nullptr);
    EXPECT_EQ(s->host_functions->peripheral, nullptr);
    EXPECT_EQ(s->host_functions->rescred, nullptr);
    EXPECT_NE(s->charset_map, nullptr);
    EXPECT_EQ(s->op_table, Adi_3RO_operations);
    EXPECT_EQ(s->fi_table, Adi_fis);
    // Derived from the tables' byte sizes: fi_count counts 44-byte rows less one, and max_fi_id
    // counts 32-byte lookup rows less two. The built-in limit and the user base both equal
    // max_fi_id.
    EXPECT_EQ(s->fi_count, Adi_fis_size / 44 - 1);
    EXPECT_EQ(s->max_fi_id, Adi_fil_size / 32 - 2);
    EXPECT_EQ(s->max_builtin_fi_id, s->max_fi_id);
    EXPECT_EQ(s->user_fi_base, s->max_fi_id);
}

TEST_F(StartupTest, ServerFlags)
{
    struct Case {
        const char *charset;
        const char *byte_space;  // null: unset
        const char *char_space;
        int32_t flag;
        uint32_t want;
    } cases[] = {
        {"UTF8", nullptr, nullptr, 0, 0x4 | 0x8},
        {"UTF8", "true", nullptr, 1, 0x2 | 0x4 | 0x8 | 0x10},
        {"UTF8", "yes", "TRUE", 0, 0x4 | 0x8 | 0x20},
        {"UTF8", "", "TrUe", 0, 0x4 | 0x8 | 0x20},
        {"ISO88591", "TRUE", "TRUE ", 7, 0x2 | 0x10},
        {"GBK", nullptr, nullptr, 0, 0x8},
    };
    // Reading the rows: 0x20 comes from "true" in any case in QX_CHAREXTRACT_SPACE, but "TRUE "
    // with a trailing space does not count, and "yes" in the byte variable adds nothing. 0x4
    // appears only with UTF8, and 0x8 with UTF8 and GBK. The two rows with 0x2|0x10 both set the
    // byte variable true and pass a non-zero flag.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.charset);
        ASSERT_EQ(CMset_charset(c.charset), 0);
        // Both variables are unset before each row sets its own, so no value carries over from the
        // previous row.
        unsetenv("QX_BYTEEXTRACT_SPACE");
        unsetenv("QX_CHAREXTRACT_SPACE");
        if (c.byte_space) setenv("QX_BYTEEXTRACT_SPACE", c.byte_space, 1);
        if (c.char_space) setenv("QX_CHAREXTRACT_SPACE", c.char_space, 1);
        ASSERT_EQ(start(nullptr, c.flag), 0);
        EXPECT_EQ(scb()->server_flags, c.want);
    }
}

TEST_F(StartupTest, FillerBuffersAndTolerances)
{
    ASSERT_EQ(start(), 0);
    struct Case {
        const char *name;
        char *buffer;
        unsigned char fill;
    } cases[] = {
        {"Chr_min", Chr_min, 0x20}, {"Chr_max", Chr_max, 0xFF}, {"Cha_min", Cha_min, 0},
        {"Cha_max", Cha_max, 0xFF}, {"Vch_min", Vch_min, 0},    {"Vch_max", Vch_max, 0xFF},
        {"Txt_max", Txt_max, 0xFF}, {"Lke_min", Lke_min, 0},    {"Lke_max", Lke_max, 0xFF},
        {"Bit_min", Bit_min, 0},    {"Bit_max", Bit_max, 0xFF},
    };
    // Each buffer must hold 32000 bytes of its fill value with a NUL at index 32000. The loop
    // counts the leading run, so a short run reports the count where it stopped.
    for (const Case &c : cases) {
        ASSERT_NE(c.buffer, nullptr) << c.name;
        size_t good = 0;
        while (good < 32000 && static_cast<unsigned char>(c.buffer[good]) == c.fill) ++good;
        EXPECT_EQ(good, 32000u) << c.name;
        EXPECT_EQ(c.buffer[32000], '\0') << c.name;
    }
    const ServerControlBlock *s = scb();
    // Exact equality holds because the expected values are the same float and double expressions
    // that start-up stores.
    EXPECT_EQ(s->f4_eps, 0.00001f);
    EXPECT_EQ(s->f4_one_plus_eps, 1.0f + 0.00001f);
    EXPECT_EQ(s->f4_one_minus_eps, 1.0f - 0.00001f);
    EXPECT_EQ(s->f8_eps, 0.00000000000001);
    EXPECT_EQ(s->f8_one_plus_eps, 1.0 + 0.00000000000001);
    EXPECT_EQ(s->f8_one_minus_eps, 1.0 - 0.00000000000001);
}

TEST_F(StartupTest, FailedFillerAllocationChangesNothing)
{
    ASSERT_EQ(start(), 0);
    ServerControlBlock *current = Adf_globs;
    char *chr_min = Chr_min;
    char *bit_max = Bit_max;
    const int64_t live = MEtest_live_blocks();
    // Start-ups made to fail at the 1st, 6th and 11th allocation must each return 9 and leave
    // Adf_globs, the filler pointers and the count of live blocks as before, so nothing allocated
    // before the failure is kept.
    for (int nth : {1, 6, 11}) {
        Block b(adg_srv_size());
        MEtest_fail_nth(nth);
        EXPECT_EQ(adg_startup(b.data(), adg_srv_size(), nullptr, 0), 9) << nth;
        MEtest_fail_nth(0);
        EXPECT_EQ(Adf_globs, current) << nth;
        EXPECT_EQ(Chr_min, chr_min);
        EXPECT_EQ(Bit_max, bit_max);
        EXPECT_EQ(MEtest_live_blocks(), live) << nth;
    }
    // A later start-up replaces the buffers without keeping the old ones.
    ASSERT_EQ(start(), 0);
    // An unchanged count after a successful restart means the new buffers are balanced by the old
    // ones being freed.
    EXPECT_EQ(MEtest_live_blocks(), live);
}

TEST_F(StartupTest, NoRequestTable)
{
    // A table with a wrong tag is handled like no table: count 0, a null table, and each of the 12
    // host constants without a request but still holding its own bit 1 << k.
    Requests wrong_tag(1);
    wrong_tag.add("current_date");
    wrong_tag.t->rt_tag = 0x1234;
    for (DbmsinfoRequestTable *t : {static_cast<DbmsinfoRequestTable *>(nullptr), wrong_tag.t}) {
        ASSERT_EQ(start(t), 0);
        EXPECT_EQ(scb()->dbmsinfo_count, 0);
        EXPECT_EQ(scb()->dbmsinfo_table, nullptr);
        for (int k = 0; k < 12; ++k) {
            EXPECT_EQ(scb()->host_constants[k].request, nullptr) << k;
            EXPECT_EQ(scb()->host_constants[k].bit, 1 << k) << k;
        }
    }
}

// Names are lower-cased in place in the host's own table, and host constants bind by the lowered
// name. Here slot 6 is current_date, slot 0 is _bintim and slot 11 is timestamp_unix. A duplicate
// name rebinds the slot to the later request, and slot 7 stays empty.
TEST_F(StartupTest, RequestsBindHostConstantsByLowerCaseName)
{
    Requests r(5);
    r.add("CURRENT_DATE");
    r.add("_BinTim");
    r.add("session_user");
    DbmsinfoRequest &first_unix = r.add("timestamp_unix");
    DbmsinfoRequest &second_unix = r.add("Timestamp_Unix");
    ASSERT_EQ(start(r.t), 0);
    const ServerControlBlock *s = scb();
    EXPECT_EQ(s->dbmsinfo_count, 5);
    // The server block points into the host's table, not into a copy, so the Requests storage must
    // outlive its use.
    EXPECT_EQ(s->dbmsinfo_table, &r.t->rt_requests[0]);
    EXPECT_STREQ(r.t->rt_requests[0].request_name, "current_date");
    EXPECT_STREQ(r.t->rt_requests[1].request_name, "_bintim");
    EXPECT_EQ(s->host_constants[6].request, &r.t->rt_requests[0]);
    EXPECT_EQ(s->host_constants[0].request, &r.t->rt_requests[1]);
    EXPECT_EQ(s->host_constants[11].request, &second_unix);  // the later one wins
    EXPECT_NE(s->host_constants[11].request, &first_unix);
    EXPECT_EQ(s->host_constants[7].request, nullptr);
    EXPECT_EQ(s->host_constants[6].bit, 1 << 6);
}

// Each case spoils one field of the second request: a kind of 6, a result type of 22, a null
// routine, or a name filling its whole field with no NUL. Any one of these makes start-up return 9
// and leaves Adf_globs unchanged.
TEST_F(StartupTest, BadRequestsRefuseStartup)
{
    ASSERT_EQ(start(), 0);
    ServerControlBlock *current = Adf_globs;
    struct Case {
        const char *what;
        int32_t kind;
        int16_t type;
        bool routine;
        bool terminated;
    } cases[] = {
        {"kind 6", 6, 20, true, true},
        {"result type 22", 7, 22, true, true},
        {"no routine", 7, 30, false, true},
        {"name without its NUL", 7, 37, true, false},
    };
    for (const Case &c : cases) {
        Requests r(2);
        r.add("current_time");
        DbmsinfoRequest &bad = r.add("x", c.kind, c.type);
        if (!c.routine) bad.request_routine = nullptr;
        if (!c.terminated) std::memset(bad.request_name, 'A', sizeof bad.request_name);
        Block b(adg_srv_size());
        EXPECT_EQ(adg_startup(b.data(), adg_srv_size(), r.t, 0), 9) << c.what;
        EXPECT_EQ(Adf_globs, current) << c.what;
    }
}

// From the rows: kinds must run in the group order 1, 2, 4, 7, 6, and the operator id must not
// fall within kind 1. Kind 6 accepts 9 then 2. Kinds 0 and 8, and a list without the ADI_FI_END
// row, all give 5.
TEST_F(StartupTest, FunctionInstanceOrderCheck)
{
    auto fi = [](uint8_t kind, int16_t opid) {
        FunctionInstanceDescriptor d{};
        d.fi_id = 1;
        d.fi_type = kind;
        d.fi_opid = opid;
        return d;
    };
    FunctionInstanceDescriptor end{};
    end.fi_id = ADI_FI_END;
    struct Case {
        const char *what;
        std::vector<FunctionInstanceDescriptor> rows;
        int32_t want;
    } cases[] = {
        {"groups in order",
         {fi(1, 5), fi(1, 5), fi(2, 1), fi(4, 0), fi(7, 3), fi(6, 9), fi(6, 2), end},
         0},
        {"empty", {end}, 0},
        {"operator id falls", {fi(1, 5), fi(1, 4), end}, 5},
        {"kind goes back", {fi(2, 1), fi(1, 2), end}, 5},
        {"coercion before copy-coercion", {fi(6, 1), fi(7, 2), end}, 5},
        {"kind 0", {fi(0, 1), end}, 5},
        {"kind 8", {fi(8, 1), end}, 5},
        {"no terminator", {fi(1, 1), fi(1, 2)}, 5},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ad0_fi_order_check(c.rows.data(), static_cast<int32_t>(c.rows.size())), c.want)
            << c.what;
    // Adi_fis_size / 44 counts the terminator row, which the check needs to find.
    EXPECT_EQ(ad0_fi_order_check(Adi_fis, Adi_fis_size / 44), 0);
}

// The node of the word below a link, or 0.
int16_t find_word(const ServerControlBlock *s, int16_t link, const std::string &word)
{
    while (link != 0) {
        const TypeNameNode &n = s->name_tree[link];
        const std::string w(s->dt_table[n.tn_entry].dt_name + n.tn_offset, n.tn_length);
        if (w == word) return link;
        link = word < w ? n.tn_lower : n.tn_higher;
    }
    return 0;
}

TEST_F(StartupTest, TypeIndexAndNameTree)
{
    ASSERT_EQ(start(), 0);
    const ServerControlBlock *s = scb();
    // dt_index is indexed by type index, not by type id. Slot 40 holds the first table row.
    ASSERT_NE(s->dt_index[40], nullptr);
    EXPECT_EQ(s->dt_index[40], &s->dt_table[0]);
    EXPECT_STREQ(s->dt_index[40]->dt_name, "abrtsstr");
    ASSERT_NE(s->dt_index[22], nullptr);
    EXPECT_STREQ(s->dt_index[22]->dt_name, "long varchar");

    struct Index {
        int32_t id;
        int32_t want;
    } ids[] = {{0, -1},    {1, 1},       {141, 141},   {-30, 30},    {142, -1},
               {8191, -1}, {8192, 142},  {8333, 283},  {8334, -1},   {16383, -1},
               {8142, -1}, {16384, 284}, {16511, 411}, {16526, 426}, {16527, -1}};
    // From the rows: ids 1..141 map to themselves, 8192..8333 to 142..283 and 16384..16526 to
    // 284..426, so 8333 - 8192 + 142 = 283. -30 gives 30, and 0 and ids outside the bands give -1.
    for (const Index &c : ids) EXPECT_EQ(adi_type_index(c.id), c.want) << c.id;

    // Node 0 is not a word: its tn_entry holds the root link of the tree.
    const int16_t root = s->name_tree[0].tn_entry;
    const int16_t chr = find_word(s, root, "char");
    ASSERT_NE(chr, 0);
    EXPECT_EQ(s->name_tree[chr].tn_flags, 0x5);
    // The empty word is the node for the parenthesised length, the same step the timestamp walk
    // below takes through gap.
    const int16_t paren = find_word(s, s->name_tree[chr].tn_next, "");
    ASSERT_NE(paren, 0);
    EXPECT_EQ(s->name_tree[paren].tn_flags, 0x3);

    // "timestamp with time zone" is reachable with and without the
    // parenthesised length after "timestamp".
    const int16_t ts = find_word(s, root, "timestamp");
    ASSERT_NE(ts, 0);
    const int16_t with1 = find_word(s, s->name_tree[ts].tn_next, "with");
    const int16_t gap = find_word(s, s->name_tree[ts].tn_next, "");
    ASSERT_NE(with1, 0);
    ASSERT_NE(gap, 0);
    const int16_t with2 = find_word(s, s->name_tree[gap].tn_next, "with");
    ASSERT_NE(with2, 0);
    for (int16_t w : {with1, with2}) {
        const int16_t time = find_word(s, s->name_tree[w].tn_next, "time");
        ASSERT_NE(time, 0);
        const int16_t zone = find_word(s, s->name_tree[time].tn_next, "zone");
        ASSERT_NE(zone, 0);
        EXPECT_TRUE(s->name_tree[zone].tn_flags & 0x1);
        EXPECT_STREQ(s->dt_table[s->name_tree[zone].tn_entry].dt_name, "timestamp with time zone");
    }
    // Upper-case names and row 0 are not in the tree.
    EXPECT_EQ(find_word(s, root, "abrtsstr"), 0);
    EXPECT_EQ(find_word(s, root, "END_OF_DTs"), 0);
}

TEST_F(StartupTest, CoercionTableIsSortedAndLinked)
{
    ASSERT_EQ(start(), 0);
    const ServerControlBlock *s = scb();
    const CoercionEntry *t = s->coercion_table;
    const int32_t n = s->coercion_count;
    // The table ends with a row of source 0, target 0 and instance -1, stored at index
    // coercion_count.
    EXPECT_EQ(t[n].ce_source, 0);
    EXPECT_EQ(t[n].ce_target, 0);
    EXPECT_EQ(t[n].ce_fi_id, -1);
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_NE(t[i].ce_source, 39);
        EXPECT_NE(t[i].ce_target, 39);
        if (i > 0) {
            // Consecutive rows must not fall under ad0_compare_coerc_ent, so all rows of one
            // source are adjacent and the first of them can serve as the type's dt_first_coercion.
            EXPECT_LE(ad0_compare_coerc_ent(&t[i - 1], &t[i]), 0) << i;
        }
        const DatatypeEntry *src = s->dt_index[adi_type_index(t[i].ce_source)];
        ASSERT_NE(src, nullptr);
        if (i == 0 || t[i - 1].ce_source != t[i].ce_source) {
            EXPECT_EQ(src->dt_first_coercion, &t[i]);
        }
        const int32_t ti = adi_type_index(t[i].ce_target);
        // Bit ti % 8 of byte ti / 8 in either the SQL map or the QUEL map; for example, ti 30 is
        // bit 6 of byte 3.
        const bool in_map = (src->dt_coerce_sql[ti / 8] >> (ti % 8)) & 1 ||
                            (src->dt_coerce_quel[ti / 8] >> (ti % 8)) & 1;
        EXPECT_TRUE(in_map) << t[i].ce_source << " -> " << t[i].ce_target;
    }
    // A type without coercions keeps no first entry.
    for (int32_t ix = 1; ix < ADI_TYPE_INDEX_COUNT; ++ix) {
        const DatatypeEntry *e = s->dt_index[ix];
        if (e == nullptr) continue;
        bool has = false;
        for (int32_t i = 0; i < n && !has; ++i) has = t[i].ce_source == e->dt_id;
        if (!has) {
            EXPECT_EQ(e->dt_first_coercion, nullptr) << e->dt_name;
        }
    }
}

TEST_F(StartupTest, CharsetMapLoadedOnceByConcurrentCallers)
{
    // With no server block at all, adg_init_unimap still returns 0.
    Adf_globs = nullptr;
    EXPECT_EQ(adg_init_unimap(), 0);
    ASSERT_EQ(start(), 0);
    // The count after start-up is the base: a second call finds the map already there and loads
    // nothing.
    const int32_t loads = adg_unimap_load_count();
    EXPECT_EQ(adg_init_unimap(), 0);  // start-up left a map
    EXPECT_EQ(adg_unimap_load_count(), loads);

    for (int round = 0; round < 20; ++round) {
        // Each round clears the map and releases two threads together through the ready/go pair.
        // Both must succeed, and the count rises by exactly one, so only one of the two callers
        // loads.
        scb()->charset_map = nullptr;
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        int32_t status[2] = {-1, -1};
        auto run = [&](int k) {
            ready.fetch_add(1);
            while (!go.load()) std::this_thread::yield();
            status[k] = adg_init_unimap();
        };
        std::thread a(run, 0), b(run, 1);
        while (ready.load() < 2) std::this_thread::yield();
        go.store(true);
        a.join();
        b.join();
        EXPECT_EQ(status[0], 0);
        EXPECT_EQ(status[1], 0);
        EXPECT_NE(scb()->charset_map, nullptr);
        EXPECT_EQ(adg_unimap_load_count(), loads + round + 1);
    }
}

TEST_F(StartupTest, SetNfc)
{
    // A null block gives 5. Otherwise normal_form is set to 1 and 0 is returned.
    EXPECT_EQ(adg_setnfc(nullptr), 5);
    AdfControlBlock cb{};
    EXPECT_EQ(adg_setnfc(&cb), 0);
    EXPECT_EQ(cb.normal_form, 1);
}

}  // namespace
