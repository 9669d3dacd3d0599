// The SQL functions that ask the registry about types: qxtypename,
// qx_dv_desc, qx_ext_type, qx_ext_length and qxresolve.
//
// Integer operands are read by their byte length: 1 byte signed; 2 bytes;
// 4 bytes (a type operand takes its first two bytes as a 16-bit id); 8
// bytes only inside the 32-bit signed range.  Any other length, or an
// 8-byte value outside that range, is the internal error 0x29998 with a
// text that names the function and operand.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "adc.h"
#include "adf.h"
#include "adiint.h"
#include "adirtab.h"
#include "adityname.h"
#include "adustr.h"
#include "st.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adutypeinfo";

// Raised by adu_dvdsc when the registry has no row for the value's type.
constexpr int32_t kBadDtid = 0x22004;
constexpr int32_t kInternalText = 0x29998;
constexpr int32_t kInternal = 0x29999;

constexpr int16_t kOrvanedate = 3;
constexpr int16_t kDecimal = 10;
constexpr int16_t kVarchar = 21;
constexpr int16_t kInteger = 30;
constexpr int16_t kArray = 96;

constexpr uint32_t kClientOrvanedate = 0x20;  // client_flags: keep "orvanedate"
constexpr uint32_t kClientInteger8 = 0x10;    // client_flags: takes 8-byte integers
constexpr uint32_t kShowAscii = 0x200;        // session_flags: ascii not shown as ucs_basic

// Collation ids 1 to 8 index kCollationNames; adu_dvdsc may show ascii as ucs_basic.
constexpr int32_t kCollationAscii = 8;
constexpr int32_t kCollationUcsBasic = 7;
// Each name keeps a trailing blank, which goes into the description text; slot 0 is never read,
// because only ids 1 to 8 are looked up.
const char *const kCollationNames[] = {
    nullptr,           "unicode ",   "unicode_case_insensitive ",
    "sql_character ",  "multi ",     "spanish ",
    "unicode_french ", "ucs_basic ", "ascii ",
};

// How an integer operand is read.
enum class Operand { Type, Length, Code };

struct OperandTexts {
    const char *overflow;  // 8-byte value outside the 32-bit range
    const char *length;    // any other length
};

constexpr OperandTexts kTypenameDt{"typename dt overflow", "typename dt length"};
constexpr OperandTexts kExttypeDt{"exttype dt overflow", "exttype dt length"};
constexpr OperandTexts kExttypeLen{"exttype len overflow", "exttype len length"};
constexpr OperandTexts kExtlengthDt{"extlength dt overflow", "extlength dt length"};
constexpr OperandTexts kExtlengthLen{"extlength len overflow", "extlength len length"};
constexpr OperandTexts kQxresolveCode{"qxresolve overflow", "qxresolve length"};

int32_t internal_text(AdfControlBlock *cb, const char *text, int32_t line)
{
    return aduErrorFcn(cb, kInternalText, kUnit, line, 2, 0, text);
}

// Stores the operand in *out by its byte length; null data is reported with the length text.
int32_t read_operand(AdfControlBlock *cb, const DataValue *dv, Operand kind,
                     const OperandTexts &texts, int32_t *out)
{
    const unsigned char *p = static_cast<const unsigned char *>(dv->db_data);
    if (p == nullptr) return internal_text(cb, texts.length, __LINE__);
    switch (dv->db_length) {
        // One byte is read as signed, so 0xFF gives -1.
        case 1: *out = static_cast<int8_t>(p[0]); return STATUS_OK;
        case 2: {
            int16_t v;
            std::memcpy(&v, p, 2);
            *out = v;
            return STATUS_OK;
        }
        case 4: {
            // A 4-byte type operand uses only its first two bytes as a 16-bit id; 4-byte lengths
            // and codes keep all 32 bits.
            if (kind == Operand::Type) {
                int16_t v;
                std::memcpy(&v, p, 2);
                *out = v;
            } else {
                int32_t v;
                std::memcpy(&v, p, 4);
                *out = v;
            }
            return STATUS_OK;
        }
        case 8: {
            int64_t v;
            std::memcpy(&v, p, 8);
            // Values beyond the 32-bit range fail; inside it, a length keeps 32 bits while a type
            // or code keeps its low 16 bits, so 70000 becomes 4464.
            if (v < INT32_MIN || v > INT32_MAX) return internal_text(cb, texts.overflow, __LINE__);
            *out = kind == Operand::Length ? static_cast<int32_t>(v)
                                           : static_cast<int16_t>(static_cast<uint64_t>(v));
            return STATUS_OK;
        }
        default: return internal_text(cb, texts.length, __LINE__);
    }
}

