// QUEL comparison over Unicode collation elements: the second string may
// hold the pattern codes.  Iterative: an any-string try and the extra try
// of an optional set are frames on a heap stack.  When the rest after an
// any-string has failed from every later position and no optional set is
// pending, the earlier any-strings fail too; a step budget bounds the rest.
#include <vector>

#include "adf.h"
#include "adupat.h"
#include "aduquel.h"
#include "adustr.h"
#include "aduucol.h"
#include "me.h"

namespace {

// Decides how a string of collation elements compares with a QUEL pattern string, and supplies the
// element comparison and blank test the matching uses. A character is a run of units opened by a
// 0xFFFF or 0xFFFD marker, and next_char steps over one such run. ad0_uquel and adu_ulexcomp build
// the blank form when blanks are ignored, then call uquel_run. uquel_run walks the pattern from
// left to right and, on a mismatch, resumes from the newest saved frame. The outcome goes to
// *result as zero for a match or as a signed ordering, while the return value carries the status.
constexpr char kUnit[] = "common/adf/adu/aduuquel";
constexpr int32_t kBadUnit = 0x29999;

// A unit that opens a character is either marker value; every other unit continues the current
// character.
bool starts(uint16_t u) { return u == 0xFFFD || u == 0xFFFF; }

// The first unit is skipped unconditionally, so p moves on even when it already points at a
// marker. It then stops at the next opener, or returns end when none follows.
const uint16_t *next_char(const uint16_t *p, const uint16_t *end)
{
    ++p;
    while (p < end && !starts(*p)) ++p;
    return p;
}

int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

}  // namespace

// Compares one character of a with one of b unit by unit, stopping at either side's next opener or
// end; a character that ends first orders lower. Index 0 is never taken as an end, so the openers
// themselves are compared: a 0xFFFF-led character against a 0xFFFD-led one gives +2.
extern "C" int32_t ad0_uquel_comp(const uint16_t *a, const uint16_t *a_end, const uint16_t *b,
                                  const uint16_t *b_end)
{
    for (ptrdiff_t i = 0;; ++i) {
        const bool a_done = a + i >= a_end || (i > 0 && starts(a[i]));
        const bool b_done = b + i >= b_end || (i > 0 && starts(b[i]));
        if (a_done && b_done) return 0;
        if (a_done) return -1;
        if (b_done) return 1;
        if (a[i] != b[i]) return static_cast<int32_t>(a[i]) - static_cast<int32_t>(b[i]);
    }
}

// Gives 1 when the character at c has only zero units after its opener, or when its units after
// the opener, at most five, equal the fixed table from its start. An empty range gives 0.
extern "C" int32_t ad0_uquel_isblank(const uint16_t *c, const uint16_t *end)
{
    if (c >= end) return 0;
    static const uint16_t blank[] = {0x0209, 0x0020, 0x0002, 0x0020, 0x0000};
    const uint16_t *e = next_char(c, end);
    // n counts the units between the opener and the next character.
    const ptrdiff_t n = e - (c + 1);
    bool zeros = true, like_blank = n <= 5;
    for (ptrdiff_t i = 0; i < n; ++i) {
        if (c[1 + i] != 0) zeros = false;
        if (i < 5 && c[1 + i] != blank[i]) like_blank = false;
    }
    return zeros || like_blank ? 1 : 0;
}

