// The redeem, the locators, the coupon dump, qx_lolk and the whole-value
// text of long values, through the test large-object service.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adferr.h"
#include "adulob.h"
#include "cm.h"
#include "lob_host.h"
#include "me.h"
#include "string_fixture.h"
#include "tr.h"

namespace {

using namespace adu_test;
using lob_host::Failure;
using lob_host::Service;

// Caller-owned work area of size bytes, zero-filled and held as 8-byte words so db_data is 8-byte
// aligned; (size+7)/8 rounds the word count up.
struct WorkArea {
    std::vector<uint64_t> words;
    DataValue dv{};
    explicit WorkArea(int32_t size = 632 + 4000) : words(static_cast<size_t>(size + 7) / 8, 0)
    {
        dv.db_data = words.data();
        dv.db_length = size;
    }
};

// Raw host-order bytes of an integer, the form the redeem writes into its buffers.
std::string i32(int32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); }
std::string u16(uint16_t v) { return std::string(reinterpret_cast<const char *>(&v), 2); }

// The client form of a value: header, pieces (each a marker, a count and
// the data), end marker, null byte.
std::string client_form(uint32_t length, const std::vector<std::string> &pieces, int32_t unit,
                        int null_byte)
{
    // The header is three 4-byte integers: 2, 0 and the length. client_form(3, {"a","bc"}, 1, -1)
    // is 12 + (4+2+1) + (4+2+2) + 4 = 31 bytes.
    std::string s = i32(2) + i32(0) + i32(static_cast<int32_t>(length));
    for (const std::string &p : pieces)
        s += i32(1) + u16(static_cast<uint16_t>(p.size() / static_cast<size_t>(unit))) + p;
    s += i32(0);
    // A negative null_byte means the value is not nullable and no byte follows the end marker.
    if (null_byte >= 0) s += static_cast<char>(null_byte);
    return s;
}

class Redeem : public StringTest {
protected:
    // Formats a non-OK status with the error code, for example "5/0x27013", so cases compare one
    // string.
    std::string code(int32_t status) const
    {
        char b[40];
        std::snprintf(b, sizeof b, "%d/0x%X", status,
                      static_cast<unsigned>(cb_.err_block.err_code));
        return status == STATUS_OK ? "ok" : b;
    }
    // Redeems value into host buffers of the given sizes (the last size
    // repeats); returns the buffers' contents, or the failure's code as the
    // last element.
    std::vector<std::string> redeem(DataValue value, std::vector<int32_t> sizes, WorkArea &work)
    {
        std::vector<std::string> out;
        // The cap turns a redeem that never answers OK into a test failure instead of an endless
        // loop.
        for (int32_t call = 0; call < 1000; ++call) {
            const int32_t size =
                sizes[std::min<size_t>(static_cast<size_t>(call), sizes.size() - 1)];
            // The 0xEE fill makes bytes the redeem did not write visible in the checks.
            std::string buffer(static_cast<size_t>(size), '\xEE');
            DataValue o{buffer.data(), size, value.db_datatype, 0, 0, 0};
            cb_.err_block.err_code = 0;
            // The last argument is 0 on the first call to start the redeem and 1 on later calls to
            // continue it.
            const int32_t status = adu_redeem(&cb_, &o, &value, &work.dv, call == 0 ? 0 : 1);
            // STATUS_INFO with error 0x20002 means more remains; STATUS_OK with no error ends it.
            if (status != STATUS_OK && status != STATUS_INFO) {
                out.push_back(code(status));
                return out;
            }
            EXPECT_GE(o.db_length, 0);
            EXPECT_LE(o.db_length, size);
            out.push_back(buffer.substr(0, static_cast<size_t>(o.db_length)));
            if (status == STATUS_OK) {
                EXPECT_EQ(cb_.err_block.err_code, 0);
                return out;
            }
            EXPECT_EQ(cb_.err_block.err_code, 0x20002);
        }
        ADD_FAILURE() << "the redeem never ended";
        return out;
    }
    static std::string joined(const std::vector<std::string> &parts)
    {
        std::string s;
        for (const std::string &p : parts) s += p;
        return s;
    }
};

