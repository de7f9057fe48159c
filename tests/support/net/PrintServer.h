#pragma once
// dcmprscp serving the printer IHEFULL of a copy of dcmtk's installed dcmpstat.cfg on the
// tests' peer port inside the caller's network namespace; its log and its stored print
// and hardcopy objects (read by pydicom) are the oracle.
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/support/net/NetPeer.h"

namespace vistrel::test::net {

// "list FOLDER": for every stored print object (one per printed film box) the number of
// its image boxes ("print 4"); for every hardcopy image "image COLUMNS ROWS BITS
// PHOTOMETRIC"; sorted.
inline const char* const StoredPrintOracle = R"(import os, sys, pydicom
lines = []
for root, _, files in os.walk(sys.argv[2]):
    for name in files:
        try:
            ds = pydicom.dcmread(os.path.join(root, name))
        except Exception:
            continue
        uid = str(ds.get("SOPClassUID", ""))
        if uid == "1.2.840.10008.5.1.1.27":
            lines.append("print %d" % len(ds.ImageBoxContentSequence))
        elif uid == "1.2.840.10008.5.1.1.29":
            lines.append("image %d %d %d %s" % (ds.Columns, ds.Rows, ds.BitsAllocated, ds.PhotometricInterpretation))
for line in sorted(lines):
    print(line)
)";

// dcmprscp serving IHEFULL on the test's port, its database in the build tree.
class TPrintServer {
public:
    TPrintServer() {
        std::filesystem::create_directories(std::string(VISTREL_BINARY_DIR) + "/test-work");
        std::string pattern = std::string(VISTREL_BINARY_DIR) + "/test-work/print-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp " + pattern);
        Work = pattern;
        Database = Work + "/database";
        std::filesystem::create_directories(Database);
        std::filesystem::create_directories(Work + "/log");
        WriteText(Work + "/oracle.py", StoredPrintOracle);
        const std::string config = Work + "/dcmpstat.cfg";
        WriteText(config, Configuration());
        Peer = std::make_unique<TPeer>(
            TPeerCommand{{"dcmprscp", "-d", "-c", config, "-p", "IHEFULL"}}, PeerPort);
    }
    ~TPrintServer() {
        Peer.reset();
        std::error_code ec;
        std::filesystem::remove_all(Work, ec);
    }
    std::vector<std::string> Stored() const {
        return SplitLines(RunPython(Work + "/oracle.py", {"list", Database}, " 2>&1").Output);
    }
    std::string Log() const { return Peer->Log(); }

    std::string Work;
    std::string Database;
    std::unique_ptr<TPeer> Peer;

private:
    static std::vector<std::string> SplitLines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // dcmtk's installed configuration with IHEFULL on the test's port and the folders here.
    std::string Configuration() const {
        const std::string installed = ReadText("/etc/dcmtk/dcmpstat.cfg");
        if (installed.empty()) throw std::runtime_error("dcmtk's dcmpstat.cfg is not installed");
        std::istringstream in(installed);
        std::string out, section;
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_match(line, m, std::regex(R"(^\[([^\]]+)\]\s*$)"))) section = m[1];
            if (section == "IHEFULL" && std::regex_match(line, std::regex(R"(^\s*Port\s*=.*)")))
                line = "Port = " + std::to_string(PeerPort);
            else if (section == "DATABASE" && std::regex_match(line, std::regex(R"(^\s*Directory\s*=.*)")))
                line = "Directory = " + Database;
            else if (section == "APPLICATION" && std::regex_match(line, std::regex(R"(^\s*LogDirectory\s*=.*)")))
                line = "LogDirectory = " + Work + "/log";
            out += line + "\n";
        }
        return out;
    }
};

} // namespace vistrel::test::net
