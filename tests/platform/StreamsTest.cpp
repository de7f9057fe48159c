#include "platform/runtime/Streams.h"

#include <gtest/gtest.h>

#include <cstdio>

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
