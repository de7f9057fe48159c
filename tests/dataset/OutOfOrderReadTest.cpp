// Elements that arrive out of tag order: the list order, the duplicates and the
// lookups made while a reader adds, against a model of the rule (a stable sort by
// tag, lookups find the first) and against dcmdump and pydicom on generated files.
#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DicomAttributes.h"
#include "tests/support/TestSupport.h"

using namespace vistrel;
using namespace vistrel::test;

namespace {

// What the rule says of a list: arrival order, stably sorted by tag.
struct TModel {
    std::vector<std::pair<uint32_t, int>> Arrived;  // tag, serial
    std::vector<std::pair<uint32_t, int>> Order() const {
        auto sorted = Arrived;
        std::stable_sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.first < b.first; });
        return sorted;
    }
    int First(uint32_t tag) const {
        for (const auto& [t, serial] : Order())
            if (t == tag) return serial;
        return -1;
    }
};

// The serial of an element is its only value, as text.
int Serial(const TDicomAttribute* a) { return a ? a->GetAsInteger(0) : -1; }

std::unique_ptr<TDicomAttribute> Numbered(uint32_t tag, int serial) {
    auto a = TDicomAttribute::CreateTag(nullptr, uint16_t(tag >> 16), uint16_t(tag));
    a->AddString(std::to_string(serial));
    return a;
}

// Explicit VR little endian bytes.
struct TFileBytes {
    std::string B;
    TFileBytes& U16(uint16_t v) {
        B += char(v & 0xFF);
        B += char(v >> 8);
        return *this;
    }
    TFileBytes& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    TFileBytes& Short(uint16_t g, uint16_t e, const char* vr, const std::string& value) {
        U16(g).U16(e);
        B.append(vr, 2);
        U16(uint16_t(value.size()));
        B += value;
        return *this;
    }
    TFileBytes& Long(uint16_t g, uint16_t e, const char* vr, const std::string& value) {
        U16(g).U16(e);
        B.append(vr, 2);
        U16(0).U32(uint32_t(value.size()));
        B += value;
        return *this;
    }
};

std::string PartTen(const std::string& dataSet) {
    TFileBytes meta;
    meta.Long(0x0002, 0x0001, "OB", std::string("\0\1", 2))
        .Short(0x0002, 0x0002, "UI", std::string("1.2.840.10008.5.1.4.1.1.7\0", 26))
        .Short(0x0002, 0x0003, "UI", std::string("1.2.3.4\0", 8))
        .Short(0x0002, 0x0010, "UI", std::string("1.2.840.10008.1.2.1\0", 20));
    TFileBytes file;
    file.B = std::string(128, '\0') + "DICM";
    file.Short(0x0002, 0x0000, "UL", TFileBytes().U32(uint32_t(meta.B.size())).B);
    return file.B + meta.B + dataSet;
}

std::string Tag(uint32_t tag) {
    char text[16];
    std::snprintf(text, sizeof text, "(%04x,%04x)", tag >> 16, tag & 0xFFFF);
    return text;
}

} // namespace

