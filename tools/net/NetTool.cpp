// vistrel-net: the DICOM network client from the command line, as association requester.
//   echo HOST PORT             C-ECHO
//   store HOST PORT FILE...    C-STORE of each file's data set, on one association
// Options: --calling AET (default VISTREL), --called AET (default ANY-SCP), --max-pdu N,
// --uncompressed-only, --timeout SECONDS (default 30: each wait for the peer, and the
// whole run at most twice that). The last status is printed as the status table shows
// it ("0000 [...]"); every text the library reports goes to stderr.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dicom/client/DCM_StatusTable.h"
#include "dicom/client/PlmDicomConnection.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_PixelEncode.h"
#include "tools/support/ToolMain.h"

using namespace vistrel;
using vistrel::tool::TArguments;
using vistrel::tool::TUsageError;

namespace {

const char* const UsageText =
    "usage: vistrel-net echo HOST PORT [options]\n"
    "       vistrel-net store HOST PORT FILE... [options]\n"
    "options: --calling AET --called AET --max-pdu N --uncompressed-only --timeout SECONDS\n"
    "Exit codes: 0 done, 1 refused or failed (the reason on stderr), 2 usage error.\n";

const std::set<std::string> ValueOptions{"--calling", "--called", "--max-pdu", "--timeout"};
const std::set<std::string> Flags{"--uncompressed-only"};

// A run that outlives its bound ends here (a connect to a host that never answers).
void TimedOut(int) {
    static const char text[] = "vistrel-net: no answer within the time-out\n";
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, text, sizeof text - 1);
    _exit(1);
}

// The connection of the arguments; the positional words start with HOST PORT.
void Configure(TPlmDicomConnection& connection, const TArguments& args, const std::vector<std::string>& words) {
    const int port = TArguments::Integer(words[1], "PORT");
    if (port < 1 || port > 65535) throw TUsageError{"PORT must be 1 to 65535"};
    const int timeout = args.Has("--timeout") ? TArguments::Integer(args.Value("--timeout"), "--timeout") : 30;
    if (timeout < 1 || timeout > 3600) throw TUsageError{"--timeout must be 1 to 3600 seconds"};
    connection.SetHost(words[0]);
    connection.SetPort(port);
    connection.CallingTitle = args.Has("--calling") ? args.Value("--calling") : "VISTREL";
    connection.CalledTitle = args.Has("--called") ? args.Value("--called") : "ANY-SCP";
    if (args.Has("--max-pdu")) {
        int64_t size = 0;
        // 0 would propose no limit at all: not a size to ask for from a test tool
        if (!TryStrToInt64(args.Value("--max-pdu"), size) || size < 1 || size > 0xFFFFFFFFll)
            throw TUsageError{"--max-pdu must be 1 to 4294967295"};
        connection.MaxPduSize = static_cast<uint32_t>(size);
    }
    if (args.Has("--uncompressed-only")) connection.OfferUncompressedOnly();
    connection.InteractiveRetry = false;
    connection.SetReceiveTimeout(timeout * 1000);
    signal(SIGALRM, TimedOut);
    alarm(static_cast<unsigned>(2 * timeout));
}

std::string StatusLine(TPlmDicomConnection& connection) {
    return StatusTable().GetEntry(static_cast<uint16_t>(connection.GetLastStatus())).GetText() + "\n";
}

int Echo(std::vector<std::string> words) {
    const TArguments args(std::move(words), ValueOptions, Flags);
    const auto& names = args.Positional(2);
    TPlmDicomConnection connection;
    Configure(connection, args, names);
    const bool done = connection.Echo();
    std::fputs(StatusLine(connection).c_str(), stdout);
    return done ? tool::ExitDone : tool::ExitFailed;
}

int Store(std::vector<std::string> words) {
    const TArguments args(std::move(words), ValueOptions, Flags);
    const auto& names = args.PositionalAtLeast(3);
    // every file read before the peer is called
    std::vector<std::unique_ptr<TDicomDataset>> datasets;
    for (size_t i = 2; i < names.size(); ++i) {
        auto dataset = std::make_unique<TDicomDataset>();
        if (!dataset->LoadFromFile(names[i])) throw Exception("Not a DICOM file: " + names[i]);
        datasets.push_back(std::move(dataset));
    }
    TPlmDicomConnection connection;
    Configure(connection, args, names);
    bool done = true;
    for (auto& dataset : datasets) {
        done = connection.Store(*dataset->Attributes) && done;
        std::fputs(StatusLine(connection).c_str(), stdout);
    }
    connection.Disconnect();
    return done ? tool::ExitDone : tool::ExitFailed;
}

} // namespace

int main(int argc, char** argv) {
    RegisterDicomImageMaker();
    RegisterPixelEncoder();
    return tool::RunTool("vistrel-net", UsageText, argc, argv, {{"echo", Echo}, {"store", Store}});
}
