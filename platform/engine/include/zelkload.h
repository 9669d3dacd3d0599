/*
 * zelkload.h - engine client library: merged option table, option scanner,
 * file helpers and engine identifiers.
 *
 * All calls have C linkage.  See platform/engine/README.md for the option
 * list, the short-option definition format and the scanner's rules.
 */
#ifndef ZELKLOAD_H
#define ZELKLOAD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of MergedOption records. */
#define MO_KIND_END 0u     /* ends the table */
#define MO_KIND_OPTION 1u  /* an option */
#define MO_KIND_SECTION 2u /* an options-file section header */

/*
 * One record of the merged option table (128 bytes).  The table is an array
 * ending with a record of kind 0.  The texts belong to the library (static,
 * never freed); the caller owns what it stores in `value` and may point
 * `template_value` at its own text.
 */
typedef struct MergedOption {
    uint32_t kind;                /* MO_KIND_* */
    const char *long_name;        /* "--table", "+user"; NULL when none */
    const char *short_name;       /* "-t"; NULL when none */
    const char *help_names;       /* first help column ("-t --table") */
    const char *help_arg;         /* second help column ("table") */
    const char *help_text;        /* third help column */
    const char *help_text2;       /* optional second line of the third column */
    const char *section;          /* options-file section ("general", ...) */
    const char *key;              /* options-file key ("table name", ...) */
    const char *template_value;   /* value written into the template */
    const char *template_comment; /* comment written after it */
    char *value;                  /* the option's value (caller's) */
    uint32_t takes_arg;           /* non-zero: the option has a value */
    uint32_t help_order;          /* position in the help; 0: not in it */
    uint32_t template_section;    /* section position in the template; 0: not in it */
    uint32_t template_position;   /* position within the section; 0: header */
    int32_t qtyused_cmdline;      /* in use */
    int32_t set_in_file;          /* set once by the options file */
    uint32_t hidden;              /* 1: left out of the help */
} MergedOption;

#ifdef __cplusplus
static_assert(sizeof(MergedOption) == 128, "MergedOption is 128 bytes");
#else
_Static_assert(sizeof(MergedOption) == 128, "MergedOption is 128 bytes");
#endif

/*
 * A new copy of the merged option table, allocated with malloc (one block;
 * release it with free()).  NULL when memory runs out.
 */
MergedOption *kpload_generate_merge(void);

/*
 * The short-option definition made from a table: a malloc'd text (release
 * with free()), NULL when memory runs out.  Format: entries separated by
 * blanks; each entry is one letter, then ':' when the option takes an
 * argument, then optionally '/' and the long name.  A long name written
 * without prefix is matched as "--name"; one that begins with '+' is
 * matched as written ("+user").  Example: "t:/table h/help U:/+user v".
 * Callers may write their own definition in the same format.
 */
char *kpload_generate_cmdline(const MergedOption *table);

/* Option scanner state. */
typedef struct ZelkOptargState {
    int32_t next;    /* index of the next argument to read */
    int32_t current; /* index of the argument of the last result */
} ZelkOptargState;

/* Restart the scanner at argument `first`. */
void zelk_optarg_reset(ZelkOptargState *state, int first);

/*
 * The next result of the argument list under the definition:
 *   -1  end of the list (`value` NULL);
 *    1  a positional argument (`value` = the argument);
 *  '?'  an argument that is not an option of the definition, an option
 *       given a value it does not take ("--verbose=1"), or an option whose
 *       value is missing (`value` = the offending argument);
 *   else the option's letter (`value` = its argument, NULL when it takes
 *       none).
 * A NULL entry in the list also ends it.
 */
int zelk_optarg_next(ZelkOptargState *state, int count, char *const *arguments,
                     const char *definition, char **value);

/* Index of the argument that produced the last result. */
int zelk_optarg_curarg(const ZelkOptargState *state);

/* File helpers.  Paths follow symbolic links. */

