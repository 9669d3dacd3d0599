// A started facility for the number, money, key and bit-string tests: the
// string fixture's session plus an exception frame whose handler records
// the raised code and lets the routine go on, so the value a routine
// stores after an overflow is checked as well.
#ifndef NUMTYPE_FIXTURE_H
#define NUMTYPE_FIXTURE_H

#include <cstdio>
#include <cstring>
#include <string>

#include "cv.h"
#include "ex.h"
#include "string_fixture.h"

namespace num_test {

using adu_test::area;
using adu_test::fixed;
using adu_test::Value;
using adu_test::varying;

inline int32_t raised_code = 0;
inline int32_t record_and_continue(EX_ARGS *args)
{
    raised_code = args->exarg_num;
    return EXCONTINUES;
}

template <typename T> Value number(int16_t type, T x)
{
    return fixed(type, std::string(reinterpret_cast<const char *>(&x), sizeof x));
}
inline Value i1(int8_t x) { return number(30, x); }
inline Value i2(int16_t x) { return number(30, x); }
inline Value i4(int32_t x) { return number(30, x); }
inline Value i8(int64_t x) { return number(30, x); }
inline Value f4(float x) { return number(31, x); }
inline Value f8(double x) { return number(31, x); }
inline Value money(double cents) { return number(5, cents); }
inline Value chr(std::string s) { return fixed(20, s); }
inline Value vch(std::string s) { return varying(21, s); }

// A decimal(p, s) read from its text (the compatibility layer's reader).
inline Value dec(const char *text, int p, int s)
{
    Value v = area(10, p / 2 + 1, 0);
    v->db_prec = static_cast<int16_t>(p * 256 + s);
    EXPECT_EQ(CVapk(text, '.', p, s, v->db_data), OK) << text;
    return v;
}
// A decimal destination of precision p and scale s.
inline Value dec_area(int p, int s)
{
    Value v = area(10, p / 2 + 1);
    v->db_prec = static_cast<int16_t>(p * 256 + s);
    return v;
}
// A decimal as text with its own scale.
inline std::string dec_text(Value &v)
{
    const int p = static_cast<uint16_t>(v->db_prec) >> 8;
    const int s = v->db_prec & 0xFF;
    char buf[96];
    int32_t len = 0;
    if (CVpka(v->db_data, p, s, '.', 0, s, CV_PK_NOWIDTH, buf, &len) != OK) return "bad decimal";
    return std::string(buf, len);
}

template <typename T> T read_as(Value &v)
{
    T x;
    std::memcpy(&x, v->db_data, sizeof x);
    return x;
}

inline std::string code(int32_t c)
{
    char s[16];
    std::snprintf(s, sizeof s, "0x%X", static_cast<unsigned>(c));
    return s;
}

class NumTest : public adu_test::StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        cb_.max_decimal_precision = 39;
        raised_code = 0;
        cb_.err_block.msg_buffer = message_;
        cb_.err_block.msg_buffer_length = sizeof message_;
        ASSERT_EQ(EXsetup(record_and_continue, &frame_), OK);
    }
    void TearDown() override
    {
        EXdelete();
        StringTest::TearDown();
    }
    // The recorded error code when status is not 0, else "ok".
    std::string outcome(int32_t status)
    {
        return status == 0 ? std::string("ok") : code(cb_.err_block.err_code);
    }
    // The code and the recorded message's text parameters' evidence: the
    // code, then the first quoted text found in the message, if any.
    std::string failure(int32_t status)
    {
        if (status == 0) return "ok";
        std::string out = code(cb_.err_block.err_code);
        const std::string m = message();
        for (const char *t :
             {"flttrunc types", "flttrunc flt len", "flttrunc int len", "flttrunc result len",
              "fltceil type", "fltceil len", "fltceil result len", "fltfloor type", "fltfloor len",
              "fltfloor result len", "float4", "float8", "cmp-logkey length",
              "logkey-logkey length", "export nonlogkey"})
            if (m.find(t) != std::string::npos) return out + " " + t;
        return out;
    }
    std::string message() const
    {
        return std::string(message_, static_cast<size_t>(cb_.err_block.msg_length));
    }
    EX_CONTEXT frame_;
    char message_[512] = {};
};

}  // namespace num_test

#endif
