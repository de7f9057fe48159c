#pragma once
// A thread-mode loader run on a plain main loop that records what it hands
// over: each data set's SOP Instance UID, or "nil" for a series boundary, the
// data sets themselves, and what the job left (status text, DatasetList).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dicom/client/ConnectionThreads.h"
#include "dicom/client/PlainMainLoop.h"
#include "dicom/client/PlmDicomConnectionThread.h"
#include "dicom/dataset/DCM_Dataset.h"

namespace vistrel::test {

class TLoaderRecorder {
public:
    TLoaderRecorder() {
        Loader = Threads.Adopt(std::make_unique<TPlmDicomConnectionThread>(false, &Loop));
        Loader->OnDataset = [this](TObject* sender, std::unique_ptr<TDicomDataset> dataset) {
            if (std::this_thread::get_id() != MainThread) ++OffMainThread;
            EXPECT_EQ(sender, Loader);
            EXPECT_EQ(Loader->LastDataset, dataset.get());
            Events.push_back(dataset ? dataset->Attributes->GetString(0x0008, 0x0018) : "nil");
            if (dataset) Kept.push_back(std::move(dataset));
            if (AfterHandOver) AfterHandOver();
        };
        Loader->OnTerminate = [this](TObject*) {
            Ended = true;
            Fatal = Loader->FatalException;
            StatusText = Loader->StatusText;
            Listed = Loader->DatasetList;
        };
    }

    // Starts the job and runs the loop until the thread is gone.
    bool Run(TConnectionThreadJob job, std::chrono::seconds limit = std::chrono::seconds(60)) {
        Loader->Job = job;
        Loader->Resume();
        return Loop.RunUntil([this] { return Ended && Threads.Count() == 0; }, limit);
    }

    TPlainMainLoop Loop;
    TConnectionThreads Threads;
    TPlmDicomConnectionThread* Loader;
    std::vector<std::string> Events;
    std::vector<std::unique_ptr<TDicomDataset>> Kept;
    std::function<void()> AfterHandOver;
    std::atomic<int> OffMainThread{0};
    bool Ended = false;
    std::exception_ptr Fatal;
    std::string StatusText;
    std::vector<TDicomDataset*> Listed;
    const std::thread::id MainThread = std::this_thread::get_id();
};

} // namespace vistrel::test
