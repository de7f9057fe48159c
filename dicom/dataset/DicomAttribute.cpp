/*
 * Holds the values of one DICOM element and converts between data set text and typed values. The
 * tag picks a type code through the dictionary, the type code picks a value kind, and that one
 * kind says how the whole list is read. Text blocks come in through AddTextValues and leave
 * through GetDicomText, which returns a converted value's text as it was read until a setter
 * replaces it. Items, streams and frames are owned by their TDicomValue through a tagged pointer,
 * and TDicomValues is the growing array that moves those values without copying them.
 */
#include "dicom/dataset/DicomAttribute.h"

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dicom/dataset/DicomAttributes.h"
#include "dicom/dataset/DicomText.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

constexpr uint32_t PixelDataTag = 0x7FE00010;

// The kind a text of the type code is converted to when read.
TDicomValueKind TextKindOf(TDicomTypeCode typeCode) {
    switch (typeCode) {
    case vrDA:
    case vrDT: return vkDateTime;
    case vrTM: return vkTime;
    case vrIS: return vkInteger;
    case vrDS: return vkDouble;
    // Text for a binary number code such as vrUS stays text here, although DicomValueKindOf gives
    // that code vkInteger.
    default: return vkString;
    }
}

// One piece of a text block in the kind of its type code.
TDicomValue TextToValue(std::string piece, TDicomTypeCode typeCode) {
    TDicomValue v;
    v.Text = std::move(piece);
    // For a string the text is the value itself, so FromText is not needed to get it back.
    if (TextKindOf(typeCode) == vkString) return v;
    // Set before the conversion, so that even a piece that fails to convert is written back
    // exactly as read.
    v.FromText = true;
    try {
        switch (typeCode) {
        case vrDA: v.Double = DicomStrToDate(v.Text); break;
        case vrTM: v.Double = DicomStrToTime(v.Text); break;
        case vrDT: v.Double = DicomStrToDateTime(v.Text); break;
        // The Try functions report a bad number by their result, whereas the date functions above
        // throw and are handled by the catch.
        case vrIS: v.Unreadable = !TryDicomStrToInt(v.Text, v.Integer); break;
        case vrDS: v.Unreadable = !TryDicomStrToFloat(v.Text, v.Double); break;
        default: break;
        }
    } catch (const EConvertError&) {
        v.Unreadable = true;
        // GetAsDateTime returns Double without looking at Unreadable, so a failed date must read
        // as 0.
        v.Double = 0;
    }
    return v;
}

// double to float without undefined behaviour for values beyond float range.
float ToSingle(double value) {
    if (std::isnan(value)) return static_cast<float>(value);
    // A finite value beyond the float range becomes infinity with its sign kept: 1e39 gives
    // HUGE_VALF.
    if (value > FLT_MAX) return HUGE_VALF;
    if (value < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(value);
}

// The number of a value, whichever field of its kind holds it.
void CopyNumber(TDicomValue& to, const TDicomValue& from) { std::memcpy(&to.Double, &from.Double, sizeof to.Double); }

} // namespace

TDicomValue::TDicomValue() = default;

TDicomValue::~TDicomValue() { Free(); }

TDicomValue::TDicomValue(TDicomValue&& other) noexcept
    : Text(std::move(other.Text)), FromText(other.FromText), Unreadable(other.Unreadable), Object(other.Object) {
    CopyNumber(*this, other);
    // Ownership has moved; without this both destructors would delete the same object.
    other.Object = 0;
}

TDicomValue& TDicomValue::operator=(TDicomValue&& other) noexcept {
    // Without this test, Free would delete the held object before it could be taken over.
    if (this == &other) return *this;
    Free();
    Text = std::move(other.Text);
    CopyNumber(*this, other);
    FromText = other.FromText;
    Unreadable = other.Unreadable;
    Object = other.Object;
    other.Object = 0;
    return *this;
}

