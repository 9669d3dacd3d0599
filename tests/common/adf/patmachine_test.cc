// The pattern machines over character data (installation character set and
// UTF-8), the data area that feeds them (ordinary values, large objects
// segment by segment, case folding, blank removal, normalisation), the
// UTF-16 case routines and the collation-element character routines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "../../../common/adf/adu/adupatmach.h"
#include "adgstartup.h"
#include "adires.h"
#include "adupat.h"
#include "adustr.h"
#include "aduucol.h"
#include "cm.h"
#include "pattern_builder.h"
#include "string_fixture.h"

namespace {

using pattern_test::PatProg;

constexpr uint32_t kSimilar = 4u << AD_PAT_MODE_SHIFT;

// A large-object service of our own: values held in memory, segments of
// the segment length it announces, the skip to a numbered segment, a log
// of the calls.
struct LobHost {
    struct Call {
        int32_t op;
        uint32_t flags;
        int32_t seg_number;
    };
    // Segment length reported on PERIPH_INFO. Each GET fills segment_dv->db_length minus 2 bytes
    // of data, after a 2-byte count. The tests set 4 for two data bytes per segment and 2002 for
    // 2000.
    int32_t seg_length = 2002;
    // Bytes of every value added so far, indexed by the number add stores in coupon_words[0].
    // Values pile up across cases, so later values get larger indexes.
    std::vector<std::string> values;
    // A deque, because push_back on a deque leaves earlier elements where they are. The db_data
    // pointers handed out by earlier add calls therefore keep pointing at their own coupons.
    std::deque<PeripheralValue> coupons;
    // Every call serve receives, in order. Tests clear it between cases so count gives per-case
    // totals.
    std::vector<Call> log;
    // Read position of each open read, keyed by the address of its operation block. It is reset on
    // a first or positioned fetch and advanced by each GET.
    std::map<const PeripheralOpBlock *, size_t> pos;
    // Peripheral hook that was installed before this object; the destructor puts it back.
    ADF_HOST_PERIPHERAL saved = nullptr;
    // The object the static entry forwards to, because the hook is a plain function taking only an
    // operation and a block. The most recently constructed LobHost receives every call.
    static LobHost *current;

