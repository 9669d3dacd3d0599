// The options-file reader: every message with its line and position, the
// values stored per key, the [columns] list, and malformed values that must
// end in a message rather than an internal error.
#include "kpload.h"
#include "optfile.h"

#include <zelkload.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A fresh merged option table and an empty input list for one read; the
// previous table comes back at the end.
class Reading {
public:
    // Each read writes into the global kpload_options table, so every case swaps in a freshly
    // merged table. That keeps values and "repeats" checks from one case out of the next. It also
    // prepares an input list for the reader to append to.
    Reading()
    {
        // Kept so the destructor can put the previous table back for whatever runs after this
        // reading.
        saved_ = kpload_options;
        kpload_options = kpload_generate_merge();
        // The list must be allocated before read() hands it to the reader; the destructor frees
        // its items array.
        allocate_file_parms(&inputs_);
    }
    // Teardown runs in a set order: the reader's own state first, then each record's value, then
    // the table itself, then the old table is restored and the input list freed.
    ~Reading()
    {
        // Runs while the table the text was read into is still the current kpload_options.
        kpload_free_optfile();
        // Walks the records up to the MO_KIND_END sentinel and frees each value. This includes a
        // value a test put in with strdup, as TheCommandLineWins does.
        for (MergedOption *o = kpload_options; o->kind != MO_KIND_END; ++o) std::free(o->value);
        std::free(kpload_options);
        kpload_options = saved_;
        std::free(inputs_.items);
    }
    // A copy would free the same table and restore the saved one twice, so copying is disabled.
    Reading(const Reading &) = delete;
    Reading &operator=(const Reading &) = delete;

    // Reads the text; the messages ("" when it was accepted).
    std::string read(const std::string &text, bool *ok = nullptr)
    {
        std::string messages;
        // The text goes in as a pointer and an explicit size, not as a C string. That lets an
        // embedded NUL byte, as in the 34-byte "a\0b" case, reach the reader.
        bool accepted = kpload_read_opt_text(text.data(), text.size(), &inputs_, &messages);
        if (ok != nullptr) *ok = accepted;
        // Enforces the reader's contract on every call: accepted means no messages at all, and
        // rejected means at least one.
        if (accepted)
            EXPECT_EQ(messages, "") << text;
        else
            EXPECT_NE(messages, "") << text;
        return messages;
    }
    // find_optfile_entry returns 1 only for an exact section and key, as the lookup test shows (2
    // and 3 for misses). A miss is flagged here, and the caller gets null.
    static MergedOption *record(const char *section, const char *key)
    {
        MergedOption *o = nullptr;
        EXPECT_EQ(find_optfile_entry(section, key, &o), 1) << section << "/" << key;
        return o;
    }
    static std::string value(const char *section, const char *key)
    {
        MergedOption *o = record(section, key);
        // "<unset>" tells a record with no value (an empty "key =" or "(none)") apart from a
        // stored empty string, and also covers a lookup that failed.
        return o != nullptr && o->value != nullptr ? o->value : "<unset>";
    }
    FileNameList &inputs() { return inputs_; }

private:
    // The table in place before this reading, restored by the destructor.
    MergedOption *saved_ = nullptr;
    FileNameList inputs_{};
};

// A minimal valid [columns] section. Cases append it so they get past the rule that a file must
// define [columns] and fail only on the line under test.
const std::string kColumns = "[columns]\na\n";
// The first line of the messages for token and structure errors; the place line follows it.
const std::string kInvalid = "Invalid format in options file\n";

