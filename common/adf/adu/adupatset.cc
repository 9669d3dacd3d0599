// Sets, groups and quantifiers of the pattern compilers: the sorted set
// list and its member compare routines, the bitmap writer, group open /
// next alternative / close with their offset patching, the quantifier fold
// and counted-loop wrapper, the decimal count reader and the named classes.
//
// Offsets written before their target is known start as one-byte
// placeholders and grow in place.  A grown number moves the code after it
// and the cursor with it; an offset whose target is the cursor keeps its
// value across such a move, so patches run from the innermost outwards.

#include <cstddef>
#include <cstring>

#include "adgstartup.h"
#include "aducol.h"
#include "adupatbld.h"
#include "me.h"
#include "tr.h"

namespace {

// Unit name passed to aduErrorFcn for errors raised here.
constexpr char kUnit[] = "common/adf/adu/adupatset";

uint8_t *base_of(PatternBuildState *b) { return reinterpret_cast<uint8_t *>(b->pattern); }

// Reports code with this unit and line. Only E_ADF1027_PAT_TOO_LONG also marks the build failed.
int32_t fail(PatternBuildState *b, int32_t code, int32_t line)
{
    if (code == E_ADF1027_PAT_TOO_LONG) b->failed = 1;
    return aduErrorFcn(b->cb, code, kUnit, line, 0);
}

// The number of bytes adu_pat_num_write takes for v, found by writing it into scratch space of
// nine bytes.
int32_t num_size(int64_t v)
{
    uint8_t tmp[9];
    return adu_pat_num_write(v, tmp);
}

// A lead byte of 252 or less is the value itself and takes one byte. Larger lead bytes are decoded
// by adu_pat_num_read, bounded by end. p is left just after the number.
int32_t read_num(uint8_t **p, const uint8_t *end)
{
    if (**p <= 252) return *(*p)++;
    const uint8_t *q = *p;
    int32_t v = 0;
    adu_pat_num_read(&q, end, &v);
    *p = const_cast<uint8_t *>(q);
    return v;
}

// Points the offset number at q to the cursor.  The offset keeps its
// value when the number grows, as the cursor moves with the code.
void offset_to_cursor(PatternBuildState *b, uint8_t *q)
{
    // The offset counts from the byte after its number. For example, a one-byte number at q whose
    // cursor is ten bytes past q is rewritten to 9.
    uint8_t *after = q;
    const int32_t old = read_num(&after, b->cursor);
    const int64_t d = b->cursor - after;
    pat_update_num(&q, static_cast<int32_t>(d - old), &b->cursor);
}

void trace_text(const char *text) { TRdisplay("%s", text); }

// Families whose members count repetitions.
bool repeats(int32_t family)
{
    // The families of counted instructions: any character, the four set kinds and the counted
    // loop.
    return family == ad_pat_opcodes[PAT_ANY_1].family ||
           family == ad_pat_opcodes[PAT_SET_1].family ||
           family == ad_pat_opcodes[PAT_BSET_1].family ||
           family == ad_pat_opcodes[PAT_NSET_1].family ||
           family == ad_pat_opcodes[PAT_NBSET_1].family ||
           family == ad_pat_opcodes[PAT_FOR_N_M].family;
}

// The opcode can stand for n mandatory and m optional repetitions.
bool holds(int32_t op, int64_t n, int64_t m)
{
    // A family member whose count kind is not numeric stands for one fixed count, its count_class.
    // Such a member holds n only when n equals that count, and it holds no optional repetitions
    // unless its M is numeric. For example, PAT_ANY_1 holds n = 1, m = 0 but not n = 2.
    const PatternOpcodeInfo &info = ad_pat_opcodes[op];
    if (!repeats(info.family)) return false;
    if (info.n_kind != PAT_KIND_NUMBER && n != info.count_class) return false;
    if (info.m_kind != PAT_KIND_NUMBER && m != 0) return false;
    return true;
}

}  // namespace

