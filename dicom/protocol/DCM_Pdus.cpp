/*
 * Builds, writes and reads the whole messages of a DICOM association: request, acknowledgement,
 * rejection, data, release and abort. For the incoming ones the caller has already taken the type
 * byte; readers start at the reserved byte and check the length before they use the body. A
 * request is copied from a TRequest into items and then written, and an acknowledgement is read
 * into items and then turned into a TAcknowledge. Data messages share one TPDUStream: Write cuts
 * it into fragments, while Read and ReadPending collect fragments into it until the last one of a
 * part.
 */
#include "dicom/protocol/DCM_Pdus.h"

#include <algorithm>
#include <cstring>

#include "dicom/protocol/ReceiveLimits.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// Buffer sizes are rounded up to multiples of this.
constexpr int64_t CapacityStep = 8192;
// A PDV's bytes are stored as they arrive, in pieces of at most this size.
constexpr int64_t AppendPiece = int64_t(1) << 20;
// The fixed part of an A-ASSOCIATE-AC after its length: version, reserved, two titles
// and 32 reserved bytes.
constexpr int64_t AcknowledgeHeader = 68;
// Width of a title field on the wire; WriteTitle fills it and the acknowledgement reader takes
// exactly this much.
constexpr int AETitleSize = 16;

// What the standard fixes for the short PDUs.
void CheckFixedPduLength(uint32_t length, const char* pduName) {
    // Raised before the body is read, because the readers take exactly 4 bytes after this.
    if (length != 4)
        throw EDicomPduError(std::string(pduName) + ": a PDU length of " + IntToStr(length) +
                             " bytes, where the PDU holds 4");
}

// Characters below 33 go from both ends.
std::string TrimTitle(const std::string& title) {
    // The cast to unsigned matters where char is signed: bytes above 127 would be negative there
    // and would be cut off as blanks. Spaces inside the title stay, and a title of blanks becomes
    // empty.
    size_t b = 0, e = title.size();
    while (b < e && static_cast<unsigned char>(title[b]) < 33) ++b;
    while (e > b && static_cast<unsigned char>(title[e - 1]) < 33) --e;
    return title.substr(b, e - b);
}

void CheckTitle(const std::string& title, const char* which) {
    // The size is checked first because WriteTitle depends on it. An empty title passes and is
    // sent as 16 spaces.
    if (title.size() > AETitleSize)
        throw EDicomPduError(std::string("The ") + which + " AE title has " + IntToStr(title.size()) +
                             " bytes; at most 16 fit");
    for (char c : title) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127 || c == '\\')
            throw EDicomPduError(std::string("The ") + which +
                                 " AE title holds a control character or a backslash");
    }
}

void WriteTitle(TDicomIOStream& io, const std::string& title) {
    io.WriteString(title);
    // Needs a title that passed CheckTitle: the subtraction is unsigned, so more than 16 bytes
    // would wrap to a huge count.
    const std::string padding(AETitleSize - title.size(), ' ');
    io.WriteString(padding);
}

} // namespace

// The length to use for outgoing data PDUs. A peer maximum of 0 sets no limit, and 16384 is used
// then. The 6 bytes are the PDV's 4-byte length, its context id and its control header, so 7 is
// the first value that moves any data.
uint32_t SentPduLength(uint32_t peerMaximum) {
    if (peerMaximum == 0) return 16384;
    if (peerMaximum <= 6)
        throw EDicomPduError("The peer's maximum PDU length of " + IntToStr(peerMaximum) +
                             " bytes leaves no room for a data byte (at least 7 are needed)");
    return std::min(peerMaximum, LargestSentPdu);
}

int64_t TPDUStream::RealCapacity(int64_t newCapacity) const {
    // Freeing the buffer and trimming it to the exact size are granted as asked, without rounding,
    // and do not count as reallocations.
    if (newCapacity == 0 || newCapacity == Size()) return newCapacity;
    // Geometric growth keeps a message of many fragments linear.
    const int64_t wanted = std::max(newCapacity, 2 * Capacity());
    // With a capacity of 8192 and 9000 bytes asked, wanted is 16384 and stays so; from an empty
    // stream 10000 is rounded up to 16384. The result is remembered for the text in RaiseNoMemory.
    Requested = (wanted + CapacityStep - 1) / CapacityStep * CapacityStep;
    ++Reallocs;
    return Requested;
}

