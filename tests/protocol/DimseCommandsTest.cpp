// DIMSE command sets and the status table. Oracle: pydicom's reading of each command set
// encoded in implicit VR little endian with its group length (the tags, VRs from pydicom's
// dictionary, values), against rows written by hand from the command table.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "dicom/protocol/DCM_DimseCommands.h"
#include "dicom/protocol/DCM_StatusTable.h"
#include "dicom/dataset/DCM_Stream.h"
#include "dicom/dictionary/DCM_UID.h"
#include "tests/support/TestSupport.h"

using namespace vistrel;

namespace {

// Dictionary codes that the builders take in place of UID text and that the class-code readers
// give back. A code of 0 passed to a response builder means no SOP class is given, and the element
// is then left out of the command set.
constexpr int Verification = 4097;
constexpr int CTImage = 4119;
constexpr int StudyFind = 4135;
constexpr int StudyMove = 4136;
constexpr int FilmSession = 4108;
constexpr int Printer = 4115;

// The expected UIDs are spelled out instead of being looked up by code, so a wrong entry in the
// dictionary shows as a mismatch. Passing CTImage (4119), for instance, has to produce the text in
// CT.
const std::string VE = "1.2.840.10008.1.1", CT = "1.2.840.10008.5.1.4.1.1.2", SF = "1.2.840.10008.5.1.4.1.2.2.1",
                  SM = "1.2.840.10008.5.1.4.1.2.2.2", FS = "1.2.840.10008.5.1.1.1", PR = "1.2.840.10008.5.1.1.16";

// One row of the builder table. Name serves both as the file name of the written command set and
// as the key under which its lines are found again, so it must be unique: a second row of the same
// name would overwrite the first one's file.
struct BuilderCase {
    std::string Name;
    std::function<TCommandSet()> Build;
    // Compared as a whole vector, so the order counts and an element too many fails just as a
    // missing one does. Values are decimal: status 0xA700 is listed as 42752. The group length is
    // not listed here, because the test adds the script's closing line for it.
    std::vector<std::string> Elements;  // "gggg,eeee VR value", as pydicom prints them
};

// Each builder with its "if given" elements present and absent, and the edge cases.
const std::vector<BuilderCase>& BuilderCases() {
    // Built on the first call and kept, so the returned reference stays valid across both loops of
    // the test. In these rows 0000,0800 is 258 when a data set follows and 257 when none does, and
    // the cancel row has no such element. A sub-operation count of 0 is left out: 7, 0, 1, 0 gives
    // only 0000,1020 and 0000,1022. A priority of 0 is still written, as 0000,0700 US 0. The get,
    // set, action and delete requests name their object in 0000,0003 and 0000,1001, while their
    // responses use 0000,0002 and 0000,1000.
    static const std::vector<BuilderCase> cases = {
        {"cstore_rq", [] { return BuildCStoreRequest(1, CTImage, 0, "1.2.3", "", 0); },
         {"0000,0002 UI " + CT, "0000,0100 US 1", "0000,0110 US 1", "0000,0700 US 0", "0000,0800 US 258",
          "0000,1000 UI 1.2.3"}},
        {"cstore_rq_originator", [] { return BuildCStoreRequest(2, CTImage, 0, "1.2.3", "MOVER", 17); },
         {"0000,0002 UI " + CT, "0000,0100 US 1", "0000,0110 US 2", "0000,0700 US 0", "0000,0800 US 258",
          "0000,1000 UI 1.2.3", "0000,1030 AE MOVER", "0000,1031 US 17"}},
        {"cstore_rq_originator_id_only", [] { return BuildCStoreRequest(2, CTImage, 0, "1.2.3", "", 17); },
         {"0000,0002 UI " + CT, "0000,0100 US 1", "0000,0110 US 2", "0000,0700 US 0", "0000,0800 US 258",
          "0000,1000 UI 1.2.3", "0000,1031 US 17"}},
        {"cstore_rsp", [] { return BuildCStoreResponse(5, CTImage, "1.2.3", 0); },
         {"0000,0002 UI " + CT, "0000,0100 US 32769", "0000,0120 US 5", "0000,0800 US 257", "0000,0900 US 0",
          "0000,1000 UI 1.2.3"}},
        {"cstore_rsp_bare", [] { return BuildCStoreResponse(5, 0, "", 0xA700); },
         {"0000,0100 US 32769", "0000,0120 US 5", "0000,0800 US 257", "0000,0900 US 42752"}},
        {"cget_rq", [] { return BuildCGetRequest(3, StudyMove, 0, "DEST"); },
         {"0000,0002 UI " + SM, "0000,0100 US 16", "0000,0110 US 3", "0000,0600 AE DEST", "0000,0700 US 0",
          "0000,0800 US 258"}},
        {"cget_rsp_counts", [] { return BuildCGetResponse(3, StudyMove, false, 0xFF00, 4, 3, 2, 1); },
         {"0000,0002 UI " + SM, "0000,0100 US 32784", "0000,0120 US 3", "0000,0800 US 257", "0000,0900 US 65280",
          "0000,1020 US 4", "0000,1021 US 3", "0000,1022 US 2", "0000,1023 US 1"}},
        {"cget_rsp_bare", [] { return BuildCGetResponse(3, 0, true, 0, 0, 0, 0, 0); },
         {"0000,0100 US 32784", "0000,0120 US 3", "0000,0800 US 258", "0000,0900 US 0"}},
        {"cget_rsp_some_counts", [] { return BuildCGetResponse(3, StudyMove, false, 0xB000, 7, 0, 1, 0); },
         {"0000,0002 UI " + SM, "0000,0100 US 32784", "0000,0120 US 3", "0000,0800 US 257", "0000,0900 US 45056",
          "0000,1020 US 7", "0000,1022 US 1"}},
        {"cfind_rq", [] { return BuildCFindRequest(9, StudyFind, 0); },
         {"0000,0002 UI " + SF, "0000,0100 US 32", "0000,0110 US 9", "0000,0700 US 0", "0000,0800 US 258"}},
        {"cfind_rsp_pending", [] { return BuildCFindResponse(9, StudyFind, true, 0xFF00); },
         {"0000,0002 UI " + SF, "0000,0100 US 32800", "0000,0120 US 9", "0000,0800 US 258", "0000,0900 US 65280"}},
        {"cfind_rsp_final", [] { return BuildCFindResponse(9, 0, false, 0); },
         {"0000,0100 US 32800", "0000,0120 US 9", "0000,0800 US 257", "0000,0900 US 0"}},
        {"cmove_rq", [] { return BuildCMoveRequest(65535, StudyMove, 0, "STORESCP"); },
         {"0000,0002 UI " + SM, "0000,0100 US 33", "0000,0110 US 65535", "0000,0600 AE STORESCP",
          "0000,0700 US 0", "0000,0800 US 258"}},
        {"cmove_rsp_no_counts", [] { return BuildCMoveResponse(4, StudyMove, false, 0, 0, 0, 0, 0); },
         {"0000,0002 UI " + SM, "0000,0100 US 32801", "0000,0120 US 4", "0000,0800 US 257", "0000,0900 US 0"}},
        {"cmove_rsp_some_counts", [] { return BuildCMoveResponse(4, 0, true, 0xFF00, 0, 5, 0, 2); },
         {"0000,0100 US 32801", "0000,0120 US 4", "0000,0800 US 258", "0000,0900 US 65280", "0000,1021 US 5",
          "0000,1023 US 2"}},
        {"cecho_rq", [] { return BuildCEchoRequest(1, Verification); },
         {"0000,0002 UI " + VE, "0000,0100 US 48", "0000,0110 US 1", "0000,0800 US 257"}},
        {"cecho_rsp", [] { return BuildCEchoResponse(7, Verification, 0); },
         {"0000,0002 UI " + VE, "0000,0100 US 32816", "0000,0120 US 7", "0000,0800 US 257", "0000,0900 US 0"}},
        {"cecho_rsp_bare", [] { return BuildCEchoResponse(7, 0, 0x0122); },
         {"0000,0100 US 32816", "0000,0120 US 7", "0000,0800 US 257", "0000,0900 US 290"}},
        {"server_rq", [] { return BuildServerRequest(11, Verification, 0); },
         {"0000,0002 UI " + VE, "0000,0100 US 101", "0000,0110 US 11", "0000,0700 US 0", "0000,0800 US 258"}},
        {"server_rsp", [] { return BuildServerResponse(11, 0, true, 0); },
         {"0000,0100 US 31800", "0000,0120 US 11", "0000,0800 US 258", "0000,0900 US 0"}},
        {"server_rsp_given", [] { return BuildServerResponse(11, Verification, false, 0xC000); },
         {"0000,0002 UI " + VE, "0000,0100 US 31800", "0000,0120 US 11", "0000,0800 US 257", "0000,0900 US 49152"}},
        {"nevent_rq", [] { return BuildNEventReportRequest(6, Printer, "1.2.840.10008.5.1.1.17", false, 1); },
         {"0000,0002 UI " + PR, "0000,0100 US 256", "0000,0110 US 6", "0000,0800 US 257",
          "0000,1000 UI 1.2.840.10008.5.1.1.17", "0000,1002 US 1"}},
        {"nevent_rsp", [] { return BuildNEventReportResponse(6, Printer, "1.2.840.10008.5.1.1.17", false, 0, 2); },
         {"0000,0002 UI " + PR, "0000,0100 US 33024", "0000,0120 US 6", "0000,0800 US 257", "0000,0900 US 0",
          "0000,1000 UI 1.2.840.10008.5.1.1.17", "0000,1002 US 2"}},
        {"nevent_rsp_bare", [] { return BuildNEventReportResponse(6, 0, "", false, 0, 0); },
         {"0000,0100 US 33024", "0000,0120 US 6", "0000,0800 US 257", "0000,0900 US 0"}},
        {"nget_rq", [] { return BuildNGetRequest(8, Printer, "1.2.840.10008.5.1.1.17"); },
         {"0000,0003 UI " + PR, "0000,0100 US 272", "0000,0110 US 8", "0000,0800 US 257",
          "0000,1001 UI 1.2.840.10008.5.1.1.17"}},
        {"nget_rsp", [] { return BuildNGetResponse(8, Printer, "1.2.840.10008.5.1.1.17", true, 0); },
         {"0000,0002 UI " + PR, "0000,0100 US 33040", "0000,0120 US 8", "0000,0800 US 258", "0000,0900 US 0",
          "0000,1000 UI 1.2.840.10008.5.1.1.17"}},
        {"nget_rsp_bare", [] { return BuildNGetResponse(8, 0, "", false, 0x0112); },
         {"0000,0100 US 33040", "0000,0120 US 8", "0000,0800 US 257", "0000,0900 US 274"}},
        {"nset_rq", [] { return BuildNSetRequest(10, FilmSession, "1.2.9"); },
         {"0000,0003 UI " + FS, "0000,0100 US 288", "0000,0110 US 10", "0000,0800 US 258", "0000,1001 UI 1.2.9"}},
        {"nset_rsp_no_data", [] { return BuildNSetResponse(10, 0, "", false, 0); },
         {"0000,0100 US 33056", "0000,0120 US 10", "0000,0800 US 257", "0000,0900 US 0"}},
        {"nset_rsp", [] { return BuildNSetResponse(10, FilmSession, "1.2.9", true, 0); },
         {"0000,0002 UI " + FS, "0000,0100 US 33056", "0000,0120 US 10", "0000,0800 US 258", "0000,0900 US 0",
          "0000,1000 UI 1.2.9"}},
        {"naction_rq", [] { return BuildNActionRequest(12, FilmSession, "1.2.9", false, 1); },
         {"0000,0003 UI " + FS, "0000,0100 US 304", "0000,0110 US 12", "0000,0800 US 257", "0000,1001 UI 1.2.9",
          "0000,1008 US 1"}},
        {"naction_rsp", [] { return BuildNActionResponse(12, FilmSession, "1.2.9", true, 0xB601, 1); },
         {"0000,0002 UI " + FS, "0000,0100 US 33072", "0000,0120 US 12", "0000,0800 US 258", "0000,0900 US 46593",
          "0000,1000 UI 1.2.9", "0000,1008 US 1"}},
        {"naction_rsp_bare", [] { return BuildNActionResponse(12, 0, "", false, 0, 0); },
         {"0000,0100 US 33072", "0000,0120 US 12", "0000,0800 US 257", "0000,0900 US 0"}},
        {"ncreate_rq", [] { return BuildNCreateRequest(13, FilmSession, "1.2.10", true); },
         {"0000,0002 UI " + FS, "0000,0100 US 320", "0000,0110 US 13", "0000,0800 US 258", "0000,1000 UI 1.2.10"}},
        {"ncreate_rq_no_instance", [] { return BuildNCreateRequest(13, FilmSession, "", false); },
         {"0000,0002 UI " + FS, "0000,0100 US 320", "0000,0110 US 13", "0000,0800 US 257"}},
        {"ncreate_rsp", [] { return BuildNCreateResponse(13, FilmSession, "1.2.10", false, 0); },
         {"0000,0002 UI " + FS, "0000,0100 US 33088", "0000,0120 US 13", "0000,0800 US 257", "0000,0900 US 0",
          "0000,1000 UI 1.2.10"}},
        {"ncreate_rsp_bare", [] { return BuildNCreateResponse(13, 0, "", true, 0); },
         {"0000,0100 US 33088", "0000,0120 US 13", "0000,0800 US 258", "0000,0900 US 0"}},
        {"ndelete_rq", [] { return BuildNDeleteRequest(14, FilmSession, "1.2.10"); },
         {"0000,0003 UI " + FS, "0000,0100 US 336", "0000,0110 US 14", "0000,0800 US 257", "0000,1001 UI 1.2.10"}},
        {"ndelete_rsp", [] { return BuildNDeleteResponse(14, FilmSession, "1.2.10", 0x0112); },
         {"0000,0002 UI " + FS, "0000,0100 US 33104", "0000,0120 US 14", "0000,0800 US 257", "0000,0900 US 274",
          "0000,1000 UI 1.2.10"}},
        {"ndelete_rsp_bare", [] { return BuildNDeleteResponse(14, 0, "", 0); },
         {"0000,0100 US 33104", "0000,0120 US 14", "0000,0800 US 257", "0000,0900 US 0"}},
        {"ccancel_rq", [] { return BuildCCancelRequest(15); }, {"0000,0100 US 4095", "0000,0120 US 15"}},
    };
    return cases;
}

// Writes the encoded command set to a file for the Python reader. The command is taken by
// non-const reference because the group length is stored in it before encoding.
void WriteCommand(TDicomAttributes& command, const std::string& path) {
    // Must come before the encoding, since the length element is itself part of the bytes written,
    // and it is computed for the same transfer syntax that the next step uses.
    SetGroupLengths(command, tsIL);
    TMemoryStream stream;
    WriteToStream(command, stream, tsIL, 0, false, -1);
    // Binary mode keeps a byte such as 0x0A from being translated on platforms that do so. The
    // stream is a temporary that closes at the end of the statement, so the file is complete when
    // the function returns and the script may open it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::streamsize>(stream.GetSize()));
}

// pydicom's lines of each command set, by case name.
std::map<std::string, std::vector<std::string>> ReadByPydicom(const std::string& folder) {
    // The script gets the folder and reads the files in a single run. Its error output is merged
    // into the captured text, so a Python traceback appears in the failure message below.
    const auto read = test::RunPython(test::SourcePath("tests/protocol/dimse_read.py"), {folder}, " 2>&1");
    // An EXPECT and not an ASSERT, because the fatal form needs a function returning void. After a
    // failed run the caller still gets whatever was parsed, and its own lookup by name then
    // reports the missing sets.
    EXPECT_EQ(read.ExitCode, 0) << read.Output;
    // Keyed by case name, so the order in which the script visits the files does not matter.
    std::map<std::string, std::vector<std::string>> sets;
    std::istringstream lines(read.Output);
    std::string line, name;
    while (std::getline(lines, line)) {
        // A header such as "== cecho_rq" switches the current name to "cecho_rq", and the lines
        // after it are collected under that name until the next header. Searching backwards from
        // position 0 tests only the start of the line. Text before the first header would land
        // under the empty name.
        if (line.rfind("== ", 0) == 0)
            name = line.substr(3);
        else
            sets[name].push_back(line);
    }
    return sets;
}

// Runs in three passes: write a file per row, let pydicom read the folder once, then compare row
// by row. Keeping the script between the two loops means one interpreter start instead of one per
// case.
TEST(DimseCommands, EveryBuilderWritesItsRowAsPydicomReadsIt) {
    test::TempFolder folder;
    for (const BuilderCase& c : BuilderCases()) {
        TCommandSet command = c.Build();
        WriteCommand(*command, folder / (c.Name + ".dcm"));
    }
    const auto sets = ReadByPydicom(folder.Path());
    for (const BuilderCase& c : BuilderCases()) {
        // Copied because the shared table is const and the expectation needs one more line. The
        // script prints "length ok" after the elements, so a wrong group length fails the
        // comparison even when the elements match.
        std::vector<std::string> expected = c.Elements;
        expected.push_back("length ok");
        const auto found = sets.find(c.Name);
        // Fatal, because the next check dereferences the iterator and must not do so at the end of
        // the map.
        ASSERT_NE(found, sets.end()) << c.Name;
        EXPECT_EQ(found->second, expected) << c.Name;
    }
}

// Covers what the pydicom comparison does not look at: the order of the elements in memory before
// encoding, and the refusal of arguments that do not fit a 16-bit unsigned value.
TEST(DimseCommands, BuildersKeepTagOrderAndRefuseValuesOutsideUS) {
    // The fullest C-STORE request, with both originator elements present, so the optional ones are
    // checked for their place in the order too.
    TCommandSet command = BuildCStoreRequest(1, CTImage, 0, "1.2.3", "MOVER", 17);
    EXPECT_FALSE(command->IsUnsorted());
    // Starts at 1 to compare each element with the one before it. The comparison is strict, so a
    // tag occurring twice fails as well as one out of order.
    for (int i = 1; i < command->GetCount(); ++i)
        EXPECT_LT(command->GetItem(i - 1)->Tag(), command->GetItem(i)->Tag());

    // A builder call that must throw, with the complete message expected. The call is wrapped in a
    // function so that it runs inside the try block below and not while the table is being set up.
    struct Refused {
        std::string Name;
        std::function<TCommandSet()> Build;
        std::string Text;
    };
    // Cut to 16 bits, these values would pass for valid ones: 65536 would become 0, -1 would
    // become 65535 and 70000 would become 4464. They must be refused with a message naming the
    // element. The last row fails earlier, in the lookup of code 1, which has no UID.
    const std::vector<Refused> refused = {
        {"message id 65536", [] { return BuildCEchoRequest(65536, Verification); },
         "DIMSE command element (0000,0110) MessageID: 65536 is not a US value (0 to 65535)"},
        {"negative status", [] { return BuildCEchoResponse(1, Verification, -1); },
         "DIMSE command element (0000,0900) Status: -1 is not a US value (0 to 65535)"},
        {"count 70000", [] { return BuildCMoveResponse(1, StudyMove, false, 0xFF00, 70000, 0, 0, 0); },
         "DIMSE command element (0000,1020) NumberOfRemainingSuboperations: 70000 is not a US value (0 to 65535)"},
        {"unknown SOP class", [] { return BuildCFindRequest(1, 1, 0); }, "UID not found"},
    };
    for (const Refused& r : refused) {
        try {
            r.Build();
            // Reached only when the builder did not throw. The failure is not fatal, so the
            // remaining rows still run.
            ADD_FAILURE() << r.Name << ": no error";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), r.Text) << r.Name;
        }
    }
}

