// Rejected rows of a load: counted, and described by error lines that name
// the file, the record number, the column and the reason, with the
// offending value made printable and cut. Only the first lines are kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zload {

inline constexpr size_t kDefaultKeptRejectLines = 1000;
inline constexpr size_t kRejectValueBytes = 64;

// The value as shown in an error line: control bytes, backslashes and bytes
// that are not valid UTF-8 written as escapes, cut after max_bytes of input
// (at a character boundary) with "..." added.
std::string printable_value(std::string_view v, size_t max_bytes = kRejectValueBytes);

// A text made safe to write as one line: control bytes and bytes that are
// not valid UTF-8 written as escapes (\n, \t, \r, \xHH), everything else
// (backslashes too: the text may hold escaped values already) as it is.
std::string one_line(std::string_view text);

// The system's text for a failed write's error number, with the limit it
// met named where the text does not: "File too large" is the process's
// file size limit (ulimit -f).
std::string write_error(int error_number);

// True when v is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view v);

// True when every byte of v is below 0x80 (and v so valid UTF-8).
bool is_ascii(std::string_view v);

// The length of the well-formed UTF-8 character at v[i] (i < v.size()),
// 0 when there is none there.
size_t utf8_len(std::string_view v, size_t i);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void append_code_point(std::string &o, uint32_t cp);

// The line after the kept rejected-row lines that counts the others.
std::string more_rejects_line(uint64_t count);

// v with each invalid UTF-8 sequence replaced by sub: a broken character
// (its longest start that could still become a character) counts once,
// as the input's UTF-8 check counts it.
void substitute_invalid_utf8(std::string_view v, std::string_view sub, std::string *out);

// The line that rejects a whole record for a reason, as RejectLog writes
// it: "File 'name', record n: reason".
std::string record_line(std::string_view file, uint64_t record, std::string_view reason);

// The line about a value of a stored row (a value cut under the "warn"
// setting), as RejectLog::note tells it: "File 'name', record n, column
// 'c': text".
std::string note_line(std::string_view file, uint64_t record, std::string_view column,
                      std::string_view text);

// The reason of a field that is not valid UTF-8. When its bytes are the
// file's own (escapes are not decoded; a conversion would have made them
// UTF-8), the value as shown in the line and that --charset reads a file
// in another character set; otherwise the reason alone (the line shows the
// value after it).
std::string invalid_utf8_reason(std::string_view value, bool file_bytes);

// The reason of a record with another number of fields than expected; an
// empty record (an empty line, also one ending in CR LF) is said to be one.
std::string field_count_reason(size_t fields, size_t expected, bool empty_record);

// Receives every rejected-row line, also those beyond the kept ones.
using RejectSink = void (*)(void *ctx, const std::string &line);

class RejectLog {
public:
    explicit RejectLog(size_t keep = kDefaultKeptRejectLines) : keep_(keep) {}

    // column may be empty (a record-level reject); so may value (none shown).
    // The value is shown after the reason unless the reason quotes it
    // already.
    void reject(std::string_view file, uint64_t record, std::string_view column,
                std::string_view reason, std::string_view value, bool show_value);

    // A line about a row that was loaded (a value cut under the "warn"
    // setting): given to the sink only, neither counted nor kept.
    void note(std::string_view file, uint64_t record, std::string_view column,
              std::string_view text);

    uint64_t count() const { return count_; }
    const std::vector<std::string> &kept() const { return lines_; }
    void set_sink(RejectSink sink, void *ctx)
    {
        sink_ = sink;
        sink_ctx_ = ctx;
    }
    // The kept lines, followed by a line saying how many were not kept.
    std::vector<std::string> lines() const;
    void clear();

private:
    size_t keep_;
    uint64_t count_ = 0;
    std::vector<std::string> lines_;
    RejectSink sink_ = nullptr;
    void *sink_ctx_ = nullptr;
};

}  // namespace zload
