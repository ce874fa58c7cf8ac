// One program for the QtTest classes of one layer, built once instead of one
// program per class:
//     window_tests navigation_test [QtTest arguments...]
// runs that class alone, in a process of its own, exactly as its own program
// would have, so each class still starts from a fresh application.
#include "tests/TestProgram.h"

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    if (argc >= 2) {
        for (int i = 0; i < kTestClassCount; ++i) {
            if (std::strcmp(argv[1], kTestClasses[i].name) == 0) {
                // The class sees the program's name and then its own arguments.
                argv[1] = argv[0];
                return kTestClasses[i].run(argc - 1, argv + 1);
            }
        }
        std::fprintf(stderr, "%s: no test class %s\n", argv[0], argv[1]);
    }
    std::fprintf(stderr, "usage: %s CLASS [QtTest arguments...]\nclasses:\n", argv[0]);
    for (int i = 0; i < kTestClassCount; ++i)
        std::fprintf(stderr, "  %s\n", kTestClasses[i].name);
    return 2;
}
