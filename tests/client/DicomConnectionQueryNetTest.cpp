// The network client's queries against DCMTK's servers inside the binary's own network
// namespace: C-FIND on dcmqrscp (its storage filled by dcmqridx), the worklist find on
// wlmscpfs (worklist files made by dump2dcm), each expected answer computed from the same
// files, and the normalised services on dcmprscp's printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "dicom/protocol/DCM_StatusTable.h"
#include "dicom/client/PlmDicomConnection.h"
#include "tests/support/net/NetPeer.h"

using namespace vistrel;
using vistrel::test::net::PeerPort;
using vistrel::test::net::TPeer;
using vistrel::test::net::TPeerCommand;

namespace {

// The called title is a parameter because each server here is reached by its own: QRSCP from the
// AE table, WLM from the folder name and PRINTSCP from the printer's configuration.
std::unique_ptr<TPlmDicomConnection> Connection(const std::string& called) {
    auto connection = std::make_unique<TPlmDicomConnection>();
    connection->SetHost("127.0.0.1");
    connection->SetPort(PeerPort);
    connection->CalledTitle = called;
    connection->CallingTitle = "VISTREL";
    connection->InteractiveRetry = false;
    connection->SetReceiveTimeout(20000);
    return connection;
}

// Only text that ends in a newline becomes a line: "P1\nP5\n" gives P1 and P5, an empty output
// gives an empty list, and characters after the last newline are dropped. Python's print ends each
// key with a newline, so nothing is lost here.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The values of one element in every received identifier, sorted.
std::vector<std::string> Received(TPlmDicomConnection& connection, uint16_t group, uint16_t element) {
    std::vector<std::string> values;
    for (const auto& identifier : *connection.ReceivedDatasets())
        values.push_back(Trim(identifier->GetString(group, element)));
    // The order of a server's answers is not part of the check, so both sides are sorted before
    // they are compared.
    std::sort(values.begin(), values.end());
    return values;
}

// Five patients' studies written by pydicom from CT_small with known UIDs, names and dates;
// "match" prints the keys of the files that match a query, as the standard's matching
// rules say for single values, "*" wildcards and date ranges.
const char* const StudyMaker = R"(import fnmatch, sys, pydicom
SOURCE = sys.argv[2]
ROWS = [("1.2.826.0.1.3680043.8.498.101", "DOE^JOHN", "P1", "20200115"),
        ("1.2.826.0.1.3680043.8.498.102", "DOE^JANE", "P2", "20200620"),
        ("1.2.826.0.1.3680043.8.498.103", "ROE^RICHARD", "P3", "20210301"),
        ("1.2.826.0.1.3680043.8.498.104", "SMITH^ANNA", "P4", "20191231"),
        ("1.2.826.0.1.3680043.8.498.105", "DOE^MARK", "P5", "20201231")]
def make(folder):
    for n, (study, name, pid, date) in enumerate(ROWS):
        ds = pydicom.dcmread(SOURCE)
        ds.StudyInstanceUID = study
        ds.SeriesInstanceUID = study + ".1"
        ds.SOPInstanceUID = study + ".1.1"
        ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
        ds.PatientName, ds.PatientID, ds.StudyDate = name, pid, date
        ds.save_as("%s/study%d.dcm" % (folder, n))
def matches(key, value, wanted):
    if not wanted:
        return True
    if key == "StudyDate" and "-" in wanted:
        low, high = wanted.split("-")
        return (not low or value >= low) and (not high or value <= high)
    return fnmatch.fnmatchcase(value, wanted)
if sys.argv[1] == "make":
    make(sys.argv[3])
else:
    keys = dict(k.split("=", 1) for k in sys.argv[3:])
    for study, name, pid, date in ROWS:
        row = {"StudyInstanceUID": study, "PatientName": name, "PatientID": pid, "StudyDate": date}
        if all(matches(k, row[k], v) for k, v in keys.items()):
            print(pid)
)";

