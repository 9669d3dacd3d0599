// The process environment the engine library reads and the engine leader's
// host name.
#include "engineenv.h"

#include "kpload.h"

#include <compat.h>
#include <eqrt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Removed at the start of kpload_java_environment, so it is set again only when QX_MTS_JAVA_HOME
// is set and non-empty.
constexpr char kJvmPathVariable[] = "ZELK_JVM_PATH";
constexpr char kNoJavaLib[] =
    "Failed to initialize Java configuration parameters because the lib directory was not found in "
    "QX_MTS_JAVA_HOME\n";

// A path that cannot be turned into a location counts as absent, just like one that does not
// exist.
bool location_exists(const char *path)
{
    LOCATION loc;
    return LOfroms(LO_FILENAME | LO_PATH, path, &loc) == OK && LOexist(&loc) == OK;
}

// The value replaces any existing value of the variable; a failed setenv ends the process.
void set_or_fail(const char *name, const char *value)
{
    if (setenv(name, value, 1) != 0) {
        std::fprintf(stderr, "Failed to allocate memory for %s environment variable.", name);
        kpload_exit_failure();
    }
}

}  // namespace

void init_zelk_env(void) { set_or_fail("KPLOG", "default = error:stderr"); }

void append_env(const char *name, const char *value, char separator)
{
    // Return early so the variable is never left ending in a bare separator.
    if (value == nullptr || value[0] == '\0') return;
    const char *old = std::getenv(name);
    if (old == nullptr) {
        set_or_fail(name, value);
        return;
    }
    size_t old_len = std::strlen(old), value_len = std::strlen(value);
    // Room for the old text, the separator, the value and the NUL: old "a:b" and value "c" with
    // ':' need 3 + 1 + 1 + 1 = 6 bytes and give "a:b:c".
    char *text = static_cast<char *>(std::malloc(old_len + 1 + value_len + 1));
    if (text == nullptr) {
        std::fprintf(stderr, "Failed to allocate memory for %s environment variable.", name);
        kpload_exit_failure();
    }
    std::memcpy(text, old, old_len);
    text[old_len] = separator;
    std::memcpy(text + old_len + 1, value, value_len + 1);
    int rc = setenv(name, text, 1);
    // setenv copies the text, so the buffer is freed before rc is checked.
    std::free(text);
    if (rc != 0) {
        std::fprintf(stderr, "Failed to allocate memory for %s environment variable.", name);
        kpload_exit_failure();
    }
}

void kpload_java_environment(void)
{
    unsetenv(kJvmPathVariable);

    // The home is read whole: a long one is used as it is, never cut.
    char *home = nullptr;
    if (NMgtAtCopy("QX_MTS_JAVA_HOME", &home) != OK) {
        std::fputs("Failed to allocate memory for ZELK_JVM_PATH environment variable.", stderr);
        kpload_exit_failure();
    }
    // An unset home leaves both variables unset and is not an error; the copy is freed with MEfree
    // on every later path.
    if (home == nullptr) return;
    if (home[0] == '\0') {
        MEfree(home);
        return;
    }

    // Room for the longer candidate, "/lib/amd64/server", and its NUL.
    size_t size = std::strlen(home) + sizeof "/lib/amd64/server";
    char *candidate = static_cast<char *>(std::malloc(size));
    if (candidate == nullptr) {
        MEfree(home);
        std::fputs("Failed to allocate memory for ZELK_JVM_PATH environment variable.", stderr);
        kpload_exit_failure();
    }
    // With home "/opt/j" this gives "/opt/j/lib/amd64/server"; the fallback "/opt/j/lib/server" is
    // shorter, so it fits the same buffer.
    std::snprintf(candidate, size, "%s%clib%camd64%cserver", home, '/', '/', '/');
    if (!location_exists(candidate)) {
        std::snprintf(candidate, size, "%s%clib%cserver", home, '/', '/');
        // When neither directory exists only a message is printed: JAVA_HOME and ZELK_JVM_PATH are
        // still set, the latter to the lib/server path.
        if (!location_exists(candidate)) std::fputs(kNoJavaLib, stderr);
    }
    bool ok = setenv("JAVA_HOME", home, 1) == 0 && setenv(kJvmPathVariable, candidate, 1) == 0;
    std::free(candidate);
    MEfree(home);
    if (!ok) {
        std::fputs("Failed to allocate memory for ZELK_JVM_PATH environment variable.", stderr);
        kpload_exit_failure();
    }
}

void kpload_engine_environment(void)
{
    kpload_java_environment();

    STATUS status = PMinit();
    // An earlier initialisation is accepted, so this function can run more than once.
    if (status != OK && status != PM_DUP_INIT) {
        std::fputs("Failed to initialize the configuration parameter system.", stderr);
        kpload_exit_failure();
    }
    if (PMload(nullptr) != OK) {
        // The reason (file, line) on the next line.
        const char *why = PMload_error();
        std::fputs("Failed to load the configuration parameter system.", stderr);
        if (why != nullptr && why[0] != '\0') std::fprintf(stderr, "\n%s\n", why);
        kpload_exit_failure();
    }
    const char *value = nullptr;
    if (PMget("qx.$.remotefs.env.libhdfs_opts", &value) == OK)
        append_env("LIBHDFS_OPTS", value, ' ');
    // Reset so that a failed lookup cannot hand the previous value to append_env.
    value = nullptr;
    if (PMget("qx.$.remotefs.env.classpath", &value) == OK) append_env("CLASSPATH", value, ':');
}

int zelk_leader_name(char *buffer, size_t size)
{
    // Zeroed, so a query that returns no row leaves an empty host, which later becomes
    // "localhost".
    char remote[2] = {};
    char host[256] = {};
    QXsqInit(&sqlca);
    QXsqMods(1);
    QXwritio("select DBMSINFO('zelk_isremote_leader'), DBMSINFO('zelk_leader_host')");
    QXretinit();
    if (sqlca.sqlcode >= 0) {
        while (QXnextget()) {
            QXgetdomio(QX_TYPE_CHAR, sizeof remote, remote);
            QXgetdomio(QX_TYPE_CHAR, sizeof host, host);
        }
        QXsqFlush();
    }
    // On failure the buffer is left untouched.
    if (sqlca.sqlcode < 0) return 0;
    // A leader that is not remote runs on the session's own server, so the server host replaces
    // the queried one.
    if (remote[0] == 'N' || remote[0] == 'n')
        QXLQisInqSqlio(QX_ITEM_SERVER_HOST, host, sizeof host);
    kpload_copy_host_name(buffer, size, host);
    return 1;
}

void kpload_copy_host_name(char *buffer, size_t size, const char *host)
{
    // A zero size writes nothing, not even the NUL.
    if (size == 0) return;
    size_t len = std::strlen(host);
    // The cut comes before blank trimming: host "a bc" with size 3 keeps "a " and ends as "a".
    if (len > size - 1) len = size - 1;
    std::memcpy(buffer, host, len);
    while (len > 0 && buffer[len - 1] == ' ') --len;
    buffer[len] = '\0';
    // snprintf may cut "localhost" itself when size is below 10.
    if (len == 0) std::snprintf(buffer, size, "%s", "localhost");
}