TEST_F(Redeem, HeaderAndShortBuffers)
{
    Service host;
    host.segment_length = 100;
    {
        // A 12-byte buffer first: nothing written; then 19 bytes start it.
        SCOPED_TRACE("12 then 19");
        // With segment length 100 the whole "abc" fits one get, yet the 19-byte buffer only has
        // room for "a" after header, marker and count.
        DataValue v = host.add(22, "abc");
        WorkArea work;
        const auto parts = redeem(v, {12, 19}, work);
        ASSERT_EQ(parts.size(), 3u);
        EXPECT_EQ(parts[0], "");
        EXPECT_EQ(parts[1], i32(2) + i32(0) + i32(3) + i32(1) + u16(1) + "a");
        EXPECT_EQ(joined(parts), client_form(3, {"a", "bc"}, 1, -1));
        EXPECT_EQ(host.count(PERIPH_CLOSE), 0);  // the redeem leaves its get sequence open
    }
    {
        // Too short twice: refused.
        SCOPED_TRACE("12 then 12");
        DataValue v = host.add(22, "abc");
        WorkArea work;
        const auto parts = redeem(v, {12, 12}, work);
        EXPECT_EQ(parts.back(), "9/0x29999");
    }
    {
        // A NULL long value of a nullable type: 17 bytes.
        SCOPED_TRACE("NULL");
        // 32 coupon bytes plus a null-indicator byte set to 1; the negative datatype marks the
        // type nullable.
        std::vector<unsigned char> null_value(33, 0);
        null_value[32] = 1;
        DataValue v{null_value.data(), 33, -22, 0, 0, 0};
        WorkArea work;
        const int32_t gets = host.count(PERIPH_GET);
        const auto parts = redeem(v, {17}, work);
        ASSERT_EQ(parts.size(), 1u);
        // The header with length 0, then the end marker and the null byte, 17 bytes, with no get
        // sent to the host.
        EXPECT_EQ(parts[0], i32(2) + i32(0) + i32(0) + i32(0) + std::string(1, '\x01'));
        EXPECT_EQ(host.count(PERIPH_GET), gets);
    }
    {
        // An empty value of a plain type: 16 bytes; a 15-byte buffer waits.
        SCOPED_TRACE("empty");
        DataValue v = host.add(25, "");
        WorkArea work;
        // A 15-byte buffer takes nothing and the second call gets the 16 bytes of header and end
        // marker.
        const auto parts = redeem(v, {15, 16}, work);
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(parts[1], i32(2) + i32(0) + i32(0) + i32(0));
    }
}

TEST_F(Redeem, EndMarkerAloneWhenTheBufferIsFull)
{
    Service host;
    host.segment_length = 100;
    DataValue v = host.add(25, "abcd");
    WorkArea work;
    // 12 header + 4 marker + 2 count + 4 data = 22: exactly full.
    const auto parts = redeem(v, {22, 22}, work);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0], i32(2) + i32(0) + i32(4) + i32(1) + u16(4) + "abcd");
    EXPECT_EQ(parts[1], i32(0));
    // Nullable: the null byte follows the end marker.
    std::vector<unsigned char> nv(33, 0);
    // Copies the coupon into a 33-byte nullable value whose null byte is 0, which needs one more
    // byte, 23.
    std::memcpy(nv.data(), v.db_data, 32);
    DataValue n{nv.data(), 33, -25, 0, 0, 0};
    WorkArea work2;
    const auto nparts = redeem(n, {23, 23}, work2);
    ASSERT_EQ(nparts.size(), 2u);
    EXPECT_EQ(nparts[1], i32(0) + std::string(1, '\0'));
    EXPECT_EQ(joined(nparts), client_form(4, {"abcd"}, 1, 0));
}

