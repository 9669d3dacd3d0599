// utf8() and ncs() of character and byte values, their converted lengths,
// the blanking of non-printing characters in c values, and the driver that
// runs a character converter over long values segment by segment.

#include <cstdlib>
#include <cstring>

#include "adf.h"
#include "adfint.h"
#include "adgstartup.h"
#include "adires.h"
#include "adustr.h"
#include "aduucore.h"
#include "cm.h"
#include "cmucs2.h"
#include "me.h"

namespace aduucore {
// Declared here for use by the result handling and the stream driver below.
int32_t truncation(AdfControlBlock *cb, int32_t code, const void *param, int32_t param_bytes);
int32_t invalid_bytes(AdfControlBlock *cb, const unsigned char *p, const unsigned char *end);
}  // namespace aduucore

// Which collations hold UTF-8 text (bit 0x2), indexed by collation + 1.
extern "C" const int32_t valid_coll[10] = {0, 0, 2, 2, 3, 1, 1, 2, 2, 3};

namespace {

constexpr char kUnit[] = "common/adf/adu/aduucore_tr";
// Raised by the stream driver when a fetched segment's count does not fit the segment.
constexpr int32_t E_ADF500A_SEGMENT_COUNT = 0x2500A;

// Entry of valid_coll for a collation; ids outside -1..8 hold no UTF-8.
int32_t coll_bits(int16_t collation)
{
    // Collation -1 reads slot 0; collation 6 reads valid_coll[7] = 2, so bit 0x2 is set.
    if (collation < -1 || collation > 8) return 0;
    return valid_coll[collation + 1];
}

// The internal error with its text, reported at the caller's line.
int32_t internal(AdfControlBlock *cb, const char *text, int32_t line)
{
    return aduErrorFcn(cb, E_ADF9998_INTERNAL_TEXT, kUnit, line, 2, 0, text);
}

int32_t bad_type(AdfControlBlock *cb, int32_t line)
{
    return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, line, 0);
}

bool nullable(const DataValue *v) { return v->db_datatype < 0; }

unsigned char *bytes_of(const DataValue *v) { return static_cast<unsigned char *>(v->db_data); }

// The null indicator is the low bit of the last byte of a nullable value; an empty one is never
// NULL.
bool is_null(const DataValue *v)
{
    return nullable(v) && v->db_length > 0 && (bytes_of(v)[v->db_length - 1] & 1) != 0;
}

// The data without the trailing null byte of a nullable value.
int32_t data_length(const DataValue *v) { return v->db_length - (nullable(v) ? 1 : 0); }

bool byte_class(int16_t base)
{
    return base == ADU_DT_BYTE || base == ADU_DT_VBYTE || base == ADU_DT_LBYTE;
}

bool long_type(int16_t base) { return base == ADU_DT_LVCH || base == ADU_DT_LBYTE; }

uint16_t get_u16(const unsigned char *p)
{
    uint16_t n;
    std::memcpy(&n, p, 2);
    return n;
}

void put_u16(unsigned char *p, int32_t n)
{
    const uint16_t c = static_cast<uint16_t>(n);
    std::memcpy(p, &c, 2);
}

// The text of an in-row source: varying forms after their count, fixed
// forms without their trailing pad, type 48 whole.  False for other types
// or a count that does not fit.
bool inrow_text(const DataValue *v, const unsigned char **text, int32_t *n, bool take_longtext)
{
    const int16_t base = static_cast<int16_t>(std::abs(v->db_datatype));
    unsigned char *d = bytes_of(v);
    const int32_t len = data_length(v);
    switch (base) {
        case ADU_DT_VARCHAR:
        case ADU_DT_VBYTE:
        case ADU_DT_TEXT:
        case ADU_DT_UTF8:
        case ADU_DT_LONGTEXT: {
            // Callers passing false reject long text here.
            if (base == ADU_DT_LONGTEXT && !take_longtext) return false;
            if (len < 2) return false;
            const int32_t c = get_u16(d);
            // A count larger than the data is refused: a 6-byte value allows a count up to 4.
            if (c > len - 2) return false;
            *text = d + 2;
            *n = c;
            return true;
        }
        case ADU_DT_CHAR:
        case ADU_DT_C:
        case ADU_DT_BYTE: {
            // Byte values lose trailing NUL bytes, char and c trailing blanks.
            const unsigned char pad = base == ADU_DT_BYTE ? 0 : ' ';
            int32_t c = len < 0 ? 0 : len;
            while (c > 0 && d[c - 1] == pad) --c;
            *text = d;
            *n = c;
            return true;
        }
        case ADU_DT_48:
            *text = d;
            *n = len < 0 ? 0 : len;
            return true;
        default: return false;
    }
}

// NULL into the target: its null bit, or the error for a target that has
// none.
int32_t null_result(AdfControlBlock *cb, DataValue *target, int32_t line)
{
    // A NULL result needs a nullable target of at least one byte.
    if (!nullable(target) || target->db_length < 1)
        return internal(cb, "ret dt not nullable", line);
    bytes_of(target)[target->db_length - 1] |= 1;
    return 0;
}