void TPDUStream::RaiseNoMemory() const {
    throw EOutOfMemory(Format("TPDUStream--New Size=%d,Old Size=%d.", {Requested, Size()}));
}

int64_t TPDUStream::Write(const void* buffer, int64_t count) {
    try {
        return TMemoryStream::Write(buffer, count);
    } catch (const EOutOfMemory&) {
        // Raises again with the requested and the current size in the message. RaiseNoMemory does
        // not return, so no value is missing here.
        RaiseNoMemory();
    }
}

void TPDUStream::SetSize(int64_t newSize) {
    // A capacity of 0 frees the buffer: a stream that held a large part does not keep it.
    if (newSize == 0) {
        Clear();
        return;
    }
    try {
        TMemoryStream::SetSize(newSize);
    } catch (const EOutOfMemory&) {
        RaiseNoMemory();
    }
}

// Removes bytes already used from the start and moves the position with the data. Dropping 40 of
// 100 bytes takes a position of 50 to 10, and one of 30 to 0.
void TPDUStream::DropFront(int64_t count) {
    if (count <= 0) return;
    const int64_t size = Size();
    // Taken before the size changes, since the resize may move the position.
    const int64_t position = GetPosition();
    if (count >= size) {
        SetSize(0);
        SetPosition(0);
        return;
    }
    // The ranges can overlap, hence memmove. It has to come before the shrink, which gives up the
    // tail it copies from.
    std::memmove(Memory(), Memory() + count, static_cast<size_t>(size - count));
    SetSize(size - count);
    SetPosition(std::max<int64_t>(0, position - count));
}

TAssociateDataPdu::TAssociateDataPdu(uint32_t peerMaximum, uint8_t contextId, uint8_t controlHeader)
    : MaxLength(SentPduLength(peerMaximum)), PresentationContextId(contextId), MessageControlHeader(controlHeader) {}

void TAssociateDataPdu::Write(TDicomIOStream& io) const {
    const uint32_t pduLength = SentPduLength(MaxLength);
    // The length offered by the peer includes the 6 bytes of PDV header, so data gets the rest:
    // 16378 bytes for 16384.
    const int64_t fragment = pduLength - 6;
    const uint8_t* bytes = Stream.Memory();
    const int64_t total = Stream.Size();
    int64_t offset = 0;
    // Sends one PDU with a single PDV. The outer length covers the PDV with its length field, the
    // inner one just context id, control header and data: 100 data bytes give 106 and 102.
    const auto writePdu = [&](int64_t count, uint8_t control) {
        io.WriteByte(ptData);
        io.WriteByte(0);
        io.WriteInt(static_cast<uint32_t>(count + 6));
        io.WriteInt(static_cast<uint32_t>(count + 2));
        io.WriteByte(PresentationContextId);
        io.WriteByte(control);
        io.Write(bytes + offset, count);
        offset += count;
        // Flushed per PDU, so each one leaves the buffer when it is complete.
        io.Flush();
    };
    while (total - offset > fragment) writePdu(fragment, MessageControlHeader & ~2);
    // Bit 1 marks the last fragment and bit 0, command or data, is left as given. The strict
    // comparison above leaves 1 to fragment bytes here, so an exact multiple does not end in an
    // empty PDV. 40000 bytes go as 16378, 16378 and 7244; an empty stream still sends one PDV.
    writePdu(total - offset, MessageControlHeader | 2);
}

