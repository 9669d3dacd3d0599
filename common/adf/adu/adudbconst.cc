// The per-query constants: the statement's time, the host's counters, the
// current date, time and timestamp and the current seconds since 1970,
// computed at most once per query when the session has a QueryConstantMap.
#include <cstring>

#include "adu/adudateint.h"
#include "adferr.h"
#include "adires.h"
#include "tm.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adudbconst";

// Where an entry lives in QueryConstantMap, how many bytes it takes and the type it is computed
// as.
struct EntryShape {
    size_t offset;
    int32_t size;
    int16_t type;
};

// Entry k of the map, bit 1 << k.
constexpr EntryShape kEntries[ADF_HOST_CONSTANTS] = {
    {offsetof(QueryConstantMap, _bintim), 8, ADF_DATE_INTEGER},
    {offsetof(QueryConstantMap, _cpu_ms), 4, ADF_DATE_INTEGER},
    {offsetof(QueryConstantMap, _et_sec), 4, ADF_DATE_INTEGER},
    {offsetof(QueryConstantMap, _dio_cnt), 4, ADF_DATE_INTEGER},
    {offsetof(QueryConstantMap, _bio_cnt), 4, ADF_DATE_INTEGER},
    {offsetof(QueryConstantMap, _pfault_cnt), 4, ADF_DATE_INTEGER},
    {offsetof(QueryConstantMap, current_date), 4, ADF_ANSIDATE},
    {offsetof(QueryConstantMap, current_time), 10, ADF_TIME_W_TZ},
    {offsetof(QueryConstantMap, current_timestamp), 14, ADF_TIMESTAMP_W_TZ},
    {offsetof(QueryConstantMap, local_time), 10, ADF_TIME_LOCAL_TZ},
    {offsetof(QueryConstantMap, local_timestamp), 14, ADF_TIMESTAMP_LOCAL_TZ},
    {offsetof(QueryConstantMap, timestamp_unix), 8, ADF_DATE_INTEGER},
};

// These indices must match the positions in kEntries; indices 6 to 10 are the current date and
// time forms.
constexpr int kBintim = 0;
constexpr int kCurrentDate = 6;
constexpr int kLocalTimestamp = 10;
constexpr int kTimestampUnix = 11;

int32_t internal_text(AdfControlBlock *cb, const char *text, int line)
{
    return aduErrorFcn(cb, E_ADF9998_INTERNAL_ERROR, kUnit, line, 2, 0, text);
}

// Only a value with exactly one bit set, below ADF_HOST_CONSTANTS, maps to an index: 64 gives 6
// (current_date), while 0 or 3 gives -1.
int entry_index(int32_t bit)
{
    for (int k = 0; k < ADF_HOST_CONSTANTS; ++k)
        if (bit == (1 << k)) return k;
    return -1;
}

// The current date or time as a record of the entry's type, stored.
int32_t current_value(AdfControlBlock *cb, int k, DataValue *entry)
{
    TM_NOW now;
    // The clock is read once, and every field of the record comes from that single reading.
    TMnow(&now);
    BrokenDownTime bt;
    adu_cvtime(now.TM_secs, now.TM_nsecs, &bt);
    DateWorkRecord r{};
    r.year = static_cast<int16_t>(bt.bt_year);
    r.month = static_cast<int16_t>(bt.bt_month);
    r.day = bt.bt_mday;
    r.seconds = bt.bt_hour * 3600 + bt.bt_minute * 60 + bt.bt_second;
    r.nanoseconds = bt.bt_nanosecond;
    // The zone offset is looked up for the current instant in seconds and stored in minutes.
    r.zone_minutes = static_cast<int16_t>(adu_zone_search(cb, TM_GMT_SECS, now.TM_secs) / 60);
    r.kind_flags = DATE_ABSOLUTE;
    r.state_flags = DATE_ZONE_KNOWN;
    r.type_id = static_cast<uint16_t>(kEntries[k].type);
    switch (kEntries[k].type) {
        case ADF_ANSIDATE: {
            // A date is the local calendar day, so the value is moved to local time and normalised
            // before the time is cleared; the zone-known flag is then dropped.
            const int32_t status = adu_dtntrnl_toLCL(cb, &r);
            if (status != STATUS_OK) return status;
            if (r.state_flags & DATE_NEEDS_NORMAL) adu_1normldate(&r);
            r.seconds = 0;
            r.nanoseconds = 0;
            r.state_flags &= ~DATE_ZONE_KNOWN;
            r.kind_flags |= DATE_YEAR | DATE_MONTH | DATE_DAY;
            break;
        }
        case ADF_TIME_W_TZ:
        case ADF_TIME_LOCAL_TZ:
            // Time types keep only the time of day and mark the date as pending.
            r.kind_flags = DATE_ABSOLUTE | DATE_TIME;
            r.state_flags = DATE_PENDING_DATE | DATE_ZONE_KNOWN;
            break;
        default:
            // Timestamps carry both the date and the time.
            r.kind_flags = DATE_ABSOLUTE | DATE_YEAR | DATE_MONTH | DATE_DAY | DATE_TIME;
            break;
    }
    return adu_7from_dtntrnl(cb, entry, &r);
}