// Each case must be rejected with exactly these messages. Positions are 1-based: "database = db$"
// puts "$" at pos 14.
TEST(OptFile, EveryErrorMessageWithItsPlace)
{
    struct Case {
        std::string text;
        std::string messages;
    };
    // 2049 column names, one more than the 2048 the message gives as the limit.
    const std::string two_thousand_and_49 = [] {
        std::string s = "[columns]\n";
        for (int i = 0; i < 2049; ++i) s += "c" + std::to_string(i) + "\n";
        return s;
    }();
    // The cases are grouped as tokens, sections, structure, values and [columns]. Several show
    // that section names match in any case and with spaces inside the brackets, while keys are
    // still checked against their section.
    const Case cases[] = {
        // Tokens.
        {"[general]\ndatabase = db$\n", kInvalid + "Unrecognized character at line 2, pos 14\n"},
        {"[general]\n  database = \xc3\xa9\n",
         kInvalid + "Unrecognized character at line 2, pos 14\n"},
        {"[delimiter]\nfield = ','\nrecord = 'x\n" + kColumns,
         kInvalid + "Quoted strings must not span multiple lines\nLine 3, pos 10\n"},
        {"[delimiter]\r\nfield = \"x\r\n\"\r\n",
         kInvalid + "Quoted strings must not span multiple lines\nLine 2, pos 9\n"},
        {"[error handling]\nlog file = 'abc",
         kInvalid + "Quoted strings must not span multiple lines\nLine 2, pos 12\n"},
        {std::string("[error handling]\nlog file = 'a\0b'\n", 34),
         kInvalid + "Unrecognized character at line 2, pos 14\n"},
        // Sections.
        {"[bogus]\n" + kColumns,
         "Invalid syntax in options file: line 1 pos 1\nUnknown value for [xxx]\n"},
        {"\n\n  [ datatype : dates ]\n",
         "Invalid syntax in options file: line 3 pos 3\nUnknown value for [xxx]\n"},
        // Structure.
        {"verbose = yes\n" + kColumns, kInvalid + "Line 1, pos 1\n"},
        {"[general]\n  db\n" + kColumns, kInvalid + "Line 2, pos 3\n"},
        {"[info]\nverbose = yes\n'x'\n" + kColumns, kInvalid + "Line 3, pos 1\n"},
        {"[general]\ninput files = 'a','b'\n'c'\n" + kColumns, kInvalid + "Line 3, pos 1\n"},
        {"[columns]\na\n b = c\n",
         kInvalid + "Wrong type of entry in section [columns]\nLine 3, pos 2\n"},
        {"[general]\n nosuch key = 1\n" + kColumns,
         kInvalid + "Unknown option name\nLine 2, pos 2\n"},
        {"[delimiter]\ntable name = t\n" + kColumns,
         kInvalid + "Option is in the wrong section\nLine 2, pos 1\n"},
        {"[File Level]\ntable name = t\n" + kColumns,
         kInvalid + "Option is in the wrong section\nLine 2, pos 1\n"},
        {"[GENERAL]\nnosuch = 1\n" + kColumns, kInvalid + "Unknown option name\nLine 2, pos 1\n"},
        {"[Columns]\na\n b = c\n",
         kInvalid + "Wrong type of entry in section [Columns]\nLine 3, pos 2\n"},
        {"[info]\nverbose = yes\n\n  verbose = no\n" + kColumns,
         "In options file, option 'verbose' repeats\nLine 4, pos 3\n"},
        {"[info]\nverbose = yes\n[info]\nverbose =\n" + kColumns,
         "In options file, option 'verbose' repeats\nLine 4, pos 1\n"},
        // Values.
        {"[info]\n verbose = t\n" + kColumns,
         "Error in options file for option 'verbose'\nValue must be a boolean\nLine 2, pos 2\n"},
        {"[file level]\ncluster = 'yes'\n" + kColumns,
         "Error in options file for option 'cluster'\nValue must be a boolean\nLine 2, pos 1\n"},
        {"[file level]\nskip first n rows = 3x\n" + kColumns,
         "Error in options file for option 'skip first n rows'\nValue must be a number (digits "
         "only)\nLine 2, pos 1\n"},
        {"[error handling]\nmax errors = 1.5\n" + kColumns,
         "Error in options file for option 'max errors'\nValue must be a number (digits "
         "only)\nLine 2, pos 1\n"},
        {"[file level]\nrowmode = fast\n" + kColumns,
         "Error in options file for option 'rowmode'\nValue must be BULK or PDT\nLine 2, pos 1\n"},
        {"[file level]\nempty string = blank\n" + kColumns,
         "Error in options file for option 'empty string'\nValue must be NULL or EMPTY\nLine 2, "
         "pos 1\n"},
        {"[general]\ndatabase = 'db'\n" + kColumns,
         "Error in options file: line 2\nValue for option 'database' is of the wrong type\nShould "
         "be a value, ex: xxx\n"
         "Cannot be quoted (ex: 'xxx'), nor a list of values\n"},
        {"[file level]\ncharset conversion = 'a','b'\n" + kColumns,
         "Error in options file: line 2\nValue for option 'charset conversion' is of the wrong "
         "type\n"
         "Should be a value, ex: xxx\nCannot be quoted (ex: 'xxx'), nor a list of values\n"},
        {"[null handling]\nnullvalue = NULL\n" + kColumns,
         "Error in options file: line 2\nValue for option 'nullvalue' is of the wrong type\nShould "
         "be a quoted non-empty string\n"},
        {"[general]\ninput files = 'a', b\n" + kColumns, kInvalid + "Line 2, pos 1\n"},
        {"[general]\ninput files = x\n" + kColumns,
         "Error in options file: line 2\nValue for option 'input files' is of the wrong type\n"
         "Should be a quoted non-empty string, or a list of quoted strings\n"},
        // [columns].
        {"[general]\ndatabase = db\n", "An options file must define section [columns]\n"},
        {"[columns]\n(skip)\n( SKIP )\n",
         "In the options file, section [columns] cannot be only (skip)\n"},
        {"[columns]\na\nb: width = 3\n",
         kInvalid + "Unknown option name in section 'columns'\nLine 3, pos 4\n"},
        {two_thousand_and_49, "Too many columns in columns section (more than 2048)\n"},
    };
    // A new Reading per case, so that an option set by one case cannot make the next case report
    // "repeats".
    for (const Case &c : cases) {
        Reading r;
        // read() always overwrites this flag; EXPECT_FALSE then checks that the reader refused the
        // text.
        bool ok = true;
        EXPECT_EQ(r.read(c.text, &ok), c.messages) << c.text;
        EXPECT_FALSE(ok) << c.text;
    }
}

