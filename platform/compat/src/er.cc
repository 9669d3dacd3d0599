// Message lookup: the texts come from the message file (see er.h and the
// layer's README for its form); a number without a text formats the stable
// code form.

#include "er.h"

#include "cm.h"
#include "datadir.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

std::atomic<int32_t> fail_count{0};

// Bytes of one parameter value shown before it is cut with "...".
constexpr size_t kValueBytes = 64;

struct Message {
    char sqlstate[5];
    std::string text;
};

using MessageTable = std::unordered_map<int32_t, Message>;

// Where the message file is found: share/messages/ of the build tree, or of
// the installation the program runs from.
std::string message_file_path() { return compat_data_dir("messages") + "/messages.txt"; }

bool parse_number(std::string_view s, int32_t *out)
{
    if (s.empty()) return false;
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    uint64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        if (v > 0x7FFFFFFF) return false;
    }
    *out = static_cast<int32_t>(v);
    return true;
}

// One line: number, blanks, five-character SQLSTATE, blanks, text. Lines
// that are empty or start with '#' are skipped, and so is a malformed line.
void parse_line(std::string_view line, MessageTable &table)
{
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') return;
    auto field = [&line]() {
        size_t b = line.find_first_not_of(" \t");
        if (b == std::string_view::npos) b = line.size();
        line.remove_prefix(b);
        size_t e = line.find_first_of(" \t");
        if (e == std::string_view::npos) e = line.size();
        std::string_view f = line.substr(0, e);
        line.remove_prefix(e);
        return f;
    };
    int32_t number;
    if (!parse_number(field(), &number)) return;
    std::string_view state = field();
    if (state.size() != 5) return;
    const size_t b = line.find_first_not_of(" \t");
    if (b == std::string_view::npos) return;
    Message m;
    std::memcpy(m.sqlstate, state.data(), 5);
    m.text.assign(line.substr(b));
    table.insert_or_assign(number, std::move(m));
}

// The texts, read once on first use; a missing file leaves the table empty.
const MessageTable &messages()
{
    static const MessageTable table = [] {
        MessageTable t;
        std::ifstream in(message_file_path());
        std::string line;
        while (std::getline(in, line)) parse_line(line, t);
        return t;
    }();
    return table;
}

