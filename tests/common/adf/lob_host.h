// A large-object service for the facility tests: holds long values, hands
// them out segment by segment, answers scripted failures and logs every
// call.  Installed in the current ServerControlBlock's HostFunctionTable
// for its lifetime.
#ifndef LOB_HOST_H
#define LOB_HOST_H

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "adf.h"

namespace lob_host {

// One call received.
struct Call {
    int32_t operation;
    uint32_t seq_flags;  // as the caller passed them
    int32_t value;       // index of the value (add order), -1 none or unknown
    int32_t count = -1;  // PERIPH_PUT: the segment's stored count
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
    // Answer to PERIPH_INFO asked with sequence flags (a reader that would
    // take the whole value): non-zero makes it stream.  With 0 the
    // segment-type DataValue gets the whole value as char, nchar or byte.
    int32_t info_answer = 1;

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
    };
    static int32_t entry(int32_t operation, PeripheralOpBlock *block);
    int32_t serve(int32_t operation, PeripheralOpBlock *block);
    int32_t value_of(const PeripheralOpBlock *block) const;

    std::deque<Stored> values_;
    std::map<const PeripheralOpBlock *, size_t> position_;
    std::map<const PeripheralOpBlock *, bool> finished_;
    int32_t coupon_for(DataValue *value, int16_t type, const std::string &bytes);
    std::map<int32_t, int32_t> calls_;
    ADF_HOST_PERIPHERAL saved_ = nullptr;
    static Service *current_;
};

}  // namespace lob_host

#endif
