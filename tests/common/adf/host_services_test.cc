// The functions only the host answers, against a test host that records
// its calls.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "adferr.h"
#include "adusess.h"
#include "session_host.h"
#include "string_fixture.h"

namespace {

using adu_test::area;
using adu_test::fixed;
using adu_test::Value;
using adu_test::varying;
using session_host::answers;
using session_host::HostTest;
using session_host::install_host_routines;

// Copies the first min(width, 8) bytes of v's storage, which on a little-endian host are its
// low-order bytes, so integer(8, 1LL << 31) keeps the full value while width 3 gets a width no
// routine takes.
Value integer(int32_t width, int64_t v)
{
    Value r = area(30, width, 0);
    std::memcpy(r.bytes.data(), &v, static_cast<size_t>(std::min(width, 8)));
    return r;
}

// Reads the first 4 bytes regardless of the value's width; every caller passes a 4-byte result.
int32_t read_i32(const Value &v)
{
    int32_t x;
    std::memcpy(&x, v.bytes.data(), 4);
    return x;
}

class HostServices : public HostTest {
protected:
    // Resets both the code and the message length, so err() and message() afterwards reflect only
    // the next call.
    int32_t clear()
    {
        cb_.err_block.err_code = 0;
        cb_.err_block.msg_length = 0;
        return 0;
    }
};

TEST_F(HostServices, AbsentSlotReportsItsCodeBeforeTheOperandsAreRead)
{
    // Operands without data and of a width no routine takes: reading any of
    // them would fault.
    DataValue bad{};
    // No install_host_routines call comes before these calls, unlike the later tests, so each
    // routine must return its error code without touching these operands.
    bad.db_length = 3;
    bad.db_datatype = 30;
    DataValue *o = &bad;
    // Table and credential resolution share one code, as do the two location routines; the page
    // routines each have their own.
    struct Case {
        const char *name;
        std::function<int32_t(AdfControlBlock *)> call;
        int32_t code;
    } cases[] = {
        {"resolve_table", [&](AdfControlBlock *cb) { return adu_restab(cb, o, o, o); }, 0x22100},
        {"resolve_credential", [&](AdfControlBlock *cb) { return adu_rescred(cb, o, o, o, o); },
         0x22100},
        {"allocated", [&](AdfControlBlock *cb) { return adu_allocated_pages(cb, o, o, o); },
         0x22102},
        {"overflow", [&](AdfControlBlock *cb) { return adu_overflow_pages(cb, o, o, o); }, 0x22104},
        {"last_identity", [&](AdfControlBlock *cb) { return adu_last_id(cb, o); }, 0x22107},
        {"location_name", [&](AdfControlBlock *cb) { return adu_qxlocation_name(cb, o, o); },
         0x22108},
        {"locid_extract", [&](AdfControlBlock *cb) { return adu_qxlocid_extract(cb, o, o, o); },
         0x22108},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        EXPECT_EQ(c.call(&cb_), STATUS_ERROR);
        EXPECT_EQ(err(), c.code);
    }
    EXPECT_EQ(adu_peripheral(1, nullptr), STATUS_ERROR);
}

TEST_F(HostServices, PageCounts)
{
    // Installs the recording host; answers() then sets what it returns and records the kind,
    // table, index and call count it saw.
    install_host_routines(true);
    using Fn = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *, DataValue *);
    struct Case {
        Fn fn;
        // 1LL << 31 is one past the 32-bit maximum and -(1LL << 31) - 1 one below the minimum, so
        // both ends of the range are checked for both ids.
        Value tid, iid;
        int32_t host_status;
        int32_t status, code;
        const char *text;
        // A kind of 0 means the host was never reached: the range checks and the width-3 operands
        // fail first, while a failing host is reached, shows kind 3 or 4, and is reported with the
        // routine's own code, the same one its width-3 row expects.
        int32_t kind, result;
    } cases[] = {
        {adu_allocated_pages, integer(4, 7), integer(2, 1), 0, STATUS_OK, 0, "", 3, 5},
        {adu_overflow_pages, integer(8, 9), integer(1, -1), 0, STATUS_OK, 0, "", 4, 5},
        {adu_allocated_pages, integer(8, 1LL << 31), integer(4, 0), 0, STATUS_SEVERE, 0x29998,
         "allocated_pages reltid overflow", 0, 0},
        {adu_allocated_pages, integer(4, 1), integer(8, -(1LL << 31) - 1), 0, STATUS_SEVERE,
         0x29998, "allocated_pages reltidx overflow", 0, 0},
        {adu_overflow_pages, integer(8, 1LL << 31), integer(4, 0), 0, STATUS_SEVERE, 0x29998,
         "overflow_pages reltid overflow", 0, 0},
        {adu_overflow_pages, integer(4, 1), integer(8, 1LL << 32), 0, STATUS_SEVERE, 0x29998,
         "overflow_pages reltidx overflow", 0, 0},
        {adu_allocated_pages, integer(3, 1), integer(4, 0), 0, STATUS_ERROR, 0x22103, "", 0, 0},
        {adu_overflow_pages, integer(4, 1), integer(3, 0), 0, STATUS_ERROR, 0x22105, "", 0, 0},
        {adu_allocated_pages, integer(4, 1), integer(4, 0), 1, STATUS_ERROR, 0x22103, "", 3, 0},
        {adu_overflow_pages, integer(4, 1), integer(4, 0), 1, STATUS_ERROR, 0x22105, "", 4, 0},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.code));
        clear();
        answers() = {};
        answers().answer = 0x100000005LL;  // only the low 32 bits count
        answers().answer_status = c.host_status;
        // Pre-filled with -9 so an OK row proves the routine wrote the result rather than leaving
        // it.
        Value result = integer(4, -9);
        ASSERT_EQ(c.fn(&cb_, c.tid.get(), c.iid.get(), result.get()), c.status);
        EXPECT_EQ(err(), c.code);
        if (c.code == 0x29998) {
            EXPECT_EQ(message(), std::string("internal error in the datatype facility: ") + c.text);
        }
        EXPECT_EQ(answers().seen_kind, c.kind);
        if (c.status == STATUS_OK) {
            EXPECT_EQ(read_i32(result), c.result);
            int64_t tid = 0, iid = 0;
            std::memcpy(&tid, c.tid.bytes.data(), c.tid.bytes.size());
            EXPECT_EQ(answers().seen_table, static_cast<int32_t>(tid));
            // The OK rows carry index 1 in two bytes and -1 in one byte; reading the single byte
            // as signed expects -1 to reach the host, not 255.
            iid = c.iid.bytes.size() == 1 ? static_cast<int8_t>(c.iid.bytes[0]) : 1;
            EXPECT_EQ(answers().seen_index, iid);
        }
    }
}