// Empty and otherwise malformed quoted values end in the key's message, not
// in an internal error.
TEST(OptFile, EmptyAndMalformedQuotedValues)
{
    const std::string single = "Value must be a single character in quotes (single or "
                               "double)\nEscape sequences may be used\nLine 2, pos 1\n";
    // The wrong-type text for format, whether in a [datatype:...] section or on a [columns] entry;
    // only the line in front of it changes.
    const std::string wrong_type =
        "Value for option 'format' is of the wrong type\nShould be a quoted non-empty string\n";
    struct Case {
        std::string text;
        std::string messages;
    };
    const Case cases[] = {
        {"[delimiter]\nfield = ''\n" + kColumns,
         "Error in options file for option 'field'\n" + single},
        {"[delimiter]\nrecord = \"\"\n" + kColumns,
         "Error in options file for option 'record'\n" + single},
        {"[file level]\nquote char = 'ab'\n" + kColumns,
         "Error in options file for option 'quote char'\n" + single},
        {"[file level]\nescape char = '\\'\n" + kColumns,
         "Error in options file for option 'escape char'\n" + single},
        {"[file level]\nmoney char = '\\q'\n" + kColumns,
         "Error in options file for option 'money char'\n" + single},
        {"[file level]\nmoney char = '\\019'\n" + kColumns,
         "Error in options file for option 'money char'\n" + single},
        {"[file level]\nsubstitute char = '\\u00g9'\n" + kColumns,
         "Error in options file for option 'substitute char'\n" + single},
        {"[file level]\nsubstitute char = '\\u00e9x'\n" + kColumns,
         "Error in options file for option 'substitute char'\n" + single},
        // Two characters, one of them or both of two bytes; bytes that are
        // not one UTF-8 character.
        {"[file level]\nsubstitute char = '\xc3\xa9?'\n" + kColumns,
         "Error in options file for option 'substitute char'\n" + single},
        {"[file level]\nmoney char = '\xc3\xa9\xc3\xa9'\n" + kColumns,
         "Error in options file for option 'money char'\n" + single},
        {"[delimiter]\nfield = '\xc3('\n" + kColumns,
         "Error in options file for option 'field'\n" + single},
        {"[delimiter]\nrecord = '\xed\xa0\x80'\n" + kColumns,
         "Error in options file for option 'record'\n" + single},
        {"[file level]\nquote char = '\xf0\x9f\x98\x80\x80'\n" + kColumns,
         "Error in options file for option 'quote char'\n" + single},
        {"[delimiter]\nfield = ',', ';'\n" + kColumns,
         "Error in options file for option 'field'\n" + single},
        {"[delimiter]\nfield = x\n" + kColumns,
         "Error in options file for option 'field'\n" + single},
        {"[error handling]\nlog file = ''\n" + kColumns,
         "Error in options file: line 2\nValue for option 'log file' is of the wrong type\nShould "
         "be a quoted non-empty string\n"},
        {"[null handling]\nnullvalue = 'a', 'b'\n" + kColumns,
         "Error in options file: line 2\nValue for option 'nullvalue' is of the wrong type\nShould "
         "be a quoted non-empty string\n"},
        {"[general]\ninput files = 'a', '',\n 'c'\n" + kColumns,
         "Error in options file: line 2\nValue for option 'input files' is of the wrong type\n"
         "Should be a quoted non-empty string, or a list of quoted strings\n"},
        {"[datatype:date]\nformat = ''\n" + kColumns,
         "Error in options file: line 2\n" + wrong_type},
        {"[datatype:time]\nformat = 'a', 'b'\n" + kColumns,
         "Error in options file: line 2\n" + wrong_type},
        {"[columns]\na\nb: format = \"\"\n", "Error in options file: line 3\n" + wrong_type},
    };
    // As above, a fresh Reading per case, and the flag is overwritten by read().
    for (const Case &c : cases) {
        Reading r;
        bool ok = true;
        EXPECT_EQ(r.read(c.text, &ok), c.messages) << c.text;
        EXPECT_FALSE(ok) << c.text;
    }
}

