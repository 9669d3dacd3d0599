// String functions on long values through the test large-object service:
// case, left, right, concatenation, substring, substr, position, the
// character count, coercion between the long types and normalisation, with
// segments of a few bytes and in single-byte, UTF-8 and double-byte
// installations.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adfint.h"
#include "adgstartup.h"
#include "adulob.h"
#include "adulvstr.h"
#include "adustr.h"
#include "adustrfn.h"
#include "aduucol.h"
#include "aduucore.h"
#include "cm.h"
#include "lob_host.h"
#include "string_fixture.h"

namespace {

using lob_host::Failure;
using lob_host::Service;

// A long-value result: a coupon with room for a null byte.
struct Coupon {
    // Thirty-two bytes of coupon plus a null byte at index 32. The alignment lets pv() copy the
    // coupon into a PeripheralValue.
    alignas(8) unsigned char bytes[33] = {};
    DataValue dv{};
    explicit Coupon(int16_t type, bool nullable = false)
    {
        dv.db_data = bytes;
        dv.db_length = nullable ? 33 : 32;
        // A nullable result takes the negated type and the extra byte; a non-nullable one stays 32
        // bytes long.
        dv.db_datatype = nullable ? static_cast<int16_t>(-type) : type;
    }
    PeripheralValue pv() const
    {
        PeripheralValue p;
        // The coupon is copied out with memcpy instead of read through a cast pointer, so the byte
        // array is never read as a PeripheralValue in place.
        std::memcpy(&p, bytes, sizeof p);
        return p;
    }
};

// An integer operand of type 30 whose width the tests pick. A value wider than the width is cut by
// the casts, and widths 1 and 3 store only the low byte, which lets a three-byte operand test
// refusal.
struct Int {
    alignas(8) unsigned char bytes[8] = {};
    DataValue dv{};
    Int(int64_t v, int32_t width = 4)
    {
        dv.db_data = bytes;
        dv.db_length = width;
        dv.db_datatype = 30;
        if (width == 8) std::memcpy(bytes, &v, 8);
        if (width == 4) {
            const int32_t x = static_cast<int32_t>(v);
            std::memcpy(bytes, &x, 4);
        }
        if (width == 2) {
            const int16_t x = static_cast<int16_t>(v);
            std::memcpy(bytes, &x, 2);
        }
        if (width == 1 || width == 3) bytes[0] = static_cast<unsigned char>(v);
    }
};

// The text of each installation: five characters, two bytes each in the
// multi-byte sets.
struct Installation {
    // ISO88591 holds each character in one byte, UTF8 and GBK in two. utf8 selects the expected
    // lengths, since UTF-8 results count bytes where the others count characters.
    const char *name;
    const char *chars[5];
    bool utf8;
};
const Installation kInstallations[] = {
    {"ISO88591", {"\xE9", "\xFC", "\xDF", "\xF1", "\xE7"}, false},
    {"UTF8", {"\xC3\xA9", "\xC3\xBC", "\xC3\x9F", "\xC3\xB1", "\xC3\xA7"}, true},
    {"GBK", {"\xD6\xD0", "\xCE\xC4", "\xD7\xD6", "\xB7\xFB", "\xB4\xAE"}, false},
};

class LongValueStrings : public adu_test::StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        // The caller's QX_COLLATION_DIR is saved and restored in TearDown, since setenv changes it
        // for the whole process.
        const char *old = std::getenv("QX_COLLATION_DIR");
        had_ = old != nullptr;
        saved_dir_ = old ? old : "";
        setenv("QX_COLLATION_DIR", KPLOAD_COLLATION_BUILD_DIR, 1);
        // The collation table loaded here is freed by aduucolterm in TearDown. normal_form 1 is
        // the composed form that Normalisation changes per case.
        ASSERT_EQ(aduucolinit("ducet", &table_, nullptr), 0);
        cb_.unicode_collation = table_;
        cb_.normal_form = 1;
        // Errors write their text into msg_, which msg() reads back for the failure output and the
        // message checks.
        cb_.err_block.msg_buffer = msg_;
        cb_.err_block.msg_buffer_length = sizeof msg_;
        // install() replaces the charset map, so the map found at SetUp is put back in TearDown.
        saved_map_ = block_->charset_map;
        // 6656 bytes, kept as 64-bit words so the area is 8-byte aligned; every length passed to
        // work() must stay within it.
        work_.assign(6656 / 8, 0);
    }
    void TearDown() override
    {
        block_->charset_map = saved_map_;
        aduucolterm(&table_);
        if (had_)
            setenv("QX_COLLATION_DIR", saved_dir_.c_str(), 1);
        else
            unsetenv("QX_COLLATION_DIR");
        StringTest::TearDown();
    }
    void install(const char *name)
    {
        charset(name);
        // The default map is built for the charset just set, so each installation's text is read
        // in its own encoding.
        ASSERT_EQ(CM_setup_default_map(&block_->charset_map), OK);
    }
    DataValue *work(int32_t length = 4648)
    {
        // The area is cleared and its DataValue rebuilt on each call, so no call sees what an
        // earlier one left. All calls return the same member, so only one work area is in use at a
        // time.
        std::fill(work_.begin(), work_.end(), 0);
        work_dv_ = DataValue{};
        work_dv_.db_data = work_.data();
        work_dv_.db_length = length;
        return &work_dv_;
    }
    std::string msg() const
    {
        // Only msg_length bytes are taken, since the buffer is not reset between calls.
        return std::string(msg_, static_cast<size_t>(cb_.err_block.msg_length));
    }
    // "status/0xcode" of a failed call.
    std::string failure(int32_t status) const
    {
        char s[32];
        // For example status 9 with code 0x29998 gives "9/0x29998", the form that OperandErrors
        // compares.
        std::snprintf(s, sizeof s, "%d/0x%X", status, cb_.err_block.err_code);
        return s;
    }

    // The collation table that SetUp loads and TearDown frees.
    UnicodeCollationTable *table_ = nullptr;
    void *saved_map_ = nullptr;
    bool had_ = false;
    std::string saved_dir_;
    char msg_[512] = {};
    std::vector<uint64_t> work_;
    DataValue work_dv_{};
};

