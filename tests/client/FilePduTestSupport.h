#pragma once
// What the tests of the private request and the file PDU share: a connection to the peer
// on the loopback port, a retrieval job set up for it, the sha256 of a file (sha256sum),
// a count of texts and the default limit of open files.
#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <string>

#include "dicom/client/PlmDicomConnection.h"
#include "dicom/client/PlmDicomConnectionThread.h"
#include "tests/support/net/NetPeer.h"

namespace vistrel::test {

inline std::unique_ptr<TPlmDicomConnection> PeerConnection() {
    auto connection = std::make_unique<TPlmDicomConnection>();
    connection->SetHost("127.0.0.1");
    connection->SetPort(net::PeerPort);
    connection->CalledTitle = "APPSRV";
    connection->CallingTitle = "VISTREL";
    connection->InteractiveRetry = false;
    connection->SetReceiveTimeout(10000);
    return connection;
}

// The worker's retrieval of a study from the peer (job 10, to be resumed), one job only.
inline void SetUpServerRetrieve(TPlmDicomConnectionThread& loader, const std::string& studyUID) {
    loader.Port = net::PeerPort;
    loader.CalledTitle = "APPSRV";
    loader.CallingTitle = "VISTREL";
    loader.ReceiveTimeout = 10000;
    loader.FreeOnTerminate = true;
    auto identifier = std::make_unique<TDicomAttributes>();
    identifier->SetString(0x0008, 0x0052, "STUDY");
    identifier->SetString(0x0020, 0x000D, studyUID);
    loader.Identifier = std::move(identifier);
}

inline std::string Sha256(const std::string& file) {
    return RunCommand("sha256sum " + Quote(file)).Output.substr(0, 64);
}

inline int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The process's limit of open files lowered to the default 1,024 while it lives (the
// children it starts meanwhile inherit it).
class TOpenFilesLimit {
public:
    TOpenFilesLimit() {
        if (getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min<rlim_t>(1024, saved_.rlim_max);
        Lowered = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~TOpenFilesLimit() {
        if (Lowered) setrlimit(RLIMIT_NOFILE, &saved_);
    }
    TOpenFilesLimit(const TOpenFilesLimit&) = delete;
    TOpenFilesLimit& operator=(const TOpenFilesLimit&) = delete;
    bool Lowered = false;

private:
    rlimit saved_{};
};

} // namespace vistrel::test
