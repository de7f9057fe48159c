/*
 * Moves PCX pixels through the GBM bridge and handles the resolution itself. Loading copies the
 * four DPI bytes out of the header, rewinds for the codec and sets them after the picture is read;
 * saving lets the codec write the file, then goes back to patch both words, so the output stream
 * must be able to seek.
 */
#include "dicom/pictures/PlmPcxGr.h"

#include <algorithm>

namespace vistrel {

namespace {

constexpr int HeaderSize = 128;
constexpr int XDpiOffset = 12;
constexpr int YDpiOffset = 14;
constexpr const char* CodecName = "File.pcx";

// A DPI as the header's little-endian word.
void WriteDpiWord(TStream& stream, int64_t position, int dpi) {
    const int v = std::clamp(dpi, 0, 65535);
    // Low byte first: 300 is 0x012C and is written as 0x2C, 0x01.
    const uint8_t word[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    stream.SetPosition(position);
    stream.WriteBuffer(word, sizeof word);
}

} // namespace

void RegisterPcxGraphic() {
    static const bool once = [] {
        RegisterGraphicFormat<TPcxGraphic>("PCX", "ZSoft PC Paintbrush");
        RegisterGraphicFormat<TPcxGraphic>("PCC", "ZSoft PC Paintbrush");
        return true;
    }();
    (void)once;
}

std::unique_ptr<TDibGraphic> TPcxGraphic::NewInstance() const { return std::make_unique<TPcxGraphic>(); }

bool TPcxGraphic::IsValidFormat(TStream& stream) {
    uint8_t h[HeaderSize] = {};
    const int64_t n = stream.Read(h, sizeof h);
    stream.Seek(-n, TSeekOrigin::soCurrent);
    const int version = h[1], bits = h[3];
    return n == HeaderSize && h[0] == 10 && (version == 0 || (version >= 2 && version <= 5)) && h[2] == 1 &&
           (bits == 1 || bits == 2 || bits == 4 || bits == 8);
}

void TPcxGraphic::LoadImageFromStream(TStream& stream, int) {
    int last = Progress(0, 0, 255, 100);
    ReadFromStart(stream, [&](TStream& s) {
        uint8_t dpi[4] = {};
        s.SetPosition(XDpiOffset);
        // A short read leaves zeros in the array, which become a DPI of 0.
        s.Read(dpi, sizeof dpi);
        s.SetPosition(0);
        ReadGbmImage(s, *this, CodecName, [&](int64_t done, int64_t total) { last = Progress(done, 0, last, total); });
        SetXDpi(dpi[0] | (dpi[1] << 8));
        SetYDpi(dpi[2] | (dpi[3] << 8));
        return 0;
    });
    Progress(100, 0, last, 100);
}

void TPcxGraphic::SaveToStream(TStream& stream) {
    int last = Progress(0, 0, 255, 100);
    const int64_t start = stream.GetPosition();
    WriteGbmImage(stream, *this, CodecName, [&](int64_t done, int64_t total) { last = Progress(done, 0, last, total); });
    const int64_t end = stream.GetPosition();
    // Offsets count from where this file began, since the stream may hold other data before it.
    WriteDpiWord(stream, start + XDpiOffset, GetXDpi());
    WriteDpiWord(stream, start + YDpiOffset, GetYDpi());
    // The last patch leaves the position at byte 16 of the file, where the next write would land
    // in the header.
    stream.SetPosition(end);
    Progress(100, 0, last, 100);
}

} // namespace vistrel
