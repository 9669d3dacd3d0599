// Phonetic codes: soundex, Daitch-Mokotoff soundex and NYSIIS, in each
// installation character set.
#include <gtest/gtest.h>

#include <string>

#include "adustr.h"
#include "adustrphon.h"
#include "string_fixture.h"

namespace {

using namespace adu_test;

class PhoneticTest : public StringTest {
protected:
    std::string soundex(const Value &source, int16_t result_type = 20, int32_t length = 4)
    {
        Value s = source;
        Value r = area(result_type, length, 'x');
        EXPECT_EQ(adu_19strsoundex(&cb_, s.get(), r.get()), STATUS_OK);
        return result_type == 21 ? r.counted() : r.all();
    }
    // Runs fn(source, result) on a varchar source into a varchar of length.
    template <typename Fn> std::string vcall(Fn fn, const std::string &name, int32_t length)
    {
        Value s = varying(21, name);
        Value r = area(21, length);
        EXPECT_EQ(fn(&cb_, s.get(), r.get()), STATUS_OK) << name;
        return r.counted();
    }
};

TEST_F(PhoneticTest, SoundexCodes)
{
    const struct {
        const char *name;
        const char *code;
    } cases
        [] =
            {
                {"", "0000"},          {"123", "0000"},
                {"a", "A000"},         {"Lee", "L000"},
                {"  o'brien", "O165"}, {"Pfister", "P236"},
                {"Tymczak", "T522"},   {"Ashcraft", "A226"},
                {"BWB", "B100"},       {"Robert", "R163"},
                {"Rupert", "R163"},    {"1-2 Gauss", "G200"},
                {"bab", "B100"},       {"b-b", "B100"},
                {"Bob Bub", "B111"},  // the blank ends the run of equal codes
            };
    for (const char *cs : kCharsets) {
        charset(cs);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(cs) + " " + c.name);
            for (int16_t type : {20, 32, 23, 37})
                EXPECT_EQ(soundex(type == 37 ? varying(37, c.name) : fixed(type, c.name)), c.code);
            EXPECT_EQ(soundex(varying(21, c.name), 21, 6), c.code);
        }
    }
}

TEST_F(PhoneticTest, SoundexResultForms)
{
    charset("ISO88591");
    // A varchar of capacity 4 gets count 4 even with only the letter.
    EXPECT_EQ(soundex(varying(21, "a"), 21, 6), "A000");
    // A shorter result holds fewer positions.
    EXPECT_EQ(soundex(varying(21, "Pfister"), 20, 2), "P2");
    EXPECT_EQ(soundex(varying(21, "Pfister"), 21, 4), "P2");
    // Another result type: the code is written, the type refused.
    Value s = varying(21, "Lee");
    Value r = area(30, 4, 'x');
    EXPECT_NE(adu_19strsoundex(&cb_, s.get(), r.get()), STATUS_OK);
    EXPECT_EQ(cb_.err_block.err_code, 0x25001);
}

TEST_F(PhoneticTest, SoundexFirstLetterOfSeveralBytes)
{
    charset("UTF8");
    // The first letter is written whole in upper case, digits follow.
    EXPECT_EQ(soundex(varying(21, "\xC3\xA9tienne")), "\xC3\x89"
                                                      "35");
    EXPECT_EQ(soundex(varying(21, "\xC3\xA9")), "\xC3\x89"
                                                "00");
    // A later letter outside A to Z separates like a vowel.
    EXPECT_EQ(soundex(varying(21, "b\xC3\xA9"
                                  "b")),
              "B100");
    // No room for the whole first letter: nothing of it is written.
    EXPECT_EQ(soundex(varying(21, "\xE1\xBA\xA1x"), 20, 2), "00");
    charset("ISO88591");
    EXPECT_EQ(soundex(varying(21, "\xE9tienne")), "\xC9"
                                                  "350");
}

TEST_F(PhoneticTest, DaitchMokotoffCodes)
{
    const struct {
        const char *name;
        const char *codes;
    } cases[] = {
        {"", "000000"},
        {"123", "000000"},
        {"ab1cd", "070000"},
        {"Moskowitz", "645740"},
        {"Auerbach", "097500,097400"},
        {"Jackson", "154600,454600,145460,445460"},
        {"Peters", "739400,734000"},
        {"Kleinman", "586660"},
        {"Schwarzenegger", "479465,474659"},
        {"BBBBBBBL", "780000"},
        {"BBBBBBBBBL", "700000"},
        {"Topf", "370000"},
        {"Lassz", "844000"},
        {"AXG", "054500"},
        {"Lo-ren-zo", "896000"},
        {"O''Hara", "000000"},
        {"a b c d e f g", "075375,074375"},
        {"JJJJJ", "100000,400000,140000,440000,144000"},
    };
    for (const char *cs : kCharsets) {
        charset(cs);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(cs) + " " + c.name);
            EXPECT_EQ(vcall(adu_soundex_dm, c.name, 113), c.codes);
        }
    }
}