// In a double-byte installation the coupon of long varchar counts
// characters.
void chars_in_coupon(const Installation &in, DataValue *value, uint32_t chars)
{
    // Only GBK coupons need the character count set by hand; in the other installations the stored
    // length is left as host.add wrote it.
    if (std::string(in.name) != "GBK") return;
    // The count is written at offsetof(PeripheralValue, length_low) inside the coupon bytes, so
    // the value's stored length reads as characters.
    std::memcpy(static_cast<unsigned char *>(value->db_data) +
                    offsetof(PeripheralValue, length_low),
                &chars, 4);
}

std::string text(const Installation &in, const char *picks)
{
    std::string s;
    // Digits 1 to 5 pick the installation's characters and 'a' stays itself, so "12" in UTF8 is
    // four bytes and in ISO88591 two.
    for (const char *p = picks; *p; ++p) s += *p == 'a' ? "a" : in.chars[*p - '1'];
    return s;
}

// ---- left, right, substring, substr, concatenation ------------------------

TEST_F(LongValueStrings, PiecesInEachInstallation)
{
    enum Op { kLeft, kRight, kSubstring, kSubstringFor, kSubstr, kSubstrFor, kConcat };
    struct Case {
        Op op;
        int64_t a, b;
        const char *want;  // characters of the five, by number
        int64_t width;     // width of the first integer operand
    } cases[] = {
        {kLeft, 3, 0, "123", 4},
        {kLeft, 99, 0, "12345", 2},
        {kLeft, 5, 0, "12345", 1},
        {kLeft, int64_t{1} << 40, 0, "12345", 8},  // clamped, not wrapped
        {kRight, 2, 0, "45", 4},
        {kRight, 3, 0, "345", 4},  // starts inside a segment
        {kRight, 99, 0, "12345", 4},
        {kSubstringFor, 0, 3, "12", 4},  // from 0 for 3: two characters
        {kSubstringFor, 2, 2, "23", 4},
        {kSubstringFor, -5, 9, "123", 4},
        {kSubstring, 2, 0, "2345", 4},
        {kSubstring, -7, 0, "12345", 4},
        {kSubstr, -1, 0, "5", 4},  // the last character
        {kSubstr, -2, 0, "45", 4},
        {kSubstr, 0, 0, "12345", 4},
        {kSubstrFor, 2, 2, "23", 4},
        {kSubstrFor, -3, 1, "3", 2},
        {kConcat, 0, 0, "1234512", 4},
    };
    for (const Installation &inst : kInstallations) {
        install(inst.name);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(inst.name) + " op " + std::to_string(c.op) + " " +
                         std::to_string(c.a) + "," + std::to_string(c.b));
            Service host;
            // With four bytes a segment, even the five ISO88591 characters span two segments, and
            // a two-byte character can fall across a segment edge.
            host.segment_length = 6;  // four bytes a segment
            DataValue in = host.add(22, text(inst, "12345"));
            chars_in_coupon(inst, &in, 5);
            Coupon out(22);
            // Only the first operand's width varies; the length operand b is always four bytes.
            Int a(c.a, static_cast<int32_t>(c.width)), b(c.b);
            int32_t st = 0;
            switch (c.op) {
                case kLeft: st = adu_7lvch_left(&cb_, &in, &a.dv, work(), &out.dv); break;
                case kRight: st = adu_9lvch_right(&cb_, &in, &a.dv, work(), &out.dv); break;
                case kSubstring: st = adu_13lvch_substr(&cb_, &in, &a.dv, work(), &out.dv); break;
                case kSubstringFor:
                    st = adu_14lvch_substrlen(&cb_, &in, &a.dv, &b.dv, work(5280), &out.dv);
                    break;
                case kSubstr: st = adu_13lvch_osubstr(&cb_, &in, &a.dv, work(), &out.dv); break;
                case kSubstrFor:
                    st = adu_14lvch_osubstrlen(&cb_, &in, &a.dv, &b.dv, work(5280), &out.dv);
                    break;
                case kConcat: {
                    DataValue second = host.add(22, text(inst, "12"));
                    chars_in_coupon(inst, &second, 2);
                    st = adu_11lvch_concat(&cb_, &in, &second, work(), &out.dv);
                    break;
                }
            }
            ASSERT_EQ(st, 0) << failure(st) << msg();
            const std::string want = text(inst, c.want);
            EXPECT_EQ(host.bytes(out.dv), want);
            // UTF-8 data stores its bytes, except concatenation, which
            // counts characters like every other kind of data.
            const uint32_t chars = static_cast<uint32_t>(std::strlen(c.want));
            // UTF-8 left 3 thus expects length_low 6, its bytes, while GBK and ISO88591 expect 3.
            const uint32_t length =
                inst.utf8 && c.op != kConcat ? static_cast<uint32_t>(want.size()) : chars;
            EXPECT_EQ(out.pv().length_low, length);
            EXPECT_EQ(out.pv().length_high, 0u);
            // UTF-8 data is counted by reading it once more where the
            // count is needed up front.
            const bool counted =
                inst.utf8 &&
                (c.op == kRight || ((c.op == kSubstr || c.op == kSubstrFor) && c.a < 0));
            // Concatenation reads both operands, so it closes twice, as do the UTF-8 cases that
            // count first; every other case closes once.
            EXPECT_EQ(host.count(PERIPH_CLOSE), c.op == kConcat || counted ? 2 : 1);
            // The put sequence begins once and ends once.
            int32_t firsts = 0, lasts = 0;
            // Only puts are counted: one put flagged first and one flagged last, whatever the
            // number of segments.
            for (const auto &call : host.log)
                if (call.operation == PERIPH_PUT) {
                    firsts += (call.seq_flags & PERIPH_SEQ_FIRST) != 0;
                    lasts += (call.seq_flags & PERIPH_SEQ_LAST) != 0;
                }
            EXPECT_EQ(firsts, 1);
            EXPECT_EQ(lasts, 1);
        }
    }
}

