// Packed output into a limited base, long values fetched piece by piece
// across resumed runs, and variable-length temporaries laid out by
// ADE_VLT_PLACE.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ade.h"
#include "adf.h"
#include "adfint.h"
#include "adulob.h"
#include "cx_run.h"
#include "lob_host.h"
#include "string_fixture.h"

namespace {

using cx_run::Expr;
using cx_run::opnd;
using cx_run::Row;

constexpr int16_t kLimited = 2;  // base index of the packed output
constexpr int32_t kNoRoom = 0x22005;
constexpr int32_t kInternal = 0x29998;
constexpr int32_t kWork = 632 + 4000;

class PackedOutput : public adu_test::StringTest {
protected:
    int32_t err() const { return cb_.err_block.err_code; }

    static int64_t seg_field(int32_t segment, size_t field)
    {
        return 40 + int64_t{segment - 1} * ADE_SEGMENT_DESC_SIZE + static_cast<int64_t>(field);
    }
    static int32_t first_of(Expr &e, int32_t segment)
    {
        int32_t v;
        std::memcpy(&v, e.cx() + seg_field(segment, offsetof(ExprSegment, sg_first)), 4);
        return v;
    }
    static void set_flags(Expr &e, int32_t segment, uint16_t flags)
    {
        std::memcpy(e.cx() + seg_field(segment, offsetof(ExprSegment, sg_flags)), &flags, 2);
    }
    static uint16_t flags_of(Expr &e, int32_t segment)
    {
        uint16_t v;
        std::memcpy(&v, e.cx() + seg_field(segment, offsetof(ExprSegment, sg_flags)), 2);
        return v;
    }

    // One run of segment 2 with the limited base in buffer (its size the
    // room); resume as the host gives it.
    int32_t run_main(Expr &e, std::string &buffer, int32_t resume, int32_t limited = kLimited)
    {
        e.bind(kLimited, buffer.data());
        e.xb = ExprExecBlock{};
        e.xb.xb_cx = reinterpret_cast<CompiledExpression *>(e.cx());
        e.xb.xb_segment = ADE_SEG_MAIN;
        e.xb.xb_limited_base = limited;
        e.xb.xb_resume = resume;
        e.xb.xb_remaining = static_cast<int32_t>(buffer.size());
        e.xb.xb_bases = e.bases;
        cb_.err_block.err_code = 0;
        return ade_execute_cx(&cb_, &e.xb);
    }

