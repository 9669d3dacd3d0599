// The search state and its matching contexts: preparing a search, the
// context lists, allocation under the complexity limit and the step budget,
// the three forking operations, the begin- and end-of-data tests, and the
// set-up and release of a search's contexts.

#include <atomic>
#include <cstring>
#include <initializer_list>

#include "adgstartup.h"
#include "adupat.h"
#include "me.h"

namespace {

// The step budget of a search is step_base plus step_per_byte times the bytes it has seen, so the
// budget grows as more data arrives. Both are atomics so that adu_pat_test_step_limit can change
// them while searches run; readers use relaxed loads.
std::atomic<uint64_t> step_base{ADU_PAT_STEP_BASE};
std::atomic<uint64_t> step_per_byte{ADU_PAT_STEP_PER_BYTE};

// Returns the i-th 16-bit word of the compiled pattern, which starts at byte 2*i. It copies with
// memcpy, so the pattern needs no particular alignment; the word is read in host byte order.
uint16_t word(const CompiledPattern *p, int32_t i)
{
    uint16_t w;
    std::memcpy(&w, reinterpret_cast<const uint8_t *>(p) + 2 * static_cast<size_t>(i), 2);
    return w;
}

// Tells whether ctx is one of the search's own embedded contexts, so that release frees only heap
// contexts. The count is clamped to SEA_EMBEDDED, and the test covers the address range of that
// many array slots.
bool embedded(const SEA_CTX *sea, const PAT_CTX *ctx)
{
    const auto at = reinterpret_cast<uintptr_t>(ctx);
    const auto first = reinterpret_cast<uintptr_t>(&sea->embedded[0]);
    const uint32_t n = sea->n_embedded < SEA_EMBEDDED ? sea->n_embedded : SEA_EMBEDDED;
    return at >= first && at < first + n * sizeof(PAT_CTX);
}

// Tail kind of the instruction a context will fetch next.
int32_t next_tail(const PAT_CTX *ctx)
{
    // A context with no code, at its end, or looking at a byte beyond the opcode table yields
    // PAT_KIND_NONE rather than indexing the table.
    if (ctx->pc == nullptr || ctx->pc >= ctx->code_end || *ctx->pc > PAT_LAST_OPCODE)
        return PAT_KIND_NONE;
    return ad_pat_opcodes[*ctx->pc].tail_kind;
}

// Raises the process-wide high-water mark to count unless it is higher.
void raise_max(int32_t count)
{
    // compare_exchange_weak reloads seen when it fails. The loop therefore ends once this store
    // succeeds or once another thread has stored a value that is not lower than count.
    int32_t seen = ADU_pat_cmplx_max.load(std::memory_order_relaxed);
    while (seen < count &&
           !ADU_pat_cmplx_max.compare_exchange_weak(seen, count, std::memory_order_relaxed)) {}
}

// For example, with a base of 1000 and 10 per byte, a search that has seen 50 bytes may take 1500
// steps. The run loop adds each segment's length to bytes_seen before running contexts on it.
uint64_t step_limit(const SEA_CTX *sea)
{
    return step_base.load(std::memory_order_relaxed) +
           step_per_byte.load(std::memory_order_relaxed) * sea->bytes_seen;
}

}  // namespace

// Pushes at the head, last in, first out. Pending uses this, so a context forked just now runs
// next. The tail is set only when the list was empty, since otherwise it is unchanged.
extern "C" void adu_pat_push(PatCtxList *list, PAT_CTX *ctx)
{
    ctx->next = list->head;
    list->head = ctx;
    if (list->tail == nullptr) list->tail = ctx;
}

// Adds at the tail, first in, first out. The stalled list uses this, so contexts resume in the
// order they stalled.
extern "C" void adu_pat_append(PatCtxList *list, PAT_CTX *ctx)
{
    ctx->next = nullptr;
    if (list->tail)
        list->tail->next = ctx;
    else
        list->head = ctx;
    list->tail = ctx;
}

// Takes from the head. It clears tail when the list becomes empty and clears the taken context's
// link, so the context can go onto any list. An empty list yields nullptr.
extern "C" PAT_CTX *adu_pat_take(PatCtxList *list)
{
    PAT_CTX *ctx = list->head;
    if (ctx == nullptr) return nullptr;
    list->head = ctx->next;
    if (list->head == nullptr) list->tail = nullptr;
    ctx->next = nullptr;
    return ctx;
}

// Zeroes the whole search, then threads every embedded context onto the free list in array order.
// alloc_ctx and adu_patcomp_set_pats therefore use these before asking for heap memory. A call
// must come before any other use of sea.
extern "C" void adu_pat_sea_init(SEA_CTX *sea, CompiledPattern *pattern)
{
    std::memset(static_cast<void *>(sea), 0, sizeof *sea);
    sea->pattern = pattern;
    sea->n_embedded = SEA_EMBEDDED;
    for (auto &ctx : sea->embedded) adu_pat_append(&sea->free_list, &ctx);
}