TEST_F(PhoneticTest, DaitchMokotoffLettersOutsideAtoZ)
{
    // An accented letter is one uncoded token: tokenising goes on past it.
    charset("UTF8");
    EXPECT_EQ(vcall(adu_soundex_dm, "Ren\xC3\xA9", 113), "960000");
    EXPECT_EQ(vcall(adu_soundex_dm, "\xC3\xA9\xC3\xA9\xC3\xA9", 113), "000000");
    EXPECT_EQ(vcall(adu_soundex_dm, "T\xC3\xA9t", 113), "330000");  // not merged across it
    charset("ISO88591");
    EXPECT_EQ(vcall(adu_soundex_dm, "Ren\xE9", 113), "960000");
    // 65 letters: only the first 64 are read, and the answer is bounded.
    EXPECT_EQ(vcall(adu_soundex_dm, std::string(64, 'A') + "BBBB", 113), "000000");
    EXPECT_EQ(vcall(adu_soundex_dm, std::string(65, '\xE9'), 113), "000000");
}

TEST_F(PhoneticTest, DaitchMokotoffRefusals)
{
    charset("ISO88591");
    Value s = varying(21, "abc");
    Value bad_len = area(21, 112);
    EXPECT_NE(adu_soundex_dm(&cb_, s.get(), bad_len.get()), STATUS_OK);
    EXPECT_EQ(cb_.err_block.err_code, 0x25001);
    Value c = fixed(20, "abc");
    Value r = area(21, 113);
    EXPECT_NE(adu_soundex_dm(&cb_, c.get(), r.get()), STATUS_OK);
    EXPECT_EQ(cb_.err_block.err_code, 0x25001);
}

TEST_F(PhoneticTest, DaitchMokotoffVowelTest)
{
    const unsigned char letters[] = "BAJYX";
    EXPECT_EQ(soundex_dm_vowelage(letters, 0, 5, 1), 1);
    EXPECT_EQ(soundex_dm_vowelage(letters, 1, 5, 1), 1);  // J
    EXPECT_EQ(soundex_dm_vowelage(letters, 2, 5, 1), 1);  // Y
    EXPECT_EQ(soundex_dm_vowelage(letters, 3, 5, 1), 0);  // X
    EXPECT_EQ(soundex_dm_vowelage(letters, 4, 5, 1), 0);  // past the letters
    EXPECT_EQ(soundex_dm_vowelage(letters, 0, 1, 1), 0);  // past the count
}

}  // namespace

namespace {

using namespace adu_test;

class NysiisTest : public StringTest {};

TEST_F(NysiisTest, Keys)
{
    const struct {
        std::string name;
        const char *key;
    } cases[] = {
        {"Knight", "NAGT"},
        {"Macintosh", "MCANTAS"},
        {"Pfister", "FASTAR"},
        {"Mackenzie", "MCANSY"},
        {"Edwards", "EDWAD"},
        {"John Smith Jr", "JANSNATH"},
        {"Henry VIII", "HANRY"},
        {"Louis XIV", "LASXAV"},
        {"Hughes", "HAG"},
        {"Kay", "CY"},
        {"Uwe", "U"},
        {"Wray", "RY"},
        {"", ""},
        {"   ", ""},
        {"123", ""},
        {"Jr", "JR"},
        {"John I", "JAN"},
        {"John V", "JAN"},
        {"John X", "JANX"},
        {"Bob JRX", "BABJRX"},
        {"Ross", "R"},
        {"Rndt", "D"},
        {"Ie", "Y"},
        {"Evans", "EVAN"},
        {"Devon", "DAFAN"},
        {"Smith-Jones", "SNATHJAN"},
        {"  12 knight  ", "NAGT"},
    };
    for (const char *cs : kCharsets) {
        charset(cs);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(cs) + " " + c.name);
            Value s = varying(21, c.name);
            Value r = area(21, 130);
            ASSERT_EQ(adu_soundex_nysiis(&cb_, s.get(), r.get()), STATUS_OK);
            EXPECT_EQ(r.counted(), c.key);
        }
    }
}

