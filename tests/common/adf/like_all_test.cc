// The LIKE and SUBSTRING SIMILAR entries: the choice of machine by the
// operands' types and collations, the conversion of one operand, compiled
// pattern values, the legacy cross-check and its trace lines, the marked
// substring, and the compilation of pattern values.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "adgstartup.h"
#include "aducol.h"
#include "cm.h"
#include "adupat.h"
#include "adustr.h"
#include "aduucol.h"
#include "me.h"
#include "string_fixture.h"
#include "tr.h"

namespace {

using adu_test::fixed;
using adu_test::nvarchar;
using adu_test::Value;
using adu_test::varying;

// Puts mode 4 into the pattern-mode field of the flags; the cases below use it for SIMILAR TO,
// just as they use mode 3 for CONTAINING.
constexpr uint32_t kSimilar = 4u << AD_PAT_MODE_SHIFT;
// Tells the entries that an escape operand is passed; every case that sets it also passes a
// non-null escape value.
constexpr uint32_t kEscape = AD_PAT_HAS_ESCAPE;

// Only the descriptor's collation id is replaced; the data bytes and the type stay as they were.
Value with_collation(Value v, int16_t collation)
{
    v.dv.db_collation = collation;
    return v;
}

// A nullable copy of a value: the indicator byte appended.
Value nullable(const Value &v, bool is_null)
{
    // The indicator goes after the data: 1 marks NULL and 0 marks a present value, the same bit
    // that the substring helper below tests on its result.
    Value n = v;
    n.bytes.push_back(is_null ? 1 : 0);
    // push_back may reallocate the byte buffer, so the descriptor is pointed at the buffer again
    // after the append.
    n.dv.db_data = n.bytes.data();
    n.dv.db_length += 1;
    // The negated type id is the nullable form, which is also how the substring helper asks for a
    // nullable result.
    n.dv.db_datatype = static_cast<int16_t>(-n.dv.db_datatype);
    return n;
}

// Identity weights for every byte.
struct WeightTable {
    // The table lives in zeroed raw memory, so every field the constructor doesn't set reads as
    // zero.
    std::vector<unsigned char> mem = std::vector<unsigned char>(1024, 0);
    WeightTable()
    {
        ByteCollationTable *t = table();
        // Weight i for byte i, so the collation order is the byte order and no two bytes weigh the
        // same.
        for (int i = 0; i < 256; ++i) t->bct_weights[i] = static_cast<int16_t>(i);
        // Only the magic is stamped; unlike the sixteen-times table of the legacy tests, bct_count
        // is left at the zero the buffer starts with.
        t->bct_magic = static_cast<int16_t>(BYTE_COLLATION_MAGIC);
    }
    ByteCollationTable *table() { return reinterpret_cast<ByteCollationTable *>(mem.data()); }
};

// Trace sink registered in SetUp with ctx pointing at trace_, so every line written during a call
// piles up there until a test clears it.
void collect(void *ctx, const char *text, size_t length)
{
    static_cast<std::string *>(ctx)->append(text, length);
}

// A large-object service holding long varchar values in memory, handing
// them out in segments of the segment length it announces.
struct SegmentHost {
    // The length reported for PERIPH_INFO; each segment carries a 2-byte count before its data, so
    // a 2002-byte segment holds 2000 data bytes.
    int32_t seg_length = 2002;
    // A deque keeps references to earlier values valid as more are added, and serve() holds such a
    // reference while it copies.
    std::deque<std::string> values;
    // Entry i describes values[i]; the coupon's first word is that index.
    std::deque<PeripheralValue> coupons;
    // Read position per operation block, so several reads in progress keep separate places.
    std::map<const PeripheralOpBlock *, size_t> pos;
    // The peripheral hook that was installed before this host; the destructor puts it back.
    ADF_HOST_PERIPHERAL saved = nullptr;
    // entry() is a plain function pointer with no context argument, so it reaches its host through
    // this pointer, and only one host can be active at a time.
    static SegmentHost *current;
    SegmentHost()
    {
        saved = Adf_globs->host_functions->peripheral;
        // From here on, every peripheral request from the library comes to serve() until the
        // destructor runs.
        Adf_globs->host_functions->peripheral = &entry;
        current = this;
    }
    ~SegmentHost()
    {
        Adf_globs->host_functions->peripheral = saved;
        current = nullptr;
    }
    // Copying is deleted because a copy's destructor would restore the hook and clear current a
    // second time, under the feet of the original.
    SegmentHost(const SegmentHost &) = delete;
    SegmentHost &operator=(const SegmentHost &) = delete;
    Value add(const std::string &bytes)
    {
        values.push_back(bytes);
        PeripheralValue pv{};
        // The value's length and its index in values are all that serve() needs to find it again.
        pv.length_low = static_cast<uint32_t>(bytes.size());
        pv.coupon_words[0] = static_cast<uint32_t>(values.size() - 1);
        coupons.push_back(pv);
        // The returned value of type 22 holds only the coupon's bytes; the text itself stays in
        // the host.
        return fixed(22, std::string(reinterpret_cast<const char *>(&pv), sizeof pv));
    }
    // Trampoline from the C-style hook to the installed object.
    static int32_t entry(int32_t op, PeripheralOpBlock *b) { return current->serve(op, b); }
    int32_t serve(int32_t op, PeripheralOpBlock *b)
    {
        // Cleared on each call, so PERIPH_LAST_SEGMENT is seen only on the GET that reaches the
        // end of the value.
        b->host_error = 0;
        if (op == PERIPH_INFO) {
            // The segment length is announced through the segment type descriptor and is not
            // written anywhere else.
            b->segtype_dv->db_length = seg_length;
            return 0;
        }
        if (op == PERIPH_CLOSE) return 0;
        // Any operation other than INFO, CLOSE and GET gets a nonzero status.
        if (op != PERIPH_GET) return 5;
        PeripheralValue pv;
        // Copied out with memcpy because the coupon bytes in the value need not be aligned for the
        // structure.
        std::memcpy(&pv, b->value_dv->db_data, sizeof pv);
        // at() throws on an index that no add() handed out, so a damaged coupon fails the test
        // loudly.
        const std::string &v = values.at(pv.coupon_words[0]);
        // Room is the caller's segment length less the 2-byte count; with a 2002-byte segment,
        // 2000 bytes fit.
        const size_t room = static_cast<size_t>(b->segment_dv->db_length - 2);
        // A FIRST request restarts the value at its first byte.
        if (b->seq_flags & PERIPH_SEQ_FIRST) pos[b] = 0;
        if (b->seq_flags & PERIPH_SEQ_POSITIONED)
            pos[b] = static_cast<size_t>(b->seg_number - 1) * room;
        // operator[] creates a zero position for a block seen for the first time.
        size_t &p = pos[b];
        // The inner min keeps a position past the end from wrapping the unsigned subtraction. A
        // 3003-byte value with room 2000 gives 2000 bytes, then 1003 bytes, then the end.
        const size_t take = std::min(room, v.size() - std::min(p, v.size()));
        auto *d = static_cast<uint8_t *>(b->segment_dv->db_data);
        const uint16_t n = static_cast<uint16_t>(take);
        // The count is written in host byte order ahead of the data.
        std::memcpy(d, &n, 2);
        std::memcpy(d + 2, v.data() + p, take);
        p += take;
        // The last data travels together with the flag; an empty value yields one empty segment
        // that is already flagged as last.
        if (p >= v.size()) b->host_error = PERIPH_LAST_SEGMENT;
        return 0;
    }
};
SegmentHost *SegmentHost::current = nullptr;

class LikeAll : public adu_test::StringTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, because cb_ and block_ come from it.
        adu_test::StringTest::SetUp();
        // Set before aduucolinit is called, and unset in TearDown after the table is released.
        setenv("QX_COLLATION_DIR", KPLOAD_COLLATION_BUILD_DIR, 1);
        ASSERT_EQ(aduucolinit("ducet", &table_, nullptr), 0);
        cb_.unicode_collation = table_;
        cb_.normal_form = 1;
        // The message buffer lets failure() look through the error text for routine names.
        cb_.err_block.msg_buffer = msg_;
        cb_.err_block.msg_buffer_length = sizeof msg_;
        TRset_sink(collect, &trace_);
        // use_charset replaces the block's map, so the map in place at the start is kept for
        // TearDown.
        saved_map_ = block_->charset_map;
    }
    // The installation character set and its own map.
    void use_charset(const char *name)
    {
        charset(name);
        // The default map is rebuilt for the set just chosen, so conversions follow the
        // installation character set of the case.
        ASSERT_EQ(CM_setup_default_map(&block_->charset_map), OK);
    }
    void TearDown() override
    {
        // The sink is removed first, so nothing written during teardown lands in trace_.
        TRset_sink(nullptr, nullptr);
        block_->charset_map = saved_map_;
        // These settings are process-wide; if they were left set, later tests would run with
        // another legacy mode, segment size or step limit.
        ADU_pat_legacy = 0;
        ADU_pat_seg_sz = 0;
        adu_pat_test_step_limit(0, 0);
        cb_.unicode_collation = nullptr;
        cb_.byte_collation = nullptr;
        aduucolterm(&table_);
        unsetenv("QX_COLLATION_DIR");
        adu_test::StringTest::TearDown();
    }
    // The status as "0x..." with the routine named by a stand-in, or "ok".
    std::string failure(int32_t status)
    {
        // Zero status means success, and the error block is not read then.
        if (status == 0) return "ok";
        char s[16];
        std::snprintf(s, sizeof s, "0x%X", static_cast<unsigned>(cb_.err_block.err_code));
        std::string out = s;
        // Only msg_length bytes are taken; the buffer is not read as a terminated string.
        const std::string m(msg_, static_cast<size_t>(cb_.err_block.msg_length));
        // Each name found in the message is appended in this order, so an expectation such as
        // "0x29998 pat bad code" checks which routine reported the error.
        for (const char *name : {"adu_pat_execute_col", "adu_pat_execute_uniCE", "pat bad code"})
            if (m.find(name) != std::string::npos) out += std::string(" ") + name;
        return out;
    }
    // "0" match, "1" no match (any other result), or the failure.
    std::string like(Value data, Value pattern, uint32_t flags = 0, Value *escape = nullptr)
    {
        // 77 is a start value other than 0, so a successful call that stores no result reads as no
        // match.
        int32_t result = 77;
        const int32_t s = adu_like_all(&cb_, data.get(), pattern.get(),
                                       escape ? escape->get() : nullptr, flags, &result);
        // On failure the error is reported and the result is never looked at.
        if (s != 0) return failure(s);
        return result == 0 ? "0" : "1";
    }
    // A pattern value compiled from text (its bytes: word 0 x 2).
    Value comp(Value text, uint32_t flags = 0, bool uni = false, int32_t room = 400)
    {
        // The room is filled with 0xEE, so the bytes the compiler leaves alone stay recognisable;
        // the default 400 bytes is the size of the pattern value.
        Value out = fixed(ADU_DT_PATTERN_ID, std::string(static_cast<size_t>(room), '\xEE'));
        // uni picks the national-text compiler; the plain one refuses national text, as
        // CompilePatternValues shows.
        const int32_t s = uni ? adu_like_comp_uni(&cb_, text.get(), out.get(), nullptr, flags)
                              : adu_like_comp(&cb_, text.get(), out.get(), nullptr, flags);
        // EXPECT rather than ASSERT, because the helper has to return a value; a failed compile
        // still returns the filled buffer.
        EXPECT_EQ(s, 0) << failure(s);
        return out;
    }
    // Word i sits at byte offset 2i and is read by memcpy, so the alignment of the value doesn't
    // matter. The tests read word 0 as the program length in words, word 2 for case flags and word
    // 3 for hints.
    static uint16_t word(const Value &v, int i)
    {
        uint16_t w;
        std::memcpy(&w, v.bytes.data() + 2 * i, 2);
        return w;
    }
    // Used to damage or mark a compiled program in place before it is run.
    static void set_word(Value &v, int i, uint16_t w)
    {
        std::memcpy(v.bytes.data() + 2 * i, &w, 2);
    }

    UnicodeCollationTable *table_ = nullptr;
    void *saved_map_ = nullptr;
    char msg_[256] = {};
    std::string trace_;
};