/* 0 and the two flags, or -1 when the path cannot be examined. */
int kpload_file_stat(const char *path, int *regular, int *directory);

/* Size in bytes of the file, negative on error. */
int64_t kpload_file_size(const char *path);

/*
 * Read the file from its start into buffer, at most `size` bytes: the number
 * of bytes read (less than the file's size when the buffer is smaller), or
 * -1 on error.  kpload_read_file uses the system calls directly,
 * kpload_read_file_stream the C library's buffered streams.
 */
int64_t kpload_read_file(const char *path, void *buffer, size_t size);
int64_t kpload_read_file_stream(const char *path, void *buffer, size_t size);

/* Directory listing; "." and ".." are not returned. */
typedef struct KploadDir KploadDir;
KploadDir *kpload_opendir(const char *path);
/* The next entry's name (valid until the next call) and its kind; NULL at
 * the end or on error. */
const char *kpload_readdir(KploadDir *dir, int *regular, int *directory);
void kpload_closedir(KploadDir *dir);

/* 0 and flag = 1 for an absolute path, 0 otherwise; -1 for a NULL path. */
int kpload_is_path_absolute(const char *path, int *flag);

/*
 * The name as an engine identifier: in double quotes, every double quote
 * inside doubled.  `size` is the room of `out` including the terminating
 * zero byte.  Returns the length written (without the zero byte), or -1
 * when it does not fit (then `out` holds the empty text when size > 0).
 */
int zelkload_escape_id(const char *name, size_t size, char *out);

/*
 * A one-character option value (--fdelim, --substitute, --money_char, ...)
 * as users write it: one UTF-8 character other than a backslash, or an
 * escape: \\ \a \b \f \n \r \t \v, a backslash and three octal digits,
 * or \u and four hexadecimal digits (the code point of that value, so
 * \351 and \u00e9 are both U+00E9).  NUL is refused.  Returns 1 with the
 * character's UTF-8 bytes and a zero byte in `out` (room for 5 bytes), or
 * 0 with *why (when why is not NULL) set to a static text saying why.
 */
int zelkload_decode_char(const char *text, char *out, const char **why);

/* ====================================================================== */
/* Load handle, engine connections, input streams, read callbacks.        */
/* See platform/engine/README.md ("Loading through the load handle").    */
/* Calls returning int: non-zero is success unless said otherwise.        */
/* ====================================================================== */

/* An engine connection (zelknet_dbconnect). */
typedef struct ZelkConnection ZelkConnection;
/* An open input: a plain file, a gzip file or one member of a zip archive. */
typedef struct ZelkStream ZelkStream;
/* A read-callback context (zelkload_readcb_alloc). */
typedef struct ZelkReadCb ZelkReadCb;
/* The command's cloud-storage credential record; the library only keeps
 * the pointer. */
struct CredentialInfo;

/* Reads up to `count` items of `item_size` bytes (the library's callers
 * use item_size 1) into buffer: the number of bytes read, 0 at the end of
 * the input, negative on a read error. */
int64_t stream_read(ZelkStream *stream, void *buffer, size_t item_size, size_t count);
/* Non-zero once the stream has delivered its last byte (or failed). */
int stream_feof(ZelkStream *stream);

/* A get-buffer routine of a read callback: called for up to `size` bytes
 * of UTF-8 input read from `stream`; returns the number of bytes placed in
 * the routine's own buffer and points *buffer at it, 0 at the end of the
 * input (*buffer NULL), or a negative value on an error. */
typedef int64_t (*ZelkGetBuffer)(void *state, ZelkStream *stream, size_t size, char **buffer);
/* Releases the state of a get-buffer routine. */
typedef void (*ZelkFreeState)(void *state);
/* The handle's read routine (zelkload_readcb_read): same contract as a
 * get-buffer routine, called with the handle's read-callback context. */