TEST(DicomConnectionDcmqrscp, FindAtStudyAndPatientLevel) {
    test::TempFolder work;
    const std::string maker = work / "studies.py";
    test::WriteText(maker, StudyMaker);
    const std::string storage = work / "db";
    std::filesystem::create_directories(storage);
    const std::string source = test::PydicomTestFiles() + "CT_small.dcm";
    // The script prints nothing when all goes well. With stderr joined to the output, a warning or
    // a traceback fails the test here, before a server is started on bad files.
    ASSERT_EQ(test::RunPython(maker, {"make", source, storage}, " 2>&1").Output, "");
    std::string files;
    // The names must match those the script saves, study0.dcm to study4.dcm, one for each of its
    // five rows.
    for (int i = 0; i < 5; ++i) files += " " + test::Quote(storage + "/study" + std::to_string(i) + ".dcm");
    const std::string config = work / "dcmqrscp.cfg";
    // The AETable line ties the title QRSCP to the storage folder, so it is the title the client
    // must call. ANY lets in a calling host without an entry in the empty HostTable.
    test::WriteText(config, "NetworkTCPPort = " + std::to_string(PeerPort) +
                                "\nMaxPDUSize = 16384\nMaxAssociations = 16\n"
                                "HostTable BEGIN\nHostTable END\nVendorTable BEGIN\nVendorTable END\n"
                                "AETable BEGIN\nQRSCP " +
                                storage + " RW (200, 1024mb) ANY\nAETable END\n");
    // dcmqrscp answers from the index in its storage folder, not from the files themselves, so the
    // index has to be filled before the queries.
    const test::CommandResult indexed = test::RunCommand("dcmqridx " + test::Quote(storage) + files + " 2>&1");
    ASSERT_EQ(indexed.Output, "");
    TPeer peer(TPeerCommand{{"dcmqrscp", "-c", config, std::to_string(PeerPort)}}, PeerPort);

    struct Case {
        std::string Level;
        std::vector<std::pair<std::string, std::string>> Keys;  // pydicom keyword, value
    };
    // The range 20200101-20201231 takes P1, P2 and also P5, dated on its last day, but not P4 of
    // 20191231. With DOE* and the later range only P2 and P5 are left. At patient level *O* leaves
    // out SMITH^ANNA alone, and NOBODY* expects an empty answer.
    const std::vector<Case> cases = {
        {"STUDY", {{"StudyInstanceUID", "1.2.826.0.1.3680043.8.498.103"}}},
        {"STUDY", {{"PatientName", "DOE*"}}},
        {"STUDY", {{"StudyDate", "20200101-20201231"}}},
        {"STUDY", {{"StudyDate", "20200301-20211231"}, {"PatientName", "DOE*"}}},
        {"STUDY", {{"PatientName", "NOBODY*"}}},
        {"PATIENT", {{"PatientName", "*O*"}}},
        {"PATIENT", {{"PatientID", "P4"}}},
    };
    // Gives the tag for each keyword used in the cases. The lookup below uses at(), which throws
    // for a keyword that is not listed, so a new key needs an entry here.
    const std::map<std::string, std::pair<uint16_t, uint16_t>> tags = {{"StudyInstanceUID", {0x0020, 0x000D}},
                                                                        {"PatientName", {0x0010, 0x0010}},
                                                                        {"PatientID", {0x0010, 0x0020}},
                                                                        {"StudyDate", {0x0008, 0x0020}}};
    for (const Case& c : cases) {
        // The source path fills the script's second argument, which it reads in both modes; the
        // keys start at the third.
        std::vector<std::string> args = {"match", source};
        std::string name = c.Level;
        for (const auto& [key, value] : c.Keys) {
            args.push_back(key + "=" + value);
            name += " " + key + "=" + value;
        }
        SCOPED_TRACE(name);
        std::vector<std::string> expected = Lines(test::RunPython(maker, args, " 2>&1").Output);
        std::sort(expected.begin(), expected.end());

        auto identifier = std::make_unique<TDicomAttributes>();
        identifier->SetString(0x0008, 0x0052, c.Level);
        // return keys: elements without a value
        identifier->FindOrAdd(0x0010, 0x0020);
        identifier->FindOrAdd(0x0010, 0x0010);
        // The study UID and date are asked for only at study level; a patient-level query carries
        // just the patient's own keys.
        if (c.Level == "STUDY") {
            identifier->FindOrAdd(0x0020, 0x000D);
            identifier->FindOrAdd(0x0008, 0x0020);
        }
        for (const auto& [key, value] : c.Keys) {
            TDicomAttribute* attribute = identifier->FindOrAdd(tags.at(key).first, tags.at(key).second);
            // The attribute may already be there as an empty return key, so it is cleared first
            // and then holds only the value to match.
            attribute->ClearValues();
            attribute->AddTextValues(value);  // a date range as the text holds it
        }
        auto connection = Connection("QRSCP");
        // Find takes over the identifier, so the local pointer is null from here on. It returns
        // true even when nothing matches: NOBODY* gives status 0 and no data sets.
        EXPECT_TRUE(connection->Find(std::move(identifier)));
        EXPECT_EQ(connection->GetLastStatus(), 0);
        EXPECT_EQ(Received(*connection, 0x0010, 0x0020), expected) << peer.Log();
        // The matches come with the pending responses and end up in ReceivedDatasets; the final
        // response has no data set of its own.
        EXPECT_FALSE(connection->Association().FinalResponseDataset);
    }
}

