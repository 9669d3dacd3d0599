// The pattern machines over character data: the installation character set
// (single-byte, double-byte or UTF-8, chosen once per search from the
// character-set flags, which are fixed after start-up) and UTF-8 data in any
// installation.

#include "adupatmach.h"
#include "cm.h"

using namespace adu_pat_machine;

namespace {

template <class Model> int32_t execute(SEA_CTX *search, PatternDataArea *area, int32_t *result)
{
    Machine<Model> m{area};
    return adu_pat_run(search, m, result);
}

}  // namespace

extern "C" int32_t adu_pat_execute(SEA_CTX *search, PatternDataArea *area, int32_t *result)
{
    if (CM_isUTF8) return execute<Utf8Model>(search, area, result);
    if (CM_isDBL) return execute<DoubleByteModel>(search, area, result);
    return execute<SingleByteModel>(search, area, result);
}

extern "C" int32_t adu_pat_execute_utf8(SEA_CTX *search, PatternDataArea *area, int32_t *result)
{
    return execute<Utf8Model>(search, area, result);
}

extern "C" int32_t adu_pat_execute_uni(SEA_CTX *search, PatternDataArea *area, int32_t *result)
{
    return execute<Utf16Model>(search, area, result);
}
