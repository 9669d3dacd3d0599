// dbmsinfo: the host's requests found by name and answered as text, and the
// session user and database owner names that the host itself asks for.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "adferr.h"
#include "adires.h"
#include "adudate.h"
#include "adusess.h"
#include "adustr.h"
#include "cm.h"
#include "me.h"
#include "st.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adudbmsinfo";
constexpr int32_t kLocalArea = 2048;
constexpr int32_t kLocalMax = 2003;
constexpr int32_t kWorkArea = 256;

// The lower case of the character at p (at most left bytes) into dst;
// answers the bytes it took from p and sets *out to the bytes written.
int32_t lower_char(const u_char *p, int32_t left, u_char *dst, int32_t *out)
{
    int32_t n = std::min(CMbytecnt(p), left);
    if (n < 1) n = 1;
    if (CM_isUTF8 && *p >= 0x80) {
        *out = cmu_getutf8_tolower(p, n, dst, 0);
    } else if (n == 1) {
        *out = CMtolower(p, dst);
        if (*out != 1) {
            dst[0] = *p;
            *out = 1;
        }
    } else {
        std::memcpy(dst, p, static_cast<size_t>(n));
        *out = n;
    }
    return n;
}

// Matches the name (len bytes) against a stored lower-case name.
bool name_matches(const u_char *name, int32_t len, int32_t chars, const char *stored)
{
    const u_char *s = reinterpret_cast<const u_char *>(stored);
    int32_t si = 0;
    const int32_t slen = static_cast<int32_t>(strnlen(stored, ADF_DBMSINFO_NAME_MAX + 1));
    int32_t i = 0;
    while (i < len) {
        if (si >= slen) return chars == ADF_DBMSINFO_NAME_MAX;
        u_char low[8];
        int32_t out = 0;
        i += lower_char(name + i, len - i, low, &out);
        if (si + out > slen || std::memcmp(s + si, low, static_cast<size_t>(out)) != 0)
            return false;
        si += out;
    }
    return si == slen || chars == ADF_DBMSINFO_NAME_MAX;
}

// The characters of a text of len bytes, stopping once past limit.
int32_t char_count(const u_char *p, int32_t len, int32_t limit)
{
    int32_t chars = 0;
    for (int32_t i = 0; i < len && chars <= limit; ++chars) i += std::max(1, CMbytecnt(p + i));
    return chars;
}

// The request of exactly this name, its index cached in *cache (checked on
// every use, since a later start-up may hand over another table).
DbmsinfoRequest *exact_request(std::atomic<int32_t> *cache, const char *name)
{
    const ServerControlBlock *b = Adf_globs;
    if (b == nullptr || b->dbmsinfo_table == nullptr) return nullptr;
    const int32_t at = cache->load(std::memory_order_relaxed);
    if (at >= 0 && at < b->dbmsinfo_count &&
        std::strcmp(b->dbmsinfo_table[at].request_name, name) == 0)
        return &b->dbmsinfo_table[at];
    for (int32_t k = 0; k < b->dbmsinfo_count; ++k)
        if (std::strcmp(b->dbmsinfo_table[k].request_name, name) == 0) return &b->dbmsinfo_table[k];
    return nullptr;
}

int32_t host_name(std::atomic<int32_t> *cache, const char *name, int32_t length, char *buffer)
{
    DbmsinfoRequest *req = exact_request(cache, name);
    if (req == nullptr || buffer == nullptr || length < 0 || req->request_kind != 7 ||
        req->result_length > length || req->result_length < 0 || req->result_type != ADU_DT_C ||
        req->request_routine == nullptr)
        return STATUS_ERROR;
    cache->store(static_cast<int32_t>(req - Adf_globs->dbmsinfo_table), std::memory_order_relaxed);
    const int32_t filled = std::min(length, req->result_length);
    DataValue v{};
    v.db_data = buffer;
    v.db_length = filled;
    v.db_datatype = ADU_DT_C;
    v.db_collation = 8;
    alignas(8) unsigned char work[kWorkArea] = {};
    const int32_t status = req->request_routine(req, &v, work);
    if (status == STATUS_OK) {
        auto trimlen = reinterpret_cast<ST_TRIMLEN_FUNC>(ST_fvp[ST_SLOT_TRIMLEN]);
        const int32_t n = trimlen(buffer, filled);
        if (n >= 0 && n < length) buffer[n] = '\0';
    }
    return status;
}

std::atomic<int32_t> session_user_index{-1};
std::atomic<int32_t> dba_index{-1};

}  // namespace

extern "C" {

DbmsinfoRequest *adu_dbmsinfo_dbi(DataValue *name)
{
    const ServerControlBlock *b = Adf_globs;
    if (name == nullptr || name->db_data == nullptr || name->db_length < 2 || b == nullptr ||
        b->dbmsinfo_table == nullptr)
        return nullptr;
    const auto *p = static_cast<const u_char *>(name->db_data);
    uint16_t count;
    std::memcpy(&count, p, 2);
    const int32_t len = std::min<int32_t>(count, name->db_length - 2);
    const int32_t chars = char_count(p + 2, len, ADF_DBMSINFO_NAME_MAX);
    if (chars > ADF_DBMSINFO_NAME_MAX) return nullptr;
    for (int32_t k = 0; k < b->dbmsinfo_count; ++k)
        if (name_matches(p + 2, len, chars, b->dbmsinfo_table[k].request_name))
            return &b->dbmsinfo_table[k];
    return nullptr;
}

int32_t adu_dbmsinfo(AdfControlBlock *cb, DataValue *name, DataValue *result)
{
    DbmsinfoRequest *req = adu_dbmsinfo_dbi(name);
    if (req == nullptr) return adu_movestring(cb, "", 0, 0, result);
    if ((req->request_kind != 7 && req->request_kind != 74) || req->result_length < 0 ||
        req->request_routine == nullptr)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0);

    // The value area never exceeds what was allocated, whatever length the
    // request claims, so the host routine cannot write past it.
    alignas(8) unsigned char local[kLocalArea];
    void *area = local;
    int32_t size = req->result_length;
    if (size > kLocalMax) {
        size = std::min(size, ADU_DBMSINFO_AREA_MAX);
        STATUS st = 0;
        area = QXMEreqmem(0, static_cast<size_t>(size), 1, &st);
        if (area == nullptr) return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0);
    } else {
        std::memset(local, 0, sizeof local);
    }
    DataValue v{};
    v.db_data = area;
    v.db_length = size;
    v.db_datatype = req->result_type;
    v.db_collation = static_cast<int16_t>(std::abs(req->result_type) == ADU_DT_C ? 8 : 0);

    int32_t status = STATUS_OK;
    HostConstantSlot *slot = nullptr;
    for (auto &s : Adf_globs->host_constants)
        if (s.request == req) slot = &s;
    if (slot != nullptr) {
        status = adu_dbconst(cb, slot, &v);
    } else {
        alignas(8) unsigned char work[kWorkArea] = {};
        status = req->request_routine(req, &v, work);
    }
    if ((status & 1) == 0) status = adu_ascii(cb, &v, result);
    if (area != local) MEfree(area);
    return status;
}

int32_t adu_session_user(int32_t length, char *buffer)
{
    return host_name(&session_user_index, "session_user", length, buffer);
}

int32_t adu_dba_user(int32_t length, char *buffer)
{
    return host_name(&dba_index, "dba", length, buffer);
}

}  // extern "C"