    // Installs entry as the global large-object service. A test must build its LobHost before
    // adu_patda_init, so the data area finds this service.
    LobHost()
    {
        saved = Adf_globs->host_functions->peripheral;
        Adf_globs->host_functions->peripheral = &entry;
        current = this;
    }
    // Undoes the constructor. The hook is restored even if a test has set it to nullptr meanwhile,
    // as DataAreaPlacesAndFailures does.
    ~LobHost()
    {
        Adf_globs->host_functions->peripheral = saved;
        current = nullptr;
    }
    // A long value; claimed is the length its reference states (-1: the
    // true one).
    DataValue add(int16_t type, const std::string &bytes, int64_t claimed = -1)
    {
        // The coupon carries only an index into values and a length. The returned DataValue has
        // the requested type, the coupon's size as its length, and points at the coupon kept in
        // the deque. For example, the first add yields index 0.
        values.push_back(bytes);
        PeripheralValue pv{};
        pv.tag = 0x54534554;
        // With a claim, the coupon states a length other than the bytes serve will deliver.
        // EndLiteralInsideTheSegment claims 10, 2 and 4000 for a 5-byte value.
        pv.length_low = static_cast<uint32_t>(claimed < 0 ? bytes.size() : claimed);
        pv.coupon_words[0] = static_cast<uint32_t>(values.size() - 1);
        coupons.push_back(pv);
        DataValue dv{};
        dv.db_datatype = type;
        dv.db_length = sizeof(PeripheralValue);
        dv.db_data = &coupons.back();
        return dv;
    }
    // Number of logged calls whose operation is op; the comparison adds 1 or 0 per entry.
    int32_t count(int32_t op) const
    {
        int32_t n = 0;
        for (const Call &c : log) n += c.op == op;
        return n;
    }
    // Static trampoline with the hook's signature; it forwards to the current instance.
    static int32_t entry(int32_t op, PeripheralOpBlock *b) { return current->serve(op, b); }
    // Logs the call, then answers by operation. INFO reports seg_length, CLOSE succeeds, GET
    // delivers the next slice, and any other operation returns 5. host_error is cleared first so
    // only the final slice carries PERIPH_LAST_SEGMENT.
    int32_t serve(int32_t op, PeripheralOpBlock *b)
    {
        log.push_back({op, b->seq_flags, b->seg_number});
        b->host_error = 0;
        if (op == PERIPH_INFO) {
            b->segtype_dv->db_length = seg_length;
            return 0;
        }
        if (op == PERIPH_CLOSE) return 0;
        if (op != PERIPH_GET) return 5;
        PeripheralValue pv;
        // The index is read from a local copy of the coupon that the value's data points at.
        std::memcpy(&pv, b->value_dv->db_data, sizeof pv);
        const std::string &v = values.at(pv.coupon_words[0]);
        // Room for data is the segment size less its 2-byte count. A 4-byte segment gives room 2.
        const size_t room = static_cast<size_t>(b->segment_dv->db_length - 2);
        // A first fetch starts at 0. A positioned fetch starts at (seg_number - 1) * room: with
        // room 2000 and segment 10 that is 18000, the seg_offset EndLiteralSkipsSegments expects.
        if (b->seq_flags & PERIPH_SEQ_FIRST) pos[b] = 0;
        if (b->seq_flags & PERIPH_SEQ_POSITIONED)
            pos[b] = static_cast<size_t>(b->seg_number - 1) * room;
        size_t &p = pos[b];
        // The inner min keeps the subtraction from wrapping when the position is at or past the
        // end; take is then 0. With "abcde" and room 2, the slices are "ab", "cd", then "e".
        const size_t take = std::min(room, v.size() - std::min(p, v.size()));
        auto *d = static_cast<uint8_t *>(b->segment_dv->db_data);
        const uint16_t n = static_cast<uint16_t>(take);
        std::memcpy(d, &n, 2);
        // Writes the slice as a 2-byte length followed by the bytes, the same layout as a varchar.
        std::memcpy(d + 2, v.data() + p, take);
        p += take;
        // The last-segment flag goes on the fetch that reaches the end. "abcd" with room 2 ends on
        // the full slice "cd", with no empty third fetch.
        if (p >= v.size()) b->host_error = PERIPH_LAST_SEGMENT;
        return 0;
    }
};
LobHost *LobHost::current = nullptr;

// Result of one run. result stays 99 when an earlier step failed. The marks stay -1 unless the run
// matched and set a begin mark.
struct Outcome {
    int32_t status = 0;
    int32_t result = 99;
    int64_t mark_begin = -1, mark_end = -1;
    uint8_t flags = 0;
};

class PatternMachine : public adu_test::StringTest {
protected:
    // Frees every table ducet loaded and drops the directory variable. It also resets the step
    // limit with (0, 0), so TooComplex's limit does not reach later tests, before the base
    // teardown.
    void TearDown() override
    {
        for (UnicodeCollationTable *t : tables_) aduucolterm(&t);
        unsetenv("QX_COLLATION_DIR");
        adu_pat_test_step_limit(0, 0);
        adu_test::StringTest::TearDown();
    }
    // Loads the "ducet" table from the build's collation directory and installs it in the control
    // block. The table is recorded so TearDown can free it.
    void ducet()
    {
        setenv("QX_COLLATION_DIR", KPLOAD_COLLATION_BUILD_DIR, 1);
        UnicodeCollationTable *t = nullptr;
        ASSERT_EQ(aduucolinit("ducet", &t, nullptr), 0);
        tables_.push_back(t);
        cb_.unicode_collation = t;
    }
    // Runs a program over a value with the machine of the kind (0 or 1).
    Outcome run(std::vector<uint8_t> prog, DataValue *value, uint32_t kind)
    {
        // The program vector is taken by value, so each call starts from the caller's bytes
        // untouched. Callers such as EndLiteralSkipsSegments reuse one compiled program.
        SEA_CTX sea;
        adu_pat_sea_init(&sea, reinterpret_cast<CompiledPattern *>(prog.data()));
        sea.exec_kind = kind;
        PatternDataArea da;
        Outcome o;
        // Steps run in order and stop at the first nonzero status. Either way, the data area is
        // terminated and the pattern freed below.
        o.status = adu_patda_init(&cb_, value, &sea, &da);
        if (o.status == 0) o.status = adu_patcomp_set_pats(&sea);
        // exec_kind 1 selects the UTF-8 machine; every other kind goes to the general one.
        if (o.status == 0)
            o.status = kind == 1 ? adu_pat_execute_utf8(&sea, &da, &o.result)
                                 : adu_pat_execute(&sea, &da, &o.result);
        // Marks are converted to offsets from the start of the current segment only after a match
        // with a begin mark. mark_end becomes -1 when no end mark was set.
        if (o.status == 0 && o.result == 0 && sea.mark_begin) {
            o.mark_begin = sea.mark_begin - sea.seg_start;
            o.mark_end = sea.mark_end ? sea.mark_end - sea.seg_start : -1;
        }
        o.flags = sea.flags;
        adu_patda_term(&da);
        adu_patcomp_free(&sea);
        return o;
    }
    // Compiles text (LIKE unless flags say otherwise) in the current
    // character set.
    std::vector<uint8_t> compile(const std::string &text, uint32_t flags = 0)
    {
        // The first word is set to the buffer's size in 16-bit units before compiling. It is read
        // back afterwards as the program's size, so 2 * buf[0] bytes are returned.
        std::vector<uint16_t> buf(400, 0);
        buf[0] = 400;
        SEA_CTX sea{};
        sea.pattern = reinterpret_cast<CompiledPattern *>(buf.data());
        adu_test::Value pat = adu_test::varying(ADU_DT_VARCHAR, text);
        EXPECT_EQ(adu_patcomp_like(&cb_, pat.get(), nullptr, flags, &sea), 0) << text;
        adu_patcomp_free(&sea);
        const auto *b = reinterpret_cast<const uint8_t *>(buf.data());
        // The program is copied out of the local buffer before that buffer goes away.
        return std::vector<uint8_t>(b, b + 2 * buf[0]);
    }
    int32_t like(const std::string &pattern, const std::string &data, uint32_t kind,
                 uint32_t flags = 0)
    {
        // Result 0 means a match; the callers compare against 0 rather than using the sign.
        adu_test::Value v = adu_test::varying(ADU_DT_VARCHAR, data);
        const Outcome o = run(compile(pattern, flags), v.get(), kind);
        EXPECT_EQ(o.status, 0) << pattern;
        return o.result;
    }
    std::vector<UnicodeCollationTable *> tables_;
};

// Prints each byte as two uppercase hex digits and a space, so "ab" becomes "61 62 ". Failure
// messages and segment comparisons then show the exact bytes.
std::string hex(const std::string &s)
{
    std::string out;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    return out;
}

// Hand-built programs over one segment, single-byte installation.
TEST_F(PatternMachine, InstructionsOverOneSegment)
{
    charset("ISO88591");
    const std::string vowels = "aeiou";
    // result is 0 on a match and nonzero otherwise, with the exact value pinned per instruction.
    // FINAL with data left gives 1, a literal longer than the data gives -1, and an end literal
    // differing in its last byte gives 1.
    struct Case {
        const char *what;
        PatProg prog;
        const char *data;
        int32_t result;
    } cases[] = {
        {"a% at once", PatProg().data(PAT_LIT, "a").op(PAT_MATCH), "abc", 0},
        {"FINAL, data left", PatProg().data(PAT_LIT, "a").op(PAT_FINAL), "ab", 1},
        {"literal too long", PatProg().data(PAT_LIT, "abc").op(PAT_FINAL), "ab", -1},
        {"NOMATCH", PatProg().op(PAT_NOMATCH), "", 1},
        {"[a-c] b", PatProg().data(PAT_SET_1, "-ac").op(PAT_FINAL), "b", 0},
        {"[a-c] d", PatProg().data(PAT_SET_1, "-ac").op(PAT_FINAL), "d", -1},
        {"[a-c] `", PatProg().data(PAT_SET_1, "-ac").op(PAT_FINAL), "`", -1},
        {"NSET b", PatProg().op(PAT_NSET_1).num(9).num(3).raw("-az" + vowels).op(PAT_FINAL), "b",
         0},
        {"NSET e", PatProg().op(PAT_NSET_1).num(9).num(3).raw("-az" + vowels).op(PAT_FINAL), "e",
         -1},
        {"NSET ~", PatProg().op(PAT_NSET_1).num(9).num(3).raw("-az" + vowels).op(PAT_FINAL), "~",
         -1},
        {"NSET all but x: y", PatProg().op(PAT_NSET_1).num(2).num(0).raw("x").op(PAT_FINAL), "y",
         0},
        {"NSET all but x: x", PatProg().op(PAT_NSET_1).num(2).num(0).raw("x").op(PAT_FINAL), "x",
         -1},
        {"BSET G", PatProg().op(PAT_BSET_1).num(0x40).num(1).raw("\xFF").op(PAT_FINAL), "G", 0},
        {"BSET H", PatProg().op(PAT_BSET_1).num(0x40).num(1).raw("\xFF").op(PAT_FINAL), "H", -1},
        {"BSET ?", PatProg().op(PAT_BSET_1).num(0x40).num(1).raw("\xFF").op(PAT_FINAL), "?", -1},
        {"NBSET ?", PatProg().op(PAT_NBSET_1).num(0x40).num(1).raw("\xFF").op(PAT_FINAL), "?", 0},
        {"ENDLIT xyz", PatProg().data(PAT_ENDLIT, "xyz").op(PAT_FINAL), "abcdefgxyz", 0},
        {"ENDLIT xyw", PatProg().data(PAT_ENDLIT, "xyw").op(PAT_FINAL), "abcdefgxyz", 1},
        {"ENDLIT past 7", PatProg().op(PAT_ANY_N).num(8).data(PAT_ENDLIT, "xyz").op(PAT_FINAL),
         "abcdefgxyz", -1},
        {"ANY_1_W at end", PatProg().op(PAT_ANY_1_W).op(PAT_FINAL), "", -1},
        {"ANY_1_W then end", PatProg().op(PAT_ANY_1_W).op(PAT_FINAL), "ab", 0},
        {"ANY_N_M", PatProg().op(PAT_ANY_N_M).num(1).num(1).op(PAT_FINAL), "abc", 1},
        {"SET_N_W", PatProg().op(PAT_SET_N_W).num(2).num(3).raw("-ac").op(PAT_FINAL), "abca", 0},
        {"FNDLIT", PatProg().data(PAT_FNDLIT, "abc").op(PAT_MATCH), "xxababcx", 0},
        {"FNDLIT none", PatProg().data(PAT_FNDLIT, "abc").op(PAT_MATCH), "xxababx", -1},
        {"BOS, EOS", PatProg().op(PAT_BOS).op(PAT_ANY_1).op(PAT_EOS).op(PAT_FINAL), "a", 0},
        {"EOS fails", PatProg().op(PAT_EOS).op(PAT_MATCH), "a", -1},
    };
    // Every case runs on the general machine (kind 0) over an ordinary varchar, so there is one
    // segment and no service calls.
    for (Case &c : cases) {
        adu_test::Value v = adu_test::varying(ADU_DT_VARCHAR, c.data);
        const Outcome o = run(c.prog.bytes(), v.get(), 0);
        EXPECT_EQ(o.status, 0) << c.what;
        EXPECT_EQ(o.result, c.result) << c.what;
    }
}

TEST_F(PatternMachine, GreedyMarksAndAlternatives)
{
    charset("ISO88591");
    // The longer choices run first after each exchange.
    PatProg marks;
    // ANY_0_W takes as much as it can before giving back. Over "abab" the end mark falls after the
    // last b, giving marks 0 and 4.
    marks.op(PAT_BEGMARK).op(PAT_ANY_0_W).data(PAT_LIT, "b").op(PAT_ENDMARK).op(PAT_FINAL);
    adu_test::Value v = adu_test::varying(ADU_DT_VARCHAR, "abab");
    Outcome o = run(marks.bytes(), v.get(), 0);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.mark_begin, 0);
    EXPECT_EQ(o.mark_end, 4);
    // Marks of an end literal.
    PatProg end;
    // ENDLITBM marks the bytes the end literal matched: the final "ab" of "abab", at 2 to 4.
    end.op(PAT_ANY_0_W).data(PAT_ENDLITBM, "ab").op(PAT_FINAL);
    o = run(end.bytes(), v.get(), 0);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.mark_begin, 2);
    EXPECT_EQ(o.mark_end, 4);
    // Two alternatives that both match: the one tried first gives the marks.
    PatProg two;
    two.alt().op(PAT_BEGMARK).data(PAT_LIT, "a").op(PAT_ENDMARK).op(PAT_MATCH);
    two.alt().op(PAT_BEGMARK).data(PAT_LIT, "ab").op(PAT_ENDMARK).op(PAT_MATCH);
    // Either end mark is accepted. The test fixes only that the marks come from one alternative,
    // with begin mark 0 and end mark after "a" or after "ab".
    o = run(two.bytes(), v.get(), 0);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.mark_begin, 0);
    EXPECT_TRUE(o.mark_end == 1 || o.mark_end == 2);
}

