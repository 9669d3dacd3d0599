// Identifiers: scanning, case folding, the table identifier text and the
// attribute list in engine form.
#include <cstring>
#include <string>

#include "cm.h"
#include "eqrt_internal.h"

namespace eqrt {
namespace {

const u_char *bytes(std::string_view text, size_t pos)
{
    return reinterpret_cast<const u_char *>(text.data() + pos);
}

// Byte length of the character at text[pos] by the installation's rules,
// or 0 when it would run past the text.
size_t char_length(std::string_view text, size_t pos)
{
    size_t n = static_cast<size_t>(CMbytecnt(bytes(text, pos)));
    return pos + n <= text.size() ? n : 0;
}

// Length of a name character (letter, digit or '_') at text[pos], else 0.
size_t name_char(std::string_view text, size_t pos)
{
    size_t n = char_length(text, pos);
    return (n > 0 && CMnmchar(bytes(text, pos))) ? n : 0;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Appends the name folded by the rule (UPPER, MIXED, else lower case),
// character by character with the installation's case mappings.
void fold_text(std::string_view name, const char *rule, std::string &out)
{
    const bool upper = std::strcmp(rule, "UPPER") == 0;
    const bool mixed = std::strcmp(rule, "MIXED") == 0;
    size_t pos = 0;
    while (pos < name.size()) {
        size_t n = char_length(name, pos);
        if (n == 0 || mixed) {
            // A cut character at the end, or a kept case: copy as it is.
            n = n == 0 ? name.size() - pos : n;
            out.append(name.substr(pos, n));
        } else {
            u_char folded[8] = {};
            int32_t m =
                upper ? CMtoupper(bytes(name, pos), folded) : CMtolower(bytes(name, pos), folded);
            out.append(reinterpret_cast<const char *>(folded), static_cast<size_t>(m));
        }
        pos += n;
    }
}

// Appends name as a delimited identifier (quotes doubled).
void append_delimited(std::string &out, std::string_view name)
{
    out += '"';
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    out += '"';
}

// Reads a delimited identifier at text[pos]; returns the position after it
// or npos; name gets the unescaped text.
size_t read_delimited(std::string_view text, size_t pos, std::string &name)
{
    name.clear();
    if (pos >= text.size() || text[pos] != '"') return std::string_view::npos;
    for (size_t i = pos + 1; i < text.size(); ++i) {
        if (text[i] != '"') {
            name += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '"') {
            name += '"';
            ++i;
            continue;
        }
        return i + 1;
    }
    return std::string_view::npos;
}

}  // namespace

std::string_view trim(std::string_view s)
{
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

bool iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

size_t scan_identifier(std::string_view text, size_t pos, bool &delimited)
{
    delimited = false;
    if (pos >= text.size()) return std::string_view::npos;
    if (text[pos] == '"') {
        std::string name;
        size_t end = read_delimited(text, pos, name);
        if (end == std::string_view::npos || name.empty()) return std::string_view::npos;
        delimited = true;
        return end;
    }
    size_t end = pos;
    while (end < text.size()) {
        size_t n = name_char(text, end);
        if (n == 0) break;
        end += n;
    }
    return end == pos ? std::string_view::npos : end;
}

bool fold_identifier(std::string_view ident, bool delimited, const char *regular_case,
                     const char *delimited_case, std::string &out)
{
    out.clear();
    if (delimited) {
        std::string name;
        if (read_delimited(ident, 0, name) != ident.size()) return false;
        fold_text(name, delimited_case, out);
        return true;
    }
    // A regular name is never kept in mixed case.
    fold_text(ident, std::strcmp(regular_case, "UPPER") == 0 ? "UPPER" : "LOWER", out);
    return true;
}

}  // namespace eqrt

using namespace eqrt;

extern "C" {

int32_t cui_print_table_id(const char *table, const char *owner, char *buffer)
{
    constexpr size_t kSize = 872;
    if (buffer == nullptr) return -1;
    buffer[0] = '\0';
    if (table == nullptr || owner == nullptr) return -1;
    std::string id;
    append_delimited(id, owner);
    id += '.';
    append_delimited(id, table);
    if (id.size() >= kSize) return -1;
    std::memcpy(buffer, id.c_str(), id.size() + 1);
    return 0;
}

int32_t cui_process_attributes(const char *text, int32_t length, const char *regular_case,
                               const char *delimited_case, char *buffer)
{
    if (buffer == nullptr) return -1;
    buffer[0] = '\0';
    if (text == nullptr || length <= 0 || regular_case == nullptr || delimited_case == nullptr)
        return -1;
    std::string_view list(text, static_cast<size_t>(length));
    const size_t room = 3 * static_cast<size_t>(length) + 1;
    std::string out, name;
    size_t pos = 0;
    bool first = true, named = false;
    for (;;) {
        while (pos < list.size() && is_blank(list[pos])) ++pos;
        if (!first) out += ',';
        first = false;
        // An empty item stays empty: the engine skips that input field.
        if (pos == list.size() || list[pos] == ',') {
            if (pos == list.size()) break;
            ++pos;
            continue;
        }
        bool delimited = false;
        size_t end = scan_identifier(list, pos, delimited);
        if (end == std::string_view::npos) return -1;
        fold_identifier(list.substr(pos, end - pos), delimited, regular_case, delimited_case, name);
        append_delimited(out, name);
        named = true;
        pos = end;
        while (pos < list.size() && is_blank(list[pos])) ++pos;
        if (pos == list.size()) break;
        if (list[pos] != ',') return -1;
        ++pos;
    }
    if (!named || out.size() + 1 > room) return -1;
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return 0;
}

int32_t eqrt_parse_table_id(const char *table_id, char *owner, size_t owner_size, char *table,
                            size_t table_size)
{
    if (table_id == nullptr || owner == nullptr || table == nullptr || owner_size == 0 ||
        table_size == 0)
        return -1;
    owner[0] = table[0] = '\0';
    std::string_view id(table_id);
    std::string o, t;
    size_t pos = read_delimited(id, 0, o);
    if (pos == std::string_view::npos || pos >= id.size() || id[pos] != '.') return -1;
    pos = read_delimited(id, pos + 1, t);
    if (pos != id.size() || o.size() >= owner_size || t.size() >= table_size ||
        o.find('\0') != std::string::npos || t.find('\0') != std::string::npos)
        return -1;
    std::memcpy(owner, o.c_str(), o.size() + 1);
    std::memcpy(table, t.c_str(), t.size() + 1);
    return 0;
}

}  // extern "C"
