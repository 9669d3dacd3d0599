// Case, left, right, concatenation, substring and substr of long values:
// each driver lays the workspace out, primes the slave's counters, runs the
// segment filter over the whole value and writes the output's length.
//
// Lengths written: upper and lower copy the input's; concatenation counts
// characters; left, right and substring count characters (units for long
// nvarchar, bytes for long byte) except on long varchar holding UTF-8 data,
// where they store the bytes written.

#include <algorithm>
#include <climits>

#include "adulvint.h"
#include "adunvchr.h"
#include "adustr.h"
#include "adustrfn.h"
#include "aduucore.h"

using namespace adu_lv;

namespace {

// Unit name that this file passes to aduErrorFcn, so its error reports carry this file's identity.
constexpr char kUnit[] = "common/adf/adu/adulvstr";

// The work value's data is the long-value workspace, so this cast is valid only after
// adu_0lo_setup_workspace has run on that work value.
LongValueWorkspace *workspace(DataValue *work)
{
    return static_cast<LongValueWorkspace *>(work->db_data);
}

// True only for a varchar segment read under UTF-8 rules; only such segments add to octet_total,
// which becomes the stored length of left, right and substring outputs.
bool utf8_varchar(const DataValue *seg)
{
    return adf_base_type(seg->db_datatype) == ADU_DT_VARCHAR &&
           rules_of(seg->db_datatype, seg->db_collation) == Rules::kUtf8;
}

// Writes bytes [from, from + n) of in as the output segment.
void put_piece(const unsigned char *from, int32_t n, DataValue *out)
{
    // memmove is used because it stays defined even if the source and output ranges overlap.
    std::memmove(seg_bytes(out), from, static_cast<size_t>(n));
    seg_set(out, n);
}

// The common frame: an empty input copies its coupon; otherwise the
// workspace is laid out with two buffers and the filter runs once over the
// whole value.  *ran tells whether the filter ran.
int32_t run_whole(AdfControlBlock *cb, DataValue *in, DataValue *work, DataValue *result,
                  ADU_LO_SLAVE slave, void (*prime)(LongValueWorkspace *, void *), void *arg,
                  bool *ran)
{
    *ran = false;
    // An empty input gets no workspace and no filter run, and *ran stays false, so callers must
    // not touch the workspace or rewrite the length the copied coupon already carries.
    if (coupon_empty(in)) {
        coupon_copy(in, result);
        return STATUS_OK;
    }
    // A failed setup returns with *ran still false.
    if (int32_t st = adu_0lo_setup_workspace(cb, in, work)) return st;
    LongValueWorkspace *ws = workspace(work);
    // Gives the input, output and segment-type descriptors the input's collation, so the rules_of
    // calls in the slaves see the same rules for every segment.
    seg_collation(ws, in->db_collation);
    // The counters start at zero before prime, so prime only sets what its function needs; with
    // skip_count and take_count both zero, the substring slave copies segments whole.
    ws->out_len_high = 0;
    ws->out_len_low = 0;
    ws->u.slave.skip_count = 0;
    ws->u.slave.take_count = 0;
    ws->u.slave.octet_total = 0;
    if (prime != nullptr) prime(ws, arg);
    *ran = true;
    // The slave sees every input segment with the same ws, so skip_count, out_len_low and
    // octet_total carry from one segment to the next.
    return adu_lo_filter(cb, in, result, slave, ws, 3, nullptr);
}

// The length a left, right or substring output stores.
uint32_t output_length(const LongValueWorkspace *ws)
{
    // For example, left of 2 on a UTF-8 long varchar beginning "éa" stores 3, the bytes written,
    // while the same call on a byte value stores 2.
    return utf8_varchar(&ws->in_seg) ? ws->u.slave.octet_total : ws->out_len_low;
}

// Case mapping may change a segment's length: each segment is converted
// into the work area behind the output segment and what does not fit in
// one output segment is written by the next step, as in the coercions.
int32_t case_driver(AdfControlBlock *cb, DataValue *in, DataValue *work, DataValue *result,
                    ADU_LO_SLAVE slave, bool upper)
{
    // ctx is a local whose address reaches the workspace through prime; its target can be set only
    // there, once setup has laid out out_seg.
    ConvertContext ctx{};
    // Long nvarchar uses the nvarchar case routines with 2-byte units; every other type uses the
    // byte-string routines with 1-byte units.
    const bool national = adf_base_type(in->db_datatype) == ADU_DT_LNVCHR;
    if (national)
        ctx.routine = upper ? adu_nvchr_toupper : adu_nvchr_tolower;
    else
        ctx.routine = upper ? adu_15strupper : adu_9strlower;
    ctx.unit = national ? 2 : 1;
    // A capture-free lambda converts to the plain function pointer that run_whole takes; the
    // context comes through arg.
    auto prime = [](LongValueWorkspace *ws, void *arg) {
        auto *c = static_cast<ConvertContext *>(arg);
        c->target = ws->out_seg;
        ws->convert_ctx = c;
    };
    bool ran;
    const int32_t st = run_whole(cb, in, work, result, slave, prime, &ctx, &ran);
    // Cleared on failure as well as success, because ctx lives in this stack frame and the
    // workspace would otherwise keep a dangling pointer.
    if (ran) workspace(work)->convert_ctx = nullptr;
    if (st != STATUS_OK) return st;
    // Only after a run: an empty input keeps the length of its copied coupon.
    if (ran) {
        const PeripheralValue pv = coupon_of(in);
        coupon_set_length(result, pv.length_high, pv.length_low);
    }
    return STATUS_OK;
}

// Characters of a whole long value: the coupon's low half, or for long
// varchar holding UTF-8 data the count read from the value.
int32_t value_chars(AdfControlBlock *cb, DataValue *value, int64_t *n)
{
    // For UTF-8 long varchar the coupon's low half is not a character count, so adu_19lvch_chrlen
    // counts the value into a 4-byte integer that points at the local count.
    if (rules_of(value->db_datatype, value->db_collation) == Rules::kUtf8 &&
        adf_base_type(value->db_datatype) == ADU_DT_LVCH) {
        int32_t count = 0;
        DataValue r{};
        r.db_data = &count;
        r.db_length = 4;
        r.db_datatype = ADU_DT_INTEGER;
        if (int32_t st = adu_19lvch_chrlen(cb, value, &r)) return st;
        *n = count;
        return STATUS_OK;
    }
    *n = coupon_of(value).length_low;
    return STATUS_OK;
}

}  // namespace