TEST(OutOfOrderList, InterleavedAddsLookupsAndDeletesFollowTheStableOrder) {
    // tags from a small pool, so that duplicates are common, in every kind of order
    struct Case {
        const char* Name;
        int Count;
        int Pool;
        bool Descending;
    } cases[] = {{"random with duplicates", 3000, 400, false}, {"descending", 3000, 1 << 30, true},
                 {"few tags", 500, 5, false}};
    for (const Case& c : cases) {
        std::mt19937 rng(11);
        TDicomAttributes list;
        TModel model;
        int serial = 0;
        for (int i = 0; i < c.Count; ++i) {
            const uint32_t tag = c.Descending ? 0x00290000u + uint32_t(c.Count - i)
                                              : 0x00290000u + uint32_t(rng() % uint32_t(c.Pool));
            const unsigned op = c.Descending ? 0 : rng() % 10;
            if (op < 6) {
                list.Add(Numbered(tag, serial));
                model.Arrived.push_back({tag, serial++});
            } else if (op < 8) {
                TDicomAttribute* a = list.FindOrAdd(uint16_t(tag >> 16), uint16_t(tag));
                if (model.First(tag) < 0) {
                    a->AddString(std::to_string(serial));
                    model.Arrived.push_back({tag, serial++});
                }
                ASSERT_EQ(Serial(a), model.First(tag)) << c.Name << " FindOrAdd " << i;
            } else if (op < 9 && !model.Arrived.empty()) {
                list.Delete(uint16_t(tag >> 16), uint16_t(tag));
                const int first = model.First(tag);
                model.Arrived.erase(std::remove_if(model.Arrived.begin(), model.Arrived.end(),
                                                   [&](auto& e) { return e.second == first; }),
                                    model.Arrived.end());
            } else {
                ASSERT_EQ(list.GetCount(), int(model.Arrived.size())) << c.Name;
            }
            // every lookup sees what came before it, the element just added too
            const uint32_t probe = model.Arrived.empty() ? tag : model.Arrived.back().first;
            ASSERT_EQ(Serial(list.Find(uint16_t(probe >> 16), uint16_t(probe))), model.First(probe))
                << c.Name << " step " << i;
        }
        const auto order = model.Order();
        ASSERT_EQ(list.GetCount(), int(order.size())) << c.Name;
        for (int i = 0; i < list.GetCount(); ++i) {
            ASSERT_EQ(list.GetItem(i)->Tag(), order[size_t(i)].first) << c.Name << " " << i;
            ASSERT_EQ(Serial(list.GetItem(i)), order[size_t(i)].second) << c.Name << " " << i;
        }
        EXPECT_FALSE(list.IsUnsorted()) << c.Name;
    }
}

TEST(OutOfOrderRead, ListOrderAndDuplicatesAsDcmdumpReadsThem) {
    // 2000 private elements in shuffled order, with a patient name and a private
    // element each read twice: dcmdump keeps the first of each, we keep both
    std::vector<uint32_t> tags;
    for (uint16_t g = 0x0009; tags.size() < 2000; g += 2) {
        tags.push_back(uint32_t(g) << 16 | 0x0010);
        for (uint16_t e = 0x1000; e < 0x1100 && tags.size() < 2000; ++e) tags.push_back(uint32_t(g) << 16 | e);
    }
    std::mt19937 rng(5);
    std::shuffle(tags.begin(), tags.end(), rng);
    TFileBytes body;
    body.Short(0x0010, 0x0010, "PN", "FIRST^READ");
    for (size_t i = 0; i < tags.size(); ++i) {
        char value[16];
        std::snprintf(value, sizeof value, "V%05d", int(i));
        body.Short(uint16_t(tags[i] >> 16), uint16_t(tags[i]), "LO", value);
        if (i == 1000) body.Short(0x0010, 0x0010, "PN", "SECOND^READ ");
        if (i == 1500) body.Short(uint16_t(tags[10] >> 16), uint16_t(tags[10]), "LO", "AGAIN ");
    }
    TempFolder folder;
    const std::string file = folder / "shuffled.dcm";
    WriteText(file, PartTen(body.B));

    TDicomDataset d;
    // a lookup after every element read finds the one read before it
    uint32_t previous = 0;
    int missed = 0;
    d.OnReadAttribute = [&](TObject*, TDicomAttribute* a, std::int64_t) {
        if (a->Group == 0x0002) return;  // the meta group's own list
        if (previous && !d.Attributes->Find(uint16_t(previous >> 16), uint16_t(previous))) ++missed;
        previous = a->Element ? a->Tag() : 0;
    };
    d.LoadFromFile(file);
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(d.Attributes->GetString(0x0010, 0x0010), "FIRST^READ");
    EXPECT_EQ(d.Attributes->GetString(uint16_t(tags[10] >> 16), uint16_t(tags[10])), "V00010");

    // dcmdump's data-set lines "(gggg,eeee) VR [value]"
    const CommandResult dump = RunCommand("dcmdump -q " + Quote(file));
    ASSERT_EQ(dump.ExitCode, 0);
    std::vector<std::pair<std::string, std::string>> theirs;
    std::istringstream lines(dump.Output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("(0002,", 0) == 0 || line.size() < 16 || line[0] != '(') continue;
        const size_t open = line.find('['), close = line.find(']');
        theirs.push_back({line.substr(0, 11), open == std::string::npos ? "" : line.substr(open + 1, close - open - 1)});
    }
    // ours, with the second of each duplicated tag left out
    std::vector<std::pair<std::string, std::string>> ours;
    std::vector<std::string> duplicates;
    for (int i = 0; i < d.Attributes->GetCount(); ++i) {
        const TDicomAttribute* a = d.Attributes->GetItem(i);
        const std::string tag = Tag(a->Tag());
        if (!ours.empty() && ours.back().first == tag) {
            duplicates.push_back(tag + " " + TrimRight(a->GetAsString(0)));
            continue;
        }
        ours.push_back({tag, TrimRight(a->GetAsString(0))});
    }
    for (auto& [tag, value] : theirs) tag = LowerCase(tag);
    EXPECT_EQ(ours, theirs);
    std::vector<std::string> expected = {Tag(tags[10]) + " AGAIN", "(0010,0010) SECOND^READ"};
    std::sort(expected.begin(), expected.end());  // in tag order
    EXPECT_EQ(duplicates, expected);
}

