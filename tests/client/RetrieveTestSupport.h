#pragma once
// Shared by the retrieval tests: a study of CT images written by pydicom (each with its own
// pixels), dcmqrscp serving it from a storage filled by dcmqridx (with storescp known as the
// move destination VISTREL), connections to it, and pydicom's comparison of what came back
// with the files it was made of.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dicom/client/PlmDicomConnection.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "platform/runtime/SysUtils.h"
#include "tests/support/net/NetPeer.h"

namespace vistrel::test::net {

inline constexpr int MoveDestinationPort = PeerPort + 1;
inline const std::string StudyUID = "1.2.826.0.1.3680043.8.498.301";

// "make SOURCE FOLDER COUNT [rtdose]": COUNT CT images of one study, image k with every
// pixel raised by 7 k; "compare SOURCES RECEIVED": one line per received file, "ok UID"
// when a source has its SOP Instance UID and equal pixels, else what differs.
inline const char* const RetrieveOracle = R"(import os, sys, pydicom
def make(source, folder, count, extra):
    for k in range(count):
        ds = pydicom.dcmread(source)
        ds.StudyInstanceUID = "1.2.826.0.1.3680043.8.498.301"
        ds.SeriesInstanceUID = ds.StudyInstanceUID + ".1"
        ds.SOPInstanceUID = ds.SeriesInstanceUID + "." + str(k + 1)
        ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
        ds.PatientID, ds.PatientName, ds.InstanceNumber = "R1", "RETRIEVE^TEST", k + 1
        pixels = ds.pixel_array
        pixels += 7 * k
        ds.PixelData = pixels.tobytes()
        ds.save_as(os.path.join(folder, "ct%d.dcm" % k))
    if extra:
        ds = pydicom.dcmread(extra)
        ds.StudyInstanceUID = "1.2.826.0.1.3680043.8.498.301"
        ds.PatientID, ds.PatientName = "R1", "RETRIEVE^TEST"
        ds.save_as(os.path.join(folder, "other.dcm"))
def compare(sources, received):
    by_uid = {}
    for name in os.listdir(sources):
        ds = pydicom.dcmread(os.path.join(sources, name))
        by_uid[ds.SOPInstanceUID] = ds
    for name in sorted(os.listdir(received)):
        ds = pydicom.dcmread(os.path.join(received, name))
        src = by_uid.get(ds.SOPInstanceUID)
        if src is None:
            print("unknown", ds.SOPInstanceUID)
        elif (ds.pixel_array == src.pixel_array).all() and ds.PatientID == src.PatientID:
            print("ok", ds.SOPInstanceUID)
        else:
            print("differs", ds.SOPInstanceUID)
if sys.argv[1] == "make":
    make(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5] if len(sys.argv) > 5 else "")
else:
    compare(sys.argv[2], sys.argv[3])
)";

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The SOP Instance UIDs the study is made of, in order.
inline std::vector<std::string> StudyInstances(int count) {
    std::vector<std::string> uids;
    for (int k = 1; k <= count; ++k) uids.push_back(StudyUID + ".1." + std::to_string(k));
    return uids;
}

// The study's files and dcmqrscp (AE title QRSCP) serving them, in debug mode.
class TQrArchive {
public:
    explicit TQrArchive(int count, const std::string& extra = "") {
        Oracle = Work / "oracle.py";
        WriteText(Oracle, RetrieveOracle);
        Sources = Work / "sources";
        std::filesystem::create_directories(Sources);
        std::vector<std::string> args = {"make", PydicomTestFiles() + "CT_small.dcm", Sources, std::to_string(count)};
        if (!extra.empty()) args.push_back(PydicomTestFiles() + extra);
        const CommandResult made = RunPython(Oracle, args, " 2>&1");
        if (!made.Output.empty()) throw std::runtime_error(made.Output);
        const std::string storage = Work / "db";
        std::filesystem::create_directories(storage);
        std::string files;
        for (const auto& entry : std::filesystem::directory_iterator(Sources)) files += " " + Quote(entry.path());
        const std::string config = Work / "dcmqrscp.cfg";
        WriteText(config, "NetworkTCPPort = " + std::to_string(PeerPort) +
                              "\nMaxPDUSize = 16384\nMaxAssociations = 16\n"
                              "HostTable BEGIN\nvistrel = (VISTREL, 127.0.0.1, " +
                              std::to_string(MoveDestinationPort) +
                              ")\nHostTable END\nVendorTable BEGIN\nVendorTable END\n"
                              "AETable BEGIN\nQRSCP " + storage + " RW (200, 1024mb) ANY\nAETable END\n");
        const CommandResult indexed = RunCommand("dcmqridx " + Quote(storage) + files + " 2>&1");
        if (!indexed.Output.empty()) throw std::runtime_error(indexed.Output);
        Peer = std::make_unique<TPeer>(TPeerCommand{{"dcmqrscp", "-d", "-c", config, std::to_string(PeerPort)}},
                                       PeerPort);
    }

