// generate_digit / validate_digit entries, and the digest functions over
// values of each group, long values streamed from the large-object host.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "adfint.h"
#include "adustr.h"
#include "adustrfn.h"
#include "lob_host.h"
#include "string_fixture.h"

namespace {

using namespace adu_test;
using namespace std::string_literals;
using lob_host::Failure;
using lob_host::Service;

class CheckDigits : public StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        cb_.err_block.msg_buffer = msg_;
        cb_.err_block.msg_buffer_length = sizeof msg_;
    }
    std::string message() const
    {
        return std::string(msg_, static_cast<size_t>(cb_.err_block.msg_length));
    }
    char msg_[512] = {};
};

// Runs each row through one entry, chosen by the generate flag, and checks either the produced
// output or the error code; for example ISBN 030640615 gets weights 10 down to 2, giving
// 0+27+0+42+24+0+24+3+10 = 130, and 130 mod 11 = 9, so the generated digit is 11 - 9 = 2.
TEST_F(CheckDigits, GenerateAndValidate)
{
    // One row of the table: want is the generated character for generate rows, or the text "1" or
    // "0" for validate rows, compared against the signed byte the validator writes.
    struct Case {
        bool generate;
        std::string scheme, value;
        // EAN-13 row traced: 400638133393 weighted 1,3,1,3,... sums to 89, and (10 - 89 mod 10)
        // mod 10 = 1.
        std::string want;  // generated character, or "1"/"0"
        int32_t code;
        std::string param;  // first error parameter, when checked
    } cases[] = {
        {true, "Isbn", "030640615", "2", 0, ""},
        {true, "UPC_E", "425261", "4", 0, ""},
        {true, "upc_e", "123453", "1", 0, ""},  // c6 '3': 01230000045
        {true, "upc_e", "123454", "3", 0, ""},  // c6 '4': 01234000005
        {true, "upc_e", "123457", "2", 0, ""},  // c6 '5'-'9': 01234500007
        {true, "EAN_13", "400638133393", "1", 0, ""},
        {true, "verhoeff", "236", "3", 0, ""},
        {true, "upc_e", "12345", "", 0x22058, ""},
        {true, "upc_e", "12345x", "", 0x22056, "x"},
        {true, "isbn", "", "", 0x22057, "generate"},
        {true, std::string(33, 'a'), "1", "", 0x22055, std::string(32, 'a')},
        {true, std::string(32, 'a'), "1", "", 0x22055, std::string(32, 'a')},
        {false, "upc_e", "123456", "1", 0, ""},
        {false, "upc_e", "12345a", "", 0x22056, "a"},
        {false, "verhoeff", "2363", "1", 0, ""},
        {false, "verhoeff", "2364", "0", 0, ""},
        {false, "isbn", "0306406152", "1", 0, ""},
        {false, "ean", "4006381333931", "1", 0, ""},
        {false, "ean", "4006381333932", "0", 0, ""},
        {false, "luhn", "", "", 0x22057, "validate"},
    };
    // Each row reuses the fixture's shared cb_, so the error code and message length are cleared
    // before every call; otherwise a previous row's failure would leak into this row's
    // expectations.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scheme + " " + c.value);
        Value scheme = varying(21, c.scheme), value = varying(21, c.value);
        // Generate writes into a type-21 area with room 4, and validate writes into a one-byte
        // type-30 integer.
        Value res = c.generate ? area(21, 4) : area(30, 1);
        cb_.err_block.err_code = 0;
        cb_.err_block.msg_length = 0;
        const int32_t st = c.generate
                               ? adu_strgenerate_digit(&cb_, scheme.get(), value.get(), res.get())
                               : adu_strvalidate_digit(&cb_, scheme.get(), value.get(), res.get());
        if (c.code != 0) {
            EXPECT_NE(st, 0);
            EXPECT_EQ(cb_.err_block.err_code, c.code);
            // Finding param but not param + "a" shows the message holds that exact text: a
            // 33-character scheme is reported as only its first 32 characters.
            if (!c.param.empty()) {
                EXPECT_NE(message().find(c.param), std::string::npos) << message();
                EXPECT_EQ(message().find(c.param + "a"), std::string::npos) << message();
            }
            continue;
        }
        ASSERT_EQ(st, 0);
        if (c.generate)
            EXPECT_EQ(res.counted(), c.want);
        else
            EXPECT_EQ(std::to_string(static_cast<int>(static_cast<int8_t>(res.bytes[0]))), c.want);
        // The value operand must come back unchanged after the call, on success as well as on
        // error.
        EXPECT_EQ(value.counted(), c.value);  // the operand is left as it was
    }
}

