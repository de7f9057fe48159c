// vistrel-net inside the test binary's own network namespace: DCMTK's storescp answers
// the echo and keeps the stores (its log and pydicom's reading of its files are the
// oracles); dcmqrscp finds what was stored into it, moves a study to storescp and hands
// it back by C-GET (pydicom compares what arrives with the files it made); wlmscpfs
// answers worklist queries over items made by dump2dcm; Orthanc finds what was stored
// into it (its REST listing is the oracle); dcmprscp prints (pydicom reads its stored
// print objects). A closed port, a refusing peer,
// a peer that never answers, an unreachable host and absurd numbers give exit 1 or 2
// with one line, within the time-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "dicom/protocol/DCM_StatusTable.h"
#include "tests/client/RetrieveTestSupport.h"
#include "tests/support/MeasuredRun.h"
#include "tests/support/net/NetPeer.h"
#include "tests/support/net/OrthancPeer.h"
#include "tests/support/net/PrintServer.h"
#include "tests/tools/ToolTestSupport.h"

namespace vistrel::test {
namespace {

using net::MoveDestinationPort;
using net::PeerPort;
using net::StudyInstances;
using net::StudyUID;
using net::TPeer;
using net::TPeerCommand;
using net::TPrintServer;
using net::TQrArchive;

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
    // each store's association (one per SOP class: CT, MR, secondary capture) took the PDU
    // size asked for (16384 less the 12 bytes of headers)
    EXPECT_EQ(Count(peer.Log(), "Max Send PDV: 16372"), 3) << peer.Log();
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(received.Path())) kept.push_back(entry.path());
    EXPECT_EQ(InstanceUids(kept), InstanceUids(files));
}

// Objects stored on a peer that takes uncompressed syntaxes only (storescp's default) are
// transcoded as a file save writes them: a palette-colour RLE image keeps a header that
// describes its pixel data. pydicom compares what the peer kept with the file sent.
TEST(NetTool, StoredObjectsShowWhatTheFileShows) {
    const std::string oracle = SourcePath("tests/tools/palette_store_oracle.py");
    const TempFolder made;
    const std::string palette = made / "palette_rle.dcm";
    ASSERT_EQ(RunPython(oracle, {"make", palette}).ExitCode, 0);
    const std::string files[] = {palette, PydicomTestFiles() + "SC_rgb_rle.dcm"};
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const TempFolder received;
        TPeer peer = Storescp({}, received.Path());
        const TToolRun run = RunTool(Tool, {"store", "127.0.0.1", Port, "--called", "STORESCP", file});
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        peer.Stop();
        std::vector<std::string> kept;
        for (const auto& entry : std::filesystem::directory_iterator(received.Path())) kept.push_back(entry.path());
        ASSERT_EQ(kept.size(), 1u) << peer.Log();
        EXPECT_EQ(RunPython(oracle, {"compare", file, kept[0]}, " 2>&1").Output, "same\n");
    }
}

// The values of one element in the dumps of a find's output, in output order; the
// output's last line is the status.
std::vector<std::string> DumpedValues(const std::string& out, const std::string& tag) {
    std::vector<std::string> values;
    for (const std::string& line : TextLines(out))
        if (line.rfind(tag + " ", 0) == 0) values.push_back(line.substr(tag.size() + 4));
    std::sort(values.begin(), values.end());
    return values;
}

std::string LastLine(const std::string& text) {
    const std::vector<std::string> lines = TextLines(text);
    return lines.empty() ? "" : lines.back();
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> AllOk(const std::vector<std::string>& uids) {
    std::vector<std::string> lines;
    for (const std::string& uid : uids) lines.push_back("ok " + uid);
    return Sorted(lines);
}

TEST(NetTool, FindOnDcmqrscpAlsoWhatWasStoredIntoIt) {
    TQrArchive archive(3);
    const std::vector<std::string> qr = {"127.0.0.1", Port, "--called", "QRSCP"};
    auto with = [&](std::vector<std::string> words) {
        words.insert(words.begin() + 1, qr.begin(), qr.end());
        return words;
    };
    const TToolRun images = RunTool(Tool, with({"find", "IMAGE", "0020,000D=" + StudyUID,
                                                "0020,000E=" + StudyUID + ".1", "0008,0018=", "0020,0013="}));
    EXPECT_EQ(images.ExitCode, 0) << images.Err << archive.Peer->Log();
    EXPECT_EQ(images.Err, "");
    EXPECT_EQ(LastLine(images.Out), "0000 [Success]");
    EXPECT_EQ(DumpedValues(images.Out, "(0008,0018)"), StudyInstances(3)) << images.Out;
    EXPECT_EQ(DumpedValues(images.Out, "(0020,0013)"), (std::vector<std::string>{"1", "2", "3"}));
    // each identifier a dump closed by a blank line
    const std::vector<std::string> lines = TextLines(images.Out);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), ""), 3);

    const TToolRun patients = RunTool(Tool, with({"find", "PATIENT", "0010,0020=R*", "0010,0010="}));
    EXPECT_EQ(patients.ExitCode, 0) << patients.Err;
    EXPECT_EQ(DumpedValues(patients.Out, "(0010,0010)"), std::vector<std::string>{"RETRIEVE^TEST"}) << patients.Out;

    // a store, then a find finds it
    const std::string mr = PydicomTestFiles() + "MR_small.dcm";
    const TToolRun store = RunTool(Tool, with({"store", mr}));
    EXPECT_EQ(store.ExitCode, 0) << store.Err << archive.Peer->Log();
    const std::string mrStudy = Trim(RunPython("-", {}, " <<'EOF'\nimport pydicom\n"
                                                        "print(pydicom.dcmread('" + mr + "').StudyInstanceUID)\nEOF")
                                         .Output);
    const TToolRun found = RunTool(Tool, with({"find", "STUDY", "0020,000D=" + mrStudy, "0010,0020="}));
    EXPECT_EQ(found.ExitCode, 0) << found.Err;
    EXPECT_EQ(DumpedValues(found.Out, "(0020,000d)"), std::vector<std::string>{mrStudy}) << found.Out;

    const TToolRun none = RunTool(Tool, with({"find", "STUDY", "0020,000D=1.2.3.999"}));
    EXPECT_EQ(none.ExitCode, 0) << none.Err;
    EXPECT_EQ(none.Out, "0000 [Success]\n");
}

