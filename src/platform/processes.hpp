#pragma once
// The names of the processes running on this machine, for the watch that
// tells whether the media server runs beside us.
//
// Linux reads /proc: a process's name is its argv[0] (from `cmdline`) after
// the last '/' or '\', else its `comm`. `comm` alone would do, but the kernel
// cuts it to 15 bytes, and "Resolume Avenue Helper" would read as
// "Resolume Avenue". Windows runs `tasklist /FO CSV /NH` without a console
// window and takes each line's first column.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tarnis::platform {

// One name per running process, as the system gives it (case kept, invalid
// UTF-8 bytes replaced). Processes that end or cannot be read while the list
// is taken are left out. An error when the list cannot be taken at all.
util::Result<std::vector<std::string>> process_names();

#if !defined(_WIN32)
// The same over a /proc-like folder (tests give one of their own).
util::Result<std::vector<std::string>> process_names_in(const std::filesystem::path& proc);
#endif

// A process's name from the contents of its `cmdline` (NUL-separated
// arguments) and `comm` (one line) files: argv[0] cut after its last '/' or
// '\'; else `comm` without its line feed. Empty when both are.
std::string process_name_from(std::string_view cmdline, std::string_view comm);

}  // namespace tarnis::platform
