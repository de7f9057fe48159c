// The worker's print job: a Basic Print Management session as service user. The printer's
// status is read, one film session created, and for each film a film box whose image boxes
// get the data sets rendered at the printer's resolution; the film box is printed and
// deleted. Every answer's status is looked at: a failure ends the job, a warning is
// reported and the job goes on.
#include "dicom/protocol/DCM_StatusTable.h"
#include "dicom/client/PlmDicomConnection.h"
#include "dicom/client/PlmDicomConnectionThread.h"
#include "dicom/client/PrintFilm.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dictionary/PlmMsg.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// UID-table codes.
constexpr int32_t Verification = 4097;
// Print picks one of these two by ColorPrint and uses it twice: to offer the class and to find the
// context that all later requests travel on.
constexpr int32_t GrayscalePrintManagement = 12292;
constexpr int32_t ColorPrintManagement = 12294;
constexpr int32_t BasicAnnotationBox = 4114;
constexpr int32_t BasicPrintImageOverlayBox = 4160;
constexpr int32_t PresentationLut = 4145;
constexpr int32_t PrintJob = 4113;
constexpr int32_t PrinterConfigurationRetrieval = 4175;
// These codes name the class inside a request. Print does not offer them separately, since the
// meta class's context carries them.
constexpr int32_t BasicFilmSession = 4108;
constexpr int32_t BasicFilmBox = 4109;
constexpr int32_t BasicGrayscaleImageBox = 4110;
constexpr int32_t BasicColorImageBox = 4111;
constexpr int32_t Printer = 4115;

// The well-known fixed UID of the printer object, so its status can be read without creating
// anything first.
const char* const PrinterInstance = "1.2.840.10008.5.1.1.17";
const char* const FilmSessionClassUID = "1.2.840.10008.5.1.1.1";
const char* const PrinterInfoError = "Get DICOM PRINTER info error! The distinct reject!";

std::string Kit(int index) { return std::string(KitMessages[index]); }

// An empty setting leaves the element out of the request instead of sending it with no value.
void SetIfGiven(TDicomAttributes& list, uint16_t group, uint16_t element, const std::string& text) {
    if (!text.empty()) list.SetString(group, element, text);
}

// The list takes ownership of the item. FindOrAdd reuses a sequence that is already there, so a
// second call appends to it.
void AddItem(TDicomAttributes& list, uint16_t group, uint16_t element, std::unique_ptr<TDicomAttributes> item) {
    list.FindOrAdd(group, element)->AddValue(std::move(item));
}

// None means that no answer came. Done covers status zero and warnings, and Failure covers every
// other status.
enum class TAnswer { None, Failure, Done };

// The requests of one session on the meta class's context, with their answers.
class TPrintSession {
public:
    // Thread and connection are held by reference and must outlive the session.
    TPrintSession(TPlmDicomConnectionThread& thread, TPlmDicomConnection& connection, uint8_t context)
        : Thread(thread), Connection(connection), Context(context) {}

    // A failure status is reported (the job then ends), a warning reported.
    TAnswer Send(int commandField, int32_t sopClass, const std::string& instanceUID, TDicomAttributes* dataset) {
        TCommandSet command = Connection.BuildCommand(commandField, sopClass, instanceUID);
        // This element tells the peer whether a data set follows the command, so it has to agree
        // with the dataset pointer passed on below.
        command->SetInteger(0x0000, 0x0800, dataset ? dstDataSet : dstNoDataSet);
        if (!Connection.SendOnContext(Context, *command, dataset)) return TAnswer::None;
        const int status = Connection.GetLastStatus();
        // Plain success leaves here with nothing reported. Every other status has its text
        // reported before the category decides whether the job goes on.
        if (status == 0) return TAnswer::Done;
        const TStatusEntry& entry = StatusTable().GetEntry(static_cast<uint16_t>(status));
        Thread.ReportStatus(StatusText(status));
        return entry.Category == scWarning ? TAnswer::Done : TAnswer::Failure;
    }
    // Reports text when no answer came; true when the job goes on.
    bool SendOrReport(int commandField, int32_t sopClass, const std::string& instanceUID,
                      TDicomAttributes* dataset, const std::string& noAnswer) {
        const TAnswer answer = Send(commandField, sopClass, instanceUID, dataset);
        // Send has already reported a Failure, so only the missing answer needs a text here and
        // each failed request gives one message.
        if (answer == TAnswer::None) Thread.ReportStatus(noAnswer);
        return answer == TAnswer::Done;
    }
    // Moves the data set out of the association, so a second call for the same answer gives null.
    // Call it right after the request it belongs to, because the association has one such field
    // for all answers.
    std::unique_ptr<TDicomAttributes> TakeAnswerDataset() {
        return std::move(Connection.Association().FinalResponseDataset);
    }

private:
    TPlmDicomConnectionThread& Thread;
    TPlmDicomConnection& Connection;
    const uint8_t Context;
};

} // namespace