// The character at the stop, read as UTF-8: 0x25016 with its code point,
// else 0x25015 with the bytes.
int32_t unmapped(AdfControlBlock *cb, const ConversionBlock *block, const u_char *p,
                 const u_char *end)
{
    uint32_t cp = 0;
    const u_char *q = p;
    u_char *c = reinterpret_cast<u_char *>(&cp);
    // Mode 0 decodes one character into cp; it counts as read only if the answer is 1 or 2, input
    // moved and exactly four bytes were written.
    const int32_t d = CM_UTF8_to_UCS4_LE(block, 0, &q, end, &c, c + 4);
    if ((d == 1 || d == 2) && q > p && c == reinterpret_cast<u_char *>(&cp) + 4)
        return aduErrorFcn(cb, E_ADF5016_UNMAPPED, kUnit, __LINE__, 2, 4, &cp);
    return aduucore::invalid_bytes(cb, p, end);
}

bool full_group(int32_t r) { return r == 4 || r == 12 || r == 20 || r == 28; }
// Answers the stream driver meets when the target segment has no room left; it flushes the segment
// for a long target.
bool room_group(int32_t r) { return r == 2 || r == 10 || r == 18 || r == 26; }
// Answers that stop at a character the conversion cannot carry.
bool stop_group(int32_t r) { return r == 0 || r == 8 || r == 24; }

// The results of a whole conversion (utf8(), ncs() and their lengths).
int32_t conversion_result(AdfControlBlock *cb, const ConversionBlock *block, bool utf8, int32_t r,
                          const u_char *p, const u_char *end)
{
    // The unread rest goes with the truncation error as its parameter.
    if (full_group(r))
        return aduucore::truncation(cb, E_ADF5010_UNI_TRUNC, p, static_cast<int32_t>(end - p));
    if (r == 9 || r == 25) {
        cb->status_flags |= ADF_STATUS_SUBSTITUTED;
        ++cb->warning_count;
        return 0;
    }
    if (r == 17) {
        ++cb->warning_count;
        return 0;
    }
    // For utf8() an invalid answer is handled as a stop: the substitution flag is set and the
    // bytes are reported; ncs() reports the stopped character itself.
    if (stop_group(r) || (utf8 && r == CM_RES_INVALID)) {
        cb->status_flags |= ADF_STATUS_SUBSTITUTED;
        if (utf8) return aduucore::invalid_bytes(cb, p, end);
        return unmapped(cb, block, p, end);
    }
    // For ncs() invalid input is reported without the substitution flag.
    if (r == CM_RES_INVALID) return aduucore::invalid_bytes(cb, p, end);
    return 0;
}

// The conversion, its counting twin, and whether the source is bytes (pad 0 rather than blank).
struct Choice {
    CM_CONVERTER conv;
    CM_LENGTH_CONVERTER len;
    bool byte_source;
};

// The converter for a character or byte source of utf8() (to_utf8) or
// ncs().
Choice choose(const DataValue *source, bool to_utf8)
{
    const int16_t base = static_cast<int16_t>(std::abs(source->db_datatype));
    // Byte sources are copied raw whichever direction is asked.
    if (byte_class(base)) return {CM_raw_to_raw, CM_raw_to_raw_len, true};
    const bool utf8_source = base == ADU_DT_UTF8 || (coll_bits(source->db_collation) & 2) != 0;
    // Collation 8 has bit 0x2 (valid_coll[9] = 3), so this must come before the UTF-8 test: only a
    // UTF-8 typed value of collation 8 is decoded as UTF-8. Its byte_source stays false, keeping
    // the blank pad.
    if (source->db_collation == 8 && base != ADU_DT_UTF8)
        return {CM_raw_to_raw, CM_raw_to_raw_len, false};
    if (utf8_source)
        return to_utf8 ? Choice{CM_UTF8c_to_UTF8, CM_UTF8c_to_UTF8_len, false}
                       : Choice{CM_UTF8c_to_nat, CM_UTF8c_to_nat_len, false};
    return to_utf8 ? Choice{CM_nat_to_UTF8, CM_nat_to_UTF8_len, false}
                   : Choice{CM_nat_to_nat, CM_nat_to_nat_len, false};
}

void setup(const AdfControlBlock *cb, ConversionBlock *b, bool byte_source)
{
    *b = ConversionBlock{};
    // The map is loaded on first need through adg_init_unimap when the globals exist but hold no
    // map yet.
    void *map = Adf_globs ? Adf_globs->charset_map : nullptr;
    if (map == nullptr && Adf_globs) {
        adg_init_unimap();
        map = Adf_globs->charset_map;
    }
    // Both slots get the same installation map.
    b->cv_map = map;
    b->cv_map2 = map;
    b->cv_subst_char = cb->substitution_char;
    b->cv_flags = (cb->conversion_option & 1) | 0x58;
    b->cv_src_pad = byte_source ? 0 : 32;
    b->cv_tgt_pad = 32;
}

