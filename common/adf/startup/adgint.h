// Start-up internals shared with augmentation.  C++ only; nothing here is
// exported.
#ifndef ADGINT_H_INCLUDED
#define ADGINT_H_INCLUDED

#include <cstddef>
#include <cstdint>

#include "adf.h"

// Section sizes of the start-up block, computed once by adg_srv_size.
struct AdgSizes {
    size_t fixed;     // the ServerControlBlock record
    size_t hft;       // the HostFunctionTable
    size_t op;        // the operation table
    size_t dt;        // the datatype table copy
    size_t index;     // the type index
    size_t tree;      // the name tree (the built-in node estimate)
    size_t coercion;  // one coercion area (a second, unused one follows)
    size_t total;
};

// The start-up sizes, or null while adg_srv_size has never run.
const AdgSizes *adg_startup_sizes();

// Position of an instance kind in the table's group order, -1 for none.
int ad0_kind_group(uint8_t kind);

// Rebuilds the type index, the name tree (tree_bytes) and the coercion
// table (coercion_bytes) of b over its datatype rows and the COERCION group
// of its instance table (fi_table, fi_group_start).  0, or 9 with the reason
// in *error for an instance naming the any type (0x29999), an unknown
// result (0x28017) or argument (0x28018) type; 9 also for a full tree or
// coercion table (*error unchanged).
extern "C" int32_t ad0_dt_rebuild(ServerControlBlock *b, size_t tree_bytes, size_t coercion_bytes,
                                  int32_t *error);

#endif