bool read_width(const unsigned char *p, int32_t width, int64_t *v)
{
    return adu_read_int_width(p, width, v);
}

bool write_width(unsigned char *p, int32_t width, int64_t v)
{
    switch (width) {
        // Narrower widths keep only what the casts to the smaller type keep; bytes are copied in
        // host order, and widths other than 1, 2, 4 or 8 are refused.
        case 1: p[0] = static_cast<unsigned char>(v); return true;
        case 2: {
            const int16_t x = static_cast<int16_t>(v);
            std::memcpy(p, &x, 2);
            return true;
        }
        case 4: {
            const int32_t x = static_cast<int32_t>(v);
            std::memcpy(p, &x, 4);
            return true;
        }
        case 8: std::memcpy(p, &v, 8); return true;
        default: return false;
    }
}

}  // namespace

extern "C" {

int32_t adu_unxtmstmp(AdfControlBlock *cb, DataValue *result)
{
    if (result == nullptr || result->db_data == nullptr ||
        adf_base_type(result->db_datatype) != ADF_DATE_INTEGER)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0);
    const int32_t len = result->db_length - (result->db_datatype < 0 ? 1 : 0);
    // Only 4- or 8-byte integer results are accepted.
    if (len != 4 && len != 8) return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0);
    if (cb != nullptr) {
        // Reading the clock clears ADF_STATUS_TIME_CONSTANT and sets ADF_STATUS_CLOCK_READ on the
        // session.
        cb->status_flags &= ~ADF_STATUS_TIME_CONSTANT;
        cb->status_flags |= ADF_STATUS_CLOCK_READ;
    }
    TM_NOW now;
    TMnow(&now);
    // For a 4-byte result, write_width narrows the seconds to int32_t.
    write_width(static_cast<unsigned char *>(result->db_data), len, now.TM_secs);
    adf_clear_null(result);
    return STATUS_OK;
}

int32_t adu_dbconst(AdfControlBlock *cb, HostConstantSlot *slot, DataValue *result)
{
    if (slot == nullptr || result == nullptr || result->db_data == nullptr)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0);
    const int k = entry_index(slot->bit);
    // Refused with or without a map: no entry, no size to compute into.
    if (k < 0) return internal_text(cb, "dbmsinfo kbit", __LINE__);
    const EntryShape &shape = kEntries[k];
    // With no control block or no map, nothing is cached and each call computes afresh.
    QueryConstantMap *map = cb != nullptr ? cb->query_constants : nullptr;
    // Without a map the value is computed into a buffer of the entry's own
    // size, whatever the result's length.
    alignas(8) unsigned char local[16] = {};
    // local is 16 bytes, which holds the largest entry of 14.
    unsigned char *entry =
        map != nullptr ? reinterpret_cast<unsigned char *>(map) + shape.offset : local;

    // A value is computed when there is no map or its mask bit is unset; later calls in the same
    // query reuse the stored bytes.
    if (map == nullptr || !(map->mask & slot->bit)) {
        DataValue ev{};
        ev.db_data = entry;
        ev.db_length = shape.size;
        ev.db_datatype = shape.type;
        // The result's precision is passed on so that time and timestamp entries are built at that
        // precision.
        ev.db_prec = result->db_prec;
        int32_t status = STATUS_OK;
        // Entries 6 to 11 are always computed here, even when the slot has a host routine; only
        // the other entries ask the host.
        if (k >= kCurrentDate && k <= kLocalTimestamp) {
            status = current_value(cb, k, &ev);
        } else if (k == kTimestampUnix) {
            status = adu_unxtmstmp(cb, &ev);
        } else if (slot->request != nullptr && slot->request->request_routine != nullptr) {
            alignas(8) unsigned char work[256] = {};
            status = slot->request->request_routine(slot->request, &ev, work);
        } else if (k == kBintim) {
            // No host answer for the statement's time: the clock, read once
            // per query when cached, so that "today" is never 1 January 1970.
            TM_NOW now;
            TMnow(&now);
            std::memcpy(entry, &now.TM_secs, 8);
        } else {
            // Any other entry with no host routine reads as zero.
            std::memset(entry, 0, static_cast<size_t>(shape.size));
        }
        if (status != STATUS_OK) return status;
        // The bit is set only after success, so a failed computation is attempted again on the
        // next call.
        if (map != nullptr) map->mask |= slot->bit;
    }

    const int32_t rlen = result->db_length - (result->db_datatype < 0 ? 1 : 0);
    unsigned char *out = static_cast<unsigned char *>(result->db_data);
    if (adf_base_type(result->db_datatype) == ADF_DATE_INTEGER) {
        int64_t v = 0;
        // Integer results are converted between the entry's width and the result's width, which
        // must be 1, 2, 4 or 8.
        if (!read_width(entry, shape.size, &v) || !write_width(out, rlen, v))
            return internal_text(cb, "dbmsinfo isz", __LINE__);
    } else {
        // Other types are copied as raw bytes, so the result length must equal the entry size
        // exactly.
        if (rlen != shape.size) return internal_text(cb, "dbmsinfo len", __LINE__);
        std::memcpy(out, entry, static_cast<size_t>(shape.size));
    }
    adf_clear_null(result);
    return STATUS_OK;
}

}  // extern "C"
