#pragma once
// The test classes one layer's test program holds, each under the name of its
// source file, with the main that file would have as a program of its own.
// The build writes the table; TestProgram.cpp's main picks one class from it.

struct TestClass {
    const char *name; // the source file's name without ".cpp", as CTest names it
    int (*run)(int argc, char *argv[]);
};

extern const TestClass kTestClasses[];
extern const int kTestClassCount;
