// Conversions between the date types, the current time, the GMT texts of
// date_gmt() and gmt_timestamp_prec(), the legacy date of a seconds and
// nanoseconds time, the ANSI date of a legacy date or a string, and isdst().
#include <cstring>

#include "adu/adudateint.h"
#include "adferr.h"
#include "adires.h"
#include "cv.h"
#include "tm.h"

namespace {

// Unit name passed to every aduErrorFcn call in this file, alongside the caller's __LINE__.
constexpr char kUnit[] = "common/adf/adu/adudateconv";

// The latest second these routines take from SQL: 9999-12-31 23:59:59.
constexpr int64_t kLastSecond = 253402300799;

// Raises E_ADF5066 with the two descriptive texts as its parameters and returns aduErrorFcn's
// status, so callers can return the result directly.
int32_t conversion_refused(AdfControlBlock *cb, const char *from, const char *to, int line)
{
    return aduErrorFcn(cb, E_ADF5066_BAD_DATE_CONVERSION, kUnit, line, 4, 0, from, 0, to);
}

int32_t internal_text(AdfControlBlock *cb, const char *text, int line)
{
    return aduErrorFcn(cb, E_ADF9998_INTERNAL_ERROR, kUnit, line, 2, 0, text);
}

// Lists the ten date, time, timestamp and interval types; adu_ansi_from_orvdate uses this to send
// such sources to adu_2datetodate and everything else to the parser.
bool is_date_type(int32_t t)
{
    switch (t) {
        case ADF_ORVANEDATE:
        case ADF_ANSIDATE:
        case ADF_TIME_WO_TZ:
        case ADF_TIME_W_TZ:
        case ADF_TIME_LOCAL_TZ:
        case ADF_TIMESTAMP_WO_TZ:
        case ADF_TIMESTAMP_W_TZ:
        case ADF_TIMESTAMP_LOCAL_TZ:
        case ADF_INTERVAL_YTOM:
        case ADF_INTERVAL_DTOS: return true;
        default: return false;
    }
}

// The parse code of an empty orvanedate converted into an ANSI type.
int32_t empty_code(int32_t target)
{
    // A zero result means the target has no dedicated code, and the caller falls back to the
    // generic conversion refusal.
    switch (target) {
        case ADF_ANSIDATE: return E_ADF5070_EMPTY_TO_ANSIDATE;
        case ADF_TIME_WO_TZ: return E_ADF5071_EMPTY_TO_TIME_WO;
        case ADF_TIME_W_TZ:
        case ADF_TIME_LOCAL_TZ: return E_ADF5072_EMPTY_TO_TIME_TZ;
        case ADF_TIMESTAMP_WO_TZ: return E_ADF5073_EMPTY_TO_TS_WO;
        case ADF_TIMESTAMP_W_TZ:
        case ADF_TIMESTAMP_LOCAL_TZ: return E_ADF5074_EMPTY_TO_TS_TZ;
        case ADF_INTERVAL_YTOM: return E_ADF5075_EMPTY_TO_YTOM;
        case ADF_INTERVAL_DTOS: return E_ADF5076_EMPTY_TO_DTOS;
        default: return 0;
    }
}

// Reads an integer operand of 1, 2, 4 or 8 bytes (one more when nullable).
bool read_int(const DataValue *v, int64_t *out)
{
    // A negative datatype marks a nullable value, whose last byte is the null indicator and is not
    // part of the integer.
    const int32_t len = v->db_length - (v->db_datatype < 0 ? 1 : 0);
    const unsigned char *p = static_cast<const unsigned char *>(v->db_data);
    return adu_read_int_width(p, len, out);
}

// Writes value zero-padded to width digits; the caller has checked that
// the value has no more digits than that.
char *digits(char *at, uint32_t value, int32_t width) { return at + CVulaZ(value, width, at); }

// True when a character value holds blanks only (the null byte excluded).
bool blank_only(const DataValue *v)
{
    const int32_t type = adf_base_type(v->db_datatype);
    const unsigned char *p = static_cast<const unsigned char *>(v->db_data);
    int32_t len = v->db_length - (v->db_datatype < 0 ? 1 : 0);
    // Only a zero-length nullable value reaches this, and it is not treated as blank.
    if (len < 0) return false;
    switch (type) {
        case 20:  // char
        case 32:  // c
            break;
        case 21:  // varchar
        case 37:  // text
        {
            // Varying types start with a 2-byte count in host order; a count larger than the bytes
            // that follow makes the value count as not blank.
            if (len < 2) return false;
            uint16_t count;
            std::memcpy(&count, p, 2);
            if (count > len - 2) return false;
            p += 2;
            len = count;
            break;
        }
        case 26:  // nchar
        case 27:  // nvarchar
        {
            // Unicode values are 2-byte code units, so an odd trailing byte of a fixed nchar is
            // ignored.
            int32_t units = len / 2;
            if (type == 27) {
                if (len < 2) return false;
                uint16_t count;
                std::memcpy(&count, p, 2);
                if (count > (len - 2) / 2) return false;
                p += 2;
                units = count;
            }
            for (int32_t i = 0; i < units; ++i) {
                uint16_t u;
                std::memcpy(&u, p + 2 * i, 2);
                if (u != 0x0020) return false;
            }
            return true;
        }
        default: return false;
    }
    // A fixed value of length zero, or a varying one with count zero, loops no times and counts as
    // blank.
    for (int32_t i = 0; i < len; ++i)
        if (p[i] != ' ') return false;
    return true;
}

}  // namespace

