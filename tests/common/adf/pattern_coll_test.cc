// The pattern machines that compare by collation: 8-bit data by the
// session's byte collation (elements formed from the data, two-weight
// characters, contractions, ignorable bytes, sets by weight, the carry of
// an element across segments) and any character data by Unicode collation
// elements (expansions, surrogate pairs, blank-insensitive matching, the
// literal search).
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "adgstartup.h"
#include "aducol.h"
#include "adupat.h"
#include "adustr.h"
#include "aduucol.h"
#include "pattern_builder.h"
#include "string_fixture.h"

namespace {

using pattern_test::PatProg;

// Tests the collating pattern machines. Each case either compiles a LIKE or SIMILAR TO pattern or
// builds a program by hand with PatProg. It then runs the program through run(), which picks the
// byte-collation, code-unit or collation-element machine by exec_kind and returns status, result
// and the offset of the mark. A result of 0 is a match; the cases expect -1 when data or program
// runs short, or a weight or unit difference where a comparison fails. SegmentHost replaces the
// process-wide peripheral hook so that large values arrive in the short segments that
// short_segments() sets. TearDown puts the segment size back and frees any Unicode table that
// unicode_table() loaded.
constexpr uint32_t kSimilar = 4u << AD_PAT_MODE_SHIFT;
// Hint bits move into the upper half of the compile flags; compile8 and compile16 OR these in on
// every call, so each program they return is written for a collating machine.
constexpr uint32_t kCollate = AD_PAT_HINT_COLLATE << 16;
constexpr uint32_t kUnicodeCE = AD_PAT_HINT_UNICODE_CE << 16;

// Large values held in memory, handed out in segments of the length the
// data area asks for.
class SegmentHost {
public:
    // Saves the current hook and installs entry in its place. current_ is how the static entry
    // reaches this object, so only one host can be live at a time, and it has to outlive every run
    // that reads its values.
    SegmentHost()
    {
        saved_ = Adf_globs->host_functions->peripheral;
        Adf_globs->host_functions->peripheral = &entry;
        current_ = this;
    }
    ~SegmentHost()
    {
        Adf_globs->host_functions->peripheral = saved_;
        current_ = nullptr;
    }
    SegmentHost(const SegmentHost &) = delete;
    SegmentHost &operator=(const SegmentHost &) = delete;
    // The returned DataValue carries no data, only a PeripheralValue that names the bytes by their
    // index in values_. length_low counts characters, so 20 bytes of LNVCHR give 10. unit_ follows
    // the value added last, which is the one the next run reads.
    DataValue add(int16_t type, const std::string &bytes)
    {
        values_.push_back(bytes);
        PeripheralValue pv{};
        pv.tag = 0x54534554;
        pv.length_low = static_cast<uint32_t>(bytes.size() / (type == ADU_DT_LNVCHR ? 2 : 1));
        pv.coupon_words[0] = static_cast<uint32_t>(values_.size() - 1);
        coupons_.push_back(pv);
        DataValue dv{};
        dv.db_datatype = type;
        dv.db_length = sizeof(PeripheralValue);
        dv.db_data = &coupons_.back();
        unit_ = type == ADU_DT_LNVCHR ? 2 : 1;
        return dv;
    }

private:
    // Static so it can sit in the C hook table; it forwards to the live host.
    static int32_t entry(int32_t op, PeripheralOpBlock *b) { return current_->serve(op, b); }
    // Answers INFO and CLOSE with 0 and any other operation except GET with 5. GET finds the value
    // through the coupon's index, fills the segment and advances the cursor.
    int32_t serve(int32_t op, PeripheralOpBlock *b)
    {
        b->host_error = 0;
        if (op == PERIPH_INFO || op == PERIPH_CLOSE) return 0;
        if (op != PERIPH_GET) return 5;
        PeripheralValue pv;
        std::memcpy(&pv, b->value_dv->db_data, sizeof pv);
        const std::string &v = values_.at(pv.coupon_words[0]);
        // pos_ is one cursor shared by every value, so it only starts over when the machine asks
        // for a first segment.
        if (b->seq_flags & PERIPH_SEQ_FIRST) pos_ = 0;
        // Two bytes of the segment hold the count, and the rest is rounded down to whole units: a
        // 16-byte segment carries 14 bytes, which is 7 two-byte units.
        const size_t room = static_cast<size_t>(b->segment_dv->db_length - 2) / unit_ * unit_;
        const size_t take = std::min(room, v.size() - pos_);
        auto *d = static_cast<uint8_t *>(b->segment_dv->db_data);
        // The count is written in characters, not bytes, in host byte order.
        const uint16_t n = static_cast<uint16_t>(take / unit_);
        std::memcpy(d, &n, 2);
        std::memcpy(d + 2, v.data() + pos_, take);
        pos_ += take;
        // The last segment is flagged as soon as the data runs out. A value that exactly fills its
        // final segment is therefore flagged there, and no empty segment follows.
        if (pos_ >= v.size()) b->host_error = PERIPH_LAST_SEGMENT;
        return 0;
    }
    // Deques keep their elements in place on push_back, so the coupon pointers that add handed out
    // stay valid as more values are added.
    std::deque<std::string> values_;
    std::deque<PeripheralValue> coupons_;
    size_t pos_ = 0;
    size_t unit_ = 1;
    ADF_HOST_PERIPHERAL saved_ = nullptr;
    static SegmentHost *current_;
};
SegmentHost *SegmentHost::current_ = nullptr;

// result starts at 99 so that a run which never reached a machine reads neither as a match nor as
// -1. mark_begin stays -1 unless a match left a mark.
struct Outcome {
    int32_t status = 0;
    int32_t result = 99;
    int64_t mark_begin = -1;
};

// Compiles and runs patterns against values with one machine.
class PatternCollationMachines : public adu_test::StringTest {
protected:
    // The tables are detached from cb_ before the Unicode table is freed, so cb_ never points at
    // freed memory. The collation directory and segment size are restored for the tests that
    // follow.
    void TearDown() override
    {
        cb_.byte_collation = nullptr;
        cb_.unicode_collation = nullptr;
        if (utable_) aduucolterm(&utable_);
        unsetenv("QX_COLLATION_DIR");
        ADU_pat_seg_sz.store(saved_seg_);
        adu_test::StringTest::TearDown();
    }
    // aduucolinit looks the table up under QX_COLLATION_DIR: "ducet" comes from the build
    // directory and any other name from the test fixtures. If loading fails, the ASSERT ends the
    // test before cb_ receives the table.
    void unicode_table(const char *name)
    {
        setenv("QX_COLLATION_DIR",
               std::strcmp(name, "ducet") == 0 ? KPLOAD_COLLATION_BUILD_DIR
                                               : KPLOAD_UCOL_FIXTURE_DIR,
               1);
        ASSERT_EQ(aduucolinit(name, &utable_, nullptr), 0);
        cb_.unicode_collation = utable_;
    }
    // Segments of 14 bytes of data for large values.
    void short_segments()
    {
        // The old size is saved first so TearDown can restore it. A size of 16 leaves 14 data
        // bytes after the two-byte count.
        saved_seg_ = ADU_pat_seg_sz.load();
        ADU_pat_seg_sz.store(16);
    }
    // The program is taken by value so its bytes stay alive for the whole run. Kind 2 runs the
    // byte-collation machine, kind 3 the code-unit machine, and any other kind the
    // collation-element machine. Each stage runs only if the stage before it returned 0, but the
    // data area and compiled patterns are released on every path.
    Outcome run(std::vector<uint8_t> prog, DataValue *value, uint32_t kind)
    {
        SEA_CTX sea;
        adu_pat_sea_init(&sea, reinterpret_cast<CompiledPattern *>(prog.data()));
        sea.exec_kind = kind;
        PatternDataArea da;
        Outcome o;
        o.status = adu_patda_init(&cb_, value, &sea, &da);
        if (o.status == 0) o.status = adu_patcomp_set_pats(&sea);
        if (o.status == 0)
            o.status = kind == 2   ? adu_pat_execute_col(&sea, &da, &o.result)
                       : kind == 3 ? adu_pat_execute_uni(&sea, &da, &o.result)
                                   : adu_pat_execute_uniCE(&sea, &da, &o.result);
        // The mark is reported as a distance from seg_start, and only when a match actually set
        // one.
        if (o.status == 0 && o.result == 0 && sea.mark_begin)
            o.mark_begin = sea.mark_begin - sea.seg_start;
        adu_patda_term(&da);
        adu_patcomp_free(&sea);
        return o;
    }
    // Word 0 tells the compiler the buffer's capacity (400 words) and afterwards holds the
    // program's length, so the bytes returned are exactly the program. A compile error is reported
    // through EXPECT without stopping the test.
    std::vector<uint8_t> compile8(const std::string &text, uint32_t flags)
    {
        std::vector<uint16_t> buf(400, 0);
        buf[0] = 400;
        SEA_CTX sea{};
        sea.pattern = reinterpret_cast<CompiledPattern *>(buf.data());
        adu_test::Value pat = adu_test::varying(ADU_DT_VARCHAR, text);
        EXPECT_EQ(adu_patcomp_like(&cb_, pat.get(), nullptr, flags | kCollate, &sea), 0) << text;
        adu_patcomp_free(&sea);
        const auto *b = reinterpret_cast<const uint8_t *>(buf.data());
        return std::vector<uint8_t>(b, b + 2 * buf[0]);
    }
    // The same as compile8 for UTF-16 patterns, with a 1000-word buffer and the Unicode compiler.
    std::vector<uint8_t> compile16(const std::u16string &text, uint32_t flags)
    {
        std::vector<uint16_t> buf(1000, 0);
        buf[0] = 1000;
        SEA_CTX sea{};
        sea.pattern = reinterpret_cast<CompiledPattern *>(buf.data());
        adu_test::Value pat = adu_test::nvarchar(text);
        EXPECT_EQ(adu_patcomp_like_uni(&cb_, pat.get(), nullptr, flags | kUnicodeCE, &sea), 0);
        adu_patcomp_free(&sea);
        const auto *b = reinterpret_cast<const uint8_t *>(buf.data());
        return std::vector<uint8_t>(b, b + 2 * buf[0]);
    }
    // The collation elements a CE literal of text holds.
    std::string elements(const std::u16string &text)
    {
        const std::vector<uint8_t> p = compile16(text, 0);
        // Byte 10 lies past the four header words and the first alternative's length word, so it
        // is that alternative's first instruction.
        const uint8_t *c = p.data() + 10;
        while (*c == PAT_NOP) ++c;
        EXPECT_EQ(*c, PAT_LIT);
        const uint8_t *q = c + 1;
        int32_t n = 0;
        // Reads the literal's length number, which can take more than one byte, and leaves q at
        // the first byte of the elements.
        adu_pat_num_read(&q, p.data() + p.size(), &n);
        return std::string(reinterpret_cast<const char *>(q), static_cast<size_t>(n));
    }
    UnicodeCollationTable *utable_ = nullptr;
    // Read when the fixture is constructed, so TearDown restores the right size even if
    // short_segments was never called.
    int32_t saved_seg_ = ADU_pat_seg_sz.load();
};

// ---- Byte collation ----

// A table in memory: weight 2 x byte; "ch" one element just above 'c';
// 0xDF two weights, those of 's'; '.' ignorable; 'x' weighs between 'b'
// and 'c', 'b' above 'z'; 'q' weighs 725.
struct ByteTable {
    // A zeroed buffer with 16 bytes beyond the table struct. The two collation entries are copied
    // into it at byte 516.
    std::vector<uint8_t> mem = std::vector<uint8_t>(sizeof(ByteCollationTable) + 16, 0);
    ByteTable()
    {
        auto *t = table();
        // A default of 2 x byte leaves the odd weights free. That lets 'x' (2*'b'+1 = 197) and the
        // contraction's 2*'c'+1 (199) fall strictly between neighbouring letters.
        for (int i = 0; i < 256; ++i) t->bct_weights[i] = static_cast<int16_t>(2 * i);
        // High-bit weights send a byte to an entry: 'c' to entry 0, the contraction with 'h', and
        // 0xDF to entry 1, the two-weight character.
        t->bct_weights[static_cast<int>('c')] = static_cast<int16_t>(0x8000);
        t->bct_weights[0xDF] = static_cast<int16_t>(0x8001);
        t->bct_weights[static_cast<int>('.')] = BYTE_WEIGHT_IGNORABLE;
        t->bct_weights[static_cast<int>('x')] = 2 * 'b' + 1;
        t->bct_weights[static_cast<int>('b')] = 2 * 'z' + 1;
        t->bct_weights[static_cast<int>('q')] = 725;
        t->bct_count = 2;
        t->bct_magic = static_cast<int16_t>(BYTE_COLLATION_MAGIC);
        // Entry 0: when 'h' follows, "ch" weighs 199; otherwise 'c' weighs 198. Entry 1 yields two
        // elements, each weighing 230 like 's'.
        const ByteCollationEntry e[2] = {
            {'h', 0, static_cast<int16_t>(2 * 'c' + 1), static_cast<int16_t>(2 * 'c')},
            {0, BCE_TWO_WEIGHTS, static_cast<int16_t>(2 * 's'), static_cast<int16_t>(2 * 's')}};
        std::memcpy(mem.data() + 516, e, sizeof e);
    }
    ByteCollationTable *table() { return reinterpret_cast<ByteCollationTable *>(mem.data()); }
};

class PatternCollation : public PatternCollationMachines {
protected:
    void SetUp() override
    {
        // ISO88591 makes each byte one character before the collation groups bytes into elements.
        PatternCollationMachines::SetUp();
        charset("ISO88591");
        cb_.byte_collation = table_.table();
    }
    int32_t like(const std::string &pattern, const std::string &data, uint32_t flags = 0)
    {
        adu_test::Value v = adu_test::varying(ADU_DT_VARCHAR, data);
        const Outcome o = run(compile8(pattern, flags), v.get(), 2);
        EXPECT_EQ(o.status, 0) << pattern;
        return o.result;
    }
    ByteTable table_;
};

TEST_F(PatternCollation, ElementsFromTheData)
{
    struct Row {
        const char *pattern;
        std::string data;
        int32_t result;  // 0 match; else the failure value
        uint32_t flags = 0;
    };
    const Row rows[] = {
        // A contraction is one element.
        {"_", "ch", 0},
        {"__", "ch", -1},
        {"c_", "cx", 0},
        // A two-weight character is two elements ...
        {"__a",
         "\xDF"
         "a",
         0},
        {"_a",
         "\xDF"
         "a",
         2 * 's' - 2 * 'a'},
        {"ssa",
         "\xDF"
         "a",
         0},
        // ... and as the last character exhausted after its first.
        {"_", "\xDF", 0},
        {"s", "\xDF", 0},
        {"ss", "\xDF", -1},
        // Ignorable bytes are passed over, before, between and after.
        {"ab", ".a..b.", 0},
        {"a_", "a.x", 0},
        {"", "...", 0},
        {"a", "a..", 0},
        // At the end of the data a contraction lacking its byte takes the
        // other weight.
        {"ac", "ac", 0},
        {"%ch", "acch", 0},
        // Literal search by weights, with the border of a partial match.
        {"%aab%", "aaab", 0},
        {"%abab%", "abaababx", 0},
        {"%ssa%",
         "s\xDF"
         "a",
         0},
        {"%ssa%",
         "s\xDF"
         "s",
         -1},
    };
    // Worked case for "_a" against 0xDF 'a': '_' takes the first 's' element, then pattern 'a'
    // (194) meets the second 's' (230). The failure value is 230 - 194 = 36, data weight minus
    // pattern weight.
    for (const Row &r : rows)
        EXPECT_EQ(like(r.pattern, r.data, r.flags), r.result) << r.pattern << " / " << r.data;
}

TEST_F(PatternCollation, SetsByWeight)
{
    struct Row {
        const char *pattern;
        const char *data;
        bool match;
    };
    const Row rows[] = {
        // A range holds what weighs between its ends, whatever the bytes.
        {"[a-c]", "x", true},
        {"[a-c]", "b", false},
        {"[a-c]", "a", true},
        {"[a-c]", "c", true},
        {"[a-c]", "d", false},
        // A member weighing 725 is a member, not a range marker.
        {"[qw]", "q", true},
        {"[qw]", "w", true},
        {"[qw]", "r", false},
        {"[a-eq]", "q", true},
        // The byte '-' as a member.
        {"[-a]", "-", true},
        {"[^a-c]", "x", false},
        {"[^a-c]", "b", true},
        // A set of a contraction and of a two-weight character.
        {"[ch-d]", "ch", true},
        {"[ch-d]", "c", false},
        {"[ch-d]", "d", true},
    };
    // Compiled in SIMILAR TO mode, where brackets form sets. [a-c] spans weights 194 to 198: 'x'
    // at 197 is inside it, while 'b' at 245 and 'd' at 200 are outside.
    for (const Row &r : rows)
        EXPECT_EQ(like(r.pattern, r.data, kSimilar) == 0, r.match) << r.pattern << " / " << r.data;
}

TEST_F(PatternCollation, HandBuiltPrograms)
{
    struct Row {
        const char *what;
        PatProg prog;
        std::string data;
        int32_t result;
        int64_t mark = -1;
    };
    Row rows[] = {
        {"end literal fails", PatProg().data(PAT_ENDLIT, "a").op(PAT_FINAL), "a", -1},
        {"end literal with mark fails", PatProg().data(PAT_ENDLITBM, "a").op(PAT_FINAL), "a", -1},
        {"below the first member", PatProg().data(PAT_SET_1, "dz").op(PAT_FINAL), "a", -1},
        {"empty set", PatProg().data(PAT_SET_1, "").op(PAT_FINAL), "a", -1},
        {"range cut short", PatProg().data(PAT_SET_1, "-a").op(PAT_FINAL), "a", -1},
        {"found literal begins the mark",
         PatProg().data(PAT_FNDLITBM, "aab").op(PAT_ENDMARK).op(PAT_MATCH), "aaab", 0, 1},
        {"found literal absent", PatProg().data(PAT_FNDLITBM, "aab").op(PAT_MATCH), "abab", -1},
    };
    // These programs skip the compiler, so the machine meets sets and literals the compiler would
    // not write. For "found literal begins the mark", 'aab' is found one byte into "aaab", so the
    // expected mark is 1.
    for (Row &r : rows) {
        adu_test::Value v = adu_test::varying(ADU_DT_VARCHAR, r.data);
        const Outcome o = run(r.prog.bytes(), v.get(), 2);
        EXPECT_EQ(o.status, 0) << r.what;
        EXPECT_EQ(o.result, r.result) << r.what;
        if (r.result == 0) {
            EXPECT_EQ(o.mark_begin, r.mark) << r.what;
        }
    }
}

// Without a byte collation the machine refuses to run.
TEST_F(PatternCollation, NeedsTheTable)
{
    // With the table removed, the data-area setup or the execution stage fails. The error code is
    // left in err_block and result is never 0.
    cb_.byte_collation = nullptr;
    adu_test::Value v = adu_test::varying(ADU_DT_VARCHAR, "a");
    const Outcome o = run(PatProg().data(PAT_LIT, "a").op(PAT_FINAL).bytes(), v.get(), 2);
    EXPECT_NE(o.status, 0);
    EXPECT_EQ(cb_.err_block.err_code, 0x29998);
    EXPECT_NE(o.result, 0);
}

// Large values in segments of 14 bytes.
TEST_F(PatternCollation, ElementsAcrossSegments)
{
    // The host is created before the segment size shrinks and outlives every run in the loop.
    SegmentHost host;
    short_segments();
    const std::string x13(13, 'x');
    struct Row {
        const char *what;
        PatProg prog;
        std::string data;
        int32_t result;
    };
    Row rows[] = {
        {"contraction cut by the segment is one element",
         PatProg().op(PAT_ANY_N).num(14).op(PAT_FINAL), x13 + "ch", 0},
        {"ignorable bytes before a cut contraction are passed",
         PatProg().op(PAT_ANY_N).num(13).op(PAT_FINAL), std::string(12, 'x') + ".ch", 0},
        {"the same when the data area folds the case",
         PatProg(AD_PAT_WO_CASE).op(PAT_ANY_N).num(14).op(PAT_FINAL), x13 + "CH", 0},
        {"so fifteen elements are too many", PatProg().op(PAT_ANY_N).num(15).op(PAT_FINAL),
         x13 + "ch", -1},
        {"literal over the cut contraction",
         PatProg().op(PAT_ANY_N).num(13).data(PAT_LIT, "ch").op(PAT_FINAL), x13 + "ch", 0},
        {"two-weight data character at a segment end",
         PatProg().op(PAT_ANY_N).num(13).data(PAT_LIT, "ssa").op(PAT_FINAL), x13 + "\xDF" + "a", 0},
        {"two-weight literal character over two segments",
         PatProg().op(PAT_ANY_N).num(13).data(PAT_LIT, "\xDF").op(PAT_FINAL), x13 + "ss", 0},
        {"its second weight still compared",
         PatProg().op(PAT_ANY_N).num(13).data(PAT_LIT, "\xDF").op(PAT_FINAL), x13 + "st",
         2 * 't' - 2 * 's'},
        {"search over the segment border", PatProg().data(PAT_FNDLIT, "xxch").op(PAT_MATCH),
         x13 + "ch", 0},
    };
    // Segments carry 14 bytes. In x13 + "ch", 'c' is byte 14 and 'h' opens the next segment, yet
    // the pair still counts as one element, 14 in all, so ANY_N 15 gives -1. "its second weight
    // still compared" fails on 't' (232) against the second 's' (230), giving 2.
    for (Row &r : rows) {
        DataValue v = host.add(ADU_DT_LVCH, r.data);
        const Outcome o = run(r.prog.bytes(), &v, 2);
        EXPECT_EQ(o.status, 0) << r.what;
        EXPECT_EQ(o.result, r.result) << r.what;
    }
}

// ---- Collation elements ----

class PatternCollationElements : public PatternCollationMachines {
protected:
    // Kind 4 runs the collation-element machine on UTF-16 data.
    int32_t like16(const std::u16string &pattern, const std::u16string &data, uint32_t flags = 0)
    {
        adu_test::Value v = adu_test::nvarchar(data);
        const Outcome o = run(compile16(pattern, flags), v.get(), 4);
        EXPECT_EQ(o.status, 0);
        return o.result;
    }
    // The 8-bit data is decoded in the session charset that charset() last set.
    int32_t like8(const std::u16string &pattern, const std::string &utf8, uint32_t flags = 0)
    {
        adu_test::Value v = adu_test::varying(ADU_DT_VARCHAR, utf8);
        const Outcome o = run(compile16(pattern, flags), v.get(), 4);
        EXPECT_EQ(o.status, 0);
        return o.result;
    }
};

TEST_F(PatternCollationElements, CharactersAndElements)
{
    // Both directions of the æ/ae expansion rest on the "patexpand" fixture table.
    unicode_table("patexpand");
    const std::u16string pair = u"\xD83D\xDE00";
    struct Row {
        std::u16string pattern;
        std::u16string data;
        bool match;
        uint32_t flags = 0;
    };
    const Row rows[] = {
        // Expansions both ways.
        {u"ae", u"\x00E6", true},
        {u"\x00E6", u"ae", true},
        {u"\x00E6", u"a", false},
        {u"a_", u"\x00E6", false},
        // A surrogate pair is two characters.
        {u"__", pair, true},
        {u"_", pair, false},
        // Sets.
        {u"[^abc]", u"x", true, kSimilar},
        {u"[^abc]", u"b", false, kSimilar},
        {u"[a-c]", u"c", true, kSimilar},
        {u"[a-c]", u"a", true, kSimilar},
        {u"[b-c]", u"a", false, kSimilar},
        {u"[b-c]", u"e", false, kSimilar},
        // Blank-insensitive: blanks pass inside a literal and a plain set,
        // and fail a negated one.
        {u"ab", u"a b", true, AD_PAT_BIGNORE},
        {u"[ab]a", u" a", true, kSimilar | AD_PAT_BIGNORE},
        {u"[^abc]a", u" a", false, kSimilar | AD_PAT_BIGNORE},
        {u"ab", u"a b", false},
        // The literal search finds an occurrence that overlaps a false
        // start.
        {u"%aab%", u"aaab", true},
        {u"%aab%", u"abab", false},
        {u"%ab", u"xab", true},
    };
    // The surrogate pair in UTF-16 data takes two '_', so "__" matches and "_" fails. In UTF-8
    // data (Utf8Data) the same character takes a single '_'.
    for (const Row &r : rows)
        EXPECT_EQ(like16(r.pattern, r.data, r.flags) == 0, r.match)
            << static_cast<int>(r.pattern[0]) << " / " << static_cast<int>(r.data[0]);
}

TEST_F(PatternCollationElements, Utf8Data)
{
    unicode_table("patexpand");
    // The table is loaded before the charset switches, so the data below is decoded as UTF-8.
    charset("UTF8");
    struct Row {
        std::u16string pattern;
        std::string data;
        bool match;
    };
    const Row rows[] = {
        // A character outside the BMP is one character in UTF-8.
        {u"_", "\xF0\x9F\x98\x80", true},
        {u"__", "\xF0\x9F\x98\x80", false},
        {u"a\x00E6", "a\xC3\xA6", true},
        {u"ae", "\xC3\xA6", true},
    };
    // The four-byte sequence is one character, and "\xC3\xA6" is æ, which expands to match "ae".
    for (const Row &r : rows) EXPECT_EQ(like8(r.pattern, r.data) == 0, r.match) << r.data;
}

// Data in an 8-bit installation character set: one byte a character.
TEST_F(PatternCollationElements, InstallationCharacterSet)
{
    unicode_table("patexpand");
    charset("ISO88591");
    struct Row {
        std::u16string pattern;
        std::string data;
        bool match;
    };
    const Row rows[] = {
        {u"\x00E6", "ae", true},
        {u"_", "\xE6", true},
        {u"a_", "\xE6", false},
        {u"%aab%", "xaaab", true},
    };
    // Each byte is decoded as one character, so 0xE6 is æ: a single '_' covers it, but "a_" does
    // not, since æ is one character.
    for (const Row &r : rows) EXPECT_EQ(like8(r.pattern, r.data) == 0, r.match) << r.data;
}

TEST_F(PatternCollationElements, HandBuiltPrograms)
{
    unicode_table("patexpand");
    // elements() takes the element bytes from a compiled literal, so the hand-built programs carry
    // exactly the table's own elements.
    const std::string aab = elements(u"aab");
    const std::string a = elements(u"a");
    // One code unit as two bytes in host byte order, used for group counts and the 0xFFFF range
    // marker.
    auto unit = [](uint16_t u) { return std::string(reinterpret_cast<const char *>(&u), 2); };
    struct Row {
        const char *what;
        PatProg prog;
        std::u16string data;
        int32_t result;
        int64_t mark = -1;
    };
    Row rows[] = {
        {"empty literal", PatProg().data(PAT_LIT, "").op(PAT_FINAL), u"", 0},
        {"end literal fails", PatProg().data(PAT_ENDLIT, a).op(PAT_FINAL), u"a", -1},
        {"found literal begins the mark",
         PatProg().data(PAT_FNDLITBM, aab).op(PAT_ENDMARK).op(PAT_MATCH), u"aaab", 0, 2},
        {"empty set", PatProg().data(PAT_SET_1, "").op(PAT_FINAL), u"a", -1},
        // Group counts and range markers that run past the list.
        {"group count past the list", PatProg().data(PAT_SET_1, unit(5) + a).op(PAT_FINAL), u"a",
         -1},
        {"marker without its ends",
         PatProg().data(PAT_SET_1, a.substr(0, 4) + unit(0xFFFF)).op(PAT_FINAL), u"x", -1},
        {"range without its high end", PatProg().data(PAT_SET_1, unit(0xFFFF) + a).op(PAT_FINAL),
         u"a", -1},
        {"bitmap on the unit", PatProg().op(PAT_BSET_1).num(0x60).num(1).raw("\x02").op(PAT_FINAL),
         u"a", 0},
    };
    for (Row &r : rows) {
        adu_test::Value v = adu_test::nvarchar(r.data);
        const Outcome o = run(r.prog.bytes(), v.get(), 4);
        EXPECT_EQ(o.status, 0) << r.what;
        EXPECT_EQ(o.result, r.result) << r.what;
        if (r.result == 0) {
            // The mark counts bytes of UTF-16 data: 'aab' found one unit into "aaab" gives 2.
            EXPECT_EQ(o.mark_begin, r.mark) << r.what;
        }
    }
}

TEST_F(PatternCollationElements, LiteralAcrossSegments)
{
    unicode_table("patexpand");
    SegmentHost host;
    short_segments();
    struct Row {
        std::u16string pattern;
        std::u16string data;
        bool match;
    };
    const Row rows[] = {
        // Seven units a segment: the literal starts in the first.
        {u"______abc%", u"xxxxxxabcd", true}, {u"%abc%", u"xxxxxxabcd", true},
        {u"%aab%", u"xxxxxaaab", true},       {u"______abc", u"xxxxxxabx", false},
        {u"%abc%", u"xxxxxxabxc", false},
    };
    // The data is stored as raw UTF-16 bytes and read 7 units per segment. "xxxxxxabcd" therefore
    // arrives as six 'x' and 'a', then "bcd", so every literal below starts in one segment and
    // ends in the next.
    for (const Row &r : rows) {
        std::string bytes(reinterpret_cast<const char *>(r.data.data()), 2 * r.data.size());
        DataValue v = host.add(ADU_DT_LNVCHR, bytes);
        const Outcome o = run(compile16(r.pattern, 0), &v, 4);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.result == 0, r.match) << static_cast<int>(r.data.size());
    }
}