extern "C" {

// ---- upper, lower ----------------------------------------------------------

int32_t adu_2lvch_upper_slave(AdfControlBlock *cb, DataValue *in, DataValue *out,
                              LongValueWorkspace *ws)
{
    return adu_long_coerce_slave(cb, in, out, ws);
}

int32_t adu_4lvch_lower_slave(AdfControlBlock *cb, DataValue *in, DataValue *out,
                              LongValueWorkspace *ws)
{
    return adu_long_coerce_slave(cb, in, out, ws);
}

int32_t adu_3lvch_upper(AdfControlBlock *cb, DataValue *value, DataValue *work, DataValue *result)
{
    return case_driver(cb, value, work, result, adu_2lvch_upper_slave, true);
}

int32_t adu_5lvch_lower(AdfControlBlock *cb, DataValue *value, DataValue *work, DataValue *result)
{
    return case_driver(cb, value, work, result, adu_4lvch_lower_slave, false);
}

// ---- left ------------------------------------------------------------------

// skip_count holds the characters still to take.
int32_t adu_6lvch_left_slave(AdfControlBlock *, DataValue *in, DataValue *out,
                             LongValueWorkspace *ws)
{
    // The characters in this segment decide whether it ends the take or is copied whole.
    const Rules r = rules_of(in->db_datatype, in->db_collation);
    const unsigned char *p = seg_bytes(in);
    const unsigned char *end = p + seg_size(in);
    const int64_t n = count_chars(r, p, end);
    const int64_t want = ws->u.slave.skip_count;
    int32_t bytes;
    // When this segment holds all the characters still wanted, for example want 3 in "abcdef",
    // skip_chars gives 3 bytes, out_len_low grows by 3 and the slave sets state 4; a want of 0
    // copies nothing.
    if (want - n <= 0) {
        bytes = skip_chars(r, p, end, want);
        ws->out_len_low += static_cast<uint32_t>(want > 0 ? want : 0);
        ws->u.slave.skip_count = 0;
        ws->state = 4;
    } else {
        bytes = static_cast<int32_t>(end - p);
        ws->out_len_low += static_cast<uint32_t>(n);
        ws->u.slave.skip_count = static_cast<int32_t>(want - n);
        ws->state = 0;
    }
    put_piece(p, bytes, out);
    // The bytes are counted for UTF-8 varchar only, because output_length stores them in place of
    // the character count for that type.
    if (utf8_varchar(in)) ws->u.slave.octet_total += static_cast<uint32_t>(bytes);
    return STATUS_OK;
}

int32_t adu_7lvch_left(AdfControlBlock *cb, DataValue *value, DataValue *count, DataValue *work,
                       DataValue *result)
{
    int64_t n;
    // read_int accepts a 1-, 2-, 4- or 8-byte integer count.
    if (int32_t st = read_int(cb, count, "lvch_left count length", &n)) return st;
    // A negative count becomes 0 and gives an empty output; the upper cap lets the count fit the
    // 32-bit skip_count.
    n = std::clamp<int64_t>(n, 0, INT32_MAX);
    bool ran;
    auto prime = [](LongValueWorkspace *ws, void *arg) {
        ws->u.slave.skip_count = static_cast<int32_t>(*static_cast<int64_t *>(arg));
    };
    if (int32_t st = run_whole(cb, value, work, result, adu_6lvch_left_slave, prime, &n, &ran))
        return st;
    // When the input was empty, the coupon copied by run_whole keeps its own length.
    if (ran) coupon_set_length(result, 0, output_length(workspace(work)));
    return STATUS_OK;
}

// ---- right -----------------------------------------------------------------

// skip_count holds the characters still to drop before the copy starts.
int32_t adu_8lvch_right_slave(AdfControlBlock *, DataValue *in, DataValue *out,
                              LongValueWorkspace *ws)
{
    // skip_count was set by right_driver to the total characters before the kept tail.
    const Rules r = rules_of(in->db_datatype, in->db_collation);
    const unsigned char *p = seg_bytes(in);
    const unsigned char *end = p + seg_size(in);
    const int64_t n = count_chars(r, p, end);
    const int64_t skip = ws->u.slave.skip_count;
    // A segment that lies wholly before the tail writes nothing: with skip 8 and 6 characters,
    // skip becomes 2 and state is set to 2.
    if (skip > 0 && skip >= n) {
        ws->u.slave.skip_count = static_cast<int32_t>(skip - n);
        ws->state = 2;
        return STATUS_OK;
    }
    // from is the byte offset where the tail starts in this segment, or 0 once nothing is left to
    // skip.
    const int32_t from = skip > 0 ? skip_chars(r, p, end, skip) : 0;
    const int32_t bytes = static_cast<int32_t>(end - p) - from;
    put_piece(p + from, bytes, out);
    ws->u.slave.skip_count = 0;
    // Characters written are those past the skip: with skip 2 in a 6-character segment,
    // out_len_low grows by 4.
    ws->out_len_low += static_cast<uint32_t>(n - (skip > 0 ? skip : 0));
    if (utf8_varchar(in)) ws->u.slave.octet_total += static_cast<uint32_t>(bytes);
    ws->state = 0;
    return STATUS_OK;
}

// Forwards to the common right slave; rules_of gives long nvarchar its 2-byte units from the
// segment's type.
int32_t adu_21lnvch_right_slave(AdfControlBlock *cb, DataValue *in, DataValue *out,
                                LongValueWorkspace *ws)
{
    return adu_8lvch_right_slave(cb, in, out, ws);
}

namespace {

// The count keeps its sign; everything is computed in 64 bits, so a count
// far below zero gives a skip past the whole value and an empty result.
int32_t right_driver(AdfControlBlock *cb, DataValue *value, DataValue *count, DataValue *work,
                     DataValue *result, ADU_LO_SLAVE slave, bool nvarchar)
{
    int64_t n;
    if (int32_t st = read_int(cb, count, "lvch_right count length", &n)) return st;
    // Only the top is capped; a negative count keeps its sign here.
    if (n > INT32_MAX) n = INT32_MAX;
    // An empty value is copied before any counting, since there is nothing to take from it.
    if (coupon_empty(value)) {
        coupon_copy(value, result);
        return STATUS_OK;
    }
    int64_t chars;
    // For long nvarchar the coupon's low half is used directly as the unit count; other types go
    // through value_chars, which counts UTF-8 long varchar from its data.
    if (nvarchar)
        chars = coupon_of(value).length_low;
    else if (int32_t st = value_chars(cb, value, &chars))
        return st;
    // The characters to drop are the total minus the count, never below 0: 10 characters with
    // count 3 drop 7, and count 20 drops none.
    int64_t skip = std::max<int64_t>(0, chars - n);
    // A negative count makes chars - n exceed chars, so the skip is held at the whole value: count
    // -5 on 10 characters drops all 10 and leaves an empty result.
    if (skip > chars) skip = chars;
    if (skip > INT32_MAX) skip = INT32_MAX;
    bool ran;
    auto prime = [](LongValueWorkspace *ws, void *arg) {
        ws->u.slave.skip_count = static_cast<int32_t>(*static_cast<int64_t *>(arg));
    };
    if (int32_t st = run_whole(cb, value, work, result, slave, prime, &skip, &ran)) return st;
    if (ran) coupon_set_length(result, 0, output_length(workspace(work)));
    return STATUS_OK;
}

}  // namespace

int32_t adu_9lvch_right(AdfControlBlock *cb, DataValue *value, DataValue *count, DataValue *work,
                        DataValue *result)
{
    return right_driver(cb, value, count, work, result, adu_8lvch_right_slave, false);
}

int32_t adu_20lnvch_right(AdfControlBlock *cb, DataValue *value, DataValue *count, DataValue *work,
                          DataValue *result)
{
    return right_driver(cb, value, count, work, result, adu_21lnvch_right_slave, true);
}

// ---- concatenation ---------------------------------------------------------

int32_t adu_10lvch_concat_slave(AdfControlBlock *, DataValue *in, DataValue *out,
                                LongValueWorkspace *ws)
{
    // Concatenation copies every segment whole and counts its characters under the segment's own
    // rules.
    const Rules r = rules_of(in->db_datatype, in->db_collation);
    const unsigned char *p = seg_bytes(in);
    const unsigned char *end = p + seg_size(in);
    put_piece(p, static_cast<int32_t>(end - p), out);
    // Characters are counted even for UTF-8 data, so concatenation stores characters and not
    // bytes.
    ws->out_len_low += static_cast<uint32_t>(count_chars(r, p, end));
    ws->state = 0;
    return STATUS_OK;
}

int32_t adu_11lvch_concat(AdfControlBlock *cb, DataValue *first, DataValue *second, DataValue *work,
                          DataValue *result)
{
    // An empty operand leaves a plain move of the other one, with no workspace.
    if (coupon_empty(first)) return adu_lvch_move(cb, second, result);
    if (coupon_empty(second)) return adu_lvch_move(cb, first, result);
    // The workspace and the collation both come from the first operand and serve both passes.
    if (int32_t st = adu_0lo_setup_workspace(cb, first, work)) return st;
    LongValueWorkspace *ws = workspace(work);
    seg_collation(ws, first->db_collation);
    ws->out_len_high = 0;
    ws->out_len_low = 0;
    // Both passes share ws, so out_len_low adds up the characters of both values.
    if (int32_t st = adu_lo_filter(cb, first, result, adu_10lvch_concat_slave, ws, 1, nullptr))
        return st;
    // Resets state so the second value's pass starts from state 0.
    ws->state = 0;
    if (int32_t st = adu_lo_filter(cb, second, result, adu_10lvch_concat_slave, ws, 2, nullptr))
        return st;
    // The slave adds only to the low half, so out_len_high is still 0 here.
    coupon_set_length(result, ws->out_len_high, ws->out_len_low);
    return STATUS_OK;
}

// ---- substring and substr ----------------------------------------------------

// skip_count: characters still to drop; take_count: characters to take in
// all (0: the whole rest, uncounted).
int32_t adu_12lvch_substr_slave(AdfControlBlock *, DataValue *in, DataValue *out,
                                LongValueWorkspace *ws)
{
    // skip_count and take_count were set by substr_run; take_count is a total across all segments,
    // while out_len_low counts what has been taken so far.
    const Rules r = rules_of(in->db_datatype, in->db_collation);
    const unsigned char *p = seg_bytes(in);
    const unsigned char *end = p + seg_size(in);
    auto &sl = ws->u.slave;
    // With nothing to skip and no take limit, each segment is copied whole and out_len_low is not
    // advanced.
    if (sl.skip_count == 0 && sl.take_count == 0) {
        put_piece(p, static_cast<int32_t>(end - p), out);
        ws->state = 0;
        return STATUS_OK;
    }
    const int64_t n = count_chars(r, p, end);
    // A segment wholly before the start writes nothing: skip 8 over 6 characters leaves 2 to skip,
    // and the slave sets state 2.
    if (sl.skip_count >= n) {
        sl.skip_count -= static_cast<int32_t>(n);
        ws->state = 2;
        return STATUS_OK;
    }
    // from starts after the characters still to skip in this segment, and rest counts the
    // characters left after it.
    const unsigned char *from = p + skip_chars(r, p, end, sl.skip_count);
    const int64_t rest = n - sl.skip_count;
    sl.skip_count = 0;
    int64_t taken = rest;
    int32_t bytes = static_cast<int32_t>(end - from);
    const int64_t have = ws->out_len_low;
    // When this segment reaches the limit, only the missing characters are taken: with take 5,
    // have 3 and rest 4, taken is 2, bytes covers 2 characters and state is set to 4.
    if (sl.take_count != 0 && have + rest >= sl.take_count) {
        taken = sl.take_count - have;
        bytes = skip_chars(r, from, end, taken);
        ws->state = 4;
    } else {
        ws->state = 0;
    }
    put_piece(from, bytes, out);
    // out_len_low counts only under a limit, because the check above compares it with take_count.
    if (sl.take_count != 0) ws->out_len_low += static_cast<uint32_t>(taken);
    if (utf8_varchar(in)) sl.octet_total += static_cast<uint32_t>(bytes);
    return STATUS_OK;
}

}  // extern "C"

