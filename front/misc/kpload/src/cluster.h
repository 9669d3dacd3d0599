// The cluster and datastream load drivers.
#pragma once

#include "kpload.h"

#include <cstddef>
#include <cstdint>

// The cluster load routine: the engine reads the input files itself from
// the escaped load query; the rows stay in the session's transaction for
// the command's commit or rollback.
void kpload_cluster(LoaderContext *ctx);

// One datastream of a datastream load.
struct DatastreamInfo {
    char host[513];
    char port[128];
    char user[128];
    char password[128];
    int32_t pipe_fd;  // read end of the child's pipe (-1: none)
    int32_t pid;      // the child's process id (0: none)
};

// What a datastream child reports to the parent: 20 bytes in native byte
// order, no header.
struct DatastreamRecord {
    uint64_t rows_loaded;
    uint64_t rows_rejected;
    int32_t failure;
};
constexpr size_t KPLOAD_DATASTREAM_RECORD_SIZE = 20;

// Packs and unpacks the pipe record (exactly 20 bytes).
void kpload_pack_record(const DatastreamRecord &record, unsigned char *bytes);
DatastreamRecord kpload_unpack_record(const unsigned char *bytes);

// The files of stream k of j streams over f files: indexes from f*k/j up
// to but not including f*(k+1)/j.
void kpload_stream_slice(uint64_t files, uint64_t k, uint64_t streams, uint64_t *first,
                         uint64_t *end);

// The datastream load (instead of the single-node insert): prepares the
// copy, forks one child per stream, runs the external copy and collects the
// children's counts into the load handle.  1 when the commit decision may
// follow; 0 for the failure path (every child has been reaped then).
int kpload_datastreams(LoaderContext *ctx);