void TAssociateDataPdu::Read(TDicomIOStream& io, int pduType) {
    if (pduType != ptData) throw EDicomPduError("first byte of PDATA-PDU not 0x04 but " + IntToStr(pduType));
    // The unread PDVs are still in the stream, so what follows is not a PDU header. The caller
    // must use ReadPending until nothing is left.
    if (PduLeft > 0) throw EDicomPduError("P-DATA-TF: a new PDU is read while PDVs of the last one wait");
    io.ReadByte();
    const uint32_t length = io.ReadInt();
    // When receiving, MaxLength is the length this side offered; 0 switches the check off.
    if (MaxLength != 0 && length > MaxLength)
        throw EDicomPduError("P-DATA-TF: a PDU length of " + IntToStr(length) + " bytes is more than the " +
                             IntToStr(MaxLength) + " bytes offered");
    if (length < 6)
        throw EDicomPduError("P-DATA-TF: a PDU length of " + IntToStr(length) + " bytes cannot hold a PDV");
    PduLeft = length;
    ReadPdvs(io);
}

// Goes on with a PDU that held more PDVs after the end of a part. It does nothing when the PDU is
// used up, and may again stop at the end of a part.
void TAssociateDataPdu::ReadPending(TDicomIOStream& io) {
    if (PduLeft > 0) ReadPdvs(io);
}

void TAssociateDataPdu::Append(TDicomIOStream& io, int64_t count) {
    while (count > 0) {
        const int64_t piece = std::min(count, AppendPiece);
        const int64_t size = Stream.Size();
        try {
            // Grown piece by piece, so the stream is not sized for the full announced length
            // before the bytes arrive. A failure becomes a protocol error that carries the sizes.
            Stream.SetSize(size + piece);
        } catch (const Exception& e) {
            throw EDicomPduError(Format("write to PDU Stream error(%d,%d,%d):%s",
                                        {size, piece, Stream.ReallocCount(), e.Message}));
        }
        // Memory() is asked again after the resize, because growing may have moved the buffer.
        io.Read(Stream.Memory() + size, piece);
        count -= piece;
    }
    Stream.SetPosition(Stream.Size());
}

// Reads PDVs until the PDU is used up or a part is complete. Afterwards IsLast tells which: if
// false, the part continues in the next PDU; if true, Stream holds the whole part and PduLeft may
// still be above 0.
void TAssociateDataPdu::ReadPdvs(TDicomIOStream& io) {
    while (PduLeft > 0) {
        // A PDV needs 4 bytes of length, a context id and a control header.
        if (PduLeft < 6)
            throw EDicomPduError("P-DATA-TF: " + IntToStr(PduLeft) + " bytes left of the PDU cannot hold a PDV");
        const uint32_t pdvLength = io.ReadInt();
        if (pdvLength < 2)
            throw EDicomPduError("P-DATA-TF: a PDV length of " + IntToStr(pdvLength) + " bytes is less than 2");
        // PduLeft still includes the 4 length bytes just read, hence the - 4. With 106 bytes left,
        // 102 is the largest length that passes.
        if (pdvLength > PduLeft - 4)
            throw EDicomPduError("P-DATA-TF: a PDV length of " + IntToStr(pdvLength) + " bytes overruns the " +
                                 IntToStr(PduLeft - 4) + " bytes left of the PDU");
        const uint8_t contextId = io.ReadByte();
        const uint8_t control = io.ReadByte();
        // Takes off the length field and the two header bytes; the data bytes follow once they are
        // stored.
        PduLeft -= 6;
        const bool command = (control & 1) != 0;
        // Called before the data is read, so a handler that raises keeps this PDV out of the
        // stream.
        if (OnPdvContext) OnPdvContext(contextId);
        // The fragments of one part must follow each other with the same kind and context,
        // otherwise bytes of two messages would mix in one stream.
        if (InPart && (command != IsCommand || contextId != PresentationContextId))
            throw EDicomPduError(Format("P-DATA-TF: a %s PDV of context %d arrives before the last fragment of "
                                        "the %s part of context %d",
                                        {command ? "command" : "data", int(contextId),
                                         IsCommand ? "command" : "data", int(PresentationContextId)}));
        if (!InPart) {
            // The previous part stays available until the first PDV of the next one, so the caller
            // must have used it before reading on.
            Stream.SetSize(0);
            Stream.SetPosition(0);
        }
        const int64_t count = int64_t(pdvLength) - 2;
        const int64_t cap = command ? ReceiveLimits().CommandSet : ReceiveLimits().PDataDataset;
        // Applies to the whole part and not to one fragment, and is tested before the stream
        // grows.
        if (Stream.Size() + count > cap)
            throw EDicomPduError(std::string("P-DATA-TF: the ") + (command ? "command set" : "data set") +
                                 " grows past its cap of " + IntToStr(cap) + " bytes");
        Append(io, count);
        PduLeft -= count;
        PresentationContextId = contextId;
        MessageControlHeader = control;
        IsCommand = command;
        IsLast = (control & 2) != 0;
        InPart = !IsLast;
        // Stops even if more PDVs wait, since the next one would clear the part just finished.
        if (IsLast) return;
    }
}

