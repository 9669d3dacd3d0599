// Message texts: every code the error reporting formats a message for has a
// text in the message file whose placeholders take the parameters its
// raisers pass, and codes that sit beside the classified ranges are
// reported as themselves.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "adf.h"
#include "adferr.h"
#include "er.h"

namespace {

// Source file name given to aduErrorFcn as the raising file in every call below.
constexpr const char *kFile = "tests/message_texts_test";

// The texts of the message file by number.
std::map<int32_t, std::string> message_file()
{
    // Texts keyed by message number; when a number appears on two lines the later text wins,
    // because the assignment overwrites.
    std::map<int32_t, std::string> texts;
    // If the file cannot be opened, the first getline fails and an empty map comes back, which the
    // first test asserts against.
    std::ifstream in(KPLOAD_MESSAGE_FILE_BUILD);
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines and lines starting with '#' carry no message and are skipped.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string number, state;
        // A line is a number, then a state word, then the text; the state is read only to get past
        // it.
        fields >> number >> state;
        std::string text;
        // std::ws drops the blanks after the state, so the text starts at its first non-blank
        // character.
        std::getline(fields >> std::ws, text);
        // Base 0 lets std::stol take a 0x-prefixed hex number as well as a decimal one; a line
        // whose first field is not a number makes stol throw, which ends the test with an error.
        texts[static_cast<int32_t>(std::stol(number, nullptr, 0))] = text;
    }
    return texts;
}

// The highest parameter a text needs (outside %{ %} parts) and the highest
// it can take (inside them too).
std::pair<int, int> placeholders(const std::string &text)
{
    // needed counts only placeholders outside %{ %}, taken counts all of them; for "%1 %{%3%}" the
    // loop gives needed 1 and taken 3.
    int needed = 0, taken = 0;
    bool optional = false;
    // Stopping one short of the end keeps text[++i] in range; a lone '%' as the last character is
    // never read as a placeholder.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%') continue;
        char c = text[++i];
        // %{ switches to optional and %} back; sections do not nest, so a second %{ changes
        // nothing and the first %} ends the section.
        if (c == '{' || c == '}') {
            optional = c == '{';
            continue;
        }
        // One modifier letter may stand between '%' and the digit: "%x2" counts as parameter 2,
        // while "%x" at the very end is left as it is.
        if ((c == '#' || c == 't' || c == 'x' || c == '?') && i + 1 < text.size()) c = text[++i];
        // Only digits 1 to 4 count; "%%" consumes both characters and adds nothing.
        if (c < '1' || c > '4') continue;
        const int k = c - '0';
        // A placeholder inside %{ %} raises taken but never needed.
        if (!optional && k > needed) needed = k;
        if (k > taken) taken = k;
    }
    return {needed, taken};
}

// The fewest and most parameters each code's raisers pass; every other code
// is reported without parameters.
struct Passed {
    // The code as handed to aduErrorFcn, which is looked up here, not the number the error block
    // reports.
    int32_t code;
    // Compared with the placeholders a text needs outside optional sections.
    int fewest;
    // Compared with the highest placeholder a text can take; {0, 1} means some raisers pass one
    // parameter and others none.
    int most;
};
// Searched linearly by passed(), so order does not matter; a code listed twice would only ever
// find its first entry.
constexpr Passed kPassed[] = {
    {0x20606, 2, 2}, {0x20607, 2, 2}, {0x20FFF, 1, 1}, {0x21001, 1, 1}, {0x2100C, 1, 1},
    {0x2101A, 1, 1}, {0x21020, 1, 1}, {0x21025, 1, 1}, {0x21031, 4, 4}, {0x21033, 2, 2},
    {0x21034, 2, 2}, {0x21035, 2, 2}, {0x21036, 2, 2}, {0x2106A, 2, 2}, {0x2106B, 2, 2},
    {0x2106C, 1, 1}, {0x2106D, 1, 1}, {0x21082, 0, 1}, {0x21086, 0, 1}, {0x22020, 1, 1},
    {0x22042, 0, 1}, {0x22055, 1, 1}, {0x22056, 1, 1}, {0x22057, 1, 1}, {0x22058, 2, 2},
    {0x22059, 1, 1}, {0x22067, 3, 3}, {0x22068, 2, 2}, {0x22069, 2, 2}, {0x22076, 1, 1},
    {0x22077, 1, 1}, {0x220C0, 2, 2}, {0x220C1, 2, 2}, {0x220C2, 1, 1}, {0x23050, 1, 1},
    {0x25005, 2, 2}, {0x25010, 0, 1}, {0x25013, 0, 1}, {0x25015, 1, 1}, {0x25016, 1, 1},
    {0x25052, 1, 1}, {0x25053, 1, 1}, {0x25054, 1, 1}, {0x25055, 1, 1}, {0x25056, 3, 3},
    {0x2505A, 1, 1}, {0x2505B, 1, 1}, {0x2505F, 0, 1}, {0x25060, 1, 1}, {0x25062, 2, 2},
    {0x25066, 2, 2}, {0x25067, 1, 1}, {0x25070, 1, 1}, {0x25071, 1, 1}, {0x25072, 1, 1},
    {0x25073, 1, 1}, {0x25074, 1, 1}, {0x25075, 1, 1}, {0x25076, 1, 1}, {0x25077, 1, 1},
    {0x25080, 2, 2}, {0x25093, 1, 1}, {0x2550C, 1, 1}, {0x2550F, 1, 1}, {0x25600, 0, 1},
    {0x25707, 1, 1}, {0x28999, 1, 1}, {0x29005, 1, 1}, {0x29006, 3, 3}, {0x2900B, 3, 3},
    {0x2900C, 2, 2}, {0x29998, 0, 1}, {0x29999, 0, 1},
};

