// The options-file reader.
//
// The file is read whole and cut into tokens, all children of one root.
// Fixed rewrite rules then fold them into sections, options and column
// entries; the result is checked against the merged option table, the
// values are checked per key and stored, and the [columns] entries are
// collected.  Errors are gathered as text and thrown to the top, so the
// reader itself never ends the process (kpload_opt_file does).
//
// Bounds: the tokenizer is one pass; the rewrite takes linear time (see
// rewrite() and join_words()); no routine recurses over the tree.
#include "optfile.h"

#include <zelkload.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <new>
#include <string_view>
#include <strings.h>
#include <unordered_map>
#include <vector>

OptionsFileToken *kpload_optfile_tree;
TableColumn *kpload_optfile_columns;
int32_t kpload_optfile_column_count;
OptfileWork kpload_optfile_work;

namespace {

// An error of the file: its lines are in the reader's message text.
struct OptfileError {};

// The input names the file added to the caller's list (owned here).
std::vector<char *> optfile_inputs;

// Length of the UTF-8 byte-order mark at the start of the text (0 when
// none): some editors save files with it, and the file reads as the same
// file without it.  Elsewhere the bytes are characters like any other.
size_t byte_order_mark(const char *text, size_t size)
{
    return size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

// Memory that runs out while the file is read is a limit of the machine,
// not a fault of the file or of the reader: the command ends as it does
// elsewhere when memory runs out, with status 1.
[[noreturn]] void out_of_memory()
{
    std::fputs("Out of memory\n", stderr);
    kpload_exit_failure();
}

}  // namespace

// ---- nodes ----------------------------------------------------------------

char *string_dup_assert(const char *text)
{
    if (text == nullptr) kpload_internal_error("string_dup_assert:", "no text");
    char *copy = strdup(text);
    if (copy == nullptr) out_of_memory();
    return copy;
}

char *string_dup_minus_quotes(const char *text)
{
    size_t n = text != nullptr ? std::strlen(text) : 0;
    if (n < 3 || (text[0] != '\'' && text[0] != '"'))
        kpload_internal_error("string_dup_minus_quotes: not a quoted text:", text);
    char *copy = static_cast<char *>(std::malloc(n - 1));
    if (copy == nullptr) out_of_memory();
    std::memcpy(copy, text + 1, n - 2);
    copy[n - 2] = '\0';
    return copy;
}

OptionsFileToken *create_token(uint32_t type, uint32_t line, const char *line_start,
                               const char *first, const char *last)
{
    auto *t = static_cast<OptionsFileToken *>(std::calloc(1, sizeof(OptionsFileToken)));
    if (t == nullptr) out_of_memory();
    size_t n = (first != nullptr && last != nullptr && last >= first)
                   ? static_cast<size_t>(last - first) + 1
                   : 0;
    t->text = static_cast<char *>(std::malloc(n + 1));
    if (t->text == nullptr) out_of_memory();
    if (n > 0) std::memcpy(t->text, first, n);
    kpload_optfile_work.bytes += n;
    t->text[n] = '\0';
    t->type = type;
    t->line = line;
    if (first != nullptr && line_start != nullptr) {
        ptrdiff_t pos = first - line_start + 1;
        t->position = pos > INT32_MAX ? INT32_MAX : static_cast<int32_t>(pos);
    }
    return t;
}

void append_token(OptionsFileToken *parent, OptionsFileToken *child)
{
    child->next = nullptr;
    child->prev = parent->last_child;
    if (parent->last_child != nullptr)
        parent->last_child->next = child;
    else
        parent->first_child = child;
    parent->last_child = child;
}

void assign_token_data(OptionsFileToken *token, char *text)
{
    std::free(token->text);
    token->text = text;
}

void free_token(OptionsFileToken *token)
{
    if (token == nullptr) return;
    std::free(token->text);
    std::free(token);
}

void cleanup_token_list(OptionsFileToken *first)
{
    // Without recursion: a node's children are spliced in after it, so the
    // walk meets them before it leaves the chain; children go before their
    // parent's siblings, each node is freed once.
    OptionsFileToken *node = first;
    while (node != nullptr) {
        if (node->first_child != nullptr) {
            node->last_child->next = node->next;
            node->next = node->first_child;
            node->first_child = node->last_child = nullptr;
        }
        OptionsFileToken *next = node->next;
        free_token(node);
        node = next;
    }
}

bool must_be_value(const OptionsFileToken *value, const char * /*key*/)
{
    return value != nullptr && value->type == TKN_VALUE && value->next == nullptr;
}

int find_optfile_entry(const char *section, const char *key, MergedOption **record)
{
    bool key_elsewhere = false;
    for (MergedOption *o = kpload_options; o != nullptr && o->kind != MO_KIND_END; ++o) {
        if (o->section == nullptr || o->key == nullptr) continue;
        if (std::strcmp(o->key, key) != 0) continue;
        if (std::strcmp(o->section, section) == 0) {
            *record = o;
            return 1;
        }
        key_elsewhere = true;
    }
    return key_elsewhere ? 2 : 3;
}

void kpload_free_optfile(void)
{
    cleanup_token_list(kpload_optfile_tree);
    kpload_optfile_tree = nullptr;
    if (kpload_optfile_columns != nullptr) {
        for (int32_t i = 0; i < kpload_optfile_column_count; ++i) {
            std::free(kpload_optfile_columns[i].name);
            std::free(kpload_optfile_columns[i].format);
        }
        std::free(kpload_optfile_columns);
        kpload_optfile_columns = nullptr;
    }
    kpload_optfile_column_count = 0;
    for (char *name : optfile_inputs) std::free(name);
    optfile_inputs.clear();
    optfile_inputs.shrink_to_fit();
}

namespace {

// ---- messages -------------------------------------------------------------

class Reader {
public:
    Reader(FileNameList *inputs, std::string *messages) : inputs_(inputs), messages_(messages) {}

