/*
 * Checks the dictionary behind DicomDictionary() from several sides: counts and numbering, lookups
 * by tag and by number, the two shared fallback entries, and the supplement entries that Find
 * gives where the table has no row. Expected values are literal rows or lines from
 * test::PydicomFacts; tests based on the latter are skipped when no lines arrive. Most tests read
 * one shared dictionary through Dict(), while the one that adds entries builds its own
 * TDDictArray. Results are often compared by address, because a lookup answers with a reference to
 * a stored entry.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>

#include "dicom/dictionary/DCM_Dict.h"
#include "tests/dictionary/Oracle.h"

using namespace vistrel;

namespace {

// Puts the group in the upper half: T(0x0028, 0x3006) is 0x00283006. The cast has to come before
// the shift, as a group of 0x8000 or more would otherwise be shifted into the sign bit of an int.
constexpr std::uint32_t T(std::uint16_t g, std::uint16_t e) { return (std::uint32_t(g) << 16) | e; }

const TDDictArray& Dict() { return DicomDictionary(); }

// Recognises the fallbacks by address, not by content, so it needs the very reference a lookup
// returned; a copy of the entry would not be recognised.
bool IsFallback(const TDDictEntry& e) { return &e == &UnknownDictEntry() || &e == &GroupLengthDictEntry(); }

// Entries counted by group among the ones the dictionary holds.
std::map<std::uint16_t, int> CountByGroup() {
    // A group without entries gets no key at all, rather than a count of 0.
    std::map<std::uint16_t, int> counts;
    for (int i = 0; i < Dict().Count(); ++i) ++counts[Dict().EntryAt(i).GetGroup()];
    return counts;
}

} // namespace

// Three kinds of rows are told apart by number and group. Appended rows are numbered from 1514 +
// 189 = 1703 to 2581, which makes 879. Overlay repeats are the 7 even groups 6002 to 6014 with 27
// rows each, together 189. The rest are the numbered entries, 0 to 1517 with four numbers left
// out: 1518 - 4 = 1514.
TEST(Dictionary, CountsOfTheBuild) {
    // Oracle: 1514 numbered entries, 189 overlay repeats, 879 appended rows.
    EXPECT_EQ(Dict().Count(), 1514 + 189 + 879);
    int numbered = 0, appended = 0;
    std::set<std::int32_t> numbers;
    for (int i = 0; i < Dict().Count(); ++i) {
        const TDDictEntry& e = Dict().EntryAt(i);
        // Strictly ascending order also rules out two rows with the same tag.
        if (i > 0) { EXPECT_LT(Dict().EntryAt(i - 1).Tag, e.Tag) << "tag order"; }
        // Appended rows must be taken out first, or they would count as numbered. The mask 0xFF01
        // keeps the high byte and the lowest bit of the group, so it accepts the even groups 6000
        // to 60FE, of which 6000 itself still counts as numbered. Repeats enter neither counter:
        // they use numbers from 1508 on a second time, which would break the uniqueness check.
        if (e.DictIndex >= 1703) ++appended;
        else if (!((e.GetGroup() & 0xFF01) == 0x6000 && e.GetGroup() != 0x6000)) {
            ++numbered;
            EXPECT_TRUE(numbers.insert(e.DictIndex).second) << "number " << e.DictIndex << " twice";
        }
    }
    EXPECT_EQ(numbered, 1514);
    EXPECT_EQ(appended, 879);
    EXPECT_EQ(*numbers.begin(), 0);
    EXPECT_EQ(*numbers.rbegin(), 1517);
    // These numbers are free among the numbered entries only. An overlay repeat does hold 1514, as
    // FixedAttributeNumbers shows.
    for (int unused : {1189, 1433, 1514, 1515}) EXPECT_FALSE(numbers.count(unused)) << unused;
    // FindByIndex goes by DictIndex, not by position: the highest number belongs to group 0075,
    // although many rows follow it in tag order.
    EXPECT_EQ(Dict().FindByIndex(2581).Tag, T(0x0075, 0x0030)) << "last appended row";
    EXPECT_EQ(Dict().FindByIndex(1703).Tag, T(0x0008, 0x0010)) << "first appended row";
}

// Sums such as 71 + 38 keep the separately stated parts of a group visible; only their total is
// compared.
TEST(Dictionary, EntriesPerGroup) {
    // Oracle: the stated entry counts of each group (standard, private and vendor rows together).
    const std::map<std::uint16_t, int> expected = {
        {0x0000, 27},  {0x0002, 10},  {0x0004, 19},  {0x0008, 106 + 1},   {0x0009, 2 + 11},
        {0x0010, 32},  {0x0011, 1 + 5}, {0x0018, 310}, {0x0019, 180},     {0x0020, 39 + 13},
        {0x0021, 2 + 52}, {0x0023, 8}, {0x0025, 10},  {0x0027, 36},       {0x0028, 71 + 38},
        {0x0029, 2 + 9}, {0x0032, 26}, {0x0038, 22},  {0x003A, 25},       {0x0040, 134},
        {0x0043, 73},  {0x0045, 35},  {0x0050, 9},    {0x0054, 78},       {0x0060, 7},
        {0x0070, 37},  {0x0075, 2},   {0x0088, 8},    {0x2000, 21},       {0x2001, 30},
        {0x2005, 163}, {0x2010, 27},  {0x2020, 12},   {0x2030, 3},        {0x2040, 13},
        {0x2050, 4},   {0x2100, 11},  {0x2110, 5},    {0x2120, 4},        {0x2130, 10},
        {0x2809, 86},  {0x2811, 36},  {0x2813, 50},   {0x2815, 10},       {0x2817, 31},
        {0x3002, 18},  {0x3004, 23},  {0x3006, 45},   {0x300A, 225},      {0x300C, 26},
        {0x300E, 5},   {0x4008, 28},  {0x5000, 27},   {0x5400, 7},        {0x6000, 27},
        {0x6002, 27},  {0x6004, 27},  {0x6006, 27},   {0x6008, 27},       {0x6010, 27},
        {0x6012, 27},  {0x6014, 27},  {0x7FE0, 2},    {0xFFFC, 1},        {0xFFFE, 3},
    };
    // Map equality works in both directions, so a missing group, an extra group and a wrong count
    // all fail.
    EXPECT_EQ(CountByGroup(), expected);
}

TEST(Dictionary, TagLookups) {
    // Oracle: the dictionary's stated lookups; "" as name means only tag and code are checked.
    struct Case {
        std::uint32_t Tag;
        const char* Name;
        TDicomTypeCode Code;
        const char* VM;
    };
    // A null VM leaves that field unchecked, while Name is compared in each row. The overlay rows
    // of groups 6002, 6010 and 6014 must come back with their own tags: the table holds these
    // repeats as separate rows and does not fold them into group 6000.
    const Case cases[] = {
        {T(0x0010, 0x0010), "PatientName", vrPN, "1"},
        {T(0x0008, 0x0090), "ReferringPhysiciansName", vrPN, "1"},
        {T(0x7FE0, 0x0010), "PixelData", vrOW_OB, nullptr},
        {T(0xFFFE, 0xE000), "Item", vrNONE, nullptr},
        {T(0xFFFE, 0xE0DD), "SequenceDelimitationItem", vrNONE, nullptr},
        {T(0xFFFC, 0xFFFC), "DataSetTrailingPadding", vrOB, nullptr},
        {T(0x6010, 0x0010), "OverlayRows", vrUS, "1"},
        {T(0x6002, 0x0010), "OverlayRows", vrUS, "1"},
        {T(0x6000, 0x3000), "OverlayData", vrOW, nullptr},
        {T(0x6014, 0x3000), "OverlayData", vrOW, nullptr},
        {T(0x0028, 0x3006), "LUTData", vrUS, nullptr},
        {T(0x0011, 0x0010), "SiemensData", vrCS, nullptr},
        {T(0x0019, 0x0011), "SiemensData", vrCS, nullptr},
        {T(0x0019, 0x0013), "SiemensData", vrCS, nullptr},
        {T(0x0019, 0x0015), "SiemensData", vrCS, nullptr},
        {T(0x0019, 0x0012), "Last pseq", vrSS, nullptr},
        {T(0x0043, 0x0060), "slop_int_10...slop_int_17", vrIS, nullptr},
        {T(0x0025, 0x0006), "Last pulse sequence used", vrSS, nullptr},
        {T(0x0009, 0x00E6), "Genesis Version \xA8\x43 now", vrSH, nullptr},
        {T(0x0027, 0x0061), "Image dimension \xA8\x43 Y", vrFL, nullptr},
        {T(0x0019, 0x00DC), " Primary speed correction used", vrSS, nullptr},
        {T(0x0019, 0x109C), "GE  Sequence Name", vrCS, nullptr},
        {T(0x0028, 0x0403), "SequenceOfCompressed Data", vrLO, nullptr},
        {T(0x0008, 0x2110), "RETIRED_LossyImageCompression", vrCS, nullptr},
        {T(0x2040, 0x0500), "RETIRED_ReferencedImageBoxSequence", vrSQ, nullptr},
        {T(0x300A, 0x00B4), "Source_AxisDistance", vrDS, nullptr},
        {T(0x0008, 0x0040), "OldDataSetType", vrUS, nullptr},
        {T(0x0008, 0x0041), "OldDataSetSubtype", vrLT, nullptr},
        {T(0x0054, 0x0000), "GroupLength", vrUL, nullptr},
        {T(0x0050, 0x0000), "XRayAngioDeviceGroupLength", vrUL, nullptr},
        {T(0x0009, 0x0016), "TianiSOPClassUID", vrLO, nullptr},
        {T(0x0029, 0x1051), "TianiWindowWidth", vrDS, nullptr},
        {T(0x0075, 0x0020), "KEY IMAGE", vrCS, "KEY IMAGE : OFF"},
        {T(0x0075, 0x0030), "PHOTO CINE", vrCS, ""},
        {T(0x2809, 0x0013), "RecordSequence", vrSQ, "1-n"},
        {T(0x2809, 0x1001), "FileStream", vrOB, "1"},
        {T(0x2809, 0x2000), "LAST_WINDOWS_CENTER", vrIS, nullptr},
        {T(0x2813, 0x2000), "PresentationState", vrSQ, nullptr},
        {T(0x2813, 0x0001), "", vrUL, nullptr},
        {T(0x2817, 0x2001), "ConferenceSeriesLayout", vrSQ, "n"},
        {T(0x0020, 0x0052), "FrameOfReferenceUID", vrUI, nullptr},
    };
    for (const Case& c : cases) {
        const TDDictEntry& e = Dict().Find(c.Tag);
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(e.Tag, c.Tag);
        EXPECT_EQ(e.Name, c.Name);
        EXPECT_EQ(e.TypeCode, c.Code);
        // The guard is required, because comparing a string with a null const char* is undefined.
        if (c.VM) { EXPECT_EQ(e.VM, c.VM); }
        // Both lookup routes must reach the same stored entry, not merely an equal one.
        EXPECT_EQ(&Dict().FindTag(e.GetGroup(), e.GetElement()), &e);
    }
    EXPECT_LT(Dict().Find(T(0x0020, 0x0052)).DictIndex, 1514) << "(0020,0052) keeps its numbered entry";
}

// The fallbacks are two single objects that Find returns by reference for tags without an entry,
// so a caller can read their fields without a null check but has to compare addresses to notice
// the miss.
TEST(Dictionary, UnknownTagsResolveToTheFallbacks) {
    const TDDictEntry& unknown = UnknownDictEntry();
    const TDDictEntry& groupLength = GroupLengthDictEntry();
    EXPECT_EQ(unknown.Tag, 0xFFFFFFFFu);
    EXPECT_EQ(unknown.TypeCode, vrUNKNOWN);
    EXPECT_EQ(unknown.Name, "Unknow Item");
    EXPECT_EQ(unknown.VM, "1");
    // Number 0 does not identify this fallback, since FindByIndex(0) gives CommandGroupLength. Use
    // the address, as IsFallback does.
    EXPECT_EQ(unknown.DictIndex, 0);
    EXPECT_EQ(groupLength.Tag, 0xFFFF0000u);
    EXPECT_EQ(groupLength.TypeCode, vrUL);
    EXPECT_EQ(groupLength.Name, "Group Length Item");
    // Oracle: unlisted tags; element 0000 names a group length.
    // also where a repeating entry's mask covers element 0000: (1000,0000) under
    // "1000xxx0", (1010,0000) under "1010xxxx"
    for (std::uint32_t tag : {T(0x0009, 0x0000), T(0x0019, 0x0000), T(0xFFFF, 0x0000), T(0x0001, 0x0000),
                              T(0x1000, 0x0000), T(0x1010, 0x0000), T(0x7F02, 0x0000), T(0x5002, 0x0000)})
        EXPECT_EQ(&Dict().Find(tag), &groupLength) << std::hex << tag;
    // Oracle: tags in no table: private ones, and none of the standard's.
    for (std::uint32_t tag : {T(0x7FE1, 0x0010), T(0x0009, 0x1001), T(0xFFFF, 0xFFFF), T(0xFFFE, 0xE001),
                              T(0x6001, 0x0010), T(0x600B, 0x3000), T(0x0011, 0x1002), T(0x0008, 0xFFFF)})
        EXPECT_EQ(&Dict().Find(tag), &unknown) << std::hex << tag;
}

// Fixes the order of precedence: a table row wins, and the supplement answers only for tags the
// table lacks. So (6000,3000) stays OW from the table, while (601E,3000), which has no row there,
// gets OW_OB from the supplement.
TEST(Dictionary, TheStandardsEntriesStandInWhereTheTableHasNone) {
    // Oracle: pydicom's dictionary (names, representations, repeating groups).
    struct Case {
        std::uint32_t Tag;
        const char* Name;
        TDicomTypeCode Code;
        bool Supplement;
    } cases[] = {
        {T(0x0010, 0x1002), "OtherPatientIDsSequence", vrSQ, true},
        {T(0x0008, 0x0201), "TimezoneOffsetFromUTC", vrSH, true},
        {T(0x0010, 0x0022), "TypeOfPatientID", vrCS, true},
        {T(0x0000, 0x0001), "CommandLengthToEnd", vrUL, true},
        {T(0x600A, 0x0010), "OverlayRows", vrUS, true},
        {T(0x600C, 0x0011), "OverlayColumns", vrUS, true},
        {T(0x6016, 0x0010), "OverlayRows", vrUS, true},
        {T(0x601E, 0x3000), "OverlayData", vrOW_OB, true},
        {T(0x5002, 0x0005), "CurveDimensions", vrUS, true},
        {T(0x1000, 0x0012), "HuffmanTableSize", vrUS, true},
        {T(0x0028, 0x0410), "RowsForNthOrderCoefficients", vrUS, true},
        {T(0x0018, 0x9004), "ContentQualification", vrCS, true},
        {T(0x0040, 0xA730), "ContentSequence", vrSQ, false},
        // the library's own entries come first, overlay repeats and retired rows too
        {T(0x6002, 0x0010), "OverlayRows", vrUS, false},
        {T(0x6000, 0x3000), "OverlayData", vrOW, false},
        {T(0x0028, 0x0400), "TransformLabel", vrLO, false},
        {T(0x0008, 0x0041), "OldDataSetSubtype", vrLT, false},
    };
    for (const Case& c : cases) {
        const TDDictEntry& e = Dict().Find(c.Tag);
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(e.Name, c.Name);
        EXPECT_EQ(e.TypeCode, c.Code);
        EXPECT_EQ(e.Supplement, c.Supplement);
        // An entry for repeating groups stores one tag for all of them, so the requested tag has
        // to be masked before the comparison. A mask of 0xFF00FFFF, for example, turns 0x600A0010
        // into 0x60000010.
        EXPECT_EQ(c.Tag & e.RepeatMask, e.Tag);
        if (c.Supplement) { EXPECT_EQ(e.DictIndex, -1); }
    }
    // the supplement is found by tag only: the table, its count and its numbers stay
    EXPECT_EQ(Dict().Count(), 1514 + 189 + 879);
    for (int i = 0; i < Dict().Count(); ++i) EXPECT_FALSE(Dict().EntryAt(i).Supplement);
    // The supplement entries above carry the number -1, which must not lead back to one of them.
    EXPECT_EQ(&Dict().FindByIndex(-1), &UnknownDictEntry());
}

// Each fact line is a hexadecimal tag, a blank and a representation name. Every such tag needs an
// entry, but the representation is compared for supplement entries only. The table's own rows
// differ from pydicom in places and are checked against a list of accepted differences in
// RepresentationsAgreeWithPydicomButForTheLibrarysOwn.
TEST(Dictionary, EveryStandardTagResolvesWithTheStandardsRepresentation) {
    // Oracle: pydicom's data dictionary, repeating groups expanded to their even groups.
    const auto facts = test::PydicomFacts("dictionary");
    // With no facts the loop would check nothing, so the test reports itself as skipped.
    if (facts.empty()) GTEST_SKIP() << "pydicom not available";
    // VRs the type codes lack, held as the reader holds them
    const std::map<std::string, std::string> held = {
        {"US_or_SS", "US_SS"}, {"OB_or_OW", "OW_OB"}, {"UN", "UNKNOWN"}, {"US_or_SS_or_OW", "OW"},
        {"UC", "UT"},          {"UR", "UT"},          {"OD", "OB"},      {"OF", "OB"},
        {"OL", "OB"},          {"OV", "OB"},          {"SV", "OB"},      {"UV", "OB"}};
    int supplements = 0;
    for (const std::string& line : facts) {
        const auto space = line.find(' ');
        const std::uint32_t tag = static_cast<std::uint32_t>(std::stoul(line.substr(0, space), nullptr, 16));
        std::string vr = line.substr(space + 1);
        // Turns pydicom's name into the one GetVRName gives: "OF" becomes "OB" and "US_or_SS"
        // becomes "US_SS". A name not in the map, such as "CS", is compared as it stands.
        if (auto it = held.find(vr); it != held.end()) vr = it->second;
        const TDDictEntry& e = Dict().Find(tag);
        // ASSERT ends the test at the first missing tag; with thousands of lines, EXPECT could
        // flood the report.
        ASSERT_FALSE(IsFallback(e)) << line;
        ASSERT_EQ(tag & e.RepeatMask, e.Tag) << line;
        if (!e.Supplement) continue;
        ++supplements;
        EXPECT_EQ(e.GetVRName(), vr) << line;
    }
    // A floor of 3400 + 4000 = 7400, not an exact count. It fails when too few tags were answered
    // by the supplement, in which case the comparison above would have covered little.
    EXPECT_GT(supplements, 3400 + 100 * 40);
}

TEST(Dictionary, AnyTagResolvesWithoutFailing) {
    // Every element of a few groups and a million random tags: found entries carry
    // the tag asked for (a repeating group's entry its group's first), all others
    // are the fallbacks by their element.
    std::mt19937 random(20240601);
    // Tries the match first, so that a group length with its own row, such as (0054,0000), is
    // accepted. Only a mismatch asks which fallback is due: 0x00090000 has element 0 and needs the
    // group length entry, 0x00091001 needs the unknown one.
    auto check = [](std::uint32_t tag) {
        const TDDictEntry& e = DicomDictionary().Find(tag);
        if ((tag & e.RepeatMask) == e.Tag) return true;
        return &e == ((tag & 0xFFFF) == 0 ? &GroupLengthDictEntry() : &UnknownDictEntry());
    };
    // The element counter must be wider than 16 bits: a uint16_t would wrap from 0xFFFF to 0 and
    // the loop would not end. Six groups make 6 * 65536 = 393216 lookups.
    for (std::uint16_t group : {0x0000, 0x0008, 0x6000, 0x7FE0, 0xFFFE, 0xFFFF})
        for (std::uint32_t element = 0; element <= 0xFFFF; ++element)
            ASSERT_TRUE(check(T(group, static_cast<std::uint16_t>(element)))) << group << "," << element;
    // The fixed seed draws the same million tags in each run, so a failure can be repeated.
    // mt19937 yields full 32-bit values, which lets group and element both range over all their
    // values.
    for (int i = 0; i < 1000000; ++i) ASSERT_TRUE(check(static_cast<std::uint32_t>(random())));
}

// Ties constant, number and tag together in both directions: the number must lead to the entry,
// and the tag must lead back to the number. Code that passes these constants to accessors depends
// on the numbers staying put when rows are added.
TEST(Dictionary, FixedAttributeNumbers) {
    // Oracle: the attribute numbers code passes to the ...ByIndex accessors.
    struct Case {
        std::int32_t Number;
        std::uint32_t Tag;
        const char* Name;
        TDicomTypeCode Code;
    };
    namespace N = AttributeNumber;
    const Case cases[] = {
        {N::AffectedSOPClassUID, T(0x0000, 0x0002), "AffectedSOPClassUID", vrUI},
        {N::RequestedSOPClassUID, T(0x0000, 0x0003), "RequestedSOPClassUID", vrUI},
        {N::CommandField, T(0x0000, 0x0100), "CommandField", vrUS},
        {N::MessageID, T(0x0000, 0x0110), "MessageID", vrUS},
        {N::MessageIDBeingRespondedTo, T(0x0000, 0x0120), "MessageIDBeingRespondedTo", vrUS},
        {N::MoveDestination, T(0x0000, 0x0600), "MoveDestination", vrAE},
        {N::Priority, T(0x0000, 0x0700), "Priority", vrUS},
        {N::DataSetType, T(0x0000, 0x0800), "DataSetType", vrUS},
        {N::Status, T(0x0000, 0x0900), "Status", vrUS},
        {N::AffectedSOPInstanceUID, T(0x0000, 0x1000), "AffectedSOPInstanceUID", vrUI},
        {N::RequestedSOPInstanceUID, T(0x0000, 0x1001), "RequestedSOPInstanceUID", vrUI},
        {N::EventTypeID, T(0x0000, 0x1002), "EventTypeID", vrUS},
        {N::ActionTypeID, T(0x0000, 0x1008), "ActionTypeID", vrUS},
        {N::NumberOfRemainingSuboperations, T(0x0000, 0x1020), "NumberOfRemainingSuboperations", vrUS},
        {N::NumberOfCompletedSuboperations, T(0x0000, 0x1021), "NumberOfCompletedSuboperations", vrUS},
        {N::NumberOfFailedSuboperations, T(0x0000, 0x1022), "NumberOfFailedSuboperations", vrUS},
        {N::NumberOfWarningSuboperations, T(0x0000, 0x1023), "NumberOfWarningSuboperations", vrUS},
        {N::MoveOriginatorApplicationEntityTitle, T(0x0000, 0x1030), "MoveOriginatorApplicationEntityTitle", vrAE},
        {N::MoveOriginatorMessageID, T(0x0000, 0x1031), "MoveOriginatorMessageID", vrUS},
        {N::MetaElementGroupLength, T(0x0002, 0x0000), "MetaElementGroupLength", vrUL},
        {N::MediaStorageSOPClassUID, T(0x0002, 0x0002), "MediaStorageSOPClassUID", vrUI},
        {N::MediaStorageSOPInstanceUID, T(0x0002, 0x0003), "MediaStorageSOPInstanceUID", vrUI},
        {N::TransferSyntaxUID, T(0x0002, 0x0010), "TransferSyntaxUID", vrUI},
        {N::ImplementationClassUID, T(0x0002, 0x0012), "ImplementationClassUID", vrUI},
        {N::ImplementationVersionName, T(0x0002, 0x0013), "ImplementationVersionName", vrSH},
        {N::SOPClassUID, T(0x0008, 0x0016), "SOPClassUID", vrUI},
        {N::SOPInstanceUID, T(0x0008, 0x0018), "SOPInstanceUID", vrUI},
        {N::QueryRetrieveLevel, T(0x0008, 0x0052), "QueryRetrieveLevel", vrCS},
        {N::StudyInstanceUID, T(0x0020, 0x000D), "StudyInstanceUID", vrUI},
        {N::SeriesInstanceUID, T(0x0020, 0x000E), "SeriesInstanceUID", vrUI},
        {N::AcquisitionNumber, T(0x0020, 0x0012), "AcquisitionNumber", vrIS},
        {N::InstanceNumber, T(0x0020, 0x0013), "InstanceNumber", vrIS},
    };
    // Guards the indexing of literal below, which has 32 elements in the same order as cases. A
    // case added without its number stops here instead of reading past the end.
    ASSERT_EQ(std::size(cases), 32u);
    // The numbers are written out apart from the N:: constants, so a changed constant fails even
    // if the dictionary was renumbered along with it.
    const std::int32_t literal[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 14, 15, 18, 19, 20, 21,
                                    22, 23, 24, 27, 29, 30, 31, 32, 33, 62, 63, 78, 425, 426, 429, 430};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Number, literal[i]);
        const TDDictEntry& e = Dict().FindByIndex(c.Number);
        EXPECT_EQ(e.Tag, c.Tag);
        EXPECT_EQ(e.Name, c.Name);
        EXPECT_EQ(e.TypeCode, c.Code);
        EXPECT_EQ(Dict().Find(c.Tag).DictIndex, c.Number);
    }
    EXPECT_EQ(Dict().FindByIndex(0).Name, "CommandGroupLength");
    // Oracle: numbered private entries.
    const std::pair<std::int32_t, std::uint32_t> privates[] = {
        {1506, T(0x0011, 0x0020)}, {1507, T(0x0021, 0x000D)}, {1509, T(0x0009, 0x0016)},
        {1510, T(0x0009, 0x0018)}, {1512, T(0x0029, 0x1050)}, {1513, T(0x0029, 0x1051)}};
    for (auto [number, tag] : privates) EXPECT_EQ(Dict().Find(tag).DictIndex, number);
    // Number 1508 belongs to two entries, this private one and the first overlay repeat. The
    // repeats run on from there to 1508 + 189 - 1 = 1696, the number of (6014,3000). A tag names
    // one entry, but a number in the shared range may not.
    EXPECT_EQ(Dict().Find(T(0x0021, 0x000E)).DictIndex, 1508);
    EXPECT_EQ(Dict().Find(T(0x6002, 0x0000)).DictIndex, 1508);
    EXPECT_EQ(Dict().Find(T(0x6002, 0x0010)).DictIndex, 1509);
    EXPECT_EQ(Dict().Find(T(0x6014, 0x3000)).DictIndex, 1696);
    EXPECT_EQ(Dict().FindByIndex(1514).GetGroup(), 0x6002) << "held by an overlay repeat only";
    // Numbers nobody holds, negative ones, 2582 as the first past the last row, and both ends of
    // the int32 range must give the fallback instead of reaching outside the table.
    for (std::int32_t number : {1189, 1433, -1, 5000, 2582, INT32_MIN, INT32_MAX})
        EXPECT_EQ(&Dict().FindByIndex(number), &UnknownDictEntry()) << number;
}

TEST(Dictionary, AddEntryKeepsTheFirstDefinition) {
    // A new TDDictArray already holds the built-in rows, which is why the first two additions are
    // refused. The change has to stay in this local object, because
    // UnknownTagsResolveToTheFallbacks expects (0009,1001) to be absent from the shared
    // dictionary.
    TDDictArray dict;
    const int count = dict.Count();
    // A refused addition returns false and leaves both the count and the existing entry as they
    // were.
    EXPECT_FALSE(dict.AddEntry(0x0020, 0x0052, vrLO, "1", "Other"));
    EXPECT_FALSE(dict.AddEntry(0x0011, 0x0010, vrLO, "1", "Other"));
    EXPECT_EQ(dict.Count(), count);
    EXPECT_TRUE(dict.AddEntry(0x0009, 0x1001, vrLO, "1", "Added"));
    // The new row takes the old count as its number, 2582 after the built-in rows end at 2581, and
    // can be found before Sort is called.
    EXPECT_EQ(dict.FindTag(0x0009, 0x1001).DictIndex, count);
    // Lookups are repeated after sorting because rows may have moved; neither the tag nor the
    // number may lose its entry.
    dict.Sort();
    EXPECT_EQ(dict.FindTag(0x0020, 0x0052).Name, "FrameOfReferenceUID");
    EXPECT_EQ(dict.FindByIndex(count).Name, "Added");
}

// A tag in these files may have no entry, so a miss alone is no failure; it only has to give the
// right fallback for its element.
TEST(Dictionary, EveryTagOfPydicomTestFilesResolves) {
    // Oracle: pydicom reading its own test files (file meta, data sets and items).
    const auto tags = test::PydicomFacts("tags");
    if (tags.empty()) GTEST_SKIP() << "pydicom not available";
    int found = 0;
    for (const std::string& line : tags) {
        const std::uint32_t tag = static_cast<std::uint32_t>(std::stoul(line, nullptr, 16));
        const TDDictEntry& e = Dict().Find(tag);
        // The mask makes a repeating group's entry count as found for its later groups too.
        if ((tag & e.RepeatMask) == e.Tag) {
            ++found;
            EXPECT_FALSE(IsFallback(e));
        } else {
            EXPECT_EQ(&e, (tag & 0xFFFF) == 0 ? &GroupLengthDictEntry() : &UnknownDictEntry()) << line;
        }
    }
    // The loop accepts fallbacks, so without this floor a dictionary that found almost nothing
    // would still pass.
    EXPECT_GT(found, 300) << "of " << tags.size();
}

TEST(Dictionary, RepresentationsAgreeWithPydicomButForTheLibrarysOwn) {
    // Oracle: pydicom's data dictionary. The listed tags are the ones the library holds differently.
    const auto facts = test::PydicomFacts("dictionary");
    if (facts.empty()) GTEST_SKIP() << "pydicom not available";
    // The values are pydicom's names, not the dictionary's: (0028,3006) is listed as US_or_OW,
    // while the dictionary holds US.
    const std::map<std::uint32_t, std::string> allowed = {
        {T(0x0008, 0x0041), "LO"}, {T(0x0018, 0x1300), "DS"}, {T(0x0018, 0x1450), "DS"},
        {T(0x0018, 0x7050), "CS"}, {T(0x0028, 0x3006), "US_or_OW"}, {T(0x0040, 0x050A), "LO"},
        {T(0x0040, 0xA132), "UL"}, {T(0x0008, 0x0010), "SH"}, {T(0x0020, 0x0070), "LO"},
        {T(0x0020, 0x0080), "CS"}, {T(0x0020, 0x3401), "CS"}, {T(0x0020, 0x3402), "CS"},
        {T(0x0020, 0x3406), "LO"}, {T(0x0028, 0x0040), "CS"}, {T(0x0028, 0x0050), "LO"},
        {T(0x0028, 0x0060), "CS"}, {T(0x0028, 0x0062), "LO"}, {T(0x0028, 0x0065), "CS"},
        {T(0x0028, 0x0090), "CS"}, {T(0x0028, 0x0701), "CS"},
        {T(0x6000, 0x3000), "OB_or_OW"}, {T(0x6002, 0x3000), "OB_or_OW"}, {T(0x6004, 0x3000), "OB_or_OW"},
        {T(0x6006, 0x3000), "OB_or_OW"}, {T(0x6008, 0x3000), "OB_or_OW"}, {T(0x6010, 0x3000), "OB_or_OW"},
        {T(0x6012, 0x3000), "OB_or_OW"}, {T(0x6014, 0x3000), "OB_or_OW"},
    };
    std::map<std::uint32_t, std::string> standard;
    for (const std::string& line : facts) {
        const auto space = line.find(' ');
        standard.emplace(static_cast<std::uint32_t>(std::stoul(line.substr(0, space), nullptr, 16)),
                         line.substr(space + 1));
    }
    // Only different spellings of the same representation are translated here. The wider map used
    // for supplement entries would hide real substitutions.
    const std::map<std::string, std::string> combined = {
        {"US_or_SS", "US_SS"}, {"OB_or_OW", "OW_OB"}, {"UN", "UNKNOWN"}};
    std::map<std::uint32_t, std::string> differences;
    int compared = 0;
    for (int i = 0; i < Dict().Count(); ++i) {
        const TDDictEntry& e = Dict().EntryAt(i);
        auto it = standard.find(e.Tag);
        // Rows pydicom does not list, private ones among them, have nothing to be compared with.
        if (it == standard.end()) continue;
        ++compared;
        auto alias = combined.find(it->second);
        const std::string expected = alias != combined.end() ? alias->second : it->second;
        // For (6000,3000) pydicom says OB_or_OW, which translates to OW_OB; the dictionary holds
        // OW, so the tag is recorded under the untranslated name OB_or_OW, as in the allowed list.
        if (e.GetVRName() != expected) differences.emplace(e.Tag, it->second);
    }
    // Keeps the test from passing on a handful of common tags.
    EXPECT_GT(compared, 1500);
    // Equality works both ways: a new difference fails, and so does a listed one that no longer
    // exists, so the list has to follow the table.
    EXPECT_EQ(differences, allowed);
}
