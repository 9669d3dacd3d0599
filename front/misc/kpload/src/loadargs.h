// The load arguments handed to the engine library, the date-format list and
// the expansion of the input file names.
#pragma once

#include "kpload.h"

#include <cstddef>
#include <cstdint>

// A new buffer (twice the length plus one) holding the text escaped for the
// engine's query syntax.  Ends the process with status 1 when memory runs
// out or the text cannot be escaped.
void escape_string(const char *text, char **copy);

// Builds the processed argument list from the stage-2 list: the attribute
// list (-a) and the date formats (-d) in engine form, the null value (-n),
// every other option as it is; the credential path and the password are
// dropped.  With `escape` set (cluster mode) every value is escaped.  The
// list and its count go to the context.  1 on success; 0 when memory runs
// out or the date formats cannot be made (nothing is stored then).
int process_arguments(LoaderContext *ctx, int32_t count, char **stage2, int escape);

// Frees what process_arguments allocated and clears the context's list.
void free_processed_arguments(LoaderContext *ctx);

// The engine form of an attribute list (a new text).  Ends the process with
// status 1 when the list is malformed or memory runs out.
char *process_attributes(LoaderContext *ctx, const char *text);

// The engine form of a date-format list (a new text), escaped with `escape`
// set; NULL when memory runs out or the result cannot be escaped.  Ends the
// process with status 1 for a malformed list or a column name too long.
char *process_dateformats(LoaderContext *ctx, const char *list, int escape);

// The end of the date format at the start of text: text itself when it
// starts with a comma or is empty; past the closing quote of a format in
// double quotes (two quotes in a row are one quote), NULL when the text ends
// first; otherwise the next comma or the end of the text.
const char *kpload_parse_dateformat(const char *text);

// Cluster mode: replaces every name of the file list by its escaped copy.
void process_filenames(LoaderContext *ctx);

// Frees the names the command made for the file list (escaped copies in
// cluster mode, expanded names otherwise) and the list's array.
void free_filenames(LoaderContext *ctx);

// Appends the files that one input argument stands for to list: a
// directory's regular files, the regular files that a "*" pattern selects,
// "/dev/null" for an empty directory, or the name itself.  Every name
// appended is a new copy.  Ends the process with status 1 for a pattern of a
// kind not allowed, and with status 3 when a pattern matches nothing.
void expand_filename(const char *name, FileNameList *list);

// The file list of the load, made after the settings pass:
// the names as entered in cluster mode, otherwise every name expanded.
void kpload_set_file_list(LoaderContext *ctx);

// The current directory escaped for the engine's query syntax into buffer;
// 1 on success, 0 after a message when it cannot be read or escaped.
int kpload_escaped_cwd(char *buffer, size_t size);
