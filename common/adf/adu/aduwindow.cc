// Window functions, one call per row: diff and rediff (change flags from
// key values), rank, dense rank, row number, rowid and ntile.  The caller
// keeps every state value between rows; nothing is kept here.

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "adf.h"
#include "adusel.h"
#include "ex.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/aduwindow";

// The error for an operand of the wrong type, or for operands that do not match each other.
int32_t internal(AdfControlBlock *cb, int line)
{
    return aduErrorFcn(cb, E_ADF9999_SEL_INTERNAL, kUnit, line, 0);
}

// The error for an integer operand whose width is not among those allowed.
int32_t bad_width(AdfControlBlock *cb, int line)
{
    return aduErrorFcn(cb, E_ADF2005_SEL_WIDTH, kUnit, line, 0);
}

// Type id 30, and its negative, which marks the nullable variant.
bool is_integer(const DataValue *v) { return v->db_datatype == 30 || v->db_datatype == -30; }

// Bytes of the value itself (a nullable value's null byte not counted).
int32_t width(const DataValue *v) { return v->db_datatype < 0 ? v->db_length - 1 : v->db_length; }

bool width_in(int32_t w, std::initializer_list<int32_t> allowed)
{
    for (int32_t a : allowed)
        if (w == a) return true;
    return false;
}

// Sign-extends the value to 64 bits. Any width other than 1, 2 or 4 is read as 8 bytes, so callers
// check the width first.
int64_t get(const DataValue *v)
{
    const void *p = v->db_data;
    switch (width(v)) {
        case 1: return *static_cast<const int8_t *>(p);
        case 2: {
            int16_t x;
            std::memcpy(&x, p, 2);
            return x;
        }
        case 4: {
            int32_t x;
            std::memcpy(&x, p, 4);
            return x;
        }
        default: {
            int64_t x;
            std::memcpy(&x, p, 8);
            return x;
        }
    }
}

int64_t max_of(int32_t w)
{
    switch (w) {
        case 1: return INT8_MAX;
        case 2: return INT16_MAX;
        case 4: return INT32_MAX;
        default: return INT64_MAX;
    }
}

// Writes x in the value's width (1, 2, 4 or 8; another width is left) and
// clears a nullable value's null indicator.
void put(DataValue *v, int64_t x)
{
    void *p = v->db_data;
    switch (width(v)) {
        case 1: *static_cast<int8_t *>(p) = static_cast<int8_t>(x); break;
        case 2: {
            const int16_t y = static_cast<int16_t>(x);
            std::memcpy(p, &y, 2);
            break;
        }
        case 4: {
            const int32_t y = static_cast<int32_t>(x);
            std::memcpy(p, &y, 4);
            break;
        }
        case 8: std::memcpy(p, &x, 8); break;
        default: return;
    }
    // A nullable value's null byte is its last byte; writing zero there clears the indicator.
    if (v->db_datatype < 0) static_cast<unsigned char *>(v->db_data)[v->db_length - 1] = 0;
}

// The value plus one.  At the width's maximum the integer-overflow
// exception is raised and, when it comes back, nothing is written.
bool increment(const DataValue *v, int64_t *out)
{
    const int64_t x = get(v);
    if (x >= max_of(width(v))) {
        EXsignal(EXINTOVF, 0);
        return false;
    }
    *out = x + 1;
    return true;
}

// A flag operand: an integer of 1, 2, 4 or 8 bytes, set when not zero.
int32_t flag(AdfControlBlock *cb, const DataValue *v, bool *set)
{
    if (!is_integer(v)) return internal(cb, __LINE__);
    if (!width_in(width(v), {1, 2, 4, 8})) return bad_width(cb, __LINE__);
    *set = get(v) != 0;
    return STATUS_OK;
}

// Checks only the type and width of a state operand; its value is not read.
int32_t check_state(AdfControlBlock *cb, const DataValue *v, std::initializer_list<int32_t> allowed)
{
    if (!is_integer(v)) return internal(cb, __LINE__);
    if (!width_in(width(v), allowed)) return bad_width(cb, __LINE__);
    return STATUS_OK;
}

