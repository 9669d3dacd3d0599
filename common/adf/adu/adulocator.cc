// Locators and coupons: a long value's coupon turned into a locator (a
// small handle a client can hold) and back, the release of locators and
// host objects, and the two diagnostic functions qx_cpn_dump and qx_lolk.
//
// Every routine checks that the host installed its large-object service;
// without one, those with a control block report 0x29999 and the two
// without one answer 9.
#include <cinttypes>
#include <cstring>

#include "adferr.h"
#include "adiint.h"
#include "adulob.h"
#include "st.h"
#include "tr.h"

namespace {

// Unit name given with every error this file reports.
constexpr char kUnit[] = "common/adf/adu/adulocator";
// The only base types adu_cpn_to_locator accepts for its locator argument.
constexpr int16_t kLongNvarcharLocator = 29;
constexpr int16_t kLongByteLocator = 35;
constexpr int16_t kLongVarcharLocator = 36;

// Reports code for this unit at the given line and returns aduErrorFcn's answer.
int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

// Host large-object entry point, or nullptr when Adf_globs or its function table is missing.
ADF_HOST_PERIPHERAL service()
{
    const ServerControlBlock *b = Adf_globs;
    if (b == nullptr || b->host_functions == nullptr) return nullptr;
    return b->host_functions->peripheral;
}

// Zeroes a request block and stamps its length, type and tag, so unset fields reach the host as
// zero.
void init_block(PeripheralOpBlock *block)
{
    std::memset(block, 0, sizeof *block);
    block->blk_length = PERIPH_BLOCK_LENGTH;
    block->blk_type = PERIPH_BLOCK_TYPE;
    block->blk_tag = PERIPH_BLOCK_TAG;
}

// True only for a type whose base type has a table entry flagged as a large object; a type with no
// entry is false.
bool large_object(int16_t type)
{
    const DatatypeEntry *row = ad0_dtentry(adf_base_type(type));
    return row != nullptr && (row->dt_stat & DT_STAT_LARGE_OBJECT);
}

// Sets a varchar result's count and copies text into its data, cut to
// capacity bytes.
void set_text(DataValue *result, const char *text, int32_t capacity)
{
    auto *r = static_cast<char *>(result->db_data);
    int32_t n = static_cast<int32_t>(std::strlen(text));
    if (n > capacity) n = capacity;
    // A negative capacity would otherwise reach memcpy and the count. For example, with capacity
    // 10, the 18-byte "<Not a peripheral>" is cut to 10 bytes with count 10.
    if (n < 0) n = 0;
    std::memcpy(r + 2, text, static_cast<size_t>(n));
    const auto count = static_cast<uint16_t>(n);
    std::memcpy(r, &count, 2);
}

}  // namespace

