/*
 * Keeps the elements of one data set or sequence item in tag order while letting them arrive in
 * any order, and builds typed access on top. Add only appends and notes disorder in Runs; a lookup
 * settles the appended tail into sorted runs and searches those, while calls that work by position
 * first merge everything into one sorted vector. Copies, selection marks and the lazily made image
 * and waveform objects build on these paths. Even const calls can reorder Elements, so positions
 * may shift on a lookup, but a pointer to an element stays valid until that element is removed.
 */
#include "dicom/dataset/DicomAttributes.h"

#include <algorithm>

#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

constexpr uint32_t Key(uint16_t group, uint16_t element) {
    // The cast comes before the shift because a uint16_t would be promoted to a signed int, which
    // groups from 0x8000 up would overflow. (0028,1050) gives 0x00281050.
    return static_cast<uint32_t>(group) << 16 | element;
}

constexpr uint16_t PrivateGroup = 0x2809;
// In the order of ImageIsSelected0 to ImageIsSelected3; ReadSelectionFlags pairs the two by
// position.
constexpr uint16_t SelectionElements[4] = {0x001B, 0x001D, 0x001E, 0x001F};

bool ByTag(const std::unique_ptr<TDicomAttribute>& a, const std::unique_ptr<TDicomAttribute>& b) {
    // Strictly less, so equal tags compare as equivalent and the stable sort and merge keep them
    // in arrival order.
    return a->Tag() < b->Tag();
}

} // namespace

TDicomObjectFactory& DicomObjectFactory() {
    static TDicomObjectFactory factory;
    return factory;
}

TDicomAttributes::~TDicomAttributes() {
    // the image and waveform objects refer to the elements: free them first
    if (Objects) {
        Objects->Image.reset();
        Objects->WaveForm.reset();
    }
}

std::unique_ptr<TDicomAttributes> TDicomAttributes::NewInstance() const {
    return std::make_unique<TDicomAttributes>();
}

void TDicomAttributes::Clear() {
    Elements.clear();
    // The run starts are positions in Elements and mean nothing once it is empty; no Runs means in
    // order.
    Runs.reset();
}

TDicomAttribute* TDicomAttributes::Add(std::unique_ptr<TDicomAttribute> attribute) {
    if (!attribute) return nullptr;
    attribute->Owner = this;
    const bool atEnd = Elements.empty() || Elements.back()->Tag() <= attribute->Tag();
    // All elements so far are in order and become the first run, with the new one starting the
    // tail behind it. Adding tag 5 to 10, 20, 30 gives Starts {0} and TailStart 3; adding 7 next
    // only lengthens the tail.
    if (!Runs && !atEnd) {
        Runs = std::make_unique<TRuns>();
        Runs->Starts.push_back(0);
        Runs->TailStart = Elements.size();
    }
    Elements.push_back(std::move(attribute));
    if (Runs) {
        // the last run grows while no tail waits; otherwise the tail does
        if (atEnd && Runs->TailStart + 1 == Elements.size()) Runs->TailStart = Elements.size();
    }
    return Elements.back().get();
}

void TDicomAttributes::Sort() const { Flush(); }

void TDicomAttributes::Settle() const {
    if (!Runs || Runs->TailStart == Elements.size()) return;
    // At least 1, since Runs is made only for a list that already holds elements; the look at the
    // element before the tail depends on this.
    const size_t tail = Runs->TailStart;
    std::stable_sort(Elements.begin() + static_cast<std::ptrdiff_t>(tail), Elements.end(), ByTag);
    // a tail that follows the last run in order joins it
    if (Elements[tail - 1]->Tag() > Elements[tail]->Tag()) Runs->Starts.push_back(tail);
    Runs->TailStart = Elements.size();
    MergeRuns(false);
}

