/*
 * Holds the two sides of a negotiation as plain data and turns them, and a refusal or an abort,
 * into readable text. A TRequest is filled through AddPresentationContext, which looks up codes in
 * the UID table and keeps contexts and roles in step. A TAcknowledge takes the peer's answers,
 * with one role row per SOP class as long as SetRole does the adding. UIDs from the peer go
 * through TUIDRef, which yields a usable row even when the table has none.
 */
#include "dicom/protocol/DCM_Negotiation.h"

#include "dicom/dataset/DCM_Dataset.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

const char* const LineEnd = "\r\n";

// Codes outside the list print as UNKNOWN; this includes 0, the value a response starts with.
std::string RejectResultName(int32_t v) {
    switch (v) {
    case 1: return "REJECTED_PERMANENT";
    case 2: return "REJECTED_TRANSIENT";
    default: return "UNKNOWN";
    }
}

std::string RejectSourceName(int32_t v) {
    switch (v) {
    case 1: return "DICOM_UL_SERVICE_USER";
    case 2: return "DICOM_UL_SERVICE_PROVIDER_ACSE";
    case 3: return "DICOM_UL_SERVICE_PROVIDER_PRESENTATION";
    default: return "UNKNOWN";
    }
}

// The names do not depend on the source; "AETITILE" is how the names have always read.
std::string RejectReasonName(int32_t v) {
    // The number alone picks the name, so the same reason from another source prints the same
    // text.
    switch (v) {
    case 1: return "NO_REASON_GIVEN";
    case 2: return "APPLICATIONCONTEXTNAME_NOT_SUPPORTED";
    case 3: return "CALLING_AETITILE_NOT_RECOGNIZED";
    case 4: return "PROTOCOL_NOT_SUPPORTED";
    case 5: return "TEMPORARY_CONGESTION";
    case 6: return "LOCAL_LIMIT_EXCEEDED";
    case 7: return "CALLED_AETITILE_NOT_RECOGNIZED";
    default: return "UNKNOWN";
    }
}

std::string AbortSourceName(int32_t v) {
    // Here 0 is a real code, so an abort whose fields were never filled prints as coming from the
    // service user. Code 1 has no name.
    switch (v) {
    case 0: return "DICOM_UL_SERVICE_USER";
    case 2: return "DICOM_UL_SERVICE_PROVIDER";
    default: return "UNKNOWN";
    }
}

std::string AbortReasonName(int32_t v) {
    switch (v) {
    case 0: return "REASON_NOT_SPECIFIED";
    case 1: return "UNRECOGNIZED_PDU";
    case 2: return "UNEXPECTED_PDU";
    case 4: return "UNRECOGNIZED_PDU_PARAMETER";
    case 5: return "UNEXPECTED_PDU_PARAMETER";
    case 6: return "INVALID_PDU_PARAMETER_VALUE";
    default: return "UNKNOWN";
    }
}

std::string ContextResultName(int32_t v) {
    switch (v) {
    case 0: return "accepted";
    case 1: return "user rejection";
    case 2: return "no reason";
    case 3: return "unsupported abstract syntax";
    case 4: return "unsupported transfer syntaxes";
    // An unlisted result is shown as its number, so the dump does not lose it.
    default: return IntToStr(v);
    }
}

std::string Line(const std::string& label, const std::string& value) { return label + value + LineEnd; }

std::string RoleTable(const std::vector<TRoleEntry>& roles) {
    std::string text = Format("%32s%4s%4s", {"abstract syntax", "scu", "scp"}) + LineEnd;
    // A row without a SOP class prints a blank name. Roles that were not negotiated show as -1.
    for (const TRoleEntry& role : roles)
        text += Format("%32s%4d%4d", {role.SopClass.Get() ? role.SopClass->UID : std::string(), role.ScuRole,
                                      role.ScpRole}) +
                LineEnd;
    return text;
}

} // namespace

std::string TDicomReject::GetText() const {
    return "[reject, result: " + RejectResultName(Result) + ", source: " + RejectSourceName(Source) +
           ", reason: " + RejectReasonName(Reason) + "]";
}

