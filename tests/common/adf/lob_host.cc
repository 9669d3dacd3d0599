/*
 * Provides a test large-object service that the facility reaches through its host function table.
 * The constructor installs the static entry() in place of the table's peripheral pointer, saving
 * the old one for the destructor, and points current_ at itself. entry() forwards every call to
 * that instance's serve(). add() keeps each value in a deque and hands out a DataValue that points
 * at the stored coupon. The coupon's words carry the value's index and a mark, which value_of()
 * reads back on each call. serve() logs the call, counts calls per operation to apply scripted
 * failures, then dispatches: gets stream segments using per-block maps, puts append to the value
 * named by the host context, and locators map numbers to value indices. current_ holds one
 * instance, so the Service constructed last serves calls until any Service is destroyed, which
 * clears it.
 */
#include "lob_host.h"

#include "adulob.h"

#include <cstring>
#include <stdexcept>

namespace lob_host {

namespace {
// Second coupon word of every value add() makes; bytes(), deleted() and value_of() treat a coupon
// without it as no value of this service.
constexpr uint32_t kCouponMark = 0x4C4F4254;  // coupon word 1 of our values
// First four bytes of every locator handed out; locator-to-coupon and free refuse a locator that
// lacks it.
constexpr uint32_t kLocatorMark = 0x4C4F4341;
// A put sequence's host context is this base plus the value's index, so later segments find their
// value even if the caller rewrote the coupon; contexts below the base or past the value count are
// ignored.
constexpr uintptr_t kContextBase = 0x10000;  // host contexts of put sequences
}  // namespace

// Instance that entry() forwards to; while it is null, entry() answers 1 without touching the
// block.
Service *Service::current_ = nullptr;

Service::Service()
{
    // There is nowhere to install the service without a started facility and its host function
    // table.
    if (Adf_globs == nullptr || Adf_globs->host_functions == nullptr)
        throw std::runtime_error("lob_host: no started facility");
    // Kept so the destructor can put back whatever was installed before this service.
    saved_ = Adf_globs->host_functions->peripheral;
    Adf_globs->host_functions->peripheral = &Service::entry;
    current_ = this;
}

Service::~Service()
{
    if (Adf_globs != nullptr && Adf_globs->host_functions != nullptr)
        Adf_globs->host_functions->peripheral = saved_;
    current_ = nullptr;
}

DataValue Service::add(int16_t long_type, const std::string &bytes)
{
    // The coupon starts zeroed by {}; only the fields set below are non-zero.
    Stored s{long_type, bytes, {}};
    s.coupon.tag = tag;
    // The length counts UTF-16 units for long nvarchar (28), so 6 bytes give 3; every other type
    // counts bytes.
    s.coupon.length_low = static_cast<uint32_t>(long_type == 28 ? bytes.size() / 2 : bytes.size());
    // Word 0 is the index in values_ (add order), which value_of() uses to find the value again.
    s.coupon.coupon_words[0] = static_cast<uint32_t>(values_.size());
    s.coupon.coupon_words[1] = kCouponMark;
    // A deque keeps references to existing elements on push_back, so db_data pointers handed out
    // earlier stay valid as values are added.
    values_.push_back(s);
    DataValue dv{};
    // The returned DataValue points at the stored coupon itself, so writes through db_data, such
    // as a test changing length_low, change the stored coupon.
    dv.db_data = &values_.back().coupon;
    dv.db_length = sizeof(PeripheralValue);
    dv.db_datatype = long_type;
    return dv;
}

std::string Service::bytes(const DataValue &long_value) const
{
    PeripheralValue pv;
    // Copying out avoids assuming the caller's buffer is aligned; an unknown index or missing mark
    // gives "<no value>".
    std::memcpy(&pv, long_value.db_data, sizeof pv);
    if (pv.coupon_words[1] != kCouponMark || pv.coupon_words[0] >= values_.size())
        return "<no value>";
    return values_[pv.coupon_words[0]].bytes;
}

bool Service::deleted(const DataValue &long_value) const
{
    PeripheralValue pv;
    std::memcpy(&pv, long_value.db_data, sizeof pv);
    // An unknown coupon counts as not deleted rather than as an error.
    return pv.coupon_words[1] == kCouponMark && pv.coupon_words[0] < values_.size() &&
           values_[pv.coupon_words[0]].deleted;
}

void redeem_test_mode(bool on)
{
    if (Adf_globs == nullptr) throw std::runtime_error("lob_host: no started facility");
    // Trace flags are packed 32 to a word, so flag n is bit n%32 of word n/32; flag 37, for
    // example, would be bit 5 of word 1.
    uint32_t &word = Adf_globs->trace_flags.tf_bits[ADF_TRACE_REDEEM_TEST / 32];
    const uint32_t bit = 1u << (ADF_TRACE_REDEEM_TEST % 32);
    word = on ? word | bit : word & ~bit;
}

int32_t Service::coupon_for(DataValue *value, int16_t type, const std::string &bytes)
{
    // Adds a new value and copies its coupon into the caller's buffer, which must hold a
    // PeripheralValue; the index is size-1 because add() just appended.
    const DataValue dv = add(type, bytes);
    std::memcpy(value->db_data, dv.db_data, sizeof(PeripheralValue));
    return static_cast<int32_t>(values_.size() - 1);
}

int32_t Service::count(int32_t operation) const
{
    int32_t n = 0;
    // The comparison adds 1 for each logged call of that operation and 0 otherwise.
    for (const Call &c : log) n += c.operation == operation;
    return n;
}

int32_t Service::entry(int32_t operation, PeripheralOpBlock *block)
{
    return current_ != nullptr ? current_->serve(operation, block) : 1;
}

int32_t Service::value_of(const PeripheralOpBlock *block) const
{
    // Gives -1 for a block without a value, a value without data, or a coupon this service did not
    // issue; serve() treats -1 as no value.
    if (block->value_dv == nullptr || block->value_dv->db_data == nullptr) return -1;
    PeripheralValue pv;
    std::memcpy(&pv, block->value_dv->db_data, sizeof pv);
    if (pv.coupon_words[1] != kCouponMark || pv.coupon_words[0] >= values_.size()) return -1;
    return static_cast<int32_t>(pv.coupon_words[0]);
}

int32_t Service::serve(int32_t operation, PeripheralOpBlock *block)
{
    // The index is decoded before logging, so every log entry names its value even when the call
    // then fails.
    const int32_t v = value_of(block);
    // Logged before any failure check so failed calls appear too; count stays -1 unless a put
    // fills it in.
    log.push_back({operation, block->seq_flags, v, -1, block->seg_number, block->host_context});
    // Every call counts from 1, failed ones included, and that number is matched against
    // Failure::nth.
    const int32_t nth = ++calls_[operation];
    block->host_error = 0;
    // The first matching failure wins and returns before any effect, so a failed get does not
    // advance the position.
    for (const Failure &f : failures)
        if (f.operation == operation && f.nth == nth) {
            block->host_error = f.host_error;
            return f.answer;
        }
    switch (operation) {
        case PERIPH_INFO: {
            DataValue *st = block->segtype_dv;
            // A query without sequence flags, length-only mode, or a block naming no value (the
            // work-area set-up) gets only the segment length.
            if (block->seq_flags == 0 || info_length_only || v < 0) {
                st->db_length = segment_length;
                return 0;
            }
            // A non-zero info_answer is returned as is and makes the caller stream with gets
            // instead.
            if (info_answer != 0 || v < 0) return info_answer != 0 ? info_answer : 1;
            Stored &s = values_[static_cast<size_t>(v)];
            // Maps long type 28 to 26, 25 to 23 and anything else to 20.
            st->db_datatype = s.type == 28 ? 26 : s.type == 25 ? 23 : 20;
            // Points into the stored string, so it stays valid only until a put appends to that
            // value.
            st->db_data = s.bytes.data();
            st->db_length = static_cast<int32_t>(s.bytes.size());
            return 0;
        }
        case PERIPH_GET: {
            if (v < 0) {
                block->host_error = 0x27000;
                return 5;
            }
            const Stored &s = values_[static_cast<size_t>(v)];
            if (s.deleted) {
                block->host_error = 0x27000;
                return 5;
            }
            DataValue *seg = block->segment_dv;
            // Each segment holds a 2-byte count before the data, so room is db_length minus 2,
            // rounded down to whole units: db_length 7 for type 28 gives room 5 and chunk 4 (two
            // units).
            const size_t unit = s.type == 28 ? 2 : 1;
            const size_t room = seg->db_length > 2 ? static_cast<size_t>(seg->db_length - 2) : 0;
            const size_t chunk = room / unit * unit;
            // Sequence state is keyed by the block's address, and a FIRST flag resets it; a block
            // seen without FIRST starts at 0 because the maps default-insert 0 and false.
            if (block->seq_flags & PERIPH_SEQ_FIRST) {
                position_[block] = 0;
                finished_[block] = false;
                segment_[block] = 0;
                if ((block->seq_flags & PERIPH_SEQ_POSITIONED) && block->seg_number > 0) {
                    // Segment n starts at (n-1)*chunk; seg_number 3 with chunk 4 starts at byte 8,
                    // and a start at or past the end is refused, which refuses any positioned get
                    // of an empty value.
                    const size_t start = static_cast<size_t>(block->seg_number - 1) * chunk;
                    if (chunk == 0 || start >= s.bytes.size()) {
                        block->host_error = 0x27000;
                        return 5;
                    }
                    position_[block] = start;
                    // Set one below the requested number, so the increment below reports the
                    // segment asked for.
                    segment_[block] = block->seg_number - 1;
                }
            }
            size_t &pos = position_[block];
            // Once the last segment has been delivered, a further get writes a zero count and
            // answers 5 with the last-segment error.
            if (finished_[block]) {
                // Asked again after the last segment: nothing more.
                std::memset(block->segment_dv->db_data, 0, 2);
                block->host_error = PERIPH_LAST_SEGMENT;
                return 5;
            }
            // Takes the smaller of what remains and one chunk; an empty value gives 0 and finishes
            // on the first get.
            size_t take = s.bytes.size() - pos;
            if (take > chunk) take = chunk;
            block->seg_number = ++segment_[block];
            auto *data = static_cast<unsigned char *>(seg->db_data);
            // The count is in units, stored in 16 bits in host byte order.
            const uint16_t units = static_cast<uint16_t>(take / unit);
            std::memcpy(data, &units, 2);
            std::memcpy(data + 2, s.bytes.data() + pos, take);
            pos += take;
            // 9 bytes with chunk 3 take three gets, and only the third answers last_answer;
            // earlier ones answer 0 with host_error 0.
            if (pos >= s.bytes.size()) {
                block->host_error = PERIPH_LAST_SEGMENT;
                finished_[block] = true;
                return last_answer;
            }
            return 0;
        }
        case PERIPH_PUT: {
            // Segments of the segment type: a count of units, then the units.
            const DataValue *seg = block->segment_dv;
            const auto *data = static_cast<const unsigned char *>(seg->db_data);
            uint16_t units;
            std::memcpy(&units, data, 2);
            // log.back() is this call's entry, pushed at the top of serve().
            log.back().count = units;
            // A negative datatype marks a nullable value, so its long type is the absolute value.
            const int16_t long_type = block->value_dv->db_datatype < 0
                                          ? static_cast<int16_t>(-block->value_dv->db_datatype)
                                          : block->value_dv->db_datatype;
            const size_t unit = long_type == 28 ? 2 : 1;
            const std::string piece(reinterpret_cast<const char *>(data + 2), units * unit);
            // A sequence goes on in the value its host context names (the
            // caller may have rewritten the coupon in between).
            const auto context = reinterpret_cast<uintptr_t>(block->host_context);
            int32_t target = v;
            // A context in range overrides the coupon's index, since the caller may have replaced
            // the coupon between puts.
            if (context >= kContextBase && context - kContextBase < values_.size())
                target = static_cast<int32_t>(context - kContextBase);
            int32_t caller_tag;
            // The caller's tag is the coupon's first 4 bytes; it is written back below so the
            // caller keeps its own tag.
            std::memcpy(&caller_tag, block->value_dv->db_data, sizeof caller_tag);
            // A FIRST segment, or a put naming no known value, starts a new stored value with this
            // piece and records it in the host context for the puts that follow.
            if ((block->seq_flags & PERIPH_SEQ_FIRST) || target < 0) {
                target = coupon_for(block->value_dv, long_type, piece);
                block->host_context = reinterpret_cast<void *>(kContextBase + target);
            } else {
                Stored &s = values_[static_cast<size_t>(target)];
                s.bytes += piece;
                // The stored length is recomputed in units after each append.
                s.coupon.length_low = static_cast<uint32_t>(s.bytes.size() / unit);
            }
            Stored &s = values_[static_cast<size_t>(target)];
            s.coupon.tag = caller_tag;
            // The coupon is copied back on every put so the caller's in-row value always shows the
            // current length and its tag.
            std::memcpy(block->value_dv->db_data, &s.coupon, sizeof s.coupon);
            log.back().value = target;
            return 0;
        }
        case PERIPH_COPY: {
            // From the long value in the segment field into the one in the
            // long-value field.
            PeripheralOpBlock from = *block;
            from.value_dv = block->segment_dv;
            const int32_t src = value_of(&from);
            if (src < 0) {
                block->host_error = 0x27000;
                return 5;
            }
            const int16_t t = block->value_dv->db_datatype;
            // The copy becomes a new stored value with the source's bytes; the source is unchanged
            // and the log records the new index.
            log.back().value = coupon_for(block->value_dv, static_cast<int16_t>(t < 0 ? -t : t),
                                          values_[static_cast<size_t>(src)].bytes);
            return 0;
        }
        case PERIPH_CLOSE:
            // Dropping the block's state makes its next get start from the beginning; erasing an
            // absent key does nothing.
            position_.erase(block);
            finished_.erase(block);
            segment_.erase(block);
            return 0;
        case PERIPH_DELETE:
            // A second delete of the same value is refused.
            if (v < 0 || values_[static_cast<size_t>(v)].deleted) {
                block->host_error = 0x27000;
                return 5;
            }
            values_[static_cast<size_t>(v)].deleted = true;
            return 0;
        case PERIPH_FREE_OBJECTS:
            freed_objects.emplace_back(block->host_context, block->seg_number);
            return free_objects_answer;
        case PERIPH_COUPON_TO_LOCATOR: {
            // A locator: our mark and a number, then zeros.
            DataValue *loc = block->segment_dv;
            if (v < 0 || loc == nullptr || loc->db_length < 16) {
                block->host_error = 0x27000;
                return 5;
            }
            // Numbers start at 1 and are never reused, so a freed locator stays invalid.
            const uint32_t n = next_locator_++;
            locators_[n] = static_cast<size_t>(v);
            std::memset(loc->db_data, 0, 16);
            std::memcpy(loc->db_data, &kLocatorMark, 4);
            std::memcpy(static_cast<char *>(loc->db_data) + 4, &n, 4);
            return 0;
        }
        case PERIPH_LOCATOR_TO_COUPON:
        case PERIPH_FREE_LOCATOR: {
            const DataValue *loc = block->segment_dv;
            // Starting at zero makes a missing locator fail the mark check below.
            uint32_t mark = 0, n = 0;
            if (loc != nullptr && loc->db_data != nullptr) {
                std::memcpy(&mark, loc->db_data, 4);
                std::memcpy(&n, static_cast<const char *>(loc->db_data) + 4, 4);
            }
            const auto it = locators_.find(n);
            if (mark != kLocatorMark || it == locators_.end()) {
                block->host_error = 0x27000;
                return 5;
            }
            if (operation == PERIPH_FREE_LOCATOR) {
                // After a free, both conversion and a second free of that locator answer 5.
                locators_.erase(it);
                return 0;
            }
            // Copies the stored coupon, including whatever tag the last put wrote.
            std::memcpy(block->value_dv->db_data, &values_[it->second].coupon,
                        sizeof(PeripheralValue));
            log.back().value = static_cast<int32_t>(it->second);
            return 0;
        }
        default: block->host_error = 0x27000; return 5;
    }
}

}  // namespace lob_host
