// Rejected-row lines: see rejects.h.
#include "load/rejects.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace zload {

namespace {

// Length of the valid UTF-8 character at s[i], or 0.

// The bytes of v on one line: tab, line feed and carriage return as \t \n
// \r, other control bytes and bytes that are not UTF-8 as \xHH, a
// backslash doubled when asked; whole characters only up to max_bytes,
// then "...".
std::string escape_bytes(std::string_view v, size_t max_bytes, bool double_backslash)
{
    // Indexed by a nibble (0 to 15) to write the two hex digits of an escaped byte.
    static const char kHex[] = "0123456789abcdef";
    std::string o;
    o.reserve(std::min(v.size(), max_bytes));
    size_t i = 0;
    while (i < v.size()) {
        // utf8_len gives 1 for any byte below 0x80, 2 to 4 for a whole valid character and 0 for a
        // byte that starts none. A 0 still moves on one byte, so the loop always advances.
        const size_t n = utf8_len(v, i);
        const size_t step = n ? n : 1;
        // The cut counts input bytes, not output: an escaped byte costs one of max_bytes though it
        // writes four. A character that would cross the limit stops the loop whole. Example:
        // "ab\tc" with max_bytes 3 writes a, b and the two-character \t, stops at 'c' since 4 > 3,
        // then gains "...".
        if (i + step > max_bytes) break;
        const unsigned char c = static_cast<unsigned char>(v[i]);
        if (n > 1) {
            o.append(v.substr(i, n));
        } else if (c == '\\' && double_backslash) {
            o.append("\\\\");
        } else if (c == '\t') {
            o.append("\\t");
        } else if (c == '\n') {
            o.append("\\n");
        } else if (c == '\r') {
            o.append("\\r");
        } else if (n == 0 || c < 0x20 || c == 0x7F) {
            o.append("\\x");
            o.push_back(kHex[c >> 4]);
            o.push_back(kHex[c & 15]);
        } else {
            o.push_back(static_cast<char>(c));
        }
        i += step;
    }
    if (i < v.size()) o.append("...");
    return o;
}

}  // namespace

std::string printable_value(std::string_view v, size_t max_bytes)
{
    // Backslashes are doubled so a backslash in a value cannot be read as the start of an escape
    // written beside it.
    return escape_bytes(v, max_bytes, true);
}

std::string write_error(int error_number)
{
    std::string text = std::strerror(error_number);
    if (error_number == EFBIG) text += " (the process's file size limit, ulimit -f)";
    return text;
}

// The limit is the whole text, so nothing is cut and no "..." is added. Backslashes stay single
// because the text may already hold printable_value output.
std::string one_line(std::string_view v) { return escape_bytes(v, v.size(), false); }

std::string invalid_utf8_reason(std::string_view value, bool file_bytes)
{
    // Without the quote here, RejectLog::reject with show_value appends the value after this bare
    // reason.
    if (!file_bytes) return "invalid UTF-8";
    // The value is quoted in the reason: the line does not repeat it.
    return "invalid UTF-8: '" + printable_value(value) +
           "' (for a file in another character set, name it with --charset)";
}

std::string field_count_reason(size_t fields, size_t expected, bool empty_record)
{
    const std::string n = std::to_string(expected);
    // An empty line splits into one empty field, so it is reported as an empty line only when the
    // count is 1. Example: expected 3 gives "the record is an empty line, expected 3 fields"; 2
    // fields against 1 gives "the record has 2 fields, expected 1".
    if (empty_record && fields == 1)
        return "the record is an empty line, expected " + n + " field" + (expected == 1 ? "" : "s");
    return "the record has " + std::to_string(fields) + " field" + (fields == 1 ? "" : "s") +
           ", expected " + n;
}

namespace {

// "File 'name', record n[, column 'c']" of a line about one record.
std::string line_head(std::string_view file, uint64_t record, std::string_view column)
{
    std::string l;
    // Control bytes in a file or column name are escaped so they cannot break the line; the names
    // are cut at 4096 and 256 input bytes.
    l.append("File '")
        .append(printable_value(file, 4096))
        .append("', record ")
        .append(std::to_string(record));
    if (!column.empty()) l.append(", column '").append(printable_value(column, 256)).append("'");
    return l;
}

}  // namespace

std::string record_line(std::string_view file, uint64_t record, std::string_view reason)
{
    return line_head(file, record, {}).append(": ").append(one_line(reason));
}

std::string note_line(std::string_view file, uint64_t record, std::string_view column,
                      std::string_view text)
{
    return line_head(file, record, column).append(": ").append(one_line(text));
}

void RejectLog::note(std::string_view file, uint64_t record, std::string_view column,
                     std::string_view text)
{
    // Without a sink a note is dropped; it never touches count_ or lines_.
    if (sink_) sink_(sink_ctx_, note_line(file, record, column, text));
}

