// The argument area of session function-instance descriptors, and the
// type texts of signatures.  C++ only; nothing here is exported.
#ifndef ADISESS_H_INCLUDED
#define ADISESS_H_INCLUDED

#include <cstdint>
#include <cstring>
#include <string>

#include "adf.h"

// Types, precisions and lengths are indexed 0 for the result, 1 + k for
// argument k, then the result columns.
inline int32_t ad0_sess_columns(const FunctionInstanceDescriptor *fi)
{
    return fi->fi_lenspec.fid_rltype == ADI_ROW_RESULT && fi->fi_lenspec.rl_prec > 0
               ? fi->fi_lenspec.rl_prec
               : 0;
}

inline int32_t ad0_sess_slots(const FunctionInstanceDescriptor *fi)
{
    return 1 + (fi->fi_numargs > 0 ? fi->fi_numargs : 0) + ad0_sess_columns(fi);
}

inline const char *ad0_sess_base(const FunctionInstanceDescriptor *fi)
{
    return reinterpret_cast<const char *>(fi) + offsetof(FunctionInstanceDescriptor, fi_dtresult);
}

inline int16_t ad0_sess_type(const FunctionInstanceDescriptor *fi, int32_t index)
{
    int16_t v;
    std::memcpy(&v, ad0_sess_base(fi) + 2 * index, sizeof v);
    return v;
}

inline int16_t ad0_sess_prec(const FunctionInstanceDescriptor *fi, int32_t index)
{
    int16_t v;
    std::memcpy(&v, ad0_sess_base(fi) + 2 * ad0_sess_slots(fi) + 2 * index, sizeof v);
    return v;
}

// The length without a nullable type's null byte.
inline int32_t ad0_sess_length(const FunctionInstanceDescriptor *fi, int32_t index)
{
    int32_t v;
    std::memcpy(&v, ad0_sess_base(fi) + 4 * ad0_sess_slots(fi) + 4 * index, sizeof v);
    return ad0_sess_type(fi, index) < 0 && v > 0 ? v - 1 : v;
}

inline void ad0_sess_set_next(FunctionInstanceDescriptor *fi, const FunctionInstanceDescriptor *n)
{
    std::memcpy(reinterpret_cast<char *>(fi) + 8 * (4 + ad0_sess_slots(fi)), &n, sizeof n);
}

// The type text of a signature: "decimal(p,s)", the integer and float names
// by length, else the type's name; status of the name lookup (0 or 2 fine).
int32_t ad0_sig_type_text(AdfControlBlock *cb, int16_t type, int32_t prec, int32_t length,
                          std::string *out);

#endif