TEST(DicomConnectionWlmscpfs, WorklistByModalityAndDate) {
    // Oracle: the items written for dump2dcm, matched here by hand (one modality, one date).
    test::TempFolder work;
    // wlmscpfs looks for a subfolder named after the called title below the path given with -dfp.
    // So the items lie in WLM while the server is started on its parent.
    const std::string folder = work / "WLM";
    std::filesystem::create_directories(folder);
    // wlmscpfs expects a file of this name in each worklist folder and locks it while it reads, so
    // an empty one is enough.
    test::WriteText(folder + "/lockfile", "");
    struct Item {
        std::string PatientID, Modality, Date;
    };
    // W2 differs from W1 only in modality and W3 only in date, so a query that ignored either key
    // would return one item too many.
    const std::vector<Item> items = {{"W1", "CT", "20240105"}, {"W2", "MR", "20240105"},
                                     {"W3", "CT", "20240106"}, {"W4", "CT", "20240105"}};
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string dump = work / ("item" + std::to_string(i) + ".dump");
        // the attributes wlmscpfs wants in a worklist item, as DCMTK's examples have them
        test::WriteText(dump, "(0008,0005) CS [ISO_IR 100]\n"
                              "(0008,0050) SH [A" + std::to_string(i) + "]\n"
                              "(0010,0010) PN [PATIENT^" + items[i].PatientID + "]\n"
                              "(0010,0020) LO [" + items[i].PatientID + "]\n"
                              "(0020,000d) UI [1.2.826.0.1.3680043.8.498.20" + std::to_string(i) + "]\n"
                              "(0032,1060) LO [EXAM]\n"
                              "(0040,0100) SQ\n"
                              "(fffe,e000) -\n"
                              "(0008,0060) CS [" + items[i].Modality + "]\n"
                              "(0040,0001) AE [STATION]\n"
                              "(0040,0002) DA [" + items[i].Date + "]\n"
                              "(0040,0003) TM [090000]\n"
                              "(0040,0007) LO [STEP]\n"
                              "(0040,0009) SH [SPS" + std::to_string(i) + "]\n"
                              "(fffe,e00d) -\n"
                              "(fffe,e0dd) -\n"
                              "(0040,1001) SH [RP" + std::to_string(i) + "]\n");
        const test::CommandResult made = test::RunCommand(
            "dump2dcm +te " + test::Quote(dump) + " " + test::Quote(folder + "/item" + std::to_string(i) + ".wl") + " 2>&1");
        ASSERT_EQ(made.Output, "");
    }
    TPeer peer(TPeerCommand{{"wlmscpfs", "-dfp", work.Path(), std::to_string(PeerPort)}}, PeerPort);
    struct Case {
        std::string Modality, Date;
        std::vector<std::string> Expected;
    };
    // An empty string leaves the key without a value, which matches everything. CT on 20240105
    // gives W1 and W4, MR on any date gives W2, any modality on 20240106 gives W3, and US gives
    // none.
    for (const Case& c : std::vector<Case>{{"CT", "20240105", {"W1", "W4"}},
                                           {"MR", "", {"W2"}},
                                           {"", "20240106", {"W3"}},
                                           {"US", "", {}}}) {
        SCOPED_TRACE(c.Modality + " " + c.Date);
        auto identifier = std::make_unique<TDicomAttributes>();
        identifier->FindOrAdd(0x0010, 0x0010);
        identifier->FindOrAdd(0x0010, 0x0020);
        auto item = std::make_unique<TDicomAttributes>();
        // The reference is taken before the item is moved into the sequence, since the pointer is
        // null afterwards. The lines below fill the item through it, in its place inside the
        // identifier.
        TDicomAttributes& step = *item;
        identifier->FindOrAdd(0x0040, 0x0100)->AddValue(std::move(item));
        step.FindOrAdd(0x0008, 0x0060);
        step.FindOrAdd(0x0040, 0x0002);
        step.FindOrAdd(0x0040, 0x0001);
        // A value is set only when the case has one; otherwise the empty element stays as a return
        // key that restricts nothing.
        if (!c.Modality.empty()) step.SetString(0x0008, 0x0060, c.Modality);
        if (!c.Date.empty()) step.FindOrAdd(0x0040, 0x0002)->AddTextValues(c.Date);
        auto connection = Connection("WLM");
        EXPECT_TRUE(connection->FindWorklist(std::move(identifier)));
        EXPECT_EQ(connection->GetLastStatus(), 0);
        EXPECT_EQ(Received(*connection, 0x0010, 0x0020), c.Expected) << peer.Log();
    }
}

