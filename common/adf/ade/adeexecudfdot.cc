// Function instances as the label fields of a record node in a dot graph:
// built-in descriptors, user-defined instances with their argument names
// and options, and the escaping of text inside such a label.  The caller
// opens the stream and writes the node around the label.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "adeexec.h"
#include "adires.h"
#include "adityname.h"
#include "si.h"

namespace {

// Reads a T from any byte offset by copying, so the field need not be aligned for T.
template <typename T> T get_at(const void *base, size_t offset)
{
    T v;
    std::memcpy(&v, static_cast<const char *>(base) + offset, sizeof v);
    return v;
}

// Writes length bytes through SIwrite. Nothing is written for an empty run, and the count SIwrite
// reports is not looked at.
void put(FILE *stream, const char *text, size_t length)
{
    int32_t written = 0;
    if (length > 0) (void)SIwrite(static_cast<int32_t>(length), text, &written, stream);
}

// The NUL-terminated form, measured with strlen, so text must not be null.
void put(FILE *stream, const char *text) { put(stream, text, std::strlen(text)); }

// Characters with a meaning in a record label. The escaper writes each of them with one backslash
// before it.
bool reserved(unsigned char c)
{
    return c == ' ' || c == '"' || c == '<' || c == '>' || c == '{' || c == '|' || c == '}';
}

// Printable ASCII other than the backslash and the reserved characters. These are the only bytes
// copied as they stand; every other byte is escaped.
bool plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '\\' && !reserved(c); }

// A negative datatype stands for the nullable form of the same type, so the sign is dropped before
// asking adi_dtinfo. The answer is true only when that call returns 0 and its status has
// DT_STAT_META set.
bool is_meta(int16_t datatype)
{
    uint32_t stat = 0;
    const int32_t base = datatype < 0 ? -datatype : datatype;
    return adi_dtinfo(nullptr, base, &stat) == 0 && (stat & DT_STAT_META) != 0;
}

// Writes the integer field at d.offset in hex, zero-padded to twice its byte width: width 2
// holding 10 gives "0x000a". Any width other than 1, 2 or 4 reads 8 bytes and is written without
// padding.
void put_int(FILE *stream, const void *block, const LanguageOptionDesc &d)
{
    switch (d.width) {
        case 1: SIfprintf(stream, "0x%02x", get_at<uint8_t>(block, d.offset)); break;
        case 2: SIfprintf(stream, "0x%04x", get_at<uint16_t>(block, d.offset)); break;
        case 4: SIfprintf(stream, "0x%08x", get_at<uint32_t>(block, d.offset)); break;
        default:
            SIfprintf(stream, "0x%llx",
                      static_cast<unsigned long long>(get_at<uint64_t>(block, d.offset)));
            break;
    }
}

// A null text writes nothing at all, not even the quotes. Otherwise the text is wrapped in
// backslash-quote pairs and escaped up to its NUL; INT32_MAX is only a limit that the NUL reaches
// first.
void put_text(FILE *stream, const char *text)
{
    if (text == nullptr) return;
    put(stream, "\\\"");
    adeexec_dot_emit(stream, text, INT32_MAX);
    put(stream, "\\\"");
}