TEST(NetTool, WorklistOnWlmscpfs) {
    const TempFolder work;
    const std::string folder = work / "WLM";
    std::filesystem::create_directories(folder);
    WriteText(folder + "/lockfile", "");
    const std::vector<std::vector<std::string>> items = {
        {"W1", "CT", "20240105"}, {"W2", "MR", "20240105"}, {"W3", "CT", "20240106"}};
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string n = std::to_string(i);
        const std::string dump = work / ("item" + n + ".dump");
        // the attributes wlmscpfs wants in a worklist item, as DCMTK's examples have them
        WriteText(dump, "(0008,0005) CS [ISO_IR 100]\n(0008,0050) SH [A" + n + "]\n(0010,0010) PN [PATIENT^" +
                            items[i][0] + "]\n(0010,0020) LO [" + items[i][0] +
                            "]\n(0020,000d) UI [1.2.826.0.1.3680043.8.498.20" + n +
                            "]\n(0032,1060) LO [EXAM]\n(0040,0100) SQ\n(fffe,e000) -\n(0008,0060) CS [" + items[i][1] +
                            "]\n(0040,0001) AE [STATION]\n(0040,0002) DA [" + items[i][2] +
                            "]\n(0040,0003) TM [090000]\n(0040,0007) LO [STEP]\n(0040,0009) SH [SPS" + n +
                            "]\n(fffe,e00d) -\n(fffe,e0dd) -\n(0040,1001) SH [RP" + n + "]\n");
        const CommandResult made =
            RunCommand("dump2dcm +te " + Quote(dump) + " " + Quote(folder + "/item" + n + ".wl") + " 2>&1");
        ASSERT_EQ(made.Output, "");
    }
    TPeer peer(TPeerCommand{{"wlmscpfs", "-dfp", work.Path(), Port}}, PeerPort);
    struct TCase {
        std::vector<std::string> Keys;
        std::vector<std::string> Patients;
    };
    const TCase cases[] = {
        {{"0040,0100/0008,0060=CT", "0040,0100/0040,0002="}, {"W1", "W3"}},
        {{"0040,0100/0008,0060=CT", "0040,0100/0040,0002=20240105"}, {"W1"}},
        {{"0040,0100/0040,0002=20240105-20240106", "0040,0100/0008,0060="}, {"W1", "W2", "W3"}},
        {{"0010,0010=PATIENT^W2", "0040,0100/0008,0060="}, {"W2"}},
        {{"0040,0100/0008,0060=US"}, {}},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> args = {"worklist", "127.0.0.1", Port, "--called", "WLM", "0010,0020="};
        args.insert(args.end(), c.Keys.begin(), c.Keys.end());
        SCOPED_TRACE(args.back());
        const TToolRun run = RunTool(Tool, args);
        EXPECT_EQ(run.ExitCode, 0) << run.Err << peer.Log();
        EXPECT_EQ(LastLine(run.Out), "0000 [Success]");
        EXPECT_EQ(DumpedValues(run.Out, "(0010,0020)"), c.Patients) << run.Out;
    }
    // the step's keys come back inside its sequence item
    const TToolRun nested = RunTool(Tool, {"worklist", "127.0.0.1", Port, "--called", "WLM", "0010,0020=W2",
                                           "0040,0100/0040,0009="});
    EXPECT_NE(nested.Out.find("(0040,0100) SQ\n  (fffe,e000) item\n"), std::string::npos) << nested.Out;
    EXPECT_NE(nested.Out.find("    (0040,0009) SH SPS1\n"), std::string::npos) << nested.Out;
}

