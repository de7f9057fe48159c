#include "dicom/dataset/DicomAttributes.h"

#include <algorithm>

#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

constexpr uint32_t Key(uint16_t group, uint16_t element) {
    return static_cast<uint32_t>(group) << 16 | element;
}

constexpr uint16_t PrivateGroup = 0x2809;
constexpr uint16_t SelectionElements[4] = {0x001B, 0x001D, 0x001E, 0x001F};

bool ByTag(const std::unique_ptr<TDicomAttribute>& a, const std::unique_ptr<TDicomAttribute>& b) {
    return a->Tag() < b->Tag();
}

} // namespace

TDicomObjectFactory& DicomObjectFactory() {
    static TDicomObjectFactory factory;
    return factory;
}

TDicomAttributes::~TDicomAttributes() {
    // the image and waveform objects refer to the elements: free them first
    Image.reset();
    WaveFormObject.reset();
}

std::unique_ptr<TDicomAttributes> TDicomAttributes::NewInstance() const {
    return std::make_unique<TDicomAttributes>();
}

void TDicomAttributes::Clear() {
    Elements.clear();
    Pending.clear();
    Unsorted = false;
}

TDicomAttribute* TDicomAttributes::Add(std::unique_ptr<TDicomAttribute> attribute) {
    if (!attribute) return nullptr;
    Flush();
    attribute->Owner = this;
    if (!Elements.empty() && attribute->Tag() < Elements.back()->Tag()) Unsorted = true;
    Elements.push_back(std::move(attribute));
    return Elements.back().get();
}

void TDicomAttributes::Sort() const {
    if (Unsorted) {
        std::stable_sort(Elements.begin(), Elements.end(), ByTag);
        Unsorted = false;
    }
}

void TDicomAttributes::Flush() const {
    Sort();
    if (Pending.empty()) return;
    // no tag of Pending is in Elements, so the merge order of equal tags does not arise
    std::vector<std::unique_ptr<TDicomAttribute>> merged;
    merged.reserve(Elements.size() + Pending.size());
    std::merge(std::make_move_iterator(Elements.begin()), std::make_move_iterator(Elements.end()),
               std::make_move_iterator(Pending.begin()), std::make_move_iterator(Pending.end()),
               std::back_inserter(merged), ByTag);
    Elements = std::move(merged);
    Pending.clear();
}

namespace {

size_t LowerBound(const std::vector<std::unique_ptr<TDicomAttribute>>& list, uint32_t tag) {
    auto it = std::lower_bound(list.begin(), list.end(), tag,
                               [](const std::unique_ptr<TDicomAttribute>& a, uint32_t t) { return a->Tag() < t; });
    return static_cast<size_t>(it - list.begin());
}

} // namespace

TDicomAttribute* TDicomAttributes::FindOrAdd(uint16_t group, uint16_t element) {
    const uint32_t tag = Key(group, element);
    Sort();
    size_t at = LowerBound(Elements, tag);
    if (at < Elements.size() && Elements[at]->Tag() == tag) return Elements[at].get();
    at = LowerBound(Pending, tag);
    if (at < Pending.size() && Pending[at]->Tag() == tag) return Pending[at].get();
    // New elements wait, sorted, in a small list merged into the main one when it
    // outgrows the square root of the main list, or before any other access:
    // a build of n elements in random order costs O(n sqrt n) moves, not O(n^2).
    TDicomAttribute* added =
        Pending.insert(Pending.begin() + static_cast<std::ptrdiff_t>(at), TDicomAttribute::CreateTag(this, group, element))
            ->get();
    if (Pending.size() * Pending.size() > Elements.size() + 4096) Flush();
    return added;
}

bool TDicomAttributes::IndexOfTag(uint16_t group, uint16_t element, int& index) {
    Flush();
    size_t at = LowerBound(Elements, Key(group, element));
    if (at < Elements.size() && Elements[at]->Tag() == Key(group, element)) {
        index = static_cast<int>(at);
        return true;
    }
    index = -1;
    return false;
}

TDicomAttribute* TDicomAttributes::Find(uint16_t group, uint16_t element) {
    int index;
    return IndexOfTag(group, element, index) ? Elements[static_cast<size_t>(index)].get() : nullptr;
}

bool TDicomAttributes::IndexOfDictIndex(int32_t dictIndex, int& index) {
    const TDDictEntry& entry = DicomDictionary().FindByIndex(dictIndex);
    return IndexOfTag(entry.GetGroup(), entry.GetElement(), index);
}

TDicomAttribute* TDicomAttributes::FindByIndex(int32_t dictIndex) {
    int index;
    return IndexOfDictIndex(dictIndex, index) ? Elements[static_cast<size_t>(index)].get() : nullptr;
}

void TDicomAttributes::Delete(uint16_t group, uint16_t element) {
    int index;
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
    return TrimRight(text);
}

namespace {

const TDDictEntry& NumberedEntry(int32_t dictIndex) {
    const TDDictEntry& entry = DicomDictionary().FindByIndex(dictIndex);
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
    if (&source == this) return;
    source.Flush();
    Flush();
    Elements.reserve(Elements.size() + source.Elements.size());
    for (const auto& from : source.Elements) {
        auto copy = std::make_unique<TDicomAttribute>(this);
        copy->Assign(*from);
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
    copy->ReadSelectionFlags();
    return copy;
}

TDicomAttributes* TDicomAttributes::FirstItem(uint16_t group, uint16_t element) {
    TDicomAttribute* sequence = Find(group, element);
    return sequence ? sequence->GetItem(0) : nullptr;
}

TDicomImageObject* TDicomAttributes::GetImageObject() {
    if (!Image && Find(0x7FE0, 0x0010) && DicomObjectFactory().CreateImage)
        Image = DicomObjectFactory().CreateImage(*this);
    return Image.get();
}

TDicomImageObject* TDicomAttributes::FindImageObject() {
    try {
        return GetImageObject();
    } catch (const Exception&) {
        return nullptr;
    }
}

TDicomWaveFormObject* TDicomAttributes::GetWaveFormObject() {
    if (!WaveFormObject && Find(0x5400, 0x0100) && DicomObjectFactory().CreateWaveForm)
        WaveFormObject = DicomObjectFactory().CreateWaveForm(*this);
    return WaveFormObject.get();
}

bool TDicomAttributes::ReadSelectionFlags() {
    bool* marks[4] = {&ImageIsSelected0, &ImageIsSelected1, &ImageIsSelected2, &ImageIsSelected3};
    for (int i = 0; i < 4; ++i) *marks[i] = GetInteger(PrivateGroup, SelectionElements[i]) != 0;
    return ImageIsSelected3;
}

void TDicomAttributes::CopySelectionFlags(TDicomAttributes& source) {
    for (uint16_t element : SelectionElements)
        SetInteger(PrivateGroup, element, source.GetInteger(PrivateGroup, element));
    ReadSelectionFlags();
}

void TDicomAttributes::SetImageIsSelected0(bool value) {
    ImageIsSelected0 = value;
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
    return image && (ImageIsSelected1 || image->GetFrameCount() > 1);
}

bool TDicomAttributes::WindowMatchesImage() {
    TDicomAttribute* center = Find(0x0028, 0x1050);
    TDicomAttribute* width = Find(0x0028, 0x1051);
    if (!center || !width) return true;
    TDicomImageObject* image = FindImageObject();
    return image && center->GetAsInteger(0) == image->GetWindowCenter() &&
           width->GetAsInteger(0) == image->GetWindowWidth();
}

} // namespace vistrel
