// A large-object service for the facility tests: holds long values, hands
// them out segment by segment (also from a numbered segment), takes them
// in segment by segment, deletes them, turns them into locators and back,
// answers scripted failures and logs every call.  Installed in the current
// ServerControlBlock's HostFunctionTable for its lifetime.
//
// A value is known by the words of its coupon (the tag is the caller's:
// add() writes `tag`, a put keeps the one the caller wrote).  Lengths in
// the coupon count bytes, or UTF-16 units for long nvarchar (28).
#ifndef LOB_HOST_H
#define LOB_HOST_H

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "adf.h"

namespace lob_host {

// One call received.
struct Call {
    int32_t operation;
    uint32_t seq_flags;            // as the caller passed them
    int32_t value;                 // index of the value (add order), -1 none or unknown
    int32_t count = -1;            // PERIPH_PUT: the segment's stored count
    int32_t seg_number = 0;        // PERIPH_GET: the number of the segment asked for
    void *host_context = nullptr;  // as the caller passed it
};

// The nth call (from 1) of operation answers answer with host_error set,
// and does nothing else.
struct Failure {
    int32_t operation;
    int32_t nth;
    int32_t answer;
    int32_t host_error;
};

class Service {
public:
    Service();
    ~Service();
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    // A long value of long_type (22, 25, 28, ...) holding bytes (UTF-16
    // little-endian for long nvarchar): its in-row DataValue.  An empty
    // value gets a coupon whose two length halves are 0.
    DataValue add(int16_t long_type, const std::string &bytes);

    // db_length of a segment (count included), given to PERIPH_INFO asked
    // without sequence flags (the segment-length query).
    int32_t segment_length = 2000;
    // Answer to PERIPH_INFO asked with sequence flags about a value it
    // holds (a reader that would take the whole value): non-zero makes it
    // stream.  With 0 the segment-type DataValue gets the whole value as
    // char, nchar or byte.  A block that names no value (the work-area
    // set-up) gets only the segment length and answer 0.
    int32_t info_answer = 1;
    // Answer of the get that delivers the last segment (host_error 0x27001
    // in every case): 0, or an even status such as 2 or 4.  (A further
    // get answers 5 with 0x27001.)
    int32_t last_answer = 4;
    // PERIPH_INFO of any kind sets only the segment length and answers 0.
    bool info_length_only = false;
    // Tag that add() writes into a new coupon.
    int32_t tag = 0x4C4F4254;

    // Values given to PERIPH_FREE_OBJECTS: (host context, integer).
    std::vector<std::pair<void *, int32_t>> freed_objects;
    int32_t free_objects_answer = 0;
    // Locators handed out and not freed.
    size_t live_locators() const { return locators_.size(); }
    // Whether a value was deleted.
    bool deleted(const DataValue &long_value) const;

    // The bytes of a long value this service holds (added, put or copied).
    std::string bytes(const DataValue &long_value) const;

    std::vector<Failure> failures;
    std::vector<Call> log;
    // Calls of one operation in the log.
    int32_t count(int32_t operation) const;

private:
    struct Stored {
        int16_t type;
        std::string bytes;
        PeripheralValue coupon;
        bool deleted = false;
    };
    static int32_t entry(int32_t operation, PeripheralOpBlock *block);
    int32_t serve(int32_t operation, PeripheralOpBlock *block);
    int32_t value_of(const PeripheralOpBlock *block) const;

    std::deque<Stored> values_;
    std::map<const PeripheralOpBlock *, size_t> position_;
    std::map<const PeripheralOpBlock *, bool> finished_;
    std::map<const PeripheralOpBlock *, int32_t> segment_;
    std::map<uint32_t, size_t> locators_;  // locator number -> value
    uint32_t next_locator_ = 1;
    int32_t coupon_for(DataValue *value, int16_t type, const std::string &bytes);
    std::map<int32_t, int32_t> calls_;
    ADF_HOST_PERIPHERAL saved_ = nullptr;
    static Service *current_;
};

// Switches the redeem's test mode (a trace flag of the started facility).
void redeem_test_mode(bool on);

}  // namespace lob_host

#endif