    // pydicom's verdict on the files of a folder, one line each.
    std::vector<std::string> Compare(const std::string& received) const {
        return Lines(RunPython(Oracle, {"compare", Sources, received}, " 2>&1").Output);
    }

    TempFolder Work;
    std::string Oracle;
    std::string Sources;
    std::unique_ptr<TPeer> Peer;
};

inline std::unique_ptr<TPlmDicomConnection> QrConnection(const std::string& called = "QRSCP") {
    auto connection = std::make_unique<TPlmDicomConnection>();
    connection->SetHost("127.0.0.1");
    connection->SetPort(PeerPort);
    connection->CalledTitle = called;
    connection->CallingTitle = "VISTREL";
    connection->InteractiveRetry = false;
    connection->SetReceiveTimeout(20000);
    return connection;
}

inline std::unique_ptr<TDicomAttributes> StudyIdentifier(const std::string& level = "STUDY") {
    auto identifier = std::make_unique<TDicomAttributes>();
    identifier->SetString(0x0008, 0x0052, level);
    if (level == "PATIENT")
        identifier->SetString(0x0010, 0x0020, "R1");
    else
        identifier->SetString(0x0020, 0x000D, StudyUID);
    return identifier;
}

inline std::vector<std::string> SortedInstances(const std::vector<std::string>& uids) {
    std::vector<std::string> sorted = uids;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// Writes each data set as a Part 10 file (explicit VR little endian) into folder.
inline void SaveAll(const std::vector<TDicomAttributes*>& datasets, const std::string& folder) {
    std::filesystem::create_directories(folder);
    int n = 0;
    for (TDicomAttributes* attributes : datasets) {
        auto dataset = TDicomDataset::CreateWithAttributes(attributes->Clone());
        dataset->SaveToFile(folder + "/object" + std::to_string(n++) + ".dcm", true, 8194);
    }
}

// The fake peer's C-GET: the contexts Get proposes (Verification 1, the storage classes 3 to
// 53, CT 17, Study Root GET 55), all accepted in Implicit VR Little Endian.
inline const std::string CtClass = "1.2.840.10008.5.1.4.1.1.2";
inline const std::string GetClass = "1.2.840.10008.5.1.4.1.2.2.3";

inline std::string GetAnswer(bool grantRole) {
    std::string contexts;
    for (int id = 1; id <= 55; id += 2) contexts += (id > 1 ? "," : "") + ("[" + std::to_string(id) + ",0,\"1.2.840.10008.1.2\"]");
    return "ac:{\"contexts\":[" + contexts + "],\"max\":16384" +
           (grantRole ? ",\"roles\":[[\"" + CtClass + "\",0,1]]" : "") + "}";
}

inline std::string StoreRequest(int messageId, const std::string& uid, bool withData = true) {
    return "cmd:17:{\"CommandField\":1,\"MessageID\":" + std::to_string(messageId) + ",\"AffectedSOPClassUID\":\"" +
           CtClass + "\",\"AffectedSOPInstanceUID\":\"" + uid + "\",\"Priority\":0,\"CommandDataSetType\":" +
           (withData ? "0" : "257") + "}";
}

inline std::string StoreData(const std::string& uid) {
    return "{\"SOPClassUID\":\"" + CtClass + "\",\"SOPInstanceUID\":\"" + uid + "\",\"PatientID\":\"F1\"}";
}

inline std::string GetResponse(int status, int remaining, bool withData = false) {
    std::string text = "cmd:55:{\"CommandField\":32784,\"MessageIDBeingRespondedTo\":1,\"AffectedSOPClassUID\":\"" +
                       GetClass + "\",\"CommandDataSetType\":" + (withData ? "0" : "257") +
                       ",\"Status\":" + std::to_string(status) + ",\"NumberOfCompletedSuboperations\":1";
    if (remaining >= 0) text += ",\"NumberOfRemainingSuboperations\":" + std::to_string(remaining);
    return text + "}";
}

// count CT files of one study in a folder (RetrieveOracle), image k with SOP Instance UID
// StudyInstances(count)[k] and Instance Number k + 1.
struct TStudyFiles {
    explicit TStudyFiles(int count) {
        WriteText(Oracle, RetrieveOracle);
        std::filesystem::create_directories(Folder / "sources");
        const CommandResult made = RunPython(
            Oracle, {"make", PydicomTestFiles() + "CT_small.dcm", Folder / "sources", std::to_string(count)}, " 2>&1");
        if (!made.Output.empty()) throw std::runtime_error(made.Output);
    }
    std::string File(int k) const { return Folder / ("sources/ct" + std::to_string(k) + ".dcm"); }
    // FILES of a sendfile step: images from .. to - 1.
    std::string Files(int from, int to) const {
        std::string files;
        for (int k = from; k < to; ++k) files += (files.empty() ? "" : ",") + File(k);
        return files;
    }
    TempFolder Folder;
    std::string Oracle = Folder / "oracle.py";
};

inline const std::string ReleaseResponse = "send:06000000000400000000";

} // namespace vistrel::test::net