// The machine each pair of operand types and collations runs.  The
// byte-collation and collation-element machines are reached through their
// stand-ins here, which name them.
TEST_F(LikeAll, MachineByOperands)
{
    // Needed only by the cases that set byte_collation; it must outlive the loop that points cb_
    // at it.
    WeightTable weights;
    const std::string e_acute = "\xC3\xA9";
    struct Case {
        const char *what;
        const char *charset;
        Value data, pattern;
        uint32_t flags;
        bool byte_collation;
        std::string want;
    } cases[] = {
        {"varchar, single-byte set: kind 0", "ISO88591", varying(21, "abc"), varying(21, "a%"), 0,
         false, "0"},
        {"the same with a byte collation table: kind 2", "ISO88591", varying(21, "abc"),
         varying(21, "a%"), 0, true, "0"},
        {"kind 2 tells a mismatch", "ISO88591", varying(21, "abc"), varying(21, "b%"), 0, true,
         "1"},
        {"kind 0 reads one byte for '_'", "ISO88591", varying(21, e_acute), varying(21, "_"), 0,
         false, "1"},
        {"UTF-8 collation: kind 1 reads one character", "ISO88591",
         with_collation(varying(21, e_acute), 7), varying(21, "_"), 0, false, "0"},
        {"UTF-8 installation: kind 1", "UTF8", varying(21, e_acute), varying(21, "_"), 0, false,
         "0"},
        {"type 47 is UTF-8 data", "GBK", varying(47, e_acute), varying(21, "_"), 0, false, "0"},
        {"nvarchar ucs_basic, varchar pattern: kind 3", "ISO88591",
         with_collation(nvarchar(u"abc"), 7), varying(21, "a%c"), 0, false, "0"},
        {"nvarchar ascii: kind 3", "UTF8", with_collation(nvarchar(u"abd"), 8), varying(21, "a%c"),
         0, false, "1"},
        {"nvarchar unicode: kind 4", "ISO88591", with_collation(nvarchar(u"abc"), 1),
         varying(21, "a%"), 0, false, "0"},
        {"kind 4 tells a mismatch", "ISO88591", with_collation(nvarchar(u"abc"), 1),
         varying(21, "b%"), 0, false, "1"},
        {"nvarchar ucs_basic without diacritics: kind 4", "UTF8",
         with_collation(nvarchar(u"abc"), 7), varying(21, "a%"), AD_PAT_DIACRIT_OFF, false, "0"},
        {"char without diacritics: kind 4", "ISO88591", fixed(20, "abc"), varying(21, "a%"),
         AD_PAT_DIACRIT_OFF, false, "0"},
        {"byte data: kind 0 even with a table", "ISO88591", fixed(23, "abc"), varying(21, "a%"), 0,
         false, "0"},
        {"varchar data, nvarchar ucs_basic pattern: data converted, kind 3", "ISO88591",
         varying(21, "abc"), with_collation(nvarchar(u"ab_"), 7), 0, false, "0"},
        {"latin-1 data converted by the installation's set", "ISO88591", varying(21, "\xE9t\xE9"),
         with_collation(nvarchar(u"\u00E9t_"), 7), 0, false, "0"},
        {"varchar data, nvarchar unicode pattern: kind 4", "UTF8", varying(21, "abc"),
         nvarchar(u"a%"), 0, false, "0"},
        {"SIMILAR TO", "UTF8", varying(21, "abcbc"), varying(21, "a(b|c)+"), kSimilar, false, "0"},
        {"CONTAINING", "GBK", varying(21, "xxabyy"), varying(21, "ab"), 3u << AD_PAT_MODE_SHIFT,
         false, "0"},
        {"internal character type 48", "ISO88591", fixed(48, "abc"), fixed(48, "a_c"), 0, false,
         "0"},
        {"data of a non-string type", "UTF8", fixed(30, "\1\0"), varying(21, "a%"), 0, false,
         "0x29999"},
        {"pattern of a non-string type", "UTF8", varying(21, "a"), fixed(30, "\1\0"), 0, false,
         "0x29999"},
        {"long varchar pattern", "UTF8", varying(21, "a"), fixed(22, std::string(32, '\0')), 0,
         false, "0x29999"},
        {"long nvarchar locator pattern", "UTF8", varying(21, "a"), fixed(29, std::string(8, '\0')),
         0, false, "0x29999"},
    };
    // The character set, the map and the byte table are set again for each case, so nothing
    // carries over from the case before.
    for (auto &c : cases) {
        use_charset(c.charset);
        // Cleared explicitly when a case wants no table, because the previous case may have
        // installed one.
        cb_.byte_collation = c.byte_collation ? weights.table() : nullptr;
        EXPECT_EQ(like(c.data, c.pattern, c.flags), c.want) << c.what;
    }
}

