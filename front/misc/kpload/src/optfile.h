// The options file: reading, tokens, the rewrite into a tree of sections,
// options and column entries, the checks against the merged option table,
// the values and the [columns] list.
#pragma once

#include "kpload.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Kinds of token-tree nodes.
enum : uint32_t {
    TKN_COLUMN = 0,   // entry of [columns]; optional child: the "format" option
    TKN_EOL = 1,      // end of a line (line and position 0)
    TKN_OPTION = 2,   // key = value: children are the key and the value(s)
    TKN_PUNCT = 3,    // one of "[]().,:="
    TKN_ROOT = 4,     // the root: the file's tokens
    TKN_SECTION = 5,  // a section; text = its name; children = its entries
    TKN_STRING = 6,   // a quoted string, both quotes included
    TKN_LIST = 7,     // strings being collected for one option
    TKN_VALUE = 8,    // a word of letters, digits and underscores
};

// One node of the token tree; every node is allocated separately.
struct OptionsFileToken {
    uint32_t type;
    uint32_t line;     // from 1; 0 for line ends
    int32_t position;  // column (from 1) of the first character
    char *text;        // owned
    OptionsFileToken *prev;
    OptionsFileToken *next;
    OptionsFileToken *first_child;
    OptionsFileToken *last_child;
};

// The tree of the options file read (NULL before), and its [columns] list:
// one TableColumn per entry (name and format only) plus a zeroed end record.
extern OptionsFileToken *kpload_optfile_tree;
extern TableColumn *kpload_optfile_columns;
extern int32_t kpload_optfile_column_count;

// Work done by the last kpload_read_opt_text, for tests of its bounds:
// the windows of tokens the rewrite rules were tried on, and the bytes
// copied into the texts of the token tree.
struct OptfileWork {
    uint64_t windows;
    uint64_t bytes;
};
extern OptfileWork kpload_optfile_work;

// The most entries [columns] may have.
constexpr int32_t KPLOAD_MAX_OPTFILE_COLUMNS = 2048;

// A new node; its text is a copy of first..last inclusive (empty when
// first is NULL or last < first); position = first - line_start + 1.
OptionsFileToken *create_token(uint32_t type, uint32_t line, const char *line_start,
                               const char *first, const char *last);
// Appends child as the last child of parent.
void append_token(OptionsFileToken *parent, OptionsFileToken *child);
// Replaces the token's text by `text` (taken over).
void assign_token_data(OptionsFileToken *token, char *text);
// Frees one node and its text (not its children).
void free_token(OptionsFileToken *token);
// Frees a chain of siblings from `first` on, with all their descendants.
void cleanup_token_list(OptionsFileToken *first);

// A copy of a quoted text without its first and last character; a text
// that is not at least a quote, one character and a quote is an internal
// error (callers check first).
char *string_dup_minus_quotes(const char *text);
// A copy of the text; NULL or no memory is an internal error.
char *string_dup_assert(const char *text);
// True when `value` is a single word with nothing after it.
bool must_be_value(const OptionsFileToken *value, const char *key);

// Looks a key up in the merged option table: 1 and the record when a record
// has exactly this section and key, 2 when the key exists only under other
// sections, 3 when no record has it.
int find_optfile_entry(const char *section, const char *key, MergedOption **record);

// Reads the options-file text (size bytes, any bytes; a UTF-8 byte-order
// mark at its very start is skipped, so that positions on line 1 count
// from after it) against the merged option table: stores the values in the
// table's records, the input files in `inputs` (only when it is empty on
// entry) and the [columns] list.
// Returns true, or false with the error lines in *messages.  Ends the
// process only when memory runs out ("Out of memory", status 1); what it
// allocated stays reachable and kpload_free_optfile()
// releases it (the tree, the column list and the input names it added;
// a new call first releases those of the previous one).  The values stored
// in the option records belong to the records.
bool kpload_read_opt_text(const char *text, size_t size, FileNameList *inputs,
                          std::string *messages);

// Reads, checks and stores the options file named by the context's
// options-file path; ends the process with status 1 on any error.
void kpload_opt_file(FileNameList *inputs);

// Frees the token tree, the [columns] list and the input names the file
// added to the list of names as entered.
void kpload_free_optfile(void);