extern "C" {

// Compares two members byte by byte. The sign gives the order, and the magnitude is 1 only when
// the members are neighbours that may join into a range. Same-length members differing only in
// their last byte are neighbours, so 'a' against 'b' gives -1 while 'a' against 'c' gives -2. Any
// other difference, including a difference in length, is doubled, so 'a' against 'ab' gives -2.
int32_t cmp_simple(const void *, const uint8_t *a, int32_t a_len, const uint8_t *b, int32_t b_len)
{
    const int32_t n = a_len < b_len ? a_len : b_len;
    for (int32_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        const int32_t d = static_cast<int32_t>(a[i]) - static_cast<int32_t>(b[i]);
        // Members are next to each other only when they differ in their
        // last byte: C4 80 and C5 80 are 64 characters apart.
        return a_len == b_len && i == n - 1 ? d : 2 * d;
    }
    return 2 * (a_len - b_len);
}

// Orders members by the difference of the values adultrans gives for cursors over each member in
// the collation table. A difference of 1 therefore makes two members neighbours.
int32_t cmp_collating(const void *ctx, const uint8_t *a, int32_t a_len, const uint8_t *b,
                      int32_t b_len)
{
    const auto *table = static_cast<const ByteCollationTable *>(ctx);
    ByteCollationCursor ca, cb;
    adu_bcc_start(&ca, table, a, a + a_len);
    adu_bcc_start(&cb, table, b, b + b_len);
    return adultrans(&ca) - adultrans(&cb);
}

// The same rule as cmp_simple over 16-bit units. An odd trailing byte of either member is ignored.
int32_t cmp_unicode(const void *, const uint8_t *a, int32_t a_len, const uint8_t *b, int32_t b_len)
{
    const int32_t na = a_len / 2, nb = b_len / 2, n = na < nb ? na : nb;
    for (int32_t i = 0; i < n; ++i) {
        uint16_t x, y;
        std::memcpy(&x, a + 2 * i, 2);
        std::memcpy(&y, b + 2 * i, 2);
        if (x == y) continue;
        const int32_t d = static_cast<int32_t>(x) - static_cast<int32_t>(y);
        return na == nb && i == n - 1 ? d : 2 * d;
    }
    return 2 * (na - nb);
}

// A leading word from 1 through 511 is skipped on each side before comparing. Every difference is
// doubled, so no two members are ever neighbours, and sets of this kind merge only members that
// overlap.
int32_t cmp_unicodeCE(const void *, const uint8_t *a, int32_t a_len, const uint8_t *b,
                      int32_t b_len)
{
    // skip_count skips that leading word only when at least two bytes are present.
    auto skip_count = [](const uint8_t *&p, int32_t &len) {
        if (len >= 2) {
            uint16_t w;
            std::memcpy(&w, p, 2);
            if (w >= 1 && w <= 511) {
                p += 2;
                len -= 2;
            }
        }
    };
    skip_count(a, a_len);
    skip_count(b, b_len);
    const int32_t na = a_len / 2, nb = b_len / 2, n = na < nb ? na : nb;
    for (int32_t i = 0; i < n; ++i) {
        uint16_t x, y;
        std::memcpy(&x, a + 2 * i, 2);
        std::memcpy(&y, b + 2 * i, 2);
        if (x != y) return 2 * (static_cast<int32_t>(x) - static_cast<int32_t>(y));
    }
    return 2 * (na - nb);
}

}  // extern "C"

