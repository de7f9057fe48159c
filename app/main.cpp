// The viewer's entry: the program block.
#include <cstdio>
#include <exception>

#include "app/VistrelProgram.h"

int main(int argc, char** argv) {
    try {
        return vistrel::RunVistrel(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vistrel: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "vistrel: unknown failure\n");
    }
    // Reached only after a caught exception, so a failure exits with 1 once its message is on
    // stderr.
    return 1;
}