// Case and blanks: collation 2 folds unless WITH_CASE; c ignores blanks; the
// escape character.
TEST_F(LikeAll, FlagsFromOperands)
{
    // The escape operand is a one-byte value holding a backslash.
    Value esc = fixed(20, "\\");
    struct Case {
        const char *what;
        Value data, pattern;
        uint32_t flags;
        Value *escape;
        std::string want;
    } cases[] = {
        {"collation 2 data folds", with_collation(varying(21, "ABC"), 2), varying(21, "abc"), 0,
         nullptr, "0"},
        {"collation 2 pattern folds", varying(21, "ABC"), with_collation(varying(21, "a_c"), 2), 0,
         nullptr, "0"},
        {"WITH_CASE keeps case", with_collation(varying(21, "ABC"), 2), varying(21, "abc"),
         AD_PAT_WITH_CASE, nullptr, "1"},
        {"WITH_CASE overrides WO_CASE", varying(21, "ABC"), varying(21, "abc"),
         AD_PAT_WITH_CASE | AD_PAT_WO_CASE, nullptr, "1"},
        {"no collation: case kept", varying(21, "ABC"), varying(21, "abc"), 0, nullptr, "1"},
        {"c data ignores blanks", fixed(32, "a b c"), varying(21, "abc"), 0, nullptr, "0"},
        {"varchar data keeps them", varying(21, "a b c"), varying(21, "abc"), 0, nullptr, "1"},
        {"c pattern ignores blanks", varying(21, "abc"), fixed(32, "a b c"), 0, nullptr, "0"},
        {"escaped %", varying(21, "a%"), varying(21, "a\\%"), kEscape, &esc, "0"},
        {"escaped % is no wildcard", varying(21, "ab"), varying(21, "a\\%"), kEscape, &esc, "1"},
    };
    // Each case runs in every test character set, so these answers must not depend on the
    // installation set.
    for (const char *set : adu_test::kCharsets) {
        use_charset(set);
        for (auto &c : cases)
            EXPECT_EQ(like(c.data, c.pattern, c.flags, c.escape), c.want) << c.what << " " << set;
    }
}