// The code-unit machine compares a literal unit by unit when the value
// comes in several segments: the failure value is the unit difference.
TEST_F(PatternCollationMachines, CodeUnitDifferencesAcrossSegments)
{
    SegmentHost host;
    short_segments();
    auto bytes = [](const std::u16string &u) {
        return std::string(reinterpret_cast<const char *>(u.data()), 2 * u.size());
    };
    struct Row {
        std::u16string literal, data;
        int32_t result;
    } rows[] = {
        {u"ax", u"bxxxxxxxxx", 1},
        {u"\x00E9x", u"axxxxxxxxx", 0x61 - 0xE9},
        {u"\x4E2Cx", u"\x4E2Dxxxxxxxxx", 1},
        {u"xxxxxxxyz", u"xxxxxxxyzz", 0},
    };
    // Kind 3 compares code units. 'b' - 'a' = 1, and 0x4E2D - 0x4E2C = 1. The nine-unit literal
    // covers the whole first segment of 7 units and carries on into the second, and PAT_MATCH
    // accepts the trailing 'z'.
    for (const Row &r : rows) {
        DataValue v = host.add(ADU_DT_LNVCHR, bytes(r.data));
        const Outcome o =
            run(PatProg().data(PAT_LIT, bytes(r.literal)).op(PAT_MATCH).bytes(), &v, 3);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.result, r.result) << static_cast<int>(r.literal[0]);
    }
}

}  // namespace
