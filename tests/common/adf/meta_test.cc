// Arrays and vectors: descriptors and their accessors, the services of the
// meta types, text and byte forms, compares, the vector functions and
// qxuserlen, on values under a started facility.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adc.h"
#include "adilen.h"
#include "adires.h"
#include "admeta.h"
#include "../../../common/adf/adu/adumeta.h"
#include "string_fixture.h"

namespace {

using adu_test::Value;

// An array value with its descriptor operand (a MetaDescriptor as bytes).
struct Array {
    // The descriptor that desc points at; tests change its fields after construction and the
    // accessors see the change through desc.
    MetaDescriptor md{};
    // Filled with 0xAB, so bytes no call wrote can be told from written ones.
    std::vector<unsigned char> bytes;
    DataValue dv{};
    // Descriptor operand of type 23 over md, with length md.size.
    DataValue desc{};

    // entries are the extents of the dimensions, each with lower bound 1; flags holds the prefix
    // size under ADF_META_PREFIX_MASK together with markers such as ADF_META_VECTOR; extra_bytes
    // lengthens the value past its elements.
    Array(int16_t element_type, int32_t element_length, std::vector<int64_t> entries, int32_t flags,
          int32_t extra_bytes = 0)
    {
        md.dimension_count = static_cast<int16_t>(entries.size());
        // The header plus one entry per dimension; the tests below expect 40 for one dimension.
        md.size = ADF_META_HEADER_SIZE + ADF_META_ENTRY_SIZE * md.dimension_count;
        md.flags = flags;
        md.element_length = element_length;
        md.element_type = element_type;
        // The element count is the product of the extents; an extent of 0 gives no element bytes
        // at all.
        int64_t count = 1;
        for (size_t i = 0; i < entries.size(); ++i) {
            md.entries[i].lower_bound = 1;
            md.entries[i].extent = entries[i];
            count *= entries[i];
        }
        // Cases that need element counts past int32 set their extents after construction, so this
        // product is never formed for them.
        md.data_size = static_cast<int32_t>(count * element_length);
        // The prefix bytes come before the elements; flags of 8 give a value of 8 + 8 * 4 = 40
        // bytes for eight 4-byte elements, as MetafixWritesTheLengthAfterThePrefix asserts.
        const int32_t prefix = flags & ADF_META_PREFIX_MASK;
        int32_t length = prefix + md.data_size + extra_bytes;
        // A negative element type marks nullable elements: the length is rounded up to a multiple
        // of 8 and one bit per element is appended. For (-30, 4, {3}): 12 rounds to 16, plus (3 +
        // 7) / 8 = 1 byte, giving 17, whose byte 16 holds the NULL bits.
        if (element_type < 0) length = (length + 7) / 8 * 8 + static_cast<int32_t>((count + 7) / 8);
        bytes.assign(static_cast<size_t>(length), 0xAB);
        dv.db_data = bytes.data();
        dv.db_length = length;
        dv.db_datatype = ADF_DT_ARRAY;
        desc.db_data = &md;
        desc.db_length = md.size;
        // Type 23 is used for every descriptor operand in this file, in MetaDescriptor form and in
        // row form alike.
        desc.db_datatype = 23;
    }
    // dv and desc point into this object, so a copy would still point at the original's bytes and
    // md.
    Array(const Array &) = delete;
    // Elements start right after the prefix, and set() and get() work from there.
    unsigned char *elements() { return bytes.data() + (md.flags & ADF_META_PREFIX_MASK); }
    // Values are packed sizeof(T) apart from element 0; memcpy avoids any alignment requirement on
    // the byte buffer.
    template <typename T> void set(std::vector<T> values)
    {
        for (size_t i = 0; i < values.size(); ++i)
            std::memcpy(elements() + i * sizeof(T), &values[i], sizeof(T));
    }
    template <typename T> std::vector<T> get(size_t n)
    {
        std::vector<T> out(n);
        for (size_t i = 0; i < n; ++i) std::memcpy(&out[i], elements() + i * sizeof(T), sizeof(T));
        return out;
    }
};

// Everything is zeroed, then reserved4 and name are filled with blanks; rows made by adc_metatodom
// show a blank name too (back[1].name[0]).
DimensionRow blank_row()
{
    DimensionRow r;
    std::memset(&r, 0, sizeof r);
    std::memset(r.reserved4, ' ', sizeof r.reserved4);
    std::memset(r.name, ' ', sizeof r.name);
    return r;
}

// Rows of an array: extents by row, row 0 carrying the array-wide fields.
std::vector<DimensionRow> rows_of(int16_t element_type, int32_t element_length,
                                  std::vector<int64_t> extents, char kind, char order)
{
    // Rows count dimensions downwards: for extents {2, 3}, row 0 gets dim_index 1 with extent 2
    // and row 1 gets dim_index 0 with extent 3.
    const int32_t n = static_cast<int32_t>(extents.size());
    std::vector<DimensionRow> rows;
    for (int32_t r = 0; r < n; ++r) {
        DimensionRow row = blank_row();
        row.dim_index = static_cast<int16_t>(n - 1 - r);
        // Only row 0 carries the element type; every later row is typed ADF_DT_ARRAY.
        row.row_type = r == 0 ? element_type : ADF_DT_ARRAY;
        // Every built row carries the element length, whereas adc_metatodom gives an inner row the
        // element length times its extent (12 for 4 × 3).
        row.row_length = element_length;
        row.lower_bound = 1;
        row.upper_bound = extents[r];
        // kind, prefix digit and order live on row 0 only; prefix digit '0' is read back as prefix
        // 0, and MatchTellsShapesApart changes it to '4'.
        row.kind = r == 0 ? kind : ' ';
        row.prefix_digit = r == 0 ? '0' : ' ';
        row.order = r == 0 ? order : ' ';
        rows.push_back(row);
    }
    return rows;
}

// The operand points into the vector's storage, so the vector must outlive it and must not be
// resized.
DataValue rows_value(std::vector<DimensionRow> &rows)
{
    DataValue d{};
    d.db_data = rows.data();
    d.db_length = static_cast<int32_t>(rows.size() * sizeof(DimensionRow));
    d.db_datatype = 23;
    return d;
}

// The element conversion the text reader is driven with here: the text as
// a number into an integer or float element, 0x29999 when it is none.
int32_t test_coerce(AdfControlBlock *cb, DataValue *text, DataValue *out)
{
    // Copied into a std::string so strtod has a terminated string to read.
    std::string s(static_cast<const char *>(text->db_data), static_cast<size_t>(text->db_length));
    // With a session decimal character, every occurrence of it becomes '.', so "1,5" with ','
    // becomes "1.5" before strtod reads it.
    const char *decimal = cb->decimal_given ? cb->decimal_char : ".";
    for (char &ch : s)
        if (ch == decimal[0]) ch = '.';
    char *end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    while (*end == ' ') ++end;
    // Trailing blanks are allowed; an empty text or any other trailing character raises
    // E_ADF9999_INTERNAL, and the reader reports such an element as E_ADF2067_META_TEXT, as
    // TextIntoAFloatVector expects for "[1,2,x]".
    if (end == s.c_str() || *end != 0) return aduErrorFcn(cb, E_ADF9999_INTERNAL, "test", 0, 0);
    // Only 4-byte elements of types 31 and 30 are written, the first as a float and the second as
    // an int32 truncated towards zero (1.5 becomes 1); anything else fails.
    if (out->db_datatype == 31 && out->db_length == 4) {
        const float f = static_cast<float>(v);
        std::memcpy(out->db_data, &f, 4);
    } else if (out->db_datatype == 30 && out->db_length == 4) {
        const int32_t i = static_cast<int32_t>(v);
        std::memcpy(out->db_data, &i, 4);
    } else {
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, "test", 0, 0);
    }
    return STATUS_OK;
}

class MetaTypes : public adu_test::StringTest {
protected:
    // The last error code set on the fixture's control block.
    int32_t code() const { return cb_.err_block.err_code; }
    // Called before each checked call, so a code left over from an earlier call is not mistaken
    // for a new one.
    void clear() { cb_.err_block.err_code = 0; }
    // The output is a type-21 area with two bytes beyond capacity for the count that counted()
    // reads; delims give the opening, separator and closing characters, so "{;}" yields "{1;2;3}".
    std::string text_of(Array &a, int32_t capacity = 100, const char *delims = "[,]")
    {
        Value out = adu_test::area(21, capacity + 2);
        clear();
        const int32_t st = adu_metatoascii(&cb_, &a.dv, &a.desc, out.get(), delims);
        EXPECT_EQ(st, STATUS_OK) << std::hex << code();
        return out.counted();
    }
};

