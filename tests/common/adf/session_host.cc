/*
 * Builds one request table, starts the facility on it once per program, and answers each request
 * or host call from a single shared Answers record. Routines write what a test set and record what
 * they were passed and how often they ran, so a test can check both directions. host_block creates
 * the block lazily, request finds entries in it, and install_host_routines fills or clears the
 * host slots. HostTest points Adf_globs at the block and resets the answers for each test, then
 * restores the charset, the slots and the global afterwards.
 */
#include "session_host.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "adgstartup.h"
#include "cm.h"

namespace session_host {

namespace {

// Shared by every routine below; SetUp assigns a fresh Answers{} before each test.
Answers g_answers;

// Writes the four bytes of v in host order to the start of the area, so the area must hold at
// least 4 bytes, as the rows using it declare.
void put_i32(DataValue *r, int32_t v) { std::memcpy(r->db_data, &v, 4); }

// Counts the call before looking at the status, so a test can see the request was made even when
// it fails; on failure the area is left untouched.
int32_t current_priv_mask(DbmsinfoRequest *, DataValue *r, void *)
{
    ++g_answers.priv_calls;
    if (g_answers.priv_status != STATUS_OK) return g_answers.priv_status;
    put_i32(r, g_answers.current_priv);
    return STATUS_OK;
}

int32_t max_priv_mask(DbmsinfoRequest *, DataValue *r, void *)
{
    put_i32(r, g_answers.max_priv);
    return STATUS_OK;
}

// Blank-fills the whole area, then puts the one-character setting first.
int32_t table_statistics(DbmsinfoRequest *, DataValue *r, void *)
{
    std::memset(r->db_data, ' ', static_cast<size_t>(r->db_length));
    static_cast<char *>(r->db_data)[0] = g_answers.table_statistics;
    return STATUS_OK;
}

// Blank-fills the area and copies at most db_length bytes, so "alice" in a 32-byte area is 5
// letters and 27 blanks, and a longer string is cut.
int32_t padded(const std::string &s, DataValue *r)
{
    std::memset(r->db_data, ' ', static_cast<size_t>(r->db_length));
    std::memcpy(r->db_data, s.data(),
                std::min<size_t>(s.size(), static_cast<size_t>(r->db_length)));
    return STATUS_OK;
}

int32_t session_user(DbmsinfoRequest *, DataValue *r, void *)
{
    return padded(g_answers.session_user, r);
}

int32_t dba(DbmsinfoRequest *, DataValue *r, void *) { return padded(g_answers.dba, r); }

// Fills whatever area it is given, as a host trusting db_length would.
int32_t big_answer(DbmsinfoRequest *, DataValue *r, void *)
{
    // Records the length it was handed, so the test can check what the caller passed instead of
    // the 40000 the row declares.
    g_answers.big_seen_length = r->db_length;
    // Writes a 2-byte count of db_length − 2 and then that many 'x' bytes; a 10-byte area gets
    // count 8 and eight x's.
    const uint16_t n = static_cast<uint16_t>(r->db_length - 2);
    std::memcpy(r->db_data, &n, 2);
    std::memset(static_cast<char *>(r->db_data) + 2, 'x', n);
    return STATUS_OK;
}

int32_t bintim(DbmsinfoRequest *, DataValue *r, void *)
{
    std::memcpy(r->db_data, &kBintim, 8);
    return STATUS_OK;
}

// Returns an error without writing, so a test can check that the caller keeps the old result.
int32_t failing(DbmsinfoRequest *, DataValue *, void *) { return STATUS_ERROR; }

int32_t sixty_four(DbmsinfoRequest *, DataValue *r, void *)
{
    put_i32(r, 64);
    return STATUS_OK;
}

// name1 is a counted string, a 2-byte length followed by its text, which is recorded. The result
// is written (2-byte count plus the text of written) only when answer_status is 0; otherwise it is
// left as it was.
int32_t restab(void *name1, void *, void *result)
{
    ++g_answers.calls;
    uint16_t n;
    std::memcpy(&n, name1, 2);
    g_answers.seen_text.assign(static_cast<const char *>(name1) + 2, n);
    if (g_answers.answer_status == 0) {
        const uint16_t w = static_cast<uint16_t>(g_answers.written.size());
        std::memcpy(result, &w, 2);
        std::memcpy(static_cast<char *>(result) + 2, g_answers.written.data(), w);
    }
    return g_answers.answer_status;
}

// Records the flag, then lets restab record the name and write the result. restab's status is
// discarded, and answer_status is returned directly.
int32_t rescred(void *name, void *, int32_t flag, void *result)
{
    g_answers.seen_flag = flag;
    // A host that fails half-way may leave part of the secret behind.
    restab(name, nullptr, result);
    return g_answers.answer_status;
}

// Records the ids behind both pointers and the kind, and writes the answer even when the status it
// returns is a failure.
int32_t tableinfo(int32_t *table_id, int32_t *index_id, int32_t kind, const char *, int64_t *answer)
{
    ++g_answers.calls;
    g_answers.seen_table = *table_id;
    g_answers.seen_index = *index_id;
    g_answers.seen_kind = kind;
    *answer = g_answers.answer;
    return g_answers.answer_status;
}

int32_t last_identity(int64_t *answer)
{
    ++g_answers.calls;
    *answer = g_answers.answer;
    return g_answers.answer_status;
}

// Copies the bytes of written, with no terminator, to the front of buffer; size is only recorded
// in seen_length.
int32_t location_name(int32_t kind, int64_t id, char *buffer, int32_t size)
{
    ++g_answers.calls;
    g_answers.seen_kind = kind;
    g_answers.seen_id = id;
    g_answers.seen_length = size;
    std::memcpy(buffer, g_answers.written.data(), g_answers.written.size());
    return g_answers.answer_status;
}

int32_t locid_extract(int32_t kind, const void *, int32_t length, int32_t n, int32_t *answer)
{
    ++g_answers.calls;
    g_answers.seen_kind = kind;
    g_answers.seen_length = length;
    g_answers.seen_id = n;
    // write_answer off leaves *answer as the caller set it.
    if (g_answers.write_answer) *answer = static_cast<int32_t>(g_answers.answer);
    return g_answers.answer_status;
}

// One row of the request table: its routine, its name, and its declared result length and type.
struct Row {
    ADF_DBMSINFO_FUNC routine;
    std::string name;
    int32_t length;
    int16_t type;
};

}  // namespace

Answers &answers() { return g_answers; }

ServerControlBlock *host_block()
{
    // A function-local static: the table is built and the facility started on the first call only.
    // If start-up throws, the static stays uninitialised and the next call tries again.
    static ServerControlBlock *block = [] {
        const Row rows[] = {
            {current_priv_mask, "current_priv_mask", 4, 30},
            {max_priv_mask, "max_priv_mask", 4, 30},
            {table_statistics, "table_statistics", 1, 32},
            {session_user, "session_user", 32, 32},
            {dba, "dba", 8, 32},
            {big_answer, "big_answer", 40000, 21},
            {bintim, "_bintim", 8, 30},
            {failing, "failing", 4, 30},
            {sixty_four, std::string(64, 'n'), 4, 30},
        };
        const size_t count = sizeof rows / sizeof rows[0];
        // Sized for the table head plus count requests, and zeroed by calloc, so every field not
        // set below is 0.
        const size_t size = sizeof(DbmsinfoRequestTable) + count * sizeof(DbmsinfoRequest);
        auto *table = static_cast<DbmsinfoRequestTable *>(std::calloc(1, size));
        table->rt_type = ADF_DBMSINFO_TABLE_TYPE;
        table->rt_tag = static_cast<int32_t>(ADF_DBMSINFO_TABLE_TAG);
        table->rt_count = static_cast<int32_t>(count);
        for (size_t k = 0; k < count; ++k) {
            DbmsinfoRequest &r = table->rt_requests[k];
            r.request_routine = rows[k].routine;
            // Copies the terminator too, so request_name must hold 65 bytes for the 64-character
            // name.
            std::memcpy(r.request_name, rows[k].name.c_str(), rows[k].name.size() + 1);
            // Every row gets kind 7; FailuresAreReported switches one to 3 and back.
            r.request_kind = 7;
            r.result_length = rows[k].length;
            r.result_type = rows[k].type;
        }
        // aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded
        // up; 1000 bytes become 1008.
        const int32_t bytes = adg_srv_size();
        void *mem = std::aligned_alloc(16, (static_cast<size_t>(bytes) + 15) / 16 * 16);
        // The global is saved around start-up and put back, so building the block leaves Adf_globs
        // as it found it; SetUp points it at the block for each test.
        ServerControlBlock *saved = Adf_globs;
        if (adg_startup(mem, bytes, table, 0) != STATUS_OK)
            throw std::runtime_error("start-up failed");
        Adf_globs = saved;
        return static_cast<ServerControlBlock *>(mem);
    }();
    return block;
}

// Scans the block's own table with an exact, case-sensitive match and returns nullptr when the
// name is absent. Changes made through the returned pointer reach later requests.
DbmsinfoRequest *request(const char *name)
{
    ServerControlBlock *b = host_block();
    for (int32_t k = 0; k < b->dbmsinfo_count; ++k)
        if (std::strcmp(b->dbmsinfo_table[k].request_name, name) == 0) return &b->dbmsinfo_table[k];
    return nullptr;
}

void install_host_routines(bool install)
{
    HostFunctionTable *h = host_block()->host_functions;
    h->restab = install ? restab : nullptr;
    h->tableinfo = install ? tableinfo : nullptr;
    // The overflow-pages slot shares the tableinfo recorder, so its calls show up in the same
    // seen_table, seen_index and seen_kind fields.
    h->overflow_pages = install ? tableinfo : nullptr;
    h->last_identity = install ? last_identity : nullptr;
    h->location_name = install ? location_name : nullptr;
    h->locid_extract = install ? locid_extract : nullptr;
    h->rescred = install ? rescred : nullptr;
}

void HostTest::SetUp()
{
    // Saved first, so TearDown can restore whatever was current before the test.
    saved_ = Adf_globs;
    Adf_globs = host_block();
    g_answers = Answers{};
    cb_ = AdfControlBlock{};
    cb_.server_block = Adf_globs;
    cb_.query_language = ADF_SQL;
    cb_.lowest_session_fiid = -4;
    cb_.next_session_opid = -6;
    cb_.max_string_length = 32000;
    // The facility writes its messages into msg_, which message() reads back through msg_length.
    cb_.err_block.msg_buffer = msg_;
    cb_.err_block.msg_buffer_length = sizeof msg_;
}

void HostTest::TearDown()
{
    // Tests switch charsets, so UTF8 is restored. The slots are cleared so that a test that never
    // installs them finds them null, and the global is restored last.
    CMset_charset("UTF8");
    install_host_routines(false);
    Adf_globs = saved_;
}

}  // namespace session_host
