#pragma once
// Precompiled into every layer's test program: the main a test file defines
// (QTEST_*_MAIN, DATVIEW_*_TEST_MAIN or its own) becomes a function of that
// file alone, registered under the file's name before the program starts.
// Defined here and not on the command line, so the precompiled headers stay
// the same for every file and are used.
#include "tests/TestProgram.h"

[[maybe_unused]] static int DatviewTestEntry(int argc, char *argv[]);

// Function-like, so that other names "main" (a member in jpeglib.h) stay as they are.
#define main(...)                                                                                            \
    DatviewTestEntry(int, char **);                                                                          \
    [[maybe_unused]] static const bool datviewTestEntryRegistered =                                          \
        RegisterTestClass(__FILE__, &DatviewTestEntry);                                                      \
    int DatviewTestEntry(__VA_ARGS__)
