#pragma once
// The framework's messages to the user on standard error: what went wrong that the program
// goes on without (a missing file or plugin, an exception nothing handled). For the core
// and the backends; the program reports through its exceptions.

#include <string_view>

namespace platform {

// Writes the line to standard error after the program's prefix ("<prefix>: ", see
// ProgramIdentity), with a line end, in one write, so that lines from different sources
// never interleave.
void Report(std::string_view line);

// Reports the line the first time it is asked for in this process and never again, so that
// a fault that many objects meet (a missing plugin, each play of a missing sound) is told
// once.
void ReportOnce(std::string_view line);

}  // namespace platform
