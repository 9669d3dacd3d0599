// The element scanner of date format models, shared by to_char, to_date and
// their result-length routines (not exported).
#ifndef ADUDATEMODEL_H_INCLUDED
#define ADUDATEMODEL_H_INCLUDED

#include <stdint.h>

#include "adf.h"

enum ModelKind : int8_t {
    MK_NONE,  // no element: a character or letter sequence not known
    MK_LIT,   // "text"
    MK_PUNCT,
    MK_AD,
    MK_AM,
    MK_CC,
    MK_DAY,
    MK_DY,
    MK_D,
    MK_DD,
    MK_DDD,
    MK_FF,
    MK_FM,
    MK_FX,
    MK_HH,
    MK_HH24,
    MK_I,  // count 1..4
    MK_IW,
    MK_J,
    MK_MI,
    MK_MM,
    MK_MON,
    MK_MONTH,
    MK_MO,
    MK_Q,
    MK_RM,
    MK_RR,
    MK_RRRR,
    MK_SS,
    MK_SSSSS,
    MK_TZH,
    MK_TZM,
    MK_W,
    MK_WW,
    MK_X,
    MK_Y,  // count 1..4
    MK_YCOMMA,
    MK_YEAR,
    MK_S,  // S before a year form
    // Recognised, never supported by to_char or to_date.
    MK_E,
    MK_EE,
    MK_DL,
    MK_DS,
    MK_TS,
    MK_TZD,
    MK_TZR,
};

struct ModelElement {
    ModelKind kind = MK_NONE;
    int8_t mode = 1;            // copy_lit case mode of a name
    int8_t count = 0;           // I and Y forms: digits; FF: digit given (0 none)
    bool dotted = false;        // A.D., B.C., A.M., P.M.
    const char *lit = nullptr;  // MK_LIT: the bytes between the quotes
    const char *lit_end = nullptr;
};

// Whether a byte is one of the model's punctuation characters.
bool adu_model_punct(unsigned char c);

// A model scanned element by element, reused while the same model text comes
// again on this thread (the scan depends only on the text and the flags).
struct ScannedModel {
    static constexpr int32_t kMax = 200;
    char text[kMax + 1];
    int32_t length = -1;
    bool any = false;
    bool utf8 = false;
    int32_t count = 0;
    ModelElement el[kMax];
    const char *at[kMax + 1];  // start of element i in text; at[count]: the end
};

// The scan of a model of length bytes (scanning stops at a NUL), or null
// for a model longer than ScannedModel::kMax.
const ScannedModel *adu_model_scanned(const char *model, int32_t length, bool any, bool utf8);

// Digits of value zero-padded to width (0: no padding), as CVulaZ writes
// them; answers the bytes written.
int32_t adu_model_digits(uint64_t value, int32_t width, char *out);

// Recognises the element at *cursor and moves the cursor past it (past one
// character for MK_NONE). any_case: letters after the first may have either
// case (except in the era and meridian words).  utf8 decides the character
// widths inside quoted text.
void adu_model_scan(const char **cursor, bool any_case, bool utf8, ModelElement *e);

// Byte width of the character at p inside quoted model text.
int32_t adu_model_charlen(const unsigned char *p, bool utf8);

// Whether a format of this value counts as UTF-8 text.
bool adu_model_is_utf8(const DataValue *format);

// The bytes of a text operand: the 2-byte count of varchar, text and the
// UTF-8 type (held within the value), else the value's length.
void adu_model_bytes(const DataValue *v, const char **bytes, int32_t *length);

// A NUL-terminated copy of a model: in the caller's buffer when it fits,
// else from the allocator (*owned set; free with MEfree).
int32_t adu_model_copy(AdfControlBlock *cb, const char *bytes, int32_t length, char *stack,
                       int32_t stack_size, char **out, bool *owned);

// Records code with up to 10 bytes of the model before elem and up to 10
// bytes from it (two text parameters).
int32_t adu_model_error(AdfControlBlock *cb, int32_t code, const char *model, const char *elem,
                        const char *unit, int32_t line);

// Decimal character of the session.
char adu_model_decimal(const AdfControlBlock *cb);

#endif
