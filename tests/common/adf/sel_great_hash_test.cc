// greatest/least and the hash functions with their normalisers.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "adusel.h"
#include "cv.h"
#include "hsh.h"
#include "string_fixture.h"

namespace {

using adu_test::area;
using adu_test::fixed;
using adu_test::Value;
using adu_test::varying;

template <typename T> std::string raw(T x)
{
    return std::string(reinterpret_cast<char *>(&x), sizeof x);
}
template <typename T> Value num(int16_t type, T x, bool nullable = false, bool null = false)
{
    std::string b = raw(x);
    if (nullable) b += null ? '\1' : '\0';
    return fixed(nullable ? static_cast<int16_t>(-type) : type, b);
}
Value decimal(int32_t unscaled, int p, int s)
{
    std::string b(static_cast<size_t>(p / 2 + 1), '\0');
    EXPECT_EQ(CVlpk(unscaled, p, 0, b.data()), 0);
    Value v = fixed(10, b);
    v->db_prec = static_cast<int16_t>(p * 256 + s);
    return v;
}

class SelectGreatestHash : public adu_test::StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        cb_.err_block.msg_buffer = text_;
        cb_.err_block.msg_buffer_length = sizeof text_;
    }
    std::string message() const
    {
        return std::string(text_, static_cast<size_t>(cb_.err_block.msg_length));
    }
    uint32_t hash_of(int32_t (*fn)(AdfControlBlock *, DataValue *, DataValue *), Value v)
    {
        Value r = area(30, 4);
        EXPECT_EQ(fn(&cb_, v.get(), r.get()), 0) << std::hex << cb_.err_block.err_code;
        uint32_t h;
        std::memcpy(&h, r.bytes.data(), 4);
        return h;
    }
    char text_[512] = {};
};

TEST_F(SelectGreatestHash, GreatestAndLeastNullRulesAndOrder)
{
    using Fn = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *, DataValue *);
    struct Case {
        Fn fn;
        Value a, b;
        std::string want;  // result bytes, null byte included
    } cases[] = {
        {adu_greatest, num<int32_t>(30, 3, true), num<int32_t>(30, 0, true, true),
         raw(int32_t{3}) + '\0'},
        {adu_greatest, num<int32_t>(30, 0, true, true), num<int32_t>(30, 0, true, true), ""},
        {adu_least, num<int32_t>(30, 0, true, true), num<int32_t>(30, 7), raw(int32_t{7}) + '\0'},
        {adu_greatest, fixed(20, "abc"), fixed(20, "abd"), std::string("abd") + '\0'},
        {adu_least, fixed(20, "abc"), fixed(20, "abd"), std::string("abc") + '\0'},
        // -0.0 and 0.0 compare equal: the first operand is stored
        {adu_greatest, num<double>(31, -0.0), num<double>(31, 0.0), raw(-0.0) + '\0'},
        {adu_least, num<double>(31, 0.0), num<double>(31, -0.0), raw(0.0) + '\0'},
    };
    for (auto &c : cases) {
        Value r = area(c.a->db_datatype == 20
                           ? -20
                           : (c.a->db_datatype < 0 ? c.a->db_datatype : -c.a->db_datatype),
                       (c.a->db_datatype < 0 ? c.a->db_length : c.a->db_length + 1));
        ASSERT_EQ(c.fn(&cb_, c.a.get(), c.b.get(), r.get()), 0)
            << std::hex << cb_.err_block.err_code;
        if (c.want.empty())
            EXPECT_EQ(r.bytes.back(), 1) << "both NULL gives NULL";
        else
            EXPECT_EQ(r.all(), c.want);
    }
    // both NULL into a result that cannot be NULL is refused
    Value n = num<int32_t>(30, 0, true, true);
    Value r = area(30, 4);
    EXPECT_NE(adu_greatest(&cb_, n.get(), n.get(), r.get()), 0);
    EXPECT_EQ(cb_.err_block.err_code, 0x29998);
    EXPECT_NE(message().find("ret dt not nullable"), std::string::npos);
}

TEST_F(SelectGreatestHash, GreatestConvertsIntoTheResultForm)
{
    // a char(3) chosen into a longer char result is padded by the string move
    Value a = fixed(20, "abd"), b = fixed(20, "ab");
    Value r = area(20, 5);
    ASSERT_EQ(adu_greatest(&cb_, a.get(), b.get(), r.get()), 0)
        << std::hex << cb_.err_block.err_code;
    EXPECT_EQ(r.all(), "abd  ");

    // decimal(5,2) 1.50 against decimal(7,3) 1.250: 1.50 is written at (7,3)
    Value d1 = decimal(150, 5, 2), d2 = decimal(1250, 7, 3);
    Value rd = area(10, 4);
    rd->db_prec = 7 * 256 + 3;
    const int32_t st = adu_greatest(&cb_, d1.get(), d2.get(), rd.get());
    ASSERT_EQ(st, 0) << std::hex << cb_.err_block.err_code;
    EXPECT_EQ(rd.all(), decimal(1500, 7, 3).all());

    // lengths differ and a result type with no move is refused
    Value m1 = fixed(3, std::string(12, '\0'));  // the empty date
    Value rm = area(3, 13);
    EXPECT_NE(adu_least(&cb_, m1.get(), m1.get(), rm.get()), 0);
    EXPECT_NE(message().find("dt unsupported"), std::string::npos);
}