// Compiled LIKE and SIMILAR TO patterns in each installation.
TEST_F(PatternMachine, CompiledPatterns)
{
    struct Case {
        const char *pattern;
        uint32_t flags;
        const char *data;
        bool match;
    } cases[] = {
        {"%abc%", 0, "xxabcyy", true},
        {"%abc%", 0, "xxabyy", false},
        {"abc%", 0, "abcdef", true},
        {"abc%", 0, "abdef", false},
        {"a_c%", 0, "abcd", true},
        {"a_c%", 0, "acbd", false},
        {"%abc", 0, "ababc", true},
        {"%abc", 0, "abcab", false},
        {"a%b%c", 0, "axxbyyc", true},
        {"a%b%c", 0, "axxcyyb", false},
        {"[a-c]x", kSimilar, "bx", true},
        {"[a-c]x", kSimilar, "dx", false},
        {"[^a-c]x", kSimilar, "dx", true},
        {"[^a-c]x", kSimilar, "ax", false},
        {"[ax]y", kSimilar, "xy", true},
        {"[ax]y", kSimilar, "by", false},
        {"_", 0, "", false},
        {"%", 0, "", true},
        {"(ab)*c", kSimilar, "ababc", true},
        {"(ab)*c", kSimilar, "abac", false},
        {"a{2,3}", kSimilar, "aaa", true},
        {"a{2,3}", kSimilar, "aaaa", false},
        {"(a|b)+c", kSimilar, "abbac", true},
        {"(a|b)+c", kSimilar, "c", false},
        {"ABC", AD_PAT_WO_CASE, "aBc", true},
        {"a b", AD_PAT_BIGNORE, "ab  ", true},
    };
    // Patterns are recompiled under each installation character set, because compile uses the
    // current one, and then run on the general machine.
    for (const char *cs : adu_test::kCharsets) {
        charset(cs);
        for (const Case &c : cases)
            EXPECT_EQ(like(c.pattern, c.data, 0, c.flags) == 0, c.match)
                << cs << ": '" << c.data << "' LIKE '" << c.pattern << "'";
    }
}