// Once the settings have passed, problems are reported through ReportStatus and end the job by a
// plain return. Each request depends on the one before it: the film session must exist before a
// film box can refer to it, and the film box's answer supplies the UIDs of the image boxes to
// fill.
void TPlmDicomConnectionThread::Print() {
    // Runs outside the try blocks, so bad settings throw to the caller before any connection is
    // made.
    CheckPrintSettings(*this);
    const std::string prefix = NewPrintUIDPrefix();
    int uidCounter = 0;
    // One counter serves the whole job: the film session gets the prefix plus 1, the first film
    // box plus 2, the second plus 3. No two objects of the job share a UID.
    auto nextUID = [&] { return prefix + std::to_string(++uidCounter); };

    auto connection = NewConnection();
    connection->OfferUncompressedOnly();
    const int32_t meta = ColorPrint ? ColorPrintManagement : GrayscalePrintManagement;
    for (int32_t code : {Verification, meta, BasicAnnotationBox, BasicPrintImageOverlayBox, PresentationLut, PrintJob,
                         PrinterConfigurationRetrieval})
        connection->AddAbstractSyntax(code);
    try {
        connection->Connect();
    } catch (const std::exception& e) {
        ReportStatus(e.what());
        return;
    }
    TDicomResponse* answer = nullptr;
    try {
        answer = connection->OpenAssociation();
    } catch (const std::exception& e) {
        ReportStatus(Kit(216) + e.what());
        return;
    }
    // Null, abort and reject are ruled out in turn. Any other answer counts as acceptance, and
    // only then is the presentation context looked up.
    if (!answer) return ReportStatus(Kit(157));
    if (dynamic_cast<TDicomAbort*>(answer)) return ReportStatus("Abort " + answer->GetText());
    if (dynamic_cast<TDicomReject*>(answer)) return ReportStatus("Reject " + answer->GetText());
    TPrintSession session(*this, *connection, connection->Association().FindPresentationContext(meta));

    if (!session.SendOrReport(cfNGetRQ, Printer, PrinterInstance, nullptr, PrinterInfoError)) return;
    // the printer's attributes, kept to the end of the job
    const std::unique_ptr<TDicomAttributes> printer = session.TakeAnswerDataset();

    const std::string filmSession = nextUID();
    {
        TDicomAttributes attributes;
        attributes.SetInteger(0x2000, 0x0010, NumberOfCopies);
        attributes.SetString(0x2000, 0x0020, "HIGH");
        SetIfGiven(attributes, 0x2000, 0x0030, MediumType);
        SetIfGiven(attributes, 0x2000, 0x0040, FilmDestination);
        if (!session.SendOrReport(cfNCreateRQ, BasicFilmSession, filmSession, &attributes, Kit(157))) return;
    }

    const int count = int(DatasetList.size());
    const int32_t imageBox = ColorPrint ? BasicColorImageBox : BasicGrayscaleImageBox;
    const uint16_t imageSequence = ColorPrint ? 0x0111 : 0x0110;
    // The header has no increment because the inner loop advances i. Each round moves on by at
    // least one image unless the job is stopped: CheckPrintSettings ensures ImagesPerFilm is at
    // least 1, and an answer without image boxes returns below.
    for (int i = FirstIndex < 0 ? 0 : FirstIndex; i < count && !Terminated();) {
        const std::string filmBox = nextUID();
        TDicomAttributes box;
        SetIfGiven(box, 0x2010, 0x0010, ImageDisplayFormat);
        SetIfGiven(box, 0x2010, 0x0040, FilmOrientation);
        SetIfGiven(box, 0x2010, 0x0050, FilmSizeID);
        box.SetString(0x2010, 0x0060, "NONE");
        SetIfGiven(box, 0x2010, 0x0080, SmoothingType);
        SetIfGiven(box, 0x2010, 0x0100, BorderDensity);
        SetIfGiven(box, 0x2010, 0x0110, EmptyImageDensity);
        box.SetInteger(0x2010, 0x0120, MinDensity);
        box.SetInteger(0x2010, 0x0130, MaxDensity);
        SetIfGiven(box, 0x2010, 0x0140, Trim);
        // This item ties the film box to the film session created above. It needs the class as UID
        // text, not as a table code.
        auto reference = std::make_unique<TDicomAttributes>();
        reference->SetString(0x0008, 0x1150, FilmSessionClassUID);
        reference->SetString(0x0008, 0x1155, filmSession);
        AddItem(box, 0x2010, 0x0500, std::move(reference));
        if (!session.SendOrReport(cfNCreateRQ, BasicFilmBox, filmBox, &box, Kit(157))) return;
        // The printer creates the image boxes itself and names them in this answer, so without it
        // there is nothing to address the images to.
        const std::unique_ptr<TDicomAttributes> created = session.TakeAnswerDataset();
        if (!created) return ReportStatus(Kit(158));
        TDicomAttribute* boxes = created->Find(0x2010, 0x0510);
        if (!boxes || boxes->GetCount() == 0) return ReportStatus(Kit(215));

        // A film is full at the smaller of the printer's box count and ImagesPerFilm. With 5
        // images, 6 boxes and ImagesPerFilm 4, the first film takes images 0 to 3 and the second
        // takes image 4.
        for (int j = 0; i < count && j < boxes->GetCount() && j < ImagesPerFilm && !Terminated(); ++i, ++j) {
            TDicomAttributes* item = boxes->GetItem(j);
            // The qualifier is needed because plain Trim is the job's setting of that name, sent
            // with the film box above.
            const std::string boxUID = item ? vistrel::Trim(item->GetString(0x0008, 0x1155)) : std::string();
            TDicomAttributes content;
            SetIfGiven(content, 0x2010, 0x0060, ImageBoxMagnificationType);
            SetIfGiven(content, 0x2010, 0x0080, SmoothingType);
            // Image positions count from 1 while j counts from 0, so the first box is sent as 1.
            content.SetInteger(0x2020, 0x0010, j + 1);
            SetIfGiven(content, 0x2020, 0x0020, Polarity);
            try {
                // Thrown into the catch below, so a null entry and a failed rendering are reported
                // alike, with the image's index, and both end the job.
                if (!DatasetList[i]) throw Exception("No data set to print");
                AddItem(content, 0x2020, imageSequence, PrepareFilmImage(*this, *DatasetList[i], j));
            } catch (const std::exception& e) {
                return ReportStatus("Imagem:" + IntToStr(i) + ":" + e.what());
            }
            if (!session.SendOrReport(cfNSetRQ, imageBox, boxUID, &content, Kit(157))) return;
            // Set only after the printer has accepted the image, so it names the last image placed
            // in a box.
            StoreIndex = i;
            if (OnStoreProgress) OnStoreProgress(this, i);
        }
        // A stop request ends the filling loop but not these two requests, so a film already begun
        // is still printed and its box deleted.
        if (!session.SendOrReport(cfNActionRQ, BasicFilmBox, filmBox, nullptr, Kit(157))) return;
        if (!session.SendOrReport(cfNDeleteRQ, BasicFilmBox, filmBox, nullptr, Kit(157))) return;
    }
}

} // namespace vistrel
