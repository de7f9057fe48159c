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
#include <type_traits>
#include <vector>

#include "dicom/dataset/DicomAttribute.h"
#include "dicom/dataset/DicomObjectFactory.h"
#include "platform/runtime/Events.h"

namespace vistrel {

class TDicomImage;
class TDicomWaveForm;

// A hook of the list: the function lives on the heap only once it is set, so
// that the many small lists of a long sequence stay small.
template <typename Signature> class TListEvent;
template <typename R, typename... A> class TListEvent<R(A...)> {
public:
    TListEvent() = default;
    TListEvent(const TListEvent& other) { *this = other; }
    TListEvent& operator=(const TListEvent& other) {
        if (this != &other) Fn = other.Fn ? std::make_unique<std::function<R(A...)>>(*other.Fn) : nullptr;
        return *this;
    }
    TListEvent(TListEvent&&) noexcept = default;
    TListEvent& operator=(TListEvent&&) noexcept = default;
    TListEvent& operator=(std::nullptr_t) {
        Fn.reset();
        return *this;
    }
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TListEvent> &&
                                                      !std::is_same_v<std::decay_t<F>, std::nullptr_t>>>
    TListEvent& operator=(F&& f) {
        std::function<R(A...)> fn(std::forward<F>(f));
        Fn = fn ? std::make_unique<std::function<R(A...)>>(std::move(fn)) : nullptr;
        return *this;
    }
    explicit operator bool() const { return Fn != nullptr; }
    R operator()(A... args) const { return (*Fn)(std::forward<A>(args)...); }

private:
    std::unique_ptr<std::function<R(A...)>> Fn;
};

template <typename F, typename... Args> bool Fire(const TListEvent<F>& event, Args&&... args) {
    if (!event) return false;
    event(std::forward<Args>(args)...);
    return true;
}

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
    // Puts the elements in list order: by tag, equal tags in the order they came.
    void Sort() const;
    bool IsUnsorted() const { return Runs && Runs->TailStart < Elements.size(); }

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

    int GetCount() const { return static_cast<int>(Elements.size()); }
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
    // A sequence item that came with an undefined length: an empty one is written back alike.
    bool UndefinedLengthItem = false;

    TListEvent<void(TObject* sender, int flag)> OnFlagChange;
    TListEvent<void(TObject* sender, TDicomAttribute* attribute, int64_t position)> OnReadAttribute;
    TListEvent<void(TObject* sender)> OnLoadFrame;
    TListEvent<void(TObject* sender)> OnLoadFrameFinish;

private:
    // Elements out of list order lie in sorted runs, each of consecutive arrivals
    // and less than half the size of the run before it, followed by a tail of the
    // elements Add appended since: a lookup sorts the tail into a run and searches
    // the runs, oldest first, so its cost stays logarithmic however the elements
    // come, and a list read in tag order never has runs.
    struct TRuns {
        std::vector<size_t> Starts;  // the first is 0
        size_t TailStart = 0;
    };
    // Puts the tail into the runs.
    void Settle() const;
    // Merges runs while the last is at least half the one before it, or all.
    void MergeRuns(bool all) const;
    // Merges everything into list order.
    void Flush() const;
    // The first element with the tag in list order.
    TDicomAttribute* Lookup(uint32_t tag) const;

    // Elements and Runs change only in order, never in content, in const calls.
    mutable std::vector<std::unique_ptr<TDicomAttribute>> Elements;
    mutable std::unique_ptr<TRuns> Runs;  // nullptr: Elements is in list order
    // The image and waveform objects, apart so that a list without them (a
    // sequence item) holds one pointer for both.
    struct TMadeObjects {
        std::unique_ptr<TDicomImageObject> Image;
        std::unique_ptr<TDicomWaveFormObject> WaveForm;
    };
    TMadeObjects& Made();
    std::unique_ptr<TMadeObjects> Objects;
};

} // namespace vistrel
