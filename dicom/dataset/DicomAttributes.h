#pragma once
// The attribute list of one data set or sequence item: elements in tag order
// (group << 16 | element, unsigned), lookups by tag or attribute number,
// typed access that makes elements on demand, deep copies, the private
// selection marks of group 2809 and the lazily made image and waveform objects.
// One concern with DicomAttribute, whose sequence values are such lists.
//
// Elements with the same tag are all kept, in the order they came; lookups
// find the first.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dicom/dataset/DicomAttribute.h"
#include "dicom/dataset/DicomObjectFactory.h"
#include "platform/runtime/Events.h"

namespace vistrel {

class TDicomImage;
class TDicomWaveForm;

using TOnReadAttributeEvent =
    std::function<void(TObject* sender, TDicomAttribute* attribute, int64_t position)>;
using TOnFlagChangeEvent = std::function<void(TObject* sender, int flag)>;

class TDicomAttributes : public TObject {
public:
    TDicomAttributes() = default;
    ~TDicomAttributes() override;
    TDicomAttributes(const TDicomAttributes&) = delete;
    TDicomAttributes& operator=(const TDicomAttributes&) = delete;

    // A new empty list of this list's own class; every list of the library
    // (sequence items, copies) is made through it.
    virtual std::unique_ptr<TDicomAttributes> NewInstance() const;

    // Frees every element.
    void Clear();
    // Takes the element; an element that does not belong at the end marks the
    // list unsorted until the next lookup.
    TDicomAttribute* Add(std::unique_ptr<TDicomAttribute> attribute);
    // The first element with the tag, or a new one (CreateTag) put in its place.
    TDicomAttribute* FindOrAdd(uint16_t group, uint16_t element);
    // Stable sort by tag, when unsorted.
    void Sort() const;
    bool IsUnsorted() const { return Unsorted; }

    // Index of the first element with the tag; false with -1 when absent.
    bool IndexOfTag(uint16_t group, uint16_t element, int& index);
    TDicomAttribute* Find(uint16_t group, uint16_t element);
    // Item 0 of the sequence (group, element); nullptr when there is none.
    TDicomAttributes* FirstItem(uint16_t group, uint16_t element);
    // The same for the tag of an attribute number of the dictionary.
    TDicomAttribute* FindByIndex(int32_t dictIndex);
    bool IndexOfDictIndex(int32_t dictIndex, int& index);
    // Frees and removes the first element with the tag, when present.
    void Delete(uint16_t group, uint16_t element);

    int GetCount() const { return static_cast<int>(Elements.size() + Pending.size()); }
    // The elements in list order; nullptr out of range.
    TDicomAttribute* GetItem(int index) const;

    // Value 0 of the element, made when absent.
    void SetInteger(uint16_t group, uint16_t element, int value);
    void SetString(uint16_t group, uint16_t element, const std::string& text);
    // Value 0 as integer; 0 when absent.
    int GetInteger(uint16_t group, uint16_t element);
    // Every value's text joined by "\", trailing blanks removed; "" when absent.
    std::string GetString(uint16_t group, uint16_t element);
    // The same by attribute number; the setters raise for a number the
    // dictionary does not hold.
    void SetIntegerByIndex(int32_t dictIndex, int value);
    void SetStringByIndex(int32_t dictIndex, const std::string& text);
    int GetIntegerByIndex(int32_t dictIndex);
    std::string GetStringByIndex(int32_t dictIndex);

    // Appends a deep copy of every element of source (no pixel-data frames).
    void Assign(const TDicomAttributes& source);
    // A new list with copies of every element, frames included, and the
    // selection marks read again.
    std::unique_ptr<TDicomAttributes> Clone() const;

    // The image object, made on first request when (7FE0,0010) is present and
    // an image maker is registered; nullptr otherwise.
    TDicomImageObject* GetImageObject();
    template <typename TImage = TDicomImage> TImage* ImageData() {
        return static_cast<TImage*>(GetImageObject());
    }
    // The same, nullptr also when the image cannot be made (it is tried again on the
    // next request).
    TDicomImageObject* FindImageObject();
    // The waveform object, made on first request when (5400,0100) is present.
    TDicomWaveFormObject* GetWaveFormObject();
    template <typename TWave = TDicomWaveForm> TWave* WaveForm() {
        return static_cast<TWave*>(GetWaveFormObject());
    }

    // Private selection marks (2809,001B), (2809,001D), (2809,001E), (2809,001F).
    bool ReadSelectionFlags();
    void CopySelectionFlags(TDicomAttributes& source);
    // In memory only; OnFlagChange gets 1, 2 and 4.
    void SetImageIsSelected0(bool value);
    void SetImageIsSelected1(bool value);
    void SetImageIsSelected3(bool value);
    bool GetImageIsSelected0() const { return ImageIsSelected0; }
    // The data set has an image that is a key image or has several frames; false
    // when its image cannot be made.
    bool HasSelectedImage();
    // Window Center and Width are absent, or equal the image object's window.
    bool WindowMatchesImage();

    bool ImageIsSelected0 = false;
    bool ImageIsSelected1 = false;
    bool ImageIsSelected2 = false;
    bool ImageIsSelected3 = false;
    uint8_t FloatMode = 1;

    TOnFlagChangeEvent OnFlagChange;
    TOnReadAttributeEvent OnReadAttribute;
    TNotifyEvent OnLoadFrame;
    TNotifyEvent OnLoadFrameFinish;

private:
    // Sorts, and merges the elements FindOrAdd has not yet put in place.
    void Flush() const;

    // The list order is that of Elements once Pending is merged in; both
    // change only in order, never in content, in const calls.
    mutable std::vector<std::unique_ptr<TDicomAttribute>> Elements;
    mutable std::vector<std::unique_ptr<TDicomAttribute>> Pending;
    mutable bool Unsorted = false;
    std::unique_ptr<TDicomImageObject> Image;
    std::unique_ptr<TDicomWaveFormObject> WaveFormObject;
};

} // namespace vistrel
