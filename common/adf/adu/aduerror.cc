// Error reporting of the datatype facility: aduErrorFcn and its variants.
//
// Every failing routine records its condition in the session's error area
// through these entries and returns the status they derive from the code.
// The message texts live in the compatibility layer's message lookup (ER);
// this unit knows the codes by number only.

#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <span>

#include "adf.h"
#include "adferr.h"
#include "cm.h"
#include "cmucs2.h"
#include "er.h"
#include "me.h"

// The facility's ConversionBlock is the compatibility layer's conversion
// block, which the layer's converters read through CM_CONV_BLOCK.
static_assert(sizeof(ConversionBlock) == sizeof(CM_CONV_BLOCK));
static_assert(offsetof(ConversionBlock, cv_map) == offsetof(CM_CONV_BLOCK, cb_map));
static_assert(offsetof(ConversionBlock, cv_map2) == offsetof(CM_CONV_BLOCK, cb_map2));
static_assert(offsetof(ConversionBlock, cv_subst_char) == offsetof(CM_CONV_BLOCK, cb_subst));
static_assert(offsetof(ConversionBlock, cv_flags) == offsetof(CM_CONV_BLOCK, cb_flags));
static_assert(offsetof(ConversionBlock, cv_src_pad) == offsetof(CM_CONV_BLOCK, cb_src_pad));
static_assert(offsetof(ConversionBlock, cv_tgt_pad) == offsetof(CM_CONV_BLOCK, cb_tgt_pad));

