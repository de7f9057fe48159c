// The private ways of TPlmDicomConnection to the maker's application server: the private
// request command, and the file PDU that sends a study request (the files come back one
// by one) or a data set with its file.
#include <filesystem>

#include "dicom/protocol/DCM_FilePdu.h"
#include "dicom/client/PlmDicomConnection.h"
#include "dicom/client/ReceivedFiles.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// Put into a new association as its abstract syntax by RetrieveStudyFiles, and passed to
// SendRequest by ServerRequest as the operation's class.
constexpr int32_t ZarnVerification = 4601;

// The connection's own name for a received file: "T" + the 8 characters of the UID that
// end one before its last.
TPlmDicomConnection::TStudyFile StudyFileNamedAfter(const std::string& studyUID) {
    // The last character is dropped and up to 8 before it are kept: "1.2.840.113619.2.5" has 18
    // characters, so end is 17, start is 9 and the name is "T13619.2.". A shorter UID gives what
    // there is ("1.2.3" becomes "T1.2."), and an empty one just "T".
    const size_t end = studyUID.empty() ? 0 : studyUID.size() - 1;
    const size_t start = end >= 8 ? end - 8 : 0;
    TPlmDicomConnection::TStudyFile file;
    file.Stream = CreateReceivedFile("T" + studyUID.substr(start, end - start), file.FileName);
    return file;
}

// Takes the error_code form of remove, so a file that is gone or locked raises nothing; TDiscard
// calls this from a destructor, where an exception would end the program.
void RemoveFile(const std::string& name) {
    std::error_code ignored;
    std::filesystem::remove(name, ignored);
}

} // namespace

// The result tells only that SendRequest got its answer; whether the server agreed is in
// GetLastStatus, which the caller still has to look at.
bool TPlmDicomConnection::ServerRequest(std::unique_ptr<TDicomAttributes> request) {
    const bool answered = SendRequest(cfServerRQ, OperationClass(ZarnVerification), std::move(request));
    // a server that answers in one message puts the answer in its final success
    if (answered && GetLastStatus() == 0 && association_->FinalResponseDataset)
        association_->ReceivedDatasets.push_back(std::move(association_->FinalResponseDataset));
    return answered;
}

void TPlmDicomConnection::SendFilePduWithRetry(TAssociateFilePdu& pdu) {
    // Runs once ahead of the loop, so an exception from it reaches the caller without a connection
    // being opened or a send being tried again.
    pdu.CheckItems();
    int attempt = 0;
    for (;;) {
        // An open association is used again, but what the exchange before it received is cleared
        // first, or it would mix with this answer.
        if (socket_->Connected() && association_->IsAssociated())
            association_->ClearReceived();
        else
            EnsureAssociation();
        if (association_->SendFilePdu(pdu)) return;
        // Closed before the next attempt, so that the PDU is not sent again on a stream that may
        // already hold part of it. The loop itself ends only on a successful send; giving up comes
        // as an exception from one of the calls.
        CloseConnection();
        RetryFailedSend(attempt);
    }
}

bool TPlmDicomConnection::RetrieveStudyFiles(const std::string& studyUID) {
    if (!IsValidUI(studyUID))
        throw Exception("RetrieveStudyFiles: \"" + studyUID + "\" is not a Study Instance UID");
    // The trimmed form is what goes into the request and, through ReceiveStudyFiles, into the file
    // names.
    const std::string uid = Trim(studyUID);
    RefuseInsideExchange();
    // Abstract syntaxes are settled when an association is made, so the list is replaced only
    // while there is none.
    if (!association_->IsAssociated()) {
        ClearAbstractSyntaxes();
        AddAbstractSyntax(ZarnVerification);
    }
    auto request = std::make_unique<TDicomAttributes>();
    auto item = std::make_unique<TDicomAttributes>();
    item->SetString(0x0008, 0x0052, "STUDY");
    item->SetString(0x0020, 0x000D, uid);
    request->FindOrAdd(0x2813, 0x0111)->AddValue(std::move(item));
    ReceiveStudyFiles(std::move(request), uid);
    return true;
}

