#pragma once
// storescp (or another server) on a loopback port for the whole run of a network benchmark,
// waited for with a bound and stopped by its PID at exit.
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vistrel::bench {

// A port nobody listens on now.
inline int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

// A program listening on a loopback port for the whole run.
class TListeningProcess {
public:
    TListeningProcess(std::vector<std::string> args, int port) : Port(port) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&Pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) std::abort();
        for (int i = 0; i < 500; ++i) {
            const int s = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(Port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool up = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            close(s);
            if (up) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::abort();
    }
    ~TListeningProcess() {
        kill(Pid, SIGTERM);
        waitpid(Pid, nullptr, 0);
    }
    TListeningProcess(const TListeningProcess&) = delete;
    TListeningProcess& operator=(const TListeningProcess&) = delete;

    int Port;

private:
    pid_t Pid = -1;
};

inline std::vector<std::string> StorescpArgs(const std::vector<std::string>& options, int port) {
    std::vector<std::string> args = {"storescp", "--aetitle", "STORESCP"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(std::to_string(port));
    return args;
}

class TStorescp : public TListeningProcess {
public:
    explicit TStorescp(const std::vector<std::string>& options = {}, int port = FreePort())
        : TListeningProcess(StorescpArgs(options, port), port) {}
};

} // namespace vistrel::bench