// ---- Descriptors -----------------------------------------------------------

TEST_F(MetaTypes, RowsAndDescriptorMadeFromThemAgree)
{
    // One dimension of four 4-byte type-31 elements with kind 'V' and prefix digit '0'.
    auto rows = rows_of(31, 4, {4}, 'V', 'R');
    DataValue rdesc = rows_value(rows);
    MetaDescriptor md{};
    // Converts the rows into md, so both forms of the same shape can be fed to the same accessors.
    ASSERT_EQ(adc_metafromdom(&cb_, rows.data(), ADF_DT_ARRAY, nullptr, nullptr, &md), STATUS_OK);
    DataValue mdesc{};
    mdesc.db_data = &md;
    // Header plus one entry, the operand length of a one-dimension descriptor.
    mdesc.db_length = ADF_META_HEADER_SIZE + ADF_META_ENTRY_SIZE;
    mdesc.db_datatype = 23;
    // 16 bytes: four elements of 4 bytes with no prefix.
    Value v = adu_test::area(ADF_DT_ARRAY, 16);
    // Every accessor must give the same answers whichever form describes the array.
    for (DataValue *d : {&rdesc, &mdesc}) {
        int32_t n = 0, vec = 0, col = 0, pfx = -1;
        int64_t lower = 0, extent = 0;
        DataValue e{};
        ASSERT_EQ(adc_meta_ndim_inf(&cb_, v.get(), d, &n, &vec, &col), STATUS_OK);
        ASSERT_EQ(adc_meta_dim_extent(&cb_, v.get(), d, 0, &lower, &extent), STATUS_OK);
        ASSERT_EQ(adc_metapfx(&cb_, v.get(), d, &pfx), STATUS_OK);
        ASSERT_EQ(adc_meta_element_type(&cb_, v.get(), d, 0, &e), STATUS_OK);
        EXPECT_EQ(n, 1);
        EXPECT_EQ(vec, 1);
        EXPECT_EQ(col, 0);
        EXPECT_EQ(lower, 1);
        EXPECT_EQ(extent, 4);
        EXPECT_EQ(pfx, 0);
        EXPECT_EQ(e.db_datatype, 31);
        EXPECT_EQ(e.db_length, 4);
        EXPECT_EQ(e.db_metaloc, 0);
    }
    // 40 is the one-entry size; data_size 16 is 4 elements × 4 bytes.
    EXPECT_EQ(md.size, 40);
    EXPECT_EQ(md.data_size, 16);
    EXPECT_EQ(md.flags, ADF_META_VECTOR);
}

// Row order: through the rows dimension 0 is row n - 1 - 0; the descriptor
// made from them puts row m - i into entry i, and its dimension 0 is entry
// n - 1 - 0.  The two name different rows, as built.
TEST_F(MetaTypes, RowOrderDimensionZeroDiffersBetweenForms)
{
    // Extents {2, 3}: row 0 has dim_index 1 and extent 2, and row 1 has dim_index 0 and extent 3.
    auto rows = rows_of(30, 4, {2, 3}, 'M', 'R');
    DataValue rdesc = rows_value(rows);
    MetaDescriptor md{};
    ASSERT_EQ(adc_metafromdom(&cb_, rows.data(), ADF_DT_ARRAY, nullptr, nullptr, &md), STATUS_OK);
    DataValue mdesc{};
    mdesc.db_data = &md;
    mdesc.db_length = ADF_META_HEADER_SIZE + 2 * ADF_META_ENTRY_SIZE;
    mdesc.db_datatype = 23;
    Value v = adu_test::area(ADF_DT_ARRAY, 24);
    int64_t via_rows = 0, via_md = 0;
    // Passing nullptr for the lower bound is accepted; only the extent is asked for.
    ASSERT_EQ(adc_meta_dim_extent(&cb_, v.get(), &rdesc, 0, nullptr, &via_rows), STATUS_OK);
    ASSERT_EQ(adc_meta_dim_extent(&cb_, v.get(), &mdesc, 0, nullptr, &via_md), STATUS_OK);
    EXPECT_EQ(via_rows, 3);  // row 1
    EXPECT_EQ(via_md, 2);    // entry 1 = row 0
    // The descriptor holds the rows in reverse order: entries[0] comes from row 1 (extent 3) and
    // entries[1] from row 0 (extent 2).
    EXPECT_EQ(md.entries[0].extent, 3);
    EXPECT_EQ(md.entries[1].extent, 2);
    // Size of the rows' form, and the rows made back from the descriptor.
    int32_t size = 0;
    // Two rows of 332 bytes each, one row per dimension.
    ASSERT_EQ(adc_metatodomsize(&cb_, ADF_DT_ARRAY, &md, &size), STATUS_OK);
    EXPECT_EQ(size, 2 * 332);
    std::vector<DimensionRow> back(2);
    // Back from the descriptor, row 0 again has dim_index 1, extent 2, the element type and the
    // array-wide kind and order, so the round trip rebuilds the rows' order.
    ASSERT_EQ(adc_metatodom(&cb_, &md, ADF_DT_ARRAY, back.data()), STATUS_OK);
    EXPECT_EQ(back[0].dim_index, 1);
    EXPECT_EQ(static_cast<int64_t>(back[0].upper_bound), 2);
    EXPECT_EQ(back[0].kind, 'M');
    EXPECT_EQ(back[0].order, 'R');
    EXPECT_EQ(back[0].row_type, 30);
    EXPECT_EQ(back[1].dim_index, 0);
    EXPECT_EQ(static_cast<int64_t>(back[1].upper_bound), 3);
    EXPECT_EQ(back[1].row_type, ADF_DT_ARRAY);
    // 12 is the element length 4 times the inner extent 3, not the 4 that rows_of puts on every
    // row.
    EXPECT_EQ(back[1].row_length, 4 * 3);
    EXPECT_EQ(back[1].name[0], ' ');
}