// Folding that changes lengths keeps the end of the value where the end
// literal looks for it.
TEST_F(PatternMachine, FoldedLengthsAndEndLiterals)
{
    charset("UTF8");
    // Ignoring case in UTF-8 can change byte lengths. The DataArea case shows three 2-byte
    // characters folding to three 3-byte ones, 6 bytes becoming 9, yet the end literal must still
    // be found at the folded value's end.
    struct Case {
        const char *pattern;
        std::string data;
        uint32_t kind;
        bool match;
    } cases[] = {
        {"%b",
         "\xC8\xBA"
         "B",
         1, true},
        {"%\xE2\xB1\xA5", "ab\xC8\xBA", 1, true},
        {"%\xE2\xB1\xA5", "ab\xC8\xBA", 0, true},
        {"_b",
         "\xC8\xBA"
         "B",
         0, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(like(c.pattern, c.data, c.kind, AD_PAT_WO_CASE) == 0, c.match)
            << hex(c.data) << " ILIKE '" << c.pattern << "'";
}

// The three character models: comparison and length, never reading past
// either end.
TEST_F(PatternMachine, CharacterModels)
{
    using namespace adu_pat_machine;
    charset("GBK");
    // In GBK, cmp returns the difference of the first differing bytes. d1 against p1 gives 0x42 -
    // 0x41 = 1, and against p2 gives 0x8A - 0x8B = -1. A lead byte gives a length of 2.
    const uint8_t d1[] = {0x8A, 0x42}, p1[] = {0x8A, 0x41}, p2[] = {0x8B, 0x41};
    EXPECT_EQ(DoubleByteModel::cmp(d1, d1 + 2, p1, p1 + 2), 1);
    EXPECT_EQ(DoubleByteModel::cmp(d1, d1 + 2, p2, p2 + 2), -1);
    EXPECT_EQ(DoubleByteModel::len(d1), 2);
    // A lead byte cut by the end: the missing byte reads as 0.
    EXPECT_EQ(DoubleByteModel::cmp(d1, d1 + 1, p1, p1 + 2), -0x41);
    // The UTF-8 model also returns the difference of the first differing bytes. "a" against C3 A9
    // gives 0x61 - 0xC3, and a data character cut after two bytes gives 0 - 0xAC.
    struct U8 {
        std::string d, p;
        int32_t diff;
    } rows[] = {
        {"b", "a", 1},
        {"\xC3\xA9", "\xC3\xA8", 1},
        {"a", "\xC3\xA9", 0x61 - 0xC3},
        {"\xE2\x82\xAC", "\xE2\x82\xAC", 0},
        {"\xE2\x82", "\xE2\x82\xAC", -0xAC},  // cut data character
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", -1},
    };
    // The data and pattern ends are passed exactly, so a cut character can only read its missing
    // bytes as 0.
    for (const U8 &r : rows) {
        const auto *d = reinterpret_cast<const uint8_t *>(r.d.data());
        const auto *p = reinterpret_cast<const uint8_t *>(r.p.data());
        EXPECT_EQ(Utf8Model::cmp(d, d + r.d.size(), p, p + r.p.size()), r.diff) << hex(r.d);
    }
}

// The UTF-8 machine: characters by their lead byte, whatever the bytes.
TEST_F(PatternMachine, Utf8Machine)
{
    struct Case {
        const char *pattern;
        std::string data;
        bool match;
    } cases[] = {
        {"_", "\xC3\xA9", true},
        {"__", "\xC3\xA9", false},
        {"_\xC3\xA9", "a\xC3\xA9", true},
        {"%\xC3\xA9", "a\xC3\xA9", true},
        {"___", "abc", true},
        {"___", "a\xC3\xA9", false},
        {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},
        {"[\xC3\xA0-\xC3\xBF]", "\xC4\x80", false},
        {"[a\xC3\xA9]", "b", false},
        {"_", "\xE4", true},
        {"__", "a\xE4", true},
        {"_a", "\xE4", false},  // the cut character ends at the segment end
        {"_%a%", "\xE4", false},
        {"_[a-c]", "\xE4", false},
        {"_A", "\xC3\x41", false},
        {"_", "\xC3\x41", true},
        {"__", "\xA9\x41", true},
        {"%\xC2\xA9%", "\xC3\xC2\xA9", false},
        {"%\xC2\xA9%", "x\xC2\xA9", true},
        {"%abc%", "xxabc", true},
        {"[^a-z]", "\xC3\xA9", true},
    };
    // Programs are compiled under UTF8 in both rounds. They are then run on the UTF-8 machine
    // under UTF8 and under ISO88591, which shows the results do not depend on the installation.
    for (const char *cs : {"UTF8", "ISO88591"}) {
        charset("UTF8");
        std::vector<std::vector<uint8_t>> progs;
        for (const Case &c : cases) progs.push_back(compile(c.pattern, kSimilar));
        charset(cs);
        for (size_t i = 0; i < progs.size(); ++i) {
            adu_test::Value v = adu_test::varying(ADU_DT_VARCHAR, cases[i].data);
            const Outcome o = run(progs[i], v.get(), 1);
            EXPECT_EQ(o.result == 0, cases[i].match)
                << cs << ": " << hex(cases[i].data) << " LIKE '" << cases[i].pattern << "'";
        }
    }
}

// Large objects: segment by segment, stalls and the incremental search.
TEST_F(PatternMachine, Segments)
{
    charset("ISO88591");
    LobHost host;
    host.seg_length = 4;  // two bytes of data a segment
    // gets counts the GET calls each case needs with two data bytes per segment. "a%" over
    // "abcdef" decides on the first slice "ab", and "%abab%" over eight bytes reads all four
    // slices.
    struct Case {
        const char *what;
        PatProg prog;
        const char *data;
        int32_t result;
        int32_t gets;
    } cases[] = {
        {"a% fetches nothing more", PatProg().data(PAT_LIT, "a").op(PAT_MATCH), "abcdef", 0, 1},
        {"abc split after ab", PatProg().data(PAT_LIT, "abc").op(PAT_FINAL), "abc", 0, 2},
        {"FINAL stalls, then data", PatProg().data(PAT_LIT, "ab").op(PAT_FINAL), "abc", 1, 2},
        {"difference of a split literal", PatProg().data(PAT_LIT, "ab").op(PAT_FINAL), "ac", 1, 1},
        {"%aab% over aa|ab", PatProg().data(PAT_FNDLIT, "aab").op(PAT_MATCH), "aaab", 0, 2},
        {"%abab% border", PatProg().data(PAT_FNDLIT, "abab").op(PAT_MATCH), "abaababx", 0, 4},
        {"%xyz end literal", PatProg().data(PAT_ENDLIT, "xyz").op(PAT_FINAL), "abcdexyz", 0, 4},
        {"%xyz differs", PatProg().data(PAT_ENDLIT, "xyz").op(PAT_FINAL), "abcdexyw", 'w' - 'z', 4},
        {"ANY_N over segments", PatProg().op(PAT_ANY_N).num(5).op(PAT_FINAL), "abcde", 0, 3},
    };
    for (Case &c : cases) {
        // The log is cleared per case. host.add appends a new value each time, so earlier coupons
        // stay valid.
        host.log.clear();
        DataValue v = host.add(ADU_DT_LVCH, c.data);
        const Outcome o = run(c.prog.bytes(), &v, 0);
        EXPECT_EQ(o.status, 0) << c.what;
        EXPECT_EQ(o.result, c.result) << c.what;
        // The close count is 1 in every case, including those that stop before the last segment.
        EXPECT_EQ(host.count(PERIPH_GET), c.gets) << c.what;
        EXPECT_EQ(host.count(PERIPH_CLOSE), 1) << c.what;
    }
}

// Literals compared character by character across segments leave the
// difference of the first differing bytes.
TEST_F(PatternMachine, SplitMismatchValues)
{
    LobHost host;
    host.seg_length = 4;
    // The result is the first data byte minus the first pattern byte that differ, even when the
    // literal spans segments. 'a' against 0xC3 gives 97 - 195 = -98, and A9 against A8 gives 1.
    struct Case {
        std::string data, literal;
        int32_t result;
    } cases[] = {
        {"bxyz", "ax", 1},
        {"\xC3\xA9yz", "\xC3\xA8y", 1},
        {"axyz", "\xC3\xA9x", -98},
    };
    for (const Case &c : cases) {
        DataValue v = host.add(ADU_DT_LVCH, c.data);
        const Outcome o = run(PatProg().data(PAT_LIT, c.literal).op(PAT_MATCH).bytes(), &v, 1);
        EXPECT_EQ(o.result, c.result) << hex(c.data);
    }
}

// A UTF-8 segment ending inside a character: the rest waits for the next.
TEST_F(PatternMachine, SegmentsEndOnWholeCharacters)
{
    charset("UTF8");
    LobHost host;
    host.seg_length = 4;
    // Eight bytes in five characters. With two data bytes per segment, the first slice ends inside
    // the 2-byte character and the third inside the 3-byte one. So five underscores match and six
    // do not.
    const std::string value = "a\xC3\xA9"
                              "b\xE2\x82\xAC"
                              "c";  // aébc€c: 2-byte segments
    struct Case {
        const char *pattern;
        bool match;
    } cases[] = {
        {"%\xC3\xA9%", true},
        {"___%", true},
        {"_____", true},
        {"______", false},
        {"%\xE2\x82\xAC"
         "c",
         true},
        {"a\xC3\xA9"
         "b%",
         true},
    };
    // Each pattern is checked on the general machine (kind 0) and on the UTF-8 machine (kind 1),
    // each time over a new copy of the value.
    for (uint32_t kind : {0u, 1u})
        for (const Case &c : cases) {
            DataValue v = host.add(ADU_DT_LVCH, value);
            const Outcome o = run(compile(c.pattern), &v, kind);
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(o.result == 0, c.match) << kind << " " << c.pattern;
        }
}

TEST_F(PatternMachine, EndLiteralSkipsSegments)
{
    charset("ISO88591");
    LobHost host;
    host.seg_length = 2002;
    // With 2000 data bytes per segment, the 20000-byte value's literal starts at byte 19997. 19997
    // div 2000 = 9 segments are skipped, so the first fetch is positioned at segment 10, offset
    // 18000. The 5000-byte value is read from its start with no positioning.
    struct Case {
        size_t length;
        int32_t first_segment;  // 0: no skip
        int64_t seg_offset;
    } cases[] = {{20000, 10, 18000}, {5000, 0, 0}};
    const std::vector<uint8_t> prog = compile("%xyz");
    for (const Case &c : cases) {
        host.log.clear();
        // The filler is length - 3 bytes, so the value ends with the literal and is exactly length
        // bytes long.
        DataValue v = host.add(ADU_DT_LVCH, std::string(c.length - 3, 'q') + "xyz");
        SEA_CTX sea;
        std::vector<uint8_t> p = prog;
        adu_pat_sea_init(&sea, reinterpret_cast<CompiledPattern *>(p.data()));
        PatternDataArea da;
        ASSERT_EQ(adu_patda_init(&cb_, &v, &sea, &da), 0);
        // Only the first fetch is driven by hand, so the offset and the GET that produced it can
        // be inspected before the full run below.
        ASSERT_EQ(adu_patda_get(&da), 0);
        EXPECT_EQ(da.seg_offset, c.seg_offset);
        const LobHost::Call &get = host.log.back();
        EXPECT_EQ(get.op, PERIPH_GET);
        // The first-segment entry tells whether the last logged call had to be positioned; with 0,
        // the flag must be absent.
        EXPECT_EQ((get.flags & PERIPH_SEQ_POSITIONED) != 0, c.first_segment != 0);
        if (c.first_segment) {
            EXPECT_EQ(get.seg_number, c.first_segment);
        }
        adu_patda_term(&da);
        // And the whole search matches.
        const Outcome o = run(prog, &v, 0);
        // The full search runs on a new data area over the same coupon and must still find the
        // literal at the end.
        EXPECT_EQ(o.result, 0) << c.length;
    }
}

// ADU_pat_seg_sz sets the segments delivered, and the end-literal rule and
// the skip follow it.
TEST_F(PatternMachine, SegmentSizeTunable)
{
    charset("ISO88591");
    LobHost host;
    host.seg_length = 2002;
    // The tunable is global, so its value is saved here and restored at the end of the test.
    const int32_t saved = ADU_pat_seg_sz.load();
    ADU_pat_seg_sz.store(16);  // 14 bytes of data a segment
    DataValue v = host.add(ADU_DT_LVCH, std::string(97, 'q') + "xyz");
    // The host still announces 2002; the 14-byte slices that follow come from the tunable.
    const Outcome o = run(compile("%xyz"), &v, 0);
    EXPECT_EQ(o.result, 0);
    // (100 - 3) div 14 = 6 segments skipped; the literal starts in the
    // seventh and ends in the eighth.
    EXPECT_EQ(host.count(PERIPH_GET), 2);
    for (const LobHost::Call &c : host.log)
        if (c.op == PERIPH_GET) {
            EXPECT_TRUE(c.flags & PERIPH_SEQ_POSITIONED);
            EXPECT_EQ(c.seg_number, 7);
            break;
        }
    host.log.clear();
    // The same 100 bytes under a pattern whose end is not a plain literal. Here the count shows
    // every slice being read, with no skip.
    const Outcome scan = run(compile("%q_yz"), &v, 0);
    EXPECT_EQ(scan.result, 0);
    EXPECT_EQ(host.count(PERIPH_GET), 8);  // 100 bytes in segments of 14
    // Reached even when an EXPECT above fails, because EXPECT does not leave the test.
    ADU_pat_seg_sz.store(saved);
}

// Reference lengths that disagree with the bytes delivered never move an
// end literal outside the segment.
TEST_F(PatternMachine, EndLiteralInsideTheSegment)
{
    charset("ISO88591");
    LobHost host;
    host.seg_length = 2002;
    // Every claimed length, larger or smaller than the five delivered bytes, leaves status 0 and
    // result -1.
    for (int64_t claimed : {10, 2, 4000}) {
        DataValue v = host.add(ADU_DT_LVCH, "abxyz", claimed);
        const Outcome o = run(PatProg().data(PAT_ENDLIT, "xyz").op(PAT_FINAL).bytes(), &v, 0);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.result, -1) << claimed;
    }
}

TEST_F(PatternMachine, MarksAcrossSegmentsAreDropped)
{
    charset("ISO88591");
    LobHost host;
    host.seg_length = 4;
    PatProg prog;
    // The begin mark is at byte 0, but ANY_N of 3 ends in the second 2-byte slice, so the marks
    // span two segments.
    prog.op(PAT_BEGMARK).op(PAT_ANY_N).num(3).op(PAT_ENDMARK).op(PAT_MATCH);
    DataValue v = host.add(ADU_DT_LVCH, "abcd");
    const Outcome o = run(prog.bytes(), &v, 0);
    EXPECT_EQ(o.result, 0);
    EXPECT_TRUE(o.flags & SEA_MARK_LOST);
    // run reads marks only when sea.mark_begin is set, so -1 here means no begin mark was kept.
    EXPECT_EQ(o.mark_begin, -1);
    // One segment: the marks stand.
    adu_test::Value w = adu_test::varying(ADU_DT_VARCHAR, "abcd");
    const Outcome one = run(prog.bytes(), w.get(), 0);
    EXPECT_FALSE(one.flags & SEA_MARK_LOST);
    EXPECT_EQ(one.mark_end, 3);
}

TEST_F(PatternMachine, TooComplex)
{
    charset("ISO88591");
    // The limit is reset by TearDown, so only this test runs under it.
    adu_pat_test_step_limit(200000, 100);
    const Outcome o = [&] {
        adu_test::Value v = adu_test::varying(ADU_DT_VARCHAR, std::string(60, 'a'));
        // In (a|a)*b, each of the 60 a's can match either branch, and with no b the machine keeps
        // trying the choices.
        return run(compile("(a|a)*b", kSimilar), v.get(), 0);
    }();
    // Hitting the limit is not an error status: the result is no match, and SEA_TOO_COMPLEX is set
    // in the flags.
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.result, 0);
    EXPECT_TRUE(o.flags & SEA_TOO_COMPLEX);
}

