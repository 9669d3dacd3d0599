// The merged option table: every option of the command line, the options
// file and the options-file template, and the short-option definition made
// from it.  The option list and the meaning of each option are described
// in platform/engine/README.md; keep both in step.

#include "zelkload.h"

#include "load/textreader.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// Options-file sections in template order; a record's template section is
// its section's position here (from 1).
constexpr const char *kSections[] = {
    "general",       "delimiter",     "error handling", "file level",         "info",
    "null handling", "datatype:date", "datatype:time",  "datatype:timestamp", "columns",
};

// One compile-time description of an option, of an options-file record or of a section header;
// kpload_generate_merge copies it into a MergedOption. short_name and long_name are spelled as
// typed ("-t", "--table", "+user"), and help_names is the combined form. A NULL help_arg makes the
// option a flag: takes_arg is derived from it. help_order 0 keeps a row out of the help. section
// and key name the options-file record, and template_position orders it within its section.
// template_value and template_comment are the value and note written into the template. hidden is
// copied as it stands.
struct Row {
    uint32_t kind;
    const char *short_name;
    const char *long_name;
    const char *help_names;
    const char *help_arg;  // the argument's name; NULL for a flag
    const char *help_text;
    const char *help_text2;
    uint32_t help_order;  // 0: not in the help
    uint32_t hidden;
    const char *section;  // NULL: not in the options file
    const char *key;
    uint32_t template_position;
    const char *template_value;
    const char *template_comment;
};

// Short name, long name and help names of an option with letter L and
// long name N.
#define OPT(L, N) "-" L, "--" N, "-" L " --" N
// Fills the three name fields of rows that are no command-line option. build_definition skips
// these rows because their short_name is NULL.
#define NOOPT nullptr, nullptr, nullptr
// A section-header row: no names, no help, no key, position 0. Its template_section comes from
// section_position(NAME), so NAME must be spelled as in kSections, or the header gets section 0.
#define SECTION(NAME)                                                                              \
    {                                                                                              \
        MO_KIND_SECTION, NOOPT, nullptr, nullptr, nullptr, 0, 0, NAME, nullptr, 0, nullptr,        \
            nullptr                                                                                \
    }

// A short alias, so each option row of the aligned table below fits its kind column.
constexpr uint32_t kOption = MO_KIND_OPTION;

