#pragma once
// The items and sub-items of the association PDUs (types 0x10 to 0x56): each computes
// its length (with its 4-byte header), writes itself and, where the program receives it,
// reads itself. A reader is told how many bytes its parent has left after the type
// byte and never reads past them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dicom/protocol/DCM_Negotiation.h"
#include "dicom/protocol/DicomIOStream.h"

namespace vistrel {

// Reserved byte and 16-bit length of an item whose type byte has been read; the length
// must fit in available (the parent's bytes after the type byte) less those 3 bytes.
uint16_t ReadItemHeader(TDicomIOStream& stream, int64_t available, const std::string& itemName);
// Type, reserved byte and 16-bit length; a body longer than 65535 bytes raises.
void WriteItemHeader(TDicomIOStream& stream, uint8_t type, int64_t bodyLength, const std::string& itemName);

class TApplicationContextItem {
public:
    std::string Uid = "1.2.840.10008.3.1.1.1";
    int64_t GetLength() const { return 4 + static_cast<int64_t>(Uid.size()); }
    void Write(TDicomIOStream& stream) const;
    // Reads its own type byte; available counts it. Returns the bytes consumed.
    int64_t Read(TDicomIOStream& stream, int64_t available);
};

class TAbstractSyntaxItem {
public:
    std::string Uid;
    int64_t GetLength() const { return 4 + static_cast<int64_t>(Uid.size()); }
    void Write(TDicomIOStream& stream) const;
};

class TTransferSyntaxItem {
public:
    std::string Uid;
    // After Read: the table's row, Implicit VR Little Endian for an empty UID, or an
    // unknown-UID row this item owns.
    TUIDRef Entry;
    int64_t GetLength() const { return 4 + static_cast<int64_t>(Uid.size()); }
    void Write(TDicomIOStream& stream) const;
    // Reads its own type byte; available counts it.
    int64_t Read(TDicomIOStream& stream, int64_t available);
};

class TPresentationContextItem {
public:
    uint8_t Id = 0;
    TAbstractSyntaxItem AbstractSyntax;
    std::vector<TTransferSyntaxItem> TransferSyntaxes;
    int64_t GetLength() const;
    void Write(TDicomIOStream& stream) const;
};

class TPresentationContextResponseItem {
public:
    uint8_t Id = 0;
    int32_t Result = 0;
    // Read only when the result is 0 (accepted).
    TTransferSyntaxItem TransferSyntax;
    int64_t GetLength() const { return 4 + BodyLength; }
    int64_t Read(TDicomIOStream& stream, int itemType, int64_t available);

private:
    int64_t BodyLength = 4;
};

class TSubItem {
public:
    virtual ~TSubItem() = default;
    virtual int64_t GetLength() const = 0;
    virtual void Write(TDicomIOStream& stream) const = 0;
    // The type byte has been read; returns the bytes consumed with it.
    virtual int64_t Read(TDicomIOStream& stream, int itemType, int64_t available) = 0;
};

class TMaximumLengthSubItem : public TSubItem {
public:
    uint32_t MaximumLength = 16384;
    int64_t GetLength() const override { return 8; }
    void Write(TDicomIOStream& stream) const override;
    int64_t Read(TDicomIOStream& stream, int itemType, int64_t available) override;
};

class TImplementationClassUIDSubItem : public TSubItem {
public:
    std::string Uid;
    int64_t GetLength() const override { return 4 + static_cast<int64_t>(Uid.size()); }
    void Write(TDicomIOStream& stream) const override;
    int64_t Read(TDicomIOStream& stream, int itemType, int64_t available) override;
};

class TImplementationVersionNameSubItem : public TSubItem {
public:
    std::string Name;
    int64_t GetLength() const override { return 4 + static_cast<int64_t>(Name.size()); }
    void Write(TDicomIOStream& stream) const override;
    int64_t Read(TDicomIOStream& stream, int itemType, int64_t available) override;
};

class TAsynchronousOperationsWindowSubItem : public TSubItem {
public:
    uint16_t Invoked = 1;
    uint16_t Performed = 1;
    int64_t GetLength() const override { return 8; }
    void Write(TDicomIOStream& stream) const override;
    int64_t Read(TDicomIOStream& stream, int itemType, int64_t available) override;
};

class TScuScpRoleSubItem : public TSubItem {
public:
    std::string Uid;
    TUIDRef SopClass;  // after Read
    uint8_t ScuRole = 0;
    uint8_t ScpRole = 0;
    int64_t GetLength() const override { return 8 + static_cast<int64_t>(Uid.size()); }
    void Write(TDicomIOStream& stream) const override;
    int64_t Read(TDicomIOStream& stream, int itemType, int64_t available) override;
};

class TExtendedNegotiationSubItem : public TSubItem {
public:
    std::string Uid;
    TUIDRef SopClass;  // after Read
    std::string ApplicationInformation;
    int64_t GetLength() const override {
        return 6 + static_cast<int64_t>(Uid.size()) + static_cast<int64_t>(ApplicationInformation.size());
    }
    void Write(TDicomIOStream& stream) const override;
    int64_t Read(TDicomIOStream& stream, int itemType, int64_t available) override;
};

class TUserInfoItem {
public:
    // In the order they are written or were read; sub-items of an unknown type are
    // skipped and only counted.
    std::vector<std::unique_ptr<TSubItem>> SubItems;
    int64_t GetLength() const;
    void Write(TDicomIOStream& stream) const;
    int64_t Read(TDicomIOStream& stream, int itemType, int64_t available);

private:
    int64_t UnknownLength = 0;
};

} // namespace vistrel
