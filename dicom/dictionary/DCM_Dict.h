#pragma once
// Value representations and the data dictionary.
// Both tables are built once on first use and are read-only afterwards:
// any thread may look up codes, tags and attribute numbers without a lock.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/runtime/Events.h"
#include "platform/runtime/Exceptions.h"

namespace vistrel {

// Value-representation code, 0 to 28.
using TDicomTypeCode = std::int32_t;

inline constexpr TDicomTypeCode vrUNKNOWN = 0;
inline constexpr TDicomTypeCode vrUL = 1;
inline constexpr TDicomTypeCode vrUI = 2;
inline constexpr TDicomTypeCode vrUS = 3;
inline constexpr TDicomTypeCode vrAE = 4;
inline constexpr TDicomTypeCode vrAT = 5;
inline constexpr TDicomTypeCode vrLO = 6;
inline constexpr TDicomTypeCode vrSH = 7;
inline constexpr TDicomTypeCode vrOB = 8;
inline constexpr TDicomTypeCode vrCS = 9;
inline constexpr TDicomTypeCode vrSQ = 10;
inline constexpr TDicomTypeCode vrDA = 11;
inline constexpr TDicomTypeCode vrTM = 12;
inline constexpr TDicomTypeCode vrST = 13;
inline constexpr TDicomTypeCode vrPN = 14;
inline constexpr TDicomTypeCode vrIS = 15;
inline constexpr TDicomTypeCode vrDS = 16;
inline constexpr TDicomTypeCode vrAS = 17;
inline constexpr TDicomTypeCode vrLT = 18;
inline constexpr TDicomTypeCode vrSL = 19;
inline constexpr TDicomTypeCode vrFD = 20;
inline constexpr TDicomTypeCode vrUS_SS = 21;
inline constexpr TDicomTypeCode vrOW_OB = 22;
inline constexpr TDicomTypeCode vrSS = 23;
inline constexpr TDicomTypeCode vrOW = 24;
inline constexpr TDicomTypeCode vrNONE = 25;
inline constexpr TDicomTypeCode vrFL = 26;
inline constexpr TDicomTypeCode vrUT = 27;
inline constexpr TDicomTypeCode vrDT = 28;

inline constexpr int DicomTypeCount = 29;

// Name of each code; its first two characters are the letters written
// into explicit-VR streams ("US_SS" -> "US", "UNKNOWN" -> "UN").
inline constexpr std::array<std::string_view, DicomTypeCount> DicomTypeNames = {
    "UNKNOWN", "UL", "UI", "US", "AE", "AT", "LO", "SH", "OB", "CS",
    "SQ",      "DA", "TM", "ST", "PN", "IS", "DS", "AS", "LT", "SL",
    "FD",      "US_SS", "OW_OB", "SS", "OW", "NONE", "FL", "UT", "DT"};

// Fixed value size of a code in bytes; 0 for variable sizes and for any
// number outside 0..28.
int GetTypeSize(TDicomTypeCode code);

// Code of a VR text ("??" is vrCS, "UN" vrUNKNOWN). Raises Exception
// "GetTypeCode: Error DICOM Data type code:\"<text>\"" on any other text
// (the text as EchoedValue shows it).
TDicomTypeCode GetTypeCode(std::string_view text);

// One pair of the VR text table.
class TDicomTypeItem : public TObject {
public:
    TDicomTypeItem(std::string text, std::int32_t code) : Text(std::move(text)), Code(code) {}
    std::string Text;
    std::int32_t Code;
};

// The VR text table: the 29 names, "??" and "UN", sorted by text (ordinal).
class TDicomTypeArray : public TObject {
public:
    TDicomTypeArray();
    ~TDicomTypeArray() override;
    TDicomTypeArray(const TDicomTypeArray&) = delete;
    TDicomTypeArray& operator=(const TDicomTypeArray&) = delete;

    void AddItem(std::string text, std::int32_t code);
    // Binary search; nullptr when absent.
    const TDicomTypeItem* Find(std::string_view text) const;
    int Count() const { return static_cast<int>(Items.size()); }
    const TDicomTypeItem& Item(int index) const { return *Items.at(static_cast<std::size_t>(index)); }

protected:
    virtual void Fill();

private:
    std::vector<std::unique_ptr<TDicomTypeItem>> Items;
};

// The one table, built on first use.
const TDicomTypeArray& DicomTypeArray();

// One dictionary entry. Tag = group << 16 | element.
class TDDictEntry : public TObject {
public:
    TDDictEntry(std::uint16_t group, std::uint16_t element, std::uint8_t typeCode,
                std::string name, std::string vm);

    std::uint32_t Tag;
    std::uint8_t TypeCode;
    std::string Name;
    std::string VM;
    std::int32_t DictIndex = 0;
    // An entry of the current standard that the library's own table lacks:
    // found only where that table holds no entry, never by number. A repeating
    // group's entry serves every tag t with (t & RepeatMask) == Tag.
    bool Supplement = false;
    std::uint32_t RepeatMask = 0xFFFFFFFF;

