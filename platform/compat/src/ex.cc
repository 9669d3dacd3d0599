// Exception frames: a stack of frames per thread; EXsignal offers an
// exception to their handlers from the innermost outwards.
#include <csetjmp>
#include <cstdarg>

#include "ex.h"
#include "tr.h"

namespace {
thread_local EX_CONTEXT *ex_top = nullptr;
}

extern "C" STATUS EXsetup(EX_HANDLER handler, EX_CONTEXT *frame)
{
    if (!handler || !frame) return E_EX_BAD_ARG;
    frame->ex_handler = handler;
    frame->ex_prev = ex_top;
    frame->ex_busy = 0;
    frame->ex_code = 0;
    frame->ex_args = EX_ARGS{};
    ex_top = frame;
    return OK;
}

extern "C" STATUS EXdelete(void)
{
    if (!ex_top) return E_EX_NO_FRAME;
    ex_top = ex_top->ex_prev;
    return OK;
}

extern "C" int32_t EXsignal(int32_t code, int32_t count, ...)
{
    EX_ARGS args{};
    args.exarg_num = code;
    if (count < 0) count = 0;
    if (count > EX_MAX_ARGS) count = EX_MAX_ARGS;
    args.exarg_count = count;
    va_list ap;
    va_start(ap, count);
    for (int32_t i = 0; i < count; ++i) args.exarg_array[i] = va_arg(ap, intptr_t);
    va_end(ap);

    for (EX_CONTEXT *f = ex_top; f; f = f->ex_prev) {
        if (f->ex_busy) continue;
        f->ex_busy = 1;
        int32_t answer = f->ex_handler(&args);
        f->ex_busy = 0;
        if (answer == EXCONTINUES) return EXCONTINUES;
        if (answer == EXDECLARE) {
            // Frames set up inside f belong to code that longjmp abandons.
            ex_top = f;
            f->ex_code = code;
            f->ex_args = args;
            longjmp(f->ex_jmpbuf, 1);
        }
    }
    TRdisplay("EXsignal: exception 0x%x not caught by any handler\n", code);
    return EXNOT_CAUGHT;
}
