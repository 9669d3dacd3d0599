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

#ifdef __cplusplus
}
#endif

#endif /* ZELKLOAD_H */
