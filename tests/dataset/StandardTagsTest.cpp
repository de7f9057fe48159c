// Standard tags that the library's own dictionary lacks, in files pydicom made
// (standard_tags_oracle.py): in implicit VR they take the standard's VR (a
// sequence is read as one), in explicit VR the file's VR stays. Oracles:
// pydicom's dump (dump_oracle.py) and keywords, and dcmdump of what we save.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DicomAttribute.h"
#include "dicom/dataset/DicomAttributes.h"
#include "tests/dataset/FileFormatTestSupport.h"

namespace vistrel::test {
namespace {

std::string Oracle(const std::vector<std::string>& args) {
    return RunPython(OracleScript("standard_tags_oracle.py"), args).Output;
}

std::string TagText(const TDicomAttribute& a) {
    return LowerCase(IntToHex(a.Group, 4)) + "," + LowerCase(IntToHex(a.Element, 4));
}

// "gggg,eeee Name" of every element, items included, in file order.
void Names(TDicomAttributes& list, std::string& out) {
    for (int i = 0; i < list.GetCount(); ++i) {
        TDicomAttribute& a = *list.GetItem(i);
        out += TagText(a) + " " + a.GetName() + "\n";
        if (a.ValueKind == vkSequence)
            for (int item = 0; item < a.GetCount(); ++item) Names(*a.GetItem(item), out);
    }
}

// dcmdump's lines of the data set (the meta group left out), as "(gggg,eeee) VR [value]".
std::string DcmdumpLines(const std::string& file) {
    return RunCommand("dcmdump +P 0010,1002 +P 0008,0201 +P 5002,0005 +P 600a,0010 " + Quote(file) + " 2>&1").Output;
}

class StandardTags : public ::testing::Test {
protected:
    std::string Make(const std::string& syntax) {
        const std::string path = dir_ / (syntax + ".dcm");
        EXPECT_EQ(RunPython(OracleScript("standard_tags_oracle.py"), {"make", path, syntax}).ExitCode, 0);
        return path;
    }
    TempFolder dir_;
};

TEST_F(StandardTags, ImplicitFileReadsAsPydicomReadsIt) {
    const std::string source = Make("implicit");
    // items, values and VRs: no line left to a UN comparison
    int relaxed = -1;
    EXPECT_TRUE(SameDump(VistrelDump(source).Output, PydicomDump(source).Output, false, &relaxed));
    EXPECT_EQ(relaxed, 0);
    TDicomDataset d;
    d.LoadFromFile(source);
    // names: pydicom's keywords
    std::string names;
    Names(*d.Attributes, names);
    EXPECT_EQ(names, Oracle({"names", source}));
    TDicomAttribute* ids = d.Attributes->Find(0x0010, 0x1002);
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids->ValueKind, vkSequence);
    ASSERT_EQ(ids->GetCount(), 2);
    EXPECT_EQ(ids->GetItem(1)->GetString(0x0010, 0x0020), "OTHER-2");
    EXPECT_EQ(ids->GetItem(1)->GetString(0x0010, 0x0022), "RFID");
    EXPECT_EQ(d.Attributes->GetString(0x0008, 0x0201), "+0100");
    EXPECT_EQ(d.Attributes->GetString(0x600A, 0x0010), "4");
}

TEST_F(StandardTags, ExplicitSaveWritesTheStandardsVRs) {
    const std::string source = Make("implicit");
    TDicomDataset d;
    d.LoadFromFile(source);
    const std::string target = dir_ / "saved.dcm";
    d.SaveToFile(target, true, tsEL);
    const std::string dump = DcmdumpLines(target);
    EXPECT_NE(dump.find("(0010,1002) SQ (Sequence"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(0008,0201) SH [+0100]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(5002,0005) US 1"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(600a,0010) US 4"), std::string::npos) << dump;
    const std::string all = RunCommand("dcmdump " + Quote(target) + " 2>&1").Output;
    EXPECT_EQ(all.find("W:"), std::string::npos) << all;
    EXPECT_NE(all.find("(0010,0020) LO [OTHER-1]"), std::string::npos) << all;
    EXPECT_NE(all.find("(0010,0022) CS [RFID]"), std::string::npos) << all;
    // and pydicom reads the same data set back
    EXPECT_TRUE(SameDump(PydicomDump(target).Output, PydicomDump(source).Output, true));
}

TEST_F(StandardTags, ExplicitFileKeepsItsOwnVR) {
    // the file writes (0008,0201) as LO: read and saved under LO, as before
    const std::string source = Make("explicit");
    TDicomDataset d;
    d.LoadFromFile(source);
    TDicomAttribute* offset = d.Attributes->Find(0x0008, 0x0201);
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(offset->TypeCode, vrLO);
    EXPECT_EQ(offset->GetName(), "TimezoneOffsetFromUTC");
    ASSERT_NE(d.Attributes->Find(0x0010, 0x1002), nullptr);
    EXPECT_EQ(d.Attributes->Find(0x0010, 0x1002)->GetCount(), 2);
    const std::string target = dir_ / "saved.dcm";
    d.SaveToFile(target, true, tsEL);
    EXPECT_NE(DcmdumpLines(target).find("(0008,0201) LO [+0100]"), std::string::npos);
}

TEST(StandardTagsBadInput, SequenceByTheDictionaryHoldingNoItemsIsKeptAsBytes) {
    TempFolder dir;
    const std::string source = dir / "junk.dcm";
    ASSERT_EQ(RunPython(OracleScript("standard_tags_oracle.py"), {"junk", source}).ExitCode, 0);
    TDicomDataset d;
    d.LoadFromFile(source);
    // a sequence of the standard and one of the library's own table
    for (auto [group, element, size] : {std::tuple{0x0010, 0x1002, 12}, std::tuple{0x0008, 0x1140, 12}}) {
        TDicomAttribute* a = d.Attributes->Find(static_cast<uint16_t>(group), static_cast<uint16_t>(element));
        ASSERT_NE(a, nullptr) << group << "," << element;
        EXPECT_EQ(a->ValueKind, vkBinary);
        ASSERT_NE(a->GetStream(0), nullptr);
        EXPECT_EQ(a->GetStream(0)->Size(), size);
    }
    // what follows is read, and a save writes the bytes back as they were
    EXPECT_EQ(d.Attributes->GetString(0x0010, 0x2160), "AFTER");
    const std::string target = dir / "saved.dcm";
    d.SaveToFile(target, true, tsIL);
    const std::string in = ReadText(source), out = ReadText(target);
    const std::string junk("\x10\x00\x02\x10\x0c\x00\x00\x00\x10\x00\x20\x00\x04\x00\x00\x00X-1 ", 20);
    EXPECT_NE(in.find(junk), std::string::npos);
    EXPECT_NE(out.find(junk), std::string::npos);
    EXPECT_NE(out.find(std::string("\x08\x00\x40\x11\x0c\x00\x00\x00", 8) + "ABCDEFGHIJKL"), std::string::npos);
}

} // namespace
} // namespace vistrel::test
