// PPMd variant G. Bit-exactness with other variant-G coders is not checked
// here (no reference vectors): the model is held to round trips, determinism,
// bounded output, the parameter words and safe decoding of damaged data.
#include "dicom/dataset/compression/PpmdModel.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/dataset/compression/TestData.h"

namespace vistrel {
namespace {

using testdata::PixelLike;
using testdata::Random;
using testdata::TextLike;

std::vector<uint8_t> Pack(TPpmdModel& model, const std::vector<uint8_t>& data, int order, int memoryMB) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(model.CompressBlock(data.data(), data.size(), order, memoryMB, out, data.size() * 2 + 64));
    return out;
}

bool Unpack(TPpmdModel& model, const std::vector<uint8_t>& packed, std::vector<uint8_t>& plain) {
    return model.DecompressBlock(packed.data(), packed.size(), plain.data(), plain.size());
}

// Oracle: the input itself (decode(encode(x)) == x); ratio bounds from the data's entropy.
struct RoundTripCase {
    const char* name;
    int order;
    int memoryMB;
    std::vector<uint8_t> data;
    double maxRatio;  // packed / plain
};

TEST(PpmdModel, RoundTripsAtTheModesOrders) {
    const RoundTripCase cases[] = {
        {"pixels order 2", 2, 10, PixelLike(300000, 1), 0.45},
        {"pixels order 5", 5, 25, PixelLike(300000, 2), 0.45},
        {"pixels order 13", 13, 100, PixelLike(300000, 3), 0.45},
        {"random order 2", 2, 10, Random(100000, 4), 1.05},
        {"random order 5", 5, 25, Random(100000, 5), 1.05},
        {"random order 13", 13, 100, Random(100000, 6), 1.05},
        {"text order 5", 5, 25, TextLike(200000, 7), 0.35},
        {"zeros order 13", 13, 100, std::vector<uint8_t>(500000, 0), 0.01},
        {"one byte", 5, 25, {0x42}, 20.0},
        {"empty", 2, 10, {}, 1e9},
        // 1 MB of model memory fills up many times: the model restarts.
        {"random order 13 restarts", 13, 1, Random(150000, 8), 1.05},
        {"pixels order 16 restarts", 16, 1, PixelLike(400000, 9), 0.6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPpmdModel model;
        std::vector<uint8_t> packed = Pack(model, c.data, c.order, c.memoryMB);
        std::vector<uint8_t> plain(c.data.size());
        ASSERT_TRUE(Unpack(model, packed, plain));
        EXPECT_EQ(plain, c.data);
        if (!c.data.empty()) {
            EXPECT_LE(static_cast<double>(packed.size()) / c.data.size(), c.maxRatio);
        }
    }
}

TEST(PpmdModel, OutputIsDeterministicAndIndependentOfEarlierBlocks) {
    auto data = PixelLike(120000, 11);
    TPpmdModel first, reused;
    auto a = Pack(first, data, 5, 25);
    Pack(reused, Random(50000, 12), 5, 25);  // leaves state behind in the reused model
    auto b = Pack(reused, data, 5, 25);
    EXPECT_EQ(a, b);
    EXPECT_EQ(reused.MemorySize(), 25u << 20);  // same size asked: the memory is kept
}

TEST(PpmdModel, TwoModelsCodeAtTheSameTime) {
    auto left = PixelLike(200000, 13), right = TextLike(200000, 14);
    TPpmdModel sequential;
    auto expectLeft = Pack(sequential, left, 5, 10), expectRight = Pack(sequential, right, 5, 10);
    std::vector<uint8_t> gotLeft, gotRight;
    std::thread t1([&] {
        TPpmdModel m;
        m.CompressBlock(left.data(), left.size(), 5, 10, gotLeft, left.size() * 2);
    });
    std::thread t2([&] {
        TPpmdModel m;
        m.CompressBlock(right.data(), right.size(), 5, 10, gotRight, right.size() * 2);
    });
    t1.join();
    t2.join();
    EXPECT_EQ(gotLeft, expectLeft);
    EXPECT_EQ(gotRight, expectRight);
}

// Oracle: the layout of the parameter word (bits 0-3 order - 1, 4-11 MB - 1, 12-15 letter - 'A').
TEST(PpmdModel, ParameterWords) {
    struct {
        int order, memoryMB;
        uint32_t word;
    } const cases[] = {{2, 10, 0x6091}, {5, 25, 0x6184}, {13, 100, 0x663C}, {16, 256, 0x6FFF}};
    for (const auto& c : cases) {
        EXPECT_EQ(PpmdParameterWord(c.order, c.memoryMB), c.word);
        int order = 0, memory = 0;
        ASSERT_TRUE(PpmdParseParameterWord(c.word, order, memory));
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(memory, c.memoryMB);
        TPpmdModel model;
        auto packed = Pack(model, {1, 2, 3}, c.order, c.memoryMB);
        ASSERT_GE(packed.size(), 4u);
        EXPECT_EQ(packed[0] | packed[1] << 8 | packed[2] << 16 | packed[3] << 24, static_cast<int>(c.word));
    }
    int order = 0, memory = 0;
    EXPECT_FALSE(PpmdParseParameterWord(0x7091, order, memory));      // variant H
    EXPECT_FALSE(PpmdParseParameterWord(0x6090, order, memory));      // order 1
    EXPECT_FALSE(PpmdParseParameterWord(0x16091, order, memory));     // bits above the word
}

TEST(PpmdModel, OutputLimitIsHonoured) {
    auto data = Random(20000, 15);
    TPpmdModel model;
    std::vector<uint8_t> out;
    EXPECT_FALSE(model.CompressBlock(data.data(), data.size(), 5, 10, out, data.size()));
    EXPECT_LE(out.size(), data.size());
}

// Damaged input: a refusal or the right number of bytes, never a crash or a hang.
TEST(PpmdModel, DamagedBlocksAreRefusedSafely) {
    auto data = PixelLike(60000, 16);
    TPpmdModel model;
    auto packed = Pack(model, data, 5, 10);
    std::vector<uint8_t> plain(data.size());

    auto cut = packed;
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(Unpack(model, cut, plain));

    std::vector<uint8_t> longer(data.size() + 1);
    EXPECT_FALSE(Unpack(model, packed, longer));  // the end mark comes too early
    std::vector<uint8_t> shorter(data.size() - 1);
    EXPECT_FALSE(Unpack(model, packed, shorter));  // no end mark where asked

    int refused = 0;
    for (size_t bit = 40; bit < packed.size() * 8; bit += packed.size() * 8 / 23) {
        auto flipped = packed;
        flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        refused += !Unpack(model, flipped, plain) || plain != data;
    }
    EXPECT_GT(refused, 18);

    for (size_t n : {0, 1, 3, 4, 5}) {
        std::vector<uint8_t> tiny(packed.begin(), packed.begin() + static_cast<long>(n));
        EXPECT_FALSE(Unpack(model, tiny, plain));
    }
}

} // namespace
} // namespace vistrel