// Results that hold nothing: left 0 writes one empty last segment; a
// negative count takes nothing; right past the front writes nothing.
TEST_F(LongValueStrings, EmptyResults)
{
    struct Case {
        const char *what;
        int64_t count;
        int32_t width;
        bool left;
        int32_t puts;
    } cases[] = {
        {"left 0", 0, 4, true, 1},
        {"left -4", -4, 4, true, 1},
        {"right 0", 0, 4, false, 0},
        {"right -1", -1, 4, false, 0},
        {"right below the 32-bit range", -(int64_t{1} << 40), 8, false, 0},
    };
    for (const Installation &inst : kInstallations) {
        install(inst.name);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(inst.name) + " " + c.what);
            Service host;
            host.segment_length = 6;
            DataValue in = host.add(22, text(inst, "12345"));
            chars_in_coupon(inst, &in, 5);
            Coupon out(22);
            Int n(c.count, c.width);
            const int32_t st = c.left ? adu_7lvch_left(&cb_, &in, &n.dv, work(), &out.dv)
                                      : adu_9lvch_right(&cb_, &in, &n.dv, work(), &out.dv);
            ASSERT_EQ(st, 0) << failure(st);
            EXPECT_EQ(out.pv().length_low, 0u);
            EXPECT_EQ(out.pv().length_high, 0u);
            EXPECT_EQ(host.count(PERIPH_PUT), c.puts);
            if (c.puts == 1) {
                // The put is expected to be the second-to-last logged call.
                const auto &put = host.log[host.log.size() - 2];
                EXPECT_EQ(put.operation, PERIPH_PUT);
                EXPECT_EQ(put.count, 0);
                EXPECT_EQ(put.seq_flags, static_cast<uint32_t>(PERIPH_SEQ_FIRST | PERIPH_SEQ_LAST));
                EXPECT_EQ(host.count(PERIPH_GET), 1);  // reading stopped at once
            }
        }
    }
}

// A value of length zero is answered by copying its 32-byte coupon into the result. No call
// reaches the host, which is why the log stays empty after left, upper and substring.
TEST_F(LongValueStrings, EmptyInputCopiesTheCouponWithoutTheHost)
{
    Service host;
    DataValue in = host.add(22, "");
    Coupon out(22);
    Int n(2);
    ASSERT_EQ(adu_7lvch_left(&cb_, &in, &n.dv, work(), &out.dv), 0);
    EXPECT_EQ(std::memcmp(out.bytes, in.db_data, 32), 0);
    ASSERT_EQ(adu_3lvch_upper(&cb_, &in, work(), &out.dv), 0);
    // The same operand n serves as both start and length.
    ASSERT_EQ(adu_14lvch_substrlen(&cb_, &in, &n.dv, &n.dv, work(5280), &out.dv), 0);
    EXPECT_EQ(std::memcmp(out.bytes, in.db_data, 32), 0);
    EXPECT_TRUE(host.log.empty());

    // Concatenation with an empty side moves the other one.
    DataValue full = host.add(22, "abc");
    // With one side empty, concatenation yields the other side's bytes in either order.
    ASSERT_EQ(adu_11lvch_concat(&cb_, &in, &full, work(), &out.dv), 0);
    EXPECT_EQ(host.bytes(out.dv), "abc");
    ASSERT_EQ(adu_11lvch_concat(&cb_, &full, &in, work(), &out.dv), 0);
    EXPECT_EQ(host.bytes(out.dv), "abc");
}

