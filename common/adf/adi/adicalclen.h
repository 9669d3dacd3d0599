// The evaluation of result-length rules, shared by the units of
// adi_0calclen: the working values of one evaluation and the rule groups.
// C++ only; nothing here is exported but the neighbour routines declared at
// the end, which their own families define (weak stand-ins in
// adilenseams.cc until then).
#ifndef ADICALCLEN_H_INCLUDED
#define ADICALCLEN_H_INCLUDED

#include <cstdint>
#include <initializer_list>

#include "adf.h"
#include "adilen.h"
#include "adustr.h"

namespace adi_len {

inline constexpr char kUnit[] = "common/adf/adi/adicalclen";
inline constexpr int32_t kOperandSlots = 17;

// One operand position: its value descriptor (or null) and the working
// values of the rules.  L is -1 when the operand is not present.
struct Operand {
    DataValue *dv = nullptr;
    int64_t L = -1;
    int32_t P = 0;
    int32_t T = 0;
    void *D = nullptr;
};

struct Frame {
    AdfControlBlock *cb = nullptr;
    int32_t code = 0;  // the rule being evaluated
    int64_t S = 0;     // fid_rlength
    int32_t RP = 0;    // rl_prec
    int32_t n = 0;     // operands given
    DataValue **ops = nullptr;
    DataValue *result = nullptr;
    int32_t rtype = 0;  // absolute result type
    int32_t rcoll = 0;  // result collation (unsigned)
    int64_t maxprec = 0, maxlen = 0, unit = 1;
    int64_t cpc = 1, umax = 1, uf = 1, nf = 1, cap = 32000;
    int32_t indirect_opid = -1;  // operator of the instance an indirect rule names
    Operand op[kOperandSlots];
    int64_t R = -1;
    int32_t Q = 0;
    bool keep = false;  // the rule keeps the result as the caller set it
};

// Records an error with no parameter / with an i32 parameter / with a text.
int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line);
int32_t fail_int(AdfControlBlock *cb, int32_t code, int32_t value, int32_t line);
int32_t fail_text(AdfControlBlock *cb, int32_t code, const char *text, int32_t line);

// 0x22020 with the rule's code: a code not evaluated, or a rule that needs
// more operands than the call gave.
int32_t refuse(Frame &f, int32_t line);

// The value's text is UTF-8 by the installation and its collation.
bool holds_utf8(const DataValue *dv);
bool op_holds_utf8(const Frame &f, int i);

// Integer value of an operand of 1, 2, 4 or 8 bytes (without its null
// byte); false for another width or a value without data.
bool int_value(const Operand &o, int64_t *v);

// Type tests on absolute ids.
bool is_varying(int32_t t);  // storage class 2
bool is_geometry(int32_t t);
bool type_in(int32_t t, std::initializer_list<int32_t> set);

// Digits of an integer of length L (0 when L has none).
int32_t int_digits(int64_t L);

// The groups of rules.  Each returns a status; STATUS_OK with *handled
// false means the code is not one of the group's.
int32_t eval_general(Frame &f, bool *handled);
int32_t eval_numeric_conv(Frame &f, bool *handled);
// One rule of any group (0x22020 for a code no group evaluates).
int32_t eval_rule(Frame &f);
// Codes 66 and 998 to 1000.
int32_t eval_cast(Frame &f);
int32_t eval_indirect(Frame &f);
int32_t eval_extern(Frame &f);

// Sets up the frame for one evaluation.
void setup_frame(Frame &f, AdfControlBlock *cb, const LengthSpec *spec, int32_t n,
                 DataValue **operands, int16_t flag, DataValue *result);

}  // namespace adi_len

// ---- Neighbour routines of other families ---------------------------------

extern "C" {
struct DbmsinfoRequest;

int32_t adu_translit_utf8_len(AdfControlBlock *cb, DataValue *value, int32_t *length);
int32_t adu_translit_ncs_len(AdfControlBlock *cb, DataValue *value, int32_t *length);
int32_t adu_datefmt_calclen(AdfControlBlock *cb, DataValue *format, int32_t *length);
int32_t adu_tocharfmt_calclen(AdfControlBlock *cb, DataValue *format, int32_t *length);
int32_t adu_todatefmt_calclen(AdfControlBlock *cb, DataValue *format, DataValue *result);
int32_t adu_mask_column_calclen(AdfControlBlock *cb, DataValue *column, DataValue *mask,
                                uint32_t *length);
DbmsinfoRequest *adu_dbmsinfo_dbi(DataValue *name);
int32_t adc_meta_ndim_inf(AdfControlBlock *cb, DataValue *value, DataValue *descriptor,
                          int32_t *count, int32_t *vector, int32_t *column_order);
int32_t adc_meta_dim_extent(AdfControlBlock *cb, DataValue *value, DataValue *descriptor,
                            int32_t dimension, int64_t *lower, int64_t *extent);
int32_t adc_meta_element_type(AdfControlBlock *cb, DataValue *value, DataValue *descriptor,
                              int32_t member, DataValue *element);
int32_t adc_metapfx(AdfControlBlock *cb, DataValue *value, DataValue *descriptor, int32_t *prefix);
}

#endif
