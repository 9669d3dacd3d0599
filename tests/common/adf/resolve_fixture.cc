// The test registry: a facility started once over the built-in tables.
#include "resolve_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "adgstartup.h"
#include "adirtab.h"
#include "bt.h"

namespace resolve_test {

namespace {

// The started facility; lives as long as the program.
struct Registry {
    std::vector<unsigned char> memory;
    ServerControlBlock *block = nullptr;
};

Registry &registry()
{
    // The block is built once, on first use. A failed start-up throws out of this initializer, so
    // a later call tries again.
    static Registry *r = [] {
        auto *reg = new Registry;
        const int32_t size = adg_srv_size();
        // The 16 spare bytes let std::align move the start to a 16-byte boundary (up to 15 bytes
        // forward) and still fit the whole size.
        reg->memory.resize(static_cast<size_t>(size) + 16);
        void *p = reg->memory.data();
        size_t space = reg->memory.size();
        p = std::align(16, static_cast<size_t>(size), p, space);
        if (adg_startup(p, size, nullptr, 0) != STATUS_OK)
            throw std::runtime_error("start-up failed");
        reg->block = static_cast<ServerControlBlock *>(p);
        return reg;
    }();
    return *r;
}

}  // namespace

ServerControlBlock *registry_block()
{
    ServerControlBlock *b = registry().block;
    // Each call makes the shared block current in Adf_globs. make_session and add_operation read
    // that global, so this must run first, as SetUp does.
    Adf_globs = b;
    return b;
}

AdfControlBlock make_session(int32_t query_language)
{
    AdfControlBlock cb{};
    cb.server_block = Adf_globs;
    cb.query_language = query_language;
    // -4 means no session instance yet. The first add_instance then takes id -5, which maps to
    // session_fis index 0.
    cb.lowest_session_fiid = -4;
    cb.next_session_opid = -6;
    return cb;
}

const FunctionInstanceDescriptor *instance(int32_t fiid)
{
    const ServerControlBlock *b = registry_block();
    // fi_lookup_size counts bytes, so dividing by the row size gives the number of rows. Ids
    // outside those rows give null.
    const int32_t rows = b->fi_lookup_size / static_cast<int32_t>(sizeof(FunctionInstanceLookup));
    if (fiid < 0 || fiid >= rows) return nullptr;
    return b->fi_lookup[fiid].fl_desc;
}

FunctionInstanceDescriptor descriptor(int16_t fi_id, int16_t opid, uint32_t flags,
                                      std::vector<int16_t> args, int16_t result, uint8_t kind)
{
    FunctionInstanceDescriptor d{};
    d.fi_id = fi_id;
    d.fi_cmplmnt = -1;
    d.fi_flags = flags;
    d.fi_type = kind;
    d.fi_opid = opid;
    d.fi_lenspec.fid_rltype = ADI_FIXED;
    d.fi_lenspec.fid_rlength = 8;
    d.fi_npreinst = ADE_NPI_SET_SKIP;
    d.fi_numargs = static_cast<int16_t>(args.size());
    d.fi_dtresult = result;
    // Arguments past ADI_MAX_ARGS_STORED still count in fi_numargs but are not stored.
    for (size_t i = 0; i < args.size() && i < ADI_MAX_ARGS_STORED; ++i) d.fi_dtarg[i] = args[i];
    return d;
}

OperationEntry *SessionRegistry::add_operation(int16_t opid, const char *name, uint8_t type,
                                               int32_t flags)
{
    auto op = std::make_unique<OperationEntry>();
    op->op_name = name;
    op->op_id = opid;
    op->op_use = ADI_PREFIX;
    op->op_type = type;
    op->op_qlangs = 3;
    op->op_systems = 1;
    op->op_flags = flags;
    op->op_first_fi_ptr = nullptr;
    // A non-negative id takes the chain head of the built-in entry of that id. The scan stops at
    // the table's -1 sentinel. So session instances added later lead into the built-in ones.
    if (opid >= 0) {
        const ServerControlBlock *b = Adf_globs;
        for (const OperationEntry *e = b->op_table; e->op_id != -1; ++e)
            if (e->op_id == opid) {
                if (e->op_first_fi >= 0) op->op_first_fi_ptr = &b->fi_table[e->op_first_fi];
                break;
            }
    }
    // The raw pointer stays valid after the move and later sorts, because each entry lives in its
    // own heap block.
    OperationEntry *made = op.get();
    ops_.push_back(std::move(op));
    relink();
    return made;
}

FunctionInstanceDescriptor *SessionRegistry::add_instance(OperationEntry *op,
                                                          FunctionInstanceDescriptor d)
{
    storage_.push_back(std::make_unique<unsigned char[]>(512));
    unsigned char *mem = storage_.back().get();
    // Clamps the counter so ids run -5, -6, … even after a reset to -4.
    if (cb_.lowest_session_fiid >= -4) cb_.lowest_session_fiid = -5;
    d.fi_id = cb_.lowest_session_fiid--;
    d.fi_opid = op->op_id;
    d.fi_lang = 1;
    std::memcpy(mem, &d, sizeof d);
    auto *fi = reinterpret_cast<FunctionInstanceDescriptor *>(mem);
    const FunctionInstanceDescriptor *next = op->op_first_fi_ptr;
    // The link to the old chain head is written into the raw buffer at the facility's offset. Each
    // new instance becomes the head, so the last one added is visited first.
    std::memcpy(mem + adi_session_fi_link_offset(fi), &next, sizeof next);
    op->op_first_fi_ptr = fi;
    fis_.push_back(fi);
    // push_back may move fis_, so the session pointer is refreshed every time.
    cb_.session_fis = fis_.data();
    return fi;
}

void SessionRegistry::relink()
{
    std::sort(ops_.begin(), ops_.end(),
              [](const auto &x, const auto &y) { return x->op_id < y->op_id; });
    // end_ ends the sorted list with id -1; an empty list leaves session_operators null.
    end_.op_id = -1;
    for (size_t i = 0; i < ops_.size(); ++i)
        ops_[i]->op_next = i + 1 < ops_.size() ? ops_[i + 1].get() : &end_;
    cb_.session_operators = ops_.empty() ? nullptr : ops_.front().get();
}

void RegistryTest::SetUp()
{
    // The block in effect before the test is saved here, because registry_block overwrites it.
    // TearDown restores it.
    saved_ = Adf_globs;
    block_ = registry_block();
    sql_ = make_session(ADF_SQL);
    quel_ = make_session(ADF_QUEL);
}

void RegistryTest::TearDown() { Adf_globs = saved_; }

}  // namespace resolve_test
