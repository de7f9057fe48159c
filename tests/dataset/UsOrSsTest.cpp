// "US or SS" elements (Pixel Padding Value, Smallest Image Pixel Value, the LUT
// Descriptor of a Modality LUT Sequence item) in files without VRs on the wire:
// read and written as SS where Pixel Representation is 1. Fixtures and oracle:
// us_ss_fixtures.py (pydicom writes CT_small.dcm signed and unsigned in implicit VR
// and reads every file back); dcmdump reads the explicit copies too.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DicomAttribute.h"
#include "dicom/dataset/DicomAttributes.h"
#include "platform/runtime/SysUtils.h"
#include "tests/dataset/FileFormatTestSupport.h"

namespace vistrel::test {
namespace {

// NAME -> its lines "TAG VR VALUES", as the fixture script prints them.
std::map<std::string, std::vector<std::string>> Lines(const std::string& output) {
    std::map<std::string, std::vector<std::string>> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        const size_t blank = line.find(' ');
        if (blank != std::string::npos) lines[line.substr(0, blank)].push_back(line.substr(blank + 1));
    }
    return lines;
}

// Our reading, in the script's form (no VR: "-").
std::vector<std::string> OurLines(TDicomAttributes& root) {
    std::vector<std::string> lines;
    TDicomAttributes* lists[] = {&root, nullptr};
    if (TDicomAttribute* sequence = root.Find(0x0028, 0x3000)) lists[1] = sequence->GetItem(0);
    for (TDicomAttributes* list : lists) {
        if (!list) continue;
        for (std::uint16_t element : {0x0106, 0x0120, 0x3002}) {
            TDicomAttribute* a = list->Find(0x0028, element);
            if (!a) continue;
            std::string values;
            for (int i = 0; i < a->GetCount(); ++i) values += (i ? "\\" : "") + std::to_string(a->GetAsInteger(i));
            lines.push_back("(0028," + IntToHex(element, 4) + ") - " + values);
        }
    }
    return lines;
}

std::vector<std::string> WithVR(std::vector<std::string> lines, const std::string& vr) {
    for (std::string& line : lines) line.replace(12, 1, vr);
    return lines;
}

TEST(UsOrSs, FollowsPixelRepresentationBothWays) {
    TempFolder dir;
    const CommandResult made = RunPython(OracleScript("us_ss_fixtures.py"), {dir.Path()}, " 2>&1");
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    const auto pydicom = Lines(made.Output);
    ASSERT_EQ(pydicom.size(), 2u) << made.Output;
    for (const auto& [name, expected] : pydicom) {
        SCOPED_TRACE(name);
        ASSERT_EQ(expected.size(), 3u);
        const bool signedPixels = name == "ct-signed";
        TDicomDataset dataset;
        ASSERT_TRUE(dataset.LoadFromFile(dir / name));
        EXPECT_EQ(OurLines(*dataset.Attributes), expected);
        // vistrel-dump prints the values as read: signed ones with their sign
        const std::string dumped = RunCommand(Quote(DumpTool()) + " " + Quote(dir / name) + " 2>&1").Output;
        for (const std::string& line : expected) {
            const std::string tag = line.substr(0, 11), values = line.substr(14);
            EXPECT_NE(dumped.find(tag + " US " + values + "\n"), std::string::npos) << tag << "\n" << dumped;
        }

        // explicit VR: SS where the pixels are signed, in every list
        const std::string copy = dir / (name + "-explicit");
        dataset.SaveToFile(copy, true, tsEL, 100, false, false);
        const CommandResult back = RunPython(OracleScript("us_ss_fixtures.py"), {"--read", copy}, " 2>&1");
        EXPECT_EQ(Lines(back.Output)[name + "-explicit"], WithVR(expected, signedPixels ? "SS" : "US")) << back.Output;
        const std::string dump = RunCommand("dcmdump " + Quote(copy) + " 2>&1").Output;
        EXPECT_NE(dump.find(signedPixels ? "(0028,0120) SS -2000" : "(0028,0120) US 63536"), std::string::npos)
            << dump;

        // implicit VR, read back by both
        const std::string bare = dir / (name + "-implicit");
        dataset.SaveToFile(bare, false, tsIL, 100, false, false);
        TDicomDataset again;
        ASSERT_TRUE(again.LoadFromFile(bare));
        EXPECT_EQ(OurLines(*again.Attributes), expected);
        const CommandResult bareBack = RunPython(OracleScript("us_ss_fixtures.py"), {"--read", bare}, " 2>&1");
        EXPECT_EQ(Lines(bareBack.Output)[name + "-implicit"], expected) << bareBack.Output;
    }
}

} // namespace
} // namespace vistrel::test
