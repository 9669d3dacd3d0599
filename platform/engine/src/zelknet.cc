// Engine connections. A request names host, port, user and password; it
// is accepted only when it matches an endpoint that the session's prepare
// statement published (eqrt_engine_check_endpoint). The password is only
// handed to that check: it is neither kept nor shown.
#include <cstring>
#include <new>
#include <string>

#include "eqrt_engine.h"
#include "zelkint.h"

// The password is not a field here: it is passed to the endpoint check and then dropped. endpoint
// stays -1 unless that check accepted the request, and error holds the first failure of the
// request or of later use.
struct ZelkConnection {
    bool datastream = false;
    int32_t endpoint = -1;
    std::string host, port, user;
    std::string error;
};

namespace zelk {

// A null connection counts as not being a datastream connection.
bool connection_is_datastream(const ZelkConnection *c) { return c && c->datastream; }

// Once an error is recorded, the endpoint reads as -1 even if one was accepted, so a later
// connection_set_error withdraws the connection's endpoint from the load handle.
int32_t connection_endpoint(const ZelkConnection *c)
{
    return c && c->error.empty() ? c->endpoint : -1;
}

// Only the first error is kept, so the text shown is the earliest cause and not a consequence of
// it.
void connection_set_error(ZelkConnection *c, const std::string &text)
{
    if (c && c->error.empty()) c->error = text;
}

namespace {

// kv is a NULL-terminated list of key, value pairs. A failed request still returns a connection
// that carries its error; NULL comes back only when the allocation fails.
ZelkConnection *connect(const char *const *kv, bool datastream)
{
    auto *c = new (std::nothrow) ZelkConnection;
    if (!c) return nullptr;
    c->datastream = datastream;
    const char *host = nullptr;
    const char *port = nullptr;
    const char *user = nullptr;
    const char *password = nullptr;
    if (!kv) {
        c->error = "connection request without host, port, user and password";
        return c;
    }
    // Steps two at a time: a NULL key ends the list and a NULL value is an error.
    // {"host","h","port",NULL} stops at port with "no value for 'port'".
    for (size_t i = 0; kv[i]; i += 2) {
        const char *key = kv[i];
        const char *value = kv[i + 1];
        if (!value) {
            c->error = std::string("connection request: no value for '") + key + "'";
            return c;
        }
        // Keys are compared exactly (case-sensitive); each key picks the local it fills.
        const char **slot = std::strcmp(key, "host") == 0       ? &host
                            : std::strcmp(key, "port") == 0     ? &port
                            : std::strcmp(key, "user") == 0     ? &user
                            : std::strcmp(key, "password") == 0 ? &password
                                                                : nullptr;
        if (!slot) {
            c->error = std::string("connection request: unknown key '") + key + "'";
            return c;
        }
        if (*slot) {
            c->error = std::string("connection request: '") + key + "' given twice";
            return c;
        }
        *slot = value;
    }
    // Checked in this fixed order, so when several keys are absent the first one listed (host
    // before port) is named.
    for (auto [name, v] :
         {std::pair{"host", host}, {"port", port}, {"user", user}, {"password", password}})
        if (!v) {
            c->error = std::string("connection request: no '") + name + "'";
            return c;
        }
    c->host = host;
    c->port = port;
    c->user = user;
    if (eqrt_engine_endpoint_count() <= 0) {
        c->error = "cannot connect to the engine: no load is prepared in the database session";
        return c;
    }
    // A negative result means no published endpoint matched these four values.
    c->endpoint = eqrt_engine_check_endpoint(host, port, user, password);
    if (c->endpoint < 0)
        c->error = "cannot connect to the engine at '" + c->host + "' port '" + c->port +
                   "' as user '" + c->user + "': the host, port, user or password is wrong";
    return c;
}

}  // namespace
}  // namespace zelk

extern "C" {

ZelkConnection *zelknet_dbconnect(const char *const *keyvalues)
{
    return zelk::connect(keyvalues, false);
}

ZelkConnection *zelknet_dbconnect_type_datastream(const char *const *keyvalues)
{
    return zelk::connect(keyvalues, true);
}

// A null connection, as from a failed allocation, reports an error.
int zelknet_has_error(const ZelkConnection *c) { return !c || !c->error.empty(); }

// Both branches count the terminating NUL: sizeof of the literal includes it, hence the + 1 below.
// This is the size zelknet_get_error_string needs.
size_t zelknet_get_error_string_length(const ZelkConnection *c)
{
    if (!c) return sizeof "no engine connection";
    return c->error.size() + 1;
}

// Copies the text with its NUL, and an empty string when there is no error. buffer must hold the
// length from zelknet_get_error_string_length.
char *zelknet_get_error_string(const ZelkConnection *c, char *buffer)
{
    if (!buffer) return buffer;
    const char *t = c ? c->error.c_str() : "no engine connection";
    std::memcpy(buffer, t, std::strlen(t) + 1);
    return buffer;
}

void zelknet_disconnect(ZelkConnection *c) { delete c; }

}  // extern "C"
