// Delimited-text reader of the load core.
//
// Turns the bytes delivered by a read callback into records made of fields.
// Fields point into the reader's own buffer and stay valid until the next
// call of next(). Quoted and escaped fields are decoded in place, so a
// record costs no allocation once the buffer has reached its working size.
// The file format is described for users in platform/engine/LOADING.md.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zload {

// Reads up to size bytes into buf: the number of bytes read, 0 at the end
// of the input, a negative value on a read error.
using ReadFn = long (*)(void *ctx, char *buf, size_t size);

// Longest record kept in memory. A longer record is rejected as soon as it
// passes the limit, and the rest of it is skipped up to its end.
inline constexpr size_t kDefaultMaxRecordBytes = size_t{1} << 20;

// How much of an overlong record is skipped at most, looking for its end:
// reading fails beyond that (the input has no record delimiters at all).
inline uint64_t max_skipped_bytes(const struct ReaderOptions &o);

struct ReaderOptions {
    char delimiter = ',';          // field delimiter
    char record_delimiter = '\n';  // with '\n' a "\r\n" pair also ends a record
    int quote = '"';               // quote character; -1: no quoting
    int quote_escape = -1;  // escapes a quote inside quotes; -1: the quote itself (doubled quote)
    bool escapes = false;   // backslash-style escapes (\t, \n, \\, \N, ...)
    int escape = '\\';      // the character that starts such an escape
    bool has_null_text = false;  // an unquoted field equal to null_text is NULL
    std::string null_text;
    bool empty_is_null = true;  // an unquoted empty field is NULL (else an empty string)
    bool textmode = false;      // the whole record is one field
    uint64_t skip_records = 0;  // leading records read and dropped
    uint64_t max_records = 0;   // records returned at most; 0: no limit
    size_t max_record_bytes = kDefaultMaxRecordBytes;
};

inline uint64_t max_skipped_bytes(const ReaderOptions &o)
{
    return std::max<uint64_t>(uint64_t{64} << 20, uint64_t{64} * o.max_record_bytes);
}

// Checks the option set; an empty result means it is usable.
std::string check_reader_options(const ReaderOptions &o);

// Decodes a one-character option value as users write it: one UTF-8
// character other than a backslash, or \\ \a \b \f \n \r \t \v, a
// backslash and three octal digits, or \u and four hexadecimal digits (an
// octal or \u escape names the code point of that value: \351 and \u00e9
// are both e acute). NUL is refused. Sets *out to the character's UTF-8
// bytes and returns NULL, or returns why the text is refused.
const char *decode_character(std::string_view text, std::string *out);

// The same for the delimiters and the quote and escape characters, which
// take ASCII characters only (an escape names a code point: \200 and
// \u0080 are both U+0080, beyond ASCII).
bool parse_char_option(std::string_view text, char *out, std::string *err);

struct Field {
    const char *data;
    uint32_t length;
    bool quoted;
    bool null;
    std::string_view view() const { return {data, length}; }
};

enum class ReadStatus {
    Record,     // fields() holds the record
    BadRecord,  // the record could not be parsed; error() says why; go on reading
    End,        // no more records (end of input or row limit)
    Failed      // the read callback failed; error() says why; stop
};

class TextReader {
public:
    TextReader(const ReaderOptions &options, ReadFn read, void *ctx);

    ReadStatus next();

    std::span<const Field> fields() const { return {fields_.data(), fields_.size()}; }
    // The bytes of the record last returned, its fields (decoded in place)
    // among them; valid as long as the fields are.
    std::string_view record() const { return {rec_data_, rec_len_}; }
    // Number of the record last returned, counting from 1 over all records
    // of the input, skipped ones included.
    uint64_t record_number() const { return record_no_; }
    const std::string &error() const { return error_; }
    // Records dropped by skip_records so far, and records returned (good or bad).
    uint64_t skipped() const { return skipped_; }
    uint64_t returned() const { return returned_; }

private:
    enum class Scan { Done, NeedMore, TooLong };

    ReadStatus next_raw(size_t *rec_len);
    Scan find_record_end();
    bool fill();
    void compact();
    bool split_fields(char *b, char *e);
    char *decode_unquoted(char *p, char *e, Field *f);
    char *decode_quoted(char *p, char *e, Field *f);
    // Decodes the escape after an escape character at p; NULL with error_
    // set when it names no byte.
    char *decode_escape(char *p, char *e, char **w);

    ReaderOptions opt_;
    ReadFn read_;
    void *ctx_;
    int qesc_;  // effective escape inside quotes

    std::vector<char> buf_;
    size_t rec_start_ = 0;  // start of the current record in buf_
    size_t end_ = 0;        // end of valid bytes in buf_
    bool eof_ = false;
    bool start_checked_ = false;  // a byte-order mark at the start was looked for

    // Scan state of the record being delimited, kept across refills.
    size_t scan_ = 0;  // offset from rec_start_
    bool in_quotes_ = false;
    bool field_start_ = true;
    bool discarding_ = false;  // an overlong record is being skipped
    uint64_t discarded_ = 0;   // bytes of it skipped after its reject
    bool last_escaped_ = false;

    std::vector<Field> fields_;
    const char *rec_data_ = nullptr;
    size_t rec_len_ = 0;
    std::string error_;
    uint64_t record_no_ = 0;
    uint64_t skipped_ = 0;
    uint64_t returned_ = 0;
};

}  // namespace zload
