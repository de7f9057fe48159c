// Frame decoding in memory: the JPEG precision probe, colour conversion, the
// value-range scans, the codec branches' failures and the frame-size guard.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_PixelDecode.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/dataset/compression/EasyCompression.h"
#include "platform/runtime/Streams.h"
#include "tests/dataset/NativeImage.h"
#include "tests/support/TestSupport.h"

using namespace vistrel;

namespace {

// Float mode off; the decoder's messages collected.
struct Fixture : test::TNativeImage {
    // The samples count and the photometric interpretation go over whatever the base constructor
    // put in the list, and float mode 0 leaves decoded samples as integers. The message handler
    // keeps a pointer to this fixture, so a Fixture has to stay where it was built: a copy or a
    // move would leave the handler writing into the first object.
    Fixture(int rows, int columns, int bits, int samples = 1, const char* photometric = "MONOCHROME2")
        : TNativeImage(rows, columns, bits) {
        list.SetInteger(0x0028, 0x0002, samples);
        list.SetString(0x0028, 0x0004, photometric);
        list.FloatMode = 0;
        DecodeMessageBox() = [this](const std::string& text) { messages.push_back(text); };
    }
    // The handler is global and outlives the fixture. It is cleared here, in the destructor body,
    // because members are destroyed after the body and a later message would otherwise be pushed
    // into a dead vector.
    ~Fixture() { DecodeMessageBox() = nullptr; }