void TDicomValue::Free() {
    // The kind in the low bits of Object selects the type, so that the matching destructor runs.
    switch (Object & KindBits) {
    case ItemObject: delete Item(); break;
    case StreamObject: delete Stream(); break;
    case FrameObject: delete Frame(); break;
    default: break;
    }
    // Cleared only after the delete, because the accessors above still need the pointer; a second
    // Free then finds nothing.
    Object = 0;
}

void TDicomValue::Hold(void* object, uintptr_t kind) {
    // The old object goes first, so passing null simply empties the value.
    Free();
    if (!object) return;
    const auto bits = reinterpret_cast<uintptr_t>(object);
    // The low bits carry the kind. An address already using them would be mixed with it, and the
    // later delete would get a wrong pointer.
    if (bits & KindBits) std::abort();  // operator new aligns far beyond 4
    Object = bits | kind;
}

TDicomAttributes* TDicomValue::Item() const { return static_cast<TDicomAttributes*>(Held(ItemObject)); }
TOBStream* TDicomValue::Stream() const { return static_cast<TOBStream*>(Held(StreamObject)); }
TDicomImageData* TDicomValue::Frame() const { return static_cast<TDicomImageData*>(Held(FrameObject)); }
// From release() on, the value owns the object and Free is what deletes it; the same holds for the
// two setters below.
void TDicomValue::SetItem(std::unique_ptr<TDicomAttributes> item) { Hold(item.release(), ItemObject); }
void TDicomValue::SetStream(std::unique_ptr<TOBStream> stream) { Hold(stream.release(), StreamObject); }
void TDicomValue::SetFrame(std::unique_ptr<TDicomImageData> frame) { Hold(frame.release(), FrameObject); }

TDicomValues::~TDicomValues() {
    // The storage is raw memory, so the values must be destroyed by hand before it is released.
    clear();
    ::operator delete(Data);
}

void TDicomValues::Reallocate(size_t capacity) {
    // Size and Capacity are 32-bit counters. The check comes before the allocation, so a refused
    // growth leaves the list as it was.
    if (capacity > UINT32_MAX) throw EDicomAttributeError("Too many values for one element");
    // If this allocation throws, the old array is still whole; the moves that follow are noexcept.
    auto* fresh = static_cast<TDicomValue*>(::operator new(capacity * sizeof(TDicomValue)));
    for (uint32_t i = 0; i < Size; ++i) {
        // Each value is moved into raw memory and its emptied source destroyed, so held objects
        // change owner without being copied.
        new (fresh + i) TDicomValue(std::move(Data[i]));
        Data[i].~TDicomValue();
    }
    ::operator delete(Data);
    Data = fresh;
    Capacity = static_cast<uint32_t>(capacity);
}

void TDicomValues::reserve(size_t count) {
    if (count > Capacity) Reallocate(count);
}

TDicomValue& TDicomValues::emplace_back() {
    // Capacity runs 0, 1, 2, 4, 8, which keeps an element with a single value small. Doubling in
    // size_t lets an oversized result reach the check in Reallocate instead of wrapping to a small
    // number. Growth moves the array, so references to earlier values become invalid.
    if (Size == Capacity) Reallocate(std::max<size_t>(1, size_t(Capacity) * 2));
    new (Data + Size) TDicomValue();
    return Data[Size++];
}

// The value must not be an element of this same list, since emplace_back may move the array before
// the value is read.
void TDicomValues::push_back(TDicomValue&& value) { emplace_back() = std::move(value); }

void TDicomValues::insert(size_t index, TDicomValue&& value) {
    emplace_back();
    // Shifts from the back so that nothing is overwritten before it has moved. Inserting X at 1
    // into A, B, C first adds an empty slot, then moves C to 3 and B to 2, and X lands between A
    // and B. The index may equal the old size but not exceed it.
    for (size_t i = Size - 1; i > index; --i) Data[i] = std::move(Data[i - 1]);
    Data[index] = std::move(value);
}

void TDicomValues::erase(size_t index) {
    // Moving the next value down frees what the erased slot held; the emptied last slot is then
    // destroyed. The index must be below Size, which the callers here ensure.
    for (size_t i = index; i + 1 < Size; ++i) Data[i] = std::move(Data[i + 1]);
    Data[--Size].~TDicomValue();
}

