// Identifiers as the database writes them: regular names and names in double
// quotes, folded to the database's case rule for their kind in the
// installation character set (single-byte, double-byte or UTF-8).
#include "kpload.h"

#include <compat.h>
#include <eqrt.h>

#include <cstring>
#include <string>

namespace {

constexpr uint16_t LETTER_OR_DIGIT = 0x7 | 0x8;

// Byte length of the character at p in the installation character set, cut
// short at the terminating NUL: a character whose bytes run into the end of
// the text yields the number of bytes before it, so nobody steps past the
// end.  `truncated` tells that this happened.
size_t char_length(const unsigned char *p, bool *truncated)
{
    size_t len = static_cast<size_t>(CMbytecnt(p));
    if (len < 1) len = 1;
    for (size_t i = 1; i < len; ++i) {
        if (p[i] == '\0') {
            *truncated = true;
            return i;
        }
    }
    *truncated = false;
    return len;
}

bool is_name_char(const unsigned char *p, size_t len)
{
    if (*p == '_') return true;
    if (CM_isUTF8 && *p >= 0x80)
        return (cmu_getutf8property(p, static_cast<int32_t>(len)) & LETTER_OR_DIGIT) != 0;
    return (CM_AttrTab[*p] & LETTER_OR_DIGIT) != 0;
}

// Case routines: one character from src (len bytes) into out (room for 4);
// they return the number of bytes written.
using CaseRoutine = size_t (*)(const unsigned char *src, size_t len, unsigned char *out);

size_t case_single(const unsigned char *src, size_t len, unsigned char *out, uint16_t from_bit,
                   bool upper)
{
    if (len == 1) {
        out[0] = (CM_AttrTab[*src] & from_bit) ? CM_CaseTab[*src] : *src;
        return 1;
    }
    if (CM_isUTF8) {
        int32_t n = upper ? cmu_getutf8_toupper(src, static_cast<int32_t>(len), out, 0)
                          : cmu_getutf8_tolower(src, static_cast<int32_t>(len), out, 0);
        if (n >= 1 && n <= 4) return static_cast<size_t>(n);
    }
    // Double-byte characters have no case.
    std::memcpy(out, src, len);
    return len;
}

size_t upper(const unsigned char *src, size_t len, unsigned char *out)
{
    return case_single(src, len, out, CM_A_LOWER, true);
}

size_t lower(const unsigned char *src, size_t len, unsigned char *out)
{
    return case_single(src, len, out, CM_A_UPPER, false);
}

size_t mixed(const unsigned char *src, size_t len, unsigned char *out)
{
    std::memcpy(out, src, len);
    return len;
}

}  // namespace

const char *parse_delimited_identifier(const char *text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    if (p == nullptr || p[0] != '"' || p[1] == '\0') return nullptr;
    ++p;
    while (*p != '\0') {
        if (*p == '"') {
            if (p[1] == '"') {
                p += 2;
                continue;
            }
            return reinterpret_cast<const char *>(p + 1);
        }
        bool truncated = false;
        p += char_length(p, &truncated);
        if (truncated) return nullptr;
    }
    return nullptr;
}

const char *parse_regular_identifier(const char *text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    if (p == nullptr) return nullptr;
    while (*p != '\0') {
        bool truncated = false;
        size_t len = char_length(p, &truncated);
        if (truncated || !is_name_char(p, len)) break;
        p += len;
    }
    return reinterpret_cast<const char *>(p);
}

const char *parse_identifier(const char *text)
{
    if (text != nullptr && text[0] == '"') return parse_delimited_identifier(text);
    return parse_regular_identifier(text);
}