TEST_F(HostServices, LastIdentity)
{
    install_host_routines(true);
    // Host status 4 is expected to give 0 and, for a nullable result, the null bit rather than an
    // error; a non-nullable result gets 0 with no error too.
    struct Case {
        int32_t host_status;
        bool nullable;
        int32_t status;
        int64_t value;
        unsigned char null_byte;
    } cases[] = {
        {0, true, STATUS_OK, 42, 0},           {0, false, STATUS_OK, 42, 0},
        {4, true, STATUS_OK, 0, ADF_NULL_BIT}, {4, false, STATUS_OK, 0, 0},
        {3, true, STATUS_ERROR, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host_status);
        clear();
        answers().answer = 42;
        answers().answer_status = c.host_status;
        // The result starts as all 0xFF; a nullable result is the negated type with a ninth byte
        // read as the null indicator, so the failing row's expected -1 is that fill left alone.
        Value result = area(static_cast<int16_t>(c.nullable ? -30 : 30), c.nullable ? 9 : 8, 0xFF);
        ASSERT_EQ(adu_last_id(&cb_, result.get()), c.status);
        int64_t v;
        std::memcpy(&v, result.bytes.data(), 8);
        EXPECT_EQ(v, c.value);
        if (c.status != STATUS_OK) {
            EXPECT_EQ(err(), 0x22107);
        }
        if (c.nullable && c.status == STATUS_OK) {
            EXPECT_EQ(result.bytes[8], c.null_byte);
        }
    }
}

