// LIKE of two UTF-8 character values: both are turned into UCS-2 and
// matched by collation elements.  The work areas are sized by need, so a
// long value is matched whole.
#include <cstring>

#include "adf.h"
#include "aduquel.h"
#include "adustr.h"
#include "aduucore.h"
#include "me.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/aduucore_like";
constexpr int32_t kFrameArea = 4004;

// A UCS-2 work area as an nvarchar value, on the frame when small.
struct WorkArea {
    alignas(4) unsigned char frame[kFrameArea];
    unsigned char *heap = nullptr;
    DataValue dv{};
    ~WorkArea()
    {
        if (heap != nullptr) MEfree(heap);
    }
    int32_t make(AdfControlBlock *cb, int32_t bytes)
    {
        unsigned char *at = frame;
        if (bytes > kFrameArea) {
            STATUS st = OK;
            heap = static_cast<unsigned char *>(QXMEreqmem(0, static_cast<size_t>(bytes), 0, &st));
            if (heap == nullptr)
                return aduErrorFcn(cb, E_ADF2042_MEMALLOC, kUnit, __LINE__, 2, 4, &st);
            at = heap;
        }
        dv.db_data = at;
        dv.db_length = bytes;
        dv.db_datatype = 27;
        dv.db_collation = -1;
        return STATUS_OK;
    }
    uint16_t count() const
    {
        uint16_t n;
        std::memcpy(&n, dv.db_data, 2);
        return n;
    }
    uint16_t *units() const
    {
        return reinterpret_cast<uint16_t *>(static_cast<unsigned char *>(dv.db_data) + 2);
    }
    // Drops every U+0000 and U+0020.
    void drop_blanks()
    {
        uint16_t n = count(), k = 0;
        uint16_t *u = units();
        for (uint16_t i = 0; i < n; ++i) {
            uint16_t x;
            std::memcpy(&x, u + i, 2);
            if (x != 0x0000 && x != 0x0020) std::memcpy(u + k++, &x, 2);
        }
        std::memcpy(dv.db_data, &k, 2);
    }
};

}  // namespace

extern "C" int32_t adu_nvchr_utf8like(AdfControlBlock *cb, DataValue *data, DataValue *pattern,
                                      const char *escape, int32_t *result)
{
    int32_t dn = 0, pn = 0;
    char *da = nullptr, *pa = nullptr;
    int32_t s = adu_lenaddr(cb, data, &dn, &da);
    if (s == STATUS_OK) s = adu_lenaddr(cb, pattern, &pn, &pa);
    if (s != STATUS_OK) return s;
    WorkArea wd, wp;
    s = wd.make(cb, 2 * dn + 2);
    if (s == STATUS_OK) s = wp.make(cb, 2 * pn + 2);
    if (s == STATUS_OK) s = adu_nvchr_fromutf8(cb, data, &wd.dv);
    if (s == STATUS_OK) s = adu_nvchr_fromutf8(cb, pattern, &wp.dv);
    if (s != STATUS_OK) return s;
    if (adf_base_type(data->db_datatype) == ADU_DT_C ||
        adf_base_type(pattern->db_datatype) == ADU_DT_C) {
        wd.drop_blanks();
        wp.drop_blanks();
    }
    uint16_t esc = 0;
    if (escape != nullptr && escape[0] != '\0') {
        unsigned char one = static_cast<unsigned char>(escape[0]);
        unsigned char two[2] = {0, 0};
        DataValue src{}, dst{};
        src.db_data = &one;
        src.db_length = 1;
        src.db_datatype = ADU_DT_C;
        src.db_collation = data->db_collation;
        dst.db_data = two;
        dst.db_length = 2;
        dst.db_datatype = ADU_DT_NCHAR;
        dst.db_collation = -1;
        s = adu_nvchr_fromutf8(cb, &src, &dst);
        if (s != STATUS_OK) return s;
        std::memcpy(&esc, two, 2);
    }
    // The converted units go to the matcher as they are: no string length
    // limit applies to them.
    const uint16_t *d = wd.units(), *p = wp.units();
    return adu_ulike_units(cb, d, d + wd.count(), p, p + wp.count(), esc, -1, result);
}
