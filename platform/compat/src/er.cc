// Message lookup: formats a stable message text from a number and its
// parameters (see er.h for the form).

#include "er.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::atomic<int32_t> fail_count{0};

// True when the n bytes read as text: printable ASCII or whole UTF-8
// characters, no control bytes. A parameter of integer size that does not
// read as text is printed as a number (small integers always hold a zero
// byte, so they never pass as text).
bool printable(const unsigned char *p, int32_t n)
{
    for (int32_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c >= 0x20 && c <= 0x7E) {
            ++i;
            continue;
        }
        const int len = c >= 0xC2 && c <= 0xDF   ? 2
                        : c >= 0xE0 && c <= 0xEF ? 3
                        : c >= 0xF0 && c <= 0xF4 ? 4
                                                 : 0;
        if (len == 0 || i + len > n) return false;
        for (int k = 1; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

void append_param(std::string &out, const ER_ARGUMENT &a)
{
    const auto *p = static_cast<const unsigned char *>(a.er_value);
    if (a.er_size == 0) {
        out.append(reinterpret_cast<const char *>(p));
        return;
    }
    if ((a.er_size == 2 || a.er_size == 4 || a.er_size == 8) && !printable(p, a.er_size)) {
        char num[32];
        if (a.er_size == 2) {
            int16_t v;
            std::memcpy(&v, p, 2);
            std::snprintf(num, sizeof num, "%d", v);
        } else if (a.er_size == 4) {
            int32_t v;
            std::memcpy(&v, p, 4);
            std::snprintf(num, sizeof num, "%" PRId32, v);
        } else {
            int64_t v;
            std::memcpy(&v, p, 8);
            std::snprintf(num, sizeof num, "%" PRId64, v);
        }
        out.append(num);
        return;
    }
    out.append(reinterpret_cast<const char *>(p), static_cast<size_t>(a.er_size));
}

// Length of the longest prefix of s not longer than limit that ends on a
// whole UTF-8 character.
size_t utf8_fit(const std::string &s, size_t limit)
{
    if (s.size() <= limit) return s.size();
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

int32_t fail(int32_t status, int32_t *msg_len, int32_t *lookup_status)
{
    if (msg_len) *msg_len = 0;
    if (lookup_status) *lookup_status = status;
    return status;
}

}  // namespace

extern "C" void ERtest_fail_lookups(int32_t count) { fail_count.store(count < 0 ? 0 : count); }

extern "C" int32_t ERslookup(int32_t msg_number, const void * /*cl_error*/, int32_t /*flags*/,
                             char *sqlstate, char *buf, int32_t buf_len, int32_t language,
                             int32_t *msg_len, int32_t *lookup_status, int32_t num_params,
                             const ER_ARGUMENT *params)
{
    int32_t pending = fail_count.load();
    while (pending > 0 && !fail_count.compare_exchange_weak(pending, pending - 1)) {}
    if (pending > 0) return fail(ER_LOOKUP_REFUSED, msg_len, lookup_status);
    if (buf == nullptr || buf_len < 1 || sqlstate == nullptr)
        return fail(ER_NO_BUFFER, msg_len, lookup_status);
    if (language != ER_LANG_DEFAULT && language != ER_LANG_ENGLISH)
        return fail(ER_BAD_LANGUAGE, msg_len, lookup_status);
    if (num_params < 0 || num_params > ER_MAX_ARGS || (num_params > 0 && params == nullptr))
        return fail(ER_TOO_MANY_ARGS, msg_len, lookup_status);
    for (int32_t i = 0; i < num_params; ++i)
        if (params[i].er_value == nullptr || params[i].er_size < 0)
            return fail(ER_BAD_ARG, msg_len, lookup_status);

    const auto number = static_cast<uint32_t>(msg_number);
    const uint32_t facility = (number >> 16) & 0xFFFF;
    char head[32];
    if (facility == 0)
        std::snprintf(head, sizeof head, "E_US%04X", number & 0xFFFF);
    else if (facility == 2)
        std::snprintf(head, sizeof head, "E_AD%04X", number & 0xFFFF);
    else
        std::snprintf(head, sizeof head, "E_%02X%04X", facility & 0xFF, number & 0xFFFF);

    std::string text(head);
    for (int32_t i = 0; i < num_params; ++i) {
        text.append(i == 0 ? " parameters: " : ", ");
        append_param(text, params[i]);
    }
    const size_t n = utf8_fit(text, static_cast<size_t>(buf_len));
    std::memcpy(buf, text.data(), n);
    std::memcpy(sqlstate, "50000", 5);
    if (msg_len) *msg_len = static_cast<int32_t>(n);
    if (lookup_status) *lookup_status = ER_OK;
    return ER_OK;
}