    std::vector<std::string> messages;
};

// One start-of-frame segment with a single component. The length 0x000B is 11 and counts its own
// two bytes but not FF and the marker: 2 length + 1 precision + 2 rows + 2 columns + 1 count + 3
// for the component. The precision byte therefore sits at index 4 of the 13 bytes. Rows and
// columns are both 0x0010, 16.
std::vector<uint8_t> Sof(uint8_t marker, uint8_t precision) {
    return {0xFF, marker, 0x00, 0x0B, precision, 0x00, 0x10, 0x00, 0x10, 0x01, 0x01, 0x11, 0x00};
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace

TEST(PixelDecode, JpegPrecisionProbe) {
    // oracle: the marker walk, bytes laid out by hand
    const std::vector<uint8_t> soi = {0xFF, 0xD8};
    // Length 4 covers the two length bytes and AA BB, so after SOI the next marker starts at
    // offset 2 + 2 + 4 = 8.
    const std::vector<uint8_t> app0 = {0xFF, 0xE0, 0x00, 0x04, 0xAA, 0xBB};
    // TEM stands alone with no length field. A walk that read one here would take the following FF
    // C1 as a length of 65473 and run past the end instead of finding precision 12.
    const std::vector<uint8_t> tem = {0xFF, 0x01};
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        // Expected result; 0 stands for input in which no precision can be read. The DHT row
        // matters because C4 lies inside the C0 to CF range without being a frame header: its
        // empty segment (length 2) must be stepped over to reach CF with precision 10. In the row
        // with the frame marker near the end, the data has 6 bytes and the precision would be at
        // index 6.
        int precision;
    } cases[] = {
        {"baseline", Cat({soi, Sof(0xC0, 8)}), 8},
        {"lossless 16 after an APP0 segment", Cat({soi, app0, Sof(0xC3, 16)}), 16},
        {"extended 12 after a TEM marker", Cat({soi, tem, Sof(0xC1, 12)}), 12},
        {"DHT is skipped, not a frame", Cat({soi, {0xFF, 0xC4, 0x00, 0x02}, Sof(0xCF, 10)}), 10},
        {"no start of frame", Cat({soi, app0, {0xFF, 0xD9, 0x00, 0x00, 0x00}}), 0},
        {"not a marker", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, 0},
        {"frame marker too close to the end", Cat({soi, {0xFF, 0xC0, 0x00, 0x0B}}), 0},
        {"segment length past the end", Cat({soi, {0xFF, 0xE1, 0xFF, 0xFF, 0x00}}), 0},
        {"empty", {}, 0},
    };
    // The last row passes an empty vector, whose data() may be null, together with size 0, so the
    // probe has to look at the size before it reads.
    for (const Case& c : cases)
        EXPECT_EQ(JpegPrecisionProbe(c.data.data(), static_cast<int64_t>(c.data.size())), c.precision) << c.name;
}

// By the usual equations (255, 0, 255) gives R = 255 + 1.402 x 127, limited to 255; G = 255 +
// 0.344 x 128 - 0.714 x 127 = 208.3, so 208; B = 255 - 1.772 x 128 = 28.2, so 28. Grey has both
// chroma values at 128 and must come through unchanged.
TEST(PixelDecode, YbrFullVectors) {
    // oracle: the worked vectors (255, 0, 255) -> (255, 208, 28) and grey 128
    struct Case {
        // 0 is pixel by pixel and 1 plane by plane, in the stored and in the decoded bytes. With 2
        // the decoded pixel comes out as B, G, R: the same stored bytes as in the first row give
        // 28, 208, 255.
        int planar;
        std::vector<uint8_t> stored, decoded;
    } cases[] = {
        {0, {255, 0, 255, 128, 128, 128}, {255, 208, 28, 128, 128, 128}},
        {1, {255, 128, 0, 128, 255, 128}, {255, 128, 208, 128, 28, 128}},
        {2, {255, 0, 255, 128, 128, 128}, {28, 208, 255, 128, 128, 128}},
    };
    for (const Case& c : cases) {
        Fixture f(1, 2, 8, 3, "YBR_FULL");
        f.list.SetInteger(0x0028, 0x0006, c.planar);
        // Add hands back the frame that the image later decodes as frame 0, so the pointer shows
        // the result of DecodeFrame in place.
        TDicomImageData* frame = f.Add(8194, c.stored);
        auto image = f.Image();
        ASSERT_TRUE(image->DecodeFrame(0));
        EXPECT_EQ(frame->Data, c.decoded) << "planar " << c.planar;
        EXPECT_TRUE(frame->ColourConverted);
        EXPECT_EQ(frame->MaxValue, 256);  // not monochrome
    }
}

// A 4 x 4 frame has 16 pixels, so 10 bytes are too few even at one byte a pixel, let alone for the
// colour forms. DecodeFrame still returns true and leaves the length alone, which is why a caller
// must ask DecodedFrameUsable before drawing: the return value does not tell a short frame from a
// good one.
TEST(PixelDecode, ShortColourFramesStayAsStored) {
    for (const char* photometric : {"YBR_FULL", "YBR_FULL_422", "PALETTE COLOR"}) {
        Fixture f(4, 4, 8, 3, photometric);
        TDicomImageData* frame = f.Add(8194, std::vector<uint8_t>(10, 7));
        auto image = f.Image();
        ASSERT_TRUE(image->DecodeFrame(0)) << photometric;
        EXPECT_EQ(frame->Size, 10) << photometric;
        EXPECT_FALSE(image->DecodedFrameUsable(frame)) << photometric;
    }
}

// With no lookup tables in the list each index is used as its own grey level and written three
// times, so 3 stored bytes become 9 and the frame counts as usable RGB.
TEST(PixelDecode, PaletteColourWithoutTablesIsGrey) {
    Fixture f(1, 3, 8, 1, "PALETTE COLOR");
    TDicomImageData* frame = f.Add(8194, {0, 100, 255});
    auto image = f.Image();
    ASSERT_TRUE(image->DecodeFrame(0));
    EXPECT_EQ(frame->Data, (std::vector<uint8_t>{0, 0, 0, 100, 100, 100, 255, 255, 255}));
    EXPECT_TRUE(image->DecodedFrameUsable(frame));
}

TEST(PixelDecode, NativeByteOrderAndRanges) {
    // oracle: hand-computed ranges; signed samples unscaled, unsigned 16- and 32-bit
    // ones scaled by the slope; 32-bit samples stay integers in float mode
    struct Case {
        const char* name;
        int syntax, bits, pixelRepresentation;
        // Kept as text because the attribute is set with SetString.
        const char* slope;
        std::vector<uint8_t> stored, decoded;
        // Range after decoding, with fractions cut off: 3 x 2.5 = 7.5 gives 7 and 16 x 2.5 gives
        // 40; 3 x 0.5 = 1.5 gives 1 and 0x80000000 x 0.5 gives 1073741824. The signed rows carry
        // slope 2 and still expect the bare sample values, -1 to 16 and -2 to 65536.
        int min, max;
        // Set in the two 32-bit rows, to show that such samples keep their four integer bytes even
        // when float mode is on.
        bool floatMode = false;
    } cases[] = {
        {"big endian 16-bit is swapped", 8195, 16, 0, "1", {0x01, 0x02, 0x00, 0x10}, {0x02, 0x01, 0x10, 0x00}, 0x0010, 0x0102},
        {"big endian 8-bit is not", 8195, 8, 0, "1", {5, 9}, {5, 9}, 5, 9},
        {"signed words", 8194, 16, 1, "2", {0xFF, 0xFF, 0x10, 0x00}, {0xFF, 0xFF, 0x10, 0x00}, -1, 16},
        {"unsigned words times the slope", 8194, 16, 0, "2.5", {0x03, 0x00, 0x10, 0x00}, {0x03, 0x00, 0x10, 0x00}, 7, 40},
        {"big endian 32-bit samples turn round whole", 8195, 32, 1, "2", {0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x01, 0x00, 0x00},
         {0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00}, -2, 65536, true},
        {"unsigned 32-bit times the slope", 8194, 32, 0, "0.5", {0x03, 0, 0, 0, 0x00, 0x00, 0x00, 0x80},
         {0x03, 0, 0, 0, 0x00, 0x00, 0x00, 0x80}, 1, 1073741824, true},
    };
    for (const Case& c : cases) {
        // One row of two columns, so a row of the table holds two samples: 2, 4 or 8 stored bytes
        // for 8, 16 or 32 bits.
        Fixture f(1, 2, c.bits);
        f.list.FloatMode = c.floatMode;
        f.list.SetInteger(0x0028, 0x0103, c.pixelRepresentation);
        f.list.SetString(0x0028, 0x1053, c.slope);
        TDicomImageData* frame = f.Add(c.syntax, c.stored);
        auto image = f.Image();
        ASSERT_TRUE(image->DecodeFrame(0)) << c.name;
        EXPECT_EQ(frame->Data, c.decoded) << c.name;
        EXPECT_EQ(frame->MinValue, c.min) << c.name;
        EXPECT_EQ(frame->MaxValue, c.max) << c.name;
        EXPECT_TRUE(frame->Decoded) << c.name;
    }
}

// A 4 x 4 frame of 16 bits needs 32 bytes and gets 20. Conversion to float would have made 64
// bytes of it, and a scan would have found 0x1111 = 4369, so the kept size and the zero range show
// that neither step ran. Decoded is still set, and DecodedFrameUsable is what reports the
// shortage.
TEST(PixelDecode, TruncatedNativeFrameHasNoData) {
    Fixture f(4, 4, 16);
    f.list.FloatMode = 1;
    TDicomImageData* frame = f.Add(8195, std::vector<uint8_t>(20, 0x11));
    auto image = f.Image();
    ASSERT_TRUE(image->DecodeFrame(0));
    EXPECT_TRUE(frame->Decoded);
    EXPECT_EQ(frame->Size, 20);  // the stored bytes are kept, unswapped, not floats
    EXPECT_EQ(frame->Data.size(), 20u);
    EXPECT_FALSE(image->DecodedFrameUsable(frame));
    EXPECT_EQ(frame->MinValue, 0);
    EXPECT_EQ(frame->MaxValue, 0);
}

TEST(PixelDecode, OneBitFramesAreUnpacked) {
    Fixture f(2, 5, 1);
    // Bits are taken from the lowest upwards, as the second byte shows: its two low bits become
    // the last two samples and its six high bits are left over. Rows are not padded to a byte, so
    // row 2 of the 2 x 5 frame starts at bit 5 of the first byte.
    TDicomImageData* frame = f.Add(8194, {0b10100101, 0b00000011});
    auto image = f.Image();
    ASSERT_TRUE(image->DecodeFrame(0));
    EXPECT_EQ(frame->Data, (std::vector<uint8_t>{1, 0, 1, 0, 0, 1, 0, 1, 1, 1}));
    EXPECT_EQ(frame->MaxValue, 1);
}

// Two kinds of failure are kept apart here. Data without a JPEG start, the private syntax and an
// impossible size throw, while a decoder that gives up or does not exist returns true with an
// empty decoded frame.
TEST(PixelDecode, CodecFailures) {
    {
        Fixture f(2, 2, 8);
        TDicomImageData* frame = f.Add(8196, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55});
        auto image = f.Image();
        // A plain try block is used instead of EXPECT_THROW so that the message can be compared;
        // ADD_FAILURE catches the case where nothing is thrown.
        try {
            image->DecodeFrame(0);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, "Decompress error for jpeg");
        }
        // The exception leaves the frame undecoded with its 6 stored bytes.
        EXPECT_FALSE(frame->Decoded);
        EXPECT_EQ(frame->Size, 6);
    }
    {
        // a decoder failure: its message in the message box, an empty decoded frame
        Fixture f(2, 2, 8);
        // Start of image, one frame header and end of image: the probe can read precision 8, but
        // there are no tables and no scan for the decoder to work on.
        TDicomImageData* frame = f.Add(8196, Cat({{0xFF, 0xD8}, Sof(0xC0, 8), {0xFF, 0xD9}}));
        auto image = f.Image();
        EXPECT_TRUE(image->DecodeFrame(0));
        EXPECT_TRUE(frame->Decoded);
        EXPECT_EQ(frame->Size, 0);
        EXPECT_EQ(f.messages.size(), 1u);
        EXPECT_FALSE(image->DecodedFrameUsable(frame));
    }
    {
        Fixture f(2, 2, 8);
        TDicomImageData* frame = f.Add(8218, std::vector<uint8_t>(40, 1));
        auto image = f.Image();
        EXPECT_TRUE(image->DecodeFrame(0));
        EXPECT_EQ(frame->Size, 0);  // JPEG-LS: no decoder
        EXPECT_TRUE(frame->Decoded);
    }
    {
        Fixture f(2, 2, 8);
        f.Add(8192, std::vector<uint8_t>(40, 1));
        auto image = f.Image();
        try {
            image->DecodeFrame(0);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, "Not Suport image's format:Private Transfer Syntax");
        }
    }
    {
        // a geometry no buffer is made for
        Fixture f(60000, 60000, 16, 3, "RGB");
        // 60000 x 60000 x 3 samples x 2 bytes is 21,600,000,000 bytes, far beyond a 32-bit size.
        // The 80 stored bytes do not matter, since the geometry alone has to be refused.
        f.Add(8198, std::vector<uint8_t>(80, 0));
        auto image = f.Image();
        EXPECT_THROW(image->DecodeFrame(0), EDicomImageError);
    }
}

