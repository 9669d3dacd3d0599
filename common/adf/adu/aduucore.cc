// Unicode normalisation (composed and decomposed forms) of national and
// UTF-8 text with the session's Unicode table.
//
// The composed form here is the facility's own: the marks of a combining
// sequence are put in class order with repeated identical marks dropped,
// and only adjacent pairs compose.  Hangul syllables are decomposed and
// composed by arithmetic (aduhangul.h).  Text the compatibility layer's
// check calls normal is copied unchanged.
//
// Values may lie at any address: UTF-16 units of a source or a target are
// read and written by byte copy; the work buffers are the routines' own.

#include <atomic>
#include <cstdint>
#include <cstring>

#include "adf.h"
#include "adfint.h"
#include "adgstartup.h"
#include "adires.h"
#include "aduhangul.h"
#include "adustr.h"
#include "aduucol.h"
#include "aduucore.h"
#include "cm.h"
#include "cmucs2.h"
#include "me.h"
#include "tr.h"

namespace {

// Unit name that every error recorded from this file carries beside its line.
constexpr char kUnit[] = "common/adf/adu/aduucore";
// Capacity, in entries, of the work buffer W in unorm_nfc and adu_utf8_unorm; expand reports a
// decomposition that would run past it as not fitting.
constexpr int32_t kWork = 2002;  // entries of a work buffer
// Depth limit for expand's recursion: a unit met at this depth is written as it stands, even when
// it has a decomposition of its own.
constexpr int32_t kMaxNesting = 8;
// Cap for normalise_whole's work value: 32000 units give a value of 2 + 64000 bytes.
constexpr int32_t kMaxNationalUnits = 32000;  // the longest national value

// Control blocks of the UCS-4 to UTF-8 re-encoding: no map, no substitute.
const ConversionBlock cm_cb{};

// The counters are raised without a lock: a concurrent increment may be
// lost, as for every management object of this kind.
void bump(std::atomic<int32_t> &counter)
{
    // A separate load and store, not an atomic increment: two threads that load the same value
    // both store value + 1, which is the lost count the comment above allows.
    counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// One entry of a unit or code-point buffer, by byte copy.
template <class T> inline T get(const T *b, int32_t i)
{
    T v;
    // The offset is counted in entries of T, so i = 3 with uint16_t reads bytes 6 and 7; memcpy
    // makes no alignment demand on b.
    std::memcpy(&v, reinterpret_cast<const unsigned char *>(b) + sizeof(T) * i, sizeof v);
    return v;
}

// Counterpart of get: writes entry i of b byte-wise, so b may lie at any address.
template <class T> inline void put(T *b, int32_t i, T v)
{
    std::memcpy(reinterpret_cast<unsigned char *>(b) + sizeof(T) * i, &v, sizeof v);
}

// Writes the canonical decomposition of unit at out and adds the units written to *count. A unit
// of the decomposition that has a decomposition itself is expanded in place by a call one level
// deeper. On a 1 return, units before end may already be written; callers drop them by leaving
// their length unchanged. Example: U gives [A, B] and A gives [a1, a2]. count becomes 2, the inner
// call writes a1 a2 and adds 1, then B follows: 3 units, count 3.
template <class T>
int32_t expand(const UnicodeCollationTable *t, uint16_t unit, T *out, T *end, int32_t *count,
               int32_t depth)
{
    // The caller has checked that this entry's decomposition pointer is set; nested entries are
    // checked before their recursive call.
    const CollationDecomposition *d = t->entries[unit].uc_decomposition;
    const int32_t n = d->cd_count;
    // The room check counts only this level's units; each nested call checks its own room against
    // the same end.
    if (n < 0 || n > end - out) return 1;
    *count += n;
    T *w = out;
    for (int32_t i = 0; i < n; ++i) {
        const uint16_t u = d->cd_units[i];
        const UnicodeCharEntry &e = t->entries[u];
        // Nested expansion needs the flag, a decomposition pointer and a depth below kMaxNesting;
        // otherwise the unit is copied unchanged.
        if ((e.uc_flags & ADU_UC_DECOMPOSITION) && e.uc_decomposition && depth < kMaxNesting) {
            int32_t inner = 0;
            if (expand(t, u, w, end, &inner, depth + 1)) return 1;
            w += inner;
            *count += inner - 1;
        } else {
            // After a nested expansion, w may be past the room that n was checked against, so each
            // single unit needs its own check.
            if (w >= end) return 1;
            put<T>(w++, 0, u);
        }
    }
    return 0;
}

// The full canonical decomposition of one unit at out: 0, or 1 when it
// does not fit before end (nothing is written past end).
int32_t decompose(const UnicodeCollationTable *t, uint16_t unit, uint16_t *out, uint16_t *end,
                  int32_t *count)
{
    // 16-bit form, used by the national routines.
    return expand<uint16_t>(t, unit, out, end, count, 0);
}

int32_t decompose4(const UnicodeCollationTable *t, uint16_t unit, uint32_t *out, uint32_t *end,
                   int32_t *count)
{
    // 32-bit form for adu_utf8_unorm's code-point buffer; the table's units are widened on
    // writing.
    return expand<uint32_t>(t, unit, out, end, count, 0);
}

// The jamo of a Hangul syllable at out, as decompose does: 0, or 1 when
// they do not fit before end.
int32_t decompose_syllable(uint16_t unit, uint16_t *out, uint16_t *end, int32_t *count)
{
    uint16_t jamo[3];
    // aduhangul::decompose fills jamo and returns how many it wrote; the array holds three.
    const int32_t n = aduhangul::decompose(unit, jamo);
    // Checked before the copy, so nothing is written past end, and *count stays unchanged on
    // failure.
    if (n > end - out) return 1;
    // memcpy rather than put: n units are written at out with no alignment demand.
    std::memcpy(out, jamo, sizeof(uint16_t) * static_cast<size_t>(n));
    *count += n;
    return 0;
}

template <class T> int32_t class_of(const UnicodeCollationTable *t, T u)
{
    // Code points above 0xFFFF have no table entry and count as class 0, so they act as starters
    // in both buffers.
    return u > 0xFFFF ? 0 : t->entries[u].uc_class;
}

template <class T> T compose_pair(const UnicodeCollationTable *t, T x, T y)
{
    // Outside the table's range nothing composes; a 0 ends the run in compose_out and
    // compose_utf8.
    if (x > 0xFFFF || y > 0xFFFF) return 0;
    // The callers take a 0 from adu_get_recomb as "no composed unit for this pair".
    return adu_get_recomb(t, static_cast<uint16_t>(x), static_cast<uint16_t>(y));
}

// Puts the mark at buf[p] in class order among buf[from, p); drops it when
// an identical mark comes first.  Returns 1 when the mark was dropped (the
// units after p, up to *len, moved down by one).
template <class T>
int32_t reorder(const UnicodeCollationTable *t, T *buf, int32_t from, int32_t p, int32_t *len)
{
    // u is saved first, because the shift below overwrites buf[p].
    const T u = get(buf, p);
    const int32_t cu = class_of(t, u);
    // Insertion into [from, p): the first unit of strictly higher class gives up its place, so
    // marks of equal class keep their order. Example: [S, m230, m220] with from 1 and p 2. Class
    // 230 > 220, so m220 moves in front, giving [S, m220, m230].
    for (int32_t i = from; i < p; ++i) {
        const T b = get(buf, i);
        if (class_of(t, b) > cu) {
            // Moves buf[i, p) up by one, into the slot buf[p] held; *len is unchanged.
            std::memmove(buf + i + 1, buf + i, static_cast<size_t>(p - i) * sizeof(T));
            put(buf, i, u);
            return 0;
        }
        // An identical mark is dropped only if no mark of higher class comes before it. [S, m230,
        // m230] becomes [S, m230], with *len going from 3 to 2. The caller must look at index p
        // again, since the next unit now sits there.
        if (b == u) {
            std::memmove(buf + p, buf + p + 1, static_cast<size_t>(*len - p - 1) * sizeof(T));
            --*len;
            return 1;
        }
    }
    // No higher class and no duplicate: the mark stays at p.
    return 0;
}

// A Hangul jamo at buf[k] right after the current starter at buf[k - 1]
// that makes a syllable with it: the syllable takes the starter's place
// and the jamo leaves the buffer (the units after it, up to *len, move
// down by one).  The composed form joins these two starters at once, so
// that the flush a new starter causes does not separate them.
template <class T> bool join_jamo(T *buf, int32_t st, int32_t k, int32_t *len)
{
    // Only the unit right after the starter may join; st < 0 means there is no starter yet.
    if (st < 0 || st != k - 1) return false;
    const T y = get(buf, k);
    // aduhangul::may_follow and compose decide; compose gives 0 when the pair makes no syllable.
    if (!aduhangul::may_follow(y)) return false;
    const uint32_t c = aduhangul::compose(get(buf, st), y);
    if (!c) return false;
    // The syllable overwrites the starter, so st still points at it, and the caller's retry at k
    // can join a further jamo to the new syllable.
    put(buf, st, static_cast<T>(c));
    // Same removal as in reorder: the entries after k move down and *len drops by one.
    std::memmove(buf + k, buf + k + 1, static_cast<size_t>(*len - k - 1) * sizeof(T));
    --*len;
    return true;
}

int32_t record_param(AdfControlBlock *cb, int32_t code, int32_t line, const void *bytes, int32_t n)
{
    // At most 64 bytes of the value go with the error.
    if (n > 64) n = 64;
    // An empty or negative length records the error without a parameter.
    if (n <= 0) return aduErrorFcn(cb, code, kUnit, line, 0);
    return aduErrorFcn(cb, code, kUnit, line, 2, n, bytes);
}

}  // namespace

namespace aduucore {

// The truncation policy of the session: 3 records code (with the
// parameter), 2 counts, other values go on.  Returns the status to stop
// with, or 0 to go on.
int32_t truncation(AdfControlBlock *cb, int32_t code, const void *param, int32_t param_bytes)
{
    // The error policy records code with the parameter and hands back aduErrorFcn's status for the
    // caller to stop with.
    if (cb->string_truncation == ADF_TRUNC_ERROR)
        return record_param(cb, code, __LINE__, param, param_bytes);
    // Under the warning policy, the session's warning count and its truncation count each go up by
    // one, and the 0 return lets the caller keep what fit.
    if (cb->string_truncation == ADF_TRUNC_WARN) {
        ++cb->warning_count;
        ++cb->char_trunc_count;
    }
    // Any other policy neither records nor counts.
    return 0;
}

// Bytes of the sequence at p: as many as its lead byte announces, cut
// short where a byte is no continuation byte or the text ends.
int32_t sequence_length(const unsigned char *p, const unsigned char *end)
{
    // Empty input gives 0; any other input gives at least 1, so a caller that steps by the result
    // always moves on.
    if (p >= end) return 0;
    const unsigned lead = *p;
    // Lead bytes below 0xC0 (a single byte or a stray continuation) and from 0xF8 up count as one
    // byte. 0xC0 to 0xDF announce two, 0xE0 to 0xEF three, and 0xF0 to 0xF7 four.
    const int32_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
    int32_t k = 1;
    while (k < n && p + k < end && (p[k] & 0xC0) == 0x80) ++k;
    return k;
}

// 0x25015 with the bytes of the bad sequence at p (as many as its lead
// byte announces, at most those before end), packed first byte most
// significant, as wide as the value needs.
int32_t invalid_bytes(AdfControlBlock *cb, const unsigned char *p, const unsigned char *end)
{
    // Uses the same length rule as the caller's decoding, so the error shows the bytes the decoder
    // was given.
    const int32_t n = sequence_length(p, end);
    uint32_t v = 0;
    // Packs the bytes with the first one most significant: E2 82 becomes 0xE282.
    for (int32_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    // A multi-byte sequence starts with a lead of 0xC0 or more, so only a single byte ends up
    // here. The parameter is 1, 2 or 4 bytes wide, following the value.
    if (v <= 0xFF) {
        const uint8_t b = static_cast<uint8_t>(v);
        return aduErrorFcn(cb, E_ADF5015_INVALID_BYTES, kUnit, __LINE__, 2, 1, &b);
    }
    if (v <= 0xFFFF) {
        const uint16_t h = static_cast<uint16_t>(v);
        return aduErrorFcn(cb, E_ADF5015_INVALID_BYTES, kUnit, __LINE__, 2, 2, &h);
    }
    // Three- and four-byte sequences are both passed as a 4-byte value.
    return aduErrorFcn(cb, E_ADF5015_INVALID_BYTES, kUnit, __LINE__, 2, 4, &v);
}

}  // namespace aduucore

using aduucore::truncation;

namespace {

bool all_blank16(const uint16_t *p, const uint16_t *end)
{
    // Reads through get, so p may be at an odd address; an empty range counts as blank.
    for (; p < end; ++p)
        if (get(p, 0) != 0x0020) return false;
    return true;
}

// Units of an nchar or nvarchar value.
bool national_units(const DataValue *v, uint16_t **units, int32_t *count)
{
    // For nchar the units fill db_length and an odd trailing byte is not counted. For nvarchar a
    // two-byte count precedes the units; it is not checked against db_length here, so each caller
    // does that.
    const int16_t t = v->db_datatype;
    unsigned char *d = static_cast<unsigned char *>(v->db_data);
    if (t == ADU_DT_NCHAR) {
        *units = reinterpret_cast<uint16_t *>(d);
        *count = v->db_length / 2;
        return true;
    }
    if (t == ADU_DT_NVARCHAR) {
        int16_t n;
        // The count is read byte-wise, as the value may lie at any address.
        std::memcpy(&n, d, 2);
        *units = reinterpret_cast<uint16_t *>(d + 2);
        *count = n;
        return true;
    }
    return false;
}

// Writer of normalised UCS-2 units into an nchar or nvarchar target.
struct UnitSink {
    // out is the first unit of the target's text, n the units written so far, and cap the units
    // the target holds; the routines keep n ≤ cap.
    uint16_t *out;
    int32_t n;
    int32_t cap;
};

// Last step of a successful write: an nchar gets blanks up to its capacity, and any other type is
// treated as nvarchar and gets n in its two-byte count.
void finish_national(DataValue *target, const UnitSink &s)
{
    if (target->db_datatype == ADU_DT_NCHAR) {
        // The blanks are written byte-wise, since out may be at an odd address.
        for (int32_t i = s.n; i < s.cap; ++i) put<uint16_t>(s.out, i, 0x0020);
    } else {
        // The count is stored by byte copy at the start of the value's data.
        const int16_t n = static_cast<int16_t>(s.n);
        std::memcpy(target->db_data, &n, 2);
    }
}

// Composes W[from, to) into the sink.  When the sink is full and units
// remain, *ended is set and the truncation policy applies unless what is
// left (of W and of the source) is blank.
int32_t compose_out(AdfControlBlock *cb, const UnicodeCollationTable *t, const uint16_t *w,
                    int32_t from, int32_t to, int32_t wlen, UnitSink &s, const uint16_t *rest,
                    const uint16_t *rest_end, bool *ended)
{
    // Each pass takes W[i] as x and folds in the following units while compose_pair yields a
    // composition. The first unit that does not compose ends the run and starts the next pass.
    // Example: [e, acute, X] gives x = e-acute when the table has that pair. If there is no pair
    // with X, X starts the next pass.
    int32_t i = from;
    while (i < to) {
        const int32_t at = i;
        uint16_t x = w[i++];
        while (i < to) {
            const uint16_t c = compose_pair<uint16_t>(t, x, w[i]);
            if (!c) break;
            x = c;
            ++i;
        }
        // The check comes after composing, so a run that composes to one unit needs only one slot.
        if (s.n >= s.cap) {
            *ended = true;
            // A blank that begins an all-blank remainder of W (up to wlen, which may lie beyond
            // to) and of the source is dropped quietly, with *ended still set.
            if (x == 0x0020 && all_blank16(w + at, w + wlen) && all_blank16(rest, rest_end))
                return 0;
            // The parameter is the source not yet read, in bytes; units already in W are not part
            // of it.
            const uint16_t *param = rest;
            return truncation(cb, E_ADF1082_STRING_TRUNCATED, param,
                              static_cast<int32_t>((rest_end - rest) * 2));
        }
        put(s.out, s.n++, x);
    }
    return 0;
}

int32_t unorm_nfc(AdfControlBlock *cb, const UnicodeCollationTable *t, const uint16_t *src,
                  const uint16_t *end, UnitSink &s)
{
    // W holds the units not yet written: the current starter at st with the marks after it, or
    // marks that came before any starter.
    uint16_t w[kWork];
    int32_t wlen = 0;
    int32_t st = -1;  // index of the current starter in W
    bool ended = false;
    const uint16_t *p = src;
    // ended is set either by a flush that met a full target or by W filling up; either one ends
    // reading.
    while (p < end && !ended) {
        const uint16_t unit = get(p++, 0);
        const UnicodeCharEntry &e = t->entries[unit];
        int32_t first = wlen;  // new units: [first, wlen)
        if (e.uc_flags & ADU_UC_DECOMPOSITION) {
            // A flag without a decomposition is reported as an error rather than copied.
            if (!e.uc_decomposition)
                return aduErrorFcn(cb, E_ADF5019_NO_DECOMP, kUnit, __LINE__, 0);
            int32_t count = 0;
            // If a decomposition does not fit in W, one U+FFFD replaces the pending sequence from
            // the current starter (or all of W when there is none), and the failed decomposition's
            // units are dropped.
            if (decompose(t, unit, w + wlen, w + kWork, &count)) {
                first = st >= 0 ? st : 0;
                // st is cleared so that the U+FFFD, scanned below from first, becomes the new
                // starter.
                if (st >= 0) st = -1;
                w[first] = 0xFFFD;
                wlen = first + 1;
            } else {
                wlen += count;
            }
        } else if (wlen < kWork) {
            // A plain unit is appended unchanged; its class is looked at below.
            w[wlen++] = unit;
        } else {
            // The work buffer is full: the value ends here.
            ended = true;
            int32_t status = 0;
            // A blank that begins an all-blank rest of the source ends the value without the
            // truncation policy.
            if (!(unit == 0x0020 && all_blank16(p, end)))
                status = truncation(cb, E_ADF1082_STRING_TRUNCATED, p - 1,
                                    static_cast<int32_t>((end - p + 1) * 2));
            if (status) return status;
            break;
        }
        // Each new unit is placed. A starter either joins the previous starter as Hangul, or
        // flushes W up to itself and moves to the front. A mark is put in class order after the
        // starter.
        for (int32_t k = first; k < wlen; ++k) {
            if (class_of(t, w[k]) == 0) {
                if (join_jamo(w, st, k, &wlen)) {
                    // The joined jamo left the buffer, so the same index is looked at again; it
                    // now holds the next new unit.
                    --k;
                    continue;
                }
                if (st >= 0) {
                    // Everything before the new starter is complete, so the old starter and its
                    // marks are composed into the sink, with the unread source as the remainder
                    // for the blank check.
                    int32_t status = compose_out(cb, t, w, 0, k, wlen, s, p, end, &ended);
                    if (status || ended) return status;
                    // The new starter moves to W[0], so st and k both become 0.
                    std::memmove(w, w + k, static_cast<size_t>(wlen - k) * 2);
                    wlen -= k;
                    k = 0;
                }
                st = k;
            } else if (reorder(t, w, st >= 0 ? st + 1 : 0, k, &wlen)) {
                // A dropped duplicate brought the next unit to index k.
                --k;
            }
        }
    }
    // W filled up and the sink is already full, so nothing is left to write; a sink with room
    // still gets what W holds.
    if (ended && s.n >= s.cap) return 0;
    // Reading is over, so the flag from this last flush is not needed; with an empty remainder,
    // the blank check depends on W alone.
    bool dummy = false;
    return compose_out(cb, t, w, 0, wlen, wlen, s, end, end, &dummy);
}

int32_t unorm_nfd(AdfControlBlock *cb, const UnicodeCollationTable *t, const uint16_t *src,
                  const uint16_t *end, UnitSink &s)
{
    // base is where this call's output begins, after any prefix adu_unorm copied; neither give_up
    // nor the ordering reaches below it.
    const int32_t base = s.n;
    int32_t st = -1;
    const uint16_t *p = src;
    // Applies the truncation policy to the source from `from` on. When the policy lets the work go
    // on, one U+FFFD replaces the sequence in progress (from the current starter, or from base),
    // if the sink has room for it. A 0 return then ends the routine.
    auto give_up = [&](const uint16_t *from) -> int32_t {
        const int32_t status = truncation(cb, E_ADF1082_STRING_TRUNCATED, from,
                                          static_cast<int32_t>((end - from) * 2));
        if (status) return status;
        const int32_t at = st >= 0 ? st : base;
        if (at < s.cap) {
            // s.n is reset to at + 1, which drops whatever a partial decomposition wrote after at.
            put<uint16_t>(s.out, at, 0xFFFD);
            s.n = at + 1;
        }
        return 0;
    };
    while (p < end) {
        const uint16_t unit = get(p++, 0);
        const UnicodeCharEntry &e = t->entries[unit];
        const int32_t first = s.n;
        if (e.uc_flags & ADU_UC_DECOMPOSITION) {
            if (!e.uc_decomposition)
                return aduErrorFcn(cb, E_ADF5019_NO_DECOMP, kUnit, __LINE__, 0);
            int32_t count = 0;
            // The decomposition is written straight into the sink; a 1 from decompose leaves s.n
            // unchanged before give_up.
            if (decompose(t, unit, s.out + s.n, s.out + s.cap, &count)) return give_up(p - 1);
            s.n += count;
        } else if (aduhangul::syllable(unit)) {
            // Jamo are starters: nothing to put in order.
            int32_t count = 0;
            // aduhangul::syllable decides which units are syllables; their jamo come from
            // arithmetic, not from the table.
            if (decompose_syllable(unit, s.out + s.n, s.out + s.cap, &count)) return give_up(p - 1);
            s.n += count;
            // The last jamo becomes the starter that following marks are ordered after.
            st = s.n - 1;
            continue;
        } else if (s.n < s.cap) {
            put(s.out, s.n++, unit);
        } else {
            // Once the sink is full, a blank that begins an all-blank rest of the source ends the
            // value quietly.
            if (unit == 0x0020 && all_blank16(p, end)) return 0;
            return give_up(p - 1);
        }
        // Same placing as in unorm_nfc, but done in the sink and without composition: starters
        // only move st.
        for (int32_t k = first; k < s.n; ++k) {
            if (class_of(t, get(s.out, k)) == 0)
                st = k;
            else if (reorder(t, s.out, st >= 0 ? st + 1 : base, k, &s.n))
                --k;
        }
    }
    return 0;
}

}  // namespace

extern "C" int32_t adu_unorm(AdfControlBlock *cb, DataValue *source, DataValue *target)
{
    const int16_t st = source->db_datatype;
    // The long national types, and type 29, go to adu_long_unorm.
    if (st == ADU_DT_LNVCHR || st == 29) return adu_long_unorm(cb, source, target);
    uint16_t *src = nullptr;
    int32_t count = 0;
    // The nvarchar count must fit in db_length after the two count bytes: a count of 5 needs
    // db_length ≥ 12.
    if (!national_units(source, &src, &count) || count < 0 ||
        (st == ADU_DT_NVARCHAR && 2 + 2 * count > source->db_length))
        return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
    bump(ADU_mo_unorm);
    const uint16_t *end = src + count;
    // Only normal_form 1 selects the composed form; any other value gives the decomposed form.
    const bool nfc = cb->normal_form == 1;
    const uint16_t *restart =
        (ADU_mo_unorm_paranoid || !nfc) ? CM_UCS2_LE_chkNFD(src, end) : CM_UCS2_LE_chkNFC(src, end);
    if (!restart) {
        bump(ADU_mo_unorm_avoided);
        // Normal text is moved unchanged and counted as avoided; this path needs no table.
        return adu_moveunistring(cb, src, count, target);
    }
    const UnicodeCollationTable *t = cb->unicode_collation;
    if (!t) return aduErrorFcn(cb, E_ADF5012_NO_TABLE_COLL, kUnit, __LINE__, 0);
    UnitSink s{};
    // national_units checks the target type and gives the unit pointer; its count is then replaced
    // by the capacity computed from db_length.
    if (!national_units(target, &s.out, &s.cap))
        return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
    s.cap =
        target->db_datatype == ADU_DT_NCHAR ? target->db_length / 2 : (target->db_length - 2) / 2;
    if (s.cap < 0) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    const uint16_t *from = src;
    // The normal prefix before restart is copied unchanged if it is shorter than the capacity.
    // Otherwise the routines read the whole source, so an over-long prefix meets the truncation
    // policy there. Example: restart 5 units in, capacity 10: 5 units are copied and the routine
    // starts at src + 5 with s.n at 5.
    if (restart > src && restart - src < s.cap) {
        const int32_t n = static_cast<int32_t>(restart - src);
        // memmove tolerates source and target sharing storage.
        std::memmove(s.out, src, static_cast<size_t>(n) * 2);
        s.n = n;
        from = restart;
    }
    const int32_t status = nfc ? unorm_nfc(cb, t, from, end, s) : unorm_nfd(cb, t, from, end, s);
    // On failure the target's count or padding is not written.
    if (status) return status;
    finish_national(target, s);
    return 0;
}

namespace {

// The varying types hold a two-byte count, read byte-wise and not checked against db_length here,
// followed by the bytes. The fixed types hold db_length bytes.
bool utf8_text(const DataValue *v, unsigned char **bytes, int32_t *count, bool *varying)
{
    unsigned char *d = static_cast<unsigned char *>(v->db_data);
    switch (v->db_datatype) {
        case ADU_DT_VARCHAR:
        case ADU_DT_TEXT:
        case ADU_DT_LONGTEXT:
        case ADU_DT_UTF8: {
            int16_t n;
            std::memcpy(&n, d, 2);
            *bytes = d + 2;
            *count = n;
            *varying = true;
            return true;
        }
        case ADU_DT_CHAR:
        case ADU_DT_C:
        case ADU_DT_48:
            *bytes = d;
            *count = v->db_length;
            *varying = false;
            return true;
        default: return false;
    }
}

bool all_blank8(const unsigned char *p, const unsigned char *end)
{
    for (; p < end; ++p)
        if (*p != 0x20) return false;
    return true;
}

struct ByteSink {
    // out is the start of the target's text, pos the next byte to write, and end one past the last
    // byte the target holds.
    unsigned char *out;
    unsigned char *pos;
    unsigned char *end;
    bool full_pending = false;  // a code point met the exactly full target
};

bool all_blank32(const uint32_t *p, const uint32_t *end)
{
    for (; p < end; ++p)
        if (*p != 0x20) return false;
    return true;
}

int32_t compose_utf8(AdfControlBlock *cb, const UnicodeCollationTable *t, const uint32_t *w,
                     int32_t to, ByteSink &s, const unsigned char *rest,
                     const unsigned char *rest_end)
{
    // Composes as compose_out does and encodes each composed code point as UTF-8 at s.pos. It
    // never stops early: once the target is full, the remaining units are still consumed, and only
    // full_pending records it.
    int32_t i = 0;
    while (i < to) {
        const int32_t at = i;
        uint32_t x = w[i++];
        while (i < to) {
            const uint32_t c = compose_pair<uint32_t>(t, x, w[i]);
            if (!c) break;
            x = c;
            ++i;
        }
        if (s.pos >= s.end) {
            // The target is full. full_pending marks this unless the unit is a blank that begins
            // an all-blank rest of W and of the source; adu_utf8_unorm applies the policy after
            // the last flush.
            if (!(x == 0x20 && all_blank32(w + at, w + to) && all_blank8(rest, rest_end)))
                s.full_pending = true;
            continue;
        }
        // The code point is handed to the converter as its four bytes in memory.
        const u_char *cp = reinterpret_cast<const u_char *>(&x);
        const u_char *cp_end = cp + 4;
        u_char *dst = s.pos;
        // dst advances only on success; a result that result_full would call full means the code
        // point's bytes do not fit in the room left.
        const int32_t r = CM_UCS4_LE_to_UTF8(&cm_cb, 3, &cp, cp_end, &dst, s.end);
        // That code point is skipped and s.pos stays where it was, so later code points with
        // shorter encodings may still be written.
        if (r == 4 || r == 12 || r == 20 || r == 28) {
            const int32_t status =
                truncation(cb, E_ADF5010_UNI_TRUNC, rest, static_cast<int32_t>(rest_end - rest));
            if (status) return status;
            continue;
        }
        s.pos = dst;
    }
    return 0;
}

}  // namespace

extern "C" int32_t adu_utf8_unorm(AdfControlBlock *cb, DataValue *source, DataValue *target)
{
    const int16_t st = source->db_datatype;
    // The long types, and types 29 and 36, go to adu_long_unorm.
    if (st == ADU_DT_LVCH || st == ADU_DT_LNVCHR || st == 29 || st == 36)
        return adu_long_unorm(cb, source, target);
    unsigned char *src = nullptr;
    int32_t count = 0;
    bool varying = false;
    // A varying source's count must fit after its two count bytes.
    if (!utf8_text(source, &src, &count, &varying) || count < 0 ||
        (varying && 2 + count > source->db_length))
        return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
    bump(ADU_mo_unorm);
    const unsigned char *end = src + count;
    const unsigned char *restart = src;
    // Under the paranoid flag restart stays at src, so no prefix is copied and every sequence is
    // normalised.
    if (!ADU_mo_unorm_paranoid) {
        restart = CM_UTF8_chkNormal(src, end);
        if (!restart) {
            bump(ADU_mo_unorm_avoided);
            // adu_movestring gets the source type so that it can move the text as it is.
            return adu_movestring(cb, src, count, st, target);
        }
    }
    const UnicodeCollationTable *t = cb->unicode_collation;
    if (!t) return aduErrorFcn(cb, E_ADF5012_NO_TABLE_COLL, kUnit, __LINE__, 0);
    unsigned char *tb = nullptr;
    int32_t tcount = 0;
    bool tvarying = false;
    if (!utf8_text(target, &tb, &tcount, &tvarying))
        return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
    // cap is the number of text bytes the target can hold.
    const int32_t cap = tvarying ? target->db_length - 2 : target->db_length;
    if (cap < 0) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    ByteSink s{tb, tb, tb + cap};
    const unsigned char *p = src;
    // As in adu_unorm, the normal prefix is copied only when it is shorter than cap.
    if (restart > src && restart - src < cap) {
        std::memmove(tb, src, static_cast<size_t>(restart - src));
        s.pos = tb + (restart - src);
        p = restart;
    }
    // Built like setup_block's block, without the pad settings.
    ConversionBlock block{};
    block.cv_map = Adf_globs ? Adf_globs->charset_map : nullptr;
    block.cv_subst_char = cb->substitution_char;
    block.cv_flags = (cb->conversion_option & 1) | 0x58;

    uint32_t w[kWork];
    int32_t wlen = 0;
    // cur is the index in W of the current starter, or -1 before the first one.
    int32_t cur = -1;
    while (p < end) {
        const unsigned char *at = p;
        uint32_t cp = 0;
        u_char *dst = reinterpret_cast<u_char *>(&cp);
        // One sequence per call, so that a result speaks of this one only.
        const unsigned char *seq_end = at + aduucore::sequence_length(at, end);
        // The decoder may write up to four bytes into cp: the code point of this one sequence.
        const int32_t r = CM_UTF8_to_UCS4_LE(&block, 3, &p, seq_end, &dst, dst + 4);
        // Any error bit in the result, a code point of fewer than four bytes, or a sequence not
        // consumed to its end reports the bytes at `at`.
        if ((r & 0x10) || dst != reinterpret_cast<u_char *>(&cp) + 4 || p != seq_end)
            return aduucore::invalid_bytes(cb, at, end);
        int32_t first = wlen;
        // Code points above 0xFFFF have no entry and go into W unchanged.
        const UnicodeCharEntry *e = cp <= 0xFFFF ? &t->entries[cp] : nullptr;
        if (e && (e->uc_flags & ADU_UC_DECOMPOSITION)) {
            if (!e->uc_decomposition)
                return aduErrorFcn(cb, E_ADF5019_NO_DECOMP, kUnit, __LINE__, 0);
            int32_t n = 0;
            // If a decomposition does not fit the rest of W, the truncation policy applies to the
            // source from this sequence on. When the policy lets the work go on, this character is
            // left out and reading continues.
            if (decompose4(t, static_cast<uint16_t>(cp), w + wlen, w + kWork, &n)) {
                const int32_t status =
                    truncation(cb, E_ADF5010_UNI_TRUNC, at, static_cast<int32_t>(end - at));
                if (status) return status;
                continue;
            }
            wlen += n;
        } else if (wlen < kWork) {
            w[wlen++] = cp;
        } else {
            // p is already past this sequence, so the check looks at the bytes after the blank.
            if (!(cp == 0x20 && all_blank8(p, end))) {
                const int32_t status =
                    truncation(cb, E_ADF1082_STRING_TRUNCATED, at, static_cast<int32_t>(end - at));
                if (status) return status;
            }
            // Reading ends here; what W holds is still flushed below.
            break;
        }
        // Same placing as in unorm_nfc. The flush writes W[0, k), and the unread source from p is
        // the remainder for compose_utf8's blank check.
        for (int32_t k = first; k < wlen; ++k) {
            if (class_of(t, w[k]) == 0) {
                if (join_jamo(w, cur, k, &wlen)) {
                    --k;
                    continue;
                }
                if (cur >= 0) {
                    const int32_t status = compose_utf8(cb, t, w, k, s, p, end);
                    if (status) return status;
                    std::memmove(w, w + k, static_cast<size_t>(wlen - k) * 4);
                    wlen -= k;
                    k = 0;
                }
                cur = k;
            } else if (reorder(t, w, cur >= 0 ? cur + 1 : 0, k, &wlen)) {
                --k;
            }
        }
    }
    // Last flush, with an empty remainder.
    int32_t status = compose_utf8(cb, t, w, wlen, s, end, end);
    if (status) return status;
    if (s.full_pending) {
        // A full target met during any flush is reported once, after all flushes, with no
        // parameter.
        status = truncation(cb, E_ADF1082_STRING_TRUNCATED, nullptr, 0);
        if (status) return status;
    }
    if (tvarying) {
        // The stored count is the bytes written, prefix included.
        const int16_t n = static_cast<int16_t>(s.pos - tb);
        std::memcpy(target->db_data, &n, 2);
    } else {
        // A fixed target gets blanks after the text.
        std::memset(s.pos, 0x20, static_cast<size_t>(s.end - s.pos));
    }
    return 0;
}

// ---- Conversions between UTF-8, the installation set and UCS-2 ----------

namespace {

// The four converter results this file treats as a target without room for the next character.
bool result_full(int32_t r) { return r == 4 || r == 12 || r == 20 || r == 28; }

bool utf8_data(const DataValue *v)
{
    // True for UTF-8 data (per adu_is_utf8_data) whose base type is of the character class.
    return adu_is_utf8_data(v) && adi_type_class(adf_base_type(v->db_datatype)) == ADI_CLASS_CHAR;
}

// The installation character-set map of the process globals, or null when there are no globals.
void *install_map() { return Adf_globs ? Adf_globs->charset_map : nullptr; }

// Every converter block here starts zeroed. It then gets the map (null for the Unicode-only
// conversions), the session's substitute character, flags that keep the low bit of
// conversion_option, and pad bytes of 32 for both sides.
void setup_block(const AdfControlBlock *cb, ConversionBlock *b, void *map)
{
    *b = ConversionBlock{};
    b->cv_map = map;
    b->cv_subst_char = cb->substitution_char;
    b->cv_flags = (cb->conversion_option & 1) | 0x58;
    b->cv_src_pad = 32;
    b->cv_tgt_pad = 32;
}

// The target area of a national value: units and capacity.
bool national_area(const DataValue *v, uint16_t **units, int32_t *cap)
{
    // Unlike national_units, the nvarchar capacity comes from db_length, and a length below 2
    // fails.
    unsigned char *d = static_cast<unsigned char *>(v->db_data);
    if (v->db_datatype == ADU_DT_NCHAR) {
        *units = reinterpret_cast<uint16_t *>(d);
        *cap = v->db_length / 2;
        return true;
    }
    if (v->db_datatype == ADU_DT_NVARCHAR) {
        *units = reinterpret_cast<uint16_t *>(d + 2);
        *cap = (v->db_length - 2) / 2;
        return *cap >= 0;
    }
    return false;
}

void set_count(DataValue *v, int32_t n)
{
    // The count is written byte-wise at the start of the value.
    const int16_t c = static_cast<int16_t>(n);
    std::memcpy(v->db_data, &c, 2);
}

// A temporary national value of the target's length, type, precision and
// collation, over a frame buffer or requested memory.
struct Temp {
    // frame stores values up to 4095 bytes; heap is memory from QXMEreqmem for longer ones, freed
    // with the Temp.
    unsigned char frame[4096];
    unsigned char *heap = nullptr;
    DataValue dv{};
    // dv.db_data points into this object or its heap block, so the value is usable only while the
    // Temp lives.
    ~Temp()
    {
        if (heap) MEfree(heap);
    }
    int32_t make(AdfControlBlock *cb, const DataValue &like, int32_t length, int16_t type)
    {
        dv = like;
        dv.db_length = length;
        dv.db_datatype = type;
        // One byte beyond length is set aside: a length of 4095 still uses the frame, while 4096
        // requests memory.
        if (length + 1 <= static_cast<int32_t>(sizeof frame)) {
            dv.db_data = frame;
            return 0;
        }
        STATUS st = 0;
        heap = static_cast<unsigned char *>(QXMEreqmem(0, static_cast<size_t>(length) + 1, 0, &st));
        // A failed request records E_ADF2042, with the request's status as a 4-byte parameter.
        if (!heap) return aduErrorFcn(cb, E_ADF2042_MEMORY, kUnit, __LINE__, 2, 4, &st);
        dv.db_data = heap;
        return 0;
    }
};

}  // namespace

namespace {

// The whole text in UCS-2 in a work value, normalised from there into the
// target: the text ran past the target's room, and its normal form may
// still fit (composition, or repeated marks dropped).  *done is false when
// the work value cannot hold the text either; the caller then goes on as if
// this was not tried.
int32_t normalise_whole(AdfControlBlock *cb, const u_char *src, const u_char *end,
                        DataValue *target, bool *done)
{
    *done = false;
    // A UTF-8 byte yields at most one UTF-16 unit (a four-byte sequence gives two), so the byte
    // count bounds the units.
    int32_t units = static_cast<int32_t>(end - src);  // a byte gives at most one unit
    // With the cap, a longer text may not fit the work value; the conversion then reports full and
    // *done stays false.
    if (units > kMaxNationalUnits) units = kMaxNationalUnits;
    Temp work;
    int32_t status = work.make(cb, *target, 2 + 2 * units, ADU_DT_NVARCHAR);
    if (status) return status;
    uint16_t *w = nullptr;
    int32_t cap = 0;
    // The work value was just made an nvarchar of length 2 + 2 * units, so this succeeds and cap
    // equals units.
    national_area(&work.dv, &w, &cap);
    ConversionBlock block;
    // No map: this conversion is UTF-8 to UCS-2 only.
    setup_block(cb, &block, nullptr);
    const u_char *p = src;
    u_char *dst = reinterpret_cast<u_char *>(w);
    const int32_t r = CM_UTF8_to_UCS2_LE(&block, 3, &p, end, &dst, dst + 2 * cap);
    // Even the work value cannot hold the text, so 0 with *done false sends the caller to its own
    // truncation handling.
    if (result_full(r)) return 0;
    if (r == CM_RES_INVALID) {
        *done = true;
        // p is where the conversion stopped, so the error shows the bytes there.
        return aduucore::invalid_bytes(cb, p, end);
    }
    // The work value's count is the number of units converted.
    set_count(&work.dv, static_cast<int32_t>((dst - reinterpret_cast<u_char *>(w)) / 2));
    *done = true;
    // adu_unorm uses the session's normal form and truncation policy; under the error policy, an
    // over-long normal form records E_ADF1082.
    status = adu_unorm(cb, &work.dv, target);
    // Still too long: the text does not fit the target, as without the
    // normalisation.
    if (status && cb->err_block.err_code == E_ADF1082_STRING_TRUNCATED)
        return truncation(cb, E_ADF5010_UNI_TRUNC, src, static_cast<int32_t>(end - src));
    return status;
}

}  // namespace

extern "C" int32_t adu_nvchr_fromutf8(AdfControlBlock *cb, DataValue *source, DataValue *target)
{
    // A source not recognised as UTF-8 data is written to the trace and still converted as UTF-8.
    if (!utf8_data(source))
        TRdisplay("adu_nvchr_fromutf8 coll=%d on %d to %d with %d\n", source->db_collation,
                  source->db_datatype, target->db_datatype, target->db_collation);
    unsigned char *src = nullptr;
    int32_t count = 0;
    bool varying = false;
    uint16_t *units = nullptr;
    int32_t cap = 0;
    // The source must be a UTF-8 text type with a count that fits; the target must be an nchar or
    // nvarchar with room.
    if (!utf8_text(source, &src, &count, &varying) || count < 0 ||
        (varying && 2 + count > source->db_length) || !national_area(target, &units, &cap))
        return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
    ConversionBlock block;
    setup_block(cb, &block, nullptr);
    const u_char *p = src;
    const u_char *end = src + count;
    u_char *dst = reinterpret_cast<u_char *>(units);
    // Converts straight into the target's units; p and dst show how far the converter got.
    const int32_t r = CM_UTF8_to_UCS2_LE(&block, 3, &p, end, &dst, dst + 2 * cap);
    // Text taken as composed without a check is stored as it comes.
    const bool checked = ADU_mo_unorm_paranoid || cb->normal_form != 1 || !ADU_mo_UTF8_is_NFC;
    // A full result with only blanks left over counts as a complete conversion.
    if (result_full(r) && !all_blank8(p, end)) {
        // More text than room: what counts is whether its normal form fits.
        if (checked) {
            // normalise_whole works from the whole source, not just from what fit.
            bool done = false;
            const int32_t status = normalise_whole(cb, src, end, target, &done);
            // done means normalise_whole wrote the target or reported an error; otherwise the text
            // did not fit its work value either.
            if (done || status) return status;
        }
        // The policy applies to the unconverted rest; under warn or ignore, the units that fit are
        // kept and go on to the normal-form check.
        const int32_t status =
            truncation(cb, E_ADF5010_UNI_TRUNC, p, static_cast<int32_t>(end - p));
        if (status) return status;
    } else if (r == CM_RES_INVALID) {
        // An invalid sequence is reported with the bytes where conversion stopped.
        return aduucore::invalid_bytes(cb, p, end);
    }
    const int32_t n = static_cast<int32_t>((dst - reinterpret_cast<u_char *>(units)) / 2);
    bool normal;
    // Same choice of check as adu_unorm, except that in the composed form ADU_mo_UTF8_is_NFC skips
    // the check.
    if (ADU_mo_unorm_paranoid || cb->normal_form != 1)
        normal = CM_UCS2_LE_chkNFD(units, units + n) == nullptr;
    else
        normal = ADU_mo_UTF8_is_NFC || CM_UCS2_LE_chkNFC(units, units + n) == nullptr;
    if (normal) {
        bump(ADU_mo_unorm);
        bump(ADU_mo_unorm_avoided);
        // Normal units are already in place, so only the count or padding is written.
        UnitSink s{units, n, cap};
        finish_national(target, s);
        return 0;
    }
    // Not normal: the units are copied to a temporary of the target's type and length, then
    // normalised back into the target.
    Temp tmp;
    int32_t status = tmp.make(cb, *target, target->db_length, target->db_datatype);
    if (status) return status;
    status = adu_moveunistring(cb, units, n, &tmp.dv);
    if (!status) status = adu_unorm(cb, &tmp.dv, target);
    // A normal form longer than the target under the error option is the
    // truncation it is; any other failure marks the value as unusable.
    if (status && cb->err_block.err_code != E_ADF1082_STRING_TRUNCATED)
        return aduErrorFcn(cb, E_ADF1014_BAD_VALUE_FOR_DT, kUnit, __LINE__, 0);
    return status;
}

extern "C" int32_t adu_nvchr_toutf8(AdfControlBlock *cb, DataValue *source, DataValue *target)
{
    ConversionBlock block;
    setup_block(cb, &block, nullptr);
    const int16_t tt = target->db_datatype;
    uint16_t *units = nullptr;
    int32_t n = 0;
    // For an nchar source the unit count is the whole length, or, for a varchar target, what
    // adu_size reports for the source.
    if (source->db_datatype == ADU_DT_NCHAR) {
        units = static_cast<uint16_t *>(source->db_data);
        n = source->db_length / 2;
        if (tt == ADU_DT_VARCHAR) {
            int32_t size = 0;
            const int32_t status = adu_size(cb, source, &size);
            if (status) return status;
            n = size;
        }
    } else if (source->db_datatype == ADU_DT_NVARCHAR) {
        // An nvarchar source needs its count to fit after the two count bytes.
        if (!national_units(source, &units, &n) || n < 0 || 2 + 2 * n > source->db_length)
            return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
    } else {
        return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
    }
    if (!utf8_data(target))
        TRdisplay("adu_nvchr_toutf8 coll=%d on %d to %d with %d\n", target->db_collation, tt,
                  source->db_datatype, source->db_collation);
    unsigned char *tb = nullptr;
    int32_t tcount = 0;
    bool tvarying = false;
    if (!utf8_text(target, &tb, &tcount, &tvarying))
        return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
    // For a fixed target, the flag 0x20 is added to the block's flags.
    if (!tvarying) block.cv_flags |= 0x20;
    const int32_t cap = tvarying ? target->db_length - 2 : target->db_length;
    if (cap < 0) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    u_char *dst = tb;
    const uint16_t *from = units;
    int32_t from_n = n;
    Temp tmp;
    // If not paranoid and the session is composed, the text is taken as composed without a check
    // and counted as avoided. Otherwise it is composed first, unless chkNFC finds it already
    // composed.
    if (!ADU_mo_unorm_paranoid &&
        (cb->normal_form == 1 || CM_UCS2_LE_chkNFC(units, units + n) == nullptr)) {
        bump(ADU_mo_unorm);
        bump(ADU_mo_unorm_avoided);
    } else {
        // Compose first, in the composed form whatever the session's: in
        // the target's own buffer when it holds the UTF-16 form, re-encoded
        // there; else through a temporary value.
        const int16_t saved = cb->normal_form;
        // src copies the source so that an nchar's length can be cut to the n units chosen above.
        DataValue src = *source;
        if (src.db_datatype == ADU_DT_NCHAR) src.db_length = 2 * n;
        // room is the bytes of the target usable for UTF-16 units; for a fixed target, an odd
        // trailing byte is left out.
        const int32_t room = tvarying ? target->db_length - 2 : target->db_length & ~1;
        // With room for 2 * n bytes, the target's own buffer is tried first as the work value.
        if (room >= 2 * n) {
            // own views the target's bytes as a national value of the matching form and size.
            DataValue own = *target;
            own.db_datatype = tvarying ? ADU_DT_NVARCHAR : ADU_DT_NCHAR;
            own.db_length = tvarying ? target->db_length : room;
            // The session's form is set to composed only for this call and restored right after,
            // whatever the status.
            cb->normal_form = 1;
            int32_t status = adu_unorm(cb, &src, &own);
            cb->normal_form = saved;
            uint16_t *composed = nullptr;
            int32_t composed_n = 0;
            if (!status && national_units(&own, &composed, &composed_n) && composed_n >= 0) {
                const u_char *p = reinterpret_cast<const u_char *>(composed);
                u_char *out = tb;
                // Re-encodes the composed UTF-16 units as UTF-8 in the same buffer. A zero result,
                // like a failed adu_unorm, sends the work to the temporary value below.
                if (CM_UCS2_LE_to_UTF8insitu(&block, &p, p + 2 * composed_n, &out)) {
                    if (tvarying)
                        set_count(target, static_cast<int32_t>(out - tb));
                    else
                        std::memset(out, 0x20, static_cast<size_t>(tb + cap - out));
                    return 0;
                }
            }
        }
        // A temporary nvarchar of 2 + 2n bytes, at most 32002 (that is, 32000 units).
        int32_t length = 2 * n + 2;
        if (length > 32002) length = 32002;
        int32_t status = tmp.make(cb, *source, length, ADU_DT_NVARCHAR);
        if (status) return status;
        cb->normal_form = 1;
        // Again composed only for this call.
        status = adu_unorm(cb, &src, &tmp.dv);
        cb->normal_form = saved;
        if (status) return status;
        // from and from_n now name the composed units in the temporary, which lives until the
        // function returns.
        national_units(&tmp.dv, const_cast<uint16_t **>(&from), &from_n);
    }
    const u_char *p = reinterpret_cast<const u_char *>(from);
    const u_char *end = p + 2 * from_n;
    // Converts the chosen units, composed or as given, into the target's room.
    const int32_t r = CM_UCS2_LE_to_UTF8(&block, 3, &p, end, &dst, tb + cap);
    // A full result applies the truncation policy to the unconverted rest; under warn or ignore,
    // the bytes that fit are kept.
    if (result_full(r)) {
        const int32_t status =
            truncation(cb, E_ADF5010_UNI_TRUNC, p, static_cast<int32_t>(end - p));
        if (status) return status;
    }
    // The count of bytes written for a varying target, or blanks after the text for a fixed one.
    if (tvarying)
        set_count(target, static_cast<int32_t>(dst - tb));
    else
        std::memset(dst, 0x20, static_cast<size_t>(tb + cap - dst));
    return 0;
}

namespace {

struct MapHead {
    const CM_MAP_HEAD *head;
    // Usable only when there is a header and it has a decoder.
    bool usable() const { return head && head->cm_decoder; }
};

bool native_text(const DataValue *v, unsigned char **bytes, int32_t *count, bool *varying,
                 bool nullable)
{
    DataValue d = *v;
    // A negative type marks the nullable form: the type is negated and db_length taken as one byte
    // less.
    if (nullable && d.db_datatype < 0) {
        d.db_datatype = static_cast<int16_t>(-d.db_datatype);
        d.db_length -= 1;
    }
    // Only the plain character types pass; UTF-8 and ADU_DT_48 are left out.
    switch (d.db_datatype) {
        case ADU_DT_VARCHAR:
        case ADU_DT_TEXT:
        case ADU_DT_LONGTEXT:
        case ADU_DT_CHAR:
        case ADU_DT_C: break;
        default: return false;
    }
    if (!utf8_text(&d, bytes, count, varying)) return false;
    // A varying value's count must fit after its two count bytes.
    return *count >= 0 && (!*varying || 2 + *count <= d.db_length);
}

uint8_t substitute_byte(const AdfControlBlock *cb, const CM_MAP_HEAD *h)
{
    // Order of choice: the session's substitute (its low byte) when nonzero; then the map's 16-bit
    // and 32-bit substitutes, cut to their low byte; then 0 under conversion_option 1, or 0x3F
    // otherwise.
    if (cb->substitution_char & 0xFF) return static_cast<uint8_t>(cb->substitution_char & 0xFF);
    if (h && h->cm_subst16) return static_cast<uint8_t>(h->cm_subst16);
    if (h && h->cm_subst32) return static_cast<uint8_t>(h->cm_subst32);
    return cb->conversion_option == 1 ? 0 : 0x3F;
}

// Maps UCS-2 units into installation bytes (the steps shared by
// adu_nvchr_unitochar and adu_nvchr_embunitochar).  *written: bytes.
int32_t map_units(AdfControlBlock *cb, const UnicodeCollationTable *t, const CM_MAP_HEAD *h,
                  const uint16_t *u, const uint16_t *end, unsigned char *out, int32_t cap,
                  int32_t *written)
{
    const uint8_t subst = substitute_byte(cb, h);
    int32_t k = 0;
    int32_t status = 0;
    const uint16_t *p = u;
    while (p < end && k < cap) {
        const uint16_t *at = p;
        // adu_get_1_nfc reads one composed unit and advances p past every unit it took.
        const uint16_t c = adu_get_1_nfc(t, &p, end);
        // CM_map_unitochar gives the installation code; 0 means no code, except for the unit 0
        // itself.
        const uint32_t m = CM_map_unitochar(const_cast<CM_MAP_HEAD *>(h), c);
        if (m != 0 || c == 0) {
            // The byte length follows the magnitude: 0x8EA1 takes 2 bytes, written 8E A1, most
            // significant first.
            const int32_t len = m > 0xFFFFFF ? 4 : m > 0xFFFF ? 3 : m > 0xFF ? 2 : 1;
            if (k + len > cap) {
                // A code that does not fit is not split: p goes back so that the remainder check
                // sees this character.
                p = at;
                break;
            }
            for (int32_t i = len - 1; i >= 0; --i)
                out[k++] = static_cast<unsigned char>(m >> (8 * i));
        } else {
            // Unmapped: the substitute byte goes out and the session is flagged. Under a
            // conversion_option other than 1, the first unmapped unit is recorded, and mapping
            // still goes on to the end.
            cb->status_flags |= ADF_STATUS_SUBSTITUTED;
            out[k++] = subst;
            if (cb->conversion_option != 1 && !status) {
                const uint32_t unit = c;
                status = aduErrorFcn(cb, E_ADF5016_UNMAPPED, kUnit, __LINE__, 2, 4, &unit);
            }
        }
    }
    *written = k;
    // A recorded unmapped error takes precedence over truncation.
    if (status) return status;
    // Unless the policy is ignore, a non-blank remainder meets it; the parameter is the whole
    // source, not the remainder.
    if (p < end && cb->string_truncation != ADF_TRUNC_IGNORE && !all_blank16(p, end))
        return truncation(cb, E_ADF1082_STRING_TRUNCATED, u, static_cast<int32_t>((end - u) * 2));
    return 0;
}

}  // namespace

extern "C" int32_t adu_nvchr_chartouni(AdfControlBlock *cb, DataValue *source, DataValue *target)
{
    // UTF-8 sources go to adu_nvchr_fromutf8, which also normalises.
    if (source->db_datatype == ADU_DT_UTF8 || utf8_data(source))
        return adu_nvchr_fromutf8(cb, source, target);
    unsigned char *src = nullptr;
    int32_t count = 0;
    bool varying = false;
    uint16_t *units = nullptr;
    int32_t cap = 0;
    if (!native_text(source, &src, &count, &varying, false) || !national_area(target, &units, &cap))
        return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
    const CM_MAP_HEAD *h = static_cast<const CM_MAP_HEAD *>(install_map());
    // Decoding needs a map with a decoder; nothing else of the map is used here.
    if (!h || !h->cm_decoder) return aduErrorFcn(cb, E_ADF5017_NO_MAP, kUnit, __LINE__, 0);
    const unsigned char *p = src;
    const unsigned char *end = src + count;
    int32_t n = 0;
    while (p < end && n < cap) {
        int32_t len = 0;
        // The decoder returns a unit and puts the number of bytes it took in len.
        const uint16_t u = h->cm_decoder(reinterpret_cast<const CM_MAP *>(h), p, end, &len);
        // At least one byte is taken, so the loop always moves on.
        if (len < 1) len = 1;
        // Values of 0xFFFD and above are reported as invalid bytes, with the bytes of this
        // character.
        if (u >= 0xFFFD) return record_param(cb, E_ADF5015_INVALID_BYTES, __LINE__, p, len);
        // Written directly, unlike the byte-copy writes of the normalising routines.
        units[n++] = u;
        p += len;
    }
    // Left-over source meets the policy unless the policy is ignore or the rest is all blanks.
    if (p < end && cb->string_truncation != ADF_TRUNC_IGNORE) {
        const unsigned char *q = p;
        while (q < end) {
            if (*q == 0x20) {
                ++q;
            } else if (adu_dblblank(q, end, CM_isUTF8)) {
                q += 2;
            } else {
                break;
            }
        }
        if (q < end) {
            // The parameter is the whole source.
            const int32_t status = truncation(cb, E_ADF5010_UNI_TRUNC, src, count);
            if (status) return status;
        }
    }
    // n ≤ cap, so finishing pads or sets the count within the target.
    UnitSink s{units, n, cap};
    finish_national(target, s);
    return 0;
}

extern "C" int32_t adu_nvchr_unitochar(AdfControlBlock *cb, DataValue *source, DataValue *target)
{
    // UTF-8 targets go to adu_nvchr_toutf8.
    if (target->db_datatype == ADU_DT_UTF8 || utf8_data(target))
        return adu_nvchr_toutf8(cb, source, target);
    const UnicodeCollationTable *t = cb->unicode_collation;
    if (!t) return aduErrorFcn(cb, E_ADF5082_NO_UNICODE_TABLE, kUnit, __LINE__, 0);
    const CM_MAP_HEAD *h = static_cast<const CM_MAP_HEAD *>(install_map());
    if (!h) return aduErrorFcn(cb, E_ADF5017_NO_MAP, kUnit, __LINE__, 0);
    uint16_t *units = nullptr;
    int32_t n = 0;
    if (source->db_datatype == ADU_DT_NCHAR) {
        units = static_cast<uint16_t *>(source->db_data);
        // For nchar the unit count is what adu_size reports, not the full length.
        const int32_t status = adu_size(cb, source, &n);
        if (status) return status;
    } else if (!national_units(source, &units, &n) || n < 0 || 2 + 2 * n > source->db_length) {
        return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
    }
    unsigned char *tb = nullptr;
    int32_t tcount = 0;
    bool tvarying = false;
    const int16_t tt = target->db_datatype;
    if (tt != ADU_DT_VARCHAR && tt != ADU_DT_TEXT && tt != ADU_DT_LONGTEXT && tt != ADU_DT_CHAR &&
        tt != ADU_DT_C)
        return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
    // The type was already checked, so utf8_text succeeds and gives the layout.
    utf8_text(target, &tb, &tcount, &tvarying);
    const int32_t cap = tvarying ? target->db_length - 2 : target->db_length;
    if (cap < 0) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    int32_t k = 0;
    // map_units stops at cap bytes and applies the truncation policy to a non-blank rest.
    const int32_t status = map_units(cb, t, h, units, units + n, tb, cap, &k);
    // The count or padding is written even when map_units returns a status, so the target holds
    // what was mapped.
    if (tvarying)
        set_count(target, k);
    else
        std::memset(tb + k, 0x20, static_cast<size_t>(cap - k));
    return status;
}

extern "C" int32_t adu_nvchr_embchartouni(AdfControlBlock *cb, DataValue *source, DataValue *target)
{
    unsigned char *src = nullptr;
    int32_t count = 0;
    bool varying = false;
    const int16_t tt = target->db_datatype;
    if (!native_text(source, &src, &count, &varying, true) ||
        (tt != ADU_DT_NCHAR && tt != ADU_DT_NVARCHAR))
        return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
    unsigned char *d = static_cast<unsigned char *>(target->db_data);
    // This form has four-byte units; an nvarchar target's text starts four bytes in, after its
    // count.
    unsigned char *out = tt == ADU_DT_NVARCHAR ? d + 4 : d;
    const int32_t whole =
        tt == ADU_DT_NVARCHAR ? (target->db_length - 4) / 4 : target->db_length / 4;
    if (whole < 0) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    // A fixed host variable ends in a zero unit: the text gets the units
    // before it, so a text that does not fit is reported, never cut short
    // by the terminator.
    const int32_t cap = tt == ADU_DT_NCHAR ? (whole > 0 ? whole - 1 : 0) : whole;
    const u_char *p = src;
    const u_char *end = src + count;
    int32_t n = 0;
    int32_t status = 0;
    // A UTF-8 source is converted to UCS-4 by the converter; other sources are decoded through the
    // installation map.
    if (utf8_data(source)) {
        ConversionBlock block;
        setup_block(cb, &block, nullptr);
        u_char *dst = out;
        const int32_t r = CM_UTF8_to_UCS4_LE(&block, 3, &p, end, &dst, out + 4 * cap);
        // n counts the whole four-byte units written.
        n = static_cast<int32_t>((dst - out) / 4);
        // Results 17, 20 and CM_RES_INVALID report the bytes where conversion stopped. Result 4
        // records E_ADF5010 directly. Any other result with source left over meets the truncation
        // policy.
        if (r == 17 || r == 20 || r == CM_RES_INVALID)
            status = aduucore::invalid_bytes(cb, p, end);
        else if (r == 4)
            status = aduErrorFcn(cb, E_ADF5010_UNI_TRUNC, kUnit, __LINE__, 0);
        else if (p < end)
            status = truncation(cb, E_ADF1082_STRING_TRUNCATED, src, count);
    } else {
        const CM_MAP_HEAD *h = static_cast<const CM_MAP_HEAD *>(install_map());
        if (!h || !h->cm_decoder) return aduErrorFcn(cb, E_ADF5017_NO_MAP, kUnit, __LINE__, 0);
        while (p < end && n < cap) {
            int32_t len = 0;
            // Same decoding as in adu_nvchr_chartouni, with each unit widened to four bytes.
            const uint16_t u = h->cm_decoder(reinterpret_cast<const CM_MAP *>(h), p, end, &len);
            if (len < 1) len = 1;
            if (u >= 0xFFFD) return record_param(cb, E_ADF5015_INVALID_BYTES, __LINE__, p, len);
            const uint32_t w = u;
            std::memcpy(out + 4 * n++, &w, 4);
            p += len;
        }
        // Here left-over text meets the policy even when it is blank, with the whole source as
        // parameter.
        if (p < end) status = truncation(cb, E_ADF1082_STRING_TRUNCATED, src, count);
    }
    // On a status, neither the terminator nor the count is written.
    if (status) return status;
    if (tt == ADU_DT_NCHAR) {
        // n ≤ cap = whole - 1, so the zero unit lands inside the target; a target without a whole
        // unit gets none.
        if (whole > 0) {
            const uint32_t zero = 0;
            std::memcpy(out + 4 * n, &zero, 4);
        }
    } else {
        // For nvarchar, the count of four-byte units goes in the two bytes at the start.
        set_count(target, n);
    }
    return 0;
}

extern "C" int32_t adu_nvchr_embunitochar(AdfControlBlock *cb, DataValue *source, DataValue *target)
{
    const UnicodeCollationTable *t = cb->unicode_collation;
    if (!t) return aduErrorFcn(cb, E_ADF5082_NO_UNICODE_TABLE, kUnit, __LINE__, 0);
    DataValue src = *source;
    // A negative type is the nullable form, taken with one byte less, as in native_text.
    if (src.db_datatype < 0) {
        src.db_datatype = static_cast<int16_t>(-src.db_datatype);
        src.db_length -= 1;
    }
    int32_t bytes = 0;
    char *addr = nullptr;
    if (src.db_datatype != ADU_DT_NCHAR && src.db_datatype != ADU_DT_NVARCHAR)
        return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
    // adu_lenaddr gives the text's byte length and address for either national type.
    int32_t status = adu_lenaddr(cb, &src, &bytes, &addr);
    if (status) return status;
    const uint16_t *u = reinterpret_cast<const uint16_t *>(addr);
    // An odd byte count drops the last byte.
    const int32_t n = bytes / 2;
    const int16_t tt = target->db_datatype;
    unsigned char *tb = nullptr;
    int32_t tcount = 0;
    bool tvarying = false;
    if (tt != ADU_DT_UTF8 && tt != ADU_DT_VARCHAR && tt != ADU_DT_TEXT && tt != ADU_DT_LONGTEXT &&
        tt != ADU_DT_CHAR && tt != ADU_DT_C)
        return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
    utf8_text(target, &tb, &tcount, &tvarying);
    // cap is the number of bytes the target holds.
    int32_t cap = tvarying ? target->db_length - 2 : target->db_length;
    if (cap < 0) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    // A host character variable ends in a NUL byte: the text gets the room
    // before it, so a text that does not fit goes through the truncation
    // policy instead of losing its last byte to the NUL unreported.
    const int32_t room = tvarying ? cap : (cap > 0 ? cap - 1 : 0);
    int32_t k = 0;
    // UTF-8 targets are converted by CM_UCS2_LE_to_UTF8; others are mapped unit by unit through
    // the installation map.
    if (tt == ADU_DT_UTF8 || utf8_data(target)) {
        ConversionBlock block;
        setup_block(cb, &block, nullptr);
        const u_char *p = reinterpret_cast<const u_char *>(u);
        const u_char *end = p + 2 * n;
        u_char *dst = tb;
        const int32_t r = CM_UCS2_LE_to_UTF8(&block, 3, &p, end, &dst, tb + room);
        k = static_cast<int32_t>(dst - tb);
        // rest is the unconverted units, possibly at an odd address; all_blank16 reads them
        // byte-wise.
        const uint16_t *rest = reinterpret_cast<const uint16_t *>(p);
        if (result_full(r)) {
            status = truncation(cb, E_ADF5010_UNI_TRUNC, p, static_cast<int32_t>(end - p));
            // Under the warn policy, a non-blank rest raises both counts once more, on top of
            // those truncation raised.
            if (!status && cb->string_truncation == ADF_TRUNC_WARN && !all_blank16(rest, u + n)) {
                ++cb->warning_count;
                ++cb->char_trunc_count;
            }
        } else if (p < end && !all_blank16(rest, u + n)) {
            status = truncation(cb, E_ADF1082_STRING_TRUNCATED, u, 2 * n);
        }
    } else {
        const CM_MAP_HEAD *h = static_cast<const CM_MAP_HEAD *>(install_map());
        if (!h) return aduErrorFcn(cb, E_ADF5017_NO_MAP, kUnit, __LINE__, 0);
        // map_units gets room, so the NUL byte's place stays free.
        status = map_units(cb, t, h, u, u + n, tb, room, &k);
    }
    // A varying target gets the count; a fixed one gets the NUL at tb[k], where k ≤ room = cap -
    // 1.
    if (tvarying)
        set_count(target, k);
    else if (cap > 0)
        tb[k] = 0;
    return status;
}

extern "C" int32_t adu_nvchr_strutf8conv(AdfControlBlock *cb, DataValue *source, DataValue *target)
{
    const int16_t s = source->db_datatype;
    const int16_t tt = target->db_datatype;
    // ADU_DT_48 counts as UTF-8 on either side.
    const bool from_utf8 = s == ADU_DT_UTF8 || s == ADU_DT_48;
    const bool to_utf8 = tt == ADU_DT_UTF8 || tt == ADU_DT_48;
    auto plain = [](int16_t x) {
        return x == ADU_DT_CHAR || x == ADU_DT_VARCHAR || x == ADU_DT_C || x == ADU_DT_TEXT;
    };
    // direction 1 is UTF-8 to a plain type; direction 2 is a plain type to UTF-8.
    int32_t direction = 0;
    if (from_utf8 && plain(tt))
        direction = 1;
    else if (to_utf8 && plain(s))
        direction = 2;
    // Any other pair of types is left alone: the return is 0 and the target is untouched.
    if (!direction) return 0;
    unsigned char *src = nullptr, *tb = nullptr;
    int32_t count = 0, tcount = 0;
    bool varying = false, tvarying = false;
    if (!utf8_text(source, &src, &count, &varying) || count < 0 ||
        (varying && 2 + count > source->db_length) || !utf8_text(target, &tb, &tcount, &tvarying))
        return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
    const int32_t cap = tvarying ? target->db_length - 2 : target->db_length;
    if (cap < 0) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    // same means the plain side is itself UTF-8 data, so the text goes UTF-8 to UTF-8 without a
    // map.
    const bool same = direction == 1 ? utf8_data(target) : utf8_data(source);
    void *map = nullptr;
    if (!same) {
        map = install_map();
        if (!map) {
            // A missing map is set up by adg_init_unimap and then looked up again.
            adg_init_unimap();
            map = install_map();
        }
        if (!map) return aduErrorFcn(cb, E_ADF5017_NO_MAP, kUnit, __LINE__, 0);
    }
    ConversionBlock block;
    setup_block(cb, &block, map);
    // A fixed target adds flag 0x20, as in adu_nvchr_toutf8.
    if (!tvarying) block.cv_flags |= 0x20;
    CM_CONVERTER conv = same ? CM_UTF8_to_UTF8 : direction == 1 ? CM_UTF8_to_nat : CM_nat_to_UTF8;
    const u_char *p = src;
    const u_char *end = src + count;
    u_char *dst = tb;
    const int32_t r = conv(&block, 3, &p, end, &dst, tb + cap);
    // The varying count is written before the result is judged, so a target stopped by the policy
    // still holds what was converted.
    if (tvarying) set_count(target, static_cast<int32_t>(dst - tb));
    // truncation's status becomes the result: under warn or ignore, the conversion ends with what
    // fit.
    if (result_full(r))
        return truncation(cb, E_ADF5010_UNI_TRUNC, p, static_cast<int32_t>(end - p));
    // Results 9 and 25 flag substitution and count a warning; result 17 only counts a warning.
    if (r == 9 || r == 25) {
        cb->status_flags |= ADF_STATUS_SUBSTITUTED;
        ++cb->warning_count;
    } else if (r == 17) {
        ++cb->warning_count;
    } else if (r == 0 || r == 8 || r == 24) {
        cb->status_flags |= ADF_STATUS_SUBSTITUTED;
        if (direction == 1) {
            uint32_t cp = 0;
            const u_char *q = p;
            u_char *c = reinterpret_cast<u_char *>(&cp);
            // A mode 0 call that decodes the one code point at p into cp; results 1 and 2 with
            // bytes consumed count as a decoded code point.
            const int32_t d = CM_UTF8_to_UCS4_LE(&block, 0, &q, end, &c, c + 4);
            if ((d == 1 || d == 2) && q > p)
                return aduErrorFcn(cb, E_ADF5016_UNMAPPED, kUnit, __LINE__, 2, 4, &cp);
        }
        return aduucore::invalid_bytes(cb, p, end);
    } else if (r == CM_RES_INVALID && direction == 1) {
        return aduucore::invalid_bytes(cb, p, end);
    }
    return 0;
}

// ---- Case mapping ---------------------------------------------------------

extern "C" int32_t ad0_nvchr_casemap(AdfControlBlock *cb, DataValue *source, DataValue *target,
                                     int32_t mode)
{
    // Reads the source one composed unit at a time and writes each unit's case mapping: mode 1
    // upper, mode 2 lower, mode 3 title at word starts and lower elsewhere. In the decomposed form
    // it then normalises the result into the target.
    uint16_t *src = nullptr;
    int32_t n = 0;
    if (!national_units(source, &src, &n) || n < 0 ||
        (source->db_datatype == ADU_DT_NVARCHAR && 2 + 2 * n > source->db_length))
        return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
    // The count is read back as an unsigned 16-bit value; after the check above it is unchanged.
    if (source->db_datatype == ADU_DT_NVARCHAR) n = static_cast<uint16_t>(n);
    const UnicodeCollationTable *t = cb->unicode_collation;
    if (!t) return aduErrorFcn(cb, E_ADF5012_NO_TABLE_COLL, kUnit, __LINE__, 0);
    const bool varying = target->db_datatype == ADU_DT_NVARCHAR;
    unsigned char *d = static_cast<unsigned char *>(target->db_data);
    unsigned char *out = varying ? d + 2 : d;
    // cap is the number of units the target holds.
    const int32_t cap = varying ? (target->db_length - 2) / 2 : target->db_length / 2;
    if (cap < 0) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    // Any nonzero normal_form counts as composed here, unlike adu_unorm, which tests for 1.
    const bool nfc = cb->normal_form != 0;
    // A value may lie at any address: units at an odd one are read from an
    // aligned copy, and every unit is written byte-wise.
    Temp in;
    // adu_get_1_nfc reads the units directly, so a source at an odd address is read from an
    // aligned copy in `in`.
    if (n > 0 && (reinterpret_cast<uintptr_t>(src) & 1) != 0) {
        const int32_t status = in.make(cb, *source, 2 * n, ADU_DT_NCHAR);
        if (status) return status;
        std::memcpy(in.dv.db_data, src, 2 * static_cast<size_t>(n));
        src = static_cast<uint16_t *>(in.dv.db_data);
    }
    // In the decomposed form the units are written to a work area first.
    Temp tmp;
    unsigned char *w = out;
    if (!nfc) {
        // The work area has the target's size and type; units are written from the start of its
        // data, without a count.
        const int32_t status = tmp.make(cb, *target, target->db_length, target->db_datatype);
        if (status) return status;
        w = static_cast<unsigned char *>(tmp.dv.db_data);
    }
    int32_t k = 0;
    // Writes unit k byte-wise at w and counts it; the callers keep k < cap.
    auto put = [&w, &k](uint16_t u) {
        std::memcpy(w + 2 * static_cast<size_t>(k), &u, 2);
        ++k;
    };
    // prev holds the boundary flags of the last character that counts for title case; starting as
    // a newline, the first character is judged as if it followed a line break.
    uint32_t prev = ADU_UC_WB_NEWLINE;
    // While word_start is set, the next character with a case mapping takes its title mapping.
    bool word_start = true;
    // final_sigma is set whenever a lower mapping is used; a following unmapped character keeps it
    // only if that character is case-ignorable.
    bool final_sigma = false;
    const uint16_t *p = src;
    const uint16_t *end = src + n;
    // Output stops at cap units, and the rest of the source is not read.
    while (p < end && k < cap) {
        // adu_get_1_nfc reads one composed unit, so case maps apply to composed characters.
        const uint16_t c = adu_get_1_nfc(t, &p, end);
        const uint32_t f = t->entries[c].uc_flags;
        // Only title mode tracks word boundaries. Each rule below pairs the previous character's
        // flags with this one's, and the first rule that matches keeps, sets or clears word_start.
        if (mode == 3) {
            uint32_t f2 = f;
            // Carriage return and line feed count as newlines for these rules.
            if (c == 0x000D || c == 0x000A) f2 |= ADU_UC_WB_NEWLINE;
            // This pair leaves word_start as it was.
            if ((prev & 0x24000) && (f2 & 0x200)) {
            } else if (prev & 0x40000) {
                word_start = true;
            } else if ((prev & 0x200) && (f2 & 0x24200)) {
                word_start = false;
            } else if ((prev & 0xA4000) && (f2 & 0x200)) {
                word_start = false;
            } else if ((prev & 0x2000) && (f2 & 0x2000)) {
                word_start = false;
            } else if ((prev & 0x82A00) && (f2 & 0x800)) {
                word_start = false;
            } else if ((prev & 0x800) && (f2 & 0x82200)) {
                word_start = false;
            } else if (f2 & 0x1400) {
                f2 = prev;
            } else {
                // No rule matched, so a new word starts here.
                word_start = true;
            }
            prev = f2;
        }
        // Characters without a case mapping are written as they are.
        const CaseMappingData *m = (f & ADU_UC_CASEMAP) ? t->entries[c].uc_casemap : nullptr;
        if (!m) {
            put(c);
            if (final_sigma) final_sigma = (f & ADU_UC_CASE_IGNORABLE) != 0;
            continue;
        }
        // cm_units holds the lower, title and upper mappings one after another, and the three
        // counts give their lengths.
        const uint16_t *units = m->cm_units;
        int32_t len = 0;
        // Mode 1 takes the upper sequence, which follows the lower and title ones.
        if (mode == 1) {
            units += m->cm_lower_count + m->cm_title_count;
            len = m->cm_upper_count;
        } else if (mode == 3 && word_start) {
            units += m->cm_lower_count;
            len = m->cm_title_count;
            word_start = false;
        } else {
            len = m->cm_lower_count;
            final_sigma = true;
        }
        // A mapping longer than the room left is cut at cap.
        for (int32_t i = 0; i < len && k < cap; ++i) {
            uint16_t u = units[i];
            // Capital sigma U+03A3 being lowered. final_sigma was set just before, so every
            // lowered capital sigma gets the look-ahead. It becomes U+03C2, unless a character
            // with a case mapping follows after only case-ignorable ones, in which case it becomes
            // U+03C3. Lowering "ΟΔΟΣ" ends in U+03C2; lowering "ΣΑ" starts with U+03C3.
            if (i == 0 && c == 0x03A3 && final_sigma) {
                u = 0x03C2;
                // The look-ahead reads with its own pointer, so the main loop's position is not
                // advanced.
                const uint16_t *q = p;
                while (q < end) {
                    const uint16_t x = adu_get_1_nfc(t, &q, end);
                    const uint32_t xf = t->entries[x].uc_flags;
                    if (xf & ADU_UC_CASEMAP) {
                        u = 0x03C3;
                        break;
                    }
                    if (!(xf & ADU_UC_CASE_IGNORABLE)) break;
                }
                // Cleared once the sigma is decided.
                final_sigma = false;
            }
            put(u);
        }
    }
    // Composed form: the units are already in the target.
    if (nfc) {
        if (varying) {
            set_count(target, k);
        } else {
            while (k < cap) put(0x0020);
        }
        return 0;
    }
    // Decomposed form: move the units into a value of the target's form
    // and normalise that back into the target.
    Temp norm;
    // norm has the target's type and size. adu_moveunistring gives it the k units, and adu_unorm
    // normalises them into the target under the session's form and truncation policy.
    int32_t status = norm.make(cb, *target, target->db_length, target->db_datatype);
    if (status) return status;
    status = adu_moveunistring(cb, reinterpret_cast<const uint16_t *>(w), k, &norm.dv);
    if (status) return status;
    // A target at an even address is written directly.
    if ((reinterpret_cast<uintptr_t>(target->db_data) & 1) == 0)
        return adu_unorm(cb, &norm.dv, target);
    // A target at an odd address gets the normal form through an aligned
    // value of its own form, copied whole (also what a failure left).
    Temp aligned;
    status = aligned.make(cb, *target, target->db_length, target->db_datatype);
    if (status) return status;
    // Copying in first means that whatever adu_unorm leaves unwritten still holds the target's own
    // bytes when the value is copied back.
    std::memcpy(aligned.dv.db_data, target->db_data, static_cast<size_t>(target->db_length));
    status = adu_unorm(cb, &norm.dv, &aligned.dv);
    std::memcpy(target->db_data, aligned.dv.db_data, static_cast<size_t>(target->db_length));
    return status;
}

extern "C" int32_t adu_nvchr_toupper(AdfControlBlock *cb, DataValue *source, DataValue *target)
{
    // Mode 1: each character's upper mapping.
    return ad0_nvchr_casemap(cb, source, target, 1);
}

extern "C" int32_t adu_nvchr_tolower(AdfControlBlock *cb, DataValue *source, DataValue *target)
{
    // Mode 2: lower mappings, with the final-sigma rule.
    return ad0_nvchr_casemap(cb, source, target, 2);
}

extern "C" int32_t adu_nvchr_totitle(AdfControlBlock *cb, DataValue *source, DataValue *target)
{
    // Mode 3: title mappings at word starts, lower mappings elsewhere.
    return ad0_nvchr_casemap(cb, source, target, 3);
}