// clang-format off
constexpr Row kRows[] = {
// kind     names                               arg          help text                                                              help text 2                                                         help hid section           key                            pos template  template comment
{kOption, OPT("t", "table"),                    "table",     "Table to load, as [owner.]table",                                      nullptr,                                                             1, 0, "general",         "table name",                  2, "(none)",  "[owner.]table"},
{kOption, OPT("u", "user"),                     "user",      "Connect to the database as this user",                                 nullptr,                                                             2, 0, nullptr,           nullptr,                       0, nullptr,   nullptr},
{kOption, "-U", "+user", "-U +user",            "user",      "Effective user of the database session",                               nullptr,                                                             3, 0, nullptr,           nullptr,                       0, nullptr,   nullptr},
{kOption, OPT("P", "password"),                 "password",  "Password of the database user",                                        nullptr,                                                             4, 0, nullptr,           nullptr,                       0, nullptr,   nullptr},
{kOption, OPT("o", "opt_file"),                 "file",      "Take the load options from this options file",                         "Only --table, --user, +user and --password may be given with it",   5, 0, nullptr,           nullptr,                       0, nullptr,   nullptr},
{kOption, OPT("g", "generate_opt_file"),        nullptr,     "Write an options-file template for the table to standard output",     nullptr,                                                             6, 0, nullptr,           nullptr,                       0, nullptr,   nullptr},
{kOption, OPT("h", "help"),                     nullptr,     "Show this help",                                                       nullptr,                                                             7, 0, nullptr,           nullptr,                       0, nullptr,   nullptr},
{kOption, OPT("f", "fdelim"),                   "char",      "Field delimiter (default ',')",                                        "Escapes such as \\t, \\001 or \\u0009 may be used",                 8, 0, "delimiter",       "field",                       1, "','",     "one character in quotes; \\t, \\001, \\u0009 allowed"},
{kOption, OPT("r", "rdelim"),                   "char",      "Record delimiter (default '\\n'; a \\r before it is dropped)",         nullptr,                                                             9, 0, "delimiter",       "record",                      2, "'\\n'",   "one character in quotes"},
{kOption, OPT("q", "quote_char"),               "char",      "Quote character around fields (default '\"')",                         nullptr,                                                            10, 0, "file level",      "quote char",                  2, "'\"'",    "one character in quotes"},
{kOption, OPT("e", "escape_char"),              "char",      "Inside quotes, makes the next character literal",                      "(default: the quote character, so \"\" stands for \")",            11, 0, "file level",      "escape char",                 3, "'\"'",    "one character in quotes"},
{kOption, OPT("b", "escapes"),                  nullptr,     "Decode backslash escapes (\\n, \\t, \\\\, \\ooo) in fields",           nullptr,                                                            12, 0, "file level",      "escapes",                     4, "no",      "yes or no"},
{kOption, OPT("n", "nullvalue"),                "text",      "Field text that loads as NULL (default: an empty field)",              nullptr,                                                            13, 0, "null handling",   "nullvalue",                   1, "",        "quoted text, e.g. 'NULL'; empty: an empty field is NULL"},
{kOption, OPT("X", "strictnulls"),              nullptr,     "Only an unquoted field equal to the null value loads as NULL",         nullptr,                                                            14, 0, "null handling",   "strictnulls",                 2, "no",      "yes or no"},
{kOption, OPT("N", "nonchar_leading_spaces_null"), nullptr,  "A blank field of a non-character column loads as NULL",                nullptr,                                                            15, 0, "null handling",   "nonchar_leading_spaces_null", 3, "no",      "yes or no"},
{kOption, OPT("y", "notnull_empty"),            nullptr,     "A NULL for a NOT NULL column loads the type's empty value ('', 0)",   nullptr,                                                            16, 0, nullptr,           nullptr,                       0, nullptr,   nullptr},
{kOption, OPT("j", "empty_string"),             nullptr,     "An empty unquoted field loads as an empty string, not as NULL",        nullptr,                                                            17, 0, "file level",      "empty string",                5, "null",    "NULL or EMPTY: what an empty field loads as"},
{kOption, OPT("a", "attributes"),               "columns",   "Columns of the input fields in order; an empty name skips a field",    nullptr,                                                            18, 0, nullptr,           nullptr,                       0, nullptr,   nullptr},
{kOption, OPT("I", "ignfirst"),                 nullptr,     "Skip the first field of every record",                                 nullptr,                                                            19, 0, nullptr,           nullptr,                       0, nullptr,   nullptr},
{kOption, OPT("J", "ignlast"),                  nullptr,     "Skip the last field of every record",                                  nullptr,                                                            20, 0, nullptr,           nullptr,                       0, nullptr,   nullptr},
{kOption, OPT("d", "dateformat"),               "formats",   "Date formats as [column=]format, comma separated",                     "A format is a name (ISO) or a pattern in double quotes",           21, 0, nullptr,           nullptr,                       0, nullptr,   nullptr},
{kOption, OPT("s", "skip"),                     "rows",      "Skip the first n records of the input",                                nullptr,                                                            22, 0, "file level",      "skip first n rows",           6, "0",       "number of records"},
{kOption, OPT("H", "header"),                   nullptr,     "The input starts with a header record, which is skipped",              nullptr,                                                            23, 0, nullptr,           nullptr,                       0, nullptr,   nullptr},
{kOption, OPT("E", "errcount"),                 "n",         "Roll back when n or more records are rejected (default 1)",            nullptr,                                                            24, 0, "error handling",  "max errors",                  1, "",        "a number; empty: 1"},
{kOption, OPT("l", "log"),                      "file",      "Write rejected records and their errors to this file",                 nullptr,                                                            25, 0, "error handling",  "log file",                    2, "",        "file name in quotes"},
{kOption, OPT("R", "rollback"),                 "on|off",    "Roll back when records are rejected (default on)",                     nullptr,                                                            26, 0, "file level",      "rollback",                    7, "yes",     "yes or no"},
{kOption, OPT("C", "charset"),                  "charset",   "Read input in this set (UTF-8 too); bad bytes load as --substitute",   nullptr,                                                            27, 0, "file level",      "charset conversion",          8, "",        "a character set name, e.g. ISO88591; empty: UTF-8"},
{kOption, OPT("x", "substitute"),               "char",      "Character for input that cannot be converted (default U+FFFD)",        nullptr,                                                            28, 0, "file level",      "substitute char",             9, "",        "one character in quotes; empty: U+FFFD"},
{kOption, OPT("k", "noutf8check"),              nullptr,     "Do not check that UTF-8 input is valid",                               nullptr,                                                            29, 0, "file level",      "no utf8 check",              10, "no",      "yes or no"},
{kOption, OPT("m", "money_char"),               "char",      "Currency sign allowed before money values",                            "(default: the installation's money format)",                      30, 0, "file level",      "money char",                 11, "",        "one character in quotes; empty: the installation's"},
{kOption, OPT("w", "rowmode"),                  "mode",      "How rows are stored: bulk (default) or pdt (as in-memory updates)",    nullptr,                                                            31, 0, "file level",      "rowmode",                    12, "bulk",    "BULK or PDT"},
{kOption, OPT("T", "textmode"),                 nullptr,     "Read every input as plain text, never decompressed",                   nullptr,                                                            32, 0, "file level",      "textmode",                   13, "no",      "yes or no"},
{kOption, OPT("Z", "auto_detect_compression"),  nullptr,     "Detect compressed input from its content (deprecated)",                nullptr,                                                            33, 0, "file level",      "auto detect compression",    14, "no",      "yes or no"},
{kOption, OPT("c", "cluster"),                  nullptr,     "Cluster load: the engine reads the input files itself",                nullptr,                                                            34, 0, "file level",      "cluster",                    15, "no",      "yes or no"},
{kOption, OPT("O", "leader_only"),              nullptr,     "Cluster load: read the input files on the leader node only",           nullptr,                                                            35, 0, nullptr,           nullptr,                       0, nullptr,   nullptr},
{kOption, OPT("D", "datastream"),               "n",         "Load through n datastreams in parallel (0: one per input file)",       nullptr,                                                            36, 0, nullptr,           nullptr,                       0, nullptr,   nullptr},
{kOption, OPT("S", "stats"),                    nullptr,     "Create statistics for the table after the load",                       nullptr,                                                            37, 0, "file level",      "stats",                      16, "no",      "yes or no"},
{kOption, OPT("v", "verbose"),                  nullptr,     "Report progress while loading",                                        nullptr,                                                            38, 0, "info",            "verbose",                     1, "no",      "yes or no"},
{kOption, OPT("F", "frequency"),                "frequency", "With --verbose, report every n records (suffix K, M or G)",            nullptr,                                                            39, 0, "info",            "frequency",                   2, "",        "number of records; empty: every report"},
{kOption, OPT("i", "timing"),                   nullptr,     "Print the elapsed time and the load rate",                             nullptr,                                                            40, 0, "info",            "timing",                      3, "no",      "yes or no"},
{kOption, OPT("L", "credential_path"),          "file",      "Absolute path of the cloud storage credentials file",                  nullptr,                                                            41, 0, nullptr,           nullptr,                       0, nullptr,   nullptr},
{kOption, OPT("p", "profile"),                  "file",      "Absolute path of the remote file system profile",                      nullptr,                                                            42, 0, nullptr,           nullptr,                       0, nullptr,   nullptr},
// The engine commits by itself with this option; kpload refuses it, as it
// decides about commit and rollback in its own session.
{kOption, OPT("A", "autocommit"),               nullptr,     "Commit inside the engine (not available in kpload)",                   nullptr,                                                             0, 1, nullptr,           nullptr,                       0, nullptr,   nullptr},
// Options-file records that are no command-line option.
{kOption, NOOPT,                                nullptr,     nullptr,                                                                nullptr,                                                             0, 0, "general",         "database",                    1, "(none)",  "database name"},
{kOption, NOOPT,                                nullptr,     nullptr,                                                                nullptr,                                                             0, 0, "general",         "input files",                 3, "",        "quoted names, comma separated"},
{kOption, NOOPT,                                nullptr,     nullptr,                                                                nullptr,                                                             0, 0, "datatype:date",   "format",                      1, "",        "format of ANSI date columns: a name (ISO) or a pattern in quotes"},
{kOption, NOOPT,                                nullptr,     nullptr,                                                                nullptr,                                                             0, 0, "datatype:time",   "format",                      1, "",        "format of time columns: a name (ISO) or a pattern in quotes"},
{kOption, NOOPT,                                nullptr,     nullptr,                                                                nullptr,                                                             0, 0, "datatype:timestamp", "format",                  1, "",        "format of timestamp columns: a name (ISO) or a pattern in quotes"},
// Section headers.
SECTION("general"), SECTION("delimiter"), SECTION("error handling"), SECTION("file level"),
SECTION("info"), SECTION("null handling"), SECTION("datatype:date"), SECTION("datatype:time"),
SECTION("datatype:timestamp"), SECTION("columns"),
};
// clang-format on