TEST_F(MetaTypes, UnsoundDescriptorsAreRefused)
{
    // Each case spoils a fresh 2×2 descriptor or its operand, asks for the extent of one
    // dimension, and expects a failure with the given code.
    struct Case {
        const char *what;
        void (*spoil)(MetaDescriptor &, DataValue &);
        int32_t dimension;
        int32_t code;
    };
    const Case cases[] = {
        {"no dimensions", [](MetaDescriptor &m, DataValue &) { m.dimension_count = 0; }, 0,
         E_ADF9999_INTERNAL},
        {"more dimensions than fit", [](MetaDescriptor &m, DataValue &) { m.dimension_count = 20; },
         0, E_ADF9999_INTERNAL},
        {"size below its entries",
         [](MetaDescriptor &m, DataValue &) { m.size = ADF_META_HEADER_SIZE; }, 0,
         E_ADF9999_INTERNAL},
        {"operand shorter than the entries",
         [](MetaDescriptor &, DataValue &d) { d.db_length = 30; }, 0, E_ADF9999_INTERNAL},
        {"negative extent", [](MetaDescriptor &m, DataValue &) { m.entries[1].extent = -1; }, 0,
         E_ADF9999_INTERNAL},
        {"element count overflows",
         [](MetaDescriptor &m, DataValue &) {
             // 2^40 × 2^40 elements is 2^80, past any 64-bit count.
             m.entries[0].extent = INT64_C(1) << 40;
             m.entries[1].extent = INT64_C(1) << 40;
         },
         0, E_ADF9999_INTERNAL},
        {"dimension past the count", [](MetaDescriptor &, DataValue &) {}, 2, E_ADF2075_META_DIM},
        {"negative dimension", [](MetaDescriptor &, DataValue &) {}, -1, E_ADF2075_META_DIM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh array per case keeps one spoil from leaking into the next case.
        Array a(30, 4, {2, 2}, 0);
        c.spoil(a.md, a.desc);
        clear();
        int64_t extent = 0;
        EXPECT_NE(adc_meta_dim_extent(&cb_, &a.dv, &a.desc, c.dimension, nullptr, &extent),
                  STATUS_OK);
        EXPECT_EQ(code(), c.code);
    }
    // Rows whose first row names more dimensions than the operand holds.
    auto rows = rows_of(30, 4, {2}, 'A', 'R');
    // The first row claims four dimensions while the operand holds one row.
    rows[0].dim_index = 3;
    DataValue rdesc = rows_value(rows);
    Value v = adu_test::area(ADF_DT_ARRAY, 8);
    clear();
    int32_t n = 0;
    EXPECT_NE(adc_meta_ndim_inf(&cb_, v.get(), &rdesc, &n, nullptr, nullptr), STATUS_OK);
    EXPECT_EQ(code(), E_ADF9999_INTERNAL);
    // A value of another type with rows.
    rows[0].dim_index = 0;
    // Rows describing an array but given with a type-30 value give E_ADF2076_META_TYPE rather than
    // an internal error.
    Value other = adu_test::area(30, 4);
    clear();
    EXPECT_NE(adc_meta_ndim_inf(&cb_, other.get(), &rdesc, &n, nullptr, nullptr), STATUS_OK);
    EXPECT_EQ(code(), E_ADF2076_META_TYPE);
    // No descriptor at all.
    clear();
    // A null descriptor is refused here, although adu_metatoascii in DisplayText prints "[ARRAY]"
    // for one.
    EXPECT_NE(adc_meta_ndim_inf(&cb_, v.get(), nullptr, &n, nullptr, nullptr), STATUS_OK);
    EXPECT_EQ(code(), E_ADF9999_INTERNAL);
}

TEST_F(MetaTypes, MetafixWritesTheLengthAfterThePrefix)
{
    // 40 bytes: an 8-byte prefix and eight 4-byte elements.
    Array with8(30, 4, {8}, 8);
    ASSERT_EQ(with8.dv.db_length, 40);
    ASSERT_EQ(adc_metafix(&cb_, &with8.dv, &with8.desc), STATUS_OK);
    int32_t words[2];
    std::memcpy(words, with8.bytes.data(), 8);
    // The first prefix word becomes 32, the value length less its prefix, and the second word
    // becomes 0.
    EXPECT_EQ(words[0], 32);
    EXPECT_EQ(words[1], 0);
    Array with0(30, 4, {2}, 0);
    ASSERT_EQ(adc_metafix(&cb_, &with0.dv, &with0.desc), STATUS_OK);
    // With no prefix, nothing is written: all 8 bytes still hold the 0xAB fill.
    EXPECT_EQ(with0.bytes, std::vector<unsigned char>(8, 0xAB));
}

TEST_F(MetaTypes, MatchTellsShapesApart)
{
    struct Case {
        const char *what;
        std::vector<int64_t> e1, e2;
        int16_t t2;
        int32_t flags2;
        int32_t status, code;
    };
    // Each case varies one feature of b against a 3-element type-30 vector: the extent and the
    // element type give E_ADF2077_META_SHAPE, and the dimension count gives E_ADF2075_META_DIM.
    const Case cases[] = {
        {"same", {3}, {3}, 30, ADF_META_VECTOR, STATUS_OK, 0},
        {"other extent", {3}, {4}, 30, ADF_META_VECTOR, STATUS_ERROR, E_ADF2077_META_SHAPE},
        {"other dimension count",
         {3},
         {3, 1},
         30,
         ADF_META_VECTOR,
         STATUS_ERROR,
         E_ADF2075_META_DIM},
        {"other element type", {3}, {3}, 31, ADF_META_VECTOR, STATUS_ERROR, E_ADF2077_META_SHAPE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Array a(30, 4, c.e1, ADF_META_VECTOR), b(c.t2, 4, c.e2, c.flags2);
        clear();
        EXPECT_EQ(adc_meta_match(&cb_, &a.dv, &a.desc, &b.dv, &b.desc), c.status);
        EXPECT_EQ(code(), c.code);
    }
    // The general path (rows): only the prefix differs -> 2.
    auto r1 = rows_of(30, 4, {3}, 'A', 'R');
    auto r2 = rows_of(30, 4, {3}, 'A', 'R');
    // Prefix digit '4' is the only difference, and the second value is 4 bytes longer (16 against
    // 12) to hold that prefix.
    r2[0].prefix_digit = '4';
    DataValue d1 = rows_value(r1), d2 = rows_value(r2);
    Value v1 = adu_test::area(ADF_DT_ARRAY, 12), v2 = adu_test::area(ADF_DT_ARRAY, 16);
    EXPECT_EQ(adc_meta_match(&cb_, v1.get(), &d1, v2.get(), &d2), STATUS_INFO);
}

// The result-length rules read arrays through the accessors.
TEST_F(MetaTypes, ResultLengthsOfArrays)
{
    // Three type-30 elements of 4 bytes behind an 8-byte prefix.
    Array a(30, 4, {3}, 8 | ADF_META_VECTOR);
    struct Case {
        int32_t rule;
        int16_t result_type;
        int32_t expected;
    };
    // ADI_PRINTMETA gives 43, the same varchar length adc_dbtoev reports for three integers in
    // DisplayAndExportThroughTheServices; ADI_O1META gives data_size 12, leaving out the 8-byte
    // prefix.
    const Case cases[] = {
        {ADI_PRINTMETA, 21, 3 * (12 + 1) + 2 + 2},  // three integers at width 12
        {ADI_O1META, 23, 12},                       // the bytes after the prefix
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rule);
        DataValue *ops[2] = {&a.dv, &a.desc};
        DataValue r{};
        r.db_datatype = c.result_type;
        // The rule is looked up with the value and its descriptor as the two operands.
        const LengthSpec spec{c.rule, 0, 0};
        clear();
        ASSERT_EQ(adi_0calclen(&cb_, &spec, 2, ops, 0, &r), STATUS_OK) << std::hex << code();
        EXPECT_EQ(r.db_length, c.expected);
    }
}

// ---- Services ------------------------------------------------------------------

TEST_F(MetaTypes, EmptyValues)
{
    // A vector of nullable integers: all elements NULL.
    alignas(8) unsigned char area[ADF_DV_INLINE_ROWS_SIZE(1) + 8]{};
    // The raw buffer is used as a DataValueInline, so the descriptor can sit in its inline area,
    // where ADF_META_DESC_INLINE points the value.
    DataValueInline &vi = *reinterpret_cast<DataValueInline *>(area);
    MetaDescriptor md{};
    md.size = 40;
    md.flags = ADF_META_VECTOR;
    md.element_length = 4;
    // Element type -30 makes the three elements nullable: 12 data bytes rounded up to 16 plus one
    // byte of NULL bits gives the 17-byte value.
    md.element_type = -30;
    md.dimension_count = 1;
    md.entries[0] = {1, 3};
    md.data_size = 12;
    std::memcpy(vi.dvi_area.dvi_desc, &md, sizeof md);
    // Filled with 0x55, so the byte adc_getempty writes stands out.
    std::vector<unsigned char> bytes(17, 0x55);
    vi.dvi_value.db_data = bytes.data();
    vi.dvi_value.db_length = 17;
    vi.dvi_value.db_datatype = ADF_DT_ARRAY;
    vi.dvi_value.db_metaloc = ADF_META_DESC_INLINE;
    ASSERT_EQ(adc_getempty(&cb_, &vi.dvi_value), STATUS_OK) << std::hex << code();
    // The NULL-bit byte becomes 0xFF, setting the bits of all three elements and more.
    EXPECT_EQ(bytes[16], 0xFF);
    EXPECT_EQ(bytes[0], 0x55);  // element bytes left as they are
    // A nullable array: the NULL value.
    Value n = adu_test::area(-ADF_DT_ARRAY, 9, 0x55);
    n->db_metaloc = ADF_META_DESC_AT_DATA;
    ASSERT_EQ(adc_getempty(&cb_, n.get()), STATUS_OK);
    EXPECT_TRUE(adf_is_null(n.get()));
}

TEST_F(MetaTypes, DisplayWidthOfAVector)
{
    alignas(8) unsigned char area[sizeof(DataValueInline)]{};
    DataValueInline &vi = *reinterpret_cast<DataValueInline *>(area);
    MetaDescriptor md{};
    md.size = 40;
    md.flags = ADF_META_VECTOR;
    md.element_length = 2;
    // Three 2-byte type-30 elements, a width chosen so the session's i2_width matters.
    md.element_type = 30;
    md.dimension_count = 1;
    md.entries[0] = {1, 3};
    md.data_size = 6;
    std::memcpy(vi.dvi_area.dvi_desc, &md, sizeof md);
    vi.dvi_value.db_length = 6;
    vi.dvi_value.db_datatype = ADF_DT_ARRAY;
    vi.dvi_value.db_metaloc = ADF_META_DESC_INLINE;
    // Set to 7, which differs from the width 6 actually used, so the result shows that the session
    // setting is ignored.
    cb_.i2_width = 7;
    int32_t dflt = 0, worst = 0;
    ASSERT_EQ(adc_tmlen(&cb_, &vi.dvi_value, &dflt, &worst), STATUS_OK) << std::hex << code();
    // Each element at the fixed integer width 6, two separators, brackets.
    EXPECT_EQ(worst, 3 * 6 + 2 + 4);
    EXPECT_EQ(cb_.i2_width, 7);  // restored
}

TEST_F(MetaTypes, EmptyNullableArrayKeepsItsElementBytes)
{
    // The NULL value: bit 0x01 of the last byte is set; the element bytes
    // and the other bits of that byte stay as they were.
    struct Case {
        // want_last is last with bit 0x01 set: 0x54 becomes 0x55, 0xF0 becomes 0xF1, and 0x01
        // stays 0x01.
        unsigned char fill, last, want_last;
        int16_t metaloc;
    } cases[] = {
        {0x5A, 0x00, 0x01, ADF_META_DESC_AT_DATA},
        {0xA6, 0x54, 0x55, ADF_META_DESC_AT_DATA},
        {0x33, 0x01, 0x01, ADF_META_DIMS_AT_DATA},
        {0x7E, 0xF0, 0xF1, 0},
    };
    // The same result is expected for the descriptor at the data, the dimensions at the data, and
    // location 0.
    for (const Case &c : cases) {
        Value n = adu_test::area(-ADF_DT_ARRAY, 13, c.fill);
        // Byte 12 is the last byte of the 13-byte value.
        n.bytes[12] = c.last;
        n->db_metaloc = c.metaloc;
        ASSERT_EQ(adc_getempty(&cb_, n.get()), STATUS_OK) << std::hex << code();
        EXPECT_TRUE(adf_is_null(n.get()));
        EXPECT_EQ(n.all(), std::string(12, static_cast<char>(c.fill)) +
                               std::string(1, static_cast<char>(c.want_last)))
            << int(c.fill);
    }
}

// A one-dimensional vector of floats with its descriptor inline.
template <typename T> struct InlineFloatVector {
    // db_data points into values and the descriptor lives in area, so the object must stay where
    // it was built.
    alignas(8) unsigned char area[sizeof(DataValueInline)]{};
    std::vector<T> values;
    DataValueInline &vi() { return *reinterpret_cast<DataValueInline *>(area); }
    explicit InlineFloatVector(std::vector<T> v) : values(std::move(v))
    {
        MetaDescriptor md{};
        md.size = 40;
        md.flags = ADF_META_VECTOR;
        md.element_length = sizeof(T);
        // Element type 31 is used for both widths; element_length sizeof(T), 4 or 8, tells float4
        // from float8.
        md.element_type = 31;
        md.dimension_count = 1;
        md.entries[0] = {1, static_cast<int64_t>(values.size())};
        md.data_size = static_cast<int32_t>(values.size() * sizeof(T));
        // 40 bytes, header plus one entry, copied into the inline descriptor area.
        std::memcpy(vi().dvi_area.dvi_desc, &md, 40);
        vi().dvi_value.db_data = values.data();
        vi().dvi_value.db_length = md.data_size;
        vi().dvi_value.db_datatype = ADF_DT_ARRAY;
        vi().dvi_value.db_metaloc = ADF_META_DESC_INLINE;
    }
};

TEST_F(MetaTypes, DisplayWidthOfFloatVectors)
{
    // Elements at the fixed float widths (float4 16, float8 24, both
    // without a fixed width): the longest texts, the extremes, denormals
    // and negative exponents, fit.  The session's own float settings do
    // not count.
    cb_.f4_width = cb_.f8_width = 3;
    cb_.f4_prec = cb_.f8_prec = 40;
    cb_.f4_style = cb_.f8_style = 'f';
    cb_.string_truncation = ADF_TRUNC_ERROR;
    // The most negative normal, minimum and denormal values give the longest texts, with a sign
    // and two- or three-digit exponents.
    InlineFloatVector<float> f4({-FLT_MAX, -FLT_MIN, -FLT_TRUE_MIN});
    InlineFloatVector<double> f8({-DBL_MAX, -DBL_MIN, -DBL_TRUE_MIN});
    InlineFloatVector<double> one({-1.2345678901234567e-300});
    struct Case {
        const char *what;
        DataValue *v;
        int32_t width;
        std::string text;
    } cases[] = {
        {"three float4", &f4.vi().dvi_value, 3 * 16 + 2 + 4,
         "[-3.40282326e+38,-1.17549435e-38,-1.40129846e-45]"},
        {"three float8", &f8.vi().dvi_value, 3 * 24 + 2 + 4,
         "[-1.7976931348623157e+308,-2.2250738585072014e-308,-4.9406564584124654e-324]"},
        {"one float8", &one.vi().dvi_value, 24 + 4, "[-1.2345678901234568e-300]"},
    };
    // The expected widths are 54 and 78 for three elements and 28 for one; the output text is
    // compared only up to written.
    for (const Case &c : cases) {
        int32_t dflt = 0, worst = 0;
        clear();
        ASSERT_EQ(adc_tmlen(&cb_, c.v, &dflt, &worst), STATUS_OK) << c.what << std::hex << code();
        EXPECT_EQ(dflt, c.width) << c.what;
        EXPECT_EQ(worst, c.width) << c.what;
        Value out = adu_test::area(20, worst);
        int32_t written = -1;
        ASSERT_EQ(adc_tmcvt(&cb_, c.v, out.get(), &written), STATUS_OK)
            << c.what << std::hex << code();
        EXPECT_EQ(out.all().substr(0, static_cast<size_t>(written)), c.text) << c.what;
    }
    EXPECT_EQ(cb_.f4_width, 3);  // restored
    EXPECT_EQ(cb_.f8_prec, 40);
    EXPECT_EQ(cb_.f8_style, 'f');
}

// A vector of three integers with its descriptor inline after the value.
struct InlineVector {
    // db_data points at values inside this same object, so it must not be copied or moved.
    alignas(8) unsigned char area[sizeof(DataValueInline)]{};
    int32_t values[3] = {1, 2, 3};
    DataValueInline &vi() { return *reinterpret_cast<DataValueInline *>(area); }
    InlineVector()
    {
        MetaDescriptor md{};
        md.size = 40;
        md.flags = ADF_META_VECTOR;
        md.element_length = 4;
        md.element_type = 30;
        md.dimension_count = 1;
        md.entries[0] = {1, 3};
        md.data_size = 12;
        std::memcpy(vi().dvi_area.dvi_desc, &md, 40);
        vi().dvi_value.db_data = values;
        vi().dvi_value.db_length = 12;
        vi().dvi_value.db_datatype = ADF_DT_ARRAY;
        vi().dvi_value.db_metaloc = ADF_META_DESC_INLINE;
    }
};

TEST_F(MetaTypes, DisplayAndExportThroughTheServices)
{
    InlineVector v;
    Value out = adu_test::area(20, 20);
    int32_t written = 0;
    // A 20-byte type-20 area; written reports 7, the length of "[1,2,3]".
    ASSERT_EQ(adc_tmcvt(&cb_, &v.vi().dvi_value, out.get(), &written), STATUS_OK)
        << std::hex << code();
    EXPECT_EQ(out.all().substr(0, static_cast<size_t>(written)), "[1,2,3]");

    // A client without arrays gets varchar text of the printed length.
    cb_.client_flags = 0;
    DataValue ev{};
    ASSERT_EQ(adc_dbtoev(&cb_, &v.vi().dvi_value, &ev), STATUS_OK) << std::hex << code();
    EXPECT_EQ(ev.db_datatype, 21);
    // 43, the same printed length ADI_PRINTMETA gives in ResultLengthsOfArrays.
    EXPECT_EQ(ev.db_length, 3 * (12 + 1) + 2 + 2);
    EXPECT_EQ(ev.db_metaloc, 0);
    // A client that takes arrays gets the array, its descriptor moved along.
    cb_.client_flags = ADF_CLIENT_TAKES_ARRAYS;
    DataValueInline exported{};
    ASSERT_EQ(adc_dbtoev(&cb_, &v.vi().dvi_value, &exported.dvi_value), STATUS_OK);
    EXPECT_EQ(exported.dvi_value.db_datatype, ADF_DT_ARRAY);
    EXPECT_EQ(exported.dvi_value.db_metaloc, ADF_META_DESC_INLINE);
    EXPECT_EQ(std::memcmp(exported.dvi_area.dvi_desc, v.vi().dvi_area.dvi_desc, 40), 0);
    // enum exports as integer.
    Value e = adu_test::area(98, 4);
    DataValue eev{};
    ASSERT_EQ(adc_dbtoev(&cb_, e.get(), &eev), STATUS_OK);
    EXPECT_EQ(eev.db_datatype, 30);
    EXPECT_EQ(eev.db_length, 4);
}

TEST_F(MetaTypes, LengthCheckOfTheElement)
{
    // Internal to user length: the element's (a varchar(10) stored in 12).
    alignas(8) unsigned char area[sizeof(DataValueInline)]{};
    DataValueInline &vi = *reinterpret_cast<DataValueInline *>(area);
    MetaDescriptor md{};
    md.size = 40;
    md.element_length = 12;
    md.element_type = 21;
    md.dimension_count = 1;
    md.entries[0] = {1, 3};
    md.data_size = 36;
    std::memcpy(vi.dvi_area.dvi_desc, &md, 40);
    vi.dvi_value.db_length = 36;
    vi.dvi_value.db_datatype = ADF_DT_ARRAY;
    vi.dvi_value.db_metaloc = ADF_META_DESC_INLINE;
    DataValue out{};
    // Mode 0 turns the stored element length 12 into the user length 10.
    ASSERT_EQ(adc_lenchk(&cb_, 0, &vi.dvi_value, &out), STATUS_OK) << std::hex << code();
    EXPECT_EQ(out.db_length, 10);
    // User to internal length: each element grows by its count.
    vi.dvi_area.dvi_desc[12] = 10;  // element_length 10 (declared)
    vi.dvi_value.db_length = 30;
    DataValueInline result{};
    // The result is inline, so the call has a descriptor area to write to.
    result.dvi_value.db_metaloc = ADF_META_DESC_INLINE;
    ASSERT_EQ(adc_lenchk(&cb_, 1, &vi.dvi_value, &result.dvi_value), STATUS_OK)
        << std::hex << code();
    EXPECT_EQ(result.dvi_value.db_length, 36);
    // Another location leaves the output alone.
    Value plain = adu_test::area(ADF_DT_ARRAY, 8);
    DataValue untouched{};
    untouched.db_length = 77;
    ASSERT_EQ(adc_lenchk(&cb_, 0, plain.get(), &untouched), STATUS_OK);
    EXPECT_EQ(untouched.db_length, 77);
}

// ---- Text ------------------------------------------------------------------------

TEST_F(MetaTypes, TextIntoAFloatVector)
{
    struct Case {
        const char *text;
        int32_t code;
        std::vector<float> expected;
    };
    // Four bracket pairs are accepted, with blanks around elements and brackets; mismatched or
    // missing brackets, too few or too many elements, and an empty element give
    // E_ADF2067_META_TEXT, and text after the closing bracket gives E_ADF2069_META_LEFT.
    const Case cases[] = {
        {"[1.5, 2, 3]", 0, {1.5f, 2, 3}},
        {"{1.5,2,3}", 0, {1.5f, 2, 3}},
        {"(1.5,2,3)", 0, {1.5f, 2, 3}},
        {"<1.5,2,3>", 0, {1.5f, 2, 3}},
        {"  [ 1.5 ,  2 , 3 ]  ", 0, {1.5f, 2, 3}},
        {"[1,2]", E_ADF2067_META_TEXT, {}},
        {"[1,2,3,4]", E_ADF2067_META_TEXT, {}},
        {"[1,,3]", E_ADF2067_META_TEXT, {}},
        {"[1,2,3] x", E_ADF2069_META_LEFT, {}},
        {"[1,2,3)", E_ADF2067_META_TEXT, {}},
        {"1,2,3", E_ADF2067_META_TEXT, {}},
        {"", E_ADF2067_META_TEXT, {}},
        {"[1,2,x]", E_ADF2067_META_TEXT, {}},
    };
    // Captured once, so every case, failing ones included, must leave f4_width as it was.
    const int32_t f4_width = cb_.f4_width;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Array a(31, 4, {3}, ADF_META_VECTOR);
        Value text = adu_test::varying(21, c.text);
        clear();
        // test_coerce does the element conversions, so only the reader's own parsing is exercised
        // here.
        const int32_t st = adumeta::meta_read_text(&cb_, text.get(), &a.desc, &a.dv, test_coerce);
        EXPECT_EQ(code(), c.code) << std::hex << code();
        // Elements are checked only on success; what a failed read leaves in them is not looked
        // at.
        if (c.code == 0) {
            EXPECT_EQ(st, STATUS_OK);
            EXPECT_EQ(a.get<float>(3), c.expected);
        }
        EXPECT_EQ(cb_.f4_width, f4_width);
    }
}

