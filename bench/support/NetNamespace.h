#pragma once
// Benchmarks whose peers listen on fixed ports run inside a network namespace of their
// own: the program runs itself again through the tests' namespace runner. The target
// defines VISTREL_PYTHON and VISTREL_NETNS_RUN.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace vistrel::bench {

inline bool InsideOwnNetworkNamespace() {
    const char* inside = std::getenv("VISTREL_NETNS");
    return inside && std::string(inside) == "1";
}

// Runs this program again inside a namespace of its own, with the same arguments; returns
// only when that cannot be started (1).
inline int RunAgainInsideOwnNetworkNamespace(int argc, char** argv) {
    std::vector<std::string> args = {VISTREL_PYTHON, VISTREL_NETNS_RUN, "--timeout", "1800", "--"};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    std::vector<char*> raw;
    for (auto& a : args) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    return 1;
}

} // namespace vistrel::bench
