/*
 * Tests a delimited-text reader that pulls its input through a read callback: records and fields,
 * quoting, escapes, the record-size limit, byte-order marks, read errors, and the parsing of
 * one-character option values. Source and read_source hand the input out in fixed-size chunks, so
 * each case runs at several chunk sizes and must give the same result wherever the reads split it.
 * read_all calls the reader's next() until End or Failed and turns every record or rejection into
 * one string, so a whole run compares as a vector. Each Case pairs an option setup with an input
 * and the strings read_all must return.
 */
#include "load/textreader.h"

#include <zelkload.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace zload {
namespace {

// Input handed out in chunks of a fixed size; fail_at: the read that fails.
struct Source {
    std::string data;
    size_t chunk;
    // How far into data the reads have got; reads counts every call, the failing one included.
    size_t pos = 0;
    int reads = 0;
    // The default -1 matches no read, because reads starts at 0 and only grows.
    int fail_at = -1;
};

// Copies at most the smallest of the buffer size, the chunk and what is left, and returns that
// count. It returns 0 once data is used up, and -1 on the read numbered fail_at without moving
// pos.
long read_source(void *ctx, char *buf, size_t size)
{
    auto *s = static_cast<Source *>(ctx);
    // With fail_at 1, the first call succeeds and the second returns -1, because reads is compared
    // before it is incremented.
    if (s->reads++ == s->fail_at) return -1;
    // For example, a buffer of 65536, a chunk of 2 and 5 bytes left copy 2.
    size_t n = std::min({size, s->chunk, s->data.size() - s->pos});
    std::memcpy(buf, s->data.data() + s->pos, n);
    s->pos += n;
    return static_cast<long>(n);
}

// Makes line breaks and tabs visible so expected strings and failure messages stay on one line:
// "\r\n" becomes the four characters \r\n. Every other byte passes unchanged.
std::string show(std::string_view v)
{
    std::string o;
    for (char c : v) {
        if (c == '\n')
            o += "\\n";
        else if (c == '\r')
            o += "\\r";
        else if (c == '\t')
            o += "\\t";
        else
            o += c;
    }
    return o;
}

// Every record as "f1|f2|..." (NULL shown as <null>), a bad record as
// "!reason".
std::vector<std::string> read_all(const ReaderOptions &o, const std::string &data, size_t chunk,
                                  std::vector<uint64_t> *numbers = nullptr)
{
    Source src{data, chunk};
    // The reader reaches src only through the void pointer, so src must outlive r; both are locals
    // of this call.
    TextReader r(o, read_source, &src);
    std::vector<std::string> out;
    for (;;) {
        ReadStatus st = r.next();
        if (st == ReadStatus::End) break;
        // A failure ends the run with "FAILED" as its last entry, so a run that fails never equals
        // one that ends normally.
        if (st == ReadStatus::Failed) {
            out.push_back("FAILED");
            break;
        }
        // Taken for rejected records too, so numbers holds one entry for each string in out except
        // "FAILED".
        if (numbers) numbers->push_back(r.record_number());
        if (st == ReadStatus::BadRecord) {
            out.push_back("!" + r.error());
            // Reading goes on after a bad record, so later records still appear in the result.
            continue;
        }
        std::string rec;
        bool first = true;
        for (const Field &f : r.fields()) {
            if (!first) rec += "|";
            first = false;
            // A NULL field shows as <null> and an empty one as nothing, so "a|" and "a|<null>"
            // tell the two apart.
            rec += f.null ? "<null>" : show(f.view());
        }
        out.push_back(rec);
    }
    return out;
}

// name labels failures; setup changes the default options; expect holds what read_all must return.
struct Case {
    const char *name;
    std::function<void(ReaderOptions &)> setup;
    std::string input;
    std::vector<std::string> expect;
};

// The setup that keeps every default option.
void none(ReaderOptions &) {}

TEST(TextReader, RecordsAndFieldsAtEveryChunkSize)
{
    // In "record delimiter", ';' ends records and '\n' is plain data, so "c,d\n" is the second
    // record, and the ';' at the very end adds no empty third record.
    const std::vector<Case> cases = {
        {"plain", none, "a,b,c\nd,e,f\n", {"a|b|c", "d|e|f"}},
        {"last line without newline", none, "a,b\nc,d", {"a|b", "c|d"}},
        {"crlf", none, "a,b\r\nc,d\r\n", {"a|b", "c|d"}},
        {"crlf without final newline", none, "a,b\r\nc,d\r", {"a|b", "c|d"}},
        {"quoted delimiter", none, "\"a,b\",c\n", {"a,b|c"}},
        {"doubled quote", none, "\"say \"\"hi\"\"\",x\n", {"say \"hi\"|x"}},
        {"quoted record delimiter", none, "\"l1\nl2\",z\nnext,1\n", {"l1\\nl2|z", "next|1"}},
        {"cr inside quotes kept", none, "\"a\r\",b\r\n", {"a\\r|b"}},
        {"empty unquoted is null, quoted empty is empty", none, ",\"\",x\n", {"<null>||x"}},
        {"empty line", none, "\n\n", {"<null>", "<null>"}},
        {"trailing delimiter", none, "a,\n", {"a|<null>"}},
        {"quote inside unquoted field is data", none, "ab\"c,d\n", {"ab\"c|d"}},
        {"blank before quote makes it data", none, " \"a\",b\n", {" \"a\"|b"}},
        {"unterminated quote", none, "x,y\na,\"bc\n", {"x|y", "!unterminated quoted field"}},
        {"text after closing quote",
         none,
         "\"a\"b,c\nd,e\n",
         {"!unexpected character after a closing quote", "d|e"}},
        {"no empty-is-null", [](ReaderOptions &o) { o.empty_is_null = false; }, ",x\n", {"|x"}},
        {"null text",
         [](ReaderOptions &o) { o.has_null_text = true, o.null_text = "NULL"; },
         "NULL,\"NULL\",x,\n",
         {"<null>|NULL|x|<null>"}},
        {"pipe delimiter, no quoting",
         [](ReaderOptions &o) { o.delimiter = '|', o.quote = -1; },
         "a|\"b|c\n",
         {"a|\"b|c"}},
        {"quote escape character",
         [](ReaderOptions &o) { o.quote_escape = '\\'; },
         "\"a\\\"b\\\\\",c\n",
         {"a\"b\\|c"}},
        {"record delimiter",
         [](ReaderOptions &o) { o.record_delimiter = ';'; },
         "a,b;c,d\n;",
         {"a|b", "c|d\\n"}},
        {"escapes",
         [](ReaderOptions &o) { o.escapes = true; },
         "a\\tb,\\N,c\\,d,\\\\\n",
         {"a\\tb|<null>|c,d|\\"}},
        {"escaped newline is data",
         [](ReaderOptions &o) { o.escapes = true; },
         "a\\\nb,c\nd\n",
         {"a\\nb|c", "d"}},
        {"escaped cr before newline is kept",
         [](ReaderOptions &o) { o.escapes = true; },
         "a\\\r\nb\n",
         {"a\\r", "b"}},
        {"octal and hex escapes",
         [](ReaderOptions &o) { o.escapes = true; },
         "\\101\\x42\\q,\\Nx\n",
         {"ABq|Nx"}},
        {"escapes inside quotes",
         [](ReaderOptions &o) { o.escapes = true; },
         "\"a\\\"b\",\"\\N\"\n",
         {"a\"b|N"}},
        {"textmode",
         [](ReaderOptions &o) { o.textmode = true; },
         "a,\"b\",c\n\nx\\ty\n",
         {"a,\"b\",c", "<null>", "x\\ty"}},
    };
    // A chunk of 1 splits every quote pair, CR LF and escape across reads; 65536 hands each input
    // over whole.
    for (const Case &c : cases) {
        ReaderOptions o;
        c.setup(o);
        // An empty string means the options are accepted; a case with options the reader would
        // refuse fails here before any reading.
        ASSERT_EQ(check_reader_options(o), "") << c.name;
        for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{65536}})
            EXPECT_EQ(read_all(o, c.input, chunk), c.expect)
                << c.name << " (chunks of " << chunk << ")";
    }
}

