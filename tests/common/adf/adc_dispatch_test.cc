// The common-service dispatchers: row lookup, NULL answers, stripped
// copies and write-backs, seen through slot routines that record what
// they are given.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "adc.h"
#include "adc_values.h"
#include "resolve_fixture.h"

namespace {

using adc_test::counted;
using adc_test::nullable;
using adc_test::num;
using adc_test::raw;
using adc_test::Value;

// What the recording slots saw.
struct Seen {
    // Counts every slot invocation; tests compare it with 0 to prove that a dispatcher answered by
    // itself and never reached the slot.
    int calls = 0;
    // Copies of the DataValue headers the slot received, not of the bytes they point at, so a test
    // can check the type and length passed down, e.g. 30 and 4 for a stripped nullable integer.
    DataValue a{}, b{};
    std::vector<unsigned char> after_a;  // bytes following a's DataValue
};
// Global so that the plain function pointers stored in registry rows can reach it;
// DispatchTest::SetUp clears it before each test.
Seen seen;

// Always answers 42, a value that none of the NULL rules produce, so a result of 42 proves the
// slot itself ran.
int32_t record_compare(AdfControlBlock *, DataValue *a, DataValue *b, int32_t *result)
{
    ++seen.calls;
    seen.a = *a;
    seen.b = *b;
    *result = 42;
    return STATUS_OK;
}

// Serves as both the isminmax and the valchk slot; it records the value and succeeds.
int32_t record_value(AdfControlBlock *, DataValue *v)
{
    ++seen.calls;
    seen.a = *v;
    return STATUS_OK;
}

// Either pointer may be null, so each side is recorded only when present.
int32_t record_minmax(AdfControlBlock *, DataValue *min, DataValue *max)
{
    ++seen.calls;
    if (min != nullptr) seen.a = *min;
    if (max != nullptr) seen.b = *max;
    // The dispatcher must add its null byte to this 6, which is why
    // MinMaxValuesAreWrittenBackNullable expects 7.
    if (max != nullptr) max->db_length = 6;  // the slot may set a length
    return STATUS_OK;
}

// Display widths 8 and 3; keeps the 16 descriptor bytes that follow.
int32_t record_tmlen(AdfControlBlock *, DataValue *v, int32_t *dw, int32_t *ww)
{
    ++seen.calls;
    seen.a = *v;
    // Only a value with a metadata location carries a descriptor behind its header, so only then
    // are the 16 bytes at ADF_DV_INLINE_OFFSET kept for comparison with the holder's descriptor.
    if (v->db_metaloc != 0) {
        const auto *p = reinterpret_cast<const unsigned char *>(v) + ADF_DV_INLINE_OFFSET;
        seen.after_a.assign(p, p + 16);
    }
    *dw = 8;
    *ww = 3;
    return STATUS_OK;
}

// Copies the input to out with length 100, so the test can tell the slot's length apart from one
// the dispatcher computes.
int32_t record_lenchk(AdfControlBlock *, int32_t, DataValue *in, DataValue *out)
{
    ++seen.calls;
    seen.a = *in;
    if (out != nullptr) {
        *out = *in;
        out->db_length = 100;
    }
    return STATUS_OK;
}

// Writes type 21 and length 20; ExportTypes then sees -21 and 21, so the dispatcher made the
// export value nullable and added one byte.
int32_t record_export(AdfControlBlock *, DataValue *v, DataValue *ev)
{
    ++seen.calls;
    seen.a = *v;
    *ev = *v;
    ev->db_datatype = 21;
    ev->db_length = 20;
    return STATUS_OK;
}

// Registry rows changed for one test and put back afterwards.
class SavedRows {
public:
    // Copies each row as it is at construction, so a SavedRows must be built before the test
    // changes any slot pointer.
    SavedRows(ServerControlBlock *block, std::initializer_list<int> ids)
    {
        for (int id : ids) saved_.push_back({block->dt_index[id], *block->dt_index[id]});
    }
    // Runs on scope exit, so an ASSERT that leaves the test early still puts the registry back for
    // later tests.
    ~SavedRows()
    {
        for (auto &[row, copy] : saved_) *row = copy;
    }

private:
    // Each pair holds the live row and its saved copy; the destructor writes the copy back through
    // the pointer.
    std::vector<std::pair<DatatypeEntry *, DatatypeEntry>> saved_;
};

class DispatchTest : public resolve_test::RegistryTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first so that block_ exists before row() is used.
        RegistryTest::SetUp();
        cb_ = adc_test::session();
        // Clears counts and recorded values so nothing carries over from an earlier test.
        seen = Seen{};
    }
    // The live registry row for id; changes through it are seen by every dispatcher, so pair them
    // with SavedRows.
    DatatypeEntry *row(int id) { return block_->dt_index[id]; }
    AdfControlBlock cb_{};
};

