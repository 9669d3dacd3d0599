/*
 * eqrt_engine.h - what the engine client library may ask of the session.
 *
 * Not for the command.  The engine library writes the rows of a load into
 * the session's own SQLite transaction, so the command's commit or rollback
 * decides about them.  The endpoints (host, port, user, password) that a
 * prepare statement publishes are random per load; the engine library
 * checks a connection request against them here.
 *
 * Every routine that touches the SQLite handle refuses in a process other
 * than the one that connected (a forked datastream child): such a child
 * writes its rows elsewhere (a per-stream spool) and the parent's
 * "copy table ... from external" merges them through the merge routine
 * registered below.
 */
#ifndef KPLOAD_EQRT_ENGINE_H
#define KPLOAD_EQRT_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#include <sqlite3.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Load modes set by the prepare statements. */
#define EQRT_LOAD_NONE 0
#define EQRT_LOAD_INSERT 1 /* "prepare for zelk insert on TABLE" */
#define EQRT_LOAD_COPY 2   /* "prepare for zelk copy into TABLE with streams=N" */

/* The session's SQLite handle with the session's transaction open (begun
 * here when none is), or NULL when there is no session, the caller is not
 * the connecting process, or the transaction cannot begin (the reason is
 * then in error, error_size bytes, when error is not NULL).  Rows written
 * through it belong to the session's transaction. */
sqlite3 *eqrt_engine_session(char *error, size_t error_size);

/* The load mode of the last prepare statement of the open transaction
 * (EQRT_LOAD_...); table receives the resolved SQLite table name
 * (table_size bytes, NUL included; "" for EQRT_LOAD_NONE or when it does
 * not fit, then EQRT_LOAD_NONE is returned). */
int32_t eqrt_engine_target(char *table, size_t table_size);

/* Number of published endpoints: 1 after the insert prepare, N after the
 * copy prepare, 0 otherwise. */
int32_t eqrt_engine_endpoint_count(void);

/* The public part of endpoint k (0-based): host ("" = the leader host),
 * port, user.  0 when k exists, -1 otherwise.  Buffers of size bytes
 * each; texts are cut to fit.  The password is never handed out here. */
int32_t eqrt_engine_endpoint(int32_t k, char *host, char *port, char *user, size_t size);

/* Checks a connection request against the published endpoints: the host
 * must name this machine (the leader host, "localhost", "127.0.0.1",
 * "::1" or "", the empty text standing for the leader), the port, user and
 * password must be one endpoint's (the password compared in constant
 * time).  Returns the endpoint's index (0-based), or -1.  Works in a forked
 * child too (it reads only the copy of the endpoints the child inherited). */
int32_t eqrt_engine_check_endpoint(const char *host, const char *port, const char *user,
                                   const char *password);

/* The merge step of "copy table TABLE from external": called in the
 * connecting process inside the session's transaction with the session's
 * handle, the resolved SQLite table name and the stream count.  The command
 * runs this statement while its datastream children are still loading, so
 * the routine waits until every stream has finished (or failed).  Returns 0
 * when every stream's rows were merged; otherwise writes a message (one
 * line, no secrets) into error and returns non-zero, and the copy
 * statement fails with QX_SQL_ENGINE.  Without a registered routine the
 * copy statement fails. */
typedef int32_t (*EqrtCopyMerge)(void *state, sqlite3 *db, const char *table, int32_t streams,
                                 char *error, size_t error_size);
void eqrt_engine_set_copy_merge(EqrtCopyMerge merge, void *state);

/* The database's type names.  A column declared with a type name of the
 * database (any case, blanks between words, a length in parentheses:
 * "varchar(20)", "timestamp(3) with time zone") gives 1: datatype (size
 * bytes, cut to fit) receives the datatype text the catalogs show
 * ("VARCHAR") and length the column length.  Any other declared type gives
 * 0, with its words in upper case as the text.  Needs no session. */
int32_t eqrt_datatype(const char *declared, char *datatype, size_t size, int64_t *length);

/* Entry k (0-based) of the type map: a spelling a column may be declared
 * with (lower case, single blanks), the datatype text the catalogs show
 * for it and its length without a written one.  0 when entry k exists, -1
 * past the end. */
int32_t eqrt_type_map_entry(int32_t k, const char **declared, const char **datatype,
                            int64_t *length);

/* Splits a table identifier written by cui_print_table_id into owner
 * (owner_size bytes) and table (table_size bytes).  0 on success, -1 when
 * the text is not such an identifier or a part does not fit. */
int32_t eqrt_parse_table_id(const char *table_id, char *owner, size_t owner_size, char *table,
                            size_t table_size);

/* What SQLite's error text for the last failure on db leaves out, as a
 * text to append to it ("" when nothing): a write that would make a file
 * pass the process's file size limit (ulimit -f) fails as a plain "disk
 * I/O error", and memory that runs out while a temporary database is
 * opened is told only as "unable to open a temporary database file ...". */
const char *eqrt_error_cause(sqlite3 *db);

#ifdef __cplusplus
}
#endif

#endif
