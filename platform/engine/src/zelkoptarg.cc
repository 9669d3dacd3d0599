// Option scanner over an argument list and a short-option definition.
//
// Definition: entries separated by blanks; an entry is one letter, then ':'
// when the option takes an argument, then optionally '/' and its long name
// ("t:/table", "h/help", "U:/+user").  A long name without prefix is given
// as "--name"; a long name that begins with '+' is given as written.
//
// Arguments:
//   -x            option x; with an argument the next list entry is its value
//   -xVALUE       option x with its value attached (only when x takes one)
//   --name VALUE, --name=VALUE, +name VALUE, +name=VALUE
//   anything else is positional: "-" alone, and text beginning with '+' that
//   names no '+' option (a file "+data.csv").
// There is no end-of-options marker, no abbreviation of long names and no
// bundling of letters ("-vT" is refused): each argument is one option.

#include "zelkload.h"

#include <cstring>
#include <string_view>

namespace {

struct Entry {
    unsigned char letter = 0;
    bool takes_arg = false;
    std::string_view long_name;  // with its '+' when it has one; no "--"
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads the entry at *p and moves past it; false at the end of the text.
// A malformed entry comes back with letter 0.
bool next_entry(const char *&p, Entry &e)
{
    while (*p != '\0' && is_blank(*p)) ++p;
    if (*p == '\0') return false;
    const char *start = p;
    while (*p != '\0' && !is_blank(*p)) ++p;
    std::string_view text(start, static_cast<size_t>(p - start));
    e = Entry{};
    unsigned char letter = static_cast<unsigned char>(text[0]);
    if (letter <= ' ' || letter == ':' || letter == '/' || letter == '?' || letter == '-' ||
        letter == '+' || letter == '=')
        return true;
    text.remove_prefix(1);
    bool arg = false;
    if (!text.empty() && text[0] == ':') {
        arg = true;
        text.remove_prefix(1);
    }
    std::string_view name;
    if (!text.empty()) {
        if (text[0] != '/' || text.size() < 2) return true;
        name = text.substr(1);
        if (name.find('=') != std::string_view::npos) return true;
    }
    e.letter = letter;
    e.takes_arg = arg;
    e.long_name = name;
    return true;
}

bool find_letter(const char *def, unsigned char letter, Entry &out)
{
    Entry e;
    while (next_entry(def, e))
        if (e.letter != 0 && e.letter == letter) {
            out = e;
            return true;
        }
    return false;
}

// `name` is "name" for a "--" argument and "+name" for a '+' argument.
bool find_long(const char *def, std::string_view name, Entry &out)
{
    Entry e;
    while (next_entry(def, e))
        if (e.letter != 0 && !e.long_name.empty() && e.long_name == name) {
            out = e;
            return true;
        }
    return false;
}

bool present(int index, int count, char *const *arguments)
{
    return index < count && arguments[index] != nullptr;
}

}  // namespace

extern "C" void zelk_optarg_reset(ZelkOptargState *state, int first)
{
    if (state == nullptr) return;
    if (first < 0) first = 0;
    state->next = first;
    state->current = first;
}

extern "C" int zelk_optarg_curarg(const ZelkOptargState *state)
{
    return state == nullptr ? -1 : state->current;
}

extern "C" int zelk_optarg_next(ZelkOptargState *state, int count, char *const *arguments,
                                const char *definition, char **value)
{
    char *dummy = nullptr;
    if (value == nullptr) value = &dummy;
    *value = nullptr;
    if (state == nullptr || arguments == nullptr) return -1;
    if (definition == nullptr) definition = "";
    if (state->next < 0) state->next = 0;
    state->current = state->next;
    if (!present(state->next, count, arguments)) return -1;

    char *arg = arguments[state->next++];
    Entry e;

    // Long forms.
    bool dashes = arg[0] == '-' && arg[1] == '-';
    if (dashes || arg[0] == '+') {
        char *eq = std::strchr(arg, '=');
        std::string_view name = dashes ? std::string_view(arg + 2) : std::string_view(arg);
        if (eq != nullptr)
            name = name.substr(0, static_cast<size_t>(eq - (dashes ? arg + 2 : arg)));
        bool known = (dashes ? !name.empty() && name[0] != '+' : name.size() > 1) &&
                     find_long(definition, name, e);
        if (!known) {
            *value = arg;
            return dashes ? '?' : 1;  // "+text" naming no option is positional
        }
        if (eq != nullptr) {
            if (!e.takes_arg) {
                *value = arg;
                return '?';
            }
            *value = eq + 1;
            return e.letter;
        }
        if (e.takes_arg) {
            if (!present(state->next, count, arguments)) {
                *value = arg;  // missing value
                return '?';
            }
            *value = arguments[state->next++];
        }
        return e.letter;
    }

    // Short form.
    if (arg[0] == '-' && arg[1] != '\0') {
        if (!find_letter(definition, static_cast<unsigned char>(arg[1]), e)) {
            *value = arg;
            return '?';
        }
        if (!e.takes_arg) {
            if (arg[2] != '\0') {
                *value = arg;
                return '?';
            }
            return e.letter;
        }
        if (arg[2] != '\0') {
            *value = arg + 2;
            return e.letter;
        }
        if (!present(state->next, count, arguments)) {
            *value = arg;
            return '?';
        }
        *value = arguments[state->next++];
        return e.letter;
    }

    *value = arg;
    return 1;
}