// Tiny segments and small buffers, in each installation character set:
// the pieces put back together give the value, and no character is split
// across pieces.
TEST_F(Redeem, TinySegmentsRoundTrip)
{
    struct Case {
        const char *charset;
        int16_t type;
        std::string bytes;
        uint32_t length;  // units in the coupon
    } cases[] = {
        {"ISO88591", 22, "abcdefghijklmnopq", 17},
        {"ISO88591", 25, std::string("\x00\x01\xff\xfe\x80zz", 7), 7},
        {"UTF8", 22, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z\xc3\xa9", 6},
        {"GBK", 22,
         "a\xb0\xa1\xb0\xa2"
         "b\xb0\xa3",
         5},
        {"UTF8", 28, utf16(u"abcdefg"), 7},
    };
    for (const Case &c : cases) {
        // Sets the installation character set through the fixture before each group of cases.
        charset(c.charset);
        // Segment lengths 4, 5 and 7 leave 2, 3 and 5 data bytes after the count; for type 28 that
        // is 2, 2 and 4 bytes.
        for (int32_t segment : {4, 5, 7}) {
            for (int32_t buffer : {19, 20, 23}) {
                SCOPED_TRACE(std::string(c.charset) + " type " + std::to_string(c.type) +
                             " segment " + std::to_string(segment) + " buffer " +
                             std::to_string(buffer));
                Service host;
                host.segment_length = segment;
                DataValue v = host.add(c.type, c.bytes);
                PeripheralValue pv;
                std::memcpy(&pv, v.db_data, 32);
                // The coupon length is overwritten with the case's unit count, which for multibyte
                // sets differs from the byte count.
                pv.length_low = c.length;
                std::memcpy(v.db_data, &pv, 32);
                WorkArea work;
                const auto parts = redeem(v, {buffer}, work);
                ASSERT_FALSE(parts.empty());
                // A last part with '/' at index 1 is a status code such as "9/0x29999", meaning
                // the redeem failed.
                ASSERT_NE(parts.back().find('/'), 1u) << parts.back();
                const std::string all = joined(parts);
                // Decode: header, then pieces until the end marker.
                ASSERT_GE(all.size(), 16u);
                EXPECT_EQ(all.substr(0, 12), i32(2) + i32(0) + i32(static_cast<int32_t>(c.length)));
                size_t p = 12;
                std::string data;
                const size_t unit = c.type == 28 ? 2 : 1;
                // Walks the joined pieces: a marker of 1 is followed by a 2-byte unit count and
                // that many units, and 0 ends the value.
                for (;;) {
                    ASSERT_LE(p + 4, all.size());
                    int32_t marker;
                    std::memcpy(&marker, all.data() + p, 4);
                    p += 4;
                    if (marker == 0) break;
                    ASSERT_EQ(marker, 1);
                    uint16_t n;
                    std::memcpy(&n, all.data() + p, 2);
                    p += 2;
                    data += all.substr(p, n * unit);
                    p += n * unit;
                }
                EXPECT_EQ(p, all.size());
                EXPECT_EQ(data, c.bytes);
                for (const std::string &part : parts) EXPECT_LE(part.size(), size_t(buffer));
            }
        }
    }
}

TEST_F(Redeem, Failures)
{
    struct Case {
        const char *what;
        int16_t in_type, out_type;
        int32_t buffer;
        Failure failure;
        int32_t coupon_length;  // -1 keep
        bool no_service;
        const char *expect;
    } cases[] = {
        {"types differ", 22, -22, 100, {0, 0, 0, 0}, -1, false, "9/0x29999"},
        {"not a long type", 21, 21, 100, {0, 0, 0, 0}, -1, false, "5/0x22004"},
        {"buffer above 32767", 22, 22, 32768, {0, 0, 0, 0}, -1, false, "9/0x29999"},
        {"get fails", 22, 22, 100, {PERIPH_GET, 1, 5, 0x27013}, -1, false, "5/0x27013"},
        {"segment type refused", 22, 22, 100, {PERIPH_INFO, 1, 5, 0x27013}, -1, false, "5/0x27000"},
        {"coupon says more", 22, 22, 100, {0, 0, 0, 0}, 9, false, "5/0x27004"},
        {"coupon says less", 22, 22, 100, {0, 0, 0, 0}, 2, false, "5/0x27004"},
        {"no service", 22, 22, 100, {0, 0, 0, 0}, -1, true, "9/0x29999"},
    };
    std::string trace;
    // Captures trace text into the string; the capture-free lambda converts to a plain function
    // pointer, and the sink is cleared after the loop.
    TRset_sink([](void *ctx, const char *text,
                  size_t n) { static_cast<std::string *>(ctx)->append(text, n); },
               &trace);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Service host;
        host.segment_length = 100;
        DataValue v = host.add(22, "abc");
        // Overwriting the datatype lets one stored value test type mismatches and non-long types.
        v.db_datatype = c.in_type;
        if (c.coupon_length >= 0) {
            PeripheralValue pv;
            std::memcpy(&pv, v.db_data, 32);
            pv.length_low = static_cast<uint32_t>(c.coupon_length);
            std::memcpy(v.db_data, &pv, 32);
        }
        if (c.failure.operation != 0) host.failures.push_back(c.failure);
        // Removes the peripheral for this case only; the Service's destructor at the end of the
        // iteration restores it.
        if (c.no_service) Adf_globs->host_functions->peripheral = nullptr;
        std::string buffer(static_cast<size_t>(c.buffer), '\0');
        DataValue o{buffer.data(), c.buffer, c.out_type, 0, 0, 0};
        WorkArea work;
        cb_.err_block.err_code = 0;
        EXPECT_EQ(code(adu_redeem(&cb_, &o, &v, &work.dv, 0)), c.expect);
    }
    TRset_sink(nullptr, nullptr);
    // The refused 32768-byte buffer must show up in the trace with the limit.
    EXPECT_NE(trace.find("adu_rdm1_setup shd_o_length 32768 MAX 32767"), std::string::npos)
        << trace;
}