namespace {

// skip is the 0-based count of characters before the start; length is the number of characters to
// take; has_length tells whether the caller supplied a length.
struct SubstrPlan {
    int64_t skip;
    int64_t length;
    bool has_length;
};

// Steps shared by substring and substr once the 0-based start and the
// length are known: skip whole segments by arithmetic where that is
// possible, then filter.
int32_t substr_run(AdfControlBlock *cb, DataValue *value, DataValue *work, DataValue *result,
                   SubstrPlan plan)
{
    if (coupon_empty(value)) {
        coupon_copy(value, result);
        return STATUS_OK;
    }
    if (int32_t st = adu_0lo_setup_workspace(cb, value, work)) return st;
    LongValueWorkspace *ws = workspace(work);
    seg_collation(ws, value->db_collation);
    ws->out_len_high = 0;
    ws->out_len_low = 0;
    ws->u.slave.octet_total = 0;
    int64_t skip = plan.skip;
    // Whole segments are passed over with adu_opz_skip only when there is no length or the length
    // is below the coupon's low half.
    if (skip > 0 && (!plan.has_length || plan.length < coupon_of(value).length_low)) {
        int32_t skipped = 0, segment = 0;
        // adu_opz_skip takes a 32-bit count, so a longer skip is capped.
        const int32_t want = static_cast<int32_t>(std::min<int64_t>(skip, INT32_MAX));
        adu_opz_skip(cb, value, ws, want, &skipped, &segment);
        // When adu_opz_skip reports characters passed, the remaining skip shrinks by that much,
        // and the read block is set to start at the reported segment at offset 0.
        if (skipped > 0) {
            skip -= skipped;
            ws->lo_block.seq_flags = PERIPH_SEQ_FIRST | PERIPH_SEQ_POSITIONED;
            ws->lo_block.seg_number = segment;
            ws->lo_block.seg_offset = 0;
        }
    }
    // A negative skip, or a zero length, leaves nothing to skip in the slave.
    if (skip < 0 || plan.length == 0) skip = 0;
    // Both counts are capped to fit the slave's 32-bit fields.
    ws->u.slave.skip_count = static_cast<int32_t>(std::min<int64_t>(skip, INT32_MAX));
    ws->u.slave.take_count = static_cast<int32_t>(std::min<int64_t>(plan.length, INT32_MAX));
    if (int32_t st = adu_lo_filter(cb, value, result, adu_12lvch_substr_slave, ws, 3, nullptr))
        return st;
    // The length comes from output_length, so UTF-8 long varchar stores bytes and other types
    // store characters.
    coupon_set_length(result, 0, output_length(ws));
    return STATUS_OK;
}

}  // namespace