void RejectLog::reject(std::string_view file, uint64_t record, std::string_view column,
                       std::string_view reason, std::string_view value, bool show_value)
{
    // Every reject is counted, also those neither kept nor sent, so lines() can report how many
    // were left out.
    ++count_;
    // The line is not built when it would go nowhere: the kept lines are full and no sink is set.
    if (lines_.size() >= keep_ && !sink_) return;
    std::string l = line_head(file, record, column);
    const std::string why = one_line(reason);
    l.append(": ").append(why);
    if (show_value) {
        const std::string quoted = "'" + printable_value(value) + "'";
        // invalid_utf8_reason quotes printable_value(value) with the same default cut, and
        // one_line leaves that quote unchanged, so the search finds it and the value is not shown
        // twice.
        if (why.find(quoted) == std::string::npos) l.append(": ").append(quoted);
    }
    if (sink_) sink_(sink_ctx_, l);
    if (lines_.size() < keep_) lines_.push_back(std::move(l));
}

namespace {

// Length of the run of bytes below 0x80 at the start of v, eight at a time.
size_t ascii_prefix(std::string_view v)
{
    // One high bit in each of a word's eight bytes; any byte at 0x80 or above leaves a bit set
    // after the AND.
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    size_t i = 0;
    // Four words are OR'd and tested at once; memcpy reads them with no alignment demand on the
    // data.
    for (; i + 32 <= v.size(); i += 32) {
        uint64_t w[4];
        std::memcpy(w, v.data() + i, 32);
        if ((w[0] | w[1] | w[2] | w[3]) & kHigh) break;
    }
    for (; i + 8 <= v.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, v.data() + i, 8);
        if (w & kHigh) break;
    }
    while (i < v.size() && static_cast<unsigned char>(v[i]) < 0x80) ++i;
    return i;
}

}  // namespace

bool is_ascii(std::string_view v) { return ascii_prefix(v) == v.size(); }

size_t utf8_len(std::string_view s, size_t i)
{
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t cp;
    if (c < 0x80) return 1;
    // Leads 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 code points past
    // U+10FFFF, so they reach the final return 0.
    if (c >= 0xC2 && c <= 0xDF)
        n = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, cp = c & 0x07;
    else
        return 0;
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past U+10FFFF. Example: E0 80 80 decodes to 0,
    // below 0x800, and ED A0 80 decodes to 0xD800; both give 0.
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return n;
}

void append_code_point(std::string &o, uint32_t cp)
{
    // Example: U+00E9 takes the two-byte branch: 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 | 0x29 =
    // 0xA9.
    if (cp < 0x80) {
        o.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        o.push_back(static_cast<char>(0xC0 | cp >> 6));
        o.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        o.push_back(static_cast<char>(0xE0 | cp >> 12));
        o.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        o.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        o.push_back(static_cast<char>(0xF0 | cp >> 18));
        o.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        o.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        o.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string more_rejects_line(uint64_t count)
{
    return std::to_string(count) + " more rejected rows not listed";
}

bool is_valid_utf8(std::string_view v)
{
    for (size_t i = 0; i < v.size();) {
        if (static_cast<unsigned char>(v[i]) < 0x80) {
            // ascii_prefix returns at least 1 here, since v[i] is below 0x80.
            i += ascii_prefix(v.substr(i));
            continue;
        }
        size_t n = utf8_len(v, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

void substitute_invalid_utf8(std::string_view v, std::string_view sub, std::string *out)
{
    out->clear();
    out->reserve(v.size() + sub.size());
    size_t i = 0;
    while (i < v.size()) {
        const size_t n = utf8_len(v, i);
        if (n > 0) {
            out->append(v.substr(i, n));
            i += n;
            continue;
        }
        // The broken character: its lead byte and the continuation bytes
        // that could still have followed it.
        const unsigned char c = static_cast<unsigned char>(v[i]);
        size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        // The second byte's range narrows as utf8_len's checks require: E0 needs A0 to BF, ED
        // needs 80 to 9F, F0 needs 90 to BF and F4 needs 80 to 8F. Any other lead byte keeps len 0
        // and is replaced alone.
        if (c >= 0xC2 && c <= 0xDF)
            len = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            len = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        else if (c >= 0xF0 && c <= 0xF4)
            len = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        size_t bad = 1;
        while (bad < len && i + bad < v.size()) {
            const unsigned char b = static_cast<unsigned char>(v[i + bad]);
            // Example: in E2 82 41, E2 82 gets one sub and 41 is copied. ED A0 80 gets three subs,
            // because A0 is above ED's range and each continuation byte then stands alone.
            if (b < (bad == 1 ? lo : 0x80) || b > (bad == 1 ? hi : 0xBF)) break;
            ++bad;
        }
        out->append(sub);
        i += bad;
    }
}

std::vector<std::string> RejectLog::lines() const
{
    std::vector<std::string> out = lines_;
    // The extra line appears only when some rejects were not kept.
    if (count_ > lines_.size()) out.push_back(more_rejects_line(count_ - lines_.size()));
    return out;
}

void RejectLog::clear()
{
    count_ = 0;
    lines_.clear();
}

}  // namespace zload
