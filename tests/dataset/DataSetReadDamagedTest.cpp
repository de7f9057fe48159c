// Damaged files: pydicom's test files cut short at many places and with
// lengths and tags overwritten. The reader may refuse them, but must neither
// crash nor allocate more than the input holds (run under ASan/UBSan in the
// sanitizer tree), and whatever it kept must write back. Cut at any byte, a
// file either reads whole up to the cut or is refused: never read in part in
// silence.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <string>

#include "dicom/dataset/DCM_Dataset.h"
#include "platform/runtime/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

const char* const Files[] = {"CT_small.dcm",       "MR_small_bigendian.dcm", "rtplan.dcm",  "JPEG2000.dcm",
                             "SC_rgb_rle_2frame.dcm", "reportsi.dcm",        "rtdose.dcm",  "UN_sequence.dcm",
                             "ExplVR_LitEndNoMeta.dcm", "nested_priv_SQ.dcm"};

std::string Load(const std::string& name) { return test::ReadText(test::PydicomTestFiles() + name); }

// Reads and writes back; returns whether the read raised. error, when given, gets the
// read's message.
bool ReadAndWrite(const std::string& bytes, std::string* error = nullptr) {
    TMemoryStream in;
    in.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    TDicomDataset d;
    bool raised = false;
    try {
        d.LoadFromStream(in, false, false);
    } catch (const Exception& e) {
        raised = true;
        if (error) *error = e.Message.empty() ? "(empty message)" : e.Message;
    }
    // written back in its own syntax, so that no frame is re-encoded
    std::int32_t syntax = tsEL;
    try {
        const std::string uid = Trim(d.MetaAttributes->GetString(0x0002, 0x0010));
        if (!uid.empty()) syntax = UIDTable().FindTransferSyntaxByUID(uid).ID;
    } catch (const Exception&) {
    }
    TMemoryStream out;
    try {
        d.SaveToStream(out, true, syntax);
    } catch (const EDicomWriteError&) {
        // a deferred frame whose bytes are gone
    }
    // nothing written that the input did not hold (plus headers and padding)
    EXPECT_LE(out.Size(), static_cast<std::int64_t>(bytes.size()) * 2 + 4096);
    return raised;
}

TEST(DataSetReadDamaged, CutTails) {
    for (const char* name : Files) {
        const std::string bytes = Load(name);
        ASSERT_FALSE(bytes.empty()) << name;
        const std::size_t step = std::max<std::size_t>(1, bytes.size() / 60);
        for (std::size_t cut = 0; cut < bytes.size(); cut += step) ReadAndWrite(bytes.substr(0, cut));
    }
}

// A memory stream that remembers how far reading got.
class TReachStream : public TMemoryStream {
public:
    std::int64_t Read(void* buffer, std::int64_t count) override {
        const std::int64_t got = TMemoryStream::Read(buffer, count);
        Reach = std::max(Reach, GetPosition());
        return got;
    }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        const std::int64_t at = TMemoryStream::Seek(offset, origin);
        Reach = std::max(Reach, std::min(at, Size()));
        return at;
    }
    std::int64_t Reach = 0;
};

// Where a file may end whole (oracle: pydicom's walk of its top-level
// elements): the start of the data set, the end of each element, and any
// point behind the pixel data (the reading stops there).
struct TWholeEnds {
    std::set<std::int64_t> Ends;
    std::int64_t PixelsEnd = -1;
    bool Whole(std::int64_t cut) const { return Ends.count(cut) || (PixelsEnd >= 0 && cut >= PixelsEnd); }
};

TWholeEnds WholeEnds(const std::string& file) {
    TWholeEnds ends;
    std::istringstream lines(test::RunPython(test::SourcePath("tests/dataset/element_ends_oracle.py"), {file}).Output);
    std::int64_t at;
    std::string rest;
    while (lines >> at) {
        std::getline(lines, rest);
        ends.Ends.insert(at);
        if (rest.find("pixels") != std::string::npos) ends.PixelsEnd = at;
    }
    return ends;
}

// Every cut of three seed files (explicit VR with native pixel data and
// padding behind it, implicit VR with nested sequences, RLE fragments). A cut
// where the file could end whole reads to the cut (or to the pixel data's
// end); any other cut raises, with a message of one line.
TEST(DataSetReadDamaged, EveryCutIsReadToItsEndOrRaises) {
    for (const char* name : {"CT_small.dcm", "rtplan.dcm", "SC_rgb_rle_2frame.dcm"}) {
        const std::string bytes = Load(name);
        const TWholeEnds ends = WholeEnds(test::PydicomTestFiles() + name);
        ASSERT_GT(ends.Ends.size(), 30u) << name;
        int failures = 0;
        for (std::size_t cut = 0; cut < bytes.size() && failures < 5; ++cut) {
            TReachStream in;
            in.WriteBuffer(bytes.data(), static_cast<std::int64_t>(cut));
            in.SetPosition(0);
            in.Reach = 0;
            TDicomDataset d;
            std::string error;
            try {
                d.LoadFromStream(in, false, false);
            } catch (const Exception& e) {
                error = e.Message.empty() ? "(empty message)" : e.Message;
            }
            const bool whole = ends.Whole(static_cast<std::int64_t>(cut));
            if (!whole && error.empty()) {
                ++failures;
                ADD_FAILURE() << name << " cut at " << cut << " read without an error, to " << in.Reach;
            } else if (whole && !error.empty()) {
                ++failures;
                ADD_FAILURE() << name << " cut at " << cut << ", where the file may end: " << error;
            } else if (whole && in.Reach != static_cast<std::int64_t>(cut) && in.Reach != ends.PixelsEnd) {
                ++failures;
                ADD_FAILURE() << name << " cut at " << cut << " read only to " << in.Reach;
            } else if (error.find('\n') != std::string::npos) {
                ++failures;
                ADD_FAILURE() << name << " cut at " << cut << ": a message of several lines: " << error;
            }
        }
    }
}

// Two words of each file overwritten with lengths and tags that lie, 120 times. The
// damage is seen: some copies of every file are refused, each with a message of one line;
// what is read writes back within the bounds of its input.
TEST(DataSetReadDamaged, OverwrittenLengthsAndTags) {
    const std::uint32_t patterns[] = {0xFFFFFFFF, 0xFFFFFFF0, 0x7FFFFFFF, 0x80000000, 0x00010000, 0xFFFEE000, 0xFFFEE0DD, 3};
    for (const char* name : Files) {
        const std::string bytes = Load(name);
        std::mt19937 random(1234);
        int refused = 0;
        for (int round = 0; round < 120; ++round) {
            std::string damaged = bytes;
            for (int k = 0; k < 2; ++k) {
                std::size_t at = std::uniform_int_distribution<std::size_t>(0, damaged.size() - 4)(random);
                const std::uint32_t v = patterns[random() % std::size(patterns)];
                for (int i = 0; i < 4; ++i) damaged[at + i] = static_cast<char>(v >> (8 * i));
            }
            std::string error;
            if (!ReadAndWrite(damaged, &error)) continue;
            ++refused;
            EXPECT_EQ(error.find('\n'), std::string::npos) << name << ", round " << round << ": " << error;
        }
        EXPECT_GT(refused, 0) << name << ": every damaged copy read";
    }
}

} // namespace
} // namespace vistrel