void TDicomAttributes::MergeRuns(bool all) const {
    std::vector<size_t>& starts = Runs->Starts;
    const auto at = [this](size_t i) { return Elements.begin() + static_cast<std::ptrdiff_t>(i); };
    while (starts.size() > 1) {
        const size_t last = starts.back(), previous = starts[starts.size() - 2], end = Runs->TailStart;
        // Stops once the last run is less than half the one before it, so that few runs remain and
        // large ones are seldom moved. Behind a run of 8, a run of 1 stays (2 < 8), but a run of 4
        // is merged (8 < 8 is false), and the resulting 12 are then weighed against the run
        // before.
        if (!all && (end - last) * 2 < last - previous) break;
        // stable: of equal tags, those of the older run stay first
        std::inplace_merge(at(previous), at(last), at(end), ByTag);
        starts.pop_back();
    }
    // One run without a tail is plain list order, which a null Runs stands for; Lookup can then
    // search the whole vector at once.
    if (starts.size() == 1 && Runs->TailStart == Elements.size()) Runs.reset();
}

void TDicomAttributes::Flush() const {
    // The tail must become a run first, because MergeRuns works only up to TailStart.
    Settle();
    if (Runs) MergeRuns(true);
}

namespace {

using TElementIterator = std::vector<std::unique_ptr<TDicomAttribute>>::const_iterator;

TElementIterator LowerBound(TElementIterator begin, TElementIterator end, uint32_t tag) {
    return std::lower_bound(begin, end, tag,
                            [](const std::unique_ptr<TDicomAttribute>& a, uint32_t t) { return a->Tag() < t; });
}

} // namespace

TDicomAttribute* TDicomAttributes::Lookup(uint32_t tag) const {
    Settle();
    if (!Runs) {
        // lower_bound lands on the first of several equal tags, which is the one that came first.
        auto it = LowerBound(Elements.begin(), Elements.end(), tag);
        return it != Elements.end() && (*it)->Tag() == tag ? it->get() : nullptr;
    }
    // the runs are in the order their elements came: the first found came first
    const std::vector<size_t>& starts = Runs->Starts;
    for (size_t r = 0; r < starts.size(); ++r) {
        const auto begin = Elements.begin() + static_cast<std::ptrdiff_t>(starts[r]);
        const auto end = Elements.begin() + static_cast<std::ptrdiff_t>(r + 1 < starts.size() ? starts[r + 1]
                                                                                               : Runs->TailStart);
        auto it = LowerBound(begin, end, tag);
        if (it != end && (*it)->Tag() == tag) return it->get();
    }
    return nullptr;
}

TDicomAttribute* TDicomAttributes::FindOrAdd(uint16_t group, uint16_t element) {
    const uint32_t tag = Key(group, element);
    if (TDicomAttribute* found = Lookup(tag)) return found;
    // the lookup left no tail: the new element is a run of its own, or ends the last
    const bool atEnd = Elements.empty() || Elements.back()->Tag() <= tag;
    Elements.push_back(TDicomAttribute::CreateTag(this, group, element));
    // Taken before MergeRuns, which may move the new element away from the end.
    TDicomAttribute* added = Elements.back().get();
    if (!atEnd && !Runs) {
        Runs = std::make_unique<TRuns>();
        Runs->Starts.push_back(0);
    }
    if (Runs) {
        // A run of one element. Behind three others it stays apart (2 < 3); behind two it is
        // merged at once and Runs is dropped.
        if (!atEnd) Runs->Starts.push_back(Elements.size() - 1);
        Runs->TailStart = Elements.size();
        MergeRuns(false);
    }
    return added;
}

bool TDicomAttributes::IndexOfTag(uint16_t group, uint16_t element, int& index) {
    // An index only has meaning in full list order, so separate runs are not enough here. It holds
    // until the list next changes.
    Flush();
    auto it = LowerBound(Elements.begin(), Elements.end(), Key(group, element));
    if (it != Elements.end() && (*it)->Tag() == Key(group, element)) {
        index = static_cast<int>(it - Elements.begin());
        return true;
    }
    index = -1;
    return false;
}

TDicomAttribute* TDicomAttributes::Find(uint16_t group, uint16_t element) { return Lookup(Key(group, element)); }

bool TDicomAttributes::IndexOfDictIndex(int32_t dictIndex, int& index) {
    // An unknown number does not raise here: FindByIndex then gives the shared unknown entry, and
    // the search goes on with that entry's tag.
    const TDDictEntry& entry = DicomDictionary().FindByIndex(dictIndex);
    return IndexOfTag(entry.GetGroup(), entry.GetElement(), index);
}

