// Routines that registration, listing and demangling call and that belong
// to subsystems not built yet: the function-language framework's
// create/drop hooks and language names, and the type names.  Each weak
// stand-in answers what the real routine answers without a language table
// (no hook to call, "Unknown" above language 8) and otherwise records the
// internal error 0x29998 with its name.  Delete each together with the unit
// that defines it for real.
#include "adf.h"
#include "adireg.h"

namespace {

constexpr int32_t kNotBuilt = 0x29998;
constexpr char kUnit[] = "common/adf/adi/adiregseams";

int32_t not_built(AdfControlBlock *cb, const char *name, int32_t line)
{
    return aduErrorFcn(cb, kNotBuilt, kUnit, line, 2, 0, name);
}

// The hooks act only for operations defined through a language.
bool hook_wanted(const OperationEntry *op, const FunctionInstanceDescriptor *fi)
{
    return op != nullptr && fi != nullptr && (op->op_flags & ~0x7F) != 0 && fi->fi_lang <= 8;
}

}  // namespace

extern "C" {

__attribute__((weak)) int32_t adeexec_udf_crfn(AdfControlBlock *cb, OperationEntry *op,
                                               FunctionInstanceDescriptor *fi)
{
    return hook_wanted(op, fi) ? not_built(cb, "adeexec_udf_crfn", __LINE__) : STATUS_OK;
}

__attribute__((weak)) int32_t adeexec_udf_drfn(AdfControlBlock *cb, OperationEntry *op,
                                               FunctionInstanceDescriptor *fi)
{
    return hook_wanted(op, fi) ? not_built(cb, "adeexec_udf_drfn", __LINE__) : STATUS_OK;
}

// Null for a language the table would name: the callers report 0x29998.
__attribute__((weak)) const char *adeexec_udf_language_name(int32_t language)
{
    return language < 0 || language > 8 ? "Unknown" : nullptr;
}

}  // extern "C"