// Compiled pattern values: their hints choose the machine, FORCE_FAIL
// answers without the data, stored programs are checked first, and an odd
// address or a nullable id are taken.
TEST_F(LikeAll, CompiledPatterns)
{
    use_charset("ISO88591");
    WeightTable weights;
    const Value plain = comp(varying(21, "a%c"));
    // The low four bits of word 3 are the hint; a single-byte set with no table gives none.
    EXPECT_EQ(word(plain, 3) & 0x000F, 0);
    Value forced = plain;
    // The same program with FORCE_FAIL added, so the answer can come without the data being read.
    set_word(forced, 3, word(forced, 3) | AD_PAT_HINT_FORCE_FAIL);
    Value corrupt = plain;
    // Word 0 claims 1000 words (2000 bytes), far more than the 400-byte value holds, so the
    // stored-program check rejects it.
    set_word(corrupt, 0, 1000);
    const Value ucs = comp(with_collation(nvarchar(u"a%"), 7), 0, true);
    EXPECT_EQ(word(ucs, 3) & AD_PAT_HINT_UCS_BASIC, AD_PAT_HINT_UCS_BASIC);
    // The table is present only while compiling, so the COLLATE program later runs without a
    // session table and fails.
    cb_.byte_collation = weights.table();
    const Value collate = comp(varying(21, "a%"));
    cb_.byte_collation = nullptr;
    EXPECT_EQ(word(collate, 3) & AD_PAT_HINT_COLLATE, AD_PAT_HINT_COLLATE);
    // Data whose count lies beyond the value: reading it is an error.
    Value unreadable = varying(21, "abc");
    // The count's first byte becomes 200 while only three data bytes follow it.
    unreadable.bytes[0] = 200;
    struct Case {
        const char *what;
        Value data, pattern;
        std::string want;
    } cases[] = {
        {"match", varying(21, "abbc"), plain, "0"},
        {"no match", varying(21, "abd"), plain, "1"},
        {"nullable id, not NULL", varying(21, "abc"), nullable(plain, false), "0"},
        {"nullable id, NULL", varying(21, "abc"), nullable(plain, true), "0x29999"},
        {"FORCE_FAIL: 1 without reading the data", unreadable, forced, "1"},
        {"the unreadable data are refused otherwise", unreadable, plain, "0x29998"},
        {"a stored program that fails the check", varying(21, "abc"), corrupt,
         "0x29998 pat bad code"},
        {"UCS_BASIC runs kind 3 on unicode-collated data", with_collation(nvarchar(u"ax"), 1), ucs,
         "0"},
        {"a code-unit program over bytes", varying(21, "ax"), ucs, "0x29999"},
        {"a byte program over units", with_collation(nvarchar(u"abc"), 7), plain, "0x29999"},
        {"COLLATE runs kind 2, which needs the session's table", varying(21, "ab"), collate,
         "0x29998"},
    };
    // Every case runs with no flags and no escape, so only the compiled program decides the
    // machine.
    for (auto &c : cases) EXPECT_EQ(like(c.data, c.pattern), c.want) << c.what;

    // At an odd address: the same program one byte further on.
    std::vector<unsigned char> raw(plain.bytes.size() + 1);
    // One byte past the start if raw.data() is even, otherwise the start itself, so the copy
    // always begins at an odd address.
    unsigned char *at = raw.data() + ((reinterpret_cast<uintptr_t>(raw.data()) & 1) ? 0 : 1);
    std::memcpy(at, plain.bytes.data(), plain.bytes.size());
    // The descriptor is copied and only its data pointer moved, so type and length still describe
    // the program.
    DataValue odd = plain.dv;
    odd.db_data = at;
    for (auto [text, want] : {std::pair{"abbc", 0}, std::pair{"abd", 1}}) {
        Value data = varying(21, text);
        int32_t result = 77;
        // failure(1) prints whatever error the call left in the error block.
        ASSERT_EQ(adu_like_all(&cb_, data.get(), &odd, nullptr, 0, &result), 0) << failure(1);
        // Only match against no match is compared, since a no-match result need not be exactly 1.
        EXPECT_EQ(result != 0, want != 0) << text;
    }
}