TEST(NetTool, MoveToStorescpAndGetIntoAFolder) {
    TQrArchive archive(3);
    const TempFolder arrived;
    {
        TPeer storescp(TPeerCommand{{"storescp", "-od", arrived.Path(), std::to_string(MoveDestinationPort)}},
                       MoveDestinationPort);
        const TToolRun move = RunTool(Tool, {"move", "127.0.0.1", Port, "VISTREL", StudyUID, "--called", "QRSCP"});
        EXPECT_EQ(move.ExitCode, 0) << move.Err << archive.Peer->Log();
        EXPECT_EQ(move.Out, "0000 [Success]\n");
        storescp.Stop();
    }
    EXPECT_EQ(Sorted(archive.Compare(arrived.Path())), AllOk(StudyInstances(3)));

    // a destination the archive does not know
    const TToolRun unknown = RunTool(Tool, {"move", "127.0.0.1", Port, "NOBODY", StudyUID, "--called", "QRSCP"});
    EXPECT_EQ(unknown.ExitCode, 1);
    EXPECT_EQ(unknown.Out, "A801 [?]\n");
    EXPECT_EQ(unknown.Err, "The peer answered " + LastLine(unknown.Out) + "\n");

    const TempFolder got;
    const TToolRun get = RunTool(Tool, {"get", "127.0.0.1", Port, StudyUID, got.Path(), "--called", "QRSCP"});
    EXPECT_EQ(get.ExitCode, 0) << get.Err << archive.Peer->Log();
    EXPECT_EQ(get.Out, "0000 [Success]\n");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(got.Path())) names.push_back(entry.path().filename());
    std::vector<std::string> expected;
    for (const std::string& uid : StudyInstances(3)) expected.push_back(uid + ".dcm");
    EXPECT_EQ(Sorted(names), Sorted(expected));
    EXPECT_EQ(Sorted(archive.Compare(got.Path())), AllOk(StudyInstances(3)));
}

// A fake peer's C-GET: it accepts every context the C-GET proposes (ids 1 to 55, CT 17,
// Study Root GET 55) and grants the CT storage role, reads the request, sends each
// store's steps, then the final C-GET-RSP with the counts FINAL (JSON members) and
// answers the release.
const std::string CtClass = "1.2.840.10008.5.1.4.1.1.2";

std::vector<std::string> GetSteps(const std::vector<std::vector<std::string>>& stores, const std::string& final) {
    std::string contexts;
    for (int id = 1; id <= 55; id += 2)
        contexts += (id > 1 ? "," : "") + ("[" + std::to_string(id) + ",0,\"1.2.840.10008.1.2\"]");
    std::vector<std::string> steps = {"recv",
                                      "ac:{\"contexts\":[" + contexts + "],\"max\":16384,\"roles\":[[\"" + CtClass +
                                          "\",0,1]]}",
                                      "recvdata"};
    for (const auto& step : stores) steps.insert(steps.end(), step.begin(), step.end());
    steps.insert(steps.end(), {"cmd:55:{\"CommandField\":32784,\"MessageIDBeingRespondedTo\":1,"
                               "\"AffectedSOPClassUID\":\"1.2.840.10008.5.1.4.1.2.2.3\",\"CommandDataSetType\":257," +
                                   final + "}",
                               "recv", "send:06000000000400000000"});
    return steps;
}

// One C-STORE sub-operation of a C-GET, its data set given as the step DATA; then the
// reading of the answer.
std::vector<std::string> GetStore(int id, const std::string& uid, const std::string& data) {
    return {"cmd:17:{\"CommandField\":1,\"MessageID\":" + std::to_string(id) + ",\"AffectedSOPClassUID\":\"" +
                CtClass + "\",\"AffectedSOPInstanceUID\":\"" + uid + "\",\"Priority\":0,\"CommandDataSetType\":0}",
            data, "recv"};
}

std::vector<std::string> GetStore(int id, const std::string& uid) {
    return GetStore(id, uid,
                    "data:17:{\"SOPClassUID\":\"" + CtClass + "\",\"SOPInstanceUID\":\"" + uid +
                        "\",\"PatientID\":\"F1\"}");
}

// A peer's C-GET whose first object names itself "../../escaped": it is not written (an
// object's file name never leaves OUTDIR), the good one is, and the run exits 1.
TEST(NetTool, GetWritesOnlyObjectsNamedByAUid) {
    const std::vector<std::string> steps =
        GetSteps({GetStore(7, "../../escaped"), GetStore(8, "1.2.3.2")},
                 "\"Status\":0,\"NumberOfCompletedSuboperations\":2");
    TPeer peer(net::TDicomPeerSteps{steps});
    const TempFolder top;
    const std::string folder = top / "a/b";
    std::filesystem::create_directories(folder);
    const TToolRun run = RunTool(Tool, {"get", "127.0.0.1", Port, "1.2.3", folder, "--timeout", "5"});
    EXPECT_EQ(run.ExitCode, 1) << run.Err << peer.Transcript();
    EXPECT_EQ(run.Err,
              "Not written: an object whose SOP Instance UID is no UID\n"
              "Sub-operations: 2 completed, no failed, no warning by the peer's count; 2 arrived, 1 refused here\n");
    EXPECT_EQ(run.Out, "0000 [Success]\n");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top.Path()))
        names.push_back(entry.path().lexically_relative(top.Path()));
    EXPECT_EQ(Sorted(names), (std::vector<std::string>{"a", "a/b", "a/b/1.2.3.2.dcm"}));
}

