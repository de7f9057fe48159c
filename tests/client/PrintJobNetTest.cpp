// The worker's print job inside the binary's own network namespace: against dcmprscp (the
// printer IHEFULL of a copy of dcmtk's installed dcmpstat.cfg), whose log and stored print
// and hardcopy objects (read by pydicom) are the oracle, and against the fake printer of
// dicom_peer.py, whose log shows each request it took.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "dicom/protocol/DCM_StatusTable.h"
#include "dicom/client/PlainMainLoop.h"
#include "dicom/client/PlmDicomConnection.h"
#include "dicom/client/PlmDicomConnectionThread.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_FrameRender.h"
#include "platform/graphics/DCM32.h"
#include "platform/runtime/SysUtils.h"
#include "tests/support/net/NetPeer.h"
#include "tests/support/net/PrintServer.h"

using namespace vistrel;
using namespace vistrel::test::net;
using namespace std::chrono_literals;

namespace {

// Drives print jobs through a TPlmDicomConnectionThread and compares what the printing side saw
// with what the pictures and settings call for. A test starts a peer first, then builds a
// TPrintRun, whose callbacks collect progress, reports and the end of the job while its loop
// turns. For dcmprscp the evidence is the log and the stored objects. For the fake printer,
// ReadPrinterLog turns the transcript into proposed classes and numbered requests, once the peer
// has exited. The tests index those requests by position, so they compare the command sequence or
// depend on its exact order.
const char* const GrayscaleMetaUID = "1.2.840.10008.5.1.1.9";
const char* const ColorMetaUID = "1.2.840.10008.5.1.1.18";

// Pictures of 40 x 30 pixels, picture k with grey 20 + 20 k and a white square.
std::vector<std::unique_ptr<TDicomDataset>> Pictures(int count) {
    // The grey is cast to 8 bits, so it stays as written up to k = 11 (240); k = 12 would wrap
    // from 260 to 4. The largest job here uses k = 9, which gives 200.
    std::vector<std::unique_ptr<TDicomDataset>> pictures;
    for (int k = 0; k < count; ++k) {
        TPlmBitmap32 bitmap(40, 30);
        bitmap.Clear(Color32(uint8_t(20 + 20 * k), uint8_t(20 + 20 * k), uint8_t(20 + 20 * k)));
        bitmap.FillRect(5, 5, 15, 15, Color32(255, 255, 255));
        std::unique_ptr<TDicomAttributes> attributes = BitmapToDataset(bitmap, 1);
        // Centre 128 and width 256 span the 8-bit range, so the window does not narrow the greys
        // of the picture.
        attributes->SetString(0x0028, 0x1050, "128");
        attributes->SetString(0x0028, 0x1051, "256");
        attributes->SetString(0x0010, 0x0010, "PRINT^" + std::to_string(k));
        pictures.push_back(TDicomDataset::CreateWithAttributes(std::move(attributes)));
    }
    return pictures;
}

// A print job on the peer, with its reports and progress.
struct TPrintRun {
    // standard: a 14 x 17 inch portrait film of 2 x 3 boxes at 75 DPI, 525 x 425 pixels each
    explicit TPrintRun(const std::string& called, bool standard = true, bool callerThread = false)
        : Loader(callerThread, callerThread ? nullptr : &Loop) {
        // In caller-thread mode the worker gets no loop, since Resume then does the whole job
        // before it returns.
        Loader.Port = PeerPort;
        Loader.CalledTitle = called;
        Loader.CallingTitle = "VISTREL";
        Loader.ReceiveTimeout = 20000;
        // The worker ends after this one job, which is what lets Run wait for Ended().
        Loader.FreeOnTerminate = true;
        Loader.ImageDisplayFormat = "STANDARD\\2,3";
        Loader.FilmSizeID = "14INX17IN";
        Loader.FilmColumns = 2;
        Loader.FilmRows = 3;
        // With standard false, orientation and resolution stay empty, so the job's own defaults
        // decide the pixel size of a box.
        if (standard) {
            Loader.FilmOrientation = "PORTRAIT";
            Loader.PrintResolution = "75 DPI";
        }
        // Called from the worker in thread mode. Progress is filled there without a lock, and the
        // tests read it after Run has seen the worker end.
        Loader.OnStoreProgress = [this](TObject*, int index) {
            // in the worker, not through the main thread
            if (!Loader.RunInCallerThread) EXPECT_NE(std::this_thread::get_id(), Main);
            EXPECT_EQ(Loader.StoreIndex, index);
            Progress.push_back(index);
            // The default StopAfter of -1 matches no index, so a job runs to its end unless a test
            // sets it.
            if (StopAfter == index) Loader.Terminate();
        };
        // Unlike progress, a status arrives on the main thread, through the turning loop in thread
        // mode, so StatusText is copied here while the report is current.
        Loader.OnStatus = [this](TObject*) {
            EXPECT_EQ(std::this_thread::get_id(), Main);
            Reports.push_back(Loader.StatusText);
        };
        Loader.OnTerminate = [this](TObject*) { Ended = true; };
    }
    // DatasetList holds bare pointers; Inputs keeps the ownership, so the pictures live as long as
    // the run.
    void Print(int count) {
        Inputs = Pictures(count);
        for (auto& input : Inputs) Loader.DatasetList.push_back(input.get());
        Run();
    }
    // Fails the test if the job does not end within 90 s or if an exception escaped it. Failures
    // the job handles itself are expected in Reports instead, so tests of refused prints can use
    // Run too.
    void Run() {
        Loader.Job = tjPrint;
        Loader.Resume();
        // The loop has to turn while waiting, because the status and end handlers are delivered
        // through it. A failed assertion leaves just this method, not the calling test.
        if (!Loader.RunInCallerThread) ASSERT_TRUE(Loop.RunUntil([this] { return Loader.Ended(); }, 90s));
        EXPECT_TRUE(Ended);
        if (Loader.FatalException) {
            // Rethrown to get at the message, which then shows in the test output.
            try {
                std::rethrow_exception(Loader.FatalException);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
    }

    const std::thread::id Main = std::this_thread::get_id();
    TPlainMainLoop Loop;
    TPlmDicomConnectionThread Loader;
    std::vector<std::unique_ptr<TDicomDataset>> Inputs;
    std::vector<int> Progress;
    std::vector<std::string> Reports;
    int StopAfter = -1;
    bool Ended = false;
};

// Counts matches that do not overlap, by searching on behind the last one. The text looked for
// must not be empty, or the search would not advance.
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// ---- dcmprscp

TEST(PrintJobNet, TenImagesOnThreeFilmsOfDcmprscp) {
    TPrintServer server;
    TPrintRun run("IHEFULL");
    // Ten pictures at four to a film give films of 4, 4 and 2.
    run.Loader.ImagesPerFilm = 4;
    run.Print(10);
    EXPECT_EQ(run.Progress, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // A report is tolerated if its status code starts with B, a warning; a failure such as C000 or
    // 0106 fails here.
    for (const std::string& report : run.Reports) EXPECT_EQ(report.rfind("B", 0), 0u) << report;
    server.Peer->Stop();
    const std::string log = server.Log();
    // one film session and three film boxes created; each film box printed and deleted
    EXPECT_EQ(Count(log, "N-CREATE RQ\nD: Message ID                    : 2\nD: Affected SOP Class UID        : "
                         "BasicFilmSessionSOPClass"), 1) << log;
    // One film session plus three film boxes.
    EXPECT_EQ(Count(log, "N-CREATE RQ"), 4);
    EXPECT_EQ(Count(log, "N-ACTION RQ"), 3);
    EXPECT_EQ(Count(log, "Message Type                  : N-DELETE RQ"), 3);
    // Three N-ACTION and three N-DELETE requests name the film box class as the requested one;
    // N-CREATE names it as the affected class and is not counted here.
    EXPECT_EQ(Count(log, "Requested SOP Class UID       : BasicFilmBoxSOPClass"), 6);
    // 525 x 425: 75 DPI x 14 in / 2 columns, 75 DPI x 17 in / 3 rows
    std::vector<std::string> expected = {"print 2", "print 4", "print 4"};
    // Inserted in front, so the ten image lines precede the print lines. The list is in text
    // order, not in film order, which is why "print 2" comes before the two "print 4".
    for (int k = 0; k < 10; ++k) expected.insert(expected.begin(), "image 525 425 8 MONOCHROME2");
    EXPECT_EQ(server.Stored(), expected) << log;
}

// A session as the job would send it with every setting written, the empty ones as empty
// elements; the first failure status dcmprscp answers, 0 when none.
int SessionWithEmptyElements(TDicomDataset& picture) {
    TPlmDicomConnection connection;
    connection.SetHost("127.0.0.1");
    connection.SetPort(PeerPort);
    connection.CalledTitle = "IHEFULL";
    connection.CallingTitle = "VISTREL";
    connection.InteractiveRetry = false;
    connection.SetReceiveTimeout(20000);
    connection.OfferUncompressedOnly();
    connection.AddAbstractSyntax(4097);
    connection.AddAbstractSyntax(12292);
    connection.Connect();
    connection.OpenAssociation();
    // The print requests all travel on the context negotiated for this one class, although each
    // names its own SOP class.
    const uint8_t context = connection.Association().FindPresentationContext(12292);
    const std::string prefix = NewPrintUIDPrefix();
    auto send = [&](int field, int32_t sopClass, const std::string& uid, TDicomAttributes* dataset) {
        TCommandSet command = connection.BuildCommand(field, sopClass, uid);
        // The command set must say whether a data set follows, or the peer would wait for one that
        // never comes or miss one that does.
        command->SetInteger(0x0000, 0x0800, dataset ? dstDataSet : dstNoDataSet);
        EXPECT_TRUE(connection.SendOnContext(context, *command, dataset));
        return connection.GetLastStatus();
    };
    if (int status = send(cfNGetRQ, 4115, "1.2.840.10008.5.1.1.17", nullptr)) return status;
    TDicomAttributes session;
    session.SetInteger(0x2000, 0x0010, 1);
    session.SetString(0x2000, 0x0020, "HIGH");
    session.SetString(0x2000, 0x0030, "");
    session.SetString(0x2000, 0x0040, "");
    // The session's UID is chosen here, and the film box below refers to it by the same prefix +
    // "1".
    if (int status = send(cfNCreateRQ, 4108, prefix + "1", &session)) return status;
    TDicomAttributes box;
    box.SetString(0x2010, 0x0010, "STANDARD\\2,3");
    // Orientation, smoothing, border density, empty image density and trim are present but have no
    // value.
    for (uint16_t element : {0x0040, 0x0080, 0x0100, 0x0110, 0x0140}) box.SetString(0x2010, element, "");
    box.SetString(0x2010, 0x0050, "14INX17IN");
    box.SetString(0x2010, 0x0060, "NONE");
    box.SetInteger(0x2010, 0x0120, 0);
    box.SetInteger(0x2010, 0x0130, 320);
    auto reference = std::make_unique<TDicomAttributes>();
    reference->SetString(0x0008, 0x1150, "1.2.840.10008.5.1.1.1");
    reference->SetString(0x0008, 0x1155, prefix + "1");
    // The film box takes over the reference item, which ties it to the session created above.
    box.FindOrAdd(0x2010, 0x0500)->AddValue(std::move(reference));
    if (int status = send(cfNCreateRQ, 4109, prefix + "2", &box)) return status;
    // The printer names its image boxes in the answer to the film box's N-CREATE. That UID is
    // needed as the instance of the N-SET, so without a first item the function gives up with -1.
    std::unique_ptr<TDicomAttributes> created = std::move(connection.Association().FinalResponseDataset);
    EXPECT_TRUE(created && created->FirstItem(0x2010, 0x0510));
    if (!created || !created->FirstItem(0x2010, 0x0510)) return -1;
    // UIDs of odd length are padded to an even one, so the padding is trimmed before the UID is
    // used again.
    const std::string imageBox = vistrel::Trim(created->FirstItem(0x2010, 0x0510)->GetString(0x0008, 0x1155));
    TPrintSettings settings;
    settings.FilmSizeID = "14INX17IN";
    settings.FilmColumns = 2;
    settings.FilmRows = 3;
    TDicomAttributes content;
    content.SetString(0x2010, 0x0060, "");
    content.SetString(0x2010, 0x0080, "");
    content.SetInteger(0x2020, 0x0010, 1);
    content.SetString(0x2020, 0x0020, "");
    // Orientation and resolution are left unset in the settings, as in the job this session is
    // compared with.
    content.FindOrAdd(0x2020, 0x0110)->AddValue(PrepareFilmImage(settings, picture, 0));
    return send(cfNSetRQ, 4110, imageBox, &content);
}

TEST(PrintJobNet, SettingsLeftEmptyAreLeftOut) {
    TPrintServer server;
    {
        TPrintRun run("IHEFULL", false);
        run.Print(1);
        // The text behind << is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(run.Reports.empty()) << run.Reports.front();
        EXPECT_EQ(run.Progress, (std::vector<int>{0}));
    }
    {
        // the same request with empty elements is refused
        auto pictures = Pictures(1);
        const int status = SessionWithEmptyElements(*pictures[0]);
        // The category is checked rather than the exact code, so a warning or success would fail
        // here.
        EXPECT_EQ(StatusTable().GetEntry(uint16_t(status)).Category, scFailure) << status << server.Log();
    }
    server.Peer->Stop();
    // an empty orientation is landscape: 150 DPI x 17 in / 2 columns, 150 DPI x 14 in / 3 rows
    EXPECT_EQ(server.Stored(), (std::vector<std::string>{"image 1275 700 8 MONOCHROME2", "print 1"})) << server.Log();
}

// ---- the fake printer

// "show LOG": a line per association ("propose UID ...") and request ("N-SET 4 CLASS
// INSTANCE CONTEXT-ID"), each element of its data set below it ("  Keyword=value"), preformatted images
// as "  Keyword ROWS COLUMNS SAMPLES PHOTOMETRIC BITS BYTES".
const char* const PrinterLogOracle = R"(import json, sys
for line in open(sys.argv[2]):
    entry = json.loads(line)
    if "association" in entry:
        print("propose " + " ".join(entry["association"]))
        continue
    print("%s %d %s %s %d" % (entry["command"], entry["id"], entry["class"], entry["instance"], entry["context"]))
    for key, value in sorted((entry["dataset"] or {}).items()):
        if not key:
            continue  # group lengths
        if isinstance(value, list):
            for item in value:
                if "Rows" in item:
                    print("  %s %d %d %d %s %d %d" % (key, item["Rows"], item["Columns"], item["SamplesPerPixel"],
                          item["PhotometricInterpretation"], item["BitsAllocated"], item["PixelBytes"]))
                else:
                    print("  %s %s" % (key, json.dumps(item, sort_keys=True)))
        else:
            print("  %s=%s" % (key, value))
)";

// One request as the oracle printed it: the head line split into fields, and the elements below it
// in Lines, sorted by keyword.
struct TPrinterRequest {
    std::string Command;
    int Id = 0;
    std::string Class;
    std::string Instance;
    int Context = 0;
    std::vector<std::string> Lines;
};

// Proposed keeps the order of the association request, where entry k has context ID 2k + 1.
struct TPrinterLog {
    std::vector<std::string> Proposed;
    std::vector<TPrinterRequest> Requests;

    std::vector<std::string> Commands() const {
        std::vector<std::string> commands;
        for (const TPrinterRequest& r : Requests) commands.push_back(r.Command);
        return commands;
    }
};

// Sorts the oracle's output by its first characters: "propose " starts an association line, two
// blanks an element of the latest request, and anything else a new request. The transcript must be
// complete, so the tests wait for the printer's exit first.
TPrinterLog ReadPrinterLog(const TPeer& printer) {
    test::TempFolder folder;
    test::WriteText(folder / "oracle.py", PrinterLogOracle);
    test::WriteText(folder / "log", printer.Transcript());
    // Error output is merged in, so a traceback from the script would be parsed as an odd request
    // and show up in the compared commands instead of being lost.
    std::istringstream in(test::RunPython(folder / "oracle.py", {"show", folder / "log"}, " 2>&1").Output);
    TPrinterLog log;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        if (line.rfind("propose ", 0) == 0) {
            std::string word;
            words >> word;
            while (words >> word) log.Proposed.push_back(word);
        } else if (line.rfind("  ", 0) == 0 && !log.Requests.empty()) {
            // Cut behind the two blanks, so the tests compare bare "Keyword=value" texts.
            log.Requests.back().Lines.push_back(line.substr(2));
        } else {
            TPrinterRequest request;
            words >> request.Command >> request.Id >> request.Class >> request.Instance >> request.Context;
            log.Requests.push_back(request);
        }
    }
    return log;
}

using TCommands = std::vector<std::string>;

TEST(PrintJobNet, ProposesThePrintClassesAndCountsMessageIDsFromOne) {
    for (const bool colour : {false, true}) {
        SCOPED_TRACE(colour ? "colour" : "grayscale");
        TPeer printer(TPrinterPeer{});
        TPrintRun run("PRINTER");
        run.Loader.ColorPrint = colour;
        // Three pictures at two to a film: the first film takes requests 2 to 6, the second 7 to
        // 10.
        run.Loader.ImagesPerFilm = 2;
        run.Print(3);
        EXPECT_TRUE(run.Reports.empty()) << run.Reports.front();
        ASSERT_TRUE(printer.WaitForExit());
        const TPrinterLog log = ReadPrinterLog(printer);
        // The print class comes second after verification, which gives it context ID 3, checked
        // below for each request.
        EXPECT_EQ(log.Proposed, (std::vector<std::string>{"1.2.840.10008.1.1", colour ? ColorMetaUID : GrayscaleMetaUID,
                                                          "1.2.840.10008.5.1.1.15", "1.2.840.10008.5.1.1.24.1",
                                                          "1.2.840.10008.5.1.1.23", "1.2.840.10008.5.1.1.14",
                                                          "1.2.840.10008.5.1.1.16.376"}));
        EXPECT_EQ(log.Commands(), (TCommands{"N-GET", "N-CREATE", "N-CREATE", "N-SET", "N-SET", "N-ACTION", "N-DELETE",
                                             "N-CREATE", "N-SET", "N-ACTION", "N-DELETE"}));
        // every request on the meta class's context, the second proposed (id 3)
        for (size_t k = 0; k < log.Requests.size(); ++k) {
            EXPECT_EQ(log.Requests[k].Id, int(k) + 1);
            EXPECT_EQ(log.Requests[k].Context, 3);
        }
        const std::string imageBox = colour ? "1.2.840.10008.5.1.1.4.1" : "1.2.840.10008.5.1.1.4";
        // 425 x 525 x 1 = 223125 bytes and 425 x 525 x 3 = 669375 bytes are both odd, so one
        // padding byte brings them to 223126 and 669376.
        const std::string item = colour ? "BasicColorImageSequence 425 525 3 RGB 8 669376"
                                        : "BasicGrayscaleImageSequence 425 525 1 MONOCHROME2 8 223126";
        // The N-SET requests. Positions restart on each film: requests 3 and 4 fill boxes 1 and 2
        // of the first film, and request 8 fills box 1 of the second.
        for (size_t k : {3, 4, 8}) {
            const TPrinterRequest& set = log.Requests[k];
            EXPECT_EQ(set.Class, imageBox);
            EXPECT_EQ(set.Lines, (std::vector<std::string>{item, "ImageBoxPosition=" + std::to_string(k == 4 ? 2 : 1)}));
        }
        // the printer's status on the Printer instance; the film session with its fixed priority
        EXPECT_EQ(log.Requests[0].Class, "1.2.840.10008.5.1.1.16");
        EXPECT_EQ(log.Requests[0].Instance, "1.2.840.10008.5.1.1.17");
        EXPECT_EQ(log.Requests[1].Lines, (std::vector<std::string>{"NumberOfCopies=1", "PrintPriority=HIGH"}));
        // the film box with the settings given and its fixed values, nothing empty
        std::vector<std::string> box = log.Requests[2].Lines;
        // Six fixed lines and the session reference. The reference sorts last and holds a UID that
        // differs from job to job, so just its keyword is checked before it is taken off.
        ASSERT_EQ(box.size(), 7u);
        EXPECT_EQ(box.back().rfind("ReferencedFilmSessionSequence ", 0), 0u) << box.back();
        box.pop_back();
        EXPECT_EQ(box, (std::vector<std::string>{"FilmOrientation=PORTRAIT", "FilmSizeID=14INX17IN",
                                                 "ImageDisplayFormat=STANDARD\\2,3", "MagnificationType=NONE",
                                                 "MaxDensity=320", "MinDensity=0"}));
    }
}

TEST(PrintJobNet, EveryAnswerStatusIsChecked) {
    struct TCase {
        std::vector<std::string> Options;
        std::vector<std::string> Reports;
        TCommands Commands;
    };
    // The complete run for two pictures on one film. A failure cuts it short after the refused
    // request; a refused N-DELETE still shows all seven, being the last one.
    const TCommands all = {"N-GET", "N-CREATE", "N-CREATE", "N-SET", "N-SET", "N-ACTION", "N-DELETE"};
    const TCase cases[] = {
        // the printer's status refused: no film session
        {{"--status", "N-GET=C000"}, {"C000 [Failure: Cannot understand]"}, {"N-GET"}},
        {{"--status", "N-CREATE=0106"}, {"0106 [Failure: Invalid attribute value]"}, {"N-GET", "N-CREATE"}},
        {{"--status", "N-SET=C603"}, {"C603 [Failure: Image size is larger than image box size]"},
         {"N-GET", "N-CREATE", "N-CREATE", "N-SET"}},
        {{"--status", "N-ACTION=C602"}, {"C602 [Failure: Unable to create Print Job SOP Instance; print queue is full]"},
         {"N-GET", "N-CREATE", "N-CREATE", "N-SET", "N-SET", "N-ACTION"}},
        {{"--status", "N-DELETE=0110"}, {"0110 [Failure: Processing StatusEntry.FAILURE]"}, all},
        // warnings are reported and the job goes on
        {{"--status", "N-SET=B604"},
         {"B604 [Warning: Image size is larger than image box size, the image has been demagnified]",
          "B604 [Warning: Image size is larger than image box size, the image has been demagnified]"},
         all},
        // a film box answered without a data set, or without image boxes
        {{"--boxes", "-1"}, {"Film box fail to creating ,mayby the DICOM printer parameter wrong!"},
         {"N-GET", "N-CREATE", "N-CREATE"}},
        {{"--boxes", "0"}, {"printer rejected filmbox error! "}, {"N-GET", "N-CREATE", "N-CREATE"}},
    };
    for (const TCase& c : cases) {
        // The last option names the case, either the status setting or the number of boxes.
        SCOPED_TRACE(c.Options.back());
        TPeer printer(TPrinterPeer{c.Options});
        TPrintRun run("PRINTER");
        run.Loader.ImagesPerFilm = 2;
        run.Print(2);
        // The N-SET warning applies to both images, hence its two reports; each failure yields
        // one, as the job stops there.
        EXPECT_EQ(run.Reports, c.Reports);
        ASSERT_TRUE(printer.WaitForExit());
        EXPECT_EQ(ReadPrinterLog(printer).Commands(), c.Commands);
    }
}

TEST(PrintJobNet, FilmSessionAndFilmBoxUIDsAreNewInEveryJob) {
    std::set<std::string> seen;
    for (int job = 0; job < 2; ++job) {
        // With one image box in each film box, two pictures need two films, so one job yields two
        // film box UIDs.
        TPeer printer(TPrinterPeer{{"--boxes", "1"}});
        TPrintRun run("PRINTER");
        run.Print(2);
        ASSERT_TRUE(printer.WaitForExit());
        const TPrinterLog log = ReadPrinterLog(printer);
        // Asserted, because the fixed indexes below would be out of range or point at other
        // requests if the sequence differed.
        ASSERT_EQ(log.Commands(), (TCommands{"N-GET", "N-CREATE", "N-CREATE", "N-SET", "N-ACTION", "N-DELETE",
                                             "N-CREATE", "N-SET", "N-ACTION", "N-DELETE"}));
        // the session's UID ends in 1, the film boxes' in 2 and 3, after one prefix
        const std::string session = log.Requests[1].Instance;
        ASSERT_EQ(session.substr(session.size() - 2), ".1");
        // Drops just the final "1" and keeps the dot, so prefix + "2" is the complete UID of the
        // first film box.
        const std::string prefix = session.substr(0, session.size() - 1);
        EXPECT_EQ(log.Requests[2].Instance, prefix + "2");
        EXPECT_EQ(log.Requests[6].Instance, prefix + "3");
        // The N-DELETE after the first film names that film's box and not the session.
        EXPECT_EQ(log.Requests[5].Instance, prefix + "2");
        EXPECT_TRUE(IsValidUI(session));
        // the film session is referenced by each film box
        EXPECT_EQ(log.Requests[2].Lines.back(),
                  "ReferencedFilmSessionSequence {\"ReferencedSOPClassUID\": \"1.2.840.10008.5.1.1.1\", "
                  "\"ReferencedSOPInstanceUID\": \"" + session + "\"}");
        // The set lives across both jobs, so insertion fails if a UID comes back within a job or
        // in the next one.
        for (size_t k : {1, 2, 6}) EXPECT_TRUE(seen.insert(log.Requests[k].Instance).second) << log.Requests[k].Instance;
    }
}

TEST(PrintJobNet, TerminateStopsBeforeTheNextImageBox) {
    for (const bool callerThread : {false, true}) {
        SCOPED_TRACE(callerThread ? "caller thread" : "worker thread");
        TPeer printer(TPrinterPeer{});
        TPrintRun run("PRINTER", true, callerThread);
        run.Loader.ImagesPerFilm = 4;
        // The stop comes from the progress handler of the second picture. The film begun is still
        // printed and deleted with its two images, but the third N-SET and the second film are not
        // sent.
        run.StopAfter = 1;
        run.Print(5);
        EXPECT_EQ(run.Progress, (std::vector<int>{0, 1}));
        ASSERT_TRUE(printer.WaitForExit());
        EXPECT_EQ(ReadPrinterLog(printer).Commands(),
                  (TCommands{"N-GET", "N-CREATE", "N-CREATE", "N-SET", "N-SET", "N-ACTION", "N-DELETE"}));
    }
}

TEST(PrintJobNet, WhatCannotBePrintedEndsTheJobWithAReport) {
    // Set prepares the run in place of Print. An empty Report means that the job must end without
    // any; otherwise Report is the start of the single one expected.
    struct TCase {
        const char* Name;
        std::function<void(TPrintRun&)> Set;
        std::string Report;
        TCommands Commands;
    };
    // With nothing to print the job stops after the film session. When a picture cannot be
    // prepared the film box exists already, but no N-SET, N-ACTION or N-DELETE follows.
    const TCase cases[] = {
        {"no data sets", [](TPrintRun&) {}, "", {"N-GET", "N-CREATE"}},
        {"no pixel data",
         [](TPrintRun& run) {
             run.Inputs.push_back(TDicomDataset::CreateWithAttributes(std::make_unique<TDicomAttributes>()));
             run.Loader.DatasetList.push_back(run.Inputs.back().get());
         },
         "Imagem:0:The data set holds no image to print", {"N-GET", "N-CREATE", "N-CREATE"}},
        {"a box past the bitmap's cap",
         [](TPrintRun& run) {
             run.Inputs = Pictures(1);
             run.Loader.DatasetList.push_back(run.Inputs.back().get());
             run.Loader.PrintResolution = "1200 DPI";
             run.Loader.FilmColumns = run.Loader.FilmRows = 1;
         },
         "Imagem:0:", {"N-GET", "N-CREATE", "N-CREATE"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPeer printer(TPrinterPeer{});
        TPrintRun run("PRINTER");
        c.Set(run);
        // Run is called directly, since Print would replace Inputs with pictures of its own.
        run.Run();
        if (c.Report.empty()) {
            EXPECT_TRUE(run.Reports.empty()) << run.Reports.front();
        } else {
            ASSERT_EQ(run.Reports.size(), 1u);
            // Compared as a prefix, so a case may leave the wording behind the picture's index
            // open.
            EXPECT_EQ(run.Reports[0].rfind(c.Report, 0), 0u) << run.Reports[0];
        }
        ASSERT_TRUE(printer.WaitForExit());
        EXPECT_EQ(ReadPrinterLog(printer).Commands(), c.Commands);
    }
}

TEST(PrintJobNet, NoPrinterIsReported) {
    // No peer is started, so nothing listens on the port. The failed connection must arrive as a
    // report, as Run also fails on an exception that escaped the job.
    TPrintRun run("PRINTER");
    run.Print(1);
    ASSERT_EQ(run.Reports.size(), 1u);
    // Leaves out the first letter to match both "Connect" and "connect".
    EXPECT_NE(run.Reports[0].find("onnect"), std::string::npos) << run.Reports[0];
    EXPECT_TRUE(run.Progress.empty());
}

TEST(PrintJobNet, AnEarlyEndOfTheSessionIsReported) {
    struct TCase {
        // Steps is the peer's script: "recv" takes a message from the job, "send:" answers with
        // raw bytes, and "close" ends the connection.
        std::vector<std::string> Steps;
        std::string Report;
    };
    // every context of the job's seven (ids 1, 3, ..., 13) accepted in Implicit VR Little Endian
    std::string contexts;
    // Builds [1,0,"1.2.840.10008.1.2"],[3,0,...] up to 13, where the 0 is the result "accepted".
    for (int id = 1; id <= 13; id += 2) contexts += (id > 1 ? "," : "") + ("[" + std::to_string(id) + ",0,\"1.2.840.10008.1.2\"]");
    const std::string accept = "ac:{\"contexts\":[" + contexts + "],\"max\":16384}";
    const TCase cases[] = {
        // A-ASSOCIATE-RJ (rejected permanently by the user: no reason given), A-ABORT
        {{"recv", "send:03000000000400010101", "close"}, "Reject "},
        {{"recv", "send:07000000000400000200", "close"}, "Abort "},
        // a P-DATA-TF where the answer to the association should be
        {{"recv", "send:040000000000", "close"}, "Connect rejected error!"},
        // accepted, then an A-RELEASE-RP where the answer to the printer's N-GET should be
        {{"recv", accept, "recv", "send:06000000000400000000", "close"}, "Get DICOM PRINTER info error! The distinct reject!"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Report);
        TPeer peer(TDicomPeerSteps{c.Steps});
        TPrintRun run("PRINTER");
        run.Print(1);
        ASSERT_EQ(run.Reports.size(), 1u);
        // Prefixes again, as the reject and abort reports go on with details that are not fixed
        // here.
        EXPECT_EQ(run.Reports[0].rfind(c.Report, 0), 0u) << run.Reports[0];
        EXPECT_TRUE(run.Progress.empty());
    }
}
} // namespace
