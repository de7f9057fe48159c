// ZSoft PCX: a 128-byte header, run-length coded scan lines of one to four planes, and
// for 8-bit pictures a 256-colour palette behind a 0x0C byte at the end of the file.
#include <vector>

#include "platform/pcxtga/GbmIo.h"

namespace vistrel::gbm {

namespace {

constexpr int HeaderSize = 128;
constexpr uint8_t Manufacturer = 10;
constexpr uint8_t PaletteMarker = 0x0C;
constexpr int PaletteTrailer = 1 + 768;
constexpr int MaxRun = 63;

// The delivered depth of a plane layout, 0 when the codec does not read it.
int DeliveredBpp(int bitsPerPlane, int planes) {
    if (bitsPerPlane == 1 && planes == 1) return 1;
    // Two or three one-bit planes are delivered as 4-bit pixels too, their missing high bits zero.
    if (bitsPerPlane == 1 && planes >= 2 && planes <= 4) return 4;
    if ((bitsPerPlane == 2 || bitsPerPlane == 4) && planes == 1) return 4;
    if (bitsPerPlane == 8 && planes == 1) return 8;
    if (bitsPerPlane == 8 && planes == 3) return 24;
    return 0;
}

// Most bytes that n coded bytes can give: a run takes two bytes for 63.
int64_t MostDecoded(int64_t n) { return n / 2 * MaxRun + n % 2; }

// An even x is the high half of its byte, an odd x the low half. The other pixel of the pair is
// kept, so the two can be set in either order.
void SetNibble(uint8_t* row, int x, uint32_t v) {
    uint8_t& b = row[x >> 1];
    b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | (v & 0x0F)) : static_cast<uint8_t>((b & 0x0F) | (v << 4));
}

} // namespace

// Each field is checked before a size is worked out from it, and gbm gets the picture's values
// only after those checks. The length check comes last, so gbm may already be filled when the call
// fails.
void PcxReadHeader(TStream& stream, TGbm& gbm) {
    uint8_t h[HeaderSize];
    ReadAt(stream, gbm.Start, h, HeaderSize);
    if (h[0] != Manufacturer) Fail(TGbmError::geBadMagic);
    const int version = h[1];
    if (version != 0 && (version < 2 || version > 5)) Fail(TGbmError::geBadHeader);
    if (h[2] != 1) Fail(TGbmError::geNotSupported);
    const int bits = h[3];
    const int xMin = Word(h + 4), yMin = Word(h + 6), xMax = Word(h + 8), yMax = Word(h + 10);
    if (xMax < xMin || yMax < yMin) Fail(TGbmError::geBadHeader);
    const int planes = h[65];
    const int bytesPerLine = Word(h + 66);
    const int bpp = DeliveredBpp(bits, planes);
    if (bpp == 0) Fail(TGbmError::geNotSupported);
    // Both corners belong to the picture: xMin 0 and xMax 319 make 320 pixels.
    const int64_t width = int64_t(xMax) - xMin + 1, height = int64_t(yMax) - yMin + 1;
    // PcxReadData picks pixels out of each plane line by x alone, so a line shorter than the width
    // needs would be read past its end.
    if (bytesPerLine < (width * bits + 7) / 8) Fail(TGbmError::geBadHeader);

    gbm.Width = static_cast<int>(width);
    gbm.Height = static_cast<int>(height);
    gbm.Bpp = bpp;
    gbm.DataStart = gbm.Start + HeaderSize;
    gbm.Pcx = {version, bits, planes, bytesPerLine};
    // The coded lines end before an 8-bit palette and must be able to fill the picture.
    gbm.DataEnd = stream.GetSize() - (bpp == 8 ? PaletteTrailer : 0);
    // This is an upper bound: 10 coded bytes can give at most 5 * 63 = 315. Data that passes may
    // still run out while decoding, which then fails with geRead.
    if (MostDecoded(std::max<int64_t>(gbm.DataEnd - gbm.DataStart, 0)) < int64_t(planes) * bytesPerLine * height)
        Fail(TGbmError::geRead);
}