// Each C-STORE sub-operation of a C-GET is answered once its object is written: 0000 when
// it is on disk, C000 for a data set not read to its end (a US element of odd length stops
// the reading), A700 when it cannot be written (OUTDIR holds a folder of its file's name);
// nothing is written that did not arrive whole. The answer's status is read from the
// bytes the peer received.
TEST(NetTool, GetAnswersEachObjectOnceItIsWritten) {
    // (0008,0016) and (0008,0018) in Implicit VR, then Rows (US) of 3 bytes and Pixel Data
    auto element = [](const std::string& tagHex, std::string value, bool even = true) {
        if (even && value.size() % 2) value += '\0';
        std::string hex = tagHex;
        char length[9];
        std::snprintf(length, sizeof length, "%02x%02x%02x%02x", unsigned(value.size() & 0xFF),
                      unsigned((value.size() >> 8) & 0xFF), 0u, 0u);
        hex += length;
        for (unsigned char ch : value) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", ch);
            hex += two;
        }
        return hex;
    };
    const std::string head = element("08001600", CtClass) + element("08001800", "1.2.3.1");
    const std::string oddLength = "raw:17:" + head + element("28001000", "ABC", false) + element("e07f1000", "PIXELS");
    struct TCase {
        const char* Name;
        std::string Data;
        bool Blocked;  // OUTDIR holds a folder 1.2.3.1.dcm
        int ExitCode;
        std::string Status;  // the C-STORE-RSP's status, as its two bytes
        bool Written;
    };
    const TCase cases[] = {
        {"an object written", "", false, 0, std::string("\0\0", 2), true},
        {"an element of odd length", oddLength, false, 1, std::string("\0\xc0", 2), false},
        {"an object that cannot be written", "", true, 1, std::string("\0\xa7", 2), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto store = c.Data.empty() ? GetStore(7, "1.2.3.1") : GetStore(7, "1.2.3.1", c.Data);
        TPeer peer(net::TDicomPeerSteps{GetSteps({store}, "\"Status\":0,\"NumberOfCompletedSuboperations\":1")});
        const TempFolder folder;
        const std::string file = folder / "1.2.3.1.dcm";
        if (c.Blocked) std::filesystem::create_directory(file);
        const TToolRun run = RunTool(Tool, {"get", "127.0.0.1", Port, "1.2.3", folder.Path(), "--timeout", "10"}, 60);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Err << peer.Transcript();
        EXPECT_EQ(std::filesystem::is_regular_file(file), c.Written);
        EXPECT_TRUE(peer.WaitForExit());
        const std::string statusElement = std::string("\0\0\0\x09\x02\0\0\0", 8) + c.Status;
        EXPECT_EQ(Count(peer.Received(), statusElement), 1) << net::DecodePdus(peer.Received());
    }
}

// Orthanc keeps what is stored and finds it again; its REST listing is the oracle.
TEST(NetTool, StoreThenFindOnOrthanc) {
    net::TOrthancPeer orthanc(net::OrthancHttpPort, PeerPort, "\"DicomAlwaysAllowFind\": true,");
    const std::string ct = PydicomTestFiles() + "CT_small.dcm";
    const TToolRun echo = RunTool(Tool, {"echo", "127.0.0.1", Port, "--called", "ORTHANC"});
    EXPECT_EQ(echo.ExitCode, 0) << echo.Err;
    const TToolRun store = RunTool(Tool, {"store", "127.0.0.1", Port, "--called", "ORTHANC", ct});
    EXPECT_EQ(store.ExitCode, 0) << store.Err;
    EXPECT_EQ(TextLines(store.Out), std::vector<std::string>{"0000 [Success]"}) << store.Out;
    std::string listing;
    EXPECT_EQ(net::CurlRequest(orthanc.BaseURL() + "/studies?expand",
                               [&](const char* data, size_t size) { listing.append(data, size); }),
              200);
    const std::string study = "1.3.6.1.4.1.5962.1.2.1.20040119072730.12322";
    EXPECT_NE(listing.find("\"StudyInstanceUID\" : \"" + study + "\""), std::string::npos) << listing;
    const TToolRun find = RunTool(Tool, {"find", "127.0.0.1", Port, "STUDY", "--called", "ORTHANC", "0020,000D=",
                                         "0010,0010="});
    EXPECT_EQ(find.ExitCode, 0) << find.Err;
    EXPECT_EQ(DumpedValues(find.Out, "(0020,000d)"), std::vector<std::string>{study}) << find.Out;
    EXPECT_EQ(LastLine(find.Out).rfind("0000 [", 0), 0u) << find.Out;
}