#undef OPT
#undef NOOPT
#undef SECTION

// The 1-based position of a section in kSections, which is the template order. "delimiter" gives
// 2, "error handling" 3 and "columns" 10. A linear scan with exact strcmp: a different spelling or
// case gives 0.
uint32_t section_position(const char *section)
{
    // Options that only exist on the command line have no section and get 0, the same as an
    // unknown name.
    if (section == nullptr) return 0;
    for (size_t i = 0; i < std::size(kSections); ++i)
        if (std::strcmp(kSections[i], section) == 0) return static_cast<uint32_t>(i + 1);
    // No match: 0, which no listed section uses, since positions start at 1.
    return 0;
}

}  // namespace

// Builds the merged table on the heap: one MergedOption per kRows row, in kRows order, followed by
// an MO_KIND_END entry. Only the array is allocated, with calloc, so it is released with free.
// Every string field points at a literal of kRows, which the table does not own and which must not
// be freed. Returns NULL when memory runs out; no exception is thrown.
extern "C" MergedOption *kpload_generate_merge(void)
{
    constexpr size_t n = std::size(kRows);
    // n + 1 leaves room for the terminator. calloc zeroes it, so apart from the kind set below,
    // its pointers are NULL and its numbers 0.
    auto *table = static_cast<MergedOption *>(std::calloc(n + 1, sizeof(MergedOption)));
    if (table == nullptr) return nullptr;
    // Field by field, so the Row layout does not have to match MergedOption's.
    for (size_t i = 0; i < n; ++i) {
        const Row &r = kRows[i];
        MergedOption &m = table[i];
        m.kind = r.kind;
        m.long_name = r.long_name;
        m.short_name = r.short_name;
        m.help_names = r.help_names;
        m.help_arg = r.help_arg;
        m.help_text = r.help_text;
        m.help_text2 = r.help_text2;
        m.section = r.section;
        m.key = r.key;
        m.template_value = r.template_value;
        m.template_comment = r.template_comment;
        // No value yet: each entry starts as unset.
        m.value = nullptr;
        // The argument's help name doubles as the flag marker. "--table" has "table" and takes an
        // argument; "--help" has NULL and is a flag. This is what puts the ':' into the option
        // definition.
        m.takes_arg = r.help_arg != nullptr;
        m.help_order = r.help_order;
        // Derived from the section name, not stored in the row. "--fdelim" is in "delimiter", so
        // it gets template section 2 and position 1: in the template it is the first record of the
        // second section. Rows without a section get 0.
        m.template_section = section_position(r.section);
        m.template_position = r.template_position;
        m.hidden = r.hidden;
    }
    // The marker lets build_definition and other walkers run without a count.
    table[n].kind = MO_KIND_END;
    return table;
}

