// Legacy LIKE over Unicode collation elements: both sides are turned into
// element strings and walked together.  The only choice, a '%' try, is a
// frame on a heap stack; once the rest after a '%' has failed from every
// later position, earlier '%' cannot succeed either and the answer is -1.
#include <vector>

#include "adf.h"
#include "adupat.h"
#include "aduquel.h"
#include "adustr.h"
#include "aduucol.h"
#include "me.h"

namespace {

// Unit name passed to aduErrorFcn with every error raised here.
constexpr char kUnit[] = "common/adf/adu/aduulike";
// Error code returned for any marker or unit sequence the matcher does not expect.
constexpr int32_t kBadUnit = 0x29999;

// The start of the next character (a unit above 0xFFFC).
const uint16_t *next_char(const uint16_t *p, const uint16_t *end)
{
    // Steps past the unit at p first, so a start unit at p itself does not stop the scan. For
    // [FFFF, 41, 42, FFFF, 43] starting at index 0, the result is index 3; with no later start
    // unit, the result is end.
    ++p;
    while (p < end && *p < 0xFFFD) ++p;
    return p;
}

// Raises code with this unit's name and the caller's line, and returns aduErrorFcn's status so
// callers can return it directly.
int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

}  // namespace

// Compares one character of each string, that is, the units up to its next start unit (above
// 0xFFFC). A start unit at index 0 belongs to the character; only later ones end it. A shorter
// prefix ranks lower: a=[FFFF,10,20] against b=[FFFF,10] ends b at i=2 and returns 1. Callers use
// only the sign or zero.
extern "C" int32_t ad0_lkcomp(const uint16_t *a, const uint16_t *a_end, const uint16_t *b,
                              const uint16_t *b_end)
{
    for (ptrdiff_t i = 0;; ++i) {
        const bool a_done = a + i >= a_end || (i > 0 && a[i] > 0xFFFC);
        const bool b_done = b + i >= b_end || (i > 0 && b[i] > 0xFFFC);
        if (a_done && b_done) return 0;
        if (a_done) return -1;
        if (b_done) return 1;
        // The difference is taken in int32_t, so units up to 0xFFFF give a correct sign.
        if (a[i] != b[i]) return static_cast<int32_t>(a[i]) - static_cast<int32_t>(b[i]);
    }
}