// utf8() and ncs() into one target: nchar and nvarchar go to their own converters, long values to
// the stream driver, in-row values through one call of the chosen converter.
int32_t translit(AdfControlBlock *cb, DataValue *source, DataValue *target, bool utf8)
{
    const int16_t sbase = static_cast<int16_t>(std::abs(source->db_datatype));
    if (sbase == ADU_DT_NCHAR || sbase == ADU_DT_NVARCHAR)
        return utf8 ? adu_nvchr_toutf8(cb, source, target)
                    : adu_nvchr_unitochar(cb, source, target);
    const Choice ch = choose(source, utf8);
    ConversionBlock block;
    setup(cb, &block, ch.byte_source);
    // Each direction rejects one target collation, 0 for utf8() and 7 for ncs().
    if (utf8 ? target->db_collation == 0 : target->db_collation == 7) return bad_type(cb, __LINE__);
    const int16_t tbase = static_cast<int16_t>(std::abs(target->db_datatype));
    // The stream driver does its own NULL check, so this comes before the one here.
    if (long_type(sbase) || long_type(tbase))
        return adu_cmfn_streamer(cb, ch.conv, &block, source, target);
    if (is_null(source)) return null_result(cb, target, __LINE__);
    const u_char *text = nullptr;
    int32_t n = 0;
    if (!inrow_text(source, &text, &n, true)) return bad_type(cb, __LINE__);
    if (nullable(target)) {
        if (target->db_length < 1) return bad_type(cb, __LINE__);
        // Clearing the null byte makes the result non-NULL.
        bytes_of(target)[target->db_length - 1] = 0;
    }
    unsigned char *t = bytes_of(target);
    const int32_t tlen = data_length(target);
    u_char *dst = nullptr, *dst_end = nullptr;
    bool varying = false;
    switch (tbase) {
        case ADU_DT_VARCHAR:
        case ADU_DT_VBYTE:
        case ADU_DT_TEXT:
        case ADU_DT_LONGTEXT:
        case ADU_DT_UTF8:
            // A UTF-8 typed target is only accepted for utf8(), and type 48 likewise below.
            if (tbase == ADU_DT_UTF8 && !utf8) return bad_type(cb, __LINE__);
            if (tlen < 2) return bad_type(cb, __LINE__);
            varying = true;
            dst = t + 2;
            dst_end = t + tlen;
            break;
        case ADU_DT_CHAR:
        case ADU_DT_BYTE:
        case ADU_DT_C:
        case ADU_DT_48:
            if (tbase == ADU_DT_48 && !utf8) return bad_type(cb, __LINE__);
            if (tlen < 0) return bad_type(cb, __LINE__);
            // Fixed targets add flag 0x20; byte targets pad with NUL bytes instead of blanks.
            block.cv_flags |= 0x20;
            if (tbase == ADU_DT_BYTE) block.cv_tgt_pad = 0;
            dst = t;
            dst_end = t + tlen;
            break;
        default: return bad_type(cb, __LINE__);
    }
    // Byte varying targets pad with NUL as well.
    if (tbase == ADU_DT_VBYTE) block.cv_tgt_pad = 0;
    const u_char *p = text;
    const u_char *end = text + n;
    u_char *out = dst;
    const int32_t r = ch.conv(&block, 3, &p, end, &out, dst_end);
    // The count is written before the answer is judged, so a truncated result keeps its converted
    // part.
    if (varying) put_u16(t, static_cast<int32_t>(out - dst));
    const int32_t status = conversion_result(cb, &block, utf8, r, p, end);
    if (status != 0) return status;
    if (tbase == ADU_DT_C) return adu_strfix_chr(cb, target, nullptr);
    return 0;
}

// length stays -1 for a NULL value and for an nchar or nvarchar value that cannot be measured;
// neither case is an error.
int32_t translit_len(AdfControlBlock *cb, DataValue *value, int32_t *length, bool utf8)
{
    *length = -1;
    const int16_t base = static_cast<int16_t>(std::abs(value->db_datatype));
    if (is_null(value)) return 0;
    if (base == ADU_DT_NCHAR || base == ADU_DT_NVARCHAR) {
        // A trial conversion into a buffer of four bytes per data byte plus the count: 10 bytes of
        // nchar give a 42-byte buffer. Sizes outside 2..0x7FFF give up.
        const int64_t size = 4 * static_cast<int64_t>(data_length(value)) + 2;
        if (size < 2 || size > 0x7FFF) return 0;
        STATUS st = 0;
        auto *buf = static_cast<unsigned char *>(QXMEreqmem(0, static_cast<size_t>(size), 1, &st));
        if (!buf) return 0;
        DataValue tmp{};
        tmp.db_data = buf;
        tmp.db_length = static_cast<int32_t>(size);
        tmp.db_datatype = ADU_DT_VARCHAR;
        tmp.db_collation = utf8 ? 7 : 0;
        // A failed trial restores the error block, so only the -1 length tells of it.
        const AdfErrorBlock saved = cb->err_block;
        const int32_t s =
            utf8 ? adu_nvchr_toutf8(cb, value, &tmp) : adu_nvchr_unitochar(cb, value, &tmp);
        if (s == 0)
            *length = get_u16(buf);
        else
            cb->err_block = saved;
        MEfree(buf);
        return 0;
    }
    if (long_type(base) || base == ADU_DT_LONGTEXT) return bad_type(cb, __LINE__);
    // Byte values report their whole length, trailing NUL bytes included.
    if (base == ADU_DT_BYTE) {
        *length = data_length(value);
        return 0;
    }
    const u_char *text = nullptr;
    int32_t n = 0;
    if (!inrow_text(value, &text, &n, false)) return bad_type(cb, __LINE__);
    const Choice ch = choose(value, utf8);
    if (base == ADU_DT_VBYTE) {
        *length = n;
        return 0;
    }
    ConversionBlock block;
    setup(cb, &block, ch.byte_source);
    const u_char *p = text;
    const u_char *end = text + n;
    int32_t out = 0;
    // The counting converter writes no output; out receives the bytes the conversion would
    // produce.
    const int32_t r = ch.len(&block, 3, &p, end, &out);
    *length = out;
    return conversion_result(cb, &block, utf8, r, p, end);
}