TEST(PixelDecode, ContainerFramesAndColourTables) {
    // oracle: the plain bytes written into a container of the compression unit
    std::vector<uint8_t> plain(64);
    // The largest value is 63 x 3 = 189, which fits a byte without wrapping and is the maximum
    // expected below.
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 3);
    TECLMemoryStream container("", 0, ECLMode::ZLibFastest);
    container.WriteBuffer(plain.data(), static_cast<int64_t>(plain.size()));
    TMemoryStream raw;
    // Takes the packed bytes from the stream under the container, since reading through the
    // container would give the plain bytes back.
    container.GetDataStream()->SaveToStream(raw, 0);
    std::vector<uint8_t> stored(raw.Memory(), raw.Memory() + raw.Size());

    Fixture f(8, 8, 8);
    f.list.SetInteger(0x0028, 0x0008, 2);
    // Added first, so this is frame 0 and the native one is frame 1. The order of decoding
    // matters: the table must be seen to survive frame 0 before frame 1 removes it.
    TDicomImageData* packed = f.Add(8215, stored);
    TDicomImageData* native = f.Add(8194, std::vector<uint8_t>(64, 1));
    auto image = f.Image();
    TMemoryStream table;
    // 768 bytes is room for 256 entries of three bytes.
    table.SetSize(768);
    image->LoadPalette(&table);
    ASSERT_TRUE(image->DecodeFrame(0));
    EXPECT_EQ(packed->Data, plain);
    EXPECT_EQ(packed->MaxValue, 189);
    EXPECT_TRUE(image->HasPalettes());  // the container branch leaves the table
    ASSERT_TRUE(image->DecodeFrame(1));
    EXPECT_TRUE(native->Decoded);
    EXPECT_FALSE(image->HasPalettes());  // a native frame's first decode drops it
}