TEST(TextReader, ChunkSizeNeverChangesTheResult)
{
    // Inputs made of the characters that matter to the reader, under each
    // reading style: records, fields and errors must not depend on where
    // the reads split the input.
    const char alphabet[] = {'a', ',', '"', '\n', '\r', '\\', 'N', '|'};
    // The last two styles set small limits (8 and 4 bytes), so the random inputs also reach the
    // overlong-record path; the fourth makes '|' the escape character, which is also in the
    // alphabet.
    std::vector<std::function<void(ReaderOptions &)>> styles = {
        none,
        [](ReaderOptions &o) { o.escapes = true; },
        [](ReaderOptions &o) { o.quote_escape = '\\'; },
        [](ReaderOptions &o) { o.escapes = true, o.escape = '|', o.max_record_bytes = 8; },
        [](ReaderOptions &o) { o.textmode = true, o.max_record_bytes = 4; },
    };
    // A fixed seed, so every run tests the same 400 inputs.
    uint32_t seed = 12345;
    // The comma operator first advances the seed, then returns its bits 16 to 30, a value below
    // 32768.
    auto rnd = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int round = 0; round < 400; ++round) {
        std::string input;
        // Lengths run from 0 to 39, so the empty input is among them.
        size_t len = rnd() % 40;
        for (size_t k = 0; k < len; ++k) input += alphabet[rnd() % sizeof alphabet];
        for (auto &style : styles) {
            ReaderOptions o;
            style(o);
            // The reference run: one read delivers the whole input.
            auto whole = read_all(o, input, 65536);
            for (size_t chunk : {size_t{1}, size_t{2}, size_t{5}})
                ASSERT_EQ(read_all(o, input, chunk), whole)
                    << "input '" << show(input) << "' chunks of " << chunk;
        }
    }
}

