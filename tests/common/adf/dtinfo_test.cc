// Datatype information, large-object segment types and cast operators.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "adf.h"
#include "adires.h"
#include "resolve_fixture.h"

namespace {

using resolve_test::RegistryTest;

class DtinfoTest : public RegistryTest {};

// A negative id reads the same registry row as its positive form. The ids 0, 142, 8100, 9999 and
// ±40000 have no row and fail with the bad-id code.
TEST_F(DtinfoTest, AttributeWordOfAType)
{
    uint32_t stat = 0;
    ASSERT_EQ(adi_dtinfo(&sql_, -21, &stat), STATUS_OK);
    EXPECT_EQ(stat, block_->dt_index[21]->dt_stat);
    EXPECT_EQ(stat, 0x3u);
    ASSERT_EQ(adi_dtinfo(&sql_, 22, &stat), STATUS_OK);
    EXPECT_EQ(stat, 0x1A3u);  // "long varchar", not its synonym "clob"
    for (int32_t id : {0, 142, 8100, 9999, 40000, -40000}) {
        EXPECT_EQ(adi_dtinfo(&sql_, id, &stat), STATUS_ERROR) << id;
        EXPECT_EQ(sql_.err_block.err_code, E_ADF2004_BAD_DTID);
    }
}

// A host large-object service that records what it was asked.
struct HostCalls {
    // The number of service calls since the last reset.
    int32_t calls = 0;
    // The operation of the most recent call.
    int32_t operation = 0;
    // A copy of the most recent request block, taken before the service writes the segment length.
    PeripheralOpBlock block{};
    // The status the service returns. Zero also makes it fill in the segment length.
    int32_t answer = 0;
};
// Kept global because the registry reaches test_peripheral through a plain function pointer with
// no context.
HostCalls host;

int32_t test_peripheral(int32_t operation, PeripheralOpBlock *block)
{
    ++host.calls;
    host.operation = operation;
    host.block = *block;
    // On success the service reports a 2000-byte segment through the caller's segment value, which
    // the lookup leaves for its own caller.
    if (host.answer == 0) block->segtype_dv->db_length = 2000;
    return host.answer;
}

class PerUnderTest : public DtinfoTest {
protected:
    void SetUp() override
    {
        DtinfoTest::SetUp();
        // Counters are reset for each test before the registry's peripheral entry is pointed at
        // this service.
        host = HostCalls{};
        block_->host_functions->peripheral = &test_peripheral;
    }
    void TearDown() override
    {
        // Cleared before the base teardown so no later test reaches this service through the
        // shared registry.
        block_->host_functions->peripheral = nullptr;
        DtinfoTest::TearDown();
    }
};

// Types 22, -22, 25, 28 and 57 should give segment types 21, 21, 24, 27 and 24, so a negative id
// gives the same segment type as its positive form.
TEST_F(PerUnderTest, SegmentTypeAskedOfTheHost)
{
    struct Case {
        int16_t type, segment;
    } cases[] = {{22, 21}, {-22, 21}, {25, 24}, {28, 27}, {57, 24}};
    for (const auto &c : cases) {
        // Reset per case so calls counts only this lookup.
        host = HostCalls{};
        DataValue seg{};
        // A non-zero precision shows that the lookup resets it to 0.
        seg.db_prec = 77;
        ASSERT_EQ(adi_per_under(&sql_, c.type, &seg), STATUS_OK) << c.type;
        EXPECT_EQ(seg.db_datatype, c.segment);
        EXPECT_EQ(seg.db_prec, 0);
        EXPECT_EQ(seg.db_length, 2000);  // the host's answer
        ASSERT_EQ(host.calls, 1);
        EXPECT_EQ(host.operation, PERIPH_INFO);
        // The request is checked field by field: block size, type and tag, no sequence flags, and
        // the caller's segment value as the one to fill.
        EXPECT_EQ(host.block.blk_length, 136u);
        EXPECT_EQ(host.block.blk_type, 0x2001);
        EXPECT_EQ(std::memcmp(&host.block.blk_tag, "#POP", 4), 0);
        EXPECT_EQ(host.block.seq_flags, 0u);
        EXPECT_EQ(host.block.segtype_dv, &seg);
    }
}

// Ids with no large-object segment fail before the host is asked.
TEST_F(PerUnderTest, Refusals)
{
    DataValue seg{};
    for (int16_t t : {int16_t(21), int16_t(29), int16_t(0), int16_t(9999)}) {
        EXPECT_EQ(adi_per_under(&sql_, t, &seg), STATUS_ERROR) << t;
        EXPECT_EQ(sql_.err_block.err_code, E_ADF2004_BAD_DTID);
    }
    // None of the refusals above reached the host.
    EXPECT_EQ(host.calls, 0);
    // A non-zero host answer becomes the info error.
    host.answer = 1;
    EXPECT_EQ(adi_per_under(&sql_, 22, &seg), STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, E_ADF7000_PERIPH_INFO);
    // With no peripheral installed, the lookup reports STATUS_SEVERE instead of STATUS_ERROR.
    block_->host_functions->peripheral = nullptr;
    EXPECT_EQ(adi_per_under(&sql_, 22, &seg), STATUS_SEVERE);
    EXPECT_EQ(sql_.err_block.err_code, 0x29999);
}

// Builds a value with only type, length and precision set; every other field is zero.
DataValue value(int16_t type, int32_t length, int16_t prec = 0)
{
    DataValue v{};
    v.db_datatype = type;
    v.db_length = length;
    v.db_prec = prec;
    return v;
}

class CastidTest : public DtinfoTest {};

// For casts from type 21 to 3, the operator is 329 unless compat bit 0x2 is set, which gives 176.
// Flags 1 and 0x101 bring back 329, while flag 2 with the nullable target keeps 176. A target of
// type 21 with length 22, or its nullable form with 23, gives length 20. The timestamp cast gives
// its precision, 6, and the other cases give -1.
TEST_F(CastidTest, CastOperatorsAndLengths)
{
    struct Case {
        int16_t source;
        int16_t target;
        int32_t length;
        int16_t prec;
        uint16_t compat;
        int32_t flag;
        int32_t status;
        int16_t op;
        int32_t out_length;
    } cases[] = {
        {21, 3, 12, 0, 0, 0, STATUS_OK, 329, -1},    {21, 3, 12, 0, 0x2, 0, STATUS_OK, 176, -1},
        {21, 3, 12, 0, 0x2, 1, STATUS_OK, 329, -1},  {21, 3, 12, 0, 0x2, 0x101, STATUS_OK, 329, -1},
        {21, -3, 13, 0, 0x2, 2, STATUS_OK, 176, -1}, {21, 4, 4, 0, 0, 0, STATUS_OK, 176, -1},
        {21, 30, 2, 0, 0, 0, STATUS_OK, 51, -1},     {21, 30, 4, 0, 0, 0, STATUS_OK, 52, -1},
        {21, -30, 9, 0, 0, 0, STATUS_OK, 174, -1},   {21, 31, 4, 0, 0, 0, STATUS_OK, 48, -1},
        {21, -31, 9, 0, 0, 0, STATUS_OK, 49, -1},    {30, 21, 22, 0, 0, 0, STATUS_OK, 79, 20},
        {30, -21, 23, 0, 0, 0, STATUS_OK, 79, 20},   {20, 21, 22, 0, 0, 0, STATUS_OK, 79, 20},
        {5, 21, 22, 0, 0, 0, STATUS_OK, 79, -1},  // money lacks 0x1 in its attributes
        {21, 9, 14, 6, 0, 0, STATUS_OK, 180, 6},  // timestamp(text, precision)
    };
    for (const auto &c : cases) {
        // The compat word is set again for every case, because the lookup reads it from the
        // control block.
        sql_.compat_flags = c.compat;
        const DataValue src = value(c.source, 8);
        const DataValue dst = value(c.target, c.length, c.prec);
        int16_t op = 0;
        int32_t length = 0;
        EXPECT_EQ(adi_castid(&sql_, &src, &dst, &op, &length, c.flag), c.status)
            << c.source << "->" << c.target;
        EXPECT_EQ(op, c.op) << c.source << "->" << c.target;
        EXPECT_EQ(length, c.out_length) << c.source << "->" << c.target;
    }
}

TEST_F(CastidTest, Refusals)
{
    struct Case {
        int16_t source, target;
        int32_t length;
        int16_t prec;
        int32_t code;
    } cases[] = {
        {21, 30, 3, 0, E_ADF2004_BAD_DTID},  // no 3-byte integer
        {21, 31, 2, 0, E_ADF2004_BAD_DTID},
        {30, 41, 10, 0, E_ADF2009_NOCOERCION},  // no coercion bit
        {9999, 41, 10, 0, E_ADF2004_BAD_DTID},  // a source without entry
    };
    for (const auto &c : cases) {
        const DataValue src = value(c.source, 8);
        const DataValue dst = value(c.target, c.length, c.prec);
        int16_t op = 0;
        int32_t length = 0;
        // Every refusal reports STATUS_ERROR and is told apart by its code.
        EXPECT_EQ(adi_castid(&sql_, &src, &dst, &op, &length, 0), STATUS_ERROR)
            << c.source << "->" << c.target;
        EXPECT_EQ(sql_.err_block.err_code, c.code) << c.source << "->" << c.target;
    }
    // The table still names the operator and length before the lookup.
    const DataValue src = value(21, 8);
    const DataValue dst = value(10, 8, 0x0502);
    int16_t op = 0;
    int32_t length = 0;
    // The status is not checked; only the outputs written before the lookup fails matter here.
    adi_castid(&sql_, &src, &dst, &op, &length, 0);
    EXPECT_EQ(op, 96);
    EXPECT_EQ(length, 0x0502);
}

TEST_F(CastidTest, OtherTargetsTakeTheOperatorOfTheirCoercion)
{
    // Give integer a coercion to longtext for this test only.
    DatatypeEntry *integer = block_->dt_index[30];
    // The row is copied, and the Restore destructor copies it back when the test body ends.
    const DatatypeEntry saved = *integer;
    struct Restore {
        DatatypeEntry *e;
        const DatatypeEntry &saved;
        ~Restore() { *e = saved; }
    } restore{integer, saved};
    // Coercion bits form a byte map indexed by target id, so 41 sits in byte 5, bit 1.
    integer->dt_coerce_sql[41 / 8] =
        static_cast<uint8_t>(integer->dt_coerce_sql[41 / 8] | (1u << (41 % 8)));

    struct Case {
        int16_t fi_id;  // the coercion instance the entry names
        int32_t status, code;
        int16_t op;
    } cases[] = {
        {213, STATUS_OK, 0, 49},                         // float8
        {1435, STATUS_ERROR, E_ADF2009_NOCOERCION, -1},  // an instance without operator
    };
    for (const auto &c : cases) {
        // The list ends at a row with -1 in its last field.
        CoercionEntry entries[2] = {{30, 41, c.fi_id}, {0, 0, -1}};
        integer->dt_first_coercion = entries;
        const DataValue src = value(30, 4);
        const DataValue dst = value(41, 10);
        int16_t op = 0;
        int32_t length = 0;
        EXPECT_EQ(adi_castid(&sql_, &src, &dst, &op, &length, 0), c.status);
        if (c.status == STATUS_OK) {
            EXPECT_EQ(op, c.op);
            EXPECT_EQ(length, -1);
        } else {
            EXPECT_EQ(sql_.err_block.err_code, c.code);
        }
    }
    // The bit without an entry.
    CoercionEntry none[1] = {{0, 0, -1}};
    // A set bit with no matching entry is reported as a bad id, not as a missing coercion.
    integer->dt_first_coercion = none;
    const DataValue src = value(30, 4);
    const DataValue dst = value(41, 10);
    int16_t op = 0;
    int32_t length = 0;
    EXPECT_EQ(adi_castid(&sql_, &src, &dst, &op, &length, 0), STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, E_ADF2004_BAD_DTID);
}

// The length check that the cast lookup asks of the target, answered by
// the test: status 0 with the given length, or a failure.
int32_t lenchk_status = 0;
int32_t lenchk_length = 0;

// Serves as the length check of each changed row. On success it copies the input to the output
// with length lenchk_length; either way it returns lenchk_status.
int32_t test_lenchk(AdfControlBlock *, int32_t, DataValue *in, DataValue *out)
{
    if (lenchk_status == STATUS_OK && out != nullptr) {
        *out = *in;
        out->db_length = lenchk_length;
    }
    return lenchk_status;
}

// Registry rows changed for one test and put back afterwards.
class SavedRows {
public:
    // Copies each listed row when constructed, and the destructor writes every copy back, so
    // changes made through dt_index last only for the test.
    SavedRows(ServerControlBlock *block, std::initializer_list<int> ids)
    {
        for (int id : ids) saved_.push_back({block->dt_index[id], *block->dt_index[id]});
    }
    ~SavedRows()
    {
        for (auto &[row, copy] : saved_) *row = copy;
    }

private:
    // Pairs a pointer to each row with a copy of that row's contents.
    std::vector<std::pair<DatatypeEntry *, DatatypeEntry>> saved_;
};

// Sets bit index%8 of byte index/8; for 96 that is bit 0 of byte 12.
void set_bit(uint8_t *map, int index)
{
    map[index / 8] = static_cast<uint8_t>(map[index / 8] | (1u << (index % 8)));
}

TEST_F(CastidTest, DescriptorOperandsOfArrayCastsGiveTheParameterCount)
{
    SavedRows saved(block_, {21, 23, 30, 96});
    // Gives the varchar, byte and array rows the test's length check, so each case can choose the
    // check's outcome.
    for (int id : {21, 23, 96}) block_->dt_index[id]->dt_services.adc_lenchk = test_lenchk;
    // Casts into an array go through the coercion table: varchar -> array
    // by "vector" from text (1636), array -> array by "vector" (1635).
    CoercionEntry from_varchar[2] = {{21, 96, 1636}, {0, 0, -1}};
    CoercionEntry from_array[2] = {{96, 96, 1635}, {0, 0, -1}};
    // Both the coercion lists and their bits are set, since the tests above show a cast fails
    // without the bit and also without a matching entry.
    block_->dt_index[21]->dt_first_coercion = from_varchar;
    block_->dt_index[96]->dt_first_coercion = from_array;
    set_bit(block_->dt_index[21]->dt_coerce_sql, 96);
    set_bit(block_->dt_index[96]->dt_coerce_sql, 96);

    struct Case {
        int16_t source, target;
        int32_t length;
        int32_t check;  // the length check's status
        int16_t op;
        int32_t out_length;
    } cases[] = {
        // byte(10) of an array: the two-parameter (array, descriptor) form
        {96, 23, 10, STATUS_OK, 114, -2},
        {96, 23, 10, STATUS_ERROR, 114, 10},  // failed check: the table's length stays
        // varchar(20) of an array: "varchar"(any, integer) is passed over
        {96, 21, 22, STATUS_OK, 79, -2},
        {96, -21, 23, STATUS_ERROR, 79, 20},
        // varchar -> array: (array, descriptor, descriptor) needs two meta types
        {21, 96, 40, STATUS_OK, 468, -2},
        {21, 96, 40, STATUS_ERROR, 468, -1},
        // array -> array: the three-parameter form comes first
        {96, 96, 40, STATUS_OK, 468, -3},
        {96, -96, 41, STATUS_OK, 468, -3},
        // integer -> varchar: "varchar"(any, integer) asks the target's length
        {30, 21, 22, STATUS_OK, 79, 17},
        {30, 21, 22, STATUS_ERROR, 79, 20},
    };
    // A length of 17 tells a length taken from the check apart from the table's 20.
    lenchk_length = 17;
    for (const auto &c : cases) {
        lenchk_status = c.check;
        const DataValue src = value(c.source, 8);
        const DataValue dst = value(c.target, c.length);
        int16_t op = 0;
        int32_t length = 0;
        // Every case succeeds even when the check fails; a failed check only changes the length
        // given back.
        EXPECT_EQ(adi_castid(&sql_, &src, &dst, &op, &length, 0), STATUS_OK)
            << c.source << "->" << c.target;
        EXPECT_EQ(op, c.op) << c.source << "->" << c.target;
        EXPECT_EQ(length, c.out_length) << c.source << "->" << c.target << " check " << c.check;
    }
}

}  // namespace
