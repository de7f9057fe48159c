// Truevision Targa: an 18-byte header, an ID field, an optional colour map, and pixels
// stored plain or in run-length packets that may run on from one row into the next.
#include <vector>

#include "platform/pcxtga/GbmIo.h"

namespace vistrel::gbm {

namespace {

constexpr int HeaderSize = 18;
constexpr int MaxPacket = 128;

bool Mapped(int type) { return type == 1 || type == 9; }
bool TrueColour(int type) { return type == 2 || type == 10; }
// Enough of a test because TgaReadHeader lets only the types 1, 2, 3, 9, 10 and 11 through.
bool Coded(int type) { return type >= 9; }

// A 5-bit sample to 8 bits, rounded to the nearest level.
uint8_t Five(uint32_t v) { return static_cast<uint8_t>(((v & 31u) * 255u + 15u) / 31u); }

// One stored value (of 1 to 4 bytes) as blue, green, red.
TGbmRgb Colour(const uint8_t* p, int bytes) {
    // Two-byte values hold blue in the low five bits, then green, then red; the top bit is
    // ignored. A sample of 16 becomes (4080 + 15) / 31 = 132. In four-byte values the last byte is
    // dropped.
    if (bytes == 2) {
        const uint32_t v = Word(p);
        return {Five(v), Five(v >> 5), Five(v >> 10)};
    }
    return {p[0], p[1], p[2]};
}

// Rounds up to whole bytes, so a 15-bit entry takes 2.
int EntryBytes(int bits) { return (bits + 7) / 8; }

} // namespace

// Works out where the map and the pixels start from the ID length and the map size, and checks
// both against the stream's size. gbm is filled along the way, so its values mean nothing after a
// failure.
void TgaReadHeader(TStream& stream, TGbm& gbm) {
    uint8_t h[HeaderSize];
    ReadAt(stream, gbm.Start, h, HeaderSize);
    TGbmTgaInfo& tga = gbm.Tga;
    const int idLength = h[0], mapType = h[1];
    tga.ImageType = h[2];
    tga.MapFirst = Word(h + 3);
    tga.MapLength = Word(h + 5);
    tga.MapEntrySize = h[7];
    gbm.Width = Word(h + 12);
    gbm.Height = Word(h + 14);
    tga.PixelDepth = h[16];
    tga.TopOrigin = (h[17] & 0x20) != 0;

    const int type = tga.ImageType;
    if (!Mapped(type) && !TrueColour(type) && type != 3 && type != 11) Fail(TGbmError::geNotSupported);
    if (mapType > 1) Fail(TGbmError::geBadHeader);
    if (mapType == 1) {
        const int e = tga.MapEntrySize;
        if (e != 15 && e != 16 && e != 24 && e != 32) Fail(TGbmError::geBadHeader);
    } else {
        // With no map, a length left in the header would push DataStart past the real pixels.
        tga.MapLength = 0;
    }
    const int depth = tga.PixelDepth;
    if (Mapped(type)) {
        if (mapType != 1 || tga.MapLength == 0) Fail(TGbmError::geBadPalette);
        if (depth != 8) Fail(TGbmError::geNotSupported);
    } else if (TrueColour(type)) {
        if (depth != 16 && depth != 24 && depth != 32) Fail(TGbmError::geNotSupported);
    } else if (depth != 8) {
        Fail(TGbmError::geNotSupported);
    }
    if (gbm.Width == 0 || gbm.Height == 0) Fail(TGbmError::geBadHeader);
    // Grey pictures are delivered as 8-bit palette pictures, for which TgaReadPalette makes a grey
    // ramp; 16 and 32-bit pixels come out as 24.
    gbm.Bpp = TrueColour(type) ? 24 : 8;

    gbm.MapStart = gbm.Start + HeaderSize + idLength;
    // A true-colour file may carry a map as well; its bytes are skipped here though its colours
    // are not used.
    gbm.DataStart = gbm.MapStart + int64_t(tga.MapLength) * EntryBytes(tga.MapEntrySize);
    gbm.DataEnd = stream.GetSize();
    const int64_t left = gbm.DataEnd - gbm.DataStart;
    if (left < 0) Fail(TGbmError::geBadPalette);
    // The data must be able to fill the picture: a packet of 1 + n bytes gives at most 128 pixels.
    const int64_t pixels = int64_t(gbm.Width) * gbm.Height;
    const int pixelBytes = EntryBytes(depth);
    // For 300 coded pixels of 3 bytes, at least 3 packets of 4 bytes are needed, 12 in all; stored
    // plain they take 900. Coded data that passes can still end early, which the reader reports as
    // geRead.
    const int64_t least = Coded(type) ? (pixels + MaxPacket - 1) / MaxPacket * (1 + pixelBytes) : pixels * pixelBytes;
    if (left < least) Fail(TGbmError::geRead);
}

void TgaReadPalette(TStream& stream, const TGbm& gbm, TGbmRgb* palette) {
    const TGbmTgaInfo& tga = gbm.Tga;
    if (!Mapped(tga.ImageType)) {
        for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
        return;
    }
    // Entries land at their index from the map's first one; those past 255 no pixel reaches.
    const int bytes = EntryBytes(tga.MapEntrySize);
    // A map of 250 entries starting at 16 is cut to 240, filling indices 16 to 255. A first index
    // of 256 or more gives 0, and nothing is read.
    const int count = std::max(0, std::min(tga.MapLength, 256 - tga.MapFirst));
    std::vector<uint8_t> map(static_cast<size_t>(count) * bytes);
    if (count > 0) ReadAt(stream, gbm.MapStart, map.data(), int64_t(map.size()));
    for (int i = 0; i < count; ++i) palette[tga.MapFirst + i] = Colour(map.data() + size_t(i) * bytes, bytes);
}

void TgaReadData(TStream& stream, const TGbm& gbm, uint8_t* data, const TGbmProgress& progress) {
    const TGbmTgaInfo& tga = gbm.Tga;
    const int width = gbm.Width, height = gbm.Height;
    const int bytes = EntryBytes(tga.PixelDepth);
    const size_t rowBytes = static_cast<size_t>(GbmRowBytes(width, gbm.Bpp));
    const size_t lineSize = static_cast<size_t>(width) * bytes;
    std::vector<uint8_t> line(lineSize);
    TByteReader reader(stream, gbm.DataStart, gbm.DataEnd);
    // The packet state lives outside the row loop, so a packet cut off by a row's end goes on in
    // the next row.
    int packetLeft = 0;
    bool repeat = false;
    uint8_t value[4] = {};
    for (int r = 0; r < height; ++r) {
        if (!Coded(tga.ImageType)) {
            reader.Take(line.data(), lineSize);
        } else {
            for (size_t i = 0; i < lineSize; i += bytes) {
                if (packetLeft == 0) {
                    const uint8_t c = reader.Next();
                    // The low seven bits hold the count less one, so no packet is empty: 83
                    // repeats the next pixel four times, 02 is followed by three plain pixels.
                    packetLeft = (c & 0x7F) + 1;
                    repeat = (c & 0x80) != 0;
                    if (repeat) reader.Take(value, static_cast<size_t>(bytes));
                }
                if (repeat)
                    std::memcpy(line.data() + i, value, static_cast<size_t>(bytes));
                else
                    reader.Take(line.data() + i, static_cast<size_t>(bytes));
                --packetLeft;
            }
        }
        // Rows stored from the top are turned over for the bottom-up buffer; others keep their
        // place.
        uint8_t* out = data + rowBytes * static_cast<size_t>(tga.TopOrigin ? height - 1 - r : r);
        if (bytes == 1) {
            std::memcpy(out, line.data(), lineSize);
        } else {
            for (int x = 0; x < width; ++x) {
                const TGbmRgb c = Colour(line.data() + size_t(x) * bytes, bytes);
                out[3 * x] = c.B;
                out[3 * x + 1] = c.G;
                out[3 * x + 2] = c.R;
            }
        }
        Report(progress, r + 1, height);
    }
}

// Writes plain, uncoded pixels. An 8-bit picture always gets a full map, so palette must hold 256
// entries; they go out blue first, as the pixels do.
void TgaWrite(TStream& stream, int width, int height, int bpp, const TGbmRgb* palette, const uint8_t* data,
              const TGbmProgress& progress) {
    if (bpp != 8 && bpp != 24) Fail(TGbmError::geNotSupported);
    uint8_t h[HeaderSize] = {};
    if (bpp == 8) {
        h[1] = 1;
        h[2] = 1;
        PutWord(h + 5, 256);
        h[7] = 24;
    } else {
        h[2] = 2;
    }
    PutWord(h + 12, static_cast<uint32_t>(width));
    PutWord(h + 14, static_cast<uint32_t>(height));
    h[16] = static_cast<uint8_t>(bpp);
    TByteWriter writer(stream);
    writer.Put(h, HeaderSize);
    if (bpp == 8)
        for (int i = 0; i < 256; ++i) {
            writer.Put(palette[i].B);
            writer.Put(palette[i].G);
            writer.Put(palette[i].R);
        }
    // Bottom-left origin: the buffer's rows in their stored order.
    const size_t rowBytes = static_cast<size_t>(GbmRowBytes(width, bpp));
    // Targa rows have no padding, so only the pixel bytes of each buffer row are written: 15 of 16
    // for five 24-bit pixels.
    const size_t lineSize = static_cast<size_t>(width) * (bpp / 8);
    for (int r = 0; r < height; ++r) {
        writer.Put(data + rowBytes * static_cast<size_t>(r), lineSize);
        Report(progress, r + 1, height);
    }
    // Sends out the last part of the buffer, and a short write here still fails with geWrite.
    writer.Flush();
}

} // namespace vistrel::gbm
