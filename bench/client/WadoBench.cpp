// The loader's WADO job fetching the 300-slice 512 x 512 CT phantom series
// from Orthanc (DICOMweb plugin, WADO-URI) through an OnHttpGet over libcurl,
// every object read and handed to the main thread, beside `curl` fetching the
// same 300 addresses in the same run. Counters: objects per second, and our
// overhead per object (read plus hand-over) over the handler's own time.
//
// The benchmark runs in a network namespace of its own (it starts itself
// again through netns_run.py), Orthanc on loopback inside it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/NetNamespace.h"
#include "bench/support/BenchSupport.h"
#include "dicom/client/ConnectionThreads.h"
#include "dicom/client/PlainMainLoop.h"
#include "dicom/client/PlmDicomConnectionThread.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "tests/support/net/OrthancPeer.h"

namespace {

using namespace vistrel;
using namespace std::chrono_literals;

struct TWadoServer {
    TWadoServer() : Files("wado-bench") {
        for (const std::string& f : Files.Files) {
            if (!Orthanc.Upload(f)) std::abort();
            TDicomDataset d;
            d.LoadFromFile(f);
            Objects.push_back({d.Attributes->GetString(0x0020, 0x000D), d.Attributes->GetString(0x0020, 0x000E),
                               d.Attributes->GetString(0x0008, 0x0018)});
        }
        auto item = [](const std::vector<std::string>& uids) {
            auto a = std::make_unique<TDicomAttributes>();
            a->SetString(0x0020, 0x000D, uids[0]);
            a->SetString(0x0020, 0x000E, uids[1]);
            a->SetString(0x0008, 0x0018, uids[2]);
            return a;
        };
        TDicomAttribute* sequence = Job.Attributes->FindOrAdd(0x2809, 0x002B);
        for (const auto& o : Objects) {
            sequence->AddValue(item(o));
            Addresses.push_back(test::net::ForOrthancWado(Orthanc.BaseURL() + "/WADO?requestType=WADO&studyUID=" + o[0] +
                                           "&seriesUID=" + o[1] + "&objectUID=" + o[2] +
                                           "&contentType=application%2Fdicom"));
        }
    }
    bench::TPhantomSeriesFiles Files;
    test::net::TOrthancPeer Orthanc;
    std::vector<std::vector<std::string>> Objects;
    std::vector<std::string> Addresses;
    TDicomDataset Job;
};

TWadoServer& Server() {
    static TWadoServer server;
    return server;
}

void VistrelWado(benchmark::State& state) {
    TWadoServer& server = Server();
    int64_t count = 0;
    double total = 0, inHandler = 0;
    for (auto _ : state) {
        TPlainMainLoop loop;
        TConnectionThreads threads;
        std::vector<std::unique_ptr<TDicomDataset>> kept;
        bool ended = false;
        std::atomic<int64_t> handlerNs{0};
        auto* loader = threads.Adopt(std::make_unique<TPlmDicomConnectionThread>(false, &loop));
        loader->JobDataset = &server.Job;
        loader->WadoBaseURL = server.Orthanc.BaseURL();
        // one handle for the job, so its connection is kept as curl keeps its own
        CURL* session = curl_easy_init();
        loader->OnHttpGet = [&handlerNs, session](TObject*, const std::string& url, TStream& stream) {
            const auto start = std::chrono::steady_clock::now();
            test::net::CurlRequest(
                test::net::ForOrthancWado(url),
                [&stream](const char* data, size_t size) { stream.Write(data, int64_t(size)); }, nullptr, 30, session);
            handlerNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                             .count();
        };
        loader->OnDataset = [&kept](TObject*, std::unique_ptr<TDicomDataset> d) { kept.push_back(std::move(d)); };
        loader->OnTerminate = [&ended](TObject*) { ended = true; };
        const auto start = std::chrono::steady_clock::now();
        loader->Job = tjWadoRetrieve;
        loader->Resume();
        if (!loop.RunUntil([&] { return ended && threads.Count() == 0; }, 600s)) state.SkipWithError("job hung");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        threads.Shutdown(); // a hung job no longer uses the handle
        curl_easy_cleanup(session);
        inHandler += double(handlerNs.load()) * 1e-9;
        count = int64_t(kept.size());
        state.PauseTiming();
        kept.clear();
        state.ResumeTiming();
    }
    if (count != int64_t(server.Addresses.size())) state.SkipWithError("not every object arrived");
    const double objects = double(state.iterations()) * double(count);
    state.SetItemsProcessed(int64_t(objects));
    state.counters["objects_per_second"] = objects / total;
    state.counters["handler_us_per_object"] = inHandler * 1e6 / objects;
    state.counters["overhead_us_per_object"] = (total - inHandler) * 1e6 / objects;
}

// One curl process fetching the same addresses one after another.
void CurlWado(benchmark::State& state) {
    TWadoServer& server = Server();
    const std::string config = server.Files.Out + "/curl.cfg";
    {
        std::ofstream out(config);
        for (const auto& a : server.Addresses) out << "url = \"" << a << "\"\noutput = \"/dev/null\"\n";
    }
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(("curl -s -f --noproxy '*' -K '" + config + "'").c_str()) != 0)
            state.SkipWithError("curl failed");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double objects = double(state.iterations()) * double(server.Addresses.size());
    state.SetItemsProcessed(int64_t(objects));
    state.counters["objects_per_second"] = objects / total;
}

} // namespace

int main(int argc, char** argv) {
    // the peers' ports are private to a namespace of this run's own
    if (!bench::InsideOwnNetworkNamespace()) return bench::RunAgainInsideOwnNetworkNamespace(argc, argv);
    benchmark::RegisterBenchmark("vistrel:wado_retrieve/ct_300x512", VistrelWado)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("curl:wado_retrieve/ct_300x512", CurlWado)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
