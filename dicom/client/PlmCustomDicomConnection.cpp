/*
 * Gives a connection its base behaviour: setters that only store, operations that report false,
 * and the two-way bookkeeping between a connection and the references to it. GetFile is built on
 * the virtual ServerRequest and ReceivedDatasets, so it yields a file only in a class that
 * overrides both.
 */
#include "dicom/client/PlmCustomDicomConnection.h"

#include <algorithm>

namespace vistrel {

TPlmCustomDicomConnection::~TPlmCustomDicomConnection() {
    // The references are cleared directly and not through Reset, which would erase entries from
    // the list being walked.
    std::vector<TConnectionRef*> referrers;
    referrers.swap(referrers_);
    for (TConnectionRef* ref : referrers) ref->connection_ = nullptr;
}

TReceivedDatasets* TPlmCustomDicomConnection::ReceivedDatasets() { return nullptr; }
void TPlmCustomDicomConnection::SetHost(const std::string& value) { host_ = value; }
void TPlmCustomDicomConnection::SetPort(int value) { port_ = value; }
void TPlmCustomDicomConnection::Disconnect() {}
void TPlmCustomDicomConnection::ClearReceived() {}
bool TPlmCustomDicomConnection::Echo() { return false; }
// The identifier is taken by value, so it is freed here although nothing is sent.
bool TPlmCustomDicomConnection::Move(std::unique_ptr<TDicomAttributes>) { return false; }
bool TPlmCustomDicomConnection::Find(std::unique_ptr<TDicomAttributes>) { return false; }
bool TPlmCustomDicomConnection::FindWorklist(std::unique_ptr<TDicomAttributes>) { return false; }
bool TPlmCustomDicomConnection::Get(std::unique_ptr<TDicomAttributes>) { return false; }
bool TPlmCustomDicomConnection::Store(TDicomAttributes&) { return false; }
bool TPlmCustomDicomConnection::ServerRequest(std::unique_ptr<TDicomAttributes>) { return false; }
bool TPlmCustomDicomConnection::RetrieveStudyFiles(const std::string&) { return false; }
bool TPlmCustomDicomConnection::StoreFile(TDicomDataset&, bool) { return false; }
bool TPlmCustomDicomConnection::NCreate(int, const std::string&, std::unique_ptr<TDicomAttributes>) { return false; }
bool TPlmCustomDicomConnection::NSet(int, const std::string&, std::unique_ptr<TDicomAttributes>) { return false; }
bool TPlmCustomDicomConnection::NGet(int, const std::string&, std::unique_ptr<TDicomAttributes>) { return false; }
bool TPlmCustomDicomConnection::NAction(int, const std::string&, std::unique_ptr<TDicomAttributes>) { return false; }
bool TPlmCustomDicomConnection::NDelete(int, const std::string&, std::unique_ptr<TDicomAttributes>) { return false; }
bool TPlmCustomDicomConnection::NEventReport(int, const std::string&, std::unique_ptr<TDicomAttributes>) {
    return false;
}
std::string TPlmCustomDicomConnection::GetLocalIPAddress() { return "127.0.0.1"; }

std::unique_ptr<TDicomAttributes> TPlmCustomDicomConnection::GetFile(const std::string& fileName) {
    auto request = std::make_unique<TDicomAttributes>();
    request->SetString(0x2809, 0x0001, "GFILE");
    request->SetString(0x2809, 0x0017, fileName);
    if (!ServerRequest(std::move(request))) return nullptr;
    TReceivedDatasets* received = ReceivedDatasets();
    if (!received || received->empty()) return nullptr;
    // Taken out before ClearReceived, which would otherwise free it with the rest of the list.
    std::unique_ptr<TDicomAttributes> first = std::move(received->front());
    ClearReceived();
    return first;
}

// Keeps both sides in step: a reference stands once in the list of the connection it points at and
// in no other. Going from one connection to another erases it from the first list and adds it to
// the second; null only takes it out. The early return keeps a repeated assignment from touching
// the list.
void TConnectionRef::Reset(TPlmCustomDicomConnection* connection) {
    if (connection == connection_) return;
    if (connection_) std::erase(connection_->referrers_, this);
    connection_ = connection;
    if (connection_) connection_->referrers_.push_back(this);
}

} // namespace vistrel