typedef int64_t (*ZelkReadRoutine)(ZelkReadCb *context, ZelkStream *stream, size_t size,
                                   char **buffer);
/* Progress routine: called with its state and the cumulative number of
 * records processed (loaded and rejected). */
typedef void (*ZelkProgressRoutine)(void *state, uint64_t rows);

/* A default value for a column the attribute list leaves out: the column
 * as an engine identifier ("name") and the value in the form str('text')
 * (backslash before every quote and backslash of the text).  An array of
 * them ends with a pair of NULLs. */
typedef struct ZelkDefaultValue {
    char *name;
    char *value;
} ZelkDefaultValue;

/* The load handle.  The fields in the first block are set by the caller
 * (before zelkload_init_remote unless said otherwise) and stay the
 * caller's: zelkload_free frees none of them.  The fields in the second
 * block are written by the library and read by the caller. */
typedef struct ZelkLoad {
    /* --- set by the caller --- */
    const char *table_id;               /* "owner"."table" (cui_print_table_id) */
    const char *charset;                /* --charset; NULL once the read callback converts */
    const char *substitute;             /* --substitute; "" or NULL: none */
    uint64_t skip;                      /* records skipped at the start of each file;
                                   0: the --skip / --header option's */
    uint64_t max_rows;                  /* records read at most (loaded or rejected,
                                   after the skipped ones) over the whole
                                   load; 0: no limit */
    int32_t datastream;                 /* non-zero: a datastream load */
    int32_t leader_only;                /* cluster loads only */
    uint64_t file_count;                /* number of entries of `files` */
    char **files;                       /* input file names (NULL-terminated) */
    const void *time_zone;              /* serialised session time zone
                                   (TMtz_serialize); NULL: UTC */
    uint32_t year_cutoff;               /* two-digit-year cut-off, 1..99; other
                                   values: the current century */
    ZelkReadCb *readcb_context;         /* read callback of the input, or NULL; once
                                   stored here the handle owns it
                                   (zelkload_free destroys it) */
    ZelkReadRoutine read_routine;       /* zelkload_readcb_read, or NULL: the
                                     input's bytes are loaded as read */
    char *escaped_text;                 /* text the caller escapes for a load query;
                                   single-node loads leave it NULL */
    ZelkDefaultValue *default_values;   /* defaults of columns left out of the
                                         attribute list, or NULL */
    char *octet_columns;                /* engine identifiers of the character
                                   columns, comma separated, or NULL */
    struct CredentialInfo *credentials; /* cloud credentials, or NULL */
    const char *money_format;           /* QX_MONEY_FORMAT ("L:$", "T:EUR"), or NULL */
    const char *money_precision;        /* QX_MONEY_PREC, or NULL */
    ZelkConnection *connection;         /* the engine connection (set by the caller
                                   with zelknet_dbconnect; it closes it with
                                   zelknet_disconnect after zelkload_disconnect) */
    /* --- written by the library --- */
    uint64_t rows_loaded;   /* rows written by this load */
    uint64_t rows_rejected; /* records rejected by this load */
    const char *log_file;   /* the --log file name, or NULL */
    void *internal;         /* the library's state */
} ZelkLoad;

/* A new load handle.  version must be 1; truncation is the session's
 * string-truncation setting: "ignore", "warn" or "fail".  NULL on a bad
 * argument or when memory runs out. */
ZelkLoad *zelkload_new(int32_t version, const char *truncation);
/* Frees the handle (an unfinished load is undone first) and the
 * read-callback context stored in it.  NULL does nothing. */
void zelkload_free(ZelkLoad *handle);

/* Engine connections.  `keyvalues` is a NULL-terminated list of key and
 * value texts: "host", "port", "user", "password" (each exactly once).
 * The request is checked against the endpoints the session's prepare
 * statement published.  The result is a connection, or NULL only when
 * memory runs out; a refused request gives a connection that holds an
 * error (zelknet_has_error).  The password is neither kept nor shown. */