// Any code missing from kPassed gives {0, 0}, so its text must contain no placeholder at all.
std::pair<int, int> passed(int32_t code)
{
    for (const Passed &p : kPassed)
        if (p.code == code) return {p.fewest, p.most};
    return {0, 0};
}

// One control block with its own message buffer; each loop iteration builds a fresh Session, so no
// error state carries from one code to the next.
struct Session {
    AdfControlBlock cb{};
    char buffer[512]{};
    Session()
    {
        // aduErrorFcn writes the formatted text into buffer; the length passed with it is 512, the
        // size of the array.
        cb.err_block.msg_buffer = buffer;
        cb.err_block.msg_buffer_length = sizeof buffer;
    }
    std::string message() const
    {
        // Exactly msg_length bytes are taken; the buffer is not assumed to be terminated.
        return std::string(buffer, static_cast<size_t>(cb.err_block.msg_length));
    }
};

class MessageTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The global is saved so TearDown can put back what was there; every test here runs with
        // Adf_globs null.
        saved_ = Adf_globs;
        Adf_globs = nullptr;
    }
    // TearDown also runs after a failed ASSERT, so the saved global is restored in every case.
    void TearDown() override { Adf_globs = saved_; }
    ServerControlBlock *saved_ = nullptr;
};

TEST_F(MessageTexts, EveryReportedNumberHasATextForItsParameters)
{
    const std::map<int32_t, std::string> texts = message_file();
    ASSERT_FALSE(texts.empty()) << KPLOAD_MESSAGE_FILE_BUILD;
    int walked = 0;
    // 0x20000 up to 0x29FFF is 40960 codes, each raised on its own with no parameters; the
    // parameter counts checked come from kPassed, not from this call.
    for (int32_t code = 0x20000; code < 0x2A000; ++code) {
        Session s;
        aduErrorFcn(&s.cb, code, kFile, 1, 0);
        const AdfErrorBlock &eb = s.cb.err_block;
        // Comparing with code first keeps 0x21025 itself in the walk while skipping every other
        // code that came back as 0x21025.
        if (code != 0x21025 && eb.err_code == 0x21025) continue;  // in no list
        // Codes that produce no text do not count towards walked.
        if (eb.msg_length == 0) continue;                         // no message wanted
        ++walked;
        // The message file is searched by reported_code, which may differ from code, while
        // passed() below is keyed by code.
        const int32_t number = eb.reported_code;
        SCOPED_TRACE(testing::Message() << std::hex << "code 0x" << code << " number 0x" << number);
        const auto found = texts.find(number);
        // ASSERT stops the whole walk at the first reported number that has no text.
        ASSERT_NE(found, texts.end());
        // rfind with position 0 returns 0 only for a message starting with "E_"; such a message is
        // a failure here.
        EXPECT_NE(s.message().rfind("E_", 0), 0u) << s.message();
        const auto [needed, taken] = placeholders(found->second);
        const auto [fewest, most] = passed(code);
        // For 0x21082, listed as {0, 1}, the text must have %1 only inside a %{ %} section.
        EXPECT_EQ(needed, fewest) << found->second;
        EXPECT_EQ(taken, most) << found->second;
    }
    // Guards against the walk passing with nothing checked, which would happen if every code were
    // skipped.
    EXPECT_GT(walked, 0);
}

