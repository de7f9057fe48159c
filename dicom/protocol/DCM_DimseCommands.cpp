/*
 * Turns call arguments into DIMSE command sets and takes single values back out of received ones.
 * A builder function starts a TCommandBuilder with its Command Field, chains one setter for each
 * element and ends with Done, which sorts the elements and hands the set to the caller. Responses
 * of the same shape share a helper, so those builders only choose the Command Field and fix some
 * arguments. On the receiving side, numbers pass through CommandNumber and UIDs through
 * CommandUID, which check or trim the value before it is used. SOP classes are table codes in the
 * arguments and UID texts in the set, translated through UIDTable in both directions.
 */
#include "dicom/protocol/DCM_DimseCommands.h"

#include "dicom/dictionary/DCM_Dict.h"
#include "dicom/dictionary/DCM_UID.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// Element numbers inside group 0000; the group is passed separately in each call that sets or
// finds an element.
constexpr uint16_t eAffectedSOPClassUID = 0x0002;
constexpr uint16_t eRequestedSOPClassUID = 0x0003;
constexpr uint16_t eCommandField = 0x0100;
constexpr uint16_t eMessageID = 0x0110;
constexpr uint16_t eMessageIDBeingRespondedTo = 0x0120;
constexpr uint16_t eMoveDestination = 0x0600;
constexpr uint16_t ePriority = 0x0700;
constexpr uint16_t eDataSetType = 0x0800;
constexpr uint16_t eStatus = 0x0900;
constexpr uint16_t eAffectedSOPInstanceUID = 0x1000;
constexpr uint16_t eRequestedSOPInstanceUID = 0x1001;
constexpr uint16_t eEventTypeID = 0x1002;
constexpr uint16_t eActionTypeID = 0x1008;
constexpr uint16_t eRemaining = 0x1020;
constexpr uint16_t eCompleted = 0x1021;
constexpr uint16_t eFailed = 0x1022;
constexpr uint16_t eWarning = 0x1023;
constexpr uint16_t eMoveOriginatorAE = 0x1030;
constexpr uint16_t eMoveOriginatorMessageID = 0x1031;

// "(0000,0110) MessageID": how errors name a command element.
std::string ElementName(uint16_t element) {
    return "(0000," + IntToHexBits(element, 4) + ") " + DicomDictionary().FindTag(0x0000, element).Name;
}

// One command set, element by element, in whatever order; the list keeps tag order.
class TCommandBuilder {
public:
    // The Command Field goes through the same range check as other numbers, and setting it here
    // means no builder can leave it out.
    explicit TCommandBuilder(int commandField) : Set(std::make_unique<TDicomAttributes>()) {
        Number(eCommandField, commandField);
    }
    TCommandBuilder& Number(uint16_t element, int value) {
        // Checked before the value is stored, because a US value has 16 bits: 65536 cut to that
        // size would become 0 and look like a valid number.
        if (value < 0 || value > 0xFFFF)
            throw Exception("DIMSE command element " + ElementName(element) + ": " + IntToStr(value) +
                            " is not a US value (0 to 65535)");
        Set->SetInteger(0x0000, element, value);
        return *this;
    }
    // Zero means "not given", so an element that must appear even when it is 0, such as Status,
    // needs Number instead. A negative value is not zero and still raises in Number.
    TCommandBuilder& NumberIfGiven(uint16_t element, int value) { return value ? Number(element, value) : *this; }
    TCommandBuilder& Text(uint16_t element, const std::string& text) {
        Set->SetString(0x0000, element, text);
        return *this;
    }
    TCommandBuilder& TextIfGiven(uint16_t element, const std::string& text) {
        return text.empty() ? *this : Text(element, text);
    }
    // A UID-table code as its UID text; an unknown code raises the table's "UID not found".
    TCommandBuilder& SOPClass(uint16_t element, int code) { return Text(element, UIDTable().GetUIDText(code)); }
    // Code 0 skips the table lookup. SOPClassCode returns the same 0 for an empty UID, so a class
    // read from a request without one can be passed straight to a response builder.
    TCommandBuilder& SOPClassIfGiven(uint16_t element, int code) { return code ? SOPClass(element, code) : *this; }
    TCommandBuilder& DataSetType(bool hasDataSet) {
        return Number(eDataSetType, hasDataSet ? dstDataSet : dstNoDataSet);
    }
    // Sorting is needed because the chains don't follow tag order: BuildCFindRequest sets
    // (0000,0800) before (0000,0700), and a command set has to be in ascending order. The set is
    // moved out, so the builder holds a null pointer afterwards and must not be used again.
    TCommandSet Done() {
        Set->Sort();
        return std::move(Set);
    }

private:
    TCommandSet Set;
};

