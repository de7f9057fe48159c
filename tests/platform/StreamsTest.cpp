#include "platform/runtime/Streams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

using namespace vistrel;

TEST(MemoryStream, WritesGrowAndReadsStopAtTheEnd) {
    TMemoryStream s;
    const char text[] = "abcdef";
    s.WriteBuffer(text, 6);
    s.SetPosition(10);  // writing past the end fills the gap with zeros
    s.WriteValue<uint8_t>(0x7f);
    EXPECT_EQ(s.GetSize(), 11);
    EXPECT_EQ(s.Memory()[8], 0);

    s.SetPosition(4);
    char out[8] = {};
    EXPECT_EQ(s.Read(out, 8), 7);
    EXPECT_THROW(s.ReadBuffer(out, 1), EReadError);
    s.SetPosition(0);
    EXPECT_THROW(s.ReadBuffer(out, 12), EReadError);
}

TEST(MemoryStream, SetSizeShrinksAndGrowsWithZeros) {
    TMemoryStream s;
    s.WriteBuffer("xyz", 3);
    s.SetSize(1);
    EXPECT_EQ(s.GetPosition(), 1);
    s.SetSize(4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.Memory()), 4), std::string("x\0\0\0", 4));
    EXPECT_THROW(s.SetSize(-1), EStreamError);

    // Shrink, then write past the end: the gap must not show the old bytes.
    TMemoryStream t;
    t.WriteBuffer("abcdef", 6);
    t.SetSize(2);
    t.SetPosition(5);
    t.WriteBuffer("Z", 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t.Memory()), 6), std::string("ab\0\0\0Z", 6));
}

TEST(FileStream, RoundTripAndClearErrors) {
    test::TempFolder dir;
    const std::string path = dir / "stream.bin";
    {
        TFileStream f(path, TFileMode::fmCreate);
        f.WriteValue<uint32_t>(0x01020304);
        f.WriteBuffer("tail", 4);
    }
    TMemoryStream m;
    m.LoadFromFile(path);
    EXPECT_EQ(m.GetSize(), 8);
    EXPECT_EQ(m.ReadValue<uint32_t>(), 0x01020304u);
    EXPECT_THROW(TFileStream("/nonexistent/dir/file", TFileMode::fmOpenRead), EFOpenError);
    EXPECT_THROW(TFileStream("/nonexistent/dir/file", TFileMode::fmCreate), EFCreateError);
}

// The file stream keeps its own position; a memory stream given the same calls
// is the model: every position, size and byte read must match, and the file
// must end up holding the model's bytes.
TEST(FileStream, MixedReadsWritesAndSeeksMatchAMemoryStream) {
    enum TOp { Write, Read, Seek, SeekCurrent, SeekEnd, Size, Truncate };
    struct TStep {
        TOp Op;
        int64_t Value;
    };
    const TStep steps[] = {
        {Write, 300}, {Seek, 10}, {Read, 5}, {Write, 7}, {SeekCurrent, 0}, {Read, 400}, {Size, 0},
        {Seek, 290}, {Write, 40}, {Size, 0}, {SeekEnd, -20}, {Read, 3}, {Write, 2}, {Seek, 0},
        {Read, 1}, {Read, 1}, {SeekCurrent, 5}, {Write, 1}, {Read, 8}, {Seek, 400}, {Write, 4},
        {Size, 0}, {Truncate, 100}, {SeekCurrent, 0}, {Seek, 50}, {Truncate, 60}, {Read, 20},
        {SeekEnd, 0}, {Write, 9}, {Seek, 55}, {Read, 100}, {Size, 0},
    };
    test::TempFolder dir;
    const std::string path = dir / "mixed.bin";
    TMemoryStream model;
    uint8_t next = 1;
    {
        TFileStream file(path, TFileMode::fmCreate);
        for (size_t i = 0; i < std::size(steps); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const TStep& s = steps[i];
            switch (s.Op) {
            case Write: {
                std::vector<uint8_t> bytes(size_t(s.Value));
                for (uint8_t& b : bytes) b = next++;
                EXPECT_EQ(file.Write(bytes.data(), s.Value), model.Write(bytes.data(), s.Value));
                break;
            }
            case Read: {
                std::vector<uint8_t> a(size_t(s.Value)), b(size_t(s.Value));
                const int64_t got = file.Read(a.data(), s.Value);
                ASSERT_EQ(got, model.Read(b.data(), s.Value));
                a.resize(size_t(got)), b.resize(size_t(got));
                EXPECT_EQ(a, b);
                break;
            }
            case Seek:
            case SeekCurrent:
            case SeekEnd: {
                const TSeekOrigin origin = s.Op == Seek         ? TSeekOrigin::soBeginning
                                           : s.Op == SeekCurrent ? TSeekOrigin::soCurrent
                                                                 : TSeekOrigin::soEnd;
                EXPECT_EQ(file.Seek(s.Value, origin), model.Seek(s.Value, origin));
                break;
            }
            case Size: EXPECT_EQ(file.GetSize(), model.GetSize()); break;
            case Truncate:
                file.SetSize(s.Value);
                model.SetSize(s.Value);
                EXPECT_EQ(file.GetSize(), model.GetSize());
                break;
            }
            EXPECT_EQ(file.GetPosition(), model.GetPosition());
        }
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> onDisk(size_t(model.GetSize()) + 1);
    const size_t n = std::fread(onDisk.data(), 1, onDisk.size(), f);
    std::fclose(f);
    onDisk.resize(n);
    EXPECT_EQ(onDisk, std::vector<uint8_t>(model.Memory(), model.Memory() + model.GetSize()));
}
