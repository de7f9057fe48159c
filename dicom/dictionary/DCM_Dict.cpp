/*
 * Builds two tables in memory: one turns value representation texts into type codes, the other
 * turns a tag or a dictionary index into its entry. The dictionary constructor adds the table rows
 * first, then sorts, then fills a separate supplement. Owned keeps the main entries alive, while
 * TagList and IndexList hold plain pointers to them in two different orders, each with a parallel
 * key list for binary search. A tag search tries the main list, then the supplement for even
 * groups, and ends at a shared placeholder, so it always yields an entry.
 */
#include "dicom/dictionary/DCM_Dict.h"

#include <algorithm>

#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// One row of the generated tables.
struct TDictRow {
    std::uint16_t Group;
    std::uint16_t Element;
    std::uint8_t TypeCode;
    // Used only for the rows added through AddIndexedEntry; appended rows are renumbered and
    // supplement rows get -1.
    std::int32_t DictIndex;
    std::string_view Name;
    std::string_view VM;
};

// One repeating-group row: the tags t with (t & Mask) == Tag.
struct TDictRepeatRow {
    // Tag must have no bit set outside Mask, or the row can never match. For example, Mask
    // 0xFF00FFFF with Tag 0x50000010 would also take in 0x50020010.
    std::uint32_t Tag;
    std::uint32_t Mask;
    std::uint8_t TypeCode;
    std::string_view Name;
    std::string_view VM;
};

#include "dicom/dictionary/DictionaryTable.inc"
#include "dicom/dictionary/DictionarySupplement.inc"

constexpr std::uint32_t MakeTag(std::uint16_t group, std::uint16_t element) {
    // The cast comes before the shift because a 16-bit group would otherwise be promoted to signed
    // int, and groups from 0x8000 up would reach its sign bit. Group 0x6002 with element 0x0010
    // gives 0x60020010, so tags order by group, then element.
    return (static_cast<std::uint32_t>(group) << 16) | element;
}

} // namespace

// ---- value representations ----

int GetTypeSize(TDicomTypeCode code) {
    switch (code) {
    case vrUL:
    case vrAT:
    case vrSL:
    case vrFL:
        return 4;
    case vrUS:
    case vrUS_SS:
    case vrSS:
        return 2;
    case vrFD:
        return 8;
    default:
        // Zero means that no fixed size is given here, so test for it before dividing a length by
        // the result.
        return 0;
    }
}

// The text must match a table entry exactly, including case and padding; anything else throws
// instead of falling back to vrUNKNOWN.
TDicomTypeCode GetTypeCode(std::string_view text) {
    if (const TDicomTypeItem* item = DicomTypeArray().Find(text))
        return item->Code;
    std::string message = "GetTypeCode: Error DICOM Data type code:\"";
    message += EchoedValue(text);
    message += '"';
    throw Exception(std::move(message));
}

TDicomTypeArray::TDicomTypeArray() {
    Fill();
    // Find relies on this order. std::sort does not keep equal texts in insertion order, so a text
    // added twice with different codes would have no predictable result.
    std::sort(Items.begin(), Items.end(),
              [](const auto& a, const auto& b) { return a->Text < b->Text; });
}

TDicomTypeArray::~TDicomTypeArray() = default;

void TDicomTypeArray::Fill() {
    for (int code = 0; code < DicomTypeCount; ++code)
        AddItem(std::string(DicomTypeNames[static_cast<std::size_t>(code)]), code);
    AddItem("??", vrCS);
    AddItem("UN", vrUNKNOWN);
}

void TDicomTypeArray::AddItem(std::string text, std::int32_t code) {
    Items.push_back(std::make_unique<TDicomTypeItem>(std::move(text), code));
}

const TDicomTypeItem* TDicomTypeArray::Find(std::string_view text) const {
    auto it = std::lower_bound(Items.begin(), Items.end(), text,
                               [](const auto& item, std::string_view key) { return item->Text < key; });
    // lower_bound stops at the first text not less than the key, which may be a different one, so
    // equality still has to be checked.
    if (it != Items.end() && (*it)->Text == text) return it->get();
    return nullptr;
}

const TDicomTypeArray& DicomTypeArray() {
    static const TDicomTypeArray table;
    return table;
}

// ---- dictionary ----

TDDictEntry::TDDictEntry(std::uint16_t group, std::uint16_t element, std::uint8_t typeCode,
                         std::string name, std::string vm)
    : Tag(MakeTag(group, element)), TypeCode(typeCode), Name(std::move(name)), VM(std::move(vm)) {}

