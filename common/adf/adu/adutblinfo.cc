// qxtableinfo(request, table id, index id): one item of information about a
// table or index, asked of the host and returned as text.
#include <cstring>

#include "adf.h"
#include "adfint.h"
#include "adustr.h"
#include "adustrfn.h"
#include "cm.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adutblinfo";
constexpr int32_t kMaxRequest = 98;
constexpr int32_t kRequestKind = 6;

int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

bool utf8_data(const DataValue *v)
{
    return v->db_collation <= 8 && adu_collation_utf8(v->db_collation);
}

// Folds the request to lower case into out (room bytes, the terminating
// NUL included). Each character is written only when its lower case fits:
// in UTF-8 it can be longer than the character itself.
void fold_request(const unsigned char *p, int32_t n, bool utf8, int32_t rules, char *out,
                  int32_t room)
{
    int32_t w = 0;
    const unsigned char *end = p + n;
    if (n > 0 && p[0] == 0x00) end = p;  // an empty request
    while (p < end) {
        int32_t len = adu_charlen(rules, p);
        if (len < 1) len = 1;
        if (len > end - p) len = static_cast<int32_t>(end - p);
        unsigned char lower[4];
        int32_t k = len;
        if (utf8 && p[0] >= 0x80) {
            k = cmu_getutf8_tolower(p, len, lower, 0);
        } else if (len == 1) {
            lower[0] = (CM_AttrTab[p[0]] & CM_A_UPPER) ? CM_CaseTab[p[0]] : p[0];
        } else {
            std::memcpy(lower, p, static_cast<size_t>(len > 4 ? 4 : len));
            k = len > 4 ? 4 : len;
        }
        if (w + k > room - 1) break;
        std::memcpy(out + w, lower, static_cast<size_t>(k));
        w += k;
        p += len;
    }
    out[w] = '\0';
}

}  // namespace

extern "C" int32_t adu_tableinfo(AdfControlBlock *cb, DataValue *request, DataValue *table_id,
                                 DataValue *index_id, DataValue *result)
{
    HostFunctionTable *host = Adf_globs->host_functions;
    if (host == nullptr || host->tableinfo == nullptr)
        return fail(cb, E_ADF2106_TABLEINFO, __LINE__);
    int32_t n = 0;
    char *addr = nullptr;
    if (int32_t st = adu_lenaddr(cb, request, &n, &addr)) return st;
    if (n > kMaxRequest) return fail(cb, E_ADF2106_TABLEINFO, __LINE__);
    const bool utf8 = CM_isUTF8 || (utf8_data(request) && utf8_data(result));
    const int32_t rules = utf8 ? ADU_RULES_UTF8 : adu_install_rules();
    // Lower case may take up to 3 bytes for each byte of the request.
    char folded[3 * kMaxRequest + 1];
    fold_request(reinterpret_cast<const unsigned char *>(addr), n, utf8, rules, folded,
                 static_cast<int32_t>(sizeof folded));

    int64_t table = 0, index = 0;
    if (int32_t st = adu_int_operand(cb, ADU_INT_TABLEINFO_TABLE, table_id, &table)) return st;
    if (int32_t st = adu_int_operand(cb, ADU_INT_TABLEINFO_INDEX, index_id, &index)) return st;
    int32_t t32 = static_cast<int32_t>(table), i32 = static_cast<int32_t>(index);
    int64_t answer = 0;
    if (host->tableinfo(&t32, &i32, kRequestKind, folded, &answer) != 0)
        return fail(cb, E_ADF2106_TABLEINFO, __LINE__);
    DataValue number{};
    number.db_data = &answer;
    number.db_length = 8;
    number.db_datatype = ADU_DT_INTEGER;
    return adu_ascii(cb, &number, result);
}
