/*
 * Encodes and decodes the nested items in the body of a DICOM association request and its answer.
 * Writing starts from the lengths: a parent sums GetLength over its children, puts the total less
 * its 4 header bytes into its own header, then lets the children write themselves. Reading works
 * on a byte budget: a reader checks its length against what the parent has left and returns what
 * it consumed, which the parent subtracts. A wrong type or an impossible length raises
 * EDicomPduError and leaves the stream inside the item, so reading cannot go on from there.
 */
#include "dicom/protocol/DCM_Items.h"

#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// Type bytes as they stand on the wire. A sub-item type added here also needs a case in
// TUserInfoItem::Read, or it is skipped as unknown.
constexpr uint8_t itApplicationContext = 0x10;
constexpr uint8_t itPresentationContext = 0x20;
constexpr uint8_t itPresentationContextResponse = 0x21;
constexpr uint8_t itAbstractSyntax = 0x30;
constexpr uint8_t itTransferSyntax = 0x40;
constexpr uint8_t itUserInfo = 0x50;
constexpr uint8_t itMaximumLength = 0x51;
constexpr uint8_t itImplementationClassUID = 0x52;
constexpr uint8_t itAsynchronousOperationsWindow = 0x53;
constexpr uint8_t itScuScpRole = 0x54;
constexpr uint8_t itImplementationVersionName = 0x55;
constexpr uint8_t itExtendedNegotiation = 0x56;

// The message ends with the expected type, not the one received.
void CheckType(int itemType, uint8_t expected, const char* text) {
    if (itemType != expected) throw EDicomPduError(text + IntToStr(expected));
}

// Some toolkits pad UIDs to an even length.
std::string ReadUid(TDicomIOStream& stream, int64_t length) {
    // The padding is read with the UID and then dropped, so Uid.size() can be smaller than length.
    // Callers therefore count consumed bytes from the length on the wire, never from the string.
    std::string uid = stream.ReadString(length);
    while (!uid.empty() && (uid.back() == '\0' || uid.back() == ' ')) uid.pop_back();
    return uid;
}

// A body of exactly `expected` bytes.
void CheckFixedLength(uint16_t length, int expected, const char* text) {
    if (length != expected) throw EDicomPduError(text);
}

// The 16-bit UID length inside a role or extended-negotiation sub-item, checked against
// the sub-item's body.
uint16_t ReadInnerUidLength(TDicomIOStream& stream, uint16_t bodyLength, int after, const std::string& itemName) {
    // The 2 stands for the UID length field itself, and after for the bytes that must follow the
    // UID: 2 for the two roles, 0 for extended negotiation.
    if (bodyLength < 2 + after)
        throw EDicomPduError(itemName + ": an item length of " + IntToStr(bodyLength) + " bytes is too short");
    const uint16_t uidLength = stream.ReadShort();
    // With a body of 20 bytes and after = 2 the UID may take at most 16. The check above keeps
    // this difference from going negative.
    if (uidLength > bodyLength - 2 - after)
        throw EDicomPduError(itemName + ": a UID length of " + IntToStr(uidLength) + " bytes overruns the item's " +
                             IntToStr(bodyLength) + " bytes");
    return uidLength;
}

} // namespace

uint16_t ReadItemHeader(TDicomIOStream& stream, int64_t available, const std::string& itemName) {
    // The 3 bytes are the reserved byte and the 16-bit length. Testing them first keeps the reads
    // below inside the parent.
    if (available < 3)
        throw EDicomPduError(itemName + ": its header overruns the " + IntToStr(available) +
                             " bytes left of its parent");
    stream.ReadByte();
    const uint16_t length = stream.ReadShort();
    // With 20 bytes available a length of 17 still passes and 18 raises.
    if (length > available - 3)
        throw EDicomPduError(itemName + ": an item length of " + IntToStr(length) + " bytes overruns the " +
                             IntToStr(available - 3) + " bytes left of its parent");
    return length;
}

void WriteItemHeader(TDicomIOStream& stream, uint8_t type, int64_t bodyLength, const std::string& itemName) {
    // Raises before the first byte of this item is written, but a parent's header may already be
    // in the stream.
    if (bodyLength > 0xFFFF)
        throw EDicomPduError(itemName + ": " + IntToStr(bodyLength) + " bytes do not fit in an item");
    stream.WriteByte(type);
    stream.WriteByte(0);
    stream.WriteShort(static_cast<uint16_t>(bodyLength));
}