std::string TDDictEntry::GetVRName() const {
    // Codes at or beyond DicomTypeCount would index past the name table, so they take the name of
    // vrUNKNOWN.
    if (TypeCode < DicomTypeCount) return std::string(DicomTypeNames[TypeCode]);
    return std::string(DicomTypeNames[vrUNKNOWN]);
}

TDDictArray::TDDictArray() {
    // Also runs parts 2 and 3, since each builder ends by calling or adding the next rows; the
    // appended rows must follow so that the standard ones take precedence.
    BuildPart1();
    // The rows appended after the builders: retired, vendor-private and the
    // library's own private groups; the first row naming a tag wins.
    for (const TDictRow& row : AppendedRows)
        AddEntry(row.Group, row.Element, row.TypeCode, std::string(row.VM), std::string(row.Name));
    Sort();
    BuildSupplement();
}

void TDDictArray::BuildSupplement() {
    SupplementList.reserve(SupplementRows.size());
    for (const TDictRow& row : SupplementRows) {
        auto entry = std::make_unique<TDDictEntry>(row.Group, row.Element, row.TypeCode, std::string(row.Name),
                                                   std::string(row.VM));
        entry->DictIndex = -1;
        entry->Supplement = true;
        // The keys are not sorted here, so SupplementRows must already be in ascending tag order
        // for the binary search in LookupSupplement.
        SupplementKeys.push_back(entry->Tag);
        SupplementList.push_back(std::move(entry));
    }
    for (const TDictRepeatRow& row : RepeatingRows) {
        auto entry = std::make_unique<TDDictEntry>(static_cast<std::uint16_t>(row.Tag >> 16),
                                                   static_cast<std::uint16_t>(row.Tag & 0xFFFF), row.TypeCode,
                                                   std::string(row.Name), std::string(row.VM));
        // Supplement entries never enter IndexList, so FindByIndex cannot return them.
        entry->DictIndex = -1;
        entry->Supplement = true;
        entry->RepeatMask = row.Mask;
        RepeatingList.push_back(std::move(entry));
    }
}

TDDictArray::~TDDictArray() = default;

void TDDictArray::BuildPart1() {
    for (const TDictRow& row : Part1Rows)
        AddIndexedEntry(row.DictIndex, row.Group, row.Element, row.TypeCode, std::string(row.Name),
                        std::string(row.VM));
    BuildPart2();
}

void TDDictArray::BuildPart2() {
    for (const TDictRow& row : Part2Rows)
        AddIndexedEntry(row.DictIndex, row.Group, row.Element, row.TypeCode, std::string(row.Name),
                        std::string(row.VM));
    BuildPart3();
}

void TDDictArray::BuildPart3() {
    for (const TDictRow& row : Part3Rows)
        AddIndexedEntry(row.DictIndex, row.Group, row.Element, row.TypeCode, std::string(row.Name),
                        std::string(row.VM));
    // The overlay elements of group 6000 repeat in the even groups 6002 to 6014.
    for (std::uint16_t group : OverlayRepeatGroups)
        for (const TDictRow& row : Part3Rows)
            if (row.Group == 0x6000)
                AddEntry(group, row.Element, row.TypeCode, std::string(row.VM), std::string(row.Name));
    // These rows are added without a duplicate check. If one names a tag that an overlay copy
    // already holds, the copy, being earlier, answers tag lookups.
    for (const TDictRow& row : Part3TailRows)
        AddIndexedEntry(row.DictIndex, row.Group, row.Element, row.TypeCode, std::string(row.Name),
                        std::string(row.VM));
}

void TDDictArray::Append(std::unique_ptr<TDDictEntry> entry) {
    // The raw pointers are taken before the move empties entry. They stay valid when Owned grows,
    // because only the unique_ptrs move, not the entries.
    TagList.push_back(entry.get());
    IndexList.push_back(entry.get());
    Owned.push_back(std::move(entry));
    // Lookups fall back to linear scans until Sort runs again, as the key lists no longer match.
    Sorted = false;
}

void TDDictArray::AddIndexedEntry(std::int32_t dictIndex, std::uint16_t group, std::uint16_t element,
                                  std::uint8_t typeCode, std::string name, std::string vm) {
    auto entry = std::make_unique<TDDictEntry>(group, element, typeCode, std::move(name), std::move(vm));
    entry->DictIndex = dictIndex;
    Append(std::move(entry));
}