TEST(TextReader, RecordNumbersCountRecordsNotLines)
{
    std::vector<uint64_t> numbers;
    ReaderOptions o;
    // Traced: "a" is record 1; "b\nc\nd",e spans three lines yet is record 2; the unquoted "bad
    // quote runs to the end of the input and is record 3, so the numbers are 1, 2, 3 and not line
    // numbers.
    auto recs = read_all(o, "a\n\"b\nc\nd\",e\n\"bad\nf\n", 4, &numbers);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[2], "!unterminated quoted field");
    EXPECT_EQ(numbers, (std::vector<uint64_t>{1, 2, 3}));
}

TEST(TextReader, OverlongRecordIsRejectedAndReadingGoesOn)
{
    ReaderOptions o;
    o.max_record_bytes = 10;
    std::string long_quoted = "\"" + std::string(40, 'q') + "\n" + std::string(40, 'q') + "\"";
    // Traced at a limit of 10: "short" passes; 50 x fail; "mid" passes; the quoted field with its
    // newline is one record of 83 bytes and fails; "next" passes; the 30 y without a final newline
    // fail.
    std::string input = "short\n" + std::string(50, 'x') + "\nmid\n" + long_quoted + ",1\nnext\n" +
                        std::string(30, 'y');
    for (size_t chunk : {size_t{1}, size_t{5}, size_t{65536}}) {
        std::vector<uint64_t> numbers;
        auto recs = read_all(o, input, chunk, &numbers);
        EXPECT_EQ(recs, (std::vector<std::string>{"short", "!record longer than 10 bytes", "mid",
                                                  "!record longer than 10 bytes", "next",
                                                  "!record longer than 10 bytes"}))
            << chunk;
        // Rejected records still take their number.
        EXPECT_EQ(numbers, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6}));
    }
}

TEST(TextReader, RecordExactlyAtTheLimitIsKept)
{
    ReaderOptions o;
    o.max_record_bytes = 5;
    // "abcde" is exactly 5 bytes and is kept, while "abcdef" is 6 and is refused: the limit itself
    // is allowed.
    EXPECT_EQ(read_all(o, "abcde\nabcdef\n", 2),
              (std::vector<std::string>{"abcde", "!record longer than 5 bytes"}));
}

