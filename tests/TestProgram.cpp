// One program for the QtTest classes of one layer, built once instead of one
// program per class:
//     window_tests navigation_test [QtTest arguments...]
// runs that class alone, in a process of its own, exactly as its own program
// would have, so each class still starts from a fresh application.
#include "tests/TestProgram.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct TestClass {
    std::string name; // the source file's name without ".cpp", as CTest names it
    int (*run)(int argc, char *argv[]);
};

// Filled while the program's objects are initialised, before main.
std::vector<TestClass> &Classes()
{
    static std::vector<TestClass> classes;
    return classes;
}

} // namespace

bool RegisterTestClass(const char *sourcePath, int (*run)(int argc, char *argv[]))
{
    std::string name = sourcePath;
    name = name.substr(name.find_last_of('/') + 1);
    name = name.substr(0, name.rfind('.'));
    Classes().push_back({name, run});
    return true;
}

int main(int argc, char *argv[])
{
    if (argc >= 2) {
        for (const TestClass &test : Classes()) {
            if (test.name == argv[1]) {
                // The class sees the program's name and then its own arguments.
                argv[1] = argv[0];
                return test.run(argc - 1, argv + 1);
            }
        }
        std::fprintf(stderr, "%s: no test class %s\n", argv[0], argv[1]);
    }
    std::fprintf(stderr, "usage: %s CLASS [QtTest arguments...]\nclasses:\n", argv[0]);
    for (const TestClass &test : Classes())
        std::fprintf(stderr, "  %s\n", test.name.c_str());
    return 2;
}
