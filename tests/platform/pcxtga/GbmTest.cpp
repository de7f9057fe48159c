// The PCX/Targa codec on small files made byte by byte, whose pixels are stated by hand
// from the published format descriptions: plane layouts, runs that go on into the next
// row, colour-map entries and their first index, origins; and headers that lie.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pcxtga/Gbm.h"

namespace vistrel {
namespace {

using Bytes = std::vector<uint8_t>;

void PutWord(Bytes& b, size_t at, int v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// A PCX header of width x height with the given plane layout; map: the 16 header entries.
Bytes PcxHeader(int width, int height, int bits, int planes, int bytesPerLine, int version = 5) {
    Bytes h(128, 0);
    h[0] = 10;
    h[1] = uint8_t(version);
    h[2] = 1;
    h[3] = uint8_t(bits);
    PutWord(h, 8, width - 1);
    PutWord(h, 10, height - 1);
    h[65] = uint8_t(planes);
    PutWord(h, 66, bytesPerLine);
    for (int i = 0; i < 16; ++i) {
        h[16 + 3 * i] = uint8_t(i * 16);      // red
        h[16 + 3 * i + 1] = uint8_t(i);       // green
        h[16 + 3 * i + 2] = uint8_t(255 - i); // blue
    }
    return h;
}

Bytes TgaHeader(int type, int width, int height, int depth, int mapType = 0, int mapFirst = 0, int mapLength = 0,
                int entryBits = 0, int descriptor = 0, int idLength = 0) {
    Bytes h(18, 0);
    h[0] = uint8_t(idLength);
    h[1] = uint8_t(mapType);
    h[2] = uint8_t(type);
    PutWord(h, 3, mapFirst);
    PutWord(h, 5, mapLength);
    h[7] = uint8_t(entryBits);
    PutWord(h, 12, width);
    PutWord(h, 14, height);
    h[16] = uint8_t(depth);
    h[17] = uint8_t(descriptor);
    return h;
}

Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TMemoryStream StreamOf(const Bytes& bytes) {
    TMemoryStream s;
    if (!bytes.empty()) s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    s.SetPosition(0);
    return s;
}

struct Decoded {
    TGbm Gbm;
    std::vector<TGbmRgb> Palette;
    Bytes Data;  // bottom-up rows of GbmRowBytes
    // Row y counted from the top.
    const uint8_t* Row(int y) const {
        return Data.data() + size_t(GbmRowBytes(Gbm.Width, Gbm.Bpp)) * size_t(Gbm.Height - 1 - y);
    }
    int Nibble(int x, int y) const { return x & 1 ? Row(y)[x / 2] & 15 : Row(y)[x / 2] >> 4; }
};

Decoded Decode(const Bytes& file, TGbmFileType type) {
    TMemoryStream s = StreamOf(file);
    Decoded d;
    EXPECT_EQ(GbmReadHeader(s, type, d.Gbm), TGbmError::geOk);
    if (d.Gbm.Bpp <= 8 && d.Gbm.Bpp > 0) {
        d.Palette.resize(size_t(1) << d.Gbm.Bpp);
        EXPECT_EQ(GbmReadPalette(s, d.Gbm, d.Palette.data()), TGbmError::geOk);
    }
    d.Data.resize(size_t(GbmRowBytes(d.Gbm.Width, d.Gbm.Bpp)) * size_t(d.Gbm.Height));
    EXPECT_EQ(GbmReadData(s, d.Gbm, d.Data.data(), nullptr), TGbmError::geOk);
    return d;
}

TEST(GbmCodec, FileTypeByExtension) {
    struct Row {
        const char* Name;
        TGbmError Error;
        TGbmFileType Type;
    } rows[] = {
        {"File.pcx", TGbmError::geOk, TGbmFileType::ftPcx},  {"a.PCC", TGbmError::geOk, TGbmFileType::ftPcx},
        {"File.tga", TGbmError::geOk, TGbmFileType::ftTga},  {"x.y.VST", TGbmError::geOk, TGbmFileType::ftTga},
        {"b.afi", TGbmError::geOk, TGbmFileType::ftTga},     {"c.dcx", TGbmError::geBadFileType, {}},
        {"pcx", TGbmError::geBadFileType, {}},               {"d.png", TGbmError::geBadFileType, {}},
    };
    for (const Row& row : rows) {
        TGbmFileType type{};
        EXPECT_EQ(GbmGuessFileType(row.Name, type), row.Error) << row.Name;
        if (row.Error == TGbmError::geOk) {
            EXPECT_EQ(type, row.Type) << row.Name;
        }
    }
}

// 1-bit planes add up to a 4-bit index, plane 0 the lowest bit; 2-bit pixels are
// packed four to a byte; both come as 4 bits per pixel with the header's map.
TEST(GbmCodec, PcxPlanesAndPackedPixels) {
    // 3 x 1, planes 0..2: pixel 0 = 1 (plane 0), pixel 1 = 6 (planes 1 and 2), pixel 2 = 7.
    Bytes planar = Join(PcxHeader(3, 1, 1, 3, 2), {0xA0, 0x00, 0x60, 0x00, 0x60, 0x00});
    Decoded d = Decode(planar, TGbmFileType::ftPcx);
    ASSERT_EQ(d.Gbm.Bpp, 4);
    EXPECT_EQ(d.Nibble(0, 0), 1);
    EXPECT_EQ(d.Nibble(1, 0), 6);
    EXPECT_EQ(d.Nibble(2, 0), 7);
    EXPECT_EQ(d.Palette[6], (TGbmRgb{249, 6, 96}));

    // 5 x 1 at 2 bits: 0b00 01 10 11, 0b11 000000 -> 0 1 2 3 3
    Decoded p = Decode(Join(PcxHeader(5, 1, 2, 1, 2), {0x1B, 0xC0 | 1, 0xC0}), TGbmFileType::ftPcx);
    ASSERT_EQ(p.Gbm.Bpp, 4);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(p.Nibble(x, 0), std::min(x, 3)) << x;
}

// A run that starts in one line ends in the next; 8-bit pictures take the palette behind
// the 0x0C byte at the end; three planes of 8 bits come as blue, green, red.
TEST(GbmCodec, PcxRunsAcrossLinesAndPalettes) {
    // 3 x 2 at 8 bits, lines of 4: a run of 6 bytes of 9 (line 1 and half of line 2),
    // then 7 and the padding byte 8.
    Bytes palette(769, 0);
    palette[0] = 0x0C;
    palette[1 + 3 * 9] = 90;
    palette[1 + 3 * 9 + 2] = 91;
    Bytes file = Join(Join(PcxHeader(3, 2, 8, 1, 4), {0xC6, 9, 7, 8}), palette);
    Decoded d = Decode(file, TGbmFileType::ftPcx);
    ASSERT_EQ(d.Gbm.Bpp, 8);
    EXPECT_EQ(Bytes(d.Row(0), d.Row(0) + 3), (Bytes{9, 9, 9}));
    EXPECT_EQ(Bytes(d.Row(1), d.Row(1) + 3), (Bytes{9, 9, 7}));
    EXPECT_EQ(d.Palette[9], (TGbmRgb{91, 0, 90}));

    // 2 x 1 at 24 bits: R plane 10 20, G plane 30 40, B plane 50 60
    Decoded t = Decode(Join(PcxHeader(2, 1, 8, 3, 2), {10, 20, 30, 40, 50, 60}), TGbmFileType::ftPcx);
    ASSERT_EQ(t.Gbm.Bpp, 24);
    EXPECT_EQ(Bytes(t.Row(0), t.Row(0) + 6), (Bytes{50, 30, 10, 60, 40, 20}));
}

// Oracle: the pixels written are the pixels read, and the coded lines keep within their
// plane line (a run never crosses into the next plane).
TEST(GbmCodec, PcxWriteReadsBackEveryDepth) {
    for (int bpp : {1, 4, 8, 24}) {
        SCOPED_TRACE(bpp);
        const int width = 37, height = 5;
        const size_t row = size_t(GbmRowBytes(width, bpp));
        Bytes data(row * height);
        for (int y = 0; y < height; ++y)
            for (size_t i = 0; i < size_t((int64_t(width) * bpp + 7) / 8); ++i)
                data[row * y + i] = uint8_t(i < 9 ? 0xC3 : i * 31 + y);
        if (bpp % 8 != 0) {
            // the bits past the last pixel are not pixels
            const int used = width * bpp % 8;
            for (int y = 0; y < height; ++y) data[row * y + size_t(width * bpp / 8)] &= uint8_t(0xFF00 >> used);
        }
        std::vector<TGbmRgb> palette(256);
        for (int i = 0; i < 256; ++i) palette[size_t(i)] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};
        TMemoryStream s;
        ASSERT_EQ(GbmWrite(s, TGbmFileType::ftPcx, width, height, bpp, palette.data(), data.data(), "", nullptr),
                  TGbmError::geOk);
        Decoded d = Decode(Bytes(s.Memory(), s.Memory() + s.Size()), TGbmFileType::ftPcx);
        ASSERT_EQ(d.Gbm.Width, width);
        ASSERT_EQ(d.Gbm.Bpp, bpp);
        EXPECT_EQ(d.Gbm.Pcx.BytesPerLine % 2, 0);
        for (int y = 0; y < height; ++y)
            EXPECT_EQ(Bytes(d.Row(y), d.Row(y) + (width * bpp + 7) / 8),
                      Bytes(&data[row * (height - 1 - y)], &data[row * (height - 1 - y)] + (width * bpp + 7) / 8));
        for (int i = 0; bpp <= 8 && i < (1 << bpp); ++i) EXPECT_EQ(d.Palette[size_t(i)], palette[size_t(i)]) << i;
    }
}

// Targa: map entries of 15 and 16 bits widen to 8-bit samples by rounding (31 -> 255,
// 16 -> 132); entries sit from the map's first index; runs go on into the next row;
// a top-left origin puts the first stored row at the top.
TEST(GbmCodec, TgaMapsRunsAndOrigins) {
    // type 9, 2 x 2, map first 5, two 16-bit entries: 0x7C00 (red 31), 0x0200 (green 16)
    Bytes file = Join(TgaHeader(9, 2, 2, 8, 1, 5, 2, 16, 0x20, 3), {'i', 'd', '!', 0x00, 0x7C, 0x00, 0x02});
    // a run of 3 pixels of index 5 crossing into row 2, then a raw packet of one index 6
    file = Join(file, {0x82, 5, 0x00, 6});
    Decoded d = Decode(file, TGbmFileType::ftTga);
    ASSERT_EQ(d.Gbm.Bpp, 8);
    EXPECT_EQ(d.Palette[5], (TGbmRgb{0, 0, 255}));
    EXPECT_EQ(d.Palette[6], (TGbmRgb{0, 132, 0}));
    EXPECT_EQ(d.Palette[0], (TGbmRgb{}));
    EXPECT_EQ(Bytes(d.Row(0), d.Row(0) + 2), (Bytes{5, 5}));  // top origin: first row on top
    EXPECT_EQ(Bytes(d.Row(1), d.Row(1) + 2), (Bytes{5, 6}));

    // type 10, 32 bits, bottom origin: alpha dropped, first stored row at the bottom
    Bytes t = Join(TgaHeader(10, 1, 2, 32), {0x81, 1, 2, 3, 99});
    Decoded c = Decode(t, TGbmFileType::ftTga);
    ASSERT_EQ(c.Gbm.Bpp, 24);
    EXPECT_EQ(Bytes(c.Row(1), c.Row(1) + 3), (Bytes{1, 2, 3}));
    EXPECT_EQ(Bytes(c.Row(0), c.Row(0) + 3), (Bytes{1, 2, 3}));

    // type 3: gray palette
    Decoded g = Decode(Join(TgaHeader(3, 1, 1, 8), {77}), TGbmFileType::ftTga);
    EXPECT_EQ(g.Palette[77], (TGbmRgb{77, 77, 77}));
    EXPECT_EQ(g.Row(0)[0], 77);
}

TEST(GbmCodec, TgaWriteReadsBack) {
    for (int bpp : {8, 24}) {
        SCOPED_TRACE(bpp);
        const int width = 5, height = 3;
        const size_t row = size_t(GbmRowBytes(width, bpp));
        Bytes data(row * height);
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
        std::vector<TGbmRgb> palette(256);
        for (int i = 0; i < 256; ++i) palette[size_t(i)] = {uint8_t(i), uint8_t(i * 3), uint8_t(255 - i)};
        TMemoryStream s;
        ASSERT_EQ(GbmWrite(s, TGbmFileType::ftTga, width, height, bpp, palette.data(), data.data(), "", nullptr),
                  TGbmError::geOk);
        const Bytes file(s.Memory(), s.Memory() + s.Size());
        EXPECT_EQ(file[2], bpp == 8 ? 1 : 2);
        EXPECT_EQ(file[17], 0);  // bottom-left origin
        Decoded d = Decode(file, TGbmFileType::ftTga);
        for (int y = 0; y < height; ++y)
            EXPECT_EQ(Bytes(d.Row(y), d.Row(y) + width * bpp / 8),
                      Bytes(&data[row * (height - 1 - y)], &data[row * (height - 1 - y)] + width * bpp / 8));
        if (bpp == 8) {
            EXPECT_EQ(d.Palette[200], palette[200]);
        }
    }
    TMemoryStream s;
    const uint8_t pixel[4] = {};
    const TGbmRgb palette[16] = {};
    EXPECT_EQ(GbmWrite(s, TGbmFileType::ftTga, 1, 1, 4, palette, pixel, "", nullptr), TGbmError::geNotSupported);
}

// Headers that lie fail at the header, before any pixel memory is asked for; data cut
// short fails at the data.
TEST(GbmCodec, BadHeadersAndData) {
    Bytes huge = PcxHeader(65535, 65535, 8, 1, 65535);
    Bytes bplZero = Join(PcxHeader(4, 1, 8, 1, 0), {1, 2, 3, 4});
    Bytes bplShort = Join(PcxHeader(9, 1, 1, 1, 1), {1, 2});
    Bytes fivePlanes = Join(PcxHeader(8, 1, 1, 5, 2), Bytes(10, 0));
    Bytes reversed = PcxHeader(4, 4, 8, 1, 4);
    PutWord(reversed, 4, 10);  // xmin above xmax
    Bytes badVersion = PcxHeader(4, 1, 8, 1, 4, 1);
    Bytes notPcx = PcxHeader(4, 1, 8, 1, 4);
    notPcx[0] = 11;
    Bytes unencoded = PcxHeader(4, 1, 8, 1, 4);
    unencoded[2] = 0;
    Bytes tgaHuge = TgaHeader(2, 65535, 65535, 24);
    Bytes tgaMapPastEnd = Join(TgaHeader(1, 1, 1, 8, 1, 0, 4000, 24), {1, 2, 3});
    Bytes tgaIdPastEnd = Join(TgaHeader(3, 1, 1, 8, 0, 0, 0, 0, 0, 200), {1});
    Bytes tgaNoMap = Join(TgaHeader(1, 1, 1, 8), {1});
    Bytes tgaDepth = Join(TgaHeader(2, 1, 1, 8), {1});
    Bytes tgaEntry = Join(TgaHeader(1, 1, 1, 8, 1, 0, 1, 12), {1, 2, 3});
    Bytes tgaZero = TgaHeader(2, 0, 5, 24);
    Bytes tgaType = Join(TgaHeader(32, 1, 1, 8), {1});
    struct Row {
        const char* Name;
        Bytes File;
        TGbmFileType Type;
        TGbmError Error;
    } rows[] = {
        {"empty", {}, TGbmFileType::ftPcx, TGbmError::geRead},
        {"cut header", Bytes(notPcx.begin(), notPcx.begin() + 60), TGbmFileType::ftPcx, TGbmError::geRead},
        {"65535 x 65535 PCX with no data", huge, TGbmFileType::ftPcx, TGbmError::geRead},
        {"BytesPerLine 0", bplZero, TGbmFileType::ftPcx, TGbmError::geBadHeader},
        {"BytesPerLine below the row", bplShort, TGbmFileType::ftPcx, TGbmError::geBadHeader},
        {"5 planes", fivePlanes, TGbmFileType::ftPcx, TGbmError::geNotSupported},
        {"xmin above xmax", reversed, TGbmFileType::ftPcx, TGbmError::geBadHeader},
        {"version 1", badVersion, TGbmFileType::ftPcx, TGbmError::geBadHeader},
        {"not ZSoft", notPcx, TGbmFileType::ftPcx, TGbmError::geBadMagic},
        {"encoding 0", unencoded, TGbmFileType::ftPcx, TGbmError::geNotSupported},
        {"65535 x 65535 Targa with no data", tgaHuge, TGbmFileType::ftTga, TGbmError::geRead},
        {"map longer than the file", tgaMapPastEnd, TGbmFileType::ftTga, TGbmError::geBadPalette},
        {"ID field past the end", tgaIdPastEnd, TGbmFileType::ftTga, TGbmError::geBadPalette},
        {"mapped without a map", tgaNoMap, TGbmFileType::ftTga, TGbmError::geBadPalette},
        {"true colour of 8 bits", tgaDepth, TGbmFileType::ftTga, TGbmError::geNotSupported},
        {"12-bit map entries", tgaEntry, TGbmFileType::ftTga, TGbmError::geBadHeader},
        {"width 0", tgaZero, TGbmFileType::ftTga, TGbmError::geBadHeader},
        {"type 32", tgaType, TGbmFileType::ftTga, TGbmError::geNotSupported},
    };
    for (const Row& row : rows) {
        TMemoryStream s = StreamOf(row.File);
        TGbm gbm;
        EXPECT_EQ(GbmReadHeader(s, row.Type, gbm), row.Error) << row.Name;
    }

    // Headers that pass, data that stops early: a run's value missing, a Targa packet cut.
    struct DataRow {
        const char* Name;
        Bytes File;
        TGbmFileType Type;
    } cut[] = {
        {"PCX run without its value", Join(PcxHeader(2, 2, 8, 3, 2), {0xC6, 1, 0xC6}), TGbmFileType::ftPcx},
        {"Targa packet cut", Join(TgaHeader(10, 4, 1, 24), {0x03, 1, 2, 3}), TGbmFileType::ftTga},
        {"Targa raw packet cut", Join(TgaHeader(11, 300, 1, 8), {0xFF, 1, 0xFF, 2, 0x05, 9}), TGbmFileType::ftTga},
    };
    for (const DataRow& row : cut) {
        TMemoryStream s = StreamOf(row.File);
        TGbm gbm;
        ASSERT_EQ(GbmReadHeader(s, row.Type, gbm), TGbmError::geOk) << row.Name;
        Bytes data(size_t(GbmRowBytes(gbm.Width, gbm.Bpp)) * size_t(gbm.Height));
        EXPECT_EQ(GbmReadData(s, gbm, data.data(), nullptr), TGbmError::geRead) << row.Name;
    }

    // An 8-bit PCX whose end holds no 0x0C palette; without room for one the data is short.
    Bytes noPalette = Join(Join(PcxHeader(2, 1, 8, 1, 2), {1, 2}), Bytes(769, 0x0D));
    TMemoryStream tooShort = StreamOf(Join(PcxHeader(2, 1, 8, 1, 2), {1, 2}));
    TGbm shortGbm;
    EXPECT_EQ(GbmReadHeader(tooShort, TGbmFileType::ftPcx, shortGbm), TGbmError::geRead);
    TMemoryStream s = StreamOf(noPalette);
    TGbm gbm;
    ASSERT_EQ(GbmReadHeader(s, TGbmFileType::ftPcx, gbm), TGbmError::geOk);
    std::vector<TGbmRgb> palette(256);
    EXPECT_EQ(GbmReadPalette(s, gbm, palette.data()), TGbmError::geBadPalette);
}

TEST(GbmCodec, ProgressCountsRows) {
    const Bytes file = Join(TgaHeader(3, 2, 4, 8), Bytes(8, 3));
    TMemoryStream s = StreamOf(file);
    TGbm gbm;
    ASSERT_EQ(GbmReadHeader(s, TGbmFileType::ftTga, gbm), TGbmError::geOk);
    Bytes data(size_t(GbmRowBytes(2, 8)) * 4);
    std::vector<int64_t> seen;
    EXPECT_EQ(GbmReadData(s, gbm, data.data(), [&](int64_t done, int64_t total) {
        EXPECT_EQ(total, 4);
        seen.push_back(done);
    }), TGbmError::geOk);
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3, 4}));
}

} // namespace
} // namespace vistrel
