// The loader's WADO job with a recording OnHttpGet that serves pydicom's test
// files (oracle: pydicom's UIDs): the exact addresses, values that must not
// change the request, bodies that are skipped or kept, stopping inside the
// handler, and the key-image rule.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dicom/client/PlmDicomConnectionThread.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Streams.h"
#include "tests/client/LoaderRecorder.h"
#include "tests/client/LoaderTestSupport.h"
#include "tests/client/WadoTestSupport.h"

namespace vistrel {
namespace {

using namespace std::chrono_literals;

using test::JobList;
using test::OracleObjects;
using test::TWadoObject;

// The handler: what it does for the n-th call.
using TBody = std::function<void(TStream&)>;

TBody FileBody(const std::string& path, size_t limit = std::string::npos) {
    return [path, limit](TStream& stream) {
        auto bytes = test::ReadFile(path);
        if (limit < bytes.size()) bytes.resize(limit);
        stream.Write(bytes.data(), int64_t(bytes.size()));
    };
}
TBody TextBody(const std::string& text) {
    return [text](TStream& stream) { stream.Write(text.data(), int64_t(text.size())); };
}

struct TWadoRun : test::TLoaderRecorder {
    std::vector<std::string> Addresses;
    std::vector<TBody> Bodies;
    std::atomic<int> JobStarts{0};
    std::atomic<int> OnMainThread{0};
    std::unique_ptr<TDicomDataset> Job;

