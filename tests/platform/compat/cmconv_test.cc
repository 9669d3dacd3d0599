// Stream conversion between character sets: whole texts, pieces, a full
// output window, substitution and the refused names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmconv.h"

namespace {

constexpr uint32_t kAll =
    CM_CONV_SUBST_INVALID | CM_CONV_SUBST_UNMAPPED | CM_CONV_SUBST_PARTIAL | CM_CONV_STREAM;

struct Conv {
    CM_CONV_STATE st{};
    Conv(const char *from, const char *to, uint32_t flags, uint32_t subst = CM_INVALID_MARKER)
    {
        st.substitute = subst;
        st.flags = flags;
        EXPECT_EQ(CM_setcs_mapping(&st, from), OK);
        EXPECT_EQ(CM_conv_init(from, to, &st), OK);
    }
    ~Conv() { CM_conv_free(&st); }

    // Converts input in one window; returns the result bits and the output.
    uint32_t run(const std::string &in, int flush, std::string *out, size_t room = 4096,
                 size_t *consumed = nullptr)
    {
        std::vector<u_char> buf(room + 1);
        const u_char *s = reinterpret_cast<const u_char *>(in.data());
        u_char *d = buf.data();
        uint32_t r = CM_conv(&st, flush, &s, s + in.size(), &d, buf.data() + room);
        out->assign(reinterpret_cast<char *>(buf.data()), static_cast<size_t>(d - buf.data()));
        if (consumed != nullptr)
            *consumed = static_cast<size_t>(s - reinterpret_cast<const u_char *>(in.data()));
        return r;
    }
};

TEST(CmConv, WholeTexts)
{
    struct Case {
        const char *from;
        std::string in;
        std::string out;
        uint32_t result;
    } cases[] = {
        {"ISO-8859-1", "caf\xE9 \xFC\xDF", "caf\xC3\xA9 \xC3\xBC\xC3\x9F", 0},
        {"latin1", "\xA4", "\xC2\xA4", 0},
        {"CP1252", "\x80 \x93q\x94", "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D", 0},
        // 0x81 is no character of windows-1252.
        {"CP1252",
         "a\x81"
         "b",
         "a\xEF\xBF\xBD"
         "b",
         CM_CONV_SUBSTITUTED},
        {"UTF8", "ok \xC3\xA9", "ok \xC3\xA9", 0},
        // One substitute per byte that is skipped.
        {"UTF8",
         "a\xFF\xFE"
         "b",
         "a\xEF\xBF\xBD\xEF\xBF\xBD"
         "b",
         CM_CONV_SUBSTITUTED},
        // An incomplete character at the end of the input.
        {"UTF8", "ab\xE2\x82", "ab\xEF\xBF\xBD", CM_CONV_SUBSTITUTED},
        {"GBK", "\xC4\xE3\xBA\xC3", "\xE4\xBD\xA0\xE5\xA5\xBD", 0},
        {"ISO-8859-1", "", "", 0},
    };
    for (const Case &c : cases) {
        Conv conv(c.from, "UTF8", kAll);
        std::string out;
        EXPECT_EQ(conv.run(c.in, 1, &out), c.result) << c.from << " " << c.in;
        EXPECT_EQ(out, c.out) << c.from << " " << c.in;
    }
}

// Converts the input in pieces of `piece` bytes, as a stream is read: what
// a piece leaves unconverted comes first in the next one.
std::string in_pieces(Conv &conv, const std::string &in, size_t piece)
{
    std::string out, rest;
    for (size_t pos = 0;;) {
        std::string window = rest + in.substr(pos, piece);
        pos += piece;
        const int last = pos >= in.size() ? 1 : 0;
        std::string part;
        size_t consumed = 0;
        uint32_t r = conv.run(window, last, &part, 4096, &consumed);
        EXPECT_EQ(r & CM_CONV_ERROR, 0u) << piece;
        out += part;
        rest = window.substr(consumed);
        if (last) break;
    }
    EXPECT_EQ(rest, "") << piece;
    return out;
}

// A code unit that is no character is one substitute, and what follows it is
// read in step: two bytes in UTF-16 and UCS-2, four in UTF-32 and UCS-4, the
// two bytes of a double-byte pair that is none (an ASCII second byte, say a
// delimiter, is read again on its own). The same whether the input comes
// whole or in pieces of any size.
TEST(CmConv, ABadUnitIsOneSubstituteAndWhatFollowsIsReadInStep)
{
    const std::string R = "\xEF\xBF\xBD";  // U+FFFD
    const std::string ok = "a" + R + "\nb";
    struct Case {
        const char *from;
        std::string in, out;
    } cases[] = {
        // A lone high surrogate (before a line feed), a lone low surrogate.
        {"UTF-16LE", std::string("a\0\0\xD8\n\0b\0", 8), ok},
        {"UTF-16LE", std::string("a\0\0\xDC\n\0b\0", 8), ok},
        {"UTF-16BE", std::string("\0a\xD8\0\0\n\0b", 8), ok},
        {"UTF-16BE", std::string("\0a\xDC\0\0\n\0b", 8), ok},
        // With a byte-order mark, either way round.
        {"UTF-16", std::string("\xFF\xFE\x61\0\0\xD8\n\0b\0", 10), ok},
        {"UTF-16", std::string("\xFE\xFF\0a\xDC\0\0\n\0b", 10), ok},
        {"UNICODE", std::string("\xFF\xFE\x61\0\0\xDC\n\0b\0", 10), ok},
        {"UCS-2LE", std::string("a\0\0\xD8\n\0b\0", 8), ok},
        {"UCS-2BE", std::string("\0a\xDC\0\0\n\0b", 8), ok},
        // A surrogate pair is one character; a high surrogate cut by the end
        // is one substitute.
        {"UTF-16LE", std::string("a\0=\xD8\0\xDE\n\0b\0", 10), "a\xF0\x9F\x98\x80\nb"},
        {"UTF-16LE", std::string("a\0\n\0\0\xD8", 6), "a\n" + R},
        // Beyond U+10FFFF, and a surrogate.
        {"UTF-32LE", std::string("a\0\0\0\0\0\x11\0\n\0\0\0b\0\0\0", 16), ok},
        {"UTF-32LE", std::string("a\0\0\0\0\xD8\0\0\n\0\0\0b\0\0\0", 16), ok},
        {"UTF-32BE", std::string("\0\0\0a\0\x11\0\0\0\0\0\n\0\0\0b", 16), ok},
        {"UTF-32", std::string("\xFF\xFE\0\0a\0\0\0\0\0\x11\0\n\0\0\0b\0\0\0", 20), ok},
        {"UCS-4LE", std::string("a\0\0\0\0\0\0\x80\n\0\0\0b\0\0\0", 16), ok},
        {"UCS-4", std::string("\0\0\0a\x80\0\0\0\0\0\0\n\0\0\0b", 16), ok},
        // Double-byte pairs that are no character, before a '|'.
        {"GBK", "a\xA2\xA0|b", "a" + R + "|b"},
        {"BIG5", "a\xA3\xC0|b", "a" + R + "|b"},
        {"SHIFT_JIS", "a\x81\xAD|b", "a" + R + "|b"},
        {"JOHAB", "a\x84\x88|b", "a" + R + "|b"},
        // ... and before a double-byte character, which stays whole.
        {"EUC-KR", "a\xA2\xE9\xB0\xA1z", "a" + R + "\xEA\xB0\x80z"},
        {"EUC-JP", "a\x8E\xE0\xA4\xA2z", "a" + R + "\xE3\x81\x82z"},
        // A first byte before an ASCII byte: the ASCII character stays.
        {"GBK", "a\xA1@b", "a" + R + "@b"},
        {"GBK", "a\x81 b", "a" + R + " b"},
        {"SHIFT_JIS", "a\x85@b", "a" + R + "@b"},
        // UTF-8 as before: a first byte before another starts nothing, and
        // each byte of a broken character is one substitute.
        {"UTF8", "\xC3\xC3\xA9|", R + "\xC3\xA9|"},
        {"UTF8", "a\xE2\x82|b", "a" + R + R + "|b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + testing::PrintToString(c.in));
        Conv whole(c.from, "UTF8", kAll);
        std::string out;
        EXPECT_EQ(whole.run(c.in, 1, &out),
                  c.out.find(R) != std::string::npos ? CM_CONV_SUBSTITUTED : 0u);
        EXPECT_EQ(out, c.out);
        for (size_t piece = 1; piece <= c.in.size(); ++piece) {
            Conv conv(c.from, "UTF8", kAll);
            EXPECT_EQ(in_pieces(conv, c.in, piece), c.out) << piece;
        }
    }
    // The user's substitute stands for the unit the same way.
    Conv own("UTF-16LE", "UTF8", kAll, '?');
    std::string out;
    EXPECT_EQ(own.run(std::string("a\0\0\xD8\n\0b\0", 8), 1, &out), CM_CONV_SUBSTITUTED);
    EXPECT_EQ(out, "a?\nb");
}

TEST(CmConv, OwnSubstitute)
{
    Conv conv("UTF8", "UTF8", kAll, '?');
    std::string out;
    EXPECT_EQ(conv.run("x\x80y", 1, &out), CM_CONV_SUBSTITUTED);
    EXPECT_EQ(out, "x?y");
}

TEST(CmConv, CharacterSplitBetweenPiecesWaits)
{
    Conv conv("UTF8", "UTF8", kAll);
    std::string first = "ab\xE2\x82";
    std::string out;
    size_t consumed = 0;
    EXPECT_EQ(conv.run(first, 0, &out, 4096, &consumed), 0u);
    EXPECT_EQ(out, "ab");
    EXPECT_EQ(consumed, 2u);  // the two bytes of the euro sign wait
    EXPECT_EQ(conv.run(first.substr(consumed) + "\xAC"
                                                "c",
                       1, &out),
              0u);
    EXPECT_EQ(out, "\xE2\x82\xAC"
                   "c");
}

TEST(CmConv, FullOutputWindowStopsOnACharacterBoundary)
{
    Conv conv("ISO-8859-1", "UTF8", kAll);
    std::string in = "\xE9\xE9\xE9";
    std::string out, all;
    size_t consumed = 0;
    // Room for one and a half characters: one is written.
    EXPECT_EQ(conv.run(in, 1, &out, 3, &consumed), CM_CONV_TARGET_FULL);
    EXPECT_EQ(out, "\xC3\xA9");
    EXPECT_EQ(consumed, 1u);
    all = out;
    EXPECT_EQ(conv.run(in.substr(consumed), 1, &out), 0u);
    all += out;
    EXPECT_EQ(all, "\xC3\xA9\xC3\xA9\xC3\xA9");
    // The substitute itself needs room too.
    Conv sub("UTF8", "UTF8", kAll);
    EXPECT_EQ(sub.run("\xFF", 1, &out, 2, &consumed), CM_CONV_TARGET_FULL);
    EXPECT_EQ(out, "");
    EXPECT_EQ(consumed, 0u);
}

TEST(CmConv, WithoutTheFlagsBadInputIsAnError)
{
    struct Case {
        uint32_t flags;
        std::string in;
        int flush;
        uint32_t result;
        std::string out;
    } cases[] = {
        {0,
         "a\xFF"
         "b",
         1, CM_CONV_ERROR, "a"},
        {CM_CONV_STREAM, "a\xE2\x82", 1, CM_CONV_ERROR, "a"},
        {CM_CONV_SUBST_PARTIAL, "a\xE2\x82", 0, CM_CONV_ERROR, "a"},
        {CM_CONV_SUBST_INVALID, "a\xFF", 1, CM_CONV_SUBSTITUTED, "a\xEF\xBF\xBD"},
    };
    for (const Case &c : cases) {
        Conv conv("UTF8", "UTF8", c.flags);
        std::string out;
        EXPECT_EQ(conv.run(c.in, c.flush, &out), c.result) << c.flags;
        EXPECT_EQ(out, c.out) << c.flags;
    }
}

TEST(CmConv, RefusedNamesAndSubstitutes)
{
    CM_CONV_STATE st{};
    st.substitute = CM_INVALID_MARKER;
    for (const char *name : {"", "NO-SUCH-SET", "UTF-8//IGNORE", "LATIN1,UTF8", "../x"})
        EXPECT_EQ(CM_setcs_mapping(&st, name), E_CM_BAD_CHARSET) << name;
    EXPECT_EQ(CM_setcs_mapping(&st, std::string(256, 'A').c_str()), E_CM_BAD_CHARSET);
    EXPECT_EQ(CM_setcs_mapping(&st, nullptr), E_CM_BAD_CHARSET);
    EXPECT_EQ(CM_conv_init("NO-SUCH-SET", "UTF8", &st), E_CM_BAD_CHARSET);
    EXPECT_EQ(st.impl, nullptr);
    // U+FFFD has no form in ISO-8859-1.
    EXPECT_EQ(CM_conv_init("UTF8", "ISO-8859-1", &st), E_CM_INVALID_INPUT);
    EXPECT_EQ(st.impl, nullptr);
    // A state that is not ready converts nothing.
    u_char in[1] = {'a'}, out[4];
    const u_char *s = in;
    u_char *d = out;
    EXPECT_EQ(CM_conv(&st, 1, &s, in + 1, &d, out + 4), CM_CONV_ERROR);
    CM_conv_free(&st);
    CM_conv_free(&st);
}

}  // namespace