namespace {

// One set item: a single entry, where lo equals hi, or a range whose low end, marker entry of
// length -1 and high end are three consecutive entries. next is the index of the entry after the
// item.
struct Item {
    uint32_t lo, hi, next;
    bool range;
};

// An item is a range only when the next entry is the marker and a high end follows it within the
// list.
Item item_at(const PatSetList *l, uint32_t i)
{
    if (i + 2 < l->count && l->entries[i + 1].len == -1) return {i, i + 2, i + 3, true};
    return {i, i, i + 1, false};
}

// Opens n entries at i, growing the list when it is full.
bool open_at(PatSetList **lp, uint32_t i, uint32_t n)
{
    // Growth adds at least PAT_SET_GROW entries. A list still at the frame size lives in the
    // caller's frame and is not freed. The entries from i on then move up by n, leaving n slots at
    // i for the caller to fill.
    PatSetList *l = *lp;
    if (l->count + n > l->capacity) {
        uint32_t cap = l->capacity + PAT_SET_GROW;
        if (cap < l->count + n) cap = l->count + n;
        STATUS status = OK;
        auto *grown = static_cast<PatSetList *>(
            QXMEreqmem(0, offsetof(PatSetList, entries) + cap * sizeof(PatSetEntry), 0, &status));
        if (grown == nullptr) return false;
        std::memcpy(static_cast<void *>(grown), l,
                    offsetof(PatSetList, entries) + l->count * sizeof(PatSetEntry));
        grown->capacity = cap;
        // Frame lists have the frame size; grown lists are always larger.
        if (l->capacity != PAT_SET_FRAME_ENTRIES) MEfree(l);
        *lp = l = grown;
    }
    // Every pointer into the old list is stale after growth, so callers reload *lp.
    std::memmove(&l->entries[i + n], &l->entries[i], (l->count - i) * sizeof(PatSetEntry));
    l->count += n;
    return true;
}

// Removes n entries at i by moving the tail down. The caller keeps i + n within count.
void close_at(PatSetList *l, uint32_t i, uint32_t n)
{
    std::memmove(&l->entries[i], &l->entries[i + n], (l->count - i - n) * sizeof(PatSetEntry));
    l->count -= n;
}

// len fits int16_t because pat_set_add clamps members to PAT_SET_MEMBER_MAX.
void put(PatSetEntry &e, const uint8_t *m, int32_t len)
{
    e.len = static_cast<int16_t>(len);
    std::memcpy(e.bytes, m, static_cast<size_t>(len));
}

int32_t cmp_entries(PatSetCmp cmp, const void *ctx, const PatSetEntry &a, const PatSetEntry &b)
{
    return cmp(ctx, a.bytes, a.len, b.bytes, b.len);
}

// Inserts a member into the sorted items from excl_start on and merges it with neighbours. When
// the member is more than one below an item, it goes in before the item. One below extends the low
// end. Inside the item changes nothing. One above extends the high end. Further above moves on to
// the next item. For example, with cmp_simple, [a, c] plus b first makes [a, marker, b, c]; since
// c is one above b, the two ranges join as [a, marker, c]. last_index records the item touched,
// for a following range end. The result is 1 only on a failed allocation.
int32_t add_single(PatSetList **lp, const uint8_t *m, int32_t len, PatSetCmp cmp, const void *ctx)
{
    uint32_t i = (*lp)->excl_start;
    while (i < (*lp)->count) {
        PatSetList *l = *lp;
        const Item it = item_at(l, i);
        const int32_t c = cmp(ctx, m, len, l->entries[it.lo].bytes, l->entries[it.lo].len);
        if (c < -1) {
            if (!open_at(lp, i, 1)) return 1;
            put((*lp)->entries[i], m, len);
            (*lp)->last_index = i;
            return 0;
        }
        // One below a single entry turns it into a range: two new slots at i push the old entry to
        // i + 2 as the high end.
        if (c == -1) {
            if (!it.range) {
                if (!open_at(lp, i, 2)) return 1;
                (*lp)->entries[i + 1].len = -1;
            }
            put((*lp)->entries[i], m, len);
            (*lp)->last_index = i;
            return 0;
        }
        const int32_t ch =
            it.range ? cmp(ctx, m, len, l->entries[it.hi].bytes, l->entries[it.hi].len) : c;
        if (ch <= 0) {
            l->last_index = i;
            return 0;
        }
        // The extension may now touch the next item, and when it does, the two join.
        if (ch == 1) {
            uint32_t hi = it.hi;
            if (!it.range) {
                if (!open_at(lp, i + 1, 2)) return 1;
                (*lp)->entries[i + 1].len = -1;
                hi = i + 2;
            }
            l = *lp;
            put(l->entries[hi], m, len);
            if (hi + 1 < l->count) {
                const Item nx = item_at(l, hi + 1);
                if (cmp_entries(cmp, ctx, l->entries[nx.lo], l->entries[hi]) == 1) {
                    l->entries[hi] = l->entries[nx.hi];
                    close_at(l, hi + 1, nx.next - (hi + 1));
                }
            }
            l->last_index = i;
            return 0;
        }
        i = it.next;
    }
    // Past every item, so the member goes at the end.
    const uint32_t at = (*lp)->count;
    if (!open_at(lp, at, 1)) return 1;
    put((*lp)->entries[at], m, len);
    (*lp)->last_index = at;
    return 0;
}

// Turns the item at last_index into a range ending at the member, swallowing each following item
// whose low end lies inside it or one beyond. For example, [a, d, f] with range end e after a: d
// lies inside, f is one beyond e, so the high end becomes f and the list becomes [a, marker, f].
// The result is 1 when last_index is outside the live items or the member sorts below the item's
// low end.
int32_t add_range_end(PatSetList **lp, const uint8_t *m, int32_t len, PatSetCmp cmp,
                      const void *ctx)
{
    PatSetList *l = *lp;
    const uint32_t i = l->last_index;
    if (i < l->excl_start || i >= l->count) return 1;
    const Item it = item_at(l, i);
    if (cmp(ctx, m, len, l->entries[it.lo].bytes, l->entries[it.lo].len) < 0) return 1;
    // The new high end: the member, or the high end of the last item it
    // reaches into.
    PatSetEntry hi;
    put(hi, m, len);
    if (cmp_entries(cmp, ctx, l->entries[it.hi], hi) > 0)
        put(hi, l->entries[it.hi].bytes, l->entries[it.hi].len);
    uint32_t j = it.next;
    while (j < l->count) {
        const Item nx = item_at(l, j);
        if (cmp_entries(cmp, ctx, l->entries[nx.lo], hi) > 1) break;
        if (cmp_entries(cmp, ctx, l->entries[nx.hi], hi) > 0)
            put(hi, l->entries[nx.hi].bytes, l->entries[nx.hi].len);
        j = nx.next;
    }
    // The low end stays at i; the entries after it up to j give way to
    // the marker and the high end.
    const bool single = cmp_entries(cmp, ctx, hi, l->entries[i]) == 0;
    const uint32_t keep = single ? 1 : 3;
    // Entries between i and j are closed up, or slots are opened, so that exactly keep entries
    // remain for the item.
    if (j - i > keep) {
        close_at(l, i + keep, j - i - keep);
    } else if (j - i < keep) {
        if (!open_at(lp, j, keep - (j - i))) return 1;
        l = *lp;
    }
    if (!single) {
        l->entries[i + 1].len = -1;
        put(l->entries[i + 2], hi.bytes, hi.len);
    }
    l->last_index = i;
    return 0;
}

}  // namespace