// Takes vm before name, the reverse of AddIndexedEntry; both are strings, so a swap would compile
// unnoticed. Returns false and adds nothing when the tag is present.
bool TDDictArray::AddEntry(std::uint16_t group, std::uint16_t element, std::uint8_t typeCode,
                           std::string vm, std::string name) {
    if (Lookup(MakeTag(group, element))) return false;
    auto entry = std::make_unique<TDDictEntry>(group, element, typeCode, std::move(name), std::move(vm));
    // The index is the current list length: with 10 entries present, the new one gets 10.
    entry->DictIndex = static_cast<std::int32_t>(TagList.size());
    Append(std::move(entry));
    return true;
}

void TDDictArray::Sort() {
    // Stable, so that of two entries sharing a number the earlier one is found.
    std::stable_sort(TagList.begin(), TagList.end(),
                     [](const TDDictEntry* a, const TDDictEntry* b) { return a->Tag < b->Tag; });
    std::stable_sort(IndexList.begin(), IndexList.end(),
                     [](const TDDictEntry* a, const TDDictEntry* b) { return a->DictIndex < b->DictIndex; });
    // Rebuilt from the sorted lists so that position i in a key list and its entry list refers to
    // the same entry; clearing first lets Sort run repeatedly.
    TagKeys.clear();
    IndexKeys.clear();
    for (const TDDictEntry* e : TagList) TagKeys.push_back(e->Tag);
    for (const TDDictEntry* e : IndexList) IndexKeys.push_back(e->DictIndex);
    Sorted = true;
}

const TDDictEntry* TDDictArray::Lookup(std::uint32_t tag) const {
    if (Sorted) {
        auto it = std::lower_bound(TagKeys.begin(), TagKeys.end(), tag);
        // The position of the key is also the position of the entry in TagList.
        return it != TagKeys.end() && *it == tag ? TagList[static_cast<std::size_t>(it - TagKeys.begin())] : nullptr;
    }
    // While building, the list is in insertion order.
    for (const TDDictEntry* e : TagList)
        if (e->Tag == tag) return e;
    return nullptr;
}

const TDDictEntry* TDDictArray::LookupSupplement(std::uint32_t tag) const {
    // Exact rows are tried before masks, so they override a repeating row covering the same tag.
    // Among the masks, the first matching row wins.
    auto it = std::lower_bound(SupplementKeys.begin(), SupplementKeys.end(), tag);
    if (it != SupplementKeys.end() && *it == tag)
        return SupplementList[static_cast<std::size_t>(it - SupplementKeys.begin())].get();
    // element 0000 of every group is its group length, never a repeating entry
    if ((tag & 0xFFFF) == 0) return nullptr;
    for (const auto& e : RepeatingList)
        if ((tag & e->RepeatMask) == e->Tag) return e.get();
    return nullptr;
}

const TDDictEntry& TDDictArray::Find(std::uint32_t tag) const {
    if (const TDDictEntry* e = Lookup(tag)) return *e;
    // the standard has no private (odd) groups
    if ((tag & 0x00010000) == 0)
        if (const TDDictEntry* e = LookupSupplement(tag)) return *e;
    // The placeholders carry their own tags, not the requested one. A missing 0x00090000 yields an
    // entry whose Tag is 0xFFFF0000, so callers must keep the tag they asked for.
    return (tag & 0xFFFF) == 0 ? GroupLengthDictEntry() : UnknownDictEntry();
}

const TDDictEntry& TDDictArray::FindTag(std::uint16_t group, std::uint16_t element) const {
    return Find(MakeTag(group, element));
}

// A missing index gives the shared unknown entry, so a miss can be recognised by comparing
// addresses with UnknownDictEntry().
const TDDictEntry& TDDictArray::FindByIndex(std::int32_t dictIndex) const {
    if (Sorted) {
        auto it = std::lower_bound(IndexKeys.begin(), IndexKeys.end(), dictIndex);
        if (it != IndexKeys.end() && *it == dictIndex) return *IndexList[static_cast<std::size_t>(it - IndexKeys.begin())];
    } else {
        for (const TDDictEntry* e : IndexList)
            if (e->DictIndex == dictIndex) return *e;
    }
    return UnknownDictEntry();
}

const TDDictArray& DicomDictionary() {
    // Built on the first call, which bears the whole cost of loading and sorting; later calls
    // share the same constant object, and entry references stay valid as long as it lives.
    static const TDDictArray dictionary;
    return dictionary;
}

const TDDictEntry& UnknownDictEntry() {
    static const TDDictEntry entry(0xFFFF, 0xFFFF, vrUNKNOWN, "Unknow Item", "1");
    return entry;
}

const TDDictEntry& GroupLengthDictEntry() {
    static const TDDictEntry entry(0xFFFF, 0x0000, vrUL, "Group Length Item", "1");
    return entry;
}

} // namespace vistrel
