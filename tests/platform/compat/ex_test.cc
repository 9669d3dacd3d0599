/*
 * Exception frames form a per-thread stack: EXsetup pushes a handler with its EX_CONTEXT, EXsignal
 * offers a raised number to the handlers from the innermost frame outward, and EXdelete pops the
 * innermost frame. A handler returning EXDECLARE makes its frame catch, with control coming back
 * through that frame's _setjmp as a nonzero return. EXRESIGNAL passes the number to the next frame
 * out. EXCONTINUES ends the search and becomes EXsignal's return value. Every handler appends to
 * the shared calls log, so each test checks the order in which handlers ran.
 */
#include <gtest/gtest.h>

#include <setjmp.h>

#include <string>
#include <thread>
#include <vector>

#include "ex.h"
#include "tr.h"

namespace {

// Handler log shared by every handler in the file, in call order; SetUp empties it so each test
// sees only its own calls.
std::vector<std::string> calls;

// Records the raised number, then catches by returning EXDECLARE.
int32_t declare_handler(EX_ARGS *args)
{
    calls.push_back("declare:" + std::to_string(args->exarg_num));
    return EXDECLARE;
}
int32_t continue_handler(EX_ARGS *)
{
    calls.push_back("continue");
    return EXCONTINUES;
}
int32_t resignal_handler(EX_ARGS *)
{
    calls.push_back("resignal");
    return EXRESIGNAL;
}

class Exceptions : public ::testing::Test {
protected:
    void SetUp() override { calls.clear(); }
    void TearDown() override
    {
        // Pops frames until EXdelete stops returning OK, so frames pointing at this test's stack
        // contexts never reach the next test.
        while (EXdelete() == OK) {}
    }
};

TEST_F(Exceptions, InnermostDeclaringFrameCatches)
{
    EX_CONTEXT outer, inner;
    // volatile so the value written after a longjmp back into _setjmp is still read correctly.
    volatile int caught_at = 0;
    ASSERT_EQ(EXsetup(declare_handler, &outer), OK);
    if (_setjmp(outer.ex_jmpbuf)) {
        caught_at = 1;
    } else {
        ASSERT_EQ(EXsetup(declare_handler, &inner), OK);
        if (_setjmp(inner.ex_jmpbuf)) {
            caught_at = 2;
            EXPECT_EQ(inner.ex_code, EXINTOVF);
            EXPECT_EQ(inner.ex_args.exarg_count, 1);
            EXPECT_EQ(inner.ex_args.exarg_array[0], 42);
            // Only the inner frame is popped here by hand; the outer one stays pushed for the
            // second half of the test.
            EXPECT_EQ(EXdelete(), OK);  // the inner frame
        } else {
            EXsignal(EXINTOVF, 1, static_cast<intptr_t>(42));
            ADD_FAILURE() << "EXsignal returned";
        }
    }
    EXPECT_EQ(caught_at, 2);
    // Only the inner handler ran: once a frame declares, the frames outside it are not asked.
    EXPECT_EQ(calls, std::vector<std::string>{"declare:" + std::to_string(EXINTOVF)});
    // The outer frame is still there and now the innermost.
    calls.clear();
    volatile int again = 0;
    // Re-arms the outer frame's jump buffer so that its catch lands in this branch instead of the
    // first one.
    if (_setjmp(outer.ex_jmpbuf)) {
        again = 1;
    } else {
        EXsignal(EXFLTOVF, 0);
    }
    EXPECT_EQ(again, 1);
    EXPECT_EQ(EXdelete(), OK);
    // With both frames gone, another delete reports that no frame is left.
    EXPECT_EQ(EXdelete(), E_EX_NO_FRAME);
}

TEST_F(Exceptions, ContinueAndResignal)
{
    EX_CONTEXT outer, inner;
    ASSERT_EQ(EXsetup(continue_handler, &outer), OK);
    ASSERT_EQ(EXsetup(resignal_handler, &inner), OK);
    // The inner handler passes it on; the outer lets the raiser continue.
    EXPECT_EQ(EXsignal(EXMNYDIV, 0), EXCONTINUES);
    EXPECT_EQ(calls, (std::vector<std::string>{"resignal", "continue"}));
    // After removing both frames nothing catches it.
    EXPECT_EQ(EXdelete(), OK);
    EXPECT_EQ(EXdelete(), OK);
    std::string trace;
    // With no frame left, the uncaught signal is written to the trace sink, which here appends
    // into a local string.
    TRset_sink(
        [](void *ctx, const char *t, size_t n) { static_cast<std::string *>(ctx)->append(t, n); },
        &trace);
    calls.clear();
    EXPECT_EQ(EXsignal(EXDECOVF, 0), EXNOT_CAUGHT);
    // The sink is cleared before trace leaves scope, so later trace output has nowhere stale to
    // go.
    TRset_sink(nullptr, nullptr);
    EXPECT_TRUE(calls.empty());
    EXPECT_NE(trace.find("0x10a41"), std::string::npos) << trace;
}

// A frame whose code returned through longjmp abandons frames set up inside it.
TEST_F(Exceptions, DeclareDropsInnerFrames)
{
    EX_CONTEXT outer, inner;
    ASSERT_EQ(EXsetup(declare_handler, &outer), OK);
    // On the catch, _setjmp returns nonzero and control falls through to the checks below.
    if (_setjmp(outer.ex_jmpbuf) == 0) {
        ASSERT_EQ(EXsetup(resignal_handler, &inner), OK);
        EXsignal(EXDIVZERO, 0);
    }
    EXPECT_EQ(calls,
              (std::vector<std::string>{"resignal", "declare:" + std::to_string(EXDIVZERO)}));
    EXPECT_EQ(EXdelete(), OK);             // outer
    // The longjmp to the outer frame already dropped the inner frame, so only one delete succeeds.
    EXPECT_EQ(EXdelete(), E_EX_NO_FRAME);  // inner already gone
}

// A handler that raises again reaches only the frames outside its own.
int32_t raising_handler(EX_ARGS *)
{
    calls.push_back("raising");
    // This nested signal skips the handler's own frame and reaches only continue_handler; its
    // EXCONTINUES returns here, and then this handler continues the first signal.
    EXsignal(EXFLTOVF, 0);
    return EXCONTINUES;
}

TEST_F(Exceptions, SignalInsideHandlerGoesOutward)
{
    EX_CONTEXT outer, inner;
    ASSERT_EQ(EXsetup(continue_handler, &outer), OK);
    ASSERT_EQ(EXsetup(raising_handler, &inner), OK);
    EXPECT_EQ(EXsignal(EXINTOVF, 0), EXCONTINUES);
    EXPECT_EQ(calls, (std::vector<std::string>{"raising", "continue"}));
}

TEST_F(Exceptions, FramesArePerThread)
{
    EX_CONTEXT frame;
    ASSERT_EQ(EXsetup(continue_handler, &frame), OK);
    int32_t other = 0;
    std::string trace;
    TRset_sink(
        [](void *ctx, const char *t, size_t n) { static_cast<std::string *>(ctx)->append(t, n); },
        &trace);
    // The new thread has no frames of its own, so the signal there goes uncaught and this thread's
    // handler never runs.
    std::thread t([&] { other = EXsignal(EXINTOVF, 0); });
    t.join();
    TRset_sink(nullptr, nullptr);
    EXPECT_EQ(other, EXNOT_CAUGHT);
    EXPECT_TRUE(calls.empty());
    // A null handler is refused; the frame pushed above is left for TearDown to pop.
    EXPECT_EQ(EXsetup(nullptr, &frame), E_EX_BAD_ARG);
}

}  // namespace