extern "C" int32_t ad0_ulike(AdfControlBlock *cb, const uint16_t *d, const uint16_t *d_end,
                             const uint16_t *p, const uint16_t *p_end, int32_t *result)
{
    struct Frame {
        const uint16_t *pat, *dat;
    };
    // Each frame holds the pattern position just after a try marker and the data position that try
    // last started from.
    std::vector<Frame> stack;
    int32_t r = 0;
    for (;;) {
        bool done = false;
        while (!done) {
            // The pattern is used up, so the match succeeds only if the data is used up too;
            // otherwise r is 1.
            if (p >= p_end) {
                r = d >= d_end ? 0 : 1;
                break;
            }
            const uint16_t u = *p;
            const uint16_t *lit = nullptr;
            if (u == 0xFFFF) {
                lit = p;
            } else if (u == 0xFFFE) {
                // A missing next unit reads as 0, which falls through to the escape error below.
                const uint16_t v = p + 1 < p_end ? p[1] : 0;
                if (v == 0x5D) return fail(cb, E_ADF1015_PAT_BAD_SET, __LINE__);
                // An escaped literal is compared from its 0xFFFF unit, leaving the 0xFFFE prefix
                // out.
                if (v == 0xFFFF) {
                    lit = p + 1;
                } else if (v == 0x5B) {
                    // A set: D is the data character here, consumed only
                    // when the set matches.
                    p += 2;
                    // A member is held in prev until the next token shows whether it starts a
                    // range. kAfterRange forbids a second dash chained onto a finished range.
                    enum { kStart, kAfterMember, kAfterDash, kAfterRange } state = kStart;
                    const uint16_t *prev = nullptr;
                    // With no data left, the set cannot match, but it is still parsed to its end
                    // so its syntax errors are reported.
                    const bool has_d = d < d_end;
                    // empty marks a set closed right after it opened; such a set is skipped
                    // without consuming data.
                    bool matched = false, finish = false, empty = false;
                    while (!finish) {
                        if (p >= p_end) return fail(cb, E_ADF1015_PAT_BAD_SET, __LINE__);
                        enum { kMember, kDash, kEnd } tok = kMember;
                        const uint16_t *t = p;
                        if (*p == 0xFFFF) {
                            p = next_char(p, p_end);
                        } else if (*p == 0xFFFE) {
                            if (p + 1 >= p_end) return fail(cb, E_ADF1015_PAT_BAD_SET, __LINE__);
                            // An escaped member is held from its 0xFFFF unit, as outside a set.
                            if (p[1] == 0xFFFF) {
                                t = p + 1;
                                p = next_char(p + 1, p_end);
                            } else if (p[1] == 0x5D) {
                                tok = kEnd;
                                p += 2;
                            } else if (p[1] == 0x5B) {
                                return fail(cb, E_ADF1016_PAT_SET_SPECIAL, __LINE__);
                            } else {
                                return fail(cb, E_ADF1018_PAT_LIKE_ESC, __LINE__);
                            }
                        } else if (*p == 0xFFFD) {
                            if (p + 1 >= p_end) return fail(cb, E_ADF1015_PAT_BAD_SET, __LINE__);
                            const uint16_t c = p[1];
                            if (c == 0x25 || c == 0x01 || c == 0x5F || c == 0x02)
                                return fail(cb, E_ADF1016_PAT_SET_SPECIAL, __LINE__);
                            if (c != 0x2D) return fail(cb, kBadUnit, __LINE__);
                            tok = kDash;
                            t = p + 1;  // held by its code unit: equals no character
                            p += 2;
                        } else {
                            return fail(cb, kBadUnit, __LINE__);
                        }
                        switch (state) {
                            case kStart:
                                if (tok == kEnd) {
                                    finish = empty = true;
                                } else {
                                    prev = t;
                                    state = kAfterMember;
                                }
                                break;
                            case kAfterMember:
                                if (tok == kDash) {
                                    state = kAfterDash;
                                    break;
                                }
                                // prev is tested only now, since a dash would have made it a range
                                // start. ad0_lkcomp stops at prev's next start unit, so p_end is
                                // only an outer bound.
                                if (has_d && ad0_lkcomp(d, d_end, prev, p_end) == 0) matched = true;
                                if (tok == kEnd)
                                    finish = true;
                                else
                                    prev = t;
                                break;
                            case kAfterDash:
                                if (tok != kMember)
                                    return fail(cb, E_ADF1015_PAT_BAD_SET, __LINE__);
                                // A range whose end ranks below its start is a set error.
                                if (ad0_lkcomp(t, p_end, prev, p_end) < 0)
                                    return fail(cb, E_ADF1015_PAT_BAD_SET, __LINE__);
                                // Both ends of the range are inclusive.
                                if (has_d && ad0_lkcomp(d, d_end, prev, p_end) >= 0 &&
                                    ad0_lkcomp(d, d_end, t, p_end) <= 0)
                                    matched = true;
                                state = kAfterRange;
                                break;
                            case kAfterRange:
                                if (tok == kDash) return fail(cb, E_ADF1015_PAT_BAD_SET, __LINE__);
                                if (tok == kEnd) {
                                    finish = true;
                                } else {
                                    prev = t;
                                    state = kAfterMember;
                                }
                                break;
                        }
                    }
                    // The empty set leaves d unchanged, and the walk goes on from the unit after
                    // the closing token.
                    if (empty) continue;
                    if (!matched) {
                        r = -1;
                        break;
                    }
                    // A matching set consumes exactly one data character.
                    d = next_char(d, d_end);
                    continue;
                } else {
                    return fail(cb, E_ADF1018_PAT_LIKE_ESC, __LINE__);
                }
            } else if (u == 0xFFFD) {
                if (p + 1 >= p_end) return fail(cb, kBadUnit, __LINE__);
                const uint16_t c = p[1];
                if (c == 0x25 || c == 0x01) {
                    // When the try marker ends the pattern, it matches all remaining data, so r is
                    // 0 at once and no frame is pushed.
                    p += 2;
                    if (p >= p_end) {
                        r = 0;
                        break;
                    }
                    // The first attempt lets the try cover zero characters; backtracking later
                    // widens it one character at a time.
                    stack.push_back(Frame{p, d});
                    continue;
                }
                if (c == 0x5F || c == 0x02) {
                    // This marker consumes exactly one data character of any kind, so it needs one
                    // left.
                    if (d >= d_end) {
                        r = -1;
                        break;
                    }
                    d = next_char(d, d_end);
                    p += 2;
                    continue;
                }
                if (c == 0x2D) {
                    if (d >= d_end) {
                        r = -1;
                        break;
                    }
                    // Outside a set, this marker matches only a data character that carries the
                    // same marker and the same following element.
                    if (*d != 0xFFFD) {
                        // The result is nonzero because *d differs from 0xFFFD, and its sign
                        // follows the unit order.
                        r = static_cast<int32_t>(*d) - 0xFFFD;
                        break;
                    }
                    // Both compares start at the unit after the marker. Index 0 never ends a
                    // character in ad0_lkcomp, so the marker pair is compared as one character.
                    if (int32_t x = ad0_lkcomp(d + 1, d_end, p + 1, p_end); x != 0) {
                        r = x;
                        break;
                    }
                    d = next_char(d, d_end);
                    p += 2;
                    continue;
                }
                return fail(cb, kBadUnit, __LINE__);
            } else {
                return fail(cb, kBadUnit, __LINE__);
            }
            // An ordinary character, escaped or not.
            if (d >= d_end) {
                r = -1;
                break;
            }
            // The whole data character must equal the literal; a nonzero result keeps the order's
            // sign.
            if (int32_t x = ad0_lkcomp(d, d_end, lit, p_end); x != 0) {
                r = x;
                break;
            }
            d = next_char(d, d_end);
            // The pattern advances from lit, so an escaped literal's 0xFFFE prefix is passed over
            // as well.
            p = next_char(lit, p_end);
        }
        // r is either a success or a failure with no try left to widen, and it is reported as the
        // result.
        if (r == 0 || stack.empty()) {
            *result = r;
            return STATUS_OK;
        }
        // Only the newest frame is retried, and it is not popped. Older frames are never widened,
        // because they could only succeed through this later try.
        Frame &f = stack.back();
        // The newest try has run out of data positions, so no earlier try can succeed either.
        if (f.dat >= d_end) {
            *result = -1;
            return STATUS_OK;
        }
        // The try is widened by one data character, and the pattern is rerun from just after its
        // marker.
        f.dat = next_char(f.dat, d_end);
        d = f.dat;
        p = f.pat;
    }
}

