// The catalogs' type map against the facility's registry: every spelling a
// column may be declared with is a name of the datatype table (or one of
// the operation table's conversion names), and every datatype text the
// catalogs show is a name of the same type in that table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "adfint.h"
#include "eqrt_engine.h"

namespace {

std::string lower(std::string s)
{
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Row {
    int16_t id;
    int32_t def_len;
};

// Every row of the datatype table by its (lower-case) name; the first row
// of a name wins, as in the lookups.
std::map<std::string, Row> datatype_rows()
{
    std::map<std::string, Row> rows;
    for (const DatatypeEntry *d = Adi_1RO_datatypes; d->dt_id != 0; ++d)
        rows.emplace(lower(std::string(d->dt_name, strnlen(d->dt_name, sizeof d->dt_name))),
                     Row{d->dt_id, d->dt_def_len});
    return rows;
}

std::set<std::string> operation_names()
{
    std::set<std::string> names;
    for (const OperationEntry *o = Adi_3RO_operations; o->op_id != -1; ++o)
        names.insert(o->op_name);
    return names;
}

constexpr int16_t kInteger = 30, kFloat = 31, kAnsiDate = 4;

TEST(TypeNames, EveryEntryOfTheTypeMapIsANameOfTheDatatypeTable)
{
    const std::map<std::string, Row> rows = datatype_rows();
    const std::set<std::string> operations = operation_names();
    // The conversion names that may stand as spellings, with their length.
    const std::map<std::string, int64_t> conversions = {{"int1", 1}, {"int2", 2},   {"int4", 4},
                                                        {"int8", 8}, {"float4", 4}, {"float8", 8}};

    int entries = 0;
    const char *declared = nullptr, *datatype = nullptr;
    int64_t length = -1;
    for (int32_t k = 0; eqrt_type_map_entry(k, &declared, &datatype, &length) == 0; ++k) {
        ++entries;
        SCOPED_TRACE(declared);
        ASSERT_EQ(lower(declared), declared);  // spellings are kept in lower case

        // The text the catalogs show: an upper-case name of the table.
        auto text_row = rows.find(lower(datatype));
        ASSERT_NE(text_row, rows.end()) << datatype;
        EXPECT_EQ(std::string(datatype), [&] {
            std::string u = datatype;
            for (char &c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return u;
        }());

        auto written_row = rows.find(declared);
        if (written_row == rows.end()) {
            // Not a type name: only a conversion name of the operation table,
            // for an integer or float type of its own length.
            auto conv = conversions.find(declared);
            ASSERT_NE(conv, conversions.end()) << "no name of the datatype table";
            EXPECT_TRUE(operations.count(declared));
            EXPECT_EQ(length, conv->second);
            EXPECT_TRUE(text_row->second.id == kInteger || text_row->second.id == kFloat);
            continue;
        }
        if (std::strcmp(declared, "date") == 0) {
            // The session rule: "date" is the ANSI date, not the older type.
            EXPECT_EQ(text_row->second.id, kAnsiDate);
            continue;
        }
        // A spelling names the type whose text the catalogs show.
        EXPECT_EQ(written_row->second.id, text_row->second.id) << datatype;
        // Integers and floats: the length is that of the spelling's row.
        if (written_row->second.id == kInteger || written_row->second.id == kFloat) {
            EXPECT_EQ(length, written_row->second.def_len);
        }
    }
    EXPECT_GT(entries, 0);
    EXPECT_EQ(eqrt_type_map_entry(-1, &declared, &datatype, &length), -1);
}

TEST(TypeNames, DeclaredTypesAsTheCatalogsShowThem)
{
    struct Case {
        const char *declared;
        int32_t known;
        const char *datatype;
        int64_t length;
    } cases[] = {
        {"integer", 1, "INTEGER", 4},
        {"INT", 1, "INTEGER", 4},
        {"int8", 1, "BIGINT", 8},
        {"Double   Precision", 1, "FLOAT", 8},
        {"real", 1, "FLOAT", 4},
        {"decimal(10,2)", 1, "DECIMAL", 10},
        {"numeric", 1, "DECIMAL", 5},
        {"varchar(20)", 1, "VARCHAR", 20},
        {"character varying (7)", 1, "VARCHAR", 7},
        {"vchar(3)", 1, "TEXT", 3},
        {"date", 1, "ANSIDATE", 4},
        {"orvanedate", 1, "ORVANEDATE", 12},
        {"timestamp(3) with time zone", 1, "TIMESTAMP WITH TIME ZONE", 14},
        {"varbinary(9)", 1, "VARBYTE", 9},
        {"bit(12)", 1, "BIT", 12},
        {"bit varying(7)", 1, "BIT VARYING", 7},
        {"nclob", 1, "LONG NVARCHAR", 0},
        // Spellings outside the tables: the declared words, upper case.
        {"integer4", 0, "INTEGER4", 0},
        {"legacyint", 0, "LEGACYINT", 0},
        {"legacydate", 0, "LEGACYDATE", 0},
        {"double", 0, "DOUBLE", 0},
        {"char varying(5)", 0, "CHAR VARYING", 5},
        {"", 0, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.declared);
        char text[64];
        int64_t length = -1;
        EXPECT_EQ(eqrt_datatype(c.declared, text, sizeof text, &length), c.known);
        EXPECT_STREQ(text, c.datatype);
        EXPECT_EQ(length, c.length);
    }
    // A short buffer gets the text cut to fit.
    char small[5];
    EXPECT_EQ(eqrt_datatype("timestamp", small, sizeof small, nullptr), 1);
    EXPECT_STREQ(small, "TIME");
}

}  // namespace
