/*
 * datadir.h - where the program finds its run-time data files (the
 * collation tables and the other files the build writes under share/).
 *
 * C++ only: the folder comes back as a std::string.
 */
#ifndef KPLOAD_COMPAT_DATADIR_H
#define KPLOAD_COMPAT_DATADIR_H

#include <string>

/* The folder of the run-time data files of kind `sub` ("collation", ...).
 * An installed program, <prefix>/bin/<program> beside <prefix>/share/kpload,
 * reads <prefix>/share/kpload/<sub>; any other program (the command in the
 * build tree, the test programs) reads the build tree's share/<sub>. No
 * setting is needed either way; callers that honour an override variable
 * check it before asking here. */
std::string compat_data_dir(const char *sub);

/* The same rule for a program at `program` (an absolute path; empty when
 * the program's own path cannot be had, which means the build tree). */
std::string compat_data_dir_for(const std::string &program, const char *sub);

#endif