// The options of the instance's language, one field group per entry.
void put_options(FILE *stream, const void *block, const LanguageOptionDesc *table)
{
    // Address of the alternative word, known once an ALTWORD entry has been passed. Until then
    // every entry reads the word as 0.
    const unsigned char *word_at = nullptr;
    uint64_t open = 0;  // bits of the open compound
    // The table ends at the entry whose alt_bits is ADEEXEC_OPT_END. The word is read afresh for
    // each entry, so entries after an ALTWORD see its current value.
    for (const LanguageOptionDesc *d = table; d->alt_bits != ADEEXEC_OPT_END; ++d) {
        const uint64_t word = word_at != nullptr ? get_at<uint64_t>(word_at, 0) : 0;
        const bool opening = d->kind == ADEEXEC_OPT_COMPOUND;
        const bool closing = d->kind == ADEEXEC_OPT_COMPOUND_END;
        // An alternative not chosen shares its offset with the chosen one:
        // its value would be another option's.
        if (!opening && !closing && d->alt_bits != 0 && (word & d->excl_bits) != 0) continue;
        // Inside an open compound, a member is shown only when the word holds one of its
        // alternative bits beyond the compound's own open bits. Without a word, nothing is skipped
        // here.
        if (open != 0 && !opening && !closing && word_at != nullptr &&
            (d->alt_bits & word & ~open) == 0)
            continue;
        // The name field may fill all ADEEXEC_OPT_NAME_SIZE bytes without a NUL, so it is copied
        // into a zeroed buffer one byte longer.
        char name[ADEEXEC_OPT_NAME_SIZE + 1] = {};
        std::memcpy(name, d->name, ADEEXEC_OPT_NAME_SIZE);
        // Each entry opens a field group holding its marker, its two bit sets and its name. A
        // plain flag "x" with no bits starts "|{ 0,0,x=", and a compound opening starts "|{=( ".
        SIfprintf(stream, "|{%s %lld,%lld,%s=",
                  opening   ? "=("
                  : closing ? ")"
                            : "",
                  static_cast<long long>(d->alt_bits), static_cast<long long>(d->excl_bits), name);
        switch (d->kind) {
            case ADEEXEC_OPT_FLAG32:
            case ADEEXEC_OPT_FLAG8:
            case ADEEXEC_OPT_FLAG16: {
                // For flag kinds, width holds the bit mask, not a size. The kind picks the size of
                // the field read, and T means that some bit of the mask is set.
                uint32_t v = d->kind == ADEEXEC_OPT_FLAG32  ? get_at<uint32_t>(block, d->offset)
                             : d->kind == ADEEXEC_OPT_FLAG8 ? get_at<uint8_t>(block, d->offset)
                                                            : get_at<uint16_t>(block, d->offset);
                put(stream, (v & d->width) != 0 ? "T" : "F");
                break;
            }
            case ADEEXEC_OPT_TEXT: put_text(stream, get_at<const char *>(block, d->offset)); break;
            case ADEEXEC_OPT_OBSCURED:
                // An obscured text is never written; only a marker appears, and only when a text
                // is stored.
                if (get_at<const char *>(block, d->offset) != nullptr)
                    put(stream, "\\\"obscured\\\"");
                break;
            case ADEEXEC_OPT_INT:
            case ADEEXEC_OPT_RANGED:
            case ADEEXEC_OPT_RANGED_NONNEG: put_int(stream, block, *d); break;
            case ADEEXEC_OPT_ALTWORD:
                // Later entries test their alternative bits against the 8 bytes at this offset.
                // The word's own value is written in hex after "Flag:".
                word_at = static_cast<const unsigned char *>(block) + d->offset;
                put(stream, "Flag:");
                put_int(stream, block, *d);
                break;
            case ADEEXEC_OPT_COMPOUND:
                // The bits in both alt and excl mark the compound as open. Its own text is shown
                // only when the word holds its bits that are in alt but not in excl.
                open = d->alt_bits & d->excl_bits;
                if ((word & d->alt_bits & ~d->excl_bits) != 0)
                    put_text(stream, get_at<const char *>(block, d->offset));
                break;
            // Closing the compound turns off the member check above.
            case ADEEXEC_OPT_COMPOUND_END: open = 0; break;
            case ADEEXEC_OPT_ACCEPT_TEXT:
            case ADEEXEC_OPT_ACCEPT_INT: put(stream, "\\\"obsolete\\\""); break;
            // An unknown kind is named in the label rather than read.
            default: SIfprintf(stream, "Bad tag: %d", static_cast<int>(d->kind)); break;
        }
        put(stream, "}");
    }
}

}  // namespace

