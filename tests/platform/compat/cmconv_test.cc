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
