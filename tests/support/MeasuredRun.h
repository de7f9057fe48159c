#pragma once
// A program run in a child process of its own, with its peak resident size (from wait4)
// and optional bounds on its address space and its time.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

extern char** environ;

namespace vistrel::test {

struct TMeasuredRun {
    int ExitCode = -1;   // -1: it could not start, or a signal ended it (the time bound's among them)
    std::string Output;  // standard errors, and standard output when kept
    int64_t PeakKB = 0;  // the child's largest resident size
};

struct TRunBounds {
    bool KeepStdout = true;         // false: standard output goes to /dev/null
    int64_t AddressSpaceBytes = 0;  // 0: unbounded
    unsigned Seconds = 0;           // 0: unbounded; past it SIGALRM ends the child
    std::vector<std::string> Environment;  // NAME=value, in place of the inherited NAME
};

// Runs argv[0] (a path) with the arguments that follow.
inline TMeasuredRun RunMeasured(const std::vector<std::string>& argv, const TRunBounds& bounds = {}) {
    TMeasuredRun run;
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& own : bounds.Environment)
            replaced = replaced || entry.rfind(own.substr(0, own.find('=') + 1), 0) == 0;
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), bounds.Environment.begin(), bounds.Environment.end());
    std::vector<char*> args, env;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (std::string& e : environment) env.push_back(e.data());
    env.push_back(nullptr);

    int pipeEnds[2];
    if (argv.empty() || pipe(pipeEnds) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        // only async-signal-safe calls up to execve
        dup2(pipeEnds[1], 2);
        if (bounds.KeepStdout) {
            dup2(pipeEnds[1], 1);
        } else {
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, 1);
        }
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        if (bounds.AddressSpaceBytes > 0) {
            const rlimit limit{rlim_t(bounds.AddressSpaceBytes), rlim_t(bounds.AddressSpaceBytes)};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (bounds.Seconds > 0) alarm(bounds.Seconds);
        execve(args[0], args.data(), env.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    if (pid < 0) {
        close(pipeEnds[0]);
        return run;
    }
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) run.Output.append(buffer, size_t(n));
    close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.PeakKB = usage.ru_maxrss;
    return run;
}

} // namespace vistrel::test