TEST(OutOfOrderRead, PixelDataFindsGeometryReadInDescendingOrder) {
    // the image elements come after private ones in descending order, so the reader's
    // lookups of frames and geometry at the pixel data go through elements out of order
    TFileBytes body;
    for (uint16_t e = 0x10FF; e >= 0x1000; --e) body.Short(0x0029, e, "LO", "PRIVATE ");
    body.Short(0x0029, 0x0010, "LO", "OUT OF ORDER");
    body.Short(0x0028, 0x0103, "US", TFileBytes().U16(0).B)
        .Short(0x0028, 0x0101, "US", TFileBytes().U16(8).B)
        .Short(0x0028, 0x0100, "US", TFileBytes().U16(8).B)
        .Short(0x0028, 0x0011, "US", TFileBytes().U16(4).B)
        .Short(0x0028, 0x0010, "US", TFileBytes().U16(2).B)
        .Short(0x0028, 0x0008, "IS", "3 ")
        .Short(0x0028, 0x0004, "CS", "MONOCHROME2 ")
        .Short(0x0028, 0x0002, "US", TFileBytes().U16(1).B);
    std::string pixels;
    for (int i = 0; i < 24; ++i) pixels += char(10 * i);
    body.Long(0x7FE0, 0x0010, "OB", pixels);
    TempFolder folder;
    const std::string file = folder / "descending.dcm";
    WriteText(file, PartTen(body.B));

    // pydicom's frames, one line each: the pixel values joined by blanks
    const std::string script =
        "import sys, pydicom\n"
        "ds = pydicom.dcmread(sys.argv[1])\n"
        "for frame in ds.pixel_array:\n"
        "    print(' '.join(str(int(v)) for v in frame.flatten()))\n";
    const CommandResult oracle = RunCommand(PythonCommand() + " -c " + Quote(script) + " " + Quote(file));
    ASSERT_EQ(oracle.ExitCode, 0) << oracle.Output;
    std::vector<std::string> expected;
    std::istringstream lines(oracle.Output);
    for (std::string line; std::getline(lines, line);) expected.push_back(line);

    TDicomDataset d;
    d.LoadFromFile(file);
    TDicomAttribute* data = d.Attributes->Find(0x7FE0, 0x0010);
    ASSERT_NE(data, nullptr);
    std::vector<std::string> frames;
    for (int f = 0; f < data->GetCount(); ++f) {
        TDicomImageData* frame = data->GetFrame(f);
        std::string line;
        for (int i = 0; i < frame->Size; ++i) line += (i ? " " : "") + std::to_string(frame->GetData()[i]);
        frames.push_back(line);
    }
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(d.Attributes->GetCount(), 256 + 1 + 8 + 1);
}