void TDicomValues::resize(size_t count) {
    while (Size > count) Data[--Size].~TDicomValue();
    // Reserves the exact count, so growing by many slots moves the array at most once; when
    // shrinking this does nothing.
    reserve(count);
    while (Size < count) emplace_back();
}

// Keeps the memory, so refilling up to Capacity allocates nothing.
void TDicomValues::clear() {
    while (Size > 0) Data[--Size].~TDicomValue();
}

TDicomValueKind DicomValueKindOf(TDicomTypeCode typeCode, uint16_t group, uint16_t element) {
    switch (typeCode) {
    case vrUNKNOWN:
    case vrOB:
    case vrOW_OB:
    case vrOW:
        // Only the tag 7FE0,0010 holds frames. Another element with these codes, such as the
        // waveform data in 5400,1010, holds a stream.
        return (static_cast<uint32_t>(group) << 16 | element) == PixelDataTag ? vkPixelData : vkBinary;
    case vrUL:
    case vrUS:
    case vrAT:
    case vrIS:
    case vrSL:
    case vrUS_SS: return vkInteger;
    case vrSQ: return vkSequence;
    case vrDA:
    case vrDT: return vkDateTime;
    case vrTM: return vkTime;
    case vrDS:
    case vrFD: return vkDouble;
    case vrSS: return vkSmallInt;
    case vrFL: return vkSingle;
    // Covers the text codes and every code not listed above.
    default: return vkString;
    }
}

TDicomAttribute::TDicomAttribute(TDicomAttributes* owner) : Owner(owner) {}

TDicomAttribute::TDicomAttribute(TDicomAttributes* owner, uint16_t group, uint16_t element) : Owner(owner) {
    SetTag(group, element);
}

void TDicomAttribute::SetTag(uint16_t group, uint16_t element) {
    Group = group;
    Element = element;
    DictEntry = &DicomDictionary().FindTag(group, element);
    // Element 0 is the group length, which DICOM defines as UL, so the dictionary's type is not
    // used for it.
    TypeCode = element == 0 ? vrUL : DictEntry->TypeCode;
    ValueKind = DicomValueKindOf(TypeCode, group, element);
}

std::unique_ptr<TDicomAttribute> TDicomAttribute::CreateTag(TDicomAttributes* owner, uint16_t group,
                                                            uint16_t element) {
    return std::make_unique<TDicomAttribute>(owner, group, element);
}

TDicomAttribute::~TDicomAttribute() = default;

const TDDictEntry& TDicomAttribute::Entry() const {
    // An attribute built without a tag has no stored entry yet, so the entry is looked up on
    // demand.
    return DictEntry ? *DictEntry : DicomDictionary().FindTag(Group, Element);
}

std::string TDicomAttribute::GetName() const { return Entry().Name; }

std::string TDicomAttribute::GetVM() const { return Entry().VM; }

std::string TDicomAttribute::GetVRName() const {
    // A code outside the name table gives an empty name instead of an access beyond the table.
    if (TypeCode < 0 || TypeCode >= DicomTypeCount) return std::string();
    return std::string(DicomTypeNames[static_cast<size_t>(TypeCode)]);
}

void TDicomAttribute::Refuse(const char* what, bool withTag) const {
    std::string message = std::string(what) + " can not assign to the tag";
    // For rows, 0028,0010, the text ends in "==>0028:0010".
    if (withTag) message += "==>" + IntToHex(Group, 4) + ":" + IntToHex(Element, 4);
    throw EDicomAttributeError(message);
}

TDicomValue& TDicomAttribute::Append(TDicomValueKind kind) {
    // The first value decides the kind, even against the tag's own type. AddString on an empty
    // vrUS element makes it vkString, and a following AddInteger throws. The returned reference
    // holds only until the list grows again.
    if (Values.empty())
        ValueKind = kind;
    else if (ValueKind != kind)
        throw EDicomAttributeError("A value of another kind can not be added to the tag==>" +
                                   IntToHex(Group, 4) + ":" + IntToHex(Element, 4));
    return Values.emplace_back();
}