// A received command set: the builders' own output, and hand-made sets lacking elements
// or holding them oddly.
TEST(DimseCommands, ReadersOfReceivedCommandSets) {
    // A C-MOVE request carries its class in the affected element, so the two requested readers
    // find nothing and must answer 0 and the empty string without raising.
    TCommandSet move = BuildCMoveRequest(42, StudyMove, 0, "DEST");
    EXPECT_EQ(GetCommandField(*move), cfCMoveRQ);
    EXPECT_EQ(GetMessageID(*move), 42);
    EXPECT_EQ(GetAffectedSOPClassCode(*move), StudyMove);
    EXPECT_EQ(GetRequestedSOPClassCode(*move), 0);
    EXPECT_EQ(GetRequestedSOPInstanceUID(*move), "");
    // True because the builder wrote 258 into 0000,0800. The N-GET request further down holds 257
    // there and gives false.
    EXPECT_TRUE(HasDataSet(*move));

    // The mirror image of the move request: class and instance sit in the requested elements, and
    // here the affected readers come back empty.
    TCommandSet get = BuildNGetRequest(8, Printer, "1.2.840.10008.5.1.1.17");
    EXPECT_EQ(GetRequestedSOPClassCode(*get), Printer);
    EXPECT_EQ(GetAffectedSOPClassCode(*get), 0);
    EXPECT_EQ(GetRequestedSOPInstanceUID(*get), "1.2.840.10008.5.1.1.17");
    EXPECT_EQ(GetAffectedSOPInstanceUID(*get), "");
    EXPECT_FALSE(HasDataSet(*get));

    // Odd-length UIDs are padded with a zero byte on the wire: the reader gives the UID alone.
    TCommandSet store = BuildCStoreResponse(1, CTImage, "1.2.345", 0);
    // Goes through the encoded form, because padding appears only there. "1.2.345" has 7
    // characters and takes 8 bytes. The CT class UID has 25 and is padded as well, so its lookup
    // by code would miss if the zero byte were kept.
    TMemoryStream wire;
    SetGroupLengths(*store, tsIL);
    WriteToStream(*store, wire, tsIL, 0, false, -1);
    TDicomAttributes received;
    // Writing leaves the position at the end of the stream, so without this the read would find no
    // bytes.
    wire.SetPosition(0);
    ReadDataPDUData(received, 0, wire, tsIL);
    EXPECT_EQ(GetAffectedSOPInstanceUID(received), "1.2.345");
    EXPECT_EQ(GetAffectedSOPClassCode(received), CTImage);
    EXPECT_EQ(GetCommandField(received), cfCStoreRSP);

    // Absence is an ordinary answer for these five readers: 0 for a number or class, the empty
    // string for an instance UID. The message ID and the data set type are different, and their
    // absence raises, as the first two rows of the table below expect.
    TDicomAttributes empty;
    EXPECT_EQ(GetCommandField(empty), 0);
    EXPECT_EQ(GetAffectedSOPClassCode(empty), 0);
    EXPECT_EQ(GetAffectedSOPInstanceUID(empty), "");
    EXPECT_EQ(GetRequestedSOPClassCode(empty), 0);
    EXPECT_EQ(GetRequestedSOPInstanceUID(empty), "");
    // Fill prepares an otherwise empty command set and Read makes the call that must throw.
    // FindOrAdd alone creates an element that is present but holds no value, which is a separate
    // case from a missing one: a missing command field reads as 0, but one without a value raises.
    const struct {
        std::string Name;
        std::function<void(TDicomAttributes&)> Read;
        std::function<void(TDicomAttributes&)> Fill;
        std::string Text;
    } errors[] = {
        {"no message id", [](TDicomAttributes& c) { GetMessageID(c); }, [](TDicomAttributes&) {},
         "dicomset does not contain MessageID tag"},
        {"no data set type", [](TDicomAttributes& c) { HasDataSet(c); }, [](TDicomAttributes&) {},
         "no DataSetType tag in dicomobject"},
        {"message id without a value", [](TDicomAttributes& c) { GetMessageID(c); },
         [](TDicomAttributes& c) { c.FindOrAdd(0x0000, 0x0110); },
         "DIMSE command element (0000,0110) MessageID holds no number"},
        {"command field without a value", [](TDicomAttributes& c) { GetCommandField(c); },
         [](TDicomAttributes& c) { c.FindOrAdd(0x0000, 0x0100); },
         "DIMSE command element (0000,0100) CommandField holds no number"},
        {"unknown SOP class UID", [](TDicomAttributes& c) { GetAffectedSOPClassCode(c); },
         [](TDicomAttributes& c) { c.SetString(0x0000, 0x0002, "1.2.3.4"); }, "Unknown UID: '1.2.3.4'"},
    };
    for (const auto& e : errors) {
        // A new set for each row, so an element added by one Fill cannot affect the next.
        TDicomAttributes command;
        e.Fill(command);
        try {
            e.Read(command);
            ADD_FAILURE() << e.Name << ": no error";
        } catch (const Exception& x) {
            EXPECT_EQ(std::string(x.what()), e.Text) << e.Name;
        }
    }

    // A second value is not read in place of the first.
    TDicomAttributes twice;
    // Two integers are added to the same element. The reader has to give the first, the echo
    // response, and neither the last nor an error.
    TDicomAttribute* field = twice.FindOrAdd(0x0000, 0x0100);
    field->AddInteger(cfCEchoRSP);
    field->AddInteger(cfCFindRSP);
    EXPECT_EQ(GetCommandField(twice), cfCEchoRSP);
}