// Stores an integer result by its length: 1, 2 or 4 bytes; any other
// length is left unwritten.
void store_integer(DataValue *result, int32_t value)
{
    if (result->db_data == nullptr) return;
    switch (result->db_length) {
        case 1: {
            const int8_t v = static_cast<int8_t>(value);
            std::memcpy(result->db_data, &v, 1);
            break;
        }
        case 2: {
            const int16_t v = static_cast<int16_t>(value);
            std::memcpy(result->db_data, &v, 2);
            break;
        }
        case 4: std::memcpy(result->db_data, &value, 4); break;
        default: break;
    }
}

// A bounded text being built; what does not fit is dropped (the buffer is
// larger than any text built here).
struct Text {
    char buf[256];
    size_t n = 0;
    void put(const char *s, size_t len)
    {
        const size_t room = sizeof buf - n;
        const size_t k = len < room ? len : room;
        std::memcpy(buf + n, s, k);
        n += k;
    }
    void put(const char *s) { put(s, std::strlen(s)); }
    // A failed format appends nothing.
    void putd(int32_t v)
    {
        char d[16];
        const int k = std::snprintf(d, sizeof d, "%" PRId32, v);
        put(d, k < 0 ? 0 : static_cast<size_t>(k));
    }
};

// The non-nullable view of a result: a nullable result gets its null byte
// cleared and is written without it.
DataValue plain_result(DataValue *result)
{
    // The copy shares db_data with result, so writing through it fills the caller's value.
    DataValue r = *result;
    if (r.db_datatype < 0) {
        adf_clear_null(result);
        r.db_datatype = adf_base_type(r.db_datatype);
        r.db_length -= 1;
    }
    return r;
}

enum class Ext { Type, Length };

int32_t ext_common(AdfControlBlock *cb, DataValue *type_op, DataValue *length_op,
                   DataValue *descriptor, DataValue *result, Ext which)
{
    const bool want_type = which == Ext::Type;
    int32_t type = 0;
    int32_t length = 0;
    int32_t st =
        read_operand(cb, type_op, Operand::Type, want_type ? kExttypeDt : kExtlengthDt, &type);
    if (st != STATUS_OK) return st;
    st = read_operand(cb, length_op, Operand::Length, want_type ? kExttypeLen : kExtlengthLen,
                      &length);
    if (st != STATUS_OK) return st;

    const int32_t base = type < 0 ? -type : type;
    // Only type indexes from 1 to ADI_MAX_TYPE_INDEX are looked up; any other gives no row and so
    // counts as not exported.
    const int32_t ix = adi_type_index(type);
    const DatatypeEntry *row = ix >= 1 && ix <= ADI_MAX_TYPE_INDEX ? ad0_dtentry(type) : nullptr;
    // Only built-in rows flagged for export are converted, and decimal never is.
    const bool exported = row != nullptr && (row->dt_stat & DT_STAT_BUILTIN_2) &&
                          (row->dt_stat & (DT_STAT_EXPORT_ALT | DT_STAT_EXPORT_CLIENT)) &&
                          base != kDecimal;

    int32_t out_type = type;
    // Unconverted types answer with their own id and length, the length cut to 16 bits except for
    // decimal, so 70000 gives 4464.
    int32_t out_length = base == kDecimal ? length : static_cast<int16_t>(length);
    if (exported && descriptor == nullptr && base == kArray) {
        // An array is named as text: 3.6 bytes per byte, at most 32000.
        out_type = type < 0 ? -kVarchar : kVarchar;
        // For example, 1000 bytes give 36000 / 10 = 3600, while 9000 bytes give 324000, which is
        // over 319999, so the answer is 32000.
        const int64_t wide = static_cast<int64_t>(length) * 36;
        out_length = wide > 319999 ? 32000 : static_cast<int32_t>(wide / 10);
    } else if (exported) {
        DataValueInline in{};
        DataValue &v = in.dvi_value;
        v.db_datatype = static_cast<int16_t>(type);
        v.db_length = length;
        if (descriptor != nullptr) {
            // Types 96 to 99 get an inline descriptor location of their own kind; others get none,
            // and their descriptor is not copied.
            switch (base) {
                case 96: v.db_metaloc = ADF_META_DESC_INLINE; break;
                case 97: v.db_metaloc = ADF_META_USERTYPE_INLINE; break;
                case 98: v.db_metaloc = ADF_META_ENUM_INLINE; break;
                case 99: v.db_metaloc = ADF_META_DOMAIN_INLINE; break;
                default: v.db_metaloc = 0; break;
            }
            v.db_data = descriptor->db_data;
            // The meta services read an inline descriptor right after the
            // value: it is copied there, and one larger than that area, or
            // without its bytes, is refused.
            if (v.db_metaloc != 0) {
                if (descriptor->db_data == nullptr || descriptor->db_length < 0 ||
                    descriptor->db_length > ADF_META_DESC_MAX)
                    return aduErrorFcn(cb, kInternal, kUnit, __LINE__, 0);
                std::memcpy(in.dvi_area.dvi_desc, descriptor->db_data,
                            static_cast<size_t>(descriptor->db_length));
            }
        }
        DataValue ev{};
        st = adc_dbtoev(cb, &v, &ev);
        if (st & 1) return st;  // failure (5 or 9); 0, 2 and 4 carry an answer
        out_type = ev.db_datatype;
        out_length = ev.db_length;
    }
    // Only the value asked for is stored, at the result's byte length.
    store_integer(result, want_type ? out_type : out_length);
    return STATUS_OK;
}

}  // namespace

