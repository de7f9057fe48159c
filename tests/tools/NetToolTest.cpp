// vistrel-net inside the test binary's own network namespace: DCMTK's storescp answers
// the echo and keeps the stores (its log and pydicom's reading of its files are the
// oracles); a closed port, a refusing peer, a peer that never answers, an unreachable
// host and absurd numbers give exit 1 or 2 with one line, within the time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/net/NetPeer.h"
#include "tests/tools/ToolTestSupport.h"

namespace vistrel::test {
namespace {

using net::PeerPort;
using net::TPeer;
using net::TPeerCommand;

const std::string Tool = "vistrel-net";
const std::string Port = std::to_string(PeerPort);

TPeer Storescp(std::vector<std::string> options, const std::string& folder = "") {
    std::vector<std::string> args = {"storescp", "-v", "--aetitle", "STORESCP"};
    args.insert(args.end(), options.begin(), options.end());
    if (!folder.empty()) args.insert(args.end(), {"-od", folder});
    args.push_back(Port);
    return TPeer(TPeerCommand{args}, PeerPort);
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// SOP Instance UIDs, one a line, as pydicom reads them from files.
std::string InstanceUids(const std::vector<std::string>& files) {
    std::string list;
    for (const std::string& f : files) list += "'" + f + "',";
    return RunPython("-", {}, " <<'EOF'\nimport pydicom\nfor f in sorted([" + list +
                                  "], key=lambda f: pydicom.dcmread(f).SOPInstanceUID):\n"
                                  "    print(pydicom.dcmread(f).SOPInstanceUID)\nEOF")
        .Output;
}

TEST(NetTool, EchoAndStoreAgainstStorescp) {
    const TempFolder received;
    TPeer peer = Storescp({}, received.Path());
    const TToolRun echo = RunTool(Tool, {"echo", "127.0.0.1", Port, "--called", "STORESCP"});
    EXPECT_EQ(echo.ExitCode, 0) << echo.Err;
    EXPECT_EQ(echo.Out.rfind("0000 [", 0), 0u) << echo.Out;
    EXPECT_EQ(TextLines(echo.Out).size(), 1u);
    const std::vector<std::string> files = {PydicomTestFiles() + "CT_small.dcm", PydicomTestFiles() + "MR_small.dcm",
                                            PydicomTestFiles() + "JPEG2000.dcm"};
    std::vector<std::string> args = {"store", "127.0.0.1", Port, "--calling", "TOOLTEST", "--called", "STORESCP",
                                     "--max-pdu", "16384", "--uncompressed-only"};
    args.insert(args.end(), files.begin(), files.end());
    const TToolRun store = RunTool(Tool, args);
    EXPECT_EQ(store.ExitCode, 0) << store.Err;
    ASSERT_EQ(TextLines(store.Out).size(), 3u) << store.Out;
    for (const std::string& line : TextLines(store.Out)) EXPECT_EQ(line.rfind("0000 [", 0), 0u) << line;
    peer.Stop();
    EXPECT_EQ(Count(peer.Log(), "Received Echo Request"), 1) << peer.Log();
    // the store's association took the PDU size asked for (16384 less the 12 bytes of headers)
    EXPECT_EQ(Count(peer.Log(), "Max Send PDV: 16372"), 1) << peer.Log();
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(received.Path())) kept.push_back(entry.path());
    EXPECT_EQ(InstanceUids(kept), InstanceUids(files));
}

TEST(NetTool, FailuresEndWithinTheTimeOut) {
    struct TCase {
        const char* Name;
        std::vector<std::string> Args;
        int ExitCode;
    };
    const std::string ct = PydicomTestFiles() + "CT_small.dcm";
    const TCase cases[] = {
        {"nothing listens", {"echo", "127.0.0.1", Port}, 1},
        {"an unreachable host", {"echo", "10.255.255.1", Port, "--timeout", "3"}, 1},
        {"a name nobody resolves", {"echo", "no-such-host.invalid", Port, "--timeout", "3"}, 1},
        {"a missing file, before any peer", {"store", "127.0.0.1", Port, PydicomTestFiles() + "missing.dcm"}, 1},
        {"a file that is no data set", {"store", "127.0.0.1", Port, SourcePath("README.md")}, 1},
        {"port 0", {"echo", "127.0.0.1", "0"}, 2},
        {"port 65536", {"echo", "127.0.0.1", "65536"}, 2},
        {"--max-pdu -1", {"echo", "127.0.0.1", Port, "--max-pdu", "-1"}, 2},
        {"--max-pdu 0", {"echo", "127.0.0.1", Port, "--max-pdu", "0"}, 2},
        {"--max-pdu 4294967296", {"echo", "127.0.0.1", Port, "--max-pdu", "4294967296"}, 2},
        {"--timeout 0", {"echo", "127.0.0.1", Port, "--timeout", "0"}, 2},
        {"store without files", {"store", "127.0.0.1", Port}, 2},
        {"no port", {"echo", "127.0.0.1"}, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto start = std::chrono::steady_clock::now();
        const TToolRun run = RunTool(Tool, c.Args, 30);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Err;
        EXPECT_EQ(TextLines(run.Err).size(), 1u) << run.Err;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    }
}

TEST(NetTool, PeersThatRefuseOrNeverAnswer) {
    {
        TPeer peer = Storescp({"--refuse"});
        const TToolRun run = RunTool(Tool, {"echo", "127.0.0.1", Port, "--called", "STORESCP"});
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(TextLines(run.Err).size(), 1u) << run.Err;
        EXPECT_NE(run.Err.find("REJECTED_PERMANENT"), std::string::npos) << run.Err;
    }
    {
        TPeer peer("silent");
        const auto start = std::chrono::steady_clock::now();
        const TToolRun run = RunTool(Tool, {"echo", "127.0.0.1", Port, "--timeout", "2"}, 30);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(TextLines(run.Err).size(), 1u) << run.Err;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
}

TEST(NetTool, UsageAndHelp) {
    ExpectUsageErrors(Tool, {{}, {"find", "127.0.0.1", Port}, {"echo", "127.0.0.1", Port, "--calling"},
                             {"echo", "127.0.0.1", "eleven"}});
    ExpectHelp(Tool, {"--help"}, "usage: vistrel-net echo HOST PORT [options]");
}

} // namespace
} // namespace vistrel::test