extern "C" {

// Clamps the member's length into 0 through PAT_SET_MEMBER_MAX. range_end closes a range begun by
// the previous add; otherwise the member is added as a single item. The list may be reallocated
// through *list. The result is 0 on success and 1 on failure.
int32_t pat_set_add(PatSetList **list, const uint8_t *member, int32_t length, int32_t range_end,
                    PatSetCmp cmp, const void *ctx)
{
    if (length > PAT_SET_MEMBER_MAX) length = PAT_SET_MEMBER_MAX;
    if (length < 0) length = 0;
    return range_end ? add_range_end(list, member, length, cmp, ctx)
                     : add_single(list, member, length, cmp, ctx);
}

// Emits a bitmap set that matches one character. The instruction holds the first bit number, the
// byte count and the bitmap bytes from the first through the last nonzero byte between lowest and
// highest. For example, with lowest 0, highest 127 and only bytes 6 and 7 nonzero, it writes start
// 48, count 2 and those two bytes. An empty range that is negated becomes any one character. The
// unnamed parameter is not used.
int32_t pat_op_bitset(PatternBuildState *b, int32_t negated, int32_t lowest, int32_t highest,
                      int32_t, const uint8_t *bitmap)
{
    if (highest < lowest) {
        if (negated) return pat_op_any_one(b);
        lowest = 0;
    }
    int32_t first = lowest / 8, last = highest / 8;
    while (last >= first && bitmap[last] == 0) --last;
    while (first <= last && bitmap[first] == 0) ++first;
    const int32_t bytes = last - first + 1 > 0 ? last - first + 1 : 0;
    // The 19 bytes cover the opcode and two numbers of up to nine bytes each.
    int32_t s = chk_space(b, bytes + 19);
    if (s) return s;
    b->pending_wild = nullptr;
    b->last = b->cursor;
    *b->cursor++ = static_cast<uint8_t>(negated ? PAT_NBSET_1 : PAT_BSET_1);
    b->cursor += adu_pat_num_write(8 * first, b->cursor);
    b->cursor += adu_pat_num_write(bytes, b->cursor);
    if (bytes) std::memcpy(b->cursor, bitmap + first, static_cast<size_t>(bytes));
    b->cursor += bytes;
    ++b->count;
    return 0;
}

// Opens a group. It records the offset of a new counted loop, once, that a later pat_rep_pop
// closes. g[0] is the loop's offset, g[1] the offset of its CASE count, and g[2] the offset of its
// latest LABEL. Zero in g[1] means the group has no alternatives yet. The loop starts with one
// mandatory pass, no optional ones and a one-byte body offset of 0, which is patched on close.
int32_t pat_rep_push(PatternBuildState *b)
{
    if (b->depth >= PAT_MAX_GROUPS) return fail(b, E_ADF101F_PAT_SYNTAX, __LINE__);
    int32_t s = chk_space(b, 3);
    if (s) return s;
    int32_t *g = b->groups[b->depth++];
    g[0] = static_cast<int32_t>(b->cursor - base_of(b));
    g[1] = 0;
    g[2] = 0;
    b->pending_wild = nullptr;
    b->last = b->cursor;
    *b->cursor++ = PAT_FOR_N_M;
    *b->cursor++ = 1;
    *b->cursor++ = 0;
    *b->cursor++ = 0;
    ++b->count;
    return 0;
}

// Starts a new alternative in the innermost group. The first call inserts CASE 0 and LABEL 0 right
// after the loop's three numbers, moving the body up by four bytes. Each call points the latest
// label at the cursor and counts one more alternative in CASE. It then emits a JUMP to be patched
// and a new LABEL. Each label therefore points, for now, at the JUMP that ends its alternative.
int32_t pat_set_case(PatternBuildState *b)
{
    if (b->depth == 0) return fail(b, E_ADF101F_PAT_SYNTAX, __LINE__);
    int32_t *g = b->groups[b->depth - 1];
    uint8_t *base = base_of(b);
    int32_t s = chk_space(b, g[1] == 0 ? 8 : 4);
    if (s) return s;
    if (g[1] == 0) {
        uint8_t *q = base + g[0] + 1;
        read_num(&q, b->cursor);
        read_num(&q, b->cursor);
        read_num(&q, b->cursor);
        std::memmove(q + 4, q, static_cast<size_t>(b->cursor - q));
        q[0] = PAT_CASE;
        q[1] = 0;
        q[2] = PAT_LABEL;
        q[3] = 0;
        b->cursor += 4;
        b->count += 2;
        g[1] = static_cast<int32_t>(q + 1 - base);
        g[2] = static_cast<int32_t>(q + 2 - base);
    }
    offset_to_cursor(b, base + g[2] + 1);
    uint8_t *count = base + g[1];
    pat_update_num(&count, 1, &b->cursor);
    if ((s = pat_op_1(b, PAT_JUMP, 0))) return s;
    g[2] = static_cast<int32_t>(b->cursor - base);
    return pat_op_1(b, PAT_LABEL, 0);
}

// Closes the innermost group. With k alternatives there are k + 1 labels and k jumps. The last
// label is pointed at the group's end. Then, from label k back to label 1, each label's JUMP is
// pointed at the cursor and the label is moved past its JUMP, so that it points at the next
// alternative's label. Working from the last label back keeps every earlier JUMP at two bytes
// while the walk steps over them. Last, the loop's body offset is pointed at the cursor and a NEXT
// is emitted back to the body. b->last then names the loop, so a following quantifier repeats the
// whole group.
int32_t pat_rep_pop(PatternBuildState *b)
{
    if (b->depth == 0) return fail(b, E_ADF101F_PAT_SYNTAX, __LINE__);
    const int32_t *g = b->groups[--b->depth];
    uint8_t *base = base_of(b);
    int32_t s;
    if (g[1] != 0) {
        uint8_t *q = base + g[1];
        const int32_t k = read_num(&q, b->cursor);
        // Each JUMP and each LABEL may grow by 4 bytes; so may the FOR.
        if ((s = chk_space(b, 8 * k + 12))) return s;
        offset_to_cursor(b, base + g[2] + 1);
        q = base + g[1];
        read_num(&q, b->cursor);
        uint8_t *label1 = q;
        for (int32_t j = k; j >= 1; --j) {
            uint8_t *label = label1;
            for (int32_t i = 1; i < j; ++i) {
                uint8_t *p = label + 1;
                const int32_t d = read_num(&p, b->cursor);
                label = p + d + 2;  // over the JUMP, still two bytes
            }
            uint8_t *p = label + 1;
            const int32_t d = read_num(&p, b->cursor);
            uint8_t *jump = p + d;
            offset_to_cursor(b, jump + 1);
            uint8_t *after = jump + 1;
            read_num(&after, b->cursor);
            uint8_t *num = label + 1;
            pat_update_num(&num, static_cast<int32_t>(after - jump), &b->cursor);
        }
    }
    uint8_t *q = base + g[0] + 1;
    read_num(&q, b->cursor);
    read_num(&q, b->cursor);
    offset_to_cursor(b, q);
    uint8_t *for_end = q;
    read_num(&for_end, b->cursor);
    // The NEXT's offset counts from its own end, which depends on the size of the offset. The code
    // first assumes a three-byte number, four bytes in all, and otherwise takes six bytes in all.
    int64_t d = for_end - (b->cursor + 4);
    if (num_size(d) != 3) d = for_end - (b->cursor + 6);
    if ((s = pat_op_1(b, PAT_NEXT, static_cast<int32_t>(d)))) return s;
    b->last = base + g[0];
    b->pending_wild = nullptr;
    return 0;
}

}  // extern "C"