extern "C" {

// The host fills coupon, passed as the value, from locator, passed as the segment. Any nonzero
// answer becomes E_ADF2094_LOCATOR_UNRESOLVED, and the host's own code is not kept.
int32_t adu_locator_to_cpn(AdfControlBlock *cb, DataValue *locator, DataValue *coupon)
{
    const ADF_HOST_PERIPHERAL host = service();
    if (host == nullptr) return fail(cb, E_ADF9999_INTERNAL_ERROR, __LINE__);
    PeripheralOpBlock block;
    init_block(&block);
    block.segment_dv = locator;
    block.value_dv = coupon;
    if (host(PERIPH_LOCATOR_TO_COUPON, &block) != 0)
        return fail(cb, E_ADF2094_LOCATOR_UNRESOLVED, __LINE__);
    return STATUS_OK;
}

// This is the reverse of adu_locator_to_cpn. The coupon must be a large-object type with an
// underlying type, and the locator one of the three locator base types, 16 or 17 bytes long and
// present in the datatype table. A host failure becomes E_ADF7013_LOB_NO_LOCATOR.
int32_t adu_cpn_to_locator(AdfControlBlock *cb, DataValue *coupon, DataValue *locator)
{
    const DatatypeEntry *row = ad0_dtentry(adf_base_type(coupon->db_datatype));
    if (row == nullptr || !(row->dt_stat & DT_STAT_LARGE_OBJECT) || row->dt_underlying_id == 0)
        return fail(cb, E_ADF9999_INTERNAL_ERROR, __LINE__);
    const int16_t lt = adf_base_type(locator->db_datatype);
    if ((lt != kLongNvarcharLocator && lt != kLongByteLocator && lt != kLongVarcharLocator) ||
        (locator->db_length != 16 && locator->db_length != 17) || ad0_dtentry(lt) == nullptr)
        return fail(cb, E_ADF2004_LOB_BAD_DTID, __LINE__);
    const ADF_HOST_PERIPHERAL host = service();
    if (host == nullptr) return fail(cb, E_ADF9999_INTERNAL_ERROR, __LINE__);
    PeripheralOpBlock block;
    init_block(&block);
    block.value_dv = coupon;
    block.segment_dv = locator;
    if (host(PERIPH_COUPON_TO_LOCATOR, &block) != 0)
        return fail(cb, E_ADF7013_LOB_NO_LOCATOR, __LINE__);
    return STATUS_OK;
}

// There is no control block here, so nothing is reported: a missing service gives STATUS_SEVERE,
// and otherwise the host's answer is returned as is.
int32_t adu_free_locator(DataValue *locator)
{
    const ADF_HOST_PERIPHERAL host = service();
    if (host == nullptr) return STATUS_SEVERE;
    PeripheralOpBlock block;
    init_block(&block);
    block.seq_flags = PERIPH_SEQ_FIRST;
    block.segment_dv = locator;
    return host(PERIPH_FREE_LOCATOR, &block);
}

// host_context and number reach the host unchanged, number in seg_number; the host's answer is
// returned as is.
int32_t adu_free_objects(void *host_context, int32_t number)
{
    const ADF_HOST_PERIPHERAL host = service();
    if (host == nullptr) return STATUS_SEVERE;
    PeripheralOpBlock block;
    init_block(&block);
    block.seq_flags = PERIPH_SEQ_FIRST;
    block.host_context = host_context;
    block.seg_number = number;
    return host(PERIPH_FREE_OBJECTS, &block);
}

// TRoformat's completion callback: it stores length as the result's two-byte count, with a
// negative length stored as 0. The text was already written after the count.
int32_t adu_finish_format(void *arg, int32_t length, char *)
{
    auto *result = static_cast<DataValue *>(arg);
    const auto count = static_cast<uint16_t>(length < 0 ? 0 : length);
    std::memcpy(result->db_data, &count, 2);
    return STATUS_OK;
}

int32_t adu_cpn_dump(AdfControlBlock *, DataValue *value, DataValue *result)
{
    // Room for text in the result: its length less the count, less the
    // null byte of a nullable result.
    int32_t capacity = result->db_length - 2 - (result->db_datatype < 0 ? 1 : 0);
    // A result too small for even the count leaves capacity 0, so set_text writes only a zero
    // count.
    if (capacity < 0) capacity = 0;
    if (!large_object(value->db_datatype)) {
        set_text(result, "<Not a peripheral>", capacity);
        return STATUS_OK;
    }
    // The value's length without the null byte of a nullable value must cover a whole
    // PeripheralValue.
    const int32_t value_length = value->db_length - (value->db_datatype < 0 ? 1 : 0);
    if (value_length < static_cast<int32_t>(sizeof(PeripheralValue))) {
        set_text(result, "<Too short to be a coupon>", capacity);
        return STATUS_OK;
    }
    if (result->db_length <= 9) {
        set_text(result, "<Result too short>", capacity);
        return STATUS_OK;
    }
    PeripheralValue c;
    // The coupon fields are read from a local copy of the value's leading bytes.
    std::memcpy(&c, value->db_data, sizeof c);
    // The 64-bit length is joined from two 32-bit halves: high 1 and low 5 give 4294967301.
    const long long length =
        static_cast<long long>((static_cast<uint64_t>(c.length_high) << 32) | c.length_low);
    // The tag is printed in hex, the length in decimal and again as two hex words, then the coupon
    // words; TRoformat then calls adu_finish_format with the result to set the count.
    TRoformat(adu_finish_format, result, static_cast<char *>(result->db_data) + 2, capacity,
              "Tag:%x Len:%10lld(%08x%08x) Cpn:<%#.#{%08x %}>", static_cast<unsigned>(c.tag),
              length, c.length_high, c.length_low, 5, 4, c.coupon_words);
    return STATUS_OK;
}

// Each byte of the result goes to 0 for a large-object value and to 0xFF otherwise. A nullable
// result's last byte is set to 0, so the result is never null.
int32_t adu_lolk(AdfControlBlock *, DataValue *value, DataValue *result)
{
    const int32_t length = result->db_length - (result->db_datatype < 0 ? 1 : 0);
    if (length > 0)
        std::memset(result->db_data, large_object(value->db_datatype) ? 0 : 0xFF,
                    static_cast<size_t>(length));
    if (result->db_datatype < 0 && result->db_length > 0)
        static_cast<unsigned char *>(result->db_data)[result->db_length - 1] = 0;
    return STATUS_OK;
}

}  // extern "C"