TEST_F(LongValueStrings, OperandErrors)
{
    Service host;
    host.segment_length = 6;
    DataValue in = host.add(22, "abcdef");
    struct Case {
        const char *what;
        int32_t which;  // 0 left, 1 right, 2 substring for, 3 substr for
        int64_t a, b;
        int32_t awidth;
        const char *want;
    } cases[] = {
        {"left, count of three bytes", 0, 1, 0, 3, "9/0x29998"},
        {"right, count of three bytes", 1, 1, 0, 3, "9/0x29998"},
        {"substring, negative length", 2, 1, -1, 4, "5/0x22093"},
        {"substr, zero length, not nullable", 3, 1, 0, 4, "5/0x21012"},
        {"substr, negative length, not nullable", 3, 1, -3, 4, "5/0x21012"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The code is cleared so each case reports only its own error.
        cb_.err_block.err_code = 0;
        Coupon out(22);
        Int a(c.a, c.awidth), b(c.b);
        int32_t st = 0;
        switch (c.which) {
            case 0: st = adu_7lvch_left(&cb_, &in, &a.dv, work(), &out.dv); break;
            case 1: st = adu_9lvch_right(&cb_, &in, &a.dv, work(), &out.dv); break;
            case 2: st = adu_14lvch_substrlen(&cb_, &in, &a.dv, &b.dv, work(), &out.dv); break;
            case 3: st = adu_14lvch_osubstrlen(&cb_, &in, &a.dv, &b.dv, work(), &out.dv); break;
        }
        EXPECT_EQ(failure(st), c.want);
        if (c.want[0] == '9') {
            EXPECT_NE(msg().find("count length"), std::string::npos) << msg();
        }
    }
    // No refused case wrote anything to the host.
    EXPECT_EQ(host.count(PERIPH_PUT), 0);

    // A nullable substr result gets NULL for a length that is not positive,
    // and a value with its null byte cleared otherwise.
    Coupon out(22, true);
    Int one(1), zero(0), two(2);
    ASSERT_EQ(adu_14lvch_osubstrlen(&cb_, &in, &one.dv, &zero.dv, work(), &out.dv), 0);
    // bytes[32] is the null byte of the nullable coupon: 1 for length 0, and cleared again by the
    // next call that returns a value.
    EXPECT_EQ(out.bytes[32], 1);
    ASSERT_EQ(adu_14lvch_osubstrlen(&cb_, &in, &one.dv, &two.dv, work(), &out.dv), 0);
    EXPECT_EQ(out.bytes[32], 0);
    EXPECT_EQ(host.bytes(out.dv), "ab");
}

// ---- upper and lower -------------------------------------------------------

TEST_F(LongValueStrings, CaseKeepsTheLength)
{
    struct Case {
        int16_t type;
        std::string in, upper, lower;
    } cases[] = {
        {22, "Mixed Case text", "MIXED CASE TEXT", "mixed case text"},
        {22, "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},
        {28, adu_test::utf16(u"ab\u00E9Z"), adu_test::utf16(u"AB\u00C9Z"),
         adu_test::utf16(u"ab\u00E9z")},
    };
    for (const Case &c : cases) {
        for (const bool up : {true, false}) {
            SCOPED_TRACE(c.in + (up ? " upper" : " lower"));
            Service host;
            // Eight bytes give whole UTF-16 units and seven whole UTF-8 characters here, so case
            // mapping never meets a split character.
            host.segment_length = c.type == 28 ? 8 : 7;  // whole characters a segment
            DataValue in = host.add(c.type, c.in);
            Coupon out(c.type);
            const int32_t st = up ? adu_3lvch_upper(&cb_, &in, work(), &out.dv)
                                  : adu_5lvch_lower(&cb_, &in, work(), &out.dv);
            ASSERT_EQ(st, 0) << failure(st) << msg();
            EXPECT_EQ(host.bytes(out.dv), up ? c.upper : c.lower);
            // National length counts two-byte units, so it is half the byte size; long varchar
            // counts bytes.
            EXPECT_EQ(out.pv().length_low, c.type == 28 ? c.in.size() / 2 : c.in.size());
        }
    }
}

TEST_F(LongValueStrings, NationalRight)
{
    Service host;
    host.segment_length = 6;  // two units a segment
    DataValue in = host.add(28, adu_test::utf16(u"abcde"));
    for (const auto &[count, want] : std::vector<std::pair<int64_t, std::u16string>>{
             {2, u"de"}, {3, u"cde"}, {9, u"abcde"}, {-1, u""}}) {
        SCOPED_TRACE(count);
        Coupon out(28);
        Int n(count);
        ASSERT_EQ(adu_20lnvch_right(&cb_, &in, &n.dv, work(), &out.dv), 0);
        EXPECT_EQ(out.pv().length_low, want.size());
        if (!want.empty()) {
            EXPECT_EQ(host.bytes(out.dv), adu_test::utf16(want));
        }
    }
}

// ---- position --------------------------------------------------------------

TEST_F(LongValueStrings, PositionOfAString)
{
    struct Case {
        std::string pattern, text;
        int64_t start;
        int32_t segment;
        int32_t want;
        int32_t gets;  // -1: not checked
    } cases[] = {
        {"aab", "aaab", 1, 4, 2, -1},  // the match crosses a segment boundary
        {"aab", "aaab", 1, 3, 2, -1},
        {"aab", "aaab", 1, 2000, 2, 1},
        {"abab", "abacababab", 1, 5, 5, -1},
        {"ab", "abab", 2, 4, 3, -1},
        {"ab", "abab", 3, 3, 3, -1},
        {"ab", "abab", 4, 3, 0, 0},  // beyond the last start: no host call
        {"", "abab", 9, 3, 1, 0},    // an empty pattern is found at once
        {"abcde", "abcd", 1, 3, 0, 0},
        {"x", "abab", 1, 3, 0, -1},
        {"b", "aaaaaaaaaaab", 1, 3, 12, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern + " in " + c.text + " from " + std::to_string(c.start));
        Service host;
        host.segment_length = c.segment;
        DataValue text = host.add(22, c.text);
        adu_test::Value pattern = adu_test::varying(21, c.pattern);
        Int start(c.start);
        // r starts at -7, which no case expects, so an unwritten result fails.
        int32_t r = -7;
        DataValue result{&r, 4, 30, 0, 0, 0};
        ASSERT_EQ(adu_16lvch_position(&cb_, pattern.get(), &text, &start.dv, work(), &result), 0)
            << msg();
        EXPECT_EQ(r, c.want);
        if (c.gets >= 0) {
            EXPECT_EQ(host.count(PERIPH_GET), c.gets);
        }
        // The value is closed only when it was opened by a get.
        EXPECT_EQ(host.count(PERIPH_CLOSE), host.count(PERIPH_GET) > 0 ? 1 : 0);
    }
}

TEST_F(LongValueStrings, PositionInEachInstallation)
{
    for (const Installation &inst : kInstallations) {
        install(inst.name);
        SCOPED_TRACE(inst.name);
        struct Case {
            const char *text, *pattern;
            int64_t start;
            int32_t want;
        } cases[] = {
            {"1112", "112", 1, 2},  // "aab" in "aaab", across a segment boundary
            {"1212134", "1213", 1, 3}, {"1212134", "34", 1, 6}, {"1212134", "12", 2, 3},
            {"1212134", "4", 1, 7},    {"1212134", "5", 1, 0},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.pattern) + " in " + c.text);
            Service host;
            host.segment_length = 6;
            DataValue value = host.add(22, text(inst, c.text));
            chars_in_coupon(inst, &value, static_cast<uint32_t>(std::strlen(c.text)));
            adu_test::Value pattern = adu_test::varying(21, text(inst, c.pattern));
            Int start(c.start);
            int16_t r = -7;
            // The result here is two bytes wide, so each position is written as int16_t.
            DataValue result{&r, 2, 30, 0, 0, 0};
            ASSERT_EQ(adu_16lvch_position(&cb_, pattern.get(), &value, &start.dv, work(), &result),
                      0);
            EXPECT_EQ(r, c.want);
        }
    }
}

