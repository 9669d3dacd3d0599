// Escaping of texts for the engine's quoted constants and for JSON strings.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "adf.h"

namespace {

using EscapeFn = int (*)(char *, size_t);

struct Case {
    const char *name;
    std::string input;  // without its NUL
    size_t size;        // buffer size handed to the routine
    int rc;
    std::string expected;  // the text afterwards
};

// Runs fn on input in a buffer of c.size bytes followed by guard bytes, and
// checks the result, that the input is untouched on failure, and that
// nothing past the buffer (or past the new NUL) was written.
void run_case(EscapeFn fn, const Case &c)
{
    SCOPED_TRACE(c.name);
    constexpr size_t kGuard = 16;
    std::vector<char> buf(c.size + kGuard, '#');
    ASSERT_LT(c.input.size(), c.size) << "case must fit its own buffer";
    std::memcpy(buf.data(), c.input.c_str(), c.input.size() + 1);

    EXPECT_EQ(fn(buf.data(), c.size), c.rc);
    EXPECT_EQ(std::string(buf.data()), c.expected);
    if (c.rc != 0) {
        EXPECT_EQ(std::string(buf.data()), c.input);
    }
    for (size_t i = c.expected.size() + 1; i < buf.size(); ++i)
        ASSERT_EQ(buf[i], '#') << "byte " << i << " written";
}

TEST(EscapeString, QuotesAndBackslashesAndTheFitRule)
{
    const Case cases[] = {
        {"one quote", "it's", 16, 0, "it\\'s"},
        {"quote just fits", "it's", 6, 0, "it\\'s"},
        {"quote one byte short", "it's", 5, -1, "it's"},
        {"quote filling its buffer", "'", 2, -1, "'"},
        {"plain text of size-1 bytes", "abc", 4, 0, "abc"},
        {"empty text", "", 1, 0, ""},
        {"backslash", "a\\b", 8, 0, "a\\\\b"},
        {"quotes and backslashes", "'\\''", 9, 0, "\\'\\\\\\'\\'"},
        {"quotes one short", "'\\''", 8, -1, "'\\''"},
        {"other bytes untouched", "\"\n\t\x01\xc3\xa9", 16, 0, "\"\n\t\x01\xc3\xa9"},
        {"leading and trailing", "'x'", 6, 0, "\\'x\\'"},
    };
    for (const Case &c : cases) run_case(adf_zelk_escape_string, c);
}

TEST(EscapeJsonString, ShortFormsControlsAndTheFitRule)
{
    const Case cases[] = {
        {"double quote", "a\"b", 8, 0, "a\\\"b"},
        {"backslash", "a\\b", 8, 0, "a\\\\b"},
        {"short forms", "\b\t\n\f\r", 16, 0, "\\b\\t\\n\\f\\r"},
        {"other controls", "\x01\x1f\x0b", 32, 0, "\\u0001\\u001f\\u000b"},
        {"control just fits", "\x01", 7, 0, "\\u0001"},
        {"control one byte short", "\x01", 6, -1, "\x01"},
        {"short form just fits", "a\n", 4, 0, "a\\n"},
        {"short form one byte short", "a\n", 3, -1, "a\n"},
        {"single quote and DEL stay", "'\x7f", 8, 0, "'\x7f"},
        {"UTF-8 stays", "\xc3\xa9\xe2\x82\xac", 8, 0, "\xc3\xa9\xe2\x82\xac"},
        {"plain text of size-1 bytes", "abc", 4, 0, "abc"},
    };
    for (const Case &c : cases) run_case(adf_zelk_escape_json_string, c);
}

TEST(Escape, RefusesBadBuffers)
{
    for (EscapeFn fn : {adf_zelk_escape_string, adf_zelk_escape_json_string}) {
        EXPECT_EQ(fn(nullptr, 10), -1);
        char one[1] = {'\0'};
        EXPECT_EQ(fn(one, 0), -1);
        // No NUL inside the buffer: refused without reading past it (the
        // vector is exactly four bytes, so a sanitizer sees any over-read).
        std::vector<char> unterminated = {'a', '\'', '"', 'b'};
        EXPECT_EQ(fn(unterminated.data(), unterminated.size()), -1);
        EXPECT_EQ(std::string(unterminated.begin(), unterminated.end()), "a'\"b");
    }
}

// Decoders of our own for the two forms; nullopt when the text is not a
// well-formed escaped text.
std::optional<std::string> unquote(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\'') return std::nullopt;  // a bare quote would end the constant
        if (s[i] == '\\') {
            if (++i == s.size() || (s[i] != '\'' && s[i] != '\\')) return std::nullopt;
        }
        out += s[i];
    }
    return out;
}

std::optional<std::string> json_unescape(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == '"') return std::nullopt;  // not allowed raw inside a JSON string
        if (c != '\\') {
            out += s[i];
            continue;
        }
        if (++i == s.size()) return std::nullopt;
        switch (s[i]) {
            case 'b': out += '\b'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'f': out += '\f'; break;
            case 'r': out += '\r'; break;
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'u': {
                if (i + 4 >= s.size()) return std::nullopt;
                unsigned v = 0;
                for (int k = 1; k <= 4; ++k) {
                    char h = s[i + k];
                    v <<= 4;
                    if (h >= '0' && h <= '9')
                        v |= h - '0';
                    else if (h >= 'a' && h <= 'f')
                        v |= h - 'a' + 10;
                    else if (h >= 'A' && h <= 'F')
                        v |= h - 'A' + 10;
                    else
                        return std::nullopt;
                }
                if (v > 0x7f) return std::nullopt;  // we only ever write ASCII escapes
                out += static_cast<char>(v);
                i += 4;
                break;
            }
            default: return std::nullopt;
        }
    }
    return out;
}

// Every byte value, alone and between other text, escapes into a well-formed
// text that decodes back to the original.
TEST(Escape, EveryByteRoundTrips)
{
    for (int b = 1; b < 256; ++b) {
        SCOPED_TRACE(b);
        const std::string original =
            std::string("x") + static_cast<char>(b) + "y" + static_cast<char>(b);
        std::vector<char> buf(64, '\0');
        std::memcpy(buf.data(), original.c_str(), original.size() + 1);
        ASSERT_EQ(adf_zelk_escape_string(buf.data(), buf.size()), 0);
        EXPECT_EQ(unquote(buf.data()), original);

        std::memcpy(buf.data(), original.c_str(), original.size() + 1);
        ASSERT_EQ(adf_zelk_escape_json_string(buf.data(), buf.size()), 0);
        EXPECT_EQ(json_unescape(buf.data()), original);
    }
}

}  // namespace
