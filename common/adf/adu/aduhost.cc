// Functions whose answer only the host knows: each checks that the host has
// installed its routine, passes the operands on and turns the answer into
// the result or an error.  The slot is checked before any operand is read.
#include <cstring>

#include "adferr.h"
#include "adires.h"
#include "adudate.h"
#include "adusess.h"

namespace {

// Unit name that every error raised here carries, together with the reporting line.
constexpr char kUnit[] = "common/adf/adu/aduhost";
// Byte size of the blank-filled buffer handed to the host's location routine, and the length of
// the value later converted into the result.
constexpr int32_t kLocationName = 257;

// A missing global block reads as a missing table, so every caller treats it like an uninstalled
// routine.
HostFunctionTable *host() { return Adf_globs != nullptr ? Adf_globs->host_functions : nullptr; }

// Raises code with no parameters, tagged with this unit and the caller's line.
int32_t fail(AdfControlBlock *cb, int32_t code, int line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

// Raises the generic internal error with text attached, used where an operand overflows.
int32_t fail_text(AdfControlBlock *cb, const char *text, int line)
{
    return aduErrorFcn(cb, E_ADF9998_INTERNAL_ERROR, kUnit, line, 2, 0, text);
}

// A negative datatype marks a nullable value whose length includes one trailing null-indicator
// byte; e.g. a nullable 4-byte integer has db_length 5 and width 4.
int32_t value_width(const DataValue *v) { return v->db_length - (v->db_datatype < 0 ? 1 : 0); }

// An integer read by its width, sign-extended; false for another width.
bool read_int(const DataValue *v, int64_t *out)
{
    const void *p = v->db_data;
    // Wider widths go through memcpy, so db_data need not be aligned for its type.
    switch (value_width(v)) {
        case 1: *out = *static_cast<const int8_t *>(p); return true;
        case 2: {
            int16_t x;
            std::memcpy(&x, p, 2);
            *out = x;
            return true;
        }
        case 4: {
            int32_t x;
            std::memcpy(&x, p, 4);
            *out = x;
            return true;
        }
        case 8: std::memcpy(out, p, 8); return true;
        default: return false;
    }
}

// Host routines take 32-bit operands, so wider values are either refused or not passed on.
bool fits_i32(int64_t x) { return x >= INT32_MIN && x <= INT32_MAX; }

// A table id or index id for the page counts: 0 and *out set, or the
// status of the refusal.
int32_t page_operand(AdfControlBlock *cb, const DataValue *v, const char *overflow_text,
                     int32_t width_code, int line, int32_t *out)
{
    int64_t x = 0;
    // A width other than 1, 2, 4 or 8 raises the caller's failure code; a value outside 32 bits,
    // such as an 8-byte id of 2147483648, raises the internal error with the overflow text.
    if (!read_int(v, &x)) return fail(cb, width_code, line);
    if (!fits_i32(x)) return fail_text(cb, overflow_text, line);
    *out = static_cast<int32_t>(x);
    return STATUS_OK;
}

int32_t page_count(AdfControlBlock *cb, ADF_HOST_TABLEINFO routine, int32_t kind, DataValue *tid,
                   DataValue *iid, DataValue *result, int32_t absent, int32_t failed,
                   const char *tid_text, const char *iid_text)
{
    // The routine is checked before either operand, so a missing routine is reported even when the
    // operands are bad.
    if (routine == nullptr) return fail(cb, absent, __LINE__);
    int32_t t = 0, i = 0;
    int32_t status = page_operand(cb, tid, tid_text, failed, __LINE__, &t);
    if (status != STATUS_OK) return status;
    status = page_operand(cb, iid, iid_text, failed, __LINE__, &i);
    if (status != STATUS_OK) return status;
    int64_t answer = 0;
    // kind picks what the host reports (callers pass 3 or 4); any nonzero return is a failure and
    // nothing is written.
    if (routine(&t, &i, kind, nullptr, &answer) != 0) return fail(cb, failed, __LINE__);
    // Only the low 32 bits of the 64-bit answer are kept: an answer of 4294967301 is stored as 5,
    // in a 4-byte result.
    const int32_t low = static_cast<int32_t>(static_cast<uint64_t>(answer) & 0xFFFFFFFFu);
    std::memcpy(result->db_data, &low, 4);
    return STATUS_OK;
}

}  // namespace

extern "C" {

int32_t adu_restab(AdfControlBlock *cb, DataValue *name1, DataValue *name2, DataValue *result)
{
    HostFunctionTable *h = host();
    if (h == nullptr || h->restab == nullptr) return fail(cb, E_ADF2100_RESOLVE_ABSENT, __LINE__);
    // The operands' data go to the host as they are and the host writes the result area itself;
    // any nonzero return is a failure.
    if (h->restab(name1->db_data, name2->db_data, result->db_data) != 0)
        return fail(cb, E_ADF2101_RESOLVE_FAILED, __LINE__);
    return STATUS_OK;
}

// The credential is a secret: it goes to no trace and no error parameter,
// and a failed resolution leaves no part of it behind.
int32_t adu_rescred(AdfControlBlock *cb, DataValue *name, DataValue *kind, DataValue *flag,
                    DataValue *result)
{
    HostFunctionTable *h = host();
    if (h == nullptr || h->rescred == nullptr) return fail(cb, E_ADF2100_RESOLVE_ABSENT, __LINE__);
    // The flag operand is read as a single signed byte.
    const int32_t f = *static_cast<const int8_t *>(flag->db_data);
    if (h->rescred(name->db_data, kind->db_data, f, result->db_data) != 0) {
        // All db_length bytes are cleared, including a null-indicator byte if the result has one.
        std::memset(result->db_data, 0, static_cast<size_t>(result->db_length));
        return fail(cb, E_ADF2101_RESOLVE_FAILED, __LINE__);
    }
    return STATUS_OK;
}

int32_t adu_peripheral(int32_t operation, PeripheralOpBlock *block)
{
    HostFunctionTable *h = host();
    // Without a control block no error can be raised, so an absent routine only returns
    // STATUS_ERROR; otherwise the host's status is returned unchanged.
    if (h == nullptr || h->peripheral == nullptr) return STATUS_ERROR;
    return h->peripheral(operation, block);
}

int32_t adu_allocated_pages(AdfControlBlock *cb, DataValue *table_id, DataValue *index_id,
                            DataValue *result)
{
    HostFunctionTable *h = host();
    return page_count(cb, h != nullptr ? h->tableinfo : nullptr, 3, table_id, index_id, result,
                      E_ADF2102_ALLOCATED_ABSENT, E_ADF2103_ALLOCATED_FAILED,
                      "allocated_pages reltid overflow", "allocated_pages reltidx overflow");
}

int32_t adu_overflow_pages(AdfControlBlock *cb, DataValue *table_id, DataValue *index_id,
                           DataValue *result)
{
    HostFunctionTable *h = host();
    return page_count(cb, h != nullptr ? h->overflow_pages : nullptr, 4, table_id, index_id, result,
                      E_ADF2104_OVERFLOW_ABSENT, E_ADF2105_OVERFLOW_FAILED,
                      "overflow_pages reltid overflow", "overflow_pages reltidx overflow");
}

int32_t adu_last_id(AdfControlBlock *cb, DataValue *result)
{
    HostFunctionTable *h = host();
    if (h == nullptr || h->last_identity == nullptr) return fail(cb, E_ADF2107_LAST_ID, __LINE__);
    int64_t answer = 0;
    const int32_t rc = h->last_identity(&answer);
    const bool nullable = result->db_datatype < 0;
    auto *bytes = static_cast<unsigned char *>(result->db_data);
    if (rc == 0) {
        // Return 0: the 8-byte identity is stored and a nullable result's indicator byte after it
        // is cleared.
        std::memcpy(bytes, &answer, 8);
        if (nullable) bytes[8] = 0;
        return STATUS_OK;
    }
    if (rc == 4) {
        // Return 4 means no identity: a zero value, marked null only when the result is nullable.
        // Every other return raises the error.
        std::memset(bytes, 0, 8);
        if (nullable) bytes[8] = ADF_NULL_BIT;
        return STATUS_OK;
    }
    return fail(cb, E_ADF2107_LAST_ID, __LINE__);
}

int32_t adu_qxlocation_name(AdfControlBlock *cb, DataValue *id, DataValue *result)
{
    HostFunctionTable *h = host();
    if (h == nullptr || h->location_name == nullptr) return fail(cb, E_ADF2108_LOCATION, __LINE__);
    int64_t x = 0;
    if (!read_int(id, &x)) return fail(cb, E_ADF2108_LOCATION, __LINE__);
    char buffer[kLocationName];
    // The buffer is blanked first and again after a failed host call, so the result is all blanks
    // for an id outside 1..2147483646 or a failed lookup.
    std::memset(buffer, ' ', sizeof buffer);
    if (x >= 1 && x <= 2147483646 && h->location_name(9, x, buffer, kLocationName) != 0)
        std::memset(buffer, ' ', sizeof buffer);
    DataValue name{};
    // The buffer is wrapped as a 257-byte value of type 20 and converted into the result by
    // adu_ascii.
    name.db_data = buffer;
    name.db_length = kLocationName;
    name.db_datatype = 20;
    (void)adu_ascii(cb, &name, result);
    return STATUS_OK;
}

int32_t adu_qxlocid_extract(AdfControlBlock *cb, DataValue *bytes, DataValue *n, DataValue *result)
{
    HostFunctionTable *h = host();
    if (h == nullptr || h->locid_extract == nullptr) return fail(cb, E_ADF2108_LOCATION, __LINE__);
    int64_t x = 0;
    if (!read_int(n, &x)) return fail(cb, E_ADF2108_LOCATION, __LINE__);
    int32_t answer = 0;
    // An n that no 32-bit host argument can carry extracts nothing.
    if (fits_i32(x)) {
        // Only a return of 5 is an error; any other return stores whatever answer holds, which
        // stays 0 when n does not fit in 32 bits.
        if (h->locid_extract(10, bytes->db_data, value_width(bytes), static_cast<int32_t>(x),
                             &answer) == 5)
            return fail(cb, E_ADF2108_LOCATION, __LINE__);
    }
    std::memcpy(result->db_data, &answer, 4);
    return STATUS_OK;
}

}  // extern "C"
