// What the engine client library may ask of the session: the handle, the
// prepared target, the published endpoints and the copy merge seam.
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "eqrt_internal.h"

namespace eqrt {

// The merge routine and its state are set together by eqrt_engine_set_copy_merge and are
// process-wide. Without a registered routine the copy statement fails.
EqrtCopyMerge g_copy_merge = nullptr;
void *g_copy_merge_state = nullptr;

void wipe(void *p, size_t n)
{
    if (p != nullptr && n > 0) explicit_bzero(p, n);
}

void wipe_endpoints(std::vector<Endpoint> &endpoints)
{
    // Because Endpoint holds only fixed arrays, sizeof covers every password byte. They are
    // overwritten before clear() drops the elements.
    for (Endpoint &ep : endpoints) wipe(&ep, sizeof ep);
    endpoints.clear();
}

// Tries getrandom first, retrying on EINTR and on short reads. On any other failure it falls back
// to /dev/urandom and fills the rest, continuing from the bytes already got. True only when all
// size bytes were filled.
bool random_bytes(void *buffer, size_t size)
{
    auto *p = static_cast<unsigned char *>(buffer);
    size_t got = 0;
    while (got < size) {
        ssize_t n = getrandom(p + got, size - got, 0);
        if (n > 0) {
            got += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    if (got == size) return true;
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    while (got < size) {
        ssize_t n = read(fd, p + got, size - got);
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (!(n < 0 && errno == EINTR))
            break;
    }
    close(fd);
    return got == size;
}

namespace {

// Equal texts, in time that depends on the lengths only.
bool same_secret(const char *given, const char *expected)
{
    // Loops over the longer length and pads the shorter text with 0. A length mismatch seeds diff,
    // so "ab" against "abc" fails even though only the padded byte differs.
    size_t a = std::strlen(given), b = std::strlen(expected);
    size_t n = a > b ? a : b;
    unsigned char diff = static_cast<unsigned char>(a != b);
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = i < a ? static_cast<unsigned char>(given[i]) : 0;
        unsigned char y = i < b ? static_cast<unsigned char>(expected[i]) : 0;
        diff |= static_cast<unsigned char>(x ^ y);
    }
    return diff == 0;
}

bool local_host(const char *host)
{
    // Names are compared without case and addresses exactly; "" stands for the leader host.
    return host[0] == '\0' || iequals(host, kServerHost) || iequals(host, "localhost") ||
           std::strcmp(host, "127.0.0.1") == 0 || std::strcmp(host, "::1") == 0;
}

void copy_out(char *out, size_t size, const char *text)
{
    // snprintf cuts to size - 1 bytes and always ends with NUL. A null buffer or size 0 gets
    // nothing.
    if (out != nullptr && size > 0) std::snprintf(out, size, "%s", text);
}

}  // namespace
}  // namespace eqrt

using namespace eqrt;

extern "C" {

sqlite3 *eqrt_engine_session(char *error, size_t error_size)
{
    Session &s = session();
    // The pid check refuses a forked child, whose copy of the handle must not be used.
    if (s.db == nullptr || getpid() != s.pid) {
        copy_out(error, error_size,
                 s.db ? "the database session belongs to another process"
                      : "there is no database session");
        return nullptr;
    }
    if (!ensure_transaction()) {
        char text[256] = "";
        // ensure_transaction records its failure in the status record. The message is read back
        // from there, cut to 255 bytes.
        QXLQisInqSqlio(QX_ITEM_ERROR_TEXT, text, sizeof text);
        copy_out(error, error_size, text);
        return nullptr;
    }
    return s.db;
}

int32_t eqrt_engine_target(char *table, size_t table_size)
{
    Session &s = session();
    if (table == nullptr || table_size == 0) return EQRT_LOAD_NONE;
    table[0] = '\0';
    // A name that does not fit yields "" and EQRT_LOAD_NONE rather than a cut name. The comparison
    // is >= because the NUL needs a byte too: a 10-byte name needs table_size of 11.
    if (s.load_mode == EQRT_LOAD_NONE || s.load_table.size() >= table_size) return EQRT_LOAD_NONE;
    std::memcpy(table, s.load_table.c_str(), s.load_table.size() + 1);
    return s.load_mode;
}

int32_t eqrt_engine_endpoint_count(void)
{
    return static_cast<int32_t>(session().endpoints.size());
}

int32_t eqrt_engine_endpoint(int32_t k, char *host, char *port, char *user, size_t size)
{
    const auto &eps = session().endpoints;
    if (k < 0 || static_cast<size_t>(k) >= eps.size()) return -1;
    const Endpoint &ep = eps[static_cast<size_t>(k)];
    copy_out(host, size, ep.host.data());
    copy_out(port, size, ep.port.data());
    copy_out(user, size, ep.user.data());
    return 0;
}

int32_t eqrt_engine_check_endpoint(const char *host, const char *port, const char *user,
                                   const char *password)
{
    // Any null field refuses the request before any endpoint is compared.
    if (host == nullptr || port == nullptr || user == nullptr || password == nullptr) return -1;
    if (!local_host(host)) return -1;
    const auto &eps = session().endpoints;
    int32_t match = -1;
    for (size_t k = 0; k < eps.size(); ++k) {
        const Endpoint &ep = eps[k];
        // Every endpoint is compared in full, whether or not one matched.
        bool ok = std::strcmp(port, ep.port.data()) == 0;
        // same_secret is placed before && so that it always runs, even after the port failed to
        // match. The first endpoint that matches in full is the one returned.
        ok = same_secret(user, ep.user.data()) && ok;
        ok = same_secret(password, ep.password.data()) && ok;
        if (ok && match < 0) match = static_cast<int32_t>(k);
    }
    return match;
}

void eqrt_engine_set_copy_merge(EqrtCopyMerge merge, void *state)
{
    // A later call replaces both values, and a null merge routine takes the registration away
    // again.
    g_copy_merge = merge;
    g_copy_merge_state = state;
}

}  // extern "C"
