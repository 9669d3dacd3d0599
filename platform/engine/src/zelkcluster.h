// The cluster load query: the text zelkload_init_cluster builds and the
// engine side parses back (grammar in platform/engine/README.md).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelk {

// A cluster load query with every value unescaped.
struct ClusterQuery {
    std::string table_id;   // "owner"."table"
    std::string directory;  // where relative input names are read from
    bool leader_only = false;
    uint32_t year_cutoff = 0;
    std::vector<std::string> options;  // the processed argument list
    std::vector<std::string> files;    // the input names, at least one
};

// Escapes text for a single-quoted constant of the query: a backslash
// before every single quote and every backslash.
std::string escape_query_text(std::string_view text);

// True when text is a valid escaped text: every single quote and every
// backslash is preceded by a backslash (that is not itself escaped).
bool is_escaped_query_text(std::string_view text);

// The query of a load whose pieces are given escaped (table_id plain: it
// is escaped here). Callers check the pieces with is_escaped_query_text.
std::string build_cluster_query(std::string_view table_id, std::string_view directory_escaped,
                                bool leader_only, uint32_t year_cutoff,
                                const std::vector<std::string_view> &options_escaped,
                                const std::vector<std::string_view> &files_escaped);

// Parses a query back; false with *err (what was expected where) when
// the text is not a well-formed query.
bool parse_cluster_query(std::string_view text, ClusterQuery *out, std::string *err);

}  // namespace zelk
