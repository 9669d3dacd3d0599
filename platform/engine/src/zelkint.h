// Private seams between the load-handle units of the engine library:
// input streams (zelkstream.cc), read callbacks (zelkreadcb.cc) and
// connections (zelknet.cc), used by the load handle (zelkhandle.cc).
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "load/rowspool.h"
#include "zelkload.h"

namespace zelk {

// Opens an input. textmode: the bytes as they are, never decompressed.
// member: for a zip archive, the member to read (NULL: the first file
// member). On failure NULL and *err says why.
ZelkStream *stream_open(const char *name, const char *member, bool textmode, std::string *err);
void stream_close(ZelkStream *s);
// The stream's error after a failed read ("" when none).
const std::string &stream_error(const ZelkStream *s);
// True when the stream reads a zip archive.
bool stream_is_archive(const ZelkStream *s);
// The name of the member being read ("" for a plain or gzip file).
const std::string &stream_member(const ZelkStream *s);

// Moves a zip archive's stream on to its next file member (skipping what
// is left of the current one): true when there is one, false at the end
// of the archive, or with *err when it cannot be read further.
bool stream_next_member(ZelkStream *s, std::string *err);

// True when the input must be checked for UTF-8 record by record (a
// checking read callback without a substitute).
bool readcb_rejects_invalid(const ZelkReadCb *cb);
// The substitute of invalid UTF-8 of a checking read callback that has
// one, else NULL.
const std::string *readcb_substitute(const ZelkReadCb *cb);
// True when the callback's input comes from a get-buffer routine (a
// character-set conversion, which gives UTF-8).
bool readcb_converts(const ZelkReadCb *cb);
// Drops what the callback holds of the previous input.
void readcb_reset(ZelkReadCb *cb);

// Connection state the load handle asks about.
bool connection_is_datastream(const ZelkConnection *c);
// Records an error on the connection (the first one is kept).
void connection_set_error(ZelkConnection *c, const std::string &text);
// Index of the published endpoint the connection was accepted for, or -1.
int32_t connection_endpoint(const ZelkConnection *c);

// Length of the valid UTF-8 sequence at p (at most n bytes available):
// > 0 a whole valid character; 0 an invalid maximal subpart whose length
// is in *bad; -1 a valid but incomplete start that needs more bytes.
int utf8_step(const unsigned char *p, size_t n, size_t *bad);

// ---- the --log file (zelklog.cc) ----

// Identity of a file: device and inode.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool valid = false;
};

// What the --log file must not be, and how it is opened.
struct LogTargets {
    std::string database;          // the database file ("" when unknown)
    char *const *files = nullptr;  // the load's input files
    uint64_t file_count = 0;
    bool append = false;  // a stream's log: the existing file, appended to
    FileId expected;      // with append: the file the parent created
};

// Opens the --log file for writing: a descriptor (created with mode 0600,
// emptied unless appending), or -1 with *err. Refused: a symbolic link, a
// file that is not regular, another user's file, the database file, a file
// in the database's directory, one of the input files; compared by device
// and inode. *opened gets the file's identity.
int open_log_file(const std::string &name, const LogTargets &t, FileId *opened, std::string *err);

// ---- cluster and datastream loads (zelkcluster.cc, zelkdatastream.cc) ----

// Records an error of the load (zelkload_get_errstrs shows it).
void handle_error(ZelkLoad *h, std::string text);

// True once the load's rejected rows reached its error limit: the load
// stopped reading (zelkload_next then gives an error result).
bool stopped_at_error_limit(ZelkLoad *h);

// Per-handle state of the cluster unit and of the datastream unit; the
// handle owns it (zelkload_free releases it with the *_free routine).
struct ClusterState;
struct DatastreamState;
ClusterState *&cluster_state(ZelkLoad *h);
DatastreamState *&datastream_state(ZelkLoad *h);
void cluster_state_free(ClusterState *s);
void datastream_state_free(DatastreamState *s);

// A column of the target table as the session describes it.
struct TableColumn {
    std::string name, type;
    bool notnull = false;
    std::string declared_default;  // the DEFAULT clause as the schema keeps it ("": none)
};

// Datastream child: opens the spool of the connection's stream, where the
// stream's converted rows go; *columns gets the target's columns (read by
// the process that prepared the streams). On failure NULL and *err says
// why.
zload::SpoolWriter *datastream_open_spool(ZelkLoad *h, std::string *table,
                                          const std::vector<TableColumn> **columns,
                                          std::string *err);
// Closes the spool once the load is finished (its rows written, `rows` of
// them) and marks the stream finished. With finished false the spool is
// closed and left unmarked: the merge then fails the copy. A stream left
// unmarked takes back the rejected rows' lines it left (its caller shows
// them with its error).
bool datastream_close_spool(ZelkLoad *h, bool finished, uint64_t rows, std::string *err);
// Datastream child: when the last failure of the stream's spool was a
// full temporary directory, the message that says so; else "".
std::string datastream_spool_full(ZelkLoad *h);
// Datastream child: the database file and the --log file the parent
// checked and created, for opening the shared log.
void datastream_log_targets(ZelkLoad *h, LogTargets *t);
// Datastream child, at the end of a load that went through without an
// error: leaves the lines of its rejected rows (`rejected` of them, the
// first ones in `lines`) for the command, which shows them when the copy
// is not kept. False with *err when they cannot be left.
bool datastream_leave_rejects(ZelkLoad *h, uint64_t rejected, const std::vector<std::string> &lines,
                              std::string *err);
// The command: the lines the streams left, in stream order, the row the
// copy's merge refused after those of its stream (the first
// kDefaultKeptRejectLines, then a line that counts the others).
void datastream_rejects(ZelkLoad *h, std::vector<std::string> *lines);

}  // namespace zelk