// ---- The stream driver -----------------------------------------------------

struct Buffer {
    unsigned char *p = nullptr;
    ~Buffer()
    {
        if (p) MEfree(p);
    }
    bool get(int32_t size)
    {
        STATUS st = 0;
        p = static_cast<unsigned char *>(QXMEreqmem(0, static_cast<size_t>(size), 1, &st));
        return p != nullptr;
    }
};

// Fills the header the host's peripheral call expects and links the value, its working segment and
// the segment type.
void init_pop(PeripheralOpBlock *pop, DataValue *value, DataValue *segment, DataValue *segtype)
{
    *pop = PeripheralOpBlock{};
    pop->blk_length = PERIPH_BLOCK_LENGTH;
    pop->blk_type = PERIPH_BLOCK_TYPE;
    pop->blk_tag = PERIPH_BLOCK_TAG;
    pop->value_dv = value;
    pop->segment_dv = segment;
    pop->segtype_dv = segtype;
}

// ---- translit() and octet_length() by character-set name -------------------

constexpr int32_t E_ADF2059_NO_CHARSET = 0x22059;

// A map slot that holds UTF-8 text: empty, or the UTF-8 map itself.
bool utf8_map(void *map)
{
    // An empty slot stands for UTF-8 text, as in the installation map of a UTF-8 installation.
    if (map == nullptr) return true;
    const char *name = CM_map_name(map);
    return name != nullptr && std::strcmp(name, "utf8") == 0;
}

// The maps of one call: those loaded by name are released however the
// call ends; the installation's map is only borrowed.
struct NamedMaps {
    void *source = nullptr;
    void *target = nullptr;
    bool source_loaded = false;
    bool target_loaded = false;
    ~NamedMaps()
    {
        if (source_loaded) CM_map_unload(&source);
        if (target_loaded) CM_map_unload(&target);
    }
};

// Loads the map named by a character value into slot; 0x22059 naming it
// when there is none.
int32_t load_named(AdfControlBlock *cb, const DataValue *name, void **slot, bool *loaded)
{
    int32_t len = 0;
    char *addr = nullptr;
    int32_t st = adu_lenaddr(cb, name, &len, &addr);
    if (st != 0) return st;
    *slot = nullptr;
    // On failure the slot is cleared again and the error names the character set with its length.
    if (CM_map_load_alias(addr, len, slot) != OK) {
        *slot = nullptr;
        // A parameter of size 0 is read up to a NUL byte: an empty name is
        // given as the empty text.
        if (len <= 0) return aduErrorFcn(cb, E_ADF2059_NO_CHARSET, kUnit, __LINE__, 2, 0, "");
        return aduErrorFcn(cb, E_ADF2059_NO_CHARSET, kUnit, __LINE__, 2, len, addr);
    }
    *loaded = true;
    return 0;
}

// The text of a translit() source: varchar, byte varying and text after
// their count, char and c without trailing blanks, byte without trailing
// NUL bytes.
bool named_source(const DataValue *v, const u_char **text, int32_t *n)
{
    // The match is on the exact type, so nullable values and long text are refused.
    switch (v->db_datatype) {
        case ADU_DT_VARCHAR:
        case ADU_DT_VBYTE:
        case ADU_DT_TEXT:
        case ADU_DT_CHAR:
        case ADU_DT_C:
        case ADU_DT_BYTE: return inrow_text(v, text, n, false);
        default: return false;
    }
}

// utf8_source tells named_stop how to read the character at a stop.
struct NamedChoice {
    CM_CONVERTER conv;
    CM_LENGTH_CONVERTER len;
    bool utf8_source;
};