int TDicomAttribute::AddString(std::string text) {
    Append(vkString).Text = std::move(text);
    return GetCount() - 1;
}

int TDicomAttribute::AddInteger(int32_t value) {
    Append(vkInteger).Integer = value;
    return GetCount() - 1;
}

int TDicomAttribute::AddSmallInt(int16_t value) {
    Append(vkSmallInt).SmallInt = value;
    return GetCount() - 1;
}

int TDicomAttribute::AddSingle(float value) {
    Append(vkSingle).Single = value;
    return GetCount() - 1;
}

int TDicomAttribute::AddDouble(double value) {
    Append(vkDouble).Double = value;
    return GetCount() - 1;
}

int TDicomAttribute::AddDateTime(TDateTime value) {
    Append(vkDateTime).Double = value;
    return GetCount() - 1;
}

int TDicomAttribute::AddTime(TDateTime value) {
    Append(vkTime).Double = value;
    return GetCount() - 1;
}

int TDicomAttribute::AddValue(std::unique_ptr<TDicomAttributes> item) {
    // Checked before Append, so a null item leaves no empty slot behind.
    if (!item) throw EDicomAttributeError("No sequence item to add");
    // If Append refuses the kind, the parameter still owns the item and frees it.
    Append(vkSequence).SetItem(std::move(item));
    return GetCount() - 1;
}

int TDicomAttribute::AddValue(std::unique_ptr<TOBStream> stream) {
    if (!stream) throw EDicomAttributeError("No stream to add");
    Append(vkBinary).SetStream(std::move(stream));
    return GetCount() - 1;
}

int TDicomAttribute::AddValue(std::unique_ptr<TDicomImageData> frame) {
    if (!frame) throw EDicomAttributeError("No frame to add");
    Append(vkPixelData).SetFrame(std::move(frame));
    return GetCount() - 1;
}

void TDicomAttribute::InsertItem(int index, std::unique_ptr<TDicomAttributes> item) {
    if (!item) throw EDicomAttributeError("No sequence item to add");
    // An index equal to the count is allowed and adds the item at the end.
    if (index < 0 || index > GetCount())
        throw EDicomAttributeError(Format("Item index %d out of range", {index}));
    // Repeats the rule of Append, which can't be used here because it only adds at the end.
    if (!Values.empty() && ValueKind != vkSequence)
        throw EDicomAttributeError("A value of another kind can not be added to the tag==>" +
                                   IntToHex(Group, 4) + ":" + IntToHex(Element, 4));
    ValueKind = vkSequence;
    TDicomValue v;
    v.SetItem(std::move(item));
    Values.insert(static_cast<size_t>(index), std::move(v));
}

void TDicomAttribute::DeleteValue(int index) {
    if (!InRange(index)) throw EDicomAttributeError(Format("Value index %d out of range", {index}));
    // Later values move down one place, so indexes kept by a caller must be adjusted.
    Values.erase(static_cast<size_t>(index));
}

// ValueKind keeps its last setting, and the setters go by it until an Add call on the empty list
// chooses anew.
void TDicomAttribute::ClearValues() { Values.clear(); }

void TDicomAttribute::AddTextValues(std::string_view block) {
    // An empty block means no values, not one empty value.
    if (block.empty()) return;
    TDicomValueKind kind = TextKindOf(TypeCode);
    if (!Values.empty() && ValueKind != kind)
        throw EDicomAttributeError("A value of another kind can not be added to the tag==>" +
                                   IntToHex(Group, 4) + ":" + IntToHex(Element, 4));
    std::vector<std::string> pieces;
    // A block of 16 characters without outer blanks is cut into two dates of 8. A block with
    // padding goes to the separator split instead.
    if (TypeCode == vrDA && block.size() % 8 == 0 && Trim(block).size() == block.size()) {
        // dates written back to back without separator
        for (size_t i = 0; i < block.size(); i += 8) pieces.emplace_back(block.substr(i, 8));
    } else {
        pieces = SplitDicomValues(block, DicomValueSeparator(TypeCode));
    }
    ValueKind = kind;
    // A piece that can't be converted still becomes a value, marked Unreadable, so positions match
    // those in the text.
    for (auto& piece : pieces) Values.push_back(TextToValue(std::move(piece), TypeCode));
}