void TApplicationContextItem::Write(TDicomIOStream& stream) const {
    // GetLength counts the 4 header bytes, while the length field on the wire covers the body
    // alone.
    WriteItemHeader(stream, itApplicationContext, GetLength() - 4, "Application Context Item");
    stream.WriteString(Uid);
}

// Unlike the sub-items, this one takes no itemType: it is expected at a fixed place, so it fetches
// the type byte itself and passes on available - 1.
int64_t TApplicationContextItem::Read(TDicomIOStream& stream, int64_t available) {
    if (available < 1) throw EDicomPduError("Application Context Item: missing");
    CheckType(stream.ReadByte(), itApplicationContext, "itemtype field of received Application Context Item  not ");
    const uint16_t length = ReadItemHeader(stream, available - 1, "Application Context Item");
    Uid = ReadUid(stream, length);
    // Type byte, reserved byte and 2 length bytes make the 4.
    return 4 + length;
}

void TAbstractSyntaxItem::Write(TDicomIOStream& stream) const {
    WriteItemHeader(stream, itAbstractSyntax, GetLength() - 4, "Abstract Syntax Item");
    stream.WriteString(Uid);
}

void TTransferSyntaxItem::Write(TDicomIOStream& stream) const {
    WriteItemHeader(stream, itTransferSyntax, GetLength() - 4, "Transfer Syntax Item");
    stream.WriteString(Uid);
}

int64_t TTransferSyntaxItem::Read(TDicomIOStream& stream, int64_t available) {
    if (available < 1) throw EDicomPduError("Transfer Syntax Item: missing");
    CheckType(stream.ReadByte(), itTransferSyntax, "itemtype field of received Transfer Syntax Item not ");
    const uint16_t length = ReadItemHeader(stream, available - 1, "Transfer Syntax Item");
    Uid = ReadUid(stream, length);
    // Resolved after the padding is gone, since a padded text would not match the table. A UID the
    // table lacks gives an unknown row instead of an error.
    Entry = TUIDRef::TransferSyntax(Uid);
    return 4 + length;
}

int64_t TPresentationContextItem::GetLength() const {
    // The 8 are the 4 header bytes, the id and 3 reserved bytes. An abstract syntax and one
    // transfer syntax of 17 characters each give 8 + 21 + 21 = 50, so the header carries 46.
    int64_t length = 8 + AbstractSyntax.GetLength();
    for (const TTransferSyntaxItem& ts : TransferSyntaxes) length += ts.GetLength();
    return length;
}

void TPresentationContextItem::Write(TDicomIOStream& stream) const {
    WriteItemHeader(stream, itPresentationContext, GetLength() - 4, "Presentation Context Item");
    stream.WriteByte(Id);
    // These 3 bytes and the id are the other half of the 8 in GetLength; the two must change
    // together.
    stream.WriteZeros(3);
    AbstractSyntax.Write(stream);
    for (const TTransferSyntaxItem& ts : TransferSyntaxes) ts.Write(stream);
}

int64_t TPresentationContextResponseItem::Read(TDicomIOStream& stream, int itemType, int64_t available) {
    CheckType(itemType, itPresentationContextResponse, "itemtype field of received Presentation Context Item  not ");
    const uint16_t length = ReadItemHeader(stream, available, "Presentation Context Item");
    // Id, result and two reserved bytes are read unconditionally below, so a shorter body would
    // run into the next item.
    if (length < 4)
        throw EDicomPduError("Presentation Context Item: an item length of " + IntToStr(length) +
                             " bytes is too short");
    // Kept because GetLength cannot rebuild the size from the fields once the bytes after them
    // have been skipped.
    BodyLength = length;
    Id = stream.ReadByte();
    stream.ReadByte();
    Result = stream.ReadByte();
    stream.ReadByte();
    int64_t left = length - 4;
    // The transfer syntax reads its own type byte, so left is passed whole and the full return
    // value is subtracted. For a length of 25 and a 17-character UID, left goes from 21 to 0.
    if (Result == 0) left -= TransferSyntax.Read(stream, left);
    // what a refused context carries, and anything after the transfer syntax
    stream.Skip(left);
    return 4 + length;
}