// A whole valid file, read once; the checks then go through each stored value, the input list and
// the column list.
TEST(OptFile, StoresTheValuesOfAWholeFile)
{
    Reading r;
    // The text mixes CRLF and LF endings, comments after a section header, an input list that goes
    // on past a trailing comma to the next line, and "#" inside a quoted name.
    const std::string text = "# a comment line\r\n"
                             "[ general ]   # a comment after a section\r\n"
                             "database = mydb\n"
                             "table name = owner.orders\n"
                             "input files = 'a.csv', \"b, c.csv\",\n"
                             "              '/data/#3.csv'\n"
                             "\n"
                             "[delimiter]\n"
                             "field = '\\t'\n"
                             "record = '\\u000A'\n"
                             "[error handling]\n"
                             "max errors =\n"
                             "log file = 'rejects.log'\n"
                             "[file level]\n"
                             "quote char = '\\042'\n"
                             "escape char = '\\\\'\n"
                             "skip first n rows = 3\n"
                             "rollback = OFF\n"
                             "cluster = Y\n"
                             "stats = 1\n"
                             "escapes = (none)\n"
                             "textmode = ( NONE )\n"
                             "rowmode = PDT\n"
                             "empty string = Empty\n"
                             "charset conversion = ISO88591\n"
                             "substitute char = '?'\n"
                             "[info]\n"
                             "frequency = 1000\n"
                             "[null handling]\n"
                             "nullvalue = 'N/A'\n"
                             "[datatype : date]\n"
                             "format = ISO\n"
                             "[datatype:timestamp]\n"
                             "format = '%Y-%m-%d %H:%i, %S'\n"
                             "[columns]\n"
                             "  (skip)\n"
                             "  id\n"
                             "  born : format = '%d/%m/%Y'\n"
                             "  seen: format=ISO\n"
                             "  ( Skip )\n";
    r.read(text);
    EXPECT_EQ(r.value("general", "database"), "mydb");
    EXPECT_EQ(r.value("general", "table name"), "owner.orders");
    // Escapes are stored as written, backslash included, not decoded into the character they name.
    EXPECT_EQ(r.value("delimiter", "field"), "\\t");
    EXPECT_EQ(r.value("delimiter", "record"), "\\u000A");
    // "max errors =" with nothing after it leaves the value null, yet the record is still marked
    // as set in the file.
    EXPECT_EQ(r.value("error handling", "max errors"), "<unset>");
    EXPECT_EQ(r.record("error handling", "max errors")->set_in_file, 1);
    EXPECT_EQ(r.value("error handling", "log file"), "rejects.log");
    EXPECT_EQ(r.value("file level", "quote char"), "\\042");
    EXPECT_EQ(r.value("file level", "escape char"), "\\\\");
    EXPECT_EQ(r.value("file level", "skip first n rows"), "3");
    // Boolean spellings are stored as "yes" or "no": OFF becomes "no", and Y and 1 become "yes".
    EXPECT_EQ(r.value("file level", "rollback"), "no");
    EXPECT_EQ(r.value("file level", "cluster"), "yes");
    EXPECT_EQ(r.value("file level", "stats"), "yes");
    // "(none)" in any case and with spaces inside the parentheses unsets the option rather than
    // storing a word.
    EXPECT_EQ(r.value("file level", "escapes"), "<unset>");
    EXPECT_EQ(r.value("file level", "textmode"), "<unset>");
    // rowmode and empty string are stored in lower case, while charset conversion keeps the case
    // it was written in.
    EXPECT_EQ(r.value("file level", "rowmode"), "pdt");
    EXPECT_EQ(r.value("file level", "empty string"), "empty");
    EXPECT_EQ(r.value("file level", "charset conversion"), "ISO88591");
    EXPECT_EQ(r.value("file level", "substitute char"), "?");
    EXPECT_EQ(r.value("info", "frequency"), "1000");
    EXPECT_EQ(r.value("null handling", "nullvalue"), "N/A");
    EXPECT_EQ(r.value("datatype:date", "format"), "ISO");
    EXPECT_EQ(r.value("datatype:timestamp", "format"), "+%Y-%m-%d %H:%i, %S");
    EXPECT_EQ(r.value("datatype:time", "format"), "<unset>");
    // The options-file keys stand for these command-line options.
    EXPECT_STREQ(kpload_find_long("table")->value, "owner.orders");
    // The file's "skip first n rows" key shares its record with the --skip long option, so the
    // file's value shows through that lookup.
    EXPECT_STREQ(kpload_find_long("skip")->value, "3");
    // Nothing is in use yet.
    for (MergedOption *o = kpload_options; o->kind != MO_KIND_END; ++o)
        EXPECT_EQ(o->qtyused_cmdline, 0) << (o->long_name ? o->long_name : o->key ? o->key : "");

    // The three names come from the list over two lines, with quotes removed; the quoted comma in
    // "b, c.csv" stays part of the name.
    ASSERT_EQ(r.inputs().count, 3);
    EXPECT_STREQ(r.inputs().items[0], "a.csv");
    EXPECT_STREQ(r.inputs().items[1], "b, c.csv");
    EXPECT_STREQ(r.inputs().items[2], "/data/#3.csv");
    // The items array ends with a null entry after the last name.
    EXPECT_EQ(r.inputs().items[3], nullptr);

    // Both (skip) entries are counted, the first and the last, so columns keep their order and
    // position.
    ASSERT_EQ(kpload_optfile_column_count, 5);
    const char *names[] = {"(skip)", "id", "born", "seen", "(skip)"};
    // Column formats follow the same rule as sections: quoted gets "+", the bare ISO does not;
    // entries without a format have null.
    const char *formats[] = {nullptr, nullptr, "+%d/%m/%Y", "ISO", nullptr};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(kpload_optfile_columns[i].name, names[i]) << i;
        EXPECT_STREQ(kpload_optfile_columns[i].format, formats[i]) << i;
    }
    // The column array also ends with a null name after the last column.
    EXPECT_EQ(kpload_optfile_columns[5].name, nullptr);
}