    std::uint16_t GetGroup() const { return static_cast<std::uint16_t>(Tag >> 16); }
    std::uint16_t GetElement() const { return static_cast<std::uint16_t>(Tag & 0xFFFF); }
    // DicomTypeNames text of TypeCode.
    std::string GetVRName() const;
};

// The data dictionary. Lookups never fail: a tag the library's table lacks
// resolves to the standard's entry (a supplement), a tag in neither to
// UnknownDictEntry(), or GroupLengthDictEntry() when the element is 0000;
// unknown attribute numbers to UnknownDictEntry(). Count, EntryAt and the
// attribute numbers are the library's table alone.
class TDDictArray : public TObject {
public:
    // Runs the three builders, then appends the remaining rows and sorts.
    TDDictArray();
    ~TDDictArray() override;
    TDDictArray(const TDDictArray&) = delete;
    TDDictArray& operator=(const TDDictArray&) = delete;

    const TDDictEntry& Find(std::uint32_t tag) const;
    const TDDictEntry& FindTag(std::uint16_t group, std::uint16_t element) const;
    const TDDictEntry& FindByIndex(std::int32_t dictIndex) const;

    // Appends an entry with the given number, without any test.
    void AddIndexedEntry(std::int32_t dictIndex, std::uint16_t group, std::uint16_t element,
                         std::uint8_t typeCode, std::string name, std::string vm);
    // Appends an entry numbered with the current count unless the tag is
    // already held; false when it was (the earlier entry stays).
    bool AddEntry(std::uint16_t group, std::uint16_t element, std::uint8_t typeCode,
                  std::string vm, std::string name);
    void Sort();

    int Count() const { return static_cast<int>(TagList.size()); }
    // Entries in tag order (after Sort).
    const TDDictEntry& EntryAt(int index) const { return *TagList.at(static_cast<std::size_t>(index)); }

protected:
    virtual void BuildPart1();
    virtual void BuildPart2();
    virtual void BuildPart3();

private:
    const TDDictEntry* Lookup(std::uint32_t tag) const;
    const TDDictEntry* LookupSupplement(std::uint32_t tag) const;
    void Append(std::unique_ptr<TDDictEntry> entry);
    void BuildSupplement();

    std::vector<std::unique_ptr<TDDictEntry>> Owned;
    std::vector<const TDDictEntry*> TagList;
    std::vector<const TDDictEntry*> IndexList;
    // Keys of both lists once sorted, searched without touching the entries.
    std::vector<std::uint32_t> TagKeys;
    std::vector<std::int32_t> IndexKeys;
    bool Sorted = false;
    // The standard's entries the table lacks, by tag, then the repeating groups.
    std::vector<std::unique_ptr<TDDictEntry>> SupplementList;
    std::vector<std::uint32_t> SupplementKeys;
    std::vector<std::unique_ptr<TDDictEntry>> RepeatingList;
};

// The one dictionary, built on first use (thread-safe), read-only afterwards.
const TDDictArray& DicomDictionary();
// (FFFF,FFFF) vrUNKNOWN "Unknow Item", number 0.
const TDDictEntry& UnknownDictEntry();
// (FFFF,0000) vrUL "Group Length Item", number 0.
const TDDictEntry& GroupLengthDictEntry();

// Attribute numbers that code passes to the ...ByIndex accessors.
namespace AttributeNumber {
inline constexpr std::int32_t AffectedSOPClassUID = 1;
inline constexpr std::int32_t RequestedSOPClassUID = 2;
inline constexpr std::int32_t CommandField = 3;
inline constexpr std::int32_t MessageID = 4;
inline constexpr std::int32_t MessageIDBeingRespondedTo = 5;
inline constexpr std::int32_t MoveDestination = 6;
inline constexpr std::int32_t Priority = 7;
inline constexpr std::int32_t DataSetType = 8;
inline constexpr std::int32_t Status = 9;
inline constexpr std::int32_t AffectedSOPInstanceUID = 13;
inline constexpr std::int32_t RequestedSOPInstanceUID = 14;
inline constexpr std::int32_t EventTypeID = 15;
inline constexpr std::int32_t ActionTypeID = 18;
inline constexpr std::int32_t NumberOfRemainingSuboperations = 19;
inline constexpr std::int32_t NumberOfCompletedSuboperations = 20;
inline constexpr std::int32_t NumberOfFailedSuboperations = 21;
inline constexpr std::int32_t NumberOfWarningSuboperations = 22;
inline constexpr std::int32_t MoveOriginatorApplicationEntityTitle = 23;
inline constexpr std::int32_t MoveOriginatorMessageID = 24;
inline constexpr std::int32_t MetaElementGroupLength = 27;
inline constexpr std::int32_t MediaStorageSOPClassUID = 29;
inline constexpr std::int32_t MediaStorageSOPInstanceUID = 30;
inline constexpr std::int32_t TransferSyntaxUID = 31;
inline constexpr std::int32_t ImplementationClassUID = 32;
inline constexpr std::int32_t ImplementationVersionName = 33;
inline constexpr std::int32_t SOPClassUID = 62;
inline constexpr std::int32_t SOPInstanceUID = 63;
inline constexpr std::int32_t QueryRetrieveLevel = 78;
inline constexpr std::int32_t StudyInstanceUID = 425;
inline constexpr std::int32_t SeriesInstanceUID = 426;
inline constexpr std::int32_t AcquisitionNumber = 429;
inline constexpr std::int32_t InstanceNumber = 430;
} // namespace AttributeNumber

} // namespace vistrel