void TMaximumLengthSubItem::Write(TDicomIOStream& stream) const {
    WriteItemHeader(stream, itMaximumLength, 4, "MaximumLengthSubItem");
    stream.WriteInt(MaximumLength);
}

int64_t TMaximumLengthSubItem::Read(TDicomIOStream& stream, int itemType, int64_t available) {
    CheckType(itemType, itMaximumLength, "itemtype field of received MaximumLengthSubItem  not ");
    const uint16_t length = ReadItemHeader(stream, available, "MaximumLengthSubItem");
    // Checked before the value is read, because ReadInt takes 4 bytes whatever the length field
    // says.
    CheckFixedLength(length, 4, "length of MaximumLengthSubItem should be 4");
    MaximumLength = stream.ReadInt();
    // The 4 header bytes and the 4-byte value, the type byte included.
    return 8;
}

void TImplementationClassUIDSubItem::Write(TDicomIOStream& stream) const {
    WriteItemHeader(stream, itImplementationClassUID, GetLength() - 4, "Implementation Class UID Item");
    stream.WriteString(Uid);
}

int64_t TImplementationClassUIDSubItem::Read(TDicomIOStream& stream, int itemType, int64_t available) {
    CheckType(itemType, itImplementationClassUID, "itemtype field of received Implementation Class UID Item  not ");
    const uint16_t length = ReadItemHeader(stream, available, "Implementation Class UID Item");
    // The UID is kept as text and not looked up in the UID table.
    Uid = ReadUid(stream, length);
    return 4 + length;
}

void TImplementationVersionNameSubItem::Write(TDicomIOStream& stream) const {
    WriteItemHeader(stream, itImplementationVersionName, GetLength() - 4, "Implementation Version Name Item");
    stream.WriteString(Name);
}

int64_t TImplementationVersionNameSubItem::Read(TDicomIOStream& stream, int itemType, int64_t available) {
    CheckType(itemType, itImplementationVersionName,
              "itemtype field of received Implementation Version Name Item  not ");
    const uint16_t length = ReadItemHeader(stream, available, "Implementation Version Name Item");
    // Kept byte for byte: trailing spaces or zero bytes stay in the name, unlike in a UID.
    Name = stream.ReadString(length);
    return 4 + length;
}

void TAsynchronousOperationsWindowSubItem::Write(TDicomIOStream& stream) const {
    // The body is two 16-bit counts, so its length is the constant 4 that Read insists on.
    WriteItemHeader(stream, itAsynchronousOperationsWindow, 4, "AsynchronousOperationsWindowSubItem");
    stream.WriteShort(Invoked);
    stream.WriteShort(Performed);
}

int64_t TAsynchronousOperationsWindowSubItem::Read(TDicomIOStream& stream, int itemType, int64_t available) {
    CheckType(itemType, itAsynchronousOperationsWindow,
              "itemtype field of received AsynchronousOperationsWindowSubItem  not ");
    const uint16_t length = ReadItemHeader(stream, available, "AsynchronousOperationsWindowSubItem");
    CheckFixedLength(length, 4, "length of AsynchronousOperationsWindowSubItem should be 4");
    Invoked = stream.ReadShort();
    Performed = stream.ReadShort();
    return 8;
}

void TScuScpRoleSubItem::Write(TDicomIOStream& stream) const {
    // The body is the 2-byte UID length, the UID and the two role bytes, which is GetLength's 8
    // less the header.
    WriteItemHeader(stream, itScuScpRole, GetLength() - 4, "ScuScpRoleSubItem");
    if (Uid.size() > 0xFFFF) throw EDicomPduError("ScuScpRoleSubItem: the UID does not fit");
    stream.WriteShort(static_cast<uint16_t>(Uid.size()));
    stream.WriteString(Uid);
    stream.WriteByte(ScuRole);
    stream.WriteByte(ScpRole);
}

int64_t TScuScpRoleSubItem::Read(TDicomIOStream& stream, int itemType, int64_t available) {
    CheckType(itemType, itScuScpRole, "itemtype field of received ScuScpRoleSubItem  not ");
    const uint16_t length = ReadItemHeader(stream, available, "ScuScpRoleSubItem");
    const uint16_t uidLength = ReadInnerUidLength(stream, length, 2, "ScuScpRoleSubItem");
    // uidLength stays the measure of what was consumed, because Uid may have lost its padding.
    Uid = ReadUid(stream, uidLength);
    SopClass = TUIDRef::AnyKind(Uid);
    ScuRole = stream.ReadByte();
    ScpRole = stream.ReadByte();
    // Skips whatever follows the roles, so that the stream stands at the next sub-item. A length
    // of 25 with a 17-byte UID skips 4; ReadInnerUidLength has made sure the result is not
    // negative.
    stream.Skip(length - 4 - uidLength);
    return 4 + length;
}