namespace {

// Rewrites the opcode, N and M of the instruction at p (the operand moves
// with the numbers' sizes).
int32_t rewrite_head(PatternBuildState *b, uint8_t *p, int32_t op, int32_t n, int32_t m)
{
    // Works for any pair of opcodes: it reads the old head's numbers by the old opcode's kinds and
    // writes the new head by the new opcode's kinds, so a head can gain or lose N and M. The
    // operand moves by the size difference, and the cursor with it. Space is checked only when the
    // head grows.
    const PatternOpcodeInfo &old = ad_pat_opcodes[*p];
    uint8_t *q = p + 1;
    if (old.n_kind == PAT_KIND_NUMBER) read_num(&q, b->cursor);
    if (old.m_kind == PAT_KIND_NUMBER) read_num(&q, b->cursor);
    const int32_t old_size = static_cast<int32_t>(q - p);
    // An opcode and two numbers of at most nine bytes each fit in 19 bytes.
    uint8_t head[19];
    int32_t k = 0;
    head[k++] = static_cast<uint8_t>(op);
    if (ad_pat_opcodes[op].n_kind == PAT_KIND_NUMBER) k += adu_pat_num_write(n, head + k);
    if (ad_pat_opcodes[op].m_kind == PAT_KIND_NUMBER) k += adu_pat_num_write(m, head + k);
    const int32_t delta = k - old_size;
    if (delta > 0) {
        int32_t s = chk_space(b, delta);
        if (s) return s;
    }
    std::memmove(p + k, q, static_cast<size_t>(b->cursor - q));
    std::memcpy(p, head, static_cast<size_t>(k));
    b->cursor += delta;
    return 0;
}

// Opcodes that steer groups and loops rather than match data. A quantifier cannot apply to them.
bool controls(int32_t op)
{
    return op == PAT_NOP || op == PAT_CASE || op == PAT_LABEL || op == PAT_JUMP || op == PAT_NEXT ||
           op == PAT_NEXT_W || op == PAT_COMMENT || op == PAT_FINAL;
}

}  // namespace

