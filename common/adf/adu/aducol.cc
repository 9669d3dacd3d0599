// Byte collation: loading a table from a collation file, walking a string
// one weight at a time, and comparing two strings by their weights.
//
// A loaded table is checked once, so that the walk can trust it: every
// entry index is below the count, no chain of entries that read no byte
// loops, byte 0x00 has an ordinary weight and no entry waits for byte 0x00
// (the pattern matchers walk NUL-terminated copies without a bound).

#include <cstring>
#include <vector>

#include "adf.h"
#include "aducol.h"
#include "cm.h"
#include "me.h"
#include "st.h"

// These tie the in-memory layout to the file, since aducolinit copies file blocks straight into
// the table: 256 two-byte weights, then count, magic and 6-byte entries.
static_assert(sizeof(ByteCollationEntry) == 6, "ByteCollationEntry is 6 bytes");
static_assert(offsetof(ByteCollationTable, bct_count) == 512, "bct_count at 512");
static_assert(offsetof(ByteCollationTable, bct_magic) == 514, "bct_magic at 514");
static_assert(offsetof(ByteCollationTable, bct_entries) == 516, "entries at 516");

namespace {

using Table = ByteCollationTable;

// A weight with BYTE_WEIGHT_ENTRY set names an entry by its low 15 bits rather than being a
// weight.
bool is_entry(int32_t w) { return (w & BYTE_WEIGHT_ENTRY) != 0; }
int32_t entry_index(int32_t w) { return w & 0x7FFF; }
// Weights are stored signed but used unsigned, so comparisons with the flag values work on
// 0..65535.
int32_t weight_of(int16_t w) { return static_cast<uint16_t>(w); }

// Checks the invariants the walk relies on.
bool table_is_sound(const Table *t)
{
    const int32_t count = t->bct_count;
    auto index_ok = [count](int32_t w) { return !is_entry(w) || entry_index(w) < count; };
    for (int32_t b = 0; b < 256; ++b)
        if (!index_ok(weight_of(t->bct_weights[b]))) return false;
    if (weight_of(t->bct_weights[0]) >= BYTE_WEIGHT_IGNORABLE) return false;
    for (int32_t i = 0; i < count; ++i) {
        const ByteCollationEntry &e = t->bct_entries[i];
        if (!index_ok(weight_of(e.bce_weight)) || !index_ok(weight_of(e.bce_other))) return false;
        // A single-weight entry matches one following byte, which must not be 0x00.
        if (!(e.bce_flags & BCE_TWO_WEIGHTS) && e.bce_byte == 0x00) return false;
    }
    // Entries that read no byte: a two-weight entry leads on to both of its
    // weights, any other entry to its else-weight.  Such edges must not
    // form a cycle (iterative depth-first search, three colours).
    std::vector<uint8_t> colour(static_cast<size_t>(count), 0);
    std::vector<std::pair<int32_t, int32_t>> stack;
    for (int32_t start = 0; start < count; ++start) {
        if (colour[start] != 0) continue;
        stack.push_back({start, 0});
        colour[start] = 1;
        while (!stack.empty()) {
            auto &[node, edge] = stack.back();
            const ByteCollationEntry &e = t->bct_entries[node];
            int32_t next = -1;
            if (e.bce_flags & BCE_TWO_WEIGHTS) {
                if (edge == 0) next = weight_of(e.bce_weight);
                if (edge == 1) next = weight_of(e.bce_other);
            } else if (edge == 0) {
                next = weight_of(e.bce_other);
            }
            // A two-weight entry has edges 0 and 1, any other only edge 0; once they are taken the
            // entry is finished.
            if (edge > 1 || (edge == 1 && !(e.bce_flags & BCE_TWO_WEIGHTS))) {
                colour[node] = 2;
                stack.pop_back();
                continue;
            }
            ++edge;
            // A plain weight ends a chain.
            if (next < 0 || !is_entry(next)) continue;
            const int32_t k = entry_index(next);
            if (colour[k] == 1) return false;
            if (colour[k] == 0) {
                colour[k] = 1;
                stack.push_back({k, 0});
            }
        }
    }
    return true;
}

// A weight the fast run may compare directly.
inline bool ordinary(int32_t w, int32_t mode, int32_t blank)
{
    // Under mode & 2 the blank weight is skipped by the comparison, so it may not be compared
    // directly.
    return w < BYTE_WEIGHT_IGNORABLE && !((mode & 2) && w == blank);
}

// The end of the run, from p and q on, of byte pairs with equal ordinary
// weights (not the blank weight under c rules).
template <bool CRules>
const unsigned char *plain_run(const int16_t *weights, const unsigned char *p,
                               const unsigned char *q, const unsigned char *stop, int32_t blank)
{
    // Eight equal bytes have equal weights: only their kind is looked at.
    while (stop - p >= 8) {
        uint64_t x, y;
        std::memcpy(&x, p, 8);
        std::memcpy(&y, q, 8);
        // Different bytes may still weigh the same; the byte loop below settles those.
        if (x != y) break;
        bool special = false;
        for (int k = 0; k < 8; ++k) {
            const int16_t w = weights[p[k]];
            special |= static_cast<uint16_t>(w) >= BYTE_WEIGHT_IGNORABLE;
            if (CRules) special |= w == blank;
        }
        if (special) break;
        p += 8;
        q += 8;
    }
    // Equal ordinary weights extend the run; the first pair that differs or needs the full step
    // ends it, and q moves in step with p.
    while (p < stop) {
        const int16_t wa = weights[*p];
        if (wa != weights[*q]) break;
        if (static_cast<uint16_t>(wa) >= BYTE_WEIGHT_IGNORABLE) break;
        if (CRules && wa == blank) break;
        ++p;
        ++q;
    }
    return p;
}

}  // namespace

