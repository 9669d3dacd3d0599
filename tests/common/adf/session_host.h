// A test host for the session-information functions: a request table whose
// routines answer as each test sets and count their calls, on a facility
// started once per program.
#ifndef SESSION_HOST_H
#define SESSION_HOST_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "adf.h"
#include "adfint.h"

namespace session_host {

constexpr int64_t kBintim = 1234567;

// What the requests answer; reset before every test.
struct Answers {
    int32_t current_priv = 0;
    int32_t max_priv = 0;
    int32_t priv_status = STATUS_OK;
    int32_t priv_calls = 0;
    char table_statistics = 'Y';
    std::string session_user = "alice";
    std::string dba = "dbo";
    int32_t big_seen_length = -1;
    // Host routines: what the last call passed, how many calls, what to answer.
    int32_t calls = 0;
    int32_t answer_status = 0;
    int64_t answer = 0;
    bool write_answer = true;
    int32_t seen_kind = 0, seen_flag = 0, seen_length = 0;
    int64_t seen_id = 0;
    int32_t seen_table = 0, seen_index = 0;
    std::string seen_text;
    std::string written = "written";
};
Answers &answers();

// The started block with the request table.
ServerControlBlock *host_block();
// The request of this (lower-case) name in the block's table.
DbmsinfoRequest *request(const char *name);

// Installs the recording routine of every slot the tests use (0, 3, 4, 7,
// 9, 10, 11) in the block's HostFunctionTable; without installs none.
void install_host_routines(bool install);

class HostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    int32_t err() const { return cb_.err_block.err_code; }
    std::string message() const { return std::string(msg_, cb_.err_block.msg_length); }
    AdfControlBlock cb_{};

private:
    ServerControlBlock *saved_ = nullptr;
    char msg_[512] = {};
};

}  // namespace session_host

#endif