TEST(DicomConnectionDcmprscp, NormalisedServicesOnThePrinter) {
    // Oracle: dcmprscp's printer, set up by the configuration written here.
    test::TempFolder work;
    std::filesystem::create_directories(work / "db");
    std::filesystem::create_directories(work / "spool");
    const std::string config = work / "dcmpstat.cfg";
    // The port and the title stand only in this text, since the command line names just the
    // section, PRINTSCP. Both must agree with what the client uses, or it will not reach the
    // printer.
    test::WriteText(config, "[[GENERAL]]\n[DATABASE]\nDirectory = " + work / "db" +
                                "\n[PRINT]\nDirectory = " + work / "spool" +
                                "\nDeletePrintJobs = true\n[[COMMUNICATION]]\n[PRINTSCP]\n"
                                "Aetitle = PRINTSCP\nDescription = test printer\nHostname = localhost\n"
                                "Port = " + std::to_string(PeerPort) +
                                "\nType = LOCALPRINTER\nDisplayFormat = 1,1\nFilmSizeID = 8INX10IN\n"
                                "MagnificationType = REPLICATE\nMediumType = PAPER\nMaxDensity = 320\n"
                                "MinDensity = 20\nMaxPDU = 16384\nImplicitOnly = false\nSupports12Bit = true\n");
    TPeer peer(TPeerCommand{{"dcmprscp", "-c", config, "-p", "PRINTSCP"}}, PeerPort);
    constexpr int PrintMeta = 12292, PrinterClass = 4115, FilmSession = 4108;
    auto connection = Connection("PRINTSCP");
    // The print meta class has to be added before the first request, while no association is open.
    // The printer and film session requests below then share the one association made for it.
    connection->AddAbstractSyntax(PrintMeta);
    // This is the standard's well-known instance UID of the printer, which exists without being
    // created. The null argument gives no list of attributes, and the printer's status elements
    // come back all the same.
    EXPECT_TRUE(connection->NGet(PrinterClass, "1.2.840.10008.5.1.1.17", nullptr)) << peer.Log();
    EXPECT_EQ(connection->GetLastStatus(), 0);
    // An ASSERT, because the next line takes the first data set of the list.
    ASSERT_EQ(connection->ReceivedDatasets()->size(), 1u) << peer.Log();
    TDicomAttributes& printer = *connection->ReceivedDatasets()->front();
    EXPECT_EQ(Trim(printer.GetString(0x2110, 0x0010)), "NORMAL");
    EXPECT_EQ(Trim(printer.GetString(0x2110, 0x0020)), "NORMAL");
    // the same association: a film session that was never created
    auto copies = std::make_unique<TDicomAttributes>();
    copies->SetInteger(0x2000, 0x0010, 2);
    // NSet returns true although the printer refuses: the return value says that an answer came,
    // and only the status tells whether the request succeeded. Callers must look at both.
    EXPECT_TRUE(connection->NSet(FilmSession, "1.2.826.0.1.3680043.8.498.999", std::move(copies)));
    const int status = connection->GetLastStatus();
    // The status is looked up as a 16-bit code. Category 5 is the one whose text begins with
    // "Failure", as the next check shows, and 0112 there is the code in hexadecimal.
    EXPECT_EQ(StatusTable().GetEntry(static_cast<uint16_t>(status)).Category, 5) << status;
    EXPECT_EQ(StatusTable().GetEntry(static_cast<uint16_t>(status)).GetText(),
              "0112 [Failure: No such object instance]");
}

} // namespace
