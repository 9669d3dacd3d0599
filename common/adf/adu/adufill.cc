// lpad and rpad with a fill string, and repeat.  Lengths are in bytes; in
// character data every cut keeps whole characters: a cut of s or of the
// last fill copy that would split a character stops before it, and the
// bytes so left over become blanks, so a pad still gives n bytes.

#include <cstdint>
#include <cstring>

#include "adf.h"
#include "adustr.h"
#include "adustrfn.h"
#include "cm.h"
#include "me.h"

namespace {

// Unit name handed to aduErrorFcn with each error raised in this file, together with the source
// line, so an error can be traced back to where it was raised.
constexpr char kUnit[] = "common/adf/adu/adufill";

// Results up to this many bytes are built in a stack buffer inside pad. A longer requested length
// takes a heap buffer of that length plus two bytes, which is freed once the result has been
// moved.
constexpr int32_t kPadStack = 4000;

using uchar = unsigned char;

int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

// Only these four character types are accepted for the source string and for the fill; any other
// type makes pad fail with an internal error.
bool pad_type(int32_t t)
{
    return t == ADU_DT_CHAR || t == ADU_DT_VARCHAR || t == ADU_DT_C || t == ADU_DT_TEXT;
}

// The longest prefix of [p, p + n) made of whole characters and at most
// room bytes long.
int32_t whole_prefix(int32_t rules, const uchar *p, int32_t n, int32_t room)
{
    // No cut is needed when everything fits. Under single-byte rules each byte is a whole
    // character, so any cut length is already whole.
    if (room >= n) return n;
    if (rules == ADU_RULES_SINGLE) return room;
    int32_t i = 0;
    // Steps one character at a time by the length adu_charlen reports, and stops before a
    // character that would cross room. With UTF-8 bytes 61 C3 A9 and room 2, the first step
    // reaches 1; the next character would end at 3, so the prefix is 1 byte.
    while (i < room) {
        const int32_t c = adu_charlen(rules, p + i);
        if (i + c > room) break;
        i += c;
    }
    return i;
}

// Fills [out, out + room) with copies of the fill; the last copy keeps
// whole characters and blanks take the rest.
void fill_with(int32_t rules, uchar *out, int32_t room, const uchar *f, int32_t fn)
{
    int32_t w = 0;
    // Whole copies go first, while a full copy still fits. With fill "ab" and room 5, copies land
    // at 0 and 2, which leaves w at 4 and one byte for the partial copy, giving "ababa".
    while (room - w >= fn) {
        std::memcpy(out + w, f, static_cast<size_t>(fn));
        w += fn;
    }
    // A two-byte UTF-8 fill in room 3 gives one whole copy, an empty partial copy and one blank.
    const int32_t part = whole_prefix(rules, f, fn, room - w);
    std::memcpy(out + w, f, static_cast<size_t>(part));
    w += part;
    std::memset(out + w, ' ', static_cast<size_t>(room - w));
}

int32_t pad(AdfControlBlock *cb, DataValue *s, DataValue *n, DataValue *fill, DataValue *result,
            bool left)
{
    // The count operand must be an integer type. The fill is checked only when given, since the
    // two-argument forms pass null.
    if (!pad_type(s->db_datatype) || (fill != nullptr && !pad_type(fill->db_datatype)) ||
        n->db_datatype != ADU_DT_INTEGER)
        return aduErrorFcn(cb, E_ADF9998_INTERNAL_TEXT, kUnit, __LINE__, 2, 0, "pad bad types");
    // Without a fill the pad uses a single blank, so fn starts at 1 and fp at a one-byte blank; a
    // given fill replaces both.
    int32_t sn = 0, fn = 1;
    char *sa;
    const uchar *fp = reinterpret_cast<const uchar *>(" ");
    if (int32_t st = adu_lenaddr(cb, s, &sn, &sa)) return st;
    if (fill != nullptr) {
        char *fa;
        if (int32_t st = adu_lenaddr(cb, fill, &fn, &fa)) return st;
        fp = reinterpret_cast<const uchar *>(fa);
    }
    const int32_t rt = adf_base_type(result->db_datatype);
    // Bytes the result can hold: varying types lose two bytes for the length count, and a negative
    // type loses one more. A VARCHAR result of length 12 gives 10, and with a negative type and
    // length 13 it also gives 10.
    const int64_t room = result->db_length - ((rt == ADU_DT_VARCHAR || rt == ADU_DT_TEXT) ? 2 : 0) -
                         (result->db_datatype < 0 ? 1 : 0);
    int64_t want;
    if (int32_t st = adu_int_operand(cb, ADU_INT_WHOLE, n, &want)) return st;
    // A requested length below zero or above room is refused before any buffer exists, so these
    // error paths have nothing to free.
    if (want < 0 || want > room) return fail(cb, E_ADF20A0_PAD_LENGTH, __LINE__);

    // UTF-8 rules apply when s holds UTF-8 data, otherwise the rules adu_install_rules returns.
    // The same rules also govern cuts of the fill.
    const int32_t rules = adu_is_utf8_data(s) ? ADU_RULES_UTF8 : adu_install_rules();
    const uchar *sp = reinterpret_cast<const uchar *>(sa);
    int32_t total = static_cast<int32_t>(want);
    uchar stack[kPadStack];
    void *heap = nullptr;
    uchar *buf = stack;
    if (total > kPadStack) {
        STATUS ms = OK;
        heap = QXMEreqmem(0, static_cast<size_t>(total) + 2, 0, &ms);
        if (heap == nullptr)
            return aduErrorFcn(cb, E_ADF2042_MEMALLOC, kUnit, __LINE__, 2,
                               static_cast<int32_t>(sizeof ms), &ms);
        buf = static_cast<uchar *>(heap);
    }
    // Here the result can come out shorter than want, because total is lowered to the length that
    // is actually copied.
    if (fn == 0) {
        // An empty fill pads nothing: s, cut to whole characters.
        total = whole_prefix(rules, sp, sn, total);
        std::memcpy(buf, sp, static_cast<size_t>(total));
    } else if (sn >= total) {
        const int32_t k = whole_prefix(rules, sp, sn, total);
        std::memcpy(buf, sp, static_cast<size_t>(k));
        std::memset(buf + k, ' ', static_cast<size_t>(total - k));
    } else if (left) {
        fill_with(rules, buf, total - sn, fp, fn);
        std::memcpy(buf + (total - sn), sp, static_cast<size_t>(sn));
    } else {
        std::memcpy(buf, sp, static_cast<size_t>(sn));
        fill_with(rules, buf + sn, total - sn, fp, fn);
    }
    const int32_t st =
        adu_movestring(cb, buf, total, left ? static_cast<int16_t>(s->db_datatype) : 0, result);
    // The heap buffer is released after adu_movestring whatever status it returned, and that
    // status is then passed back.
    if (heap != nullptr) MEfree(heap);
    return st;
}

}  // namespace

