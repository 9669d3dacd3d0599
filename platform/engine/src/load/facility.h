// The datatype facility as the load's converter: a field's text becomes a
// value of its column's type exactly as the database coerces a string
// literal into that type, under the session's settings.  The value is then
// written in the form the load stores in SQLite (LOADING.md).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <adf.h>

namespace zload {

struct ConvertSettings;

// Starts the facility in this process unless it runs already (a host, or a
// test, may have started it).  False with *err set when it cannot start.
bool facility_start(std::string *err);

// The session block one load converts under: a copy of the database
// session's block completed from the load's settings, with its own message
// buffer so that a refused field gets the facility's text for its code.
struct FacilitySession {
    AdfControlBlock cb{};
    char message[512] = {};
    bool ready = false;
    std::string error;  // why the facility cannot serve the load
    // The field as a varying character value: a 2-byte count, then the
    // bytes.  Grows to the longest field seen, never per field.
    std::vector<unsigned char> source;
};

// Fills session from the database session's block (when there is one) and
// the load's settings; starts the facility when needed.
bool facility_session_setup(FacilitySession *session, const ConvertSettings &settings);

// The facility type of a column: type id, stored length and precision.
struct FacilityType {
    int16_t id = 0;
    int32_t length = 0;
    int16_t prec = 0;
};

// Coerces text into a value of type into out (resized to the type's length
// once).  True when the facility accepted it; otherwise *reason holds the
// facility's text for the code it reported.  Truncations the session's
// setting let through are counted in *warnings.
// When given, *cut counts the values the facility cut.
bool facility_coerce(FacilitySession *session, const FacilityType &type, std::string_view text,
                     std::vector<unsigned char> *out, std::string *reason, uint64_t *warnings,
                     uint64_t *cut = nullptr);

// Coerces a value of type (value bytes) into a varying character value and
// gives its text: the database's own text form of the value (uuids,
// addresses, bit strings).  Empty result and false on a failure, with
// *reason set.
bool facility_text_of(FacilitySession *session, const FacilityType &type,
                      const std::vector<unsigned char> &value, std::vector<unsigned char> *work,
                      std::string *text, std::string *reason);

// Readers of stored values into the load's stored forms.
int64_t facility_integer(const unsigned char *p, int32_t length);
double facility_float(const unsigned char *p, int32_t length);
// A packed decimal of precision p and scale s as text with s digits after
// the point ("-12.50", "0"); false when its digits or sign are no decimal.
bool facility_decimal_text(const unsigned char *p, int prec, int scale, std::string *out);

struct ColumnState;
struct ConvertContext;
struct Value;

// The converter of every kind the facility converts: the field's text is
// coerced into the column's type and written in its stored form.
bool conv_facility(ColumnState &st, const ConvertContext &ctx, std::string_view text, Value *out);

// Switches the converter's fast paths for the commonest texts of the hot
// types on (the default) or off, so that both ways can be compared.
void facility_fast_paths(bool on);

}  // namespace zload
