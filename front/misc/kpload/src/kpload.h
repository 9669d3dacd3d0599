// The kpload command: the one run context and the routines its units share.
//
// All state of one run lives in the single LoaderContext `kpload_ctx` and in
// the process-wide lists declared below; every unit of the command includes
// this header and nothing else defines these records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct LoaderContext;

// A load routine (single node or cluster), called with the context by the
// load handler.
using LoadRoutine = void (*)(LoaderContext *);

struct LoaderContext {
    void *load_handle;         // engine load handle; NULL until created
    LoadRoutine load_routine;  // single node (default) or cluster
    int32_t stage2_argc;       // entries of the stage-2 argument list
    int32_t processed_argc;    // entries of the processed argument list
    int32_t cluster;           // --cluster
    uint32_t datastream;       // --datastream (cleared in cluster mode)
    int32_t datastream_count;  // value of --datastream (0: one per file)
    int32_t auto_detect_compression;
    int32_t error_limit;  // value of --errcount (0: none)
    int32_t generate_opt_file;
    int32_t notnull_empty;
    int32_t nonchar_leading_spaces_null;
    int32_t no_utf8_check;
    int32_t rollback;  // 1 (default) or 0 (--rollback off)
    int32_t textmode;
    int32_t timing;
    int32_t leader_only;
    uint32_t year_cutoff;     // two-digit-year cutoff (0 when unknown)
    int32_t failure;          // set to 1 by any failing step; never cleared
    int32_t frequency;        // progress frequency in rows
    int32_t handler_started;  // 1 once a load connection was attempted
    int32_t statistics;       // --stats
    int32_t verbose;
    uint64_t skip;          // value of --skip
    uint64_t file_count;    // input files after expansion
    char **stage2_argv;     // NULL-terminated, from the options in use
    char **processed_argv;  // the list handed to the engine library
    char *attributes;       // --attributes as entered
    char *effective_user;   // +user; default empty text
    char *charset;          // --charset or NULL
    char *database;
    char delimited_case[256];  // dbmsinfo('db_delimited_case')
    char regular_case[256];    // dbmsinfo('db_name_case')
    char **file_list;          // NULL-terminated input file names
    char *log_file;
    char *opt_file;
    char *password;        // --password (wiped after connecting)
    char *substitute;      // --substitute; default empty text
    char table_id[872];    // table identifier text of the load handle
    char *table_arg;       // --table as entered (checked by parse_table_arg)
    char table_name[257];  // resolved, case-folded table name
    char owner[33];        // resolved, case-folded owner name
    char *real_user;       // --user
    char *engine_host;
    char *engine_port;
    char *engine_user;
    char *engine_password;
    void *time_zone;        // serialised time zone (4096 bytes)
    char *credential_path;  // --credential_path (wiped after reading)
    char *profile;
    char *money_format;  // UTF-8 copy of QX_MONEY_FORMAT
    char *money_prec;    // UTF-8 copy of QX_MONEY_PREC
};

extern LoaderContext kpload_ctx;

// ---- exit handler and failure helpers -------------------------------------

// Frees every process-wide list; safe to call more than once.
extern "C" void cleanup_memory(void);

// Writes the usage (two lines) to standard error.
void usage(void);

// Ends the process with status 1 (the exit handler frees memory).
[[noreturn]] void kpload_exit_failure(void);

// Prints the usage and ends the process with status 1.
[[noreturn]] void kpload_exit_usage(void);

// A user's text for one line of a message or of a comment line: bytes that
// would end the line or hide in it (control characters) written as \xHH, a
// backslash as two.
std::string kpload_one_line(std::string_view text);

// ---- timing and the commit decision ---------------------------------------

// Seconds and nanoseconds of now - start and the rate rows per second.
void timinginfo(const struct timespec *start, const struct timespec *now, uint64_t rows,
                int32_t *seconds, int32_t *nanoseconds, uint64_t *rate);

// 1 when a load with these counts may be committed.
int commit_allowed(int rollback, int error_limit, int failure, uint64_t rejected);

// 1 when the current load may be committed (counts from the load handle).
int commitcondition(LoaderContext *ctx);

// Rows loaded and rejected so far by the load handle (0 without one).
uint64_t kpload_rows_loaded(const LoaderContext *ctx);
uint64_t kpload_rows_rejected(const LoaderContext *ctx);

// "processed ... records" (or the cluster form) on standard output; with
// `committed` 0 the loaded count is reported as 0.
void kpload_print_counts(const LoaderContext *ctx, int committed);

// The --timing line, when asked for, measured from `start`.
void kpload_print_timing(const LoaderContext *ctx, const struct timespec *start);

// The failure path: the session's error text, the counts when the handler
// had started, disconnect, cleanup; returns the exit status 1. With
// `committed` (a statement after a successful commit failed) the counts are
// the committed ones and standard error says that the rows are committed.
int kpload_failure_path(LoaderContext *ctx, const struct timespec *start, int committed = 0);