// Command sets as a peer may send them: elements of the wrong length, without a value or
// with a second value, read from implicit VR little-endian bytes. Oracle: the hand-written
// bytes and the first value they carry.
TEST(DimseCommands, ReadersOfOddBytesFromAPeer) {
    // Encodes one group 0000 element by hand: group, element number, four-byte length, value, with
    // the low byte first and no VR. element(0x0110, "") gives 00 00 10 01 00 00 00 00. The value
    // is not padded, which lets the cases below have odd lengths.
    const auto element = [](uint16_t tag, const std::string& value) {
        std::string bytes = {0, 0, static_cast<char>(tag & 0xFF), static_cast<char>(tag >> 8)};
        // Emits the length from its lowest byte up, so a 4-byte value gives 04 00 00 00.
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value.size() >> (8 * i)) & 0xFF);
        return bytes + value;
    };
    // Turns a reader returning a number into one returning text, so that values and error messages
    // can be compared in the same column. HasDataSet's bool passes through int and prints as 0 or
    // 1. The reader is captured by copy because the parameter refers to a temporary that is gone
    // by the time the lambda runs.
    const auto text = [](const std::function<int(TDicomAttributes&)>& read) {
        return [read](TDicomAttributes& c) { return std::to_string(read(c)); };
    };
    // Literals with zero bytes are given their length explicitly, since otherwise
    // "\x07\x00\x09\x00" would end after one byte. With two values the first counts: 30 80 is
    // 0x8030, or 32816, and 01 01 is 257, meaning no data set. A message ID of one or three bytes
    // counts as missing, not as a shortened number. A UID with a second value is not split, so the
    // whole text appears in the error.
    const struct {
        std::string Name, Wire;
        std::function<std::string(TDicomAttributes&)> Read;
        std::string Result;
    } cases[] = {
        {"message id of no bytes", element(0x0110, ""), text(GetMessageID),
         "DIMSE command element (0000,0110) MessageID holds no number"},
        {"message id of one byte", element(0x0110, std::string("\x07", 1)), text(GetMessageID),
         "dicomset does not contain MessageID tag"},
        {"message id of three bytes", element(0x0110, std::string("\x07\x00\x09", 3)), text(GetMessageID),
         "dicomset does not contain MessageID tag"},
        {"message id twice", element(0x0110, std::string("\x07\x00\x09\x00", 4)), text(GetMessageID), "7"},
        {"command field twice", element(0x0100, std::string("\x30\x80\x01\x00", 4)), text(GetCommandField),
         "32816"},
        {"data set type of no bytes", element(0x0800, ""), text(HasDataSet),
         "DIMSE command element (0000,0800) DataSetType holds no number"},
        {"data set type twice", element(0x0800, std::string("\x01\x01\x02\x01", 4)), text(HasDataSet), "0"},
        {"SOP class twice", element(0x0002, std::string("1.2.840.10008.1.1\\1.2\0", 22)),
         text(GetAffectedSOPClassCode), "Unknown UID: '1.2.840.10008.1.1\\1.2'"},
    };
    for (const auto& c : cases) {
        TMemoryStream wire;
        wire.WriteBuffer(c.Wire.data(), static_cast<int64_t>(c.Wire.size()));
        // Back to the start, because the bytes were written through the same position that the
        // reader uses.
        wire.SetPosition(0);
        TDicomAttributes received;
        std::string result;
        // Decoding and reading share one try block, so a row states what the caller finally sees,
        // whichever of the two steps raises.
        try {
            ReadDataPDUData(received, 0, wire, tsIL);
            result = c.Read(received);
        } catch (const Exception& e) {
            result = e.what();
        }
        EXPECT_EQ(result, c.Result) << c.Name;
    }
}

