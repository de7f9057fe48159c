// The DICOM RLE codec against dcmdrle and gdcmconv, and its PackBits bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dicom/dataset/codecs/DicomRLE.h"
#include "tests/dataset/codecs/CodecTestSupport.h"

namespace vistrel {
namespace {

using namespace vistrel::test;

// The count given to PackBitsSegment is the number of bytes taken, not the span they cover. Six
// bytes with step 2 give 3, so 4 0 4 1 4 2 is read as 4 4 4 and packed as FE 04. A size that is no
// multiple of the step is rounded down.
std::vector<uint8_t> PackBits(const std::vector<uint8_t>& bytes, size_t step = 1) {
    TMemoryStream out;
    PackBitsSegment(bytes.data(), step == 1 ? bytes.size() : bytes.size() / step, step, out);
    return std::vector<uint8_t>(out.Memory(), out.Memory() + out.Size());
}

std::vector<uint8_t> Repeat(size_t n, uint8_t b) { return std::vector<uint8_t>(n, b); }

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Values wrap after 255, so neighbours always differ and no run can form.
std::vector<uint8_t> Counting(size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(i);
    return out;
}

// Oracle: the PackBits rules worked by hand (literals as count - 1, runs as
// 257 - count, runs of two kept literal only when no literals are pending).
TEST(PackBitsSegment, EdgeCases) {
    // The 300 equal bytes split into 128 + 128 + 44: 257 - 128 is 0x81, and 257 - 44 is 0xD5. With
    // 129 the single byte left over is no run and becomes the literal 00 09. Literals have the
    // same limit of 128, so 130 of them give 7F with 128 bytes and then 01 with two.
    const struct {
        const char* What;
        std::vector<uint8_t> In;
        size_t Step;
        std::vector<uint8_t> Out;
    } rows[] = {
        {"nothing", {}, 1, {}},
        {"one byte", {7}, 1, {0x00, 7}},
        {"128 equal bytes: one repeat", Repeat(128, 9), 1, {0x81, 9}},
        {"129 equal bytes: repeat and one-byte literal", Repeat(129, 9), 1, {0x81, 9, 0x00, 9}},
        {"300 equal bytes", Repeat(300, 9), 1, {0x81, 9, 0x81, 9, 0xD5, 9}},
        {"two equal bytes first stay literal", {2, 2, 3}, 1, {0x02, 2, 2, 3}},
        {"two equal bytes after a literal repeat", {1, 2, 2, 3}, 1, {0x00, 1, 0xFF, 2, 0x00, 3}},
        {"three equal bytes then another", {1, 1, 1, 2}, 1, {0xFE, 1, 0x00, 2}},
        {"literal then a run of 128", Join({{5}, Repeat(128, 6)}), 1, {0x00, 5, 0x81, 6}},
        {"128 literals at once", Counting(130), 1,
         Join({{0x7F}, Counting(128), {0x01, 128, 129}})},
        {"literals end with a pending run", {1, 2, 3, 3, 3}, 1, {0x01, 1, 2, 0xFE, 3}},
        {"every second byte", {4, 0, 4, 1, 4, 2}, 2, {0xFE, 4}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.What);
        EXPECT_EQ(PackBits(r.In, r.Step), r.Out);
    }
}

// Oracle: packbits_oracle.py, the rules above run byte by byte, over planes of runs and
// literals of every length around the 128 limits, taken with steps 1 to 3.
TEST(PackBitsSegment, MatchesTheRulesRunByteByByte) {
    TempFolder dir;
    // The fixed seed makes every run test the same bytes. The order of the next() calls is part of
    // that: an added or moved call changes all the data after it.
    uint32_t seed = 12345;
    // The comma operator updates the seed first and then returns 15 of its upper bits, a value
    // from 0 to 32767. The unsigned multiplication wraps by definition.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    struct TCase {
        std::string Name;
        std::vector<uint8_t> Bytes;
        size_t Step;
    };
    std::vector<TCase> cases;
    for (int c = 0; c < 60; ++c) {
        // runs of 1 to 300 bytes over a small alphabet: equal neighbours, runs of two after
        // literals, runs and literal blocks meeting at 127, 128 and 129
        std::vector<uint8_t> bytes;
        const int alphabet = 2 + c % 5;
        // Ten cases stop at 40 bytes, thirty at 700 and twenty at 5000. The limit is checked
        // before a block is added, so the last block may go beyond it.
        const size_t limit = c < 10 ? 40 : c < 40 ? 700 : 5000;
        while (bytes.size() < limit) {
            const int kind = int(next() % 8);
            // One kind in eight gives 126 to 130 bytes, to land around the limit of 128. Kinds 1
            // to 3 give 1 to 3 bytes, where the choice between run and literal is made, and the
            // others give up to 300.
            const size_t length = kind == 0 ? 126 + next() % 5 : kind < 4 ? 1 + next() % 3 : 1 + next() % 300;
            const uint8_t b = uint8_t(next() % alphabet);
            if (kind == 7) {
                // Each byte is one more than the last, modulo 256, so the block holds no equal
                // neighbours.
                for (size_t i = 0; i < length; ++i) bytes.push_back(uint8_t(i + b));  // literals
            } else {
                bytes.insert(bytes.end(), length, b);
            }
        }
        cases.push_back({"c" + std::to_string(c), bytes, size_t(1 + c % 3)});
    }
    // All inputs are written before the script starts, as it is run once for the whole folder.
    // Each stream closes at the end of its round, which flushes the file.
    for (const TCase& c : cases) {
        std::ofstream in(dir / (c.Name + ".in"), std::ios::binary);
        // The step travels as the first byte of the file, ahead of the data, so it has to fit in
        // one byte.
        in.put(char(c.Step));
        in.write(reinterpret_cast<const char*>(c.Bytes.data()), std::streamsize(c.Bytes.size()));
    }
    ASSERT_EQ(RunPython(SourcePath("tests/dataset/codecs/packbits_oracle.py"), {dir.Path()}, " >&2").ExitCode, 0);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::ifstream out(dir / (c.Name + ".out"), std::ios::binary);
        const std::vector<uint8_t> oracle{std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>()};
        // A missing output file reads as empty. No case is empty, so this catches a script that
        // skipped one.
        ASSERT_FALSE(oracle.empty());
        TMemoryStream ours;
        // The count is rounded up here: 5 bytes with step 3 give (5 + 2) / 3 = 2, the bytes at 0
        // and 3. The last index, (count - 1) x step, stays inside the data.
        PackBitsSegment(c.Bytes.data(), (c.Bytes.size() + c.Step - 1) / c.Step, c.Step, ours);
        EXPECT_EQ(std::vector<uint8_t>(ours.Memory(), ours.Memory() + ours.Size()), oracle);
    }
}