// The carriage return dropped before a line feed is no part of the record:
// a CRLF file has the same limit as an LF one. A carriage return that stays
// data (escaped, inside quotes, or not before the line feed) counts.
TEST(TextReader, CarriageReturnBeforeTheLineFeedDoesNotCountToTheLimit)
{
    const std::string too_long = "!record longer than 5 bytes";
    // The limit counts the record's bytes as read, quotes and escape characters included: quoted
    // "ab\r" is 5 bytes and passes, quoted "abc\r" is 6 and is refused; with escapes, abc followed
    // by an escaped CR is 5 bytes, abcd followed by one is 6.
    const std::vector<Case> cases = {
        {"crlf at the limit", none, "abcde\r\nv\r\n", {"abcde", "v"}},
        {"crlf over the limit", none, "abcdef\r\nv\r\n", {too_long, "v"}},
        {"cr at the end of the input", none, "abcde\r", {"abcde"}},
        {"cr not before a line feed", none, "abcde\rx\nv\n", {too_long, "v"}},
        {"quoted cr", none, "\"ab\r\"\nv\n", {"ab\\r", "v"}},
        {"quoted cr over the limit", none, "\"abc\r\"\nv\n", {too_long, "v"}},
        {"escaped cr", [](ReaderOptions &o) { o.escapes = true; }, "abc\\\r\nv\n", {"abc\\r", "v"}},
        {"escaped cr over the limit",
         [](ReaderOptions &o) { o.escapes = true; },
         "abcd\\\r\nv\n",
         {too_long, "v"}},
    };
    for (const Case &c : cases) {
        ReaderOptions o;
        // Set before setup, so a setup could still change it; none of these cases do.
        o.max_record_bytes = 5;
        c.setup(o);
        for (size_t chunk : {size_t{1}, size_t{2}, size_t{4}, size_t{65536}})
            EXPECT_EQ(read_all(o, c.input, chunk), c.expect)
                << c.name << " (chunks of " << chunk << ")";
    }
    // At the default limit: 1 MiB of data before CR LF loads as before LF.
    ReaderOptions o;
    // Exactly the default limit of data: kept with either line ending, while one byte more is
    // refused with 1048576 in the message.
    const std::string mib(kDefaultMaxRecordBytes, 'x');
    for (const char *end : {"\n", "\r\n"}) {
        auto recs = read_all(o, mib + end + "v" + end, 65536);
        ASSERT_EQ(recs.size(), 2u) << show(end);
        // The data is plain 'x', which show leaves unchanged, so the string's size is the field's
        // size.
        EXPECT_EQ(recs[0].size(), kDefaultMaxRecordBytes) << show(end);
        EXPECT_EQ(recs[1], "v") << show(end);
        EXPECT_EQ(read_all(o, mib + "x" + end + "v" + end, 65536),
                  (std::vector<std::string>{"!record longer than 1048576 bytes", "v"}))
            << show(end);
    }
}

// An octal escape names a byte: one beyond \377 rejects its record,
// naming the escape, and reading goes on.
TEST(TextReader, OctalEscapeBeyondAByteRejectsTheRecord)
{
    // Traced: \377 is byte 0xff, \0 is NUL and \12 is a line feed, which show prints as \n. The
    // expected string takes an explicit length of 9 because it holds a NUL. In the last case, \40
    // and \040 are both a space, and the fourth digit 0 is plain data.
    const std::vector<Case> cases = {
        {"largest byte",
         none,
         "a\\377b,\\0,\\12x\n",
         {std::string("a\xff"
                      "b|\0|\\nx",
                      9)}},
        {"unquoted",
         none,
         "a\\400b\nv\n",
         {"!octal escape '\\400' is beyond the largest byte, '\\377'", "v"}},
        {"quoted",
         none,
         "x,\"\\777\"\nv\n",
         {"!octal escape '\\777' is beyond the largest byte, '\\377'", "v"}},
        {"own escape character",
         [](ReaderOptions &o) { o.escape = '~'; },
         "~500\nv\n",
         {"!octal escape '~500' is beyond the largest byte, '~377'", "v"}},
        {"three digits at most", none, "\\40\\0400\n", {"  0"}},
    };
    for (const Case &c : cases) {
        ReaderOptions o;
        // Escapes are on before setup runs, so "own escape character" changes only the escape
        // character.
        o.escapes = true;
        c.setup(o);
        // A chunk of 3 splits the four-byte escapes across reads.
        for (size_t chunk : {size_t{1}, size_t{3}, size_t{65536}})
            EXPECT_EQ(read_all(o, c.input, chunk), c.expect)
                << c.name << " (chunks of " << chunk << ")";
    }
}