// The data area: what a fetch delivers.
TEST_F(PatternMachine, DataArea)
{
    // Each case fixes what the first fetch delivers under the program's flags and execution kind,
    // and the value length the data area reports. "a b " drops to "ab" of length 2, and the UTF-8
    // growth case goes from 6 bytes to 9.
    struct Case {
        const char *what;
        const char *charset;
        adu_test::Value value;
        uint16_t flags;
        uint32_t kind;
        std::string segment;
        int64_t value_len;
    } cases[] = {
        {"blanks dropped", "ISO88591", adu_test::fixed(ADU_DT_C, "a b "), AD_PAT_BIGNORE, 0, "ab",
         2},
        {"lower case", "ISO88591", adu_test::fixed(ADU_DT_CHAR, "AbC\xC9"), AD_PAT_WO_CASE, 0,
         "abc\xE9", 4},
        {"UTF-8 growth", "UTF8", adu_test::varying(ADU_DT_VARCHAR, "\xC8\xBA\xC8\xBA\xC8\xBA"),
         AD_PAT_WO_CASE, 1, "\xE2\xB1\xA5\xE2\xB1\xA5\xE2\xB1\xA5", 9},
        {"UTF-8 data, 8-bit installation", "ISO88591",
         adu_test::varying(ADU_DT_VARCHAR, "A\xC3\x89 B"), AD_PAT_WO_CASE | AD_PAT_BIGNORE, 1,
         "a\xC3\xA9"
         "b",
         4},
        {"double-byte blank", "GBK",
         adu_test::varying(ADU_DT_VARCHAR, "a\xA1\xA1"
                                           "B\x8A\x41"),
         AD_PAT_WO_CASE | AD_PAT_BIGNORE, 0, "ab\x8A\x41", 4},
        {"trailing blanks in place", "ISO88591", adu_test::fixed(ADU_DT_CHAR, "ab  "),
         AD_PAT_BIGNORE, 4, "ab", 2},
    };
    for (Case &c : cases) {
        charset(c.charset);
        // The case's flags go into the program built by PatProg, which is where the data area
        // reads them.
        std::vector<uint8_t> prog = PatProg(c.flags).op(PAT_MATCH).bytes();
        SEA_CTX sea;
        adu_pat_sea_init(&sea, reinterpret_cast<CompiledPattern *>(prog.data()));
        sea.exec_kind = c.kind;
        PatternDataArea da;
        ASSERT_EQ(adu_patda_init(&cb_, c.value.get(), &sea, &da), 0) << c.what;
        ASSERT_EQ(adu_patda_get(&da), 0) << c.what;
        EXPECT_EQ(hex(std::string(reinterpret_cast<char *>(sea.seg_start),
                                  static_cast<size_t>(sea.seg_end - sea.seg_start))),
                  hex(c.segment))
            << c.what;
        EXPECT_EQ(da.value_len, c.value_len) << c.what;
        // A value that fits in one fetch is both the first and the last segment.
        EXPECT_EQ(sea.flags & (SEA_FIRST_SEG | SEA_LAST_SEG), SEA_FIRST_SEG | SEA_LAST_SEG);
        // A second fetch asks beyond the last segment.
        EXPECT_EQ(adu_patda_get(&da), 9) << c.what;
        // The error code set by that refusal is checked as well as the status.
        EXPECT_EQ(cb_.err_block.err_code, 0x29999);
        adu_patda_term(&da);
    }
}