// The first five cases each hold at least one NULL. A NULL sorts after any value and two NULLs are
// equal, so the result is 1, -1 or 0 and seen.calls must stay 0, which shows the dispatcher
// answered without the slot.
TEST_F(DispatchTest, CompareSettlesNullsBeforeTheSlot)
{
    SavedRows saved(block_, {30});
    row(30)->dt_services.adc_compare = record_compare;
    const Value five = num<int32_t>(30, 5);
    struct Case {
        Value a, b;
        int32_t result;
    } cases[] = {
        {nullable(five, true), nullable(five), 1},
        {nullable(five), nullable(five, true), -1},
        {nullable(five, true), nullable(five, true), 0},
        {nullable(five, true), five, 1},
        {five, nullable(five, true), -1},
    };
    for (auto &c : cases) {
        DataValue a = c.a.dv(), b = c.b.dv();
        // Starts at 99 so that a result left unwritten cannot pass as 0, 1 or -1.
        int32_t result = 99;
        ASSERT_EQ(adc_compare(&cb_, &a, &b, &result), STATUS_OK);
        EXPECT_EQ(result, c.result);
    }
    EXPECT_EQ(seen.calls, 0);

    // Values that are not NULL reach the slot as the plain type.
    Value x = nullable(five), y = five;
    DataValue a = x.dv(), b = y.dv();
    int32_t result = 0;
    // A nullable non-NULL value against a plain one goes to the slot as a stripped copy: type 30,
    // length 4 and the same data pointer, while the caller's a keeps -30 and 5.
    ASSERT_EQ(adc_compare(&cb_, &a, &b, &result), STATUS_OK);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.a.db_datatype, 30);
    EXPECT_EQ(seen.a.db_length, 4);
    EXPECT_EQ(seen.a.db_data, a.db_data);
    EXPECT_EQ(a.db_datatype, -30);  // the caller's value is untouched
    EXPECT_EQ(a.db_length, 5);
}

// Char against nullable varchar is sent to row 20's slot; row 21's slot is emptied so that using
// it could not pass.
TEST_F(DispatchTest, CharAgainstNullableVarcharGoesThroughTheCharRow)
{
    SavedRows saved(block_, {20, 21});
    row(20)->dt_services.adc_compare = record_compare;
    row(21)->dt_services.adc_compare = nullptr;  // must not be used
    Value c = raw(20, {'a', 'b', 'c'});
    Value v = nullable(counted(21, {'a', 'b'}));
    DataValue a = c.dv(), b = v.dv();
    int32_t result = 0;
    ASSERT_EQ(adc_compare(&cb_, &a, &b, &result), STATUS_OK);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.b.db_datatype, 21);
    EXPECT_EQ(seen.b.db_length, 4);  // count and two bytes, no null byte
    EXPECT_EQ(seen.a.db_length, 3);
}

// The first two cases mix different ids and get E_ADF3001. Ids 200 and 8191 and type 43, which has
// no compare slot, all get E_ADF2004.
TEST_F(DispatchTest, CompareRefusesMixedAndUnknownTypes)
{
    struct Case {
        Value a, b;
        int32_t code;
    } cases[] = {
        {num<int32_t>(30, 1), num<double>(31, 1.0), E_ADF3001_DTS_NOT_SAME},
        {raw(20, {'a'}), raw(37, {0, 0}), E_ADF3001_DTS_NOT_SAME},
        {raw(200, {1}), raw(200, {1}), E_ADF2004_BAD_DTID},
        {raw(8191, {1}), raw(8191, {1}), E_ADF2004_BAD_DTID},
        {raw(43, {1}), raw(43, {1}), E_ADF2004_BAD_DTID},  // ~dmy~: no compare slot
    };
    for (auto &c : cases) {
        DataValue a = c.a.dv(), b = c.b.dv();
        int32_t result = 0;
        // Streaming the type names the failing case in the gtest message.
        EXPECT_EQ(adc_compare(&cb_, &a, &b, &result), STATUS_ERROR) << c.a.type;
        EXPECT_EQ(cb_.err_block.err_code, c.code) << c.a.type;
    }
    // jsonvallist values are equal without any routine.
    Value j1 = raw(139, {1, 2}), j2 = nullable(raw(139, {3}), true);
    DataValue a = j1.dv(), b = j2.dv();
    int32_t result = 7;
    EXPECT_EQ(adc_compare(&cb_, &a, &b, &result), STATUS_OK);
    EXPECT_EQ(result, 0);
}

