#pragma once
// One DICOM data element in memory: its tag, the dictionary entry and type
// code the tag resolves to, and its values in typed form. One concern with
// DicomAttributes: a sequence's values are attribute lists, a list holds elements.
//
// Values read from DICOM text (IS, DS, DA, TM, DT) keep the text they were
// read from: until a setter changes a value, the writer gets that text back
// byte for byte, and a text that names no value (a DA "20051301", an IS "1A")
// reads as 0 but is shown and written as read.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dicom/dataset/DicomImageData.h"
#include "dicom/dataset/OBStream.h"
#include "dicom/dictionary/DCM_Dict.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Events.h"
#include "platform/runtime/Exceptions.h"

namespace vistrel {

class TDicomAttributes;

VISTREL_EXCEPTION(EDicomAttributeError, Exception);

// Storage kind of every value of an element.
enum TDicomValueKind : uint8_t {
    vkString = 0,
    vkInteger = 1,
    vkSingle = 2,
    vkDouble = 3,
    vkSmallInt = 4,
    vkDateTime = 5,
    vkTime = 6,
    vkSequence = 7,
    vkBinary = 8,
    vkPixelData = 9,
};

// The kind that holds values of a type code; (7FE0,0010) holds frames.
TDicomValueKind DicomValueKindOf(TDicomTypeCode typeCode, uint16_t group, uint16_t element);

// One value. Only the fields of the element's kind are used.
struct TDicomValue {
    TDicomValue();
    ~TDicomValue();
    TDicomValue(TDicomValue&&) noexcept;
    TDicomValue& operator=(TDicomValue&&) noexcept;

    // vkString: the text. Typed kinds read from text: the text as read.
    std::string Text;
    // The number of the element's kind: one field, as values are many.
    union {
        int32_t Integer;
        int16_t SmallInt;
        float Single;
        double Double = 0;  // vkDouble, vkDateTime, vkTime
    };
    // Text holds this typed value as read and is what the writer writes.
    bool FromText = false;
    // The text named no value of the kind; the value reads 0.
    bool Unreadable = false;

    // The owned object of vkSequence, vkBinary and vkPixelData; nullptr for
    // another kind. Setting one frees the object held before.
    TDicomAttributes* Item() const;
    TOBStream* Stream() const;
    TDicomImageData* Frame() const;
    void SetItem(std::unique_ptr<TDicomAttributes> item);
    void SetStream(std::unique_ptr<TOBStream> stream);
    void SetFrame(std::unique_ptr<TDicomImageData> frame);

private:
    // One pointer for the three, its kind in the two low bits (objects are
    // aligned to at least 4).
    enum : uintptr_t { NoObject = 0, ItemObject = 1, StreamObject = 2, FrameObject = 3, KindBits = 3 };
    void Hold(void* object, uintptr_t kind);
    void Free();
    void* Held(uintptr_t kind) const {
        return (Object & KindBits) == kind ? reinterpret_cast<void*>(Object & ~uintptr_t(KindBits)) : nullptr;
    }
    uintptr_t Object = 0;
};

// The values of an element: a vector in 16 bytes, as elements are many.
class TDicomValues {
public:
    TDicomValues() = default;
    ~TDicomValues();
    TDicomValues(const TDicomValues&) = delete;
    TDicomValues& operator=(const TDicomValues&) = delete;

    size_t size() const { return Size; }
    bool empty() const { return Size == 0; }
    TDicomValue& operator[](size_t index) { return Data[index]; }
    const TDicomValue& operator[](size_t index) const { return Data[index]; }
    TDicomValue* begin() { return Data; }
    TDicomValue* end() { return Data + Size; }
    const TDicomValue* begin() const { return Data; }
    const TDicomValue* end() const { return Data + Size; }

    TDicomValue& emplace_back();
    void push_back(TDicomValue&& value);
    void insert(size_t index, TDicomValue&& value);
    void erase(size_t index);
    void resize(size_t count);
    void reserve(size_t count);
    void clear();

private:
    void Reallocate(size_t capacity);
    TDicomValue* Data = nullptr;
    uint32_t Size = 0;
    uint32_t Capacity = 0;
};

class TDicomAttribute : public TObject {
public:
    // Tag (0000,0000), no dictionary entry yet: the reader fills them in.
    explicit TDicomAttribute(TDicomAttributes* owner);
    // The tag with its dictionary entry, type code (vrUL for element 0000) and kind.
    TDicomAttribute(TDicomAttributes* owner, uint16_t group, uint16_t element);
    static std::unique_ptr<TDicomAttribute> CreateTag(TDicomAttributes* owner, uint16_t group,
                                                      uint16_t element);
    ~TDicomAttribute() override;
    TDicomAttribute(const TDicomAttribute&) = delete;
    TDicomAttribute& operator=(const TDicomAttribute&) = delete;