extern "C" {

// Copies at most length bytes, stopping early at a NUL, and drops trailing blanks. Nothing is
// written for a null stream or text, or for a length of zero or less.
void adeexec_dot_emit(FILE *stream, const char *text, int32_t length)
{
    if (stream == nullptr || text == nullptr || length <= 0) return;
    size_t n = 0;
    while (n < static_cast<size_t>(length) && text[n] != '\0') ++n;
    while (n > 0 && text[n - 1] == ' ') --n;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    size_t k = 0;
    // Runs of plain bytes go out in one write. Each other byte is escaped, and the scan resumes
    // right after it.
    while (k < n) {
        size_t run = k;
        while (run < n && plain(p[run])) ++run;
        put(stream, text + k, run - k);
        if (run == n) break;
        const unsigned char c = p[run];
        // A backslash becomes four backslashes, and a reserved character gets one backslash before
        // it. Every other byte becomes two backslashes and three octal digits, so a tab gives
        // \\011.
        if (c == '\\') {
            put(stream, "\\\\\\\\");
        } else if (reserved(c)) {
            const char escaped[2] = {'\\', static_cast<char>(c)};
            put(stream, escaped, 2);
        } else {
            SIfprintf(stream, "\\\\%03o", c);
        }
        k = run + 1;
    }
}

// Writes four groups: id and complement, hex flags and type, a dash with the operation id and
// npreinst, then the argument count and result type. With no arguments, nothing more follows.
void adeexec_fi_dot1(FILE *stream, const FunctionInstanceDescriptor *fi)
{
    if (stream == nullptr || fi == nullptr) return;
    SIfprintf(stream, "|{%d|C%d}", fi->fi_id, fi->fi_cmplmnt);
    SIfprintf(stream, "|{%08X|%d}", fi->fi_flags, fi->fi_type);
    SIfprintf(stream, "|{-|%d|%d}", fi->fi_opid, fi->fi_npreinst);
    SIfprintf(stream, "|{n%d|r%d}", fi->fi_numargs, fi->fi_dtresult);
    if (fi->fi_numargs <= 0) return;
    // A built-in descriptor keeps the types of its first five arguments.
    const int32_t shown =
        fi->fi_numargs < ADI_MAX_ARGS_STORED ? fi->fi_numargs : ADI_MAX_ARGS_STORED;
    // Each shown type gets its own braces inside one group: two arguments of types 30 and 31 give
    // "|{{30}|{31}}".
    for (int32_t k = 0; k < shown; ++k)
        SIfprintf(stream, "%s{%d}", k == 0 ? "|{" : "|", fi->fi_dtarg[k]);
    put(stream, "}");
}

void adeexec_udf_fie_dot1(FILE *stream, const void *instance)
{
    if (stream == nullptr || instance == nullptr) return;
    const auto *fi = static_cast<const FunctionInstanceDescriptor *>(instance);
    // The int16 at ADEEXEC_FI_EXTRA_OFF is the byte count of the names area that follows the
    // option block. A negative count is read as no names.
    const int32_t extra = get_at<int16_t>(instance, ADEEXEC_FI_EXTRA_OFF);
    SIfprintf(stream, "|{%d|C%d}", fi->fi_id, fi->fi_cmplmnt);
    SIfprintf(stream, "|{%08X|%d|n%d}", fi->fi_flags, fi->fi_type, fi->fi_numargs);
    SIfprintf(stream, "|{%s|%d|%d}", adeexec_udf_language_name(fi->fi_lang), fi->fi_opid,
              fi->fi_npreinst);
    SIfprintf(stream, "|{l%d|f%d,%d,%d,%d|}", fi->fi_lenspec.fid_rltype, fi->fi_lenspec.fid_rlength,
              fi->fi_lenspec.rl_prec, extra, fi->fi_wslength);

    const int32_t args = fi->fi_numargs > 0 ? fi->fi_numargs : 0;
    // Result columns exist only under ADI_ROW_RESULT, where rl_prec counts them. n counts the
    // result slot, the arguments and those columns, so 2 arguments and 3 columns give 6.
    const int32_t columns =
        fi->fi_lenspec.fid_rltype == ADI_ROW_RESULT && fi->fi_lenspec.rl_prec > 0
            ? fi->fi_lenspec.rl_prec
            : 0;
    const int32_t n = 1 + args + columns;
    const char *base = static_cast<const char *>(instance);
    // Three parallel arrays start at ADEEXEC_FI_TYPES_OFF: n int16 types, then n int16 precisions
    // from byte 2n, then n int32 lengths from byte 4n. With n = 6 they cover bytes 0-11, 12-23 and
    // 24-47.
    const auto type_at = [&](int32_t k) {
        return get_at<int16_t>(base, ADEEXEC_FI_TYPES_OFF + 2 * k);
    };
    const auto prec_at = [&](int32_t k) {
        return get_at<int16_t>(base, ADEEXEC_FI_TYPES_OFF + 2 * n + 2 * k);
    };
    const auto len_at = [&](int32_t k) {
        return get_at<int32_t>(base, ADEEXEC_FI_TYPES_OFF + 4 * n + 4 * k);
    };
    const int32_t private_size = adeexec_udf_sz(fi->fi_lang);
    // The option block follows the arrays, and the names follow the block after the language's
    // private size.
    const char *block = base + ADEEXEC_FI_HEAD(n);
    const char *names = block + private_size;
    const size_t names_size = extra > 0 ? static_cast<size_t>(extra) : 0;
    // The names are used only when the first byte of the names area is nonzero.
    const bool named = names_size > 0 && static_cast<unsigned char>(names[0]) > 0;
    size_t at = 0;  // next unread extra byte

    // The result slot is listed only when its type is nonzero. An empty field "||" stands between
    // the last argument and the first result column.
    if (args > 0 || type_at(0) != 0) {
        bool first = true;
        for (int32_t k = type_at(0) != 0 ? 0 : 1; k < n; ++k) {
            const char *sep = first ? "|{" : (columns > 0 && k == args + 1 ? "||" : "|");
            first = false;
            SIfprintf(stream, "%s{", sep);
            if (named) {
                // With names, each triple is preceded by a name field. The result gets "RET" and
                // an argument gets the next name or meta descriptor; result columns, and arguments
                // after the names run out, get an empty field.
                if (k == 0) {
                    put(stream, "RET");
                } else if (k <= args && at < names_size) {
                    const int16_t dt = type_at(k);
                    if (is_meta(dt) && at + 2 <= names_size) {
                        // A length-prefixed descriptor of the meta type.
                        const uint16_t length = get_at<uint16_t>(names, at);
                        const size_t end = at + 2 + length;
                        if (end <= names_size) {
                            if (dt < 0) put(stream, "nullable\\l");
                            // The plain type: "nullable" is written above.
                            DataValue value{};
                            // Writes the type without its nullable sign, since "nullable" has
                            // already been written. The stored length is reduced by one for a
                            // nullable type.
                            value.db_datatype = dt < 0 ? static_cast<int16_t>(-dt) : dt;
                            value.db_length = dt < 0 ? len_at(k) - 1 : len_at(k);
                            value.db_prec = prec_at(k);
                            DataValue desc{};
                            desc.db_data = const_cast<char *>(names + at + 2);
                            desc.db_length = length;
                            desc.db_datatype = dt < 0 ? static_cast<int16_t>(-dt) : dt;
                            // Whole, so that blanks inside it are escaped, not dropped.
                            char type_text[256];
                            // A severe status from adi_tyname_full leaves the name field empty.
                            if (adi_tyname_full(nullptr, &value, &desc, type_text,
                                                sizeof type_text) != STATUS_SEVERE)
                                adeexec_dot_emit(stream, type_text,
                                                 static_cast<int32_t>(std::strlen(type_text)));
                        }
                        // The descriptor's full length is skipped even when it runs past the names
                        // area; later arguments then get empty name fields.
                        at = end;
                    } else {
                        // A name: up to its NUL, never past the extra bytes.
                        size_t len = 0;
                        while (at + len < names_size && names[at + len] != '\0') ++len;
                        adeexec_dot_emit(stream, names + at, static_cast<int32_t>(len));
                        // Skips the name and its NUL.
                        at += len + 1;
                    }
                }
                put(stream, "|");
            }
            // Every slot ends with its type, length and precision.
            SIfprintf(stream, "%d|%d|%d}", type_at(k), len_at(k), prec_at(k));
        }
        put(stream, "}");
    }

    // A language number outside the control table shows no options.
    const LanguageControlEntry *e =
        fi->fi_lang < ADF_LANGUAGE_COUNT ? &adf_udf_control[fi->fi_lang] : nullptr;
    if (e != nullptr && e->options != nullptr) put_options(stream, block, e->options);
}

}  // extern "C"
