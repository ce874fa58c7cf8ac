#pragma once
// The test classes one layer's test program holds, each under the name of its
// source file, with the main that file would have as a program of its own
// (see TestEntry.h). TestProgram.cpp's main picks one class by name.

// Registers the main of the test file at sourcePath; called before main runs.
bool RegisterTestClass(const char *sourcePath, int (*run)(int argc, char *argv[]));
