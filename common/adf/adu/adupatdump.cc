// Debugging aids of compiled patterns: the disassembler, the one-line
// instruction trace, the *PATTERN-LIST dump (to the trace or a file) and
// the loader that reads such a list back in place of a compiled program.
//
// Files: a dump or load name is a plain name ([A-Za-z0-9_.-], 1 to 64
// bytes, not starting with '.') inside the folder named by the
// installation variable QX_PAT_DEBUG_DIR; without that variable no file is
// read or written.  Files are opened without following a link and created
// readable by their owner only.  The name "TRACE" is the trace log.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "adupat.h"
#include "adupatbld.h"
#include "cv.h"
#include "lo.h"
#include "nm.h"
#include "si.h"
#include "st.h"
#include "tr.h"

namespace {

// Reads 16-bit word i at byte offset 2*i with memcpy, so unaligned data can be read; the value is
// in host byte order.
uint16_t word_at(const void *p, int64_t i)
{
    uint16_t w;
    std::memcpy(&w, static_cast<const uint8_t *>(p) + 2 * i, 2);
    return w;
}

// Because '/' is not in the allowed set and a leading '.' is refused, the name can never reach a
// subfolder or the parent folder.
bool plain_name(const char *name)
{
    const size_t n = std::strlen(name);
    if (n == 0 || n > 64 || name[0] == '.') return false;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Opens a debugging file; OK, or the status the open-failure message
// shows (0 when the name cannot be made into a location).
STATUS open_debug_file(const char *name, bool write, FILE **file)
{
    *file = nullptr;
    char *dir = nullptr;
    NMgtAt("QX_PAT_DEBUG_DIR", &dir);
    // A missing name, a refused name and an unset or empty folder all give 0, the same status as a
    // path that cannot become a location.
    if (name == nullptr || !plain_name(name) || dir == nullptr || dir[0] == '\0') return 0;
    const std::string path = std::string(dir) + "/" + name;
    LOCATION loc;
    if (path.size() >= LO_MAX_LOC || LOfroms(LO_FILENAME, path.c_str(), &loc) != OK) return 0;
    const int flags = write ? (O_WRONLY | O_CREAT | O_TRUNC) : O_RDONLY;
    // The 0600 mode matters only when the file is created; a write truncates any earlier contents.
    const int fd = open(loc.lo_path, flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return E_SI_OPEN_FAILED;
    *file = fdopen(fd, write ? "w" : "r");
    if (*file == nullptr) {
        // If fdopen fails, the descriptor is closed here, because no FILE owns it.
        close(fd);
        return E_SI_OPEN_FAILED;
    }
    return OK;
}

void open_failed(const char *name, STATUS status)
{
    // The status is shown through %p as a pointer-sized number.
    TRdisplay("Can't open debugging file (%s)\n SIopen returns %p", name ? name : "",
              reinterpret_cast<void *>(static_cast<intptr_t>(status)));
}

// Bounded text output into [buf, buf + size); one byte is kept for a NUL
// (or the newline trace_op adds).
struct Out {
    // end is buf + size, and p points at the caller's cursor, so each put moves the caller's
    // pointer on.
    char *end;
    char **p;
    // One byte is held back: with size 80 and 75 bytes used, room is 4.
    int64_t room() const { return end - *p - 1; }
    void put(const char *s, int64_t n)
    {
        // Text past the room is dropped without notice, and the buffer stays NUL-terminated after
        // each put.
        if (n > room()) n = room();
        if (n <= 0) return;
        std::memcpy(*p, s, static_cast<size_t>(n));
        *p += n;
        **p = '\0';
    }
    void puts(const char *s) { put(s, static_cast<int64_t>(std::strlen(s))); }
    void num(int64_t v)
    {
        char t[32];
        // Each number is written with a leading blank.
        std::snprintf(t, sizeof t, " %lld", static_cast<long long>(v));
        puts(t);
    }
    void ptr(const void *v)
    {
        char t[24];
        CVptrax(v, t);
        puts(t);
    }
};

bool printable(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace

// Writes one instruction at *out. It returns 0 when the instruction is complete and 1 when the
// buffer fills first; then *pending holds what is left (a positive count of data bytes or a
// negative count of bitmap bytes) and *pc points at the next unread byte, so the next call picks
// up there.
extern "C" int32_t adu_pat_disass(char *buf, int32_t size, const uint8_t **pc, char **out,
                                  int64_t *pending, int32_t wide)
{
    Out o{buf + size, out};
    const uint8_t *p = *pc;
    const bool continued = *pending != 0;
    int64_t left = *pending;
    if (!continued) {
        const uint8_t op = *p;
        // An opcode past the table is shown, and only its byte is skipped.
        if (op > PAT_LAST_OPCODE) {
            char t[32];
            std::snprintf(t, sizeof t, "Bad op code:%d", op);
            o.puts(t);
            *pc = p + 1;
            return 0;
        }
        const PatternOpcodeInfo &info = ad_pat_opcodes[op];
        const uint8_t *q = p + 1;
        int32_t v = 0;
        // An offset instruction starts with its own address on a line of its own;
        // adu_pat_disass_dot swaps that line for an '@' marker.
        if (info.opnd_kind == PAT_KIND_OFFSET) {
            o.puts("#");
            o.ptr(p);
            o.puts("\n");
        }
        o.puts(info.name);
        if (info.n_kind == PAT_KIND_NUMBER && adu_pat_num_read(&q, nullptr, &v)) o.num(v);
        if (info.m_kind == PAT_KIND_NUMBER && adu_pat_num_read(&q, nullptr, &v)) o.num(v);
        switch (info.opnd_kind) {
            case PAT_KIND_NUMBER:
                adu_pat_num_read(&q, nullptr, &v);
                o.num(v);
                break;
            case PAT_KIND_OFFSET: {
                adu_pat_num_read(&q, nullptr, &v);
                o.num(v);
                o.puts(" #");
                o.ptr(reinterpret_cast<const uint8_t *>(reinterpret_cast<uintptr_t>(q) +
                                                        static_cast<uintptr_t>(int64_t{v})));
                break;
            }
            case PAT_KIND_LIT:
            case PAT_KIND_SET:
                adu_pat_num_read(&q, nullptr, &v);
                o.num(v);
                o.puts(" '");
                left = v;
                break;
            // The length counts the encoded inc number as well, so the data bytes are the length
            // minus the bytes that number took.
            case PAT_KIND_NSET: {
                adu_pat_num_read(&q, nullptr, &v);
                const uint8_t *start = q;
                int32_t inc = 0;
                adu_pat_num_read(&q, nullptr, &inc);
                o.num(v);
                o.num(inc);
                o.puts(" '");
                left = v - (q - start);
                break;
            }
            case PAT_KIND_BSET:
            case PAT_KIND_NBSET: {
                int32_t base = 0, k = 0;
                adu_pat_num_read(&q, nullptr, &base);
                adu_pat_num_read(&q, nullptr, &k);
                o.num(base);
                o.num(k);
                o.puts(" '");
                // A negative count marks bitmap bytes, which the second loop below shows.
                left = -static_cast<int64_t>(k);
                break;
            }
            default: break;
        }
        p = q;
        const int32_t kind = info.opnd_kind;
        // A kind numbered below PAT_KIND_LIT has no data after its numbers, so the instruction
        // ends here.
        if (kind < PAT_KIND_LIT) {
            *pc = p;
            return 0;
        }
        // Data of length zero shows as ''.
        if (left == 0) {
            o.puts("'");
            *pc = p;
            *pending = 0;
            return 0;
        }
    }
    while (left > 0) {
        // A unit is written only when its text fits with one byte to spare; if not, the call stops
        // and saves the rest in pending.
        if (o.room() < (wide ? 6 : 5)) {
            *pc = p;
            *pending = left;
            return 1;
        }
        char t[8];
        // In wide mode, two bytes make one 4-digit hex word; an odd last byte shows as two hex
        // digits.
        if (wide && left >= 2) {
            std::snprintf(t, sizeof t, "%04X ", word_at(p, 0));
            p += 2;
            left -= 2;
        } else {
            const uint8_t c = *p++;
            --left;
            // A single quote is always escaped, because it ends the data; a double quote is
            // escaped only in a call that resumed from pending.
            if (wide)
                std::snprintf(t, sizeof t, "%02X ", c);
            else if (printable(c) && c != '\'' && !(continued && c == '"'))
                t[0] = static_cast<char>(c), t[1] = 0;
            else
                std::snprintf(t, sizeof t, "\\x%02X", c);
        }
        o.puts(t);
    }
    while (left < 0) {
        if (o.room() < 10) {
            *pc = p;
            *pending = left;
            return 1;
        }
        char t[10];
        // Bits are shown lowest first, so byte 0x05 reads 10100000; a blank follows every byte
        // except the last.
        for (int bit = 0; bit < 8; ++bit) t[bit] = ((*p >> bit) & 1) ? '1' : '0';
        ++p;
        ++left;
        t[8] = left < 0 ? ' ' : '\0';
        t[9] = '\0';
        o.puts(t);
    }
    o.puts("'");
    *pc = p;
    *pending = 0;
    return 0;
}

// Each line holds at most 80 bytes. Continuation lines start with two tabs, and the newline goes
// into the byte Out holds back. The return value points past the instruction, and flag selects
// wide output.
extern "C" const uint8_t *trace_op(const uint8_t *insn, int32_t flag)
{
    char line[80];
    const uint8_t *pc = insn;
    int64_t pending = 0;
    for (bool cont = false;; cont = true) {
        char *o = line;
        if (cont) {
            std::memcpy(o, "\t\t", 2);
            o += 2;
        }
        *o = '\0';
        if (adu_pat_disass(line, sizeof line, &pc, &o, &pending, flag) == 0) {
            TRwrite(0, static_cast<int32_t>(o - line), line);
            return pc;
        }
        *o++ = '\n';
        TRwrite(0, static_cast<int32_t>(o - line), line);
    }
}

namespace {

// Where a dump goes: the trace log or a file.
struct Sink {
    FILE *file = nullptr;
    // Keyword lines carry their own newline; instruction lines get one only when written to a
    // file.
    void line(const char *text)  // a keyword line, newline included
    {
        if (file)
            SIfprintf(file, "%s", text);
        else
            TRdisplay("%s", text);
    }
    void insn(const char *text, int32_t len)  // an instruction line, no newline
    {
        if (file) {
            int32_t written = 0;
            SIwrite(len, text, &written, file);
            SIwrite(1, "\n", &written, file);
        } else {
            TRwrite(0, len, text);
        }
    }
};

// Indexed by the mode field; a mode above 4 is written as MODE=n.
const char *const kModes[] = {"LIKE", "BEGINNING", "ENDING", "CONTAINING", "SIMILAR TO"};
const char *const kEscapes[] = {"AD_PAT_NO_ESCAPE", "AD_PAT_HAS_ESCAPE", "AD_PAT_DOESNT_APPLY",
                                "AD_PAT_HAS_UESCAPE"};

std::string labels(uint16_t flags, uint16_t hint)
{
    // The leading '#' makes the loader skip this line when a dump is read back.
    std::string s = "# ";
    if (flags & AD_PAT_NOT) s += "NOT ";
    const int32_t mode = (flags & AD_PAT_MODE_MASK) >> AD_PAT_MODE_SHIFT;
    s += mode <= 4 ? kModes[mode] : "MODE=" + std::to_string(mode);
    s += ",";
    s += kEscapes[flags & AD_PAT_ESCAPE_MASK];
    static const struct {
        uint16_t bit;
        const char *name;
    } kFlags[] = {{AD_PAT_WO_CASE, ",WO_CASE"},
                  {AD_PAT_WITH_CASE, ",WITH_CASE"},
                  {AD_PAT_DIACRIT_OFF, ",DIACRIT_OFF"},
                  {AD_PAT_BIGNORE, ",BIGNORE"}},
      kHints[] = {
          {AD_PAT_HINT_COLLATE, ",COLLATE"},      {AD_PAT_HINT_UNICODE_CE, ",UNICODE_CE"},
          {AD_PAT_HINT_UCS_BASIC, ",UCS_BASIC"},  {AD_PAT_HINT_UTF8_UCS_BASIC, ",UTF8_UCS_BASIC"},
          {AD_PAT_HINT_ENDLIT, ",ENDLIT"},        {AD_PAT_HINT_MATCH, ",MATCH"},
          {AD_PAT_HINT_LITERAL, ",LITERAL"},      {AD_PAT_HINT_PURE_LITERAL, ",PURE_LITERAL"},
          {AD_PAT_HINT_FORCE_FAIL, ",FORCE_FAIL"}};
    for (const auto &f : kFlags)
        if (flags & f.bit) s += f.name;
    for (const auto &h : kHints)
        if (hint & h.bit) s += h.name;
    // Any reserved hint bits are shown as a hex value.
    if (hint & AD_PAT_HINT_RSVD_UNUSED) {
        char t[32];
        std::snprintf(t, sizeof t, ",RSVD_UNUSED=%x", hint & AD_PAT_HINT_RSVD_UNUSED);
        s += t;
    }
    return s + "\n";
}

// The pattern as a *PATTERN-LIST; words bounds the reads (the header's
// word 0, or less for a value shorter than it claims).
void dump(const uint8_t *base, int32_t words, Sink &out)
{
    const uint16_t nalts = word_at(base, 1), flags = word_at(base, 2), hint = word_at(base, 3);
    // UNICODE_CE and UCS_BASIC patterns are listed in wide mode.
    const int32_t wide = (hint & (AD_PAT_HINT_UNICODE_CE | AD_PAT_HINT_UCS_BASIC)) ? 1 : 0;
    char text[300];
    // Multiplying by 0x10001 repeats the 16-bit flags in both halves of the hex number: 0x12 is
    // written as 120012. The loader only checks that this word is hex, and it reserves space from
    // the last word.
    std::snprintf(text, sizeof text, "*PATTERN-LIST %d %x %d\n", nalts, flags * 0x10001u,
                  word_at(base, 0));
    out.line(text);
    out.line(labels(flags, hint).c_str());
    int32_t index = 4;
    for (int32_t a = 0; a < nalts && index < words; ++a) {
        const int32_t len = word_at(base, index);
        // With a bad length, the listing runs to the word limit, and index is set so that this
        // alternative is the last one.
        const int32_t stop = len < 1 || index + len > words ? words : index + len;
        const uint8_t *code = base + 2 * index + 2;
        const uint8_t *end = base + 2 * stop;
        // The byte count leaves out the length word; the loader reserves that many bytes for the
        // alternative.
        std::snprintf(text, sizeof text, "*PATTERN %d\n", len > 0 ? 2 * (len - 1) : 0);
        out.line(text);
        while (code < end) {
            // Only whole instructions are shown: one that runs past its
            // alternative ends the listing of the alternative.
            const uint8_t *q = code;
            if (adu_pat_decode_within(&q, end, nullptr, nullptr, nullptr, nullptr, nullptr) == 2)
                break;
            char line[256];
            int64_t pending = 0;
            char *o = line;
            *o = '\0';
            // Each time the line fills, it is written, and the next line starts with a tab; the
            // loader skips that first character when it joins continuation records.
            while (adu_pat_disass(line, sizeof line, &code, &o, &pending, wide) == 1) {
                out.insn(line, static_cast<int32_t>(o - line));
                line[0] = '\t';
                o = line + 1;
                *o = '\0';
            }
            out.insn(line, static_cast<int32_t>(o - line));
        }
        out.line("*END-PATTERN\n");
        index = len < 1 ? words : index + len;
    }
    out.line("*END-PATTERN-LIST\n");
}

// A null name also means the trace log.
bool is_trace(const char *name) { return name == nullptr || std::strcmp(name, "TRACE") == 0; }

}  // namespace

extern "C" void pat_dump(const CompiledPattern *pattern, const char *name)
{
    Sink out;
    if (!is_trace(name)) {
        const STATUS s = open_debug_file(name, true, &out.file);
        if (out.file == nullptr) {
            open_failed(name, s);
            return;
        }
    }
    const auto *base = reinterpret_cast<const uint8_t *>(pattern);
    // Here the only bound on reads is the header's own word count.
    dump(base, word_at(base, 0), out);
    if (out.file) fclose(out.file);
}

extern "C" void adu_patcomp_dump(DataValue *pattern, const char *name)
{
    // A value too short for its header, or for the length it claims, is
    // shown no further than it reaches.
    if (pattern == nullptr || pattern->db_data == nullptr || pattern->db_length < 8) {
        TRdisplay("pat bad code\n");
        return;
    }
    Sink out;
    if (!is_trace(name)) {
        const STATUS s = open_debug_file(name, true, &out.file);
        if (out.file == nullptr) {
            open_failed(name, s);
            return;
        }
    }
    const auto *base = static_cast<const uint8_t *>(pattern->db_data);
    // For example, a header claiming 100 words in a 60-byte value gives a limit of 30 words.
    const int32_t words = std::min<int32_t>(word_at(base, 0), pattern->db_length / 2);
    dump(base, words, out);
    if (out.file) fclose(out.file);
}

// ---- The loader ----

namespace {

constexpr int32_t kRecord = 512;

// The whole word must be a base-10 number in int32 range; errno is cleared so that a stale value
// cannot fail the check.
bool integer(const char *w, int64_t *v)
{
    if (w == nullptr || *w == '\0') return false;
    char *end = nullptr;
    errno = 0;
    const long long x = std::strtoll(w, &end, 10);
    if (errno != 0 || *end != '\0' || x < INT32_MIN || x > INT32_MAX) return false;
    *v = x;
    return true;
}

bool hexadecimal(const char *w)
{
    if (w == nullptr || *w == '\0') return false;
    for (const char *p = w; *p; ++p)
        if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
    return true;
}

int32_t hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads a *PATTERN-LIST dump record by record. rec keeps each record as read, line is the copy
// that STgetwords splits into w (at most 10 words), and the two open flags follow the list and
// alternative keywords.
struct Loader {
    PatternBuildState *b;
    FILE *file;
    char rec[kRecord + 1];
    char line[kRecord + 1];
    char *w[10];
    int32_t n = 0;
    bool list_open = false, alt_open = false;

    // Every error is printed and marks the build as failed, but loading goes on with the next
    // line.
    template <class... A> void msg(const char *fmt, A... a)
    {
        TRdisplay(fmt, a...);
        b->failed = 1;
    }
    bool next_record() { return SIgetrec(rec, sizeof rec, file) == OK; }
    // Room for n more bytes; a shortage is reported by chk_space.
    bool room(int64_t bytes) { return chk_space(b, static_cast<int32_t>(bytes)) == 0; }
    bool put_num(int64_t v)
    {
        // 9 bytes are reserved for one number, the size of the scratch buffer used for the same
        // encoding in string_operand.
        if (!room(9)) return false;
        b->cursor += adu_pat_num_write(v, b->cursor);
        return true;
    }
    bool put_byte(uint8_t v)
    {
        if (!room(1)) return false;
        *b->cursor++ = v;
        return true;
    }
    // The offset of word i in the record (the record is unchanged by the
    // word splitter, which works on line).
    const char *raw(int32_t i) const { return rec + (w[i] - line); }

    int32_t run()
    {
        while (next_record()) {
            // Comment lines, such as the flag labels the dump writes, are skipped.
            if (rec[0] == '#') continue;
            std::memcpy(line, rec, sizeof rec);
            n = 10;
            STgetwords(line, &n, w);
            if (n == 0) continue;
            if (!list_open && n == 4 && std::strcmp(w[0], "*PATTERN-LIST") == 0) {
                list_open = true;
                int64_t words = 0;
                // The count of alternatives in w[1] is not checked; w[3], the word count, is used
                // to reserve 2*words bytes up front.
                if (!hexadecimal(w[2]) || !integer(w[3], &words))
                    msg("*PATTERN-LIST parm error\n");
                else
                    room(2 * words);
            } else if (list_open && std::strcmp(w[0], "*END-PATTERN-LIST") == 0) {
                list_open = false;
                // An open alternative at the end of the list is reported and closed.
                if (alt_open) {
                    msg("Missing *END-PATTERN\n");
                    alt_open = false;
                }
            } else if (alt_open) {
                if (std::strcmp(w[0], "*END-PATTERN") == 0)
                    alt_open = false;
                else
                    instruction();
            } else if (n == 2 && std::strcmp(w[0], "*PATTERN") == 0) {
                // The previous alternative is finished before a new one is opened, whether or not
                // a list is open; a nonzero status from pat_bld_newpat ends the whole load.
                pat_bld_finpat(b, nullptr);
                if (int32_t s = pat_bld_newpat(b, nullptr)) return s;
                alt_open = true;
                int64_t bytes = 0;
                if (!integer(w[1], &bytes))
                    msg("*PATTERN parm error\n");
                else
                    room(bytes);
            } else {
                msg("Not in pattern - line dropped\n");
            }
        }
        // Reaching the end of the file returns 0 even when lines failed; b->failed records those
        // failures.
        return 0;
    }

    void instruction()
    {
        int32_t op = -1;
        // The name is looked up over indexes 0 to PAT_LAST_OPCODE - 1, and the last match wins.
        for (int32_t i = 0; i < PAT_LAST_OPCODE; ++i)
            if (std::strcmp(w[0], ad_pat_opcodes[i].name) == 0) op = i;
        if (op < 0) return msg("OP not recognised - %s\n", w[0]);
        const PatternOpcodeInfo &info = ad_pat_opcodes[op];
        if (!put_byte(static_cast<uint8_t>(op))) return;
        // b->last keeps the opcode byte of the newest instruction; NOP and COMMENT are not
        // counted.
        b->last = b->cursor - 1;
        if (op != PAT_NOP && op != PAT_COMMENT) ++b->count;
        int32_t i = 1;
        int64_t v = 0;
        if (info.n_kind == PAT_KIND_NUMBER) {
            if (i >= n) return msg("Param N missing - %s\n", w[0]);
            if (!integer(w[i], &v)) return msg("Param N syntax %s %s\n", w[0], w[i]);
            if (!put_num(v)) return;
            ++i;
        }
        if (info.m_kind == PAT_KIND_NUMBER) {
            if (i >= n) return msg("Param M missing - %s\n", w[0]);
            if (!integer(w[i], &v)) return msg("Param M syntax %s %s %s\n", w[0], w[1], w[i]);
            if (!put_num(v)) return;
            ++i;
        }
        switch (info.opnd_kind) {
            case PAT_KIND_NONE:
                // Extra words are reported, but the instruction stays written.
                if (i < n) msg("Extra params - %s\n", w[0]);
                return;
            case PAT_KIND_NUMBER:
            case PAT_KIND_OFFSET:
                if (i >= n) return msg("Numeric param missing - %s\n", w[0]);
                if (!integer(w[i], &v)) return msg("Param J/F syntax %s ... %s\n", w[0], w[i]);
                // An offset is stored as written and is not recomputed for the loaded layout.
                put_num(v);
                return;
            case PAT_KIND_LIT:
            case PAT_KIND_SET:
            case PAT_KIND_NSET: return string_operand(info.opnd_kind, i);
            default: return bitmap_operand(i);
        }
    }

    void string_operand(int32_t kind, int32_t i)
    {
        int64_t len = 0, aux = 0;
        if (i >= n) return msg("String length param missing - %s\n", w[0]);
        if (!integer(w[i], &len) || len < 0) return msg("Param len syntax %s ... %s\n", w[0], w[i]);
        if (!put_num(len)) return;
        // mark follows the length number, so the check at the end counts the aux number (for NSET)
        // and the data bytes, the same total the length declares.
        const uint8_t *mark = b->cursor;
        ++i;
        int64_t want = len;
        if (kind == PAT_KIND_NSET) {
            if (i >= n) return msg("Aux String length param missing - %s\n", w[0]);
            if (!integer(w[i], &aux) || aux < 0)
                return msg("Param len2 syntax %s ... %s\n", w[0], w[i]);
            uint8_t tmp[9];
            // The data bytes are len minus the encoded size of aux: for len 5 with aux taking one
            // byte, 4 data bytes follow.
            want = len - adu_pat_num_write(aux, tmp);
            if (!put_num(aux)) return;
            ++i;
        }
        if (i >= n) return msg("String param missing - %s\n", w[0]);
        // The data word read from the record itself: a word the dump put
        // in single quotes keeps its blanks, and ends at the closing quote.
        const char *s = raw(i);
        const bool quoted = *s == '\'';
        if (quoted) ++s;
        while (want > 0) {
            const char c = *s;
            // A quoted word ends at its closing quote; a quote inside the data cannot appear
            // there, because the dump writes it as \x27.
            if (c == '\0' || (quoted && c == '\'') ||
                (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')))
                break;
            if (c == '\\') {
                if (s[1] == 'x') {
                    const int32_t hi = hex_digit(s[2]);
                    const int32_t lo = hi < 0 ? -1 : hex_digit(s[3]);
                    if (lo < 0) {
                        msg("Non-hex digit\n");
                        break;
                    }
                    if (!put_byte(static_cast<uint8_t>(hi * 16 + lo))) return;
                    s += 4;
                    --want;
                    continue;
                }
                // A backslash at the end of a record joins the next record; that record's first
                // character, the dump's continuation tab, is skipped.
                if (s[1] == '\n' && s[2] == '\0') {
                    if (!next_record()) {
                        msg("Continuation record not got\n");
                        break;
                    }
                    s = rec[0] ? rec + 1 : rec;
                    continue;
                }
                msg("Escape char x expected\n");
                break;
            }
            if (!put_byte(static_cast<uint8_t>(c))) return;
            ++s;
            --want;
        }
        // Data that ends early, stopped by a bad escape or the end of the word, is reported here.
        if (b->cursor - mark != len) msg("String mis-write\n");
    }

    void bitmap_operand(int32_t i)
    {
        int64_t base = 0, count = 0;
        if (i >= n) return msg("Offset param expected - %s\n", w[0]);
        // A base or count that is not a number counts as 0 without a message.
        if (!integer(w[i], &base)) base = 0;
        if (!put_num(base)) return;
        ++i;
        if (i >= n) return msg("Count param expected - %s\n", w[0]);
        if (!integer(w[i], &count)) count = 0;
        if (!put_num(count)) return;
        ++i;
        if (i >= n) return msg("Bitset param expected - %s\n", w[0]);
        const char *s = raw(i);
        if (*s == '\'') ++s;
        for (int64_t g = 0; g < count; ++g) {
            uint8_t v = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const char c = *s;
                if (c == '\0' || c == '\n' || c == '\'' || c == ' ' || c == '\\')
                    return msg("Bitset structure problem - %s\n", w[0]);
                // Bits are read lowest first, as the dump writes them. Any character other than
                // '0' or '1' is reported, and that bit stays 0.
                if (c == '1')
                    v = static_cast<uint8_t>(v | (1u << bit));
                else if (c != '0')
                    msg("Bad bit value - %s\n", w[0]);
                ++s;
            }
            if (g + 1 < count) {
                if (*s == ' ') {
                    ++s;
                } else if (s[0] == '\\' && s[1] == '\n') {
                    // The byte is stored before the continuation is followed, and the continue
                    // skips the store at the end of the loop, so the byte is not written twice.
                    if (!put_byte(v)) return;
                    if (!next_record()) return msg("Continuation record not got\n");
                    s = rec[0] ? rec + 1 : rec;
                    continue;
                } else {
                    return msg("Bitset structure problem - %s\n", w[0]);
                }
            }
            if (!put_byte(v)) return;
        }
    }
};

}  // namespace

extern "C" int32_t pat_load(PatternBuildState *b, const char *name)
{
    // The compiled program is replaced: no alternatives yet.
    uint8_t *base = reinterpret_cast<uint8_t *>(b->pattern);
    // At least the 8 bytes of the header are needed.
    if (b->capacity < 8) {
        b->failed = 1;
        return E_SI_OPEN_FAILED;
    }
    // The header is reset to 0 alternatives and a length of 4 words; words 2 and 3 (flags and
    // hint) keep their values, and code is written from byte 8.
    const uint16_t none = 0, header = 4;
    std::memcpy(base + 2, &none, 2);
    std::memcpy(base, &header, 2);
    b->pending_wild = nullptr;
    b->failed = 0;
    b->count = 0;
    b->src_start = nullptr;
    b->cursor = base + 8;
    b->limit = base + b->capacity;
    FILE *file = nullptr;
    const STATUS status = open_debug_file(name, false, &file);
    if (file == nullptr) {
        open_failed(name, status);
        // A status of 0 (name or location refused) is returned as E_SI_OPEN_FAILED.
        return status != 0 ? status : E_SI_OPEN_FAILED;
    }
    Loader loader{b, file, {}, {}, {}};
    const int32_t s = loader.run();
    fclose(file);
    if (s != 0) return s;
    // The last alternative is closed here, because no later *PATTERN line does it.
    pat_bld_finpat(b, nullptr);
    // A loaded program is checked like any program from outside.
    if (!adu_pat_code_ok(base, 2 * word_at(base, 0))) {
        TRdisplay("Loaded pattern list fails the program check\n");
        b->failed = 1;
    }
    return 0;
}