TEST_F(PatternMachine, DataAreaPlacesAndFailures)
{
    std::vector<uint8_t> prog = PatProg().op(PAT_MATCH).bytes();
    SEA_CTX sea;
    PatternDataArea da;
    // A varchar under a plain pattern is used where it lies.
    adu_test::Value v = adu_test::varying(ADU_DT_VARCHAR, "abc");
    // A plain program over a varchar needs no changes to the data, so the segment is the value's
    // own bytes. It starts after the 2-byte count and spans the 3 bytes of "abc", from +2 to +5.
    adu_pat_sea_init(&sea, reinterpret_cast<CompiledPattern *>(prog.data()));
    ASSERT_EQ(adu_patda_init(&cb_, v.get(), &sea, &da), 0);
    ASSERT_EQ(adu_patda_get(&da), 0);
    EXPECT_EQ(sea.seg_start, v.bytes.data() + 2);
    EXPECT_EQ(sea.seg_end, v.bytes.data() + 5);
    EXPECT_EQ(adu_patda_term(&da), 0);
    // An unsupported type.
    adu_test::Value n = adu_test::fixed(ADU_DT_INTEGER, std::string(4, '\0'));
    adu_pat_sea_init(&sea, reinterpret_cast<CompiledPattern *>(prog.data()));
    // An integer value is refused at init. Terminating afterwards still returns 0.
    EXPECT_EQ(adu_patda_init(&cb_, n.get(), &sea, &da), 9);
    EXPECT_EQ(cb_.err_block.err_code, 0x29999);
    EXPECT_EQ(adu_patda_term(&da), 0);
    // An empty long varchar: the first fetch calls no service.
    {
        LobHost host;
        DataValue e = host.add(ADU_DT_LVCH, "");
        adu_pat_sea_init(&sea, reinterpret_cast<CompiledPattern *>(prog.data()));
        ASSERT_EQ(adu_patda_init(&cb_, &e, &sea, &da), 0);
        ASSERT_EQ(adu_patda_get(&da), 0);
        // An empty large object yields an empty segment already flagged last. No GET is made, and
        // term sends no CLOSE.
        EXPECT_EQ(sea.seg_start, sea.seg_end);
        EXPECT_TRUE(sea.flags & SEA_LAST_SEG);
        EXPECT_EQ(host.count(PERIPH_GET), 0);
        EXPECT_EQ(adu_patda_term(&da), 0);
        EXPECT_EQ(host.count(PERIPH_CLOSE), 0);
    }
    // A locator is redeemed through its routine (the type it stands for is
    // a large object); one the host cannot resolve is refused.
    {
        LobHost host;
        adu_test::Value loc = adu_test::fixed(36, std::string(4, '\1'));
        adu_pat_sea_init(&sea, reinterpret_cast<CompiledPattern *>(prog.data()));
        cb_.err_block.err_code = 0;
        // serve answers 5 to any operation other than info, get and close, the status init returns
        // here. The error code the refusal leaves is checked too.
        EXPECT_EQ(adu_patda_init(&cb_, loc.get(), &sea, &da), 5);
        EXPECT_EQ(cb_.err_block.err_code, 0x22094);
        // The area's own information request (a read sequence) never came.
        for (const LobHost::Call &c : host.log) EXPECT_FALSE(c.flags & PERIPH_SEQ_FIRST);
        EXPECT_EQ(adu_patda_term(&da), 0);
    }
    // No large-object service.
    {
        LobHost host;
        DataValue e = host.add(ADU_DT_LVCH, "abc");
        // Installed after the host's constructor, so the destructor still puts back the saved
        // hook.
        Adf_globs->host_functions->peripheral = nullptr;
        adu_pat_sea_init(&sea, reinterpret_cast<CompiledPattern *>(prog.data()));
        EXPECT_EQ(adu_patda_init(&cb_, &e, &sea, &da), 9);
        EXPECT_EQ(cb_.err_block.err_code, 0x29998);
        EXPECT_EQ(adu_patda_term(&da), 0);
    }
}

