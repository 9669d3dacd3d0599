// Character rules shared by the string routines: which rules are in force,
// how long a character is under them, whether a value is UTF-8 data, and
// the double-byte blank.

#include "adf.h"
#include "adustr.h"
#include "cm.h"

extern "C" int32_t adu_collation_utf8(int16_t collation)
{
    const uint16_t id = static_cast<uint16_t>(collation);
    return id <= 8 && ((ADU_UTF8_COLLATIONS >> id) & 1u) != 0;
}

extern "C" int32_t adu_is_utf8_data(const DataValue *value)
{
    return CM_isUTF8 || adu_collation_utf8(value->db_collation);
}

extern "C" int32_t adu_install_rules(void)
{
    if (CM_isUTF8) return ADU_RULES_UTF8;
    return CM_isDBL ? ADU_RULES_DOUBLE : ADU_RULES_SINGLE;
}

extern "C" int32_t adu_charlen(int32_t rules, const unsigned char *p)
{
    const unsigned char b = *p;
    switch (rules) {
        case ADU_RULES_UTF8:
            if (b < 0xC0) return 1;
            if (b < 0xE0) return 2;
            if (b < 0xF0) return 3;
            if (b < 0xF8) return 4;
            return 1;
        case ADU_RULES_DOUBLE: return (CM_AttrTab[b] & CM_A_DBL1) ? 2 : 1;
        default: return 1;
    }
}

extern "C" int32_t adu_dblblank(const unsigned char *p, const unsigned char *end, int32_t utf8_walk)
{
    if (!CM_isDBL || end - p < 2 || p[0] != 0xA1 || p[1] != 0xA1) return 0;
    const uint16_t word = (utf8_walk || CM_isUTF8) ? cmu_getutf8property(p, 1) : CM_AttrTab[0xA1];
    return (word & 0x190) == 0x190;
}
