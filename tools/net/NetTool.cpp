// vistrel-net: the DICOM network client from the command line, as association requester.
//   echo HOST PORT                       C-ECHO
//   store HOST PORT FILE...              C-STORE of each file's data set, each file read
//                                        when its turn comes, on one association while
//                                        the stores succeed and the SOP class stays the
//                                        same; one line per file
//   find HOST PORT LEVEL [KEY=VALUE...]  C-FIND at Query/Retrieve Level LEVEL (patient root
//                                        for PATIENT, else study root): each identifier
//                                        found printed as a dump as it arrives, a blank
//                                        line after it
//   worklist HOST PORT [KEY=VALUE...]    the same on the modality worklist
//   move HOST PORT DESTINATION STUDY-UID C-MOVE of the study to the AE DESTINATION, which
//                                        is also the calling title
//   get HOST PORT STUDY-UID OUTDIR       C-GET of the study: each object received written
//                                        as OUTDIR/SOP-INSTANCE-UID.dcm (explicit VR
//                                        little endian); the final counts must agree
//                                        with what arrived, none failed or warned
//   print HOST PORT FILE...              the print job with its default settings, on films
//                                        of --film-size ID (default 14INX17IN) with
//                                        --layout COLUMNS,ROWS boxes (default 1,1); each
//                                        status the job reports goes to stderr
// A KEY is a tag gggg,eeee, or a path of them through sequences (0040,0100/0008,0060: in
// the first item of the sequence); an empty VALUE asks for the element back. A final
// status of failure exits 1, as the library's failures do.
// Options: --calling AET (default VISTREL), --called AET (default ANY-SCP), --max-pdu N,
// --uncompressed-only, --timeout SECONDS (default 30: each message to and from the peer,
// and each operation, each file of a store, at most twice that from its start or its
// last object or identifier). The last status is
// printed as the status table shows it ("0000 [Success]"), with the code received also
// where the table has no entry of its own ("A801 [?]"); every text the library reports
// goes to stderr.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dicom/protocol/DCM_StatusTable.h"
#include "dicom/client/PlmDicomConnection.h"
#include "dicom/client/PlmDicomConnectionThread.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_PixelEncode.h"
#include "tools/support/DatasetDump.h"
#include "tools/support/ToolMain.h"

using namespace vistrel;
using vistrel::tool::TArguments;
using vistrel::tool::TUsageError;

namespace {

const char* const UsageText =
    "usage: vistrel-net echo HOST PORT [options]\n"
    "       vistrel-net store HOST PORT FILE... [options]\n"
    "       vistrel-net find HOST PORT LEVEL [KEY=VALUE...] [options]\n"
    "       vistrel-net worklist HOST PORT [KEY=VALUE...] [options]\n"
    "       vistrel-net move HOST PORT DESTINATION STUDY-UID [options but --calling]\n"
    "       vistrel-net get HOST PORT STUDY-UID OUTDIR [options]\n"
    "       vistrel-net print HOST PORT FILE... [--film-size ID] [--layout COLUMNS,ROWS] [options but --max-pdu]\n"
    "KEY: gggg,eeee, or a path gggg,eeee/gggg,eeee through sequences; VALUE empty to ask.\n"
    "options: --calling AET --called AET --max-pdu N --uncompressed-only --timeout SECONDS\n"
    "Exit codes: 0 done, 1 refused or failed (the reason on stderr), 2 usage error.\n";

const std::set<std::string> ValueOptions{"--calling", "--called", "--max-pdu", "--timeout", "--film-size", "--layout"};
const std::set<std::string> Flags{"--uncompressed-only"};

// An operation that outlives its bound ends the run here (a connect to a host that never
// answers).
void TimedOut(int) {
    static const char text[] = "vistrel-net: no answer within the time-out\n";
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, text, sizeof text - 1);
    _exit(1);
}

// Each operation is bounded by twice the time-out, from its start or its last object or
// identifier: a run that makes progress is not cut short.
void Arm(const TPlmDicomConnection& connection) {
    alarm(static_cast<unsigned>(2 * (connection.ReceiveTimeout() / 1000)));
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
    Arm(connection);
}