TEST(NetTool, PrintOnDcmprscp) {
    TPrintServer server;
    const std::vector<std::string> files = {PydicomTestFiles() + "CT_small.dcm", PydicomTestFiles() + "MR_small.dcm",
                                            PydicomTestFiles() + "CT_small.dcm"};
    std::vector<std::string> args = {"print", "127.0.0.1", Port, "--called", "IHEFULL", "--layout", "1,2"};
    args.insert(args.end(), files.begin(), files.end());
    const TToolRun run = RunTool(Tool, args, 60);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(TextLines(run.Out), std::vector<std::string>{"0000 [Success]"}) << run.Out;
    server.Peer->Stop();
    // two films of two and one boxes; landscape 14 x 17 inch at 150 DPI: boxes of 17 in by 14 in / 2
    EXPECT_EQ(server.Stored(), (std::vector<std::string>{"image 2550 1050 8 MONOCHROME2", "image 2550 1050 8 MONOCHROME2",
                                                         "image 2550 1050 8 MONOCHROME2", "print 1", "print 2"}))
        << server.Log();
    // a printer that cannot take the film size ends the job with the peer's status as the one line
    TPrintServer refusing;
    const TToolRun refused = RunTool(Tool, {"print", "127.0.0.1", Port, "--called", "IHEFULL", "--film-size", "A3",
                                            files[0]}, 60);
    EXPECT_EQ(refused.ExitCode, 1) << refused.Out;
    EXPECT_EQ(TextLines(refused.Err).size(), 1u) << refused.Err;
}

// A C-STORE the peer answers with A700 is a failure: exit 1, the status on stdout and
// stderr.
TEST(NetTool, StoreThePeerRefusesExits1) {
    const std::string ct = PydicomTestFiles() + "CT_small.dcm";
    TPeer peer(net::TDicomPeerSteps{
        {"recv", "ac:{\"contexts\":[[1,0,\"1.2.840.10008.1.2\"]],\"max\":16384}", "recvdata",
         "cmd:1:{\"CommandField\":32769,\"MessageIDBeingRespondedTo\":1,"
         "\"AffectedSOPClassUID\":\"1.2.840.10008.5.1.4.1.1.2\",\"CommandDataSetType\":257,\"Status\":42752}",
         "recv", "send:06000000000400000000"}});
    const TToolRun run = RunTool(Tool, {"store", "127.0.0.1", Port, ct, "--timeout", "5"});
    EXPECT_EQ(run.ExitCode, 1) << run.Err << peer.Transcript();
    EXPECT_EQ(run.Out, "A700 [Refused: Out of Resources]\n");
    EXPECT_EQ(run.Err, "The peer answered A700 [Refused: Out of Resources]\n");
}