TEST(TextReader, BufferStaysBoundedOnAHugeRecord)
{
    // A 20 MiB record without a delimiter: rejected, and the reader does not
    // keep it (the reader's buffer is bounded by the limit plus one chunk).
    ReaderOptions o;
    o.max_record_bytes = 1024;
    // Hands out 20 MiB of 'z' and then returns 0.
    struct Endless {
        size_t left;
    } src{20u << 20};
    auto rd = [](void *ctx, char *buf, size_t size) -> long {
        auto *s = static_cast<Endless *>(ctx);
        size_t n = std::min(size, s->left);
        std::memset(buf, 'z', n);
        s->left -= n;
        return static_cast<long>(n);
    };
    TextReader r(o, rd, &src);
    // The whole 20 MiB gives one BadRecord and then End: the rest is skipped and not returned as
    // further records.
    EXPECT_EQ(r.next(), ReadStatus::BadRecord);
    EXPECT_EQ(r.error(), "record longer than 1024 bytes");
    EXPECT_EQ(r.next(), ReadStatus::End);
}

TEST(TextReader, AnEndlessRecordIsRejectedAtOnceAndThenFailsTheRead)
{
    // Rejected as soon as the limit is passed; the skipping that follows
    // gives up once no delimiter came in 64 MiB.
    ReaderOptions o;
    o.max_record_bytes = 1024;
    struct Endless {
        uint64_t read = 0;
    } src;
    // Fills every buffer completely with NUL bytes and never returns 0, so the input never ends;
    // read sums the bytes requested.
    auto rd = [](void *ctx, char *buf, size_t size) -> long {
        static_cast<Endless *>(ctx)->read += size;
        std::memset(buf, 0, size);
        return static_cast<long>(size);
    };
    TextReader r(o, rd, &src);
    EXPECT_EQ(r.next(), ReadStatus::BadRecord);
    EXPECT_EQ(r.error(), "record longer than 1024 bytes");
    // Refused before 1 MiB was requested, not after reading far past the limit.
    EXPECT_LT(src.read, uint64_t{1} << 20);
    EXPECT_EQ(r.next(), ReadStatus::Failed);
    // 67108864 bytes is 64 MiB.
    EXPECT_EQ(r.error(), "no record delimiter in the 67108864 bytes after an overlong record: the "
                         "input is not delimited text");
    // Below 65 MiB in all: skipping stopped within one MiB past that point.
    EXPECT_LT(src.read, uint64_t{65} << 20);
}