ZelkConnection *zelknet_dbconnect(const char *const *keyvalues);
ZelkConnection *zelknet_dbconnect_type_datastream(const char *const *keyvalues);
/* Non-zero when the connection holds an error. */
int zelknet_has_error(const ZelkConnection *connection);
/* Bytes needed for the error text including its terminating zero byte
 * (1 when there is no error). */
size_t zelknet_get_error_string_length(const ZelkConnection *connection);
/* Copies the error text (zelknet_get_error_string_length bytes) into
 * buffer; returns buffer. */
char *zelknet_get_error_string(const ZelkConnection *connection, char *buffer);
/* Closes the connection.  NULL does nothing. */
void zelknet_disconnect(ZelkConnection *connection);

/* Read callbacks. */
/* *context = a new read-callback context (NULL first when it fails). */
int zelkload_readcb_alloc(ZelkReadCb **context);
/* Input goes through state's get-buffer routine (a character-set
 * conversion); `freefn` releases state when the context is destroyed.
 * substitute: the text for unconvertible input (kept by the routine's
 * owner; may be NULL). */
int zelkload_readcb_setup(ZelkReadCb *context, const char *substitute, void *state,
                          ZelkGetBuffer getbuf, ZelkFreeState freefn);
/* Input is UTF-8 and is checked: an invalid byte sequence is replaced by
 * the substitute when one is given (non-empty, itself valid UTF-8),
 * otherwise the record that holds it is rejected. */
int zelkload_utf8chk_setup(const char *substitute, ZelkReadCb *context);
/* The read routine for ZelkLoad.read_routine. */
int64_t zelkload_readcb_read(ZelkReadCb *context, ZelkStream *stream, size_t size, char **buffer);
/* Releases the context (and the get-buffer state through its free
 * routine).  NULL does nothing. */
void zelkload_readcb_destroy(ZelkReadCb *context);

/* Reads the processed argument list (the load's options) into the load's
 * settings and the table's columns from the session; opens the --log file.
 * On failure the reason is in zelkload_get_errstrs, and *show_usage (when
 * not NULL) is set to 1 when the options were at fault. */
int zelkload_init_remote(ZelkLoad *handle, int32_t count, char *const *arguments,
                         const void *time_zone, uint32_t year_cutoff, int32_t *show_usage);
/* Starts the load in the session's transaction. */
int zelkload_send_query_remote(ZelkLoad *handle);
/* Progress reports while loading; routine NULL switches them off. */
void zelkload_set_progresscb(ZelkLoad *handle, ZelkProgressRoutine routine, void *state);

/* Opens an input: a plain file or a gzip file (recognised by its content;
 * never decompressed with --textmode), or a member of a zip archive:
 * member NULL opens its first file member. */
int zelkload_init_file(ZelkLoad *handle, const char *name, const char *member);
/* Loads the next batch of records of the open input: > 0 more to come,
 * 0 at its end, < 0 on an error that stops the load. */
int zelkload_next(ZelkLoad *handle);
/* The name of the zip member after the one loaded last from the same
 * file, or NULL (no further member, or the input is not an archive).
 * The text lives until the next call on the handle. */
const char *kpload_another_zip(ZelkLoad *handle);
/* Non-zero when the row limit (max_rows) is used up. */
int zelkload_reduce_max_rows(ZelkLoad *handle);
/* Closes the input; flags must be 0. */
int zelkload_free_file(ZelkLoad *handle, int32_t flags);

/* Ends the load: commit non-zero keeps its rows in the session's
 * transaction (the command commits or rolls back the session), 0 undoes
 * them.  Then the rejected-row lines are in the --log file. */
int zelkload_finish(ZelkLoad *handle, int32_t commit);
/* Ends the handle's use of its connection (undoing an unfinished load);
 * the caller closes the connection itself. */