std::string TDicomAbort::GetText() const {
    return "[abort, source: " + AbortSourceName(Source) + ", reason: " + AbortReasonName(Reason) + "]";
}

// Copies an owned row deeply and shares a table row by pointer. As the copy operations are
// declared, the class has no implicit move: std::move on a TUIDRef, or on a struct holding one,
// copies the row too.
TUIDRef& TUIDRef::operator=(const TUIDRef& other) {
    if (this == &other) return *this;
    if (other.Unknown) {
        Unknown = std::make_unique<TUIDEntry>(*other.Unknown);
        // Must point at this object's own copy. Taking other.Entry would leave a dangling pointer
        // once other is destroyed.
        Entry = Unknown.get();
    } else {
        // Drops a row owned from an earlier value, which Entry no longer refers to.
        Unknown.reset();
        Entry = other.Entry;
    }
    return *this;
}

TUIDRef TUIDRef::MakeUnknown(const std::string& uid) {
    TUIDRef ref;
    // The row is owned by the reference and not entered in the table, so two references to the
    // same unknown UID have different row addresses. Compare them by UID text, as SetRole does.
    ref.Unknown = std::make_unique<TUIDEntry>(0, uid, "unknown uid", "??", 0);
    ref.Entry = ref.Unknown.get();
    return ref;
}

TUIDRef TUIDRef::TransferSyntax(const std::string& uid) {
    if (uid.empty()) return TUIDRef(&UIDTable().FindByID(tsIL));
    // The lookup reports a missing UID by raising. The peer chooses the UID, so that is turned
    // into an unknown row here instead of ending the association.
    try {
        return TUIDRef(&UIDTable().FindTransferSyntaxByUID(uid));
    } catch (const Exception&) {
        return MakeUnknown(uid);
    }
}

// Unlike TransferSyntax, an empty text has no special meaning here and goes to the lookup like any
// other.
TUIDRef TUIDRef::AnyKind(const std::string& uid) {
    try {
        return TUIDRef(&UIDTable().FindByUID(uid));
    } catch (const Exception&) {
        return MakeUnknown(uid);
    }
}

TRequest::TRequest()
    : ImplementationClassUID(DefaultImplementationClassUID()),
      ImplementationVersionName(DefaultImplementationVersionName()) {}

uint8_t TRequest::AddPresentationContext(int32_t abstractCode, const std::vector<int32_t>& transferSyntaxCodes) {
    if (PresentationContexts.size() >= MaxPresentationContexts)
        throw EDicomPduError("A request holds at most " + IntToStr(MaxPresentationContexts) +
                             " presentation contexts: their ids are odd numbers of one byte");
    TRequestedContext context;
    // The first context gets 2 * 0 + 1 = 1 and the 128th gets 2 * 127 + 1 = 255, the largest odd
    // number in a byte. The id comes from the current count, so ids stay unique only while no
    // context is removed: after dropping one of three, the next would be 5 again.
    context.Id = static_cast<uint8_t>(2 * PresentationContexts.size() + 1);
    // All lookups come before the lists are touched, so one that raises leaves the request
    // unchanged.
    context.AbstractSyntax = &UIDTable().FindByID(abstractCode);
    for (int32_t code : transferSyntaxCodes) context.TransferSyntaxes.push_back(&UIDTable().FindByID(code));
    TRoleEntry role;
    role.SopClass = TUIDRef(context.AbstractSyntax);
    // One row per context, without a search for duplicates: a SOP class proposed twice is listed
    // twice.
    Roles.push_back(role);
    PresentationContexts.push_back(std::move(context));
    return PresentationContexts.back().Id;
}