// Set once the load's rows are committed.
extern bool kpload_load_committed;

// Flushes standard output, remembering why it failed the first time.
void kpload_flush_stdout(void);

// Ends the use of standard output: when anything written there was lost (a
// closed pipe), says so on standard error (and that the rows are committed
// when they are) and turns a status of 0 into 1. Returns the exit status.
int kpload_finish_stdout(int status);

// ---- process-wide lists ---------------------------------------------------

struct MergedOption;

// A growing, NULL-terminated list of file names (the names are not copied).
// Invariant: count < capacity; items[count] is NULL.
struct FileNameList {
    int32_t count;
    char **items;
    int32_t capacity;
};

extern MergedOption *kpload_options;  // the merged option table
extern char *kpload_short_options;    // short-option definition made from it
extern char **kpload_utf8_argv;       // UTF-8 copy of the arguments
extern int kpload_utf8_argc;
extern char **kpload_real_argv;             // the process's own argument vector
extern FileNameList kpload_input_names;     // input names as entered
extern FileNameList kpload_expanded_names;  // input names after expansion

// Frees the options file's token tree, its [columns] list and the input
// names it added (optfile.cc).
void kpload_free_optfile(void);

// count 0, capacity 16; ends the process when memory runs out.
void allocate_file_parms(FileNameList *list);
// Appends the name (not copied); 1 when the array cannot grow, else 0.
int add_filename_to_list(char *name, FileNameList *list);

// ---- the option model -----------------------------------------------------

// The record whose long name, after its prefix, equals `name` ("table").
MergedOption *kpload_find_long(const char *name);
// The record whose short name is "-" and this letter.
MergedOption *kpload_find_short(int letter);
// qsort comparisons: by help order; by template section, then position.
extern "C" int sort_help(const void *a, const void *b);
extern "C" int sort_optfile(const void *a, const void *b);

// Writes the help to standard error (sorts the option table by help order).
void help(void);

// Progress frequency of a --frequency text, or -1.
int32_t kpload_parse_frequency(const char *text);

// First pass over the command line (UTF-8 copy `args`, the process's own
// vector `real_argv` of the same count): database, input names, options.
// Ends the process on an unknown or repeated option and after --help.
void kpload_first_pass(int argc, char **args, char **real_argv);

// True when the option record of this exact long name is in use.
bool kpload_option_in_use(const char *long_name);

// Builds the stage-2 argument list from the options in use (never the
// password or the credential path) into the context.
void kpload_build_stage2(LoaderContext *ctx);

// Fills the context's settings from the options in use.
void kpload_settings_pass(LoaderContext *ctx);

// Overwrites a secret text with zero bytes (not optimised away).
void kpload_wipe(char *text);

// An internal inconsistency: message on standard error, then abort.
[[noreturn]] void kpload_internal_error(const char *what, const char *detail);

// ---- identifiers and the table name ---------------------------------------

// Statement texts are formatted into buffers of this size.
constexpr size_t KPLOAD_STATEMENT_SIZE = 1024;
// The longest table argument that fits every statement that names it
// ("prepare for zelk copy into %s with streams=%d" is the longest).
constexpr size_t KPLOAD_TABLE_ARG_MAX =
    KPLOAD_STATEMENT_SIZE - 1 - (sizeof("prepare for zelk copy into  with streams=2147483647") - 1);
constexpr size_t KPLOAD_OWNER_SIZE = 33;
constexpr size_t KPLOAD_TABLE_SIZE = 257;

// End of the identifier at the start of text, or NULL when there is none.
const char *parse_delimited_identifier(const char *text);
const char *parse_regular_identifier(const char *text);
const char *parse_identifier(const char *text);

// Case-folded copy of one identifier (regular or in double quotes) into
// dest of `size` bytes; 1 on success, 0 when it does not fit or is malformed.
int idcopy(char *dest, const char *identifier, const char *delimited_rule, const char *regular_rule,
           size_t size);

// Splits a table argument into owner and table by the given rules; without
// an owner part the owner is `username`.  1 on success, 0 for an invalid
// name.  owner has KPLOAD_OWNER_SIZE bytes, table KPLOAD_TABLE_SIZE.
int kpload_split_table_arg(const char *arg, const char *regular_rule, const char *delimited_rule,
                           const char *username, char *owner, char *table);

// The same with the rules and the user name of the database session.
int parse_table_arg(const char *arg, char *owner, char *table);

// 1 when the table part of a table argument that parse_table_arg accepted
// is a regular identifier (not in double quotes).
int kpload_table_part_is_regular(const char *arg);

// ---- catalog lookups, columns and defaults --------------------------------

constexpr int32_t KPLOAD_MAX_COLUMNS = 2048;