int idcopy(char *dest, const char *identifier, const char *delimited_rule, const char *regular_rule,
           size_t size)
{
    if (dest == nullptr || identifier == nullptr || size == 0) return 0;
    dest[0] = '\0';
    const auto *p = reinterpret_cast<const unsigned char *>(identifier);
    bool delimited = *p == '"';
    const char *rule = delimited ? delimited_rule : regular_rule;
    rule = rule != nullptr ? rule : "";
    CaseRoutine fold = lower;
    if (std::strcmp(rule, "UPPER") == 0)
        fold = upper;
    else if (delimited && std::strcmp(rule, "MIXED") == 0)
        fold = mixed;  // a regular name is never kept in mixed case

    size_t out = 0;
    if (delimited) ++p;
    for (;;) {
        if (*p == '\0') {
            if (delimited) return dest[0] = '\0', 0;  // no closing quote
            break;
        }
        if (delimited && *p == '"') {
            if (p[1] == '\0') break;
            if (p[1] != '"') return dest[0] = '\0', 0;
            ++p;  // two quotes are one quote character
        }
        bool truncated = false;
        size_t len = char_length(p, &truncated);
        if (truncated) return dest[0] = '\0', 0;
        unsigned char folded[8];
        size_t n = fold(p, len, folded);
        // The folded form may be longer than the original: measure it.
        if (out + n >= size) return dest[0] = '\0', 0;
        std::memcpy(dest + out, folded, n);
        out += n;
        p += len;
    }
    dest[out] = '\0';
    return 1;
}

int kpload_split_table_arg(const char *arg, const char *regular_rule, const char *delimited_rule,
                           const char *username, char *owner, char *table)
{
    std::memset(owner, 0, KPLOAD_OWNER_SIZE);
    std::memset(table, 0, KPLOAD_TABLE_SIZE);
    if (arg == nullptr || std::strlen(arg) > KPLOAD_TABLE_ARG_MAX) return 0;

    char owner_out[KPLOAD_OWNER_SIZE] = {};
    char table_out[KPLOAD_TABLE_SIZE] = {};
    const char *end = parse_identifier(arg);
    if (end == nullptr) return 0;
    const char *table_part = arg;
    if (*end == '.') {
        std::string owner_text(arg, static_cast<size_t>(end - arg));
        if (!idcopy(owner_out, owner_text.c_str(), delimited_rule, regular_rule, sizeof owner_out))
            return 0;
        table_part = end + 1;
        end = parse_identifier(table_part);
        if (end == nullptr || *end != '\0') return 0;
    } else if (*end != '\0') {
        return 0;
    } else {
        const char *user = username != nullptr ? username : "";
        if (std::strlen(user) >= sizeof owner_out) return 0;
        std::strcpy(owner_out, user);
    }
    if (!idcopy(table_out, table_part, delimited_rule, regular_rule, sizeof table_out)) return 0;
    std::memcpy(owner, owner_out, sizeof owner_out);
    std::memcpy(table, table_out, sizeof table_out);
    return 1;
}

int parse_table_arg(const char *arg, char *owner, char *table)
{
    std::memset(owner, 0, KPLOAD_OWNER_SIZE);
    std::memset(table, 0, KPLOAD_TABLE_SIZE);
    char regular_rule[256] = {}, delimited_rule[256] = {}, username[256] = {};
    QXsqInit(&sqlca);
    QXsqMods(1);
    QXwritio(
        "select dbmsinfo('db_name_case'), dbmsinfo('db_delimited_case'), dbmsinfo('username')");
    QXretinit();
    if (sqlca.sqlcode >= 0) {
        while (QXnextget()) {
            QXgetdomio(QX_TYPE_CHAR, sizeof regular_rule, regular_rule);
            QXgetdomio(QX_TYPE_CHAR, sizeof delimited_rule, delimited_rule);
            QXgetdomio(QX_TYPE_CHAR, sizeof username, username);
        }
        QXsqFlush();
    }
    if (sqlca.sqlcode < 0) QXsqStop(&sqlca);
    return kpload_split_table_arg(arg, regular_rule, delimited_rule, username, owner, table);
}

int kpload_table_part_is_regular(const char *arg)
{
    const char *end = parse_identifier(arg);
    if (end == nullptr) return 0;
    const char *table_part = *end == '.' ? end + 1 : arg;
    return table_part[0] != '"' ? 1 : 0;
}
