// The run loop shared by the pattern machines, as a template over the
// machine.  A machine supplies:
//   int32_t fetch(SEA_CTX *)  makes the next data segment current (seg_start,
//                             seg_end, SEA_FIRST_SEG, SEA_LAST_SEG); status;
//   PatOutcome run(SEA_CTX *, PAT_CTX *, int32_t *value)
//                             runs one context until it matches, fails (with
//                             *value) or stalls (registers saved).
// The loop schedules the contexts: pending last in, first out, stalled first
// in, first out; a match ends the search at once.  The search also ends, not
// matched, once its step budget is spent (SEA_TOO_COMPLEX is then set), or
// after the context that found the search too complex.
#ifndef ADUPATRUN_H_INCLUDED
#define ADUPATRUN_H_INCLUDED

#include "adupat.h"

// requeued: the machine has put the context back into pending itself.
enum class PatOutcome { match, fail, stall, requeued };

// Fetches the next instruction of a context: its opcode becomes the state;
// the end of the alternative's code reads as PAT_FINAL.
inline void adu_pat_fetch(PAT_CTX *ctx)
{
    if (ctx->pc < ctx->code_end)
        ctx->state = *ctx->pc++;
    else
        ctx->state = PAT_FINAL;
}

template <class Machine> int32_t adu_pat_run(SEA_CTX *sea, Machine &machine, int32_t *result)
{
    *result = 1;
    for (;;) {
        if (sea->stalled.head == nullptr) return 0;
        // stalled joins pending in its order (pending is empty here).
        sea->stalled.tail->next = sea->pending.head;
        if (sea->pending.head == nullptr) sea->pending.tail = sea->stalled.tail;
        sea->pending.head = sea->stalled.head;
        sea->stalled = PatCtxList{};
        for (PAT_CTX *c = sea->pending.head; c != nullptr; c = c->next) c->pos = nullptr;

        const int32_t status = machine.fetch(sea);
        if (status != 0) return status;
        if (sea->seg_end > sea->seg_start)
            sea->bytes_seen += static_cast<uint64_t>(sea->seg_end - sea->seg_start);

        while (PAT_CTX *ctx = adu_pat_take(&sea->pending)) {
            if (!adu_pat_step(sea)) {
                adu_pat_push(&sea->pending, ctx);
                return 0;
            }
            if (ctx->pos == nullptr) ctx->pos = sea->seg_start;
            if (ctx->state == PAT_ST_FRESH) ctx->state = PAT_ST_READY;
            int32_t value = 1;
            const PatOutcome out =
                ctx->state > PAT_ST_LAST_CONT ? PatOutcome::fail : machine.run(sea, ctx, &value);
            switch (out) {
                case PatOutcome::match:
                    *result = 0;
                    if (ctx->mark_begin) {
                        sea->mark_begin = ctx->mark_begin;
                        sea->mark_end = ctx->mark_end;
                    }
                    adu_pat_push(&sea->pending, ctx);
                    return 0;
                case PatOutcome::fail:
                    *result = value;
                    adu_pat_push(&sea->free_list, ctx);
                    break;
                case PatOutcome::stall: adu_pat_append(&sea->stalled, ctx); break;
                case PatOutcome::requeued: break;
            }
            if (adu_pat_steps_spent(sea)) sea->flags |= SEA_TOO_COMPLEX;
            // Once the search is too complex (a context refused or the step
            // budget spent) its outcome is settled: the entry reports
            // 0x21026 whatever the result, so the rest is not run.
            if (sea->flags & SEA_TOO_COMPLEX) return 0;
        }
        if (sea->flags & SEA_LAST_SEG) {
            // Nothing may stall at the last segment; a machine that left a
            // context there has nothing more to wait for.
            while (PAT_CTX *ctx = adu_pat_take(&sea->stalled)) adu_pat_push(&sea->free_list, ctx);
            return 0;
        }
    }
}

#endif
