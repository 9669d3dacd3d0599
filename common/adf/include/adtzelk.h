/*
 * adtzelk.h - values written in the column-store engine's query syntax.
 * Routines: common/adf/adt/adtzelkout.cc.
 */
#ifndef ADTZELK_H_INCLUDED
#define ADTZELK_H_INCLUDED

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Receives each piece of output, in order, as a NUL-terminated text. */
typedef int (*ADT_ZELK_PRINT)(void *state, const char *text);

/* Engine type names by byte length: integers 1, 2, 4, 8 and floats 2, 4,
 * 8 (null where the length has none). */
extern const char *const zelk_ints[9];
extern const char *const zelk_flts[9];

/* Print modes of adt_zelk_print. */
#define ADT_ZELK_TEXT 0      /* the text alone */
#define ADT_ZELK_QUOTED 1    /* the text in single quotes */
#define ADT_ZELK_TYPED 2     /* a typed constant */
#define ADT_ZELK_TYPED_NUM 3 /* typed, numbers as bare text (4 is taken as 3) */
#define ADT_ZELK_GIVEN 5     /* the second value's text in the constructor */

/* The typed constant a NULL of the datatype id is written with. */
const char *adt_zelk_def_type_cast(int32_t datatype);
/* Prints null(<constant>); returns the print routine's last result. */
int adt_zelk_nullprint(ADT_ZELK_PRINT print, void *state, AdfControlBlock *cb, DataValue *value);
/* Prints one value in the mode; 0 or a failure status. */
int32_t adt_zelk_print(ADT_ZELK_PRINT print, void *state, AdfControlBlock *cb, DataValue *value,
                       DataValue *second, int32_t mode);

#ifdef __cplusplus
}
#endif

#endif