// Long data with a national pattern are not converted from their in-row
// reference: the collation-element machine reads them where they lie, and
// the code-unit machine, which would need them whole, refuses.
TEST_F(LikeAll, LongDataWithNationalPattern)
{
    use_charset("ISO88591");
    // The host stays installed for the whole test and restores the previous hook when it goes out
    // of scope.
    SegmentHost host;
    // Set to 500 here only; TearDown puts it back to 0.
    ADU_pat_seg_sz = 500;
    // 3003 bytes, more than one 2000-byte segment, so the match has to cross a segment boundary.
    const Value data = host.add(std::string(3000, 'x') + "abc");
    EXPECT_EQ(like(data, varying(21, "x%abc")), "0");
    EXPECT_EQ(like(data, varying(21, "x%abd")), "1");
    // The same text under collation 7 needs the whole value and is refused, while the
    // default-collation national pattern below is read from the segments.
    EXPECT_EQ(like(data, with_collation(nvarchar(u"%abc"), 7)), "0x29999");
    EXPECT_EQ(like(data, nvarchar(u"%abc")), "0");
    EXPECT_EQ(like(data, nvarchar(u"%abd")), "1");
}

// The legacy matcher beside the machine and the lines it writes.
TEST_F(LikeAll, LegacyCrossCheck)
{
    use_charset("ISO88591");
    const std::string long_text(5000, 'q');
    Value esc = fixed(20, "\\");
    struct Case {
        const char *what;
        int32_t legacy;
        Value data, pattern;
        uint32_t flags;
        std::string want, line;
    } cases[] = {
        {"agreeing: no line", 1, varying(21, "abc"), varying(21, "a%"), 0, "0", ""},
        {"3: the legacy answer, never compiled", 3, varying(21, long_text), varying(21, long_text),
         0, "0", ""},
        {"3 with SIMILAR TO: the engine runs", 3, varying(21, long_text), varying(21, long_text),
         kSimilar, "0x21027", ""},
        {"1: the engine's failure and the line, texts cut to 64 bytes", 1, varying(21, long_text),
         varying(21, long_text), 0, "0x21027",
         "LIKE new problem - 21 21 nsts=5 ores=0 nres=1 '" + long_text.substr(0, 64) + "' '" +
             long_text.substr(0, 64) + "'\n"},
        {"2: the legacy answer replaces the failure", 2, varying(21, long_text),
         varying(21, long_text), 0, "0",
         "LIKE new problem - 21 21 nsts=5 ores=0 nres=1 '" + long_text.substr(0, 64) + "' '" +
             long_text.substr(0, 64) + "'\n"},
        {"1: differing answers", 1, varying(21, "ABC"), varying(21, "abc"), AD_PAT_WO_CASE, "0",
         "ILIKE bad? 21 21 ores=-32 nres=0 'ABC' 'abc'\n"},
        {"2: the legacy answer stored", 2, varying(21, "ABC"), varying(21, "abc"), AD_PAT_WO_CASE,
         "1", "ILIKE bad? 21 21 ores=-32 nres=0 'ABC' 'abc'\n"},
        {"both fail", 1, varying(21, "a"), varying(21, "a\\"), kEscape, "0x21017",
         "LIKE old fail - 21 21 osts=5 nsts=5\n"},
        {"only the engine takes the pattern", 1, varying(21, "a"), varying(21, "\\[a-b-c\\]"),
         kEscape, "0", "LIKE new support - 21 21 osts=5\n"},
        {"both say no match, by other values: no line", 1, varying(21, "ab"), varying(21, "a\\_c"),
         kEscape, "1", ""},
        {"kind 3 is not cross-checked", 3, with_collation(nvarchar(u"abc"), 7), varying(21, "a%"),
         0, "0", ""},
    };
    for (auto &c : cases) {
        // The legacy mode changes per case, and trace_ is cleared, so each case sees only the
        // lines it wrote itself.
        ADU_pat_legacy = c.legacy;
        trace_.clear();
        EXPECT_EQ(like(c.data, c.pattern, c.flags, (c.flags & kEscape) ? &esc : nullptr), c.want)
            << c.what;
        EXPECT_EQ(trace_, c.line) << c.what;
    }
    // -2 folds every text pattern, -1 folds none.
    ADU_pat_legacy = -2;
    EXPECT_EQ(like(varying(21, "ABC"), varying(21, "abc")), "0");
    // With -1, even collation-2 data keeps its case, so the pair no longer matches.
    ADU_pat_legacy = -1;
    EXPECT_EQ(like(with_collation(varying(21, "ABC"), 2), varying(21, "abc")), "1");
}