extern "C" int32_t aducolinit(const char *name, ADU_COL_ALLOC alloc, ByteCollationTable **table,
                              void *file)
{
    char buffer[65];
    *table = nullptr;
    // A null or blank name loads nothing and returns 0 with table left null.
    if (name == nullptr) return 0;
    size_t n = 0;
    while (n < 64 && name[n] != '\0') ++n;
    std::memcpy(buffer, name, n);
    buffer[n] = '\0';
    reinterpret_cast<ST_TRIM_FUNC>(ST_fvp[ST_SLOT_TRIM])(buffer);
    if (buffer[0] == '\0') return 0;

    CM_COL_FILE *f = static_cast<CM_COL_FILE *>(file);
    // A failed open, a wrong magic or a negative count returns 1; a failed first read leaves magic
    // and count at 0.
    if (CMopen_col(buffer, f, 0) != OK) return 1;
    alignas(8) unsigned char first[BYTE_COLLATION_BLOCK];
    int16_t magic = 0, count = 0;
    if (CMread_col(first, f) == OK) {
        std::memcpy(&count, first + 512, 2);
        std::memcpy(&magic, first + 514, 2);
    }
    if (magic != static_cast<int16_t>(BYTE_COLLATION_MAGIC) || count < 0) {
        CMclose_col(f, 0);
        return 1;
    }
    // The table is a whole number of blocks derived from the entry count; the first block comes
    // from the read above, every later one is read from the file.
    const size_t size =
        (6u * static_cast<size_t>(count) + 1545u) / BYTE_COLLATION_BLOCK * BYTE_COLLATION_BLOCK;
    int32_t status = 0;
    unsigned char *memory = static_cast<unsigned char *>(alloc(0, size, 0, &status));
    // A failed allocation returns its status, or E_ME_NO_MEMORY when the allocator set none.
    if (memory == nullptr || status != 0) {
        CMclose_col(f, 0);
        return status != 0 ? status : E_ME_NO_MEMORY;
    }
    std::memcpy(memory, first, BYTE_COLLATION_BLOCK);
    for (size_t at = BYTE_COLLATION_BLOCK; at < size; at += BYTE_COLLATION_BLOCK) {
        status = CMread_col(memory + at, f);
        if (status != OK) {
            CMclose_col(f, 0);
            return status;
        }
    }
    CMclose_col(f, 0);
    Table *t = reinterpret_cast<Table *>(memory);
    // An unsound table returns 1 with table still null, so the walk only sees checked tables.
    if (!table_is_sound(t)) return 1;
    *table = t;
    return 0;
}

extern "C" void adu_bcc_start(ByteCollationCursor *c, const ByteCollationTable *table,
                              const unsigned char *start, const unsigned char *end)
{
    c->bcc_table = table;
    // -1 means no second weight waiting and none pending.
    c->bcc_second = -1;
    c->bcc_pending = -1;
    c->bcc_next = start;
    c->bcc_start = start;
    c->bcc_end = end;
}

extern "C" void adu_bcc_advance(ByteCollationCursor *c)
{
    // A waiting second weight becomes pending and the cursor stays on the same bytes; otherwise it
    // moves to where the last weight's bytes ended.
    c->bcc_pending = c->bcc_second;
    if (c->bcc_second == -1)
        c->bcc_start = c->bcc_next;
    else
        c->bcc_second = -1;
}

extern "C" int32_t adu_bcc_weight(ByteCollationCursor *c)
{
    const Table *t = c->bcc_table;
    const unsigned char *end = c->bcc_end;
    const unsigned char *p;
    int32_t w;
    bool read = true;
    // A pending weight is used without reading a byte; reading then resumes at bcc_next.
    if (c->bcc_pending != -1) {
        w = weight_of(c->bcc_pending);
        p = c->bcc_next;
        read = false;
    } else {
        p = c->bcc_start;
    }
    for (;;) {
        if (read) {
            // With a null end there is no bound; the checks on byte 0x00 in table_is_sound keep an
            // entry from reading past a NUL.
            if (end != nullptr && p >= end) return -1;
            w = weight_of(t->bct_weights[*p]);
            ++p;
            c->bcc_next = p;
        }
        read = true;
        // Entries resolve until a plain weight; table_is_sound ensures chains that read no byte
        // end. A two-weight entry yields its first weight and leaves the other in bcc_second; a
        // matching byte is consumed, but BCE_NO_ADVANCE leaves bcc_next before it.
        while (is_entry(w)) {
            const ByteCollationEntry &e = t->bct_entries[entry_index(w)];
            if (e.bce_flags & BCE_TWO_WEIGHTS) {
                w = weight_of(e.bce_weight);
                c->bcc_second = e.bce_other;
            } else if ((end == nullptr || p < end) && *p == e.bce_byte) {
                w = weight_of(e.bce_weight);
                ++p;
                if (!(e.bce_flags & BCE_NO_ADVANCE)) c->bcc_next = p;
            } else {
                w = weight_of(e.bce_other);
            }
        }
        // Ignorable weights are skipped by reading on.
        if (w != BYTE_WEIGHT_IGNORABLE) return w;
    }
}