namespace {

constexpr const char *kUnit = ADU_ERROR_UNIT;
constexpr int32_t kMaxItems = 2 * ADF_MAX_ERROR_PARAMETERS;

// A closed range of codes; a single code has lo == hi.
struct CodeRange {
    int32_t lo;
    int32_t hi;
};

// Codes whose callers test err_code and handle the condition themselves:
// class facility, never a message.
constexpr CodeRange kCallerHandled[] = {
    {0x20001, 0x20001}, {0x20115, 0x20116}, {0x21014, 0x21014},
    {0x21050, 0x21050}, {0x22009, 0x2200A}, {0x22022, 0x22022},
    {0x25505, 0x25506}, {0x2550A, 0x2550A}, {0x25518, 0x25518},
};

// Facility-class codes: the message is that of the code itself.
constexpr CodeRange kFacility[] = {
    {0x20101, 0x20101}, {0x21001, 0x2100B}, {0x21010, 0x21011}, {0x21019, 0x21019},
    {0x21020, 0x21021}, {0x21025, 0x21025}, {0x21040, 0x21041}, {0x21080, 0x21081},
    {0x22002, 0x22002}, {0x22004, 0x22005}, {0x2200B, 0x2200D}, {0x22010, 0x22010},
    {0x22020, 0x22021}, {0x22030, 0x22030}, {0x22040, 0x22043}, {0x22050, 0x22050},
    {0x22060, 0x22063}, {0x22065, 0x22066}, {0x22100, 0x22108}, {0x23001, 0x23003},
    {0x23005, 0x23009}, {0x23010, 0x23012}, {0x24001, 0x24005}, {0x25001, 0x25002},
    {0x25004, 0x25004}, {0x25012, 0x25012}, {0x25017, 0x25017}, {0x25019, 0x25019},
    {0x25060, 0x25060}, {0x25500, 0x25504}, {0x25507, 0x25509}, {0x2550B, 0x25513},
    {0x25516, 0x25516}, {0x25601, 0x25601}, {0x26001, 0x26001}, {0x27000, 0x27015},
    {0x29004, 0x29004}, {0x29998, 0x29999}, {0x28016, 0x28016}, {0x25514, 0x25515},
    {0x25519, 0x2551A},
};
// 0x28016, a session operation name already in use, is a registration
// error of the facility class (it is in none of the lists above otherwise).
// 0x25514, 0x25515, 0x25519 and 0x2551A, boolean operands of the truth
// instructions of the wrong type or length, are expression-building errors
// like 0x25507-0x25513 beside them.

// User-class codes whose user error number is the code itself.
constexpr CodeRange kUserSelf[] = {
    {0x20102, 0x20102}, {0x20126, 0x20126}, {0x20128, 0x20129}, {0x20600, 0x20607},
    {0x20FFF, 0x20FFF}, {0x2100C, 0x2100D}, {0x21012, 0x21013}, {0x21015, 0x21018},
    {0x2101A, 0x2101F}, {0x21023, 0x21023}, {0x21026, 0x21027}, {0x21030, 0x21036},
    {0x21061, 0x2106B}, {0x2106D, 0x2106D}, {0x21070, 0x21074}, {0x21082, 0x21083},
    {0x21085, 0x21086}, {0x21090, 0x21090}, {0x21095, 0x21099}, {0x21126, 0x21126},
    {0x22001, 0x22001}, {0x22003, 0x22003}, {0x22006, 0x22008}, {0x22011, 0x22012},
    {0x22055, 0x22059}, {0x22064, 0x22064}, {0x22067, 0x22069}, {0x22070, 0x22078},
    {0x22080, 0x22080}, {0x22086, 0x22086}, {0x22090, 0x22090}, {0x22092, 0x22094},
    {0x220A0, 0x220A1}, {0x220B0, 0x220B0}, {0x220C0, 0x220C5}, {0x23000, 0x23000},
    {0x25010, 0x25011}, {0x25013, 0x25013}, {0x25015, 0x25016}, {0x25061, 0x25061},
    {0x25080, 0x25082}, {0x25090, 0x25091}, {0x250A0, 0x250A0}, {0x25100, 0x25100},
    {0x25105, 0x25108}, {0x25517, 0x25517}, {0x2551F, 0x25520}, {0x25600, 0x25600},
    {0x25608, 0x2560B}, {0x25610, 0x25614}, {0x25616, 0x25617}, {0x25700, 0x25704},
    {0x25706, 0x25709}, {0x25710, 0x25711}, {0x28011, 0x28011}, {0x2801A, 0x2801D},
    {0x28999, 0x28999}, {0x29005, 0x29008}, {0x2900A, 0x2900C}, {0x21060, 0x21060},
    {0x25009, 0x25009}, {0x29009, 0x29009},
};
// 0x21060 (no room for the NULL text) is a data error like 0x21061-0x2106B
// beside it; 0x25009 (a national trim, pad or squeeze result that is not
// nvarchar) is one like 0x25010 and 0x25081; 0x29009 (element_count of an
// operand that is not nvarchar) is the element error between 0x29008 and
// 0x2900A.

// User-class codes with a user error number of their own; a range maps
// element by element onto user_lo, user_lo + 1, ...
struct MappedRange {
    int32_t lo;
    int32_t hi;
    int32_t user_lo;
};

constexpr MappedRange kUserMapped[] = {
    {0x20100, 0x20100, 4224}, {0x20120, 0x20120, 4216},   {0x20121, 0x20121, 4215},
    {0x20122, 0x20122, 4218}, {0x20123, 0x20123, 4217},   {0x20124, 0x20124, 4219},
    {0x20125, 0x20125, 4410}, {0x20127, 0x20127, 4220},   {0x20500, 0x20500, 4317},
    {0x21028, 0x21028, 4502}, {0x2106C, 0x2106C, 4506},   {0x21084, 0x21084, 2095},
    {0x21120, 0x21120, 4201}, {0x21121, 0x21121, 4200},   {0x21122, 0x21122, 4203},
    {0x21123, 0x21123, 4202}, {0x21124, 0x21124, 4204},   {0x21125, 0x21125, 4410},
    {0x21127, 0x21127, 9525}, {0x22051, 0x22051, 4340},   {0x22052, 0x22054, 9545},
    {0x22085, 0x22085, 4210}, {0x23050, 0x23050, 2710},   {0x25003, 0x25003, 4111},
    {0x25005, 0x25005, 4150}, {0x25007, 0x25007, 4411},   {0x25008, 0x25008, 4225},
    {0x25020, 0x25020, 4400}, {0x25021, 0x25021, 4408},   {0x25022, 0x25022, 4406},
    {0x25031, 0x25032, 4401}, {0x25050, 0x25056, 4300},   {0x25058, 0x2505D, 4308},
    {0x2505E, 0x2505E, 4316}, {0x2505F, 0x2505F, 4315},   {0x25062, 0x25062, 4318},
    {0x25064, 0x25069, 4319}, {0x2506A, 0x2506A, 4343},   {0x25070, 0x25078, 4325},
    {0x25079, 0x25079, 4341}, {0x25092, 0x25094, 4337},   {0x25095, 0x25095, 4342},
    {0x25606, 0x25606, 9572}, {0x25800, 0x2580B, 0x5800}, {0x26000, 0x26000, 4209},
    {0x27016, 0x27016, 4620},
};

bool in(std::span<const CodeRange> ranges, int32_t code)
{
    for (const CodeRange &r : ranges)
        if (code >= r.lo && code <= r.hi) return true;
    return false;
}

bool mapped_user_error(int32_t code, int32_t *user_error)
{
    for (const MappedRange &r : kUserMapped) {
        if (code >= r.lo && code <= r.hi) {
            *user_error = r.user_lo + (code - r.lo);
            return true;
        }
    }
    return false;
}

bool trace_flag_set(int32_t flag)
{
    const ServerControlBlock *scb = Adf_globs;
    if (scb == nullptr || flag < 0 || flag >= ADF_TRACE_FLAGS) return false;
    return (scb->trace_flags.tf_bits[flag / 32] >> (flag % 32)) & 1u;
}

// The SQLSTATE field takes the five ASCII bytes of the literal; each is one
// character in every installation character set.
void set_sqlstate(AdfErrorBlock &eb, const char (&literal)[ADF_SQLSTATE_LENGTH + 1])
{
    std::memcpy(eb.sqlstate, literal, ADF_SQLSTATE_LENGTH);
}

int32_t lookup(AdfControlBlock *cb, int32_t number, int32_t count, const ErrorParameter *params,
               int32_t *length)
{
    ER_ARGUMENT args[ER_MAX_ARGS];
    for (int32_t i = 0; i < count; ++i) args[i] = {params[i].size, params[i].value};
    AdfErrorBlock &eb = cb->err_block;
    int32_t detail = 0;
    return ERslookup(number, nullptr, 1, eb.sqlstate, eb.msg_buffer, eb.msg_buffer_length,
                     cb->message_language, length, &detail, count, args);
}

// Reads the (size, value) pairs of a variable parameter list: only whole
// pairs, and at most four of them, however many items the count claims.
int32_t gather(int32_t item_count, va_list ap, ErrorParameter (&params)[ADF_MAX_ERROR_PARAMETERS])
{
    int32_t pairs = item_count > 0 ? item_count / 2 : 0;
    if (pairs > ADF_MAX_ERROR_PARAMETERS) pairs = ADF_MAX_ERROR_PARAMETERS;
    for (int32_t i = 0; i < pairs; ++i) {
        params[i].size = va_arg(ap, int32_t);
        params[i].value = va_arg(ap, const void *);
    }
    return pairs;
}

}  // namespace

