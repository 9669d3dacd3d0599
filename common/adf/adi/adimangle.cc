// Mangled catalog names of user-defined functions: "'" name "_" and the
// encoded signature (language, argument count, per argument its type and
// its precision or byte length), base 31 with a distinct set of characters
// for the last digit of each number.  Reading it back, the plain name, the
// language, the case-safe stored form, and the SQL function qx_fn_unmangle.
#include <cstring>
#include <string>

#include "adf.h"
#include "adires.h"
#include "adireg.h"
#include "cm.h"

#include "adiint.h"
#include "adisess.h"

namespace {

constexpr char kMangleUnit[] = "common/adf/adi/adimangle";
constexpr char kUnmangleUnit[] = "common/adf/adu/adufnunmangle";
constexpr int32_t kSize = ADI_MANGLED_SIZE;

// An ASCII-only test that does not depend on locale. The encoded part that wrt writes uses only
// characters it accepts, so split uses it to find where that part begins.
bool alnum(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The text of a mangled name: up to its first NUL within 256 bytes, trailing
// blanks removed.  Never reads past the NUL.
size_t text_length(const char *s)
{
    // Bounded by kSize, so a blank-padded name that fills the whole buffer without a NUL is still
    // measured correctly.
    size_t n = strnlen(s, kSize);
    while (n > 0 && s[n - 1] == ' ') --n;
    return n;
}

// A mangled name split at the "_" before its encoded part.
struct Parts {
    size_t name_begin, name_end;  // the name (after the quote)
    std::string encoded;          // letters and digits after the "_"
};

// False for a text without leading quote, without "_" before the encoded
// part, or with nothing after the "_".
bool split(const char *mangled, Parts *p)
{
    if (mangled == nullptr) return false;
    const size_t n = text_length(mangled);
    if (n == 0 || mangled[0] != '\'') return false;
    // Scans back over the trailing run of letters and digits, stopping before the quote, so the
    // "_" that must precede the run is the last non-alphanumeric character. For "'f_gg9Jg" the run
    // is "gg9Jg" and the name is "f". In "'my_fn_g" the "_" inside the name stays with the name.
    size_t i = n;
    while (i > 1 && alnum(static_cast<unsigned char>(mangled[i - 1]))) --i;
    if (i <= 1 || mangled[i - 1] != '_' || i == n) return false;
    p->name_begin = 1;
    p->name_end = i - 1;
    p->encoded.assign(mangled + i, n - i);
    return true;
}

}  // namespace

extern "C" {

// Writes value in base 31, least significant digit first. A digit with more to follow is 'A'-'Z'
// or 'a'-'e' (0 to 30); the final digit is 'f'-'z' or '0'-'9', so a reader knows where each number
// ends without a separator. 40 = 9 + 1*31 gives "Jg", and 0 gives "f". A negative value is written
// as its unsigned 32-bit form. Reaching end gives STATUS_ERROR, and the digits already written
// stay.
int32_t wrt(char **cursor, const char *end, int32_t value)
{
    uint32_t v = static_cast<uint32_t>(value);
    do {
        if (*cursor >= end) return STATUS_ERROR;
        const uint32_t d = v % 31;
        v /= 31;
        char c;
        if (v == 0)
            c = static_cast<char>(d < 21 ? 'f' + d : '0' + (d - 21));
        else
            c = static_cast<char>(d < 26 ? 'A' + d : 'a' + (d - 26));
        *(*cursor)++ = c;
    } while (v != 0);
    return STATUS_OK;
}

// Reads one number written by wrt and leaves the cursor after its final digit: "Jg" is 9 + 1*31 =
// 40. A NUL or blank ends the number without being consumed and stores what was read so far. Any
// other character, or a value above INT32_MAX, gives -1 and leaves *value unchanged.
int32_t rd(const char **cursor, int32_t *value)
{
    int64_t v = 0;
    int64_t scale = 1;
    for (;;) {
        const auto c = static_cast<unsigned char>(**cursor);
        if (c == '\0' || c == ' ') break;
        if (c > 0x7F) return -1;
        int32_t digit;
        bool last = false;
        if (c >= 'A' && c <= 'Z')
            digit = c - 'A';
        else if (c >= 'a' && c <= 'e')
            digit = 26 + (c - 'a');
        else if (c >= 'f' && c <= 'z') {
            digit = c - 'f';
            last = true;
        } else if (c >= '0' && c <= '9') {
            digit = 21 + (c - '0');
            last = true;
        } else {
            return -1;
        }
        v += digit * scale;
        if (v > INT32_MAX) return -1;
        ++*cursor;
        if (last) break;
        scale *= 31;
        if (scale > INT32_MAX) return -1;
    }
    *value = static_cast<int32_t>(v);
    return 0;
}

// Writes "'" and the name, looked up from fi_opid when name is null. With fi it then writes "_",
// the language, the argument count and, per argument, the base type plus one more number for types
// 10, 30 and 31. Name "f", language 1 and one type-30 argument of length 40 give "'f_gg9Jg". A
// nonzero low byte in pad blank-fills the rest of the kSize bytes with no NUL; otherwise the text
// ends in a NUL.
int32_t adi_func_mangle(AdfControlBlock *cb, const FunctionInstanceDescriptor *fi, int32_t pad,
                        const char *name, char *buffer)
{
    if (buffer == nullptr || (fi == nullptr && name == nullptr))
        return aduErrorFcn(cb, E_ADF2002_BAD_OPID, kMangleUnit, __LINE__, 0);
    // Only session descriptors carry the precision and length area.
    if (fi != nullptr && (fi->fi_id >= 0 || ad0_is_builtin_desc(fi)))
        return aduErrorFcn(cb, E_ADF2010_BAD_FIID, kMangleUnit, __LINE__, 0);
    char opname[ADI_OPNAME_MAX + 1];
    if (name == nullptr) {
        if (int32_t s = adi_opname(cb, fi->fi_opid, opname)) return s;
        name = opname;
    }
    char *cur = buffer;
    const char *end = buffer + kSize;
    const size_t len = strnlen(name, kSize);
    if (1 + len > static_cast<size_t>(kSize)) return E_ADF2001_OPNAME_TOO_LONG;
    *cur++ = '\'';
    std::memcpy(cur, name, len);
    cur += len;
    if (fi != nullptr) {
        if (cur >= end) return E_ADF2001_OPNAME_TOO_LONG;
        *cur++ = '_';
        if (wrt(&cur, end, fi->fi_lang)) return E_ADF2001_OPNAME_TOO_LONG;
        // A function without arguments encodes only its language, and the reader then finds
        // nothing more to read.
        if (fi->fi_numargs > 0) {
            if (wrt(&cur, end, fi->fi_numargs)) return E_ADF2001_OPNAME_TOO_LONG;
            for (int32_t k = 1; k <= fi->fi_numargs; ++k) {
                const int16_t t = adf_base_type(ad0_sess_type(fi, k));
                if (wrt(&cur, end, t)) return E_ADF2001_OPNAME_TOO_LONG;
                int32_t extra = -1;
                // The uint16_t cast keeps a precision that is negative as int16_t from being taken
                // for the -1 "no extra" mark.
                if (t == 10) extra = static_cast<uint16_t>(ad0_sess_prec(fi, k));
                if (t == 30 || t == 31) extra = ad0_sess_length(fi, k);
                if (extra >= 0 && wrt(&cur, end, extra)) return E_ADF2001_OPNAME_TOO_LONG;
            }
        }
    }
    const size_t used = static_cast<size_t>(cur - buffer);
    if (pad & 0xFF) {
        // used is at most kSize here, because every byte written was checked against end.
        std::memset(cur, ' ', kSize - used);
    } else {
        // A text that fills all 256 bytes leaves no room for its NUL: cutting
        // its last character would give another signature.
        if (used >= static_cast<size_t>(kSize)) return E_ADF2001_OPNAME_TOO_LONG;
        *cur = '\0';
    }
    return STATUS_OK;
}

// Splits the mangled name and decodes the signature into "name(type,type,...)". Everything is
// handed to sink in one call, and the sink's status is returned.
int32_t adi_func_demangle(AdfControlBlock *cb, const char *mangled, ADI_TEXT_SINK sink, void *state)
{
    Parts p;
    if (!split(mangled, &p) || sink == nullptr) return STATUS_ERROR;
    const char *cur = p.encoded.c_str();
    int32_t language = 0, count = 0;
    if (rd(&cur, &language) < 0) return STATUS_ERROR;
    // This only steps past the argument count; the loop below stops when the characters run out,
    // not after this count.
    if (*cur != '\0' && rd(&cur, &count) < 0) return STATUS_ERROR;
    // Everything is read before anything is written: a malformed name
    // writes nothing.
    std::string text(mangled + p.name_begin, p.name_end - p.name_begin);
    text += "(";
    bool first = true;
    while (*cur != '\0' && *cur != ' ') {
        int32_t type = 0;
        if (rd(&cur, &type) < 0) return STATUS_ERROR;
        if (!first) text += ",";
        first = false;
        int32_t extra = 0;
        // The extra number is read only for the types whose mangling wrote one, matching
        // adi_func_mangle.
        if ((type == 10 || type == 30 || type == 31) && rd(&cur, &extra) < 0) return STATUS_ERROR;
        if (int32_t s = ad0_sig_type_text(cb, static_cast<int16_t>(type), extra, extra, &text))
            return s;
    }
    text += ")";
    // Language 0 adds no clause; a nonzero language gets "language " and its name directly after
    // the closing parenthesis.
    if (language != 0) {
        const char *lname = adeexec_udf_language_name(language);
        // A null language name is reported as an internal error that names the routine that gave
        // it.
        if (lname == nullptr)
            return aduErrorFcn(cb, E_ADF9998_INTERNAL_ERROR, kMangleUnit, __LINE__, 2, 0,
                               "adeexec_udf_language_name");
        text += "language ";
        text += lname;
    }
    return sink(state, text.data(), static_cast<int32_t>(text.size()));
}

// Copies the plain name into buffer and returns its length. The name is the text minus any leading
// quote, cut at the "_" before the trailing alphanumeric run: "'f_gg9Jg" gives "f" and 1. Without
// such a "_", the whole text after the quote is kept. Null pointers give 0 with nothing written.
int32_t adi_func_unmangle(const char *mangled, char *buffer)
{
    if (mangled == nullptr || buffer == nullptr) return 0;
    size_t n = text_length(mangled);
    const char *s = mangled;
    if (n > 0 && s[0] == '\'') {
        ++s;
        --n;
    }
    size_t i = n;
    while (i > 0 && alnum(static_cast<unsigned char>(s[i - 1]))) --i;
    const size_t name = i > 0 && s[i - 1] == '_' ? i - 1 : n;
    std::memcpy(buffer, s, name);
    buffer[name] = '\0';
    return static_cast<int32_t>(name);
}

// Returns only the first encoded number, the language: "'f_gg9Jg" gives 1.
int32_t adi_func_demangle_lang(void *, const char *mangled, int32_t *language)
{
    Parts p;
    if (language == nullptr || !split(mangled, &p)) return STATUS_ERROR;
    const char *cur = p.encoded.c_str();
    int32_t value = 0;
    if (rd(&cur, &value) < 0) return STATUS_ERROR;
    *language = value;
    return STATUS_OK;
}

// Builds a stored form whose encoded part has no uppercase letters. The text through the last "_"
// is copied, one more "_" is added, and each 'A'-'Z' after it becomes "_" plus its lowercase
// letter, so "'f_gg9Jg" becomes "f__gg9_jg". The output can be longer than the input. An unquoted
// signature with flag 0 is copied with "__" appended.
void adi_func_uncase_signature(char *output, const char *signature, int32_t flag)
{
    if (output == nullptr) return;
    output[0] = '\0';
    if (signature == nullptr) return;
    size_t n = text_length(signature);
    const char *s = signature;
    if (n > 0 && s[0] == '\'') {
        ++s;
        --n;
        // A quoted text is always treated as a mangled name, whatever flag says.
        flag = 1;
    }
    if (flag == 0) {
        std::memcpy(output, s, n);
        std::memcpy(output + n, "__", 3);
        return;
    }
    // The last "_", found character by character (a trail byte of a
    // multi-byte character is never taken for it).
    size_t under = n;
    for (size_t i = 0; i < n;) {
        if (s[i] == '_') under = i;
        const size_t step = static_cast<size_t>(CMbytecnt(reinterpret_cast<const u_char *>(s + i)));
        i += step > 0 ? step : 1;
    }
    if (under == n) {
        std::memcpy(output, s, n);
        output[n] = '\0';
        return;
    }
    char *o = output;
    std::memcpy(o, s, under + 1);
    o += under + 1;
    *o++ = '_';
    for (size_t i = under + 1; i < n; ++i) {
        const char c = s[i];
        if (c >= 'A' && c <= 'Z') {
            *o++ = '_';
            *o++ = static_cast<char>(c - 'A' + 'a');
        } else {
            *o++ = c;
        }
    }
    *o = '\0';
}

// Reverses adi_func_uncase_signature. It finds the last "__" and lowercases the name before it.
// After it, "_" plus a lowercase letter becomes that letter in uppercase, and "_" plus any other
// character becomes that character. "f__gg9_jg" gives "f_gg9Jg". Text without "__" is copied
// unchanged.
void adi_func_recase_signature(const char *stored, char *output)
{
    if (output == nullptr) return;
    output[0] = '\0';
    if (stored == nullptr) return;
    const size_t n = strnlen(stored, ADI_UNCASED_SIZE);
    size_t mark = n;  // the last "__"
    // Scanning from the end finds the last pair; the first "_" of that pair marks the split.
    for (size_t i = n; i-- > 1;)
        if (stored[i - 1] == '_' && stored[i] == '_') {
            mark = i - 1;
            break;
        }
    if (mark == n) {
        std::memcpy(output, stored, n);
        output[n] = '\0';
        return;
    }
    // The name part in lower case (a character whose lower case has another
    // byte length is kept, so the output is never longer than the input).
    char *o = output;
    const auto *p = reinterpret_cast<const u_char *>(stored);
    const u_char *name_end = p + mark;
    while (p < name_end) {
        int32_t len = CMbytecnt(p);
        const bool whole = len >= 1 && p + len <= name_end;
        if (!whole) len = 1;  // a character cut short: its byte as it is
        u_char low[8] = {};
        const bool same_length = whole && CMtolower(p, low) == len;
        std::memcpy(o, same_length ? low : p, static_cast<size_t>(len));
        o += len;
        p += len;
    }
    for (size_t i = mark; i < n; ++i) {
        const char c = stored[i];
        // A "_" as the final byte has no following character and is dropped.
        if (c == '_' && i + 1 < n) {
            const char next = stored[++i];
            *o++ = next >= 'a' && next <= 'z' ? static_cast<char>(next - 'a' + 'A') : next;
        } else if (c != '_') {
            *o++ = c;
        }
    }
    *o = '\0';
}

// SQL function that returns the plain name of a mangled catalog name. Operand and result are each
// fixed and blank-padded (char, c) or carry a two-byte count before their bytes (varchar, text). A
// negative type id marks a nullable value whose last byte is left out of the length.
int32_t adu_fn_unmangle(AdfControlBlock *cb, DataValue *operand, DataValue *result)
{
    auto kind = [](const DataValue *v) {
        switch (v == nullptr ? 0 : adf_base_type(v->db_datatype)) {
            case 20:
            case 32: return 1;  // char, c
            case 21:
            case 37: return 2;  // varchar, text
            default: return 0;
        }
    };
    const int ok = kind(operand);
    const int rk = kind(result);
    if (ok == 0 || rk == 0 || operand->db_data == nullptr || result->db_data == nullptr)
        return aduErrorFcn(cb, 0x25001, kUnmangleUnit, __LINE__, 0);
    const int32_t olen = operand->db_length - (operand->db_datatype < 0 ? 1 : 0);
    const int32_t rlen = result->db_length - (result->db_datatype < 0 ? 1 : 0);
    const auto *obytes = static_cast<const char *>(operand->db_data);
    int32_t n = olen;
    if (ok == 2) {
        uint16_t count = 0;
        // With fewer than two bytes the count stays 0; a count beyond the value's bytes is cut to
        // the bytes there are.
        if (olen >= 2) std::memcpy(&count, obytes, sizeof count);
        obytes += 2;
        n = std::min<int32_t>(count, olen - 2);
    }
    // Clamps a negative remainder to 0 and keeps the text within kSize, so it fits in text.
    n = std::max(0, std::min(n, kSize));
    char text[kSize + 1];
    std::memcpy(text, obytes, static_cast<size_t>(n));
    text[n] = '\0';
    char name[kSize + 1];
    const int32_t len = adi_func_unmangle(text, name);

    char *out = static_cast<char *>(result->db_data);
    const int32_t room = std::max(0, rk == 2 ? rlen - 2 : rlen);
    const int32_t kept = std::min(len, room);
    if (rk == 2) {
        const auto count = static_cast<uint16_t>(kept);
        std::memcpy(out, &count, sizeof count);
        std::memcpy(out + 2, name, static_cast<size_t>(kept));
    } else {
        std::memcpy(out, name, static_cast<size_t>(kept));
        std::memset(out + kept, ' ', static_cast<size_t>(room - kept));
    }
    // The result is written before the truncation check, so an error below still leaves the cut
    // name in the result.
    if (result->db_datatype < 0) adf_clear_null(result);
    if (kept < len) {
        // ADF_TRUNC_ERROR reports the cut name, ADF_TRUNC_WARN counts a warning, and any other
        // setting truncates silently.
        if (cb != nullptr && cb->string_truncation == ADF_TRUNC_ERROR) {
            const std::string cut(name, static_cast<size_t>(kept));
            return aduErrorFcn(cb, 0x21082, kUnmangleUnit, __LINE__, 2, 0, cut.c_str());
        }
        if (cb != nullptr && cb->string_truncation == ADF_TRUNC_WARN) {
            ++cb->char_trunc_count;
            ++cb->warning_count;
        }
    }
    return STATUS_OK;
}

}  // extern "C"