// Three samples get photometric code 2 and any other number gets 1. Bits Stored always equals Bits
// Allocated.
TCodecGeometry Geometry(int rows, int columns, int spp, int bitsAllocated, int planar = 0) {
    TCodecGeometry g;
    g.Rows = rows;
    g.Columns = columns;
    g.SamplesPerPixel = spp;
    g.BitsAllocated = bitsAllocated;
    g.BitsStored = bitsAllocated;
    g.PlanarConfiguration = planar;
    g.Photometric = spp == 3 ? 2 : 1;
    return g;
}

std::vector<uint8_t> EncodeFrame(const std::vector<uint8_t>& pixels, const TCodecGeometry& g) {
    TMemoryStream out;
    EncodeRLEFrame(pixels, out, g);
    return std::vector<uint8_t>(out.Memory(), out.Memory() + out.Size());
}

TEST(EncodeRLEFrame, ConstantWordsGiveHighThenLowSegment) {
    std::vector<uint8_t> pixels;
    // Each pixel is 0x1234 with its low byte first, while the encoded segments must come high byte
    // first.
    for (int i = 0; i < 300; ++i)
        pixels.insert(pixels.end(), {0x34, 0x12});
    // The header is 64 bytes of little-endian 32-bit words: the segment count, then the offsets.
    // Each segment packs 300 equal bytes into three pairs, 6 bytes, so the second starts at 64 + 6
    // = 70. Every value is below 256, so setting the low byte is enough.
    std::vector<uint8_t> header(64, 0);
    header[0] = 2;
    header[4] = 64;
    header[8] = 70;
    std::vector<uint8_t> expected = Join({header, {0x81, 0x12, 0x81, 0x12, 0xD5, 0x12},
                                          {0x81, 0x34, 0x81, 0x34, 0xD5, 0x34}});
    EXPECT_EQ(EncodeFrame(pixels, Geometry(15, 20, 1, 16)), expected);
}