// The three response shapes that share a table row.
TCommandSet SubOperationResponse(int commandField, int respondedTo, int sopClass, bool hasDataSet, int status,
                                 int remaining, int completed, int failed, int warning) {
    // Zero counts are left out while a zero status is written, since 0 is the success status. With
    // status 0, completed 5 and the other counts 0, the set holds (0000,0900) = 0 and (0000,1021)
    // = 5 but no element for remaining, failed or warning.
    return TCommandBuilder(commandField)
        .SOPClassIfGiven(eAffectedSOPClassUID, sopClass)
        .Number(eMessageIDBeingRespondedTo, respondedTo)
        .DataSetType(hasDataSet)
        .Number(eStatus, status)
        .NumberIfGiven(eRemaining, remaining)
        .NumberIfGiven(eCompleted, completed)
        .NumberIfGiven(eFailed, failed)
        .NumberIfGiven(eWarning, warning)
        .Done();
}

// For responses that name an instance but carry no type ID. The N-EVENT-REPORT and N-ACTION
// responses have one more element and build their own chain. The class and instance are optional
// here; the status is not.
TCommandSet InstanceResponse(int commandField, int respondedTo, int sopClass, const std::string& sopInstanceUID,
                             bool hasDataSet, int status) {
    return TCommandBuilder(commandField)
        .SOPClassIfGiven(eAffectedSOPClassUID, sopClass)
        .Number(eMessageIDBeingRespondedTo, respondedTo)
        .DataSetType(hasDataSet)
        .TextIfGiven(eAffectedSOPInstanceUID, sopInstanceUID)
        .Number(eStatus, status)
        .Done();
}

// For operations on an instance that already exists at the peer, which DIMSE names with the
// Requested elements (0003 and 1001) rather than the Affected ones (0002 and 1000). The class must
// be a known code, because SOPClass raises for an unknown one.
TCommandSet RequestedInstanceRequest(int commandField, int messageID, int sopClass,
                                     const std::string& sopInstanceUID, bool hasDataSet) {
    return TCommandBuilder(commandField)
        .SOPClass(eRequestedSOPClassUID, sopClass)
        .Number(eMessageID, messageID)
        .DataSetType(hasDataSet)
        .Text(eRequestedSOPInstanceUID, sopInstanceUID)
        .Done();
}

// Value 0 of a number element; raises when it holds none.
int CommandNumber(const TDicomAttribute& a) {
    // The count is tested first because value 0 exists only in an element that has values. Of the
    // value kinds, just the two integer ones pass; another kind raises instead of being converted.
    if (a.GetCount() == 0 || (a.ValueKind != vkInteger && a.ValueKind != vkSmallInt))
        throw Exception("DIMSE command element " + ElementName(a.Element) + " holds no number");
    return a.GetAsInteger(0);
}

// The UID text of an element without its padding; "" when absent.
std::string CommandUID(TDicomAttributes& command, uint16_t element) {
    // UIDs are padded to an even length in DICOM. "1.2.840.10008.1.1" has 17 characters and
    // arrives as 18 bytes with a trailing NUL, which would not equal the table's text. Trailing
    // spaces are removed as well, and a value of padding alone becomes "".
    std::string text = command.GetString(0x0000, element);
    while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
    return text;
}

