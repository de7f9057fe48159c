#pragma once
// A program run in a child process of its own, with its peak resident size and optional
// bounds on its address space and its time. The program is started by a small parent
// (peak_of.py) that measures it: a child forked from the test process would be charged
// the test's own resident pages, which the kernel keeps across exec.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

extern char** environ;

namespace vistrel::test {

struct TMeasuredRun {
    int ExitCode = -1;   // -1: it could not start, or a signal ended it (the time bound's among them)
    std::string Output;  // standard errors, and standard output when kept
    int64_t PeakKB = 0;  // the child's largest resident size (at least its small parent's, some 10 MB)
};

struct TRunBounds {
    bool KeepStdout = true;         // false: standard output goes to /dev/null
    int64_t AddressSpaceBytes = 0;  // 0: unbounded
    unsigned Seconds = 0;           // 0: unbounded; past it SIGALRM ends the child
    std::vector<std::string> Environment;  // NAME=value, in place of the inherited NAME
};

// Runs argv[0] (a path) with the arguments that follow.
inline TMeasuredRun RunMeasured(const std::vector<std::string>& program, const TRunBounds& bounds = {}) {
    TMeasuredRun run;
    int reportEnds[2];
    if (program.empty() || pipe(reportEnds) != 0) return run;
    std::vector<std::string> argv = {PythonCommand(), SourcePath("tests/support/peak_of.py"),
                                     std::to_string(reportEnds[1])};
    argv.insert(argv.end(), program.begin(), program.end());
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
    if (pipe(pipeEnds) != 0) {
        close(reportEnds[0]);
        close(reportEnds[1]);
        return run;
    }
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
        close(reportEnds[0]);
        if (bounds.AddressSpaceBytes > 0) {
            const rlimit limit{rlim_t(bounds.AddressSpaceBytes), rlim_t(bounds.AddressSpaceBytes)};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (bounds.Seconds > 0) alarm(bounds.Seconds);
        execve(args[0], args.data(), env.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    close(reportEnds[1]);
    if (pid < 0) {
        close(pipeEnds[0]);
        close(reportEnds[0]);
        return run;
    }
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) run.Output.append(buffer, size_t(n));
    close(pipeEnds[0]);
    std::string report;
    for (ssize_t n; (n = read(reportEnds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, size_t(n));
    close(reportEnds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return run;
    // no report: the program did not start, or the time bound ended it
    std::istringstream in(report);
    int code = -1;
    int64_t peakKB = 0;
    if (!(in >> code >> peakKB)) return run;
    run.ExitCode = code >= 0 ? code : -1;
    run.PeakKB = peakKB;
    return run;
}

} // namespace vistrel::test