TEST_F(DispatchTest, NullAnswersOfTheLiteralHashAndMinMaxServices)
{
    SavedRows saved(block_, {30});
    row(30)->dt_services.adc_klen = nullptr;  // never reached for a NULL
    row(30)->dt_services.adc_kcvt = nullptr;
    row(30)->dt_services.adc_isminmax = record_value;
    row(30)->dt_services.adc_valchk = record_value;
    Value null = nullable(num<int32_t>(30, 0), true);
    DataValue v = null.dv();

    int32_t length = 0;
    // A NULL's literal length is 5, and kcvt writes the text null and a zero byte; the x left at
    // offset 5 shows that nothing beyond that is written.
    EXPECT_EQ(adc_klen(&cb_, 0, &v, &length), STATUS_OK);
    EXPECT_EQ(length, 5);
    char text[8];
    std::memset(text, 'x', sizeof text);
    length = 0;
    EXPECT_EQ(adc_kcvt(&cb_, 0, &v, text, &length), STATUS_OK);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(std::memcmp(text, "null\0x", 6), 0);

    // A NULL answers isminmax with a warning and E_ADF0119_IS_NULL, and valchk with success;
    // seen.calls stays 0, so neither record_value slot was called.
    EXPECT_EQ(adc_isminmax(&cb_, &v), STATUS_WARN);
    EXPECT_EQ(cb_.err_block.err_code, E_ADF0119_IS_NULL);
    EXPECT_EQ(adc_valchk(&cb_, &v), STATUS_OK);
    EXPECT_EQ(seen.calls, 0);
    // A missing value is STATUS_SEVERE with E_ADF9000_NO_VALUE, not a plain error.
    EXPECT_EQ(adc_isminmax(&cb_, nullptr), STATUS_SEVERE);
    EXPECT_EQ(cb_.err_block.err_code, E_ADF9000_NO_VALUE);

    // The hash of a NULL: FF FF FF, whatever the type; a hash value shorter
    // than the input is refused first.
    for (Value n : {null, nullable(counted(21, {'a', 'b'}), true)}) {
        DataValue in = n.dv();
        unsigned char buffer[16] = {};
        DataValue hash{};
        hash.db_data = buffer;
        // A hash length equal to the input's is enough even though only 3 bytes are written. That
        // holds for the 5-byte NULL integer and for the NULL varchar alike.
        hash.db_length = in.db_length;
        ASSERT_EQ(adc_hashprep(&cb_, &in, &hash), STATUS_OK);
        EXPECT_EQ(hash.db_length, 3);
        EXPECT_EQ(std::memcmp(hash.db_data, "\xFF\xFF\xFF", 3), 0);
        hash.db_length = in.db_length - 1;
        EXPECT_EQ(adc_hashprep(&cb_, &in, &hash), STATUS_ERROR);
        EXPECT_EQ(cb_.err_block.err_code, E_ADF3010_BAD_HASH_LEN);
    }

    // A histogram element of a NULL is refused; bit has no histogram.
    DataValue histogram{};
    histogram.db_datatype = 30;
    // The histogram's type is 30, a registered type, so the refusal comes from the NULL value
    // itself.
    EXPECT_EQ(adc_helem(&cb_, &v, &histogram), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, E_ADF1050_NULL_HISTOGRAM);
    // A one-byte bit value with precision 1; its type has no histogram length.
    Value bit = raw(14, {0x80}, 1);
    DataValue b = bit.dv();
    EXPECT_EQ(adc_hg_dtln(&cb_, &b, &histogram), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, E_ADF3011_NO_HISTOGRAM);
    // With the histogram type set to the unregistered 200, adc_hmin refuses even a valid value of
    // 5, so the histogram's own type is checked.
    histogram.db_datatype = 200;
    DataValue five = num<int32_t>(30, 5).dv();
    EXPECT_EQ(adc_hmin(&cb_, &five, &histogram), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, E_ADF2004_BAD_DTID);
}

