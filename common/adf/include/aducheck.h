/* aducheck.h - check-character schemes: ISBN-10, ISSN, Luhn (with the
 * alphanumeric ISIN form), GS1 (EAN, UPC, GTIN, ISBN-13) and Verhoeff.
 * Generators write one character into a varchar result (count 1);
 * validators write 1 (valid) or 0 into a 1-byte integer result. */
#ifndef ADUCHECK_H_INCLUDED
#define ADUCHECK_H_INCLUDED

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define E_ADF2056_CD_BAD_CHAR 0x22056   /* a character the scheme does not take */
#define E_ADF2058_CD_BAD_LENGTH 0x22058 /* body or code of the wrong length */

typedef enum CheckDigitScheme {
    CD_NONE = 0,
    CD_EAN_12 = 1,
    CD_EAN_13 = 2,
    CD_EAN_8 = 3,
    CD_ISBN = 4,
    CD_ISBN_13 = 5,
    CD_ISSN = 6,
    CD_LUHN = 7,
    CD_LUHN_A = 8,
    CD_UPC_A = 9,
    CD_UPC_E = 10,
    CD_VERHOEFF = 11,
    CD_VERHOEFF_NR = 12
} CheckDigitScheme;

/* The scheme of a terminated name (any case), CD_NONE for any other. */
int32_t generate_cd_scheme(const char *name);

int32_t generate_isXn_digit(AdfControlBlock *cb, const DataValue *body, DataValue *result,
                            int32_t length);
int32_t validate_isXn_digit(AdfControlBlock *cb, const DataValue *code, DataValue *result,
                            int32_t length);
int32_t generate_luhn_digit(AdfControlBlock *cb, const DataValue *body, DataValue *result,
                            int32_t alphanumeric);
int32_t validate_luhn_digit(AdfControlBlock *cb, const DataValue *code, DataValue *result,
                            int32_t alphanumeric);
int32_t generate_ean_digit(AdfControlBlock *cb, const DataValue *body, DataValue *result,
                           int32_t length);
int32_t validate_ean_digit(AdfControlBlock *cb, const DataValue *code, DataValue *result,
                           int32_t length);
int32_t generate_verhoeff_digit(AdfControlBlock *cb, const DataValue *body, DataValue *result);
int32_t generate_verhoeffNR_digit(AdfControlBlock *cb, const DataValue *body, DataValue *result);

#ifdef __cplusplus
}
#endif

#endif