// SUBSTRING SIMILAR: the marked text, NULL operands and results, the
// machine for character data in each installation.
TEST_F(LikeAll, SubstringSimilar)
{
    Value esc = fixed(20, "#");
    const uint32_t flags = kSimilar | kEscape;
    // The result is nullable with room + 1 bytes of 0x7E; the extra last byte is the null
    // indicator.
    auto substring = [&](Value data, Value pattern, int16_t result_type, int32_t room) {
        Value r = fixed(static_cast<int16_t>(-result_type),
                        std::string(static_cast<size_t>(room + 1), '\x7E'));
        const int32_t s =
            adu_substringlike_all(&cb_, data.get(), pattern.get(), esc.get(), flags, r.get());
        if (s != 0) return failure(s);
        // Bit 0 of the indicator set means the result is NULL, whatever the other bytes hold.
        if (r.bytes.back() & 1) return std::string("NULL");
        // The indicator is dropped before the result is decoded.
        r.bytes.pop_back();
        // A type 27 result is a 16-bit count of code units followed by 2 bytes per unit; a single
        // 'y' reads "u:7900".
        if (result_type == 27) {
            uint16_t n;
            std::memcpy(&n, r.bytes.data(), 2);
            return "u:" + adu_test::hex_of(r.all().substr(2, 2u * n));
        }
        return r.counted();
    };
    struct Case {
        const char *what;
        const char *charset;
        Value data, pattern;
        int16_t result_type;
        std::string want;
        // The default room is 20 bytes; the last case sets 3 so the marked "bcde" cannot fit.
        int32_t room = 20;
    } cases[] = {
        {"marked text", "UTF8", varying(21, "abc"), varying(21, "a#\"b#\"c"), 21, "b"},
        {"no match: NULL", "UTF8", varying(21, "abd"), varying(21, "a#\"b#\"c"), 21, "NULL"},
        {"no marks: NULL", "UTF8", varying(21, "abc"), varying(21, "abc"), 21, "NULL"},
        {"NULL data: NULL", "UTF8", nullable(varying(21, "abc"), true), varying(21, "a#\"b#\"c"),
         21, "NULL"},
        {"NULL pattern: NULL", "UTF8", varying(21, "abc"), nullable(varying(21, "%"), true), 21,
         "NULL"},
        {"nullable operands", "UTF8", nullable(varying(21, "abc"), false),
         nullable(varying(21, "a#\"b#\"c"), false), 21, "b"},
        {"latin-1 data: one byte", "ISO88591", varying(21, "\xE9t\xE9"), varying(21, "#\"_#\"%"),
         21, "\xE9"},
        {"GBK data: one double-byte character", "GBK", varying(21, "\xC4\xE3\xBA\xC3"),
         varying(21, "#\"_#\"%"), 21, "\xC4\xE3"},
        {"UTF-8 data: one character", "UTF8", varying(21, "\xC3\xA9t"), varying(21, "#\"_#\"%"), 21,
         "\xC3\xA9"},
        {"UTF-8 collation in a single-byte set", "ISO88591",
         with_collation(varying(21, "\xC3\xA9t"), 7), varying(21, "#\"_#\"%"), 21, "\xC3\xA9"},
        {"national data, national result", "UTF8", with_collation(nvarchar(u"xyz"), 7),
         varying(21, "x#\"_#\"z"), 27, "u:7900"},
        {"national pattern, varchar data and result", "ISO88591", varying(21, "xyz"),
         with_collation(nvarchar(u"x#\"_#\"z"), 7), 21, "y"},
        {"the internal character type is refused", "UTF8", varying(21, "abc"), fixed(48, "abc"), 21,
         "0x29999"},
        {"the result too short", "UTF8", varying(21, "abcdef"), varying(21, "a#\"bcde#\"f"), 21,
         "0x21082", 3},
    };
    for (auto &c : cases) {
        use_charset(c.charset);
        EXPECT_EQ(substring(c.data, c.pattern, c.result_type, c.room), c.want) << c.what;
    }
}

// Marks read from the data area's own copy (the composed form of
// decomposed national data) are moved before the area is released.
TEST_F(LikeAll, SubstringFromComposedData)
{
    // 0 selects the decomposed form for this session, which is the case where the data area is
    // given its own composed copy.
    cb_.normal_form = 0;
    Value esc = fixed(20, "#");
    // 'e' followed by a combining acute: two code units in the data for a single character.
    Value data = with_collation(nvarchar(u"xe\u0301y"), 7);
    Value pattern = varying(21, "x#\"_#\"y");
    // Room for a count and four units plus the indicator byte.
    Value r = fixed(-27, std::string(11, '\0'));
    ASSERT_EQ(adu_substringlike_all(&cb_, data.get(), pattern.get(), esc.get(), kSimilar | kEscape,
                                    r.get()),
              0)
        << failure(1);
    EXPECT_EQ(r.bytes.back() & 1, 0);
    // Count 1 and the unit for the composed é: the mark was taken from the composed copy, so the
    // two data units come back as one.
    EXPECT_EQ(adu_test::hex_of(r.all().substr(0, 4)), "0100e900");
}

