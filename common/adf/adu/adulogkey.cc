// The logical keys object_key (16 bytes) and table_key (8 bytes): their
// comparison, copy, text and byte forms, and the form a client receives.
#include <cstdlib>
#include <cstring>

#include "adunumtype.h"
#include "adustr.h"
#include "me.h"

namespace {

// Unit name given with every error this file reports.
constexpr char kUnit[] = "common/adf/adu/adulogkey";

// Reports E_ADF9998_INTERNAL_TEXT with text attached as its parameter.
int32_t fail_text(AdfControlBlock *cb, const char *text, int32_t line)
{
    return aduErrorFcn(cb, E_ADF9998_INTERNAL_TEXT, kUnit, line, 2, 0, text);
}

int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

}  // namespace

// Keys of different lengths are refused. Otherwise memcmp decides and the answer is folded to -1,
// 0 or 1; a first byte 0x10 against 0x20 gives -1.
extern "C" int32_t adu_1logkey_cmp(AdfControlBlock *cb, DataValue *a, DataValue *b, int32_t *result)
{
    if (a->db_length != b->db_length) return fail_text(cb, "cmp-logkey length", __LINE__);
    const int c = std::memcmp(a->db_data, b->db_data, a->db_length);
    *result = c < 0 ? -1 : (c > 0 ? 1 : 0);
    return STATUS_OK;
}

// Lengths must match exactly, so a 16-byte object_key and an 8-byte table_key never convert into
// each other here.
extern "C" int32_t adu_2logkeytologkey(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    if (result->db_length != source->db_length)
        return fail_text(cb, "logkey-logkey length", __LINE__);
    std::memcpy(result->db_data, source->db_data, source->db_length);
    return STATUS_OK;
}

// The key's raw bytes go into the string result unchanged, with no encoding into printable text.
extern "C" int32_t adu_3logkeytostr(AdfControlBlock *cb, DataValue *key, DataValue *result)
{
    const int32_t klen = key->db_length;
    auto *out = static_cast<unsigned char *>(result->db_data);
    const int32_t rlen = result->db_length;
    switch (std::abs(result->db_datatype)) {
        case ADU_DT_CHAR:
        case ADU_DT_BYTE:
        case ADU_DT_C: {
            // Fixed-length results are cut or padded to their length, with zeros for byte and
            // blanks otherwise; an 8-byte table_key into char(10) gives the 8 bytes and 2 blanks.
            const int32_t n = klen < rlen ? klen : rlen;
            std::memcpy(out, key->db_data, n);
            std::memset(out + n, std::abs(result->db_datatype) == ADU_DT_BYTE ? 0 : ' ', rlen - n);
            return STATUS_OK;
        }
        case ADU_DT_VARCHAR:
        case ADU_DT_VBYTE:
        case ADU_DT_TEXT:
        case ADU_DT_LONGTEXT: {
            // A varying result gets a two-byte count and at most db_length - 2 bytes; a 16-byte
            // object_key into a 10-byte varchar keeps 8 bytes, count 8.
            if (rlen < 2) return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
            const int32_t n = klen < rlen - 2 ? klen : rlen - 2;
            const uint16_t count = static_cast<uint16_t>(n);
            std::memcpy(out, &count, 2);
            std::memcpy(out + 2, key->db_data, n);
            return STATUS_OK;
        }
        case ADU_DT_NCHAR:
        case ADU_DT_NVARCHAR: {
            // Unicode results take the key as char text of at most their capacity in units; an
            // nvarchar with db_length 20 holds 9 units, so 9 key bytes are coerced.
            const int32_t units =
                std::abs(result->db_datatype) == ADU_DT_NCHAR ? rlen / 2 : (rlen - 2) / 2;
            if (units < 0) return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
            DataValue text{
                key->db_data, klen < units ? klen : units, ADU_DT_CHAR, 0, result->db_collation, 0};
            return adu_nvchr_coerce(cb, &text, result);
        }
        default: return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    }
}

// Unicode text is first coerced into a temporary char or varchar. room is half the text's byte
// length after its count, plus 2 for the new count, and never less than 2.
extern "C" int32_t adu_4strtologkey(AdfControlBlock *cb, DataValue *text, DataValue *key)
{
    const int32_t type = std::abs(text->db_datatype);
    DataValue converted{};
    const DataValue *src = text;
    void *tmp = nullptr;
    if (type == ADU_DT_NCHAR || type == ADU_DT_NVARCHAR) {
        const int32_t room = (text->db_length - 2) / 2 + 2;
        STATUS st = OK;
        tmp = QXMEreqmem(0, room > 2 ? room : 2, 0, &st);
        if (tmp == nullptr || st != OK) {
            if (tmp) MEfree(tmp);
            return fail(cb, E_ADF2042_MEMALLOC, __LINE__);
        }
        converted =
            DataValue{tmp,
                      room,
                      static_cast<int16_t>(type == ADU_DT_NCHAR ? ADU_DT_CHAR : ADU_DT_VARCHAR),
                      0,
                      text->db_collation,
                      0};
        const int32_t s = adu_nvchr_coerce(cb, text, &converted);
        if (s != STATUS_OK) {
            MEfree(tmp);
            return s;
        }
        src = &converted;
    }
    char *address = nullptr;
    int32_t count = 0;
    int32_t s = adu_3straddr(cb, src, &address);
    if (s == STATUS_OK) s = adu_5strcount(cb, src, &count);
    // The text must supply at least the key's length; extra bytes are ignored, and shorter text
    // reports E_ADF5080_KEY_TEXT_SHORT with both lengths.
    if (s == STATUS_OK) {
        int32_t klen = key->db_length;
        if (count < klen)
            s = aduErrorFcn(cb, E_ADF5080_KEY_TEXT_SHORT, kUnit, __LINE__, 4, 4, &klen, 4, &count);
        else
            std::memcpy(key->db_data, address, klen);
    }
    // The temporary buffer is freed on every path once it was allocated.
    if (tmp) MEfree(tmp);
    return s;
}

// Only the export descriptor is set: byte when the installation uses UTF8 rules or the collation
// is 1, 2, 6 or 7, char otherwise. The key's nullability sign and length are kept and prec is 0;
// no data is copied.
extern "C" int32_t adu_5logkey_exp(AdfControlBlock *cb, DataValue *key, DataValue *export_value)
{
    const int32_t type = std::abs(key->db_datatype);
    if (type != ADU_DT_OBJECT_KEY && type != ADU_DT_TABLE_KEY)
        return fail_text(cb, "export nonlogkey", __LINE__);
    const uint16_t coll = static_cast<uint16_t>(key->db_collation);
    const bool bytes =
        adu_install_rules() == ADU_RULES_UTF8 || coll == 1 || coll == 2 || coll == 6 || coll == 7;
    const int16_t t = bytes ? ADU_DT_BYTE : ADU_DT_CHAR;
    export_value->db_datatype = key->db_datatype < 0 ? static_cast<int16_t>(-t) : t;
    export_value->db_length = key->db_length;
    export_value->db_prec = 0;
    return STATUS_OK;
}
