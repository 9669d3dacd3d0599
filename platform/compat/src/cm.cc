// The installation character set: attribute and case tables for UTF-8,
// ISO-8859-1 and GBK, character stepping and classification, UTF-8
// properties and case mapping (Unicode data of the C library's C.UTF-8
// locale), and the character-set maps.
#include <strings.h>
#include <wctype.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "cm.h"
#include "cm_internal.h"

namespace {

using Attr = std::array<uint16_t, 256>;
using Case = std::array<u_char, 256>;

constexpr uint16_t ascii_attr(int c)
{
    if (c >= 'A' && c <= 'F') return CM_A_UPPER | CM_A_XDIGIT;
    if (c >= 'a' && c <= 'f') return CM_A_LOWER | CM_A_XDIGIT;
    if (c >= 'A' && c <= 'Z') return CM_A_UPPER;
    if (c >= 'a' && c <= 'z') return CM_A_LOWER;
    if (c >= '0' && c <= '9') return CM_A_DIGIT | CM_A_XDIGIT;
    if (c == ' ' || (c >= '\t' && c <= '\r')) return CM_A_SPACE;
    if (c < 0x20 || c == 0x7F) return CM_A_CNTRL;
    return c < 0x80 ? CM_A_PUNCT | CM_A_ASCII_PUNCT : CM_A_PUNCT;
}

constexpr Attr make_utf8_attr()
{
    Attr a{};
    for (int c = 0; c < 0x80; ++c) a[c] = ascii_attr(c);
    return a;  // 0x80..0xFF: parts of multi-byte characters, no attributes
}

constexpr Case make_ascii_case()
{
    Case t{};
    for (int c = 0; c < 256; ++c) {
        t[c] = static_cast<u_char>(c);
        if (c >= 'A' && c <= 'Z') t[c] = static_cast<u_char>(c + 32);
        if (c >= 'a' && c <= 'z') t[c] = static_cast<u_char>(c - 32);
    }
    return t;
}

// ISO-8859-1: letters 0xC0-0xFE pair up 32 apart, except the signs 0xD7
// and 0xF7; 0xDF, 0xFF and 0xB5 are lower-case letters whose upper case is
// not in the set; 0xAA and 0xBA are letters without case.
constexpr Attr make_latin1_attr()
{
    Attr a = make_utf8_attr();
    for (int c = 0x80; c < 0xA0; ++c) a[c] = CM_A_CNTRL;
    for (int c = 0xA0; c < 0x100; ++c) a[c] = CM_A_PUNCT;
    a[0xA0] = CM_A_SPACE;
    for (int c = 0xC0; c <= 0xDE; ++c) a[c] = CM_A_UPPER;
    for (int c = 0xDF; c <= 0xFF; ++c) a[c] = CM_A_LOWER;
    a[0xD7] = a[0xF7] = CM_A_PUNCT;
    a[0xB5] = CM_A_LOWER;
    a[0xAA] = a[0xBA] = CM_A_ALPHA;
    return a;
}

constexpr Case make_latin1_case()
{
    Case t = make_ascii_case();
    for (int c = 0xC0; c <= 0xDE; ++c) {
        if (c == 0xD7) continue;
        t[c] = static_cast<u_char>(c + 32);
        t[c + 32] = static_cast<u_char>(c);
    }
    return t;
}

// GBK: a first byte 0x81-0xFE starts a double-byte character, a second byte
// is 0x40-0x7E or 0x80-0xFE. Double-byte characters count as letters by
// their first byte, except row 0xA1 (symbols, with the ideographic blank
// 0xA1 0xA1), which counts as white space and punctuation.
constexpr Attr make_gbk_attr()
{
    Attr a = make_utf8_attr();
    for (int c = 0x40; c <= 0x7E; ++c) a[c] |= CM_A_DBL2;
    for (int c = 0x80; c <= 0xFE; ++c) a[c] = CM_A_DBL2;
    for (int c = 0x81; c <= 0xFE; ++c) a[c] |= CM_A_DBL1 | CM_A_ALPHA;
    a[0xA1] = CM_A_DBL1 | CM_A_DBL2 | CM_A_SPACE | CM_A_PUNCT;
    return a;
}

constexpr Attr utf8_attr = make_utf8_attr();
constexpr Attr latin1_attr = make_latin1_attr();
constexpr Attr gbk_attr = make_gbk_attr();
constexpr Case ascii_case = make_ascii_case();
constexpr Case latin1_case = make_latin1_case();

}  // namespace