int SOPClassCode(TDicomAttributes& command, uint16_t element) {
    const std::string uid = CommandUID(command, element);
    // An empty UID gives 0 without asking the table, so an absent class is a normal result here
    // and not a lookup failure.
    return uid.empty() ? 0 : UIDTable().FindByUID(uid).ID;
}

} // namespace

// The two move originator elements belong to a store that is part of a C-MOVE. For a plain store,
// pass "" and 0 and both are left out. The data set flag is fixed, since the instance itself
// always follows the command.
TCommandSet BuildCStoreRequest(int messageID, int sopClass, int priority, const std::string& sopInstanceUID,
                               const std::string& moveOriginatorAE, int moveOriginatorMessageID) {
    return TCommandBuilder(cfCStoreRQ)
        .SOPClass(eAffectedSOPClassUID, sopClass)
        .Number(eMessageID, messageID)
        .Number(ePriority, priority)
        .DataSetType(true)
        .Text(eAffectedSOPInstanceUID, sopInstanceUID)
        .TextIfGiven(eMoveOriginatorAE, moveOriginatorAE)
        .NumberIfGiven(eMoveOriginatorMessageID, moveOriginatorMessageID)
        .Done();
}

// The data set flag is fixed to false: a C-STORE response is a command alone.
TCommandSet BuildCStoreResponse(int messageIDBeingRespondedTo, int sopClass, const std::string& sopInstanceUID,
                                int status) {
    return InstanceResponse(cfCStoreRSP, messageIDBeingRespondedTo, sopClass, sopInstanceUID, false, status);
}

// Sets the same elements as BuildCMoveRequest under another Command Field. The destination goes
// through Text, not TextIfGiven, so it is set even when empty.
TCommandSet BuildCGetRequest(int messageID, int sopClass, int priority, const std::string& moveDestination) {
    // Move Destination as for C-MOVE; the standard's C-GET-RQ has none.
    return TCommandBuilder(cfCGetRQ)
        .SOPClass(eAffectedSOPClassUID, sopClass)
        .Number(eMessageID, messageID)
        .Number(ePriority, priority)
        .DataSetType(true)
        .Text(eMoveDestination, moveDestination)
        .Done();
}

TCommandSet BuildCGetResponse(int messageIDBeingRespondedTo, int sopClass, bool hasDataSet, int status,
                              int remaining, int completed, int failed, int warning) {
    return SubOperationResponse(cfCGetRSP, messageIDBeingRespondedTo, sopClass, hasDataSet, status, remaining,
                                completed, failed, warning);
}

// The query level and the matching keys are not arguments because they travel in the data set that
// follows, which is why the flag is fixed to true.
TCommandSet BuildCFindRequest(int messageID, int sopClass, int priority) {
    return TCommandBuilder(cfCFindRQ)
        .SOPClass(eAffectedSOPClassUID, sopClass)
        .Number(eMessageID, messageID)
        .DataSetType(true)
        .Number(ePriority, priority)
        .Done();
}

// hasDataSet and status are written independently, so the caller keeps them in step: in C-FIND a
// pending response carries a match, and the final response carries none.
TCommandSet BuildCFindResponse(int messageIDBeingRespondedTo, int sopClass, bool hasDataSet, int status) {
    return TCommandBuilder(cfCFindRSP)
        .SOPClassIfGiven(eAffectedSOPClassUID, sopClass)
        .Number(eMessageIDBeingRespondedTo, messageIDBeingRespondedTo)
        .DataSetType(hasDataSet)
        .Number(eStatus, status)
        .Done();
}

TCommandSet BuildCMoveRequest(int messageID, int sopClass, int priority, const std::string& moveDestination) {
    return TCommandBuilder(cfCMoveRQ)
        .SOPClass(eAffectedSOPClassUID, sopClass)
        .Number(eMessageID, messageID)
        .Number(ePriority, priority)
        .DataSetType(true)
        .Text(eMoveDestination, moveDestination)
        .Done();
}