extern "C" {

// Applies a quantifier to the latest instruction, adding extra_min mandatory and extra_max
// optional repetitions. A counted instruction becomes the family member that encodes the new
// counts when one exists. open_ended selects a member whose name ends in _W. An open-ended
// quantifier on a counted loop turns its NEXT into NEXT_W. Anything else is wrapped in a counted
// loop. The result is 0 on success; otherwise it is an error status.
int32_t pat_apply_repeat(PatternBuildState *b, int32_t extra_min, int32_t extra_max,
                         int32_t open_ended)
{
    uint8_t *p = b->last;
    // Nothing that can be repeated: no instruction yet, or a control step
    // of a group or loop.
    if (p < base_of(b) || p >= b->cursor || controls(*p))
        return fail(b, E_ADF1023_PAT_NO_ITEM, __LINE__);
    const int32_t op = *p;
    const PatternOpcodeInfo &info = ad_pat_opcodes[op];
    bool w = open_ended != 0;
    const int32_t debug = ADU_pat_debug;
    if (debug & 0x2) {
        trace_text("Applying range OP\n");
        trace_op(p, 0);
    }
    if (w && op == PAT_FOR_N_M) {
        uint8_t *c = p;
        uint8_t *target = nullptr;
        adu_pat_decode(&c, nullptr, nullptr, nullptr, nullptr, &target);
        *target = PAT_NEXT_W;
        w = false;
    }
    int32_t n = info.count_class, m = 0;
    {
        uint8_t *q = p + 1;
        if (info.n_kind == PAT_KIND_NUMBER) n = read_num(&q, b->cursor);
        if (info.m_kind == PAT_KIND_NUMBER) m = read_num(&q, b->cursor);
    }
    if (!w) w = info.tail_kind == PAT_TAIL_OPEN;
    // A count of 0 with extra_min -1 stays 0 rather than going negative.
    const int64_t new_n = (n == 0 && extra_min == -1) ? 0 : static_cast<int64_t>(n) + extra_min;
    const int64_t new_m = static_cast<int64_t>(m) + extra_max;
    int32_t nop = PAT_BUGCHK;
    // Counts outside the int32_t range leave PAT_BUGCHK, which falls through to the loop wrapper.
    if (new_n >= 0 && new_n <= INT32_MAX && new_m >= 0 && new_m <= INT32_MAX)
        nop = adu_pat_family_member(info.family, static_cast<int32_t>(new_n),
                                    static_cast<int32_t>(new_m), w);
    // holds guards against a member that cannot encode these counts.
    if (nop != PAT_BUGCHK && holds(nop, new_n, new_m)) {
        int32_t s =
            rewrite_head(b, p, nop, static_cast<int32_t>(new_n), static_cast<int32_t>(new_m));
        if (s) return s;
        if (debug & 0x2) {
            trace_text("... into OP\n");
            trace_op(p, 0);
        }
        return 0;
    }
    if (debug & 0x1) trace_text("Failed to find OP\n");
    // A counted loop around the instruction.
    const int64_t minimum = static_cast<int64_t>(extra_min) + 1;
    const int64_t maximum = minimum + extra_max;
    const int32_t size = static_cast<int32_t>(b->cursor - p);
    uint8_t head[19];
    int32_t k = 0;
    head[k++] = PAT_FOR_N_M;
    k += adu_pat_num_write(minimum, head + k);
    k += adu_pat_num_write(maximum - minimum, head + k);
    k += adu_pat_num_write(size, head + k);
    // The eight extra bytes cover the NEXT emitted below.
    int32_t s = chk_space(b, k + 8);
    if (s) return s;
    std::memmove(p + k, p, static_cast<size_t>(size));
    std::memcpy(p, head, static_cast<size_t>(k));
    b->cursor += k;
    ++b->count;
    uint8_t *wrapped = p + k;
    int64_t d = wrapped - (b->cursor + 4);
    if (num_size(d) != 3) d = wrapped - (b->cursor + 6);
    if ((s = pat_op_1(b, w ? PAT_NEXT_W : PAT_NEXT, static_cast<int32_t>(d)))) return s;
    if (debug & 0x2) {
        trace_text("... into OP\n");
        trace_op(p, 0);
    }
    return 0;
}

// Folds insn, the instruction just emitted, into prev when both have the same operand kind and the
// same operand bytes. prev's count rises by one, and insn is dropped by moving the cursor back to
// it. For example, two identical one-character set instructions in a row become one member
// counting 2. When the two do not match or no member holds the new count, nothing changes. The
// result is 0 unless rewriting the head fails.
int32_t pat_set_combine(PatternBuildState *b, uint8_t *prev, uint8_t *insn)
{
    const PatternOpcodeInfo &was = ad_pat_opcodes[*prev];
    const PatternOpcodeInfo &now = ad_pat_opcodes[*insn];
    if (was.opnd_kind != now.opnd_kind) return 0;
    const int32_t debug = ADU_pat_debug;
    if (debug & 0x2) {
        trace_text("attempting OPs\n");
        trace_op(prev, 0);
        trace_op(insn, 0);
    }
    uint8_t *q = prev + 1;
    int32_t n = was.count_class, m = 0;
    if (was.n_kind == PAT_KIND_NUMBER) n = read_num(&q, insn);
    if (was.m_kind == PAT_KIND_NUMBER) m = read_num(&q, insn);
    // prev's operand must end where insn starts, and insn's operand runs to the cursor, so insn
    // must be the latest instruction.
    const int64_t was_len = insn - q, now_len = b->cursor - (insn + 1);
    if (was_len != now_len || std::memcmp(q, insn + 1, static_cast<size_t>(now_len)) != 0) return 0;
    const int64_t count = static_cast<int64_t>(n) + 1;
    int32_t op = PAT_BUGCHK;
    if (count <= INT32_MAX)
        op = adu_pat_family_member(was.family, static_cast<int32_t>(count), m,
                                   was.tail_kind == PAT_TAIL_OPEN);
    if (op == PAT_BUGCHK || !holds(op, count, m)) {
        if (debug & 0x1) trace_text("Failed to find combining OP");
        return 0;
    }
    if (debug & 0x2) trace_text("Combining OPs\n");
    b->cursor = insn;
    --b->count;
    int32_t s = rewrite_head(b, prev, op, static_cast<int32_t>(count), m);
    if (s) return s;
    b->last = prev;
    if (debug & 0x2) {
        trace_text("... into OP\n");
        trace_op(prev, 0);
    }
    return 0;
}

// Reads decimal digits into value, stopping at a non-digit, at end, or once value passes
// 214748363. The largest result, 2147483639, fits int32_t. For example, "2147483647" stops after
// nine digits at 214748364 and leaves the "7" unread.
void prs_num(const uint8_t **position, const uint8_t *end, int32_t *value)
{
    int32_t v = 0;
    const uint8_t *p = *position;
    while (p < end && *p >= '0' && *p <= '9' && v <= 214748363) v = 10 * v + (*p++ - '0');
    *position = p;
    *value = v;
}

// The same as prs_num over 16-bit code units.
void prs_num_uni(const uint16_t **position, const uint16_t *end, int32_t *value)
{
    int32_t v = 0;
    const uint16_t *p = *position;
    while (p < end && *p >= '0' && *p <= '9' && v <= 214748363) v = 10 * v + (*p++ - '0');
    *position = p;
    *value = v;
}

#define PAT_DIGITS "0123456789"
#define PAT_UPPER "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
#define PAT_LOWER "abcdefghijklmnopqrstuvwxyz"
#define PAT_GRAPH "-!\"#$%&'()*+,./" PAT_DIGITS ":;<=>?@" PAT_UPPER "[\\]^_`" PAT_LOWER "{|}~"
// Control characters 1 through 31; each class string ends at its terminator, so 0 cannot be a
// member.
#define PAT_CNTRL                                                                                  \
    "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13\x14\x15"         \
    "\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F"

// Named character classes in alphabetical order of name, each listing its members as one byte
// string.
const PatCharClass chclasses[15] = {
    {"alnum", PAT_DIGITS PAT_UPPER PAT_LOWER},
    {"alpha", PAT_UPPER PAT_LOWER},
    {"ascii", PAT_GRAPH PAT_CNTRL " \x7F"},
    {"blank", " \t"},
    {"cntrl", PAT_CNTRL "\x7F"},
    {"digit", PAT_DIGITS},
    {"graph", PAT_GRAPH},
    {"lower", PAT_LOWER},
    {"print", PAT_GRAPH " "},
    {"punct", "!\"#$'&<=>@,./:;`~"},
    {"space", " "},
    {"upper", PAT_UPPER},
    {"whitespace", " \t\n\v\f\r"},
    {"word", PAT_DIGITS PAT_UPPER PAT_LOWER "\\_"},
    {"xdigit", PAT_DIGITS "ABCDEFabcdef"},
};

// The u"" prefix makes the whole concatenated literal a char16_t string, viewed as uint16_t units.
#define PAT_U(text) reinterpret_cast<const uint16_t *>(u"" text)

// The same classes over 16-bit code units. "whitespace" also lists non-ASCII space characters.
const PatCharClassUni chclasses_uni[15] = {
    {"alnum", PAT_U(PAT_DIGITS PAT_UPPER PAT_LOWER)},
    {"alpha", PAT_U(PAT_UPPER PAT_LOWER)},
    {"ascii", PAT_U(PAT_GRAPH PAT_CNTRL " \x7F")},
    {"blank", PAT_U("\t ")},
    {"cntrl", PAT_U(PAT_CNTRL "\x7F")},
    {"digit", PAT_U(PAT_DIGITS)},
    {"graph", PAT_U(PAT_GRAPH)},
    {"lower", PAT_U(PAT_LOWER)},
    {"print", PAT_U(PAT_GRAPH " ")},
    {"punct", PAT_U("!\"#$'&<=>@,./:;`~")},
    {"space", PAT_U(" ")},
    {"upper", PAT_U(PAT_UPPER)},
    {"whitespace", PAT_U("\t\n\v\f\r \u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005"
                         "\u2006\u2007\u2008\u2009\u200A\u2028\u2029\u202F\u3000")},
    {"word", PAT_U(PAT_DIGITS PAT_UPPER PAT_LOWER "\\_")},
    {"xdigit", PAT_U(PAT_DIGITS "ABCDEFabcdef")},
};

}  // extern "C"