extern "C" {

int32_t adu_error_status(int32_t code)
{
    if (code < 0x20100) return STATUS_OK;
    if (code < 0x21000) return STATUS_WARN;
    if (code < 0x29000) return STATUS_ERROR;
    return STATUS_SEVERE;
}

int32_t aduErrorFcnErArgArr(AdfControlBlock *cb, int32_t code, const char *source_file,
                            int32_t source_line, int32_t item_count, const ErrorParameter *params)
{
    int32_t status = adu_error_status(code);
    if (cb == nullptr) return status;
    AdfErrorBlock &eb = cb->err_block;

    if (code == 0) {
        eb.source_line = 0;
        eb.err_data = 0;
        eb.reported_code = 0;
        eb.source_file = nullptr;
        eb.err_code = 0;
        return STATUS_OK;
    }

    eb.reported_code = code;
    eb.err_data = 0;
    eb.source_file = source_file;
    eb.source_line = source_line;
    eb.err_class = ERRCLASS_USER;
    eb.err_code = code;

    bool caller_handled = false;
    if (in(kCallerHandled, code)) {
        eb.err_class = ERRCLASS_FACILITY;
        caller_handled = true;
    } else if (code == E_ADF0002_MORE_TO_COME) {
        eb.err_class = ERRCLASS_FACILITY;
        status = STATUS_INFO;
    } else if (in(kFacility, code)) {
        eb.err_class = ERRCLASS_FACILITY;
    } else if (in(kUserSelf, code)) {
        eb.user_error = code;
    } else if (int32_t user_error; mapped_user_error(code, &user_error)) {
        eb.user_error = user_error;
    } else {
        return aduErrorFcn(cb, E_ADF1025_UNKNOWN_ERROR, source_file, source_line, 2,
                           static_cast<int32_t>(sizeof code), &code);
    }

    if (eb.msg_buffer == nullptr || eb.msg_buffer_length < 1 || caller_handled) {
        set_sqlstate(eb, "5000B");
        eb.msg_length = 0;
        return status;
    }
    if (trace_flag_set(ADF_TRACE_NO_MESSAGES)) {
        eb.msg_length = 0;
        return status;
    }

    int32_t number;
    int32_t count;
    if (item_count < 0 || item_count % 2 != 0 || item_count > kMaxItems) {
        // The report itself is faulty: say so, without its parameters.
        eb.err_class = ERRCLASS_FACILITY;
        eb.err_code = E_ADF1021_BAD_ERROR_PARAMS;
        number = E_ADF1021_BAD_ERROR_PARAMS;
        count = 0;
    } else {
        number = eb.err_class == ERRCLASS_USER ? eb.user_error : code;
        count = params != nullptr ? item_count / 2 : 0;
    }

    int32_t length = 0;
    if (lookup(cb, number, count, params, &length) != ER_OK) {
        eb.err_code = E_ADF1020_MSG_LOOKUP_FAILED;
        eb.err_class = ERRCLASS_FACILITY;
        status = STATUS_ERROR;
        const ErrorParameter failed = {static_cast<int32_t>(sizeof number), &number};
        if (lookup(cb, E_ADF1020_MSG_LOOKUP_FAILED, 1, &failed, &length) != ER_OK) length = 0;
    }
    eb.msg_length = length;
    eb.reported_code = number;
    return status;
}

int32_t aduErrorFcnAP(AdfControlBlock *cb, int32_t code, const char *source_file,
                      int32_t source_line, int32_t item_count, va_list ap)
{
    ErrorParameter params[ADF_MAX_ERROR_PARAMETERS] = {};
    gather(item_count, ap, params);
    return aduErrorFcnErArgArr(cb, code, source_file, source_line, item_count, params);
}

int32_t aduErrorFcn(AdfControlBlock *cb, int32_t code, const char *source_file, int32_t source_line,
                    int32_t item_count, ...)
{
    va_list ap;
    va_start(ap, item_count);
    int32_t status = aduErrorFcnAP(cb, code, source_file, source_line, item_count, ap);
    va_end(ap);
    return status;
}

int32_t aduErrorFcnUCS2AP(AdfControlBlock *cb, int32_t code, const char *source_file,
                          int32_t source_line, int32_t item_count, va_list ap)
{
    ErrorParameter wide[ADF_MAX_ERROR_PARAMETERS] = {};
    const int32_t pairs = gather(item_count, ap, wide);

    ErrorParameter converted[ADF_MAX_ERROR_PARAMETERS] = {};
    char *buffers[ADF_MAX_ERROR_PARAMETERS] = {};
    auto release = [&] {
        for (char *&b : buffers) {
            if (b != nullptr) MEfree(b);
            b = nullptr;
        }
    };
    for (int32_t i = 0; i < pairs; ++i) {
        const int32_t size = wide[i].size;
        if (size < 0 || (size > 0 && wide[i].value == nullptr)) {
            release();
            return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0);
        }
        const size_t room = static_cast<size_t>(size / 2) * 3 + 1;
        STATUS mstatus = OK;
        buffers[i] = static_cast<char *>(QXMEreqmem(0, room, 0, &mstatus));
        if (buffers[i] == nullptr) {
            release();
            return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0);
        }
        ConversionBlock cvb = {};
        cvb.cv_map = Adf_globs != nullptr ? Adf_globs->charset_map : nullptr;
        cvb.cv_map2 = nullptr;
        cvb.cv_subst_char = '?';
        cvb.cv_flags = 0x55;
        const u_char *src = static_cast<const u_char *>(wide[i].value);
        const u_char *src_end = src + (size / 2) * 2;
        u_char *dst = reinterpret_cast<u_char *>(buffers[i]);
        u_char *dst_end = dst + room - 1;
        const int32_t result = CM_UCS2_LE_to_nat(&cvb, CM_MODE_INPUT_ENDS | CM_MODE_WHOLE_TARGET,
                                                 &src, src_end, &dst, dst_end);
        // Done (1), whether substitutes were written (0x08) or characters
        // counted (0x10); anything else is a failure.
        if ((result & ~0x18) != CM_RES_DONE) {
            release();
            return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0);
        }
        const int32_t length = static_cast<int32_t>(dst - reinterpret_cast<u_char *>(buffers[i]));
        buffers[i][length] = '\0';
        converted[i] = {length, buffers[i]};
    }
    int32_t status = aduErrorFcnErArgArr(cb, code, source_file, source_line, item_count, converted);
    release();
    return status;
}

