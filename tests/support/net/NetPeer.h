#pragma once
// A scripted peer (peer.py) for one test case, inside the namespace that netns_run.py made
// for the test binary: started on a fixed port, waited for with a bound, stopped by its
// PID when the case ends.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

extern char** environ;

namespace vistrel::test::net {

// The fixed ports of the network tests; each binary runs in a namespace of its own.
inline constexpr int PeerPort = 11112;

class TPeer {
public:
    // mode and the extra arguments as peer.py takes them.
    TPeer(const std::string& mode, std::vector<std::string> extra = {}, const std::string& host = "127.0.0.1",
          int port = PeerPort)
        : Folder(std::make_unique<TempFolder>()) {
        const std::string ready = *Folder / "ready";
        RecordFile = *Folder / "record";
        std::vector<std::string> args = {PythonCommand(), SourcePath("tests/support/net/peer.py"),
                                         "--port", std::to_string(port), "--host", host, "--ready", ready,
                                         "--record", RecordFile, "--mode", mode};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&Pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start peer.py");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(ready)) {
            int status = 0;
            if (waitpid(Pid, &status, WNOHANG) == Pid) {
                Pid = -1;
                throw std::runtime_error("peer.py ended before it listened");
            }
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("peer.py did not listen in 10 s");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~TPeer() { Stop(); }
    TPeer(const TPeer&) = delete;
    TPeer& operator=(const TPeer&) = delete;

    // SIGTERM, then SIGKILL after 3 s.
    void Stop() {
        if (Pid <= 0) return;
        kill(Pid, SIGTERM);
        for (int i = 0; i < 300; ++i) {
            if (waitpid(Pid, nullptr, WNOHANG) == Pid) {
                Pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
        Pid = -1;
    }

    // The bytes the peer has read so far.
    std::string Received() const {
        std::ifstream in(RecordFile, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Waits up to 5 s until the peer has read at least count bytes.
    std::string WaitForBytes(size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::string bytes = Received();
        while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            bytes = Received();
        }
        return bytes;
    }

private:
    std::unique_ptr<TempFolder> Folder;
    std::string RecordFile;
    pid_t Pid = -1;
};

} // namespace vistrel::test::net