// Passing zero for both values restores the built-in defaults. Any other pair replaces the budget
// for every later search in the process.
extern "C" void adu_pat_test_step_limit(uint64_t base, uint64_t per_byte)
{
    if (base == 0 && per_byte == 0) {
        base = ADU_PAT_STEP_BASE;
        per_byte = ADU_PAT_STEP_PER_BYTE;
    }
    step_base.store(base);
    step_per_byte.store(per_byte);
}

// Reports whether the budget is spent without charging a step. The run loop uses it after each
// context to decide whether to stop.
extern "C" int32_t adu_pat_steps_spent(const SEA_CTX *sea) { return sea->steps >= step_limit(sea); }

// Charges one step. When the budget is already spent, it marks the search too complex and returns
// 0 without counting.
extern "C" int32_t adu_pat_step(SEA_CTX *sea)
{
    if (sea->steps >= step_limit(sea)) {
        sea->flags |= SEA_TOO_COMPLEX;
        return 0;
    }
    ++sea->steps;
    return 1;
}

// Reuses a free context first, and that costs no complexity. Otherwise it counts a new context,
// raises the process-wide high-water mark, and compares against ADU_pat_cmplx_lim only when the
// count has reached that mark. Past the limit it writes a debug dump at most once per search,
// marks the search too complex and returns nullptr. current is used only by that dump. A failed
// heap request also returns nullptr, but without the flag.
extern "C" PAT_CTX *alloc_ctx(SEA_CTX *sea, PAT_CTX *current)
{
    if (PAT_CTX *ctx = adu_pat_take(&sea->free_list)) return ctx;
    const int32_t count = static_cast<int32_t>(++sea->cmplx_count);
    if (count >= ADU_pat_cmplx_max.load(std::memory_order_relaxed)) {
        raise_max(count);
        if (count > ADU_pat_cmplx_lim.load(std::memory_order_relaxed)) {
            if (ADU_pat_debug.load(std::memory_order_relaxed) != 0 && !sea->dumped) {
                sea->dumped = 1;
                adu_pat_dot("dmp.dot", sea, current);
            }
            sea->flags |= SEA_TOO_COMPLEX;
            return nullptr;
        }
    }
    STATUS status = OK;
    auto *ctx = static_cast<PAT_CTX *>(QXMEreqmem(0, sizeof(PAT_CTX), 0, &status));
    if (ctx == nullptr) return nullptr;
    ++sea->cmplx_count;
    return ctx;
}

// Splits c into two contexts, one of which continues at state. The copy d goes on pending's head,
// so it runs as soon as c stops. With a greedy c, when the next instruction's tail is not fixed, c
// takes state, d stays ready at the current instruction, and the result is 1. Otherwise d takes
// state and c carries on, and a greedy c is marked PAT_CTX_PEEK. The result is also 0 when the
// step or the allocation fails, and then no copy exists.
extern "C" int32_t FORK(SEA_CTX *sea, PAT_CTX *c, uint32_t state)
{
    if (!adu_pat_step(sea)) return 0;
    PAT_CTX *d = alloc_ctx(sea, c);
    if (d == nullptr) return 0;
    *d = *c;
    const bool greedy = (c->flags & PAT_CTX_GREEDY) != 0;
    if (greedy && next_tail(c) != PAT_TAIL_FIXED) {
        c->state = state;
        d->state = PAT_ST_READY;
        adu_pat_push(&sea->pending, d);
        return 1;
    }
    if (greedy) c->flags |= PAT_CTX_PEEK;
    d->state = state;
    adu_pat_push(&sea->pending, d);
    return 0;
}

// Like FORK, but the branch is a jump of offset bytes from pc back into a loop. The context that
// jumps starts a new pass, so its innermost repeat frame records here as the pass's start. When
// the greedy c jumps, the copy d leaves the loop and drops that frame. Otherwise d jumps and c
// leaves the loop.
extern "C" int32_t FORKB(SEA_CTX *sea, PAT_CTX *c, int32_t offset)
{
    if (!adu_pat_step(sea)) return 0;
    PAT_CTX *d = alloc_ctx(sea, c);
    if (d == nullptr) return 0;
    *d = *c;
    const bool greedy = (c->flags & PAT_CTX_GREEDY) != 0;
    // The context that goes back into the loop starts a new pass here.
    const int64_t here = adu_pat_data_offset(sea, c->pos);
    if (greedy && next_tail(c) != PAT_TAIL_FIXED) {
        c->pc += offset;
        c->state = PAT_ST_READY;
        // The frame index is checked against PAT_CTX_FRAMES before writing.
        if (c->sp > 0 && c->sp <= PAT_CTX_FRAMES) c->frames[c->sp - 1].start = here;
        if (d->sp > 0) d->sp -= 1;
        d->state = PAT_ST_READY;
        adu_pat_push(&sea->pending, d);
        return 1;
    }
    if (greedy) c->flags |= PAT_CTX_PEEK;
    d->pc += offset;
    d->state = PAT_ST_READY;
    if (d->sp > 0 && d->sp <= PAT_CTX_FRAMES) d->frames[d->sp - 1].start = here;
    adu_pat_push(&sea->pending, d);
    return 0;
}