TCommandSet BuildCMoveResponse(int messageIDBeingRespondedTo, int sopClass, bool hasDataSet, int status,
                               int remaining, int completed, int failed, int warning) {
    return SubOperationResponse(cfCMoveRSP, messageIDBeingRespondedTo, sopClass, hasDataSet, status, remaining,
                                completed, failed, warning);
}

// C-ECHO only tests the connection, so it has neither a priority nor a data set.
TCommandSet BuildCEchoRequest(int messageID, int sopClass) {
    return TCommandBuilder(cfCEchoRQ)
        .SOPClass(eAffectedSOPClassUID, sopClass)
        .Number(eMessageID, messageID)
        .DataSetType(false)
        .Done();
}

TCommandSet BuildCEchoResponse(int messageIDBeingRespondedTo, int sopClass, int status) {
    return TCommandBuilder(cfCEchoRSP)
        .SOPClassIfGiven(eAffectedSOPClassUID, sopClass)
        .Number(eMessageIDBeingRespondedTo, messageIDBeingRespondedTo)
        .DataSetType(false)
        .Number(eStatus, status)
        .Done();
}

// Has the same elements as a C-FIND request; the private Command Field alone tells them apart.
TCommandSet BuildServerRequest(int messageID, int sopClass, int priority) {
    return TCommandBuilder(cfServerRQ)
        .SOPClass(eAffectedSOPClassUID, sopClass)
        .Number(eMessageID, messageID)
        .DataSetType(true)
        .Number(ePriority, priority)
        .Done();
}

TCommandSet BuildServerResponse(int messageIDBeingRespondedTo, int sopClass, bool hasDataSet, int status) {
    return TCommandBuilder(cfServerRSP)
        .SOPClassIfGiven(eAffectedSOPClassUID, sopClass)
        .Number(eMessageIDBeingRespondedTo, messageIDBeingRespondedTo)
        .DataSetType(hasDataSet)
        .Number(eStatus, status)
        .Done();
}

// The event type goes through Number, so 0 is written here, whereas BuildNEventReportResponse
// leaves a 0 out.
TCommandSet BuildNEventReportRequest(int messageID, int sopClass, const std::string& sopInstanceUID,
                                     bool hasDataSet, int eventTypeID) {
    return TCommandBuilder(cfNEventReportRQ)
        .SOPClass(eAffectedSOPClassUID, sopClass)
        .Number(eMessageID, messageID)
        .DataSetType(hasDataSet)
        .Text(eAffectedSOPInstanceUID, sopInstanceUID)
        .Number(eEventTypeID, eventTypeID)
        .Done();
}

TCommandSet BuildNEventReportResponse(int messageIDBeingRespondedTo, int sopClass, const std::string& sopInstanceUID,
                                      bool hasDataSet, int status, int eventTypeID) {
    return TCommandBuilder(cfNEventReportRSP)
        .SOPClassIfGiven(eAffectedSOPClassUID, sopClass)
        .Number(eMessageIDBeingRespondedTo, messageIDBeingRespondedTo)
        .DataSetType(hasDataSet)
        .TextIfGiven(eAffectedSOPInstanceUID, sopInstanceUID)
        .NumberIfGiven(eEventTypeID, eventTypeID)
        .Number(eStatus, status)
        .Done();
}

TCommandSet BuildNGetRequest(int messageID, int sopClass, const std::string& sopInstanceUID) {
    return RequestedInstanceRequest(cfNGetRQ, messageID, sopClass, sopInstanceUID, false);
}

TCommandSet BuildNGetResponse(int messageIDBeingRespondedTo, int sopClass, const std::string& sopInstanceUID,
                              bool hasDataSet, int status) {
    return InstanceResponse(cfNGetRSP, messageIDBeingRespondedTo, sopClass, sopInstanceUID, hasDataSet, status);
}

