// The import module: `posmikan import` with GMime and GLib, built as a
// shared module of its own, posmikan-import.so, and loaded with dlopen when
// the import runs.
//
// Linked into the program, GMime, GLib, GObject and GIO would be loaded at
// every start (some milliseconds), for a command most runs never give.  The
// module has one entry point with a C name; both sides are built together,
// so C++ strings may cross.
#pragma once

#include <string>
#include <vector>

extern "C" {
// Runs the import command over its arguments; returns the exit status.
using PmkImportMain = int (*)(const std::vector<std::string>* args);
}

#define PMK_IMPORT_MODULE "posmikan-import.so"

namespace pmk {

// `posmikan import ...` through the module: its exit status, or 1 with a
// message on stderr when the module cannot be loaded.
int run_import_module(const std::vector<std::string>& args);

}  // namespace pmk
