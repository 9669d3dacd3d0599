// Session constants and identities performed inline, through test hosts:
// the date host (pinned statement time and clock) for the constants, the
// session host (request table) for the identities.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "date_fixture.h"
#include "inline_step.h"
#include "session_host.h"

namespace {

using namespace inline_test;

// Builds an operand from a test value: its type, its first db_length bytes and its precision. It
// is never nullable, so the operand's width equals db_length.
Operand of(const date_test::Value &v)
{
    return raw_op(v.dv.db_datatype,
                  std::string(reinterpret_cast<const char *>(v.bytes.data()), v.dv.db_length),
                  false, v.dv.db_prec);
}

class SessionConstants : public date_test::DateTest {};

TEST_F(SessionConstants, SlotsAndTheClockBit)
{
    // One constant per case: the instruction id, the value shaping the result operand, the byte
    // offset read, the int32 expected there, and whether the clock flag must end up set.
    struct Case {
        int32_t id;
        date_test::Value v;
        int at;
        int32_t expect;
        bool clock_bit;  // slots 6 to 11 tell the host the clock was read
    } cases[] = {
        {194, date_test::integer(8), 0, static_cast<int32_t>(date_test::kPinnedBintim), false},
        {442, date_test::integer(4), 0, static_cast<int32_t>(date_test::kPinnedBintim), false},
        {197, date_test::integer(4, 55), 0, 0, false},
        {1233, date_test::Value(ADF_ANSIDATE, 4), 0, 2026 | (7 << 16) | (1 << 24), true},
        {1234, date_test::Value(ADF_TIME_W_TZ, 10, 9), 0, 43200, true},
        {1582, date_test::integer(8), 0, static_cast<int32_t>(date_test::kPinnedClock), true},
    };
    for (Case &c : cases) {
        // Cleared before each case, so a clock flag raised by an earlier case can neither satisfy
        // nor spoil this case's check.
        cb_.status_flags = 0;
        Operand r = of(c.v);
        const Outcome o = Instruction(&cb_, c.id, {&r}).arith();
        ASSERT_EQ(o.handled, 1) << c.id;
        ASSERT_EQ(o.status, 0) << c.id;
        int32_t got;
        // Copied out with memcpy because the operand bytes carry no int32 alignment. For id 1233
        // the expected value puts 2026 in the low 16 bits, 7 in the third byte and 1 in the top
        // byte.
        std::memcpy(&got, r.bytes.data() + c.at, 4);
        EXPECT_EQ(got, c.expect) << c.id;
        EXPECT_EQ((cb_.status_flags & ADF_STATUS_CLOCK_READ) != 0, c.clock_bit) << c.id;
    }
}

class SessionIdentities : public session_host::HostTest {};

TEST_F(SessionIdentities, AnswersAndVersionRestoresFlags)
{
    struct Case {
        int32_t id;
        uint8_t before, after;
        std::string text;
    } cases[] = {
        {211, 0x01, 0x05, "dbo"}, {618, 0x00, 0x04, "alice"},
        {596, 0x02, 0x06, ""},  // no such request: the empty answer
        {210, 0x05, 0x01, ""},  // _version: flags as before, clock bit off
        {210, 0x02, 0x02, ""},
    };
    for (const Case &c : cases) {
        cb_.status_flags = c.before;
        // A counted result of type 21 with 20 text bytes after its two-byte count, starting empty;
        // the step writes its answer and count here.
        Operand r = counted_op(21, "", 20);
        const Outcome o = Instruction(&cb_, c.id, {&r}).arith();
        ASSERT_EQ(o.status, 0) << c.id << " " << message();
        uint16_t n;
        // The count gives how many text bytes follow. The answer is cut to that length and then
        // stripped of trailing blanks, so a padded answer still matches.
        std::memcpy(&n, r.bytes.data(), 2);
        std::string got(reinterpret_cast<const char *>(r.bytes.data()) + 2, n);
        while (!got.empty() && got.back() == ' ') got.pop_back();
        EXPECT_EQ(got, c.text) << c.id;
        // The flags are compared whole. Ids 211, 618 and 596 add 0x04 to what was there (0x01
        // becomes 0x05). Id 210 clears 0x04 and keeps the rest (0x05 becomes 0x01, 0x02 stays
        // 0x02).
        EXPECT_EQ(cb_.status_flags, c.after) << c.id;
    }
}

}  // namespace
