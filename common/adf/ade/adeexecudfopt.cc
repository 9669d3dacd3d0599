// Options of user-defined function instances: option tables, value
// tables, the setters, the getters and the iterator, and the two option
// tables every language shares (the instance's own and its operation's).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "adeexec.h"

namespace {

// Unit name handed to aduErrorFcn with each range warning.
constexpr char kUnit[] = "common/adf/ade/adeexecudfopt";

// Unaligned reads and writes of fields at byte offsets inside option blocks and instances, done by
// copying.
template <typename T> T get_at(const void *base, size_t offset)
{
    T v;
    std::memcpy(&v, static_cast<const char *>(base) + offset, sizeof v);
    return v;
}

template <typename T> void put_at(void *base, size_t offset, T v)
{
    std::memcpy(static_cast<char *>(base) + offset, &v, sizeof v);
}

// Folds ASCII letters only; other bytes compare as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Table names are at most 64 bytes and may fill them without a NUL.
bool same_name(const char *table_name, const char *name)
{
    // Compares case-insensitively and stops at the first NUL both names share, so "varfi" matches
    // "VARFI". A table name that fills all 64 bytes matches only a name that ends right after
    // them.
    for (size_t k = 0; k < ADEEXEC_OPT_NAME_SIZE; ++k) {
        if (lower(table_name[k]) != lower(name[k])) return false;
        if (table_name[k] == '\0') return true;
    }
    return name[ADEEXEC_OPT_NAME_SIZE] == '\0';
}

bool at_end(const LanguageOptionDesc &d) { return d.alt_bits == ADEEXEC_OPT_END; }

// The alternative word: the 8 bytes at the offset of the last kind-8 entry
// passed, or none.
struct AltWord {
    // Null until an ALTWORD entry is passed. While it is null, add and remove do nothing and get
    // reads 0.
    unsigned char *at = nullptr;
    uint64_t get() const { return at != nullptr ? get_at<uint64_t>(at, 0) : 0; }
    void add(uint64_t bits)
    {
        if (at != nullptr) put_at<uint64_t>(at, 0, get() | bits);
    }
    void remove(uint64_t bits)
    {
        if (at != nullptr) put_at<uint64_t>(at, 0, get() & ~bits);
    }
};

// Whether an entry may be used now. Compound entries do their own checks.
enum class Avail { yes, excluded, no_word };

// yes means the entry is usable now. excluded means the word holds one of the entry's excl bits.
// no_word means the entry is an alternative but no ALTWORD entry came before it.
Avail availability(const LanguageOptionDesc &d, const AltWord &word)
{
    // Entries without alternative bits are always usable.
    if (d.alt_bits == 0 || d.kind == ADEEXEC_OPT_COMPOUND || d.kind == ADEEXEC_OPT_COMPOUND_END)
        return Avail::yes;
    if (word.at == nullptr) return Avail::no_word;
    return (word.get() & d.excl_bits) == 0 ? Avail::yes : Avail::excluded;
}

const LanguageOptionValue *value_table(const void *const *tables, const LanguageOptionDesc &d)
{
    // The same index names a value table for most kinds and a range for the ranged kinds. A
    // negative index names neither.
    if (tables == nullptr || d.value_table < 0) return nullptr;
    return static_cast<const LanguageOptionValue *>(tables[d.value_table]);
}

const LanguageOptionRange *range_of(const void *const *tables, const LanguageOptionDesc &d)
{
    if (tables == nullptr || d.value_table < 0) return nullptr;
    return static_cast<const LanguageOptionRange *>(tables[d.value_table]);
}

// An integer fits a field of width bytes when it is a value of the field
// read either with or without sign.
bool fits(int64_t v, uint32_t width)
{
    // Width 1 gives a span of 256 and accepts -128 to 255. Widths of 8 or more accept every value.
    if (width >= 8) return true;
    const int64_t span = int64_t{1} << (8 * width);
    return v >= -(span / 2) && v < span;
}

int32_t store_int(void *target, const LanguageOptionDesc &d, int64_t v)
{
    // Only the low bytes of v are stored, so -1 in a 1-byte field becomes 0xFF. A width other than
    // 1, 2, 4 or 8 is malformed.
    if (!fits(v, d.width)) return ADEEXEC_OPT_REFUSED;
    switch (d.width) {
        case 1: put_at<uint8_t>(target, d.offset, static_cast<uint8_t>(v)); break;
        case 2: put_at<uint16_t>(target, d.offset, static_cast<uint16_t>(v)); break;
        case 4: put_at<uint32_t>(target, d.offset, static_cast<uint32_t>(v)); break;
        case 8: put_at<int64_t>(target, d.offset, v); break;
        default: return ADEEXEC_OPT_MALFORMED;
    }
    return ADEEXEC_OPT_OK;
}

bool read_int(const void *target, const LanguageOptionDesc &d, uint64_t *out)
{
    // Values are zero-extended: a 1-byte 0xFF reads as 255, not -1.
    switch (d.width) {
        case 1: *out = get_at<uint8_t>(target, d.offset); return true;
        case 2: *out = get_at<uint16_t>(target, d.offset); return true;
        case 4: *out = get_at<uint32_t>(target, d.offset); return true;
        case 8: *out = get_at<uint64_t>(target, d.offset); return true;
        default: return false;
    }
}

bool is_flag(uint32_t kind)
{
    return kind == ADEEXEC_OPT_FLAG32 || kind == ADEEXEC_OPT_FLAG8 || kind == ADEEXEC_OPT_FLAG16;
}

void store_flag(void *target, const LanguageOptionDesc &d, bool on)
{
    // For flag kinds, width is a bit mask. Only those bits are set or cleared, and the rest of the
    // field is kept. The default branch serves FLAG16, since callers pass only flag kinds.
    switch (d.kind) {
        case ADEEXEC_OPT_FLAG32: {
            uint32_t w = get_at<uint32_t>(target, d.offset);
            put_at<uint32_t>(target, d.offset, on ? (w | d.width) : (w & ~d.width));
            break;
        }
        case ADEEXEC_OPT_FLAG8: {
            uint8_t w = get_at<uint8_t>(target, d.offset);
            const auto bits = static_cast<uint8_t>(d.width);
            put_at<uint8_t>(target, d.offset, static_cast<uint8_t>(on ? (w | bits) : (w & ~bits)));
            break;
        }
        default: {
            uint16_t w = get_at<uint16_t>(target, d.offset);
            const auto bits = static_cast<uint16_t>(d.width);
            put_at<uint16_t>(target, d.offset,
                             static_cast<uint16_t>(on ? (w | bits) : (w & ~bits)));
            break;
        }
    }
}

bool read_flag(const void *target, const LanguageOptionDesc &d)
{
    switch (d.kind) {
        // A flag reads as set when any bit of its mask is set.
        case ADEEXEC_OPT_FLAG32: return (get_at<uint32_t>(target, d.offset) & d.width) != 0;
        case ADEEXEC_OPT_FLAG8: return (get_at<uint8_t>(target, d.offset) & d.width) != 0;
        default: return (get_at<uint16_t>(target, d.offset) & d.width) != 0;
    }
}

void store_text(void *target, const LanguageOptionDesc &d, const char *text)
{
    // The pointer itself is stored, not a copy, so the text must stay alive as long as the block
    // holds it.
    put_at<const char *>(target, d.offset, text);
}

const char *read_text(const void *target, const LanguageOptionDesc &d)
{
    return get_at<const char *>(target, d.offset);
}

// The second part of a name; read only for compound options.
const char *member_of(const char *name) { return name + std::strlen(name) + 1; }

// Bits in both alt and excl mark a compound as open. Bits in alt alone mark that the compound's
// own text is set.
uint64_t compound_bits(const LanguageOptionDesc &d) { return d.alt_bits & d.excl_bits; }
uint64_t compound_own(const LanguageOptionDesc &d) { return d.alt_bits & ~d.excl_bits; }

// The closing entry of the compound opened at open, or the table's end.
const LanguageOptionDesc *closing_of(const LanguageOptionDesc *open)
{
    // Looks for the END entry with the same name. If there is none, the terminator is returned,
    // and callers must test at_end.
    const LanguageOptionDesc *p = open + 1;
    while (!at_end(*p) && !(p->kind == ADEEXEC_OPT_COMPOUND_END && same_name(p->name, open->name)))
        ++p;
    return p;
}

// ---- setting ----

int32_t set_text_with_table(void *target, const LanguageOptionDesc &d,
                            const LanguageOptionValue *values, AltWord &word, const char *text)
{
    // The value table ends at an empty name. The text is matched to the value names
    // case-insensitively.
    for (const LanguageOptionValue *v = values; v->name[0] != '\0'; ++v) {
        if (!same_name(v->name, text)) continue;
        // A value with its own alternative bits needs a word that holds none of its excl bits;
        // otherwise the next value of the same name is tried. Its bits are added before the store
        // and stay even if the store is refused.
        if (v->alt_bits != 0) {
            if (word.at == nullptr || (word.get() & v->excl_bits) != 0) continue;
            word.add(v->alt_bits);
        }
        switch (d.kind) {
            case ADEEXEC_OPT_TEXT:
            case ADEEXEC_OPT_OBSCURED:
            case ADEEXEC_OPT_ACCEPT_TEXT:
                // Text kinds store the value's value field as a text pointer.
                store_text(target, d, reinterpret_cast<const char *>(v->value));
                return ADEEXEC_OPT_OK;
            case ADEEXEC_OPT_INT: return store_int(target, d, v->value);
            case ADEEXEC_OPT_ACCEPT_INT: return ADEEXEC_OPT_OK;
            default:
                if (is_flag(d.kind)) {
                    // A flag is turned on when the low byte of the value is nonzero.
                    store_flag(target, d, (v->value & 0xFF) != 0);
                    return ADEEXEC_OPT_OK;
                }
                return ADEEXEC_OPT_WRONG_FORM;
        }
    }
    // A text matching no value is refused.
    return ADEEXEC_OPT_REFUSED;
}

bool holds_mask_byte(const char *text)
{
    // A text that already holds the mask byte is refused: the XOR would turn that byte into a NUL
    // and cut the stored text short.
    for (const char *p = text; *p != '\0'; ++p)
        if (static_cast<unsigned char>(*p) == ADEEXEC_OPT_OBSCURE_MASK) return true;
    return false;
}

void mask_in_place(char *text)
{
    // XORs each byte in the caller's buffer; doing it a second time restores the text.
    for (char *p = text; *p != '\0'; ++p)
        *p = static_cast<char>(static_cast<unsigned char>(*p) ^ ADEEXEC_OPT_OBSCURE_MASK);
}

int32_t set_from_text(void *target, const LanguageOptionDesc &d, const void *const *tables,
                      AltWord &word, char *value)
{
    // For ranged kinds the table slot holds a range, so it is never searched as a list of values.
    const LanguageOptionValue *values =
        d.kind == ADEEXEC_OPT_RANGED || d.kind == ADEEXEC_OPT_RANGED_NONNEG
            ? nullptr
            : value_table(tables, d);
    if (values != nullptr) return set_text_with_table(target, d, values, word, value);
    switch (d.kind) {
        case ADEEXEC_OPT_TEXT: store_text(target, d, value); return ADEEXEC_OPT_OK;
        // The caller's buffer is masked in place, and its pointer is stored.
        case ADEEXEC_OPT_OBSCURED:
            if (holds_mask_byte(value)) return ADEEXEC_OPT_REFUSED;
            mask_in_place(value);
            store_text(target, d, value);
            return ADEEXEC_OPT_OK;
        // Obsolete text options are accepted, and nothing is stored.
        case ADEEXEC_OPT_ACCEPT_TEXT: return ADEEXEC_OPT_OK;
        case ADEEXEC_OPT_ALTWORD:
        case ADEEXEC_OPT_COMPOUND:
        case ADEEXEC_OPT_COMPOUND_END: return ADEEXEC_OPT_MALFORMED;
        // Integer and flag kinds do not take a text unless they have a value table.
        case ADEEXEC_OPT_INT:
        case ADEEXEC_OPT_FLAG32:
        case ADEEXEC_OPT_FLAG8:
        case ADEEXEC_OPT_FLAG16:
        case ADEEXEC_OPT_RANGED:
        case ADEEXEC_OPT_RANGED_NONNEG:
        case ADEEXEC_OPT_ACCEPT_INT: return ADEEXEC_OPT_WRONG_FORM;
        default: return ADEEXEC_OPT_MALFORMED;
    }
}

// A range violation: reported as a warning with the option's name and the
// bound, and refused.
int32_t out_of_range(AdfControlBlock *cb, bool below, const LanguageOptionDesc &d, int64_t bound)
{
    // The name is copied to a zeroed buffer one byte longer, so the message gets a NUL-terminated
    // name. Below the minimum selects the first error code, and above the maximum selects the
    // second. The bound is passed by address as 8 bytes.
    char name[ADEEXEC_OPT_NAME_SIZE + 1] = {};
    std::memcpy(name, d.name, ADEEXEC_OPT_NAME_SIZE);
    (void)aduErrorFcn(cb, below ? 0x20606 : 0x20607, kUnit, __LINE__, 4, 0, name, 8, &bound);
    return ADEEXEC_OPT_REFUSED;
}

int32_t set_ranged(AdfControlBlock *cb, void *target, const LanguageOptionDesc &d,
                   const void *const *tables, bool negative, uint64_t value)
{
    const LanguageOptionRange *r = range_of(tables, d);
    // A ranged option without a range cannot be set.
    if (r == nullptr) return ADEEXEC_OPT_WRONG_FORM;
    if (d.kind == ADEEXEC_OPT_RANGED_NONNEG) {
        // Bounds of non-negative values are read without sign: all ones is
        // no upper bound.
        if (negative && value != 0) return out_of_range(cb, true, d, r->minimum);
        // A maximum of -1 becomes all ones, so every value passes that test. With minimum 1 and
        // maximum -1, 0 is refused and 5000 is stored.
        if (value < static_cast<uint64_t>(r->minimum)) return out_of_range(cb, true, d, r->minimum);
        if (value > static_cast<uint64_t>(r->maximum))
            return out_of_range(cb, false, d, r->maximum);
        // The stored value must still fit the field.
        return store_int(target, d, static_cast<int64_t>(value));
    }
    // Signed bounds, compared with the value as a number.
    if (negative && value != 0) {
        // A magnitude above 2^63 is lower than any int64 minimum. Exactly 2^63 becomes INT64_MIN.
        if (value > uint64_t{1} << 63) return out_of_range(cb, true, d, r->minimum);
        // Negates in unsigned arithmetic and then converts: a magnitude of 5 gives -5. A negative
        // zero goes to the non-negative path below.
        const int64_t v = static_cast<int64_t>(0 - value);
        if (v < r->minimum) return out_of_range(cb, true, d, r->minimum);
        if (v > r->maximum) return out_of_range(cb, false, d, r->maximum);
        return store_int(target, d, v);
    }
    // A positive value is above any minimum of zero or less, so only a positive minimum needs
    // comparing.
    if (r->minimum > 0 && value < static_cast<uint64_t>(r->minimum))
        return out_of_range(cb, true, d, r->minimum);
    // A negative maximum lies below every non-negative value, so a range of -10 to -1 refuses 0.
    if (r->maximum < 0 || value > static_cast<uint64_t>(r->maximum))
        return out_of_range(cb, false, d, r->maximum);
    return store_int(target, d, static_cast<int64_t>(value));
}

// An 8-byte integer option with a value table holds one of the table's
// values (the ADF routine addresses): nothing else is stored.
bool in_value_table(const LanguageOptionDesc &d, const void *const *tables, int64_t v)
{
    const LanguageOptionValue *values = value_table(tables, d);
    // Without a value table, or for widths other than 8, any value is allowed.
    if (values == nullptr || d.width != 8) return true;
    for (const LanguageOptionValue *e = values; e->name[0] != '\0'; ++e)
        if (e->value == v) return true;
    return false;
}

int32_t set_integer(AdfControlBlock *cb, void *target, const LanguageOptionDesc &d,
                    const void *const *tables, bool negative, uint64_t value)
{
    switch (d.kind) {
        case ADEEXEC_OPT_INT: {
            // v is computed before the magnitude check, but it is used only after that check.
            const int64_t v =
                negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
            if (negative && value > uint64_t{1} << 63) return ADEEXEC_OPT_REFUSED;
            if (!in_value_table(d, tables, v)) return ADEEXEC_OPT_REFUSED;
            return store_int(target, d, v);
        }
        case ADEEXEC_OPT_RANGED: return set_ranged(cb, target, d, tables, negative, value);
        case ADEEXEC_OPT_RANGED_NONNEG:
            // A negative value for a non-negative option is refused at once and reported against
            // the minimum.
            if (negative && value != 0) {
                const LanguageOptionRange *r = range_of(tables, d);
                if (r == nullptr) return ADEEXEC_OPT_WRONG_FORM;
                return out_of_range(cb, true, d, r->minimum);
            }
            return set_ranged(cb, target, d, tables, false, value);
        // Obsolete integer options are accepted, and nothing is stored.
        case ADEEXEC_OPT_ACCEPT_INT: return ADEEXEC_OPT_OK;
        case ADEEXEC_OPT_ALTWORD:
        case ADEEXEC_OPT_COMPOUND:
        case ADEEXEC_OPT_COMPOUND_END: return ADEEXEC_OPT_MALFORMED;
        default:
            // Relies on the kind order: kinds numbered above ACCEPT_INT are unknown. The remaining
            // kinds, flags and text, take no integer.
            return d.kind > ADEEXEC_OPT_ACCEPT_INT ? ADEEXEC_OPT_MALFORMED : ADEEXEC_OPT_WRONG_FORM;
    }
}

// ---- reading ----

struct Found {
    // desc is null when nothing matches. word is the alternative word seen before the entry, or
    // null if there is none.
    const LanguageOptionDesc *desc = nullptr;
    const unsigned char *word = nullptr;
};

uint64_t word_of(const unsigned char *at) { return at != nullptr ? get_at<uint64_t>(at, 0) : 0; }

// The readable entry of name, without changing the alternative word; a
// compound with a member name is entered.
Found find_readable(const void *block, const LanguageOptionDesc *table, const char *name)
{
    Found f;
    const unsigned char *word = nullptr;
    const char *want = name;
    bool member = false;
    for (const LanguageOptionDesc *d = table; !at_end(*d); ++d) {
        // An ALTWORD entry can itself be found by name; the getters then answer malformed.
        if (d->kind == ADEEXEC_OPT_ALTWORD) {
            word = static_cast<const unsigned char *>(block) + d->offset;
            if (same_name(d->name, want)) return Found{d, word};
            continue;
        }
        if (!same_name(d->name, want)) continue;
        // A compound is entered only once. The name's second part is then looked for among the
        // following entries, and if none has it, the result is not found.
        if (d->kind == ADEEXEC_OPT_COMPOUND && !member && *member_of(name) != '\0') {
            want = member_of(name);
            member = true;
            continue;
        }
        // An excluded alternative is passed over, so a later entry of the same name can match.
        if (d->alt_bits != 0 && d->kind != ADEEXEC_OPT_COMPOUND &&
            d->kind != ADEEXEC_OPT_COMPOUND_END && (word_of(word) & d->excl_bits) != 0)
            continue;
        return Found{d, word};
    }
    return f;
}

const LanguageControlEntry *language_of(const void *instance)
{
    // The language number is the byte at offset 9 of the instance. A number beyond the control
    // table gives no entry.
    const uint8_t language = get_at<uint8_t>(instance, 9);
    return language < ADF_LANGUAGE_COUNT ? &adf_udf_control[language] : nullptr;
}

const LanguageOptionDesc *options_of(const void *instance)
{
    const LanguageControlEntry *e = instance != nullptr ? language_of(instance) : nullptr;
    return e != nullptr ? e->options : nullptr;
}

// ---- the shared tables ----

constexpr LanguageOptionDesc flag_opt(const char *name, uint32_t bits)
{
    // The name is copied up to its NUL. Value table 0 is the false/true table, and width holds the
    // bit in fi_flags. alt_bits stays 0, so the option is always usable.
    LanguageOptionDesc d{};
    for (size_t k = 0; name[k] != '\0'; ++k) d.name[k] = name[k];
    d.kind = ADEEXEC_OPT_FLAG32;
    d.offset = offsetof(FunctionInstanceDescriptor, fi_flags);
    d.value_table = 0;
    d.width = bits;
    return d;
}

constexpr LanguageOptionDesc int_opt(const char *name, size_t offset, uint32_t width, int16_t table)
{
    LanguageOptionDesc d{};
    for (size_t k = 0; name[k] != '\0'; ++k) d.name[k] = name[k];
    d.kind = ADEEXEC_OPT_INT;
    d.offset = static_cast<uint16_t>(offset);
    // A table index of -1 lets any integer that fits be stored.
    d.value_table = table;
    d.width = width;
    return d;
}

constexpr LanguageOptionDesc op_flag_opt(const char *name, uint32_t bits)
{
    LanguageOptionDesc d = flag_opt(name, bits);
    // The same flag form, but set in OperationEntry's op_flags instead.
    d.offset = offsetof(OperationEntry, op_flags);
    return d;
}

constexpr LanguageOptionDesc end_opt()
{
    LanguageOptionDesc d{};
    // Only alt_bits marks the terminator. The index -1 keeps any value-table lookup away.
    d.alt_bits = ADEEXEC_OPT_END;
    d.value_table = -1;
    return d;
}

// Index 1 of dft_value_tables, used by "optype".
const LanguageOptionValue kKinds[] = {
    {"OPERATOR", 2, 0, 0}, {"AGGREGATE", 3, 0, 0}, {"NORMAL", 4, 0, 0}, {"", 0, 0, 0}};

// Index 2, the names "lenspec" accepts; each name sets the number beside it.
const LanguageOptionValue kLengthCodes[] = {
    {"ADI_ROW_RESULT", 0, 0, 0},
    {"ADI_O1", 1, 0, 0},
    {"ADI_O2", 2, 0, 0},
    {"ADI_LONGER", 3, 0, 0},
    {"ADI_SHORTER", 4, 0, 0},
    {"ADI_DIFFERENCE", 5, 0, 0},
    {"ADI_CSUM", 6, 0, 0},
    {"ADI_FIXED", 7, 0, 0},
    {"ADI_PRINT", 8, 0, 0},
    {"ADI_O1CT", 9, 0, 0},
    {"ADI_O1TC", 10, 0, 0},
    {"ADI_CHAREXTRACT", 11, 0, 0},
    {"ADI_TSUM", 12, 0, 0},
    {"ADI_ADD1", 13, 0, 0},
    {"ADI_SUB1", 14, 0, 0},
    {"ADI_TPRINT", 15, 0, 0},
    {"ADI_4ORLONGER", 16, 0, 0},
    {"ADI_TRANSLIT", 17, 0, 0},
    {"ADI_RESLEN", 18, 0, 0},
    {"ADI_SUMT", 19, 0, 0},
    {"ADI_P2D2", 20, 0, 0},
    {"ADI_2XP2", 21, 0, 0},
    {"ADI_2XM2", 22, 0, 0},
    {"ADI_CTSUM", 23, 0, 0},
    {"ADI_SUMV", 24, 0, 0},
    {"ADI_RSLNO1CT", 25, 0, 0},
    {"ADI_DECADD", 26, 0, 0},
    {"ADI_DECMUL", 27, 0, 0},
    {"ADI_DECIMUL", 28, 0, 0},
    {"ADI_IDECMUL", 29, 0, 0},
    {"ADI_DECDIV", 30, 0, 0},
    {"ADI_DECIDIV", 31, 0, 0},
    {"ADI_IDECDIV", 32, 0, 0},
    {"ADI_DECAVG", 33, 0, 0},
    {"ADI_DECSUM", 34, 0, 0},
    {"ADI_DECINT", 35, 0, 0},
    {"ADI_DECFUNC", 36, 0, 0},
    {"ADI_DECBLEND", 37, 0, 0},
    {"ADI_BIT2CHAR", 38, 0, 0},
    {"ADI_CHAR2BIT", 39, 0, 0},
    {"ADI_COUPON", 40, 0, 0},
    {"ADI_X2P2", 41, 0, 0},
    {"ADI_CTOU", 42, 0, 0},
    {"ADI_UTOC", 43, 0, 0},
    {"ADI_CTOVARU", 44, 0, 0},
    {"ADI_VARCTOU", 45, 0, 0},
    {"ADI_UTOVARC", 46, 0, 0},
    {"ADI_VARUTOC", 47, 0, 0},
    {"ADI_NPRINT", 48, 0, 0},
    {"ADI_NTPRINT", 49, 0, 0},
    {"ADI_CWTOVB", 50, 0, 0},
    {"ADI_DATE2DATE", 51, 0, 0},
    {"ADI_DECROUND", 52, 0, 0},
    {"ADI_DECCEILFL", 53, 0, 0},
    {"ADI_O1UNIDBL", 54, 0, 0},
    {"ADI_CASING", 55, 0, 0},
    {"ADI_TRANSLATE", 56, 0, 0},
    {"ADI_unused_57", 57, 0, 0},
    {"ADI_unused_58", 58, 0, 0},
    {"ADI_MINADD1", 59, 0, 0},
    {"ADI_O1UNORM", 60, 0, 0},
    {"ADI_PATCOMP", 61, 0, 0},
    {"ADI_PATCOMPU", 62, 0, 0},
    {"ADI_O1AES", 63, 0, 0},
    {"ADI_LONGER23RES", 64, 0, 0},
    {"ADI_RPT", 65, 0, 0},
    {"ADI_CAST", 66, 0, 0},
    {"ADI_DATEFMT", 67, 0, 0},
    {"ADI_INTMATH_FIXED", 68, 0, 0},
    {"ADI_VARUTOVARC", 69, 0, 0},
    {"ADI_VARCTOVARU", 70, 0, 0},
    {"ADI_CTOVARC", 71, 0, 0},
    {"ADI_VARCTOC", 72, 0, 0},
    {"ADI_VARCTOVARC", 73, 0, 0},
    {"ADI_PREC12_FIXED", 74, 0, 0},
    {"ADI_TOCHARFMT", 75, 0, 0},
    {"ADI_TODATEFMT", 76, 0, 0},
    {"ADI_NBR", 77, 0, 0},
    {"ADI_HILBERT", 78, 0, 0},
    {"ADI_MIN_O1_OLASTLEN", 79, 0, 0},
    {"ADI_MASK_COLUMN", 80, 0, 0},
    {"ADI_ENCRYPT_VC", 81, 0, 0},
    {"ADI_XHEX_LEN", 82, 0, 0},
    {"ADI_DBMSINFO", 83, 0, 0},
    {"ADI_O1KPVIABYTE", 84, 0, 0},
    {"ADI_AES_ENCRYPT_IV", 85, 0, 0},
    {"ADI_AES_ENCRYPT_BINARY_IV", 86, 0, 0},
    {"ADI_O1META", 87, 0, 0},
    {"ADI_PRINTMETA", 88, 0, 0},
    {"ADI_METARES", 89, 0, 0},
    {"ADI_LISTAGG", 90, 0, 0},
    {"ADI_LEN_INDIRECT", 998, 0, 0},
    {"ADI_LEN_EXTERN", 999, 0, 0},
    {"ADI_LEN_EXTERN_COUNTVEC", 1000, 0, 0},
    {"ADI_UTOVARC_EXT", 1001, 0, 0},
    {"ADI_VARUTOVARC_EXT", 1002, 0, 0},
    {"ADI_UTOC_EXT", 1003, 0, 0},
    {"ADI_VARUTOC_EXT", 1004, 0, 0},
    {"", 0, 0, 0},
};

// Index 3, the names "nullskip" accepts.
const LanguageOptionValue kNullRules[] = {{"ignore", -2000, 0, 0},
                                          {"set_skip", -2001, 0, 0},
                                          {"skip", -2002, 0, 0},
                                          {"clear", -2005, 0, 0},
                                          {"", 0, 0, 0}};

// Index 4, the names "use" accepts.
const LanguageOptionValue kUses[] = {{"PREFIX", 1, 0, 0}, {"INFIX", 3, 0, 0}, {"", 0, 0, 0}};

// The generic value tables of the instance and operation options; entry 0
// is set at start-up.
const void *dft_value_tables[6] = {
    adf_udf_dft_data_falsetrueB, kKinds, kLengthCodes, kNullRules, kUses, nullptr};

// Types in the instance: 1 + arguments + result columns (the column count
// is rl_prec under ADI_ROW_RESULT).
int32_t positions(const void *instance)
{
    // The counts are read by offset, so a bare instance pointer will do. Negative counts add
    // nothing: 2 arguments, ADI_ROW_RESULT and rl_prec 3 give 6.
    const int32_t args =
        get_at<int16_t>(instance, offsetof(FunctionInstanceDescriptor, fi_numargs));
    const int32_t code =
        get_at<int32_t>(instance, offsetof(FunctionInstanceDescriptor, fi_lenspec.fid_rltype));
    const int32_t columns =
        code == ADI_ROW_RESULT
            ? get_at<int16_t>(instance, offsetof(FunctionInstanceDescriptor, fi_lenspec.rl_prec))
            : 0;
    return 1 + (args > 0 ? args : 0) + (columns > 0 ? columns : 0);
}

// An instance option may not change the instance's layout: "lenspec" and
// "prec" would otherwise move the option block and the extra bytes, or
// claim result columns the instance has no room for. Such a setting is
// undone and refused.
template <typename Set> int32_t on_head(void *instance, Set set)
{
    // Only the header before the type arrays is saved and restored.
    unsigned char head[ADEEXEC_FI_TYPES_OFF];
    std::memcpy(head, instance, sizeof head);
    const int32_t before = positions(instance);
    const int32_t rc = set();
    // Only a successful setting is checked. One that changes the slot count is undone by restoring
    // the whole saved header.
    if (rc == ADEEXEC_OPT_OK && positions(instance) != before) {
        std::memcpy(instance, head, sizeof head);
        return ADEEXEC_OPT_REFUSED;
    }
    return rc;
}

}  // namespace

