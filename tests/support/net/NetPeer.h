#pragma once
// A scripted peer (peer.py, dicom_peer.py or another program) for one test case, inside
// the namespace that netns_run.py made for the test binary: started on a fixed port,
// waited for with a bound, stopped by its PID when the case ends.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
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

// The steps of a fake DICOM peer (dicom_peer.py serve) and the address it listens on.
struct TDicomPeerSteps {
    std::vector<std::string> Steps;
    std::string Host = "127.0.0.1";
};

// dicom_peer.py print: a printer answering the print requests, with its options
// (--boxes N, --status COMMAND=HEX).
struct TPrinterPeer {
    std::vector<std::string> Options;
};

// dicom_peer.py hostile: a peer answering every request wrongly in the way Mode names,
// on Connections connections one after the other.
struct THostilePeer {
    std::string Mode;
    int Connections = 1;
};

// appserver_peer.py: the fake application server's association side over the answering
// core and its SQLite database; it takes Connections connections (0: until stopped).
struct TAppServerPeer {
    std::string Database;
    int Connections = 1;
};

// Another program as peer (storescp), its output in a log file.
struct TPeerCommand {
    std::vector<std::string> Args;
};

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
        Start(args, [&] { return std::filesystem::exists(ready); });
    }
    // dicom_peer.py: records what it reads and describes each PDU it receives in the
    // transcript.
    explicit TPeer(const TDicomPeerSteps& dicom, int port = PeerPort) : Folder(std::make_unique<TempFolder>()) {
        const std::string ready = *Folder / "ready";
        RecordFile = *Folder / "record";
        TranscriptFile = *Folder / "transcript";
        std::vector<std::string> args = {PythonCommand(), SourcePath("tests/support/net/dicom_peer.py"), "serve",
                                         "--port", std::to_string(port), "--ready", ready, "--host", dicom.Host,
                                         "--record", RecordFile, "--transcript", TranscriptFile};
        args.insert(args.end(), dicom.Steps.begin(), dicom.Steps.end());
        Start(args, [&] { return std::filesystem::exists(ready); });
    }
    // Its transcript holds a JSON line per event.
    explicit TPeer(const TAppServerPeer& server, int port = PeerPort) : Folder(std::make_unique<TempFolder>()) {
        const std::string ready = *Folder / "ready";
        TranscriptFile = *Folder / "transcript";
        std::vector<std::string> args = {PythonCommand(), SourcePath("tests/support/net/appserver_peer.py"),
                                         "--port", std::to_string(port), "--ready", ready, "--db", server.Database,
                                         "--transcript", TranscriptFile, "--connections",
                                         std::to_string(server.Connections)};
        Start(args, [&] { return std::filesystem::exists(ready); });
    }
    // The printer's log (a JSON line per association and request) is its transcript.
    explicit TPeer(const TPrinterPeer& printer, int port = PeerPort) : Folder(std::make_unique<TempFolder>()) {
        const std::string ready = *Folder / "ready";
        TranscriptFile = *Folder / "transcript";
        std::vector<std::string> args = {PythonCommand(), SourcePath("tests/support/net/dicom_peer.py"), "print",
                                         "--port", std::to_string(port), "--ready", ready, "--log", TranscriptFile};
        args.insert(args.end(), printer.Options.begin(), printer.Options.end());
        Start(args, [&] { return std::filesystem::exists(ready); });
    }
    // Its log (a JSON line per request, and how the association ended) is its transcript.
    explicit TPeer(const THostilePeer& hostile, int port = PeerPort) : Folder(std::make_unique<TempFolder>()) {
        const std::string ready = *Folder / "ready";
        TranscriptFile = *Folder / "transcript";
        Start({PythonCommand(), SourcePath("tests/support/net/dicom_peer.py"), "hostile", "--port",
               std::to_string(port), "--ready", ready, "--log", TranscriptFile, "--mode", hostile.Mode,
               "--connections", std::to_string(hostile.Connections)},
              [&] { return std::filesystem::exists(ready); });
    }
    // Ready once port accepts a connection (the probe connects and closes at once).
    TPeer(const TPeerCommand& command, int port) : Folder(std::make_unique<TempFolder>()) {
        LogFile = *Folder / "log";
        Start(command.Args, [port] { return PortAccepts(port); }, LogFile);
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

    // Waits up to 10 s for the peer to end by itself (dicom_peer.py does when the
    // connection closes); false when it still runs.
    bool WaitForExit() {
        for (int i = 0; i < 1000 && Pid > 0; ++i) {
            if (waitpid(Pid, nullptr, WNOHANG) == Pid) Pid = -1;
            else std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Pid <= 0;
    }

    // The bytes the peer has read so far.
    std::string Received() const {
        std::ifstream in(RecordFile, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Waits up to 5 s until the peer has read at least count bytes.
    std::string WaitForBytes(size_t count) const {
        // generous: the recording peer is a Python process on a loaded machine
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string bytes = Received();
        while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            bytes = Received();
        }
        return bytes;
    }

    // What dicom_peer.py wrote about the PDUs it read; the output of a command peer.
    std::string Transcript() const { return ReadText(TranscriptFile); }
    // dicom_peer.py saves what the file PDUs carried beside it (TRANSCRIPT.N.dataset).
    std::string TranscriptPath() const { return TranscriptFile; }
    std::string Log() const { return ReadText(LogFile); }

private:
    static bool PortAccepts(int port) {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        if (s < 0) return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(s);
        return ok;
    }

    template <typename Ready>
    void Start(std::vector<std::string> args, Ready ready, const std::string& log = "") {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!log.empty()) {
            posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        }
        const int started = posix_spawnp(&Pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (started != 0) throw std::runtime_error("cannot start " + args[0]);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!ready()) {
            int status = 0;
            if (waitpid(Pid, &status, WNOHANG) == Pid) {
                Pid = -1;
                throw std::runtime_error(args[1] + " ended before it listened");
            }
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error(args[1] + " did not listen in 10 s");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::unique_ptr<TempFolder> Folder;
    std::string RecordFile;
    std::string TranscriptFile;
    std::string LogFile;
    pid_t Pid = -1;
};

// dicom_peer.py's description of the PDUs in bytes.
inline std::string DecodePdus(const std::string& bytes) {
    TempFolder folder;
    const std::string file = folder / "pdus";
    WriteText(file, bytes);
    return RunPython(SourcePath("tests/support/net/dicom_peer.py"), {"decode", file}, " 2>&1").Output;
}

} // namespace vistrel::test::net
