// Graph dump of a search: the compiled alternatives, the current context
// and every waiting context, written as a DOT graph when a search trips
// its complexity limit.
#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "adupat.h"
#include "lo.h"
#include "nm.h"
#include "si.h"
#include "tr.h"

namespace {

// Node names: "n" or "p" and the address.
std::string addr(const void *p)
{
    // A 32-byte buffer holds "0x" and the 16 hex digits of a 64-bit address; callers put "n"
    // (context) or "p" (code listing) in front, so the same address always yields the same node
    // name.
    char t[32];
    std::snprintf(t, sizeof t, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
    return t;
}

// Reads 16-bit word i, at byte offset 2*i, with memcpy, so a word at an odd address is read
// without an aligned load; the value is in host byte order.
uint16_t word_at(const void *p, int64_t i)
{
    uint16_t w;
    std::memcpy(&w, static_cast<const uint8_t *>(p) + 2 * i, 2);
    return w;
}

// Writing through "%s" keeps a '%' inside a label from being read as a format directive.
void put(FILE *f, const std::string &s) { SIfprintf(f, "%s", s.c_str()); }

}  // namespace

// Trailing NULs are stripped first and blanks second, so "ab  \0\0" becomes "ab", while for "ab\0
// " only the blank goes and the NUL is then written as an octal escape.
extern "C" void dot_emit(FILE *file, const char *text, int32_t length)
{
    while (length > 0 && text[length - 1] == '\0') --length;
    while (length > 0 && text[length - 1] == ' ') --length;
    std::string out;
    for (int32_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // These are the characters with a meaning inside a DOT record label; each one gets a
        // backslash so it shows as text.
        if (c == ' ' || c == '"' || c == '<' || c == '>' || c == '{' || c == '|' || c == '}') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\\') {
            out += "\\\\\\\\";
        } else if (c < 0x20 || c >= 0x80) {
            char t[8];
            // Four backslashes, three digits and the NUL fill the 8-byte buffer exactly.
            std::snprintf(t, sizeof t, "\\\\\\\\%03o", c);
            out += t;
        } else {
            out += static_cast<char>(c);
        }
    }
    put(file, out);
}

// The record node is named "p" plus the address of first and gets one label row per instruction
// from first up to end; offsets are counted from the start of pattern.
extern "C" void adu_pat_disass_dot(FILE *file, const CompiledPattern *pattern, const uint8_t *first,
                                   const uint8_t *end, int32_t wide)
{
    const auto *base = reinterpret_cast<const uint8_t *>(pattern);
    put(file, "p" + addr(first) + "[shape=record,style=dotted,label=\"{");
    constexpr size_t kPiece = 40;
    for (const uint8_t *pc = first; pc && pc < end;) {
        const uint8_t *q = pc;
        const uint8_t *target = nullptr;
        // The decode runs on the copy q, so pc is left in place for the disassembler; target
        // receives the branch destination, which is used only when the text ends in a '#' address.
        const int32_t d =
            adu_pat_decode_within(&q, end, nullptr, nullptr, nullptr, nullptr, &target);
        if (d == 2) break;  // runs past the code: not shown
        // The row starts with the instruction's offset from the pattern start as four hex digits.
        SIfprintf(file, "%04x", static_cast<unsigned>(pc - base));
        // The whole text of the instruction, then in pieces of 40.
        std::string text;
        int64_t pending = 0;
        // adu_pat_disass returns 1 while the operand still has bytes left over (kept in pending);
        // each pass restarts at the front of buf, and the text is collected until it returns 0.
        for (;;) {
            char buf[256];
            char *o = buf;
            *o = '\0';
            const int32_t r = adu_pat_disass(buf, sizeof buf, &pc, &o, &pending, wide);
            text.append(buf, static_cast<size_t>(o - buf));
            if (r == 0) break;
        }
        std::string marker = "\\ ";
        // An instruction with an offset operand starts with a "#address" line; that line is
        // dropped and '@' takes the place of the escaped blank as the row marker.
        if (!text.empty() && text[0] == '#' && text.find('\n') != std::string::npos) {
            text.erase(0, text.find('\n') + 1);
            marker = "@";
        }
        bool cut_target = false;
        const size_t hash = text.rfind('#');
        // Only a '#' followed by nothing but hex digits is cut, so that a '#' inside literal data
        // is kept.
        if (hash != std::string::npos && hash + 1 < text.size() &&
            text.find_first_not_of("0123456789abcdefABCDEF", hash + 1) == std::string::npos) {
            text.erase(hash);
            cut_target = target != nullptr;
        }
        size_t at = 0;
        char side = 'l';
        // Text longer than 40 characters is split into pieces: the first ends with \l and the rest
        // with \r. For example, 95 characters give pieces 0-39 (\l) and 40-79 (\r), and the last
        // 15 follow the marker with \r.
        while (text.size() - at > kPiece) {
            std::string piece = text.substr(at, kPiece);
            if (piece.compare(0, 4, "PAT_") == 0) piece = " " + piece.substr(4);
            dot_emit(file, piece.data(), static_cast<int32_t>(piece.size()));
            SIfprintf(file, "\\%c", side);
            side = 'r';
            at += kPiece;
        }
        std::string last = text.substr(at);
        if (last.compare(0, 4, "PAT_") == 0) last.erase(0, 4);
        put(file, marker);
        dot_emit(file, last.data(), static_cast<int32_t>(last.size()));
        SIfprintf(file, "\\%c", side);
        // The removed address is shown again as a pattern-relative offset, but only when the
        // decode gave a target.
        if (cut_target) SIfprintf(file, "#%04x\\l", static_cast<unsigned>(target - base));
    }
    put(file, "}\"]\n");
}

