/*
 * Exercises the compat layer's string comparison, search and copy routines, its bit-string
 * operations and its trace formatter, each against a table of cases with known answers. Some
 * routines are fetched from numbered slots of the shared table ST_fvp and cast to their function
 * types, and others are called directly by name. Output buffers are pre-filled with '#', so a byte
 * still holding '#' shows that nothing was written there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bt.h"
#include "cm.h"
#include "st.h"
#include "tr.h"

namespace {

// Maps any comparison result to -1, 0 or 1, so the cases state only an order and not the magnitude
// a comparer returns.
int sign(int32_t v) { return (v > 0) - (v < 0); }

TEST(Strings, CompareThroughTheTable)
{
    // The comparer is read from its slot in the shared table and cast to its function type; a null
    // slot stops the test before any call is made.
    auto cmp = reinterpret_cast<ST_COMPARE_FUNC>(ST_fvp[ST_SLOT_COMPARE]);
    ASSERT_NE(cmp, nullptr);
    struct Case {
        const char *a, *b;
        int ignore, want;
    } cases[] = {
        {"September", "september", 1, 0}, {"September", "september", 0, -1},
        {"MAR", "march", 1, -1},          {"", "", 1, 0},
        {"ÄPFEL", "äpfel", 1, 0},         {"b", "A", 1, 1},
    };
    // Each case is checked both ways round, so the sign must flip when the texts swap. With ignore
    // 0, "September" sorts before "september" because the capital byte is lower; with ignore 1,
    // the shorter "MAR" sorts before "march".
    for (const Case &c : cases) {
        EXPECT_EQ(sign(cmp(c.a, -1, c.b, -1, c.ignore)), c.want) << c.a << " " << c.b;
        EXPECT_EQ(sign(cmp(c.b, -1, c.a, -1, c.ignore)), -c.want) << c.a << " " << c.b;
    }
    // Lengths bound the texts: a prefix of the input against a name.
    EXPECT_EQ(cmp("MONDAY, 5", 6, "monday", 6, 1), 0);
    // Slot 1 of the table is expected to be left empty.
    EXPECT_EQ(ST_fvp[1], nullptr);
}

TEST(Strings, ExtendedCompareSkipsBlanksOnRequest)
{
    struct Case {
        const char *a;
        int32_t alen;
        const char *b;
        int ignore, skip, want;
    } cases[] = {
        {"true", 4, "TRUE", 1, 0, 0},     {"t r u e", 7, "TRUE", 1, 1, 0},
        {"t r u e", 7, "TRUE", 1, 0, -1}, {"", 0, "FALSE", 1, 0, -1},
        {"0", 1, "0", 1, 0, 0},           {"1x", 1, "1", 1, 0, 0},
        {"Fals", 4, "FALSE", 1, 0, -1},
    };
    // The skip flag passes over blanks, so "t r u e" (7 bytes) equals "TRUE" only when skip is 1.
    // alen bounds the first text: "1x" with length 1 compares as "1", and an empty text sorts
    // before "FALSE".
    for (const Case &c : cases)
        EXPECT_EQ(sign(QXSTxcompare(c.a, c.alen, c.b, -1, c.ignore, c.skip)), c.want)
            << c.a << " " << c.b;
}

TEST(Strings, BoundedSearch)
{
    auto find2 = reinterpret_cast<ST_INDEX_FUNC>(ST_fvp[ST_SLOT_INDEX]);
    auto find3 = reinterpret_cast<ST_INDEX_FUNC>(ST_fvp[ST_SLOT_BINDEX]);
    // Both slots hold the same function, so only find2 needs exercising. A match yields a pointer
    // into the text and no match yields null. With length 4, the ':' at index 4 lies outside the
    // searched range.
    ASSERT_EQ(find2, find3);
    const char text[] = "fe80::1%eth0";
    EXPECT_EQ(find2(text, ":", 12), text + 4);
    EXPECT_EQ(find2(text, ":", 4), nullptr);   // bounded by the length
    EXPECT_EQ(find2(text, "%", 0), text + 7);  // 0: up to the NUL
    EXPECT_EQ(find2(text, "x", 0), nullptr);
    // NUL bytes inside the length do not stop a bounded search.
    const char with_nul[] = {'a', '\0', 'b', ':'};
    EXPECT_EQ(find2(with_nul, ":", 4), with_nul + 3);
    // By whole characters: the second byte of "é" (0xC3 0xA9) is no match
    // for a delimiter byte 0xA9 in UTF-8.
    const char utf8[] = "caf\xC3\xA9";
    EXPECT_EQ(find2(utf8, "\xA9", 5), nullptr);
    EXPECT_EQ(find2(utf8, "\xC3\xA9", 5), utf8 + 3);
}

TEST(Strings, CopyAndMoveStayInsideTheSize)
{
    struct Case {
        const char *src;
        size_t size;
        const char *want;
    } cases[] = {{"abcdef", 4, "abc"}, {"ab", 8, "ab"}, {"", 3, ""}, {"abc", 1, ""}};
    for (const Case &c : cases) {
        char buf[16];
        std::memset(buf, '#', sizeof buf);
        // The size includes the NUL. Size 4 on "abcdef" gives "abc" plus NUL and returns 3, the
        // copied length rather than the source length. Size 1 leaves only the NUL.
        EXPECT_EQ(STlcopy(c.src, buf, c.size), std::strlen(c.want));
        EXPECT_STREQ(buf, c.want);
        // Index size of the '#'-filled buffer must be untouched, which shows that nothing was
        // written past the size.
        EXPECT_EQ(buf[c.size], '#') << c.src;  // nothing past the size
    }
    char none = '#';
    EXPECT_EQ(STlcopy("abc", &none, 0), 0u);
    EXPECT_EQ(none, '#');
    // A counted text without a NUL is copied whole with size n + 1.
    const char counted[] = {'p', 'w', 'd'};
    char pw[8];
    EXPECT_EQ(STlcopy(counted, pw, 3 + 1), 3u);
    EXPECT_STREQ(pw, "pwd");

    char out[8];
    std::memset(out, '#', sizeof out);
    // QXSTmove fills exactly 6 bytes. "date" is padded with the pad character to "date  " and
    // "timestamp" is cut to "timest". No NUL is added, so out[6] keeps its '#'.
    QXSTmove("date", ' ', 6, out);
    EXPECT_EQ(std::string(out, 7), "date  #");
    QXSTmove("timestamp", ' ', 6, out);
    EXPECT_EQ(std::string(out, 7), "timest#");
}

TEST(BitStrings, CombineAndNext)
{
    const char a[2] = {static_cast<char>(0xF0), static_cast<char>(0xFF)};
    const char b[2] = {static_cast<char>(0x3C), static_cast<char>(0x0F)};
    struct Case {
        void (*op)(int32_t, const char *, const char *, char *);
        unsigned char lo, hi;
    } cases[] = {{qxBTand3, 0x30, 0xAF}, {qxBTor3, 0xFC, 0xAF}, {qxBTxor3, 0xCC, 0xA0}};
    for (const Case &c : cases) {
        // 12 bits: the top four bits of the second byte are left as they were.
        char r[2] = {0, static_cast<char>(0xA0)};
        // For and, byte 0 gives F0 & 3C = 30. In byte 1 only the low four bits are written: FF &
        // 0F = F beside the kept A, giving AF. For xor, F0 ^ 3C = CC and the low bits of FF ^ 0F
        // are 0, giving A0.
        c.op(12, a, b, r);
        EXPECT_EQ(static_cast<unsigned char>(r[0]), c.lo);
        EXPECT_EQ(static_cast<unsigned char>(r[1]), c.hi);
    }
    char r[2] = {0, 0};
    // Inverting 12 bits of F0 FF gives 0F and four zero low bits; r[1] started at 0, so it stays
    // 00.
    qxBTnot2(12, a, r);
    EXPECT_EQ(static_cast<unsigned char>(r[0]), 0x0F);
    EXPECT_EQ(static_cast<unsigned char>(r[1]), 0x00);

    char map[3] = {0, 0, 0};
    qxBTset(3, map);
    qxBTset(9, map);
    qxBTset(23, map);
    // qxBTnext returns the first set bit after the given index, with -1 asking for the very first.
    // It returns -1 once no set bit remains below the bit count given last.
    EXPECT_EQ(qxBTnext(-1, map, 24), 3);
    EXPECT_EQ(qxBTnext(3, map, 24), 9);
    EXPECT_EQ(qxBTnext(9, map, 24), 23);
    EXPECT_EQ(qxBTnext(23, map, 24), -1);
    EXPECT_EQ(qxBTnext(9, map, 20), -1);  // bit 23 lies past the size
}

// Output callback for TRoformat: it stores the length it is handed in the int32_t that arg points
// to, and returns 0.
int32_t keep_length(void *arg, int32_t length, char *)
{
    *static_cast<int32_t *>(arg) = length;
    return 0;
}

TEST(TraceFormat, CouponTextAndBounds)
{
    const char *fmt = "Tag:%x Len:%10lld(%08x%08x) Cpn:<%#.#{%08x %}>";
    uint32_t words[5] = {0x12, 0xABCDEF01, 0, 7, 0xFFFFFFFF};
    long long len = (2LL << 32) + 100;
    const std::string want = "Tag:2a Len:8589934692(0000000200000064) "
                             "Cpn:<00000012 abcdef01 00000000 00000007 ffffffff >";
    char buf[128];
    std::memset(buf, '#', sizeof buf);
    int32_t got = -1;
    // Arguments follow the format in order: 0x2A for %x, then len for %10lld (it has 10 digits, so
    // no padding). Next come 2 and 100 for the two %08x. Last, %#.#{ takes the count 5, the
    // element size 4 and the array, printing each element with "%08x ".
    TRoformat(keep_length, &got, buf, 100, fmt, 0x2A, len, 2, 100, 5, 4, words);
    ASSERT_EQ(got, static_cast<int32_t>(want.size()));
    EXPECT_EQ(std::string(buf, static_cast<size_t>(got)), want);

    // A short buffer is never written past its size.
    for (int32_t size : {0, 1, 10, 45, 60}) {
        std::memset(buf, '#', sizeof buf);
        TRoformat(keep_length, &got, buf, size, fmt, 0x2A, len, 2, 100, 5, 4, words);
        // A cut-off output is reported as exactly size bytes, and those bytes are a prefix of the
        // full text.
        EXPECT_EQ(got, size);
        EXPECT_EQ(std::string(buf, static_cast<size_t>(size)),
                  want.substr(0, static_cast<size_t>(size)));
        EXPECT_EQ(buf[size], '#');
    }
    // Element sizes, signed elements, literal counts, strings and %%.
    const short shorts[3] = {-1, 2, 300};
    // In %3.2{ the count 3 and element size 2 are written in the format itself, so only the array
    // is passed. Elements are read as signed, which turns the short -1 into "-1".
    TRoformat(keep_length, &got, buf, 100, "[%3.2{%d,%}] %s 100%%", shorts, "ok");
    EXPECT_EQ(std::string(buf, static_cast<size_t>(got)), "[-1,2,300,] ok 100%");
    const unsigned char bytes[2] = {0xAB, 0x01};
    // Here the count 2 and size 1 come from the arguments. %5s right-aligns "ab" in five columns
    // and %-4d left-aligns 7 in four.
    TRoformat(keep_length, &got, buf, 100, "%#.#{%02X%}|%5s|%-4d|", 2, 1, bytes, "ab", 7);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(got)), "AB01|   ab|7   |");
}

}  // namespace