TEST_F(MessageTexts, CodesBesideTheRangesAreReportedAsThemselves)
{
    struct Case {
        int32_t code;
        int32_t err_class;
        int32_t status;
        const char *message;
    } cases[] = {
        {0x21060, ERRCLASS_USER, STATUS_ERROR, "the output has no room for the NULL text"},
        {0x25009, ERRCLASS_USER, STATUS_ERROR,
         "trim, pad and squeeze of national characters need an nvarchar result"},
        {0x29009, ERRCLASS_USER, STATUS_SEVERE,
         "element_count needs a varchar string and separator (nvarchar for national ones)"},
        {0x25514, ERRCLASS_FACILITY, STATUS_ERROR, "a truth instruction needs a boolean operand"},
        {0x25515, ERRCLASS_FACILITY, STATUS_ERROR,
         "a truth instruction's boolean operand has the wrong length"},
        {0x25519, ERRCLASS_FACILITY, STATUS_ERROR, "a boolean instruction needs a boolean operand"},
        {0x2551A, ERRCLASS_FACILITY, STATUS_ERROR,
         "a boolean instruction's boolean operand has the wrong length"},
    };
    for (const Case &c : cases) {
        Session s;
        EXPECT_EQ(aduErrorFcn(&s.cb, c.code, kFile, 7, 0), c.status) << std::hex << c.code;
        const AdfErrorBlock &eb = s.cb.err_block;
        EXPECT_EQ(eb.err_code, c.code) << std::hex << c.code;
        EXPECT_EQ(eb.err_class, c.err_class) << std::hex << c.code;
        EXPECT_EQ(eb.reported_code, c.code) << std::hex << c.code;
        // user_error is compared only for ERRCLASS_USER cases; for facility cases it is not
        // checked.
        if (c.err_class == ERRCLASS_USER) {
            EXPECT_EQ(eb.user_error, c.code) << std::hex << c.code;
        }
        EXPECT_EQ(s.message(), c.message);
    }
}

TEST_F(MessageTexts, ReasonsALoadShows)
{
    // Out-of-range values whose digits must appear in the text; they are int32 values, so size1 is
    // 4 for both.
    const int32_t month = 20, year = 5;
    struct Case {
        int32_t code;
        int32_t items;
        int32_t size1;
        const void *value1;
        const char *message;
    } cases[] = {
        {0x25003, 0, 0, nullptr, "not a valid number"},
        {0x25031, 0, 0, nullptr, "money amount too large: the largest is 999999999999.99"},
        {0x25032, 0, 0, nullptr, "money amount too small: the smallest is -999999999999.99"},
        {0x25054, 2, 4, &month, "month 20 is out of range 1..12"},
        {0x25067, 2, 4, &year,
         "year 5 has fewer than four digits: an ANSI date, time or timestamp needs four"},
        {0x25070, 2, 10, "2024/01/05", "'2024/01/05' is not an ansidate: expected YYYY-MM-DD"},
        {0x21082, 2, 6, "abcdef",
         "character value does not fit its type and string truncation is set to fail: "
         "'abcdef'"},
        {0x21082, 0, 0, nullptr,
         "character value does not fit its type and string truncation is set to fail"},
        {0x250A0, 0, 0, nullptr, "not a valid uuid"},
    };
    for (const Case &c : cases) {
        Session s;
        // items is 2 when one size and pointer follow and 0 when none; for text parameters size1
        // is the length without a terminator, such as 10 for "2024/01/05". The two 0x21082 cases
        // show the optional parameter: with it the quoted value follows a colon, without it the
        // sentence simply ends.
        aduErrorFcn(&s.cb, c.code, kFile, 3, c.items, c.size1, c.value1);
        EXPECT_EQ(s.message(), c.message) << std::hex << c.code;
    }
}

}  // namespace