// Length of the valid UTF-8 character at p[i] (of n bytes), or 0.
size_t utf8_len(const unsigned char *p, size_t n, size_t i)
{
    const unsigned char c = p[i];
    if (c < 0x80) return 1;
    size_t len;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF)
        len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
        len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
        len = 4, cp = c & 0x07;
    else
        return 0;
    if (i + len > n) return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((p[i + k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return len;
}

// True when the n bytes read as text: printable ASCII or whole UTF-8
// characters, no control bytes.
bool printable(const unsigned char *p, size_t n)
{
    for (size_t i = 0; i < n;) {
        const size_t len = utf8_len(p, n, i);
        if (len == 0 || (len == 1 && (p[i] < 0x20 || p[i] == 0x7F))) return false;
        i += len;
    }
    return true;
}

// The bytes of a parameter: size 0 is a NUL-terminated text.
std::string_view bytes_of(const ER_ARGUMENT &a)
{
    const char *p = static_cast<const char *>(a.er_value);
    if (a.er_size == 0) return std::string_view(p);
    return std::string_view(p, static_cast<size_t>(a.er_size));
}

// A value as it may be shown on one line: whole UTF-8 characters as they
// are; backslash, tab, newline and carriage return as \\ \t \n \r; any other
// control byte or byte that is not UTF-8 as \xHH; cut after kValueBytes
// bytes of the value (on a character boundary) with "..." added. In an
// installation character set other than UTF-8 the bytes from 0x80 up are
// characters of that set and stay as they are.
void append_value(std::string &out, std::string_view v)
{
    static const char kHex[] = "0123456789abcdef";
    const auto *p = reinterpret_cast<const unsigned char *>(v.data());
    const bool utf8 = CMischarset_utf8() != 0;
    size_t i = 0;
    while (i < v.size()) {
        const size_t n = utf8 || p[i] < 0x80 ? utf8_len(p, v.size(), i) : 1;
        const size_t step = n ? n : 1;
        if (i + step > kValueBytes) break;
        const unsigned char c = p[i];
        if (n > 1) {
            out.append(v.substr(i, n));
        } else if (c == '\\') {
            out.append("\\\\");
        } else if (c == '\t') {
            out.append("\\t");
        } else if (c == '\n') {
            out.append("\\n");
        } else if (c == '\r') {
            out.append("\\r");
        } else if (n == 0 || c < 0x20 || c == 0x7F) {
            out.append("\\x");
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
        i += step;
    }
    if (i < v.size()) out.append("...");
}

// A parameter of integer width read as a signed integer.
bool integer_of(const ER_ARGUMENT &a, int64_t *v)
{
    switch (a.er_size) {
        case 1: {
            int8_t x;
            std::memcpy(&x, a.er_value, 1);
            *v = x;
            return true;
        }
        case 2: {
            int16_t x;
            std::memcpy(&x, a.er_value, 2);
            *v = x;
            return true;
        }
        case 4: {
            int32_t x;
            std::memcpy(&x, a.er_value, 4);
            *v = x;
            return true;
        }
        case 8: std::memcpy(v, a.er_value, 8); return true;
        default: return false;
    }
}

// Placeholder kinds of a message text.
enum class As { kValue, kNumber, kClock, kCode, kEither };

void append_param(std::string &out, const ER_ARGUMENT &a, As as)
{
    if (as == As::kEither) {
        // A number when it is of integer width and does not read as text
        // (small integers always hold a zero byte, so they never pass as
        // text).
        const bool integer_width = a.er_size == 2 || a.er_size == 4 || a.er_size == 8;
        as = integer_width && !printable(static_cast<const unsigned char *>(a.er_value),
                                         static_cast<size_t>(a.er_size))
                 ? As::kNumber
                 : As::kValue;
    }
    int64_t v;
    if (as != As::kValue && integer_of(a, &v)) {
        char num[32];
        if (as == As::kNumber)
            std::snprintf(num, sizeof num, "%" PRId64, v);
        else if (as == As::kClock)
            std::snprintf(num, sizeof num, "%02" PRId64, v);
        else
            std::snprintf(num, sizeof num, "0x%" PRIX64,
                          static_cast<uint64_t>(v) & (a.er_size == 8   ? ~uint64_t{0}
                                                      : a.er_size == 4 ? 0xFFFFFFFFu
                                                      : a.er_size == 2 ? 0xFFFFu
                                                                       : 0xFFu));
        out.append(num);
        return;
    }
    append_value(out, bytes_of(a));
}

// The highest parameter (1..4) that a placeholder in text refers to, or 0.
int highest_placeholder(std::string_view text)
{
    int high = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%') continue;
        size_t j = i + 1;
        if (text[j] == '%') {
            i = j;
            continue;
        }
        if ((text[j] == '#' || text[j] == 't' || text[j] == 'x' || text[j] == '?') &&
            j + 1 < text.size())
            ++j;
        if (text[j] >= '1' && text[j] <= '4' && text[j] - '0' > high) high = text[j] - '0';
    }
    return high;
}

// The text of a message with its placeholders filled: %1..%4 a parameter as
// a value, %#1..%#4 as a signed integer, %t1..%t4 as a signed integer of
// at least two digits (a field of a clock time), %x1..%x4 as a hexadecimal code,
// %?1..%?4 as a number or a value as the code form shows it, %% a percent
// sign. A part between %{ and %} is written only when every
// parameter it refers to was passed. A placeholder whose parameter was not
// passed reads "?".
std::string fill(std::string_view text, int32_t num_params, const ER_ARGUMENT *params)
{
    std::string out;
    out.reserve(text.size() + 32);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '%' || i + 1 == text.size()) {
            out.push_back(c);
            continue;
        }
        size_t j = i + 1;
        As as = As::kValue;
        if (text[j] == '%') {
            out.push_back('%');
            i = j;
            continue;
        }
        if (text[j] == '{') {
            const size_t end = text.find("%}", j + 1);
            const std::string_view part = text.substr(
                j + 1, end == std::string_view::npos ? std::string_view::npos : end - j - 1);
            if (highest_placeholder(part) <= num_params) out.append(fill(part, num_params, params));
            if (end == std::string_view::npos) break;
            i = end + 1;
            continue;
        }
        if (text[j] == '#' || text[j] == 't' || text[j] == 'x' || text[j] == '?') {
            as = text[j] == '#'   ? As::kNumber
                 : text[j] == 't' ? As::kClock
                 : text[j] == 'x' ? As::kCode
                                  : As::kEither;
            ++j;
        }
        if (j < text.size() && text[j] >= '1' && text[j] <= '4') {
            const int k = text[j] - '1';
            if (k < num_params)
                append_param(out, params[k], as);
            else
                out.push_back('?');
            i = j;
            continue;
        }
        out.push_back(c);
    }
    return out;
}