// Each dispatcher finds an empty slot in the row and reports E_ADF2004_BAD_DTID instead of calling
// through a null pointer.
TEST_F(DispatchTest, EmptySlotsAreRefusedNeverCalled)
{
    // Decimal has no minimum-or-maximum test; ~dmy~ no value check.
    Value dec = raw(10, {0x1C}, 256);
    DataValue d = dec.dv();
    EXPECT_EQ(adc_isminmax(&cb_, &d), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, E_ADF2004_BAD_DTID);
    Value dmy = raw(43, {0});
    DataValue m = dmy.dv();
    EXPECT_EQ(adc_valchk(&cb_, &m), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, E_ADF2004_BAD_DTID);
    int32_t dw = 0, ww = 0;
    Value pattern = raw(40, {0});
    DataValue p = pattern.dv();
    EXPECT_EQ(adc_tmlen(&cb_, &p, &dw, &ww), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, E_ADF2004_BAD_DTID);
}

// A nullable non-NULL value whose empty value is asked for comes back as NULL.
TEST_F(DispatchTest, EmptyValueOfANullableTypeIsNull)
{
    Value i = nullable(num<int32_t>(30, 77));
    DataValue v = i.dv();
    ASSERT_EQ(adc_getempty(&cb_, &v), STATUS_OK);
    EXPECT_TRUE(adf_is_null(&v));

    // A nullable long varchar also gets the in-row form: first word 1.
    Value lv;
    lv.type = 22;
    lv.bytes.assign(32, 0xEE);
    // The 32 body bytes plus one null byte give 33 bytes. Afterwards the body is zeroed except its
    // first byte, which is 1, and the last byte is 1.
    lv = nullable(lv);
    DataValue l = lv.dv();
    ASSERT_EQ(adc_getempty(&cb_, &l), STATUS_OK);
    std::vector<unsigned char> expected(33, 0);
    expected[0] = 1;
    expected[32] = 1;
    EXPECT_EQ(lv.bytes, expected);

    // One too short to hold that form only becomes NULL.
    Value shortv;
    shortv.type = 22;
    shortv.bytes.assign(8, 0xEE);
    shortv = nullable(shortv);
    DataValue s = shortv.dv();
    ASSERT_EQ(adc_getempty(&cb_, &s), STATUS_OK);
    EXPECT_EQ(std::vector<unsigned char>(shortv.bytes.begin(), shortv.bytes.end() - 1),
              std::vector<unsigned char>(8, 0xEE));
    EXPECT_TRUE(adf_is_null(&s));
}

// Nullable lengths add or remove the null byte around the plain rule. For example, a declared
// varchar 10 is stored as 12 plus 1 byte, giving 13, and -22 declared 1000 gives 1032 plus 1, or
// 1033.
TEST_F(DispatchTest, LengthCheckOfANullableType)
{
    struct Case {
        int16_t type;
        int32_t is_user, length, out_type, out_length;
    } cases[] = {
        {-21, 1, 10, -21, 13},  // declared 10: stored 12 and the null byte
        {-21, 0, 13, -21, 10},  // stored 13: declared 10
        {21, 1, 10, 21, 12},   {-30, 0, 5, -30, 4}, {-22, 1, 1000, -22, 1033},
    };
    for (const auto &c : cases) {
        DataValue in{}, out{};
        in.db_datatype = c.type;
        in.db_length = c.length;
        ASSERT_EQ(adc_lenchk(&cb_, c.is_user, &in, &out), STATUS_OK) << c.type;
        EXPECT_EQ(out.db_datatype, c.out_type);
        EXPECT_EQ(out.db_length, c.out_length) << c.type << " " << c.length;
    }
    // A failing check leaves the nullable output as the slot wrote it.
    DataValue in{}, out{};
    in.db_datatype = -21;
    in.db_length = 0;
    EXPECT_EQ(adc_lenchk(&cb_, 1, &in, &out), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, E_ADF2008_ZERO_DECL_LEN);
    EXPECT_EQ(out.db_datatype, 21);
    // Meta types see their value unchanged.
    SavedRows saved(block_, {96});
    row(96)->dt_services.adc_lenchk = record_lenchk;
    in.db_datatype = -96;
    in.db_length = 40;
    ASSERT_EQ(adc_lenchk(&cb_, 0, &in, &out), STATUS_OK);
    EXPECT_EQ(seen.a.db_datatype, -96);
    EXPECT_EQ(seen.a.db_length, 40);
    EXPECT_EQ(out.db_datatype, -96);
    EXPECT_EQ(out.db_length, 100);
}

// Writes the id it receives into the segment's type, so the test can see that it got 25 rather
// than -25.
int32_t record_seglen(AdfControlBlock *, int16_t type, DataValue *segment)
{
    ++seen.calls;
    segment->db_datatype = type;
    return STATUS_OK;
}