extern "C" int32_t adultrans(ByteCollationCursor *cursor)
{
    const int32_t w = adu_bcc_weight(cursor);
    // The end of the text reads as weight 0.
    return w < 0 ? 0 : w;
}

extern "C" int32_t adulccmp(ByteCollationCursor *cursor, const unsigned char *string)
{
    ByteCollationCursor local;
    adu_bcc_start(&local, cursor->bcc_table, string, nullptr);
    const int32_t a = adultrans(cursor);
    const int32_t b = adultrans(&local);
    // The difference of the cursor's next weight and the first weight of the NUL-terminated
    // string; neither cursor is advanced.
    return a - b;
}

extern "C" int32_t adugcmp(const ByteCollationTable *table, int32_t mode,
                           const unsigned char *first, const unsigned char *first_end,
                           const unsigned char *second, const unsigned char *second_end)
{
    if (first == second && first_end == second_end) return 0;
    static const unsigned char blank_text[] = " ";
    ByteCollationCursor blank_cursor;
    adu_bcc_start(&blank_cursor, table, blank_text, blank_text + 1);
    // The blank weight is the first weight of a single space under this table.
    const int32_t blank = adu_bcc_weight(&blank_cursor);

    ByteCollationCursor a, b;
    adu_bcc_start(&a, table, first, first_end);
    adu_bcc_start(&b, table, second, second_end);
    ByteCollationCursor *rest;
    int32_t sign;
    const int16_t *weights = table->bct_weights;
    for (;;) {
        // The fast run works on raw bytes from bcc_start, so it is taken only when neither cursor
        // holds a pending second weight.
        if (a.bcc_pending == -1 && b.bcc_pending == -1) {
            // Runs of bytes with ordinary weights compare by one lookup
            // each; anything else takes the full step below.
            const unsigned char *p = a.bcc_start, *q = b.bcc_start;
            const ptrdiff_t na = first_end - p, nb = second_end - q;
            const unsigned char *stop = p + (na < nb ? na : nb);
            if (mode & 2)
                p = plain_run<true>(weights, p, q, stop, blank);
            else
                p = plain_run<false>(weights, p, q, stop, blank);
            q = b.bcc_start + (p - a.bcc_start);
            if (p < stop) {
                const int32_t wa = weight_of(weights[*p]), wb = weight_of(weights[*q]);
                // Two different ordinary weights at the same offset decide at once; otherwise both
                // cursors restart at the end of the run.
                if (wa != wb && ordinary(wa, mode, blank) && ordinary(wb, mode, blank))
                    return wa - wb;
            }
            a.bcc_start = a.bcc_next = p;
            b.bcc_start = b.bcc_next = q;
        }
        const int32_t wa = adu_bcc_weight(&a);
        // Under mode & 2 blanks are skipped on each side on its own, so "a b" and "ab" compare
        // equal.
        if (wa >= 0 && (mode & 2) && wa == blank) {
            adu_bcc_advance(&a);
            continue;
        }
        const int32_t wb = adu_bcc_weight(&b);
        if (wb >= 0 && (mode & 2) && wb == blank) {
            adu_bcc_advance(&b);
            continue;
        }
        if (wa < 0 && wb < 0) return 0;
        // When one side ends first the rest of the other decides: sign is 1 when first has more,
        // -1 when second has.
        if (wa < 0 || wb < 0) {
            // The string that is left has the sign of its side.
            rest = wa < 0 ? &b : &a;
            sign = wa < 0 ? -1 : 1;
            break;
        }
        if (wa != wb) return wa - wb;
        adu_bcc_advance(&a);
        adu_bcc_advance(&b);
    }
    for (;;) {
        const int32_t w = adu_bcc_weight(rest);
        if (w < 0) return 0;
        // Under mode & 1 or mode & 2 trailing blanks are skipped, so a rest of blanks alone
        // compares equal.
        if ((mode & 3) && w == blank) {
            adu_bcc_advance(rest);
            continue;
        }
        // Under mode & 1 the rest is measured against the blank: with mode 1, "ab" against "ab"
        // plus a byte weighing below the blank returns 1. With neither flag the longer string is
        // greater.
        if (mode & 1) return w < blank ? -sign : sign;
        return sign;
    }
}