namespace {

// The elements of U+0020 under a collation (after its marker), so that a
// table whose blank differs from the fixed form is still recognised.
struct Blank {
    uint16_t units[8];
    int32_t n = -1;  // -1: unknown
    // Asks adu_umakeqpat for the list of a single U+0020. The list is kept only when its first
    // unit, a count that includes the opener, is 1..9 and the character opens with 0xFFFF, so n
    // ends up 0..8 and fits units. Without a collation table, or on any other outcome, n stays -1
    // and only the fixed test applies.
    void make(AdfControlBlock *cb, int32_t collation)
    {
        if (cb->unicode_collation == nullptr) return;
        const uint16_t sp = 0x0020;
        uint16_t buf[ADU_CE_BUFFER];
        uint16_t *l = buf;
        if (adu_umakeqpat(cb, &sp, &sp + 1, nullptr, &l, collation) == STATUS_OK && l != nullptr &&
            l[0] >= 1 && l[0] <= 9 && l[1] == 0xFFFF) {
            n = l[0] - 1;
            for (int32_t i = 0; i < n; ++i) units[i] = l[2 + i];
        }
        // When l no longer points at buf it is a separate allocation and is released here; the
        // stack buffer is never freed.
        if (l != buf && l != nullptr) MEfree(l);
    }
    // True for the fixed blank forms, or when the units after the opener equal the collation's
    // blank exactly, in both count and value.
    bool is(const uint16_t *c, const uint16_t *end) const
    {
        if (ad0_uquel_isblank(c, end)) return true;
        if (n < 0 || c >= end) return false;
        const uint16_t *e = next_char(c, end);
        if (e - (c + 1) != n) return false;
        for (int32_t i = 0; i < n; ++i)
            if (c[1 + i] != units[i]) return false;
        return true;
    }
};

// An inner loop advances until it reaches a decision r or an error. r is 0 for a match, negative
// when a is short or lower, and positive when a is longer or higher. The outer loop then returns,
// or restores a and b from the newest frame and runs the inner loop again. With ign set, blanks
// are skipped on both sides before each step, but only 0xFFFF-led ones in b.
int32_t uquel_run(AdfControlBlock *cb, const uint16_t *a, const uint16_t *a_end, const uint16_t *b,
                  const uint16_t *b_end, int32_t *result, int32_t ign, const Blank &blank)
{
    // An any-string frame holds the pattern after it and the a position being tried. An
    // optional-set frame holds the pattern after the set, the a position to take if the set
    // matched, and whether it did.
    struct Frame {
        bool optional;
        const uint16_t *pat, *dat;
        const uint16_t *after;  // optional set: a after its character
        bool matched;
    };
    std::vector<Frame> stack;
    // Tells the backtracker whether any optional frame lies on the stack, which decides if all
    // any-string frames may be dropped at once.
    int32_t optional_frames = 0;
    // The budget grows with both lengths: 10 and 20 units give 10000000 + 1000*30*2 = 10060000.
    // Each inner-loop step spends one, and running out fails with a complexity error.
    int64_t budget = 10000000 + 1000 * ((a_end - a) + (b_end - b)) * 2;
    int32_t r = 0;
    for (;;) {
        int32_t error = 0;
        for (;;) {
            if (--budget < 0) return fail(cb, E_ADF1026_PAT_TOO_COMPLEX, __LINE__);
            if (ign) {
                while (b < b_end && *b == 0xFFFF && blank.is(b, b_end)) b = next_char(b, b_end);
                while (a < a_end && blank.is(a, a_end)) a = next_char(a, a_end);
            }
            // The pattern is exhausted: this is a match only if a is exhausted too; otherwise a is
            // longer and orders higher.
            if (b >= b_end) {
                r = a >= a_end ? 0 : 1;
                break;
            }
            // A literal character must equal a's current character exactly, and the first
            // difference becomes r.
            if (*b == 0xFFFF) {
                if (a >= a_end) {
                    r = -1;
                    break;
                }
                if (int32_t x = ad0_uquel_comp(a, a_end, b, b_end); x != 0) {
                    r = x;
                    break;
                }
                a = next_char(a, a_end);
                b = next_char(b, b_end);
                continue;
            }
            // Anything not led by 0xFFFF must be a two-unit 0xFFFD code; a trailing lone 0xFFFD is
            // malformed.
            if (*b != 0xFFFD || b + 1 >= b_end) {
                error = fail(cb, kBadUnit, __LINE__);
                break;
            }
            const uint16_t code = b[1];
            // An any-string at the end of the pattern matches whatever is left of a. Otherwise a
            // frame tries it first as empty, and backtracking widens it one character at a time.
            if (code == 0x01) {
                b += 2;
                if (b >= b_end) {
                    r = 0;
                    break;
                }
                stack.push_back(Frame{false, b, a, nullptr, false});
                continue;
            }
            // Consumes exactly one character of a, whatever it is, and fails low when a is already
            // empty.
            if (code == 0x02) {
                if (a >= a_end) {
                    r = -1;
                    break;
                }
                a = next_char(a, a_end);
                b += 2;
                continue;
            }
            // A set end with no set start is a set error.
            if (code == 0x04) {
                error = fail(cb, E_ADF1015_PAT_BAD_SET, __LINE__);
                break;
            }
            // Matches only an a character spelled like this code: opened by 0xFFFD and followed by
            // the same units as b up to b's next opener. b then skips the two-unit code.
            if (code == 0x2D) {
                if (a >= a_end) {
                    r = -1;
                    break;
                }
                if (*a != 0xFFFD) {
                    // An a character not opened by 0xFFFD orders by how far its opener is from
                    // 0xFFFD.
                    r = static_cast<int32_t>(*a) - 0xFFFD;
                    break;
                }
                if (int32_t x = ad0_uquel_comp(a + 1, a_end, b + 1, b_end); x != 0) {
                    r = x;
                    break;
                }
                a = next_char(a, a_end);
                b += 2;
                continue;
            }
            if (code != 0x03) {
                error = fail(cb, kBadUnit, __LINE__);
                break;
            }
            // A set; D is a's character, consumed only when the set matches.
            b += 2;
            // A small state machine reads members, dash-joined ranges and the closing code. Each
            // member is compared with a's character D as it is settled, so the whole set is always
            // read to its end before deciding.
            enum { kStart, kAfterMember, kAfterDash, kAfterRange } state = kStart;
            const uint16_t *prev = nullptr;
            // With a exhausted no member can match, but the set is still parsed so that b lands
            // after it.
            const bool has_d = a < a_end;
            bool matched = false, optional = false, member_in_after = false;
            bool finish = false, empty = false, ranged_end = false;
            while (!finish && error == 0) {
                if (b >= b_end) {
                    error = fail(cb, E_ADF1015_PAT_BAD_SET, __LINE__);
                    break;
                }
                enum { kMember, kDash, kEnd } tok = kMember;
                // t marks where the token's text starts; for a dash it is the dash code itself.
                const uint16_t *t = b;
                if (*b == 0xFFFF) {
                    b = next_char(b, b_end);
                } else if (*b == 0xFFFD && b + 1 < b_end) {
                    const uint16_t c = b[1];
                    if (c == 0x2D) {
                        tok = kDash;
                        t = b + 1;
                    } else if (c == 0x04) {
                        tok = kEnd;
                    } else if (c >= 0x01 && c <= 0x03) {
                        error = fail(cb, E_ADF1016_PAT_SET_SPECIAL, __LINE__);
                        break;
                    } else {
                        error = fail(cb, kBadUnit, __LINE__);
                        break;
                    }
                    b += 2;
                } else {
                    error = fail(cb, kBadUnit, __LINE__);
                    break;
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
                    // A member waits in prev until the next token shows whether it starts a range;
                    // a following member or the set end settles it as a single member.
                    case kAfterMember:
                        if (tok == kDash) {
                            state = kAfterDash;
                        } else if (tok == kEnd) {
                            finish = true;
                        } else if (ign && blank.is(t, b_end)) {
                            if (member_in_after) optional = true;
                        } else {
                            if (has_d && ad0_uquel_comp(a, a_end, prev, b_end) == 0) matched = true;
                            prev = t;
                            member_in_after = true;
                        }
                        break;
                    case kAfterDash:
                        if (tok != kMember) {
                            error = fail(cb, E_ADF1015_PAT_BAD_SET, __LINE__);
                            break;
                        }
                        // A range whose upper end sorts below its lower end is a set error,
                        // whether or not a has a character.
                        if (ad0_uquel_comp(t, b_end, prev, b_end) < 0) {
                            error = fail(cb, E_ADF1015_PAT_BAD_SET, __LINE__);
                            break;
                        }
                        // D is in the range when it sorts between prev and t, both inclusive.
                        if (has_d && ad0_uquel_comp(a, a_end, prev, b_end) >= 0 &&
                            ad0_uquel_comp(a, a_end, t, b_end) <= 0)
                            matched = true;
                        state = kAfterRange;
                        break;
                    // After a range a dash is an error, and a member starts a new pending member.
                    case kAfterRange:
                        if (tok == kDash) {
                            error = fail(cb, E_ADF1015_PAT_BAD_SET, __LINE__);
                        } else if (tok == kEnd) {
                            finish = ranged_end = true;
                        } else {
                            prev = t;
                            state = kAfterMember;
                        }
                        break;
                }
            }
            if (error != 0) break;
            // An empty set consumes nothing from a and the pattern goes on.
            if (empty) continue;
            // The last pending member is settled here unless the set closed right after a range.
            if (!ranged_end && has_d && ad0_uquel_comp(a, a_end, prev, b_end) == 0) matched = true;
            // Where a resumes if the set consumes its character; with a exhausted it stays at
            // a_end.
            const uint16_t *after = has_d ? next_char(a, a_end) : a;
            // An optional set is first tried as consuming nothing, and its frame records whether D
            // matched for the consuming try. When only blanks follow in the pattern no frame is
            // pushed, and the set must match D.
            if (!ranged_end && optional) {
                const uint16_t *rest = b;
                while (rest < b_end && *rest == 0xFFFF && blank.is(rest, b_end))
                    rest = next_char(rest, b_end);
                if (rest < b_end) {
                    // Tried without consuming a's character first.
                    stack.push_back(Frame{true, b, a, after, matched});
                    ++optional_frames;
                    b = rest;
                    continue;
                }
            }
            // An unmatched set fails low, whether from a miss or from an exhausted a.
            if (!matched) {
                r = -1;
                break;
            }
            a = after;
        }
        if (error != 0) {
            // An error inside an optional try is dropped with the try.
            while (!stack.empty() && !stack.back().optional) stack.pop_back();
            if (stack.empty()) return error;
            // The dropped try then counts as a plain failure, and backtracking goes on.
            r = -1;
        }
        // A full match ends the search at once, even with frames still on the stack.
        if (r == 0) {
            *result = 0;
            return STATUS_OK;
        }
        bool resumed = false;
        // An any-string frame widens by one character and retries the pattern after it. An
        // optional frame is popped and retries the set as consuming D, but only if D matched.
        while (!resumed && !stack.empty()) {
            Frame &f = stack.back();
            if (!f.optional) {
                if (f.dat < a_end) {
                    f.dat = next_char(f.dat, a_end);
                    a = f.dat;
                    b = f.pat;
                    resumed = true;
                } else if (optional_frames == 0) {
                    stack.clear();
                    r = -1;
                } else {
                    // Only this frame is dropped, so the optional frame beneath it can still be
                    // taken.
                    stack.pop_back();
                    r = -1;
                }
            } else {
                const Frame g = f;
                stack.pop_back();
                --optional_frames;
                if (g.matched) {
                    a = g.after;
                    b = g.pat;
                    resumed = true;
                } else {
                    r = -1;
                }
            }
        }
        // No frame is left to resume, so the last decision is reported.
        if (!resumed) {
            *result = r;
            return STATUS_OK;
        }
    }
}

}  // namespace