extern "C" {

// Reads the source into a DateWorkRecord, refuses disallowed type pairs, trims nanoseconds to the
// target precision, then writes the record out in the target's format.
int32_t adu_2datetodate(AdfControlBlock *cb, DataValue *source, DataValue *target)
{
    DateWorkRecord r;
    int32_t status = adu_6to_dtntrnl(cb, source, &r);
    if (status != STATUS_OK) return status;
    // The target is checked only after the source has been read, so a bad source reports its own
    // error first.
    if (target == nullptr) return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0);
    const int32_t st = adf_base_type(source->db_datatype);
    const int32_t tt = adf_base_type(target->db_datatype);
    switch (st) {
        case ADF_ORVANEDATE:
            // A kind_flags of zero is an empty orvanedate, and only an orvanedate target can take
            // it unchanged.
            if (r.kind_flags == 0) {
                if (tt == ADF_ORVANEDATE) break;
                if (const int32_t code = empty_code(tt))
                    return aduErrorFcn(cb, code, kUnit, __LINE__, 2, 0, "");
                return conversion_refused(cb, "orvanedate null", "non-orvanedate", __LINE__);
            }
            // Without DATE_ABSOLUTE the record is an interval, which may go only to orvanedate or
            // an interval type; an absolute value may not go to an interval type.
            if (!(r.kind_flags & DATE_ABSOLUTE)) {
                if (tt != ADF_ORVANEDATE && tt != ADF_INTERVAL_YTOM && tt != ADF_INTERVAL_DTOS)
                    return conversion_refused(cb, "interval", "absolute, date", __LINE__);
            } else if (tt == ADF_INTERVAL_YTOM || tt == ADF_INTERVAL_DTOS) {
                return conversion_refused(cb, "absolute, date", "interval", __LINE__);
            }
            break;
        case ADF_ANSIDATE:
            if (tt != ADF_ORVANEDATE && tt != ADF_ANSIDATE && tt != ADF_TIMESTAMP_WO_TZ &&
                tt != ADF_TIMESTAMP_W_TZ && tt != ADF_TIMESTAMP_LOCAL_TZ)
                return conversion_refused(cb, "ansidate", "target", __LINE__);
            break;
        case ADF_TIME_WO_TZ:
        case ADF_TIME_W_TZ:
        case ADF_TIME_LOCAL_TZ:
            if (tt == ADF_ANSIDATE) return conversion_refused(cb, "time", "ansidate", __LINE__);
            break;
        case ADF_INTERVAL_YTOM:
        case ADF_INTERVAL_DTOS:
            // An interval converts only to orvanedate or its own interval type, so YTOM to DTOS is
            // refused.
            if (tt != ADF_ORVANEDATE && tt != st)
                return conversion_refused(cb, "interval", "any other", __LINE__);
            break;
        default: break;
    }
    // Nanoseconds are rounded down to a multiple of nano_mult[p]; a precision outside 1 to 9 drops
    // them entirely. ANSI date and YTOM targets are left as read.
    if (r.nanoseconds != 0 && tt != ADF_ANSIDATE && tt != ADF_INTERVAL_YTOM) {
        const int32_t p = target->db_prec;
        r.nanoseconds = (p >= 1 && p <= 9) ? r.nanoseconds - r.nanoseconds % nano_mult[p] : 0;
    }
    return adu_7from_dtntrnl(cb, target, &r);
}