extern "C" int32_t adu_typename(AdfControlBlock *cb, DataValue *id_op, DataValue *result)
{
    int32_t id = 0;
    const int32_t st = read_operand(cb, id_op, Operand::Type, kTypenameDt, &id);
    if (st != STATUS_OK) return st;
    DataValue r = plain_result(result);
    // With no room in the result, nothing is written.
    if (r.db_data == nullptr || r.db_length <= 0) return STATUS_OK;

    char name[ADI_DT_NAME_SIZE + 1] = {};
    const int32_t ix = adi_type_index(id);
    // Unknown or non-built-in types get an all-blank result.
    const DatatypeEntry *row = ix >= 1 && ix <= ADI_MAX_TYPE_INDEX ? ad0_dtentry(id) : nullptr;
    if (row != nullptr && (row->dt_stat & DT_STAT_BUILTIN_2)) {
        // At most ADI_DT_NAME_SIZE bytes are copied, and the extra zeroed byte keeps the name
        // NUL-terminated.
        std::memcpy(name, row->dt_name, strnlen(row->dt_name, ADI_DT_NAME_SIZE));
        const char *text = name;
        // For the orvanedate type, nullable or not, a name starting with "orvane" loses those six
        // letters unless the client flag asks to keep them.
        if ((id == kOrvanedate || id == -kOrvanedate) && strncasecmp(name, "orvane", 6) == 0 &&
            !(cb != nullptr && (cb->client_flags & kClientOrvanedate)))
            text += 6;
        QXSTmove(text, ' ', r.db_length, static_cast<char *>(r.db_data));
    } else {
        std::memset(r.db_data, ' ', static_cast<size_t>(r.db_length));
    }
    return STATUS_OK;
}