int zelkload_disconnect(ZelkLoad *handle);
/* The load's error lines (rejected rows, then the error that stopped the
 * load), a NULL-terminated malloc'd array, or NULL when there are none.
 * On the handle that prepared datastreams, once the streams have ended,
 * the rejected rows are those the streams left (see
 * zelkload_prepare_datastreams).  Release with zelkload_free_errstrs. */
char **zelkload_get_errstrs(ZelkLoad *handle);
void zelkload_free_errstrs(char **lines);

/* ====================================================================== */
/* Cluster loads: the engine reads the named input files itself.          */
/* See platform/engine/README.md ("Cluster loads").                       */
/* ====================================================================== */

/* Builds the cluster load query from the handle's table identifier,
 * files, leader-only flag and year cut-off, the processed argument list
 * (count entries) and the working directory (the directory relative input
 * names are read from).  The processed arguments, the file names and the
 * directory must already be escaped for the engine's query syntax (a
 * backslash before every single quote and backslash); a text that is not
 * is refused.  The stage-2 list is checked for options the library does
 * not know (then *show_usage is set to 1).  On failure the reason is in
 * zelkload_get_errstrs. */
int zelkload_init_cluster(ZelkLoad *handle, int32_t stage2_count, char *const *stage2,
                          int32_t count, char *const *arguments, int32_t *show_usage,
                          const char *directory);
/* Sends the query built by zelkload_init_cluster: the engine parses it
 * back and loads the named files into the session's transaction. */
int zelkload_send_query_cluster(ZelkLoad *handle);
/* Ends a cluster load: its rows stay in the session's transaction, which
 * the command commits or rolls back; the rejected-row lines are then in
 * the --log file. */
int zelkload_commit(ZelkLoad *handle);
/* The query text of the last zelkload_init_cluster (NULL before one); it
 * lives as long as the handle. */
const char *zelkload_cluster_query(ZelkLoad *handle);

/* ====================================================================== */
/* Datastream loads: one process per stream writes its rows into a spool; */
/* "copy table T from external" merges the spools into the session.       */
/* See platform/engine/README.md ("Datastream loads").                    */
/* ====================================================================== */

/* The parent's set-up, after "prepare for zelk copy into T with
 * streams=N" and before the stream processes are forked: makes the
 * private spool directory (mode 0700), reads the table's columns, creates
 * (truncates) the --log file of the processed argument list, which the
 * streams then share, and registers the merge that the copy statement
 * runs.  streams must be the N of the prepare.  A stream whose load ends
 * without an error (zelkload_finish) leaves the lines of its rejected rows
 * in the spool directory; zelkload_get_errstrs on this handle returns
 * them, with the line of a row the merge refused after those of its
 * stream.  A stream that stopped at an error gave them to its caller. */
int zelkload_prepare_datastreams(ZelkLoad *handle, int32_t streams, int32_t count,
                                 char *const *arguments);
/* Tells the merge which process loads the stream whose endpoint has this
 * port and user: the copy statement waits for that stream's spool until
 * the process has ended.  0 when no stream has that endpoint. */
int zelkload_datastream_started(ZelkLoad *handle, const char *port, const char *user, int32_t pid);
/* The rows the last copy's merge refused (0 or 1: the copy fails at the
 * first; its error names the row's file and record).  The row's stream
 * counted it as loaded: it is a rejected row.  0 in a stream's process. */
uint64_t zelkload_datastream_refused(ZelkLoad *handle);
/* Removes the spool directory of this process's prepared datastreams at
 * once (the handle removes it otherwise when freed).  Async-signal-safe:
 * for a handler of a signal that ends the process.  Spool directories are
 * named after their process; zelkload_prepare_datastreams removes the
 * user's spool directories whose process is gone. */
void zelkload_datastream_remove_spools(void);

#ifdef __cplusplus
}
#endif

#endif /* ZELKLOAD_H */
