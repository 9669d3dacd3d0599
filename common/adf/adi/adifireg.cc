// Session registration of operations and function instances: the session's
// operation list (ascending op_id, ended by null_op), the session_fis array
// (slot -id - 5), duplicate checks, removal, replacement and the listing.
#include <cstdio>
#include <cstring>
#include <string>

#include "adf.h"
#include "adires.h"
#include "adireg.h"
#include "cm.h"
#include "me.h"

#include "adityname.h"

#include "adiint.h"
#include "adisess.h"

extern "C" {
// Shared end marker of every session operation list; op_id -1 is what is_end and the list walks
// stop on, and an empty list is kept as nullptr rather than a bare pointer to this entry.
OperationEntry null_op = {nullptr, -1, 0, 0, 0, 0, 0, 0, 0, {0}, nullptr};
}

namespace {

// Unit names passed to aduErrorFcn; the listing reports its own errors under kListUnit.
constexpr char kRegUnit[] = "common/adf/adi/adifireg";
constexpr char kListUnit[] = "common/adf/adi/adifilist";

// A list or chain longer than this is taken to be broken (a cycle).
constexpr int32_t kMaxSteps = 65536;
// Names are folded only up to this many bytes, so two names equal in their first 256 bytes compare
// equal.
constexpr int32_t kMaxNameBytes = 256;

// Records the error in cb's error block with this unit and the caller's line, and yields the
// status aduErrorFcn returns.
#define REG_FAIL(cb, code) aduErrorFcn((cb), (code), kRegUnit, __LINE__, 0)

// True at a null link or at null_op, either of which ends a session operation list.
bool is_end(const OperationEntry *e) { return e == nullptr || e->op_id == -1; }

bool is_session_desc(const FunctionInstanceDescriptor *fi)
{
    // A session descriptor is one outside the built-in table whose id is negative; an operation's
    // instance chain holds its session descriptors first, so this test finding false marks where
    // they end.
    return fi != nullptr && !ad0_is_builtin_desc(fi) && fi->fi_id < 0;
}

// The lower-case form of a name, character by character (a character whose
// lower case has another byte length is kept as it is).
std::string folded(const char *name)
{
    std::string out;
    const auto *p = reinterpret_cast<const u_char *>(name);
    // strnlen keeps the scan within kMaxNameBytes even when the name has no NUL in that range.
    const u_char *end = p + strnlen(name, kMaxNameBytes);
    while (p < end) {
        int32_t n = CMbytecnt(p);
        u_char low[8] = {};
        if (n < 1 || p + n > end) {
            n = 1;  // a character cut short by the end: its byte as it is
            out.push_back(static_cast<char>(*p));
        } else if (CMtolower(p, low) == n) {
            out.append(reinterpret_cast<const char *>(low), static_cast<size_t>(n));
        } else {
            out.append(reinterpret_cast<const char *>(p), static_cast<size_t>(n));
        }
        p += n;
    }
    return out;
}

bool same_name(const char *a, const char *b)
{
    // Two null names count as the same and a null never matches a non-null one.
    if (a == nullptr || b == nullptr) return a == b;
    return folded(a) == folded(b);
}

OperationEntry *find_session_op(AdfControlBlock *cb, int32_t opid)
{
    // The step limit stops the walk after kMaxSteps entries, so a cyclic list ends the search with
    // nullptr instead of looping.
    int32_t steps = 0;
    for (OperationEntry *e = cb->session_operators; !is_end(e) && steps < kMaxSteps;
         e = e->op_next, ++steps)
        if (e->op_id == opid) return e;
    return nullptr;
}

bool in_list(AdfControlBlock *cb, const OperationEntry *op)
{
    int32_t steps = 0;
    for (OperationEntry *e = cb->session_operators; !is_end(e) && steps < kMaxSteps;
         e = e->op_next, ++steps)
        if (e == op) return true;
    return false;
}

void unlink_op(AdfControlBlock *cb, OperationEntry *op)
{
    // Walks the links themselves, so removing the head and removing an inner entry are the same
    // assignment.
    OperationEntry **link = &cb->session_operators;
    int32_t steps = 0;
    while (!is_end(*link) && steps++ < kMaxSteps) {
        if (*link == op) {
            *link = op->op_next;
            // Removing the last entry would leave the head pointing at null_op; resetting it to
            // nullptr keeps the empty-list form that adi_fi_reg tests for.
            if (cb->session_operators == &null_op) cb->session_operators = nullptr;
            return;
        }
        link = &(*link)->op_next;
    }
}

bool live_id(const AdfControlBlock *cb, int32_t id)
{
    // Ids from -5 down to lowest_session_fiid + 1 have been handed out; lowest_session_fiid is the
    // next id to give. With lowest -8, ids -5, -6 and -7 are live.
    return id < -4 && id > cb->lowest_session_fiid && cb->session_fis != nullptr;
}

// Id -5 is slot 0, -6 slot 1 and so on.
int32_t slot_of(int32_t id) { return -id - 5; }

bool integer_or_float(int16_t t) { return t == 30 || t == 31; }

// Same argument count, language and absolute argument types.
bool same_signature(const FunctionInstanceDescriptor *a, const FunctionInstanceDescriptor *b,
                    bool *differs)
{
    // A different argument count never matches, whatever the types.
    if (a->fi_numargs != b->fi_numargs) return false;
    for (int32_t k = 1; k <= a->fi_numargs; ++k) {
        const int16_t ta = adf_base_type(ad0_sess_type(a, k));
        const int16_t tb = adf_base_type(ad0_sess_type(b, k));
        // Only base types decide a match; a length difference on type 30 or 31, or a precision
        // difference on type 10, is reported through differs but does not stop the match.
        if (integer_or_float(ta) && ta == tb && ad0_sess_length(a, k) != ad0_sess_length(b, k))
            *differs = true;
        if (ta == 10 && tb == 10 && ad0_sess_prec(a, k) != ad0_sess_prec(b, k)) *differs = true;
        if (ta != tb) return false;
    }
    return true;
}

}  // namespace