TEST_F(LongValueStrings, PositionRefusalsAndHostFailure)
{
    Service host;
    host.segment_length = 4;
    DataValue text = host.add(22, "abcabc");
    adu_test::Value pattern = adu_test::varying(21, "ca");
    int32_t r = -7;
    DataValue result{&r, 4, 30, 0, 0, 0};
    text.db_collation = 2;  // case-insensitive
    // adu_15lvch_position takes no start. Collation 2 is refused with status 5 and code 0x22085,
    // and so is a text of type 21 instead of a long value.
    EXPECT_EQ(adu_15lvch_position(&cb_, pattern.get(), &text, work(), &result), 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x22085);
    text.db_collation = 0;
    adu_test::Value shortv = adu_test::varying(21, "abc");
    EXPECT_EQ(adu_15lvch_position(&cb_, pattern.get(), shortv.get(), work(), &result), 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x22085);

    // A host failure ends the search with 0.
    host.failures = {{PERIPH_GET, 2, 5, 0x27013}};
    cb_.err_block.err_code = 0;
    // The call still returns 0 with r set to 0, the host code is left in the error block and the
    // value is closed once.
    ASSERT_EQ(adu_15lvch_position(&cb_, pattern.get(), &text, work(), &result), 0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(cb_.err_block.err_code, 0x27013);
    EXPECT_EQ(host.count(PERIPH_CLOSE), 1);
}

// ---- character count and segment fetch --------------------------------------

TEST_F(LongValueStrings, CharacterCount)
{
    struct Case {
        const char *charset;
        std::string bytes;
        int32_t segment;
        int32_t want;
    } cases[] = {
        // Characters that the host cut between segments count once.
        {"UTF8", "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E", 4, 4},
        {"UTF8", "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E", 3, 4},
        {"UTF8", "abc", 2000, 3},
        {"UTF8", "", 4, 0},
        {"GBK", "a\xD6\xD0\xCE\xC4z", 4, 4},
        {"ISO88591", "a\xE9\xFC", 3, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.charset) + " " + std::to_string(c.segment));
        install(c.charset);
        Service host;
        host.segment_length = c.segment;
        DataValue value = host.add(22, c.bytes);
        // The count is read into a two-byte and a four-byte result, both expected to hold the same
        // number.
        for (const int32_t width : {2, 4}) {
            int32_t r = -7;
            DataValue result{&r, width, 30, 0, 0, 0};
            ASSERT_EQ(adu_19lvch_chrlen(&cb_, &value, &result), 0) << msg();
            EXPECT_EQ(width == 2 ? static_cast<int16_t>(r) : r, c.want);
        }
        // Each of the two calls opens and closes the value once; an empty value is never opened.
        EXPECT_EQ(host.count(PERIPH_CLOSE), c.bytes.empty() ? 0 : 2);
    }
    // The string library's length reaches it for UTF-8 long varchar.
    install("UTF8");
    Service host;
    host.segment_length = 3;
    DataValue value = host.add(22, "\xC3\xA9\xC3\xA9x");
    int32_t r = 0;
    DataValue result{&r, 4, 30, 0, 0, 0};
    // "\xC3\xA9\xC3\xA9x" is five bytes and three characters, so adu_7strlength gives 3.
    ASSERT_EQ(adu_7strlength(&cb_, &value, &result), 0);
    EXPECT_EQ(r, 3);
}