// The operands must be type 21 (type 20 operands are refused), and the result must fit what each
// entry writes: a type-21 area with room 5 is refused by generate, and a 4-byte integer area is
// refused by validate.
TEST_F(CheckDigits, OperandsAndResultChecked)
{
    Value scheme = varying(21, "isbn"), value = varying(21, "030640615");
    struct Case {
        Value scheme, value, result;
        int32_t code;
    } cases[] = {
        {fixed(20, "isbn"), value, area(21, 4), 0x25001},
        {scheme, fixed(20, "030640615"), area(21, 4), 0x25001},
        {scheme, value, area(21, 5), 0x29999},
    };
    // Each row only sets its operands and expects a nonzero status, so err_code is cleared first
    // so that each row's expected code is truly its own.
    for (Case &c : cases) {
        cb_.err_block.err_code = 0;
        EXPECT_NE(adu_strgenerate_digit(&cb_, c.scheme.get(), c.value.get(), c.result.get()), 0);
        EXPECT_EQ(cb_.err_block.err_code, c.code);
    }
    Value wide = area(30, 4);
    EXPECT_NE(adu_strvalidate_digit(&cb_, scheme.get(), value.get(), wide.get()), 0);
    EXPECT_EQ(cb_.err_block.err_code, 0x29999);
}

using DigestFn = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *);

// Reference digest computed with OpenSSL's one-shot EVP_Digest and written as lowercase hex, two
// characters per byte, high nibble first; an MD5 gives 16 bytes and so 32 characters.
std::string oracle(const EVP_MD *md, const std::string &bytes)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), out, &n, md, nullptr);
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (unsigned int i = 0; i < n; ++i) {
        s += d[out[i] >> 4];
        s += d[out[i] & 15];
    }
    return s;
}

// Pairs an entry under test with the OpenSSL digest it must match; hex is the length of the hex
// text, which is twice the digest's byte count (for example 64 for SHA-256's 32 bytes).
struct Algo {
    const char *name;
    DigestFn fn;
    const EVP_MD *(*md)();
    int32_t hex;
};

const Algo kAlgos[] = {
    {"md5", adu_md5sum, EVP_md5, 32},          {"sha1", adu_sha1sum, EVP_sha1, 40},
    {"sha224", adu_sha224sum, EVP_sha224, 56}, {"sha256", adu_sha256sum, EVP_sha256, 64},
    {"sha384", adu_sha384sum, EVP_sha384, 96}, {"sha512", adu_sha512sum, EVP_sha512, 128},
};

class Digests : public StringTest {
protected:
    // Calls a digest into a type-20 area exactly hex bytes wide and hands back the whole area, so
    // any short or padded output shows up in the comparison.
    int32_t run(const Algo &a, DataValue *v, std::string *hex)
    {
        Value res = area(20, a.hex);
        cb_.err_block.err_code = 0;
        const int32_t st = a.fn(&cb_, v, res.get());
        *hex = res.all();
        return st;
    }
};

// For every algorithm and every operand type, the bytes fed to the digest must equal the digested
// column; the first line checks the oracle itself against the well-known MD5 of "abc".
TEST_F(Digests, BytesDigestedByGroup)
{
    EXPECT_EQ(oracle(EVP_md5(), "abc"), "900150983cd24fb0d6963f7d28e17f72");
    // The integer is copied in host byte order, and the expected input is the same four bytes, so
    // the check holds whatever the host order is.
    const int32_t i = 0x01020304;
    std::string int_bytes(4, '\0');
    std::memcpy(int_bytes.data(), &i, 4);
    // Bit-varying layout: a 4-byte bit count (9) followed by data; 9 bits span two data bytes, so
    // only the first 4 + 2 = 6 bytes are expected to be digested.
    std::string bits(8, '\0');
    const int32_t nbits = 9;
    std::memcpy(bits.data(), &nbits, 4);
    bits[4] = '\xAB';
    bits[5] = '\x80';
    bits[6] = '\x77';  // past the bits: not digested
    bits[7] = '\x66';
    struct Case {
        const char *what;
        Value v;
        std::string digested;
    } cases[] = {
        {"varchar", varying(21, "abc", 10), "abc"},
        {"text", varying(37, "abc"), "abc"},
        {"char keeps its blanks", fixed(20, "abc  "), "abc  "},
        {"empty varchar", varying(21, "", 4), ""},
        {"nvarchar", nvarchar(u"ab", 5), "a\0b\0"s},
        {"nchar", fixed(26, utf16(u"ab")), "a\0b\0"s},
        {"integer", fixed(30, int_bytes), int_bytes},
        {"bit varying", fixed(15, bits), bits.substr(0, 6)},
    };
    for (const Algo &a : kAlgos) {
        for (Case &c : cases) {
            SCOPED_TRACE(std::string(a.name) + " " + c.what);
            std::string hex;
            ASSERT_EQ(run(a, c.v.get(), &hex), 0);
            EXPECT_EQ(hex, oracle(a.md(), c.digested));
        }
    }
}