TEST_F(Redeem, TestModeCutsBuffersAt100Bytes)
{
    Service host;
    host.segment_length = 60;
    const std::string text(250, 'x');
    DataValue v = host.add(22, text);
    // Test mode caps every part at 100 bytes, so 250 bytes with 60-byte segments need at least
    // three calls.
    lob_host::redeem_test_mode(true);
    WorkArea work;
    const auto parts = redeem(v, {1000}, work);
    lob_host::redeem_test_mode(false);
    ASSERT_GE(parts.size(), 3u);
    for (const std::string &p : parts) EXPECT_LE(p.size(), 100u);
    const std::string all = joined(parts);
    EXPECT_EQ(all.substr(0, 12), i32(2) + i32(0) + i32(250));
    EXPECT_EQ(all.substr(all.size() - 4), i32(0));
    // Off again: one buffer takes it all.
    WorkArea work2;
    // With test mode off, one 1000-byte buffer holds the whole client form.
    EXPECT_EQ(redeem(v, {1000}, work2).size(), 1u);
}

class Locators : public Redeem {};

TEST_F(Locators, CouponToLocatorAndBack)
{
    Service host;
    struct Case {
        int16_t long_type, locator_type;
    } cases[] = {{22, 36}, {25, 35}, {28, 29}, {-22, -36}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.long_type);
        // The host stores the non-nullable base type while the coupon below keeps the nullable
        // one.
        DataValue v = host.add(adf_base_type(c.long_type), c.long_type == 28 ? utf16(u"ab") : "ab");
        std::vector<unsigned char> cpn(33, 0);
        std::memcpy(cpn.data(), v.db_data, 32);
        DataValue coupon{cpn.data(), c.long_type < 0 ? 33 : 32, c.long_type, 0, 0, 0};
        std::vector<unsigned char> loc(17, 0);
        DataValue locator{loc.data(), c.locator_type < 0 ? 17 : 16, c.locator_type, 0, 0, 0};
        ASSERT_EQ(code(adu_cpn_to_locator(&cb_, &coupon, &locator)), "ok");
        std::vector<unsigned char> back(33, 0);
        DataValue again{back.data(), 32, c.long_type, 0, 0, 0};
        ASSERT_EQ(code(adu_locator_to_cpn(&cb_, &locator, &again)), "ok");
        // The round trip must return the same 32 coupon bytes.
        EXPECT_EQ(std::memcmp(back.data(), cpn.data(), 32), 0);
        EXPECT_EQ(host.bytes(again), host.bytes(v));
        // Freed once; the host refuses a second free and passes its
        // status on unchanged.
        EXPECT_EQ(adu_free_locator(&locator), 0);
        EXPECT_EQ(host.log.back().seq_flags, 1u);
        EXPECT_EQ(adu_free_locator(&locator), 5);
        EXPECT_EQ(code(adu_locator_to_cpn(&cb_, &locator, &again)), "5/0x22094");
    }
    EXPECT_EQ(host.live_locators(), 0u);
}