// The buffer is filled with 0xEE before decoding so that bytes the decoder leaves untouched show
// up; zeros in a result were therefore written by it. After an error message the target holds no
// pixels worth comparing.
std::string Outcome(const std::vector<uint8_t>& data, const TCodecGeometry& g, std::vector<uint8_t>* target = nullptr) {
    std::vector<uint8_t> local(g.FrameSize(), 0xEE);
    std::vector<uint8_t>& out = target ? *target : local;
    if (target)
        out.assign(g.FrameSize(), 0xEE);
    try {
        DecodeRLEFrame(data, out, g);
        return "decoded";
    } catch (const ERLECodecError& e) {
        return e.Message;
    }
}

// Writes the words low byte first and leaves the rest of the 64 bytes zero. There is room for 16
// words at most; more would write past the end.
std::vector<uint8_t> Header(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> h(64, 0);
    size_t i = 0;
    for (uint32_t w : words) {
        for (int b = 0; b < 4; ++b)
            h[i * 4 + size_t(b)] = uint8_t(w >> (8 * b));
        ++i;
    }
    return h;
}

// Oracle: the header rules (count at least what the image needs, offsets
// increasing inside the item) and PackBits read by hand.
TEST(DecodeRLEFrame, StoredDataEdgeCases) {
    const TCodecGeometry grey = Geometry(2, 2, 1, 8);
    const TCodecGeometry words = Geometry(2, 2, 1, 16);
    const TCodecGeometry colour16 = Geometry(2, 2, 3, 16);
    // The length of the segment decides how it is read. 12 bytes are one per pixel, while 2 bytes,
    // or 3 with padding, are packed bits. 0x81 sets pixels 0 and 7, and 0x0A sets pixels 9 and 11.
    // Five bytes fit neither form.
    const TCodecGeometry bits = Geometry(3, 4, 1, 1);  // 12 pixels, 2 packed bytes
    // 78 x 128 is 9984, just under the 10000 bytes of the plane, so the segment is refused
    // outright. The short two-byte segment for the 2 x 2 image passes this bound and is filled up
    // with zeros instead.
    const TCodecGeometry big = Geometry(100, 100, 1, 8);
    // In the row with offsets 64 and 66, the first segment is just 00 11 and gives one high byte;
    // the other high bytes become 0. Reading on past offset 66 would take FD 22 as a run and put
    // 0x22 into them. The second segment repeats 0x22 four times, 257 - 253, for the low bytes.
    const struct {
        const char* What;
        std::vector<uint8_t> Data;
        TCodecGeometry Geometry;
        std::string Expected;
        std::vector<uint8_t> Pixels;  // checked when decoded
    } rows[] = {
        {"plain", Join({Header({1, 64}), {0x03, 1, 2, 3, 4}}), grey, "decoded", {1, 2, 3, 4}},
        {"-128 is skipped", Join({Header({1, 64}), {0x80, 0xFD, 5}}), grey, "decoded", {5, 5, 5, 5}},
        {"run beyond the frame is cut", Join({Header({1, 64}), {0xF7, 8}}), grey, "decoded", {8, 8, 8, 8}},
        {"short segment leaves zeros", Join({Header({1, 64}), {0x00, 9}}), grey, "decoded", {9, 0, 0, 0}},
        {"literal past the end of the item", Join({Header({1, 64}), {0x7F, 1, 2}}), grey, "decoded", {1, 2, 0, 0}},
        {"segments bounded by the next offset", Join({Header({2, 64, 66}), {0x00, 0x11, 0xFD, 0x22}}), words,
         "decoded", {0x22, 0x11, 0x22, 0, 0x22, 0, 0x22, 0}},
        {"too few segments", Join({Header({1, 64}), {0xFD, 1}}), words,
         "the RLE header has 1 segments, the image needs 2", {}},
        {"offsets out of order", Join({Header({2, 68, 66}), {0, 0, 0, 0, 0, 0}}), words,
         "the RLE segment 2 offset 66 is out of order or outside the item of 70 bytes", {}},
        {"offset outside the item", Join({Header({1, 90}), {0xFD, 1}}), grey,
         "the RLE segment 1 offset 90 is out of order or outside the item of 66 bytes", {}},
        {"shorter than the header", std::vector<uint8_t>(10, 0), grey,
         "the RLE frame of 10 bytes is shorter than its 64-byte header", {}},
        {"16-bit colour", Join({Header({6, 64, 64, 64, 64, 64, 64}), {}}), colour16,
         "the RLE Segment #6 is not support now", {}},
        // a stored byte gives at most 128: 78 bytes cannot fill 10,000
        {"segment too short for its plane", Join({Header({1, 64}), Repeat(78, 0x81)}), big,
         "the RLE segment 1 of 78 bytes cannot fill the 10000 bytes of its plane", {}},
        {"1-bit packed, first pixel in bit 0", Join({Header({1, 64}), {0x01, 0x81, 0x0A}}), bits, "decoded",
         {1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1}},
        {"1-bit packed and padded to even", Join({Header({1, 64}), {0x02, 0x81, 0x0A, 0x00}}), bits, "decoded",
         {1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1}},
        {"1-bit, a byte per pixel", Join({Header({1, 64}), {0x0B, 1, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1}}), bits,
         "decoded", {1, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1}},
        {"1-bit, neither", Join({Header({1, 64}), {0x04, 1, 2, 3, 4, 5}}), bits,
         "the 1-bit RLE segment gives 5 bytes, neither the 12 pixels nor their 2 packed bytes", {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.What);
        std::vector<uint8_t> target;
        EXPECT_EQ(Outcome(r.Data, r.Geometry, &target), r.Expected);
        if (r.Expected == "decoded") {
            EXPECT_EQ(target, r.Pixels);
        }
    }
    // 24 bytes are the full 2 x 2 frame of three 16-bit samples, so the refusal cannot come from a
    // wrong size.
    std::vector<uint8_t> pixels(2 * 2 * 3 * 2);
    TMemoryStream out;
    try {
        EncodeRLEFrame(pixels, out, colour16);
        ADD_FAILURE() << "16-bit colour encoded";
    } catch (const ERLECodecError& e) {
        EXPECT_EQ(e.Message, "the RLE Segment is not support now");
    }
    // The refusal has to come before the header or any segment reaches the stream.
    EXPECT_EQ(out.Size(), 0);
}

// Oracle: dcmdrle's pixels for pydicom's RLE files; the refused kinds give
// the codec's message.
TEST(DecodeRLEFrame, PydicomFilesMatchDcmdrle) {
    // "peer" means the pixels must equal dcmdrle's; any other text is the exact message expected.
    // The number in it is the segment count, one per byte of a pixel: 3 x 2 = 6 for 16-bit colour
    // and 3 x 4 = 12 for 32-bit.
    const struct {
        const char* Name;
        std::string Expected;
    } cases[] = {
        {"MR_small_RLE", "peer"},
        {"SC_rgb_rle", "peer"},
        {"SC_rgb_rle_2frame", "peer"},
        {"SC_rgb_rle_16bit", "the RLE Segment #6 is not support now"},
        {"SC_rgb_rle_32bit_2frame", "the RLE Segment #12 is not support now"},
        {"rtdose_rle_1frame", "the RLE Segment #4 is not support now"},
    };
    TempFolder dir;
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& c : cases)
        files.emplace_back(c.Name, PydicomTestFiles() + c.Name + ".dcm");
    ASSERT_TRUE(PrepareCases(dir, files));
    for (const auto& fc : cases) {
        SCOPED_TRACE(fc.Name);
        OracleCase c = LoadCase(dir, fc.Name);
        const size_t frameSize = c.Geometry.FrameSize();
        // Every frame is stored as an RLE item with its own header, so each is decoded separately.
        for (int f = 0; f < c.Frames; ++f) {
            std::vector<uint8_t> target;
            const std::string outcome = Outcome(c.Stored[size_t(f)], c.Geometry, &target);
            if (fc.Expected == "peer") {
                // Stops the test before a target that may still hold the 0xEE filling is compared.
                ASSERT_EQ(outcome, "decoded");
                EXPECT_EQ(CountDifferences(target, c.OracleFrame(f, frameSize)), 0u) << "frame " << f;
            } else {
                EXPECT_EQ(outcome, fc.Expected);
            }
        }
    }
}

