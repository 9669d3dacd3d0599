// Runs the built kpload executable (path in KPLOAD_BIN) with captured
// standard output and standard error, for end-to-end tests.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kpload_test {

struct RunResult {
    std::string out;  // standard output
    std::string err;  // standard error
    int status = -1;  // exit status; 128 + signal when killed
};

// Path of the kpload executable under test ("" when KPLOAD_BIN is unset).
std::string kpload_binary();

// Runs `program` with `args` (without argv[0]) in an environment made of the
// current one with `env` applied (an empty value removes the variable).
RunResult run_program(const std::string &program, const std::vector<std::string> &args,
                      const std::map<std::string, std::string> &env = {});

// The same for the kpload executable.
RunResult run_kpload(const std::vector<std::string> &args,
                     const std::map<std::string, std::string> &env = {});

// A fresh temporary directory, removed with its contents by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    // Writes a file below the directory and returns its path.
    std::string write(const std::string &name, const std::string &content) const;

private:
    std::string path_;
};

// Builds the fixture database "name" in dir with tools/fixtures; false when
// the builder is missing or fails.
bool make_fixture(const std::string &dir, const std::string &name = "kpfixture");

// The rows of a query on a database file, one line each, columns separated
// by '|', NULL as NULL; "<cannot open>" or "<SQLite's message>" on failure.
std::string query_rows(const std::string &db_path, const std::string &sql);

// A text converted by the system converter from one character set into
// another, all at once; "<failed>" when it holds what `from` cannot read
// or `to` cannot write.
std::string iconv_text(const char *to, const char *from, const std::string &text);

// Runs SQL statements on a database file (made when missing); false when
// it cannot be opened or a statement fails.
bool exec_sql(const std::string &db_path, const std::string &sql);

// The runtime's own tables of owners and synonyms, which a database the
// command has connected to holds: a test database starts with them.
inline constexpr const char *kCatalogTables = R"(
CREATE TABLE qxrt_tables (table_name TEXT NOT NULL PRIMARY KEY COLLATE NOCASE, table_owner TEXT, storage INTEGER);
CREATE TABLE qxrt_synonyms (synonym_name TEXT NOT NULL, synonym_owner TEXT NOT NULL,
  table_name TEXT NOT NULL, table_owner TEXT NOT NULL, PRIMARY KEY (synonym_name, synonym_owner));
)";

}  // namespace kpload_test