TDicomAttributes* TDicomAttribute::GetItem(int index) const {
    // A wrong kind or index gives null here, whereas GetValue throws. The attribute keeps
    // ownership of the returned object.
    return ValueKind == vkSequence && InRange(index) ? Values[static_cast<size_t>(index)].Item() : nullptr;
}

TOBStream* TDicomAttribute::GetStream(int index) const {
    return ValueKind == vkBinary && InRange(index) ? Values[static_cast<size_t>(index)].Stream() : nullptr;
}

TDicomImageData* TDicomAttribute::GetFrame(int index) const {
    return ValueKind == vkPixelData && InRange(index) ? Values[static_cast<size_t>(index)].Frame() : nullptr;
}

const TDicomValue& TDicomAttribute::GetValue(int index) const {
    if (!InRange(index)) throw EDicomAttributeError(Format("Value index %d out of range", {index}));
    return Values[static_cast<size_t>(index)];
}

void TDicomAttribute::Assign(const TDicomAttribute& source) {
    // Clearing Values below would otherwise destroy the source itself.
    if (&source == this) return;
    // Owner is left alone: the copy stays with the list it belongs to.
    Group = source.Group;
    Element = source.Element;
    DictEntry = source.DictEntry;
    TypeCode = source.TypeCode;
    ValueKind = source.ValueKind;
    Values.clear();
    // The target keeps the kind vkPixelData but ends up with no values.
    if (ValueKind == vkPixelData) return;  // frames are not copied
    // Reserving first means the loop never moves the array while a reference into it is in use.
    Values.reserve(source.Values.size());
    for (const TDicomValue& from : source.Values) {
        TDicomValue& to = Values.emplace_back();
        to.Text = from.Text;
        to.FromText = from.FromText;
        to.Unreadable = from.Unreadable;
        CopyNumber(to, from);
        if (TDicomAttributes* item = from.Item()) {
            // Nested items are copied in depth, since Assign on an item leads to its own
            // attributes; sharing the pointer would delete the item twice.
            to.SetItem(item->NewInstance());
            to.Item()->Assign(*item);
            to.Item()->UndefinedLengthItem = item->UndefinedLengthItem;
        }
        if (TOBStream* stream = from.Stream()) {
            auto copy = std::make_unique<TOBStream>();
            if (stream->Size() > 0) copy->WriteBuffer(stream->Memory(), stream->Size());
            // Writing leaves the position at the end; a reader of the copy has to start at the
            // first byte.
            copy->SetPosition(0);
            to.SetStream(std::move(copy));
        }
    }
}

std::string TDicomAttribute::GetAsString(int index) const {
    if (!InRange(index)) return std::string();
    const TDicomValue& v = Values[static_cast<size_t>(index)];
    switch (ValueKind) {
    // Values that hold objects have no text of their own, so a short description with the size
    // stands in; a missing object counts as 0.
    case vkPixelData: return "Pixel Data " + IntToStr(v.Frame() ? v.Frame()->Size : 0) + "Byte";
    case vkBinary: return "OB/OW Data " + IntToStr(v.Stream() ? v.Stream()->Size() : 0) + "Byte";
    case vkSequence: return "Sequence Data";
    default: break;
    }
    // An unreadable value shows its original text, because its number field holds nothing usable.
    if (v.Unreadable || ValueKind == vkString) return v.Text;
    try {
        switch (ValueKind) {
        case vkInteger: return IntToStr(v.Integer);
        case vkSmallInt: return IntToStr(v.SmallInt);
        case vkSingle: return DicomFloatToStr(v.Single);
        case vkDouble: return DicomFloatToStr(v.Double);
        case vkDateTime: return DateToStr(v.Double);
        case vkTime: return TimeToStr(v.Double);
        default: return std::string();
        }
    } catch (const EConvertError&) {
        return std::string();  // a date beyond the platform's range
    }
}