struct CM_MAP {
    CM_MAP_HEAD head;   // what callers may read
    const char *name;   // map name
    const char *iconv;  // the system converter's name of the set
    int32_t charset;    // CM_CS_...
    unsigned char is_utf8, is_dbl;
    const Attr *attr;
    const Case *casetab;
};

namespace {

const CM_MAP maps[] = {
    {{nullptr, '?', 0, '?'}, "utf8", "UTF-8", CM_CS_UTF8, 1, 1, &utf8_attr, &ascii_case},
    {{cm_latin1_decode, '?', 0, '?'},
     "iso88591",
     "ISO-8859-1",
     CM_CS_ISO88591,
     0,
     0,
     &latin1_attr,
     &latin1_case},
    {{cm_gbk_decode, '?', 0, '?'}, "gbk", "GBK", CM_CS_GBK, 0, 1, &gbk_attr, &ascii_case},
};

// Installation set; constant-initialised to UTF-8 so that the tables are
// valid before the start-up choice below has run.
const CM_MAP *current = &maps[0];
STATUS boot_status = OK;

// Character-set names as users write them: letters and digits only, case
// ignored ("ISO-8859-1" = "iso88591").
const CM_MAP *find_set(const char *name)
{
    if (!name) return nullptr;
    char key[32];
    size_t k = 0;
    for (const char *p = name; *p; ++p) {
        if (*p == '-' || *p == '_') continue;
        if (k + 1 >= sizeof key) return nullptr;
        key[k++] = *p;
    }
    key[k] = '\0';
    if (!strcasecmp(key, "latin1")) return &maps[1];
    for (const CM_MAP &m : maps)
        if (!strcasecmp(key, m.name)) return &m;
    return nullptr;
}

void install(const CM_MAP *m)
{
    current = m;
    CM_isUTF8 = m->is_utf8;
    CM_isDBL = m->is_dbl;
    CM_AttrTab = m->attr->data();
    CM_CaseTab = m->casetab->data();
}

// The start-up choice from QX_CHARSET.
struct Boot {
    Boot()
    {
        const char *name = std::getenv("QX_CHARSET");
        if (!name || !*name) return;
        if (const CM_MAP *m = find_set(name))
            install(m);
        else
            boot_status = E_CM_BAD_CHARSET;
    }
} boot;

locale_t utf8_locale()
{
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return loc;
}

int encode_utf8(uint32_t cp, u_char *dst)
{
    if (cp < 0x80) {
        dst[0] = static_cast<u_char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        dst[0] = static_cast<u_char>(0xC0 | (cp >> 6));
        dst[1] = static_cast<u_char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        dst[0] = static_cast<u_char>(0xE0 | (cp >> 12));
        dst[1] = static_cast<u_char>(0x80 | ((cp >> 6) & 0x3F));
        dst[2] = static_cast<u_char>(0x80 | (cp & 0x3F));
        return 3;
    }
    dst[0] = static_cast<u_char>(0xF0 | (cp >> 18));
    dst[1] = static_cast<u_char>(0x80 | ((cp >> 12) & 0x3F));
    dst[2] = static_cast<u_char>(0x80 | ((cp >> 6) & 0x3F));
    dst[3] = static_cast<u_char>(0x80 | (cp & 0x3F));
    return 4;
}

int32_t utf8_case(const u_char *src, int32_t len, u_char *dst, bool upper)
{
    uint32_t cp;
    if (!src || !dst || len < 1 || len > 4) return 0;
    if (CM_UTF8toUTF32(src, len, &cp) != OK) {
        std::memcpy(dst, src, static_cast<size_t>(len));
        return len;
    }
    locale_t loc = utf8_locale();
    wint_t to = cp;
    if (loc) to = upper ? towupper_l(cp, loc) : towlower_l(cp, loc);
    return encode_utf8(static_cast<uint32_t>(to), dst);
}

}  // namespace

