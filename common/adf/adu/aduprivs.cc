// Privileges and permit texts: session_priv, qxtblstat and qxpermittype.
// The session's facts come from the host's dbmsinfo requests.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "adferr.h"
#include "adires.h"
#include "adusess.h"
#include "adustr.h"
#include "cv.h"
#include "st.h"

namespace {

// Answers three session queries: whether a named subject privilege is held now ('Y'), only in the
// maximum mask ('R') or not at all ('N'); the table-statistics integer; and a readable text for a
// permit bit mask. Every session fact comes from a dbmsinfo request made by ask, whose text answer
// ask_mask turns into an integer mask. privlist and permtab are scanned in order up to their
// terminator rows. Errors go through aduErrorFcn, tagged with kUnit and the source line.
constexpr char kUnit[] = "common/adf/adu/aduprivs";

struct Privilege {
    const char *name;
    int32_t bit;
};

// Subject privileges, in order; ends with a row whose name is null.
constexpr Privilege privlist[] = {
    {"UNMASK", 0x1000},
    {"AUDITOR", 0x2000},
    {"AUDIT_ALL", 0x400},
    {"CREATEDB", 0x1},
    {"CHANGE_PASSWORD", 0x8},
    {"OPERATOR", 0x200},
    {"SECURITY", 0x8000},
    {"TRACE", 0x10},
    {"MAINTAIN_AUDIT", 0x4000},
    {"MAINTAIN_USERS", 0x10000},
    {"MAINTAIN_LOCATIONS", 0x800},
    {"AUDIT_QUERYTEXT", 0x1000000},
    {"PVX_SEC_READ", 0x20000},
    {"PROTECTED_USER", 0x40000},
    {nullptr, 0},
};

// Some bits have two rows: the sql_spelling row is used only under SQL, and otherwise the next row
// with the same bit supplies the other word.
struct Permit {
    int32_t bit;
    bool sql_spelling;
    const char *word;
};

// Permit operations, in order; ends with the bit-0 row.
constexpr Permit permtab[] = {
    {0x1, true, "SELECT"},
    {0x1, false, "RETRIEVE"},
    {0x2, true, "UPDATE"},
    {0x2, false, "REPLACE"},
    {0x8, true, "INSERT"},
    {0x8, false, "APPEND"},
    {0x4, false, "DELETE"},
    {0x4000, false, "REFERENCES"},
    {0x10000000, false, "COPY_FROM"},
    {0x8000000, false, "COPY_INTO"},
    {0x40, false, "EXECUTE"},
    {0x100, false, "REGISTER_EVENT"},
    {0x200, false, "RAISE_EVENT"},
    {0x8000, false, "VIEW CAN BE ACCESSED BY GRANTEE"},
    {0x10000, false, "NEXT"},
    {0x20000, false, "MODIFY"},
    {0, false, "UNKNOWN"},
};

// This bit has no row in permtab; it is removed before the scan and written as the kWithGrant
// suffix.
constexpr int32_t kGrantOption = 0x2000;
constexpr char kWithGrant[] = " WITH GRANT OPTION";

// Upper bound on the text: every word with a ", " separator, plus the suffix and the NUL. The
// bit-0 row stands in for the trailing "UNKNOWN".
constexpr size_t longest_permit_text()
{
    size_t n = std::string_view(kWithGrant).size() + 1;
    for (const Permit &p : permtab) n += std::string_view(p.word).size() + 2;
    return n;
}
static_assert(ADU_PERM_TEXT_MAX >= longest_permit_text(), "permit text room");

int32_t fail(AdfControlBlock *cb, int32_t code, int line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

// Reports an internal error with text as its message argument.
int32_t fail_text(AdfControlBlock *cb, const char *text, int line)
{
    return aduErrorFcn(cb, E_ADF9998_INTERNAL_ERROR, kUnit, line, 2, 0, text);
}

// Nullable types have a negative datatype, so abs accepts both forms.
bool is_integer(const DataValue *v)
{
    return v != nullptr && std::abs(v->db_datatype) == ADU_DT_INTEGER;
}

// An integer read by its width; false for another width.
bool read_int(const DataValue *v, int64_t *out)
{
    const void *p = v->db_data;
    // A nullable value counts its trailing null byte in db_length, so a nullable i4 with length 5
    // takes case 4; memcpy allows unaligned data.
    switch (v->db_length - (v->db_datatype < 0 ? 1 : 0)) {
        case 1: *out = *static_cast<const int8_t *>(p); return true;
        case 2: {
            int16_t x;
            std::memcpy(&x, p, 2);
            *out = x;
            return true;
        }
        case 4: {
            int32_t x;
            std::memcpy(&x, p, 4);
            *out = x;
            return true;
        }
        case 8: std::memcpy(out, p, 8); return true;
        default: return false;
    }
}

// Only an 8-byte value can fall outside the int32 range.
bool width_is_8(const DataValue *v) { return v->db_length - (v->db_datatype < 0 ? 1 : 0) == 8; }

bool fits_i32(int64_t x) { return x >= INT32_MIN && x <= INT32_MAX; }

// The text answer of a dbmsinfo request, as a char(65) cut at its 65th
// byte and NUL-terminated; false when dbmsinfo failed.
bool ask(AdfControlBlock *cb, const char *request, char (&text)[66])
{
    // The request is built as a varchar: a 2-byte count, then the unterminated bytes.
    unsigned char name[2 + 64];
    const uint16_t n = static_cast<uint16_t>(std::strlen(request));
    std::memcpy(name, &n, 2);
    std::memcpy(name + 2, request, n);
    DataValue nv{};
    nv.db_data = name;
    nv.db_length = 2 + n;
    nv.db_datatype = ADU_DT_VARCHAR;
    DataValue rv{};
    rv.db_data = text;
    rv.db_length = 65;
    rv.db_datatype = ADU_DT_CHAR;
    // The answer is blank-filled first and terminated after the call, even when dbmsinfo fails.
    std::memset(text, ' ', sizeof text);
    const int32_t status = adu_dbmsinfo(cb, &nv, &rv);
    text[65] = '\0';
    return status == STATUS_OK;
}

// The integer answer of a mask request; false when it cannot be had.
bool ask_mask(AdfControlBlock *cb, const char *request, int32_t *mask)
{
    char text[66];
    if (!ask(cb, request, text)) return false;
    // A nonzero return from the conversion counts as failure.
    return CV_fvp->cv_al(text, mask) == 0;
}

bool is_text_result(const DataValue *v)
{
    switch (std::abs(v->db_datatype)) {
        case ADU_DT_C:
        case ADU_DT_CHAR:
        case ADU_DT_VARCHAR:
        case ADU_DT_TEXT:
        case ADU_DT_LONGTEXT: return true;
        default: return false;
    }
}

}  // namespace

extern "C" {

// An unknown privilege name gives 'N' without any dbmsinfo request; a known one asks for the
// current mask first and for the maximum mask only when the current mask lacks the bit.
int32_t adu_sesspriv(AdfControlBlock *cb, DataValue *name, DataValue *result)
{
    const char *text = static_cast<const char *>(name->db_data);
    int32_t len = 0;
    switch (std::abs(name->db_datatype)) {
        case ADU_DT_C:
        case ADU_DT_CHAR: len = name->db_length; break;
        case ADU_DT_VARCHAR:
        case ADU_DT_TEXT:
        case ADU_DT_LONGTEXT: {
            // The count is trusted only within the value's own bytes.
            uint16_t count;
            std::memcpy(&count, text, 2);
            // Example: a count of 40 in a value with db_length 12 gives len 10.
            len = std::min<int32_t>(count, name->db_length - 2);
            text += 2;
            break;
        }
        default: return fail(cb, E_ADF1097_PRIV_NAME_TYPE, __LINE__);
    }
    if (!is_text_result(result)) return fail(cb, E_ADF1096_PRIV_REQUEST, __LINE__);
    auto compare = reinterpret_cast<ST_COMPARE_FUNC>(ST_fvp[ST_SLOT_COMPARE]);
    const Privilege *match = nullptr;
    // The scan stops at the first match or at the null-name row.
    for (const Privilege *p = privlist; p->name != nullptr && match == nullptr; ++p)
        if (compare(text, len, p->name, -1, 1) == 0) match = p;
    char answer = 'N';
    if (match != nullptr) {
        int32_t mask = 0;
        if (!ask_mask(cb, "CURRENT_PRIV_MASK", &mask))
            return fail(cb, E_ADF1096_PRIV_REQUEST, __LINE__);
        // Example: for SECURITY (0x8000), a current mask of 0x8001 gives 'Y'; a current mask of
        // 0x1 with a maximum of 0x8001 gives 'R'.
        if (mask & match->bit) {
            answer = 'Y';
        } else {
            if (!ask_mask(cb, "MAX_PRIV_MASK", &mask))
                return fail(cb, E_ADF1096_PRIV_REQUEST, __LINE__);
            if (mask & match->bit) answer = 'R';
        }
    }
    return adu_movestring(cb, &answer, 1, 0, result);
}

// When TABLE_STATISTICS answers with a leading 'Y', the result is n narrowed to 32 bits; otherwise
// it is 0. The result always receives exactly 4 bytes.
int32_t adu_qxtblstat(AdfControlBlock *cb, DataValue *n, DataValue *result)
{
    char text[66];
    if (!ask(cb, "TABLE_STATISTICS", text)) return fail(cb, E_ADF1096_PRIV_REQUEST, __LINE__);
    int64_t value = 0;
    if (text[0] == 'Y') {
        if (!read_int(n, &value)) return fail_text(cb, "tblstat result length", __LINE__);
        // Narrower widths always fit; an 8-byte n must lie within int32.
        if (width_is_8(n) && !fits_i32(value))
            return fail_text(cb, "tblstat result overflow", __LINE__);
    }
    const int32_t v32 = static_cast<int32_t>(value);
    std::memcpy(result->db_data, &v32, 4);
    return STATUS_OK;
}

// buffer must hold ADU_PERM_TEXT_MAX bytes. Example: bits 0x2009 under SQL gives "SELECT, INSERT
// WITH GRANT OPTION".
void adu_perm_to_string(int32_t bits, char *buffer, int32_t query_language)
{
    size_t at = 0;
    auto append = [&](std::string_view s) {
        std::memcpy(buffer + at, s.data(), s.size());
        at += s.size();
    };
    buffer[0] = '\0';
    // Zero, or the grant bit alone, gives "UNKNOWN" (followed by the suffix when the grant bit is
    // set).
    if ((bits & ~kGrantOption) == 0) {
        append("UNKNOWN");
    } else {
        int32_t left = bits & ~kGrantOption;
        const Permit *p = permtab;
        // The scan ends at the bit-0 row or as soon as every bit has been named; each named bit is
        // cleared, so its second spelling is skipped.
        for (; p->bit != 0 && left != 0; ++p) {
            if ((left & p->bit) == 0) continue;
            if (p->sql_spelling && query_language != ADF_SQL) continue;
            if (at != 0) append(", ");
            append(p->word);
            left &= ~p->bit;
        }
        // Bits that have no row, such as 0x80, add a single trailing "UNKNOWN".
        if (left != 0) {
            if (at != 0) append(", ");
            append("UNKNOWN");
        }
    }
    if (bits & kGrantOption) append(kWithGrant);
    buffer[at] = '\0';
}

// The result must be char longer than 48 bytes, and the flag must be 0 or 1. The text is
// blank-padded, cut to the result length and left unterminated.
int32_t adu_perm_type(AdfControlBlock *cb, DataValue *bits, DataValue *flag, DataValue *result)
{
    if (!is_integer(bits) || !is_integer(flag) || std::abs(result->db_datatype) != ADU_DT_CHAR ||
        result->db_length <= 48)
        return fail_text(cb, "perm_type arg type", __LINE__);
    int64_t b = 0, f = 0;
    if (!read_int(bits, &b) || !read_int(flag, &f))
        return fail_text(cb, "perm_type i length", __LINE__);
    if ((width_is_8(bits) && !fits_i32(b)) || (width_is_8(flag) && !fits_i32(f)))
        return fail_text(cb, "perm_type i overflow", __LINE__);
    char *r = static_cast<char *>(result->db_data);
    const int32_t rlen = result->db_length - (result->db_datatype < 0 ? 1 : 0);
    std::memset(r, ' ', static_cast<size_t>(rlen));
    // A nullable result gets its null byte cleared, marking it not null.
    if (result->db_datatype < 0) r[rlen] = 0;
    // Any other flag writes a message into the result but still returns STATUS_OK.
    if (f != 0 && f != 1) {
        constexpr char kBadFlag[] = "2ND PARAMETER ERROR";
        std::memcpy(r, kBadFlag, sizeof kBadFlag - 1);
        return STATUS_OK;
    }
    int32_t use = static_cast<int32_t>(b);
    // With flag 1, only bits 0x1, 0x2, 0x4, 0x8 and 0x4000 remain, so the grant option is dropped.
    if (f == 1) use &= 0x400F;
    char text[ADU_PERM_TEXT_MAX];
    adu_perm_to_string(use, text, cb->query_language);
    // Only an exact "UNKNOWN" becomes "OTHER"; "UNKNOWN WITH GRANT OPTION" stays as it is.
    if (std::strcmp(text, "UNKNOWN") == 0) std::strcpy(text, "OTHER");
    const size_t n = std::min(std::strlen(text), static_cast<size_t>(rlen));
    std::memcpy(r, text, n);
    return STATUS_OK;
}

}  // extern "C"