int32_t compare_key(AdfControlBlock *cb, bool forced, DataValue *key, DataValue *saved,
                    DataValue *result)
{
    // The key and the saved copy must have the same type and length, because they are compared and
    // copied as raw bytes, null byte included.
    if (key->db_length != saved->db_length || key->db_datatype != saved->db_datatype ||
        !is_integer(result))
        return internal(cb, __LINE__);
    const size_t n = static_cast<size_t>(key->db_length);
    // A forced change counts as different without looking at the bytes. Example: saved 5 and key 5
    // give 0; then key 7 gives 1 and saved becomes 7.
    const bool differ = forced || std::memcmp(key->db_data, saved->db_data, n) != 0;
    // The result's null indicator stays as the caller set it.
    DataValue r = *result;
    // The copy shares the result's data but is typed as a non-nullable integer one byte shorter.
    // As a result, put writes only the value bytes and skips the null-byte clear.
    if (r.db_datatype < 0) {
        r.db_datatype = 30;
        r.db_length--;
    }
    put(&r, differ ? 1 : 0);
    // Saved is replaced only on a change, so the next row is compared with the latest distinct
    // key.
    if (differ) std::memmove(saved->db_data, key->db_data, n);
    return STATUS_OK;
}

// Serves rank both with and without a partition flag; a null part means there is no partition
// operand. The counter counts rows, and the rank takes the counter's value on rows where the key
// changed.
int32_t rank_step(AdfControlBlock *cb, const bool *part, DataValue *keyflag, DataValue *counter,
                  DataValue *rank)
{
    bool key = false;
    int32_t status = flag(cb, keyflag, &key);
    if (status == STATUS_OK) status = check_state(cb, rank, {2, 4, 8});
    if (status != STATUS_OK) return status;
    if (counter->db_datatype != rank->db_datatype || counter->db_length != rank->db_length)
        return internal(cb, __LINE__);
    // A partition start resets both counter and rank to 1 without looking at the key flag.
    if (part != nullptr && *part) {
        put(counter, 1);
        put(rank, 1);
        return STATUS_OK;
    }
    const bool first = get(counter) == 0;
    int64_t next = 0;
    // When the overflow signal returns, the call succeeds with counter and rank left as they were.
    if (!increment(counter, &next)) return STATUS_OK;
    put(counter, next);
    // A counter of zero marks the first row. Example without a partition, counter from 0 and key
    // flags 1, 0, 1: counters 1, 2, 3 and ranks 1, 1, 3.
    const bool take = part != nullptr ? (key || first) : (next == 1 || key);
    if (take) put(rank, next);
    return STATUS_OK;
}

}  // namespace

extern "C" int32_t adu_win_diff(AdfControlBlock *cb, DataValue *key, DataValue *saved,
                                DataValue *result)
{
    return compare_key(cb, false, key, saved, result);
}

// A set flag forces a result of 1 and replaces the saved key, even when the bytes match.
extern "C" int32_t adu_win_rediff(AdfControlBlock *cb, DataValue *flagv, DataValue *key,
                                  DataValue *saved, DataValue *result)
{
    bool set = false;
    const int32_t status = flag(cb, flagv, &set);
    if (status != STATUS_OK) return status;
    return compare_key(cb, set, key, saved, result);
}

extern "C" int32_t adu_win_rank(AdfControlBlock *cb, DataValue *partv, DataValue *keyflag,
                                DataValue *counter, DataValue *rank)
{
    bool part = false;
    const int32_t status = flag(cb, partv, &part);
    if (status != STATUS_OK) return status;
    return rank_step(cb, &part, keyflag, counter, rank);
}

extern "C" int32_t adu_win_rank_no_par(AdfControlBlock *cb, DataValue *keyflag, DataValue *counter,
                                       DataValue *rank)
{
    return rank_step(cb, nullptr, keyflag, counter, rank);
}

extern "C" int32_t adu_win_denserank(AdfControlBlock *cb, DataValue *partv, DataValue *keyflag,
                                     DataValue *rank)
{
    bool part = false, key = false;
    int32_t status = flag(cb, partv, &part);
    if (status == STATUS_OK) status = flag(cb, keyflag, &key);
    if (status == STATUS_OK) status = check_state(cb, rank, {2, 4, 8});
    if (status != STATUS_OK) return status;
    // A partition start or a rank still at zero sets 1; otherwise only a key change adds one. Key
    // flags 0, 0, 1 therefore give ranks 1, 1, 2.
    if (part || get(rank) == 0) {
        put(rank, 1);
    } else if (key) {
        int64_t next = 0;
        if (increment(rank, &next)) put(rank, next);
    }
    return STATUS_OK;
}