// A search that trips its bound is 0x21026, in both entries; a marked
// substring whose mark a segment change dropped is refused, never copied
// from a reused buffer.
TEST_F(LikeAll, TripsAndLostMarks)
{
    use_charset("ISO88591");
    Value esc = fixed(20, "#");
    Value r = fixed(-21, std::string(41, '\0'));
    // A budget of 3 steps, far too few for (a|aa)* over 40 letters; it is put back to 0 once both
    // entries have tripped.
    adu_pat_test_step_limit(3, 0);
    EXPECT_EQ(like(varying(21, std::string(40, 'a')), varying(21, "(a|aa)*b"), kSimilar),
              "0x21026");
    Value data = varying(21, std::string(40, 'a') + "b");
    Value pattern = varying(21, "%#\"a%#\"b");
    // The substring entry has to trip on the same budget, and its result must come back NULL
    // rather than partly written.
    EXPECT_NE(adu_substringlike_all(&cb_, data.get(), pattern.get(), esc.get(), kSimilar | kEscape,
                                    r.get()),
              0);
    EXPECT_EQ(cb_.err_block.err_code, E_ADF1026_PAT_TOO_COMPLEX);
    EXPECT_EQ(r.bytes.back() & 1, 1);
    adu_pat_test_step_limit(0, 0);

    SegmentHost host;
    // With a 4-byte segment, 2 data bytes fit, so "abcd" is split across segments.
    host.seg_length = 4;
    Value long_data = host.add("abcd");
    Value marks = varying(21, "#\"___#\"%");
    // An ordinary match still works across the segment change.
    EXPECT_EQ(like(long_data, varying(21, "abc%")), "0");
    // The indicator is cleared first, so the check below shows that the refusing call set it.
    r.bytes.back() = 0;
    const int32_t s = adu_substringlike_all(&cb_, long_data.get(), marks.get(), esc.get(),
                                            kSimilar | kEscape, r.get());
    EXPECT_EQ(failure(s), "0x29999");
    EXPECT_EQ(r.bytes.back() & 1, 1);
}

// A call whose pattern fits the program buffer and whose converted values
// fit 1,999 bytes asks for no memory; a longer conversion does, and its
// failure ends the call with the allocator's status, nothing kept.
TEST_F(LikeAll, MemoryOfACall)
{
    use_charset("ISO88591");
    const Value compiled = comp(varying(21, "a%"));
    std::vector<unsigned char> raw(compiled.bytes.size() + 1);
    // The same odd-address placement as in CompiledPatterns.
    unsigned char *at = raw.data() + ((reinterpret_cast<uintptr_t>(raw.data()) & 1) ? 0 : 1);
    std::memcpy(at, compiled.bytes.data(), compiled.bytes.size());
    const std::string text(300, 'a');
    struct Case {
        const char *what;
        Value data, pattern;
    } cases[] = {
        {"kind 0", varying(21, text), varying(21, "a%")},
        {"kind 1", with_collation(varying(21, text), 7), varying(21, "a%")},
        {"kind 3, pattern converted", with_collation(nvarchar(u"abc"), 7),
         varying(21, std::string(400, '%'))},
        {"kind 3, data converted", varying(21, std::string(600, 'a')),
         with_collation(nvarchar(u"a%"), 7)},
        {"compiled", varying(21, text), compiled},
    };
    for (auto &c : cases) {
        // The first allocation is made to fail; each case still returns a match, which shows it
        // allocated nothing.
        MEtest_fail_nth(1);
        EXPECT_EQ(like(c.data, c.pattern), "0") << c.what;
        MEtest_fail_nth(0);
    }
    DataValue odd_dv = compiled.dv;
    odd_dv.db_data = at;
    Value data = varying(21, "abc");
    int32_t result = 77;
    MEtest_fail_nth(1);
    EXPECT_EQ(adu_like_all(&cb_, data.get(), &odd_dv, nullptr, 0, &result), 0);
    MEtest_fail_nth(0);
    EXPECT_EQ(result, 0);

    // A pattern converted into more than 1,999 bytes.
    const int64_t live = MEtest_live_blocks();
    Value nv = with_collation(nvarchar(u"abc"), 7);
    Value big = varying(21, std::string(600, '%'));
    result = 77;
    MEtest_fail_nth(1);
    // The allocator's status is returned as the entry's own status.
    EXPECT_EQ(adu_like_all(&cb_, nv.get(), big.get(), nullptr, 0, &result), E_ME_NO_MEMORY);
    MEtest_fail_nth(0);
    // On that failure the result is not written.
    EXPECT_EQ(result, 77);
    EXPECT_EQ(MEtest_live_blocks(), live);
    // The same call with memory available matches, so the earlier failure came only from the
    // allocation.
    EXPECT_EQ(like(nv, big), "0");
}