std::string TRequest::GetText() const {
    std::string text = std::string("*** request ***") + LineEnd;
    text += Line("application context UID: ", ApplicationContextUid);
    text += Line("called title: ", CalledTitle);
    text += Line("calling title: ", CallingTitle);
    text += Line("max pdu size: ", IntToStr(MaxPduSize));
    text += Line("max operation invoked: ", IntToStr(MaxOperationsInvoked));
    text += Line("max operation performed: ", IntToStr(MaxOperationsPerformed));
    text += Line("implementation class UID: ", ImplementationClassUID);
    text += Line("implementation version Name: ", ImplementationVersionName);
    text += RoleTable(Roles);
    text += Format("%5s%32s%6s%55s", {"nr", "abstract syntax", "pcid", "description"}) + LineEnd;
    // The nr column counts from 0 and is the position in the list; pcid is the id sent to the
    // peer.
    for (size_t i = 0; i < PresentationContexts.size(); ++i) {
        const TRequestedContext& c = PresentationContexts[i];
        text += Format("%5d%32s%6d%55s", {static_cast<int64_t>(i), c.AbstractSyntax->UID, int(c.Id),
                                          c.AbstractSyntax->Name}) +
                LineEnd;
        for (size_t j = 0; j < c.TransferSyntaxes.size(); ++j)
            text += Format("ts-%2d%32s%55s",
                           {static_cast<int64_t>(j), c.TransferSyntaxes[j]->UID, c.TransferSyntaxes[j]->Name}) +
                    LineEnd;
    }
    return text + "***************";
}

// Returns the first match, or null. The pointer goes into Roles and holds only until that vector
// changes.
const TRoleEntry* TAcknowledge::FindRole(const std::string& sopClassUid) const {
    for (const TRoleEntry& role : Roles)
        if (role.SopClass.Get() && role.SopClass->UID == sopClassUid) return &role;
    return nullptr;
}

void TAcknowledge::SetRole(const TUIDRef& sopClass, int32_t scuRole, int32_t scpRole) {
    // Compares UID text, since unknown rows have no shared address. A reference without a row
    // matches nothing and is appended below.
    for (TRoleEntry& role : Roles)
        if (role.SopClass.Get() && sopClass.Get() && role.SopClass->UID == sopClass->UID) {
            role.ScuRole = scuRole;
            role.ScpRole = scpRole;
            return;
        }
    Roles.push_back(TRoleEntry{sopClass, scuRole, scpRole});
}

int32_t TAcknowledge::ScuRole(const std::string& sopClassUid) const {
    const TRoleEntry* role = FindRole(sopClassUid);
    // A result of -1 can also come from a listed class whose role was not negotiated.
    return role ? role->ScuRole : -1;
}

int32_t TAcknowledge::ScpRole(const std::string& sopClassUid) const {
    const TRoleEntry* role = FindRole(sopClassUid);
    return role ? role->ScpRole : -1;
}

std::string TAcknowledge::GetText() const {
    std::string text = std::string("*** acknowledge ***") + LineEnd;
    text += Line("max pdu size: ", IntToStr(MaxPduSize));
    text += Line("max operation invoked: ", IntToStr(MaxOperationsInvoked));
    text += Line("max operation performed: ", IntToStr(MaxOperationsPerformed));
    text += Line("implementation class UID: ", ImplementationClassUID);
    text += Line("implementation version name: ", ImplementationVersionName);
    text += Line("ApplicationContextUid: ", ApplicationContextUid);
    text += Line("CalledTitle: ", CalledTitle);
    text += Line("CallingTitle: ", CallingTitle);
    text += RoleTable(Roles);
    text += Format("%5s%6s%32s%20s", {"nr", "pcid", "result", "transfer syntax"}) + LineEnd;
    for (size_t i = 0; i < PresentationContexts.size(); ++i) {
        const TAnsweredContext& c = PresentationContexts[i];
        text += Format("%5d%6d%32s", {static_cast<int64_t>(i), int(c.Id), ContextResultName(c.Result)});
        // Printed for accepted contexts alone, because a refused one holds a placeholder syntax
        // that the peer did not choose.
        if (c.Result == 0) text += Format("%20s", {c.TransferSyntax.Get() ? c.TransferSyntax->UID : std::string()});
        text += LineEnd;
    }
    return text + "*******************";
}

} // namespace vistrel
