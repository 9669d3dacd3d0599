#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tr.h"

namespace {

void capture(void *ctx, const char *text, size_t n)
{
    static_cast<std::string *>(ctx)->append(text, n);
}

class Trace : public ::testing::Test {
protected:
    void SetUp() override { TRset_sink(capture, &out_); }
    void TearDown() override { TRset_sink(nullptr, nullptr); }
    std::string out_;
};

TEST_F(Trace, PrintfDirectives)
{
    TRdisplay("a %d %5s|%-3s|%02x %llu %c %u %ld %.2f %%\n", -7, "ab", "z", 10,
              18446744073709551615ull, 'q', 4000000000u, -5L, 1.005);
    EXPECT_EQ(out_, "a -7    ab|z  |0a 18446744073709551615 q 4000000000 -5 1.00 %\n");
}

TEST_F(Trace, Extensions)
{
    struct Case {
        std::string got, want;
    };
    auto run = [&](auto... args) {
        out_.clear();
        TRdisplay(args...);
        return out_;
    };
    Case cases[] = {
        // %t: a length and a text that need not end with a NUL.
        {run("op %t'\n", 3, "abcdef"), "op abc'\n"},
        // %.#s: the precision comes from an argument.
        {run("[%.#s]\n", 2, "xyz"), "[xy]\n"},
        // %< shows the previous argument again.
        {run("id (%d./%<%x)\n", 255), "id (255./ff)\n"},
        {run("%d./%<%x and %d\n", -1, 7), "-1./ffffffff and 7\n"},
        {run("%s%s\n", "a", static_cast<const char *>(nullptr)), "a(null)\n"},
    };
    for (const Case &c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(Trace, LongTextIsCutNotOverrun)
{
    std::string big(10000, 'x');
    TRdisplay("%s and more\n", big.c_str());
    EXPECT_EQ(out_.size(), 4095u);
    EXPECT_EQ(out_, std::string(4095, 'x'));
}

// Without a sink the trace reaches standard error only when tracing is on
// (QX_TRACE; the command's tests run it both ways).
TEST(TraceOff, NothingReachesStandardErrorWithoutTracing)
{
    const char *on = std::getenv("QX_TRACE");
    if (on != nullptr && on[0] != '\0' && std::string(on) != "0")
        GTEST_SKIP() << "tracing is on in this environment";
    testing::internal::CaptureStderr();
    TRdisplay("PMload: %s line %d: expected name = value\n", "f", 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