// A UTF-8 byte-order mark at the very start is not part of the file: the
// text reads as without it, and positions on line 1 count from after it.
// Anywhere else its bytes are characters the reader does not take.
TEST(OptFile, AByteOrderMarkAtTheStartIsSkipped)
{
    // The three bytes of a UTF-8 byte-order mark.
    const std::string mark = "\xEF\xBB\xBF";
    const std::string file = "[general]\ndatabase = db\ntable name = me.t\n[columns]\na\nb\n";
    const std::string crlf =
        "[general]\r\ndatabase = db\r\ntable name = me.t\r\n[columns]\r\na\r\nb\r\n";
    // The mark in front of LF text, CRLF text, leading spaces and a comment line must each read
    // like the plain file.
    for (const std::string &text :
         {mark + file, mark + crlf, mark + "  " + file, mark + "# saved with a mark\n" + file}) {
        Reading r;
        // Starts false, so the EXPECT_TRUE below fails unless the reader really accepted the text.
        bool ok = false;
        r.read(text, &ok);
        EXPECT_TRUE(ok) << text;
        EXPECT_EQ(r.value("general", "database"), "db") << text;
        EXPECT_EQ(r.value("general", "table name"), "me.t") << text;
        ASSERT_EQ(kpload_optfile_column_count, 2) << text;
        EXPECT_STREQ(kpload_optfile_columns[0].name, "a") << text;
        EXPECT_STREQ(kpload_optfile_columns[1].name, "b") << text;
    }
    struct Case {
        std::string text;
        std::string messages;
    };
    const Case cases[] = {
        // Positions on line 1 are those of the file without the mark.
        {mark + "[general]$\n" + kColumns, kInvalid + "Unrecognized character at line 1, pos 10\n"},
        {mark + "[bogus]\n" + kColumns,
         "Invalid syntax in options file: line 1 pos 1\nUnknown value for [xxx]\n"},
        {mark + "  verbose = yes\n" + kColumns, kInvalid + "Line 1, pos 3\n"},
        {mark + "[info]\nlog file = 'x\n" + kColumns,
         kInvalid + "Quoted strings must not span multiple lines\nLine 2, pos 12\n"},
        {mark, "An options file must define section [columns]\n"},
        {mark + "\n", "An options file must define section [columns]\n"},
        // Only one mark, and only at the very start.
        {mark + mark + kColumns, kInvalid + "Unrecognized character at line 1, pos 1\n"},
        {" " + mark + kColumns, kInvalid + "Unrecognized character at line 1, pos 2\n"},
        {"\n" + mark + kColumns, kInvalid + "Unrecognized character at line 2, pos 1\n"},
        {kColumns + mark + "b\n", kInvalid + "Unrecognized character at line 3, pos 1\n"},
        {"\xEF\xBB" + kColumns, kInvalid + "Unrecognized character at line 1, pos 1\n"},
        {"\xEF\xBB", kInvalid + "Unrecognized character at line 1, pos 1\n"},
        {"\xBB\xBF\xEF" + kColumns, kInvalid + "Unrecognized character at line 1, pos 1\n"},
    };
    // Fresh table per case; each text must be rejected with exactly its messages.
    for (const Case &c : cases) {
        Reading r;
        bool ok = true;
        EXPECT_EQ(r.read(c.text, &ok), c.messages) << c.text;
        EXPECT_FALSE(ok) << c.text;
    }
}

