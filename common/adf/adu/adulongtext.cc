// adu_long_to_cstr: a whole string value (varchar, byte varying, or a long
// value read through the host's large-object service) gathered into one
// NUL-terminated buffer from malloc; the caller frees it.
//
// The routine belongs with the spatial readers, which would use it; it
// sits in a unit of its own so that the spatial family can land without
// touching it.
//
// The buffer holds the value's recorded length (for long nvarchar that
// many UTF-16 units, two bytes each), never more, whatever the host
// delivers.  The segment buffer is as long as the segment type.  The host
// hands the value over whole only when it answers the information request
// with 0 and gives the data's address; otherwise the value is read segment
// by segment.
#include <cstdlib>
#include <cstring>

#include "adferr.h"
#include "adires.h"
#include "adulob.h"
#include "adustr.h"
#include "me.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adulongtext";
constexpr int32_t kNoLength = 0x25600;
constexpr int16_t kVarchar = 21;
constexpr int16_t kVarbyte = 24;
constexpr int16_t kLongNvarchar = 28;
constexpr uint32_t kInfoFlags = 0x41;

int32_t fail_text(AdfControlBlock *cb, const char *text, int32_t line)
{
    return aduErrorFcn(cb, kNoLength, kUnit, line, 2, 0, text);
}

}  // namespace

extern "C" int32_t adu_long_to_cstr(AdfControlBlock *cb, DataValue *value, char **buffer,
                                    int32_t *length)
{
    int32_t recorded = 0;
    if (adu_size(cb, value, &recorded) != STATUS_OK || recorded < 0)
        return fail_text(cb, "adu_long_to_cstr: couldn't get incoming length.", __LINE__);
    const int16_t type = adf_base_type(value->db_datatype);
    const int64_t limit = static_cast<int64_t>(recorded) * (type == kLongNvarchar ? 2 : 1);
    auto *out = static_cast<char *>(std::malloc(static_cast<size_t>(limit) + 1));
    if (out == nullptr) return fail_text(cb, "adu_long_to_cstr: out of memory.", __LINE__);
    int64_t got = 0;
    auto done = [&](int32_t status) {
        out[got] = '\0';
        *buffer = out;
        *length = static_cast<int32_t>(got);
        return status;
    };
    auto append = [&](const char *bytes, int64_t n) {
        if (n > limit - got) n = limit - got;
        if (n > 0) std::memcpy(out + got, bytes, static_cast<size_t>(n));
        if (n > 0) got += n;
    };

    uint32_t stat = 0;
    int32_t status = adi_dtinfo(cb, value->db_datatype, &stat);
    if (status != STATUS_OK) return done(status);

    if (!(stat & DT_STAT_LARGE_OBJECT)) {
        char *address = nullptr;
        if (type == kVarchar || type == kVarbyte)
            address = static_cast<char *>(value->db_data) + 2;
        else if ((status = adu_3straddr(cb, value, &address)) != STATUS_OK)
            return done(status);
        append(address, limit);
        return done(STATUS_OK);
    }

    DataValue segtype{};
    status = adi_per_under(cb, type, &segtype);
    if (status != STATUS_OK) return done(status);
    const ServerControlBlock *scb = Adf_globs;
    const ADF_HOST_PERIPHERAL host = scb != nullptr && scb->host_functions != nullptr
                                         ? scb->host_functions->peripheral
                                         : nullptr;
    if (host == nullptr) return done(aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0));
    const int32_t seglen = segtype.db_length;
    if (seglen <= 2) return done(aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0));
    DataValue segment = segtype;
    segtype.db_data = nullptr;

    PeripheralOpBlock block;
    std::memset(&block, 0, sizeof block);
    block.blk_length = PERIPH_BLOCK_LENGTH;
    block.blk_type = PERIPH_BLOCK_TYPE;
    block.blk_tag = PERIPH_BLOCK_TAG;
    block.writes_value = 1;
    block.seq_flags = kInfoFlags;
    block.value_dv = value;
    block.segtype_dv = &segtype;
    block.segment_dv = &segment;
    if (host(PERIPH_INFO, &block) == 0 && segtype.db_data != nullptr) {
        append(static_cast<const char *>(segtype.db_data), segtype.db_length);
        return done(STATUS_OK);
    }

    STATUS mem = OK;
    void *segbuf = QXMEreqmem(0, static_cast<size_t>(seglen), 0, &mem);
    if (segbuf == nullptr) return done(fail_text(cb, "adu_long_to_cstr: out of memory.", __LINE__));
    segment.db_data = segbuf;
    status = STATUS_OK;
    for (;;) {
        segment.db_length = seglen;
        block.host_error = 0;
        const int32_t answer = host(PERIPH_GET, &block);
        if ((answer & 1) != 0 || (answer != 0 && block.host_error != PERIPH_LAST_SEGMENT)) {
            cb->err_block.err_code = block.host_error;
            status = answer;
            break;
        }
        block.seq_flags &= ~static_cast<uint32_t>(PERIPH_SEQ_FIRST);
        // The segment as its type says: the count (in units) is checked
        // against the buffer before any byte is read.
        segment.db_length = seglen;
        int32_t n = 0;
        char *address = nullptr;
        if (type == kLongNvarchar) {
            uint16_t *units = nullptr;
            if ((status = adu_7straddr(cb, &segment, &units)) != STATUS_OK) break;
            address = reinterpret_cast<char *>(units);
        } else if ((status = adu_3straddr(cb, &segment, &address)) != STATUS_OK) {
            break;
        }
        if ((status = adu_size(cb, &segment, &n)) != STATUS_OK) break;
        int64_t bytes = static_cast<int64_t>(n) * (type == kLongNvarchar ? 2 : 1);
        const int64_t room = seglen - (address - static_cast<char *>(segbuf));
        if (bytes > room) bytes = room;
        append(address, bytes);
        if (block.host_error == PERIPH_LAST_SEGMENT) break;
    }
    MEfree(static_cast<PTR>(segbuf));
    return done(status);
}
