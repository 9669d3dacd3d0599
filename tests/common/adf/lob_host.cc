#include "lob_host.h"

#include <cstring>
#include <stdexcept>

namespace lob_host {

namespace {
constexpr uint32_t kCouponTag = 0x4C4F4254;  // a tag of our own
}

Service *Service::current_ = nullptr;

Service::Service()
{
    if (Adf_globs == nullptr || Adf_globs->host_functions == nullptr)
        throw std::runtime_error("lob_host: no started facility");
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
    Stored s{long_type, bytes, {}};
    s.coupon.tag = static_cast<int32_t>(kCouponTag);
    s.coupon.length_low = static_cast<uint32_t>(bytes.size());
    s.coupon.coupon_words[0] = static_cast<uint32_t>(values_.size());
    values_.push_back(s);
    DataValue dv{};
    dv.db_data = &values_.back().coupon;
    dv.db_length = sizeof(PeripheralValue);
    dv.db_datatype = long_type;
    return dv;
}

std::string Service::bytes(const DataValue &long_value) const
{
    PeripheralValue pv;
    std::memcpy(&pv, long_value.db_data, sizeof pv);
    if (pv.tag != static_cast<int32_t>(kCouponTag) || pv.coupon_words[0] >= values_.size())
        return "<no value>";
    return values_[pv.coupon_words[0]].bytes;
}

int32_t Service::coupon_for(DataValue *value, int16_t type, const std::string &bytes)
{
    const DataValue dv = add(type, bytes);
    std::memcpy(value->db_data, dv.db_data, sizeof(PeripheralValue));
    return static_cast<int32_t>(values_.size() - 1);
}

int32_t Service::count(int32_t operation) const
{
    int32_t n = 0;
    for (const Call &c : log) n += c.operation == operation;
    return n;
}

int32_t Service::entry(int32_t operation, PeripheralOpBlock *block)
{
    return current_ != nullptr ? current_->serve(operation, block) : 1;
}

int32_t Service::value_of(const PeripheralOpBlock *block) const
{
    if (block->value_dv == nullptr || block->value_dv->db_data == nullptr) return -1;
    PeripheralValue pv;
    std::memcpy(&pv, block->value_dv->db_data, sizeof pv);
    if (pv.tag != static_cast<int32_t>(kCouponTag) || pv.coupon_words[0] >= values_.size())
        return -1;
    return static_cast<int32_t>(pv.coupon_words[0]);
}

int32_t Service::serve(int32_t operation, PeripheralOpBlock *block)
{
    const int32_t v = value_of(block);
    log.push_back({operation, block->seq_flags, v});
    const int32_t nth = ++calls_[operation];
    block->host_error = 0;
    for (const Failure &f : failures)
        if (f.operation == operation && f.nth == nth) {
            block->host_error = f.host_error;
            return f.answer;
        }
    switch (operation) {
        case PERIPH_INFO: {
            DataValue *st = block->segtype_dv;
            if (block->seq_flags == 0) {
                st->db_length = segment_length;
                return 0;
            }
            if (info_answer != 0 || v < 0) return info_answer != 0 ? info_answer : 1;
            Stored &s = values_[static_cast<size_t>(v)];
            st->db_datatype = s.type == 28 ? 26 : s.type == 25 ? 23 : 20;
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
            if (block->seq_flags & PERIPH_SEQ_FIRST) {
                position_[block] = 0;
                finished_[block] = false;
            }
            size_t &pos = position_[block];
            if (finished_[block]) {
                // Asked again after the last segment: nothing more.
                std::memset(block->segment_dv->db_data, 0, 2);
                block->host_error = PERIPH_LAST_SEGMENT;
                return 5;
            }
            DataValue *seg = block->segment_dv;
            const size_t unit = s.type == 28 ? 2 : 1;
            const size_t room = seg->db_length > 2 ? static_cast<size_t>(seg->db_length - 2) : 0;
            size_t take = s.bytes.size() - pos;
            if (take > room / unit * unit) take = room / unit * unit;
            auto *data = static_cast<unsigned char *>(seg->db_data);
            const uint16_t units = static_cast<uint16_t>(take / unit);
            std::memcpy(data, &units, 2);
            std::memcpy(data + 2, s.bytes.data() + pos, take);
            pos += take;
            if (pos >= s.bytes.size()) {
                block->host_error = PERIPH_LAST_SEGMENT;
                finished_[block] = true;
            }
            return 0;
        }
        case PERIPH_PUT: {
            // Segments of the segment type: a count of units, then the units.
            const DataValue *seg = block->segment_dv;
            const auto *data = static_cast<const unsigned char *>(seg->db_data);
            uint16_t units;
            std::memcpy(&units, data, 2);
            log.back().count = units;
            const int16_t long_type = block->value_dv->db_datatype < 0
                                          ? static_cast<int16_t>(-block->value_dv->db_datatype)
                                          : block->value_dv->db_datatype;
            const size_t unit = long_type == 28 ? 2 : 1;
            const std::string piece(reinterpret_cast<const char *>(data + 2), units * unit);
            if ((block->seq_flags & PERIPH_SEQ_FIRST) || v < 0) {
                log.back().value = coupon_for(block->value_dv, long_type, piece);
            } else {
                Stored &s = values_[static_cast<size_t>(v)];
                s.bytes += piece;
                s.coupon.length_low = static_cast<uint32_t>(s.bytes.size());
                std::memcpy(block->value_dv->db_data, &s.coupon, sizeof s.coupon);
            }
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
            log.back().value = coupon_for(block->value_dv, static_cast<int16_t>(t < 0 ? -t : t),
                                          values_[static_cast<size_t>(src)].bytes);
            return 0;
        }
        case PERIPH_CLOSE:
            position_.erase(block);
            finished_.erase(block);
            return 0;
        default: block->host_error = 0x27000; return 5;
    }
}

}  // namespace lob_host