TEST_F(Locators, Refusals)
{
    Service host;
    DataValue v = host.add(25, "ab");
    std::vector<unsigned char> loc(17, 0);
    struct Case {
        const char *what;
        int16_t coupon_type, locator_type;
        int32_t locator_length;
        bool host_refuses;
        const char *expect;
    } cases[] = {
        {"coupon not long", 24, 35, 16, false, "9/0x29999"},
        {"locator of another type", 25, 24, 16, false, "5/0x22004"},
        {"locator too short", 25, 35, 8, false, "5/0x22004"},
        {"host refuses", 25, 35, 16, true, "5/0x27013"},
        {"geometry", 56, 35, 16, false, "ok"},
    };
    // The same locator buffer is reused each case; a refusal is scripted for the next
    // coupon-to-locator call by counting the ones already made.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DataValue coupon = v;
        coupon.db_datatype = c.coupon_type;
        DataValue locator{loc.data(), c.locator_length, c.locator_type, 0, 0, 0};
        host.failures.clear();
        if (c.host_refuses)
            host.failures.push_back(
                {PERIPH_COUPON_TO_LOCATOR, host.count(PERIPH_COUPON_TO_LOCATOR) + 1, 5, 0x27000});
        cb_.err_block.err_code = 0;
        EXPECT_EQ(code(adu_cpn_to_locator(&cb_, &coupon, &locator)), c.expect);
    }
}

TEST_F(Locators, FreeObjectsPassesItsArguments)
{
    Service host;
    // The anchor's address is passed through as the host context and must come back unchanged.
    int anchor = 0;
    host.free_objects_answer = 7;
    EXPECT_EQ(adu_free_objects(&anchor, 42), 7);
    ASSERT_EQ(host.freed_objects.size(), 1u);
    EXPECT_EQ(host.freed_objects[0].first, &anchor);
    EXPECT_EQ(host.freed_objects[0].second, 42);
    EXPECT_EQ(host.log.back().seq_flags, 1u);
    // With no peripheral installed, both calls answer STATUS_SEVERE; the Service's destructor
    // restores it.
    Adf_globs->host_functions->peripheral = nullptr;
    EXPECT_EQ(adu_free_objects(&anchor, 1), STATUS_SEVERE);
    EXPECT_EQ(adu_free_locator(nullptr), STATUS_SEVERE);
}