// Walks count branch offsets that follow pc and makes one ready copy per branch. Each copy resumes
// just after its offset number, and c then moves on by that offset to the next entry. Because the
// copies are pushed on pending's head, the last branch made runs first. When a step or an
// allocation fails, the remaining branches are dropped.
extern "C" void FORKN(SEA_CTX *sea, PAT_CTX *c, int32_t count)
{
    for (int32_t k = 0; k < count; ++k) {
        if (!adu_pat_step(sea)) return;
        PAT_CTX *d = alloc_ctx(sea, c);
        if (d == nullptr) return;
        const uint8_t *p = c->pc + 1;  // the entry's opcode byte is not looked at
        int32_t offset = 0;
        adu_pat_num_read(&p, nullptr, &offset);
        c->pc = const_cast<uint8_t *>(p);
        *d = *c;
        d->state = PAT_ST_READY;
        adu_pat_push(&sea->pending, d);
        c->pc += offset;
    }
}

// Begin of data holds only at the start of the first segment. A position at the start of a later
// segment does not match.
extern "C" int32_t tstPAT_BOS(const SEA_CTX *sea, const PAT_CTX *ctx)
{
    return (sea->flags & SEA_FIRST_SEG) && ctx->pos == sea->seg_start;
}

// End of data holds only at the end of the last segment, so a context at the end of an earlier
// segment must stall for more data.
extern "C" int32_t tstPAT_EOS(const SEA_CTX *sea, const PAT_CTX *ctx)
{
    return (sea->flags & SEA_LAST_SEG) && ctx->pos == sea->seg_end;
}

// Makes one context per alternative of the compiled pattern. Word 0 is the pattern's total length
// in words, word 1 the number of alternatives, and the alternatives begin at word 4. Each
// alternative begins with its own length in words, counting that word. For example, with total 10
// and two alternatives of length 3, the code runs from byte 10 to 14 and from byte 16 to 20. A
// zero or overrunning length stops the walk early. The contexts go on stalled, which the run loop
// moves to pending in order. A failed allocation returns its status.
extern "C" int32_t adu_patcomp_set_pats(SEA_CTX *sea)
{
    const CompiledPattern *p = sea->pattern;
    if (p == nullptr) return 0;
    const int32_t total = word(p, 0);
    const int32_t nalts = word(p, 1);
    if (nalts == 0 || total <= 4) return 0;
    auto *base = reinterpret_cast<uint8_t *>(sea->pattern);
    int32_t i = 4;
    for (int32_t a = 0; a < nalts && i < total; ++a) {
        const int32_t len = word(p, i);
        if (len < 1 || len > total - i) break;
        PAT_CTX *ctx = adu_pat_take(&sea->free_list);
        if (ctx == nullptr) {
            STATUS status = OK;
            ctx = static_cast<PAT_CTX *>(QXMEreqmem(0, sizeof(PAT_CTX), 1, &status));
            if (ctx == nullptr) return status;
        }
        // Every register cleared, field by field: this runs for each value
        // searched, and a whole-record clear costs more than the fields.
        // A repeat frame is always written (when its repeat starts) before
        // it is read, so the frames are left as they are.
        ctx->next = nullptr;
        // pc skips the alternative's length word, and code_end is the byte after its last word.
        ctx->pc = base + 2 * static_cast<size_t>(i) + 2;
        ctx->code_end = base + 2 * static_cast<size_t>(i + len);
        ctx->pos = ctx->opnd = ctx->opnd_end = ctx->mark_begin = ctx->mark_end = nullptr;
        ctx->L = ctx->O = ctx->state = 0;
        ctx->flags = 0;
        ctx->sp = 0;
        ctx->N = ctx->M = 0;
        // Appending keeps the alternatives in pattern order when the run loop resumes the stalled
        // list.
        adu_pat_append(&sea->stalled, ctx);
        i += len;
    }
    return 0;
}

// Empties all three lists, freeing only heap contexts, then frees the class work area and the load
// and dump paths and nulls them. A second call therefore frees nothing twice. A null search is
// ignored.
extern "C" void adu_patcomp_free(SEA_CTX *sea)
{
    if (sea == nullptr) return;
    for (PatCtxList *list : {&sea->pending, &sea->stalled, &sea->free_list}) {
        while (PAT_CTX *ctx = adu_pat_take(list))
            if (!embedded(sea, ctx)) MEfree(ctx);
    }
    for (void **area : {&sea->class_work, reinterpret_cast<void **>(&sea->load_path),
                        reinterpret_cast<void **>(&sea->dump_path)}) {
        if (*area) MEfree(*area);
        *area = nullptr;
    }
}