// Compiling pattern values: output at an odd address, too little room,
// the hints and case flags each entry adds, operand types.
TEST_F(LikeAll, CompilePatternValues)
{
    use_charset("ISO88591");
    // Odd result address: exactly word 0 x 2 bytes copied out.
    const Value even = comp(varying(21, "ab%"));
    // 202 bytes of 0x5A, so an odd start with 200 usable bytes always fits.
    std::vector<unsigned char> raw(2 + 200, 0x5A);
    unsigned char *at = raw.data() + ((reinterpret_cast<uintptr_t>(raw.data()) & 1) ? 0 : 1);
    DataValue out{at, 200, ADU_DT_PATTERN_ID, 0, 0, 0};
    Value text = varying(21, "ab%");
    ASSERT_EQ(adu_like_comp(&cb_, text.get(), &out, nullptr, 0), 0);
    // The length of the program taken from word 0 of the copy compiled at the normal address.
    const size_t n = 2u * word(even, 0);
    EXPECT_EQ(std::memcmp(at, even.bytes.data(), n), 0);
    // Every byte after the program keeps its fill, so nothing was written past word 0 x 2 bytes.
    for (size_t i = n; i < 200; ++i) ASSERT_EQ(at[i], 0x5A) << i;

    // Too little room for the header: refused, nothing written.
    Value tiny = fixed(ADU_DT_PATTERN_ID, "\x11\x22\x33\x44\x55\x66");
    EXPECT_NE(adu_like_comp(&cb_, text.get(), tiny.get(), nullptr, 0), 0);
    EXPECT_EQ(cb_.err_block.err_code, E_ADF1027_PAT_TOO_LONG);
    // The refused call left the six bytes exactly as they were.
    EXPECT_EQ(tiny.all(), "\x11\x22\x33\x44\x55\x66");

    WeightTable weights;
    struct Case {
        const char *what;
        const char *charset;
        Value text;
        uint32_t flags;
        bool uni, table;
        uint16_t hint; /* hint word bits 0-3 */
        uint16_t wo_case;
    } cases[] = {
        {"single-byte set: no hint", "ISO88591", varying(21, "a%"), 0, false, false, 0, 0},
        {"byte collation table: COLLATE", "ISO88591", varying(21, "a%"), 0, false, true,
         AD_PAT_HINT_COLLATE, 0},
        {"UTF-8 installation: UTF8_UCS_BASIC", "UTF8", varying(21, "a%"), 0, false, true,
         AD_PAT_HINT_UTF8_UCS_BASIC, 0},
        {"UTF-8 collation 2: folds", "GBK", with_collation(varying(21, "a%"), 2), 0, false, false,
         AD_PAT_HINT_UTF8_UCS_BASIC, AD_PAT_WO_CASE},
        {"WITH_CASE: no folding", "GBK", with_collation(varying(21, "a%"), 2), AD_PAT_WITH_CASE,
         false, false, AD_PAT_HINT_UTF8_UCS_BASIC, 0},
        {"ucs_basic text: UCS_BASIC", "UTF8", with_collation(nvarchar(u"a%"), 7), 0, true, false,
         AD_PAT_HINT_UCS_BASIC, 0},
        {"unicode text: UNICODE_CE", "UTF8", with_collation(nvarchar(u"a%"), 1), 0, true, false,
         AD_PAT_HINT_UNICODE_CE, 0},
        {"ucs_basic ignoring blanks: UNICODE_CE", "UTF8", with_collation(nvarchar(u"a%"), 7),
         AD_PAT_BIGNORE, true, false, AD_PAT_HINT_UNICODE_CE, 0},
    };
    for (auto &c : cases) {
        use_charset(c.charset);
        // Each case sets or clears the table before compiling, because the table affects the hint.
        cb_.byte_collation = c.table ? weights.table() : nullptr;
        const Value v = comp(c.text, c.flags, c.uni);
        EXPECT_EQ(word(v, 3) & 0x000F, c.hint) << c.what;
        // Word 2 carries the case flag the compiler added: folding for collation 2 unless
        // WITH_CASE.
        EXPECT_EQ(word(v, 2) & AD_PAT_WO_CASE, c.wo_case) << c.what;
    }
    cb_.byte_collation = nullptr;

    // Operand types.
    Value result = fixed(ADU_DT_PATTERN_ID, std::string(100, '\0'));
    Value national = nvarchar(u"a%");
    // National text is refused by the plain compiler, and varchar text by the national one.
    EXPECT_NE(adu_like_comp(&cb_, national.get(), result.get(), nullptr, 0), 0);
    EXPECT_EQ(cb_.err_block.err_code, 0x29999);
    EXPECT_NE(adu_like_comp_uni(&cb_, text.get(), result.get(), nullptr, 0), 0);
    EXPECT_EQ(cb_.err_block.err_code, 0x29999);
    Value not_pattern = fixed(20, std::string(100, '\0'));
    // A result operand that is not of the pattern type is refused as well.
    EXPECT_NE(adu_like_comp(&cb_, text.get(), not_pattern.get(), nullptr, 0), 0);
    EXPECT_EQ(cb_.err_block.err_code, 0x29999);
}

// A national pattern text in decomposed form is composed before it is
// compiled when the session works in the decomposed form.
TEST_F(LikeAll, CompileComposesNationalText)
{
    use_charset("UTF8");
    // 0 selects the decomposed form, so the national text is composed before it is compiled.
    cb_.normal_form = 0;
    // The pattern starts with 'e' and a combining acute, two units for one character.
    const Value compiled = comp(with_collation(nvarchar(u"e\u0301%"), 7), 0, true);
    EXPECT_EQ(like(with_collation(nvarchar(u"\u00E9t\u00E9"), 7), compiled), "0");
    // Data starting with a plain 'e' doesn't match, so the pattern's first character was compiled
    // as the composed é.
    EXPECT_EQ(like(with_collation(nvarchar(u"et\u00E9"), 7), compiled), "1");
}

}  // namespace
