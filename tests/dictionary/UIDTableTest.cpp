/*
 * Covers two related parts: the UID table, searched by text or by numeric identifier, and the hash
 * list with its string hash. Texts are unique in the table but identifiers are not, which shapes
 * many of the expectations: a text leads to exactly one row, an identifier to the first row listed
 * with it. Failed UID lookups raise an error with a fixed message, whereas a failed
 * THashList::Find returns null.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dicom/dictionary/DCM_Hash.h"
#include "dicom/dictionary/DCM_UID.h"
#include "tests/dictionary/Oracle.h"
#include "tests/support/TestSupport.h"

using namespace vistrel;

using test::ErrorOf;

TEST(UIDTable, RowsByKind) {
    // Oracle: 5 SOP instances, 130 SOP classes, 8 meta SOP classes, 38 transfer syntaxes.
    const TUID& table = UIDTable();
    ASSERT_EQ(table.Count(), 181);
    // Kinds run from 1 to 4, so element 0 stays unused. The two ASSERTs in the loop must come
    // before the increment, or a bad kind would write outside the array.
    int kinds[5] = {};
    std::set<std::string> texts;
    for (int i = 0; i < table.Count(); ++i) {
        const TUIDEntry& e = table.EntryAt(i);
        ASSERT_GE(e.Kind, 1);
        ASSERT_LE(e.Kind, 4);
        ++kinds[e.Kind];
        EXPECT_TRUE(texts.insert(e.UID).second) << e.UID;
        // Not strictly ascending, because several rows share an identifier.
        if (i > 0) { EXPECT_LE(table.EntryAt(i - 1).ID, e.ID); }
        // Expecting the same address works only because the texts are unique, as checked two lines
        // above.
        EXPECT_EQ(&table.FindByUID(e.UID), &e);
    }
    EXPECT_EQ(kinds[ukSOPClass], 130);
    EXPECT_EQ(kinds[ukSOPInstance], 5);
    EXPECT_EQ(kinds[ukTransferSyntax], 38);
    EXPECT_EQ(kinds[ukMetaSOPClass], 8);
}

TEST(UIDTable, LookupsByText) {
    // Oracle: the table's stated rows.
    struct Case {
        const char* UID;
        std::int32_t ID;
        const char* Name;
        const char* Abbreviation;
    };
    // tsZLIB1 and tsPPM1 occur with several texts, so the identifier alone does not name a row;
    // the name and abbreviation columns show which one was found.
    const Case cases[] = {
        {"1.2.840.10008.1.2.1", tsEL, "Explicit VR Little Endian Transfer Syntax", "EL"},
        {"1.2.840.10008.1.2.4.91", tsJP_KR, "JPEG 2000, reversible", "JP_KR"},
        {"1.2.840.10008.1.2.5.4", tsZLIB1, "ZLIB algorithm, max compresssion", "ZLIB1"},
        {"2.16.840.1.113709.1.2.2", tsZLIB1, "Explicit VR Big Endian Transfer Syntax", "EB"},
        {"2.16.840.1.113709.1.2.1", tsPPM1, "Implicit VR Little Endian Transfer Syntax", "IL"},
        {"private", tsPR, "Private Transfer Syntax", "PR"},
        {"1.2.840.10008.5.1.1.17", 16387, "Printer SOP Instance", "P "},
        {"1.2.840.10008.3.1.2.3.4", 4143, "Modality Performed Procedure Step Retrieve  SOP Class", "PR"},
        {"1.2.840.10008.5.1.4.1.1.11.4", 4210, "BlendingSoftcopyPresentationStateStorage ", "GM"},
        {"1.2.840.10008.5.1.4.1.1.88.67", 4222, "XRayRadiationDoseSR ", "K2"},
        {"1.2.840.10008.5.1.4.1.1.88.50", 4195, "MammographyCADSR", "K1"},
        {"1.3.46.670589.11.0.0.12.1", 4223, "Phylips MR Doc", "K3"},
        {"1.2.840.10008.5.1.1.32", 12296, "Pull Stored Print Management Meta SOP Class", "PS"},
        {"1.2.840.10008.1.2.4.100", 4611, "OT", "OT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.UID);
        const TUIDEntry& e = UIDTable().FindByUID(c.UID);
        EXPECT_EQ(e.ID, c.ID);
        EXPECT_EQ(e.Name, c.Name);
        EXPECT_EQ(e.Abbreviation, c.Abbreviation);
        EXPECT_EQ(e.UID, c.UID);
    }
}

TEST(UIDTable, UnknownTextsRaiseWithTheTextInQuotes) {
    // A text from a file is echoed cut to 64 characters with "…", control
    // characters and bytes that are not UTF-8 as '?'.
    const struct {
        std::string UID, Echo;
    } cases[] = {{"1.2.840.10008.1.2.1.99", "1.2.840.10008.1.2.1.99"},
                 {"1.2.840.10008.1.2.1 ", "1.2.840.10008.1.2.1 "},
                 {std::string("1.2.840.10008.1.2.1\0", 20), "1.2.840.10008.1.2.1?"},
                 {"", ""},
                 {"PRIVATE", "PRIVATE"},
                 {std::string(65536, '1'), std::string(64, '1') + "…"},
                 {std::string(64, '2'), std::string(64, '2')},
                 {std::string("\xFF\x00\x80", 3), "???"},
                 {"S\xC3\xA3o", "S\xC3\xA3o"}};
    // Strings with a NUL byte are built with an explicit length, as the literal would otherwise
    // end at the NUL. Exactly 64 characters are echoed whole, 65536 are cut, and the valid UTF-8
    // text with C3 A3 passes unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.UID.size());
        EXPECT_EQ(ErrorOf([&] { UIDTable().FindByUID(c.UID); }), "Unknown UID: '" + c.Echo + "'");
        // The transfer syntax lookup has to report unknown texts in the same words as the general
        // one.
        EXPECT_EQ(ErrorOf([&] { UIDTable().FindTransferSyntaxByUID(c.UID); }), "Unknown UID: '" + c.Echo + "'");
    }
}

TEST(UIDTable, TransferSyntaxLookupAcceptsOnlyTransferSyntaxRows) {
    // A SOP class text in (0002,0010) must not read as a transfer syntax code.
    for (const char* uid : {"1.2.840.10008.5.1.4.1.1.2", "1.2.840.10008.1.1", "1.2.840.10008.5.1.1.17",
                            "1.2.840.10008.5.1.1.9"}) {
        SCOPED_TRACE(uid);
        // The text is in the table, which shows that the refusal below comes from the row's kind
        // and not from a missing row.
        EXPECT_NO_THROW(UIDTable().FindByUID(uid));
        EXPECT_EQ(ErrorOf([&] { UIDTable().FindTransferSyntaxByUID(uid); }),
                  std::string("Unknown UID: '") + uid + "'");
    }
    for (int i = 0; i < UIDTable().Count(); ++i) {
        const TUIDEntry& e = UIDTable().EntryAt(i);
        if (e.Kind == ukTransferSyntax) { EXPECT_EQ(&UIDTable().FindTransferSyntaxByUID(e.UID), &e); }
    }
    // The code returned is the shared one, so code that needs to tell such rows apart has to look
    // at the text.
    EXPECT_EQ(UIDTable().FindTransferSyntaxByUID("2.16.840.1.113709.1.2.2").ID, tsZLIB1);
}

TEST(UIDTable, LookupsByIdentifier) {
    EXPECT_EQ(UIDTable().FindByID(16387).Name, "Printer SOP Instance");
    EXPECT_EQ(UIDTable().GetUIDText(4108), "1.2.840.10008.5.1.1.1");
    // Shared identifiers give their first-listed row.
    EXPECT_EQ(UIDTable().GetUIDText(tsZLIB1), "1.2.840.10008.1.2.5.4");
    EXPECT_EQ(UIDTable().GetUIDText(tsPPM1), "1.2.840.10008.1.2.5.5");
    // MammographyCADSR has the identifier 4195 too, but is listed later.
    EXPECT_EQ(UIDTable().FindByID(4195).Name, "ProcedureLogStorage");
    EXPECT_EQ(UIDTable().GetUIDText(tsEL), "1.2.840.10008.1.2.1");
    EXPECT_EQ(UIDTable().GetUIDText(tsPR), "private");
    // Gaps, negative numbers and both ends of the int32 range raise the error; there is no
    // fallback row as in the tag dictionary.
    for (std::int32_t id : {8191, 0, 4208, -1, 8228, 4200, 16390, INT32_MIN, INT32_MAX})
        EXPECT_EQ(ErrorOf([&] { UIDTable().FindByID(id); }), "UID not found") << id;
}

TEST(UIDTable, StandardRootTextsAreKnownToPydicom) {
    // Oracle: pydicom's UID dictionary. A typo in a 1.2.840.10008 text makes it unknown;
    // the listed ones are the library's own or retired beyond pydicom's list.
    const auto known = test::PydicomFacts("uids");
    if (known.empty()) GTEST_SKIP() << "pydicom not available";
    const std::set<std::string> pydicom(known.begin(), known.end());
    const std::set<std::string> notStandard = {
        "1.2.840.10008.1.2.5.1", "1.2.840.10008.1.2.5.2", "1.2.840.10008.1.2.5.3",
        "1.2.840.10008.1.2.5.4", "1.2.840.10008.1.2.5.5", "1.2.840.10008.1.2.5.6",
        "1.2.840.10008.1.2.5.7", "1.2.840.10008.1.2.5.8", "1.2.840.10008.1.2.5.9",
    };
    std::set<std::string> unknown;
    for (int i = 0; i < UIDTable().Count(); ++i) {
        const std::string& uid = UIDTable().EntryAt(i).UID;
        // rfind with position 0 tests for a prefix only, so "private" and texts under other roots
        // are left out.
        if (uid.rfind("1.2.840.10008.", 0) == 0 && !pydicom.count(uid)) unknown.insert(uid);
    }
    // A listed text that becomes known to pydicom fails as well, so the list cannot go stale.
    EXPECT_EQ(unknown, notStandard);
}

TEST(HashList, HashOfStringGoldenValues) {
    // Oracle: Python, h = ror(h, 6) + (h ^ b) mod 2^32, result & 0x7FFFFFFF.
    const std::pair<std::string, std::int32_t> cases[] = {
        {"", 0},
        {"A", 65},
        {"AB", 67108868},
        {"private", 192223675},
        {"1.2.840.10008.1.2", 269086342},
        {"1.2.840.10008.1.2.4.91", 451108217},
        {std::string("\xFF\xFE\x00\x80", 4), 540000388},
        {std::string(65536, 'x'), 1980885240},
    };
    // For "AB", h is 65 after 'A'. Rotating 65 right by 6 gives 67108865, 65 ^ 66 is 3, and the
    // sum is 67108868. Clearing the top bit keeps results from being negative.
    for (const auto& [key, hash] : cases) EXPECT_EQ(HashOfString(key), hash) << key.size();
}

TEST(HashList, AddFindClearAndDuplicates) {
    // A constant hash puts every key into one tree: exercises both branches.
    THashList collide(7, [](std::string_view) { return std::int32_t{3}; });
    THashList plain(181);
    // The empty key, "mm" beside "m", and "m" with a NUL byte check that keys are compared over
    // their full length.
    const std::string keys[] = {"m", "c", "x", "a", "e", "z", "", "mm", std::string("m\0", 2)};
    for (THashList* list : {&collide, &plain}) {
        for (const std::string& key : keys) list->Add(key, &key);
        EXPECT_EQ(list->Count(), 9);
        // The stored pointer comes back unchanged, here the address of the key itself.
        for (const std::string& key : keys) EXPECT_EQ(list->Find(key), &key);
        EXPECT_EQ(list->Find("b"), nullptr);
        EXPECT_EQ(ErrorOf([&] { list->Add("e", nullptr); }), "Duplicate hash list entry: e");
        list->Clear();
        EXPECT_EQ(list->Count(), 0);
        EXPECT_EQ(list->Find("m"), nullptr);
    }
    EXPECT_THROW(THashList(0), EHashList);
    EXPECT_THROW(THashList(-5), EHashList);
}

// The keys have equal width and arrive in ascending order, and one bucket takes them all, so a
// tree ordered by text becomes a chain 3000 nodes deep. Clearing it by recursion would need a
// stack frame per node.
TEST(HashList, DegenerateTreeIsFreedWithoutRecursion) {
    THashList list(1);
    std::vector<std::string> keys;
    for (int i = 0; i < 3000; ++i) keys.push_back(std::to_string(100000 + i));
    for (const std::string& key : keys) list.Add(key, nullptr);
    EXPECT_EQ(list.Count(), 3000);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}