int TDicomAttribute::GetAsInteger(int index) const {
    // A missing value reads as 0, the same as a stored 0. A caller who must tell them apart tests
    // GetCount first, as FloatOf in DCM_Waveform.cpp does.
    if (!InRange(index)) return 0;
    const TDicomValue& v = Values[static_cast<size_t>(index)];
    switch (ValueKind) {
    // Text that is no integer gives 0.
    case vkString: return StrToIntDef(Trim(v.Text), 0);
    case vkInteger: return v.Integer;
    case vkSmallInt: return v.SmallInt;
    case vkSingle: return TruncInt(v.Single);
    case vkDouble: return TruncInt(v.Double);
    default: return 0;
    }
}

double TDicomAttribute::GetAsFloat(int index) const {
    if (!InRange(index)) return 0;
    const TDicomValue& v = Values[static_cast<size_t>(index)];
    switch (ValueKind) {
    // No fallback is passed here, unlike the 0 given to StrToIntDef in GetAsInteger.
    case vkString: return DicomStrToFloat(v.Text);
    case vkInteger: return v.Integer;
    case vkSmallInt: return v.SmallInt;
    case vkSingle: return v.Single;
    case vkDouble: return v.Double;
    default: return 0;
    }
}

TDateTime TDicomAttribute::GetAsDateTime(int index) const {
    // Dates and times share the Double field. The 0 returned for a missing value is also day zero
    // of TDateTime, so it can't be told from that day.
    if (!InRange(index) || (ValueKind != vkDateTime && ValueKind != vkTime)) return 0;
    return Values[static_cast<size_t>(index)].Double;
}

void TDicomAttribute::EnsureValue(int index) {
    if (index < 0) throw EDicomAttributeError(Format("Value index %d out of range", {index}));
    if (index < GetCount()) return;
    // Kinds from vkSequence on hold objects and can't be padded with empty values; the test relies
    // on that order of the enum.
    if (ValueKind >= vkSequence) Refuse("AnsiString", false);
    // Limits how far one call can stretch the list. With 2 values, index 5 gives a difference of 3
    // and adds 4 slots, so at most MaxAddedValues are added.
    if (index - GetCount() >= MaxAddedValues)
        throw EDicomAttributeError(Format("Value index %d out of range", {index}));
    Values.resize(static_cast<size_t>(index) + 1);
}

TDicomValue& TDicomAttribute::Slot(int index) {
    EnsureValue(index);
    TDicomValue& v = Values[static_cast<size_t>(index)];
    // a setter's value is written in the DICOM form, not as once read
    v.FromText = false;
    v.Unreadable = false;
    // Outside vkString the text is only what was once read and no longer matches the number about
    // to be stored.
    if (ValueKind != vkString) v.Text.clear();
    return v;
}

void TDicomAttribute::SetAsString(int index, const std::string& text) {
    if (ValueKind >= vkSequence) Refuse("AnsiString", false);
    // an empty text adds no value to a number or date: a new DA stays empty, never 1899-12-30
    if (ValueKind != vkString && text.empty()) return;
    // Done before the empty text is handled, so the erase below has a slot to remove: with 2
    // values, index 2 grows the list to 3 and brings it back to 2.
    EnsureValue(index);
    if (ValueKind == vkString) {
        if (text.empty())
            Values.erase(static_cast<size_t>(index));
        else
            Values[static_cast<size_t>(index)].Text = text;
        return;
    }
    // parse before touching the value, so a conversion error leaves it as it was
    TDicomValue parsed;
    // Dates are parsed in the platform's form here, not the DICOM form that TextToValue reads,
    // which matches how GetAsString shows them.
    switch (ValueKind) {
    case vkInteger: parsed.Integer = StrToInt(text); break;
    case vkSmallInt: parsed.SmallInt = static_cast<int16_t>(StrToInt(text)); break;
    case vkSingle: parsed.Single = ToSingle(DicomStrToFloat(text)); break;
    case vkDouble: parsed.Double = DicomStrToFloat(text); break;
    case vkDateTime: parsed.Double = StrToDateTime(text); break;
    case vkTime: parsed.Double = StrToTime(text); break;
    default: break;
    }
    TDicomValue& v = Slot(index);
    // Copies the raw bytes of the number, so it need not know which field the switch filled.
    CopyNumber(v, parsed);
}

