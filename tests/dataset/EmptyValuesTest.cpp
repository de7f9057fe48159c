// Text blocks holding empty values (nothing between two separators, a DA range
// "20010101-"): every piece is a value at its place, and a save writes the block
// back as read. Oracles: pydicom's value lists and the bytes it stored
// (empty_values_oracle.py), its dump (dump_oracle.py) and dcmdump's value count.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Stream.h"
#include "dicom/dataset/DicomAttribute.h"
#include "dicom/dataset/DicomAttributes.h"
#include "tests/dataset/FileFormatTestSupport.h"

namespace vistrel::test {
namespace {

// Fields of a tab-separated line, empty ones included.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::string Oracle(const std::vector<std::string>& args) {
    return RunPython(OracleScript("empty_values_oracle.py"), args).Output;
}

std::string WithoutTrailingBlanks(const std::string& text) {
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Every element but sequences in file order, the elements of an item where its
// sequence stands: the order the oracle prints.
void Flatten(TDicomAttributes& list, std::vector<TDicomAttribute*>& out) {
    for (int i = 0; i < list.GetCount(); ++i) {
        TDicomAttribute* a = list.GetItem(i);
        if (a->ValueKind != vkSequence) {
            out.push_back(a);
            continue;
        }
        for (int item = 0; item < a->GetCount(); ++item) Flatten(*a->GetItem(item), out);
    }
}

std::string TagText(const TDicomAttribute& a) {
    return LowerCase(IntToHex(a.Group, 4)) + "," + LowerCase(IntToHex(a.Element, 4));
}

struct TSyntaxCase {
    const char* Name;
    std::int32_t Syntax;
};

class EmptyValues : public ::testing::TestWithParam<TSyntaxCase> {
protected:
    void SetUp() override {
        source_ = dir_ / "source.dcm";
        ASSERT_EQ(RunPython(OracleScript("empty_values_oracle.py"), {"make", source_, GetParam().Name}).ExitCode, 0);
    }
    TempFolder dir_;
    std::string source_;
};

TEST_P(EmptyValues, EveryPieceIsAValueAsPydicomReadsIt) {
    TDicomDataset d;
    d.LoadFromFile(source_);
    std::vector<TDicomAttribute*> ours;
    Flatten(*d.Attributes, ours);
    const std::vector<std::string> oracle = Lines(Oracle({"values", source_}));
    ASSERT_EQ(ours.size(), oracle.size());
    int empties = 0;
    for (size_t e = 0; e < oracle.size(); ++e) {
        const std::vector<std::string> f = Fields(oracle[e]);
        ASSERT_GE(f.size(), 3u) << oracle[e];
        const TDicomAttribute& a = *ours[e];
        ASSERT_EQ(TagText(a), f[0]) << "element " << e;
        const std::string block = FromHex(f[1]);
        ASSERT_EQ(a.GetCount(), std::stoi(f[2])) << f[0] << " [" << block << "]";
        for (int i = 0; i < a.GetCount(); ++i) {
            const std::string expected = FromHex(f[3 + static_cast<size_t>(i)]);
            // the text as read, typed values (IS, DS, DA, TM) included
            EXPECT_EQ(WithoutTrailingBlanks(a.GetValue(i).Text), expected) << f[0] << " [" << block << "] value " << i;
            if (WithoutTrailingBlanks(a.GetValue(i).Text).empty()) {
                EXPECT_EQ(WithoutTrailingBlanks(a.GetAsString(i)), "") << f[0] << " [" << block << "] value " << i;
                ++empties;
            }
        }
    }
    EXPECT_GT(empties, 20);

    // the Siemens Image Type: nine values, the fifth one empty
    TDicomAttribute* type = d.Attributes->Find(0x0008, 0x0008);
    ASSERT_NE(type, nullptr);
    ASSERT_EQ(type->GetCount(), 9);
    EXPECT_EQ(type->GetAsString(3), "CSA MPR");
    EXPECT_EQ(type->GetAsString(4), "");
    EXPECT_EQ(type->GetAsString(5), "CSAPARALLEL");
    EXPECT_EQ(type->GetAsString(8), "NORM");

    // the whole dump, items included
    EXPECT_TRUE(SameDump(VistrelDump(source_).Output, PydicomDump(source_).Output, false));
}

TEST_P(EmptyValues, SaveWritesEveryBlockBackByteForByte) {
    TDicomDataset d;
    d.LoadFromFile(source_);
    const std::string target = dir_ / "saved.dcm";
    d.SaveToFile(target, true, GetParam().Syntax);
    const std::string before = Oracle({"raw", source_});
    ASSERT_GT(Lines(before).size(), 15u);
    EXPECT_EQ(Oracle({"raw", target}), before);
    // and read again, the same values
    TDicomDataset again;
    again.LoadFromFile(target);
    ASSERT_NE(again.Attributes->Find(0x0008, 0x0008), nullptr);
    EXPECT_EQ(again.Attributes->Find(0x0008, 0x0008)->GetCount(), 9);
    EXPECT_NE(RunCommand("dcmdump " + Quote(target) + " 2>&1").Output.find(", 9 ImageType"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Syntaxes, EmptyValues,
                         ::testing::Values(TSyntaxCase{"implicit", tsIL}, TSyntaxCase{"explicit", tsEL}),
                         [](const ::testing::TestParamInfo<TSyntaxCase>& info) { return std::string(info.param.Name); });

TEST(EmptyValueSetters, EmptyTextStillDeletesAndCopiesKeepEmptyValues) {
    // oracle: the setter rules: an empty text deletes a text value, another text replaces it
    auto read = [](std::string_view block) {
        auto a = TDicomAttribute::CreateTag(nullptr, 0x0008, 0x0008);
        a->AddTextValues(block);
        return a;
    };
    auto type = read("A\\\\B");
    type->SetAsString(1, "X");
    EXPECT_EQ(type->GetDicomText(), "A\\X\\B");
    type->SetAsString(1, "");
    EXPECT_EQ(type->GetDicomText(), "A\\B");
    EXPECT_EQ(type->GetCount(), 2);

    auto empties = read("\\\\");
    TDicomAttribute copy(nullptr);
    copy.Assign(*empties);
    EXPECT_EQ(copy.GetCount(), 3);
    EXPECT_EQ(copy.GetDicomText(), "\\\\");
}

TEST(EmptyValueSetters, AnEmptyTextGivesNumbersAndDatesNoValue) {
    // a query's empty return keys: written with no value (dcmdump), never a zero date or number
    TempFolder dir;
    TDicomDataset d;
    const std::pair<std::uint16_t, std::uint16_t> tags[] = {
        {0x0008, 0x0020}, {0x0008, 0x0030}, {0x0008, 0x002A}, {0x0020, 0x0013}, {0x0018, 0x0050}};
    for (const auto& [group, element] : tags) {
        d.Attributes->SetString(group, element, "");
        ASSERT_NE(d.Attributes->Find(group, element), nullptr);
        EXPECT_EQ(d.Attributes->Find(group, element)->GetCount(), 0) << IntToHex(element, 4);
    }
    const std::string target = dir / "keys.dcm";
    d.SaveToFile(target, true, tsEL);
    const std::string dump = RunCommand("dcmdump +L " + Quote(target) + " 2>&1").Output;
    for (const char* name : {"StudyDate", "StudyTime", "AcquisitionDateTime", "InstanceNumber", "SliceThickness"}) {
        const std::size_t at = dump.find(std::string(" ") + name);
        ASSERT_NE(at, std::string::npos) << name << "\n" << dump;
        const std::size_t line = dump.rfind('\n', at) + 1;
        const std::string element = dump.substr(line, at - line);
        EXPECT_NE(element.find("(no value available)"), std::string::npos) << element;
        // only the elements under test: the meta group's random UID may hold any digits
        EXPECT_EQ(element.find("1899"), std::string::npos) << element;
    }
}

TEST(EmptyValueBadInput, HundredThousandSeparatorsAreAsManyEmptyValuesWrittenBack) {
    // a bare implicit data set whose Image Type is 100,000 separators
    const std::string block(100000, '\\');
    std::string bytes("\x08\x00\x08\x00", 4);
    const std::uint32_t length = static_cast<std::uint32_t>(block.size());
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(length >> (8 * i)));
    bytes += block;
    TMemoryStream in;
    in.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    TDicomAttributes list;
    ReadData(list, 0, in, tsIL, false, false);
    TDicomAttribute* type = list.Find(0x0008, 0x0008);
    ASSERT_NE(type, nullptr);
    ASSERT_EQ(type->GetCount(), 100001);
    EXPECT_EQ(type->GetAsString(0), "");
    EXPECT_EQ(type->GetAsString(100000), "");
    EXPECT_EQ(type->GetAsString(100001), "");
    EXPECT_EQ(type->GetDicomText(), block);
    EXPECT_EQ(list.GetString(0x0008, 0x0008), block);
}

} // namespace
} // namespace vistrel::test
