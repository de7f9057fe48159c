// The worker's retrieval from the application server (tjServerRetrieve): the job's
// identifier as the one item of a study request sent as a file PDU, then each file the
// answer announces, with its item's display state, handed over.
#include "dicom/client/PlmDicomConnection.h"
#include "dicom/client/PlmDicomConnectionThread.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

constexpr int32_t ZarnVerification = 4601;

// Copies the display state of an answer item into the data set's group 2809.
void CopyDisplayState(TDicomAttributes& item, TDicomAttributes& attributes) {
    static constexpr uint16_t integers[] = {0x001B, 0x001D, 0x001E, 0x001F, 0x2000, 0x2001};
    for (uint16_t element : integers)
        if (item.Find(0x2809, element)) attributes.SetInteger(0x2809, element, item.GetInteger(0x2809, element));
    if (item.Find(0x2809, 0x001C)) attributes.SetString(0x2809, 0x001C, item.GetString(0x2809, 0x001C));
}

} // namespace

void TPlmDicomConnectionThread::ServerRetrieve() {
    if (!Identifier) return;
    std::unique_ptr<TDicomAttributes> identifier = std::move(Identifier);
    const std::string studyUID = vistrel::Trim(identifier->GetString(0x0020, 0x000D));
    if (!IsValidUI(studyUID))
        throw Exception("Server retrieve: the identifier's Study Instance UID \"" + studyUID +
                        "\" is not a UID");
    auto connection = NewConnection();
    connection->OfferUncompressedOnly();
    connection->ClearAbstractSyntaxes();
    connection->AddAbstractSyntax(ZarnVerification);
    auto request = std::make_unique<TDicomAttributes>();
    request->FindOrAdd(0x2813, 0x0111)->AddValue(std::move(identifier));
    connection->ReceiveStudyFiles(
        std::move(request), studyUID, [this] { return Terminated(); },
        [this](TDicomAttribute& items) {
            LastAttribute = &items;
            if (OnAttribute) {
                auto handler = OnAttribute;
                DeliverAndWait([this, handler, &items] { handler(this, &items); });
            }
            LastAttribute = nullptr;
        },
        [this](std::unique_ptr<TDicomDataset> dataset, TDicomAttributes& item) {
            CopyDisplayState(item, *dataset->Attributes);
            HandOver(std::move(dataset));
        },
        [this] { Fire(OnJobStart, this); });
}

} // namespace vistrel