TAssociateRequestPdu::TAssociateRequestPdu(const TRequest& request)
    : CalledTitle(request.CalledTitle), CallingTitle(request.CallingTitle) {
    CheckTitle(CalledTitle, "called");
    CheckTitle(CallingTitle, "calling");
    if (request.PresentationContexts.size() > MaxPresentationContexts)
        throw EDicomPduError("A request holds at most " + IntToStr(MaxPresentationContexts) +
                             " presentation contexts");
    ApplicationContext.Uid = request.ApplicationContextUid;
    for (const TRequestedContext& c : request.PresentationContexts) {
        TPresentationContextItem item;
        item.Id = c.Id;
        item.AbstractSyntax.Uid = c.AbstractSyntax->UID;
        // Entry stays empty, as it is filled by reading and Write needs just the text.
        for (const TUIDEntry* ts : c.TransferSyntaxes) item.TransferSyntaxes.push_back(TTransferSyntaxItem{ts->UID, {}});
        PresentationContexts.push_back(std::move(item));
    }
    auto maximum = std::make_unique<TMaximumLengthSubItem>();
    maximum->MaximumLength = request.MaxPduSize;
    UserInfo.SubItems.push_back(std::move(maximum));
    auto classUid = std::make_unique<TImplementationClassUIDSubItem>();
    classUid->Uid = request.ImplementationClassUID;
    UserInfo.SubItems.push_back(std::move(classUid));
    auto version = std::make_unique<TImplementationVersionNameSubItem>();
    version->Name = request.ImplementationVersionName;
    UserInfo.SubItems.push_back(std::move(version));
    for (const TRoleEntry& role : request.Roles) {
        // Both roles have to be set. AddPresentationContext starts them at -1, so by default no
        // role sub-item is sent, and -1 never reaches the casts below, where it would become 255.
        if (role.ScuRole == -1 || role.ScpRole == -1 || !role.SopClass.Get()) continue;
        auto sub = std::make_unique<TScuScpRoleSubItem>();
        sub->Uid = role.SopClass->UID;
        sub->ScuRole = static_cast<uint8_t>(role.ScuRole);
        sub->ScpRole = static_cast<uint8_t>(role.ScpRole);
        UserInfo.SubItems.push_back(std::move(sub));
    }
    for (const TRequestedContext& c : request.PresentationContexts) {
        // One sub-item per context with application information, even when two contexts share an
        // abstract syntax.
        if (c.ExtendedNegotiation.empty()) continue;
        auto sub = std::make_unique<TExtendedNegotiationSubItem>();
        sub->Uid = c.AbstractSyntax->UID;
        sub->ApplicationInformation = c.ExtendedNegotiation;
        UserInfo.SubItems.push_back(std::move(sub));
    }
    // One operation each way is what applies without negotiation, so the window is sent only if
    // either count differs, and then it carries both.
    if (request.MaxOperationsInvoked != 1 || request.MaxOperationsPerformed != 1) {
        auto window = std::make_unique<TAsynchronousOperationsWindowSubItem>();
        window->Invoked = static_cast<uint16_t>(request.MaxOperationsInvoked);
        window->Performed = static_cast<uint16_t>(request.MaxOperationsPerformed);
        UserInfo.SubItems.push_back(std::move(window));
    }
}