extern "C" int32_t adu_dvdsc(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    Text t;
    int32_t id = value->db_datatype;
    int32_t length = value->db_length;
    // A nullable type is described as "nullable " plus its base type, whose length excludes the
    // null byte.
    if (id < 0) {
        t.put("nullable ");
        id = adf_base_type(static_cast<int16_t>(id));
        length -= 1;
    }
    const DatatypeEntry *row = ad0_dtentry(id);
    if (row == nullptr || id == 0) return aduErrorFcn(cb, kBadDtid, kUnit, __LINE__, 0);
    const size_t len = strnlen(row->dt_name, ADI_DT_NAME_SIZE);

    // Types with an embedded length print the name and the length run together.
    if (row->dt_embed_len) {
        // An 8-byte integer for a client without the 8-byte flag is shown as the name with 4, then
        // " cast from ", then the name with 8.
        if (id == kInteger && length == 8 &&
            !(cb != nullptr && (cb->client_flags & kClientInteger8))) {
            t.put(row->dt_name, len);
            t.put("4 cast from ");
        }
        t.put(row->dt_name, len);
        t.putd(length);
    } else if (row->dt_paren_pos < 0) {
        t.put(row->dt_name, len);
    } else {
        // A position past the name puts the length part after the whole
        // name; the name is never read past its end.
        const size_t at = static_cast<size_t>(row->dt_paren_pos) < len
                              ? static_cast<size_t>(row->dt_paren_pos)
                              : len;
        t.put(row->dt_name, at);
        t.put("(");
        // Types whose precision counts second digits show db_prec alone.
        if (adi_prec_is_second_digits(id)) {
            t.putd(value->db_prec);
        } else if (id == kDecimal) {
            // Decimal shows the high byte of db_prec, then the low byte: 0x0A02 gives "(10, 2)".
            const int32_t prec = static_cast<uint16_t>(value->db_prec);
            t.putd(prec / 256);
            t.put(", ");
            t.putd(prec % 256);
        } else {
            // Other types show the user-visible length that adc_lenchk derives from the stored
            // one.
            DataValue plain = *value;
            plain.db_datatype = static_cast<int16_t>(id);
            plain.db_length = length;
            DataValue user{};
            if (adc_lenchk(cb, 0, &plain, &user) != STATUS_OK)
                return aduErrorFcn(cb, kInternal, kUnit, __LINE__, 0);
            t.putd(user.db_length);
        }
        t.put(")");
        t.put(row->dt_name + at, len - at);
    }

    int32_t collation = static_cast<uint16_t>(value->db_collation);
    // Under UTF-8 rules ascii is shown as ucs_basic unless the session flag is set, and under
    // other rules it is left out entirely.
    if (collation == kCollationAscii) {
        const bool utf8 = adu_install_rules() == ADU_RULES_UTF8;
        collation =
            utf8 && !(cb != nullptr && (cb->session_flags & kShowAscii)) ? kCollationUcsBasic : 0;
    }
    // Ids outside 1 to 8 add no collate clause.
    if (collation >= 1 && collation <= kCollationAscii) {
        t.put(" collate ");
        t.put(kCollationNames[collation]);
    }

    DataValue r = plain_result(result);
    return adu_movestring(cb, t.buf, static_cast<int32_t>(t.n), 0, &r);
}

extern "C" int32_t adu_exttype_ext(AdfControlBlock *cb, DataValue *type, DataValue *length,
                                   DataValue *descriptor, DataValue *result)
{
    return ext_common(cb, type, length, descriptor, result, Ext::Type);
}

extern "C" int32_t adu_exttype(AdfControlBlock *cb, DataValue *type, DataValue *length,
                               DataValue *result)
{
    return ext_common(cb, type, length, nullptr, result, Ext::Type);
}

extern "C" int32_t adu_extlen_ext(AdfControlBlock *cb, DataValue *type, DataValue *length,
                                  DataValue *descriptor, DataValue *result)
{
    return ext_common(cb, type, length, descriptor, result, Ext::Length);
}

extern "C" int32_t adu_extlength(AdfControlBlock *cb, DataValue *type, DataValue *length,
                                 DataValue *result)
{
    return ext_common(cb, type, length, nullptr, result, Ext::Length);
}

extern "C" int32_t adu_qxresolve(AdfControlBlock *cb, DataValue *kind, DataValue *code,
                                 DataValue *result)
{
    static const char kKeyword[] = "qxcredential_type";
    // kind must be a varchar; anything else is an internal error.
    if (adf_base_type(kind->db_datatype) != kVarchar)
        return internal_text(cb, "qxresolve unsupport", __LINE__);
    int32_t kind_length = 0;
    char *kind_text = nullptr;
    int32_t st = adu_lenaddr(cb, kind, &kind_length, &kind_text);
    if (st != STATUS_OK) return st;

    // A single blank is the answer when kind does not match or no name is found.
    const char *text = " ";
    // A leading part of the keyword matches too (an empty kind as well);
    // a kind longer than the keyword never does.
    if (kind_length >= 0 && static_cast<size_t>(kind_length) < sizeof kKeyword &&
        strncasecmp(kind_text, kKeyword, static_cast<size_t>(kind_length)) == 0) {
        int32_t value = 0;
        st = read_operand(cb, code, Operand::Code, kQxresolveCode, &value);
        if (st != STATUS_OK) return st;
        const char *name = nullptr;
        // An odd status is a failure; any other nonzero status keeps the blank answer.
        st = adu_credential_string_from_type(value, &name);
        if (st & 1) return internal_text(cb, "adu_credential_string_from_type", __LINE__);
        if (st == STATUS_OK && name != nullptr && name[0] != '\0') text = name;
    }
    DataValue r = plain_result(result);
    return adu_movestring(cb, text, static_cast<int32_t>(std::strlen(text)), 0, &r);
}