// Type 30 is not a large-object type and is refused. Type -22 is accepted but has no segment
// routine, so db_length stays 77 and seen.calls stays 0.
TEST_F(DispatchTest, SegmentLengthOnlyForLargeObjects)
{
    DataValue segment{};
    EXPECT_EQ(adc_seglen(&cb_, 30, &segment), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, E_ADF2004_BAD_DTID);
    // A built-in long type has no segment routine: nothing changes.
    segment.db_length = 77;
    ASSERT_EQ(adc_seglen(&cb_, -22, &segment), STATUS_OK);
    EXPECT_EQ(segment.db_length, 77);
    EXPECT_EQ(seen.calls, 0);
    // A filled slot gets the plain id.
    SavedRows saved(block_, {25});
    row(25)->dt_services.adc_seglen = record_seglen;
    ASSERT_EQ(adc_seglen(&cb_, -25, &segment), STATUS_OK);
    EXPECT_EQ(segment.db_datatype, 25);
}

// Both values are NULL. The slot sees 'a' as type 21 with length 3, the count plus one byte, and
// the caller's null byte has already been cleared to 0. The min comes back as -21 with length 4,
// the max as the slot's 6 plus 1.
TEST_F(DispatchTest, MinMaxValuesAreWrittenBackNullable)
{
    SavedRows saved(block_, {21});
    row(21)->dt_services.adc_minmaxdv = record_minmax;
    Value lo = nullable(counted(21, {'a'}), true), hi = nullable(counted(21, {'z', 'z'}), true);
    DataValue min = lo.dv(), max = hi.dv();
    ASSERT_EQ(adc_minmaxdv(&cb_, &min, &max), STATUS_OK);
    EXPECT_EQ(seen.a.db_datatype, 21);
    EXPECT_EQ(seen.a.db_length, 3);
    EXPECT_EQ(lo.bytes.back(), 0);  // the null byte cleared before the call
    EXPECT_EQ(min.db_datatype, -21);
    EXPECT_EQ(min.db_length, 4);
    EXPECT_EQ(max.db_datatype, -21);
    EXPECT_EQ(max.db_length, 7);  // the slot's 6 and the null byte

    DataValue other = num<int32_t>(30, 1).dv();
    // Types -21 and 30 differ, giving E_ADF3001. Two null pointers are accepted and nothing is
    // done.
    EXPECT_EQ(adc_minmaxdv(&cb_, &min, &other), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, E_ADF3001_DTS_NOT_SAME);
    EXPECT_EQ(adc_minmaxdv(&cb_, nullptr, nullptr), STATUS_OK);
}

// record_tmlen gives a display width of 8. A NULL is written as the session's null text, padded
// with blanks to that width but cut at the room: room 10 leaves 2 '#', room 6 writes 6 characters,
// and room 3 cannot hold NULL and is refused with the buffer untouched.
TEST_F(DispatchTest, DisplayOfNullIsTheSessionsNullText)
{
    SavedRows saved(block_, {30});
    row(30)->dt_services.adc_tmlen = record_tmlen;
    row(30)->dt_services.adc_tmcvt = nullptr;  // a NULL never reaches it
    cb_.null_string = "NULL";
    cb_.null_string_length = 4;
    Value null = nullable(num<int32_t>(30, 0), true);
    DataValue v = null.dv();

    struct Case {
        int32_t room;
        int32_t status;
        std::string text;  // what the buffer holds afterwards
    } cases[] = {
        {10, STATUS_OK, std::string("NULL    ") + "##"},  // blank-padded to the width 8
        {6, STATUS_OK, "NULL  ####"},                     // never past the buffer
        {3, STATUS_ERROR, "##########"},                  // no room for the text
    };
    for (const auto &c : cases) {
        char buffer[10];
        std::memset(buffer, '#', sizeof buffer);
        DataValue out{};
        out.db_data = buffer;
        out.db_length = c.room;
        int32_t written = -1;
        EXPECT_EQ(adc_tmcvt(&cb_, &v, &out, &written), c.status) << c.room;
        EXPECT_EQ(std::string(buffer, sizeof buffer), c.text);
        if (c.status == STATUS_OK) {
            // The count written is the smaller of the room and the display width 8.
            EXPECT_EQ(written, c.room < 8 ? c.room : 8);
        } else {
            EXPECT_EQ(cb_.err_block.err_code, 0x21060);
        }
    }

    // The worst-case width of a nullable value makes room for the NULL text.
    int32_t dw = 0, ww = 0;
    // For a nullable value the slot's worst-case width of 3 is raised to 4, the length of the null
    // text; for a plain value it stays 3.
    ASSERT_EQ(adc_tmlen(&cb_, &v, &dw, &ww), STATUS_OK);
    EXPECT_EQ(ww, 4);
    DataValue plain = num<int32_t>(30, 0).dv();
    ASSERT_EQ(adc_tmlen(&cb_, &plain, &dw, &ww), STATUS_OK);
    EXPECT_EQ(ww, 3);
}

