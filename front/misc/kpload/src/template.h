// The options-file template for a table.
#pragma once

#include "kpload.h"

#include <cstdio>
#include <string>

// Writes the template for the table owner.table of `database` (its columns
// are kpload_columns) to `out`.  Sorts the merged option table by template
// order.  Names are written where the options-file reader reads them back:
// the owner and table when each is a word that folds to itself by
// `regular_case` (the database's rule for regular names); a column when its
// name is a word that, folded by that rule, finds that column among
// kpload_columns as [columns] finds it.  Any other name becomes a comment
// line that says so.
void kpload_write_template(std::FILE *out, const char *database, const char *owner,
                           const char *table, const char *regular_case);

// The table owner.table as the template writes it: `owner.table` when
// both names read back as themselves, else both as delimited identifiers
// (`"owner"."table"`, a quote doubled, on one line as kpload_one_line
// writes it).
std::string kpload_table_text(const char *owner, const char *table, const char *regular_case);

// Writes the template for the resolved table to standard output and
// disconnects; returns 0, or the failure path's status when the disconnect
// left an error.
int kpload_generate_template(LoaderContext *ctx, const struct timespec *start);