// A section header accepted whatever its case is that section: its keys
// are found and stored in the section's records.
TEST(OptFile, SectionHeadersInAnyCase)
{
    // One reading with headers in upper, lower and mixed case and with spaces around ":". The
    // values must still land in the records named in lower case.
    Reading r;
    // The quoted time format '%H' is checked below as "+%H", the same "+" prefix as in the
    // whole-file test.
    r.read("[General]\ndatabase = db\n[File Level]\nrowmode = PDT\n[DATATYPE:DATE]\nformat = "
           "ISO\n[ Datatype : Time ]\nformat = '%H'\n[NULL handling]\nnullvalue = 'N'\n"
           "[COLUMNS]\na\n");
    EXPECT_EQ(r.value("general", "database"), "db");
    EXPECT_EQ(r.value("file level", "rowmode"), "pdt");
    EXPECT_EQ(r.value("datatype:date", "format"), "ISO");
    EXPECT_EQ(r.value("datatype:time", "format"), "+%H");
    EXPECT_EQ(r.value("null handling", "nullvalue"), "N");
    ASSERT_EQ(kpload_optfile_column_count, 1);
    EXPECT_STREQ(kpload_optfile_columns[0].name, "a");
}

// Each written value is read alone in its section; the check is the text stored for it.
TEST(OptFile, AcceptsEveryBooleanSpellingAndEscape)
{
    struct Case {
        const char *section;
        const char *key;
        const char *written;
        const char *stored;
    };
    // Boolean spellings map to yes or no. Quoted characters keep their escapes as written. A UTF-8
    // sequence of two to four bytes counts as one character, and a lone 0xff byte is also
    // accepted. A quoted format that already starts with "+" is not given a second one.
    const Case cases[] = {
        {"info", "verbose", "true", "yes"},
        {"info", "verbose", "ON", "yes"},
        {"info", "verbose", "Yes", "yes"},
        {"info", "verbose", "y", "yes"},
        {"info", "verbose", "1", "yes"},
        {"info", "timing", "FALSE", "no"},
        {"info", "timing", "off", "no"},
        {"info", "timing", "No", "no"},
        {"info", "timing", "N", "no"},
        {"info", "timing", "0", "no"},
        {"delimiter", "field", "'|'", "|"},
        {"delimiter", "field", "\"'\"", "'"},
        {"delimiter", "field", "'\"'", "\""},
        {"delimiter", "field", "'\\v'", "\\v"},
        {"delimiter", "field", "'\\177'", "\\177"},
        {"delimiter", "field", "'\\uBEEF'", "\\uBEEF"},
        // One UTF-8 character is one character, whatever its length.
        {"file level", "substitute char", "'\xc3\xa9'", "\xc3\xa9"},
        {"file level", "money char", "'\xe2\x82\xac'", "\xe2\x82\xac"},
        {"file level", "quote char", "\"\xf0\x9f\x98\x80\"", "\xf0\x9f\x98\x80"},
        {"delimiter", "record", "'\xc2\xa7'", "\xc2\xa7"},
        {"file level", "escape char", "'\xff'", "\xff"},  // one byte, as before
        {"file level", "substitute char", "'\\u00e9'", "\\u00e9"},
        {"file level", "money char", "'\\043'", "\\043"},
        {"file level", "rowmode", "bulk", "bulk"},
        {"file level", "empty string", "NULL", "null"},
        {"general", "table name", "o.t", "o.t"},
        {"general", "table name", "t", "t"},
        {"datatype:time", "format", "'%H:%i'", "+%H:%i"},
        // A quoted format written after a "+" keeps its one "+".
        {"datatype:time", "format", "'+%H:%i'", "+%H:%i"},
        {"datatype:date", "format", "\"++%Y\"", "++%Y"},
        {"datatype:timestamp", "format", "'+'", "+"},
    };
    for (const Case &c : cases) {
        Reading r;
        // Builds "[section]\nkey = value\n" plus the minimal columns, so each case is a complete
        // file that must be accepted.
        r.read(std::string("[") + c.section + "]\n" + c.key + " = " + c.written + "\n" + kColumns);
        EXPECT_EQ(r.value(c.section, c.key), c.stored) << c.key << " = " << c.written;
    }
}

