// The options file against the table: the [columns] list matched to the
// table's columns, and the file's values turned into options in use.
#pragma once

#include "kpload.h"

#include <string>

// Matches the options file's [columns] list (kpload_optfile_columns)
// against the table's columns (kpload_columns) and puts "ignfirst",
// "ignlast", "attributes" and "dateformat" in use as the list asks.
// Returns true, or false with the error lines in *messages.
bool kpload_match_optfile_columns(std::string *messages);

// The same inside the command's flow: on a mismatch prints the message,
// disconnects and ends the process with status 1.
void process_optfile_columns(void);

// Makes every value the options file set an option in use, so that it
// reaches the stage-2 argument list.
void convert_optfile_to_args(void);
