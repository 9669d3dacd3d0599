// A started facility for the lookup and resolution tests, and helpers for
// session-registered operators and instances.
#ifndef RESOLVE_FIXTURE_H
#define RESOLVE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "adf.h"
#include "adires.h"

namespace resolve_test {

// The shared block (built once per test program) made current.
ServerControlBlock *registry_block();

// A session of the started facility.
AdfControlBlock make_session(int32_t query_language);

// The built-in (or added) descriptor of an instance id, null when none.
const FunctionInstanceDescriptor *instance(int32_t fiid);

// A descriptor value for tests that build their own.
FunctionInstanceDescriptor descriptor(int16_t fi_id, int16_t opid, uint32_t flags,
                                      std::vector<int16_t> args, int16_t result,
                                      uint8_t kind = ADI_NORMAL);

// Session operators and instances registered the way the session list
// keeps them: operators in ascending id order, each instance linked to the
// next instance of its operation, session_fis indexed by -id - 5.
class SessionRegistry {
public:
    explicit SessionRegistry(AdfControlBlock &cb) : cb_(cb) {}
    // An operation of the session; a non-negative id copies a built-in one
    // (its chain then ends at the first built-in instance).
    OperationEntry *add_operation(int16_t opid, const char *name, uint8_t type = ADI_NORMAL,
                                  int32_t flags = 0);
    // A session instance of the operation, put at the front of its chain.
    FunctionInstanceDescriptor *add_instance(OperationEntry *op, FunctionInstanceDescriptor d);

private:
    void relink();
    AdfControlBlock &cb_;
    std::vector<std::unique_ptr<OperationEntry>> ops_;
    std::vector<std::unique_ptr<unsigned char[]>> storage_;
    std::vector<FunctionInstanceDescriptor *> fis_;
    OperationEntry end_{};
};

// Base fixture: makes the test registry current for the test and restores
// the previous block afterwards.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    ServerControlBlock *block_ = nullptr;
    AdfControlBlock sql_{};
    AdfControlBlock quel_{};

private:
    ServerControlBlock *saved_ = nullptr;
};

}  // namespace resolve_test

#endif
