// The shared records: the offsets that the host and the host's large-object
// service rely on, the slot order of the common services, and the
// nullable-value helpers.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "adf.h"

namespace {

// One row of a layout check: the "Type.field" label printed on failure, the offset the compiler
// gives the field, and the offset the shared record format fixes for it.
struct Offset {
    const char *field;
    size_t actual;
    size_t expected;
};

// Runs one non-fatal EXPECT per row, so a single run reports every field that moved, not only the
// first.
void check(const Offset *begin, const Offset *end)
{
    for (const Offset *o = begin; o != end; ++o) EXPECT_EQ(o->actual, o->expected) << o->field;
}

// Builds an Offset row in brace form: the first two arguments are stringized and pasted into the
// label, and offsetof supplies the actual offset. offsetof is only well defined for
// standard-layout types, so every record checked with it must stay standard-layout.
#define OFF(type, field, at)                                                                       \
    {                                                                                              \
#type "." #field, offsetof(type, field), at                                                \
    }

// DatatypeEntry is 424 bytes, and registry_test multiplies its row count by that same size to
// check Adi_dts_size. If either side changes, the two tests disagree.
TEST(Records, DatatypeEntryLayout)
{
    const Offset t[] = {
        OFF(DatatypeEntry, dt_name, 0),
        OFF(DatatypeEntry, dt_id, 66),
        OFF(DatatypeEntry, dt_family_id, 68),
        OFF(DatatypeEntry, dt_alt_id, 70),
        OFF(DatatypeEntry, dt_stat, 72),
        OFF(DatatypeEntry, dt_coerce_quel, 80),
        OFF(DatatypeEntry, dt_coerce_sql, 136),
        OFF(DatatypeEntry, dt_first_coercion, 192),
        OFF(DatatypeEntry, dt_embed_len, 200),
        OFF(DatatypeEntry, dt_paren_pos, 204),
        OFF(DatatypeEntry, dt_def_len, 208),
        OFF(DatatypeEntry, dt_def_scale, 216),
        OFF(DatatypeEntry, dt_underlying_id, 220),
        OFF(DatatypeEntry, dt_services, 224),
    };
    // Reports every field of the table, then checks the total size separately, because padding at
    // the end would not show in any field offset.
    check(std::begin(t), std::end(t));
    EXPECT_EQ(sizeof(DatatypeEntry), 424u);
    // Every type index has its bit in each coercion map.
    EXPECT_GE(sizeof(DatatypeEntry::dt_coerce_sql) * 8, size_t{ADI_TYPE_INDEX_COUNT});
}

// The slots are called by number from the registry rows: their order is
// part of the table format.
TEST(Records, CommonServiceSlotOrder)
{
    // Each service slot is one pointer wide, so slot i sits at i times the pointer size. Examples:
    // adc_keybld at 2 * 8 = 16, and adc_user_last at 24 * 8 = 192 on a 64-bit build. Slots 18, 19
    // and 23 are not listed here; registry_test's slot() reaches them as adc_unused18,
    // adc_unused19 and adc_unused23.
    const size_t p = sizeof(void *);
    const Offset t[] = {
        OFF(CommonServiceTable, adc_lenchk, 0 * p),  OFF(CommonServiceTable, adc_compare, 1 * p),
        OFF(CommonServiceTable, adc_keybld, 2 * p),  OFF(CommonServiceTable, adc_getempty, 3 * p),
        OFF(CommonServiceTable, adc_klen, 4 * p),    OFF(CommonServiceTable, adc_kcvt, 5 * p),
        OFF(CommonServiceTable, adc_valchk, 6 * p),  OFF(CommonServiceTable, adc_hashprep, 7 * p),
        OFF(CommonServiceTable, adc_helem, 8 * p),   OFF(CommonServiceTable, adc_hmin, 9 * p),
        OFF(CommonServiceTable, adc_hmax, 10 * p),   OFF(CommonServiceTable, adc_dhmin, 11 * p),
        OFF(CommonServiceTable, adc_dhmax, 12 * p),  OFF(CommonServiceTable, adc_isminmax, 13 * p),
        OFF(CommonServiceTable, adc_xform, 14 * p),  OFF(CommonServiceTable, adc_hg_dtln, 15 * p),
        OFF(CommonServiceTable, adc_seglen, 16 * p), OFF(CommonServiceTable, adc_minmaxdv, 17 * p),
        OFF(CommonServiceTable, adc_tmlen, 20 * p),  OFF(CommonServiceTable, adc_tmcvt, 21 * p),
        OFF(CommonServiceTable, adc_dbtoev, 22 * p), OFF(CommonServiceTable, adc_user_last, 24 * p),
    };
    // A reordered or inserted slot shifts every later offset, so one move shows up as a run of
    // failures from that slot onward.
    check(std::begin(t), std::end(t));
}

// op_first_fi and op_first_fi_ptr share offset 32: a table row holds an index there, while a
// session operation holds a pointer in the same place.
TEST(Records, OperationAndInstanceLayout)
{
    const Offset t[] = {
        OFF(OperationEntry, op_id, 8),
        OFF(OperationEntry, op_use, 10),
        OFF(OperationEntry, op_type, 11),
        OFF(OperationEntry, op_qlangs, 12),
        OFF(OperationEntry, op_flags, 20),
        OFF(OperationEntry, op_cntfi, 28),
        OFF(OperationEntry, op_first_fi, 32),
        OFF(OperationEntry, op_first_fi_ptr, 32),
        OFF(OperationEntry, op_next, 40),
        OFF(FunctionInstanceDescriptor, fi_cmplmnt, 2),
        OFF(FunctionInstanceDescriptor, fi_flags, 4),
        OFF(FunctionInstanceDescriptor, fi_type, 8),
        OFF(FunctionInstanceDescriptor, fi_lang, 9),
        OFF(FunctionInstanceDescriptor, fi_opid, 10),
        OFF(FunctionInstanceDescriptor, fi_lenspec, 12),
        OFF(FunctionInstanceDescriptor, fi_wslength, 24),
        OFF(FunctionInstanceDescriptor, fi_npreinst, 28),
        OFF(FunctionInstanceDescriptor, fi_numargs, 30),
        OFF(FunctionInstanceDescriptor, fi_dtresult, 32),
        OFF(FunctionInstanceDescriptor, fi_dtarg, 34),
        OFF(FunctionInstanceLookup, fl_routine, 8),
        OFF(FunctionInstanceLookup, fl_agg_begin, 16),
        OFF(FunctionInstanceLookup, fl_agg_end, 24),
    };
    check(std::begin(t), std::end(t));
    // The three sizes are fixed because the tables are arrays of these records. Adi_3RO_ops_size
    // is checked as (rows + 1) * 48, and fi_table_rows() divides Adi_fis_size by the descriptor
    // size.
    EXPECT_EQ(sizeof(OperationEntry), 48u);
    EXPECT_EQ(sizeof(FunctionInstanceDescriptor), 44u);
    EXPECT_EQ(sizeof(FunctionInstanceLookup), 32u);
}

// A session operation keeps a pointer where a table row keeps an index;
// writing one must not spill into op_next.
TEST(Records, SessionOperationPointerStaysInItsField)
{
    // The order matters. op_next is set first and op_first_fi_ptr second, so a pointer field wider
    // than the 8 bytes between offset 32 and op_next at 40 would overwrite op_next and fail the
    // first check.
    OperationEntry next{};
    OperationEntry op{};
    op.op_next = &next;
    FunctionInstanceDescriptor fi{};
    op.op_first_fi_ptr = &fi;
    EXPECT_EQ(op.op_next, &next);
    EXPECT_EQ(op.op_first_fi_ptr, &fi);
}

// The host reads and writes the large-object request by these offsets.
TEST(Records, PeripheralRecordsLayout)
{
    // Mixes the large-object value record with the request block. Both are exchanged with the host
    // by byte offset, so any move here breaks the host side rather than this library.
    const Offset t[] = {
        OFF(PeripheralValue, tag, 0),
        OFF(PeripheralValue, length_high, 4),
        OFF(PeripheralValue, length_low, 8),
        OFF(PeripheralValue, coupon_words, 12),
        OFF(PeripheralOpBlock, blk_next, 0),
        OFF(PeripheralOpBlock, blk_prev, 8),
        OFF(PeripheralOpBlock, blk_length, 16),
        OFF(PeripheralOpBlock, blk_type, 24),
        OFF(PeripheralOpBlock, blk_tag, 48),
        OFF(PeripheralOpBlock, host_error, 56),
        OFF(PeripheralOpBlock, seq_flags, 80),
        OFF(PeripheralOpBlock, writes_value, 84),
        OFF(PeripheralOpBlock, seg_offset, 88),
        OFF(PeripheralOpBlock, seg_number, 92),
        OFF(PeripheralOpBlock, value_dv, 96),
        OFF(PeripheralOpBlock, segment_dv, 104),
        OFF(PeripheralOpBlock, segtype_dv, 112),
        OFF(PeripheralOpBlock, host_context, 120),
        OFF(PeripheralOpBlock, spare, 128),
    };
    check(std::begin(t), std::end(t));
    EXPECT_EQ(sizeof(PeripheralValue), 32u);
    // The block size must equal PERIPH_BLOCK_LENGTH, the length constant the code itself uses for
    // this block.
    EXPECT_EQ(sizeof(PeripheralOpBlock), size_t{PERIPH_BLOCK_LENGTH});

    // The tag word holds the bytes "#POP" in memory order.
    PeripheralOpBlock blk{};
    // memcmp compares the bytes as they lie in memory, so the check holds only if the constant was
    // built for the byte order of the running machine.
    blk.blk_tag = PERIPH_BLOCK_TAG;
    EXPECT_EQ(std::memcmp(&blk.blk_tag, "#POP", 4), 0);
}

// Checks record sizes and a few offsets for records that are copied or indexed as fixed-size
// arrays.
TEST(Records, SmallFixedRecords)
{
    const Offset t[] = {
        OFF(ConversionBlock, cv_map2, 8),     OFF(ConversionBlock, cv_subst_char, 16),
        OFF(ConversionBlock, cv_flags, 24),   OFF(ConversionBlock, cv_src_pad, 28),
        OFF(ConversionBlock, cv_tgt_pad, 32), OFF(CoercionEntry, ce_target, 2),
        OFF(CoercionEntry, ce_fi_id, 4),      OFF(TypeNameNode, tn_offset, 8),
        OFF(TypeNameNode, tn_flags, 10),      OFF(ResolveBlock, rb_opid, 8),
        OFF(ResolveBlock, rb_dtargs, 12),
    };
    check(std::begin(t), std::end(t));
    EXPECT_EQ(sizeof(ConversionBlock), 40u);
    EXPECT_EQ(sizeof(CoercionEntry), 6u);
    EXPECT_EQ(sizeof(TypeNameNode), 12u);
    EXPECT_EQ(sizeof(DbmsinfoRequest), 96u);
    EXPECT_EQ(std::extent_v<decltype(ResolveBlock::rb_dtargs)>, size_t{ADI_MAX_RESOLVE_ARGS});
    // Each host function entry is two pointers wide, so the slot count is the table size divided
    // by 16 on a 64-bit build.
    EXPECT_EQ(sizeof(HostFunctionTable) / (2 * sizeof(void *)), size_t{ADF_HOST_FUNCTION_SLOTS});
    // peripheral is the second pointer of entry 1 (1 * 16 + 8 = 24), and rescred is the second
    // pointer of entry 11 (11 * 16 + 8 = 184).
    EXPECT_EQ(offsetof(HostFunctionTable, peripheral), 1 * 16 + 8u);
    EXPECT_EQ(offsetof(HostFunctionTable, rescred), 11 * 16 + 8u);
}

// Nullable values: the null byte is the last byte and only bit 0x01 counts.
TEST(Records, NullableValueHelpers)
{
    // length is the length claimed for the value. The buffer is always 4 bytes plus a guard byte,
    // so lengths of 0 and -1 test the helpers' refusal rather than the buffer size.
    struct Row {
        const char *name;
        int16_t type;
        int32_t length;  // of a 4-byte buffer
        unsigned char last;
        bool has_data;
        int is_null;
    };
    // A null byte of 0xFE reads as not null and 0xFF as null, so only bit 0x01 decides. A positive
    // type, a null data pointer, or a length below 1 all read as not null, whatever the byte
    // holds.
    const Row rows[] = {
        {"nullable, null bit set", -30, 4, 0x01, true, 1},
        {"nullable, other bits only", -30, 4, 0xFE, true, 0},
        {"nullable, all bits", -30, 4, 0xFF, true, 1},
        {"not nullable, last byte 1", 30, 4, 0x01, true, 0},
        {"nullable without data", -30, 4, 0x01, false, 0},
        {"nullable of length 0", -30, 0, 0x01, true, 0},
        {"nullable of length -1", -30, -1, 0x01, true, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // bytes[3] is the last byte of the 4-byte value, where the null byte lives. bytes[4] lies
        // past the value, so a change to it would mean a write beyond db_length.
        unsigned char bytes[5] = {0xAA, 0xAA, 0xAA, r.last, 0xCC};
        DataValue dv{};
        dv.db_data = r.has_data ? bytes : nullptr;
        dv.db_length = r.length;
        dv.db_datatype = r.type;
        // Checks the reading helper on the untouched buffer before any write.
        EXPECT_EQ(adf_is_null(&dv), r.is_null);

        // adf_set_null can only take effect when the type is nullable (negative), there is data,
        // and the length is at least 1. In every other row the value must still read as not null
        // afterwards.
        adf_set_null(&dv);
        const bool writable = r.type < 0 && r.has_data && r.length >= 1;
        EXPECT_EQ(adf_is_null(&dv), writable ? 1 : 0);
        // After clearing, every row reads as not null, whether or not the set took effect.
        adf_clear_null(&dv);
        EXPECT_EQ(adf_is_null(&dv), 0);
        // Only the null byte itself may change.
        EXPECT_EQ(bytes[0], 0xAA);
        EXPECT_EQ(bytes[2], 0xAA);
        EXPECT_EQ(bytes[4], 0xCC);
        // In a row where the helpers must not write, the null byte keeps its first value. In the
        // other rows it has been set and cleared, so it is not checked.
        if (!writable) {
            EXPECT_EQ(bytes[3], r.last);
        }
    }
}

TEST(Records, BaseType)
{
    // The base type drops the nullable sign: -30 gives 30 and 0 stays 0. INT16_MIN has no positive
    // int16 counterpart, so it is expected back unchanged rather than negated.
    const struct {
        int16_t id, base;
    } rows[] = {{30, 30},
                {-30, 30},
                {-20, 20},
                {0, 0},
                {-16384, 16384},
                {INT16_MIN, INT16_MIN},
                {INT16_MAX, INT16_MAX}};
    // Prints the id on failure, so a wrong sign rule shows which id it hit.
    for (const auto &r : rows) EXPECT_EQ(adf_base_type(r.id), r.base) << r.id;
}

}  // namespace
