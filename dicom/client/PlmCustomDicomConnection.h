#pragma once
// TPlmCustomDicomConnection: the abstract DICOM service user that the study table and the
// remote tables hold as AppSrvClient. It keeps the peer's host and port and answers every
// operation with its base result; the socket client overrides them. When it goes, every
// TConnectionRef that refers to it becomes none.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DicomAttributes.h"
#include "platform/runtime/Events.h"

namespace vistrel {

class TConnectionRef;

// The data sets an operation received (identifiers of a C-FIND, objects of a C-GET,
// answers of a private request); the caller may take them out.
using TReceivedDatasets = std::vector<std::unique_ptr<TDicomAttributes>>;

class TPlmCustomDicomConnection : public TObject {
public:
    TPlmCustomDicomConnection() = default;
    TPlmCustomDicomConnection(const TPlmCustomDicomConnection&) = delete;
    TPlmCustomDicomConnection& operator=(const TPlmCustomDicomConnection&) = delete;
    // Every reference to it becomes none first.
    ~TPlmCustomDicomConnection() override;

    const std::string& Host() const { return host_; }
    int Port() const { return port_; }

    // The virtual operations in their slot order. Identifiers and requests passed by
    // pointer are consumed; Store and StoreFile leave theirs to the caller.
    virtual TReceivedDatasets* ReceivedDatasets();  // none
    virtual void SetHost(const std::string& value);
    virtual void SetPort(int value);
    virtual void Disconnect();     // nothing
    virtual void ClearReceived();  // nothing
    virtual bool Echo();
    virtual bool Move(std::unique_ptr<TDicomAttributes> identifier);
    virtual bool Find(std::unique_ptr<TDicomAttributes> identifier);
    virtual bool FindWorklist(std::unique_ptr<TDicomAttributes> identifier);
    virtual bool Get(std::unique_ptr<TDicomAttributes> identifier);
    virtual bool Store(TDicomAttributes& attributes);
    virtual bool ServerRequest(std::unique_ptr<TDicomAttributes> request);
    virtual bool RetrieveStudyFiles(const std::string& studyUID);
    virtual bool StoreFile(TDicomDataset& dataset, bool withFile);
    // ServerRequest of "GFILE" (2809,0001) for fileName (2809,0017): the first answer data
    // set, the caller's; the rest of the received list is freed. Nothing without an answer.
    std::unique_ptr<TDicomAttributes> GetFile(const std::string& fileName);
    // The normalised services on a SOP class (UID-table code) and instance.
    virtual bool NCreate(int sopClass, const std::string& sopInstanceUID, std::unique_ptr<TDicomAttributes> dataset);
    virtual bool NSet(int sopClass, const std::string& sopInstanceUID, std::unique_ptr<TDicomAttributes> dataset);
    virtual bool NGet(int sopClass, const std::string& sopInstanceUID, std::unique_ptr<TDicomAttributes> dataset);
    virtual bool NAction(int sopClass, const std::string& sopInstanceUID, std::unique_ptr<TDicomAttributes> dataset);
    virtual bool NDelete(int sopClass, const std::string& sopInstanceUID, std::unique_ptr<TDicomAttributes> dataset);
    virtual bool NEventReport(int sopClass, const std::string& sopInstanceUID,
                              std::unique_ptr<TDicomAttributes> dataset);
    virtual std::string GetLocalIPAddress();  // "127.0.0.1"

protected:
    std::string host_;
    int port_ = 0;

private:
    friend class TConnectionRef;
    std::vector<TConnectionRef*> referrers_;
};

// A connection held without owning it (AppSrvClient): none once the connection goes.
// Main thread, like the connection it refers to.
class TConnectionRef {
public:
    TConnectionRef() = default;
    TConnectionRef(const TConnectionRef&) = delete;
    TConnectionRef& operator=(const TConnectionRef&) = delete;
    ~TConnectionRef() { Reset(nullptr); }

    TConnectionRef& operator=(TPlmCustomDicomConnection* connection) {
        Reset(connection);
        return *this;
    }
    TPlmCustomDicomConnection* get() const { return connection_; }
    TPlmCustomDicomConnection* operator->() const { return connection_; }
    TPlmCustomDicomConnection& operator*() const { return *connection_; }
    explicit operator bool() const { return connection_ != nullptr; }
    bool operator==(const TPlmCustomDicomConnection* other) const { return connection_ == other; }

private:
    friend class TPlmCustomDicomConnection;
    void Reset(TPlmCustomDicomConnection* connection);

    TPlmCustomDicomConnection* connection_ = nullptr;
};

} // namespace vistrel