extern "C" {

int32_t adu_27alpad(AdfControlBlock *cb, DataValue *s, DataValue *n, DataValue *fill,
                    DataValue *result)
{
    return pad(cb, s, n, fill, result, true);
}

int32_t adu_27lpad(AdfControlBlock *cb, DataValue *s, DataValue *n, DataValue *result)
{
    return pad(cb, s, n, nullptr, result, true);
}

int32_t adu_28arpad(AdfControlBlock *cb, DataValue *s, DataValue *n, DataValue *fill,
                    DataValue *result)
{
    return pad(cb, s, n, fill, result, false);
}

int32_t adu_28rpad(AdfControlBlock *cb, DataValue *s, DataValue *n, DataValue *result)
{
    return pad(cb, s, n, nullptr, result, false);
}

int32_t adu_str_repeat(AdfControlBlock *cb, DataValue *s, DataValue *n, DataValue *result)
{
    int64_t times;
    if (int32_t st = adu_int_operand(cb, ADU_INT_WHOLE, n, &times)) return st;
    int32_t sn = 0;
    char *sa;
    if (int32_t st = adu_lenaddr(cb, s, &sn, &sa)) return st;
    const int32_t rt = adf_base_type(result->db_datatype);
    // Room assumes a two-byte length count and takes one more byte for a negative type. It is
    // clamped at zero when the result is too short to hold any data.
    int64_t room = result->db_length - 2 - (result->db_datatype < 0 ? 1 : 0);
    if (room < 0) room = 0;
    // times <= room / sn tests times * sn <= room without forming the product. With room 10 and sn
    // 3, times 3 fits (10 / 3 is 3) but times 4 does not. Zero or negative times, or an empty s,
    // always fit.
    const bool fits = times <= 0 || sn == 0 || times <= room / sn;
    if (!fits) {
        // Nothing is written when the option refuses the cut.
        if (int32_t st = adu_trunc_apply(cb, ADU_TRUNC_REPEAT, sa, 1, sa, sn, nullptr)) return st;
    }
    char *out;
    // NVARCHAR results are addressed as 16-bit units through adu_7straddr and are then written as
    // bytes; every other type goes through adu_3straddr.
    if (rt == ADU_DT_NVARCHAR) {
        uint16_t *u;
        if (int32_t st = adu_7straddr(cb, result, &u)) return st;
        out = reinterpret_cast<char *>(u);
    } else if (int32_t st = adu_3straddr(cb, result, &out)) {
        return st;
    }
    const bool varying_char = rt == ADU_DT_VARCHAR || rt == ADU_DT_TEXT || rt == ADU_DT_LONGTEXT;
    // Whole-character cuts apply only to types other than NVARCHAR and VBYTE, and then only when
    // CM_isDBL holds or a varying character result receives UTF-8 data.
    const bool char_mode = rt != ADU_DT_NVARCHAR && rt != ADU_DT_VBYTE &&
                           (CM_isDBL || (varying_char && adu_is_utf8_data(s)));
    const int32_t rules = adu_is_utf8_data(s) ? ADU_RULES_UTF8 : adu_install_rules();
    const uchar *sp = reinterpret_cast<const uchar *>(sa);
    int64_t w = 0;
    // Whole copies go out until room runs short, and at most one partial copy then ends the loop.
    // memmove keeps each copy correct even if s and the output share storage. Zero or negative
    // times, or an empty s, write nothing.
    for (int64_t i = 0; i < times && w < room && sn > 0; ++i) {
        const int64_t rest = room - w;
        if (rest >= sn) {
            std::memmove(out + w, sp, static_cast<size_t>(sn));
            w += sn;
            continue;
        }
        int32_t part = static_cast<int32_t>(rest);
        // The last copy is cut to whole characters in character mode, to an even byte count for
        // NVARCHAR (rest 5 becomes 4, two units), and to raw bytes otherwise. With room 10, s
        // "abc" and times 4 in byte mode, three copies reach 9 and one byte of the fourth ends at
        // 10.
        if (char_mode)
            part = whole_prefix(rules, sp, sn, part);
        else if (rt == ADU_DT_NVARCHAR)
            part &= ~1;
        std::memmove(out + w, sp, static_cast<size_t>(part));
        w += part;
        break;
    }
    // The count stored at the start of db_data is in 16-bit units for NVARCHAR and in bytes for
    // every other type.
    const uint16_t count = static_cast<uint16_t>(rt == ADU_DT_NVARCHAR ? w / 2 : w);
    std::memcpy(result->db_data, &count, sizeof count);
    return STATUS_OK;
}

}  // extern "C"