// The last status on stdout; false (with the status on stderr) when it is no success or
// warning. A request that failed (done false) without any status received is no success
// either: the line on stderr says so and nothing goes to stdout.
bool ReportStatus(TPlmDicomConnection& connection, bool done = true) {
    if (!done && connection.GetLastStatus() == 0) {
        const std::string& error = connection.Association().LastError;
        std::fprintf(stderr, "The peer sent no answer%s%s\n", error.empty() ? "" : ": ", error.c_str());
        return false;
    }
    const auto status = static_cast<uint16_t>(connection.GetLastStatus());
    const TStatusEntry& entry = StatusTable().GetEntry(status);
    // the table's entry for a code it lacks is "0000 [?]": the code received is shown instead
    const std::string text = TStatusEntry(status, entry.Text, entry.Category).GetText();
    std::fputs((text + "\n").c_str(), stdout);
    if (entry.Category == scSuccess || entry.Category == scWarning) return true;
    std::fflush(stdout);
    std::fprintf(stderr, "The peer answered %s\n", text.c_str());
    return false;
}

// One tag "gggg,eeee".
std::pair<uint16_t, uint16_t> ParseTag(const std::string& text, const std::string& key) {
    auto hex = [&](const std::string& digits) {
        if (digits.size() != 4 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            throw TUsageError{"not a tag gggg,eeee: " + key};
        return static_cast<uint16_t>(std::stoul(digits, nullptr, 16));
    };
    const size_t comma = text.find(',');
    if (comma == std::string::npos) throw TUsageError{"not a tag gggg,eeee: " + key};
    return {hex(text.substr(0, comma)), hex(text.substr(comma + 1))};
}

// KEY=VALUE into the identifier: the path's sequences get a first item when they have
// none; the value is read as the element's VR reads its text.
void AddKey(TDicomAttributes& identifier, const std::string& word) {
    const size_t equals = word.find('=');
    if (equals == std::string::npos) throw TUsageError{"not KEY=VALUE: " + word};
    const std::string key = word.substr(0, equals);
    TDicomAttributes* list = &identifier;
    size_t start = 0;
    for (size_t slash; (slash = key.find('/', start)) != std::string::npos; start = slash + 1) {
        const auto [group, element] = ParseTag(key.substr(start, slash - start), key);
        TDicomAttribute* sequence = list->FindOrAdd(group, element);
        if (sequence->TypeCode != vrSQ) throw TUsageError{"not a sequence on the way: " + key};
        if (sequence->GetCount() == 0) sequence->AddValue(std::make_unique<TDicomAttributes>());
        list = sequence->GetItem(0);
    }
    const auto [group, element] = ParseTag(key.substr(start), key);
    TDicomAttribute* attribute = list->FindOrAdd(group, element);
    attribute->ClearValues();
    if (equals + 1 < word.size()) {
        if (attribute->TypeCode == vrSQ) throw TUsageError{"a sequence takes no value: " + word};
        attribute->AddTextValues(word.substr(equals + 1));
    }
}

// Each identifier found printed as a dump as it arrives, and freed.
void PrintEachFound(TPlmDicomConnection& connection) {
    connection.OnIdentifier = [&connection](std::unique_ptr<TDicomAttributes> identifier) {
        Arm(connection);  // a find that makes progress is not cut short
        std::string out;
        tool::DumpAttributes(*identifier, 0, out);
        out += "\n";
        std::fwrite(out.data(), 1, out.size(), stdout);
    };
}

// The status after the identifiers.
int PrintFound(TPlmDicomConnection& connection, bool done) {
    return ReportStatus(connection, done) && done ? tool::ExitDone : tool::ExitFailed;
}

// A SOP Instance UID as the peer sent it, if it is one: digits and dots only, so that
// it names a file within OUTDIR and nothing else.
bool IsPlainUid(const std::string& uid) {
    return !uid.empty() && uid.size() <= 64 && uid.find_first_not_of("0123456789.") == std::string::npos &&
           uid.front() != '.';
}

std::unique_ptr<TDicomDataset> ReadFile(const std::string& name) {
    auto dataset = std::make_unique<TDicomDataset>();
    if (!dataset->LoadFromFile(name)) throw Exception("Not a DICOM file: " + name);
    return dataset;
}

// The files named after HOST PORT, every one read before the peer is called.
std::vector<std::unique_ptr<TDicomDataset>> ReadFiles(const std::vector<std::string>& names) {
    std::vector<std::unique_ptr<TDicomDataset>> datasets;
    for (size_t i = 2; i < names.size(); ++i) datasets.push_back(ReadFile(names[i]));
    return datasets;
}

int Echo(std::vector<std::string> words) {
    const TArguments args(std::move(words), ValueOptions, Flags);
    const auto& names = args.Positional(2);
    TPlmDicomConnection connection;
    Configure(connection, args, names);
    const bool done = connection.Echo();
    return ReportStatus(connection, done) && done ? tool::ExitDone : tool::ExitFailed;
}

int Store(std::vector<std::string> words) {
    const TArguments args(std::move(words), ValueOptions, Flags);
    const auto& names = args.PositionalAtLeast(3);
    TPlmDicomConnection connection;
    Configure(connection, args, names);
    // every file is tried and has its line on stdout: its status, or "Not stored" when no
    // status came (the reason on stderr); a failed store closes the connection and the next
    // file opens a new one. Each file is read when its turn comes and freed after its answer.
    bool done = true;
    for (size_t i = 2; i < names.size(); ++i) {
        bool stored = false, answered = false;
        try {
            const std::unique_ptr<TDicomDataset> dataset = ReadFile(names[i]);
            Arm(connection);
            stored = connection.Store(*dataset->Attributes);
            answered = stored || connection.GetLastStatus() != 0;
            stored = ReportStatus(connection, stored) && stored;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        if (!answered) std::fputs("Not stored\n", stdout);
        done = stored && done;
    }
    Arm(connection);
    connection.Disconnect();
    return done ? tool::ExitDone : tool::ExitFailed;
}

int Find(std::vector<std::string> words) {
    const TArguments args(std::move(words), ValueOptions, Flags);
    const auto& names = args.PositionalAtLeast(3);
    auto identifier = std::make_unique<TDicomAttributes>();
    identifier->SetString(0x0008, 0x0052, names[2]);
    for (size_t i = 3; i < names.size(); ++i) AddKey(*identifier, names[i]);
    TPlmDicomConnection connection;
    Configure(connection, args, names);
    PrintEachFound(connection);
    const bool done = connection.Find(std::move(identifier));
    return PrintFound(connection, done);
}

int Worklist(std::vector<std::string> words) {
    const TArguments args(std::move(words), ValueOptions, Flags);
    const auto& names = args.PositionalAtLeast(2);
    auto identifier = std::make_unique<TDicomAttributes>();
    for (size_t i = 2; i < names.size(); ++i) AddKey(*identifier, names[i]);
    TPlmDicomConnection connection;
    Configure(connection, args, names);
    PrintEachFound(connection);
    const bool done = connection.FindWorklist(std::move(identifier));
    return PrintFound(connection, done);
}

std::unique_ptr<TDicomAttributes> StudyIdentifier(const std::string& studyUID) {
    auto identifier = std::make_unique<TDicomAttributes>();
    identifier->SetString(0x0008, 0x0052, "STUDY");
    identifier->SetString(0x0020, 0x000D, studyUID);
    return identifier;
}

int Move(std::vector<std::string> words) {
    const TArguments args(std::move(words), ValueOptions, Flags);
    const auto& names = args.Positional(4);
    // the library moves to its own calling title
    if (args.Has("--calling")) throw TUsageError{"move calls as its DESTINATION: no --calling"};
    TPlmDicomConnection connection;
    Configure(connection, args, names);
    connection.CallingTitle = names[2];
    const bool done = connection.Move(StudyIdentifier(names[3]));
    return ReportStatus(connection, done) && done ? tool::ExitDone : tool::ExitFailed;
}

// The final response's counts against what arrived: false, with the counts on stderr,
// when a sub-operation failed or warned (by the peer's count, or refused here), when the
// final status is a warning, or when the peer's completed and warned ones are not the
// objects that arrived.
bool SubOperationsAgree(TPlmDicomConnection& connection, int arrived) {
    const TSubOperationCounts counts = connection.GetLastSubOperations();
    const int refused = connection.RefusedSubOperations;
    const auto status = static_cast<uint16_t>(connection.GetLastStatus());
    const bool warned = StatusTable().GetEntry(status).Category == scWarning;
    if (counts.Failed <= 0 && counts.Warning <= 0 && refused == 0 && !warned &&
        (counts.Completed < 0 || counts.Completed + std::max(counts.Warning, 0) == arrived))
        return true;
    auto count = [](int n) { return n < 0 ? std::string("no") : IntToStr(n); };
    std::fprintf(stderr,
                 "Sub-operations: %s completed, %s failed, %s warning by the peer's count; %s arrived, %s refused "
                 "here\n",
                 count(counts.Completed).c_str(), count(counts.Failed).c_str(), count(counts.Warning).c_str(),
                 IntToStr(arrived).c_str(), IntToStr(refused).c_str());
    return false;
}

int Get(std::vector<std::string> words) {
    const TArguments args(std::move(words), ValueOptions, Flags);
    const auto& names = args.Positional(4);
    const std::string folder = names[3];
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) throw Exception("Not a folder: " + folder);
    TPlmDicomConnection connection;
    Configure(connection, args, names);
    int arrived = 0;
    bool written = true;
    // each object is written as it arrives, before it is answered, and freed; one that cannot
    // be written is answered with a failure
    connection.OnCGETProcess = [&](TObject*, TDicomAttributes& object, int count) {
        arrived = count;
        Arm(connection);
        const std::string uid = Trim(object.GetString(0x0008, 0x0018));
        if (!IsPlainUid(uid)) {
            written = false;
            std::fprintf(stderr, "Not written: an object whose SOP Instance UID is no UID\n");
            throw Exception("no UID");
        }
        auto dataset = TDicomDataset::CreateWithAttributes(connection.TakeRetrieved(object));
        try {
            dataset->SaveToFile(folder + "/" + uid + ".dcm", true, tsEL);
        } catch (const std::exception& e) {
            written = false;
            std::fprintf(stderr, "Not written: %s\n", e.what());
            throw;
        }
    };
    const bool got = connection.Get(StudyIdentifier(names[2]));
    const bool counted = !got || SubOperationsAgree(connection, arrived);
    return ReportStatus(connection, got) && got && counted && written ? tool::ExitDone : tool::ExitFailed;
}

// A status text of the table ("B605 [...]") whose code is a warning.
bool IsWarningText(const std::string& text) {
    int code = 0;
    if (text.size() < 6 || text[4] != ' ' || !TryStrToInt("$" + text.substr(0, 4), code)) return false;
    const TStatusEntry& entry = StatusTable().GetEntry(static_cast<uint16_t>(code));
    return entry.Category == scWarning && entry.GetText() == text;
}

// "COLUMNS,ROWS", each 1 to 10.
std::pair<int, int> ParseLayout(const std::string& text) {
    const size_t comma = text.find(',');
    int columns = 0, rows = 0;
    if (comma == std::string::npos || !TryStrToInt(text.substr(0, comma), columns) ||
        !TryStrToInt(text.substr(comma + 1), rows) || columns < 1 || columns > 10 || rows < 1 || rows > 10)
        throw TUsageError{"--layout must be COLUMNS,ROWS, each 1 to 10"};
    return {columns, rows};
}

int Print(std::vector<std::string> words) {
    const TArguments args(std::move(words), ValueOptions, Flags);
    const auto& names = args.PositionalAtLeast(3);
    // the print job proposes the library's own PDU size, uncompressed only
    if (args.Has("--max-pdu")) throw TUsageError{"print takes no --max-pdu"};
    const auto [columns, rows] = ParseLayout(args.Has("--layout") ? args.Value("--layout") : "1,1");
    std::vector<std::unique_ptr<TDicomDataset>> datasets = ReadFiles(names);
    // the connection's settings checked as the other commands check them
    TPlmDicomConnection settings;
    Configure(settings, args, names);
    TPlmDicomConnectionThread job(true);
    job.Host = settings.Host();
    job.Port = settings.Port();
    job.CallingTitle = settings.CallingTitle;
    job.CalledTitle = settings.CalledTitle;
    job.ReceiveTimeout = settings.ReceiveTimeout();
    job.FilmSizeID = args.Has("--film-size") ? args.Value("--film-size") : "14INX17IN";
    job.ImageDisplayFormat = "STANDARD\\" + std::to_string(columns) + "," + std::to_string(rows);
    job.FilmColumns = columns;
    job.FilmRows = rows;
    job.ImagesPerFilm = columns * rows;
    for (auto& dataset : datasets) job.DatasetList.push_back(dataset.get());
    int printed = 0, reported = 0;
    bool failed = false;
    // the last status answered: success unless a warning came
    std::string last = StatusTable().GetEntry(0).GetText();
    job.OnStoreProgress = [&](TObject*, int index) { printed = index + 1; };
    job.OnStatus = [&](TObject*) {
        ++reported;
        std::fprintf(stderr, "%s\n", job.StatusText.c_str());
        if (IsWarningText(job.StatusText))
            last = job.StatusText;
        else
            failed = true;  // a failure status or the job's own text: the job has ended
    };
    job.Job = tjPrint;
    job.Resume();
    if (failed || printed < int(datasets.size())) {
        // the job's own report says why; a job that ended without one is still no success
        if (reported == 0) std::fprintf(stderr, "Printed %d of %d images\n", printed, int(datasets.size()));
        return tool::ExitFailed;
    }
    std::fputs((last + "\n").c_str(), stdout);
    return tool::ExitDone;
}

} // namespace

int main(int argc, char** argv) {
    RegisterDicomImageMaker();
    RegisterPixelEncoder();
    return tool::RunTool("vistrel-net", UsageText, argc, argv, {{"echo", Echo},
                                                                    {"store", Store},
                                                                    {"find", Find},
                                                                    {"worklist", Worklist},
                                                                    {"move", Move},
                                                                    {"get", Get},
                                                                    {"print", Print}});
}
