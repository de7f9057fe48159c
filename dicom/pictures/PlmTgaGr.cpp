/*
 * Reads and writes Targa pictures by handing the stream to the bridge's codec named by CodecName.
 * The code here tests the header, checks the format before a save and turns the codec's byte
 * counts into progress calls. RegisterTgaGraphic links three file extensions to the one class.
 */
#include "dicom/pictures/PlmTgaGr.h"

namespace vistrel {

namespace {

constexpr int HeaderSize = 18;
constexpr const char* CodecName = "File.tga";

} // namespace

void RegisterTgaGraphic() {
    static const bool once = [] {
        RegisterGraphicFormat<TTgaGraphic>("TGA", "Truevision Targa");
        RegisterGraphicFormat<TTgaGraphic>("VST", "Truevision Vista");
        RegisterGraphicFormat<TTgaGraphic>("AFI", "Truevision Targa");
        return true;
    }();
    (void)once;
}

std::unique_ptr<TDibGraphic> TTgaGraphic::NewInstance() const { return std::make_unique<TTgaGraphic>(); }

bool TTgaGraphic::IsValidFormat(TStream& stream) {
    uint8_t h[HeaderSize] = {};
    const int64_t n = stream.Read(h, sizeof h);
    // Seeks back by the bytes got, not by 18, so a shorter stream also returns to its place.
    stream.Seek(-n, TSeekOrigin::soCurrent);
    if (n != HeaderSize) return false;
    const int type = h[2], entryBits = h[7], depth = h[16];
    switch (type) {
    case 1:
    case 9: return depth == 8 && entryBits == 24;
    case 2:
    case 10: return depth == 16 || depth == 24 || depth == 32;
    case 3:
    case 11: return depth == 8;
    default: return false;
    }
}

void TTgaGraphic::LoadFromStream(TStream& stream) {
    // Progress hands back the value that the next call needs as last, so the calls form a chain.
    int last = Progress(0, 0, 255, 100);
    ReadFromStart(stream, [&](TStream& s) {
        ReadGbmImage(s, *this, CodecName, [&](int64_t done, int64_t total) { last = Progress(done, 0, last, total); });
        return 0;
    });
    Progress(100, 0, last, 100);
}

void TTgaGraphic::SaveToStream(TStream& stream) {
    const TImageFormat format = ImageFormat();
    // Tested before the first write, so a refused format leaves the stream as it was.
    if (format != TImageFormat::ifGray256 && format != TImageFormat::ifColor256 && format != TImageFormat::ifTrueColor)
        throw ETgaError("TARGA image must be true color or 8 bit with palette");
    int last = Progress(0, 0, 255, 100);
    WriteGbmImage(stream, *this, CodecName, [&](int64_t done, int64_t total) { last = Progress(done, 0, last, total); });
    Progress(100, 0, last, 100);
}

} // namespace vistrel