// Outcomes that read as success unless checked: a C-GET whose sub-operations failed,
// warned, were refused here (a data set that does not parse is answered C000), or whose
// final counts claim objects that never arrived; a run of stores in which one store fails
// on the way (the others are still tried, each file has its line).
TEST(NetTool, EveryOutcomeIsReported) {
    const std::string ct = PydicomTestFiles() + "CT_small.dcm";
    // an element that claims more bytes than follow
    const std::string broken = "raw:17:1000200000100000484f5354494c45";
    const std::string counts = "Sub-operations: ";
    const std::string accepted = "ac:{\"contexts\":[[1,0,\"1.2.840.10008.1.2\"]],\"max\":16384}";
    auto storeAnswer = [&](int id, int field) {
        return "cmd:1:{\"CommandField\":" + std::to_string(field) + ",\"MessageIDBeingRespondedTo\":" +
               std::to_string(id) + ",\"AffectedSOPClassUID\":\"" + CtClass +
               "\",\"CommandDataSetType\":257,\"Status\":0}";
    };
    struct TCase {
        const char* Name;
        std::vector<std::string> Steps;
        std::vector<std::string> Words;
        std::string Out;
        std::string Err;
    };
    const TCase cases[] = {
        {"a refused object the peer counts as failed",
         GetSteps({GetStore(7, "1.2.3.1", broken)}, "\"Status\":45056,\"NumberOfFailedSuboperations\":1"),
         {"get"}, "B000 [Warning: Coercion of Data Elements]\n",
         counts + "no completed, 1 failed, no warning by the peer's count; 0 arrived, 1 refused here\n"},
        {"a refused object the peer counts as completed",
         GetSteps({GetStore(7, "1.2.3.1", broken)}, "\"Status\":0,\"NumberOfCompletedSuboperations\":1"), {"get"},
         "0000 [Success]\n",
         counts + "1 completed, no failed, no warning by the peer's count; 0 arrived, 1 refused here\n"},
        {"a warned object",
         GetSteps({GetStore(7, "1.2.3.1")},
                  "\"Status\":0,\"NumberOfCompletedSuboperations\":0,\"NumberOfWarningSuboperations\":1"),
         {"get"}, "0000 [Success]\n",
         counts + "0 completed, no failed, 1 warning by the peer's count; 1 arrived, 0 refused here\n"},
        {"65535 completed and nothing arrived",
         GetSteps({}, "\"Status\":0,\"NumberOfCompletedSuboperations\":65535"), {"get"}, "0000 [Success]\n",
         counts + "65535 completed, no failed, no warning by the peer's count; 0 arrived, 0 refused here\n"},
        {"the second of three stores answered wrongly",
         {"recv", accepted, "recvdata", storeAnswer(1, 32769), "recvdata", storeAnswer(2, 32800), "accept", "recv",
          accepted, "recvdata", storeAnswer(3, 32769), "recv", "send:06000000000400000000"},
         {"store", ct, ct, ct}, "0000 [Success]\nNot stored\n0000 [Success]\n",
         "Enquanto tentava receber os dados, um erro aconteceu: The peer answered the C-STORE with command field 8020, "
         "not its response\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPeer peer(net::TDicomPeerSteps{c.Steps});
        const TempFolder folder;
        std::vector<std::string> args = {c.Words[0], "127.0.0.1", Port};
        if (c.Words[0] == "get")
            args.insert(args.end(), {"1.2.3", folder.Path()});
        else
            args.insert(args.end(), c.Words.begin() + 1, c.Words.end());
        args.insert(args.end(), {"--timeout", "10"});
        const TToolRun run = RunTool(Tool, args, 60);
        EXPECT_EQ(run.ExitCode, 1) << run.Err << peer.Transcript();
        EXPECT_EQ(run.Out, c.Out);
        EXPECT_EQ(run.Err, c.Err);
    }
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
        {"find on a closed port", {"find", "127.0.0.1", Port, "STUDY"}, 1},
        {"worklist on a closed port", {"worklist", "127.0.0.1", Port}, 1},
        {"move on a closed port", {"move", "127.0.0.1", Port, "VISTREL", "1.2.3"}, 1},
        {"get into a missing folder", {"get", "127.0.0.1", Port, "1.2.3", "/nonexistent/folder"}, 1},
        {"get into a file", {"get", "127.0.0.1", Port, "1.2.3", ct}, 1},
        {"a key without a value", {"find", "127.0.0.1", Port, "STUDY", "0010,0010"}, 2},
        {"a key that is no tag", {"find", "127.0.0.1", Port, "STUDY", "PatientName=X"}, 2},
        {"a tag of three digits", {"find", "127.0.0.1", Port, "STUDY", "0010,010=X"}, 2},
        {"a path through no sequence", {"worklist", "127.0.0.1", Port, "0010,0010/0010,0020=X"}, 2},
        {"a value for a sequence", {"worklist", "127.0.0.1", Port, "0040,0100=X"}, 2},
        {"move with --calling", {"move", "127.0.0.1", Port, "VISTREL", "1.2.3", "--calling", "X"}, 2},
        {"find without a level", {"find", "127.0.0.1", Port}, 2},
        {"get without a folder", {"get", "127.0.0.1", Port, "1.2.3"}, 2},
        {"print on a closed port", {"print", "127.0.0.1", Port, ct}, 1},
        {"print a file that is no data set", {"print", "127.0.0.1", Port, SourcePath("README.md")}, 1},
        {"print with an unknown film size", {"print", "127.0.0.1", Port, "--film-size", "9X9", ct}, 1},
        {"print with --max-pdu", {"print", "127.0.0.1", Port, "--max-pdu", "16384", ct}, 2},
        {"print on 0 columns", {"print", "127.0.0.1", Port, "--layout", "0,1", ct}, 2},
        {"print on a layout that is no layout", {"print", "127.0.0.1", Port, "--layout", "2x2", ct}, 2},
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

// A PDU that is no answer ends the echo as a failure with no status on stdout.
TEST(NetTool, NoAnswerIsNoSuccess) {
    TPeer peer(net::TDicomPeerSteps{{"recv", "ac:{\"contexts\":[[1,0,\"1.2.840.10008.1.2\"]],\"max\":16384}", "recv",
                                     "send:09000000000400000000", "close"}});
    const TToolRun run = RunTool(Tool, {"echo", "127.0.0.1", Port});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out, "");
    ASSERT_EQ(TextLines(run.Err).size(), 1u) << run.Err;
    EXPECT_EQ(run.Err.rfind("The peer sent no answer", 0), 0u) << run.Err;
}

// The fake printer's answers: a warning on every image box still prints (the warning is
// the last status), a refused print or delete of the film box is a failure. The answers
// need no big film: boxes of 120 x 150 pixels.
TEST(NetTool, PrintStatusesOfTheFakePrinter) {
    const std::string ct = PydicomTestFiles() + "CT_small.dcm";
    struct TCase {
        const char* Status;
        int ExitCode;
        std::string Out;
    };
    const TCase cases[] = {
        {"N-SET=B605", 0, StatusTable().GetEntry(0xB605).GetText() + "\n"},
        {"N-ACTION=C000", 1, ""},
        {"N-DELETE=C000", 1, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Status);
        TPeer printer(net::TPrinterPeer{{"--status", c.Status}});
        const TToolRun run =
            RunTool(Tool, {"print", "127.0.0.1", Port, "--film-size", "8INX10IN", "--layout", "10,10", ct});
        EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Err;
        EXPECT_EQ(run.Out, c.Out);
        EXPECT_EQ(TextLines(run.Err).size(), 1u) << run.Err;
    }
}

// vistrel-net COMMAND 127.0.0.1 PORT with the rest of words, and --timeout seconds.
TToolRun RunOnThePeer(const std::vector<std::string>& words, const std::string& seconds) {
    std::vector<std::string> args = {words[0], "127.0.0.1", Port};
    args.insert(args.end(), words.begin() + 1, words.end());
    args.insert(args.end(), {"--timeout", seconds});
    return RunTool(Tool, args, 60);
}

// A peer that answers wrongly on purpose (dicom_peer.py hostile): the answer is refused,
// nothing reads as success, one line on stderr names what was wrong, and a protocol error
// ends the association by closing it (no release).
TEST(NetTool, WrongAnswersAreNotBelieved) {
    const std::string ct = PydicomTestFiles() + "CT_small.dcm";
    struct TCase {
        const char* Mode;
        std::vector<std::string> Words;
        std::string Err;
        const char* End;
    };
    const std::string refused = "Enquanto tentava receber os dados, um erro aconteceu: ";
    const TCase cases[] = {
        {"no-status", {"echo"}, refused + "The peer's C-ECHO-RSP carries no Status (0000,0900)", "closed"},
        {"empty-status", {"echo"}, refused + "DIMSE command element (0000,0900) Status holds no number", "closed"},
        {"no-status", {"find", "STUDY"}, refused + "The peer's C-FIND-RSP carries no Status (0000,0900)", "closed"},
        {"wrong-field", {"store", ct},
         refused + "The peer answered the C-STORE with command field 8020, not its response", "closed"},
        {"wrong-field", {"echo"}, refused + "The peer answered the C-ECHO with command field 8020, not its response",
         "closed"},
        {"wrong-id", {"echo"}, refused + "The peer's C-ECHO-RSP names message 2, not the request's 1", "closed"},
        {"no-id", {"echo"}, refused + "The peer's C-ECHO-RSP carries no Message ID Being Responded To (0000,0120)",
         "closed"},
        {"data-without-command", {"find", "STUDY"}, refused + "P-DATA-TF: a data set that no command announced",
         "closed"},
        {"bad-identifier", {"find", "STUDY"}, refused + "The peer's C-FIND-RSP carries a data set that does not parse",
         "closed"},
        {"no-status", {"print", ct}, "The peer's N-GET-RSP carries no Status (0000,0900)", "closed"},
        {"wrong-id", {"print", ct}, "The peer's N-GET-RSP names message 2, not the request's 1", "closed"},
        {"unknown-status", {"print", ct}, "A801 [?]", "release"},
        {"echo-with-data", {"echo"}, refused + "The peer's C-ECHO-RSP announces a data set, which it never carries",
         "closed"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Mode) + " " + c.Words[0]);
        TPeer peer(net::THostilePeer{c.Mode});
        const TToolRun run = RunOnThePeer(c.Words, "10");
        EXPECT_EQ(run.ExitCode, 1) << run.Out;
        EXPECT_EQ(run.Out.find("0000 ["), std::string::npos) << run.Out;
        EXPECT_EQ(TextLines(run.Err).size(), 1u) << run.Err;
        EXPECT_EQ(run.Err.rfind(c.Err, 0), 0u) << run.Err;
        EXPECT_TRUE(peer.WaitForExit());
        EXPECT_NE(peer.Transcript().find(std::string("{\"end\": \"") + c.End + "\"}"), std::string::npos)
            << peer.Transcript();
    }
}

