// Stand-ins for the interpreter's steps that other units perform: each
// records the internal error 0x29998 with its name until its unit is built.
#include <cstdint>

#include "adeint.h"

extern "C" __attribute__((weak)) int32_t ade_exec_arith(AdeRun *run, AdeStep *)
{
    return ade_internal(run->cb, "ade_exec_arith", __LINE__);
}

extern "C" __attribute__((weak)) int32_t ade_exec_date_avg(AdeRun *run, AdeStep *)
{
    return ade_internal(run->cb, "ade_exec_date_avg", __LINE__);
}