extern "C" void adu_pat_ctx_dot(FILE *file, SEA_CTX *sea, PAT_CTX *ctx)
{
    std::string s = "n" + addr(ctx) + "[shape=record,fillcolor=beige,label=\"{PAT_CTX";
    s += " 0(p0)";
    if (ctx->flags & PAT_CTX_GREEDY) s += "|greedy";
    if (ctx->flags & PAT_CTX_PEEK) s += "+peek";
    // The four bytes from the position; bytes at or past the end of the
    // segment show as 00 and are never read.
    const uint8_t *from = ctx->pos ? ctx->pos : sea->seg_start;
    const int64_t offset = ctx->pos && sea->seg_start ? ctx->pos - sea->seg_start : 0;
    uint8_t ch[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
        if (from && sea->seg_end && from + i >= sea->seg_start && from + i < sea->seg_end)
            ch[i] = from[i];
    char t[160];
    std::snprintf(t, sizeof t, "|{ch=+%lld|ch:%02x%02x%02x%02x}|{state:%u|sp:%u}|{L:%u|O:%u}",
                  static_cast<long long>(offset), ch[0], ch[1], ch[2], ch[3], ctx->state, ctx->sp,
                  ctx->L, ctx->O);
    s += t;
    // The loop is capped at PAT_CTX_FRAMES even when sp is larger; pair 0 is the context's own N
    // and M.
    for (uint32_t i = 0; i < ctx->sp && i < PAT_CTX_FRAMES; ++i) {
        // Pair i from 1 on is repeat frame i, kept in frames[i - 1].
        const int32_t n = i == 0 ? ctx->N : ctx->frames[i - 1].N;
        const int32_t m = i == 0 ? ctx->M : ctx->frames[i - 1].M;
        std::snprintf(t, sizeof t, "|{%u|N:%d|M:%d}", i, n, m);
        s += t;
    }
    s += "}\"]";
    // The dotted edge links the context to the listing of its code, which is written next and
    // starts at ctx->pc.
    s += "n" + addr(ctx) + "->p" + addr(ctx->pc) + "[style=dotted]\n";
    put(file, s);
    // Exec kinds 3 and 4 select the wide listing, in which data shows as 4-digit hex words.
    const int32_t wide = sea->exec_kind == 3 || sea->exec_kind == 4;
    if (ctx->pc) adu_pat_disass_dot(file, sea->pattern, ctx->pc, ctx->code_end, wide);
}

extern "C" void adu_pat_dot(const char *file_name, SEA_CTX *sea, PAT_CTX *current)
{
    // QX_DOTROOT is put in front of the name with no separator: a root of "/tmp/" gives
    // "/tmp/seapatctx.dot", and a root of "/tmp" gives "/tmpseapatctx.dot".
    const char *name = file_name ? file_name : "seapatctx.dot";
    char *root = nullptr;
    NMgtAt("QX_DOTROOT", &root);
    const std::string path = std::string(root ? root : "") + name;
    LOCATION loc;
    // A path too long for a location is not cut into another name: the
    // dump is skipped.
    if (path.size() >= LO_MAX_LOC || LOfroms(LO_FILENAME, path.c_str(), &loc) != OK) {
        // For a path that cannot become a location, the message shows a null status.
        TRdisplay("Can't open debugging file (%s)\n SIopen returns %p", path.c_str(),
                  static_cast<void *>(nullptr));
        return;
    }
    // The dump replaces any earlier file, is not opened through a link, and is created readable by
    // its owner only.
    const int fd = open(loc.lo_path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    FILE *f = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (f == nullptr) {
        // If fdopen fails, the descriptor is closed here, because no FILE owns it.
        if (fd >= 0) close(fd);
        TRdisplay("Can't open debugging file (%s)\n SIopen returns %p", path.c_str(),
                  reinterpret_cast<void *>(static_cast<intptr_t>(E_SI_OPEN_FAILED)));
        return;
    }
    char prefix[LO_MAX_LOC] = "";
    LOdetail(&loc, nullptr, nullptr, prefix, nullptr, nullptr);
    char *font = nullptr;
    NMgtAt("QX_DOTFONT", &font);
    // An empty QX_DOTFONT counts the same as an unset one.
    const std::string fn = font && *font ? font : "Courier";
    const std::string s = addr(sea), c = addr(current);
    SIfprintf(f,
              "digraph seapatctx{fontname=%s;fontsize=10;ordering=out;labelloc=t;labeljust=l;"
              "label=\"%s\";\nnode[fontname=%s,fontsize=10,shape=record,style=filled];\n"
              "edge[fontname=%s,fontsize=10,style=solid];\nn%s[shape=record,label=\"{SEA_CTX}\"]"
              "\nCURRENT->n%s\n",
              fn.c_str(), prefix, fn.c_str(), fn.c_str(), s.c_str(), c.c_str());
    const int32_t wide = sea->exec_kind == 3 || sea->exec_kind == 4;
    if (const auto *base = reinterpret_cast<const uint8_t *>(sea->pattern)) {
        // Header: word 0 is the total number of words and word 1 the number of alternatives; the
        // alternatives start at word 4, each with its own length word first.
        const int32_t words = word_at(base, 0), nalts = word_at(base, 1);
        int32_t index = 4;
        for (int32_t i = 0; i < nalts && index < words; ++i) {
            const int32_t len = word_at(base, index);
            // A length under 1 or one that runs past the total ends the walk. For example, with 20
            // words, an alternative at index 4 with length 6 covers code bytes 10-19, and the next
            // starts at index 10.
            if (len < 1 || index + len > words) break;
            const uint8_t *first = base + 2 * index + 2;
            SIfprintf(f, "n%s->p%s[style=dotted,label=\"pat%d\"]\n", s.c_str(), addr(first).c_str(),
                      i);
            adu_pat_disass_dot(f, sea->pattern, first, base + 2 * (index + len), wide);
            index += len;
        }
    }
    if (current) adu_pat_ctx_dot(f, sea, current);
    // The stalled contexts are chained first, then the pending ones; only the edge from the search
    // node carries the list's label, and each later edge runs from the previous context.
    for (const PatCtxList *list : {&sea->stalled, &sea->pending}) {
        const char *label = list == &sea->stalled ? "[label=stalled]" : "[label=pending]";
        const void *from = sea;
        for (PAT_CTX *c2 = list->head; c2; c2 = c2->next) {
            SIfprintf(f, "n%s->n%s%s\n", addr(from).c_str(), addr(c2).c_str(),
                      from == sea ? label : "");
            adu_pat_ctx_dot(f, sea, c2);
            from = c2;
        }
    }
    // The closing brace ends the digraph.
    SIfprintf(f, "}\n");
    fclose(f);
}