    TDicomAttributes* Owner;
    uint16_t Group = 0;
    uint16_t Element = 0;
    const TDDictEntry* DictEntry = nullptr;
    TDicomTypeCode TypeCode = vrUNKNOWN;
    TDicomValueKind ValueKind = vkString;

    // Sets the tag and, from the dictionary, the entry, the type code (vrUL for
    // element 0000) and the kind; the values are left alone.
    void SetTag(uint16_t group, uint16_t element);

    // Group << 16 | Element, the list's sort key.
    uint32_t Tag() const { return static_cast<uint32_t>(Group) << 16 | Element; }
    int GetCount() const { return static_cast<int>(Values.size()); }

    // Appending values; each returns the new index. The first value of an
    // element sets its kind; a value of another kind raises.
    int AddString(std::string text);
    int AddInteger(int32_t value);
    int AddSmallInt(int16_t value);
    int AddSingle(float value);
    int AddDouble(double value);
    int AddDateTime(TDateTime value);
    int AddTime(TDateTime value);
    int AddValue(std::unique_ptr<TDicomAttributes> item);
    int AddValue(std::unique_ptr<TOBStream> stream);
    int AddValue(std::unique_ptr<TDicomImageData> frame);
    // Inserts a sequence item before index (0..count).
    void InsertItem(int index, std::unique_ptr<TDicomAttributes> item);
    void DeleteValue(int index);
    void ClearValues();

    // Stores a text block as read from a stream: split at "\" ("-" for DA; a
    // DA block of whole 8-character dates without blanks is cut every 8
    // characters), each piece, an empty one too, a value converted to the type
    // code's kind.
    void AddTextValues(std::string_view block);

    // The object values; nullptr when the kind differs or the index is out of range.
    TDicomAttributes* GetItem(int index) const;
    TOBStream* GetStream(int index) const;
    TDicomImageData* GetFrame(int index) const;

    // The dictionary entry's name and multiplicity, and the type code's VR text.
    std::string GetName() const;
    std::string GetVM() const;
    std::string GetVRName() const;

    // A deep copy of source (tag, entry, type, kind, values). The pixel data
    // (7FE0,0010) gets its kind but no frames.
    void Assign(const TDicomAttribute& source);

    // Getters never raise: an index out of range gives "" / 0.
    std::string GetAsString(int index) const;
    int GetAsInteger(int index) const;
    double GetAsFloat(int index) const;
    TDateTime GetAsDateTime(int index) const;

    // Appends zero values until index exists. Kinds vkSequence, vkBinary and
    // vkPixelData raise "AnsiString can not assign to the tag"; a negative index
    // or one more than MaxAddedValues past the end raises.
    void EnsureValue(int index);
    static constexpr int MaxAddedValues = 1 << 18;

    void SetAsString(int index, const std::string& text);
    void SetAsInteger(int index, int value);
    void SetAsFloat(int index, double value);
    void SetAsDateTime(int index, TDateTime value);

    // The DICOM text of one value for writing: the text as read when it is
    // unchanged, else DA "yyyymmdd", TM "hhnnss.zzz000", DT, IS decimal, DS
    // fixed with 6 decimals, other types their text.
    std::string ValueToDicomText(int index) const;
    // Every value's text joined by the separator ("-" for DA, "\" else), unpadded.
    std::string GetDicomText() const;

    // Read-only view of one value; raises for an index out of range.
    const TDicomValue& GetValue(int index) const;

private:
    const TDDictEntry& Entry() const;
    bool InRange(int index) const { return index >= 0 && index < GetCount(); }
    TDicomValue& Append(TDicomValueKind kind);
    // Makes index exist for a setter of a kind that can hold the value.
    TDicomValue& Slot(int index);
    [[noreturn]] void Refuse(const char* what, bool withTag) const;

    TDicomValues Values;
};

} // namespace vistrel