// The flag is fixed to true because the new attribute values travel in the data set;
// BuildNGetRequest and BuildNDeleteRequest fix it to false.
TCommandSet BuildNSetRequest(int messageID, int sopClass, const std::string& sopInstanceUID) {
    return RequestedInstanceRequest(cfNSetRQ, messageID, sopClass, sopInstanceUID, true);
}

TCommandSet BuildNSetResponse(int messageIDBeingRespondedTo, int sopClass, const std::string& sopInstanceUID,
                              bool hasDataSet, int status) {
    return InstanceResponse(cfNSetRSP, messageIDBeingRespondedTo, sopClass, sopInstanceUID, hasDataSet, status);
}

// The elements of RequestedInstanceRequest plus the action type, which is written even when 0.
// Whether a data set follows depends on the action, so the caller decides.
TCommandSet BuildNActionRequest(int messageID, int sopClass, const std::string& sopInstanceUID, bool hasDataSet,
                                int actionTypeID) {
    return TCommandBuilder(cfNActionRQ)
        .SOPClass(eRequestedSOPClassUID, sopClass)
        .Number(eMessageID, messageID)
        .DataSetType(hasDataSet)
        .Text(eRequestedSOPInstanceUID, sopInstanceUID)
        .Number(eActionTypeID, actionTypeID)
        .Done();
}

// The response names the instance with the Affected elements although the request used the
// Requested ones, so the two sides need different readers.
TCommandSet BuildNActionResponse(int messageIDBeingRespondedTo, int sopClass, const std::string& sopInstanceUID,
                                 bool hasDataSet, int status, int actionTypeID) {
    return TCommandBuilder(cfNActionRSP)
        .SOPClassIfGiven(eAffectedSOPClassUID, sopClass)
        .Number(eMessageIDBeingRespondedTo, messageIDBeingRespondedTo)
        .DataSetType(hasDataSet)
        .TextIfGiven(eAffectedSOPInstanceUID, sopInstanceUID)
        .NumberIfGiven(eActionTypeID, actionTypeID)
        .Number(eStatus, status)
        .Done();
}

// The instance UID may be left empty: in N-CREATE the peer can then assign one and return it in
// the response, where GetAffectedSOPInstanceUID reads it.
TCommandSet BuildNCreateRequest(int messageID, int sopClass, const std::string& sopInstanceUID, bool hasDataSet) {
    return TCommandBuilder(cfNCreateRQ)
        .SOPClass(eAffectedSOPClassUID, sopClass)
        .Number(eMessageID, messageID)
        .DataSetType(hasDataSet)
        .TextIfGiven(eAffectedSOPInstanceUID, sopInstanceUID)
        .Done();
}

TCommandSet BuildNCreateResponse(int messageIDBeingRespondedTo, int sopClass, const std::string& sopInstanceUID,
                                 bool hasDataSet, int status) {
    return InstanceResponse(cfNCreateRSP, messageIDBeingRespondedTo, sopClass, sopInstanceUID, hasDataSet, status);
}

TCommandSet BuildNDeleteRequest(int messageID, int sopClass, const std::string& sopInstanceUID) {
    return RequestedInstanceRequest(cfNDeleteRQ, messageID, sopClass, sopInstanceUID, false);
}

TCommandSet BuildNDeleteResponse(int messageIDBeingRespondedTo, int sopClass, const std::string& sopInstanceUID,
                                 int status) {
    return InstanceResponse(cfNDeleteRSP, messageIDBeingRespondedTo, sopClass, sopInstanceUID, false, status);
}

// Identifies the request to stop by that request's message ID and has no message ID of its own, so
// GetMessageID raises on this set.
TCommandSet BuildCCancelRequest(int messageIDBeingRespondedTo) {
    return TCommandBuilder(cfCCancelRQ).Number(eMessageIDBeingRespondedTo, messageIDBeingRespondedTo).Done();
}

