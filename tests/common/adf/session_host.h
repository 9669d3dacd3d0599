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
};
Answers &answers();

// The started block with the request table.
ServerControlBlock *host_block();
// The request of this (lower-case) name in the block's table.
DbmsinfoRequest *request(const char *name);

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