// An 8-bit palette comes from the trailer that starts at DataEnd. Smaller ones come from the map
// at byte 16 of the header, which is read again because TGbm does not keep it. Both are stored red
// first and are turned round for TGbmRgb.
void PcxReadPalette(TStream& stream, const TGbm& gbm, TGbmRgb* palette) {
    if (gbm.Bpp == 8) {
        const int64_t at = gbm.DataEnd;
        if (at < gbm.DataStart) Fail(TGbmError::geBadPalette);
        uint8_t p[PaletteTrailer];
        ReadAt(stream, at, p, PaletteTrailer);
        if (p[0] != PaletteMarker) Fail(TGbmError::geBadPalette);
        for (int i = 0; i < 256; ++i) palette[i] = {p[1 + 3 * i + 2], p[1 + 3 * i + 1], p[1 + 3 * i]};
        return;
    }
    uint8_t h[HeaderSize];
    ReadAt(stream, gbm.Start, h, HeaderSize);
    const uint8_t* map = h + 16;
    const int entries = 1 << gbm.Bpp;
    for (int i = 0; i < entries; ++i) palette[i] = {map[3 * i + 2], map[3 * i + 1], map[3 * i]};
    // A monochrome header often leaves its map empty: black and white then.
    if (gbm.Bpp == 1 && palette[0] == palette[1]) {
        palette[0] = {0, 0, 0};
        palette[1] = {255, 255, 255};
    }
}

// Decodes one scan line at a time, all its planes one behind the other in line, then converts it
// into the row of the output buffer. The padding at the end of an output row is not written.
void PcxReadData(TStream& stream, const TGbm& gbm, uint8_t* data, const TGbmProgress& progress) {
    const TGbmPcxInfo& pcx = gbm.Pcx;
    const int width = gbm.Width, height = gbm.Height;
    const size_t bpl = static_cast<size_t>(pcx.BytesPerLine);
    const size_t lineSize = bpl * static_cast<size_t>(pcx.Planes);
    const size_t rowBytes = static_cast<size_t>(GbmRowBytes(width, gbm.Bpp));
    std::vector<uint8_t> line(lineSize);
    // Stopping at DataEnd keeps the lines of an 8-bit picture from being filled with palette
    // bytes; running out of data fails with geRead.
    TByteReader reader(stream, gbm.DataStart, gbm.DataEnd);
    // Runs may go on from one line into the next.
    int run = 0;
    uint8_t runValue = 0;
    for (int y = 0; y < height; ++y) {
        for (size_t i = 0; i < lineSize;) {
            if (run == 0) {
                const uint8_t c = reader.Next();
                // Two set top bits mark a run, with the count in the low six: C5 07 stands for
                // five bytes of 7. A count of 0 uses up its value byte and gives nothing, since
                // the loop then reads a fresh code.
                if ((c & 0xC0) == 0xC0) {
                    run = c & 0x3F;
                    runValue = reader.Next();
                    continue;
                }
                line[i++] = c;
                continue;
            }
            // With a run of 63 and 10 bytes left in the line, 10 are set here and 53 wait for the
            // next line.
            const size_t n = std::min(static_cast<size_t>(run), lineSize - i);
            std::memset(line.data() + i, runValue, n);
            i += n;
            run -= static_cast<int>(n);
        }
        // The file's first line is the top one, so it goes to the last row of the bottom-up
        // buffer.
        uint8_t* out = data + rowBytes * static_cast<size_t>(height - 1 - y);
        const uint8_t* in = line.data();
        switch (gbm.Bpp) {
        case 1:
            std::memcpy(out, in, std::min(bpl, static_cast<size_t>((width + 7) / 8)));
            break;
        case 4:
            if (pcx.BitsPerPlane == 4) {
                std::memcpy(out, in, std::min(bpl, static_cast<size_t>((width + 1) / 2)));
            } else if (pcx.BitsPerPlane == 2) {
                // Four pixels share a byte, the leftmost in the top bits: x = 5 is in byte 1,
                // shifted right by 4.
                for (int x = 0; x < width; ++x) SetNibble(out, x, (in[x >> 2] >> (6 - 2 * (x & 3))) & 3u);
            } else {
                for (int x = 0; x < width; ++x) {
                    uint32_t v = 0;
                    // Plane p supplies bit p of the colour index. For x = 10 that is bit 5 of byte
                    // 1 in each plane.
                    for (int p = 0; p < pcx.Planes; ++p) v |= ((in[bpl * p + (x >> 3)] >> (7 - (x & 7))) & 1u) << p;
                    SetNibble(out, x, v);
                }
            }
            break;
        case 8:
            std::memcpy(out, in, static_cast<size_t>(width));
            break;
        default:
            // The planes lie in the order red, green, blue, while the buffer wants blue first.
            for (int x = 0; x < width; ++x) {
                out[3 * x] = in[2 * bpl + x];
                out[3 * x + 1] = in[bpl + x];
                out[3 * x + 2] = in[x];
            }
            break;
        }
        Report(progress, y + 1, height);
    }
}