TEST_F(LongValueStrings, SegmentFetch)
{
    Service host;
    host.segment_length = 5;
    DataValue value = host.add(25, "abcdefg");
    DataValue st{}, seg{};
    alignas(8) unsigned char buffer[8];
    // Type 24 with length 5 describes each segment, and seg shares it but points at the local
    // buffer.
    st.db_datatype = 24;
    st.db_length = 5;
    seg = st;
    seg.db_data = buffer;
    PeripheralOpBlock block{};
    block.blk_length = PERIPH_BLOCK_LENGTH;
    block.blk_type = PERIPH_BLOCK_TYPE;
    block.blk_tag = PERIPH_BLOCK_TAG;
    // PERIPH_SEQ_FIRST starts a new get sequence. Every call is expected to clear it and
    // PERIPH_SEQ_POSITIONED, so the next call continues the sequence.
    block.seq_flags = PERIPH_SEQ_FIRST;
    block.value_dv = &value;
    block.segment_dv = &seg;
    block.segtype_dv = &st;
    std::string got;
    int32_t last = 0;
    char *s = nullptr, *e = nullptr;
    while (!last) {
        // s and e bracket the bytes of the segment just read; last is set on the final segment and
        // ends the loop.
        ASSERT_EQ(adu_getseg(&cb_, &block, &s, &e, &last, 0), 0);
        EXPECT_EQ(block.seq_flags & (PERIPH_SEQ_FIRST | PERIPH_SEQ_POSITIONED), 0u);
        got.append(s, e);
    }
    EXPECT_EQ(got, "abcdefg");
    // Seven bytes came back in three gets.
    EXPECT_EQ(host.count(PERIPH_GET), 3);
    // The segment in the buffer is answered without a host call.
    block.seg_number = 3;
    // Asking again for segment 3, already in the buffer, reads no more from the host.
    ASSERT_EQ(adu_getseg(&cb_, &block, &s, &e, &last, 3), 0);
    EXPECT_EQ(std::string(s, e), "g");
    EXPECT_EQ(host.count(PERIPH_GET), 3);

    // A failing get clears both pointers and reports the host's code.
    host.failures = {{PERIPH_GET, 4, 3, 0x27013}};
    // The flag is set again to begin a fresh sequence, which meets the failing get.
    block.seq_flags = PERIPH_SEQ_FIRST;
    EXPECT_NE(adu_getseg(&cb_, &block, &s, &e, &last, 0), 0);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(cb_.err_block.err_code, 0x27013);
}

// ---- coercion and normalisation ----------------------------------------------

// Every output segment holds whole characters, and the work area's overflow
// becomes the next segment without a get in between.
TEST_F(LongValueStrings, CoercionNeverSplitsACharacter)
{
    struct Case {
        const char *charset;
        int16_t from, to;
        std::string in, want;
        uint32_t length;
        int32_t segment = 6;  // four bytes a segment
        int32_t puts = -1;    // -1: not checked
    } cases[] = {
        {"UTF8", 22, 28, "ab\xC3\xA9z", adu_test::utf16(u"ab\u00E9z"), 4},
        {"UTF8", 22, 28,
         "\xF0\x9D\x84\x9E"
         "abcd",
         adu_test::utf16(u"\U0001D11Eabcd"), 6},
        // The pair does not fit behind "ab": it starts the next segment.
        {"UTF8", 22, 28, "ab\xF0\x9D\x84\x9E", adu_test::utf16(u"ab\U0001D11E"), 4, 8},
        // Two input segments give four output segments: each overflow is
        // put from the same input segment, without a get in between.
        {"UTF8", 28, 22, adu_test::utf16(u"\u20AC\u20AC\u20AC\u20AC"),
         "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 12, 6, 4},
        {"UTF8", 28, 25, adu_test::utf16(u"AB"), std::string("A\0B\0", 4), 4},  // the units' bytes
        {"GBK", 22, 28,
         "\xD6\xD0\xCE\xC4"
         "ab",
         adu_test::utf16(u"\u4E2D\u6587ab"), 4},
        {"GBK", 28, 22, adu_test::utf16(u"\u4E2D\u6587\u4E2D"), "\xD6\xD0\xCE\xC4\xD6\xD0", 3},
        {"ISO88591", 22, 28, "a\xE9", adu_test::utf16(u"a\u00E9"), 2},
        {"ISO88591", 28, 22, adu_test::utf16(u"a\u00E9"), "a\xE9", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.charset) + " " + std::to_string(c.from) + " to " +
                     std::to_string(c.to));
        install(c.charset);
        Service host;
        host.segment_length = c.segment;
        DataValue in = host.add(c.from, c.in);
        Coupon out(c.to);
        // The full 6656-byte area is given, the largest work() allows.
        const int32_t st = adu_long_coerce(&cb_, &in, work(6656), &out.dv);
        ASSERT_EQ(st, 0) << failure(st) << msg();
        EXPECT_EQ(host.bytes(out.dv), c.want);
        // Length counts output units: for example the pair plus "abcd" is six UTF-16 units, and
        // four euro signs are twelve UTF-8 bytes.
        EXPECT_EQ(out.pv().length_low, c.length);
        // Each put ends on a character boundary of the output.
        std::string so_far;
        const size_t unit = c.to == 28 ? 2 : 1;
        for (size_t i = 0; i < host.log.size(); ++i) {
            const auto &call = host.log[i];
            if (call.operation != PERIPH_PUT) continue;
            // No put carries more than segment minus two bytes of data: four bytes for the default
            // segment of 6.
            EXPECT_LE(call.count * unit, static_cast<size_t>(c.segment - 2));
            // so_far grows by each put's share of the expected output, so a put ending inside a
            // character shows at the cut.
            so_far = c.want.substr(0, so_far.size() + call.count * unit);
            if (c.to == 28 && so_far.size() >= 2) {
                // In little-endian UTF-16 the high byte of a unit comes second, so a last byte in
                // D8..DB means a high surrogate ends the segment.
                const unsigned char hi = static_cast<unsigned char>(so_far[so_far.size() - 1]);
                EXPECT_FALSE(hi >= 0xD8 && hi <= 0xDB) << "a high surrogate ends a segment";
            }
            if (c.to == 22 && std::string(c.charset) == "UTF8" && !so_far.empty() &&
                so_far.size() < c.want.size()) {
                const unsigned char next = static_cast<unsigned char>(c.want[so_far.size()]);
                // A UTF-8 byte of the form 10xxxxxx continues a character, so the byte after a cut
                // must not have that form.
                EXPECT_NE(next & 0xC0, 0x80) << "a segment ends inside a character";
            }
        }
        // The puts together cover exactly the expected output.
        EXPECT_EQ(so_far, c.want);
        if (c.puts >= 0) {
            EXPECT_EQ(host.count(PERIPH_PUT), c.puts);
            EXPECT_EQ(host.count(PERIPH_GET), 2);
        }
    }
}