void TDicomAttribute::SetAsInteger(int index, int value) {
    if (ValueKind >= vkSequence) Refuse("Integer", true);
    EnsureValue(index);
    // A plain number is not taken for a date or time; SetAsDateTime is the way to set one.
    if (ValueKind == vkDateTime || ValueKind == vkTime) Refuse("Integer", true);
    TDicomValue& v = Slot(index);
    switch (ValueKind) {
    case vkString: v.Text = IntToStr(value); break;
    case vkInteger: v.Integer = value; break;
    // Only the low 16 bits are kept: 70000 is stored as 4464.
    case vkSmallInt: v.SmallInt = static_cast<int16_t>(value); break;
    case vkSingle: v.Single = static_cast<float>(value); break;
    // Only vkDouble is left at this point; the object and date kinds were refused above.
    default: v.Double = value; break;
    }
}

void TDicomAttribute::SetAsFloat(int index, double value) {
    if (ValueKind >= vkSequence) Refuse("Float", false);
    EnsureValue(index);
    if (ValueKind == vkDateTime || ValueKind == vkTime) Refuse("Float", false);
    TDicomValue& v = Slot(index);
    switch (ValueKind) {
    case vkString: v.Text = DicomFloatToStr(value); break;
    // The fraction is dropped, not rounded, so 2.9 is stored as 2.
    case vkInteger: v.Integer = TruncInt(value); break;
    case vkSmallInt: v.SmallInt = static_cast<int16_t>(Trunc(value)); break;
    case vkSingle: v.Single = ToSingle(value); break;
    default: v.Double = value; break;
    }
}

void TDicomAttribute::SetAsDateTime(int index, TDateTime value) {
    if (ValueKind >= vkSequence) Refuse("Datetime", false);
    EnsureValue(index);
    // Both date kinds are accepted because both keep their value in Double.
    if (ValueKind != vkDateTime && ValueKind != vkTime) Refuse("Datetime", false);
    Slot(index).Double = value;
}

std::string TDicomAttribute::ValueToDicomText(int index) const {
    if (!InRange(index)) return std::string();
    const TDicomValue& v = Values[static_cast<size_t>(index)];
    // A DS read as "1.50" goes out as "1.50", not as a newly formatted 1.5, so an unchanged data
    // set keeps its text.
    if (v.FromText) return v.Text;
    // The kind is tested along with the type because an Add call may have given the element
    // another kind; a vrDA filled by AddString falls through and returns its text.
    switch (TypeCode) {
    case vrDA:
        if (ValueKind == vkDateTime) return DicomDateToStr(v.Double);
        break;
    case vrTM:
        if (ValueKind == vkTime) return DicomTimeToStr(v.Double);
        break;
    case vrDT:
        if (ValueKind == vkDateTime) return DicomDateTimeToStr(v.Double);
        break;
    case vrIS:
        if (ValueKind == vkInteger) return IntToStr(v.Integer);
        break;
    case vrDS:
        if (ValueKind == vkDouble) return DicomFloatToStr(v.Double);
        break;
    default: break;
    }
    return GetAsString(index);
}

std::string TDicomAttribute::GetDicomText() const {
    std::string block;
    const char separator = DicomValueSeparator(TypeCode);
    for (int i = 0; i < GetCount(); ++i) {
        // Separators stand only between values, so three values get two. An empty value in the
        // middle leaves two separators in a row and the later values keep their positions.
        if (i) block += separator;
        block += ValueToDicomText(i);
    }
    return block;
}

} // namespace vistrel