// The whole path: the element conversion is the registry's char-to-number
// coercion.
TEST_F(MetaTypes, TextIntoVectorsThroughTheRegistry)
{
    {
        Array a(31, 4, {3}, ADF_META_VECTOR);
        Value text = adu_test::varying(21, "[1.5, 2, 3]");
        clear();
        // Through the registry, a varying type-21 text and a fixed type-20 text are both read.
        ASSERT_EQ(adu_asciitometa(&cb_, text.get(), &a.desc, &a.dv), STATUS_OK)
            << std::hex << code();
        EXPECT_EQ(a.get<float>(3), (std::vector<float>{1.5f, 2, 3}));
    }
    {
        Array a(30, 4, {3}, ADF_META_VECTOR);
        Value text = adu_test::fixed(20, "{7, -8, 9}");
        clear();
        ASSERT_EQ(adu_asciitometa(&cb_, text.get(), &a.desc, &a.dv), STATUS_OK)
            << std::hex << code();
        EXPECT_EQ(a.get<int32_t>(3), (std::vector<int32_t>{7, -8, 9}));
    }
    {
        Array a(30, 4, {3}, ADF_META_VECTOR);
        Value text = adu_test::varying(21, "[1, 2, x]");
        clear();
        // A bad element through the registry's conversion gives the same E_ADF2067_META_TEXT as
        // through test_coerce.
        EXPECT_NE(adu_asciitometa(&cb_, text.get(), &a.desc, &a.dv), STATUS_OK);
        EXPECT_EQ(code(), E_ADF2067_META_TEXT);
    }
}