// Loads the maps of a call and fills the block: the source set is the
// third argument's, or the installation's when there is none.
int32_t named_setup(AdfControlBlock *cb, DataValue *source, DataValue *target_name,
                    DataValue *source_name, NamedMaps *maps, ConversionBlock *block,
                    NamedChoice *choice)
{
    // The target set is loaded first; if it fails, no source map is loaded.
    int32_t st = load_named(cb, target_name, &maps->target, &maps->target_loaded);
    if (st != 0) return st;
    if (source_name != nullptr) {
        st = load_named(cb, source_name, &maps->source, &maps->source_loaded);
        if (st != 0) return st;
    } else {
        maps->source = Adf_globs ? Adf_globs->charset_map : nullptr;
        // In a UTF-8 installation the default source slot is empty, which utf8_map reads as UTF-8.
        if (CM_isUTF8) maps->source = nullptr;
    }
    setup(cb, block, source->db_datatype == ADU_DT_BYTE || source->db_datatype == ADU_DT_VBYTE);
    const bool src_utf8 = utf8_map(maps->source);
    const bool tgt_utf8 = utf8_map(maps->target);
    // setup put the installation map in both slots; they are cleared and refilled for the chosen
    // path: native to native uses both, a one-sided conversion uses only the native side's map in
    // cv_map, UTF-8 to UTF-8 none.
    block->cv_map = nullptr;
    block->cv_map2 = nullptr;
    if (!src_utf8 && !tgt_utf8) {
        *choice = {CM_nat_to_nat, CM_nat_to_nat_len, false};
        block->cv_map = maps->source;
        block->cv_map2 = maps->target;
    } else if (!src_utf8) {
        *choice = {CM_nat_to_UTF8, CM_nat_to_UTF8_len, false};
        block->cv_map = maps->source;
    } else if (!tgt_utf8) {
        *choice = {CM_UTF8c_to_nat, CM_UTF8c_to_nat_len, true};
        block->cv_map = maps->target;
    } else {
        *choice = {CM_UTF8c_to_UTF8, CM_UTF8c_to_UTF8_len, true};
    }
    return 0;
}

// The character at a stop of a named conversion: read as UTF-8 from a
// UTF-8 source, or through the source map first.
int32_t named_stop(AdfControlBlock *cb, const ConversionBlock *block, bool utf8_source,
                   const u_char *p, const u_char *end)
{
    if (utf8_source) return unmapped(cb, block, p, end);
    // A native source character is first carried to UTF-8 through the source map with flags 1 and
    // 0x20 cleared, into four bytes, then read as UTF-8; if nothing comes out, the raw bytes are
    // reported.
    ConversionBlock one = *block;
    one.cv_flags &= ~1;
    one.cv_flags &= ~0x20;
    u_char buf[4];
    const u_char *q = p;
    u_char *o = buf;
    CM_nat_to_UTF8(&one, 3, &q, end, &o, buf + sizeof buf);
    if (o == buf) return aduucore::invalid_bytes(cb, p, end);
    return unmapped(cb, &one, buf, o);
}

// The answer of a named conversion; length says whether only a count was
// asked for (a full target cannot happen then, invalid input is not a
// substitution).
int32_t named_result(AdfControlBlock *cb, const ConversionBlock *block, const NamedChoice &ch,
                     int32_t r, const u_char *p, const u_char *end, bool length)
{
    // When only a length is asked for, a full answer is not reported.
    if (full_group(r)) {
        if (length) return 0;
        return aduucore::truncation(cb, E_ADF5010_UNI_TRUNC, p, static_cast<int32_t>(end - p));
    }
    if (r == 9 || r == 25) {
        cb->status_flags |= ADF_STATUS_SUBSTITUTED;
        ++cb->warning_count;
        return 0;
    }
    if (r == 17) {
        ++cb->warning_count;
        return 0;
    }
    if (stop_group(r)) {
        cb->status_flags |= ADF_STATUS_SUBSTITUTED;
        return named_stop(cb, block, ch.utf8_source, p, end);
    }
    // Invalid input sets the substitution flag only for a conversion, not for a length.
    if (r == CM_RES_INVALID) {
        if (!length) cb->status_flags |= ADF_STATUS_SUBSTITUTED;
        return aduucore::invalid_bytes(cb, p, end);
    }
    return 0;
}

}  // namespace

// The four entry points choose direction and whether only a length is measured.
extern "C" int32_t adu_translit_utf8(AdfControlBlock *cb, DataValue *source, DataValue *target)
{
    return translit(cb, source, target, true);
}

extern "C" int32_t adu_translit_ncs(AdfControlBlock *cb, DataValue *source, DataValue *target)
{
    return translit(cb, source, target, false);
}

extern "C" int32_t adu_translit_utf8_len(AdfControlBlock *cb, DataValue *value, int32_t *length)
{
    return translit_len(cb, value, length, true);
}

extern "C" int32_t adu_translit_ncs_len(AdfControlBlock *cb, DataValue *value, int32_t *length)
{
    return translit_len(cb, value, length, false);
}