TEST_F(NysiisTest, LongNamesAndOtherLetters)
{
    std::string bd200;
    for (int i = 0; i < 100; ++i) bd200 += "BD";
    const struct {
        const char *charset;
        std::string name, key;
    } cases[] = {
        // 200 letters: the key is made of the first 128 only.
        {"UTF8", bd200, bd200.substr(0, 128)},
        {"UTF8", "E" + bd200, "E" + bd200.substr(0, 127)},
        // Letters outside A to Z are dropped like other non-letters.
        {"UTF8",
         "Ren\xC3\xA9"
         "e",
         "RAN"},
        {"ISO88591",
         "Ren\xE9"
         "e",
         "RAN"},
        {"UTF8", "\xC3\x89van", "VAN"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.substr(0, 10));
        charset(c.charset);
        Value s = varying(21, c.name), r = area(21, 130);
        ASSERT_EQ(adu_soundex_nysiis(&cb_, s.get(), r.get()), STATUS_OK);
        EXPECT_EQ(r.counted(), c.key);
    }
    // Not varchar: refused.
    Value s = fixed(20, "abc"), r = area(21, 130);
    EXPECT_NE(adu_soundex_nysiis(&cb_, s.get(), r.get()), STATUS_OK);
    EXPECT_EQ(cb_.err_block.err_code, 0x25001);
}

}  // namespace

namespace {

using namespace adu_test;

class DoubleMetaphoneTest : public StringTest {
protected:
    std::string code(const std::string &name)
    {
        Value s = varying(21, name), r = area(21, 11);
        EXPECT_EQ(adu_double_metaphone(&cb_, s.get(), r.get()), STATUS_OK) << name;
        return r.counted();
    }
};

TEST_F(DoubleMetaphoneTest, Codes)
{
    const struct {
        const char *name, *code;
    } cases[] = {
        {"Smith", "SM0,XMT"},
        {"Schmidt", "XMT,SMT"},
        {"Thompson", "TMPS"},
        {"Xavier", "SF,SFR"},
        {"Jose", "HS"},
        {"Michael", "MKL,MXL"},
        {"Czerny", "SRN,XRN"},
        {"Edgar", "ATKR"},
        {"rogier", "RJ,RJR"},
        {"Wasserman", "ASRM,FSRM"},
        {"Filipowicz", "FLPT,FLPF"},
        {"Nation", "NX"},
        {"Exxon", "AKSK"},
        {"Xpa", "S"},
        {"Zak", "SK,TSK"},
        {"", ""},
        {"   ", ""},
        {"a", "A"},
        {"Gnome", "NM"},
        {"Knight", "NT"},
        {"Psmith", "SM0,XMT"},
        {"Thomas", "TMS"},
        {"WJ", "J,"},
        {"Aiauxieumbodgu", "AKSM"},
        {"Agnes", "AKNS,ANS"},
        {"Sanjose", "SNHS"},
        {"  smith  ", "SM0,XMT"},
    };
    for (const char *cs : kCharsets) {
        charset(cs);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(cs) + " " + c.name);
            EXPECT_EQ(code(c.name), c.code);
        }
    }
}

TEST_F(DoubleMetaphoneTest, CedillaAndTilde)
{
    // In a single-byte set the bytes 0xC7 and 0xD1 are C cedilla and N
    // tilde; in UTF-8 the letters U+00C7 and U+00D1 are, and the letters
    // whose first byte is 0xC7 or 0xD1 code nothing.
    charset("ISO88591");
    EXPECT_EQ(code("Fran\xE7ois"), "FRNS");
    EXPECT_EQ(code("Pe\xD1"
                   "a"),
              "PN");
    charset("UTF8");
    EXPECT_EQ(code("Fran\xC3\xA7ois"), "FRNS");
    EXPECT_EQ(code("Pe\xC3\xB1"
                   "a"),
              "PN");
    EXPECT_EQ(code("Pe\xD1\x81"
                   "a"),
              "P");  // a Cyrillic letter (U+0441)
    EXPECT_EQ(code("Pe\xC7\x8E"
                   "a"),
              "P");  // U+01CE
    // Refusals: not varchar; a result not of 11 bytes.
    Value c = fixed(20, "abc"), r = area(21, 11), r12 = area(21, 12), v = varying(21, "abc");
    EXPECT_NE(adu_double_metaphone(&cb_, c.get(), r.get()), STATUS_OK);
    EXPECT_EQ(cb_.err_block.err_code, 0x25001);
    cb_.err_block.err_code = 0;
    EXPECT_NE(adu_double_metaphone(&cb_, v.get(), r12.get()), STATUS_OK);
    EXPECT_EQ(cb_.err_block.err_code, 0x25001);
    EXPECT_EQ(DMT_vowel('Y'), 1);
    EXPECT_EQ(DMT_vowel('W'), 0);
}

}  // namespace