extern "C" int32_t adu_win_drank_no_par(AdfControlBlock *cb, DataValue *keyflag, DataValue *rank)
{
    bool key = false;
    int32_t status = flag(cb, keyflag, &key);
    if (status == STATUS_OK) status = check_state(cb, rank, {2, 4, 8});
    if (status != STATUS_OK) return status;
    // Without a partition, the first row is recognised by a rank of zero, which the increment
    // turns into 1.
    if (key || get(rank) == 0) {
        int64_t next = 0;
        if (increment(rank, &next)) put(rank, next);
    }
    return STATUS_OK;
}

extern "C" int32_t adu_win_rownum(AdfControlBlock *cb, DataValue *partv, DataValue *rownum)
{
    bool part = false;
    int32_t status = flag(cb, partv, &part);
    // The allowed widths depend on the partition flag: 1, 2, 4 or 8 on a partition start, but only
    // 4 or 8 otherwise.
    if (status == STATUS_OK)
        status = check_state(cb, rownum,
                             part ? std::initializer_list<int32_t>{1, 2, 4, 8}
                                  : std::initializer_list<int32_t>{4, 8});
    if (status != STATUS_OK) return status;
    // A partition start restarts numbering at 1; other rows add one to the caller's value.
    if (part) {
        put(rownum, 1);
        return STATUS_OK;
    }
    int64_t next = 0;
    if (increment(rownum, &next)) put(rownum, next);
    return STATUS_OK;
}

extern "C" int32_t adu_win_rownum_no_oprd(AdfControlBlock *cb, DataValue *rownum)
{
    // Numbers every row with no partition: each call adds one to the caller's 4- or 8-byte state.
    const int32_t status = check_state(cb, rownum, {4, 8});
    if (status != STATUS_OK) return status;
    int64_t next = 0;
    if (increment(rownum, &next)) put(rownum, next);
    return STATUS_OK;
}

extern "C" int32_t adu_win_rowid(AdfControlBlock *cb, DataValue *, DataValue *counter)
{
    const int32_t status = check_state(cb, counter, {4, 8});
    if (status != STATUS_OK) return status;
    int64_t next = 0;
    if (increment(counter, &next)) put(counter, next);
    return STATUS_OK;
}

extern "C" int32_t adu_win_ntile(AdfControlBlock *cb, DataValue *rowv, DataValue *rowsv,
                                 DataValue *bucketsv, DataValue *result)
{
    DataValue *ops[3] = {rowv, rowsv, bucketsv};
    for (DataValue *op : ops) {
        const int32_t status = check_state(cb, op, {2, 4, 8});
        if (status != STATUS_OK) return status;
    }
    if (!is_integer(result)) return internal(cb, __LINE__);
    const int64_t row = get(rowv), rows = get(rowsv), buckets = get(bucketsv);
    // A bucket or row count below 1, or a row outside 1..rows, has no
    // bucket (and would divide by zero): refused, nothing written.
    if (buckets < 1 || rows < 1 || row < 1 || row > rows)
        return aduErrorFcn(cb, E_ADF9998_SEL_TEXT, kUnit, __LINE__, 2, 0, "sqlntile operand");
    // Each bucket gets q rows, and the first r buckets get one more; big is how many rows those
    // larger buckets hold, computed in 128 bits so the product cannot overflow. Example: 10 rows
    // in 3 buckets gives q 3, r 1 and big 4, so rows 1 to 4 fall in bucket 1 and row 5 in
    // (5-1-1)/3+1 = 2.
    const int64_t q = rows / buckets, r = rows % buckets;
    const __int128 big = static_cast<__int128>(r) * (q + 1);
    int64_t bucket;
    // With more buckets than rows, q is 0, but then r equals rows and big is at least row. The
    // division by q is therefore never reached, and row n gets bucket n.
    if (big < row)
        bucket = (row - r - 1) / q + 1;
    else
        bucket = (row - 1) / (q + 1) + 1;
    put(result, bucket);
    return STATUS_OK;
}