TEST_F(PatternMachine, NormalisedUnicodeData)
{
    ducet();
    std::vector<uint8_t> prog = PatProg().op(PAT_MATCH).bytes();
    // kind 4 drops only trailing blanks ("a b  " becomes "a b"), while kind 3 with blank removal
    // drops inner blanks too. normal_form 0 composes e with U+0301 into U+00E9, and form 1 leaves
    // the pair.
    struct Case {
        int16_t normal_form;
        uint16_t flags;
        uint32_t kind;
        std::u16string in, out;
        bool nchar = false;
    } cases[] = {
        {1, AD_PAT_BIGNORE, 4, u"a b  ", u"a b", true},
        {0, 0, 4, u"e\u0301x", u"\u00E9x"},
        {1, 0, 4, u"e\u0301x", u"e\u0301x"},
        {0, AD_PAT_WO_CASE, 3, u"E\u0301X", u"\u00E9x"},
        {1, AD_PAT_WO_CASE, 3, std::u16string(63, u'x') + u"A\u0300",
         std::u16string(63, u'x') + u"\u00E0"},
        {1, AD_PAT_WO_CASE | AD_PAT_BIGNORE, 3, u"A\u0300 \u03A3", u"\u00E0\u03C3"},
    };
    for (const Case &c : cases) {
        cb_.normal_form = c.normal_form;
        adu_test::Value v = c.nchar ? adu_test::fixed(ADU_DT_NCHAR, adu_test::utf16(c.in))
                                    : adu_test::nvarchar(c.in);
        SEA_CTX sea;
        adu_pat_sea_init(&sea, reinterpret_cast<CompiledPattern *>(prog.data()));
        // One program is shared by every case. Each case writes its flags into bytes 4 and 5 after
        // the context is set up and before the data area reads them.
        std::memcpy(reinterpret_cast<uint8_t *>(prog.data()) + 4, &c.flags, 2);
        sea.exec_kind = c.kind;
        PatternDataArea da;
        ASSERT_EQ(adu_patda_init(&cb_, v.get(), &sea, &da), 0);
        ASSERT_EQ(adu_patda_get(&da), 0);
        EXPECT_EQ(hex(std::string(reinterpret_cast<char *>(sea.seg_start),
                                  static_cast<size_t>(sea.seg_end - sea.seg_start))),
                  hex(adu_test::utf16(c.out)));
        adu_patda_term(&da);
    }
    // Leaves normal form 1 in the control block after the loop, whatever the last case set.
    cb_.normal_form = 1;
}

TEST_F(PatternMachine, Ucs2CaseRoutines)
{
    ducet();
    const UnicodeCollationTable *t = cb_.unicode_collation;
    struct Case {
        std::u16string in;
        int which;  // 0 lower, 1 upper
        std::u16string out;
        size_t consumed;
    } cases[] = {
        {u"\u03A3", 0, u"\u03C3", 1},   {u"\u03C3", 1, u"\u03A3", 1}, {u"A\u0300", 0, u"\u00E0", 2},
        {u"a\u0300b", 1, u"\u00C0", 2}, {u"1", 0, u"1", 1},
    };
    for (const Case &c : cases) {
        // Each call handles one character. It advances src past the units read and dst past the
        // units written, so a letter with a combining grave is read as 2 units and written as 1
        // composed unit.
        const uint16_t *src = reinterpret_cast<const uint16_t *>(c.in.data());
        const uint16_t *begin = src;
        uint16_t out[8] = {};
        uint16_t *dst = out;
        if (c.which == 0)
            adu_patda_ucs2_lower_1(t, &src, src + c.in.size(), &dst);
        else
            adu_patda_ucs2_upper_1(t, &src, src + c.in.size(), &dst);
        EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(out), dst - out), c.out);
        EXPECT_EQ(static_cast<size_t>(src - begin), c.consumed);
    }
    // The case variants merged into two key buffers.
    const char16_t in[] = u"a";
    const uint16_t *src = reinterpret_cast<const uint16_t *>(in);
    uint16_t lo[2] = {0xFFFF, 0xFFFF}, hi[2] = {0, 0};
    uint16_t *lp = lo, *hp = hi;
    // The lower-key buffer receives 'A' (0x41) and the upper-key buffer 'a' (0x61), the smaller
    // and larger case forms. Each buffer pointer advances by one unit.
    adu_patda_ucs2_minmax_1(t, &src, src + 1, &lp, &hp);
    EXPECT_EQ(lo[0], u'A');
    EXPECT_EQ(hi[0], u'a');
    EXPECT_EQ(lp - lo, 1);
    EXPECT_EQ(hp - hi, 1);
}