// Values already given on the command line must survive a file that sets the same options.
TEST(OptFile, TheCommandLineWins)
{
    Reading r;
    // A table given on the command line keeps its value; input files of
    // the file are not used when the command line named some.
    MergedOption *table = kpload_find_long("table");
    // Marks the table option as used on the command line before the file is read.
    table->qtyused_cmdline = 1;
    // strdup'd so that the destructor's free of each record's value is valid for it.
    table->value = strdup("cmdline_table");
    char given[] = "given.csv";
    // One input file is already in the list before the read, as if named on the command line.
    ASSERT_EQ(add_filename_to_list(given, &r.inputs()), 0);
    r.read("[general]\ntable name = file_table\ninput files = 'x.csv'\n" + kColumns);
    EXPECT_STREQ(table->value, "cmdline_table");
    // The file's table name is still recorded as set in the file, even though its value is not
    // taken.
    EXPECT_EQ(table->set_in_file, 1);
    // The file's 'x.csv' is not added; only the name given before the read remains.
    ASSERT_EQ(r.inputs().count, 1);
    EXPECT_STREQ(r.inputs().items[0], "given.csv");
}

// The return codes are: 1 for an exact match, 2 when the key exists but not under that section
// (including a section written in a different case), and 3 when the key is unknown.
TEST(OptFileLookup, FindsKeysBySectionAndKeyExactly)
{
    // No read happens here, so no values are allocated and only the table itself has to be freed
    // before restoring the old one.
    MergedOption *saved = kpload_options;
    kpload_options = kpload_generate_merge();
    MergedOption *o = nullptr;
    EXPECT_EQ(find_optfile_entry("general", "table name", &o), 1);
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->long_name, "--table");
    EXPECT_EQ(find_optfile_entry("datatype:time", "format", &o), 1);
    EXPECT_STREQ(o->section, "datatype:time");
    // Lookup is case-sensitive on the section, unlike the headers in a file. So the reader must
    // reduce header case before it looks keys up.
    EXPECT_EQ(find_optfile_entry("General", "table name", &o), 2);
    EXPECT_EQ(find_optfile_entry("general", "format", &o), 2);
    EXPECT_EQ(find_optfile_entry("general", "Table name", &o), 3);
    EXPECT_EQ(find_optfile_entry("columns", "nosuch", &o), 3);
    // Only the table is freed, since nothing was read into it.
    std::free(kpload_options);
    kpload_options = saved;
}

// The reader is handed arbitrary bytes by its fuzz target; these are the
// shapes that once reached the internal checks.
TEST(OptFile, OddInputsEndInAMessage)
{
    // Each text must be rejected. They include a lone NUL, unbalanced brackets and quotes, stray
    // "=" signs, lists with missing items, incomplete column entries, table names with an empty
    // part, and 5000 nested brackets.
    const std::string texts[] = {
        std::string(1, '\0'),
        "[",
        "[[[[[[",
        "=",
        "= = =\n",
        "a = = b\n",
        "'",
        "\"\n\"",
        "((((none))))\n",
        "[columns]\n(skip\n",
        "[columns]\n:\n",
        "[columns]\na:\n",
        "[columns]\na: format =\n",
        "[columns]\na: format = 'x',\n",
        "[general]\ninput files = 'a',\n",
        "[general]\ninput files = 'a',,'b'\n",
        "[general]\n= 'a', 'b'\n",
        "[general]\ntable name = a.\n",
        "[general]\ntable name = .b\n",
        std::string(5000, '[') + std::string(5000, ']'),
    };
    // A fresh Reading per text; rejection, with some message (checked inside read()), is all that
    // is required.
    for (const std::string &t : texts) {
        Reading r;
        bool ok = true;
        r.read(t, &ok);
        EXPECT_FALSE(ok) << t;
    }
}

// `part` n times.
std::string repeat(const std::string &part, int n)
{
    // Returns an empty string when n is zero or negative.
    std::string s;
    for (int i = 0; i < n; ++i) s += part;
    return s;
}