TEST_F(Digests, RefusalsAndResultChecks)
{
    // A type-55 value of 16 bytes is accepted by MD5, and every other algorithm must refuse it
    // with code 0x25517.
    Value uuid = fixed(55, std::string(16, '\x11'));
    std::string hex;
    ASSERT_EQ(run(kAlgos[0], uuid.get(), &hex), 0);
    EXPECT_EQ(hex, oracle(EVP_md5(), std::string(16, '\x11')));
    for (const Algo &a : kAlgos) {
        if (a.fn == adu_md5sum) continue;
        EXPECT_NE(run(a, uuid.get(), &hex), 0) << a.name;
        EXPECT_EQ(cb_.err_block.err_code, 0x25517) << a.name;
    }
    Value v = varying(21, "abc");
    // MD5 needs 32 hex characters, so a type-20 result of 31 is too short, and a type-21 result is
    // refused even with room 32.
    Value short_result = area(20, 31), varchar_result = area(21, 32);
    EXPECT_NE(adu_md5sum(&cb_, v.get(), short_result.get()), 0);
    EXPECT_EQ(cb_.err_block.err_code, 0x29999);
    EXPECT_NE(adu_md5sum(&cb_, v.get(), varchar_result.get()), 0);
    EXPECT_EQ(cb_.err_block.err_code, 0x29999);
    // An operand of type 200 is refused; only a nonzero status is checked here.
    Value odd = fixed(200, "x");
    EXPECT_NE(adu_md5sum(&cb_, odd.get(), varchar_result.get()), 0);
}

// Long values are read from the host in segments and digested as a stream; each close is counted
// so the test can show a close follows exactly when at least one get happened.
TEST_F(Digests, LongValuesStreamAndAlwaysClose)
{
    // 5000 bytes cycling a to z; with 2000-byte segments this is read as 2000, 2000 and 1000
    // bytes.
    const std::string big = [] {
        std::string s;
        for (int i = 0; i < 5000; ++i) s += static_cast<char>('a' + i % 26);
        return s;
    }();
    struct Case {
        int16_t type;
        std::string bytes;
        int32_t segment;
        std::string digested;
    } cases[] = {
        {22, "abcdefgh", 5, "abcdefgh"},  // three segments
        {22, big, 2000, big},
        {25, "\x01\x02\x03"s, 2000, "\x01\x02\x03"s},
        {28, utf16(u"abc"), 6, utf16(u"abc")},
        {22, "", 2000, ""},  // empty: no get at all
    };
    for (const Algo &a : kAlgos) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(a.name) + " " + std::to_string(c.bytes.size()));
            Service host;
            host.segment_length = c.segment;
            DataValue lv = host.add(c.type, c.bytes);
            std::string hex;
            ASSERT_EQ(run(a, &lv, &hex), 0);
            EXPECT_EQ(hex, oracle(a.md(), c.digested));
            // One close when any get happened, none when nothing was fetched, as for the empty
            // value.
            EXPECT_EQ(host.count(PERIPH_CLOSE), host.count(PERIPH_GET) > 0 ? 1 : 0);
        }
    }
    // A failing get: the host's code recorded, the status returned, the
    // sequence closed.
    Service host;
    host.segment_length = 5;
    // The host is told to fail a get; the expectations below show the run returns the host's
    // status 5 and records code 0x27005.
    host.failures.push_back(Failure{PERIPH_GET, 2, 5, 0x27005});
    DataValue lv = host.add(22, "abcdefgh");
    std::string hex;
    EXPECT_EQ(run(kAlgos[0], &lv, &hex), 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x27005);
    EXPECT_EQ(host.count(PERIPH_CLOSE), 1);
    // Segments larger than the digest's buffer are refused before any get.
    Service wide;
    wide.segment_length = 4000;
    DataValue lw = wide.add(22, "abc");
    EXPECT_NE(run(kAlgos[0], &lw, &hex), 0);
    EXPECT_EQ(cb_.err_block.err_code, 0x29999);
    EXPECT_EQ(wide.count(PERIPH_GET), 0);
}

}  // namespace
