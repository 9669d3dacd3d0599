// Fields converted by the datatype facility: the types that load through
// it, the session's date format, and the fast paths held to the facility.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "load/convert.h"
#include "load/facility.h"

namespace zload {
namespace {

// Renders a Value as one tagged string so that each case compares a single string. The tags are
// "NULL", "i:" with the integer, "r:" with the double, "b:" for a blob and "t:" for text. Text
// whose exact_int flag is set gets "x", v.i and ":" in front of its bytes instead.
std::string show(const Value &v)
{
    char buf[64];
    switch (v.type) {
        case Value::Null: return "NULL";
        case Value::Int: return "i:" + std::to_string(v.i);
        // %a prints the double in hexadecimal floating form. Two readings that differ only in the
        // last bit of the mantissa therefore give different strings, which a decimal format might
        // hide.
        case Value::Real: std::snprintf(buf, sizeof buf, "r:%a", v.d); return buf;
        case Value::Text:
            if (v.blob) {
                // A BLOB: its bytes, those that are not printable as \xHH.
                std::string o = "b:";
                for (uint32_t k = 0; k < v.n; ++k) {
                    const unsigned char c = static_cast<unsigned char>(v.p[k]);
                    // Only bytes 0x20..0x7E are kept as they are, and every other byte becomes
                    // \xHH. For example, the byte(3) field "ab" padded with a zero byte shows as
                    // "b:ab\x00".
                    if (c >= 0x20 && c < 0x7F) {
                        o.push_back(static_cast<char>(c));
                    } else {
                        std::snprintf(buf, sizeof buf, "\\x%02x", c);
                        o += buf;
                    }
                }
                return o;
            }
            // With exact_int set, the integer is shown ahead of the text: i = 7 with text "007"
            // would give "x7:007". Without it the result is "t:" and the n bytes at p, which need
            // not end in a NUL.
            return std::string(v.exact_int ? "x" + std::to_string(v.i) + ":" : "t:") +
                   std::string(v.p, v.n);
    }
    // Reached only when v.type holds none of the four enumerators in the switch.
    return "?";
}

// One conversion environment. Settings and counters live as long as the Conv, so counters add up
// over every run() call on it. Tests that change a setting per case build a new Conv for each
// case.
struct Conv {
    ConvertSettings settings;
    ConvertCounters counters;
    std::string run(const std::string &type, std::string_view text)
    {
        Column col;
        col.name = "c";
        // A type text that check_column refuses comes back as "setup: " plus its message. This
        // keeps a bad column type apart from a field refusal, which starts with "!".
        column_type_from_text(type, &col);
        if (std::string m = check_column(col); !m.empty()) return "setup: " + m;
        // A fresh ColumnState for each call, so nothing from an earlier field carries into this
        // one; only settings and counters are shared.
        ColumnState st{&col, {}, {}, {}, {}};
        std::string reason;
        ConvertContext ctx{&settings, &counters, &reason};
        Value v;
        // On refusal, the reason that convert_field wrote through ctx is returned after "!", which
        // is how the tables spell expected refusals.
        if (!convert_field(st, ctx, text, false, &v)) return "!" + reason;
        return show(v);
    }
};

// One table row: the column type as text, the field text, and either the expected show() string or
// "!" followed by the reason.
struct Case {
    const char *type;
    const char *text;
    const char *expect;
};

// Each type a table may have that loads through the facility: a field the
// database accepts in its stored form, and one it refuses with its text.
TEST(FacilityFieldTypes, EachTypeLoadsWhatTheDatabaseAcceptsAndRefusesTheRest)
{
    // One Conv serves every case; its counters add up across cases, but no case checks them.
    Conv conv;
    const Case cases[] = {
        {"orvanedate", "2024-01-05", "t:2024-01-05"},
        {"orvanedate", "2024-01-05 10:30:00", "t:2024-01-05 10:30:00+00:00"},
        {"orvanedate", "3 days 4 hours", "t:3 days 4 hrs"},
        {"orvanedate", "-2 years", "t:-2 yrs"},
        {"orvanedate", "junk", "!'junk' is not a valid date in the session's date format"},
        {"interval year to month", "1-6", "t:1-06"},
        {"interval year to month", "-1-6", "t:-1-06"},
        {"interval year to month", "0-0", "t:0-00"},
        {"interval day to second", "3 04:05:06", "t:3 04:05:06.000000"},
        {"interval day to second", "-3 04:05:06.5", "t:-3 04:05:06.500000"},
        {"interval day to second(0)", "-3 04:05:06.5", "t:-3 04:05:06"},
        {"time with time zone", "10:00:00+02:00", "t:10:00:00+02:00"},
        {"time(2) with time zone", "00:30:00.25+05:30", "t:00:30:00.25+05:30"},
        {"time with time zone", "00:30:00.25+05:30", "t:00:30:00+05:30"},
        {"time with local time zone", "10:00:00+02:00", "t:08:00:00+00:00"},
        // Clock fields in a reason are written as the file writes them.
        {"time", "25:00:00",
         "!time 25:00:00 is out of range: hour 0..23, minute 0..59, second 0..59 (reading "
         "'25:00:00' as time)"},
        {"timestamp", "2024-01-05 07:61:00",
         "!time 07:61:00 is out of range: hour 0..23, minute 0..59, second 0..59 (reading "
         "'2024-01-05 07:61:00' as timestamp)"},
        {"timestamp with time zone", "2024-01-05 01:00:00-03:00", "t:2024-01-05 01:00:00-03:00"},
        {"timestamp with local time zone", "2024-01-05 01:00:00-03:00",
         "t:2024-01-05 04:00:00+00:00"},
        {"byte(3)", "ab", "b:ab\\x00"},
        {"varbyte(4)", "ab c", "b:ab c"},
        {"varbyte(4)", "", "b:"},
        {"varbyte(2)", "abc",
         "!value does not fit varbyte(2) (3 bytes) and QX_KPLOAD_STRING_TRUNCATION is fail"},
        {"bit(3)", "101", "b:101"},
        {"bit(8)", "00000101", "b:00000101"},
        {"bit(3)", "1012",
         "!a bit value can hold only the characters 0, 1 and blanks (reading '1012' as bit(3))"},
        {"bit varying(4)", "10", "b:10"},
        {"bit varying(4)", "0", "b:0"},
        {"bit varying(4)", "0000", "b:0000"},
        {"bit varying(4)", "10101",
         "!the text has more bits than the bit value can hold (reading '10101' as bit varying(4))"},
        {"uuid", "6BA7B810-9DAD-11D1-80B4-00C04FD430C8", "t:6ba7b810-9dad-11d1-80b4-00c04fd430c8"},
        {"uuid", "nope", "!not a valid uuid (reading 'nope' as uuid)"},
        {"ipv4", "192.168.0.1", "t:192.168.0.1"},
        {"ipv4", "300.1.1.1",
         "!the text is not a valid network address (reading '300.1.1.1' as ipv4)"},
        {"ipv6", "2001:0db8:0:0:0:ff00:42:8329", "t:2001:db8::ff00:42:8329"},
        {"ipv6", "::1", "t:::1"},
        {"nchar(3)", "\xc3\xa9t\xc3\xa9", "t:\xc3\xa9t\xc3\xa9"},
        {"nvarchar(2)", "\xc3\xa9t\xc3\xa9",
         "!value does not fit nvarchar(2) (3 UTF-16 units) and QX_KPLOAD_STRING_TRUNCATION is "
         "fail"},
        {"c(5)", "a\tb", "b:a b"},
        {"c(5)", "007", "b:007"},
        // Overflows reach the load as the database's overflow errors.
        {"tinyint", "300", "!integer value out of range for its type (reading '300' as tinyint)"},
        {"integer", "12.5", "i:13"},
        {"decimal(5,2)", "999.995",
         "!decimal value out of range: it has more digits than the type's precision allows "
         "(reading '999.995' as decimal(5,2))"},
        {"float4", "1e300",
         "!floating-point value out of range for its type (reading '1e300' as float4)"},
        {"money", "$12.345", "r:0x1.8b33333333333p+3"},  // 12.35
        {"boolean", "true", "i:1"},
        {"boolean", "yes", "!'yes' is not a boolean: expected TRUE, FALSE, 1 or 0"},
    };
    // The type and input go into the failure message so that a failing row of the table can be
    // found.
    for (const Case &c : cases)
        EXPECT_EQ(conv.run(c.type, c.text), c.expect) << c.type << " <- " << c.text;
}

TEST(FacilityFieldTypes, TheSessionDateFormatDecidesWhichTextsAreDates)
{
    // 05/01/2024 is 1 May in the US format and 5 January in the
    // multinational one; 13/01/2024 is a date only in the latter.
    const struct {
        // 0 and 1 are the two values stored in date_format. The cases show that 0 reads 05/01/2024
        // month first (2024-05-01) and 1 reads it day first (2024-01-05).
        int format;
        const char *text;
        const char *expect;
    } cases[] = {
        {0, "05/01/2024", "t:2024-05-01"},
        // A text the session's format cannot read: the reason names the
        // format and tells of --dateformat; an ISO text is read in every
        // format, whatever is wrong with it is not the format's fault.
        {0, "13/01/2024",
         "!month 13 is out of range 1..12 (reading '13/01/2024' as ansidate); the session reads "
         "dates in its US format, month/day/year, and as ISO, year-month-day: --dateformat reads "
         "other forms"},
        {0, "2024-13-05", "!month 13 is out of range 1..12 (reading '2024-13-05' as ansidate)"},
        {1, "05/01/2024", "t:2024-01-05"},
        {1, "13/01/2024", "t:2024-01-13"},
        {1, "01/13/2024",
         "!month 13 is out of range 1..12 (reading '01/13/2024' as ansidate); the session reads "
         "dates in its 'multinational' format and as ISO, year-month-day: --dateformat reads other "
         "forms"},
        {0, "2024-01-05", "t:2024-01-05"},
        {1, "2024-01-05", "t:2024-01-05"},
    };
    for (const auto &c : cases) {
        // A new Conv each time, since date_format differs from case to case.
        Conv conv;
        conv.settings.date_format = c.format;
        EXPECT_EQ(conv.run("ansidate", c.text), c.expect) << c.format << " <- " << c.text;
    }
}

// Random texts per type, read with the fast paths and by the facility
// alone: the same value or the same refusal every time.
TEST(FacilityDifferential, FastPathsAgreeWithTheFacility)
{
    // A column type and seed texts around its edges, for example "127" and "128" for tinyint. The
    // seeds are mutated into near-misses.
    struct Kind {
        const char *type;
        std::vector<std::string> seeds;
    };
    const Kind kinds[] = {
        {"tinyint", {"127", "-128", "128", "007", "-0", "12"}},
        {"smallint", {"32767", "-32768", "40000", "0"}},
        {"integer", {"2147483647", "-2147483648", "2147483648", "123456789"}},
        {"bigint",
         {"922337203685477580", "-999999999999999999", "9223372036854775807",
          "-9223372036854775808", "9223372036854775808", "-9223372036854775809",
          "9999999999999999999", "0000000000000000042"}},
        {"decimal(12,2)", {"1234567890.12", "-0.5", "0", "00.10", "12.345", "-0.00"}},
        {"decimal(5,0)", {"99999", "-1", "100000", "0"}},
        {"decimal(20,0)", {"9223372036854775807", "-9223372036854775808", "9223372036854775808"}},
        {"float8",
         {"1.5", "-0.1", "123456789012345", "0.000001", "1e5", "-0", "3.14159265358979", "1.", ".5",
          "1.2.3", "1234567.12345678", "12345678.12345678", "-0.0"}},
        {"varchar(8)", {"hello", "hello   ", "toolongtext", "a\tb", "x y"}},
        {"char(4)", {"ab", "abcd", "abcde", "a b"}},
        {"text(6)", {"abc", "abcdef", "abcdefg"}},
        // Longer texts, with a byte that is no printable ASCII here and there.
        {"varchar(24)",
         {"abcdefghijklmnopq", "abcdefgh~ijklmnop", "abcdefg\x7fhijklmnop", "abcdefghij\x1f",
          "abcdefgh\xc3\xa9ijklmnop", "0123456789abcdefghijklmnopq"}},
        {"ansidate", {"2024-01-05", "2024-02-29", "2023-02-29", "0001-01-01", "9999-12-31"}},
        {"timestamp",
         {"2024-01-05 10:00:00", "2024-01-05 23:59:59.123456", "2024-01-05 24:00:00",
          "2024-01-05 10:00:00.10"}},
        {"timestamp(3)", {"2024-01-05 10:00:00.125", "2024-01-05 10:00:00.1255"}},
    };
    // The characters an edit may insert or substitute: digits, sign, point, colon, blank, exponent
    // letters, a few letters and a tab.
    const std::string alphabet = "0123456789-.: e+abx\t";
    // A fixed seed, so every run tries the same mutated texts and a failure repeats.
    std::mt19937 rng(50);
    for (const Kind &k : kinds) {
        std::vector<std::string> texts = k.seeds;
        // 1500 mutants per type are added to the seeds, each built from a randomly picked seed.
        for (int n = 0; n < 1500; ++n) {
            std::string t = k.seeds[rng() % k.seeds.size()];
            // Each mutant gets one to three edits.
            const int edits = 1 + static_cast<int>(rng() % 3);
            for (int e = 0; e < edits; ++e) {
                // The position runs over 0..size inclusive, so an insert can append. A replace or
                // erase that lands at size changes nothing; an empty text uses position 0.
                const size_t at = t.empty() ? 0 : rng() % (t.size() + 1);
                const char c = alphabet[rng() % alphabet.size()];
                // Picks insert, replace or erase.
                switch (rng() % 3) {
                    case 0: t.insert(at, 1, c); break;
                    case 1:
                        if (at < t.size()) t[at] = c;
                        break;
                    default:
                        if (at < t.size()) t.erase(at, 1);
                        break;
                }
            }
            texts.push_back(t);
        }
        // Separate Convs for the two modes, so neither reading sees counters left by the other.
        Conv fast, slow;
        for (const std::string &t : texts) {
            // facility_fast_paths takes no Conv, so the mode is set just before each reading. It
            // is turned back on afterwards, so later code runs with fast paths on.
            facility_fast_paths(true);
            const std::string a = fast.run(k.type, t);
            facility_fast_paths(false);
            const std::string b = slow.run(k.type, t);
            facility_fast_paths(true);
            // Equal strings mean the same type tag, the same value bits (hex float for reals) and
            // the same refusal text.
            EXPECT_EQ(a, b) << k.type << " <- '" << t << "'";
        }
    }
}

}  // namespace
}  // namespace zload
