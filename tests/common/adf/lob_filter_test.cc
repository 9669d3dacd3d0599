// The long-value work area, the segment filter and the delete, through the
// test large-object service.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adferr.h"
#include "adulob.h"
#include "lob_host.h"
#include "string_fixture.h"

namespace {

using namespace adu_test;
using lob_host::Failure;
using lob_host::Service;

// A work area aligned for the header.
struct WorkArea {
    // uint64_t words give the header 8-byte alignment; the size is rounded up to whole words, e.g.
    // 932 becomes 117 words (936 bytes), while db_length keeps the exact 932.
    std::vector<uint64_t> words;
    DataValue dv{};
    explicit WorkArea(int32_t size) : words(static_cast<size_t>(size + 7) / 8, 0)
    {
        dv.db_data = words.data();
        dv.db_length = size;
    }
    // Views the start of the area as the header the set-up routines fill in.
    LongValueWorkspace *ws() { return static_cast<LongValueWorkspace *>(dv.db_data); }
    unsigned char *base() { return static_cast<unsigned char *>(dv.db_data); }
};

// What the test slaves do, read by them through a global (slaves get only
// the workspace).
struct Script {
    // Indexed by call number, so states[0] is what the first call reports.
    std::vector<int32_t> states;  // state per call; past the end: 0
    int32_t calls = 0;
    std::vector<std::string> seen;  // input segment data per call
};
// Set in SetUp and cleared in TearDown; the slaves dereference it, so they can only run inside a
// test.
Script *script = nullptr;

// A segment is a two-byte count in host order followed by that many bytes; db_length is not
// consulted.
std::string data_of(const DataValue *segment)
{
    uint16_t count;
    std::memcpy(&count, segment->db_data, 2);
    return std::string(static_cast<const char *>(segment->db_data) + 2, count);
}

// Copies the segment (or, in state 3, its first half; the second half on
// the next call).
int32_t copy_slave(AdfControlBlock *, DataValue *in, DataValue *out, LongValueWorkspace *ws)
{
    // The number is taken before the increment, so the first call is 0.
    const int32_t call = script->calls++;
    const std::string data = data_of(in);
    script->seen.push_back(data);
    const int32_t state =
        call < static_cast<int32_t>(script->states.size()) ? script->states[call] : 0;
    std::string piece = data;
    // When full, the slave writes the first half, rounded down ("abc" gives "a"); on the call
    // after a full state it writes the rest ("bc"), so one segment comes out whole over two calls.
    if (state == ADU_LO_OUTPUT_FULL)
        piece = data.substr(0, data.size() / 2);
    else if (call > 0 && script->states.size() > static_cast<size_t>(call - 1) &&
             script->states[call - 1] == ADU_LO_OUTPUT_FULL)
        piece = data.substr(data.size() / 2);
    const auto count = static_cast<uint16_t>(piece.size());
    std::memcpy(out->db_data, &count, 2);
    std::memcpy(static_cast<char *>(out->db_data) + 2, piece.data(), piece.size());
    // The length covers the two-byte count plus the data.
    out->db_length = count + 2;
    // The state goes back to the filter through the workspace; SlaveStatesDriveTheLoop shows how
    // each state changes the gets and puts.
    ws->state = state;
    return STATUS_OK;
}

int32_t failing_slave(AdfControlBlock *cb, DataValue *, DataValue *, LongValueWorkspace *)
{
    // Raises 0x22093 through aduErrorFcn and returns its status, which Failures expects as
    // "5/0x22093".
    return aduErrorFcn(cb, 0x22093, "slave", 1, 0);
}

class LobFilter : public StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        // Publishes this test's script to the slaves, which get only the workspace.
        script = &script_;
    }
    void TearDown() override
    {
        script = nullptr;
        StringTest::TearDown();
    }
    // Gives "ok" for success and otherwise "status/0xcode", so a case can expect the status and
    // the error code in one string; callers clear err_code first where a stale code would mislead.
    std::string code(int32_t status) const
    {
        char b[40];
        std::snprintf(b, sizeof b, "%d/0x%X", status,
                      static_cast<unsigned>(cb_.err_block.err_code));
        return status == STATUS_OK ? "ok" : b;
    }
    // A fresh output coupon of the type.
    static PeripheralValue blank() { return PeripheralValue{}; }
    Script script_;
};