// What strict peers expect of a run of stores (dicom_peer.py hostile): each object on a
// context of its own class (a new association when the class changes), a file that cannot
// be sent refused before any command goes out and not retried, an association without a
// usable context released, and a time-out that bounds each wait, not a run that makes
// progress.
TEST(NetTool, StoresAsStrictPeersExpect) {
    const std::string ct = PydicomTestFiles() + "CT_small.dcm";
    const std::string mr = PydicomTestFiles() + "MR_small.dcm";
    const std::string jpegLs = PydicomTestFiles() + "MR_small_jpeg_ls_lossless.dcm";
    const std::string success = "0000 [Success]\n";
    struct TCase {
        const char* Name;
        net::THostilePeer Peer;
        std::vector<std::string> Words;
        int ExitCode;
        std::string Out;
        std::string Err;  // the start of the one line on stderr
        int Associations;
        int Commands;
    };
    std::vector<std::string> slowRun = {"store"};
    for (int i = 0; i < 12; ++i) slowRun.push_back(ct);
    std::string slowOut;
    for (int i = 0; i < 12; ++i) slowOut += success;
    const TCase cases[] = {
        {"two classes", {"strict", 2}, {"store", ct, mr}, 0, success + success, "", 2, 2},
        {"a class, another and the first again", {"strict", 3}, {"store", ct, mr, ct}, 0,
         success + success + success, "", 3, 3},
        {"a file no accepted syntax can carry", {"strict", 1}, {"store", jpegLs, "--uncompressed-only"}, 1,
         "Not stored\n", "The data set cannot be written for sending, so nothing was sent: ", 1, 0},
        {"no usable context", {"no-context", 1}, {"echo"}, 1, "",
         "no accepted presentation context with specified abstract syntax:1.2.840.10008.1.1", 1, 0},
        {"answers every 0.4 s, each within the time-out", {"slow", 1}, slowRun, 0, slowOut, "", 1, 12},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPeer peer(c.Peer);
        const TToolRun run = RunOnThePeer(c.Words, "2");
        EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Err;
        EXPECT_EQ(run.Out, c.Out);
        if (c.Err.empty())
            EXPECT_EQ(run.Err, "");
        else {
            EXPECT_EQ(TextLines(run.Err).size(), 1u) << run.Err;
            EXPECT_EQ(run.Err.rfind(c.Err, 0), 0u) << run.Err;
        }
        EXPECT_TRUE(peer.WaitForExit());
        const std::string log = peer.Transcript();
        EXPECT_EQ(Count(log, "\"associate\""), c.Associations) << log;
        EXPECT_EQ(Count(log, "\"command\""), c.Commands) << log;
        EXPECT_EQ(Count(log, "{\"end\": \"release\"}"), c.Associations) << log;
        EXPECT_EQ(Count(log, "violation"), 0) << log;
    }
}