extern "C" {

unsigned char CM_isUTF8 = 1;
unsigned char CM_isDBL = 1;
const uint16_t *CM_AttrTab = utf8_attr.data();
const u_char *CM_CaseTab = ascii_case.data();

STATUS CMset_charset(const char *name)
{
    const CM_MAP *m = find_set(name);
    if (!m) return E_CM_BAD_CHARSET;
    install(m);
    boot_status = OK;
    return OK;
}

int32_t CMget_charset(void) { return current->charset; }

int32_t CMischarset_utf8(void) { return CM_isUTF8 != 0; }

STATUS CM_UTF8toUTF32(const u_char *s, int32_t len, uint32_t *cp)
{
    if (!s || !cp || len < 1 || len > 4) return E_CM_INVALID_INPUT;
    u_char b = s[0];
    int need;
    uint32_t v, min;
    if (b < 0x80) {
        need = 1;
        v = b;
        min = 0;
    } else if (b >= 0xC2 && b < 0xE0) {
        need = 2;
        v = b & 0x1F;
        min = 0x80;
    } else if (b >= 0xE0 && b < 0xF0) {
        need = 3;
        v = b & 0x0F;
        min = 0x800;
    } else if (b >= 0xF0 && b < 0xF5) {
        need = 4;
        v = b & 0x07;
        min = 0x10000;
    } else
        return E_CM_INVALID_INPUT;
    if (need != len) return E_CM_INVALID_INPUT;
    for (int i = 1; i < need; ++i) {
        if ((s[i] & 0xC0) != 0x80) return E_CM_INVALID_INPUT;
        v = (v << 6) | (s[i] & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return E_CM_INVALID_INPUT;
    *cp = v;
    return OK;
}

uint16_t cmu_getutf8property(const u_char *ch, int32_t len)
{
    uint32_t cp;
    if (CM_UTF8toUTF32(ch, len, &cp) != OK) return 0;
    if (cp < 0x80) return utf8_attr[cp];
    locale_t loc = utf8_locale();
    if (!loc) return 0;
    uint16_t a = 0;
    if (iswupper_l(cp, loc))
        a |= CM_A_UPPER;
    else if (iswlower_l(cp, loc))
        a |= CM_A_LOWER;
    else if (iswalpha_l(cp, loc))
        a |= CM_A_ALPHA;
    else if (iswdigit_l(cp, loc))
        a |= CM_A_DIGIT;
    if (iswspace_l(cp, loc))
        a |= CM_A_SPACE;
    else if (!(a & (CM_A_LETTER | CM_A_DIGIT)) && iswpunct_l(cp, loc))
        a |= CM_A_PUNCT;
    if (iswcntrl_l(cp, loc)) a |= CM_A_CNTRL;
    return a;
}

int32_t cmu_getutf8_toupper(const u_char *src, int32_t len, u_char *dst, int32_t)
{
    return utf8_case(src, len, dst, true);
}

int32_t cmu_getutf8_tolower(const u_char *src, int32_t len, u_char *dst, int32_t)
{
    return utf8_case(src, len, dst, false);
}

int32_t CMbytecnt(const u_char *p)
{
    u_char b = *p;
    if (CM_isUTF8) return b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : 1;
    if (CM_isDBL && (CM_AttrTab[b] & CM_A_DBL1)) return 2;
    return 1;
}

const u_char *CMnext(const u_char *p) { return p + CMbytecnt(p); }

uint16_t CMattr(const u_char *p)
{
    if (CM_isUTF8 && *p >= 0x80) {
        int32_t n = CMbytecnt(p);
        for (int32_t i = 1; i < n; ++i)
            if (p[i] == '\0') return 0;  // cut short by the end of the text
        return cmu_getutf8property(p, n);
    }
    return CM_AttrTab[*p];
}

int32_t CMalpha(const u_char *p) { return (CMattr(p) & CM_A_LETTER) != 0; }
int32_t CMdigit(const u_char *p) { return (CMattr(p) & CM_A_DIGIT) != 0; }
int32_t CMupper(const u_char *p) { return (CMattr(p) & CM_A_UPPER) != 0; }
int32_t CMlower(const u_char *p) { return (CMattr(p) & CM_A_LOWER) != 0; }
int32_t CMnmstart(const u_char *p) { return *p == '_' || CMalpha(p); }
int32_t CMnmchar(const u_char *p) { return *p == '_' || CMalpha(p) || CMdigit(p); }

int32_t CMwhite(const u_char *p)
{
    if (!CM_isUTF8 && CM_isDBL && (CM_AttrTab[*p] & CM_A_DBL1))
        return p[0] == 0xA1 && p[1] == 0xA1 && (CM_AttrTab[0xA1] & 0x190) == 0x190;
    return (CMattr(p) & CM_A_SPACE) != 0;
}

static int32_t to_case(const u_char *p, u_char *dst, bool upper)
{
    int32_t n = CMbytecnt(p);
    if (CM_isUTF8 && *p >= 0x80) return utf8_case(p, n, dst, upper);
    if (n == 1) {
        uint16_t want = upper ? CM_A_LOWER : CM_A_UPPER;
        dst[0] = (CM_AttrTab[*p] & want) ? CM_CaseTab[*p] : *p;
        return 1;
    }
    std::memcpy(dst, p, static_cast<size_t>(n));
    return n;
}

int32_t CMtoupper(const u_char *p, u_char *dst) { return to_case(p, dst, true); }
int32_t CMtolower(const u_char *p, u_char *dst) { return to_case(p, dst, false); }

int32_t CMvalidcharpos(const u_char *start, const u_char *pos)
{
    if (!start || !pos || pos < start) return 0;
    if (CM_isUTF8) return (*pos & 0xC0) != 0x80;
    if (!CM_isDBL) return 1;
    // Walks the characters from start up to pos: a NUL byte is a
    // character of the text like any other, so the walk does not stop
    // there, and it reads no byte beyond pos.
    for (const u_char *p = start; p <= pos; p += CMbytecnt(p)) {
        if (p == pos) return 1;
    }
    return 0;
}

int32_t cmicopy(const u_char *src, int32_t len, u_char *dst)
{
    if (!src || !dst || len <= 0) return 0;
    int32_t n = 0;
    while (n < len) {
        int32_t c = CMbytecnt(src + n);
        if (c > len - n) break;
        n += c;
    }
    std::memcpy(dst, src, static_cast<size_t>(n));
    return n;
}

u_char *cmupct(const u_char *pos, const u_char *start)
{
    if (!pos || !start || pos <= start) return const_cast<u_char *>(start);
    const u_char *last = pos - 1;
    const u_char *q = last;
    // Back over at most three continuation bytes to the lead byte.
    while (q > start && (*q & 0xC0) == 0x80 && last - q < 3) --q;
    const u_char b = *q;
    const ptrdiff_t want = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : 1;
    // The lead's character must reach at least up to pos; otherwise the
    // bytes before pos are stray continuation bytes of one byte each.
    if ((b & 0xC0) == 0x80 || want < pos - q) return const_cast<u_char *>(last);
    return const_cast<u_char *>(q);
}

int32_t cmkcheck(const u_char *pos, const u_char *start)
{
    if (!pos || !start || CM_isUTF8 || !CM_isDBL || pos - start < 2) return 0;
    // A byte that cannot start a double-byte character ends a character
    // (alone or as a second byte), so a boundary follows it; from there the
    // first bytes pair up. An odd run of first bytes just before pos - 1
    // makes pos - 1 a second byte.
    ptrdiff_t run = 0;
    for (const u_char *q = pos - 2; q >= start && (CM_AttrTab[*q] & CM_A_DBL1); --q) {
        ++run;
        if (q == start) break;
    }
    return run % 2 == 1;
}

STATUS CM_map_boot(void) { return boot_status; }

STATUS CM_setup_default_map(PTR *map)
{
    if (!map) return E_CM_BAD_ARG;
    *map = const_cast<CM_MAP *>(current);
    return OK;
}

STATUS CM_map_load(const char *name, PTR *map)
{
    if (!map) return E_CM_BAD_ARG;
    *map = nullptr;
    if (name && !strcasecmp(name, "default")) return CM_setup_default_map(map);
    const CM_MAP *m = find_set(name);
    if (!m) return E_CM_MAP_NOT_FOUND;
    *map = const_cast<CM_MAP *>(m);
    return OK;
}

STATUS CM_getcs_mapping(char *buffer, size_t size)
{
    if (!buffer || size == 0) return E_CM_BAD_ARG;
    size_t n = std::strlen(current->name);
    if (n + 1 > size) {
        buffer[0] = '\0';
        return E_CM_BAD_ARG;
    }
    std::memcpy(buffer, current->name, n + 1);
    return OK;
}

const char *CM_map_name(const PTR map)
{
    return map ? static_cast<const CM_MAP *>(map)->name : nullptr;
}

}  // extern "C"

// For the transliteration unit: the system converter's name of the
// installation set.
const char *cm_installation_iconv_name() { return current->iconv; }

int32_t cm_map_charset(const void *map)
{
    return map ? static_cast<const CM_MAP *>(map)->charset : CM_CS_UTF8;
}

const CM_MAP *cm_map_of_charset(int32_t charset)
{
    for (const CM_MAP &m : maps)
        if (m.charset == charset) return &m;
    return nullptr;
}

const u_char *cm_latin1_case_table() { return latin1_case.data(); }
const uint16_t *cm_charset_attr(int32_t charset)
{
    const CM_MAP *m = cm_map_of_charset(charset);
    return m ? m->attr->data() : utf8_attr.data();
}
