// The worker's network jobs: storing data sets or files, and a C-GET whose objects are
// handed over one by one.
#include "dicom/protocol/DCM_StatusTable.h"
#include "dicom/client/PlmDicomConnection.h"
#include "dicom/client/PlmDicomConnectionThread.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "platform/graphics/UiServices.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

std::unique_ptr<TPlmDicomConnection> TPlmDicomConnectionThread::NewConnection() {
    auto connection = std::make_unique<TPlmDicomConnection>();
    connection->SetHost(Host);
    connection->SetPort(Port);
    connection->CalledTitle = CalledTitle;
    connection->CallingTitle = CallingTitle;
    connection->SetReceiveTimeout(ReceiveTimeout);
    connection->ShowDialog = [this](const std::shared_ptr<TUiDialog>& dialog) { return ShowDialogOnMainThread(dialog); };
    return connection;
}

int TPlmDicomConnectionThread::ShowDialogOnMainThread(const std::shared_ptr<TUiDialog>& dialog) {
    // a stopped worker asks nobody
    if (Terminated()) return mrAbort;
    // the call holds the dialog: a wait cancelled while it shows leaves it to the main thread
    auto answer = std::make_shared<int>(mrAbort);
    const bool answered = DeliverAndWait([dialog, answer] { *answer = Ui().ShowModal(*dialog); });
    return answered && !Terminated() ? *answer : int(mrAbort);
}

void TPlmDicomConnectionThread::StoreOne(TDicomAttributes& attributes, int index) {
    std::string failure;
    try {
        auto connection = NewConnection();
        if (!connection->Store(attributes)) {
            failure = "Imagem:" + IntToStr(index) + ": the peer sent no answer to the C-STORE";
        } else {
            const int status = connection->GetLastStatus();
            const TStatusEntry& entry = StatusTable().GetEntry(static_cast<uint16_t>(status));
            StatusText = vistrel::StatusText(status);
            if (entry.Category != scSuccess) failure = "Imagem:" + IntToStr(index) + ":" + StatusText;
        }
    } catch (const std::exception& e) {
        failure = "Imagem:" + IntToStr(index) + ":" + e.what();
    }
    if (!failure.empty()) ReportStatus(failure);
    StoreIndex = index;
    if (OnStoreProgress) {
        auto handler = OnStoreProgress;
        DeliverAndWait([this, handler, index] { handler(this, index); });
    }
}

void TPlmDicomConnectionThread::StoreDatasets() {
    // with StoreOriginal the data sets were given to the job: freed, last first, however it ends
    struct FreeGiven {
        TPlmDicomConnectionThread& job;
        ~FreeGiven() {
            if (!job.StoreOriginal) return;
            for (size_t i = job.DatasetList.size(); i-- > 0;) delete job.DatasetList[i];
            job.DatasetList.clear();
        }
    } freeGiven{*this};
    const size_t count = DatasetList.size();
    for (size_t i = 0; i < count; ++i) {
        if (Terminated()) break;
        TDicomDataset& dataset = *DatasetList[i];
        if (StoreOriginal) {
            StoreOne(*dataset.Attributes, int(i));
            // the sent list goes; the data set keeps an empty one
            dataset.DetachAttributes();
        } else {
            std::unique_ptr<TDicomAttributes> copy = dataset.Attributes->Clone();
            StoreOne(*copy, int(i));
        }
    }
}

void TPlmDicomConnectionThread::GetImages() {
    if (!Identifier) return;
    std::unique_ptr<TDicomAttributes> identifier = std::move(Identifier);
    auto connection = NewConnection();
    TPlmDicomConnection& client = *connection;
    client.OnCGETProcess = [this, &client](TObject*, TDicomAttributes& attributes, int) {
        HandOver(TDicomDataset::CreateWithAttributes(client.TakeRetrieved(attributes)));
    };
    const bool done = client.Get(std::move(identifier), [this] { return Terminated(); });
    if (!done) {
        if (!Terminated()) ReportStatus("C-GET: the peer sent no final answer");
        return;
    }
    // a final warning or failure (objects the peer could not send) is reported
    const int status = client.GetLastStatus();
    if (StatusTable().GetEntry(static_cast<uint16_t>(status)).Category != scSuccess)
        ReportStatus("C-GET: " + vistrel::StatusText(status));
}

void TPlmDicomConnectionThread::StoreFiles() {
    const size_t count = FileList.size();
    for (size_t i = 0; i < count; ++i) {
        if (Terminated()) break;
        std::unique_ptr<TDicomDataset> dataset = ReadLoaderFile(FileList[i], StopRequest);
        if (!dataset) continue;
        StoreOne(*dataset->Attributes, int(i));
    }
}

} // namespace vistrel