int32_t ad0_1cur_init(AdfControlBlock *cb, BrokenDownTime *out, uint8_t real_clock,
                      uint8_t keep_nanoseconds, int32_t *zone_offset)
{
    // Flags the control block so callers know the result depends on the statement's time.
    if (cb != nullptr) cb->status_flags |= ADF_STATUS_TIME_CONSTANT;
    // The statement's time: the first per-query constant.
    HostConstantSlot unbound = {nullptr, ADF_QC_BINTIM};
    // Without Adf_globs, an unbound slot of the same constant kind is used instead.
    HostConstantSlot *slot = Adf_globs != nullptr ? &Adf_globs->host_constants[0] : &unbound;
    int64_t seconds = 0;
    DataValue v{};
    v.db_data = &seconds;
    v.db_length = 8;
    v.db_datatype = ADF_DATE_INTEGER;
    // The statement constant is read even when real_clock asks for the wall clock, so its errors
    // still stop the call.
    const int32_t status = adu_dbconst(cb, slot, &v);
    if (status != STATUS_OK) return status;
    int32_t nanoseconds = 0;
    if (real_clock) {
        TM_NOW now;
        TMnow(&now);
        seconds = now.TM_secs;
        nanoseconds = now.TM_nsecs;
    }
    int32_t offset = 0;
    if (zone_offset != nullptr) {
        // The zone offset is looked up for the GMT seconds and added below, so out holds local
        // time; with no zone_offset pointer the offset stays 0 and out is GMT.
        offset = adu_zone_search(cb, TM_GMT_SECS, seconds);
        *zone_offset = offset;
    }
    // Nanoseconds can be non-zero only when both real_clock and keep_nanoseconds are set.
    if (out != nullptr) adu_cvtime(seconds + offset, keep_nanoseconds ? nanoseconds : 0, out);
    return STATUS_OK;
}

int32_t adu_ansi_from_orvdate(AdfControlBlock *cb, DataValue *source, DataValue *target)
{
    if (source == nullptr || target == nullptr || source->db_data == nullptr ||
        target->db_data == nullptr)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0);
    const int32_t st = adf_base_type(source->db_datatype);
    // Null input and all-blank character input both count as empty.
    bool empty = adf_is_null(source) || blank_only(source);
    if (!empty && st == ADF_ORVANEDATE) {
        const int32_t len = source->db_length - (source->db_datatype < 0 ? 1 : 0);
        // For orvanedate bytes, zero in the low six bits of the first byte marks an empty date. A
        // non-nullable full record is instead judged by its kind_flags.
        empty = len >= 1 && (static_cast<const unsigned char *>(source->db_data)[0] & 0x3F) == 0;
        if (source->db_datatype == ADF_ORVANEDATE && source->db_length == ADF_DATE_RECORD_LEN) {
            DateWorkRecord r;
            std::memcpy(&r, source->db_data, sizeof r);
            empty = r.kind_flags == 0;
        }
    }
    // An empty source gives a null result when the target is nullable and an error otherwise.
    if (empty) {
        if (target->db_datatype < 0) {
            adf_set_null(target);
            return STATUS_OK;
        }
        return aduErrorFcn(cb, E_ADF1012_NULL_TO_NONNULL, kUnit, __LINE__, 0);
    }
    if (is_date_type(st)) return adu_2datetodate(cb, source, target);
    // The parser writes through a non-nullable view of the same buffer: base type, and length less
    // the null byte. The null indicator is cleared only if parsing succeeds.
    DataValue plain = *target;
    if (plain.db_datatype < 0) {
        plain.db_datatype = adf_base_type(plain.db_datatype);
        plain.db_length -= 1;
    }
    const int32_t status = adu_0parsedate(cb, source, &plain, 0, 0);
    if (status == STATUS_OK) adf_clear_null(target);
    return status;
}

