// Session function-instance descriptors as the function-language framework
// lays them out: the descriptor head, then n = 1 + arguments types (result
// first), n precisions, n lengths, and the link to the next instance.
#ifndef SESSION_FI_FIXTURE_H
#define SESSION_FI_FIXTURE_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "adf.h"

namespace session_test {

struct TypeSpec {
    int16_t type;
    int16_t prec = 0;
    int32_t length = 0;
};

class Descriptors {
public:
    FunctionInstanceDescriptor *make(uint8_t language, TypeSpec result, std::vector<TypeSpec> args,
                                     uint32_t flags = 0)
    {
        // Each of the n type slots (the result plus every argument) takes 2 bytes of type, 2 of
        // precision and 4 of length, so the descriptor needs 8 bytes per slot after a 40-byte
        // head; two arguments give n = 3 and 64 bytes.
        const size_t n = 1 + args.size();
        const size_t size = 40 + 8 * n;
        // Allocates in max_align_t units so the descriptor is suitably aligned, with two spare
        // units beyond the truncated quotient; the buffer stays owned by storage_, so the returned
        // pointer lives as long as this Descriptors object.
        storage_.push_back(
            std::make_unique<std::max_align_t[]>(size / sizeof(std::max_align_t) + 2));
        char *mem = reinterpret_cast<char *>(storage_.back().get());
        std::memset(mem, 0, size);
        auto *fi = reinterpret_cast<FunctionInstanceDescriptor *>(mem);
        fi->fi_id = -1;
        fi->fi_cmplmnt = -1;
        fi->fi_flags = flags;
        fi->fi_type = ADI_NORMAL;
        fi->fi_lang = language;
        fi->fi_opid = -1;
        fi->fi_lenspec.fid_rltype = ADI_FIXED;
        fi->fi_npreinst = ADE_NPI_SET_SKIP;
        // The count excludes the result, which is put in front of the arguments only on the next
        // line.
        fi->fi_numargs = static_cast<int16_t>(args.size());
        args.insert(args.begin(), result);
        char *base = mem + offsetof(FunctionInstanceDescriptor, fi_dtresult);
        // The three arrays follow one another from fi_dtresult; with n = 3, types sit at offsets
        // 0, 2 and 4, precisions at 6, 8 and 10, and lengths at 12, 16 and 20.
        for (size_t k = 0; k < n; ++k) {
            std::memcpy(base + 2 * k, &args[k].type, 2);
            std::memcpy(base + 2 * n + 2 * k, &args[k].prec, 2);
            std::memcpy(base + 4 * n + 4 * k, &args[k].length, 4);
        }
        return fi;
    }

private:
    std::vector<std::unique_ptr<std::max_align_t[]>> storage_;
};

inline OperationEntry new_operation(const char *name, int16_t id = -1)
{
    OperationEntry op{};
    op.op_name = name;
    op.op_id = id;
    op.op_use = ADI_PREFIX;
    op.op_type = ADI_NORMAL;
    op.op_qlangs = 3;
    op.op_systems = 1;
    return op;
}

}  // namespace session_test

#endif