extern "C" {

// Integer false and true, for flags and integers set by name.
LanguageOptionValue adf_udf_dft_data_falsetrueB[3] = {
    {"false", 0, 0, 0}, {"true", 1, 0, 0}, {"", 0, 0, 0}};
// Text false and true; their values are filled in at start-up.
LanguageOptionValue adf_udf_dft_data_falsetrueS[3] = {
    {"false", 0, 0, 0}, {"true", 0, 0, 0}, {"", 0, 0, 0}};

// The instance's own options: flags in fi_flags, plus integers in the length spec, the workspace
// length and npreinst. "lenspec" takes length-code names, and "nullskip" takes null-rule names.
const LanguageOptionDesc fi_dfn_data[] = {
    flag_opt("varfi", 0x1),
    flag_opt("priority", 0x8),
    flag_opt("rowfi", 0x20),
    flag_opt("injextive", 0x40),
    flag_opt("res1starg", 0x200),
    flag_opt("res2ndarg", 0x400),
    flag_opt("compat_idt", 0x800),
    flag_opt("ifnull", 0x8000),
    flag_opt("par1match", 0x10000),
    flag_opt("par2match", 0x20000),
    flag_opt("commutative", 0x40000),
    flag_opt("coercion", 0x80000),
    flag_opt("badtypecomb", 0x200000),
    int_opt("lenspec", offsetof(FunctionInstanceDescriptor, fi_lenspec.fid_rltype), 4, 2),
    int_opt("fixed", offsetof(FunctionInstanceDescriptor, fi_lenspec.fid_rlength), 4, -1),
    int_opt("prec", offsetof(FunctionInstanceDescriptor, fi_lenspec.rl_prec), 2, -1),
    int_opt("aggws", offsetof(FunctionInstanceDescriptor, fi_wslength), 4, -1),
    int_opt("nullskip", offsetof(FunctionInstanceDescriptor, fi_npreinst), 2, 3),
    end_opt(),
};

// The operation's options. Two pairs of names share the bits 0x2 and 0x80, so either name of a
// pair sets the same bit.
const LanguageOptionDesc op_dfn_data[] = {
    int_opt("use", offsetof(OperationEntry, op_use), 1, 4),
    int_opt("optype", offsetof(OperationEntry, op_type), 1, 1),
    op_flag_opt("kpexec", 0x2),
    op_flag_opt("orvexec", 0x80),
    op_flag_opt("zelkexec", 0x2),
    op_flag_opt("orvaneexec", 0x80),
    op_flag_opt("chain_fn", 0x100),
    end_opt(),
};

// Called at start-up: the text false/true values are their own names.
void adeexec_udf_opt_boot(void)
{
    // Each false/true value becomes the address of its own name, so a text option set by either
    // name stores "false" or "true".
    for (LanguageOptionValue &v : adf_udf_dft_data_falsetrueS)
        if (v.name[0] != '\0') v.value = reinterpret_cast<int64_t>(v.name);
    dft_value_tables[0] = adf_udf_dft_data_falsetrueB;
}

// Counts the slots the same way as positions. The block starts right after the type arrays of the
// n slots, and the result is writable even for a const instance.
void *adeexec_udf_optblock(const void *instance)
{
    const int32_t args =
        get_at<int16_t>(instance, offsetof(FunctionInstanceDescriptor, fi_numargs));
    const int32_t code =
        get_at<int32_t>(instance, offsetof(FunctionInstanceDescriptor, fi_lenspec.fid_rltype));
    const int32_t columns =
        code == ADI_ROW_RESULT
            ? get_at<int16_t>(instance, offsetof(FunctionInstanceDescriptor, fi_lenspec.rl_prec))
            : 0;
    const int32_t n = 1 + (args > 0 ? args : 0) + (columns > 0 ? columns : 0);
    return const_cast<char *>(static_cast<const char *>(instance)) + ADEEXEC_FI_HEAD(n);
}

int32_t adeexec_udf_gen_setopt_str(AdfControlBlock *, void *target, const LanguageOptionDesc *table,
                                   const void *const *value_tables, const char *name, char *value)
{
    // A missing table is told apart from a missing option.
    if (table == nullptr) return ADEEXEC_OPT_NO_TABLE;
    if (target == nullptr || name == nullptr || value == nullptr) return ADEEXEC_OPT_NO_OPTION;
    AltWord word;
    const char *want = name;
    const LanguageOptionDesc *compound = nullptr;  // entered with a member name
    for (const LanguageOptionDesc *d = table; !at_end(*d); ++d) {
        if (d->kind == ADEEXEC_OPT_ALTWORD) {
            // Later entries check their alternatives against this word. Naming the ALTWORD entry
            // itself is malformed.
            word.at = static_cast<unsigned char *>(target) + d->offset;
            if (same_name(d->name, want)) return ADEEXEC_OPT_MALFORMED;
            continue;
        }
        // Reaching the entered compound's END without finding the member closes the compound again
        // and reports no such option.
        if (compound != nullptr && d->kind == ADEEXEC_OPT_COMPOUND_END &&
            same_name(d->name, compound->name)) {
            word.remove(compound_bits(*d));
            return ADEEXEC_OPT_NO_OPTION;
        }
        if (!same_name(d->name, want)) continue;
        // A compound named alone with "(" is opened. With ")" it is skipped, so that its END
        // entry, which has the same name, closes it. Any other value becomes its own text and
        // marks its own bits. A two-part name "comp\0member" opens it and then looks for the
        // member.
        if (d->kind == ADEEXEC_OPT_COMPOUND && compound == nullptr) {
            const bool two_part = *member_of(name) != '\0';
            if (!two_part && std::strcmp(value, ")") == 0) continue;
            if (two_part || std::strcmp(value, "(") == 0) {
                // A compound whose own text is set cannot also be opened.
                if ((word.get() & compound_own(*d)) != 0) return ADEEXEC_OPT_REFUSED;
                word.add(compound_bits(*d));
                if (!two_part) return ADEEXEC_OPT_OK;
                compound = d;
                want = member_of(name);
                continue;
            }
            word.add(compound_own(*d));
            store_text(target, *d, value);
            return ADEEXEC_OPT_OK;
        }
        if (d->kind == ADEEXEC_OPT_COMPOUND_END) {
            word.remove(compound_bits(*d));
            return ADEEXEC_OPT_OK;
        }
        // An excluded entry lets a later entry of the same name be tried. An alternative with no
        // word yet is skipped when there are value tables, and is otherwise set without marking
        // bits. A usable entry marks its bits first, and they stay even if the setting then fails.
        const Avail a = availability(*d, word);
        if (a == Avail::excluded) continue;
        if (a == Avail::no_word && value_tables != nullptr) continue;
        if (a == Avail::yes) word.add(d->alt_bits);
        return set_from_text(target, *d, value_tables, word, value);
    }
    return ADEEXEC_OPT_NO_OPTION;
}

// Walks the table as the text setter does, but without compound members: the first usable entry of
// the name gets the integer.
int32_t adeexec_udf_gen_setopt_int(AdfControlBlock *cb, void *target,
                                   const LanguageOptionDesc *table, const void *const *value_tables,
                                   const char *name, uint8_t negative, uint64_t value)
{
    if (table == nullptr) return ADEEXEC_OPT_NO_TABLE;
    if (target == nullptr || name == nullptr) return ADEEXEC_OPT_NO_OPTION;
    AltWord word;
    for (const LanguageOptionDesc *d = table; !at_end(*d); ++d) {
        if (d->kind == ADEEXEC_OPT_ALTWORD) {
            word.at = static_cast<unsigned char *>(target) + d->offset;
            if (same_name(d->name, name)) return ADEEXEC_OPT_MALFORMED;
            continue;
        }
        if (!same_name(d->name, name)) continue;
        const Avail a = availability(*d, word);
        if (a == Avail::yes) return set_integer(cb, target, *d, value_tables, negative != 0, value);
        // With value tables, an unusable entry is passed over in favour of a later one of the same
        // name.
        if (value_tables != nullptr) continue;
        // On behalf of a value-table entry the alternative is not checked,
        // but only plain and non-negative ranged integers are set.
        switch (d->kind) {
            case ADEEXEC_OPT_INT:
            case ADEEXEC_OPT_RANGED_NONNEG:
            case ADEEXEC_OPT_ACCEPT_INT:
                return set_integer(cb, target, *d, value_tables, negative != 0, value);
            case ADEEXEC_OPT_ALTWORD:
            case ADEEXEC_OPT_COMPOUND:
            case ADEEXEC_OPT_COMPOUND_END: return ADEEXEC_OPT_MALFORMED;
            default: return ADEEXEC_OPT_WRONG_FORM;
        }
    }
    return ADEEXEC_OPT_NO_OPTION;
}

// Only flag entries can be switched. An unusable entry is passed over, and a flag marks its
// alternative bits before it is stored.
int32_t adeexec_udf_gen_setopt_set(AdfControlBlock *, void *target, const LanguageOptionDesc *table,
                                   const char *name, uint8_t on)
{
    if (table == nullptr) return ADEEXEC_OPT_NO_TABLE;
    if (target == nullptr || name == nullptr) return ADEEXEC_OPT_NO_OPTION;
    AltWord word;
    for (const LanguageOptionDesc *d = table; !at_end(*d); ++d) {
        if (d->kind == ADEEXEC_OPT_ALTWORD) {
            word.at = static_cast<unsigned char *>(target) + d->offset;
            if (same_name(d->name, name)) return ADEEXEC_OPT_MALFORMED;
            continue;
        }
        if (!same_name(d->name, name)) continue;
        if (availability(*d, word) != Avail::yes) continue;
        if (is_flag(d->kind)) {
            word.add(d->alt_bits);
            store_flag(target, *d, on != 0);
            return ADEEXEC_OPT_OK;
        }
        // Relies on the kinds ALTWORD through COMPOUND_END being numbered in a row.
        if (d->kind >= ADEEXEC_OPT_ALTWORD && d->kind <= ADEEXEC_OPT_COMPOUND_END)
            return ADEEXEC_OPT_MALFORMED;
        return d->kind > ADEEXEC_OPT_ACCEPT_INT ? ADEEXEC_OPT_MALFORMED : ADEEXEC_OPT_WRONG_FORM;
    }
    return ADEEXEC_OPT_NO_OPTION;
}

// The instance's language options first; an option they lack is looked
// for among the instance's own and then the operation's.
int32_t adeexec_udf_setopt_str(AdfControlBlock *cb, OperationEntry *op, void *instance,
                               const char *name, char *value)
{
    if (instance == nullptr) return ADEEXEC_OPT_NO_OPTION;
    const LanguageControlEntry *e = language_of(instance);
    // Without a language table, the text setter stops with NO_TABLE. The integer and flag setters
    // instead go on to the shared tables.
    if (e == nullptr || e->options == nullptr) return ADEEXEC_OPT_NO_TABLE;
    int32_t rc = adeexec_udf_gen_setopt_str(cb, adeexec_udf_optblock(instance), e->options,
                                            e->value_tables, name, value);
    // Only an option the language lacks falls through, and only when an operation is given.
    if (rc != ADEEXEC_OPT_NO_OPTION || op == nullptr) return rc;
    // Instance options are written into the instance itself, using the shared value tables, and
    // are undone if they change its layout.
    rc = on_head(instance, [&] {
        return adeexec_udf_gen_setopt_str(cb, instance, fi_dfn_data, dft_value_tables, name, value);
    });
    if (rc != ADEEXEC_OPT_NO_OPTION) return rc;
    return adeexec_udf_gen_setopt_str(cb, op, op_dfn_data, dft_value_tables, name, value);
}

int32_t adeexec_udf_setopt_int(AdfControlBlock *cb, OperationEntry *op, void *instance,
                               const char *name, uint8_t negative, uint64_t value)
{
    if (instance == nullptr) return ADEEXEC_OPT_NO_OPTION;
    const LanguageControlEntry *e = language_of(instance);
    int32_t rc = e != nullptr && e->options != nullptr
                     ? adeexec_udf_gen_setopt_int(cb, adeexec_udf_optblock(instance), e->options,
                                                  e->value_tables, name, negative, value)
                     : ADEEXEC_OPT_NO_TABLE;
    // A missing language table counts as a missing option here.
    if ((rc != ADEEXEC_OPT_NO_OPTION && rc != ADEEXEC_OPT_NO_TABLE) || op == nullptr) return rc;
    rc = on_head(instance, [&] {
        return adeexec_udf_gen_setopt_int(cb, instance, fi_dfn_data, dft_value_tables, name,
                                          negative, value);
    });
    if (rc != ADEEXEC_OPT_NO_OPTION) return rc;
    return adeexec_udf_gen_setopt_int(cb, op, op_dfn_data, dft_value_tables, name, negative, value);
}

int32_t adeexec_udf_setopt_set(AdfControlBlock *cb, OperationEntry *op, void *instance,
                               const char *name, uint8_t on)
{
    if (instance == nullptr) return ADEEXEC_OPT_NO_OPTION;
    const LanguageControlEntry *e = language_of(instance);
    int32_t rc =
        e != nullptr && e->options != nullptr
            ? adeexec_udf_gen_setopt_set(cb, adeexec_udf_optblock(instance), e->options, name, on)
            : ADEEXEC_OPT_NO_TABLE;
    if ((rc != ADEEXEC_OPT_NO_OPTION && rc != ADEEXEC_OPT_NO_TABLE) || op == nullptr) return rc;
    rc = on_head(instance,
                 [&] { return adeexec_udf_gen_setopt_set(cb, instance, fi_dfn_data, name, on); });
    if (rc != ADEEXEC_OPT_NO_OPTION) return rc;
    return adeexec_udf_gen_setopt_set(cb, op, op_dfn_data, name, on);
}

int32_t adeexec_udf_getopt_str(const void *instance, const char *name, const char **text)
{
    // The output is cleared first, so every failure leaves a null text.
    if (text != nullptr) *text = nullptr;
    const LanguageOptionDesc *table = options_of(instance);
    if (table == nullptr) return ADEEXEC_OPT_NO_TABLE;
    if (name == nullptr || text == nullptr) return ADEEXEC_OPT_NO_OPTION;
    const void *block = adeexec_udf_optblock(instance);
    const Found f = find_readable(block, table, name);
    if (f.desc == nullptr) return ADEEXEC_OPT_NO_OPTION;
    switch (f.desc->kind) {
        case ADEEXEC_OPT_TEXT: *text = read_text(block, *f.desc); return ADEEXEC_OPT_OK;
        // An obscured text is never handed out; only a mask is returned.
        case ADEEXEC_OPT_OBSCURED: *text = "****"; return ADEEXEC_OPT_OK;
        case ADEEXEC_OPT_ACCEPT_TEXT: return ADEEXEC_OPT_OK;
        case ADEEXEC_OPT_COMPOUND:
            // A compound gives its own text only when its own bits are set. An opened compound
            // reads as OK with no text.
            if ((word_of(f.word) & compound_own(*f.desc)) != 0) *text = read_text(block, *f.desc);
            return ADEEXEC_OPT_OK;
        case ADEEXEC_OPT_ALTWORD:
        case ADEEXEC_OPT_COMPOUND_END: return ADEEXEC_OPT_MALFORMED;
        default: return ADEEXEC_OPT_WRONG_FORM;
    }
}

int32_t adeexec_udf_getopt_int(const void *instance, const char *name, uint64_t *value)
{
    // Cleared first. Integers come back zero-extended from their field width.
    if (value != nullptr) *value = 0;
    const LanguageOptionDesc *table = options_of(instance);
    if (table == nullptr) return ADEEXEC_OPT_NO_TABLE;
    if (name == nullptr || value == nullptr) return ADEEXEC_OPT_NO_OPTION;
    const void *block = adeexec_udf_optblock(instance);
    const Found f = find_readable(block, table, name);
    if (f.desc == nullptr) return ADEEXEC_OPT_NO_OPTION;
    switch (f.desc->kind) {
        case ADEEXEC_OPT_INT:
        case ADEEXEC_OPT_RANGED:
        case ADEEXEC_OPT_RANGED_NONNEG:
            return read_int(block, *f.desc, value) ? ADEEXEC_OPT_OK : ADEEXEC_OPT_WRONG_FORM;
        case ADEEXEC_OPT_ACCEPT_INT: return ADEEXEC_OPT_OK;
        case ADEEXEC_OPT_ALTWORD:
        case ADEEXEC_OPT_COMPOUND_END: return ADEEXEC_OPT_MALFORMED;
        default: return ADEEXEC_OPT_WRONG_FORM;
    }
}

int32_t adeexec_udf_getopt_bit(const void *instance, const char *name, uint8_t *bit)
{
    if (bit != nullptr) *bit = 0;
    const LanguageOptionDesc *table = options_of(instance);
    if (table == nullptr) return ADEEXEC_OPT_NO_TABLE;
    if (name == nullptr || bit == nullptr) return ADEEXEC_OPT_NO_OPTION;
    const void *block = adeexec_udf_optblock(instance);
    const Found f = find_readable(block, table, name);
    if (f.desc == nullptr) return ADEEXEC_OPT_NO_OPTION;
    // Flags give 1 when any bit of their mask is set; other readable kinds are the wrong form.
    if (is_flag(f.desc->kind)) {
        *bit = read_flag(block, *f.desc) ? 1 : 0;
        return ADEEXEC_OPT_OK;
    }
    if (f.desc->kind == ADEEXEC_OPT_ALTWORD || f.desc->kind == ADEEXEC_OPT_COMPOUND_END)
        return ADEEXEC_OPT_MALFORMED;
    return ADEEXEC_OPT_WRONG_FORM;
}

int32_t adeexec_udf_opt_iter(const void *instance, OptionIterator *it)
{
    const LanguageOptionDesc *table = options_of(instance);
    if (table == nullptr) return ADEEXEC_OPT_NO_TABLE;
    // A negative position means the walk has ended.
    if (it == nullptr || it->position < 0) return ADEEXEC_OPT_NO_OPTION;
    const void *block = adeexec_udf_optblock(instance);
    // Position 0 starts a new walk. Other positions rely on the alternative word left by the
    // previous call.
    if (it->position == 0) {
        it->alt_word = nullptr;
        it->open_bits = 0;
    }
    // With include_unset, unset texts, zero integers and unopened compounds are returned too.
    const bool all = it->include_unset != 0;
    for (const LanguageOptionDesc *d = table + it->position; !at_end(*d); ++d) {
        const uint64_t word = word_of(it->alt_word);
        bool give = false;
        it->text = nullptr;
        it->value = 0;
        // ALTWORD entries are recorded but never returned.
        if (d->kind == ADEEXEC_OPT_ALTWORD) {
            it->alt_word = static_cast<const unsigned char *>(block) + d->offset;
            continue;
        }
        if (d->kind == ADEEXEC_OPT_COMPOUND) {
            // Before any word is seen, a compound is returned as opened.
            if (it->alt_word == nullptr) {
                it->open_bits |= compound_bits(*d);
                give = true;
            } else if ((word & compound_own(*d)) != 0) {
                // A compound with its own text set is returned with that text.
                it->text = read_text(block, *d);
                give = it->text != nullptr || all;
            } else if ((word & compound_bits(*d)) != 0 || all) {
                it->open_bits |= compound_bits(*d);
                give = true;
            } else {
                // An unopened compound, unless all entries are asked for, is skipped with all its
                // members. The walk jumps to its END, and the loop then steps past it.
                d = closing_of(d);
                if (at_end(*d)) break;
                continue;
            }
        } else if (d->kind == ADEEXEC_OPT_COMPOUND_END) {
            it->open_bits &= ~compound_bits(*d);
            give = true;
        } else if (d->alt_bits != 0 && (it->alt_word == nullptr || (word & d->excl_bits) != 0)) {
            // Alternatives with no word, or with an excl bit set in the word, are not returned.
            continue;
        } else if (d->kind == ADEEXEC_OPT_TEXT || d->kind == ADEEXEC_OPT_OBSCURED) {
            const char *stored = read_text(block, *d);
            if (stored != nullptr) it->text = d->kind == ADEEXEC_OPT_OBSCURED ? "****" : stored;
            give = stored != nullptr || all;
        } else if (is_flag(d->kind)) {
            it->value = read_flag(block, *d) ? 1 : 0;
            give = true;
        } else if (d->kind == ADEEXEC_OPT_INT || d->kind == ADEEXEC_OPT_RANGED ||
                   d->kind == ADEEXEC_OPT_RANGED_NONNEG) {
            // An unreadable width stops the walk with MALFORMED. The position is left after the
            // entry, so the next call goes on from there.
            if (!read_int(block, *d, &it->value)) {
                it->position = static_cast<int16_t>(d - table + 1);
                it->desc = d;
                it->kind = static_cast<int32_t>(d->kind);
                return ADEEXEC_OPT_MALFORMED;
            }
            give = it->value != 0 || all;
        }
        // Obsolete entries and unknown kinds are never returned.
        if (!give) continue;
        it->desc = d;
        it->kind = static_cast<int32_t>(d->kind);
        // The next call resumes at the entry after the one returned.
        it->position = static_cast<int16_t>(d - table + 1);
        return ADEEXEC_OPT_OK;
    }
    // After the last entry the position is -1, so later calls return NO_OPTION at once.
    it->position = -1;
    it->desc = nullptr;
    return ADEEXEC_OPT_NO_OPTION;
}

// Asks, without an instance, whether the language's table has a compound option of that name with
// members.
int32_t adeexec_udf_inqopt(int32_t language, const char *name)
{
    if (language < 0 || language >= ADF_LANGUAGE_COUNT || name == nullptr)
        return ADEEXEC_OPT_NO_OPTION;
    const LanguageOptionDesc *table = adf_udf_control[language].options;
    if (table == nullptr) return ADEEXEC_OPT_NO_OPTION;
    for (const LanguageOptionDesc *d = table; !at_end(*d); ++d) {
        // Answers OK for the first compound of the name whose next entry is neither the terminator
        // nor an END entry.
        if (d->kind != ADEEXEC_OPT_COMPOUND || !same_name(d->name, name)) continue;
        const LanguageOptionDesc *next = d + 1;
        if (!at_end(*next) && next->kind != ADEEXEC_OPT_COMPOUND_END) return ADEEXEC_OPT_OK;
    }
    return ADEEXEC_OPT_NO_OPTION;
}

}  // extern "C"
