#pragma once
// What an association negotiates and how it ends: the request the program proposes
// (TRequest), what the peer accepted (TAcknowledge), and the outcomes of a refusal or an
// abort (TDicomReject, TDicomAbort). All of them give a text for messages and dumps.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dicom/dictionary/DCM_UID.h"
#include "platform/runtime/Events.h"

namespace vistrel {

VISTREL_EXCEPTION(EDicomPduError, Exception);

class TDicomResponse : public TObject {
public:
    int32_t Source = 0;
    int32_t Result = 0;
    int32_t Reason = 0;
    virtual std::string GetText() const { return std::string(); }
};

// A-ASSOCIATE-RJ.
class TDicomReject : public TDicomResponse {
public:
    std::string GetText() const override;
};

// A-ABORT.
class TDicomAbort : public TDicomResponse {
public:
    std::string GetText() const override;
};

// A UID as read from a peer: the table's row, or for a UID the table does not hold a row
// made on the spot ("??", "unknown uid") that this object owns. The table is never added to.
class TUIDRef {
public:
    TUIDRef() = default;
    explicit TUIDRef(const TUIDEntry* entry) : Entry(entry) {}
    TUIDRef(const TUIDRef& other) { *this = other; }
    TUIDRef& operator=(const TUIDRef& other);
    // A transfer syntax (an empty text gives Implicit VR Little Endian) or any row.
    static TUIDRef TransferSyntax(const std::string& uid);
    static TUIDRef AnyKind(const std::string& uid);

    const TUIDEntry* Get() const { return Entry; }
    const TUIDEntry* operator->() const { return Entry; }
    bool IsUnknown() const { return Unknown != nullptr; }

private:
    static TUIDRef MakeUnknown(const std::string& uid);
    const TUIDEntry* Entry = nullptr;
    std::unique_ptr<TUIDEntry> Unknown;
};

// A SOP class with the roles negotiated for it; -1: not negotiated.
struct TRoleEntry {
    TUIDRef SopClass;
    int32_t ScuRole = -1;
    int32_t ScpRole = -1;
};

struct TRequestedContext {
    uint8_t Id = 0;
    const TUIDEntry* AbstractSyntax = nullptr;
    std::vector<const TUIDEntry*> TransferSyntaxes;
    // Application information of an extended negotiation; empty: none.
    std::string ExtendedNegotiation;
};

struct TAnsweredContext {
    uint8_t Id = 0;
    int32_t Result = 0;
    // Implicit VR Little Endian for a context that was not accepted.
    TUIDRef TransferSyntax;
};

inline constexpr int MaxPresentationContexts = 128;

class TRequest : public TDicomResponse {
public:
    // The implementation identifiers start as the kit's.
    TRequest();

    std::string CalledTitle;
    std::string CallingTitle;
    std::string ApplicationContextUid = "1.2.840.10008.3.1.1.1";
    std::string ImplementationClassUID;
    std::string ImplementationVersionName;
    uint32_t MaxPduSize = 16384;
    int32_t MaxOperationsInvoked = 1;
    int32_t MaxOperationsPerformed = 1;
    std::vector<TRequestedContext> PresentationContexts;
    std::vector<TRoleEntry> Roles;

    // Ids run 1, 3, 5, ...; the abstract syntax joins the role list with both roles -1.
    // Codes are UID-table identifiers; a 129th context raises. Returns the id.
    uint8_t AddPresentationContext(int32_t abstractCode, const std::vector<int32_t>& transferSyntaxCodes);
    std::string GetText() const override;
};

class TAcknowledge : public TDicomResponse {
public:
    std::string CalledTitle;
    std::string CallingTitle;
    std::string ApplicationContextUid;
    std::string ImplementationClassUID;
    std::string ImplementationVersionName;
    uint32_t MaxPduSize = 16384;
    int32_t MaxOperationsInvoked = 1;
    int32_t MaxOperationsPerformed = 1;
    std::vector<TAnsweredContext> PresentationContexts;
    std::vector<TRoleEntry> Roles;

    // Overwrites the roles of a SOP class already listed (same UID), else adds it.
    void SetRole(const TUIDRef& sopClass, int32_t scuRole, int32_t scpRole);
    // -1 for a SOP class not listed.
    int32_t ScuRole(const std::string& sopClassUid) const;
    int32_t ScpRole(const std::string& sopClassUid) const;
    std::string GetText() const override;

private:
    const TRoleEntry* FindRole(const std::string& sopClassUid) const;
};

} // namespace vistrel