int64_t TAssociateRequestPdu::GetLength() const {
    // The 74 are 6 bytes of PDU header and 68 fixed bytes: version 2, reserved 2, two titles of 16
    // and 32 reserved.
    int64_t length = ApplicationContext.GetLength() + 74 + UserInfo.GetLength();
    for (const TPresentationContextItem& item : PresentationContexts) length += item.GetLength();
    return length;
}

void TAssociateRequestPdu::Write(TDicomIOStream& io) const {
    io.WriteByte(ptAssociateRequest);
    io.WriteByte(0);
    // The length field does not count the type, the reserved byte and itself, which are 6 bytes.
    io.WriteInt(static_cast<uint32_t>(GetLength() - 6));
    io.WriteShort(1);
    io.WriteShort(0);
    WriteTitle(io, CalledTitle);
    WriteTitle(io, CallingTitle);
    io.WriteZeros(32);
    ApplicationContext.Write(io);
    for (const TPresentationContextItem& item : PresentationContexts) item.Write(io);
    UserInfo.Write(io);
    io.Flush();
}

void TAssociateAcknowledgePdu::Read(TDicomIOStream& io) {
    io.ReadByte();
    const uint32_t length = io.ReadInt();
    const int64_t cap = ReceiveLimits().AssociateAcknowledge;
    // The cap comes first, before any item is read or stored on the strength of this length.
    if (length > cap)
        throw EDicomPduError("A-ASSOCIATE-AC: a PDU length of " + IntToStr(length) + " bytes is more than the " +
                             IntToStr(cap) + " bytes taken");
    if (length < AcknowledgeHeader)
        throw EDicomPduError("A-ASSOCIATE-AC: a PDU length of " + IntToStr(length) + " bytes is too short");
    io.ReadShort();
    io.ReadShort();
    CalledTitle = TrimTitle(io.ReadString(AETitleSize));
    CallingTitle = TrimTitle(io.ReadString(AETitleSize));
    io.Skip(32);
    int64_t left = int64_t(length) - AcknowledgeHeader;
    // The application context must come first and reads its own type byte, so its full count is
    // subtracted. A UID of 21 characters takes 25 bytes.
    left -= ApplicationContext.Read(io, left);
    PresentationContexts.clear();
    UserInfo.reset();
    while (left > 0) {
        const uint8_t type = io.ReadByte();
        left -= 1;
        if (type == 0x21) {
            TPresentationContextResponseItem item;
            // The count returned includes the type byte already taken from left. The same holds
            // for the user information below.
            left -= item.Read(io, type, left) - 1;
            PresentationContexts.push_back(std::move(item));
        } else if (type == 0x50) {
            auto info = std::make_unique<TUserInfoItem>();
            left -= info->Read(io, type, left) - 1;
            // If the item occurs more than once, the last one replaces the others.
            UserInfo = std::move(info);
        } else {
            const uint16_t skipped = ReadItemHeader(io, left, "A-ASSOCIATE-AC item of type " + IntToStr(type));
            io.Skip(skipped);
            left -= 3 + skipped;
        }
    }
}