int32_t aduErrorFcnUCS2(AdfControlBlock *cb, int32_t code, const char *source_file,
                        int32_t source_line, int32_t item_count, ...)
{
    va_list ap;
    va_start(ap, item_count);
    int32_t status = aduErrorFcnUCS2AP(cb, code, source_file, source_line, item_count, ap);
    va_end(ap);
    return status;
}

int32_t adu_errorNV(AdfControlBlock *cb, int32_t code, int32_t item_count, ...)
{
    va_list ap;
    va_start(ap, item_count);
    int32_t status = aduErrorFcnAP(cb, code, kUnit, __LINE__, item_count, ap);
    va_end(ap);
    return status;
}

int32_t adu_errorUCS2NV(AdfControlBlock *cb, int32_t code, int32_t item_count, ...)
{
    va_list ap;
    va_start(ap, item_count);
    int32_t status = aduErrorFcnUCS2AP(cb, code, kUnit, __LINE__, item_count, ap);
    va_end(ap);
    return status;
}

int32_t adu_error8_16NV(int32_t flag, AdfControlBlock *cb, int32_t code, int32_t item_count, ...)
{
    va_list ap;
    va_start(ap, item_count);
    int32_t status = (flag & 0xFF) != 0
                         ? aduErrorFcnUCS2AP(cb, code, kUnit, __LINE__, item_count, ap)
                         : aduErrorFcnAP(cb, code, kUnit, __LINE__, item_count, ap);
    va_end(ap);
    return status;
}

int32_t adu_pyx_error(AdfControlBlock *cb, int32_t code, const char *text)
{
    if (cb == nullptr) return STATUS_ERROR;
    AdfErrorBlock &eb = cb->err_block;
    eb.err_class = ERRCLASS_USER;
    eb.err_code = code;
    eb.reported_code = code;
    eb.err_data = 0;
    eb.source_file = nullptr;
    eb.source_line = 0;
    set_sqlstate(eb, "5000B");
    if (eb.msg_buffer == nullptr || eb.msg_buffer_length < 1) return STATUS_OK;
    if (text == nullptr) {
        eb.msg_length = 0;
        return STATUS_OK;
    }
    const size_t n = strnlen(text, static_cast<size_t>(eb.msg_buffer_length));
    std::memcpy(eb.msg_buffer, text, n);
    eb.msg_length = static_cast<int32_t>(n);
    return STATUS_OK;
}

}  // extern "C"