// A peer that trickles its answer a byte at a time, each byte well within the time-out,
// or that stops reading what we send: the operation ends within its time-out with one
// line saying so (the run's own bound would end it too, with another line).
TEST(NetTool, StalledPeersAreAbortedWithinTheTimeOut) {
    const TempFolder made;
    const std::string big = made / "big.dcm";
    // 32 MB of text in CT_small: more than the socket buffers of both ends hold
    ASSERT_EQ(RunPython("-", {}, " <<'EOF'\nimport pydicom\nds = pydicom.dcmread('" + PydicomTestFiles() +
                                     "CT_small.dcm')\nds.add_new(0x0040A160, 'UT', 'x' * (32 << 20))\nds.save_as('" +
                                     big + "')\nEOF")
                  .ExitCode,
              0);
    const std::string refused = "Enquanto tentava receber os dados, um erro aconteceu: ";
    struct TCase {
        const char* Mode;
        std::vector<std::string> Words;
        std::string Out;
        std::string Err;
    };
    const TCase cases[] = {
        {"trickle", {"echo"}, "", refused + "The peer did not complete the exchange within the time-out of 2000 ms"},
        {"no-read", {"store", big}, "Not stored\n", refused + "The peer took none of our data for "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Mode);
        TPeer peer(net::THostilePeer{c.Mode});
        const TToolRun run = RunOnThePeer(c.Words, "2");
        EXPECT_EQ(run.ExitCode, 1) << run.Err;
        EXPECT_EQ(run.Out, c.Out);
        EXPECT_EQ(TextLines(run.Err).size(), 1u) << run.Err;
        EXPECT_EQ(run.Err.rfind(c.Err, 0), 0u) << run.Err;
    }
}

// 250000 identifiers of 3 KB found: each is printed as it arrives and freed, so the run
// stays within 512 MB (kept to the end they took more).
TEST(NetTool, IdentifiersArePrintedAsTheyArrive) {
    TPeer peer(net::THostilePeer{"many-identifiers"});
    TRunBounds bounds;
    bounds.KeepStdout = false;
    bounds.Seconds = TimeLimit(120);
    const TMeasuredRun run =
        RunMeasured({ToolPath(Tool), "find", "127.0.0.1", Port, "STUDY", "--timeout", std::to_string(TimeLimit(60))},
                    bounds);
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_LT(run.PeakKB, 512 << 10);
    EXPECT_TRUE(peer.WaitForExit());
    EXPECT_NE(peer.Transcript().find("{\"end\": \"release\"}"), std::string::npos) << peer.Transcript();
}

// Six identifiers 0.4 s apart, each well within a time-out of 1 s: the find takes longer
// than the run's bound of twice the time-out, and is not cut short while they come.
TEST(NetTool, AFindThatMakesProgressIsNotCutShort) {
    TPeer peer(net::THostilePeer{"slow-pending"});
    const TToolRun run = RunOnThePeer({"find", "STUDY"}, "1");
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(Count(run.Out, "SLOW"), 6) << run.Out;
    EXPECT_EQ(LastLine(run.Out), "0000 [Success]");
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
    ExpectUsageErrors(Tool, {{}, {"print", "127.0.0.1", Port}, {"echo", "127.0.0.1", Port, "--calling"},
                             {"echo", "127.0.0.1", "eleven"}});
    ExpectHelp(Tool, {"--help"}, "usage: vistrel-net echo HOST PORT [options]");
}

} // namespace
} // namespace vistrel::test