TEST_F(PatternMachine, CollationElementRoutines)
{
    for (uint16_t w = 0; w < 40; ++w) {
        // Expected fold for weights 0 to 39: 8 to 12 map to 2 to 6, 20, 21 and 28 map to 29, and
        // every other weight is unchanged.
        const uint16_t want = w >= 8 && w <= 12 ? w - 6 : (w == 20 || w == 21 || w == 28) ? 29 : w;
        EXPECT_EQ(CEcaseFold(w), want) << w;
    }
    charset("UTF8");
    cb_.unicode_collation = nullptr;  // implicit elements only
    std::vector<uint8_t> prog = PatProg().op(PAT_MATCH).bytes();
    adu_test::Value v = adu_test::varying(ADU_DT_UTF8, "x");
    SEA_CTX sea;
    adu_pat_sea_init(&sea, reinterpret_cast<CompiledPattern *>(prog.data()));
    sea.exec_kind = 4;
    PatternDataArea da;
    ASSERT_EQ(adu_patda_init(&cb_, v.get(), &sea, &da), 0);
    // With UTF-8 data under kind 4, the data area picks the collation-element routine as its
    // character comparison.
    EXPECT_EQ(da.char_cmp, adu_pat_cmpCE_utf8ch);
    // Elements are triples of weights, compared level 1 first. moved counts the 16-bit units the
    // element cursor advanced: 3 per matched triple and 0 on a mismatch. A group starts with its
    // count, so a group of two triples spans 7 units. length is the byte length of the data
    // character.
    struct Case {
        const char *what;
        std::string data;
        std::vector<uint16_t> elements;
        bool group;
        uint32_t flags;
        int32_t result, length;
        size_t moved;  // units the element position moved
    } cases[] = {
        {"implicit equal", "a", {0x61, 1, 1}, false, 0, 0, 1, 3},
        {"implicit level 2", "a", {0x61, 0, 1}, false, 0, 1, 1, 0},
        {"diacritics off", "a", {0x61, 0, 1}, false, AD_PAT_DIACRIT_OFF, 0, 1, 3},
        {"level 1 first", "a", {0x62, 1, 1}, false, 0, -1, 1, 0},
        {"blank ignored", " ", {0x61, 1, 1}, false, AD_PAT_BIGNORE, 0, 1, 0},
        {"nothing left", "a", {}, false, 0, 1, 1, 0},
        {"group of two", "a", {2, 0x61, 1, 1, 0x62, 1, 1}, true, 0, -1, 1, 7},
        {"group of one", "\xE2\x82\xAC", {0x20AC, 1, 1}, true, 0, 0, 3, 3},
        {"above U+FFFF", "\xF0\x9F\x98\x80", {0xD83D, 1, 1, 0xDE00, 1, 1}, false, 0, 0, 4, 6},
        {"unreadable byte", "\xFF", {0xFFFD, 1, 1}, false, 0, 0, 1, 3},
        {"e acute against the euro", "\xC3\xA9", {0x20AC, 1, 1}, false, 0, -1, 2, 0},
    };
    for (const Case &c : cases) {
        const auto *p = reinterpret_cast<const uint8_t *>(c.data.data());
        // Only the segment end is set, so the routine stops at the end of each case's data.
        sea.seg_end = const_cast<uint8_t *>(p) + c.data.size();
        std::vector<uint16_t> e = c.elements;
        // A 0 terminates the element list. Single-character cases also pass the end pointer just
        // before it, while groups pass nullptr.
        e.push_back(0);
        const uint16_t *pos = e.data();
        int32_t length = 0;
        // The flags are repeated in the upper 16 bits; results are reduced to their sign for
        // comparison.
        const int32_t r = adu_pat_cmpCE_utf8ch(&da, p, &length, &pos,
                                               c.group ? nullptr : e.data() + c.elements.size(),
                                               c.flags | (c.flags << 16));
        EXPECT_EQ(r < 0 ? -1 : r > 0 ? 1 : 0, c.result) << c.what;
        EXPECT_EQ(length, c.length) << c.what;
        EXPECT_EQ(static_cast<size_t>(pos - e.data()), c.moved) << c.what;
        // The measure form.
        EXPECT_EQ(adu_pat_cmpCE_utf8ch(&da, p, &length, nullptr, nullptr, 0), 0);
        // With no element cursor, the call only measures. It returns 0 and sets length to the data
        // character's byte length, for example 3 for a 3-byte character.
        EXPECT_EQ(length, c.length) << c.what;
    }
    adu_patda_term(&da);
}

TEST_F(PatternMachine, CollationElementsWithTable)
{
    ducet();
    const UnicodeCollationTable *t = cb_.unicode_collation;
    // The three weights of the pattern character, straight from its table entry, form the element
    // triple compared against.
    auto own = [&](char16_t u) {
        const UnicodeCharEntry &e = t->entries[u];
        return std::vector<uint16_t>{static_cast<uint16_t>(e.uc_weight[0]),
                                     static_cast<uint16_t>(e.uc_weight[1]),
                                     static_cast<uint16_t>(e.uc_weight[2])};
    };
    // Zeroed apart from the control block; the routine is called with no data area set up by init.
    PatternDataArea da{};
    da.adf_cb = &cb_;
    struct Case {
        char16_t data;
        char16_t pattern;
        uint32_t flags;
        bool equal;
    } cases[] = {
        {u'A', u'a', AD_PAT_WO_CASE, true},
        {u'A', u'a', 0, false},
        {u'\u00E9', u'e', AD_PAT_DIACRIT_OFF, true},
        {u'\u00E9', u'e', 0, false},
        {u'b', u'a', 0, false},
    };
    for (const Case &c : cases) {
        std::vector<uint16_t> e = own(c.pattern);
        // A character with an expansion: its base weights, then its marks'.
        const UnicodeCharEntry &pe = t->entries[c.pattern];
        ASSERT_TRUE(pe.uc_flags & ADU_UC_WEIGHTS);
        // The UTF-16 unit is laid out low byte first. The routine reports a length of 2 bytes for
        // it.
        const uint8_t unit[2] = {static_cast<uint8_t>(c.data & 0xFF),
                                 static_cast<uint8_t>(c.data >> 8)};
        const uint16_t *pos = e.data();
        int32_t length = 0;
        const int32_t r = adu_pat_cmpCE_unich(&da, unit, &length, &pos, e.data() + e.size(),
                                              c.flags | (c.flags << 16));
        // Case differences compare equal only with AD_PAT_WO_CASE, and diacritic differences only
        // with AD_PAT_DIACRIT_OFF. 'b' against 'a' differs either way.
        EXPECT_EQ(r == 0, c.equal) << static_cast<int>(c.data) << " " << c.flags;
        EXPECT_EQ(length, 2);
    }
}

}  // namespace