// Blanks non-printing characters of a non-NULL c value in place; other types are left as they are.
// removed receives the bytes shifted out.
extern "C" int32_t adu_strfix_chr(AdfControlBlock *cb, DataValue *value, int32_t *removed)
{
    if (removed) *removed = 0;
    if (std::abs(value->db_datatype) != ADU_DT_C || is_null(value)) return 0;
    unsigned char *d = bytes_of(value);
    const int32_t n = data_length(value);
    const uint16_t coll = static_cast<uint16_t>(value->db_collation);
    // The mask 0x1C6 selects collations 1, 2, 6, 7 and 8 as UTF-8.
    const bool utf8 = CM_isUTF8 || (coll <= 8 && ((0x1C6u >> coll) & 1u) != 0);
    const bool dbl = !utf8 && CM_isDBL;
    int32_t gone = 0;
    bool replaced = false;
    for (int32_t i = 0; i < n;) {
        const unsigned char b = d[i];
        int32_t len = 1;
        if (utf8)
            len = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : 1;
        else if (dbl && (CM_AttrTab[b] & CM_A_DBL1))
            len = 2;
        // A character cut off at the end stops the scan and is kept.
        if (i + len > n) break;
        bool printable = (CM_AttrTab[b] & 0x2F) != 0;
        if (dbl && len == 2) printable = (CM_AttrTab[d[i + 1]] & CM_A_DBL2) != 0;
        // Blank, 0xFF and bytes 1 to 4 are kept even when not printable. A replaced multi-byte
        // character becomes one blank; the rest shifts left and the tail is blanked, so the length
        // holds. A 3-byte character at 2 in 8 bytes moves bytes 5..7 to 3..5, blanks 6..7 and adds
        // 2 to gone.
        if (!printable && b != 0x20 && b != 0xFF && !(b >= 1 && b <= 4)) {
            d[i] = ' ';
            if (len > 1) {
                std::memmove(d + i + 1, d + i + len, static_cast<size_t>(n - i - len));
                std::memset(d + n - (len - 1), ' ', static_cast<size_t>(len - 1));
                gone += len - 1;
            }
            replaced = true;
            len = 1;
        }
        i += len;
    }
    // One warning per value, however many characters were replaced.
    if (replaced) {
        ++cb->warning_count;
        ++cb->c_replaced_count;
    }
    if (removed) *removed = gone;
    return 0;
}