namespace {

// Appends one definition entry per option with a one-letter short name.
void build_definition(const MergedOption *table, std::string &def)
{
    // Relies on the MO_KIND_END terminator; a table without one would be read past its end.
    for (const MergedOption *m = table; m->kind != MO_KIND_END; ++m) {
        // Section headers and options-file-only records (database, input files, the date and time
        // formats) have no short name and give no entry.
        if (m->kind != MO_KIND_OPTION || m->short_name == nullptr) continue;
        // The definition format starts each entry with exactly one letter, so only a '-' followed
        // by one character qualifies.
        if (std::strlen(m->short_name) != 2 || m->short_name[0] != '-') continue;
        // Entries are separated by one blank, with none before the first, as the scanner's
        // definition expects.
        if (!def.empty()) def += ' ';
        def += m->short_name[1];
        // The scanner reads a ':' right after the letter as "takes an argument".
        if (m->takes_arg) def += ':';
        const char *ln = m->long_name;
        // An option without a long name is written as its letter (and ':') alone.
        if (ln == nullptr) continue;
        // A "--" name loses its dashes, because the scanner adds them back: "--table" with an
        // argument gives "t:/table". A bare "--" is skipped.
        if (std::strncmp(ln, "--", 2) == 0 && ln[2] != '\0') {
            def += '/';
            def += ln + 2;
        } else if (ln[0] == '+' && ln[1] != '\0') {
            def += '/';
            def += ln;
        }
    }
}

}  // namespace

// Returns the short-option definition made from the table as a malloc'ed string, which the caller
// frees. Returns NULL for a NULL table or when memory runs out. The table must end with
// MO_KIND_END.
extern "C" char *kpload_generate_cmdline(const MergedOption *table)
{
    if (table == nullptr) return nullptr;
    std::string def;
    // Appending to std::string can throw std::bad_alloc. The function has C linkage, so that is
    // turned into a NULL result here.
    try {
        build_definition(table, def);
    } catch (...) {  // out of memory: no exception crosses into C callers
        return nullptr;
    }
    // One byte more for the terminator, which memcpy copies along with the text.
    char *out = static_cast<char *>(std::malloc(def.size() + 1));
    if (out == nullptr) return nullptr;
    std::memcpy(out, def.c_str(), def.size() + 1);
    return out;
}

// Decodes one option character, such as a quoted character or an escape like \t, through
// zload::decode_character. On success it returns 1 and writes the decoded bytes with a terminating
// NUL into out, which must have room for both. On failure it returns 0, out is left untouched and
// *why gets the reason. why may be NULL. A NULL text is decoded as empty text.
extern "C" int zelkload_decode_char(const char *text, char *out, const char **why)
{
    std::string c;
    // The decoder reports failure by returning a reason and success by returning NULL.
    const char *reason = zload::decode_character(text != nullptr ? text : "", &c);
    if (why != nullptr) *why = reason;
    // Returns before the copy, so out is only written for a valid character.
    if (reason != nullptr) return 0;
    std::memcpy(out, c.c_str(), c.size() + 1);
    return 1;
}
