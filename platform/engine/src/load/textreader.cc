// Delimited-text reader: see textreader.h and platform/engine/LOADING.md.
//
// A record is found in two steps. First its end is located (the record
// delimiter outside quotes); this step keeps its state across refills of
// the buffer, so a record split over any number of reads is found the same
// way. Then the complete record is split into fields and quoted or escaped
// fields are decoded in place (decoding never makes a field longer).
#include "load/textreader.h"

#include "load/rejects.h"

#include <algorithm>
#include <cstring>

namespace zload {

namespace {

constexpr size_t kChunk = 64 * 1024;

int hexval(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

const char *decode_character(std::string_view t, std::string *out)
{
    constexpr const char *kOne = "give one character (escape sequences may be used)";
    if (t.empty()) return "the character is empty";
    if (t[0] != '\\') {
        const size_t n = utf8_len(t, 0);
        if (n == 0) return "the character is not valid UTF-8";
        if (n != t.size()) return kOne;
        if (t[0] == '\0') return "NUL cannot be used";
        out->assign(t);
        return nullptr;
    }
    if (t.size() == 1) return "a lone backslash starts an escape sequence; write \\\\";
    uint32_t cp = 0;
    if (t.size() == 2) {
        switch (t[1]) {
            case '\\': cp = '\\'; break;
            case 'a': cp = '\a'; break;
            case 'b': cp = '\b'; break;
            case 'f': cp = '\f'; break;
            case 'n': cp = '\n'; break;
            case 'r': cp = '\r'; break;
            case 't': cp = '\t'; break;
            case 'v': cp = '\v'; break;
            default: return "unknown escape sequence";
        }
    } else if (t.size() == 4 &&
               std::all_of(t.begin() + 1, t.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        cp = static_cast<uint32_t>((t[1] - '0') * 64 + (t[2] - '0') * 8 + (t[3] - '0'));
    } else if (t.size() == 6 && t[1] == 'u') {
        for (size_t i = 2; i < 6; ++i) {
            int h = hexval(t[i]);
            if (h < 0) return "\\u needs four hexadecimal digits";
            cp = cp * 16 + static_cast<uint32_t>(h);
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) return "a surrogate code point names no character";
    } else {
        return kOne;
    }
    if (cp == 0) return "NUL cannot be used";
    out->clear();
    append_code_point(*out, cp);
    return nullptr;
}

bool parse_char_option(std::string_view t, char *out, std::string *err)
{
    std::string c;
    const char *why = decode_character(t, &c);
    if (why == nullptr && (c.size() != 1 || static_cast<unsigned char>(c[0]) >= 0x80))
        why = "only ASCII characters can be used";
    if (why != nullptr) {
        if (err) *err = why;
        return false;
    }
    *out = c[0];
    return true;
}

std::string check_reader_options(const ReaderOptions &o)
{
    if (o.delimiter == o.record_delimiter) return "the field and record delimiters must differ";
    if (o.textmode) return {};
    if (o.quote >= 0) {
        if (o.quote == static_cast<unsigned char>(o.delimiter))
            return "the quote character must differ from the field delimiter";
        if (o.quote == static_cast<unsigned char>(o.record_delimiter))
            return "the quote character must differ from the record delimiter";
    }
    if (o.quote_escape >= 0 && (o.quote_escape == static_cast<unsigned char>(o.delimiter) ||
                                o.quote_escape == static_cast<unsigned char>(o.record_delimiter)))
        return "the escape character must differ from the delimiters";
    if (o.escapes) {
        if (o.escape == static_cast<unsigned char>(o.delimiter) ||
            o.escape == static_cast<unsigned char>(o.record_delimiter))
            return "the escape character must differ from the delimiters";
        if (o.escape == o.quote) return "the escape character must differ from the quote character";
    }
    if (o.max_record_bytes == 0) return "the record length limit must be above 0";
    return {};
}

TextReader::TextReader(const ReaderOptions &options, ReadFn read, void *ctx)
    : opt_(options), read_(read), ctx_(ctx)
{
    if (opt_.textmode) {
        opt_.quote = -1;
        opt_.escapes = false;
    }
    qesc_ = opt_.quote_escape >= 0 ? opt_.quote_escape : opt_.quote;
    buf_.resize(std::min(kChunk, opt_.max_record_bytes + kChunk));
    fields_.reserve(64);
}

void TextReader::compact()
{
    if (rec_start_ == 0) return;
    std::memmove(buf_.data(), buf_.data() + rec_start_, end_ - rec_start_);
    end_ -= rec_start_;
    rec_start_ = 0;
}

// Reads more input after the bytes already held. False at the end of the
// input or on a read error (error_ set, eof_ not set).
bool TextReader::fill()
{
    compact();
    if (end_ == buf_.size()) {
        size_t limit = opt_.max_record_bytes + kChunk + 1;
        size_t grown = std::min(limit, buf_.size() * 2);
        if (grown <= buf_.size())
            grown = buf_.size() + kChunk;  // only while an overlong record is detected
        buf_.resize(grown);
    }
    long n = read_(ctx_, buf_.data() + end_, buf_.size() - end_);
    if (n < 0) {
        error_ = "read error";
        return false;
    }
    if (n == 0) {
        eof_ = true;
        return false;
    }
    end_ += static_cast<size_t>(n);
    return true;
}

TextReader::Scan TextReader::find_record_end()
{
    char *const b = buf_.data() + rec_start_;
    char *p = b + scan_;
    char *const e = buf_.data() + end_;
    const char rd = opt_.record_delimiter;
    const char dl = opt_.delimiter;
    const bool quoting = opt_.quote >= 0;
    const char q = static_cast<char>(opt_.quote);
    const char qe = static_cast<char>(qesc_);
    const bool esc_on = opt_.escapes;
    const char esc = static_cast<char>(opt_.escape);

    char *slow_end = b;  // the fast path already failed before this point
    while (p < e) {
        if (!in_quotes_ && p >= slow_end) {
            // Common case: no quote or escape character before the next record
            // delimiter, so that delimiter ends the record.
            char *nl = static_cast<char *>(std::memchr(p, rd, static_cast<size_t>(e - p)));
            char *lim = nl ? nl : e;
            size_t span = static_cast<size_t>(lim - p);
            bool plain =
                (!quoting || !std::memchr(p, q, span)) && (!esc_on || !std::memchr(p, esc, span));
            if (plain) {
                if (span > 0) {
                    field_start_ = lim[-1] == dl;
                    last_escaped_ = false;
                }
                p = lim;
                if (nl) {
                    scan_ = static_cast<size_t>(p - b);
                    return Scan::Done;
                }
                break;
            }
            slow_end = lim;
        }
        // Byte by byte up to the next record end.
        char c = *p;
        if (in_quotes_) {
            if (esc_on && c == esc) {
                if (p + 1 >= e && !eof_) break;
                p += 2;
                continue;
            }
            if (c == qe && qe != q) {
                if (p + 1 >= e && !eof_) break;
                p += (p + 1 < e && (p[1] == q || p[1] == qe)) ? 2 : 1;
                continue;
            }
            if (c == q) {
                if (p + 1 >= e && !eof_) break;
                if (qe == q && p + 1 < e && p[1] == q) {
                    p += 2;
                    continue;
                }
                in_quotes_ = false;
                field_start_ = false;
                last_escaped_ = false;
            }
            ++p;
            continue;
        }
        if (c == rd) {
            scan_ = static_cast<size_t>(p - b);
            return Scan::Done;
        }
        if (esc_on && c == esc) {
            if (p + 1 >= e && !eof_) break;
            p += 2;
            field_start_ = false;
            last_escaped_ = true;
            continue;
        }
        if (quoting && field_start_ && c == q) {
            in_quotes_ = true;
            field_start_ = false;
        } else {
            field_start_ = c == dl;
        }
        last_escaped_ = false;
        ++p;
    }
    if (p > e) p = e;  // an escape at the very end of the input
    scan_ = static_cast<size_t>(p - b);
    // A carriage return just past the limit may be the one dropped before
    // the line feed: the record is too long only once a byte follows it.
    const bool cr_pending = opt_.record_delimiter == '\n' && !in_quotes_ && !last_escaped_ &&
                            scan_ == opt_.max_record_bytes + 1 && b[scan_ - 1] == '\r';
    return scan_ > opt_.max_record_bytes && !cr_pending ? Scan::TooLong : Scan::NeedMore;
}

ReadStatus TextReader::next_raw(size_t *rec_len)
{
    // A UTF-8 byte-order mark at the very start is no data.
    while (!start_checked_) {
        static const char bom[] = "\xEF\xBB\xBF";
        const size_t have = std::min<size_t>(end_ - rec_start_, 3);
        if (std::memcmp(buf_.data() + rec_start_, bom, have) != 0 || eof_) {
            start_checked_ = true;  // no mark (or input too short for one)
        } else if (have == 3) {
            rec_start_ += 3;
            start_checked_ = true;
        } else if (!fill() && !eof_) {
            return ReadStatus::Failed;  // more is needed to tell
        }
    }
    for (;;) {
        Scan s = find_record_end();
        if (s == Scan::TooLong && !discarding_) {
            // Rejected as soon as it passes the limit (input without any
            // record delimiter would otherwise be read to its end, if it has
            // one); the rest of it is skipped on the following calls.
            discarding_ = true;
            discarded_ = 0;
            rec_start_ += scan_;
            scan_ = 0;
            error_ = "record longer than " + std::to_string(opt_.max_record_bytes) + " bytes";
            return ReadStatus::BadRecord;
        }
        if (s == Scan::Done || (s != Scan::Done && eof_)) {
            bool at_eof = s != Scan::Done;
            size_t len = scan_;
            if (at_eof && len == 0 && !discarding_ && !in_quotes_) return ReadStatus::End;
            bool was_discarding = discarding_;
            bool unterminated = at_eof && in_quotes_;
            bool strip_cr = opt_.record_delimiter == '\n' && len > 0 &&
                            buf_[rec_start_ + len - 1] == '\r' && !last_escaped_;
            // Reset the scan state for the next record.
            size_t next = rec_start_ + len + (at_eof ? 0 : 1);
            scan_ = 0;
            in_quotes_ = false;
            field_start_ = true;
            discarding_ = false;
            last_escaped_ = false;
            if (was_discarding) {
                // The end of a record rejected already.
                rec_start_ = next;
                continue;
            }
            if (len - (strip_cr ? 1 : 0) > opt_.max_record_bytes) {
                rec_start_ = next;
                error_ = "record longer than " + std::to_string(opt_.max_record_bytes) + " bytes";
                return ReadStatus::BadRecord;
            }
            if (unterminated) {
                rec_start_ = next;
                error_ = "unterminated quoted field";
                return ReadStatus::BadRecord;
            }
            if (strip_cr) --len;
            *rec_len = len;
            return ReadStatus::Record;  // rec_start_ still at the record; caller advances to next_
        }
        if (discarding_) {
            // Drop what is scanned; keep a pending escape or quote byte.
            discarded_ += scan_;
            rec_start_ += scan_;
            scan_ = 0;
            if (discarded_ > max_skipped_bytes(opt_)) {
                // No delimiter in sight: this is no delimited text, and
                // skipping on could last for ever (/dev/zero).
                error_ = "no record delimiter in the " + std::to_string(max_skipped_bytes(opt_)) +
                         " bytes after an overlong record: the input is not delimited text";
                return ReadStatus::Failed;
            }
        }
        if (!fill()) {
            if (!eof_) return ReadStatus::Failed;
        }
    }
}

char *TextReader::decode_escape(char *r, char *e, char **w)
{
    char c = *r++;
    char out;
    switch (c) {
        case 'n': out = '\n'; break;
        case 't': out = '\t'; break;
        case 'r': out = '\r'; break;
        case 'b': out = '\b'; break;
        case 'f': out = '\f'; break;
        case 'v': out = '\v'; break;
        case 'x': {
            int h = r < e ? hexval(*r) : -1;
            if (h < 0) {
                out = 'x';
                break;
            }
            ++r;
            int h2 = r < e ? hexval(*r) : -1;
            if (h2 >= 0) {
                h = h * 16 + h2;
                ++r;
            }
            out = static_cast<char>(h);
            break;
        }
        default:
            if (c >= '0' && c <= '7') {
                int v = c - '0';
                for (int i = 0; i < 2 && r < e && *r >= '0' && *r <= '7'; ++i)
                    v = v * 8 + (*r++ - '0');
                if (v > 0xFF) {
                    // A byte has no such value: the escape is refused, not
                    // wrapped into another byte.
                    error_ = "octal escape '";
                    error_.push_back(static_cast<char>(opt_.escape));
                    error_.append(r - 3, 3).append("' is beyond the largest byte, '");
                    error_.push_back(static_cast<char>(opt_.escape));
                    error_.append("377'");
                    return nullptr;
                }
                out = static_cast<char>(v);
            } else {
                out = c;  // the escape character, a delimiter, a quote, a newline, ...
            }
    }
    *(*w)++ = out;
    return r;
}

char *TextReader::decode_unquoted(char *p, char *e, Field *f)
{
    const char dl = opt_.delimiter;
    char *q;
    if (!opt_.escapes) {
        q = static_cast<char *>(std::memchr(p, dl, static_cast<size_t>(e - p)));
        if (!q) q = e;
        *f = Field{p, static_cast<uint32_t>(q - p), false, false};
    } else {
        const char esc = static_cast<char>(opt_.escape);
        q = p;
        bool any = false;
        while (q < e && *q != dl) {
            if (*q == esc && q + 1 < e) {
                q += 2;
                any = true;
            } else {
                ++q;
            }
        }
        if (q - p == 2 && p[0] == esc && p[1] == 'N') {
            *f = Field{p, 0, false, true};
            return q;
        }
        std::string_view raw(p, static_cast<size_t>(q - p));
        if (opt_.has_null_text && raw == opt_.null_text) {
            *f = Field{p, static_cast<uint32_t>(raw.size()), false, true};
            return q;
        }
        char *w = p;
        if (any) {
            char *r = p;
            while (r < q) {
                if (*r == esc && r + 1 < q) {
                    r = decode_escape(r + 1, q, &w);
                    if (!r) return nullptr;
                } else {
                    *w++ = *r++;
                }
            }
        } else {
            w = q;
        }
        *f = Field{p, static_cast<uint32_t>(w - p), false, false};
    }
    if (f->length == 0) {
        f->null = opt_.empty_is_null || (opt_.has_null_text && opt_.null_text.empty());
    } else if (opt_.has_null_text && f->view() == opt_.null_text) {
        f->null = true;
    }
    return q;
}

char *TextReader::decode_quoted(char *p, char *e, Field *f)
{
    const char q = static_cast<char>(opt_.quote);
    const char qe = static_cast<char>(qesc_);
    const bool esc_on = opt_.escapes;
    const char esc = static_cast<char>(opt_.escape);
    char *r = p + 1;
    char *w = r;
    for (;;) {
        if (r >= e) {
            error_ = "unterminated quoted field";
            return nullptr;
        }
        char c = *r;
        if (esc_on && c == esc && r + 1 < e) {
            r = decode_escape(r + 1, e, &w);
            if (!r) return nullptr;
            continue;
        }
        if (c == qe && qe != q) {
            if (r + 1 < e && (r[1] == q || r[1] == qe)) {
                *w++ = r[1];
                r += 2;
            } else {
                *w++ = *r++;
            }
            continue;
        }
        if (c == q) {
            if (qe == q && r + 1 < e && r[1] == q) {
                *w++ = q;
                r += 2;
                continue;
            }
            ++r;
            break;
        }
        *w++ = *r++;
    }
    if (r < e && *r != opt_.delimiter) {
        error_ = "unexpected character after a closing quote";
        return nullptr;
    }
    *f = Field{p + 1, static_cast<uint32_t>(w - (p + 1)), true, false};
    return r;
}

bool TextReader::split_fields(char *b, char *e)
{
    fields_.clear();
    if (opt_.textmode) {
        Field f{b, static_cast<uint32_t>(e - b), false, false};
        if (f.length == 0)
            f.null = opt_.empty_is_null || (opt_.has_null_text && opt_.null_text.empty());
        else
            f.null = opt_.has_null_text && f.view() == opt_.null_text;
        fields_.push_back(f);
        return true;
    }
    const bool quoting = opt_.quote >= 0;
    const char q = static_cast<char>(opt_.quote);
    char *p = b;
    for (;;) {
        Field f;
        char *next =
            (quoting && p < e && *p == q) ? decode_quoted(p, e, &f) : decode_unquoted(p, e, &f);
        if (!next) return false;
        fields_.push_back(f);
        if (next >= e) return true;
        p = next + 1;
    }
}

ReadStatus TextReader::next()
{
    for (;;) {
        if (opt_.max_records && returned_ >= opt_.max_records) return ReadStatus::End;
        size_t len = 0;
        ReadStatus st = next_raw(&len);
        if (st == ReadStatus::End || st == ReadStatus::Failed) return st;
        ++record_no_;
        char *b = nullptr;
        if (st == ReadStatus::Record) {
            b = buf_.data() + rec_start_;
            // The record stays in place until the next call; skip past it and
            // its delimiter (there is none at the end of the input).
            size_t consumed = len;
            size_t after = rec_start_ + len;
            if (after < end_ && buf_[after] == '\r' && opt_.record_delimiter == '\n')
                ++consumed, ++after;
            if (after < end_) ++consumed;
            rec_start_ += consumed;
        }
        if (skipped_ < opt_.skip_records) {
            ++skipped_;
            continue;
        }
        ++returned_;
        if (st == ReadStatus::BadRecord) return st;
        if (!split_fields(b, b + len)) return ReadStatus::BadRecord;
        rec_data_ = b;
        rec_len_ = len;
        return ReadStatus::Record;
    }
}

}  // namespace zload