    TWadoRun(const std::vector<TWadoObject>& objects, std::vector<TBody> bodies, const std::string& base)
        : Bodies(std::move(bodies)), Job(JobList(objects)) {
        Loader->JobDataset = Job.get();
        Loader->WadoBaseURL = base;
        Loader->OnJobStart = [this](TObject* sender) {
            EXPECT_EQ(sender, Loader);
            EXPECT_TRUE(Addresses.empty());
            if (std::this_thread::get_id() == MainThread) ++OnMainThread;
            ++JobStarts;
        };
        Loader->OnHttpGet = [this](TObject* sender, const std::string& url, TStream& stream) {
            EXPECT_EQ(sender, Loader);
            if (std::this_thread::get_id() == MainThread) ++OnMainThread;
            const size_t n = Addresses.size();
            Addresses.push_back(url);
            if (n < Bodies.size() && Bodies[n]) Bodies[n](stream);
        };
    }
};

const std::string Files = test::PydicomTestFiles();

// The address of each object, without and with a transfer syntax; the
// objects served are handed over in order, and nothing goes to DatasetList.
TEST(LoaderWado, AddressesAndHandOvers) {
    test::TWatchdog dog(60s);
    const auto objects = OracleObjects({Files + "CT_small.dcm", Files + "MR_small.dcm"});
    ASSERT_EQ(objects.size(), 2u);
    const std::string ct =
        "http://pacs.example:8080/dcm4chee/WADO?requestType=WADO"
        "&studyUID=1.3.6.1.4.1.5962.1.2.1.20040119072730.12322"
        "&seriesUID=1.3.6.1.4.1.5962.1.3.1.1.20040119072730.12322"
        "&objectUID=1.3.6.1.4.1.5962.1.1.1.1.1.20040119072730.12322"
        "&contentType=application%2Fdicom";
    for (const std::string syntax : {"", "1.2.840.10008.1.2.1"}) {
        TWadoRun run(objects, {FileBody(Files + "CT_small.dcm"), FileBody(Files + "MR_small.dcm")},
                     "http://pacs.example:8080/dcm4chee");
        run.Loader->WadoTransferSyntax = syntax;
        ASSERT_TRUE(run.Run(tjWadoRetrieve));
        EXPECT_FALSE(run.Fatal);
        ASSERT_EQ(run.Addresses.size(), 2u);
        EXPECT_EQ(run.Addresses[0], syntax.empty() ? ct : ct + "&transferSyntax=1.2.840.10008.1.2.1");
        const std::string tail = syntax.empty() ? "&contentType=application%2Fdicom" : "&transferSyntax=" + syntax;
        EXPECT_TRUE(run.Addresses[1].ends_with("&objectUID=" + objects[1].Instance + "&contentType=application%2Fdicom" +
                                               (syntax.empty() ? "" : "&transferSyntax=" + syntax)))
            << run.Addresses[1];
        EXPECT_TRUE(run.Addresses[1].ends_with(tail));
        EXPECT_EQ(run.Events, (std::vector<std::string>{objects[0].Instance, objects[1].Instance}));
        EXPECT_TRUE(run.Listed.empty());
        EXPECT_EQ(run.JobStarts.load(), 1);
        EXPECT_EQ(run.OnMainThread.load(), 0) << "OnJobStart and OnHttpGet run in the worker";
        EXPECT_EQ(run.OffMainThread.load(), 0) << "the hand-over runs on the main thread";
    }
}

// Values from a data set are percent-encoded: "&", "#", "=", "%", a blank
// and a byte above 127 cannot change the request.
TEST(LoaderWado, ValuesThatWouldChangeTheRequestAreEncoded) {
    test::TWatchdog dog(60s);
    TWadoRun run({{"1.2&objectUID=9", "1.3#x", "1.4 5%\xc3\xa9"}}, {}, "http://h");
    run.Loader->WadoTransferSyntax = "1.2.840.10008.1.2.1&a=b";
    ASSERT_TRUE(run.Run(tjWadoRetrieve));
    ASSERT_EQ(run.Addresses.size(), 1u);
    EXPECT_EQ(run.Addresses[0],
              "http://h/WADO?requestType=WADO&studyUID=1.2%26objectUID%3D9&seriesUID=1.3%23x"
              "&objectUID=1.4%205%25%C3%A9&contentType=application%2Fdicom"
              "&transferSyntax=1.2.840.10008.1.2.1%26a%3Db");
    EXPECT_TRUE(run.Events.empty()) << "an empty body is skipped";
}

// A handler that raises and an empty body skip their objects; a body of which
// nothing is DICOM (an error page) is skipped with the reader's message in
// StatusText; a DICOM body cut short is handed over with what was read, its
// message kept as well.
TEST(LoaderWado, BodiesSkippedAndKept) {
    test::TWatchdog dog(60s);
    const auto objects = OracleObjects({Files + "CT_small.dcm", Files + "MR_small.dcm", Files + "rtplan.dcm",
                                        Files + "liver_1frame.dcm", Files + "rtdose.dcm"});
    ASSERT_EQ(objects.size(), 5u);
    {
        TWadoRun run(objects,
                     {[](TStream&) { throw EInOutError("connection refused"); },
                      [](TStream&) { throw 42; },
                      TextBody(""),
                      TextBody("<html><body><h1>404 Not Found</h1></body></html>"),
                      FileBody(Files + "rtdose.dcm")},
                     "http://h");
        ASSERT_TRUE(run.Run(tjWadoRetrieve));
        EXPECT_FALSE(run.Fatal);
        EXPECT_EQ(run.Addresses.size(), 5u);
        EXPECT_EQ(run.Events, (std::vector<std::string>{objects[4].Instance}));
        EXPECT_FALSE(run.StatusText.empty()) << "the error page's message is kept";
    }
    {
        TWadoRun run({objects[1]}, {FileBody(Files + "MR_small.dcm", 3000)}, "http://h");
        ASSERT_TRUE(run.Run(tjWadoRetrieve));
        EXPECT_EQ(run.Events, (std::vector<std::string>{objects[1].Instance}));
        EXPECT_FALSE(run.StatusText.empty()) << "the truncation's message is kept";
        ASSERT_EQ(run.Kept.size(), 1u);
        EXPECT_EQ(run.Kept[0]->Attributes->Find(0x7FE0, 0x0010), nullptr) << "the cut came before the pixels";
    }
    {
        TWadoRun run({objects[0]}, {FileBody(Files + "CT_small.dcm")}, "http://h");
        ASSERT_TRUE(run.Run(tjWadoRetrieve));
        EXPECT_EQ(run.Events.size(), 1u);
        EXPECT_TRUE(run.StatusText.empty()) << "a clean read reports nothing";
    }
}

// Terminate inside the handler: nothing of that object is handed over and no
// further address is asked for.
TEST(LoaderWado, TerminateInsideTheHandler) {
    test::TWatchdog dog(60s);
    const auto objects = OracleObjects({Files + "CT_small.dcm", Files + "MR_small.dcm"});
    TWadoRun run(objects, {}, "http://h");
    run.Bodies = {[&run](TStream& stream) {
                      FileBody(Files + "CT_small.dcm")(stream);
                      run.Loader->Terminate();
                  },
                  FileBody(Files + "MR_small.dcm")};
    ASSERT_TRUE(run.Run(tjWadoRetrieve));
    EXPECT_EQ(run.Addresses.size(), 1u);
    EXPECT_TRUE(run.Events.empty());
}

// Without a job data set or a base address the job does nothing, OnJobStart
// included.
TEST(LoaderWado, NothingToFetch) {
    for (const bool withList : {false, true}) {
        TWadoRun run({{"1.2", "1.3", "1.4"}}, {FileBody(Files + "CT_small.dcm")}, withList ? "" : "http://h");
        if (!withList) run.Loader->JobDataset = nullptr;
        ASSERT_TRUE(run.Run(tjWadoRetrieve));
        EXPECT_EQ(run.JobStarts.load(), 0);
        EXPECT_TRUE(run.Addresses.empty());
    }
}

// KeyImagesOnly: (0075,0020) missing or "KEY IMAGE : OFF" in any case is
// dropped, "KEY IMAGE : ON" in any case delivered; without the rule all
// arrive. The copies come from pydicom (wado_oracle.py keys).
TEST(LoaderWado, KeyImagesOnly) {
    test::TWatchdog dog(60s);
    test::TTempTree tree;
    test::RunPython(test::SourcePath("tests/client/wado_oracle.py"), {"keys", Files + "CT_small.dcm", tree.Root});
    const std::vector<std::string> names = {"none", "off", "on", "lower_off", "lower_on"};
    std::vector<std::string> paths;
    std::vector<TBody> bodies;
    for (const auto& n : names) {
        paths.push_back(tree.Path(n + ".dcm"));
        bodies.push_back(FileBody(paths.back()));
    }
    const auto objects = OracleObjects(paths);
    ASSERT_EQ(objects.size(), names.size());
    std::vector<std::string> all;
    for (const auto& o : objects) all.push_back(o.Instance);
    for (const bool keyOnly : {false, true}) {
        TWadoRun run(objects, bodies, "http://h");
        run.Loader->KeyImagesOnly = keyOnly;
        ASSERT_TRUE(run.Run(tjWadoRetrieve));
        const std::vector<std::string> keys = {all[2], all[4]};
        EXPECT_EQ(run.Events, keyOnly ? keys : all);
    }
}

} // namespace
} // namespace vistrel
