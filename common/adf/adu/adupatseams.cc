// Routines of later pattern families that this family calls.  Until each
// lands, its weak stand-in here says so on the trace; delete each one
// together with the unit that defines the routine for real.

#include "adupat.h"
#include "adupatbld.h"
#include "tr.h"

extern "C" __attribute__((weak)) void adu_pat_dot(const char *file_name, SEA_CTX *, PAT_CTX *)
{
    TRdisplay("adu_pat_dot: graph dump not available (%s)\n",
              file_name ? file_name : "seapatctx.dot");
}

extern "C" __attribute__((weak)) const uint8_t *trace_op(const uint8_t *insn, int32_t)
{
    TRdisplay("trace_op: instruction disassembly not available\n");
    uint8_t *p = const_cast<uint8_t *>(insn);
    adu_pat_decode(&p, nullptr, nullptr, nullptr, nullptr, nullptr);
    return p;
}

// The byte-collation and collation-element machines: until they land, a
// search of those kinds records the internal error with the machine's name.
extern "C" __attribute__((weak)) int32_t adu_pat_execute_col(SEA_CTX *, PatternDataArea *area,
                                                             int32_t *)
{
    return aduErrorFcn(area->adf_cb, E_AD9998_PAT_BAD_CODE, "common/adf/adu/adupatseams", __LINE__,
                       2, 0, "adu_pat_execute_col");
}

extern "C" __attribute__((weak)) int32_t adu_pat_execute_uniCE(SEA_CTX *, PatternDataArea *area,
                                                               int32_t *)
{
    return aduErrorFcn(area->adf_cb, E_AD9998_PAT_BAD_CODE, "common/adf/adu/adupatseams", __LINE__,
                       2, 0, "adu_pat_execute_uniCE");
}