namespace {

// One plane line, run-length coded: runs of up to 63, single bytes below 0xC0 as they are.
void PutCoded(TByteWriter& writer, const uint8_t* bytes, size_t count) {
    // Called once per plane line, so a written run never crosses into the next plane or row.
    for (size_t i = 0; i < count;) {
        size_t n = 1;
        while (i + n < count && n < MaxRun && bytes[i + n] == bytes[i]) ++n;
        // A single byte of 0xC0 or above would read back as a run mark, so it goes out as a run of
        // one: 05 05 05 C1 becomes C3 05 C1 C1.
        if (n > 1 || (bytes[i] & 0xC0) == 0xC0) writer.Put(static_cast<uint8_t>(0xC0 | n));
        writer.Put(bytes[i]);
        i += n;
    }
}

} // namespace

// Builds the header, then codes the rows from the top down, taking them from the end of the
// bottom-up buffer. Colour planes are split out of the pixels first, so 4-bit pictures are written
// as four one-bit planes.
void PcxWrite(TStream& stream, int width, int height, int bpp, const TGbmRgb* palette, const uint8_t* data,
              const TGbmProgress& progress) {
    int bits = 0, planes = 0;
    switch (bpp) {
    case 1: bits = 1, planes = 1; break;
    case 4: bits = 1, planes = 4; break;
    case 8: bits = 8, planes = 1; break;
    case 24: bits = 8, planes = 3; break;
    default: Fail(TGbmError::geNotSupported);
    }
    // Lines of an even byte count, as the format asks.
    const size_t bpl = static_cast<size_t>((int64_t(width) * bits + 15) / 16 * 2);
    const size_t rowBytes = static_cast<size_t>(GbmRowBytes(width, bpp));

    uint8_t h[HeaderSize] = {};
    h[0] = Manufacturer;
    h[1] = 5;
    h[2] = 1;
    h[3] = static_cast<uint8_t>(bits);
    // The header's first corner stays 0, so the inclusive last corner is the size less one.
    PutWord(h + 8, static_cast<uint32_t>(width - 1));
    PutWord(h + 10, static_cast<uint32_t>(height - 1));
    if (bpp == 1 || bpp == 4)
        for (int i = 0; i < (1 << bpp); ++i) {
            h[16 + 3 * i] = palette[i].R;
            h[16 + 3 * i + 1] = palette[i].G;
            h[16 + 3 * i + 2] = palette[i].B;
        }
    h[65] = static_cast<uint8_t>(planes);
    PutWord(h + 66, static_cast<uint32_t>(bpl));
    PutWord(h + 68, 1);

    TByteWriter writer(stream);
    writer.Put(h, HeaderSize);
    std::vector<uint8_t> line(bpl * static_cast<size_t>(planes));
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = data + rowBytes * static_cast<size_t>(height - 1 - y);
        // The 4-bit case only sets bits and never clears them, so pixels of the row before would
        // show through without this. It also zeroes the bytes that pad a line.
        std::fill(line.begin(), line.end(), 0);
        switch (bpp) {
        case 1:
            std::memcpy(line.data(), in, static_cast<size_t>((width + 7) / 8));
            break;
        case 4:
            for (int x = 0; x < width; ++x) {
                const uint32_t v = (x & 1) ? in[x >> 1] & 0x0Fu : in[x >> 1] >> 4;
                for (int p = 0; p < 4; ++p)
                    if ((v >> p) & 1u) line[bpl * p + (x >> 3)] |= static_cast<uint8_t>(0x80u >> (x & 7));
            }
            break;
        case 8:
            std::memcpy(line.data(), in, static_cast<size_t>(width));
            break;
        default:
            for (int x = 0; x < width; ++x) {
                line[static_cast<size_t>(x)] = in[3 * x + 2];
                line[bpl + x] = in[3 * x + 1];
                line[2 * bpl + x] = in[3 * x];
            }
            break;
        }
        for (int p = 0; p < planes; ++p) PutCoded(writer, line.data() + bpl * p, bpl);
        Report(progress, y + 1, height);
    }
    // The reader looks for this trailer exactly 769 bytes before the stream's end, so nothing may
    // follow it.
    if (bpp == 8) {
        writer.Put(PaletteMarker);
        for (int i = 0; i < 256; ++i) {
            writer.Put(palette[i].R);
            writer.Put(palette[i].G);
            writer.Put(palette[i].B);
        }
    }
    // TByteWriter does not flush when destroyed; without this call the bytes still buffered would
    // be lost.
    writer.Flush();
}

} // namespace vistrel::gbm