TEST_F(SelectGreatestHash, HashcrcCoversTheDataPartOnly)
{
    auto crc = [](const std::string &s) {
        uint32_t h = 0xFFFFFFFFu;
        HSH_CRC32(s.data(), s.size(), &h);
        return h;
    };
    // CRC-32 of "abc" is 0x352441C2; the register is not inverted at the end
    EXPECT_EQ(hash_of(adu_hash_crc, varying(21, "abc", 10)), 0xCADBBE3Du);
    EXPECT_EQ(hash_of(adu_hash_crc, fixed(20, "abc  ")), crc("abc  "));
    EXPECT_EQ(hash_of(adu_hash_crc, num<int32_t>(30, 5)), crc(raw(int32_t{5})));
    // without engine mode hash is the same CRC
    EXPECT_EQ(hash_of(adu_hash, varying(21, "abc", 10)), 0xCADBBE3Du);

    Value lob = fixed(22, std::string(16, '\0'));
    Value r = area(30, 4);
    EXPECT_NE(adu_hash_crc(&cb_, lob.get(), r.get()), 0);
    EXPECT_EQ(cb_.err_block.err_code, 0x22090);
}

TEST_F(SelectGreatestHash, EngineHashByType)
{
    cb_.session_flags |= ADF_SESS_ENGINE_HASH;
    // unscaled digits count: 1.0 and 1.00 differ
    EXPECT_EQ(hash_of(adu_hash, decimal(10, 2, 1)), HSH_ZELK_i8(10));
    EXPECT_NE(hash_of(adu_hash, decimal(10, 2, 1)), hash_of(adu_hash, decimal(100, 3, 2)));
    // integer mode clear: every width is hashed as 8 bytes
    EXPECT_EQ(hash_of(adu_hash, num<int8_t>(30, 5)), hash_of(adu_hash, num<int64_t>(30, 5)));
    EXPECT_EQ(hash_of(adu_hash, num<int8_t>(30, -5)), HSH_ZELK_i8(-5));
    cb_.session_flags |= ADF_SESS_INT_HASH;
    EXPECT_EQ(hash_of(adu_hash, num<int8_t>(30, 5)), HSH_ZELK_i1(5));
    EXPECT_EQ(hash_of(adu_hash, num<int16_t>(30, -2)), HSH_ZELK_i2(-2));
    EXPECT_EQ(hash_of(adu_hash, num<float>(31, 1.5f)), HSH_ZELK_f4(1.5f));
    // strings: trailing blanks do not count; byte pads with 0
    EXPECT_EQ(hash_of(adu_hash, fixed(20, "ab  ")), HSH_ZELK("ab", 2, 32));
    EXPECT_EQ(hash_of(adu_hash, fixed(23, std::string("ab\0", 3))), HSH_ZELK("ab", 2, 0));
    // national text hashes as its UTF-8 form
    EXPECT_EQ(hash_of(adu_hash, fixed(26, adu_test::utf16(u"h\u00e9"))),
              HSH_ZELK("h\xc3\xa9", 3, 32));
    // a long one is converted in a work buffer from the heap
    const std::string hs(700, 'h');
    EXPECT_EQ(hash_of(adu_hash, fixed(26, adu_test::utf16(std::u16string(700, u'h')))),
              HSH_ZELK(hs.data(), hs.size(), 32));

    // a width no integer or float has is refused with an error recorded
    for (Value bad : {fixed(30, "abc"), fixed(31, "ab")}) {
        Value r = area(30, 4);
        cb_.err_block.err_code = 0;
        EXPECT_NE(adu_hash(&cb_, bad.get(), r.get()), 0);
        EXPECT_EQ(cb_.err_block.err_code, 0x29999);
    }
}

TEST_F(SelectGreatestHash, NormFloatHash)
{
    struct Case {
        Value v;
        std::string want;
    } cases[] = {
        {num<double>(31, -0.0), raw(0.0)},
        {num<float>(31, -0.0f), raw(0.0f)},
        {num<double>(5, -0.0), raw(0.0)},
        {num<double>(31, 2.5), raw(2.5)},
        {num<double>(31, std::numeric_limits<double>::quiet_NaN()),
         raw(std::numeric_limits<double>::quiet_NaN())},
    };
    for (auto &c : cases) {
        Value r = area(c.v->db_datatype, c.v->db_length);
        ASSERT_EQ(adu_norm_float_hash(&cb_, c.v.get(), r.get()), 0);
        EXPECT_EQ(r.all(), c.want);
    }
    // an 8-byte value into a 4-byte result is refused, nothing written
    Value v = num<double>(31, -0.0);
    Value r = area(31, 4);
    EXPECT_NE(adu_norm_float_hash(&cb_, v.get(), r.get()), 0);
    EXPECT_EQ(cb_.err_block.err_code, 0x29999);
    EXPECT_EQ(r.all(), std::string(4, '\xEE'));
}

}  // namespace