// Runs a converter over a value when either side is long: source segments are fetched into a
// buffer with the unread tail kept, target segments are written as they fill, and the closing put
// carries the sequence's end flag.
extern "C" int32_t adu_cmfn_streamer(AdfControlBlock *cb, CM_CONVERTER converter,
                                     ConversionBlock *block, DataValue *source, DataValue *target)
{
    // Segments move only through the host's peripheral call.
    HostFunctionTable *host = Adf_globs ? Adf_globs->host_functions : nullptr;
    if (host == nullptr || host->peripheral == nullptr)
        return internal(cb, "lvch fexi null", __LINE__);
    if (is_null(source)) return null_result(cb, target, __LINE__);
    const int16_t sbase = static_cast<int16_t>(std::abs(source->db_datatype));
    const int16_t tbase = static_cast<int16_t>(std::abs(target->db_datatype));
    const bool long_src = long_type(sbase);
    const bool long_tgt = long_type(tbase);
    const bool src_ok = long_src || sbase == ADU_DT_CHAR || sbase == ADU_DT_BYTE ||
                        sbase == ADU_DT_C || sbase == ADU_DT_VARCHAR || sbase == ADU_DT_VBYTE ||
                        sbase == ADU_DT_TEXT || sbase == ADU_DT_LONGTEXT;
    const bool fixed_tgt = tbase == ADU_DT_CHAR || tbase == ADU_DT_BYTE || tbase == ADU_DT_C;
    const bool varying_tgt =
        tbase == ADU_DT_VARCHAR || tbase == ADU_DT_VBYTE || tbase == ADU_DT_TEXT;
    if (!src_ok || !(long_tgt || fixed_tgt || varying_tgt)) return bad_type(cb, __LINE__);

    // The second slot is overwritten with the first, whatever the caller set.
    block->cv_map2 = block->cv_map;
    if (byte_class(sbase)) block->cv_src_pad = 0;
    if (byte_class(tbase)) block->cv_tgt_pad = 0;
    int32_t mode = 0;

    // The source.
    const u_char *in = nullptr, *in_end = nullptr;
    Buffer sbuf;
    DataValue s_segtype{}, s_segment{};
    PeripheralOpBlock spop;
    int32_t s_seglen = 0;
    if (long_src) {
        int32_t st = adi_per_under(cb, sbase, &s_segtype);
        if (st != 0) return st;
        s_segtype.db_data = nullptr;
        s_segtype.db_collation = source->db_collation;
        // Segments outside 3..0x7FFF bytes are refused. The buffer of 2 * s_seglen + 2 holds an
        // unread tail and a new segment with its count.
        s_seglen = s_segtype.db_length;
        if (s_seglen < 3 || s_seglen > 0x7FFF)
            return internal(cb, "adu_cmfn_streamer src logic error", __LINE__);
        if (!sbuf.get(2 * s_seglen + 2))
            return aduErrorFcn(cb, E_ADF2042_MEMALLOC, kUnit, __LINE__, 0);
        s_segment = s_segtype;
        init_pop(&spop, source, &s_segment, &s_segtype);
        in = in_end = sbuf.p;
    } else {
        int32_t n = 0;
        if (!inrow_text(source, &in, &n, true)) return bad_type(cb, __LINE__);
        in_end = in + n;
        // An in-row source is complete from the start, and the mode says so.
        mode |= CM_MODE_WHOLE_TARGET >> 1;  // the input ends the source
    }

    // The target.
    Buffer tbuf;
    DataValue t_segtype{}, t_segment{};
    PeripheralOpBlock tpop;
    u_char *out_start = nullptr, *out = nullptr, *out_end = nullptr;
    if (nullable(target)) {
        if (target->db_length < 1) return bad_type(cb, __LINE__);
        bytes_of(target)[target->db_length - 1] = 0;
    }
    if (long_tgt) {
        int32_t st = adi_per_under(cb, tbase, &t_segtype);
        if (st != 0) return st;
        t_segtype.db_data = nullptr;
        t_segtype.db_collation = target->db_collation;
        const int32_t len = t_segtype.db_length;
        if (len < 3 || len > 0x7FFF)
            return internal(cb, "adu_cmfn_streamer tgt logic error", __LINE__);
        if (!tbuf.get(len)) return aduErrorFcn(cb, E_ADF2042_MEMALLOC, kUnit, __LINE__, 0);
        t_segment = t_segtype;
        t_segment.db_data = tbuf.p;
        init_pop(&tpop, target, &t_segment, &t_segtype);
        // Only the first put carries the first flag; the segment number starts at 1.
        tpop.seq_flags = PERIPH_SEQ_FIRST;
        tpop.seg_number = 1;
        out_start = tbuf.p + 2;
        out_end = tbuf.p + len;
    } else {
        unsigned char *t = bytes_of(target);
        const int32_t tlen = data_length(target);
        if (varying_tgt) {
            if (tlen < 2) return bad_type(cb, __LINE__);
            out_start = t + 2;
        } else {
            if (tlen < 0) return bad_type(cb, __LINE__);
            // A fixed target adds flag 0x20 as in translit, and the whole target bit tells the
            // converter it is the only area it gets.
            block->cv_flags |= 0x20;
            out_start = t;
        }
        out_end = t + tlen;
        mode |= CM_MODE_WHOLE_TARGET;
    }
    out = out_start;

    int32_t status = 0;
    // src_done is true from the start for an in-row source. waiting marks unread input the
    // converter has not finished, so no new segment is fetched.
    bool get_started = false, src_done = !long_src, waiting = false;
    // Writes the target segment; last marks the end of the put sequence.
    auto put = [&](bool last) -> int32_t {
        const int32_t count = static_cast<int32_t>(out - out_start);
        put_u16(tbuf.p, count);
        t_segment.db_length = t_segtype.db_length;
        if (last) tpop.seq_flags |= PERIPH_SEQ_LAST;
        tpop.host_error = 0;
        const int32_t answer = host->peripheral(PERIPH_PUT, &tpop);
        tpop.seq_flags &= ~static_cast<uint32_t>(PERIPH_SEQ_FIRST | PERIPH_SEQ_LAST);
        out = out_start;
        if (answer != 0) cb->err_block.err_code = tpop.host_error;
        return answer;
    };

    for (;;) {
        if (long_src && !waiting && !src_done) {
            const int32_t kept = static_cast<int32_t>(in_end - in);
            // The unread tail moves to the buffer start and the new segment is read right after
            // it.
            if (kept > 0 && in != sbuf.p) std::memmove(sbuf.p, in, static_cast<size_t>(kept));
            s_segment.db_data = sbuf.p + kept;
            s_segment.db_length = s_seglen;
            spop.seq_flags = get_started ? 0 : PERIPH_SEQ_FIRST;
            spop.host_error = 0;
            const int32_t answer = host->peripheral(PERIPH_GET, &spop);
            spop.seq_flags = 0;
            get_started = true;
            int32_t count = 0;
            // The last segment ends the source and marks it so in the mode; an answer of 5 on it
            // is taken as no bytes.
            if (spop.host_error == PERIPH_LAST_SEGMENT) {
                src_done = true;
                mode |= CM_MODE_WHOLE_TARGET >> 1;
                count = answer == 5 ? 0 : get_u16(sbuf.p + kept);
            } else if (answer != 0) {
                cb->err_block.err_code = spop.host_error;
                status = answer;
                break;
            } else {
                count = get_u16(sbuf.p + kept);
            }
            // The count must be under s_seglen - 1: with s_seglen 100, 98 is accepted and 99
            // raises 0x2500A with 98 as the limit.
            if (count >= s_seglen - 1) {
                const uint16_t c16 = static_cast<uint16_t>(count);
                const int32_t most = s_seglen - 2;
                status =
                    aduErrorFcn(cb, E_ADF500A_SEGMENT_COUNT, kUnit, __LINE__, 4, 2, &c16, 4, &most);
                break;
            }
            // Dropping the count makes the new text follow the kept tail directly.
            std::memmove(sbuf.p + kept, sbuf.p + kept + 2, static_cast<size_t>(count));
            in = sbuf.p;
            in_end = sbuf.p + kept + count;
        }
        const u_char *p = in;
        u_char *o = out;
        const int32_t r = converter(block, mode, &p, in_end, &o, out_end);
        // Pointers moved outside their areas stop the loop as an internal error.
        if (o < out || o > out_end) {
            status = internal(cb, "adu_cmfn_streamer tgt logic error", __LINE__);
            break;
        }
        if (p < in || p > in_end) {
            status = internal(cb, "adu_cmfn_streamer src logic error", __LINE__);
            break;
        }
        const bool moved = p != in || o != out;
        in = p;
        out = o;
        bool finish = false;
        // These answers mean the input given was used; another segment is fetched unless the
        // source is done.
        if (r == 1 || r == 9 || r == 25 || r == 17) {
            if (r == 9 || r == 25) {
                cb->status_flags |= ADF_STATUS_SUBSTITUTED;
                ++cb->warning_count;
            } else if (r == 17) {
                ++cb->warning_count;
            }
            waiting = false;
            if (src_done) finish = true;
        } else if (room_group(r) && long_tgt) {
            waiting = true;
            if (out == out_start) {
                // Not even one character fits an empty segment.
                status = internal(cb, "adu_cmfn_streamer tgt logic error", __LINE__);
                break;
            }
            status = put(false);
            if (status != 0) break;
            continue;
        } else if (full_group(r) || room_group(r)) {
            status = aduucore::truncation(cb, E_ADF5010_UNI_TRUNC, nullptr, 0);
            finish = true;
            if (status != 0) break;
        } else if (stop_group(r)) {
            cb->status_flags |= ADF_STATUS_SUBSTITUTED;
            // The stop is read from in, the point the converter reached.
            status = unmapped(cb, block, in, in_end);
            break;
        } else if (r == CM_RES_INVALID) {
            status = aduucore::invalid_bytes(cb, in, in_end);
            break;
        } else if (!moved) {
            // Any other answer goes on; one that neither reads nor writes
            // would never end.
            status = internal(cb, "adu_cmfn_streamer src logic error", __LINE__);
            break;
        } else {
            // Any other answer that moved goes on, fetching only once the input is used up.
            waiting = in != in_end;
            continue;
        }
        // A full segment is written as it fills; the last put, flagged,
        // then carries what is left (nothing when the text ended with a
        // full segment).
        if (long_tgt && out == out_end && out != out_start) {
            status = put(false);
            if (status != 0) break;
        }
        if (finish) {
            if (long_tgt) {
                // The flagged last put closes the put sequence, even with an empty segment.
                status = put(true);
            }
            break;
        }
    }
    // A get sequence not read to its end is closed; the first failure's
    // status is the one returned.
    if (get_started && !src_done) {
        spop.host_error = 0;
        const int32_t closed = host->peripheral(PERIPH_CLOSE, &spop);
        if (status == 0) status = closed;
    }
    // An in-row varying target gets its count once, at the end.
    if (!long_tgt && varying_tgt) put_u16(bytes_of(target), static_cast<int32_t>(out - out_start));
    return status;
}