TEST_F(MetaTypes, TextWithoutAnElementConversion)
{
    // No coercion from char into an array element type that is itself an
    // array; and a text operand of a type the reader does not take.
    Array a(ADF_DT_ARRAY, 4, {2}, ADF_META_VECTOR);
    Value t = adu_test::fixed(20, "[1,2]");
    clear();
    EXPECT_NE(adu_asciitometa(&cb_, t.get(), &a.desc, &a.dv), STATUS_OK);
    EXPECT_EQ(code(), E_ADF2010_BAD_FIID);
    Value number = adu_test::area(30, 4);
    clear();
    // A type-30 input is not text, so it gives E_ADF5001_META_OPERAND instead.
    EXPECT_NE(adu_asciitometa(&cb_, number.get(), &a.desc, &a.dv), STATUS_OK);
    EXPECT_EQ(code(), E_ADF5001_META_OPERAND);
}

TEST_F(MetaTypes, TextShapes)
{
    // Two dimensions: dimension 0 innermost, filled fastest.
    Array grid(30, 4, {2, 2}, 0);
    Value t1 = adu_test::fixed(20, "[[1,2],[3,4]]");
    ASSERT_EQ(adumeta::meta_read_text(&cb_, t1.get(), &grid.desc, &grid.dv, test_coerce),
              STATUS_OK);
    // The elements come out in text order, 1, 2, 3, 4, and are written back as the same text.
    EXPECT_EQ(grid.get<int32_t>(4), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(text_of(grid), "[[1,2],[3,4]]");
    // Extent 0 reads from empty brackets and is written as them.
    Array empty(30, 4, {0}, ADF_META_VECTOR);
    Value t2 = adu_test::fixed(20, "[  ]");
    ASSERT_EQ(adumeta::meta_read_text(&cb_, t2.get(), &empty.desc, &empty.dv, test_coerce),
              STATUS_OK);
    EXPECT_EQ(text_of(empty), "[]");
    // A prefix of 8 is written after reading.
    Array pre(30, 4, {2}, 8 | ADF_META_VECTOR);
    Value t3 = adu_test::fixed(20, "[7,9]");
    ASSERT_EQ(adumeta::meta_read_text(&cb_, t3.get(), &pre.desc, &pre.dv, test_coerce), STATUS_OK);
    EXPECT_EQ(pre.get<int32_t>(2), (std::vector<int32_t>{7, 9}));
    int32_t word = 0;
    std::memcpy(&word, pre.bytes.data(), 4);
    // The prefix word holds 8, the data length 2 × 4, the same kind of length adc_metafix writes
    // after a prefix.
    EXPECT_EQ(word, 8);
    // The value holds more than the descriptor's elements: some are missing.
    Array longer(30, 4, {2}, ADF_META_VECTOR, 8);
    Value t4 = adu_test::fixed(20, "[1,2]");
    clear();
    EXPECT_NE(adumeta::meta_read_text(&cb_, t4.get(), &longer.desc, &longer.dv, test_coerce),
              STATUS_OK);
    EXPECT_EQ(code(), E_ADF2068_META_MISSING);
    // Elements that would run past the value are refused before reading.
    Array shortv(30, 4, {3}, ADF_META_VECTOR);
    // Three elements need 12 bytes, but the value claims 8, so the call fails with
    // E_ADF9999_INTERNAL before any text is read.
    shortv.dv.db_length = 8;
    clear();
    EXPECT_NE(adumeta::meta_read_text(&cb_, t4.get(), &shortv.desc, &shortv.dv, test_coerce),
              STATUS_OK);
    EXPECT_EQ(code(), E_ADF9999_INTERNAL);
}

TEST_F(MetaTypes, DecimalCommaSeparatesWithABlank)
{
    cb_.decimal_given = 1;
    cb_.decimal_char[0] = ',';
    Array a(31, 4, {2}, ADF_META_VECTOR);
    // With ',' as the decimal character, "[1,5, 2,5]" reads as 1.5 and 2.5, so a comma followed by
    // a blank separates elements; the written text uses ", " as well.
    Value t = adu_test::fixed(20, "[1,5, 2,5]");
    ASSERT_EQ(adumeta::meta_read_text(&cb_, t.get(), &a.desc, &a.dv, test_coerce), STATUS_OK);
    EXPECT_EQ(a.get<float>(2), (std::vector<float>{1.5f, 2.5f}));
    const std::string shown = text_of(a);
    EXPECT_NE(shown.find(", "), std::string::npos) << shown;
}

TEST_F(MetaTypes, DisplayText)
{
    Array ints(30, 4, {3}, ADF_META_VECTOR);
    ints.set<int32_t>({1, 2, 3});
    EXPECT_EQ(text_of(ints), "[1,2,3]");
    EXPECT_EQ(text_of(ints, 100, "{;}"), "{1;2;3}");
    // No descriptor anywhere.
    Value v = adu_test::area(ADF_DT_ARRAY, 12, 0);
    Value out = adu_test::area(21, 22);
    ASSERT_EQ(adu_metatoascii(&cb_, v.get(), nullptr, out.get(), "[,]"), STATUS_OK);
    EXPECT_EQ(out.counted(), "[ARRAY]");
    // A fixed output is padded with blanks.
    Value fixed = adu_test::area(20, 10);
    ASSERT_EQ(adu_metatoascii(&cb_, &ints.dv, &ints.desc, fixed.get(), "[,]"), STATUS_OK);
    EXPECT_EQ(fixed.all(), "[1,2,3]   ");
    // An output of another type.
    Value wrong = adu_test::area(30, 4);
    clear();
    EXPECT_NE(adu_metatoascii(&cb_, &ints.dv, &ints.desc, wrong.get(), "[,]"), STATUS_OK);
    EXPECT_EQ(code(), E_ADF5001_META_OPERAND);
}

TEST_F(MetaTypes, TextThatDoesNotFitFollowsTheTruncationOption)
{
    // "[100,200,300]" is 13 characters, but the output below holds 6.
    Array ints(30, 4, {3}, ADF_META_VECTOR);
    ints.set<int32_t>({100, 200, 300});
    struct Case {
        uint16_t option;
        int32_t status, code, warnings;
    };
    // Ignore cuts silently; warn cuts and counts one warning; error returns STATUS_ERROR with
    // E_ADF20C5_META_TRUNC.
    const Case cases[] = {
        {ADF_TRUNC_IGNORE, STATUS_OK, 0, 0},
        {ADF_TRUNC_WARN, STATUS_OK, 0, 1},
        {ADF_TRUNC_ERROR, STATUS_ERROR, E_ADF20C5_META_TRUNC, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        cb_.string_truncation = c.option;
        cb_.warning_count = 0;
        clear();
        Value out = adu_test::area(21, 2 + 6);
        EXPECT_EQ(adu_metatoascii(&cb_, &ints.dv, &ints.desc, out.get(), "[,]"), c.status);
        EXPECT_EQ(code(), c.code);
        EXPECT_EQ(cb_.warning_count, c.warnings);
        if (c.status == STATUS_OK) {
            // The text kept is the first 6 characters.
            EXPECT_EQ(out.counted(), "[100,2");
        }
    }
}

TEST_F(MetaTypes, SessionSettingsComeBackAfterAFailingElement)
{
    // An integer element of 3 bytes has no display form.
    Array odd(30, 3, {2}, ADF_META_VECTOR);
    Value out = adu_test::area(21, 40);
    // A full copy taken before the call; the settings the call may change must match it
    // afterwards.
    const AdfControlBlock before = cb_;
    clear();
    EXPECT_NE(adu_vector_serialize3(&cb_, &odd.dv, &odd.desc, nullptr,
                                    adu_test::fixed(38, std::string(1, '\1')).get(), out.get()),
              STATUS_OK);
    EXPECT_NE(code(), 0);
    EXPECT_EQ(cb_.string_truncation, before.string_truncation);
    EXPECT_EQ(cb_.i4_width, before.i4_width);
    EXPECT_EQ(cb_.f4_width, before.f4_width);
    EXPECT_EQ(cb_.f8_prec, before.f8_prec);
    EXPECT_EQ(cb_.f4_style, before.f4_style);
}

TEST_F(MetaTypes, SerializeCutsByTheFormUsed)
{
    Array ints(30, 4, {3}, ADF_META_VECTOR);
    ints.set<int32_t>({100, 200, 300});
    // The bytes of the int32 value 6 on a little-endian host: the length limit.
    Value len = adu_test::fixed(30, std::string("\x06\0\0\0", 4));
    // One-byte type-38 values 1 and 0 that choose the third argument of adu_vector_serialize3.
    Value yes = adu_test::fixed(38, std::string(1, '\1')),
          no = adu_test::fixed(38, std::string(1, '\0'));
    // The two-argument form still cuts to "[100,2" with STATUS_OK despite the session's error
    // setting; the three-argument form fails with 1 and warns with 0.
    cb_.string_truncation = ADF_TRUNC_ERROR;
    Value o2 = adu_test::area(21, 8);
    EXPECT_EQ(adu_vector_serialize2(&cb_, &ints.dv, &ints.desc, len.get(), o2.get()), STATUS_OK);
    EXPECT_EQ(o2.counted(), "[100,2");
    clear();
    Value o3 = adu_test::area(21, 8);
    EXPECT_EQ(adu_vector_serialize3(&cb_, &ints.dv, &ints.desc, len.get(), yes.get(), o3.get()),
              STATUS_ERROR);
    EXPECT_EQ(code(), E_ADF20C5_META_TRUNC);
    cb_.warning_count = 0;
    clear();
    EXPECT_EQ(adu_vector_serialize3(&cb_, &ints.dv, &ints.desc, len.get(), no.get(), o3.get()),
              STATUS_OK);
    EXPECT_EQ(cb_.warning_count, 1);
    // The call's own choice leaves the session's truncation option as it was.
    EXPECT_EQ(cb_.string_truncation, ADF_TRUNC_ERROR);
}

// ---- Compares ----------------------------------------------------------------

TEST_F(MetaTypes, TextComparedWithAnArray)
{
    struct Case {
        std::vector<int32_t> values;
        int sign;
    };
    // The text is the first operand: {1,2,4} is larger than "[1,2,3]", giving -1, and {0,9,9}
    // gives 1 because the first element decides.
    const Case cases[] = {{{1, 2, 4}, -1}, {{1, 2, 3}, 0}, {{1, 2, 2}, 1}, {{0, 9, 9}, 1}};
    for (const Case &c : cases) {
        Array a(30, 4, {3}, ADF_META_VECTOR);
        a.set<int32_t>(c.values);
        Value t = adu_test::fixed(20, "[1,2,3]");
        int32_t r = 99;
        ASSERT_EQ(adumeta::meta_compare_text(&cb_, t.get(), &a.dv, &a.desc, &r, test_coerce),
                  STATUS_OK);
        // Only the sign of r is compared, since its magnitude is not fixed.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.values[2];
    }
}

TEST_F(MetaTypes, ArraysCompared)
{
    Array a(30, 4, {3}, 0), b(30, 4, {3}, 0);
    a.set<int32_t>({1, 2, 3});
    b.set<int32_t>({1, 2, 3});
    int32_t r = 99;
    ASSERT_EQ(adu_meta_compare(&cb_, &a.dv, &a.desc, &b.dv, &b.desc, &r), STATUS_OK);
    EXPECT_EQ(r, 0);
    // Differs in the second element, 2 against 3, so a is the lesser and r is negative.
    b.set<int32_t>({1, 3, 3});
    ASSERT_EQ(adu_meta_compare(&cb_, &a.dv, &a.desc, &b.dv, &b.desc, &r), STATUS_OK);
    EXPECT_LT(r, 0);
    // Vectors of the same shape but values of different lengths: compared
    // over the shorter only.
    Array v1(30, 4, {3}, ADF_META_VECTOR), v2(30, 4, {3}, ADF_META_VECTOR, 4);
    v1.set<int32_t>({1, 2, 3});
    v2.set<int32_t>({1, 2, 3});
    ASSERT_EQ(adu_meta_compare(&cb_, &v1.dv, &v1.desc, &v2.dv, &v2.desc, &r), STATUS_OK);
    EXPECT_LT(r, 0);
    // Shapes that differ.
    Array c(30, 4, {4}, ADF_META_VECTOR);
    clear();
    EXPECT_NE(adu_meta_compare(&cb_, &v1.dv, &v1.desc, &c.dv, &c.desc, &r), STATUS_OK);
    EXPECT_EQ(code(), E_ADF2077_META_SHAPE);
}

// ---- Bytes and array into array -------------------------------------------------

TEST_F(MetaTypes, BytesOfAnArray)
{
    Array a(30, 4, {2}, 8 | ADF_META_VECTOR);
    a.set<int32_t>({0x01020304, 0x05060708});
    Value out = adu_test::area(24, 2 + 20);
    ASSERT_EQ(adu_metatobyte(&cb_, &a.dv, &a.desc, out.get()), STATUS_OK);
    // Only the 8 element bytes, without the prefix, in host order; the expected bytes assume a
    // little-endian host.
    EXPECT_EQ(out.counted(), std::string("\x04\x03\x02\x01\x08\x07\x06\x05", 8));
    // A length beyond the value takes the value's bytes only.
    Value big = adu_test::fixed(30, std::string("\x10\0\0\0", 4));
    Value out2 = adu_test::area(24, 2 + 20);
    ASSERT_EQ(adu_metatobyte2arg(&cb_, &a.dv, &a.desc, big.get(), out2.get()), STATUS_OK);
    EXPECT_EQ(out2.count(), 8);
    // Lengths of 0, 32001 and -1 are each refused with E_ADF2005_BAD_DTLEN.
    for (const int32_t n : {0, 32001, -1}) {
        Value len = adu_test::fixed(30, std::string(reinterpret_cast<const char *>(&n), 4));
        clear();
        EXPECT_NE(adu_metatobyte2arg(&cb_, &a.dv, &a.desc, len.get(), out2.get()), STATUS_OK);
        EXPECT_EQ(code(), E_ADF2005_BAD_DTLEN) << n;
    }
    // Bytes back into an array: shorter input padded with zero bytes.
    Array back(30, 4, {2}, 8 | ADF_META_VECTOR);
    // Four input bytes fill the first element, and the second is padded with zero bytes.
    Value in = adu_test::varying(24, std::string("\x09\0\0\0", 4));
    ASSERT_EQ(adu_bytetometa(&cb_, in.get(), &back.desc, &back.dv), STATUS_OK);
    EXPECT_EQ(back.get<int32_t>(2), (std::vector<int32_t>{9, 0}));
}

TEST_F(MetaTypes, ArrayIntoArray)
{
    // src has no prefix and dst an 8-byte prefix; the elements still copy across.
    Array src(30, 4, {3}, ADF_META_VECTOR), dst(30, 4, {3}, 8 | ADF_META_VECTOR);
    src.set<int32_t>({4, 5, 6});
    ASSERT_EQ(adu_metatometa(&cb_, &src.dv, &src.desc, &dst.desc, &dst.dv), STATUS_OK);
    EXPECT_EQ(dst.get<int32_t>(3), (std::vector<int32_t>{4, 5, 6}));
    int32_t needed = -1;
    ASSERT_EQ(adu_metatometa_needed(&cb_, &src.dv, &src.desc, &dst.desc, &dst.dv, &needed),
              STATUS_OK);
    EXPECT_EQ(needed, 1);  // prefixes differ
    // Element counts that differ.
    Array four(30, 4, {4}, ADF_META_VECTOR), four_a(30, 4, {4}, 0), three_a(30, 4, {3}, 0);
    clear();
    EXPECT_NE(adu_metatometa(&cb_, &src.dv, &src.desc, &four.desc, &four.dv), STATUS_OK);
    EXPECT_EQ(code(), E_ADF551F_VEC_COUNT);
    clear();
    EXPECT_NE(adu_metatometa(&cb_, &three_a.dv, &three_a.desc, &four_a.desc, &four_a.dv),
              STATUS_OK);
    EXPECT_EQ(code(), E_ADF5520_ARR_COUNT);
    // A NULL element into elements that cannot be NULL.
    Array nullable(-30, 4, {3}, ADF_META_VECTOR);
    // Everything is zeroed, so only one NULL bit is set: byte 16 follows the 12 data bytes rounded
    // up to 16, and bit 0x04 marks element 2, counting from 0.
    std::fill(nullable.bytes.begin(), nullable.bytes.end(), 0);
    nullable.bytes[16] = 0x04;  // element 2
    clear();
    EXPECT_NE(adu_metatometa(&cb_, &nullable.dv, &nullable.desc, &src.desc, &src.dv), STATUS_OK);
    EXPECT_EQ(code(), E_ADF1012_META_NULL);
}

// ---- Vector functions -------------------------------------------------------------

double float_result(Value &v)
{
    // The 8 result bytes are read as a double; memcpy avoids alignment assumptions.
    double d;
    std::memcpy(&d, v->db_data, 8);
    return d;
}

TEST_F(MetaTypes, VectorDistance)
{
    // The differences are (3, 4, 0): l2 is 5, squared 25, manhattan 7, and hamming 2 for the two
    // elements that differ; dot gives -25, the negated 4 + 12 + 9; "L2 " shows case and a trailing
    // blank do not matter.
    Array a(30, 4, {3}, ADF_META_VECTOR), b(30, 4, {3}, ADF_META_VECTOR);
    a.set<int32_t>({1, 2, 3});
    b.set<int32_t>({4, 6, 3});
    struct Case {
        const char *name;
        double expected;
    };
    const Case cases[] = {
        {"l2", 5},        {"L2 ", 5},   {"euclidean", 5}, {"euclidean_squared", 25},
        {"manhattan", 7}, {"dot", -25}, {"hamming", 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Value name = adu_test::varying(21, c.name);
        Value r = adu_test::area(31, 8);
        clear();
        ASSERT_EQ(adu_vector_distance(&cb_, &a.dv, &a.desc, &b.dv, &b.desc, name.get(), r.get()),
                  STATUS_OK)
            << std::hex << code();
        EXPECT_DOUBLE_EQ(float_result(r), c.expected);
    }
    // An unknown name gives E_ADF9999_INTERNAL.
    Value bad = adu_test::varying(21, "l3");
    Value r = adu_test::area(31, 8);
    clear();
    EXPECT_NE(adu_vector_distance(&cb_, &a.dv, &a.desc, &b.dv, &b.desc, bad.get(), r.get()),
              STATUS_OK);
    EXPECT_EQ(code(), E_ADF9999_INTERNAL);
}

TEST_F(MetaTypes, CosineDistance)
{
    struct Case {
        std::vector<float> x, y;
        double expected;
        int32_t code;
    };
    // Orthogonal vectors give 1 and parallel ones give 0; a zero vector has no direction and gives
    // E_ADF1122_VEC_ZERO.
    const Case cases[] = {
        {{1, 0}, {0, 1}, 1, 0},
        {{1, 1}, {2, 2}, 0, 0},
        {{0, 0}, {1, 1}, 0, E_ADF1122_VEC_ZERO},
    };
    for (const Case &c : cases) {
        Array a(31, 4, {2}, ADF_META_VECTOR), b(31, 4, {2}, ADF_META_VECTOR);
        a.set<float>(c.x);
        b.set<float>(c.y);
        Value name = adu_test::varying(21, "cosine");
        Value r = adu_test::area(31, 8);
        clear();
        // The returned status is not checked; the error code decides the case.
        adu_vector_distance(&cb_, &a.dv, &a.desc, &b.dv, &b.desc, name.get(), r.get());
        EXPECT_EQ(code(), c.code);
        if (c.code == 0) {
            EXPECT_NEAR(float_result(r), c.expected, 1e-12);
        }
    }
}

TEST_F(MetaTypes, VectorChecks)
{
    Array a(30, 4, {3}, ADF_META_VECTOR), b(30, 4, {4}, ADF_META_VECTOR),
        f(31, 4, {3}, ADF_META_VECTOR);
    Array grid(30, 4, {3, 1}, 0);
    Value name = adu_test::varying(21, "l2");
    struct Case {
        const char *what;
        Array *x, *y;
        int32_t code;
    };
    Array tooshort(30, 4, {3}, ADF_META_VECTOR);
    tooshort.dv.db_length = 8;
    // Lengths 3 and 4 give E_ADF2075_META_DIM; element types 30 and 31, or 3 elements in an 8-byte
    // value, give E_ADF9999_INTERNAL.
    const Case cases[] = {
        {"lengths differ", &a, &b, E_ADF2075_META_DIM},
        {"element types differ", &a, &f, E_ADF9999_INTERNAL},
        {"elements past the value", &a, &tooshort, E_ADF9999_INTERNAL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Value r = adu_test::area(31, 8);
        clear();
        EXPECT_NE(adu_vector_distance(&cb_, &c.x->dv, &c.x->desc, &c.y->dv, &c.y->desc, name.get(),
                                      r.get()),
                  STATUS_OK);
        EXPECT_EQ(code(), c.code);
    }
    Value r = adu_test::area(31, 8);
    clear();
    // A 3×1 grid has two dimensions, so the norm refuses it with E_ADF2075_META_DIM.
    EXPECT_NE(adu_vector_norm(&cb_, &grid.dv, &grid.desc, name.get(), r.get()), STATUS_OK);
    EXPECT_EQ(code(), E_ADF2075_META_DIM);
    Value i4 = adu_test::area(30, 4);
    clear();
    // The result area is type 30 rather than type 31, which is refused.
    EXPECT_NE(adu_vector_distance(&cb_, &a.dv, &a.desc, &a.dv, &a.desc, name.get(), i4.get()),
              STATUS_OK);
    EXPECT_EQ(code(), E_ADF9999_INTERNAL);
}

TEST_F(MetaTypes, VectorNormAndDimension)
{
    // Two 8-byte type-31 elements (3, 4), whose l2 norm is 5.
    Array v(31, 8, {2}, ADF_META_VECTOR);
    v.set<double>({3, 4});
    Value l2 = adu_test::varying(21, "l2");
    Value r = adu_test::area(31, 8);
    ASSERT_EQ(adu_vector_norm(&cb_, &v.dv, &v.desc, l2.get(), r.get()), STATUS_OK);
    EXPECT_DOUBLE_EQ(float_result(r), 5);
    // A 4-byte result receives the same norm as a float.
    Value r4 = adu_test::area(31, 4);
    ASSERT_EQ(adu_vector_norm(&cb_, &v.dv, &v.desc, l2.get(), r4.get()), STATUS_OK);
    float f;
    std::memcpy(&f, r4->db_data, 4);
    EXPECT_EQ(f, 5.0f);
    // 1e39 is above the largest float4 value; the norm is refused with E_ADF1123_VEC_RANGE even
    // though the result area is 8 bytes.
    v.set<double>({1e39, 1});
    clear();
    EXPECT_NE(adu_vector_norm(&cb_, &v.dv, &v.desc, l2.get(), r.get()), STATUS_OK);
    EXPECT_EQ(code(), E_ADF1123_VEC_RANGE);

    struct Case {
        int32_t flags;
        int64_t lower;
        int32_t expected;
    };
    // Only a vector whose lower bound is 1 reports its extent, 3; without the flag or with lower
    // bound 0 the answer is 0.
    const Case cases[] = {{ADF_META_VECTOR, 1, 3}, {0, 1, 0}, {ADF_META_VECTOR, 0, 0}};
    for (const Case &c : cases) {
        Array a(30, 4, {3}, c.flags);
        // Changed after construction; desc points at md, so the call sees the change.
        a.md.entries[0].lower_bound = c.lower;
        Value out = adu_test::area(30, 4);
        ASSERT_EQ(adu_vector_dimension(&cb_, &a.dv, &a.desc, out.get()), STATUS_OK);
        int32_t got;
        std::memcpy(&got, out->db_data, 4);
        EXPECT_EQ(got, c.expected);
    }
}

// ---- qxuserlen -------------------------------------------------------------------

TEST_F(MetaTypes, UserLength)
{
    // Builds a 4-byte type-30 value from the host bytes of v.
    auto i4 = [](int32_t v) {
        return adu_test::fixed(30, std::string(reinterpret_cast<char *>(&v), 4));
    };
    struct Case {
        const char *what;
        int32_t type, packed;
        int32_t expected;
    };
    cb_.max_decimal_precision = 31;
    // The packed value is length * 65536 + precision * 256 + scale: a varchar stored in 12 bytes
    // gives 10, decimal(15,2) stored in 8 gives its precision 15, and type 96 without a descriptor
    // gives its length 40.
    const Case cases[] = {
        {"varchar", 21, 12 * 65536, 10},
        {"decimal(15,2)", 10, 8 * 65536 + 15 * 256 + 2, 15},
        {"array without descriptor", 96, 40 * 65536, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Value t = i4(c.type), l = i4(c.packed), out = adu_test::area(30, 4);
        ASSERT_EQ(adu_userlen(&cb_, t.get(), l.get(), out.get()), STATUS_OK) << std::hex << code();
        int32_t got;
        std::memcpy(&got, out->db_data, 4);
        EXPECT_EQ(got, c.expected);
    }
    // An array of varchar(10) elements: its element's user length.
    Array a(21, 12, {3}, ADF_META_VECTOR);
    // Three varchar(10) elements stored in 12 bytes each make 36; with the descriptor the answer
    // is the element's 10, written into a 2-byte result.
    Value t = i4(96), l = i4(36 * 65536), out = adu_test::area(30, 2);
    ASSERT_EQ(adu_userlen_ext(&cb_, t.get(), l.get(), &a.desc, out.get()), STATUS_OK)
        << std::hex << code();
    int16_t got16;
    std::memcpy(&got16, out->db_data, 2);
    EXPECT_EQ(got16, 10);
    // usertype with a descriptor: the internal length.
    Value ut = i4(97);
    ASSERT_EQ(adu_userlen_ext(&cb_, ut.get(), l.get(), &a.desc, out.get()), STATUS_OK);
    std::memcpy(&got16, out->db_data, 2);
    EXPECT_EQ(got16, 36);
    // Widths not supported and a descriptor that does not fit.
    Value wide = adu_test::area(30, 8);
    clear();
    EXPECT_NE(adu_userlen(&cb_, t.get(), l.get(), wide.get()), STATUS_OK);
    EXPECT_EQ(code(), E_ADF9998_SEAM);
    // A 400-byte, all-zero descriptor operand is refused with the same code.
    Value huge = adu_test::area(23, 400, 0);
    clear();
    EXPECT_NE(adu_userlen_ext(&cb_, t.get(), l.get(), huge.get(), out.get()), STATUS_OK);
    EXPECT_EQ(code(), E_ADF9998_SEAM);
}

}  // namespace