TDicomAttribute* TDicomAttributes::FindByIndex(int32_t dictIndex) {
    const TDDictEntry& entry = DicomDictionary().FindByIndex(dictIndex);
    return Find(entry.GetGroup(), entry.GetElement());
}

void TDicomAttributes::Delete(uint16_t group, uint16_t element) {
    int index;
    // IndexOfTag has flushed the list, so no run starts are left that the erase would put out of
    // step.
    if (IndexOfTag(group, element, index)) Elements.erase(Elements.begin() + index);
}

TDicomAttribute* TDicomAttributes::GetItem(int index) const {
    Flush();
    if (index < 0 || index >= GetCount()) return nullptr;
    return Elements[static_cast<size_t>(index)].get();
}

void TDicomAttributes::SetInteger(uint16_t group, uint16_t element, int value) {
    FindOrAdd(group, element)->SetAsInteger(0, value);
}

void TDicomAttributes::SetString(uint16_t group, uint16_t element, const std::string& text) {
    FindOrAdd(group, element)->SetAsString(0, text);
}

int TDicomAttributes::GetInteger(uint16_t group, uint16_t element) {
    TDicomAttribute* a = Find(group, element);
    // An absent element and a stored 0 look the same to the caller; use Find to tell them apart.
    return a ? a->GetAsInteger(0) : 0;
}

std::string TDicomAttributes::GetString(uint16_t group, uint16_t element) {
    TDicomAttribute* a = Find(group, element);
    if (!a) return std::string();
    std::string text;
    for (int i = 0; i < a->GetCount(); ++i) {
        if (i) text += '\\';
        text += a->GetAsString(i);
    }
    // Trims the joined text, not each value: "A " and "B " give "A \B".
    return TrimRight(text);
}

namespace {

const TDDictEntry& NumberedEntry(int32_t dictIndex) {
    const TDDictEntry& entry = DicomDictionary().FindByIndex(dictIndex);
    // Compared by address, as the dictionary returns this one shared entry for numbers it lacks.
    // Without the check a setter would make an element under the unknown entry's tag.
    if (&entry == &UnknownDictEntry())
        throw EDicomAttributeError(Format("Unknown attribute number %d", {dictIndex}));
    return entry;
}

} // namespace

void TDicomAttributes::SetIntegerByIndex(int32_t dictIndex, int value) {
    const TDDictEntry& entry = NumberedEntry(dictIndex);
    SetInteger(entry.GetGroup(), entry.GetElement(), value);
}

void TDicomAttributes::SetStringByIndex(int32_t dictIndex, const std::string& text) {
    const TDDictEntry& entry = NumberedEntry(dictIndex);
    SetString(entry.GetGroup(), entry.GetElement(), text);
}

int TDicomAttributes::GetIntegerByIndex(int32_t dictIndex) {
    const TDDictEntry& entry = DicomDictionary().FindByIndex(dictIndex);
    return GetInteger(entry.GetGroup(), entry.GetElement());
}

std::string TDicomAttributes::GetStringByIndex(int32_t dictIndex) {
    const TDDictEntry& entry = DicomDictionary().FindByIndex(dictIndex);
    return GetString(entry.GetGroup(), entry.GetElement());
}

void TDicomAttributes::Assign(const TDicomAttributes& source) {
    // Without this the list would append a copy of itself to itself.
    if (&source == this) return;
    source.Flush();
    Flush();
    Elements.reserve(Elements.size() + source.Elements.size());
    for (const auto& from : source.Elements) {
        auto copy = std::make_unique<TDicomAttribute>(this);
        copy->Assign(*from);
        // Elements already here are not replaced: for a tag in both lists, the older element stays
        // the one lookups find. Add also makes this list the copy's owner.
        Add(std::move(copy));
    }
}

std::unique_ptr<TDicomAttributes> TDicomAttributes::Clone() const {
    auto copy = NewInstance();
    copy->Assign(*this);  // flushes both lists
    for (size_t i = 0; i < Elements.size(); ++i) {
        const TDicomAttribute& from = *Elements[i];
        if (from.ValueKind != vkPixelData) continue;
        // Assign keeps the list order, so element i of the copy is this one's copy
        TDicomAttribute& to = *copy->Elements[copy->Elements.size() - Elements.size() + i];
        for (int f = 0; f < from.GetCount(); ++f)
            if (TDicomImageData* frame = from.GetFrame(f)) to.AddValue(TDicomImageData::CreateCopy(*frame));
    }
    // Must follow the loop: its lookups may reorder the copy, which would break the matching by
    // position. Assign copies elements only, so the mark fields are set here.
    copy->ReadSelectionFlags();
    return copy;
}