TEST_F(LongValueStrings, CoercionFrame)
{
    Service host;
    host.segment_length = 6;
    DataValue same = host.add(22, "abc");
    Coupon out(22);
    // The same type is moved whole.
    ASSERT_EQ(adu_long_coerce(&cb_, &same, work(6656), &out.dv), 0);
    EXPECT_EQ(host.bytes(out.dv), "abc");
    // The form with a length ignores it.
    Coupon wide(28);
    Int length(1);
    // The length 1 is ignored: all of "abc" comes back as UTF-16.
    ASSERT_EQ(adu_2long_coerce(&cb_, &same, &length.dv, work(6656), &wide.dv), 0);
    EXPECT_EQ(host.bytes(wide.dv), adu_test::utf16(u"abc"));
    // An empty input copies its coupon.
    DataValue empty = host.add(28, "");
    Coupon narrow(22);
    ASSERT_EQ(adu_long_coerce(&cb_, &empty, work(6656), &narrow.dv), 0);
    // The empty type-28 value is copied coupon for coupon into the type-22 result, with no
    // conversion.
    EXPECT_EQ(std::memcmp(narrow.bytes, empty.db_data, 32), 0);
    // A locator is first turned into its value.
    std::vector<unsigned char> loc(16, 0);
    DataValue locator{loc.data(), 16, 36, 0, 0, 0};
    // The coupon is turned into a 16-byte type-36 locator, which coerce then reads as the value it
    // stands for.
    ASSERT_EQ(adu_cpn_to_locator(&cb_, &same, &locator), 0) << msg();
    Coupon from_locator(28);
    ASSERT_EQ(adu_long_coerce(&cb_, &locator, work(6656), &from_locator.dv), 0) << msg();
    EXPECT_EQ(host.bytes(from_locator.dv), adu_test::utf16(u"abc"));
    // The three characters become three UTF-16 units.
    EXPECT_EQ(from_locator.pv().length_low, 3u);
    // A failing put is passed on.
    host.failures = {{PERIPH_PUT, host.count(PERIPH_PUT) + 1, 5, 0x27013}};
    EXPECT_EQ(adu_long_coerce(&cb_, &same, work(6656), &wide.dv), 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x27013);
}

TEST_F(LongValueStrings, MissingServiceIsAnError)
{
    // The coupon has length 3 but was not added to any Service, so both coerce and normalise fail
    // with status 9, code 0x29998 and the message "lvch fexi null".
    PeripheralValue pv{};
    pv.length_low = 3;
    DataValue in{&pv, 32, 22, 0, 0, 0};
    Coupon out(28);
    for (const bool unorm : {false, true}) {
        cb_.err_block.err_code = 0;
        const int32_t st = unorm ? adu_long_unorm(&cb_, &in, &out.dv)
                                 : adu_long_coerce(&cb_, &in, work(6656), &out.dv);
        EXPECT_EQ(st, 9);
        EXPECT_EQ(cb_.err_block.err_code, 0x29998);
        EXPECT_NE(msg().find("lvch fexi null"), std::string::npos) << msg();
    }
}

TEST_F(LongValueStrings, Normalisation)
{
    struct Case {
        int16_t from, to;
        int32_t form;  // 1 composed, 0 decomposed
        std::string in, want;
    } cases[] = {
        {28, 28, 1, adu_test::utf16(u"e\u0301x"), adu_test::utf16(u"\u00E9x")},
        {28, 28, 0, adu_test::utf16(u"\u00E9x"), adu_test::utf16(u"e\u0301x")},
        {22, 22, 1, "e\xCC\x81x", "\xC3\xA9x"},
        {22, 28, 1, "e\xCC\x81x", adu_test::utf16(u"\u00E9x")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.form);
        Service host;
        host.segment_length = 8;
        DataValue in = host.add(c.from, c.in);
        Coupon out(c.to);
        cb_.normal_form = c.form;
        const int32_t st = adu_long_unorm(&cb_, &in, &out.dv);
        ASSERT_EQ(st, 0) << failure(st) << msg();
        EXPECT_EQ(host.bytes(out.dv), c.want);
    }
}

// Decomposing a segment of characters that decompose into three units
// triples it: more than the work area holds is an error, never a silent
// cut, and the session's truncation option is back afterwards.
TEST_F(LongValueStrings, NormalisationThatOutgrowsTheAreaFails)
{
    Service host;
    host.segment_length = 2000;
    // 999 units are 1998 bytes, one 2000-byte segment; decomposed they become 2997 units, 5994
    // bytes.
    std::u16string syllables(999, u'\u1E09');  // c, cedilla, acute
    DataValue in = host.add(28, adu_test::utf16(syllables));
    Coupon out(28);
    cb_.normal_form = 0;
    // Truncation is set to ignore; the call must still fail instead of cutting and must leave this
    // setting as it was.
    cb_.string_truncation = ADF_TRUNC_IGNORE;
    const int32_t st = adu_long_unorm(&cb_, &in, &out.dv);
    EXPECT_NE(st, 0);
    // 0x21082 is the error code the call is expected to report.
    EXPECT_EQ(cb_.err_block.err_code, 0x21082);
    EXPECT_EQ(cb_.string_truncation, ADF_TRUNC_IGNORE);
    // Nothing cut was written.
    EXPECT_EQ(host.count(PERIPH_PUT), 0);
}

}  // namespace

