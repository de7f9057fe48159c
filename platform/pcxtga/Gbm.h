#pragma once
// A bitmap codec for ZSoft PCX and Truevision Targa files, offering the five calls of a
// general codec kit: the file type by extension, the header, the palette, the pixel data
// (with progress) and the writer. Pixels travel as a DIB does: rows bottom-up, each
// padded to 4 bytes, 1, 4, 8 or 24 bits per pixel, true colour as blue, green, red.
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/runtime/Streams.h"

namespace vistrel {

enum class TGbmFileType { ftPcx, ftTga };

enum class TGbmError {
    geOk,
    geBadFileType,   // no codec for the file name
    geRead,          // the stream failed or ended early
    geWrite,         // the stream could not be written
    geBadMagic,      // not a file of this format
    geBadHeader,     // a header value out of range or inconsistent
    geNotSupported,  // a valid file of a kind the codec does not handle
    geBadPalette,    // a palette missing or out of the file
};

struct TGbmRgb {
    uint8_t B = 0;
    uint8_t G = 0;
    uint8_t R = 0;
    friend bool operator==(const TGbmRgb&, const TGbmRgb&) = default;
};

struct TGbmPcxInfo {
    int Version = 0;
    int BitsPerPlane = 0;
    int Planes = 0;
    int BytesPerLine = 0;
};

struct TGbmTgaInfo {
    int ImageType = 0;
    int PixelDepth = 0;
    int MapFirst = 0;
    int MapLength = 0;
    int MapEntrySize = 0;
    bool TopOrigin = false;
};

// The header read, with what the palette and the data need.
struct TGbm {
    TGbmFileType Type = TGbmFileType::ftPcx;
    int Width = 0;
    int Height = 0;
    int Bpp = 0;             // bits per pixel delivered: 1, 4, 8 or 24
    int64_t Start = 0;       // stream position of the file's first byte
    int64_t MapStart = 0;    // Targa: position of the colour map
    int64_t DataStart = 0;   // position of the pixel data
    int64_t DataEnd = 0;     // position where it must end
    TGbmPcxInfo Pcx;
    TGbmTgaInfo Tga;
};

// Rows done of all rows.
using TGbmProgress = std::function<void(int64_t done, int64_t total)>;

// Bytes per row of the pixel buffers: ((width * bpp + 31) div 32) * 4.
int64_t GbmRowBytes(int64_t width, int bpp);

// PCX and PCC are PCX, TGA, VST and AFI Targa, by the name's extension in any case.
TGbmError GbmGuessFileType(std::string_view fileName, TGbmFileType& type);
// Reads the header at the stream's position. Sizes, depths and lengths are checked
// against the format and against what the stream still holds, so a header that
// passes never asks for more pixels than its data could give.
TGbmError GbmReadHeader(TStream& stream, TGbmFileType type, TGbm& gbm);
// The 2^Bpp entries of palette pictures (1, 4 and 8 bits).
TGbmError GbmReadPalette(TStream& stream, const TGbm& gbm, TGbmRgb* palette);
// The pixels into data, GbmRowBytes(Width, Bpp) * Height bytes.
TGbmError GbmReadData(TStream& stream, const TGbm& gbm, uint8_t* data, const TGbmProgress& progress);
// Writes a picture at the stream's position: PCX of 1, 4, 8 or 24 bits, Targa of 8
// (with palette) or 24 bits. palette holds 2^bpp entries (ignored for 24 bits).
// options: none are known; the text is accepted for the kit's form.
TGbmError GbmWrite(TStream& stream, TGbmFileType type, int width, int height, int bpp, const TGbmRgb* palette,
                   const uint8_t* data, std::string_view options, const TGbmProgress& progress);

} // namespace vistrel