// Turns R0 R1 G0 G1 B0 B1 into R0 G0 B0 R1 G1 B1. The input must hold exactly three planes of the
// given number of pixels, as the output takes its size from it.
std::vector<uint8_t> Interleaved(const std::vector<uint8_t>& planes, size_t pixels) {
    std::vector<uint8_t> out(planes.size());
    for (size_t i = 0; i < pixels; ++i)
        for (size_t s = 0; s < 3; ++s)
            out[3 * i + s] = planes[s * pixels + i];
    return out;
}

// Oracle: dcmdrle and gdcmconv --raw decode our frames to the source pixels.
TEST(EncodeRLEFrame, PeersDecodeOurFrames) {
    const struct {
        const char* Name;
        TCodecGeometry Geometry;
        const char* Photometric;
    } cases[] = {
        {"grey8", Geometry(37, 53, 1, 8), "MONOCHROME2"},
        {"grey16", Geometry(37, 53, 1, 16), "MONOCHROME2"},
        {"rgb", Geometry(37, 53, 3, 8), "RGB"},
        {"rgb_planar", Geometry(37, 53, 3, 8, 1), "RGB"},
        {"flat", Geometry(40, 300, 1, 8), "MONOCHROME2"},
    };
    std::vector<PeerRoundTrip> trips;
    for (const auto& c : cases) {
        const TCodecGeometry& g = c.Geometry;
        // The constant frame is chosen by the row's name, so renaming "flat" would silently
        // replace it with test pixels. It provides runs far beyond the limit of 128.
        std::vector<uint8_t> source = std::string(c.Name) == "flat" ? std::vector<uint8_t>(g.FrameSize(), 200)
                                                                    : TestPixels(g, g.BitsStored);
        std::vector<uint8_t> frame = EncodeFrame(source, g);
        // Our decoder gives the source back too.
        std::vector<uint8_t> back(g.FrameSize());
        DecodeRLEFrame(frame, back, g);
        // Our decoder keeps the planar layout, so this compares with the source as it is, before
        // any interleaving.
        EXPECT_EQ(back, source) << c.Name;
        // The peers give planar frames back interleaved.
        std::vector<uint8_t> expected =
            g.PlanarConfiguration == 1 ? Interleaved(source, size_t(g.Rows) * size_t(g.Columns)) : source;
        // Frame and expected are moved into the list and must not be read after this line.
        trips.push_back({c.Name, g, c.Photometric, std::move(frame), std::move(expected)});
    }
    ExpectPeersDecode(trips, "1.2.840.10008.1.2.5", ".rle", {"dcmdrle", "gdcmconv"});
}

} // namespace
} // namespace vistrel