// Entry point for lists that are already built; the blank form comes from the Unicode collation,
// and only when blanks are ignored.
extern "C" int32_t ad0_uquel(AdfControlBlock *cb, const uint16_t *a, const uint16_t *a_end,
                             const uint16_t *b, const uint16_t *b_end, int32_t *result, int32_t ign)
{
    Blank blank;
    if (ign) blank.make(cb, ADU_COLL_UNICODE);
    return uquel_run(cb, a, a_end, b, b_end, result, ign, blank);
}

// Compares two data values by QUEL rules. Each value is turned into a collation list under the
// first value's collation, and the second value's list serves as the pattern.
extern "C" int32_t adu_ulexcomp(AdfControlBlock *cb, DataValue *first, DataValue *second,
                                int32_t *result, int32_t ign)
{
    int32_t n1 = 0, n2 = 0;
    char *a1 = nullptr, *a2 = nullptr;
    int32_t s = adu_lenaddr(cb, first, &n1, &a1);
    if (s == STATUS_OK) s = adu_lenaddr(cb, second, &n2, &a2);
    if (s != STATUS_OK) return s;
    const auto *f = reinterpret_cast<const uint16_t *>(a1);
    const auto *g = reinterpret_cast<const uint16_t *>(a2);
    // Byte lengths are halved into UTF-16 units, and an odd last byte is dropped.
    const uint16_t *fe = f + n1 / 2, *ge = g + n2 / 2;
    // For this type, trailing U+0020 units are trimmed so that padding does not affect the match.
    if (adf_base_type(first->db_datatype) == ADU_DT_NCHAR)
        while (fe > f && fe[-1] == 0x0020) --fe;
    if (adf_base_type(second->db_datatype) == ADU_DT_NCHAR)
        while (ge > g && ge[-1] == 0x0020) --ge;
    // Either list may come back in its own allocation instead of the stack buffer. Such
    // allocations are freed at the end on every path, including failure.
    uint16_t fbuf[ADU_CE_BUFFER], gbuf[ADU_CE_BUFFER];
    uint16_t *fl = fbuf, *gl = gbuf;
    uint16_t *fl_end = nullptr, *gl_end = nullptr;
    s = adu_umakelist(cb, f, fe, nullptr, ADU_ULIST_QUEL, first->db_collation, &fl, &fl_end);
    if (s == STATUS_OK)
        s = adu_umakelist(cb, g, ge, nullptr, ADU_ULIST_QUEL, first->db_collation, &gl, &gl_end);
    if (s == STATUS_OK) {
        Blank blank;
        if (ign) blank.make(cb, first->db_collation);
        // Each list is entered one unit in, past its leading unit.
        s = uquel_run(cb, fl + 1, fl_end, gl + 1, gl_end, result, ign, blank);
    }
    if (fl != fbuf && fl != nullptr) MEfree(fl);
    if (gl != gbuf && gl != nullptr) MEfree(gl);
    return s;
}