// Sends the request, reads one file PDU whose data set lists the items, then takes the files off
// the same stream in item order, answering each with an acknowledgement. Files is also the result
// when stop ended the run early.
TPlmDicomConnection::TStudyAnswer TPlmDicomConnection::ReceiveStudyFiles(
    std::unique_ptr<TDicomAttributes> request, const std::string& studyUID, const std::function<bool()>& stop,
    const std::function<void(TDicomAttribute&)>& onItems, const TStudyFileEvent& onFile,
    const std::function<void()>& onSent, const TCreateStudyFile& create) {
    TExchange exchange(*this);
    TAssociateFilePdu pdu;
    pdu.SetDataset(std::move(request));
    try {
        SendFilePduWithRetry(pdu);
        if (onSent) onSent();
        const int type = association_->ReadPduType();
        if (type != TAssociateFilePdu::PduType) {
            // an answer of another kind: nothing is received, and its bytes are not read
            CloseConnection();
            return TStudyAnswer::NotFilePdu;
        }
        TAssociateFilePdu answer;
        answer.Read(*association_->Stream, type);
        // Dataset is touched only when the PDU carried an item. No item, no such sequence and an
        // empty sequence all end as NoItems, with the connection left open.
        TDicomAttribute* items = answer.ItemCount > 0 ? answer.Dataset->Find(0x2813, 0x0111) : nullptr;
        if (!items || items->GetCount() == 0) return TStudyAnswer::NoItems;
        if (onItems) onItems(*items);
        for (int i = 0; i < items->GetCount(); ++i) {
            TDicomAttributes& item = *items->GetItem(i);
            TStudyFile file = create ? create(item) : StudyFileNamedAfter(studyUID);
            if (!file.Stream) continue;
            // the file goes on every way out until its data set keeps it
            struct TDiscard {
                TStudyFile& File;
                bool Kept = false;
                ~TDiscard() {
                    if (Kept) return;
                    // Closed first, since some platforms refuse to delete a file that is still
                    // open.
                    File.Stream.reset();
                    RemoveFile(File.FileName);
                }
            } discard{file};
            TAssociateFilePdu::ReceiveFile(*association_->Stream, *file.Stream);
            association_->Stream->RestartDeadline();
            // closed before it is read back
            file.Stream.reset();
            // Asked only once a file has been received whole, so the refusal goes out at a point
            // where the server expects an acknowledgement. The file just received is not kept:
            // discard removes it.
            if (stop && stop()) {
                TAssociateFilePdu::Acknowledge(*association_->Stream, false);
                return TStudyAnswer::Files;
            }
            // Confirms the transfer, not the contents: a file that the reader then rejects has
            // been acknowledged all the same.
            TAssociateFilePdu::Acknowledge(*association_->Stream, true);
            auto dataset = std::make_unique<TDicomDataset>();
            bool read = false;
            try {
                read = dataset->LoadFromFile(file.FileName, true);
            } catch (const Exception&) {
            }
            // skipped as the loader skips what the reader rejects (the data set, and with it
            // the file it opened, goes before the file is removed)
            if (!read) continue;
            dataset->FileName = file.FileName;
            dataset->DeleteOnFree = file.DeleteOnFree;
            // Set before the data set is handed on: from here the file is the data set's concern,
            // and an exception in onFile must not remove it through discard.
            discard.Kept = true;
            if (onFile)
                onFile(std::move(dataset), item);
            else
                ReceivedStudyFiles.push_back(std::move(dataset));
        }
        return TStudyAnswer::Files;
    } catch (const std::exception& e) {
        // Exceptions from the callbacks come here too. File bytes may still be waiting in the
        // stream, and the next exchange would take them for its answer, so the connection cannot
        // be kept.
        CloseConnection();
        throw Exception(std::string("Enquanto tentava receber os dados, um erro aconteceu: ") + e.what());
    }
}

bool TPlmDicomConnection::StoreFile(TDicomDataset& dataset, bool withFile) {
    RefuseInsideExchange();
    TStream* source = dataset.GetSourceStream();
    if (withFile && (!source || source->GetSize() <= 0))
        throw Exception("StoreFile: the data set keeps no source file to send with it");
    // The size has to fit 32 bits; a file of exactly 4294967295 bytes still passes.
    if (withFile && source->GetSize() > int64_t(0xFFFFFFFF))
        throw Exception("StoreFile: a source file of " + IntToStr(source->GetSize()) +
                        " bytes is more than the file PDU carries (4294967295)");
    const std::string classUid = Trim(dataset.Attributes->GetString(0x0008, 0x0016));
    const TUIDEntry* entry = nullptr;
    try {
        // An unknown UID raises an exception here; it is turned into a null entry so that it ends
        // in the same error as a known UID that is no SOP class.
        entry = &UIDTable().FindByUID(classUid);
    } catch (const Exception&) {
    }
    if (!entry || entry->Kind != ukSOPClass)
        throw Exception("StoreFile: the SOP Class UID " + classUid + " is not a SOP class this library knows");
    if (!association_->IsAssociated()) {
        ClearAbstractSyntaxes();
        AddAbstractSyntax(entry->ID);
    }
    auto request = std::make_unique<TDicomAttributes>();
    auto item = std::make_unique<TDicomAttributes>();
    for (int i = 0; i < dataset.Attributes->GetCount(); ++i) {
        TDicomAttribute* attribute = dataset.Attributes->GetItem(i);
        const uint16_t group = attribute->Group;
        // Only the descriptive groups are copied: Rows (0028,0010) goes along, Pixel Data
        // (7FE0,0010) does not. The attributes are copies, so the caller's data set keeps its own.
        if (group != 0x0008 && group != 0x0010 && group != 0x0018 && group != 0x0020 && group != 0x0028) continue;
        auto copy = std::make_unique<TDicomAttribute>(item.get());
        copy->Assign(*attribute);
        item->Add(std::move(copy));
    }
    request->FindOrAdd(0x2813, 0x0110)->AddValue(std::move(item));
    if (!withFile) request->SetInteger(0x2809, 0x1004, 1);
    TExchange exchange(*this);
    TAssociateFilePdu pdu;
    pdu.SetDataset(std::move(request));
    if (withFile) pdu.AddStream(*source);
    try {
        SendFilePduWithRetry(pdu);
        // The stream belongs to the data set, so the PDU lets go of it as soon as the send is
        // over, and the catch below does the same on failure.
        pdu.ClearStreams();
        const int type = association_->ReadPduType();
        // Reading the answer takes it off the stream and leaves the association usable; its
        // contents are not examined. An answer of another kind stays unread, hence the close.
        if (type == TAssociateFilePdu::PduType) {
            TAssociateFilePdu answer;
            answer.Read(*association_->Stream, type);
        } else {
            CloseConnection();
        }
    } catch (const std::exception& e) {
        pdu.ClearStreams();
        CloseConnection();
        throw Exception(std::string("Enquanto tentava receber os dados, um erro aconteceu: ") + e.what());
    }
    return true;
}

} // namespace vistrel