void TExtendedNegotiationSubItem::Write(TDicomIOStream& stream) const {
    WriteItemHeader(stream, itExtendedNegotiation, GetLength() - 4, "ExtendedNegotiationSubItem");
    // WriteItemHeader has already refused a body over 65535 bytes, and the UID is part of that
    // body, so the cast loses nothing.
    stream.WriteShort(static_cast<uint16_t>(Uid.size()));
    stream.WriteString(Uid);
    stream.WriteString(ApplicationInformation);
}

int64_t TExtendedNegotiationSubItem::Read(TDicomIOStream& stream, int itemType, int64_t available) {
    CheckType(itemType, itExtendedNegotiation, "itemtype field of received ExtendedNegotiationSubItem  not ");
    const uint16_t length = ReadItemHeader(stream, available, "ExtendedNegotiationSubItem");
    const uint16_t uidLength = ReadInnerUidLength(stream, length, 0, "ExtendedNegotiationSubItem");
    Uid = ReadUid(stream, uidLength);
    SopClass = TUIDRef::AnyKind(Uid);
    // Everything after the UID is application information, taken as raw bytes. It may be empty,
    // when the UID fills the body.
    ApplicationInformation = stream.ReadString(length - 2 - uidLength);
    return 4 + length;
}

int64_t TUserInfoItem::GetLength() const {
    // UnknownLength is 0 for an item built for sending. Read raises it by the full size of each
    // sub-item it skips.
    int64_t length = 4 + UnknownLength;
    for (const auto& sub : SubItems) length += sub->GetLength();
    return length;
}

void TUserInfoItem::Write(TDicomIOStream& stream) const {
    WriteItemHeader(stream, itUserInfo, GetLength() - 4, "User Info Item");
    for (const auto& sub : SubItems) sub->Write(stream);
}

int64_t TUserInfoItem::Read(TDicomIOStream& stream, int itemType, int64_t available) {
    CheckType(itemType, itUserInfo, "itemtype field of received User Info Item  not ");
    const uint16_t length = ReadItemHeader(stream, available, "User Info Item");
    // Both are reset so that a second Read on the same object does not add to the first.
    SubItems.clear();
    UnknownLength = 0;
    int64_t left = length;
    while (left > 0) {
        const uint8_t type = stream.ReadByte();
        // The type byte is taken off at once, because the readers expect the count after it. If it
        // was the last byte, the header check raises.
        left -= 1;
        std::unique_ptr<TSubItem> sub;
        switch (type) {
        case itMaximumLength: sub = std::make_unique<TMaximumLengthSubItem>(); break;
        case itImplementationClassUID: sub = std::make_unique<TImplementationClassUIDSubItem>(); break;
        case itAsynchronousOperationsWindow: sub = std::make_unique<TAsynchronousOperationsWindowSubItem>(); break;
        case itScuScpRole: sub = std::make_unique<TScuScpRoleSubItem>(); break;
        case itImplementationVersionName: sub = std::make_unique<TImplementationVersionNameSubItem>(); break;
        case itExtendedNegotiation: sub = std::make_unique<TExtendedNegotiationSubItem>(); break;
        default: break;
        }
        if (sub) {
            // Read returns a count that includes the type byte, which left has already lost, hence
            // the - 1. A maximum length sub-item with left at 7 returns 8 and brings left to 0.
            left -= sub->Read(stream, type, left) - 1;
            SubItems.push_back(std::move(sub));
        } else {
            // An unknown type is no error: its header tells how far to skip, so negotiation
            // survives sub-items this program does not know.
            const uint16_t skipped = ReadItemHeader(stream, left, "User Info sub-item of type " + IntToStr(type));
            stream.Skip(skipped);
            left -= 3 + skipped;
            // Counts 4, not 3, because this total includes the type byte.
            UnknownLength += 4 + skipped;
        }
    }
    return 4 + length;
}

} // namespace vistrel