TEST(TextReader, SkipAndLimit)
{
    ReaderOptions o;
    o.skip_records = 1;
    o.max_records = 2;
    std::vector<uint64_t> numbers;
    // skip_records drops "head"; max_records stops after "1" and "2", so "3" is never returned.
    // The numbers 2 and 3 show the skipped record still counts.
    EXPECT_EQ(read_all(o, "head\n1\n2\n3\n", 3, &numbers), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(numbers, (std::vector<uint64_t>{2, 3}));
    // A bad record inside the skipped part is only skipped.
    o.max_records = 0;
    o.max_record_bytes = 3;
    EXPECT_EQ(read_all(o, "toolong\nok\n", 1), (std::vector<std::string>{"ok"}));
}

TEST(TextReader, ReadErrorStopsTheReader)
{
    ReaderOptions o;
    Source src{"a\nb\nc\n", 2};
    // With chunks of 2, the first read delivers "a\n" and the second read fails.
    src.fail_at = 1;
    TextReader r(o, read_source, &src);
    ASSERT_EQ(r.next(), ReadStatus::Record);  // "a\n" came with the first read
    EXPECT_EQ(r.fields()[0].view(), "a");
    EXPECT_EQ(r.next(), ReadStatus::Failed);
    EXPECT_EQ(r.error(), "read error");
}

TEST(TextReader, AByteOrderMarkAtTheStartIsNoData)
{
    ReaderOptions o;
    struct Case {
        std::string input;
        std::vector<std::string> records;
    } cases[] = {
        {"\xEF\xBB\xBF"
         "a,b\nc,d\n",
         {"a|b", "c|d"}},
        {"\xEF\xBB\xBF", {}},
        {"\xEF\xBB"
         "a\n",
         {"\xEF\xBB"
          "a"}},  // not a whole mark: data
        {"a\n\xEF\xBB\xBF"
         "b\n",
         {"a", "\xEF\xBB\xBF"
               "b"}},  // only at the start
    };
    // Chunks of 1 and 2 split the mark across reads, so dropping it cannot depend on getting all
    // three bytes in one read.
    for (const Case &c : cases)
        for (size_t chunk : {size_t{1}, size_t{2}, size_t{100}})
            EXPECT_EQ(read_all(o, c.input, chunk), c.records) << show(c.input) << " " << chunk;
}

TEST(TextReader, EmptyInputHasNoRecords)
{
    ReaderOptions o;
    // No record at all, not even an empty one, unlike "\n", which gives one NULL field.
    EXPECT_TRUE(read_all(o, "", 1).empty());
}

TEST(TextReader, QuotedFlag)
{
    ReaderOptions o;
    Source src{"\"a\",b\n", 100};
    TextReader r(o, read_source, &src);
    ASSERT_EQ(r.next(), ReadStatus::Record);
    ASSERT_EQ(r.fields().size(), 2u);
    // quoted marks a field that was written in quotes; the unquoted b stays false.
    EXPECT_TRUE(r.fields()[0].quoted);
    EXPECT_FALSE(r.fields()[1].quoted);
}

TEST(TextReader, OptionChecks)
{
    // The messages show the defaults: ',' separates fields, '\n' ends records and '"' quotes.
    struct {
        std::function<void(ReaderOptions &)> setup;
        const char *expect;
    } cases[] = {
        {[](ReaderOptions &o) { o.delimiter = '\n'; },
         "the field and record delimiters must differ"},
        {[](ReaderOptions &o) { o.quote = ','; },
         "the quote character must differ from the field delimiter"},
        {[](ReaderOptions &o) { o.escapes = true, o.escape = '"'; },
         "the escape character must differ from the quote character"},
        {[](ReaderOptions &o) { o.escapes = true, o.escape = ','; },
         "the escape character must differ from the delimiters"},
    };
    for (auto &c : cases) {
        ReaderOptions o;
        c.setup(o);
        EXPECT_EQ(check_reader_options(o), c.expect);
    }
}

TEST(TextReader, CharacterOptionValues)
{
    struct {
        const char *text;
        int expect;  // -1: refused
    } cases[] = {{"|", '|'},       {"\\t", '\t'},    {"\\\\", '\\'},  {"\\011", '\t'},
                 {"\\u007C", '|'}, {"\\u007c", '|'}, {"", -1},        {"ab", -1},
                 {"\\", -1},       {"\\q", -1},      {"\\u00e9", -1}, {"\\000", -1},
                 {"\xc3\xa9", -1}, {"\\u12", -1},    {"\\351", -1},   {"\xff", -1}};
    for (auto &c : cases) {
        char out = 0;
        std::string err;
        // On refusal only err is checked, and it must not be empty; out is compared only on
        // success.
        bool ok = parse_char_option(c.text, &out, &err);
        EXPECT_EQ(ok, c.expect >= 0) << c.text;
        if (ok)
            EXPECT_EQ(out, static_cast<char>(c.expect)) << c.text;
        else
            EXPECT_FALSE(err.empty()) << c.text;
    }
}

// A one-character value names one character, given as its UTF-8 bytes or
// as an escape; an octal or \u escape names the code point of its value.
// The character comes back as UTF-8, or the value is refused with a reason.
TEST(TextReader, OneCharacterValues)
{
    struct {
        const char *text;
        // decode_character returns null on success and writes out; otherwise it returns this
        // reason.
        const char *expect;  // the UTF-8 bytes; NULL: refused with this reason
        const char *reason;
    } cases[] = {
        {"?", "?", nullptr},
        {"\xc3\xa9", "\xc3\xa9", nullptr},                  // e acute, two bytes
        {"\xe2\x82\xac", "\xe2\x82\xac", nullptr},          // euro sign, three
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", nullptr},  // four
        {"\\077", "?", nullptr},
        {"\\351", "\xc3\xa9", nullptr},
        {"\\377", "\xc3\xbf", nullptr},
        {"\\u00e9", "\xc3\xa9", nullptr},
        {"\\u00E9", "\xc3\xa9", nullptr},
        {"\\u20ac", "\xe2\x82\xac", nullptr},
        {"\\uFFFD", "\xef\xbf\xbd", nullptr},
        {"\\\\", "\\", nullptr},
        {"\\t", "\t", nullptr},
        {"\\v", "\v", nullptr},
        {"", nullptr, "the character is empty"},
        {"\\", nullptr, "a lone backslash starts an escape sequence; write \\\\"},
        {"ab", nullptr, "give one character (escape sequences may be used)"},
        {"\xc3\xa9?", nullptr, "give one character (escape sequences may be used)"},
        {"\\u00e9x", nullptr, "give one character (escape sequences may be used)"},
        {"\\0777", nullptr, "give one character (escape sequences may be used)"},
        {"\xff", nullptr, "the character is not valid UTF-8"},
        {"\xc3", nullptr, "the character is not valid UTF-8"},
        {"\xc3(", nullptr, "the character is not valid UTF-8"},
        {"\xc0\xaf", nullptr, "the character is not valid UTF-8"},          // overlong
        {"\xe0\x80\xaf", nullptr, "the character is not valid UTF-8"},      // overlong
        {"\xed\xa0\x80", nullptr, "the character is not valid UTF-8"},      // surrogate
        {"\xf4\x90\x80\x80", nullptr, "the character is not valid UTF-8"},  // past U+10FFFF
        {"\\000", nullptr, "NUL cannot be used"},
        {"\\u0000", nullptr, "NUL cannot be used"},
        {"\\ud800", nullptr, "a surrogate code point names no character"},
        {"\\uDFFF", nullptr, "a surrogate code point names no character"},
        {"\\q", nullptr, "unknown escape sequence"},
        {"\\u12g4", nullptr, "\\u needs four hexadecimal digits"},
    };
    for (auto &c : cases) {
        // The marker shows whether a refused value wrote to out; it must stay untouched.
        std::string out = "unchanged";
        // For example, "\\0777" is refused because octal takes three digits at most: \077 is '?',
        // and the extra 7 makes two characters. "\\377" names U+00FF, which comes back as C3 BF.
        const char *why = decode_character(c.text, &out);
        if (c.expect != nullptr) {
            EXPECT_EQ(why, nullptr) << c.text;
            EXPECT_EQ(out, c.expect) << c.text;
        } else {
            EXPECT_STREQ(why, c.reason) << c.text;
            EXPECT_EQ(out, "unchanged") << c.text;
        }
        // The library's entry for the command gives the same.
        char bytes[5] = "xxxx";
        const char *reason = "unset";
        // Returns nonzero on success, when reason must also be set to null.
        int ok = zelkload_decode_char(c.text, bytes, &reason);
        EXPECT_EQ(ok, c.expect != nullptr) << c.text;
        if (ok) {
            EXPECT_STREQ(bytes, c.expect) << c.text;
            EXPECT_EQ(reason, nullptr) << c.text;
        } else {
            EXPECT_STREQ(reason, c.reason) << c.text;
        }
    }
    // With null output pointers, a refused value still returns 0.
    EXPECT_EQ(zelkload_decode_char("ab", nullptr, nullptr), 0);
}

}  // namespace
}  // namespace zload
