// The loader's WADO job against Orthanc and its DICOMweb plugin (WADO-URI at
// "/WADO"), on loopback inside the test's network namespace: pydicom's files
// are uploaded through Orthanc's REST interface, the job's OnHttpGet fetches
// with libcurl, and what is handed over is checked against pydicom's UIDs and
// decoded.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dicom/client/PlmDicomConnectionThread.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Image.h"
#include "platform/runtime/Streams.h"
#include "tests/client/LoaderRecorder.h"
#include "tests/client/LoaderTestSupport.h"
#include "tests/client/WadoTestSupport.h"
#include "tests/support/net/OrthancPeer.h"

namespace vistrel {
namespace {

using namespace std::chrono_literals;

void FetchWithCurl(TObject*, const std::string& url, TStream& stream) {
    const long status = test::net::CurlRequest(test::net::ForOrthancWado(url), [&stream](const char* data, size_t n) {
        stream.Write(data, int64_t(n));
    });
    if (status != 200) throw EInOutError("HTTP " + std::to_string(status) + " for " + url);
}

class WadoOrthanc : public ::testing::Test {
protected:
    void Upload(const std::vector<std::string>& files) {
        for (const auto& f : files) ASSERT_TRUE(Orthanc.Upload(f)) << f << "\n" << Orthanc.ReadLog();
    }
    test::net::TOrthancPeer Orthanc;
};

const std::string Files = test::PydicomTestFiles();
const std::vector<std::string> Uploaded = {Files + "CT_small.dcm", Files + "JPEG2000.dcm",
                                           Files + "SC_rgb_rle_2frame.dcm", Files + "rtdose.dcm",
                                           Files + "liver_1frame.dcm"};

// Every listed object arrives, in the list's order, and its first frame
// decodes; asking for explicit little endian changes neither.
TEST_F(WadoOrthanc, TheListedObjectsArriveAndDecode) {
    test::TWatchdog dog(100s);
    Upload(Uploaded);
    const auto objects = test::OracleObjects(Uploaded);
    ASSERT_EQ(objects.size(), Uploaded.size());
    std::vector<std::string> expected;
    for (const auto& o : objects) expected.push_back(o.Instance);
    for (const std::string syntax : {"", "1.2.840.10008.1.2.1"}) {
        test::TLoaderRecorder run;
        auto job = test::JobList(objects);
        run.Loader->JobDataset = job.get();
        run.Loader->WadoBaseURL = Orthanc.BaseURL();
        run.Loader->WadoTransferSyntax = syntax;
        run.Loader->OnHttpGet = FetchWithCurl;
        ASSERT_TRUE(run.Run(tjWadoRetrieve, 60s));
        EXPECT_FALSE(run.Fatal);
        EXPECT_EQ(run.Events, expected) << "syntax " << syntax;
        EXPECT_TRUE(run.StatusText.empty()) << run.StatusText;
        for (size_t i = 0; i < run.Kept.size(); ++i) {
            auto* image = run.Kept[i]->Attributes->ImageData();
            ASSERT_NE(image, nullptr) << Uploaded[i];
            EXPECT_TRUE(image->DecodeFrame(0)) << Uploaded[i] << " syntax " << syntax;
        }
        // what the server sent for the JPEG 2000 file, for the record
        if (run.Kept.size() > 1)
            RecordProperty(syntax.empty() ? "jpeg2000_sent_as" : "jpeg2000_asked_explicit_sent_as",
                           run.Kept[1]->MetaAttributes->GetString(0x0002, 0x0010));
    }
}

// An object the server does not hold (its error answer raises in the
// handler) is skipped; the others still arrive.
TEST_F(WadoOrthanc, AnObjectTheServerLacksIsSkipped) {
    test::TWatchdog dog(100s);
    Upload({Files + "CT_small.dcm"});
    auto objects = test::OracleObjects({Files + "CT_small.dcm", Files + "MR_small.dcm"});
    ASSERT_EQ(objects.size(), 2u);
    std::swap(objects[0], objects[1]);
    test::TLoaderRecorder run;
    auto job = test::JobList(objects);
    run.Loader->JobDataset = job.get();
    run.Loader->WadoBaseURL = Orthanc.BaseURL();
    run.Loader->OnHttpGet = FetchWithCurl;
    ASSERT_TRUE(run.Run(tjWadoRetrieve, 60s));
    EXPECT_EQ(run.Events, (std::vector<std::string>{objects[1].Instance}));
}

// KeyImagesOnly over copies of CT_small with (0075,0020) missing, "KEY IMAGE :
// OFF" and "KEY IMAGE : ON", made by pydicom and stored in Orthanc.
TEST_F(WadoOrthanc, KeyImagesOnly) {
    test::TWatchdog dog(100s);
    test::TTempTree tree;
    test::RunPython(test::SourcePath("tests/client/wado_oracle.py"), {"keys", Files + "CT_small.dcm", tree.Root});
    const std::vector<std::string> files = {tree.Path("none.dcm"), tree.Path("off.dcm"), tree.Path("on.dcm")};
    Upload(files);
    const auto objects = test::OracleObjects(files);
    ASSERT_EQ(objects.size(), 3u);
    for (const bool keyOnly : {false, true}) {
        test::TLoaderRecorder run;
        auto job = test::JobList(objects);
        run.Loader->JobDataset = job.get();
        run.Loader->WadoBaseURL = Orthanc.BaseURL();
        run.Loader->KeyImagesOnly = keyOnly;
        run.Loader->OnHttpGet = FetchWithCurl;
        ASSERT_TRUE(run.Run(tjWadoRetrieve, 60s));
        const std::vector<std::string> all = {objects[0].Instance, objects[1].Instance, objects[2].Instance};
        EXPECT_EQ(run.Events, keyOnly ? std::vector<std::string>{objects[2].Instance} : all);
    }
}

} // namespace
} // namespace vistrel
