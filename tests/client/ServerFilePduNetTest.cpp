// The private request and the file PDU against the fake peer (dicom_peer.py, whose file
// PDU steps follow the byte layout of the private PDU, written on their own): the bytes
// of a request with its data set and streams and the acknowledgements that stop them,
// the files of a study answer in the received-files folder (1,500 of them under the
// default limit of open files, frames read from them afterwards), StoreFile with and without
// its file (the item decoded by pydicom, file_pdu_oracle.py; the file by its sha256), the
// private request's answers, hostile answers, and the worker's retrieval job.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "dicom/protocol/DCM_FilePdu.h"
#include "dicom/client/PlainMainLoop.h"
#include "dicom/client/PlmDicomConnectionThread.h"
#include "dicom/client/PlmDicomConnection.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "platform/runtime/ReceivedFilesFolder.h"
#include "tests/client/FilePduTestSupport.h"
#include "tests/support/net/NetPeer.h"

using namespace vistrel;
using vistrel::test::ErrorOf;
using vistrel::test::Count;
using vistrel::test::Sha256;
using vistrel::test::net::PeerPort;
using vistrel::test::net::TDicomPeerSteps;
using vistrel::test::net::TPeer;

namespace {

// The Portuguese text stands in front of the cause when a receive fails ("while trying to receive
// the data, an error happened"). The tests compare it byte for byte, so it has to change together
// with the connection's own message.
const std::string ReceiveError = "Enquanto tentava receber os dados, um erro aconteceu: ";
// An A-ASSOCIATE-AC for the peer to send: presentation context 1 accepted (result 0) with Implicit
// VR Little Endian, and a maximum PDU length of 16384. The answers sent as "packed:1:" and
// "cmd:1:" rely on this context number.
const std::string AcZarn = R"(ac:{"contexts":[[1,0,"1.2.840.10008.1.2"]],"max":16384})";
// ReceivedNames looks for files starting with T55512345, which carries the first eight digits of
// the last component here, 555123456. A different UID needs a different prefix there, or the
// counts of received files would stay at zero.
const std::string StudyUID = "1.2.840.1.555123456";

// Two lower-case digits per byte, high half first: byte 0x2C gives "2c". The loop variable is
// unsigned so that bytes of 128 and above do not become negative indexes into digits.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The bytes after the A-ASSOCIATE-RQ in what the peer read.
std::string AfterRequest(const std::string& received) {
    // A PDU header is six bytes: type, reserved and a four-byte length. With less than that there
    // is no length to read.
    if (received.size() < 6) return "";
    // The length is big-endian in bytes 2 to 5 and does not count the header itself. Bytes 00 00
    // 01 0A give 266, so what follows the request starts at 6 + 266 = 272. Each char goes through
    // uint8_t first, else a byte of 128 or more would be sign-extended and spoil the sum.
    const uint32_t length = uint32_t(uint8_t(received[2])) << 24 | uint32_t(uint8_t(received[3])) << 16 |
                            uint32_t(uint8_t(received[4])) << 8 | uint8_t(received[5]);
    // Expects the whole request to have been read: substr throws std::out_of_range when the
    // announced length goes past the end of the text.
    return received.substr(6 + length);
}

// Our files in the received-files folder.
std::vector<std::string> ReceivedNames() {
    // Files with other names in the folder are left out, so they cannot disturb the comparisons
    // before and after a test.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(ReceivedFilesFolder()))
        if (entry.path().filename().string().rfind("T55512345", 0) == 0) names.push_back(entry.path().string());
    // A directory is listed in no particular order. Sorting lets two snapshots be compared with
    // ==.
    std::sort(names.begin(), names.end());
    return names;
}

// Sends a file PDU directly and checks both the raw bytes and the peer's transcript. An
// acknowledgement of 1 lets the next stream go, 0 ends the sending, and the item count in the
// header keeps announcing the streams that were held back.
TEST(FilePdu, ADataSetOf300BytesAndTheAcknowledgementsThatStopTheStreams) {
    // one PN element encoded in 300 bytes: an 8-byte header and 292 characters
    TDicomAttributes dataset;
    dataset.SetString(0x0010, 0x0010, std::string(292, 'A'));
    // Acks lists the peer's answers, one per stream it reads. Sent includes the stream answered
    // with 0, since that one had already arrived: "1,0" with three streams gives 2.
    struct Case {
        std::string Name;
        int Streams;
        std::string Acks;
        int Sent;  // streams the peer received
    };
    const std::vector<Case> cases = {
        {"no stream", 0, "", 0},
        {"two streams acknowledged with 1", 2, "1,1", 2},
        {"two streams, the first acknowledged with 0: the second is never sent", 2, "0", 1},
        {"three streams acknowledged with 1 and then 0", 3, "1,0", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPeer peer(TDicomPeerSteps{{"recv", AcZarn, "recvfile:" + c.Acks, "wait"}});
        auto connection = test::PeerConnection();
        // The PDU is sent by hand here, so the test itself has to name the class to propose before
        // the connection is opened.
        connection->AddAbstractSyntax(4601);
        TAssociateFilePdu pdu;
        // The PDU gets a copy of its own, which leaves dataset usable for the next case.
        pdu.SetDataset(dataset.Clone());
        // Each stream has its own length and letter: 10 times 'a', 11 times 'b', 12 times 'c'. The
        // lengths in the transcript thus show which streams went out and in what order.
        for (int i = 0; i < c.Streams; ++i) {
            auto stream = std::make_unique<TMemoryStream>();
            const std::string bytes(size_t(10 + i), char('a' + i));
            stream->WriteBuffer(bytes.data(), int64_t(bytes.size()));
            pdu.AddStream(std::move(stream));
        }
        connection->SendFilePduWithRetry(pdu);
        connection->Socket().Close();
        ASSERT_TRUE(peer.WaitForExit());
        const std::string sent = AfterRequest(peer.Received());
        // Ten header bytes: type 44, reserved 00, a four-byte item count (the data set plus the
        // streams) and the four-byte data set length, 0x12C = 300. Three streams give 44 00
        // 00000004 0000012C. The literal leaves one digit for the count, so a case may have at
        // most eight streams.
        EXPECT_EQ(Hex(sent.substr(0, 10)),
                  "4400"
                  "0000000" +
                      std::to_string(1 + c.Streams) + "0000012c");
        // The element is in explicit VR little endian although the accepted context is implicit:
        // tag 0010,0010, then "PN", then the 16-bit length 0x0124 = 292.
        EXPECT_EQ(sent.substr(10, 8), std::string("\x10\x00\x10\x00PN\x24\x01", 8));
        const std::string transcript = peer.Transcript();
        EXPECT_NE(transcript.find("filepdu type=44 reserved=00 items=" + std::to_string(1 + c.Streams) +
                                  "\ndataset length=300\n"),
                  std::string::npos)
            << transcript;
        // The line break in the pattern counts only "stream" at the start of a transcript line.
        EXPECT_EQ(Count(transcript, "\nstream "), c.Sent) << transcript;
        for (int k = 1; k <= c.Sent; ++k)
            EXPECT_NE(transcript.find("stream " + std::to_string(k) + " length=" + std::to_string(9 + k)),
                      std::string::npos);
        // nothing follows the last stream sent
        EXPECT_EQ(sent.size(), 10u + 300u + (c.Sent >= 1 ? 14u : 0u) + (c.Sent >= 2 ? 15u : 0u));
    }
    // streams that cannot be sent are refused before anything goes out
    TAssociateFilePdu empty;
    // A stream of length zero. The socket being unconnected afterwards shows that the check runs
    // before the association is opened.
    empty.AddStream(std::make_unique<TMemoryStream>());
    auto connection = test::PeerConnection();
    EXPECT_EQ(ErrorOf([&] { connection->SendFilePduWithRetry(empty); }),
              "The file PDU cannot send stream 1: it is empty");
    EXPECT_FALSE(connection->Socket().Connected());
}

TEST(FilePdu, StudyFilesArriveInTheReceivedFilesFolder) {
    const std::vector<std::string> sources = {test::PydicomTestFiles() + "CT_small.dcm",
                                              test::PydicomTestFiles() + "MR_small.dcm",
                                              test::PydicomTestFiles() + "rtplan.dcm"};
    std::string files;
    for (const std::string& s : sources) files += (files.empty() ? "" : ",") + s;
    // The last two steps belong to Disconnect: the peer reads the release request and answers with
    // an A-RELEASE-RP (type 06, length 4, four zero bytes).
    TPeer peer(TDicomPeerSteps{{"recv", AcZarn, "recvfile",
                                "sendfile:[{\"SOPInstanceUID\":\"1.2.3.1\"},{\"SOPInstanceUID\":\"1.2.3.2\"},{"
                                "\"SOPInstanceUID\":\"1.2.3.3\"}]:" +
                                    files,
                                "recv", "send:06000000000400000000"}});
    // Files of the same prefix may already lie in the folder, so every check is made against this
    // snapshot and not against an empty folder.
    const std::vector<std::string> before = ReceivedNames();
    {
        auto connection = test::PeerConnection();
        EXPECT_TRUE(connection->RetrieveStudyFiles(StudyUID));
        ASSERT_EQ(connection->ReceivedStudyFiles.size(), 3u) << peer.Transcript();
        // Received data sets keep the order of the files sent, so index i pairs each with its
        // source. The equal SHA-256 shows that the file on disk is the source byte for byte.
        for (size_t i = 0; i < 3; ++i) {
            const TDicomDataset& dataset = *connection->ReceivedStudyFiles[i];
            // inside the private folder, named after the UID with the counter
            EXPECT_EQ(std::filesystem::path(dataset.FileName).parent_path().string() + "/", ReceivedFilesFolder());
            const std::string name = std::filesystem::path(dataset.FileName).filename().string();
            EXPECT_EQ(name.rfind("T55512345", 0), 0u) << name;
            EXPECT_EQ(name.substr(name.size() - 4), ".DCM");
            EXPECT_EQ(Sha256(dataset.FileName), Sha256(sources[i]));
            // The data set owns its file: with DeleteOnFree set, the file goes when the data set
            // is freed. The folder returning to its earlier state after ClearReceived depends on
            // this.
            EXPECT_TRUE(dataset.DeleteOnFree);
            EXPECT_TRUE(dataset.GetSourceStream());
        }
        connection->Disconnect();
        // they stand in the received list's place: cleared with it, files and all
        EXPECT_EQ(ReceivedNames().size(), before.size() + 3);
        connection->ClearReceived();
        EXPECT_TRUE(connection->ReceivedStudyFiles.empty());
        EXPECT_EQ(ReceivedNames(), before);
    }
    ASSERT_TRUE(peer.WaitForExit());
    const std::string transcript = peer.Transcript();
    // One acknowledgement of 1 for each file, the last one included.
    EXPECT_EQ(Count(transcript, " ack 00000001"), 3) << transcript;
    // the request: one item, STUDY and the UID
    const std::string sent = AfterRequest(peer.Received());
    // Type 44, reserved 00 and an item count of 1: the request carries its data set and no
    // streams.
    EXPECT_EQ(Hex(sent.substr(0, 6)), "440000000001");
    EXPECT_NE(sent.find("STUDY"), std::string::npos);
    EXPECT_NE(sent.find(StudyUID), std::string::npos);
    // the files went with their data sets
    EXPECT_EQ(ReceivedNames(), before);
    // a UID that is not a UI value is refused before anything is sent
    auto connection = test::PeerConnection();
    // A slash is outside the digits and dots a UID may hold. The unconnected socket shows that the
    // text is checked before the association is opened.
    EXPECT_EQ(ErrorOf([&] { connection->RetrieveStudyFiles("1.2/../3"); }),
              "RetrieveStudyFiles: \"1.2/../3\" is not a Study Instance UID");
    EXPECT_FALSE(connection->Socket().Connected());
}

// A failure after a file has arrived and before its data set has it (here the stop
// handler raising) leaves no file behind.
TEST(FilePdu, AFileThatArrivedGoesWhenTheReceiveFails) {
    TPeer peer(TDicomPeerSteps{{"recv", AcZarn, "recvfile",
                                "sendfile:[{\"SOPInstanceUID\":\"1.2.3.1\"}]:" + test::PydicomTestFiles() + "CT_small.dcm"}});
    const std::vector<std::string> before = ReceivedNames();
    auto connection = test::PeerConnection();
    connection->AddAbstractSyntax(4601);
    // The request is a sequence with one item, which holds the retrieve level and the Study
    // Instance UID. Both objects are moved on, so neither may be used after its hand-over.
    auto request = std::make_unique<TDicomAttributes>();
    auto item = std::make_unique<TDicomAttributes>();
    item->SetString(0x0008, 0x0052, "STUDY");
    item->SetString(0x0020, 0x000D, StudyUID);
    request->FindOrAdd(0x2813, 0x0111)->AddValue(std::move(item));
    size_t arrived = 0;
    const std::string error = ErrorOf([&] {
        // The handler raises where it would normally return whether to stop. It counts the files
        // first, and arrived == 1 proves that the file was already on disk when the failure came;
        // without that check the empty folder at the end would prove nothing.
        connection->ReceiveStudyFiles(std::move(request), StudyUID, [&]() -> bool {
            arrived = ReceivedNames().size() - before.size();
            throw Exception("stopped badly");
        });
    });
    EXPECT_EQ(error, ReceiveError + "stopped badly");
    EXPECT_EQ(arrived, 1u);
    EXPECT_TRUE(connection->ReceivedStudyFiles.empty());
    EXPECT_EQ(ReceivedNames(), before);
    connection->Disconnect();
    ASSERT_TRUE(peer.WaitForExit());
}

TEST(FilePdu, ThousandsOfStudyFilesKeptUnderTheDefaultLimitOfOpenFiles) {
    // 1,500 files written by pydicom: sample i of frame k in file n is (n * 7 + k * 131 + i) mod 65536
    constexpr int Files = 1500;
    test::TempFolder study;
    // The script prints nothing when it succeeds. Its error output is joined to the normal output,
    // so any failure shows up as text here.
    ASSERT_EQ(test::RunPython(test::SourcePath("tests/client/file_pdu_oracle.py"),
                              {"study", study.Path(), std::to_string(Files)}, " 2>&1")
                  .Output,
              "");
    // Stays in scope until the end of the test, so it covers both the receiving and the later
    // reading of the frames. If the limit could not be lowered, the run would say nothing about
    // open files, hence the assertion.
    test::TOpenFilesLimit limit;
    ASSERT_TRUE(limit.Lowered);
    const std::vector<std::string> before = ReceivedNames();
    {
        // With 1,500 entries the item list and the file list are given as files, each named after
        // an "@", instead of being written into the step.
        TPeer peer(TDicomPeerSteps{{"recv", AcZarn, "recvfile",
                                    "sendfile:@" + study / "items.json" + ":@" + study / "files.txt", "recv",
                                    "send:06000000000400000000"}});
        auto connection = test::PeerConnection();
        ASSERT_TRUE(connection->RetrieveStudyFiles(StudyUID));
        ASSERT_EQ(connection->ReceivedStudyFiles.size(), size_t(Files)) << peer.Transcript().substr(0, 2000);
        EXPECT_EQ(ReceivedNames().size(), before.size() + Files);
        for (int n = 0; n < Files; ++n) {
            SCOPED_TRACE("file " + std::to_string(n));
            TDicomAttribute* pixels = connection->ReceivedStudyFiles[size_t(n)]->Attributes->Find(0x7FE0, 0x0010);
            ASSERT_TRUE(pixels);
            // The frames are joined into one run of bytes and compared as a whole, so a missing,
            // extra or misplaced frame fails as surely as a wrong sample.
            std::vector<uint8_t> read;
            for (int f = 0; f < pixels->GetCount(); ++f) {
                TDicomImageData* frame = pixels->GetFrame(f);
                ASSERT_TRUE(frame);
                // Deferred is checked before GetData, because it shows that the pixels were not
                // loaded on receipt and have to come from the kept file now.
                EXPECT_TRUE(frame->Deferred);
                const uint8_t* data = frame->GetData();
                ASSERT_TRUE(data);
                read.insert(read.end(), data, data + frame->Size);
            }
            // Two frames of 64 samples, two bytes each with the low byte first, make 256 bytes.
            // The last sample of the last file is 1499 * 7 + 131 + 63 = 10687 = 0x29BF, stored as
            // BF 29. As that is the largest value, the modulo does not wrap with 1,500 files.
            std::vector<uint8_t> sent;
            for (int k = 0; k < 2; ++k)
                for (int i = 0; i < 64; ++i) {
                    const int v = (n * 7 + k * 131 + i) % 65536;
                    sent.push_back(uint8_t(v & 0xFF));
                    sent.push_back(uint8_t(v >> 8));
                }
            ASSERT_EQ(read, sent);
        }
        connection->Disconnect();
        ASSERT_TRUE(peer.WaitForExit());
        EXPECT_EQ(Count(peer.Transcript(), " ack 00000001"), Files);
    }
    // each file went with its data set
    EXPECT_EQ(ReceivedNames(), before);
}

TEST(FilePdu, StoreFileWithAndWithoutItsFile) {
    const std::string source = test::PydicomTestFiles() + "CT_small.dcm";
    for (const bool withFile : {true, false}) {
        SCOPED_TRACE(withFile ? "with the file" : "without");
        // The peer acknowledges the stream with 1 and then answers with a file PDU of zero items:
        // type 44, reserved 00, count 00000000.
        TPeer peer(TDicomPeerSteps{
            {"recv", AcZarn, "recvfile:1", "rawfile:440000000000", "recv", "send:06000000000400000000"}});
        TDicomDataset dataset;
        // Loaded with true, the data set keeps its source stream, which StoreFile needs to send
        // the file. The load without it further down is refused for that reason.
        ASSERT_TRUE(dataset.LoadFromFile(source, true));
        auto connection = test::PeerConnection();
        EXPECT_TRUE(connection->StoreFile(dataset, withFile));
        connection->Disconnect();
        ASSERT_TRUE(peer.WaitForExit());
        const std::string transcript = peer.Transcript();
        EXPECT_NE(transcript.find("items=" + std::string(withFile ? "2" : "1")), std::string::npos) << transcript;
        if (withFile) {
            EXPECT_NE(transcript.find("stream 1 length=" + std::to_string(std::filesystem::file_size(source)) +
                                      " sha256=" + Sha256(source)),
                      std::string::npos)
                << transcript;
        }
        // The script compares the data set item the peer saved with the source file. Without the
        // file, the item carries one element more, 2809,1004 with the value 1; everything else has
        // to match in both cases.
        const auto decoded = test::RunPython(test::SourcePath("tests/client/file_pdu_oracle.py"),
                                             {"item", peer.TranscriptPath() + ".1.dataset", source}, " 2>&1");
        EXPECT_EQ(decoded.Output, withFile ? "same\n" : "other 28091004 1\nsame\n");
        // the kept stream is the data set's again
        EXPECT_TRUE(dataset.GetSourceStream());
    }
    TDicomDataset kept;
    ASSERT_TRUE(kept.LoadFromFile(source));
    auto connection = test::PeerConnection();
    EXPECT_EQ(ErrorOf([&] { connection->StoreFile(kept, true); }),
              "StoreFile: the data set keeps no source file to send with it");
    EXPECT_FALSE(connection->Socket().Connected());
}

TEST(ServerRequest, AnswersCollectedAndGetFileTakesTheFirst) {
    // Status 65280 is FF00H, pending, so more answers follow. A CommandDataSetType other than 257
    // (0101H) announces a data set after the command.
    const std::string pending =
        R"({"CommandField":31800,"MessageIDBeingRespondedTo":1,"Status":65280,"CommandDataSetType":258})";
    // Status 0 ends the exchange, and 257 says that no data set follows.
    const std::string final =
        R"({"CommandField":31800,"MessageIDBeingRespondedTo":1,"Status":0,"CommandDataSetType":257})";
    TPeer peer(TDicomPeerSteps{{"recv", AcZarn, "recvdata", "packed:1:" + pending + R"(:{"PatientName":"FIRST"})",
                                "packed:1:" + pending + R"(:{"PatientName":"SECOND"})", "cmd:1:" + final, "recv",
                                "send:06000000000400000000"}});
    auto connection = test::PeerConnection();
    // GetFile hands the first answer to the caller. The second is not left in the received list
    // either, so it cannot be mistaken for the result of a later request.
    std::unique_ptr<TDicomAttributes> first = connection->GetFile("report.pdf");
    ASSERT_TRUE(first);
    // Trimmed because DICOM pads a text of odd length with a blank: the five characters of FIRST
    // take six bytes.
    EXPECT_EQ(Trim(first->GetString(0x0010, 0x0010)), "FIRST");
    EXPECT_TRUE(connection->ReceivedDatasets()->empty());
    connection->Disconnect();
    ASSERT_TRUE(peer.WaitForExit());
    // proposed: the private class only; the request names the verb and the file
    const std::string received = peer.Received();
    EXPECT_NE(received.find("1.2.840.2809.1"), std::string::npos);
    EXPECT_EQ(received.find("1.2.840.10008.1.1"), std::string::npos);
    EXPECT_NE(received.find("GFILE"), std::string::npos);
    EXPECT_NE(received.find("report.pdf"), std::string::npos);
}

TEST(FilePdu, HostileAnswers) {
    const std::string source = test::PydicomTestFiles() + "CT_small.dcm";
    // Answer holds the peer's steps after it has read the request. Kept counts the data sets that
    // remain with the connection even when the call fails, as with the second of two announced
    // files missing.
    struct Case {
        std::string Name;
        std::vector<std::string> Answer;
        std::string Error;  // empty: RetrieveStudyFiles returns true
        size_t Kept;        // data sets received before the failure
    };
    // A sendfile step with nothing after its last colon sends the items alone, so the next bytes
    // stand where the file's length belongs. FFFFFFF0 is 4294967280, above the limit of 2^31 for a
    // file and 2^26 for a data set. 000003E8 announces 1000 bytes, of which 20 come. The abort's
    // first four bytes, 07 00 00 00, read as 117440512, which is below the limit, so the receive
    // goes on and then fails for want of data.
    const std::vector<Case> cases = {
        {"a first answer PDU other than 44H", {"send:0900000000020000"}, "", 0},
        {"a file of near 2^32 bytes",
         {"sendfile:[{\"SOPInstanceUID\":\"1.2.3.1\"}]:", "rawfile:fffffff0"},
         "A stream of 4294967280 bytes is announced, more than the 2147483648 bytes taken here",
         0},
        {"an answer data set of near 2^32 bytes",
         {"rawfile:440000000002fffffff0"},
         "A stream of 4294967280 bytes is announced, more than the 67108864 bytes taken here",
         0},
        {"a file cut short by a close",
         {"sendfile:[{\"SOPInstanceUID\":\"1.2.3.1\"}]:", "rawfile:000003e8" + std::string(20, 'a'), "close"},
         "Socket disconnected",
         0},
        {"more items announced than files sent",
         {"sendfile:[{\"SOPInstanceUID\":\"1.2.3.1\"},{\"SOPInstanceUID\":\"1.2.3.2\"}]:" + source, "close"},
         "Falha na conexão",
         1},
        {"a file the reader rejects",
         {"sendfile:[{\"SOPInstanceUID\":\"1.2.3.1\"}]:" + test::SourcePath("tests/client/file_pdu_oracle.py")},
         "",
         0},
        {"an abort instead of a file",
         {"sendfile:[{\"SOPInstanceUID\":\"1.2.3.1\"}]:", "send:07000000000400000000", "close"},
         "",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> steps = {"recv", AcZarn, "recvfile"};
        steps.insert(steps.end(), c.Answer.begin(), c.Answer.end());
        TPeer peer(TDicomPeerSteps{steps});
        const std::vector<std::string> before = ReceivedNames();
        {
            auto connection = test::PeerConnection();
            // Keeps a case in which the announced bytes never come from holding up the test.
            connection->SetReceiveTimeout(3000);
            std::string error;
            bool result = false;
            try {
                result = connection->RetrieveStudyFiles(StudyUID);
            } catch (const Exception& e) {
                error = e.Message;
            }
            // This case has an empty Error but does fail, so it must be told apart before the
            // branch that expects success. Only the fixed prefix is compared, not the cause after
            // it.
            if (c.Name == "an abort instead of a file") {
                // read as the length of a file that never comes whole
                EXPECT_EQ(error.rfind(ReceiveError, 0), 0u) << error;
            } else if (c.Error.empty()) {
                EXPECT_TRUE(result) << error;
            } else {
                EXPECT_EQ(error.rfind(ReceiveError, 0), 0u) << error;
                EXPECT_NE(error.find(c.Error), std::string::npos) << error << " / " << c.Name;
            }
            // A failure keeps what was complete before it: the first of two announced files stays,
            // with its file on disk, until the connection goes at the end of this block.
            EXPECT_EQ(connection->ReceivedStudyFiles.size(), c.Kept);
            EXPECT_EQ(ReceivedNames().size(), before.size() + c.Kept);
        }
        // nothing is left behind, inside the folder or elsewhere
        EXPECT_EQ(ReceivedNames(), before);
    }
}

// Runs the retrieval on the worker thread while this thread serves the loop. The events record
// both the order of the calls and the thread each one ran on.
TEST(ServerRetrieveJob, FilesWithTheirDisplayStateHandedOverInOrder) {
    const std::vector<std::string> sources = {test::PydicomTestFiles() + "CT_small.dcm",
                                              test::PydicomTestFiles() + "MR_small.dcm"};
    // Each item carries private display-state elements for the file at the same position. Element
    // 2809,0019 is included to show that it does not reach the data set, unlike the others.
    const std::string items =
        R"([{"SOPInstanceUID":"1.2.3.1","28090019":["UT","x"],"2809001B":["IS","1"],"2809001C":["UT","flag one"],)"
        R"("2809001D":["IS","2"],"28092000":["IS","7"]},)"
        R"({"SOPInstanceUID":"1.2.3.2","2809001B":["IS","0"],"2809001C":["UT","flag two"],"28092001":["IS","9"]}])";
    struct Case {
        std::string Name;
        int StopAfter;  // the hand-over after which the job is told to stop; -1: never
        size_t Handed;
        std::vector<std::string> Acks;
    };
    // Stopping in the first hand-over comes too late for the first acknowledgement, which is
    // already 1. The second file is answered with 0 and is not handed over.
    const std::vector<Case> cases = {
        {"the whole answer", -1, 2, {"00000001", "00000001"}},
        {"stopped after the first file", 0, 1, {"00000001", "00000000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPeer peer(TDicomPeerSteps{{"recv", AcZarn, "recvfile", "sendfile:" + items + ":" + sources[0] + "," + sources[1],
                                    "recv", "send:06000000000400000000"}});
        const std::thread::id main = std::this_thread::get_id();
        TPlainMainLoop loop;
        TPlmDicomConnectionThread loader(false, &loop);
        test::SetUpServerRetrieve(loader, StudyUID);
        std::vector<std::string> events;
        std::vector<std::unique_ptr<TDicomDataset>> handed;
        // The job start is expected on the worker, so being called on the main thread changes the
        // recorded text and fails the comparison.
        loader.OnJobStart = [&](TObject*) { events.push_back(std::this_thread::get_id() == main ? "start on main" : "start"); };
        // The hand-overs are expected on the main thread; otherwise "off main" gets into the
        // event. This one comes once, before the data sets, with the number of items in the
        // answer.
        loader.OnAttribute = [&](TObject*, TDicomAttribute* attribute) {
            events.push_back(std::string(std::this_thread::get_id() == main ? "" : "off main ") + "items " +
                             std::to_string(attribute->GetCount()));
        };
        // The handler takes ownership. Keeping the data sets in handed keeps them alive for the
        // checks after the job has ended.
        loader.OnDataset = [&](TObject*, std::unique_ptr<TDicomDataset> dataset) {
            events.push_back(std::string(std::this_thread::get_id() == main ? "" : "off main ") + "dataset");
            handed.push_back(std::move(dataset));
            // The index of the data set just handed over is size - 1, so it is never -1, and
            // StopAfter = -1 lets the job run to its end.
            if (int(handed.size()) - 1 == c.StopAfter) loader.Terminate();
        };
        bool ended = false;
        loader.OnTerminate = [&](TObject*) { ended = true; };
        loader.Job = tjServerRetrieve;
        loader.Resume();
        // The hand-overs need this loop to run on the main thread. Merely waiting for the worker
        // here would leave them unserved; the 30 seconds bound a job that does not end.
        ASSERT_TRUE(loop.RunUntil([&] { return loader.Ended(); }, std::chrono::seconds(30)));
        EXPECT_TRUE(ended);
        EXPECT_FALSE(loader.FatalException);
        EXPECT_FALSE(loader.Identifier);
        std::vector<std::string> expected = {"start", "items 2"};
        for (size_t i = 0; i < c.Handed; ++i) expected.push_back("dataset");
        EXPECT_EQ(events, expected);
        ASSERT_EQ(handed.size(), c.Handed);
        // DatasetList refers to the very objects that were handed over, not to copies, and in the
        // same order.
        ASSERT_EQ(loader.DatasetList.size(), c.Handed);
        for (size_t i = 0; i < c.Handed; ++i) EXPECT_EQ(loader.DatasetList[i], handed[i].get());
        TDicomAttributes& first = *handed[0]->Attributes;
        EXPECT_EQ(first.GetInteger(0x2809, 0x001B), 1);
        EXPECT_EQ(Trim(first.GetString(0x2809, 0x001C)), "flag one");
        EXPECT_EQ(first.GetInteger(0x2809, 0x001D), 2);
        EXPECT_EQ(first.GetInteger(0x2809, 0x2000), 7);
        EXPECT_FALSE(first.Find(0x2809, 0x0019));
        // The modality comes from the file and the flag from the item. Checking both on one data
        // set shows that the display state was put on the right file.
        EXPECT_EQ(Trim(first.GetString(0x0008, 0x0060)), "CT");
        if (c.Handed > 1) {
            TDicomAttributes& second = *handed[1]->Attributes;
            EXPECT_EQ(second.GetInteger(0x2809, 0x001B), 0);
            EXPECT_EQ(Trim(second.GetString(0x2809, 0x001C)), "flag two");
            EXPECT_EQ(second.GetInteger(0x2809, 0x2001), 9);
            EXPECT_EQ(Trim(second.GetString(0x0008, 0x0060)), "MR");
        }
        // Frees the data sets. DatasetList still holds their addresses, so it must not be read
        // from here on.
        handed.clear();
        ASSERT_TRUE(peer.WaitForExit());
        const std::string transcript = peer.Transcript();
        EXPECT_NE(transcript.find("file CT_small.dcm ack " + c.Acks[0]), std::string::npos) << transcript;
        EXPECT_NE(transcript.find("file MR_small.dcm ack " + c.Acks[1]), std::string::npos) << transcript;
        // the job's identifier went as the one item of the request
        const std::string sent = AfterRequest(peer.Received());
        EXPECT_NE(sent.find("STUDY"), std::string::npos);
        EXPECT_NE(sent.find(StudyUID), std::string::npos);
    }
}

}  // namespace