TEST_F(LobFilter, SetupLaysOutTheHeaderAndBuffers)
{
    Service host;
    host.segment_length = 100;
    DataValue in = host.add(22, "abc");
    PeripheralValue out_cpn = blank();
    DataValue out{&out_cpn, 32, 28, 0, 0, 0};
    // Set-up needs 632 bytes plus one segment per buffer, here three 100-byte buffers.
    WorkArea work(632 + 300);
    ASSERT_EQ(code(adu_lo_setup_workspace(&cb_, &in, &out, &work.dv, 3)), "ok");
    LongValueWorkspace *ws = work.ws();
    EXPECT_EQ(ws->lo_block.blk_length, 136u);
    EXPECT_EQ(ws->lo_block.blk_type, 0x2001);
    EXPECT_EQ(std::memcmp(&ws->lo_block.blk_tag, "#POP", 4), 0);
    EXPECT_EQ(ws->lo_block.seq_flags, 1u);
    EXPECT_EQ(ws->lo_block.segtype_dv, &ws->seg_type);
    EXPECT_EQ(ws->lo_block.host_context, nullptr);
    EXPECT_EQ(ws->seg_type.db_datatype, 21);
    EXPECT_EQ(ws->seg_type.db_length, 100);
    // Buffer 0 starts right after the 632-byte header and holds input; output starts at buffer 1
    // (632 + 100 = 732) and its segment spans the remaining 200 bytes, while out_size counts one
    // buffer.
    EXPECT_EQ(ws->in_seg.db_data, work.base() + 632);
    EXPECT_EQ(ws->in_seg.db_datatype, 21);
    EXPECT_EQ(ws->in_seg.db_length, 100);
    EXPECT_EQ(ws->out_seg.db_data, work.base() + 732);
    EXPECT_EQ(ws->out_seg.db_datatype, 27);  // long nvarchar's segments
    EXPECT_EQ(ws->out_seg.db_length, 200);   // the rest behind buffer 0
    EXPECT_EQ(ws->in_data, work.base() + 632);
    EXPECT_EQ(ws->in_len, 100);
    EXPECT_EQ(ws->out_data, work.base() + 732);
    EXPECT_EQ(ws->out_size, 100);
    EXPECT_EQ(ws->state, 0);
    EXPECT_EQ(ws->put_context, nullptr);
    EXPECT_EQ(ws->convert_ctx, nullptr);
    // Set-up asks the service once for segment information.
    ASSERT_EQ(host.count(PERIPH_INFO), 1);
}

TEST_F(LobFilter, SetupRefusals)
{
    struct Case {
        const char *what;
        int32_t work_length, segment, buffers;
        bool null_area, no_service;
        Failure failure;
        const char *expect;
    } cases[] = {
        {"segment exactly a buffer", 632 + 200, 100, 2, false, false, {0, 0, 0, 0}, "ok"},
        {"one byte more", 632 + 199, 100, 2, false, false, {0, 0, 0, 0}, "9/0x29999"},
        {"three buffers", 632 + 300, 100, 3, false, false, {0, 0, 0, 0}, "ok"},
        {"header only", 632, 1, 2, false, false, {0, 0, 0, 0}, "9/0x29999"},
        {"no area", 632 + 200, 10, 2, true, false, {0, 0, 0, 0}, "9/0x29999"},
        {"no service", 632 + 200, 10, 2, false, true, {0, 0, 0, 0}, "9/0x29999"},
        {"info fails", 632 + 200, 10, 2, false, false, {PERIPH_INFO, 1, 5, 0x27013}, "5/0x27013"},
        {"info fails, no code",
         632 + 200,
         10,
         2,
         false,
         false,
         {PERIPH_INFO, 1, 1, 0},
         "9/0x29999"},
    };
    // A case is accepted only when the area holds 632 plus segment times buffers: 632 + 200 for
    // two 100-byte buffers is exact, one byte less is refused with 0x29999, and 632 with segment 1
    // is also short; an info failure with a code passes status and code on, while one without a
    // code turns into 0x29999.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Service host;
        host.segment_length = c.segment;
        if (c.failure.operation != 0) host.failures.push_back(c.failure);
        DataValue in = host.add(25, "abc");
        WorkArea work(c.work_length);
        if (c.null_area) work.dv.db_data = nullptr;
        void *saved = nullptr;
        // The host's entry point is removed just for this call and put back right after it, so
        // later cases and tests still have the service.
        if (c.no_service) {
            saved = reinterpret_cast<void *>(Adf_globs->host_functions->peripheral);
            Adf_globs->host_functions->peripheral = nullptr;
        }
        // Cleared so the code reported belongs to this case's call.
        cb_.err_block.err_code = 0;
        // Set-up accepts a null output here.
        const int32_t status = adu_lo_setup_workspace(&cb_, &in, nullptr, &work.dv, c.buffers);
        if (c.no_service)
            Adf_globs->host_functions->peripheral = reinterpret_cast<ADF_HOST_PERIPHERAL>(saved);
        EXPECT_EQ(code(status), c.expect);
    }
}