    // The pieces adu_redeem itself hands out into buffers of size bytes.
    std::vector<std::string> redeem_direct(lob_host::Service &host, const std::string &bytes,
                                           int32_t first, int32_t rest)
    {
        DataValue v = host.add(22, bytes);
        std::vector<uint64_t> work(kWork / 8 + 1, 0);
        DataValue w{work.data(), kWork, 23, 0, 0, 0};
        std::vector<std::string> out;
        for (int32_t call = 0; call < 1000; ++call) {
            const int32_t size = call == 0 ? first : rest;
            std::string b(static_cast<size_t>(size), '\xEE');
            DataValue o{b.data(), size, 22, 0, 0, 0};
            const int32_t st = adu_redeem(&cb_, &o, &v, &w, call == 0 ? 0 : 1);
            if (st != STATUS_OK && st != STATUS_INFO) {
                ADD_FAILURE() << "redeem failed " << st;
                return out;
            }
            out.push_back(b.substr(0, static_cast<size_t>(o.db_length)));
            if (st == STATUS_OK) return out;
        }
        ADD_FAILURE() << "the redeem never ended";
        return out;
    }
};

std::string long_text(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

// A long value fetched into 100-byte buffers: every full buffer returns 2
// with the resume point at the fetch and xb_remaining 100 (all used); the
// last call returns 0 with no resume point and the bytes used.  With an
// 8-byte result after the fetch, every piece leaves room for it and it lands
// right behind the last piece; with one before the fetch, the first piece
// gets the room less 8 and the resumed calls start at the fetch.
TEST_F(PackedOutput, LongValueAcrossResumes)
{
    struct Case {
        const char *name;
        bool leading;   // an 8-byte integer precedes the fetch
        bool trailing;  // an 8-byte integer follows the fetch
        size_t length;
    } cases[] = {
        {"fetch alone", false, false, 700},
        {"fetch then 8 bytes", false, true, 700},
        {"8 bytes then fetch", true, false, 700},
        {"short value, one call", true, true, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lob_host::Service host;
        host.segment_length = 150;
        const std::string text = long_text(c.length);
        const int32_t rest = c.trailing ? 92 : 100;
        const int32_t first = rest - (c.leading ? 8 : 0);
        const std::vector<std::string> want = redeem_direct(host, text, first, rest);

        Row row(5);
        Expr e(cb_);
        e.bind(row);
        const DataValue lv = host.add(22, text);
        const ExprOperand value = row.raw(22, std::string(static_cast<const char *>(lv.db_data),
                                                          static_cast<size_t>(lv.db_length)));
        const ExprOperand work = row.area(23, kWork, 0);
        const ExprOperand number = row.i(0x0102030405060708, 8);
        if (c.leading) {
            ASSERT_EQ(e.add(ADE_COPY, {opnd(8, 30, kLimited, -1), number}), STATUS_OK);
        }
        ASSERT_EQ(e.add(ADE_LONG_FETCH, {opnd(ADE_LEN_REMAINING, 22, kLimited, -1), value, work}),
                  STATUS_OK);
        if (c.trailing) {
            ASSERT_EQ(e.add(ADE_COPY, {opnd(8, 30, kLimited, -1), number}), STATUS_OK);
        }
        ASSERT_EQ(e.finish(), STATUS_OK);
        ASSERT_NE(flags_of(e, ADE_SEG_MAIN) & ADE_SEGF_VLT_LONG, 0);
        const int32_t fetch_at = first_of(e, ADE_SEG_MAIN) + (c.leading ? 8 + 24 * 2 : 0);

        std::vector<std::string> got;
        int32_t resume = 0, st = STATUS_INFO;
        for (int32_t call = 0; call < 100 && st == STATUS_INFO; ++call) {
            std::string buffer(100, '\xEE');
            st = run_main(e, buffer, resume);
            const int32_t at = call == 0 && c.leading ? 8 : 0;
            if (at == 8) {
                int64_t n;
                std::memcpy(&n, buffer.data(), 8);
                EXPECT_EQ(n, 0x0102030405060708);
            }
            if (st == STATUS_INFO) {
                const int32_t piece = call == 0 ? first : rest;
                EXPECT_EQ(err(), ADE_INFO_MORE);
                EXPECT_EQ(e.xb.xb_resume, fetch_at);
                EXPECT_EQ(e.xb.xb_remaining, at + piece);
                got.push_back(buffer.substr(static_cast<size_t>(at), static_cast<size_t>(piece)));
                resume = e.xb.xb_resume;
                continue;
            }
            ASSERT_EQ(st, STATUS_OK) << std::hex << err();
            EXPECT_EQ(e.xb.xb_resume, 0);
            const int32_t used = e.xb.xb_remaining;
            const int32_t end = used - (c.trailing ? 8 : 0);
            ASSERT_GE(end, at);
            got.push_back(buffer.substr(static_cast<size_t>(at), static_cast<size_t>(end - at)));
            if (c.trailing) {
                int64_t n;
                std::memcpy(&n, buffer.data() + end, 8);
                EXPECT_EQ(n, 0x0102030405060708);
            }
            if (used < 100) {
                EXPECT_EQ(buffer[static_cast<size_t>(used)], '\xEE');
            }
        }
        EXPECT_EQ(st, STATUS_OK);
        EXPECT_EQ(got, want);
    }
}

// Results packed one after another at the next free position: the
// packed offset, the bytes used in xb_remaining, and the room check that
// fails before the instruction writes.  A NULL pre-instruction's result
// takes its null byte through CLR_OP0NULL.
TEST_F(PackedOutput, PackingAndRoom)
{
    struct Case {
        const char *name;
        int32_t room;
        int32_t status;
        int32_t used;  // xb_remaining on return
        std::string bytes;
    } cases[] = {
        {"room to spare", 100, STATUS_OK, 14,
         std::string("\x01\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x03\x00", 14)},
        {"room used up exactly", 14, STATUS_OK, 14,
         std::string("\x01\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x03\x00", 14)},
        // The third result does not fit: the run fails before writing it.
        {"two bytes short", 12, STATUS_ERROR, 12,
         std::string("\x01\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\xEE\xEE", 14)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Row row(5);
        Expr e(cb_);
        e.bind(row);
        const ExprOperand a = row.i(1, 4), b = row.i(2, 8), d = row.i(3, 2);
        ASSERT_EQ(e.add(ADE_COPY, {opnd(4, 30, kLimited, -1), a}), STATUS_OK);
        ASSERT_EQ(e.add(ADE_COPY, {opnd(8, 30, kLimited, -1), b}), STATUS_OK);
        ASSERT_EQ(e.add(ADE_COPY, {opnd(2, 30, kLimited, -1), d}), STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        set_flags(e, ADE_SEG_MAIN, ADE_SEGF_VLT_LONG);
        std::string area(static_cast<size_t>(c.room) + 8, '\xEE');
        e.bind(kLimited, area.data());
        e.xb = ExprExecBlock{};
        e.xb.xb_segment = ADE_SEG_MAIN;
        e.xb.xb_limited_base = kLimited;
        e.xb.xb_remaining = c.room;
        e.xb.xb_bases = e.bases;
        const int32_t st = ade_execute_cx(&cb_, &e.xb);
        EXPECT_EQ(st, c.status);
        if (st != STATUS_OK) {
            EXPECT_EQ(err(), kNoRoom);
        }
        if (st == STATUS_OK) {
            EXPECT_EQ(e.xb.xb_remaining, c.used);
        }
        EXPECT_EQ(area.substr(0, 14), c.bytes);
    }
}

// A segment without flag 0x4 writes at the operands' own offsets and
// leaves xb_remaining alone; the same instructions with the flag pack.
TEST_F(PackedOutput, OnlyFlaggedSegmentsPack)
{
    for (const bool flagged : {false, true}) {
        SCOPED_TRACE(flagged ? "flag 0x4" : "no flag");
        Row row(5);
        Expr e(cb_);
        e.bind(row);
        const ExprOperand a = row.i(7, 4), b = row.i(9, 4);
        ASSERT_EQ(e.add(ADE_COPY, {opnd(4, 30, kLimited, 8), a}), STATUS_OK);
        ASSERT_EQ(e.add(ADE_COPY, {opnd(4, 30, kLimited, 16), b}), STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        if (flagged) set_flags(e, ADE_SEG_MAIN, ADE_SEGF_VLT_LONG);
        std::string buffer(40, '\0');
        ASSERT_EQ(run_main(e, buffer, 0), STATUS_OK);
        // Explicit offsets are kept (nothing is packed before them); only
        // the flagged segment counts the room the results took.
        int32_t x, y;
        std::memcpy(&x, buffer.data() + 8, 4);
        std::memcpy(&y, buffer.data() + 16, 4);
        EXPECT_EQ(e.xb.xb_remaining, flagged ? 8 : 40);
        EXPECT_EQ(x, 7);
        EXPECT_EQ(y, 9);
    }
}

// A fetch whose piece would get no room fails with 0x22005 and never asks
// the large-object service; so does a fetch outside any limited base.
TEST_F(PackedOutput, FetchWithoutRoomFails)
{
    struct Case {
        const char *name;
        int32_t room;
        int32_t limited;
    } cases[] = {
        {"later results take all the room", 8, kLimited},
        {"later results take more than the room", 4, kLimited},
        {"no room at all", 0, kLimited},
        {"no limited base", 100, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lob_host::Service host;
        Row row(5);
        Expr e(cb_);
        e.bind(row);
        const DataValue lv = host.add(22, long_text(50));
        const ExprOperand value = row.raw(22, std::string(static_cast<const char *>(lv.db_data),
                                                          static_cast<size_t>(lv.db_length)));
        const ExprOperand work = row.area(23, kWork, 0);
        ASSERT_EQ(e.add(ADE_LONG_FETCH, {opnd(ADE_LEN_REMAINING, 22, kLimited, -1), value, work}),
                  STATUS_OK);
        ASSERT_EQ(e.add(ADE_COPY, {opnd(8, 30, kLimited, -1), row.i(5, 8)}), STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        std::string area(static_cast<size_t>(c.room) + 16, '\xEE');
        e.bind(kLimited, area.data());
        e.xb = ExprExecBlock{};
        e.xb.xb_segment = ADE_SEG_MAIN;
        e.xb.xb_limited_base = c.limited;
        e.xb.xb_remaining = c.room;
        e.xb.xb_bases = e.bases;
        EXPECT_EQ(ade_execute_cx(&cb_, &e.xb), STATUS_ERROR);
        EXPECT_EQ(err(), kNoRoom);
        EXPECT_TRUE(host.log.empty());
        EXPECT_EQ(area, std::string(area.size(), '\xEE'));
    }
}

// ADE_VLT_PLACE: the count or prefix written for the computed length, the
// base of each temporary and the place of the next one.
TEST_F(PackedOutput, PlaceTemporaries)
{
    struct Case {
        const char *name;
        int16_t dt;       // the temporary's datatype
        int32_t rule;     // ADI_FIXED length
        int32_t word;     // the count or prefix written
        int32_t word_at;  // where, from the slot
        int32_t base_at;  // where the temporary's base points, from the slot
        int32_t next_at;  // where a following varchar temporary goes
    } cases[] = {
        {"varchar of 13", 21, 13, 11, 0, 0, 16},
        {"integer of 4", 30, 4, 4, 0, 2, 8},
        {"nvarchar of 12", 27, 12, 5, 0, 0, 16},
        {"nchar of 6", 26, 6, 3, 0, 2, 8},
        {"nullable varchar of 13 and its null byte", -21, 13, 11, 0, 0, 16},
        {"nullable integer of 4 and its null byte", -30, 4, 4, 0, 2, 8},
        {"text of 8", 37, 8, 6, 0, 0, 8},
        {"float of 8", 31, 8, 8, 0, 2, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Expr e(cb_);
        std::vector<uint64_t> area(16, 0);
        e.bind(1, area.data());
        e.bind(3, nullptr);
        e.bind(7, nullptr);
        ASSERT_EQ(e.add(ADE_VLT_PLACE,
                        {opnd(c.rule, ADI_FIXED, 3, 0), opnd(ADE_LEN_UNKNOWN, c.dt, 3, 0)},
                        ADE_SEG_VLT),
                  STATUS_OK);
        ASSERT_EQ(e.add(ADE_VLT_PLACE, {opnd(10, ADI_FIXED, 7, 0), opnd(ADE_LEN_UNKNOWN, 21, 7, 0)},
                        ADE_SEG_VLT),
                  STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        ASSERT_EQ(e.run(ADE_SEG_VLT), STATUS_OK) << std::hex << cb_.err_block.err_code;
        auto *slot = reinterpret_cast<unsigned char *>(area.data());
        uint16_t word;
        std::memcpy(&word, slot + c.word_at, 2);
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(e.bases[3], slot + c.base_at);
        EXPECT_EQ(e.bases[7], slot + c.next_at);
        std::memcpy(&word, slot + c.next_at, 2);
        EXPECT_EQ(word, 8);
    }
}

// The length rule reads a length -1 argument from its value; a failing rule
// stops the run with its code; a temporary may not replace the expression
// or the area of temporaries.
TEST_F(PackedOutput, PlaceRulesAndRefusals)
{
    Row row(5);
    const ExprOperand text = row.var(21, "abcdef");
    ExprOperand unknown = text;
    unknown.opr_len = ADE_LEN_UNKNOWN;
    struct Case {
        const char *name;
        ExprOperand rule;
        std::vector<ExprOperand> args;
        int32_t status;
        int32_t code;
        int32_t count;  // the varchar count written
    } cases[] = {
        {"length read from the value", opnd(0, ADI_O1, 3, 0), {unknown}, STATUS_OK, 0, 6},
        {"length of the operand", opnd(0, ADI_O1, 3, 0), {text}, STATUS_OK, 0, 6},
        {"unknown length code", opnd(0, 22, 3, 0), {text}, STATUS_ERROR, 0x22020, 0},
        {"the expression's base", opnd(8, ADI_FIXED, 0, 0), {}, 9, kInternal, 0},
        {"the area's base", opnd(8, ADI_FIXED, 1, 0), {}, 9, kInternal, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Expr e(cb_);
        e.bind(row);
        std::vector<uint64_t> area(8, 0);
        e.bind(1, area.data());
        std::vector<ExprOperand> ops{c.rule, opnd(ADE_LEN_UNKNOWN, 21, c.rule.opr_base, 0)};
        ops.insert(ops.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(e.add(ADE_VLT_PLACE, ops, ADE_SEG_VLT), STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        void *const expr = e.bases[0];
        EXPECT_EQ(e.run(ADE_SEG_VLT), c.status);
        if (c.status != STATUS_OK) {
            EXPECT_EQ(cb_.err_block.err_code, c.code);
            EXPECT_EQ(e.bases[0], expr);
            EXPECT_EQ(e.bases[1], area.data());
            continue;
        }
        uint16_t word;
        std::memcpy(&word, area.data(), 2);
        EXPECT_EQ(word, c.count);
        EXPECT_EQ(e.bases[3], area.data());
    }
}

}  // namespace

namespace {

// A routine's result that takes the remaining room: it counts as long as
// the routine left its length (a varbyte result keeps the whole room), and
// a resumed run writes it at the start of the new buffer and ends the
// continuation once the call succeeded.
TEST_F(PackedOutput, RoutineResultTakesTheRoom)
{
    constexpr int16_t kConcatVb = 449;  // varbyte + varbyte through its routine
    for (const bool resumed : {false, true}) {
        SCOPED_TRACE(resumed ? "resumed" : "first call");
        Row row(5);
        Expr e(cb_);
        e.bind(row);
        const ExprOperand a = row.var(24, "ab"), b = row.var(24, "cde");
        ASSERT_EQ(e.add(kConcatVb, {cx_run::opnd(ADE_LEN_REMAINING, 24, kLimited, 16), a, b}),
                  STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        set_flags(e, ADE_SEG_MAIN, ADE_SEGF_VLT_LONG);
        std::string buffer(100, '\xEE');
        const int32_t at = resumed ? first_of(e, ADE_SEG_MAIN) : 0;
        e.bind(kLimited, buffer.data());
        e.xb = ExprExecBlock{};
        e.xb.xb_segment = ADE_SEG_MAIN;
        e.xb.xb_limited_base = kLimited;
        e.xb.xb_resume = at;
        e.xb.xb_remaining = 60;
        e.xb.xb_bases = e.bases;
        ASSERT_EQ(ade_execute_cx(&cb_, &e.xb), STATUS_OK) << std::hex << err();
        const size_t written = resumed ? 0 : 16;
        EXPECT_EQ(buffer.substr(written, 7), std::string("\x05\x00"
                                                         "abcde",
                                                         7));
        EXPECT_EQ(e.xb.xb_remaining, 60);
        EXPECT_EQ(e.xb.xb_resume, 0);
    }
}

}  // namespace

namespace {

// The settlement of xb_remaining at every end of a flagged run: a normal
// end, an ordering comparison that decides early, an empty segment.
TEST_F(PackedOutput, SettledAtEveryEnd)
{
    struct Case {
        const char *name;
        bool empty;
        int64_t left, right;  // compared after the first result
        int32_t used;
    } cases[] = {
        {"normal end", false, 5, 5, 8},
        {"decided by the comparison", false, 5, 6, 4},
        {"empty segment", true, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Row row(5);
        Expr e(cb_);
        e.bind(row);
        if (!c.empty) {
            const ExprOperand a = row.i(1, 4), b = row.i(2, 4);
            ASSERT_EQ(e.add(ADE_COPY, {opnd(4, 30, kLimited, -1), a}), STATUS_OK);
            ASSERT_EQ(e.add(ADE_ORDER_COMPARE, {row.i(c.left, 4), row.i(c.right, 4)}), STATUS_OK);
            ASSERT_EQ(e.add(ADE_COPY, {opnd(4, 30, kLimited, -1), b}), STATUS_OK);
        }
        ASSERT_EQ(e.finish(), STATUS_OK);
        set_flags(e, ADE_SEG_MAIN, ADE_SEGF_VLT_LONG);
        std::string buffer(32, '\xEE');
        ASSERT_EQ(run_main(e, buffer, 0), STATUS_OK) << std::hex << err();
        EXPECT_EQ(e.xb.xb_remaining, c.used);
    }
}

}  // namespace

namespace {

// A nullable result of non-nullable inputs: CLR_OP0NULL clears its null
// byte and reserves that byte; the value written without it is followed by
// the null byte, and the next result goes behind both.
TEST_F(PackedOutput, NullByteOfAPackedResult)
{
    constexpr int16_t kConcatVb = 449;  // varbyte + varbyte through its routine
    Row row(5);
    Expr e(cb_);
    e.bind(row);
    const ExprOperand a = row.var(24, "ab"), b = row.var(24, "cde"), n = row.i(0x11223344, 4);
    ASSERT_EQ(e.add(kConcatVb, {cx_run::opnd(8, -24, kLimited, 0), a, b}), STATUS_OK)
        << std::hex << err();
    ASSERT_EQ(e.add(ADE_COPY, {cx_run::opnd(4, 30, kLimited, -1), n}), STATUS_OK);
    ASSERT_EQ(e.finish(), STATUS_OK);
    int16_t pre;
    std::memcpy(&pre, e.cx() + first_of(e, ADE_SEG_MAIN) + 4, 2);
    ASSERT_EQ(pre, ADE_NPI_CLR_OP0NULL);
    set_flags(e, ADE_SEG_MAIN, ADE_SEGF_VLT_LONG);
    std::string buffer(40, '\xEE');
    ASSERT_EQ(run_main(e, buffer, 0), STATUS_OK) << std::hex << err();
    EXPECT_EQ(buffer.substr(0, 13), std::string("\x05\x00"
                                                "abcde\x00\x44\x33\x22\x11\xEE",
                                                13));
    EXPECT_EQ(e.xb.xb_remaining, 12);
}

}  // namespace