extern "C" {

int32_t adu_14lvch_substrlen(AdfControlBlock *cb, DataValue *value, DataValue *start,
                             DataValue *length, DataValue *work, DataValue *result)
{
    int64_t s;
    if (int32_t st = read_int(cb, start, "lvch_substr start length", &s)) return st;
    // The start is held to the 32-bit range before any arithmetic on it.
    s = std::clamp<int64_t>(s, INT32_MIN, INT32_MAX);
    // Without a length, INT32_MAX stands for the rest of the value.
    int64_t len = INT32_MAX;
    if (length != nullptr) {
        if (int32_t st = read_int(cb, length, "lvch_substr for length", &len)) return st;
        if (len > INT32_MAX) len = INT32_MAX;
        // A value below the 32-bit range is still negative and is set to -1, so the check on the
        // next line rejects it with E_ADF2093.
        if (len < INT32_MIN) len = -1;
        if (len < 0) return aduErrorFcn(cb, E_ADF2093_NEGATIVE_LENGTH, kUnit, __LINE__, 0);
        // For example, start -2 with length 5 gives length 2 from start 1, because positions -2,
        // -1 and 0 use up three; start 0 with length 1 gives length 0 and an empty result.
        if (len != 0 && s <= 0) {
            // The characters before the first are counted off the length;
            // a length used up that way leaves an empty result.
            len = std::max<int64_t>(0, len + s - 1);
            s = 1;
        }
    } else {
        // With no length, a start below 1 reads from the first character.
        s = std::max<int64_t>(s, 1);
    }
    // The 1-based start becomes the 0-based skip, so start 3 skips 2 characters.
    return substr_run(cb, value, work, result, {s - 1, len, length != nullptr});
}

int32_t adu_13lvch_substr(AdfControlBlock *cb, DataValue *value, DataValue *start, DataValue *work,
                          DataValue *result)
{
    // Substring without a length is substrlen with a null length, which takes the rest of the
    // value.
    return adu_14lvch_substrlen(cb, value, start, nullptr, work, result);
}

int32_t adu_14lvch_osubstrlen(AdfControlBlock *cb, DataValue *value, DataValue *start,
                              DataValue *length, DataValue *work, DataValue *result)
{
    int64_t s;
    if (int32_t st = read_int(cb, start, "lvch_substr start length", &s)) return st;
    s = std::clamp<int64_t>(s, INT32_MIN, INT32_MAX);
    int64_t len = INT32_MAX;
    // A negative result type marks a nullable result whose last byte is the null indicator.
    const bool nullable = result->db_datatype < 0;
    if (length != nullptr) {
        if (int32_t st = read_int(cb, length, "lvch_substr for length", &len)) return st;
        // A length of zero or less gives a null result, or E_ADF1012 when the result cannot be
        // null.
        if (len <= 0) {
            if (!nullable)
                return aduErrorFcn(cb, E_ADF1012_NULL_TO_NONNULL_STR, kUnit, __LINE__, 0);
            static_cast<unsigned char *>(result->db_data)[result->db_length - 1] = 1;
            return STATUS_OK;
        }
        if (len > INT32_MAX) len = INT32_MAX;
    }
    // out describes only the value part of a nullable result: the null byte is cleared, and out's
    // length and type leave it out.
    DataValue out = *result;
    if (nullable) {
        static_cast<unsigned char *>(result->db_data)[result->db_length - 1] = 0;
        out.db_length -= 1;
        out.db_datatype = adf_base_type(out.db_datatype);
    }
    // A negative start counts from the end: with 10 characters, start -3 becomes skip 7 and keeps
    // the last 3.
    if (s < 0) {
        int64_t chars = 0;
        if (!coupon_empty(value))
            if (int32_t st = value_chars(cb, value, &chars)) return st;
        s += chars;
    } else if (s > 0) {
        // A positive start becomes 0-based; start 0 stays 0 and so behaves like start 1.
        s -= 1;
    }
    return substr_run(cb, value, work, &out, {s, len, length != nullptr});
}

int32_t adu_13lvch_osubstr(AdfControlBlock *cb, DataValue *value, DataValue *start, DataValue *work,
                           DataValue *result)
{
    // Without a length, osubstr takes the rest of the value from the start.
    return adu_14lvch_osubstrlen(cb, value, start, nullptr, work, result);
}

}  // extern "C"