// Absence gives 0 rather than an exception. No cf constant is 0, so the result cannot be mistaken
// for a known command.
int GetCommandField(TDicomAttributes& command) {
    const TDicomAttribute* a = command.Find(0x0000, eCommandField);
    return a ? CommandNumber(*a) : 0;
}

// Absence raises because a response has to repeat this number, and no default could match it to
// the request.
int GetMessageID(TDicomAttributes& command) {
    const TDicomAttribute* a = command.Find(0x0000, eMessageID);
    if (!a) throw Exception("dicomset does not contain MessageID tag");
    return CommandNumber(*a);
}

int GetAffectedSOPClassCode(TDicomAttributes& command) { return SOPClassCode(command, eAffectedSOPClassUID); }

// Fits the N-GET, N-SET, N-ACTION and N-DELETE requests. On a command that carries the Affected
// class instead, it returns 0 and does not raise.
int GetRequestedSOPClassCode(TDicomAttributes& command) { return SOPClassCode(command, eRequestedSOPClassUID); }

std::string GetAffectedSOPInstanceUID(TDicomAttributes& command) {
    return CommandUID(command, eAffectedSOPInstanceUID);
}

std::string GetRequestedSOPInstanceUID(TDicomAttributes& command) {
    return CommandUID(command, eRequestedSOPInstanceUID);
}

bool HasDataSet(TDicomAttributes& command) {
    const TDicomAttribute* a = command.Find(0x0000, eDataSetType);
    if (!a) throw Exception("no DataSetType tag in dicomobject");
    // Only 0x0101 means that no data set follows. Other values count as a data set, so a peer that
    // sends 0x0000 or 0x0001 is understood as well as one that sends this client's 0x0102.
    return CommandNumber(*a) != dstNoDataSet;
}

std::string CommandName(int commandField) {
    static const struct {
        int Field;
        const char* Name;
    } names[] = {{cfCStoreRQ, "C-STORE"},      {cfCGetRQ, "C-GET"},   {cfCFindRQ, "C-FIND"},
                 {cfCMoveRQ, "C-MOVE"},        {cfCEchoRQ, "C-ECHO"}, {cfNEventReportRQ, "N-EVENT-REPORT"},
                 {cfNGetRQ, "N-GET"},          {cfNSetRQ, "N-SET"},   {cfNActionRQ, "N-ACTION"},
                 {cfNCreateRQ, "N-CREATE"},    {cfNDeleteRQ, "N-DELETE"}, {cfCCancelRQ, "C-CANCEL"}};
    // The private pair is tested apart because its response is not the request with the top bit
    // set: 0x0065 | 0x8000 is 0x8065, not 0x7C38.
    if (commandField == cfServerRQ) return "private request";
    if (commandField == cfServerRSP) return "private response";
    for (const auto& n : names) {
        if (commandField == n.Field) return std::string(n.Name) + "-RQ";
        // The table lists requests only, and a response is found by its top bit: 0x8030 equals
        // 0x0030 | 0x8000 and gives "C-ECHO-RSP". C-CANCEL has no response, so 0x8FFF falls
        // through to the hexadecimal text.
        if (commandField == (n.Field | 0x8000) && n.Field != cfCCancelRQ) return std::string(n.Name) + "-RSP";
    }
    return IntToHex(commandField, 4);
}

int GetStatus(TDicomAttributes& command) {
    const TDicomAttribute* a = command.Find(0x0000, eStatus);
    // 0 is the success status, so it cannot stand for a missing element.
    if (!a) throw Exception("no Status (0000,0900) in the command");
    return CommandNumber(*a);
}

int GetMessageIDBeingRespondedTo(TDicomAttributes& command) {
    const TDicomAttribute* a = command.Find(0x0000, eMessageIDBeingRespondedTo);
    if (!a) throw Exception("no Message ID Being Responded To (0000,0120) in the command");
    return CommandNumber(*a);
}

} // namespace vistrel