TEST_F(LobFilter, CopiesSegmentBySegment)
{
    struct Case {
        const char *what;
        int16_t type;
        std::string bytes;
        int32_t segment;
        int32_t last_answer;
        int32_t gets, puts;
    } cases[] = {
        // three data bytes a segment: "abc" "def" "ghi" "j"
        {"last segment with 4", 25, "abcdefghij", 5, 4, 4, 4},
        {"last segment with 2", 22, "abcdefghij", 5, 2, 4, 4},
        {"one segment", 22, "ab", 100, 4, 1, 1},
        {"exact segments", 25, "abcdef", 5, 4, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Service host;
        host.segment_length = c.segment;
        // Both last answers, 4 and 2, must end reading with the same output and the same counts.
        host.last_answer = c.last_answer;
        DataValue in = host.add(c.type, c.bytes);
        PeripheralValue out_cpn = blank();
        DataValue out{&out_cpn, 32, c.type, 0, 0, 0};
        // The short set-up takes the buffer layout from the area, sized for two segments.
        WorkArea work(632 + 2 * c.segment);
        ASSERT_EQ(code(adu_0lo_setup_workspace(&cb_, &in, &work.dv)), "ok");
        // Reset after set-up so the script counts only the filter's slave calls.
        script_ = Script{};
        // In TwoCallsWriteOneValue 1 opens and 2 finishes the output, so 3 does both in one call;
        // "abcdefghij" at three bytes a segment needs four gets and four puts.
        EXPECT_EQ(code(adu_lo_filter(&cb_, &in, &out, copy_slave, work.ws(), 3, nullptr)), "ok");
        EXPECT_EQ(host.bytes(out), c.bytes);
        EXPECT_EQ(out_cpn.tag, 1);
        EXPECT_EQ(host.count(PERIPH_GET), c.gets);
        EXPECT_EQ(host.count(PERIPH_PUT), c.puts);
        // Exactly one close, and it must be the last operation logged.
        EXPECT_EQ(host.count(PERIPH_CLOSE), 1);
        EXPECT_EQ(host.log.back().operation, PERIPH_CLOSE);
        // First get and first put carry 0x1, only the last put 0x2.
        std::vector<uint32_t> gets, puts;
        for (const auto &call : host.log) {
            if (call.operation == PERIPH_GET) gets.push_back(call.seq_flags);
            if (call.operation == PERIPH_PUT) puts.push_back(call.seq_flags);
        }
        for (size_t i = 0; i < gets.size(); ++i) EXPECT_EQ(gets[i], i == 0 ? 1u : 0u) << i;
        // A single put, as in the one-segment case, carries both flags, 3.
        for (size_t i = 0; i < puts.size(); ++i)
            EXPECT_EQ(puts[i], (i == 0 ? 1u : 0u) | (i + 1 == puts.size() ? 2u : 0u)) << i;
    }
}

TEST_F(LobFilter, SlaveStatesDriveTheLoop)
{
    struct Case {
        const char *what;
        std::vector<int32_t> states;
        std::string output;
        // operations after set-up, G get, P put (with flags), C close
        std::string trace;
    } cases[] = {
        {"state 3 repeats the segment", {3, 0, 0}, "abcdefg", "G P1 P0 G P0 G P2 C"},
        {"state 2 writes nothing", {2, 0, 2}, "def", "G G P1 G C"},
        {"state 4 stops reading", {0, 4}, "abcdef", "G P1 G P2 C"},
        {"state 4 at once", {4}, "abc", "G P3 C"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Service host;
        host.segment_length = 5;  // "abc" "def" "g"
        DataValue in = host.add(25, "abcdefg");
        PeripheralValue out_cpn = blank();
        DataValue out{&out_cpn, 32, 25, 0, 0, 0};
        // Two 5-byte buffers behind the header.
        WorkArea work(632 + 10);
        ASSERT_EQ(code(adu_0lo_setup_workspace(&cb_, &in, &work.dv)), "ok");
        // Starts the trace after set-up, so its calls are left out.
        const size_t from = host.log.size();
        script_ = Script{};
        script_.states = c.states;
        // With state 3 "abc" is written as "a" then "bc" without a new get; state 2 drops a
        // segment, so "abc" and "g" are skipped; state 4 leaves "g" unread and makes that put the
        // last.
        EXPECT_EQ(code(adu_lo_filter(&cb_, &in, &out, copy_slave, work.ws(), 3, nullptr)), "ok");
        EXPECT_EQ(host.bytes(out), c.output);
        std::string trace;
        for (size_t i = from; i < host.log.size(); ++i) {
            const auto &call = host.log[i];
            // Information calls are left out so the trace shows only data movement.
            if (call.operation == PERIPH_INFO) continue;
            if (!trace.empty()) trace += ' ';
            switch (call.operation) {
                case PERIPH_GET: trace += "G"; break;
                case PERIPH_PUT: trace += "P" + std::to_string(call.seq_flags); break;
                case PERIPH_CLOSE: trace += "C"; break;
                // Any other operation appears as its number, so an unexpected call still shows in
                // the trace.
                default: trace += std::to_string(call.operation);
            }
        }
        EXPECT_EQ(trace, c.trace);
    }
}

TEST_F(LobFilter, TwoCallsWriteOneValue)
{
    Service host;
    host.segment_length = 5;
    DataValue first = host.add(22, "abcd");
    DataValue second = host.add(22, "efghij");
    PeripheralValue out_cpn = blank();
    DataValue out{&out_cpn, 32, 22, 0, 0, 0};
    WorkArea work(632 + 10);
    ASSERT_EQ(code(adu_0lo_setup_workspace(&cb_, &first, &work.dv)), "ok");
    // With 1 the output is opened but not finished, so the workspace keeps a put context for the
    // next call.
    ASSERT_EQ(code(adu_lo_filter(&cb_, &first, &out, copy_slave, work.ws(), 1, nullptr)), "ok");
    EXPECT_NE(work.ws()->put_context, nullptr);
    // The second call carries on with the same output: "abc" "d" from the first value and "efg"
    // "hij" from the second make four puts, flagged first, none, none, last.
    ASSERT_EQ(code(adu_lo_filter(&cb_, &second, &out, copy_slave, work.ws(), 2, nullptr)), "ok");
    EXPECT_EQ(host.bytes(out), "abcdefghij");
    std::vector<uint32_t> puts;
    for (const auto &call : host.log)
        if (call.operation == PERIPH_PUT) puts.push_back(call.seq_flags);
    EXPECT_EQ(puts, (std::vector<uint32_t>{1, 0, 0, 2}));
    // One close per filter call.
    EXPECT_EQ(host.count(PERIPH_CLOSE), 2);
}

TEST_F(LobFilter, CallerBlockAndPositionedGet)
{
    Service host;
    host.segment_length = 5;
    DataValue in = host.add(25, "abcdefghij");
    PeripheralValue out_cpn = blank();
    DataValue out{&out_cpn, 32, 25, 0, 0, 0};
    WorkArea work(632 + 10);
    ASSERT_EQ(code(adu_0lo_setup_workspace(&cb_, &in, &work.dv)), "ok");
    // Start at the third segment: "ghi" "j".
    work.ws()->lo_block.seq_flags = PERIPH_SEQ_FIRST | PERIPH_SEQ_POSITIONED;
    work.ws()->lo_block.seg_number = 3;
    // With a caller's block the filter leaves its last get state there.
    PeripheralOpBlock mine;
    script_ = Script{};
    ASSERT_EQ(code(adu_lo_filter(&cb_, &in, &out, copy_slave, work.ws(), 3, &mine)), "ok");
    EXPECT_EQ(host.bytes(out), "ghij");
    // Segment 4 was the last delivered, the flags are cleared and the block points at the input
    // value.
    EXPECT_EQ(mine.seg_number, 4);  // the last segment delivered
    EXPECT_EQ(mine.seq_flags, 0u);
    EXPECT_EQ(mine.value_dv, &in);
}

TEST_F(LobFilter, Failures)
{
    struct Case {
        const char *what;
        Failure failure;
        int16_t out_type;
        bool slave_fails;
        const char *expect;
    } cases[] = {
        {"get fails", {PERIPH_GET, 2, 5, 0x27013}, 25, false, "5/0x27013"},
        {"get ends with another code", {PERIPH_GET, 1, 2, 0x27013}, 25, false, "5/0x27013"},
        {"odd end", {PERIPH_GET, 1, 5, 0x27001}, 25, false, "5/0x27001"},
        {"put fails", {PERIPH_PUT, 2, 2, 0x27003}, 25, false, "5/0x27003"},
        {"close fails", {PERIPH_CLOSE, 1, 5, 0x27004}, 25, false, "5/0x27004"},
        {"output not long", {0, 0, 0, 0}, 24, false, "9/0x29999"},
        {"slave fails", {0, 0, 0, 0}, 25, true, "5/0x22093"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Service host;
        host.segment_length = 5;
        DataValue in = host.add(25, "abcdefg");
        PeripheralValue out_cpn = blank();
        DataValue out{&out_cpn, 32, c.out_type, 0, 0, 0};
        WorkArea work(632 + 10);
        ASSERT_EQ(code(adu_0lo_setup_workspace(&cb_, &in, &work.dv)), "ok");
        // Added after set-up so the set-up's own information call is not affected.
        if (c.failure.operation != 0) host.failures.push_back(c.failure);
        script_ = Script{};
        // Cleared so the code in the result comes from this case.
        cb_.err_block.err_code = 0;
        // A failing slave's status and code are passed back unchanged; an output type of 24 is
        // refused with 0x29999.
        EXPECT_EQ(code(adu_lo_filter(&cb_, &in, &out, c.slave_fails ? failing_slave : copy_slave,
                                     work.ws(), 3, nullptr)),
                  c.expect);
    }
}

TEST_F(LobFilter, Delete)
{
    Service host;
    DataValue v = host.add(22, "abc");
    ASSERT_EQ(code(adu_lo_delete(&cb_, &v)), "ok");
    EXPECT_TRUE(host.deleted(v));
    // The delete request carries flag 1.
    EXPECT_EQ(host.log.back().seq_flags, 1u);
    // A second delete: the host refuses with an odd answer.
    EXPECT_EQ(code(adu_lo_delete(&cb_, &v)), "5/0x27000");
    // An even answer is passed on.
    DataValue w = host.add(22, "abc");
    // An even answer of 2 comes back as the status itself, with no code formatted.
    host.failures.push_back({PERIPH_DELETE, 3, 2, 0});
    EXPECT_EQ(adu_lo_delete(&cb_, &w), 2);
    // Without the host's entry point the delete is refused with 0x29999.
    Adf_globs->host_functions->peripheral = nullptr;
    EXPECT_EQ(code(adu_lo_delete(&cb_, &w)), "9/0x29999");
}

}  // namespace