std::unique_ptr<TAcknowledge> TAssociateAcknowledgePdu::CreateAcknowledge() const {
    auto ack = std::make_unique<TAcknowledge>();
    ack->CalledTitle = CalledTitle;
    ack->CallingTitle = CallingTitle;
    ack->ApplicationContextUid = ApplicationContext.Uid;
    for (const TPresentationContextResponseItem& item : PresentationContexts) {
        TAnsweredContext context;
        context.Id = item.Id;
        context.Result = item.Result;
        // A refused context has no transfer syntax from the peer and its Entry is null. The
        // Implicit VR Little Endian row is put in so that TransferSyntax can be dereferenced;
        // Result tells whether it means anything.
        context.TransferSyntax =
            item.Result == 0 ? item.TransferSyntax.Entry : TUIDRef(&UIDTable().FindByID(tsIL));
        ack->PresentationContexts.push_back(std::move(context));
    }
    // Without user information the defaults of TAcknowledge stand: 16384 bytes and one operation
    // each way.
    if (!UserInfo) return ack;
    // A repeated sub-item overwrites the earlier value, and SetRole does the same per SOP class.
    // Extended negotiation answers match no branch and are not carried over.
    for (const auto& sub : UserInfo->SubItems) {
        if (auto* m = dynamic_cast<const TMaximumLengthSubItem*>(sub.get())) {
            ack->MaxPduSize = m->MaximumLength;
        } else if (auto* c = dynamic_cast<const TImplementationClassUIDSubItem*>(sub.get())) {
            ack->ImplementationClassUID = c->Uid;
        } else if (auto* v = dynamic_cast<const TImplementationVersionNameSubItem*>(sub.get())) {
            ack->ImplementationVersionName = v->Name;
        } else if (auto* r = dynamic_cast<const TScuScpRoleSubItem*>(sub.get())) {
            ack->SetRole(r->SopClass, r->ScuRole, r->ScpRole);
        } else if (auto* w = dynamic_cast<const TAsynchronousOperationsWindowSubItem*>(sub.get())) {
            ack->MaxOperationsInvoked = w->Invoked;
            ack->MaxOperationsPerformed = w->Performed;
        }
    }
    return ack;
}

void TAssociateRejectPdu::Read(TDicomIOStream& io) {
    io.ReadByte();
    CheckFixedPduLength(io.ReadInt(), "A-ASSOCIATE-RJ");
    io.ReadByte();
    // The order on the wire is result, source, reason, after one reserved byte.
    Result = io.ReadByte();
    Source = io.ReadByte();
    Reason = io.ReadByte();
}

std::unique_ptr<TDicomReject> TAssociateRejectPdu::CreateResponse() const {
    auto reject = std::make_unique<TDicomReject>();
    reject->Result = Result;
    reject->Source = Source;
    reject->Reason = Reason;
    return reject;
}

void TAbortPdu::Read(TDicomIOStream& io, int pduType) {
    if (pduType != ptAbort) throw EDicomPduError("PDU-type field of Abort PDU not " + IntToStr(ptAbort));
    io.ReadByte();
    CheckFixedPduLength(io.ReadInt(), "A-ABORT");
    // An abort has two reserved bytes where a rejection has one reserved byte and the result, so
    // source and reason are the last two in both.
    io.ReadShort();
    Source = io.ReadByte();
    Reason = io.ReadByte();
}

std::unique_ptr<TDicomAbort> TAbortPdu::CreateResponse() const {
    auto abort = std::make_unique<TDicomAbort>();
    abort->Source = Source;
    abort->Reason = Reason;
    return abort;
}

namespace {

void WriteRelease(TDicomIOStream& io, uint8_t type) {
    io.WriteByte(type);
    io.WriteByte(0);
    // Request and response differ in the type byte alone: 4 body bytes, all zero, for 10 bytes in
    // total.
    io.WriteInt(4);
    io.WriteInt(0);
    io.Flush();
}

void ReadRelease(TDicomIOStream& io, int pduType, uint8_t expected, const char* wrongType, const char* pduName) {
    if (pduType != expected) throw EDicomPduError(wrongType + IntToStr(pduType));
    io.ReadByte();
    CheckFixedPduLength(io.ReadInt(), pduName);
    // The value is ignored, but the bytes must be taken so that the stream stands at the next PDU.
    io.ReadInt();
}

} // namespace

void TReleaseRequestPdu::Write(TDicomIOStream& io) const { WriteRelease(io, ptReleaseRequest); }

void TReleaseRequestPdu::Read(TDicomIOStream& io, int pduType) {
    ReadRelease(io, pduType, ptReleaseRequest, "wrong first byte for expected Release Request: ", "A-RELEASE-RQ");
}

void TReleaseResponsePdu::Write(TDicomIOStream& io) const { WriteRelease(io, ptReleaseResponse); }

void TReleaseResponsePdu::Read(TDicomIOStream& io, int pduType) {
    ReadRelease(io, pduType, ptReleaseResponse, "wrong first byte for expected Release Response: ", "A-RELEASE-RP");
}

} // namespace vistrel
