/*
 * ex.h - exception frames (one stack of frames per thread).
 *
 * Use:
 *     EX_CONTEXT frame;
 *     if (EXsetup(handler, &frame) != OK) ...;
 *     if (_setjmp(frame.ex_jmpbuf)) {        // came back through EXsignal
 *         EXdelete();
 *         ... recover; frame.ex_code is the exception ...
 *     }
 *     ... work that may raise EXsignal ...
 *     EXdelete();
 *
 * EXsignal(code, n, ...) offers the exception to the handlers from the
 * innermost frame outwards. A handler answers:
 *   EXDECLARE   - return to the point where its frame was set up (the
 *                 _setjmp above answers non-zero); frames set up inside it
 *                 are dropped, its own frame stays until EXdelete;
 *   EXCONTINUES - EXsignal returns EXCONTINUES to the raiser, which goes on;
 *   EXRESIGNAL  - (or any other value) offer it to the next outer frame.
 * A handler runs with its own frame marked busy: an exception raised inside
 * a handler goes to the frames outside it. When no frame takes the
 * exception, EXsignal writes a trace line and returns EXNOT_CAUGHT; the
 * raiser then stores its fallback value and goes on.
 * Code a longjmp crosses must hold nothing with a destructor.
 */
#ifndef KPLOAD_COMPAT_EX_H
#define KPLOAD_COMPAT_EX_H

#include <setjmp.h>

#include "compat_types.h"

/* Exceptions raised by arithmetic. */
#define EXMNYDIV 0x10A30  /* money division by zero */
#define EXDECOVF 0x10A41  /* decimal overflow */
#define EXDIVZERO 0x10A60 /* float division by zero, integer modulo by zero */
#define EXFLTOVF 0x10A61  /* float overflow */
#define EXINTOVF 0x10A64  /* integer overflow */

/* Handler answers and EXsignal results. */
#define EXRESIGNAL 0x10A01   /* pass to the next outer frame */
#define EXCONTINUES 0x10A02  /* let the raiser go on */
#define EXNOT_CAUGHT 0x10A03 /* EXsignal: no frame took the exception */
#define EXDECLARE 0x10AFF    /* return to the frame's set-up point */

/* Statuses. */
#define E_EX_BAD_ARG 0x10A04  /* EXsetup without handler or frame */
#define E_EX_NO_FRAME 0x10A05 /* EXdelete with no frame */

#define EX_MAX_ARGS 8

typedef struct EX_ARGS {
    int32_t exarg_num;                 /* the exception code */
    int32_t exarg_count;               /* number of arguments used (at most 8) */
    intptr_t exarg_array[EX_MAX_ARGS]; /* the raiser's arguments */
} EX_ARGS;

typedef int32_t (*EX_HANDLER)(EX_ARGS *args);

typedef struct EX_CONTEXT {
    jmp_buf ex_jmpbuf; /* set by the caller with _setjmp */
    EX_HANDLER ex_handler;
    struct EX_CONTEXT *ex_prev; /* next outer frame */
    int32_t ex_busy;            /* its handler is running */
    int32_t ex_code;            /* the exception that came back to this frame */
    EX_ARGS ex_args;            /* and its arguments */
} EX_CONTEXT;

COMPAT_BEGIN_DECLS

/* Pushes frame with handler on this thread's stack. */
STATUS EXsetup(EX_HANDLER handler, EX_CONTEXT *frame);

/* Pops the innermost frame of this thread. */
STATUS EXdelete(void);

/* Raises code with count arguments (intptr_t-sized: ints or pointers). */
int32_t EXsignal(int32_t code, int32_t count, ...);

COMPAT_END_DECLS

#endif
