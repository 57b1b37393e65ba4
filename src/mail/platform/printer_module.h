// The printing module: typesetting (Pango, cairo, fontconfig) and CUPS
// (libcups), built as a shared module of its own, posmikan-print.so, and
// loaded with dlopen at the first printout that needs it.
//
// Linked into the program, those libraries and the fifty they pull in would
// be loaded at every start, for a printout most runs never make.  The module
// has three entry points with C names, looked up once; their types are
// these.  Both sides are built together, so C++ strings may cross.
#pragma once

#include <cstddef>
#include <string>

extern "C" {
// The printout's bytes typeset as PDF; paper 0 = A4, 1 = letter.  True, or
// false with a reason.
using PmkTypesetPdf = bool (*)(const char* printed, size_t size, int paper, std::string* pdf, std::string* error);
// Hands a PDF to CUPS (queue empty: the default destination): 0, or a
// platform error number with a reason.
using PmkSubmitToCups = int (*)(const char* queue, const char* pdf, size_t size, int paper, std::string* error);
// Whether a CUPS server answers with a default destination.
using PmkCupsHasDefault = bool (*)();
}

#define PMK_PRINT_MODULE "posmikan-print.so"
