// Check characters: the published examples of each scheme, their refusals,
// and the scheme names.
#include <gtest/gtest.h>

#include <string>

#include "aducheck.h"
#include "string_fixture.h"

namespace {

using namespace adu_test;

// Tests the check-character generators and validators of the isXn, Luhn, EAN, Verhoeff and
// verhoeffNR schemes, and the lookup from a scheme name to its number. Kind picks which entry
// point the fixture's generate() and validate() helpers call. Both helpers build the input value,
// run the call on cb_ and turn the status into a plain answer, so the tables hold only bodies,
// arguments and expected results. Generation is repeated under every character set in kCharsets.
// Refusals run only under UTF-8, with the error code read from cb_ after each refused call.
enum Kind { kIsxn, kLuhn, kEan, kVerhoeff, kVerhoeffNr };

class AduCheckDigitTest : public StringTest {
protected:
    // Runs a generator; answers the character, or "" after a failure.
    std::string generate(Kind kind, const std::string &body, int32_t arg = 0, int16_t type = 21)
    {
        // Type 21 builds a varying body; any other type builds a fixed value of that type, which
        // is how a char body reaches a generator.
        Value b = type == 21 ? varying(21, body) : fixed(type, body);
        // The result goes into a 6-byte type-21 area, and success is only accepted with a count of
        // exactly one.
        Value r = area(21, 6);
        int32_t s = 0;
        switch (kind) {
            // Only the isXn, Luhn and EAN generators take arg; the two Verhoeff calls have no such
            // parameter, so their rows pass 0.
            case kIsxn: s = generate_isXn_digit(&cb_, b.get(), r.get(), arg); break;
            case kLuhn: s = generate_luhn_digit(&cb_, b.get(), r.get(), arg); break;
            case kEan: s = generate_ean_digit(&cb_, b.get(), r.get(), arg); break;
            case kVerhoeff: s = generate_verhoeff_digit(&cb_, b.get(), r.get()); break;
            case kVerhoeffNr: s = generate_verhoeffNR_digit(&cb_, b.get(), r.get()); break;
        }
        // The error code is left in cb_ so callers such as Refusals can check it after the ""
        // answer.
        if (s != 0) return "";
        EXPECT_EQ(r.count(), 1);
        return r.counted();
    }
    // Runs a validator; answers 1, 0, or -1 after a failure.
    int validate(Kind kind, const std::string &code, int32_t arg)
    {
        // The code is always built as a varying value. The answer is the first byte of a one-byte
        // type-30 area.
        Value c = varying(21, code);
        Value r = area(30, 1);
        int32_t s = 0;
        switch (kind) {
            case kIsxn: s = validate_isXn_digit(&cb_, c.get(), r.get(), arg); break;
            case kLuhn: s = validate_luhn_digit(&cb_, c.get(), r.get(), arg); break;
            case kEan: s = validate_ean_digit(&cb_, c.get(), r.get(), arg); break;
            // The Verhoeff kinds call nothing here; no validation row uses them.
            default: break;
        }
        if (s != 0) return -1;
        return r.bytes[0];
    }
};

TEST_F(AduCheckDigitTest, Generate)
{
    struct Row {
        Kind kind;
        const char *body;
        int32_t arg;
        const char *want;
    } rows[] = {
        {kIsxn, "030640615", 9, "2"},    {kIsxn, "000000000", 9, "0"},
        {kIsxn, "080442957", 9, "X"},    {kIsxn, "0378595", 7, "5"},
        {kLuhn, "7992739871", 0, "3"},   {kLuhn, "US037833100", 1, "5"},
        {kLuhn, "us037833100", 1, "5"},  {kLuhn, "AU0000XVGZA", 1, "3"},
        {kEan, "400638133393", 12, "1"}, {kEan, "03600029145", 11, "2"},
        {kEan, "9638507", 7, "4"},       {kVerhoeff, "236", 0, "3"},
        {kVerhoeff, "12345", 0, "1"},    {kVerhoeff, "", 0, "0"},
        {kVerhoeff, "75872", 0, "2"},    {kVerhoeffNr, "236", 0, "6"},
        {kVerhoeffNr, "1", 0, "9"},      {kVerhoeffNr, "", 0, "0"},
    };
    // Every row runs under each set in kCharsets, and a failure message names the set, kind and
    // body. For isXn and EAN, arg equals the body length (9, 7, 12, 11, 7). For Luhn, arg 1 admits
    // letters, as in "US037833100" and its lowercase form, while "7992739871" uses 0. An empty
    // Verhoeff or verhoeffNR body gives "0".
    for (const char *cs : kCharsets) {
        charset(cs);
        for (const Row &r : rows)
            EXPECT_EQ(generate(r.kind, r.body, r.arg), r.want)
                << cs << " " << r.kind << " " << r.body;
    }
}

TEST_F(AduCheckDigitTest, VerhoeffTakesCharBodiesAndClearsPrecision)
{
    // A type-20 fixed body yields the same "1" as the varying "12345" row in Generate.
    Value b = fixed(20, "12345");
    Value r = area(21, 6);
    // A nonzero precision is planted first so the check can see the generator reset it.
    r->db_prec = 7;
    ASSERT_EQ(generate_verhoeff_digit(&cb_, b.get(), r.get()), 0);
    EXPECT_EQ(r.counted(), "1");
    EXPECT_EQ(r->db_prec, 0);
}

TEST_F(AduCheckDigitTest, Validate)
{
    struct Row {
        Kind kind;
        const char *code;
        int32_t arg;
        int want;
    } rows[] = {
        {kIsxn, "0306406152", 10, 1},   {kIsxn, "0306406153", 10, 0},
        {kIsxn, "080442957X", 10, 1},   {kIsxn, "080442957x", 10, 1},
        {kIsxn, "0000000000", 10, 1},   {kIsxn, "03785955", 8, 1},
        {kIsxn, "0378595X", 8, 0},      {kLuhn, "79927398713", 0, 1},
        {kLuhn, "79927398710", 0, 0},   {kLuhn, "US0378331005", 1, 1},
        {kLuhn, "US0378331006", 1, 0},  {kEan, "4006381333931", 13, 1},
        {kEan, "4006381333932", 13, 0}, {kEan, "036000291452", 12, 1},
        {kEan, "96385074", 8, 1},
    };
    // For validators arg is the full code length, check character included: 10 and 8 for isXn, 13,
    // 12 and 8 for EAN. A lowercase x passes like X, while "0378595X" fails because its check
    // digit is 5.
    for (const Row &r : rows)
        EXPECT_EQ(validate(r.kind, r.code, r.arg), r.want) << r.kind << " " << r.code;
}

TEST_F(AduCheckDigitTest, Refusals)
{
    // In the rows, 0x22058 goes with a length that differs from arg (8 bytes for 9, 9 for 10, 11
    // for 12). 0x22056 goes with a character the scheme refuses, including an X that is not last,
    // a hyphen, a blank and a non-ASCII digit.
    struct Row {
        bool gen;
        Kind kind;
        const char *text;
        int32_t arg;
        int32_t code;
    } rows[] = {
        {false, kIsxn, "08044295X7", 10, 0x22056}, {true, kIsxn, "08044295X", 9, 0x22056},
        {true, kIsxn, "03064061", 9, 0x22058},     {false, kIsxn, "030640615", 10, 0x22058},
        {true, kLuhn, "a-", 1, 0x22056},           {true, kLuhn, "12a", 0, 0x22056},
        {true, kLuhn, "\xd9\xa3", 0, 0x22056},  // an Arabic-Indic digit
        {true, kEan, "40063813339", 12, 0x22058},  {false, kEan, "400638133393", 13, 0x22058},
        {true, kEan, "4006381333a3", 12, 0x22056}, {true, kVerhoeff, "23a", 0, 0x22056},
        {true, kVerhoeffNr, "2 3", 0, 0x22056},
    };
    // UTF-8 makes the two-byte Arabic-Indic digit one character.
    charset("UTF8");
    for (const Row &r : rows) {
        // Cleared per row so each expected code can only come from that row's call.
        cb_.err_block.err_code = 0;
        if (r.gen)
            EXPECT_EQ(generate(r.kind, r.text, r.arg), "") << r.text;
        else
            EXPECT_EQ(validate(r.kind, r.text, r.arg), -1) << r.text;
        EXPECT_EQ(cb_.err_block.err_code, r.code) << r.text;
    }
}

TEST_F(AduCheckDigitTest, SchemeNames)
{
    struct Row {
        const char *name;
        int32_t scheme;
    } rows[] = {
        {"ean_12", 1}, {"EAN", 2},     {"gtin_13", 2}, {"Jan", 2},       {"rcn_8", 3},
        {"isbn", 4},   {"ISBN_13", 5}, {"issn", 6},    {"luhn", 7},      {"Luhn_A", 8},
        {"upc", 9},    {"upc_a", 9},   {"upc_e", 10},  {"VERHOEFF", 11}, {"verhoeffnr", 12},
        {"isbn10", 0}, {"", 0},        {"luhn ", 0},
    };
    // Upper and mixed case are accepted ("EAN", "Jan", "VERHOEFF"), and several names share a
    // number: ean, gtin_13 and jan all give 2. "isbn10", "luhn " with its trailing blank, and the
    // empty name give 0.
    for (const Row &r : rows) EXPECT_EQ(generate_cd_scheme(r.name), r.scheme) << r.name;
}

}  // namespace
