/*
 * Moves pictures between a TDibGraphic and a PCX or Targa stream through the Gbm codec. The file
 * name only picks the codec; the pixels come from and go to the stream. Reading takes header,
 * palette and data in that order, with gbm carrying the header's values to the later calls, while
 * writing hands the codec everything in one call.
 */
#include "dicom/pictures/GbmBridge.h"

#include <array>

#include "dicom/dictionary/PlmMsg.h"

namespace vistrel {

namespace {

TGbmFileType FileTypeOf(std::string_view fileName) {
    TGbmFileType type{};
    if (GbmGuessFileType(fileName, type) != TGbmError::geOk) throw EGbmError("gbm_guess_filetype failed.");
    return type;
}

TImageFormat FormatOfBpp(int bpp) {
    switch (bpp) {
    case 1: return TImageFormat::ifBlackWhite;
    case 4: return TImageFormat::ifColor16;
    case 8: return TImageFormat::ifColor256;
    case 24: return TImageFormat::ifTrueColor;
    default: throw EGbmError(std::string(KitMessages[MsgInvalidImageFormat]));
    }
}

// Grey and colour formats share a depth, so greyness is lost on a round trip: ifGray256 is written
// as 8 bits, and FormatOfBpp turns 8 into ifColor256.
int BppOfFormat(TImageFormat format) {
    switch (format) {
    case TImageFormat::ifBlackWhite: return 1;
    case TImageFormat::ifGray16:
    case TImageFormat::ifColor16: return 4;
    case TImageFormat::ifGray256:
    case TImageFormat::ifColor256: return 8;
    case TImageFormat::ifTrueColor: return 24;
    default: throw EGbmError(std::string(KitMessages[MsgInvalidImageFormat]));
    }
}

} // namespace

void ReadGbmImage(TStream& stream, TDibGraphic& graphic, std::string_view fileName, const TGbmProgress& progress) {
    const TGbmFileType type = FileTypeOf(fileName);
    TGbm gbm;
    if (GbmReadHeader(stream, type, gbm) != TGbmError::geOk) throw EGbmError("gbm_read_header failed.");
    const TImageFormat format = FormatOfBpp(gbm.Bpp);
    // Checked before the palette is read and the image allocated, so an oversized header leaves
    // graphic as it was.
    TDibGraphic::CheckImageSize(gbm.Width, gbm.Height, format);

    TLogPalette palette;
    if (gbm.Bpp <= 8) {
        std::array<TGbmRgb, 256> entries{};
        if (GbmReadPalette(stream, gbm, entries.data()) != TGbmError::geOk)
            throw EGbmError("gbm_read_header failed.");
        // One entry per possible pixel value: 2 at 1 bit, 16 at 4, and 256 at 8, which just fills
        // the array.
        palette.Entries.resize(size_t(1) << gbm.Bpp);
        for (size_t i = 0; i < palette.Entries.size(); ++i)
            palette.Entries[i] = {entries[i].R, entries[i].G, entries[i].B, 0};
    }
    graphic.NewImage(gbm.Width, gbm.Height, format, palette.Entries.empty() ? nullptr : &palette, 0, 0);
    if (GbmReadData(stream, gbm, graphic.Bits(), progress) != TGbmError::geOk) {
        // NewImage has already set up the new picture, so it is freed rather than left with partly
        // read pixels.
        graphic.FreeImage();
        throw EGbmError("gbm_read_data failed.");
    }
}

void WriteGbmImage(TStream& stream, const TDibGraphic& graphic, std::string_view fileName,
                   const TGbmProgress& progress) {
    const TGbmFileType type = FileTypeOf(fileName);
    const int bpp = BppOfFormat(graphic.ImageFormat());
    // Zero-filled, so a palette shorter than 256 entries leaves the rest black.
    std::array<TGbmRgb, 256> palette{};
    if (bpp <= 8) {
        const std::vector<TPaletteEntry>& entries = graphic.LogPalette().Entries;
        for (size_t i = 0; i < entries.size() && i < palette.size(); ++i)
            palette[i] = {entries[i].Blue, entries[i].Green, entries[i].Red};
    }
    if (GbmWrite(stream, type, graphic.GetWidth(), graphic.GetHeight(), bpp, palette.data(), graphic.Bits(), "",
                 progress) != TGbmError::geOk)
        throw EGbmError("gbm_write failed.");
}

} // namespace vistrel