// The stable form of a number without a text: E_<fac><nnnn>, then the
// parameters.
std::string code_form(int32_t msg_number, int32_t num_params, const ER_ARGUMENT *params)
{
    const auto number = static_cast<uint32_t>(msg_number);
    const uint32_t facility = (number >> 16) & 0xFFFF;
    char head[32];
    std::snprintf(head, sizeof head, "E_%02X%04X", facility & 0xFF, number & 0xFFFF);

    std::string text(head);
    for (int32_t i = 0; i < num_params; ++i) {
        text.append(i == 0 ? " parameters: " : ", ");
        append_param(text, params[i], As::kEither);
    }
    return text;
}

// Length of the longest prefix of s not longer than limit that ends on a
// whole UTF-8 character.
size_t utf8_fit(const std::string &s, size_t limit)
{
    if (s.size() <= limit) return s.size();
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

int32_t fail(int32_t status, int32_t *msg_len, int32_t *lookup_status)
{
    if (msg_len) *msg_len = 0;
    if (lookup_status) *lookup_status = status;
    return status;
}

}  // namespace

extern "C" void ERtest_fail_lookups(int32_t count) { fail_count.store(count < 0 ? 0 : count); }

extern "C" int32_t ERslookup(int32_t msg_number, const void * /*cl_error*/, int32_t /*flags*/,
                             char *sqlstate, char *buf, int32_t buf_len, int32_t language,
                             int32_t *msg_len, int32_t *lookup_status, int32_t num_params,
                             const ER_ARGUMENT *params)
{
    int32_t pending = fail_count.load();
    while (pending > 0 && !fail_count.compare_exchange_weak(pending, pending - 1)) {}
    if (pending > 0) return fail(ER_LOOKUP_REFUSED, msg_len, lookup_status);
    if (buf == nullptr || buf_len < 1 || sqlstate == nullptr)
        return fail(ER_NO_BUFFER, msg_len, lookup_status);
    if (language != ER_LANG_DEFAULT && language != ER_LANG_ENGLISH)
        return fail(ER_BAD_LANGUAGE, msg_len, lookup_status);
    if (num_params < 0 || num_params > ER_MAX_ARGS || (num_params > 0 && params == nullptr))
        return fail(ER_TOO_MANY_ARGS, msg_len, lookup_status);
    for (int32_t i = 0; i < num_params; ++i)
        if (params[i].er_value == nullptr || params[i].er_size < 0)
            return fail(ER_BAD_ARG, msg_len, lookup_status);

    const MessageTable &table = messages();
    const auto found = table.find(msg_number);
    std::string text;
    const char *state = "50000";
    if (found != table.end()) {
        text = fill(found->second.text, num_params, params);
        state = found->second.sqlstate;
    } else {
        text = code_form(msg_number, num_params, params);
    }
    const size_t n = utf8_fit(text, static_cast<size_t>(buf_len));
    std::memcpy(buf, text.data(), n);
    std::memcpy(sqlstate, state, 5);
    if (msg_len) *msg_len = static_cast<int32_t>(n);
    if (lookup_status) *lookup_status = ER_OK;
    return ER_OK;
}