namespace {

// ---- skip by arithmetic and position of a long value ---------------------------

// Fixed-width data: whole segments before the start are skipped by one
// positioned get of the last segment, which proves every earlier segment
// full; the first get then fetches the segment holding the start.
TEST_F(LongValueStrings, SubstringSkipsWholeSegments)
{
    // ISO88591 makes each character one byte, so character positions equal byte offsets.
    install("ISO88591");
    struct Case {
        int64_t start;
        std::string want;
        std::vector<int32_t> numbered;  // segments asked for by number
    } cases[] = {
        // 13 to skip: the probe of segment 5 holds the one character left,
        // so three whole segments go and reading starts at segment 4.
        {14, "nopq", {5, 4}},
        {6, "fghijklmnopq", {}},  // fewer than three segments: plain reading
        {40, "", {5, 5}},         // past the end: never a segment beyond the value
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        Service host;
        host.segment_length = 6;
        DataValue in = host.add(22, "abcdefghijklmnopq");
        Coupon out(22);
        Int start(c.start);
        ASSERT_EQ(adu_13lvch_substr(&cb_, &in, &start.dv, work(), &out.dv), 0) << msg();
        EXPECT_EQ(out.pv().length_low, c.want.size());
        if (!c.want.empty()) {
            EXPECT_EQ(host.bytes(out.dv), c.want);
        }
        std::vector<int32_t> numbered;
        int32_t firsts = 0;
        for (const auto &call : host.log) {
            if (call.operation != PERIPH_GET) continue;
            if (call.seq_flags & PERIPH_SEQ_POSITIONED) numbered.push_back(call.seg_number);
            firsts += (call.seq_flags & PERIPH_SEQ_FIRST) != 0;
        }
        EXPECT_EQ(numbered, c.numbered);
        // Each get sequence begun with PERIPH_SEQ_FIRST must be closed, positioned probes
        // included.
        EXPECT_EQ(host.count(PERIPH_CLOSE), firsts);  // every get sequence closed
    }
}

TEST_F(LongValueStrings, PositionOfALongValue)
{
    struct Case {
        std::string pattern, text;
        int64_t start;
        int32_t segment;
        int32_t want;
    } cases[] = {
        {"aab", "aaab", 1, 4, 2},  // the pattern's prefix repeats across a boundary
        {"abcab", "xabcabcab", 1, 4, 2}, {"abcab", "xabcabcab", 3, 4, 5},
        {"ab", "abab", 3, 3, 3},         {"ab", "abab", 4, 3, 0},
        {"", "abab", 7, 3, 1},           {"abcde", "abcd", 1, 3, 0},
        {"cd", "abcd", 1, 2000, 3},      {"xy", "abcdabcd", 1, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern + " in " + c.text + " from " + std::to_string(c.start));
        Service host;
        host.segment_length = c.segment;
        DataValue text = host.add(22, c.text);
        // Here the pattern is itself a long value, so the search reads two values.
        DataValue pattern = host.add(22, c.pattern);
        Int start(c.start);
        int32_t r = -7;
        DataValue result{&r, 4, 30, 0, 0, 0};
        ASSERT_EQ(adu_18lvch_position(&cb_, &pattern, &text, &start.dv, work(), &result), 0)
            << msg();
        EXPECT_EQ(r, c.want);
        int32_t firsts = 0;
        for (const auto &call : host.log)
            firsts += call.operation == PERIPH_GET && (call.seq_flags & PERIPH_SEQ_FIRST) != 0;
        // When the search began reading, both values are expected to be closed, so at least two
        // closes.
        EXPECT_GE(host.count(PERIPH_CLOSE), firsts > 0 ? 2 : 0);
    }
    Service host;
    DataValue text = host.add(22, "abc");
    DataValue bytes = host.add(25, "b");
    int32_t r = -7;
    DataValue result{&r, 4, 30, 0, 0, 0};
    // A long byte value (type 25) as the pattern of a long varchar text is refused with status 5
    // and 0x22085.
    EXPECT_EQ(adu_17lvch_position(&cb_, &bytes, &text, work(), &result), 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x22085);
}

}  // namespace

namespace {

// National and byte values count code units and bytes.
TEST_F(LongValueStrings, PositionOfNationalAndByteStrings)
{
    struct Case {
        int16_t long_type;
        adu_test::Value pattern;
        std::string text;
        int32_t want;
    } cases[] = {
        {28, adu_test::nvarchar(u"\u00E9b"), adu_test::utf16(u"a\u00E9a\u00E9b"), 4},
        {28, adu_test::nvarchar(u"x"), adu_test::utf16(u"abc"), 0},
        {25, adu_test::varying(24, std::string("\0\1", 2)), std::string("\0\0\0\1", 4), 3},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.long_type);
        Service host;
        // Four-byte segments put the national match across a segment edge.
        host.segment_length = 4;
        DataValue text = host.add(c.long_type, c.text);
        int32_t r = -7;
        DataValue result{&r, 4, 30, 0, 0, 0};
        ASSERT_EQ(adu_15lvch_position(&cb_, c.pattern.get(), &text, work(), &result), 0) << msg();
        EXPECT_EQ(r, c.want);
    }
}

}  // namespace