TEST_F(HostServices, LocationNameAndIdExtraction)
{
    install_host_routines(true);
    // An id of 0, or 2147483647 in 8 bytes, is expected to return STATUS_OK with empty text and no
    // host call; a failing host also leaves the text empty without an error.
    struct NameCase {
        Value id;
        int32_t host_status;
        int32_t calls;
        std::string text;
    } names[] = {
        {integer(4, 5), 0, 1, "written"},
        {integer(8, 5), 1, 1, ""},
        {integer(4, 0), 0, 0, ""},
        {integer(8, 2147483647), 0, 0, ""},
    };
    for (NameCase &c : names) {
        SCOPED_TRACE(c.calls * 10 + c.host_status);
        answers() = {};
        answers().answer_status = c.host_status;
        Value result = varying(21, "", 34);
        ASSERT_EQ(adu_qxlocation_name(&cb_, c.id.get(), result.get()), STATUS_OK);
        EXPECT_EQ(answers().calls, c.calls);
        EXPECT_EQ(result.counted(), c.text);
        if (c.calls != 0) {
            EXPECT_EQ(answers().seen_kind, 9);
            EXPECT_EQ(answers().seen_id, 5);
            EXPECT_EQ(answers().seen_length, 257);
        }
    }
    Value bad = integer(3, 1);
    Value result = varying(21, "", 34);
    EXPECT_EQ(adu_qxlocation_name(&cb_, bad.get(), result.get()), STATUS_ERROR);
    EXPECT_EQ(err(), 0x22108);

    // Host status 3 with a 2-byte count still returns 77, while status 5 fails with the result
    // left at -1; when the host writes nothing the result is expected as 0, not its starting -1.
    struct IdCase {
        Value n;
        int32_t host_status;
        bool writes;
        int32_t status, result, calls;
    } ids[] = {
        {integer(4, 2), 0, true, STATUS_OK, 77, 1},
        {integer(2, 2), 3, true, STATUS_OK, 77, 1},
        {integer(4, 2), 0, false, STATUS_OK, 0, 1},
        {integer(8, 1LL << 31), 0, true, STATUS_OK, 0, 0},
        {integer(4, 2), 5, true, STATUS_ERROR, -1, 1},
        {integer(3, 2), 0, true, STATUS_ERROR, -1, 0},
    };
    // A 4-byte value whose length the host is expected to see as 4 in each call that reaches it.
    Value bytes = fixed(23, std::string("\x01\x02\x03\x04", 4));
    for (IdCase &c : ids) {
        SCOPED_TRACE(c.host_status);
        clear();
        answers() = {};
        answers().answer = 77;
        answers().answer_status = c.host_status;
        answers().write_answer = c.writes;
        Value out = integer(4, -1);
        ASSERT_EQ(adu_qxlocid_extract(&cb_, bytes.get(), c.n.get(), out.get()), c.status);
        EXPECT_EQ(read_i32(out), c.result);
        EXPECT_EQ(answers().calls, c.calls);
        if (c.status != STATUS_OK) {
            EXPECT_EQ(err(), 0x22108);
        }
        if (c.calls != 0) {
            EXPECT_EQ(answers().seen_kind, 10);
            EXPECT_EQ(answers().seen_length, 4);
            EXPECT_EQ(answers().seen_id, 2);
        }
    }
}

TEST_F(HostServices, TableAndCredentialResolution)
{
    install_host_routines(true);
    Value name = varying(21, "owner.tab");
    Value kind = varying(21, "password");
    for (int32_t host_status : {0, 1}) {
        SCOPED_TRACE(host_status);
        clear();
        answers() = {};
        answers().answer_status = host_status;
        // The host writes this text into both results; on failure it is expected nowhere
        // afterwards.
        answers().written = "s3cret-value";
        Value table = varying(21, "", 514);
        const int32_t st = adu_restab(&cb_, name.get(), kind.get(), table.get());
        EXPECT_EQ(answers().seen_text, "owner.tab");
        if (host_status == 0) {
            EXPECT_EQ(st, STATUS_OK);
            EXPECT_EQ(table.counted(), "s3cret-value");
        } else {
            EXPECT_EQ(st, STATUS_ERROR);
            EXPECT_EQ(err(), 0x22101);
        }

        clear();
        // A 1-byte flag filled with 0xFF reaches the host as -1, so the byte is read as signed.
        Value flag = area(38, 1, 0xFF);
        Value secret = area(21, 4098, 0xEE);
        const int32_t cst = adu_rescred(&cb_, name.get(), kind.get(), flag.get(), secret.get());
        EXPECT_EQ(answers().seen_flag, -1);
        if (host_status == 0) {
            EXPECT_EQ(cst, STATUS_OK);
            EXPECT_EQ(secret.counted(), "s3cret-value");
        } else {
            // The host wrote part of the secret before failing: nothing of
            // it stays in the result or reaches the error.
            EXPECT_EQ(cst, STATUS_ERROR);
            EXPECT_EQ(err(), 0x22101);
            // The whole 4098-byte area, including the 0xEE fill beyond anything the host wrote, is
            // expected back as zeros.
            EXPECT_EQ(secret.all(), std::string(4098, '\0'));
            EXPECT_EQ(message().find("s3cret"), std::string::npos);
        }
    }
}

}  // namespace