// The reader's work grows with the text and no faster: reading a text
// twice as long tries the rules on about twice as many windows and copies
// about twice as many bytes, for long lines of words (joined into one key
// or section name) as for many lines.
TEST(OptFile, WorkGrowsLinearlyWithTheText)
{
    // Each case builds a text from a size n, with the growing part chosen to stress one path of
    // the reader.
    struct Case {
        const char *what;
        std::string (*text)(int n);
    };
    const Case cases[] = {
        {"a key of many words",
         [](int n) { return "[file level]\n" + repeat("w ", n) + "= 1\n" + kColumns; }},
        {"a section of many words", [](int n) { return "[" + repeat("w ", n) + "]\n" + kColumns; }},
        {"a section of words and colons",
         [](int n) { return "[w" + repeat(" w:w", n) + "]\n" + kColumns; }},
        {"a key of many words after a bracket",
         [](int n) { return "[file level]\n[" + repeat("w ", n) + "= 1\n" + kColumns; }},
        {"many options",
         [](int n) { return "[file level]\n" + repeat("rowmode = pdt\n", n) + kColumns; }},
        {"many unset options",
         [](int n) { return "[info]\n" + repeat("verbose = ( none )\nframe =\n", n) + kColumns; }},
        {"many owner.table values",
         [](int n) { return "[general]\n" + repeat("table name = o.t\n", n) + kColumns; }},
        {"many columns with formats",
         [](int n) { return "[columns]\n" + repeat("c: format = '%d'\n(skip)\n", n); }},
        {"a list of input files over many lines",
         [](int n) { return "[general]\ninput files = 'a'" + repeat(",\n 'b', 'c'", n) + "\n"; }},
        {"many sections, blank and comment lines",
         [](int n) { return repeat("\n[info] # c\n  \r\n", n) + kColumns; }},
    };
    // Each case is read at n = 3000 and at n << 1 = 6000.
    const int n = 3000;
    for (const Case &c : cases) {
        // kpload_optfile_work is copied after each read, so each entry holds the counts for that
        // run alone.
        OptfileWork work[2];
        for (int i = 0; i < 2; ++i) {
            Reading r;
            bool ok = false;
            (void)r.read(c.text(n << i), &ok);
            // Snapshot of the global counters straight after that read, before the next Reading
            // replaces the table.
            work[i] = kpload_optfile_work;
        }
        // The first run must do more than n steps, which shows the counters actually move with the
        // text.
        EXPECT_GT(work[0].windows, static_cast<uint64_t>(n)) << c.what;
        // Doubling the text may at most multiply the work by 2.1: if the first run tried 10000
        // windows, the second may try 21000 at most.
        EXPECT_LE(work[1].windows * 10, work[0].windows * 21) << c.what;
        EXPECT_GT(work[0].bytes, static_cast<uint64_t>(n)) << c.what;
        // The same 2.1 bound holds for the bytes copied.
        EXPECT_LE(work[1].bytes * 10, work[0].bytes * 21) << c.what;
    }
}

// Builds the tree directly with create_token and append_token, without reading any text.
TEST(TokenTree, CleanupFreesDeepAndWideTrees)
{
    // A chain of 100000 nested nodes: freed without recursion (ASan sees
    // every node freed once).
    OptionsFileToken *top = create_token(TKN_ROOT, 0, nullptr, nullptr, nullptr);
    // Each child becomes the parent of the next, so the chain is 100000 levels deep.
    OptionsFileToken *node = top;
    for (int i = 0; i < 100000; ++i) {
        OptionsFileToken *child = create_token(TKN_LIST, 1, nullptr, nullptr, nullptr);
        append_token(node, child);
        // An EOL sibling at each level makes every node have two children, so the tree is wide as
        // well as deep.
        append_token(node, create_token(TKN_EOL, 0, nullptr, nullptr, nullptr));
        node = child;
    }
    // The whole tree is released from its root in one call.
    cleanup_token_list(top);

    const char line[] = "  key = 'v'";
    OptionsFileToken *t = create_token(TKN_STRING, 7, line, line + 8, line + 10);
    EXPECT_STREQ(t->text, "'v'");
    EXPECT_EQ(t->line, 7u);
    EXPECT_EQ(t->position, 9);
    // Returns a new string without the surrounding quotes; the caller frees it.
    char *inner = string_dup_minus_quotes(t->text);
    EXPECT_STREQ(inner, "v");
    std::free(inner);
    // Replaces the token's text with the duplicated "other"; free_token then releases the token
    // along with that text.
    assign_token_data(t, string_dup_assert("other"));
    EXPECT_STREQ(t->text, "other");
    free_token(t);
}

}  // namespace
