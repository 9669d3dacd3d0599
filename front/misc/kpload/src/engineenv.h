// The process environment the engine library reads (Java location, remote
// file-system options, log control) and the engine leader's host name.
#pragma once

#include <cstddef>

// Removes ZELK_JVM_PATH; with QX_MTS_JAVA_HOME sets JAVA_HOME and
// ZELK_JVM_PATH; starts and loads the configuration parameters and extends
// LIBHDFS_OPTS and CLASSPATH from them.  Ends the process with status 1 when
// memory runs out or the configuration parameters cannot be loaded.
void kpload_engine_environment(void);

// The Java part of the above (ZELK_JVM_PATH, JAVA_HOME).
void kpload_java_environment(void);

// Sets KPLOG to "default = error:stderr", replacing any value.
void init_zelk_env(void);

// Appends value to the environment variable name after the separator; an
// unset variable is set to the value; an empty or missing value changes
// nothing.  Ends the process with status 1 when memory runs out.
void append_env(const char *name, const char *value, char separator);

// The engine leader's host name into buffer (size bytes): trailing blanks
// removed, "localhost" when empty.  1 on success, 0 when the session's
// statement failed (sqlca holds the error).
int zelk_leader_name(char *buffer, size_t size);

// A host name as the leader lookup delivers it: at most size - 1 bytes,
// trailing blanks removed, "localhost" when nothing is left.
void kpload_copy_host_name(char *buffer, size_t size, const char *host);
