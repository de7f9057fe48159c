#pragma once
// DIMSE command sets: builders of every command the network client sends or answers with,
// and readers of the few elements it needs from a received one. A command set is an
// attribute list of group-0000 elements, values set through the dictionary so that each
// element has its dictionary VR; the association encodes it in implicit VR little endian.
#include <cstdint>
#include <memory>
#include <string>

#include "dicom/dataset/DicomAttributes.h"

namespace vistrel {

// Command Field (0000,0100) values.
inline constexpr int cfCStoreRQ = 0x0001;
inline constexpr int cfCStoreRSP = 0x8001;
inline constexpr int cfCGetRQ = 0x0010;
inline constexpr int cfCGetRSP = 0x8010;
inline constexpr int cfCFindRQ = 0x0020;
inline constexpr int cfCFindRSP = 0x8020;
inline constexpr int cfCMoveRQ = 0x0021;
inline constexpr int cfCMoveRSP = 0x8021;
inline constexpr int cfCEchoRQ = 0x0030;
inline constexpr int cfCEchoRSP = 0x8030;
inline constexpr int cfServerRQ = 0x0065;
inline constexpr int cfServerRSP = 0x7C38;
inline constexpr int cfNEventReportRQ = 0x0100;
inline constexpr int cfNEventReportRSP = 0x8100;
inline constexpr int cfNGetRQ = 0x0110;
inline constexpr int cfNGetRSP = 0x8110;
inline constexpr int cfNSetRQ = 0x0120;
inline constexpr int cfNSetRSP = 0x8120;
inline constexpr int cfNActionRQ = 0x0130;
inline constexpr int cfNActionRSP = 0x8130;
inline constexpr int cfNCreateRQ = 0x0140;
inline constexpr int cfNCreateRSP = 0x8140;
inline constexpr int cfNDeleteRQ = 0x0150;
inline constexpr int cfNDeleteRSP = 0x8150;
inline constexpr int cfCCancelRQ = 0x0FFF;

// Data Set Type (0000,0800) values.
inline constexpr int dstNoDataSet = 0x0101;
inline constexpr int dstDataSet = 0x0102;

// SOP classes are UID-table codes, written as their UID texts. Message IDs, priorities,
// statuses, type IDs and counts are US values: one outside 0..65535 raises. Elements the
// table marks "if given" are written only for a non-empty text or a non-zero value.
using TCommandSet = std::unique_ptr<TDicomAttributes>;

TCommandSet BuildCStoreRequest(int messageID, int sopClass, int priority, const std::string& sopInstanceUID,
                               const std::string& moveOriginatorAE, int moveOriginatorMessageID);
TCommandSet BuildCStoreResponse(int messageIDBeingRespondedTo, int sopClass, const std::string& sopInstanceUID,
                                int status);
TCommandSet BuildCGetRequest(int messageID, int sopClass, int priority, const std::string& moveDestination);
TCommandSet BuildCGetResponse(int messageIDBeingRespondedTo, int sopClass, bool hasDataSet, int status,
                              int remaining, int completed, int failed, int warning);
TCommandSet BuildCFindRequest(int messageID, int sopClass, int priority);
TCommandSet BuildCFindResponse(int messageIDBeingRespondedTo, int sopClass, bool hasDataSet, int status);
TCommandSet BuildCMoveRequest(int messageID, int sopClass, int priority, const std::string& moveDestination);
TCommandSet BuildCMoveResponse(int messageIDBeingRespondedTo, int sopClass, bool hasDataSet, int status,
                               int remaining, int completed, int failed, int warning);
TCommandSet BuildCEchoRequest(int messageID, int sopClass);
TCommandSet BuildCEchoResponse(int messageIDBeingRespondedTo, int sopClass, int status);
TCommandSet BuildServerRequest(int messageID, int sopClass, int priority);
TCommandSet BuildServerResponse(int messageIDBeingRespondedTo, int sopClass, bool hasDataSet, int status);
TCommandSet BuildNEventReportRequest(int messageID, int sopClass, const std::string& sopInstanceUID,
                                     bool hasDataSet, int eventTypeID);
TCommandSet BuildNEventReportResponse(int messageIDBeingRespondedTo, int sopClass, const std::string& sopInstanceUID,
                                      bool hasDataSet, int status, int eventTypeID);
TCommandSet BuildNGetRequest(int messageID, int sopClass, const std::string& sopInstanceUID);
TCommandSet BuildNGetResponse(int messageIDBeingRespondedTo, int sopClass, const std::string& sopInstanceUID,
                              bool hasDataSet, int status);
TCommandSet BuildNSetRequest(int messageID, int sopClass, const std::string& sopInstanceUID);
TCommandSet BuildNSetResponse(int messageIDBeingRespondedTo, int sopClass, const std::string& sopInstanceUID,
                              bool hasDataSet, int status);
TCommandSet BuildNActionRequest(int messageID, int sopClass, const std::string& sopInstanceUID, bool hasDataSet,
                                int actionTypeID);
TCommandSet BuildNActionResponse(int messageIDBeingRespondedTo, int sopClass, const std::string& sopInstanceUID,
                                 bool hasDataSet, int status, int actionTypeID);
TCommandSet BuildNCreateRequest(int messageID, int sopClass, const std::string& sopInstanceUID, bool hasDataSet);
TCommandSet BuildNCreateResponse(int messageIDBeingRespondedTo, int sopClass, const std::string& sopInstanceUID,
                                 bool hasDataSet, int status);
TCommandSet BuildNDeleteRequest(int messageID, int sopClass, const std::string& sopInstanceUID);
TCommandSet BuildNDeleteResponse(int messageIDBeingRespondedTo, int sopClass, const std::string& sopInstanceUID,
                                 int status);
TCommandSet BuildCCancelRequest(int messageIDBeingRespondedTo);

// Readers of a received command set. A number element that holds no number (another
// kind, no value, a text that names none) raises a clear error naming the element.
int GetCommandField(TDicomAttributes& command);                  // 0 when absent
int GetMessageID(TDicomAttributes& command);                     // absent raises
int GetAffectedSOPClassCode(TDicomAttributes& command);          // 0 when empty
int GetRequestedSOPClassCode(TDicomAttributes& command);         // 0 when empty
std::string GetAffectedSOPInstanceUID(TDicomAttributes& command);
std::string GetRequestedSOPInstanceUID(TDicomAttributes& command);
bool HasDataSet(TDicomAttributes& command);                      // absent raises
int GetStatus(TDicomAttributes& command);                        // absent raises
// "C-ECHO-RQ", "N-GET-RSP", "private request", "private response"; another field as four
// hexadecimal digits.
std::string CommandName(int commandField);
int GetMessageIDBeingRespondedTo(TDicomAttributes& command);     // absent raises

} // namespace vistrel