TEST(PixelDecode, FloatConversions) {
    // oracle: v x slope + intercept worked by hand
    const std::vector<uint8_t> words = {0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF};
    // Both calls read the same three words, 0, 1 and 0xFFFF. The last is 65535 unsigned, giving
    // 65535 x 2 - 1024.5 = 130045.5, and -1 signed, giving -2 - 1024.5 = -1026.5. In the calls the
    // intercept comes before the slope.
    float unsignedOut[3], signedOut[3];
    WordToFloatPixels(words.data(), 3, 1, -1024.5, 2, reinterpret_cast<uint8_t*>(unsignedOut));
    SmallIntToFloatPixels(words.data(), 3, 1, -1024.5, 2, reinterpret_cast<uint8_t*>(signedOut));
    EXPECT_FLOAT_EQ(unsignedOut[0], -1024.5f);
    EXPECT_FLOAT_EQ(unsignedOut[1], -1022.5f);
    EXPECT_FLOAT_EQ(unsignedOut[2], 65535 * 2 - 1024.5f);
    EXPECT_FLOAT_EQ(signedOut[2], -1026.5f);
}

TEST(PixelDecode, RangeScansOfWholeFramesMatchNumpy) {
    // Frames of 23 x 37 samples (not a multiple of the scan's block), with the
    // extremes planted at the start, inside and in the last sample. Oracle:
    // range_oracle.py over the same bytes.
    struct Case {
        const char* name;
        int bits, pixelRepresentation;
        bool floatMode;
        const char* slope;
        const char* intercept;
        const char* kind;
        std::vector<std::pair<int, int>> planted;  // sample index, value
    } cases[] = {
        {"bytes", 8, 0, false, "1", "0", "u8", {{0, 255}, {850, 0}}},
        {"bytes, extremes inside", 8, 0, false, "1", "0", "u8", {{17, 3}, {400, 251}}},
        {"signed words", 16, 1, false, "1", "0", "s16", {{850, -32768}, {0, 32767}}},
        {"signed words inside", 16, 1, false, "1", "0", "s16", {{9, -5000}, {500, 4000}}},
        {"unsigned words times the slope", 16, 0, false, "2.5", "0", "u16", {{850, 65535}, {3, 0}}},
        {"unsigned words across the sign bit", 16, 0, false, "1", "0", "u16", {{100, 0x7FFF}, {101, 0x8000}}},
        {"float mode, unsigned", 16, 0, true, "0.7", "-1024", "f16u", {{850, 60000}, {1, 2}}},
        {"float mode, signed", 16, 1, true, "1.5", "3", "f16s", {{0, -32768}, {850, 20000}}},
    };
    for (const Case& c : cases) {
        // n is 851, so the planted index 850 is the last sample. A scan that works in blocks and
        // drops its remainder would miss it.
        constexpr int rows = 23, columns = 37, n = rows * columns;
        const int bytes = c.bits / 8;
        std::vector<uint8_t> stored(size_t(n * bytes));
        // Seeded afresh for each case, so a row's bytes do not depend on the rows before it. The
        // arithmetic is unsigned and wraps by definition.
        uint32_t seed = 12345;
        for (int i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            // random samples well inside the planted extremes
            int v = int(seed >> 16) % 1000 + 10;
            // Moves the range 10 to 1009 down to -490 to 509, so signed cases hold both signs.
            if (c.pixelRepresentation == 1) v -= 500;
            for (auto [at, value] : c.planted)
                if (at == i) v = value;
            // Low byte first, to match syntax 8194 below. The cast to unsigned keeps the bit
            // pattern of negative values: -5000 is 0xEC78 in its low 16 bits and is stored as 78
            // EC. For 8-bit cases just the low byte is kept.
            for (int b = 0; b < bytes; ++b) stored[size_t(i * bytes + b)] = uint8_t(unsigned(v) >> (8 * b));
        }
        test::TempFolder dir;
        const std::string raw = dir / "frame.raw";
        TMemoryStream m;
        m.WriteBuffer(stored.data(), int64_t(stored.size()));
        m.SaveToFile(raw);
        // The script gets the same slope and intercept text that goes into the attributes below,
        // so both sides start from the same decimal strings.
        const test::CommandResult oracle =
            test::RunPython(test::SourcePath("tests/dataset/range_oracle.py"), {raw, c.kind, c.slope, c.intercept});
        ASSERT_EQ(oracle.ExitCode, 0) << c.name;
        int lo = 0, hi = 0;
        // Both numbers must parse, otherwise lo and hi would stay 0 and the comparison below would
        // mean nothing.
        ASSERT_EQ(std::sscanf(oracle.Output.c_str(), "%d %d", &lo, &hi), 2) << c.name;

        Fixture f(rows, columns, c.bits);
        f.list.FloatMode = c.floatMode;
        f.list.SetInteger(0x0028, 0x0103, c.pixelRepresentation);
        f.list.SetString(0x0028, 0x1053, c.slope);
        f.list.SetString(0x0028, 0x1052, c.intercept);
        TDicomImageData* frame = f.Add(8194, stored);
        auto image = f.Image();
        ASSERT_TRUE(image->DecodeFrame(0)) << c.name;
        EXPECT_EQ(frame->MinValue, lo) << c.name;
        EXPECT_EQ(frame->MaxValue, hi) << c.name;
    }
}