int32_t ad0_sig_type_text(AdfControlBlock *cb, int16_t type, int32_t prec, int32_t length,
                          std::string *out)
{
    const int16_t t = adf_base_type(type);
    char text[96];
    if (t == 10) {
        // prec packs precision in the high byte and scale in the low byte: 1282 gives
        // decimal(5,2).
        std::snprintf(text, sizeof text, "decimal(%d,%d)", prec / 256, prec % 256);
        *out += text;
    } else if (t == 30) {
        *out += length == 4 ? "int" : length == 8 ? "bigint" : length == 2 ? "smallint" : "tinyint";
    } else if (t == 31) {
        *out += length == 8 ? "float8" : "float";
    } else {
        char name[ADI_DT_NAME_SIZE + 1] = {};
        // Any other type takes its registered name; a failing status from adi_tyname is passed on
        // and nothing is appended.
        const int32_t s = adi_tyname(cb, t, name);
        if (s != STATUS_OK && s != STATUS_INFO) return s;
        *out += name;
    }
    // A negative type id marks the nullable form.
    if (type < 0) *out += " with null";
    return STATUS_OK;
}

extern "C" {

int32_t adi_fi_reg(AdfControlBlock *cb, OperationEntry *op, FunctionInstanceDescriptor *fi,
                   FunctionInstanceDescriptor **existing, int32_t *differs)
{
    // Outputs are cleared first so that every return, error or not, leaves them defined.
    if (existing != nullptr) *existing = nullptr;
    if (differs != nullptr) *differs = 0;
    if (cb == nullptr || op == nullptr) return REG_FAIL(cb, E_ADF2002_BAD_OPID);

    // op_id -1 asks for a new session operation: its name must not match any session operation, it
    // takes the next session id, which then moves down by one, and it goes to the head of the
    // list.
    if (op->op_id == -1) {
        int32_t steps = 0;
        for (OperationEntry *e = cb->session_operators; !is_end(e) && steps < kMaxSteps;
             e = e->op_next, ++steps)
            if (same_name(e->op_name, op->op_name)) return REG_FAIL(cb, E_ADF8016_DUP_NAME);
        op->op_id = cb->next_session_opid--;
        // The first entry added to an empty list is ended by null_op, not by nullptr.
        op->op_next = cb->session_operators != nullptr ? cb->session_operators : &null_op;
        cb->session_operators = op;
        op->op_first_fi_ptr = nullptr;
        cb->registry_flags |= ADF_REGISTRY_CHANGED;
    } else if (op->op_id >= 0 && !in_list(cb, op)) {
        // The built-in operation must exist before the session copy is
        // linked: a copy of an unknown operation would shadow nothing and
        // stay in later lookups.
        const OperationEntry *builtin = ad0_builtin_op(op->op_id);
        if (builtin == nullptr) {
            if (fi != nullptr) fi->fi_id = -1;
            return REG_FAIL(cb, E_ADF2002_BAD_OPID);
        }
        const ServerControlBlock *b = Adf_globs;
        // The session copy starts its chain at the built-in operation's first instance, so session
        // instances linked before it shadow the built-in ones; an out-of-range index leaves the
        // chain empty.
        op->op_first_fi_ptr = builtin->op_first_fi >= 0 && builtin->op_first_fi < b->fi_count
                                  ? &b->fi_table[builtin->op_first_fi]
                                  : nullptr;
        OperationEntry **link = &cb->session_operators;
        int32_t steps = 0;
        // Insertion before the first entry whose id is not lower keeps the list in ascending op_id
        // order.
        while (!is_end(*link) && (*link)->op_id < op->op_id && steps++ < kMaxSteps)
            link = &(*link)->op_next;
        op->op_next = *link != nullptr ? *link : &null_op;
        *link = op;
    }
    if (fi == nullptr) return STATUS_OK;

    fi->fi_opid = op->op_id;
    int32_t steps = 0;
    bool differ = false;
    // Session instances are compared for duplicates; the first built-in descriptor reached ends
    // the scan.
    for (const FunctionInstanceDescriptor *c = op->op_first_fi_ptr;
         c != nullptr && steps < kMaxSteps; c = adi_session_fi_next(c), ++steps) {
        if (!is_session_desc(c)) {
            // Only that first built-in descriptor is checked: a matching opid and argument count
            // sets the same-count flags on the new instance.
            if (c->fi_opid == op->op_id && c->fi_numargs == fi->fi_numargs) {
                if (fi->fi_numargs > 0) fi->fi_flags |= FI_SESSION_SAME_COUNT;
                if (fi->fi_numargs > 1) fi->fi_flags |= FI_SESSION_SAME_COUNT2;
            }
            break;
        }
        if (c->fi_numargs != fi->fi_numargs) continue;
        if (!same_signature(fi, c, &differ)) continue;
        if (differs != nullptr) *differs = differ ? 1 : 0;
        if (existing != nullptr) *existing = const_cast<FunctionInstanceDescriptor *>(c);
        // A duplicate leaves fi unregistered with id -1 and hands back the instance it collides
        // with.
        fi->fi_id = -1;
        int32_t code = E_ADF8011_DUP_SIGNATURE;
        // The error code depends on the existing instance: another language first, then its 0x108
        // flag bits both set, then only 0x100 set; otherwise a plain duplicate signature.
        if (c->fi_lang != fi->fi_lang)
            code = E_ADF801A_DUP_OTHER_LANG;
        else if ((c->fi_flags & 0x108) == 0x108)
            code = E_ADF801C_DUP_DBA_PRIORITY;
        else if ((c->fi_flags & 0x108) == 0x100)
            code = E_ADF801D_DUP_DBA;
        return REG_FAIL(cb, code);
    }
    if (differs != nullptr) *differs = differ ? 1 : 0;

    // The id; the skipped ranges are values the executor gives other meanings.
    const int16_t before = cb->lowest_session_fiid;
    int16_t id = before;
    bool jumped = false;
    // Example: with nothing registered, before is -4 or above and the id becomes -5, slot 0; with
    // before at -1000 the id becomes -1046.
    if (id >= -4) {
        id = -5;
        jumped = true;
    } else if (id <= -1000 && id >= -1045) {
        id = -1046;
        jumped = true;
    } else if (id <= -2000 && id >= -2008) {
        id = -2009;
        jumped = true;
    }
    // The id space is exhausted; fi is left unregistered.
    if (id == INT16_MIN) {
        fi->fi_id = -1;
        return REG_FAIL(cb, E_ADF2011_NO_FIID);
    }
    const int32_t slot = slot_of(id);
    // Grow before anything is linked, so that a failed allocation changes
    // nothing.
    if (slot % ADI_SESSION_FIS_STEP == 0 || jumped || cb->session_fis == nullptr) {
        // slot_of(before) is the number of slots filled so far: before -7 means slots 0 and 1.
        const int32_t used = before >= -4 ? 0 : slot_of(before);
        const size_t count = static_cast<size_t>(slot) + ADI_SESSION_FIS_STEP;
        STATUS status = OK;
        auto **grown = static_cast<FunctionInstanceDescriptor **>(
            QXMEreqmem(0, count * sizeof(FunctionInstanceDescriptor *), 1, &status));
        if (grown == nullptr) {
            fi->fi_id = -1;
            return REG_FAIL(cb, E_ADF2042_NO_MEMORY);
        }
        if (cb->session_fis != nullptr) {
            if (used > 0)
                std::memcpy(grown, cb->session_fis,
                            static_cast<size_t>(used) * sizeof(FunctionInstanceDescriptor *));
            MEfree(cb->session_fis);
        }
        cb->session_fis = grown;
    }
    fi->fi_id = id;
    // The next registration takes the id below this one.
    cb->lowest_session_fiid = static_cast<int16_t>(id - 1);
    // The new instance is pushed on the front of the operation's chain, ahead of earlier session
    // instances and the built-in ones.
    ad0_sess_set_next(fi, op->op_first_fi_ptr);
    op->op_first_fi_ptr = fi;
    cb->registry_flags |= ADF_REGISTRY_CHANGED;
    cb->session_fis[slot] = fi;
    // The registration result is whatever the executor's create call returns, after all links are
    // already made.
    return adeexec_udf_crfn(cb, op, fi);
}

int32_t adi_fi_dereg(AdfControlBlock *cb, FunctionInstanceDescriptor *fi)
{
    if (cb == nullptr || fi == nullptr) return STATUS_OK;
    // A live id whose slot is still filled is removed; any other descriptor goes to the
    // replacement path below.
    if (live_id(cb, fi->fi_id) && cb->session_fis[slot_of(fi->fi_id)] != nullptr) {
        // The slot is emptied before the chain search, so it stays empty even when the descriptor
        // is not found in any chain.
        cb->session_fis[slot_of(fi->fi_id)] = nullptr;
        OperationEntry *op = find_session_op(cb, fi->fi_opid);
        if (op == nullptr || !is_session_desc(op->op_first_fi_ptr)) return STATUS_OK;
        FunctionInstanceDescriptor *prev = nullptr;
        const FunctionInstanceDescriptor *c = op->op_first_fi_ptr;
        int32_t steps = 0;
        // Searches only the session part of the chain and remembers the predecessor for unlinking.
        while (is_session_desc(c) && c != fi && steps++ < kMaxSteps) {
            prev = const_cast<FunctionInstanceDescriptor *>(c);
            c = adi_session_fi_next(c);
        }
        if (c != fi) return STATUS_OK;
        (void)adeexec_udf_drfn(cb, op, fi);
        const FunctionInstanceDescriptor *next = adi_session_fi_next(fi);
        if (prev == nullptr)
            op->op_first_fi_ptr = next;
        else
            ad0_sess_set_next(prev, next);
        // When no session instance is left, the operation leaves the session list; if it held the
        // most recently given operation id, that id is returned for reuse.
        if (!is_session_desc(op->op_first_fi_ptr)) {
            unlink_op(cb, op);
            if (op->op_id == cb->next_session_opid + 1) ++cb->next_session_opid;
        }
        cb->registry_flags |= ADF_REGISTRY_CHANGED;
        return STATUS_OK;
    }
    // An unregistered descriptor with a known operation replaces the session instance with the
    // same language and signature: it takes over the old id, slot and chain position.
    if (fi->fi_id == -1 && fi->fi_opid != -1) {
        OperationEntry *op = find_session_op(cb, fi->fi_opid);
        if (op == nullptr) return STATUS_OK;
        FunctionInstanceDescriptor *prev = nullptr;
        const FunctionInstanceDescriptor *c = op->op_first_fi_ptr;
        int32_t steps = 0;
        bool differ = false;
        while (is_session_desc(c) && steps++ < kMaxSteps) {
            if (c->fi_lang == fi->fi_lang && same_signature(fi, c, &differ)) break;
            prev = const_cast<FunctionInstanceDescriptor *>(c);
            c = adi_session_fi_next(c);
        }
        if (!is_session_desc(c)) return STATUS_OK;
        auto *old = const_cast<FunctionInstanceDescriptor *>(c);
        // The match must still own its slot, or the replacement is refused.
        if (!live_id(cb, old->fi_id) || cb->session_fis[slot_of(old->fi_id)] != old)
            return REG_FAIL(cb, E_ADF2010_BAD_FIID);
        (void)adeexec_udf_drfn(cb, op, old);
        fi->fi_id = old->fi_id;
        cb->session_fis[slot_of(old->fi_id)] = fi;
        // Links fi to the old instance's successor before splicing fi in place of the old one.
        ad0_sess_set_next(fi, adi_session_fi_next(old));
        if (prev == nullptr)
            op->op_first_fi_ptr = fi;
        else
            ad0_sess_set_next(prev, fi);
        cb->registry_flags |= ADF_REGISTRY_CHANGED;
        // The replacement's result is the executor's create status for the new instance.
        return adeexec_udf_crfn(cb, op, fi);
    }
    return STATUS_OK;
}

int32_t adi_fi_dereg_lang(AdfControlBlock *cb, int32_t language)
{
    // A lowest id of -5 or above means no session instance was ever given an id.
    if (cb == nullptr || cb->lowest_session_fiid >= -5 || cb->session_fis == nullptr)
        return STATUS_OK;
    // Last filled slot: with lowest -8, slots 0 to 2.
    const int32_t last = -cb->lowest_session_fiid - 6;
    for (int32_t slot = 0; slot <= last; ++slot) {
        FunctionInstanceDescriptor *fi = cb->session_fis[slot];
        // Emptied slots are skipped, so removing an instance earlier in the scan causes no second
        // removal.
        if (fi != nullptr && fi->fi_lang == language) (void)adi_fi_dereg(cb, fi);
    }
    return STATUS_OK;
}

int32_t adi_fi_list(AdfControlBlock *cb, const char *name, ADI_TEXT_SINK sink, void *state)
{
    // An empty session list answers STATUS_INFO before the sink is checked.
    if (cb == nullptr || is_end(cb->session_operators)) return STATUS_INFO;
    if (sink == nullptr) return aduErrorFcn(cb, E_ADF9998_INTERNAL_ERROR, kListUnit, __LINE__, 0);
    auto put = [&](const std::string &s) {
        return sink(state, s.data(), static_cast<int32_t>(s.size()));
    };
    int32_t op_steps = 0;
    for (OperationEntry *op = cb->session_operators; !is_end(op) && op_steps < kMaxSteps;
         op = op->op_next, ++op_steps) {
        // With a name, only operations matching it without regard to case are listed; with
        // nullptr, all are.
        if (name != nullptr && !same_name(name, op->op_name)) continue;
        const char *op_name = op->op_name != nullptr ? op->op_name : "";
        // An operation with no session instances is listed as its name alone.
        if (!is_session_desc(op->op_first_fi_ptr)) {
            // A non-zero sink result stops the listing and is returned.
            if (int32_t s = put(std::string(op_name) + "\n")) return s;
            continue;
        }
        int32_t steps = 0;
        for (const FunctionInstanceDescriptor *fi = op->op_first_fi_ptr;
             is_session_desc(fi) && steps < kMaxSteps; fi = adi_session_fi_next(fi), ++steps) {
            std::string line;
            // Each line reads result type, then =name(arg types), then language and any DBA or
            // PRIORITY flags, for example int=f(int,float8)language X.
            if (int32_t s = ad0_sig_type_text(cb, ad0_sess_type(fi, 0), ad0_sess_prec(fi, 0),
                                              ad0_sess_length(fi, 0), &line))
                return s;
            line += "=";
            line += op_name;
            line += "(";
            for (int32_t k = 1; k <= fi->fi_numargs; ++k) {
                if (k > 1) line += ",";
                if (int32_t s = ad0_sig_type_text(cb, ad0_sess_type(fi, k), ad0_sess_prec(fi, k),
                                                  ad0_sess_length(fi, k), &line))
                    return s;
            }
            line += ")language ";
            const char *language = adeexec_udf_language_name(fi->fi_lang);
            if (language == nullptr)
                return aduErrorFcn(cb, E_ADF9998_INTERNAL_ERROR, kListUnit, __LINE__, 2, 0,
                                   "adeexec_udf_language_name");
            line += language;
            if (fi->fi_flags & FI_SESSION_DBA)
                line += (fi->fi_flags & FI_SESSION_PRIORITY) ? " DBA PRIORITY" : " DBA DEFAULT";
            else if (fi->fi_flags & FI_SESSION_PRIORITY)
                line += " PRIORITY";
            line += "\n";
            if (int32_t s = put(line)) return s;
        }
    }
    return STATUS_OK;
}

}  // extern "C"