namespace {

// The GMT text of a date into text (ADU_DGMT_LEN bytes).
int32_t gmt_text(AdfControlBlock *cb, DataValue *date, char *result)
{
    // The text is YYYY_MM_DD HH:MM:SS followed by " GMT  "; for example, 3725 seconds into the day
    // prints as 01:02:05.
    DateWorkRecord r;
    int32_t status = adu_6to_dtntrnl(cb, date, &r);
    if (status != STATUS_OK) return status;
    // An empty date yields a text of blanks rather than an error.
    if (r.kind_flags == 0) {
        std::memset(result, ' ', ADU_DGMT_LEN);
        return STATUS_OK;
    }
    if (!(r.kind_flags & DATE_ABSOLUTE))
        return aduErrorFcn(cb, E_ADF5061_DGMT_INTERVAL, kUnit, __LINE__, 0);
    // A pending date is resolved and a local time shifted to GMT before normalizing, so the
    // printed fields are GMT.
    if ((r.state_flags & DATE_PENDING_DATE) &&
        (status = adu_dtntrnl_pend_date(cb, &r)) != STATUS_OK)
        return status;
    if ((r.state_flags & DATE_LOCAL) && (r.kind_flags & DATE_TIME) &&
        (status = adu_dtntrnl_toGMT(cb, &r)) != STATUS_OK)
        return status;
    if (r.state_flags & DATE_NEEDS_NORMAL) adu_1normldate(&r);
    // The text has room for four year digits only.
    if (r.year < 0 || r.year > 9999) return internal_text(cb, "dgmt year overflow", __LINE__);
    // A date without a time part prints as 00:00:00.
    const int32_t secs = (r.kind_flags & DATE_TIME) ? r.seconds : 0;
    char *p = result;
    p = digits(p, static_cast<uint32_t>(r.year), 4);
    *p++ = '_';
    p = digits(p, static_cast<uint32_t>(r.month), 2);
    *p++ = '_';
    p = digits(p, static_cast<uint32_t>(r.day), 2);
    *p++ = ' ';
    p = digits(p, static_cast<uint32_t>(secs / 3600), 2);
    *p++ = ':';
    p = digits(p, static_cast<uint32_t>((secs / 60) % 60), 2);
    *p++ = ':';
    p = digits(p, static_cast<uint32_t>(secs % 60), 2);
    std::memcpy(p, " GMT  ", 6);
    return STATUS_OK;
}

// Delivers a text into a character result: a fixed one (char, c) must hold
// it and is blank-padded; a varying one (varchar, text) gets it and its
// count. Anything else, or too short, is refused.
int32_t deliver_text(AdfControlBlock *cb, const char *text, int32_t length, DataValue *result)
{
    if (result == nullptr || result->db_data == nullptr)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0);
    const int32_t type = adf_base_type(result->db_datatype);
    const int32_t room = result->db_length - (result->db_datatype < 0 ? 1 : 0);
    unsigned char *out = static_cast<unsigned char *>(result->db_data);
    // Type codes 20, 32, 21 and 37 are the char, c, varchar and text codes also used in
    // blank_only.
    if ((type == 20 || type == 32) && room >= length) {
        std::memcpy(out, text, static_cast<size_t>(length));
        std::memset(out + length, ' ', static_cast<size_t>(room - length));
    } else if ((type == 21 || type == 37) && room - 2 >= length) {
        // The count is stored as 2 bytes in host order ahead of the text, with no padding after
        // it.
        const uint16_t count = static_cast<uint16_t>(length);
        std::memcpy(out, &count, 2);
        std::memcpy(out + 2, text, static_cast<size_t>(length));
    } else {
        return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0);
    }
    adf_clear_null(result);
    return STATUS_OK;
}

}  // namespace