TDicomAttributes* TDicomAttributes::FirstItem(uint16_t group, uint16_t element) {
    TDicomAttribute* sequence = Find(group, element);
    // GetItem gives nullptr for an element that is no sequence or has no items, so callers need
    // one null test only.
    return sequence ? sequence->GetItem(0) : nullptr;
}

TDicomImageObject* TDicomAttributes::GetImageObject() {
    // The maker runs before its result is stored, so if it raises, Image stays unset and the next
    // call tries again.
    if (!(Objects && Objects->Image) && Find(0x7FE0, 0x0010) && DicomObjectFactory().CreateImage)
        Made().Image = DicomObjectFactory().CreateImage(*this);
    return Objects ? Objects->Image.get() : nullptr;
}

TDicomImageObject* TDicomAttributes::FindImageObject() {
    try {
        return GetImageObject();
    } catch (const Exception&) {
        return nullptr;
    }
}

TDicomWaveFormObject* TDicomAttributes::GetWaveFormObject() {
    if (!(Objects && Objects->WaveForm) && Find(0x5400, 0x0100) && DicomObjectFactory().CreateWaveForm)
        Made().WaveForm = DicomObjectFactory().CreateWaveForm(*this);
    return Objects ? Objects->WaveForm.get() : nullptr;
}

TDicomAttributes::TMadeObjects& TDicomAttributes::Made() {
    if (!Objects) Objects = std::make_unique<TMadeObjects>();
    return *Objects;
}

bool TDicomAttributes::ReadSelectionFlags() {
    bool* marks[4] = {&ImageIsSelected0, &ImageIsSelected1, &ImageIsSelected2, &ImageIsSelected3};
    // An absent element reads 0 and clears its mark. The fields are set directly, so OnFlagChange
    // does not fire.
    for (int i = 0; i < 4; ++i) *marks[i] = GetInteger(PrivateGroup, SelectionElements[i]) != 0;
    return ImageIsSelected3;
}

void TDicomAttributes::CopySelectionFlags(TDicomAttributes& source) {
    // Reads the elements of source, not its fields, so a mark changed there only through a setter
    // is not copied. Elements source lacks are written here as 0.
    for (uint16_t element : SelectionElements)
        SetInteger(PrivateGroup, element, source.GetInteger(PrivateGroup, element));
    ReadSelectionFlags();
}

void TDicomAttributes::SetImageIsSelected0(bool value) {
    ImageIsSelected0 = value;
    // Fires on every call, even when the value is unchanged; the element in group 2809 is not
    // written.
    Fire(OnFlagChange, this, 1);
}

void TDicomAttributes::SetImageIsSelected1(bool value) {
    ImageIsSelected1 = value;
    Fire(OnFlagChange, this, 2);
}

void TDicomAttributes::SetImageIsSelected3(bool value) {
    ImageIsSelected3 = value;
    Fire(OnFlagChange, this, 4);
}

bool TDicomAttributes::HasSelectedImage() {
    TDicomImageObject* image = FindImageObject();
    // The call above may have to make the image, even when ImageIsSelected1 alone would decide the
    // answer.
    return image && (ImageIsSelected1 || image->GetFrameCount() > 1);
}

bool TDicomAttributes::WindowMatchesImage() {
    TDicomAttribute* center = Find(0x0028, 0x1050);
    TDicomAttribute* width = Find(0x0028, 0x1051);
    // With either element missing there is nothing to compare, and no image is made. When both are
    // present, an image that cannot be made counts as a mismatch.
    if (!center || !width) return true;
    TDicomImageObject* image = FindImageObject();
    // Only the first center and width are compared, as integers; further window pairs are ignored.
    return image && center->GetAsInteger(0) == image->GetWindowCenter() &&
           width->GetAsInteger(0) == image->GetWindowWidth();
}

} // namespace vistrel