// Checks the table in three ways: single lookups with their texts, the order and number of its
// entries, and the separate test for pending statuses.
TEST(StatusTable, LookupsFamiliesAndTexts) {
    // A code with its own entry gets that entry, as C602 does. Otherwise it may fall back to its
    // family: C123 and CFFF give C000, and A9FE gives A900. A801 matches neither and gets the
    // default entry, whose text is "0000 [?]" and whose category is 0.
    const struct {
        std::uint16_t Code;
        std::string Text;
        int Category;
        // Left empty when StatusText gives the same text as the entry. It is filled in for the
        // unknown codes, where the two differ.
        std::string Shown = "";  // StatusText where it differs from the entry's text
    } cases[] = {
        {0x0000, "0000 [Success]", scSuccess},
        {0xFF00, "FF00 [StatusEntry.PENDING]", scPending},
        {0xFF01, "FF01 [StatusEntry.PENDING - one or more Optional Keys were not supported]", scPending},
        {0xFE00, "FE00 [StatusEntry.CANCEL]", scCancel},
        {0xB60A, "B60A [Warning: Image size is larger than the Image Box size. Image or Combined Print Image has "
                 "been decimated to fit]", scWarning},
        {0xC123, "C000 [Failure: Cannot understand]", scFailure},
        {0xCFFF, "C000 [Failure: Cannot understand]", scFailure},
        {0xC602, "C602 [Failure: Unable to create Print Job SOP Instance; print queue is full]", scFailure},
        {0xA9FE, "A900 [Failure: Data Set does not match SOP Class]", scFailure},
        {0xA801, "0000 [?]", 0, "A801 [?]"},
        {0xFFFF, "0000 [?]", 0, "FFFF [?]"},
        {0x0123, "0000 [?]", 0, "0123 [?]"},
    };
    for (const auto& c : cases) {
        const TStatusEntry& entry = StatusTable().GetEntry(c.Code);
        EXPECT_EQ(entry.GetText(), c.Text) << std::hex << c.Code;
        EXPECT_EQ(entry.Category, c.Category) << std::hex << c.Code;
        // an unknown code shows as the code received, not as 0000
        EXPECT_EQ(StatusText(c.Code), c.Shown.empty() ? c.Text : c.Shown) << std::hex << c.Code;
    }
    const auto& entries = StatusTable().Entries();
    // Adding or removing a status means changing this number too.
    EXPECT_EQ(entries.size(), 48u);
    // Strictly ascending, so a code listed twice fails here as well as one out of place.
    for (size_t i = 1; i < entries.size(); ++i) EXPECT_LT(entries[i - 1].Code, entries[i].Code) << i;
    // Compares addresses: an unknown code must give the table's own default entry, not another
    // with the same contents.
    EXPECT_EQ(&StatusTable().GetEntry(0x1234), &StatusTable().DefaultEntry);

    // Exactly two codes count as pending. The neighbour FF02 does not, and 0x1FF00 checks that the
    // argument is compared whole, since its low 16 bits alone would read as FF00.
    for (int status : {0xFF00, 0xFF01}) EXPECT_TRUE(IsPendingStatus(status)) << std::hex << status;
    for (int status : {0x0000, 0xFE00, 0xFF02, 0xB000, 0xC000, -1, 0x1FF00})
        EXPECT_FALSE(IsPendingStatus(status)) << std::hex << status;
}

} // namespace