TEST_F(Locators, CouponDump)
{
    PeripheralValue pv{};
    pv.tag = 0x12;
    // Length halves 1 and 2 form the 64-bit length 0x100000002, printed as 4294967298.
    pv.length_high = 1;
    pv.length_low = 2;
    for (uint32_t i = 0; i < 5; ++i) pv.coupon_words[i] = 0xA + i;
    PeripheralValue wide{};
    wide.tag = -1;
    // Only the top bit set prints as the most negative 64-bit number; the expected text is cut to
    // 100 characters, the room left after the 2-byte count.
    wide.length_high = 0x80000000u;
    Value vc = varying(21, "abc");
    struct Case {
        const char *what;
        DataValue value;
        int32_t result_length;
        int16_t result_type;
        std::string expect;
    } cases[] = {
        {"varchar", vc.dv, 102, 21, "<Not a peripheral>"},
        {"short coupon", DataValue{&pv, 20, 22, 0, 0, 0}, 102, 21, "<Too short to be a coupon>"},
        {"9-byte result", DataValue{&pv, 32, 22, 0, 0, 0}, 9, 21, "<Result"},
        {"nullable 9-byte result", DataValue{&pv, 32, 22, 0, 0, 0}, 9, -21, "<Resul"},
        {"coupon", DataValue{&pv, 32, 25, 0, 0, 0}, 102, 21,
         "Tag:12 Len:4294967298(0000000100000002) Cpn:<0000000a 0000000b 0000000c 0000000d "
         "0000000e >"},
        {"cut", DataValue{&pv, 32, 25, 0, 0, 0}, 22, 21, "Tag:12 Len:429496729"},
        {"wide", DataValue{&wide, 32, 25, 0, 0, 0}, 102, 21,
         std::string("Tag:ffffffff Len:-9223372036854775808(8000000000000000) Cpn:<00000000 "
                     "00000000 00000000 00000000 00000000 >")
             .substr(0, 100)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Eight extra 0xEE bytes past the result length catch writes beyond it.
        std::string result(static_cast<size_t>(c.result_length) + 8, '\xEE');
        DataValue r{result.data(), c.result_length, c.result_type, 0, 0, 0};
        DataValue v = c.value;
        ASSERT_EQ(code(adu_cpn_dump(&cb_, &v, &r)), "ok");
        uint16_t n;
        std::memcpy(&n, result.data(), 2);
        EXPECT_EQ(result.substr(2, n), c.expect);
        // Nothing written past the text's room.
        const size_t room = static_cast<size_t>(c.result_length) - 2 - (c.result_type < 0 ? 1 : 0);
        EXPECT_EQ(result.substr(2 + room), std::string(result.size() - 2 - room, '\xEE'));
    }
}

TEST_F(Locators, LogicalKey)
{
    PeripheralValue pv{};
    Value vc = varying(21, "abc");
    struct Case {
        DataValue value;
        unsigned char fill;
    } cases[] = {
        {DataValue{&pv, 32, 25, 0, 0, 0}, 0}, {DataValue{&pv, 33, -22, 0, 0, 0}, 0}, {vc.dv, 0xFF}};
    for (const Case &c : cases) {
        // Prefilled with 0x55 so every key byte must be written.
        std::string key(8, '\x55');
        DataValue r{key.data(), 8, 12, 0, 0, 0};
        DataValue v = c.value;
        ASSERT_EQ(adu_lolk(&cb_, &v, &r), STATUS_OK);
        EXPECT_EQ(key, std::string(8, static_cast<char>(c.fill)));
    }
}

class LongTextRedeem : public Redeem {
protected:
    std::string message() const { return msg_; }
    void capture()
    {
        // Sends error messages into msg_, keeping one byte for the terminator.
        msg_[0] = '\0';
        cb_.err_block.msg_buffer = msg_;
        cb_.err_block.msg_buffer_length = sizeof msg_ - 1;
    }
    char msg_[512] = {};
    std::string gather(DataValue v, int32_t *status)
    {
        // The call allocates the buffer; it is checked for a NUL at buffer[length] and released
        // with free.
        char *buffer = nullptr;
        int32_t length = -1;
        cb_.err_block.err_code = 0;
        *status = adu_long_to_cstr(&cb_, &v, &buffer, &length);
        if (buffer == nullptr) return "<none>";
        EXPECT_EQ(buffer[length], '\0');
        std::string s(buffer, static_cast<size_t>(length));
        std::free(buffer);
        return s;
    }
};

TEST_F(LongTextRedeem, GathersTheWholeValue)
{
    struct Case {
        const char *what;
        int16_t type;
        std::string bytes;
        int32_t segment;
        int32_t coupon_length;  // -1 keep
        int32_t info;           // 0 streams, 1 whole value, 2 answer 0 without data
        std::string expect;
        int32_t gets;
    } cases[] = {
        {"three segments", 22, "abcdefghi", 5, -1, 0, "abcdefghi", 3},
        {"cut at the recorded length", 25, "abcdefghi", 5, 4, 0, "abcd", 3},
        {"whole value from the host", 22, "abcdefghi", 5, -1, 1, "abcdefghi", 0},
        {"whole value cut", 22, "abcdefghi", 5, 2, 1, "ab", 0},
        {"length only from the host", 22, "abcdefghi", 5, -1, 2, "abcdefghi", 3},
        {"long nvarchar", 28, utf16(u"abc"), 6, -1, 0, utf16(u"abc"), 2},
        {"empty", 22, "", 5, -1, 0, "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Service host;
        host.segment_length = c.segment;
        // info 1 makes INFO hand over the whole value, so no get is made; info 2 gives only the
        // length, so the value is streamed.
        host.info_answer = c.info == 1 ? 0 : 1;
        host.info_length_only = c.info == 2;
        DataValue v = host.add(c.type, c.bytes);
        if (c.coupon_length >= 0) {
            PeripheralValue pv;
            std::memcpy(&pv, v.db_data, 32);
            pv.length_low = static_cast<uint32_t>(c.coupon_length);
            std::memcpy(v.db_data, &pv, 32);
        }
        int32_t status = -1;
        EXPECT_EQ(gather(v, &status), c.expect);
        EXPECT_EQ(status, STATUS_OK);
        EXPECT_EQ(host.count(PERIPH_GET), c.gets);
    }
}

TEST_F(LongTextRedeem, StringsAndFailures)
{
    int32_t status = -1;
    Value empty = varying(21, "");
    EXPECT_EQ(gather(empty.dv, &status), "");
    EXPECT_EQ(status, STATUS_OK);
    // Non-long strings are gathered directly, embedded zero bytes included.
    Value bytes = varying(24, std::string("a\0b", 3), 10);
    EXPECT_EQ(gather(bytes.dv, &status), std::string("a\0b", 3));

    Service host;
    host.segment_length = 5;
    // A failing get: its code, the host's status, what was gathered.
    DataValue v = host.add(22, "abcdefghi");
    // Segment length 5 gives 3-byte chunks, so the first get delivers "abc" and the second fails.
    host.failures.push_back({PERIPH_GET, 2, 5, 0x27013});
    EXPECT_EQ(gather(v, &status), "abc");
    EXPECT_EQ(status, 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x27013);
    // A locator has no length.
    std::vector<unsigned char> loc(16, 0);
    DataValue locator{loc.data(), 16, 36, 0, 0, 0};
    // A non-null sentinel pointer shows whether the call replaces the buffer.
    char *buffer = reinterpret_cast<char *>(&status);
    int32_t length = 0;
    capture();
    EXPECT_EQ(adu_long_to_cstr(&cb_, &locator, &buffer, &length), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x25600);
    EXPECT_NE(message().find("adu_long_to_cstr: couldn't get incoming length."), std::string::npos)
        << message();
    EXPECT_EQ(buffer, reinterpret_cast<char *>(&status));  // nothing handed out

    // No memory for the segment buffer: out of memory, an empty result.
    DataValue w = host.add(25, "abcdefghi");
    capture();
    // With MEtest_fail_nth(1) set, the call must report out of memory and gather nothing; 0 turns
    // it off.
    MEtest_fail_nth(1);
    EXPECT_EQ(gather(w, &status), "");
    MEtest_fail_nth(0);
    EXPECT_EQ(status, STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x25600);
    EXPECT_NE(message().find("adu_long_to_cstr: out of memory."), std::string::npos) << message();
}

TEST_F(LongTextRedeem, SegmentsLongerThanAFixedBuffer)
{
    Service host;
    // Segment length 40000 gives 39998-byte chunks, so 70000 bytes take two gets (39998 and
    // 30002).
    host.segment_length = 40000;
    std::string big(70000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    DataValue v = host.add(25, big);
    int32_t status = -1;
    EXPECT_EQ(gather(v, &status), big);
    EXPECT_EQ(status, STATUS_OK);
    EXPECT_EQ(host.count(PERIPH_GET), 2);
}

TEST_F(LongTextRedeem, NoServiceIsAnInternalError)
{
    Service host;
    host.segment_length = 5;
    DataValue v = host.add(22, "abcdefg");
    PeripheralValue out_cpn{};
    DataValue out{&out_cpn, 32, 22, 0, 0, 0};
    // The set-up runs before the peripheral is removed, so its request is the only call the host
    // sees.
    WorkArea work(632 + 10);
    ASSERT_EQ(adu_0lo_setup_workspace(&cb_, &v, &work.dv), STATUS_OK);
    std::vector<unsigned char> loc(16, 0);
    DataValue locator{loc.data(), 16, 36, 0, 0, 0};
    Adf_globs->host_functions->peripheral = nullptr;
    auto slave = [](AdfControlBlock *, DataValue *, DataValue *, LongValueWorkspace *) {
        return int32_t{0};
    };
    struct Case {
        const char *what;
        int32_t status;
    } cases[] = {
        {"filter", adu_lo_filter(&cb_, &v, &out, slave,
                                 static_cast<LongValueWorkspace *>(work.dv.db_data), 3, nullptr)},
        {"locator to coupon", adu_locator_to_cpn(&cb_, &locator, &v)},
        {"coupon to locator", adu_cpn_to_locator(&cb_, &v, &locator)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.status, STATUS_SEVERE);
    }
    EXPECT_EQ(host.log.size(), 1u);  // the set-up's request only
}

}  // namespace