    void run(const char *text, size_t size);

private:
    void say(const char *format, ...) __attribute__((format(printf, 2, 3)));
    [[noreturn]] void fail() { throw OptfileError{}; }
    [[noreturn]] void fail_at(const OptionsFileToken *t)
    {
        say("Line %u, pos %d\n", t->line, t->position);
        fail();
    }

    void tokenize(const char *text, size_t size);
    bool apply_rule(OptionsFileToken *a);
    void rewrite();
    bool join_words(OptionsFileToken *left, char separator, OptionsFileToken *right);
    bool is_joined(const OptionsFileToken *word) const;
    void finish_word(OptionsFileToken *word);
    void finish_words();
    void check_structure();
    void store_values();
    void store_value(const OptionsFileToken *option, MergedOption *record);
    void collect_columns();

    FileNameList *inputs_;
    std::string *messages_;
    OptionsFileToken *root_ = nullptr;
    bool use_inputs_ = false;

    // Words the rules have joined, by node: the pieces of the text in
    // order, each after its separator ('\0' before the first).  The text
    // is put together once, when the rewrite ends or a rule reads it, so
    // that a word joined from n words costs their length and not n times
    // it.
    struct Piece {
        char separator;
        std::string text;
    };
    std::list<Piece> &pieces(const OptionsFileToken *word);
    std::unordered_map<const OptionsFileToken *, std::list<Piece>> joined_;
};

void Reader::say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        std::string line(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(line.data(), line.size(), format, again);
        line.resize(static_cast<size_t>(n));
        messages_->append(line);
    }
    va_end(again);
}

// ---- tokens ---------------------------------------------------------------

// Column (from 1) of p in its line.
int32_t create_pos(const char *line_start, const char *p)
{
    ptrdiff_t pos = p - line_start + 1;
    return pos > INT32_MAX ? INT32_MAX : static_cast<int32_t>(pos);
}

bool is_word_char(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_punct_char(unsigned char c) { return c != '\0' && std::strchr("[]().,:=", c) != nullptr; }

void Reader::tokenize(const char *text, size_t size)
{
    const char *p = text, *end = text + size;
    const char *line_start = text;
    uint32_t line = 1;
    auto add = [&](uint32_t type, const char *first, const char *last) {
        append_token(root_, create_token(type, line, line_start, first, last));
    };
    auto add_eol = [&] {
        append_token(root_, create_token(TKN_EOL, 0, nullptr, nullptr, nullptr));
    };
    // Length of the line end at q (1 for LF, 2 for CR LF), 0 when none.
    auto line_end = [&](const char *q) -> int {
        if (*q == '\n') return 1;
        if (*q == '\r' && q + 1 < end && q[1] == '\n') return 2;
        return 0;
    };

    add_eol();
    while (p < end) {
        if (int n = line_end(p)) {
            add_eol();
            if (line < UINT32_MAX) ++line;
            p += n;
            line_start = p;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < '!') {
            ++p;
        } else if (c == '#') {
            while (p < end && line_end(p) == 0) ++p;
        } else if (is_punct_char(c)) {
            add(TKN_PUNCT, p, p);
            ++p;
        } else if (c == '\'' || c == '"') {
            const char *q = p + 1;
            while (q < end && *q != static_cast<char>(c) && line_end(q) == 0) {
                if (*q == '\0') {
                    // A zero byte would cut the value short: refuse it.
                    say("Invalid format in options file\n");
                    say("Unrecognized character at line %u, pos %d\n", line,
                        create_pos(line_start, q));
                    fail();
                }
                ++q;
            }
            if (q >= end || *q != static_cast<char>(c)) {
                say("Invalid format in options file\n");
                say("Quoted strings must not span multiple lines\n");
                say("Line %u, pos %d\n", line, create_pos(line_start, p));
                fail();
            }
            add(TKN_STRING, p, q);
            p = q + 1;
        } else if (is_word_char(c)) {
            const char *q = p;
            while (q + 1 < end && is_word_char(static_cast<unsigned char>(q[1]))) ++q;
            add(TKN_VALUE, p, q);
            p = q + 1;
        } else {
            say("Invalid format in options file\n");
            say("Unrecognized character at line %u, pos %d\n", line, create_pos(line_start, p));
            fail();
        }
    }
    add_eol();
}

// ---- rewrite --------------------------------------------------------------

bool is_type(const OptionsFileToken *t, uint32_t type) { return t != nullptr && t->type == type; }
bool is_eol(const OptionsFileToken *t) { return is_type(t, TKN_EOL); }
bool is_word(const OptionsFileToken *t) { return is_type(t, TKN_VALUE); }
bool is_string(const OptionsFileToken *t) { return is_type(t, TKN_STRING); }
bool is_punct(const OptionsFileToken *t, char ch)
{
    return is_type(t, TKN_PUNCT) && t->text[0] == ch;
}
bool word_is(const OptionsFileToken *t, const char *word)
{
    return is_word(t) && strcasecmp(t->text, word) == 0;
}
bool is_columns_section(const OptionsFileToken *t)
{
    return is_type(t, TKN_SECTION) && strcasecmp(t->text, "columns") == 0;
}

// The name of the section header record of the option table that has
// this name, ignoring case; NULL when none has.
const char *section_record_name(const char *name)
{
    for (const MergedOption *o = kpload_options; o != nullptr && o->kind != MO_KIND_END; ++o)
        if (o->kind == MO_KIND_SECTION && o->section != nullptr &&
            strcasecmp(o->section, name) == 0)
            return o->section;
    return nullptr;
}

bool known_section(const char *name) { return section_record_name(name) != nullptr; }

// The section a section node of the tree stands for, as the option table
// spells it: a header is accepted whatever its case ("[File Level]"), and
// the keys under it are then looked up in that section.  The node keeps
// the name as written, for the messages.
const char *section_of(const OptionsFileToken *section)
{
    const char *name = section_record_name(section->text);
    return name != nullptr ? name : section->text;
}

void unlink_child(OptionsFileToken *parent, OptionsFileToken *node)
{
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        parent->first_child = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    else
        parent->last_child = node->prev;
    node->prev = node->next = nullptr;
}

// Unlinks a child of parent and frees it with its descendants.
void discard(OptionsFileToken *parent, OptionsFileToken *node)
{
    unlink_child(parent, node);
    cleanup_token_list(node);
}

// Moves a child of `from` to the end of `to`'s children.
void adopt(OptionsFileToken *from, OptionsFileToken *to, OptionsFileToken *node)
{
    unlink_child(from, node);
    append_token(to, node);
}

void insert_before(OptionsFileToken *parent, OptionsFileToken *before, OptionsFileToken *node)
{
    node->next = before;
    node->prev = before->prev;
    if (before->prev != nullptr)
        before->prev->next = node;
    else
        parent->first_child = node;
    before->prev = node;
}

// a, separator, b in a new text; NULL when memory runs out.
char *join(const char *a, char separator, const char *b)
{
    size_t na = std::strlen(a), nb = std::strlen(b);
    char *text = static_cast<char *>(std::malloc(na + nb + 2));
    if (text == nullptr) return nullptr;
    std::memcpy(text, a, na);
    text[na] = separator;
    std::memcpy(text + na + 1, b, nb + 1);
    kpload_optfile_work.bytes += na + nb + 1;
    return text;
}

// Turns node into an option (empty text, at `at`'s line and position).
void make_option(OptionsFileToken *node, const OptionsFileToken *at)
{
    node->type = TKN_OPTION;
    assign_token_data(node, string_dup_assert(""));
    node->line = at->line;
    node->position = at->position;
}

// Tries the rules, in order, on the window that starts at a; true when one
// applied.  No rule removes or changes a itself (a section may gain a
// child, which no rule looks at).
bool Reader::apply_rule(OptionsFileToken *a)
{
    ++kpload_optfile_work.windows;
    OptionsFileToken *w[6] = {a, nullptr, nullptr, nullptr, nullptr, nullptr};
    for (int i = 1; i < 6; ++i) w[i] = w[i - 1] != nullptr ? w[i - 1]->next : nullptr;
    OptionsFileToken *b = w[1], *c = w[2], *d = w[3], *e = w[4], *f = w[5];
    OptionsFileToken *root = root_;

    // xform001: "[" word word -> one word with a blank.
    if (is_punct(a, '[') && is_word(b) && is_word(c) && d != nullptr) {
        if (!join_words(b, ' ', c)) out_of_memory();
        discard(root, c);
        return true;
    }
    // 2: a section header line.
    if (is_eol(a) && is_punct(b, '[') && is_word(c) && is_punct(d, ']') && is_eol(e)) {
        finish_word(c);
        if (!known_section(c->text)) {
            say("Invalid syntax in options file: line %u pos %d\n", b->line, b->position);
            say("Unknown value for [xxx]\n");
            fail();
        }
        c->type = TKN_SECTION;
        c->line = b->line;
        c->position = b->position;
        discard(root, b);
        discard(root, d);
        return true;
    }
    // xform003: "[" word ":" word -> one word with a colon.
    if (is_punct(a, '[') && is_word(b) && is_punct(c, ':') && is_word(d) && e != nullptr) {
        if (!join_words(b, ':', d)) {
            say("xform003: Out of memory while combining option text.\n");
        } else {
            discard(root, c);
            discard(root, d);
            return true;
        }
    }
    // 4: two line ends.
    if (is_eol(a) && is_eol(b) && c != nullptr) {
        discard(root, b);
        return true;
    }
    // xform005: a key of several words.
    if (is_word(b) && is_word(c) && is_punct(d, '=')) {
        if (!join_words(b, ' ', c)) {
            say("xform005: Out of memory while combining option text.\n");
        } else {
            discard(root, c);
            return true;
        }
    }
    // xform006: key = value.
    if ((is_eol(a) || is_punct(a, ':')) && is_word(b) && is_punct(c, '=') &&
        (is_word(d) || is_string(d)) && is_eol(e)) {
        make_option(c, b);
        adopt(root, c, b);
        adopt(root, c, d);
        return true;
    }
    // 7: two line ends.
    if (is_eol(b) && is_eol(c)) {
        discard(root, b);
        return true;
    }
    // 8: an option joins its section.
    if (is_type(a, TKN_SECTION) && is_eol(b) && is_type(c, TKN_OPTION) && is_eol(d)) {
        adopt(root, a, c);
        discard(root, b);
        return true;
    }
    // xform009: key = (nothing).
    if (is_eol(a) && is_word(b) && is_punct(c, '=') && is_eol(d)) {
        make_option(c, b);
        adopt(root, c, b);
        OptionsFileToken *none = create_token(TKN_VALUE, c->line, nullptr, nullptr, nullptr);
        assign_token_data(none, string_dup_assert("(none)"));
        none->position = c->position;
        append_token(c, none);
        return true;
    }
    // xform010: ( none ).
    if (is_punct(b, '(') && word_is(c, "none") && !is_joined(c) && is_punct(d, ')') &&
        e != nullptr) {
        assign_token_data(c, string_dup_assert("(none)"));
        discard(root, b);
        discard(root, d);
        return true;
    }
    // 11: a column name in [columns].
    if (is_columns_section(a) && is_eol(b) && is_word(c) && is_eol(d)) {
        c->type = TKN_COLUMN;
        return true;
    }
    // 12: a column entry joins [columns].
    if (is_columns_section(a) && is_eol(b) && is_type(c, TKN_COLUMN) && is_eol(d)) {
        adopt(root, a, c);
        discard(root, b);
        return true;
    }
    // xform013: ( skip ).
    if (is_punct(b, '(') && word_is(c, "skip") && !is_joined(c) && is_punct(d, ')') &&
        e != nullptr) {
        assign_token_data(c, string_dup_assert("(skip)"));
        discard(root, b);
        discard(root, d);
        return true;
    }
    // 14: column: format = value.
    if (is_columns_section(a) && is_eol(b) && is_word(c) && is_punct(d, ':') &&
        is_type(e, TKN_OPTION) && is_eol(f)) {
        c->type = TKN_COLUMN;
        adopt(root, c, e);
        discard(root, d);
        return true;
    }
    // 15: = 'x', starts a list.
    if (is_punct(a, '=') && is_string(b) && is_punct(c, ',')) {
        OptionsFileToken *list = create_token(TKN_LIST, b->line, nullptr, nullptr, nullptr);
        list->position = b->position;
        insert_before(root, b, list);
        adopt(root, list, b);
        return true;
    }
    // 16: a list takes the next string.
    if (is_type(a, TKN_LIST) && is_punct(b, ',') && is_string(c) && d != nullptr) {
        adopt(root, a, c);
        discard(root, b);
        return true;
    }
    // 17: a trailing comma continues the list on the next line.
    if (is_type(a, TKN_LIST) && is_punct(b, ',') && is_eol(c) && d != nullptr) {
        discard(root, c);
        return true;
    }
    // xform018: key = list.
    if ((is_eol(a) || is_punct(a, ':')) && is_word(b) && is_punct(c, '=') && is_type(d, TKN_LIST) &&
        is_eol(e)) {
        make_option(c, b);
        adopt(root, c, b);
        while (d->first_child != nullptr) adopt(d, c, d->first_child);
        discard(root, d);
        return true;
    }
    // xform019: word . word after "=".
    if (is_punct(a, '=') && is_word(b) && is_punct(c, '.') && is_word(d) && is_eol(e)) {
        if (!join_words(b, '.', d)) out_of_memory();
        discard(root, c);
        discard(root, d);
        return true;
    }
    return false;
}

// The pieces of a word's text, made from its text when it has none yet.
std::list<Reader::Piece> &Reader::pieces(const OptionsFileToken *word)
{
    auto [at, added] = joined_.try_emplace(word);
    if (added) {
        try {
            at->second.push_back(Piece{'\0', word->text});
        } catch (...) {
            joined_.erase(at);
            throw;
        }
        kpload_optfile_work.bytes += at->second.back().text.size();
    }
    return at->second;
}

// Joins the text of `right` to the end of `left`'s, after the separator;
// the caller then removes `right`.  The pieces of both are linked, not
// copied: each word's text is copied once when it is first joined and
// once more when the joined text is put together.  False when memory ran
// out (nothing has changed then).
bool Reader::join_words(OptionsFileToken *left, char separator, OptionsFileToken *right)
{
    try {
        std::list<Piece> &to = pieces(left);
        std::list<Piece> &from = pieces(right);
        from.front().separator = separator;
        to.splice(to.end(), from);
        joined_.erase(right);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// True when the word's text is still in pieces (its own text is then only
// the first piece).  A joined word holds a separator, so it is never one
// of the words that the rules compare with.
bool Reader::is_joined(const OptionsFileToken *word) const { return joined_.count(word) != 0; }

// Puts a joined word's text together.
void Reader::finish_word(OptionsFileToken *word)
{
    auto at = joined_.find(word);
    if (at == joined_.end()) return;
    size_t size = 0;
    for (const Piece &piece : at->second) size += (piece.separator != '\0') + piece.text.size();
    char *text = static_cast<char *>(std::malloc(size + 1));
    if (text == nullptr) out_of_memory();
    char *out = text;
    for (const Piece &piece : at->second) {
        if (piece.separator != '\0') *out++ = piece.separator;
        std::memcpy(out, piece.text.data(), piece.text.size());
        out += piece.text.size();
    }
    *out = '\0';
    kpload_optfile_work.bytes += size;
    assign_token_data(word, text);
    joined_.erase(at);
}

void Reader::finish_words()
{
    while (!joined_.empty()) finish_word(const_cast<OptionsFileToken *>(joined_.begin()->first));
}

// Applies the rules until none applies, always taking the first window
// (from the first child on) where a rule applies.  A rule changes only
// nodes after the start of its window and a window spans six nodes, so
// after a change every window that starts more than five nodes earlier
// still matches nothing: the scan resumes five nodes back instead of at
// the first child.  Every rule removes a node or turns one (word into
// column, string into list member) for good, so the rules apply at most a
// few times per token; the joining rules link texts instead of copying
// them (join_words()), so the whole rewrite takes linear time.  The
// joined words' texts are put together at the end, also when a rule
// fails, so that the tree is whole.
void Reader::rewrite()
{
    try {
        OptionsFileToken *a = root_->first_child;
        while (a != nullptr) {
            if (!apply_rule(a)) {
                a = a->next;
                continue;
            }
            for (int i = 0; i < 5 && a->prev != nullptr; ++i) a = a->prev;
        }
    } catch (const OptfileError &) {
        finish_words();
        throw;
    }
    finish_words();
}

// ---- structure ------------------------------------------------------------

void Reader::check_structure()
{
    for (const OptionsFileToken *t = root_->first_child; t != nullptr; t = t->next) {
        if (t->type != TKN_EOL && t->type != TKN_SECTION) {
            say("Invalid format in options file\n");
            fail_at(t);
        }
    }
    for (const OptionsFileToken *s = root_->first_child; s != nullptr; s = s->next) {
        if (s->type != TKN_SECTION) continue;
        bool columns = strcasecmp(s->text, "columns") == 0;
        const char *section = section_of(s);
        for (const OptionsFileToken *e = s->first_child; e != nullptr; e = e->next) {
            if (e->type != (columns ? TKN_COLUMN : TKN_OPTION)) {
                say("Invalid format in options file\n");
                say("Wrong type of entry in section [%s]\n", s->text);
                fail_at(e);
            }
            if (columns) continue;
            MergedOption *record = nullptr;
            const char *key = e->first_child->text;
            switch (find_optfile_entry(section, key, &record)) {
                case 3:
                    say("Invalid format in options file\n");
                    say("Unknown option name\n");
                    fail_at(e);
                case 2:
                    say("Invalid format in options file\n");
                    say("Option is in the wrong section\n");
                    fail_at(e);
                default:
                    if (record->set_in_file) {
                        say("In options file, option '%s' repeats\n", key);
                        fail_at(e);
                    }
                    record->set_in_file = 1;
            }
        }
    }
}

// ---- values ---------------------------------------------------------------

bool one_of(std::string_view key, std::initializer_list<std::string_view> keys)
{
    for (std::string_view k : keys)
        if (key == k) return true;
    return false;
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// One character in quotes: a character other than a backslash (one byte,
// or the bytes of one UTF-8 character), or one of the escapes \\ \a \b \f
// \n \r \t \v, \ooo or \uXXXX.  What the escape names is decoded where
// the value is used, as for the same option on the command line.
bool is_single_character(const OptionsFileToken *v)
{
    if (!is_string(v) || v->next != nullptr) return false;
    size_t n = std::strlen(v->text);
    if (n < 3) return false;
    std::string_view in(v->text + 1, n - 2);
    if (in.size() == 1) return in[0] != '\\';
    if (in[0] != '\\') {
        char character[5];
        return in.size() <= 4 && zelkload_decode_char(std::string(in).c_str(), character, nullptr);
    }
    switch (in.size()) {
        case 2: return std::strchr("\\abfnrtv", in[1]) != nullptr && in[1] != '\0';
        case 4: return is_octal(in[1]) && is_octal(in[2]) && is_octal(in[3]);
        case 6:
            return in[1] == 'u' && is_hex(in[2]) && is_hex(in[3]) && is_hex(in[4]) && is_hex(in[5]);
        default: return false;
    }
}

bool is_number(const OptionsFileToken *v)
{
    if (!is_word(v) || v->next != nullptr || v->text[0] == '\0') return false;
    for (const char *p = v->text; *p != '\0'; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// A quoted string with at least one character between the quotes.
bool is_nonempty_string(const OptionsFileToken *v)
{
    return is_string(v) && std::strlen(v->text) >= 3;
}

// "yes", "no", or NULL for a word that is no boolean.
const char *boolean_of(const OptionsFileToken *v)
{
    if (!is_word(v) || v->next != nullptr) return nullptr;
    for (const char *w : {"true", "on", "yes", "y", "1"})
        if (strcasecmp(v->text, w) == 0) return "yes";
    for (const char *w : {"false", "off", "no", "n", "0"})
        if (strcasecmp(v->text, w) == 0) return "no";
    return nullptr;
}

// The word lower-cased when it is one of the two choices (ignoring case).
const char *choice_of(const OptionsFileToken *v, const char *first, const char *second)
{
    if (!is_word(v) || v->next != nullptr) return nullptr;
    if (strcasecmp(v->text, first) == 0) return first;
    if (strcasecmp(v->text, second) == 0) return second;
    return nullptr;
}

// A date format as stored: a word as written, a string as "+" and the text
// between the quotes.  A quoted format that already begins with "+" is
// kept as written, so that it reads as the same format does on the
// command line (where the "+" is optional) instead of gaining a second
// "+" that the pattern would have to match.  NULL for a value that is no
// single word or non-empty string.
char *format_text(const OptionsFileToken *v)
{
    if (v == nullptr || v->next != nullptr) return nullptr;
    if (is_word(v)) return string_dup_assert(v->text);
    if (!is_nonempty_string(v)) return nullptr;
    char *inner = string_dup_minus_quotes(v->text);
    if (inner[0] == '+') return inner;
    char *text = join("", '+', inner);
    std::free(inner);
    if (text == nullptr) out_of_memory();
    return text;
}

void Reader::store_value(const OptionsFileToken *option, MergedOption *record)
{
    const OptionsFileToken *key_token = option->first_child;
    const OptionsFileToken *v = key_token->next;
    const char *key = key_token->text;
    if (word_is(v, "(none)")) return;
    // The command line wins over the file.
    bool store = !record->qtyused_cmdline;
    auto set = [&](char *text) {
        if (store)
            record->value = text;
        else
            std::free(text);
    };
    auto heading = [&] { say("Error in options file for option '%s'\n", key); };
    auto wrong_type = [&](const char *should, const char *should2) {
        say("Error in options file: line %u\n", v->line);
        say("Value for option '%s' is of the wrong type\n", key);
        say("%s", should);
        if (should2 != nullptr) say("%s", should2);
        fail();
    };
    std::string_view k = key;

    if (one_of(k, {"database", "table name", "charset conversion"})) {
        if (!must_be_value(v, key))
            wrong_type("Should be a value, ex: xxx\n",
                       "Cannot be quoted (ex: 'xxx'), nor a list of values\n");
        set(string_dup_assert(v->text));
    } else if (one_of(k, {"field", "record", "escape char", "quote char", "money char",
                          "substitute char"})) {
        if (!is_single_character(v)) {
            heading();
            say("Value must be a single character in quotes (single or double)\n");
            say("Escape sequences may be used\n");
            fail_at(option);
        }
        set(string_dup_minus_quotes(v->text));
    } else if (one_of(k, {"skip first n rows", "max errors", "frequency"})) {
        if (!is_number(v)) {
            heading();
            say("Value must be a number (digits only)\n");
            fail_at(option);
        }
        set(string_dup_assert(v->text));
    } else if (one_of(k, {"auto detect compression", "cluster", "escapes", "no utf8 check",
                          "rollback", "stats", "textmode", "timing", "verbose",
                          "nonchar_leading_spaces_null", "strictnulls"})) {
        const char *b = boolean_of(v);
        if (b == nullptr) {
            heading();
            say("Value must be a boolean\n");
            fail_at(option);
        }
        set(string_dup_assert(b));
    } else if (one_of(k, {"log file", "nullvalue"})) {
        if (!is_nonempty_string(v) || v->next != nullptr)
            wrong_type("Should be a quoted non-empty string\n", nullptr);
        set(string_dup_minus_quotes(v->text));
    } else if (k == "rowmode") {
        const char *m = choice_of(v, "bulk", "pdt");
        if (m == nullptr) {
            heading();
            say("Value must be BULK or PDT\n");
            fail_at(option);
        }
        set(string_dup_assert(m));
    } else if (k == "empty string") {
        const char *m = choice_of(v, "null", "empty");
        if (m == nullptr) {
            heading();
            say("Value must be NULL or EMPTY\n");
            fail_at(option);
        }
        set(string_dup_assert(m));
    } else if (k == "input files") {
        for (const OptionsFileToken *s = v; s != nullptr; s = s->next)
            if (!is_nonempty_string(s))
                wrong_type("Should be a quoted non-empty string, or a list of quoted strings\n",
                           nullptr);
        if (!use_inputs_) return;
        for (const OptionsFileToken *s = v; s != nullptr; s = s->next) {
            char *name = string_dup_minus_quotes(s->text);
            optfile_inputs.push_back(name);
            if (add_filename_to_list(name, inputs_) != 0) {
                say("Failed to allocate memory to add filename to list.\n");
                fail();
            }
        }
    } else if (k == "format") {
        // The datatype sections; an empty or listed format is refused
        // like any other malformed value.
        char *text = format_text(v);
        if (text == nullptr) wrong_type("Should be a quoted non-empty string\n", nullptr);
        set(text);
    } else {
        kpload_internal_error("options-file key without a value rule:", key);
    }
}

void Reader::store_values()
{
    for (const OptionsFileToken *s = root_->first_child; s != nullptr; s = s->next) {
        if (s->type != TKN_SECTION || strcasecmp(s->text, "columns") == 0) continue;
        const char *section = section_of(s);
        for (const OptionsFileToken *o = s->first_child; o != nullptr; o = o->next) {
            MergedOption *record = nullptr;
            if (find_optfile_entry(section, o->first_child->text, &record) != 1)
                kpload_internal_error("options-file key lost:", o->first_child->text);
            store_value(o, record);
        }
    }
}

// ---- [columns] ------------------------------------------------------------

void Reader::collect_columns()
{
    size_t count = 0;
    for (const OptionsFileToken *s = root_->first_child; s != nullptr; s = s->next)
        for (const OptionsFileToken *e = s->first_child; e != nullptr; e = e->next)
            if (e->type == TKN_COLUMN) ++count;
    if (count > static_cast<size_t>(KPLOAD_MAX_OPTFILE_COLUMNS)) {
        say("Too many columns in columns section (more than %d)\n", KPLOAD_MAX_OPTFILE_COLUMNS);
        fail();
    }
    kpload_optfile_columns =
        static_cast<TableColumn *>(std::calloc(count + 1, sizeof(TableColumn)));
    if (kpload_optfile_columns == nullptr) out_of_memory();
    bool only_skip = true;
    for (const OptionsFileToken *s = root_->first_child; s != nullptr; s = s->next) {
        for (const OptionsFileToken *e = s->first_child; e != nullptr; e = e->next) {
            if (e->type != TKN_COLUMN) continue;
            TableColumn &column = kpload_optfile_columns[kpload_optfile_column_count++];
            column.name = string_dup_assert(e->text);
            only_skip = only_skip && std::strcmp(e->text, "(skip)") == 0;
            const OptionsFileToken *option = e->first_child;
            if (option == nullptr) continue;
            const OptionsFileToken *key = option->first_child;
            if (strcasecmp(key->text, "format") != 0) {
                say("Invalid format in options file\n");
                say("Unknown option name in section 'columns'\n");
                fail_at(key);
            }
            const OptionsFileToken *v = key->next;
            if (word_is(v, "(none)")) continue;
            column.format = format_text(v);
            if (column.format == nullptr) {
                say("Error in options file: line %u\n", v->line);
                say("Value for option '%s' is of the wrong type\n", key->text);
                say("Should be a quoted non-empty string\n");
                fail();
            }
        }
    }
    if (count == 0) {
        say("An options file must define section [columns]\n");
        fail();
    }
    if (only_skip) {
        say("In the options file, section [columns] cannot be only (skip)\n");
        fail();
    }
}

// ---- the whole file -------------------------------------------------------

void Reader::run(const char *text, size_t size)
{
    root_ = create_token(TKN_ROOT, 0, nullptr, nullptr, nullptr);
    kpload_optfile_tree = root_;
    use_inputs_ = inputs_->count == 0;
    tokenize(text, size);
    rewrite();
    check_structure();
    store_values();
    collect_columns();
}

}  // namespace

bool kpload_read_opt_text(const char *text, size_t size, FileNameList *inputs,
                          std::string *messages)
{
    kpload_free_optfile();
    kpload_optfile_work = OptfileWork{};
    Reader reader(inputs, messages);
    const size_t mark = byte_order_mark(text, size);
    try {
        reader.run(text + mark, size - mark);
    } catch (const OptfileError &) {
        return false;
    }
    return true;
}

void kpload_opt_file(FileNameList *inputs)
{
    const char *path = kpload_ctx.opt_file;
    int regular = 0, directory = 0;
    int64_t size = -1;
    if (path == nullptr || kpload_file_stat(path, &regular, &directory) != 0 || !regular ||
        (size = kpload_file_size(path)) < 0) {
        std::fprintf(stderr, "Options file '%s' does not exist\n", path != nullptr ? path : "");
        kpload_exit_failure();
    }
    if (size == 0) {
        std::fprintf(stderr, "Options file '%s' is empty\n", path);
        kpload_exit_failure();
    }
    // The whole file in a zeroed buffer with room to spare, read in
    // multiples of 512 bytes.
    void *buffer = nullptr;
    uint64_t usize = static_cast<uint64_t>(size);
    bool fits = usize < SIZE_MAX - 2048;
    size_t ask = fits ? static_cast<size_t>((usize + 511) / 512 * 512) : 0;
    size_t room = fits ? static_cast<size_t>(usize) + 1024 : 0;
    if (!fits || posix_memalign(&buffer, 512, (room + 511) / 512 * 512) != 0) {
        std::fprintf(stderr, "Could not read options file '%s'\n", path);
        kpload_exit_failure();
    }
    std::memset(buffer, 0, (room + 511) / 512 * 512);
    int64_t got = kpload_read_file(path, buffer, ask);
    if (got != size) {
        std::free(buffer);
        std::fprintf(stderr, "Could not read options file '%s'\n", path);
        kpload_exit_failure();
    }
    if (static_cast<size_t>(size) ==
        byte_order_mark(static_cast<const char *>(buffer), static_cast<size_t>(size))) {
        // Only the byte-order mark: the file without it is empty.
        std::free(buffer);
        std::fprintf(stderr, "Options file '%s' is empty\n", path);
        kpload_exit_failure();
    }
    std::string messages;
    bool ok = kpload_read_opt_text(static_cast<const char *>(buffer), static_cast<size_t>(size),
                                   inputs, &messages);
    std::free(buffer);
    std::fputs(messages.c_str(), stderr);
    if (!ok) kpload_exit_failure();
}