int32_t adu_dgmt(AdfControlBlock *cb, DataValue *date, DataValue *result)
{
    char text[ADU_DGMT_LEN];
    const int32_t status = gmt_text(cb, date, text);
    if (status != STATUS_OK) return status;
    return deliver_text(cb, text, ADU_DGMT_LEN, result);
}

// Builds a local-time timestamp at the requested precision from seconds and nanoseconds, formats
// its GMT text, then splices the stored fractional digits in before the GMT suffix.
int32_t adu_dgmt_prec(AdfControlBlock *cb, DataValue *seconds, DataValue *nanoseconds,
                      DataValue *precision, DataValue *result)
{
    if (seconds == nullptr || nanoseconds == nullptr || precision == nullptr ||
        seconds->db_data == nullptr || nanoseconds->db_data == nullptr ||
        precision->db_data == nullptr)
        return internal_text(cb, "db_data is NULL", __LINE__);
    int64_t secs = 0, ns = 0, prec = 0;
    if (!read_int(seconds, &secs)) return internal_text(cb, "dgmt secs length", __LINE__);
    // Negative seconds would break down before 1970 into more digits than
    // the text holds.
    if (secs < 0 || secs > kLastSecond) return internal_text(cb, "dgmt secs overflow", __LINE__);
    if (!read_int(nanoseconds, &ns)) return internal_text(cb, "dgmt nsecs length", __LINE__);
    if (ns < 0 || ns > 999999999) return internal_text(cb, "dgmt nsecs overflow", __LINE__);
    if (!read_int(precision, &prec)) return internal_text(cb, "dgmt prec length", __LINE__);

    BrokenDownTime bt;
    adu_cvtime(secs, ns, &bt);
    DateWorkRecord r{};
    r.year = static_cast<int16_t>(bt.bt_year);
    r.month = static_cast<int16_t>(bt.bt_month);
    r.day = bt.bt_mday;
    r.seconds = bt.bt_hour * 3600 + bt.bt_minute * 60 + bt.bt_second;
    r.nanoseconds = bt.bt_nanosecond;
    r.kind_flags = DATE_ABSOLUTE | DATE_YEAR | DATE_MONTH | DATE_DAY | DATE_TIME;
    r.type_id = ADF_TIMESTAMP_LOCAL_TZ;
    unsigned char stamp[ADF_TIMESTAMP_LEN];
    DataValue v{};
    v.db_data = stamp;
    v.db_length = ADF_TIMESTAMP_LEN;
    v.db_datatype = ADF_TIMESTAMP_LOCAL_TZ;
    // A precision outside 1 to 9 becomes 0, which gives the plain text without a fraction.
    v.db_prec = static_cast<int16_t>(prec >= 1 && prec <= 9 ? prec : 0);
    int32_t status = adu_7from_dtntrnl(cb, &v, &r);
    if (status != STATUS_OK) return status;
    char text[ADU_DGMT_PREC_LEN];
    if ((status = gmt_text(cb, &v, text)) != STATUS_OK) return status;
    int32_t length = ADU_DGMT_LEN;
    if (v.db_prec >= 1) {
        DateWorkRecord back;
        // The stored value is read back so the fraction shows the nanoseconds as adu_7from_dtntrnl
        // kept them at this precision.
        if ((status = adu_6to_dtntrnl(cb, &v, &back)) != STATUS_OK) return status;
        // Offset 19 is just past the seconds digits; the " GMT  " tail written by gmt_text is
        // overwritten from here.
        char *p = text + 19;
        *p++ = '.';
        p = digits(p, static_cast<uint32_t>(back.nanoseconds / nano_mult[v.db_prec]), v.db_prec);
        std::memcpy(p, " GMT  ", 6);
        // The length is 19 + 1 + precision + 6, so a precision of 3 gives 29 bytes.
        length = static_cast<int32_t>(p + 6 - text);
    }
    return deliver_text(cb, text, length, result);
}

