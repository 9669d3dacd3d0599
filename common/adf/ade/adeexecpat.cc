// The pattern-matching instances performed by the interpreter: like and
// not like set the condition; patcomp compiles a pattern text into a
// pattern value; substringlike takes the substring a SIMILAR pattern marks.
// Each uses the pattern flags and escape that ADE_PATTERN_ESCAPE left
// pending and, once it succeeded, clears them for the next pattern
// instruction; a failing call ends the run and leaves them.
#include <cstdint>

#include "ade.h"
#include "adeint.h"
#include "adf.h"
#include "adupat.h"

namespace {

bool ok_or_warn(int32_t st) { return st == STATUS_OK || st == STATUS_WARN; }

bool like(int32_t id)
{
    switch (id) {
        case 246:
        case 247:
        case 248:
        case 249:
        case 998:
        case 1000:
        case 1376:
        case 1378: return true;
        default: return false;
    }
}

}  // namespace

extern "C" int32_t ade_exec_pattern(AdeRun *run, AdeStep *step)
{
    AdfControlBlock *cb = run->cb;
    const int32_t id = step->opcode;
    const int32_t needed = id == 1576 || id == 1577 ? 3 : 2;
    if (step->count < needed) return ade_internal(cb, "adex nops", __LINE__);
    DataValue v[3];
    for (int32_t i = 0; i < needed; ++i) ad0_opr2dv(&step->ops[i], step->addr[i], &v[i]);
    DataValue *escape = run->has_escape ? &run->escape : nullptr;
    const uint32_t flags = run->pat_flags;

    int32_t st;
    switch (id) {
        case 1392:
        case 1393: st = adu_like_comp(cb, &v[1], &v[0], escape, flags); break;
        case 1394: st = adu_like_comp_uni(cb, &v[1], &v[0], escape, flags); break;
        case 1576:
        case 1577: st = adu_substringlike_all(cb, &v[1], &v[2], escape, flags, &v[0]); break;
        default: {
            int32_t r = 0;
            st = adu_like_all(cb, &v[0], &v[1], escape, flags, &r);
            if (ok_or_warn(st))
                run->condition =
                    like(id) ? (r == 0 ? ADE_TRUE : ADE_FALSE) : (r != 0 ? ADE_TRUE : ADE_FALSE);
            break;
        }
    }
    if (!ok_or_warn(st)) return st;
    run->pat_flags = 0;
    run->has_escape = 0;
    return st;
}
