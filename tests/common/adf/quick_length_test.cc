// The quick stored-length answer adf_func takes before the full length
// check: it may only accept what adc_lenchk accepts, and adf_func still
// refuses every value the full check refuses.
#include <cstdint>
#include <cstring>
#include <string>

#include "adc.h"
#include "adclenq.h"
#include "adffcb.h"
#include "adfint.h"
#include "string_fixture.h"

namespace {

using adu_test::area;
using adu_test::fixed;
using adu_test::Value;

class P62QuickLengthTest : public adu_test::StringTest {
protected:
    const DatatypeEntry *row(int16_t type)
    {
        const int32_t a = type < 0 ? -type : type;
        if (a < 1 || a > 141) return nullptr;
        return block_->dt_index[a];
    }
};

// For every built-in type id, both signs, and lengths around every limit
// of the shared rules, in sessions with different string limits: a quick
// "good" is always a good of the full check.
TEST_F(P62QuickLengthTest, AcceptsOnlyWhatTheFullCheckAccepts)
{
    struct Session {
        int32_t max;
        uint32_t flags;
    } sessions[] = {{32000, 0}, {1001, 0x2000}, {40000, 0}, {10, 0}, {0, 0}};
    for (const Session &s : sessions) {
        cb_.max_string_length = s.max;
        cb_.session_flags = s.flags;
        const int32_t lengths[] = {
            -1,    0,     1,     2,         3,         4,         5,
            7,     8,     9,     10,        11,        12,        13,
            16,    17,    s.max, s.max + 1, s.max + 2, 2 * s.max, 2 * s.max + 1,
            31999, 32000, 32001, 32002,     65535};
        for (int16_t id = 1; id <= 141; ++id) {
            for (int16_t type : {id, static_cast<int16_t>(-id)}) {
                const DatatypeEntry *r = row(type);
                if (r == nullptr) continue;
                for (int32_t len : lengths) {
                    if (!adc_quick_stored_length_ok(&cb_, r, type, len)) continue;
                    unsigned char bytes[8] = {};
                    DataValue v{bytes, len, type, 0, 0, 0};
                    cb_.err_block.err_code = 0;
                    EXPECT_EQ(adc_lenchk(&cb_, 0, &v, nullptr), STATUS_OK)
                        << "type " << type << " length " << len << " max " << s.max << " flags "
                        << s.flags;
                }
            }
        }
    }
}

// The common plain values are answered quickly; anything unusual is left
// to the full check.
TEST_F(P62QuickLengthTest, CommonValuesAnsweredQuickly)
{
    cb_.max_string_length = 32000;
    cb_.session_flags = 0;
    struct Case {
        int16_t type;
        int32_t length;
        bool quick;
    } cases[] = {
        {30, 4, true},     {-30, 5, true},     {30, 3, false},  {-30, 4, false}, {31, 8, true},
        {38, 1, true},     {38, 2, false},     {23, 8, true},   {23, 0, false},  {-23, 1, false},
        {23, 32000, true}, {23, 32001, false}, {20, 100, true}, {21, 10, false}, {96, 8, false},
    };
    for (const Case &c : cases) {
        const DatatypeEntry *r = row(c.type);
        ASSERT_NE(r, nullptr) << c.type;
        EXPECT_EQ(adc_quick_stored_length_ok(&cb_, r, c.type, c.length) != 0, c.quick)
            << c.type << " " << c.length;
    }
}

// adf_func still refuses what the length and type checks refuse, at the
// edges the quick answer leaves to them, before the routine runs.
TEST_F(P62QuickLengthTest, AdfFuncStillRefuses)
{
    constexpr int16_t kByteEq = 1619;
    cb_.max_string_length = 100;
    struct Case {
        const char *what;
        int16_t type;
        int32_t length;
        int32_t result_len;
        int32_t want;  // error code, 0 when the call succeeds
    } cases[] = {
        {"byte at the session limit", 23, 100, 1, 0},
        {"byte past the session limit", 23, 101, 1, 0x22005},
        {"empty byte", 23, 0, 1, 0x22005},
        {"nullable byte without data byte", -23, 1, 2, 0x22005},
        {"unknown type", 142, 4, 1, 0x22004},
        {"boolean result too long", 23, 4, 2, 0x22005},
    };
    for (const Case &c : cases) {
        std::string bytes(static_cast<size_t>(c.length > 0 ? c.length : 1), 'a');
        if (c.type < 0) bytes.back() = 0;
        Value a = fixed(23, "ab");
        a.dv.db_data = bytes.data();
        a.dv.db_length = c.length;
        a.dv.db_datatype = c.type;
        Value b = fixed(23, "ab");
        Value r = area(38, c.result_len, 0xEE);
        FunctionCallBlock f{};
        f.fcb_fi_id = kByteEq;
        f.fcb_result = *r.get();
        f.fcb_operands[0] = a.dv;
        f.fcb_operands[1] = *b.get();
        cb_.err_block.err_code = 0;
        const int32_t st = adf_func(&cb_, &f);
        EXPECT_EQ(st == STATUS_OK ? 0 : cb_.err_block.err_code, c.want) << c.what;
        if (c.want != 0) {
            EXPECT_EQ(r.all(), std::string(c.result_len, '\xEE')) << c.what;
        }
    }
}

}  // namespace