// Fills an orvanedate: byte 0 holds kind flags, byte 1 is zero, bytes 2, 4 and 6 hold the 2-byte
// year, month and day, and bytes 8 to 11 hold the milliseconds of the day.
int32_t adu_hrtimetodate(const AduHrTime *time, unsigned char *date, int32_t *error)
{
    if (time == nullptr || date == nullptr) {
        if (error != nullptr) *error = E_ADF5063_HRTIME_BAD;
        return STATUS_ERROR;
    }
    // Zeroing first leaves every field the checks below never reach as zero.
    std::memset(date, 0, ADF_ORVANEDATE_LEN);
    BrokenDownTime bt;
    const int64_t ns = time->hr_nanoseconds;
    adu_cvtime(time->hr_seconds, ns, &bt);
    uint8_t kind = DATE_ABSOLUTE;
    date[0] = kind;
    bool ok = false;
    // Each field is stored only if the ones before it were valid, and kind gains one flag per
    // stored field.
    if (time->hr_seconds >= -62135596800LL && time->hr_seconds <= kLastSecond && bt.bt_year >= 1 &&
        bt.bt_year <= 9999) {
        const int16_t year = static_cast<int16_t>(bt.bt_year);
        std::memcpy(date + 2, &year, 2);
        kind |= DATE_YEAR;
        if (bt.bt_month >= 1 && bt.bt_month <= 12) {
            const int16_t month = static_cast<int16_t>(bt.bt_month);
            std::memcpy(date + 4, &month, 2);
            kind |= DATE_MONTH;
            if (bt.bt_mday >= 1 && bt.bt_mday <= adu_2monthsize(bt.bt_month, bt.bt_year)) {
                const uint16_t day = static_cast<uint16_t>(bt.bt_mday);
                std::memcpy(date + 6, &day, 2);
                date[1] = 0;
                kind |= DATE_DAY;
                if (bt.bt_hour <= 23 && bt.bt_minute <= 59 && bt.bt_second <= 59 && ns >= 0 &&
                    ns <= 999999999) {
                    // For example, 01:02:05 with 250000000 ns gives 3600000 + 120000 + 5000 + 250
                    // = 3725250.
                    const int32_t ms = bt.bt_hour * 3600000 + bt.bt_minute * 60000 +
                                       bt.bt_second * 1000 + static_cast<int32_t>(ns / 1000000);
                    std::memcpy(date + 8, &ms, 4);
                    kind |= DATE_TIME;
                    ok = true;
                }
            }
        }
    }
    // Kind is written even on failure, so the date records how far the conversion got.
    date[0] = kind;
    if (!ok) {
        if (error != nullptr) *error = E_ADF5063_HRTIME_BAD;
        return STATUS_ERROR;
    }
    return STATUS_OK;
}

int32_t adu_date_isdst(AdfControlBlock *cb, DataValue *date, DataValue *result)
{
    DateWorkRecord r;
    int32_t status = adu_6to_dtntrnl(cb, date, &r);
    if (status != STATUS_OK) return status;
    // The result must be a 4-byte integer, not counting a null byte.
    if (result == nullptr || result->db_data == nullptr ||
        result->db_length - (result->db_datatype < 0 ? 1 : 0) != 4)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0);
    int32_t answer = 0;
    // Intervals and empty dates answer 0.
    if (r.kind_flags & DATE_ABSOLUTE) {
        if ((status = adu_date_to_gmt_fields(cb, &r)) != STATUS_OK) return status;
        const int64_t t = adu_5time_of_date(&r);
        // A time below INT32_MIN answers 0 without a zone lookup.
        answer = t < INT32_MIN ? 0 : adu_zone_isdst(cb, t);
    }
    std::memcpy(result->db_data, &answer, 4);
    adf_clear_null(result);
    return STATUS_OK;
}

}  // extern "C"