// The slot sees the stripped header, with type 96 and length 8 (9 minus the null byte). The 16
// bytes after that header equal the first 16 bytes of the holder's descriptor, so the descriptor
// is copied along with the header.
TEST_F(DispatchTest, DisplayCopyOfAnArrayTakesItsInlineDescriptor)
{
    SavedRows saved(block_, {96});
    row(96)->dt_services.adc_tmlen = record_tmlen;
    unsigned char bytes[9] = {1, 2, 3, 4, 5, 6, 7, 8, 0};
    DataValueInline holder{};
    holder.dvi_value.db_data = bytes;
    holder.dvi_value.db_length = 9;
    holder.dvi_value.db_datatype = -96;
    holder.dvi_value.db_metaloc = ADF_META_DESC_INLINE;
    const int32_t size = 40;  // a one-dimensional descriptor
    std::memcpy(holder.dvi_area.dvi_desc, &size, 4);
    // Distinct bytes after the size word make a shifted or partial copy show in the comparison.
    for (int i = 4; i < 40; ++i) holder.dvi_area.dvi_desc[i] = static_cast<unsigned char>(i);
    int32_t dw = 0, ww = 0;
    ASSERT_EQ(adc_tmlen(&cb_, &holder.dvi_value, &dw, &ww), STATUS_OK);
    EXPECT_EQ(seen.a.db_datatype, 96);
    EXPECT_EQ(seen.a.db_length, 8);
    EXPECT_EQ(seen.after_a,
              std::vector<unsigned char>(holder.dvi_area.dvi_desc, holder.dvi_area.dvi_desc + 16));

    // A descriptor that claims more than the inline area holds is refused.
    const int32_t too_big = ADF_META_DESC_MAX + 8;
    std::memcpy(holder.dvi_area.dvi_desc, &too_big, 4);
    EXPECT_EQ(adc_tmlen(&cb_, &holder.dvi_value, &dw, &ww), STATUS_SEVERE);
    EXPECT_EQ(cb_.err_block.err_code, E_ADF9999_INTERNAL);
}

TEST_F(DispatchTest, ExportTypes)
{
    // integer: exported unchanged, a warning without a code
    Value i = num<int32_t>(30, 5);
    DataValue v = i.dv(), ev{};
    // An integer is exported byte for byte; the warning leaves err_code at 0.
    EXPECT_EQ(adc_dbtoev(&cb_, &v, &ev), STATUS_WARN);
    EXPECT_EQ(std::memcmp(&ev, &v, sizeof v), 0);
    EXPECT_EQ(cb_.err_block.err_code, 0);

    // decimal: only to a client that takes decimals
    Value d = nullable(raw(10, {0x12, 0x3C}, 3 * 256 + 1));
    DataValue dv = d.dv();
    ev = DataValue{};
    EXPECT_EQ(adc_dbtoev(&cb_, &dv, &ev), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, E_ADF101A_DECIMAL_EXPORT);
    cb_.client_flags = 0x1;
    EXPECT_EQ(adc_dbtoev(&cb_, &dv, &ev), STATUS_OK);
    EXPECT_EQ(ev.db_datatype, -10);
    EXPECT_EQ(ev.db_length, 3);
    EXPECT_EQ(ev.db_prec, 3 * 256 + 1);

    // a nullable byte value goes through the slot as the plain type
    SavedRows saved(block_, {23});
    row(23)->dt_services.adc_dbtoev = record_export;
    Value b = nullable(raw(23, {1, 2}));
    DataValue bv = b.dv();
    ASSERT_EQ(adc_dbtoev(&cb_, &bv, &ev), STATUS_OK);
    EXPECT_EQ(seen.a.db_datatype, 23);
    EXPECT_EQ(seen.a.db_length, 2);
    EXPECT_EQ(ev.db_datatype, -21);
    EXPECT_EQ(ev.db_length, 21);
}

}  // namespace