// One column of the table (or one [columns] entry of the options file).
struct TableColumn {
    char *name;          // trimmed column name
    char *datatype;      // trimmed datatype text ("ANSIDATE", "VARCHAR", ...)
    char nullable;       // 'Y' or 'N'
    char *format;        // date format (options file)
    char *default_text;  // default text, or NULL
    char not_default;    // 1: the column has no default
    int32_t length;      // catalog column length
    int32_t use_count;   // times the options file names the column
};

// A default value for a column the attribute list leaves out: the column's
// engine identifier and the value text.  The array ends with two NULLs.
struct DefaultValuePair {
    char *name;
    char *value;
};

extern TableColumn *kpload_columns;  // count + 1 records, last zeroed
extern int32_t kpload_column_count;
extern DefaultValuePair *kpload_default_pairs;  // for the load handle
extern int32_t kpload_default_count;
extern char *kpload_octet_columns;  // for the load handle

// Prints the session's error text (or a stand-in), disconnects, exits 1.
[[noreturn]] void kpload_sql_failure(void);

// The names among `names` (an owner's tables and synonyms) that a regular
// identifier folded to `folded` by `regular_rule` names: the name itself
// when it is there, else every name that folds to it, whatever the case it
// was created with.
std::vector<std::string> kpload_names_matching(const char *folded,
                                               const std::vector<std::string> &names,
                                               const char *regular_rule);
// For a table named by a regular identifier: replaces the folded name by
// the name of the owner's table or synonym that it names (see above); a
// name that names none is kept (the validation reports it). Two names that
// differ only in case end the process.
void kpload_match_table_case(const char *owner, char *table, const char *regular_rule);
// The folded name by which a regular identifier names the owner's table
// `table`, or "" when none does (the name has other characters than
// letters, digits and underscores, or another table or synonym takes the
// folded name).
std::string kpload_regular_table_name(const char *owner, const char *table,
                                      const char *regular_rule);
// Number of synonyms of that name and owner.
int32_t is_synonym(const char *owner, const char *table);
// Replaces the table name by the synonym's base table name (same owner).
void kpload_resolve_synonym(const char *owner, char *table);
// Ends the process unless owner.table is a table the engine loads. With
// the regular rule (the table was named by a regular identifier, not by a
// synonym), a name that no table has as it is folded is first replaced by
// the table or synonym it finds (kpload_match_table_case; a synonym is
// resolved); NULL matches the name exactly.
void kpload_validate_table(const char *owner, char *table, const char *regular_rule);
// Reads the table's columns and defaults into kpload_columns.
void kpload_set_column_defn(const char *owner, const char *table);
// The columns of kpload_columns by name, as they are when the index is
// built, for the session's case rules: built once for a list of names, it
// finds each name without going through all the columns again.
class ColumnIndex {
public:
    ColumnIndex(const char *regular_rule, const char *delimited_rule);
    // The column that one identifier (regular or in double quotes,
    // NUL-terminated) names: a regular name is folded and then found as a
    // table is (kpload_names_matching: the folded name itself, else the one
    // column whose name folds to it); a name in double quotes is found as
    // the engine finds it (ASCII letters whatever their case, as SQLite
    // matches column names). The column's index; -1 when it names none; -2
    // when it names two columns whose names differ only in case, whose
    // names `alike` then gets (in column order).
    int32_t find(const char *identifier, std::vector<std::string> *alike) const;
    // The name of the column find() gave.
    const char *name(int32_t k) const { return columns_[k].name; }

private:
    const TableColumn *columns_;
    std::string regular_rule_, delimited_rule_;
    std::unordered_map<std::string, int32_t> exact_;  // name: its first column
    std::unordered_map<std::string, int32_t> ascii_;  // ASCII letters in lower case
    // Name folded as a regular identifier: the first column of each name
    // that folds to it.
    std::unordered_map<std::string, std::vector<int32_t>> folded_;
};
// The name by which the engine is to find the column a regular identifier
// names: `folded` (the identifier folded) when the engine finds that
// column by it, else the column's own name; `folded` when no column has
// the name. Two columns that differ only in case end the process.
std::string kpload_column_for_engine(const ColumnIndex &columns, const char *identifier,
                                     const char *folded);
// Default-value pairs for the columns the attribute list leaves out; 1 on
// success (the pairs, or NULL, in kpload_default_pairs), 0 on failure.
int kpload_set_constant_values(const LoaderContext *ctx);
// Comma-separated engine identifiers of the character columns (NULL when
// there are none) in kpload_octet_columns; 0 when memory runs out.
int kpload_set_octet_columns_list(void);
// Frees the default-value pairs.
void kpload_free_default_pairs(void);
// Frees the column list.
void kpload_free_columns(void);

// ---- the database session -------------------------------------------------

// Connects the session; 1 when connected.
int dbconnect(const char *database, const char *effective_user, const char *real_user,
              const char *password);

// Runs the command; returns the exit status (or ends the process).
int kpload_main(int argc, char **argv);