// The element strings of data and pattern under a collation, and the
// match.  Shared by adu_ulike and the UTF-8 entry.
extern "C" int32_t adu_ulike_units(AdfControlBlock *cb, const uint16_t *d, const uint16_t *d_end,
                                   const uint16_t *p, const uint16_t *p_end, uint16_t escape,
                                   int32_t collation, int32_t *result)
{
    // Both lists start in local buffers. When adu_umakelist leaves a pointer elsewhere, that block
    // is released with MEfree below.
    uint16_t dbuf[ADU_CE_BUFFER], pbuf[ADU_CE_BUFFER];
    uint16_t *dl = dbuf, *pl = pbuf;
    uint16_t *dl_end = nullptr, *pl_end = nullptr;
    // Lists of any length, bounded by their ends: a long value has more
    // elements than a u16 count holds.
    int32_t s = adu_umakelist(cb, d, d_end, nullptr, ADU_ULIST_TEXT, collation, &dl, &dl_end);
    // The pattern list is built only after the data list succeeds. An escape of 0 is passed as
    // null, meaning no escape.
    if (s == STATUS_OK)
        s = adu_umakelist(cb, p, p_end, escape != 0 ? &escape : nullptr, ADU_ULIST_LIKE, collation,
                          &pl, &pl_end);
    // Each list's first unit is skipped, and the matching starts at dl + 1 and pl + 1.
    if (s == STATUS_OK) s = ad0_ulike(cb, dl + 1, dl_end, pl + 1, pl_end, result);
    // Both lists are released whatever the status, including after a failed build.
    if (dl != dbuf && dl != nullptr) MEfree(dl);
    if (pl != pbuf && pl != nullptr) MEfree(pl);
    return s;
}

extern "C" int32_t adu_ulike(AdfControlBlock *cb, DataValue *data, DataValue *pattern,
                             const uint16_t *escape, int32_t *result)
{
    int32_t dn = 0, pn = 0;
    char *da = nullptr, *pa = nullptr;
    // The lengths come back in bytes, so they are halved into 16-bit unit counts below; an odd
    // final byte is dropped.
    int32_t s = adu_lenaddr(cb, data, &dn, &da);
    if (s == STATUS_OK) s = adu_lenaddr(cb, pattern, &pn, &pa);
    if (s != STATUS_OK) return s;
    const auto *d = reinterpret_cast<const uint16_t *>(da);
    const auto *p = reinterpret_cast<const uint16_t *>(pa);
    // A null escape pointer becomes 0, meaning no escape. The data value's collation governs both
    // sides.
    return adu_ulike_units(cb, d, d + dn / 2, p, p + pn / 2, escape != nullptr ? *escape : 0,
                           data->db_collation, result);
}