// translit() by character-set names into a non-nullable byte varying result of at least two bytes,
// padded with NUL; maps loaded by name are released on return.
extern "C" int32_t adu_translit(AdfControlBlock *cb, DataValue *string, DataValue *target_name,
                                DataValue *source_name, DataValue *result)
{
    const u_char *text = nullptr;
    int32_t n = 0;
    if (!named_source(string, &text, &n)) return bad_type(cb, __LINE__);
    if (result->db_datatype != ADU_DT_VBYTE || result->db_length < 2) return bad_type(cb, __LINE__);
    NamedMaps maps;
    ConversionBlock block;
    NamedChoice ch{};
    const int32_t st = named_setup(cb, string, target_name, source_name, &maps, &block, &ch);
    if (st != 0) return st;
    block.cv_tgt_pad = 0;
    unsigned char *t = bytes_of(result);
    u_char *out = t + 2;
    const u_char *p = text;
    const u_char *end = text + n;
    const int32_t r = ch.conv(&block, 3, &p, end, &out, t + result->db_length);
    put_u16(t, static_cast<int32_t>(out - (t + 2)));
    return named_result(cb, &block, ch, r, p, end, false);
}

extern "C" int32_t adu_translit1(AdfControlBlock *cb, DataValue *string, DataValue *target_name,
                                 DataValue *result)
{
    // Without a source name the installation's character set is the source.
    return adu_translit(cb, string, target_name, nullptr, result);
}

extern "C" int32_t adu_translit_len(AdfControlBlock *cb, DataValue *string, DataValue *target_name,
                                    DataValue *source_name, DataValue *result)
{
    const u_char *text = nullptr;
    int32_t n = 0;
    if (!named_source(string, &text, &n)) return bad_type(cb, __LINE__);
    // The result must be a 4-byte integer of precision 0; the count is stored even when an error
    // follows.
    if (result->db_datatype != ADU_DT_INTEGER || result->db_length != 4 || result->db_prec != 0)
        return bad_type(cb, __LINE__);
    NamedMaps maps;
    ConversionBlock block;
    NamedChoice ch{};
    const int32_t st = named_setup(cb, string, target_name, source_name, &maps, &block, &ch);
    if (st != 0) return st;
    const u_char *p = text;
    const u_char *end = text + n;
    int32_t count = 0;
    const int32_t r = ch.len(&block, 3, &p, end, &count);
    std::memcpy(result->db_data, &count, 4);
    return named_result(cb, &block, ch, r, p, end, true);
}

extern "C" int32_t adu_translit_len1(AdfControlBlock *cb, DataValue *string, DataValue *target_name,
                                     DataValue *result)
{
    // Without a source name the installation's character set is the source.
    return adu_translit_len(cb, string, target_name, nullptr, result);
}
