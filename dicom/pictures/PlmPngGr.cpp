/*
 * Loads and saves PNG pictures through the C bridge to libpng, with stream callbacks that turn
 * exceptions into text and -1, and a local check that turns failed calls back into EPNGError.
 * Loading maps the file's depth and colour type to a picture format, sets up gamma and background,
 * checks the claimed size, and only then starts the decoder, builds the palette and makes the
 * image. Rows go straight into the scan lines, except 2-bit ones, which are gathered first and
 * then widened. Saving derives the colour type, palette, density and transparency from the picture
 * and its options before it creates the encoder.
 */
#include "dicom/pictures/PlmPngGr.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <new>

#include "dicom/dictionary/PlmMsg.h"
#include "dicom/pictures/PngBridge.h"
#include "platform/graphics/UiServices.h"
#include "platform/runtime/Rounding.h"

namespace vistrel {

namespace {

// Indices into KitMessages, to be kept in step with the order of that table.
constexpr int MsgPngNotValid = 64;
constexpr int MsgInvalidColorType = 65;
constexpr int MsgInvalidBitDepth = 66;
constexpr int MsgGrayTransparent = 83;

constexpr uint8_t Signature[VP_SIGNATURE_SIZE] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
constexpr double MetresPerInch = 0.0254;
constexpr double ScreenGamma = 2.0;
// Times ScreenGamma this is exactly 1, so a file that states no gamma is loaded without
// correction.
constexpr double DefaultFileGamma = 0.5;
constexpr int ZlibLevels[3] = {1, 5, 9};

enum PngColorType { ctGray = 0, ctRgb = 2, ctPalette = 3, ctGrayAlpha = 4, ctRgbAlpha = 6 };

EPNGError PngError(int message) { return EPNGError(std::string(KitMessages[message])); }

// Text that does not fit is cut; the last byte is set by hand because strncpy may leave the buffer
// without a terminator.
void CopyMessage(const char* text, char* error, size_t errorSize) {
    if (errorSize == 0) return;
    std::strncpy(error, text, errorSize - 1);
    error[errorSize - 1] = 0;
}

// The callbacks of the bridge: no exception may reach libpng.
long ReadStream(void* context, unsigned char* buffer, size_t size, char* error, size_t errorSize) noexcept {
    try {
        return static_cast<long>(static_cast<TStream*>(context)->Read(buffer, static_cast<int64_t>(size)));
    } catch (const std::exception& e) {
        CopyMessage(e.what(), error, errorSize);
    } catch (...) {
        CopyMessage("Read error", error, errorSize);
    }
    return -1;
}

int WriteStream(void* context, const unsigned char* buffer, size_t size, char* error, size_t errorSize) noexcept {
    try {
        static_cast<TStream*>(context)->WriteBuffer(buffer, static_cast<int64_t>(size));
        return 0;
    } catch (const std::exception& e) {
        CopyMessage(e.what(), error, errorSize);
    } catch (...) {
        CopyMessage("Write error", error, errorSize);
    }
    return -1;
}

void ShowWarning(void*, const char* message) noexcept {
    // Asked at each warning, so changing the flag takes effect even while a picture is being read
    // or written.
    if (SuppressPngWarnings()) return;
    try {
        Ui().MessageBox(message, "PNG Error", mbbOk, mbiWarning, mrOk);
    } catch (...) {
        // A warning that cannot be shown is not worth failing the picture for.
    }
}

struct DecoderDeleter {
    void operator()(VpDecoder* d) const { vp_decoder_destroy(d); }
};
struct EncoderDeleter {
    void operator()(VpEncoder* e) const { vp_encoder_destroy(e); }
};

// Gives the format the picture will hold, not the layout of the file: 16-bit samples share the
// 8-bit formats, and the alpha types take the formats of their opaque counterparts. Depth 2 maps
// to 4-bit formats, which the loader fills by unpacking the pixels itself.
TImageFormat FormatOf(int depth, int colorType) {
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) throw PngError(MsgInvalidBitDepth);
    const bool gray = colorType == ctGray;
    const bool palette = colorType == ctPalette;
    switch (depth) {
    case 1:
        if (gray || palette) return TImageFormat::ifBlackWhite;
        break;
    case 2:
    case 4:
        if (gray) return TImageFormat::ifGray16;
        if (palette) return TImageFormat::ifColor16;
        break;
    default:
        if (gray || colorType == ctGrayAlpha) return TImageFormat::ifGray256;
        if (colorType == ctRgb || colorType == ctRgbAlpha) return TImageFormat::ifTrueColor;
        if (palette) return TImageFormat::ifColor256;
        break;
    }
    // Reached by a valid depth that does not go with the colour type, such as RGB at 4 bits.
    throw PngError(MsgInvalidColorType);
}

int ChannelsOf(int colorType) {
    switch (colorType) {
    case ctRgb: return 3;
    case ctGrayAlpha: return 2;
    case ctRgbAlpha: return 4;
    default: return 1;
    }
}

// For example, 11811 pixels per metre times 0.0254 is 299.9994, which rounds to 300 DPI.
int DpiOf(unsigned pixelsPerMetre) { return ClampToInt(Round(pixelsPerMetre * MetresPerInch)); }

uint8_t Red(uint32_t rgb) { return static_cast<uint8_t>(rgb >> 16); }
uint8_t Green(uint32_t rgb) { return static_cast<uint8_t>(rgb >> 8); }
uint8_t Blue(uint32_t rgb) { return static_cast<uint8_t>(rgb); }

} // namespace

// One flag for the whole process, returned by reference so that callers set it by assignment;
// loads and saves both consult it through ShowWarning.
bool& SuppressPngWarnings() {
    static bool suppress = false;
    return suppress;
}

void RegisterPngGraphic() {
    static const bool once = [] {
        RegisterGraphicFormat<TPngGraphic>("PNG", "Portable Network Graphic");
        return true;
    }();
    (void)once;
}

std::unique_ptr<TDibGraphic> TPngGraphic::NewInstance() const { return std::make_unique<TPngGraphic>(); }

bool TPngGraphic::IsValidFormat(TStream& stream) {
    uint8_t b[VP_SIGNATURE_SIZE] = {};
    const int64_t n = stream.Read(b, sizeof b);
    stream.Seek(-n, TSeekOrigin::soCurrent);
    return n == VP_SIGNATURE_SIZE && std::memcmp(b, Signature, sizeof b) == 0;
}

void TPngGraphic::LoadImageFromStream(TStream& stream, int) {
    int last = Progress(0, 0, 255, 100);
    // Taken before the signature is read, so the count covers the whole file.
    const int64_t fileBytes = stream.GetSize() - stream.GetPosition();
    uint8_t signature[VP_SIGNATURE_SIZE] = {};
    if (stream.Read(signature, sizeof signature) != VP_SIGNATURE_SIZE ||
        std::memcmp(signature, Signature, sizeof signature) != 0)
        throw PngError(MsgPngNotValid);

    std::unique_ptr<VpDecoder, DecoderDeleter> decoder(vp_decoder_create(ReadStream, ShowWarning, &stream));
    if (!decoder) throw EOutOfResources(std::string(KitMessages[MsgOutOfResources]));
    VpDecoder* d = decoder.get();
    auto check = [d](int rc) {
        if (rc != 0) throw EPNGError(vp_decoder_error(d));
    };
    try {
        VpHeader header{};
        check(vp_decoder_read_header(d, &header));
        const TImageFormat format = FormatOf(header.bitDepth, header.colorType);

        VpReadSetup setup{};
        // Replaces the member, so that saving the picture again writes the gamma it was loaded
        // with. A stored gamma of 0 counts as none.
        Gamma = header.hasGamma && header.gamma != 0 ? header.gamma : DefaultFileGamma;
        // A correction of exponent 1 is none; libpng would still composite alpha in
        // linear light, which changes the pixels it should keep.
        if (header.bitDepth > 2 && !header.hasSrgb && std::abs(Gamma * ScreenGamma - 1.0) > 1e-6) {
            // A file gamma of 0.45455 gives a product of 0.9091 and is corrected; 0.5 is not.
            // Pictures of 1 or 2 bits and files marked sRGB do not get here.
            setup.gammaCorrect = 1;
            setup.screenGamma = ScreenGamma;
            setup.fileGamma = Gamma;
        }
        // The file's bKGD is used unless UseBackgroundColor overrides it; a file without one falls
        // back to BackgroundColor.
        setup.background = header.hasBackground && !UseBackgroundColor ? VP_BACKGROUND_FILE : VP_BACKGROUND_GIVEN;
        setup.color = {Red(BackgroundColor), Green(BackgroundColor), Blue(BackgroundColor)};
        // Gray pictures need the background as one level, so the colour is weighed by brightness:
        // pure red gives 0.299 * 255 = 76.245, hence 76.
        setup.gray = static_cast<uint8_t>(
            ClampValue<int64_t>(Round(0.299 * Red(BackgroundColor) + 0.587 * Green(BackgroundColor) +
                                      0.114 * Blue(BackgroundColor)),
                                0, 255));

        int xDpi = 0, yDpi = 0;
        // Unit 1 is the metre. With any other unit the values state only the pixel's shape, and
        // the DPI stays 0.
        if (header.hasPhys && header.physUnit == 1) {
            xDpi = DpiOf(header.xPixelsPerUnit);
            yDpi = DpiOf(header.yPixelsPerUnit);
        }
        if (header.interlace != 0 && header.interlace != 1) throw EPNGError("Interlace type not valid");
        // Before libpng allocates anything for the size the header claims.
        CheckImageSize(header.width, header.height, format);
        // Counts the samples as the file stores them, alpha and 16-bit depth included, not as the
        // picture will hold them.
        const int64_t pixelBits = int64_t(header.bitDepth) * ChannelsOf(header.colorType);
        // A 1000 by 1000 RGB picture at 8 bits has 3000000 raw bytes, and the file must hold at
        // least what deflate at its best ratio makes of them. The filter byte of each row is left
        // out, which only lowers the demand.
        CheckFileHolds<EPNGError>(
            fileBytes,
            CodedBytesAtLeast(int64_t(header.width) * header.height * pixelBits / 8, DeflateBestRatio),
            "a PNG picture of " + SizeText(header.width, header.height));
        CheckPixelCount<EPNGError>(header.width, header.height);

        int passes = 1;
        size_t rowBytes = 0;
        VpColor entries[256] = {};
        int entryCount = 0;
        check(vp_decoder_start(d, &setup, &passes, &rowBytes, entries, &entryCount));
        if (header.interlace == 0) passes = 1;

        // Palette files keep their PLTE; indices beyond it show black.
        TLogPalette palette;
        if (header.colorType == ctPalette) {
            if (entryCount == 0) throw EPNGError("png_get_PLTE failed");
            // Sized by the picture format, so a 2-bit file gets 16 entries although its pixels
            // reach only the first four. The loop stops at the shorter of the two tables.
            palette.Entries.resize(size_t(1) << ImageFormatBitCount(format));
            for (int i = 0; i < entryCount && i < int(palette.Entries.size()); ++i)
                palette.Entries[size_t(i)] = {entries[i].red, entries[i].green, entries[i].blue, 0};
        }

        const int width = static_cast<int>(header.width);
        const int height = static_cast<int>(header.height);
        const bool twoBit = header.bitDepth == 2;
        // Two-bit rows arrive with four pixels to the byte, although the picture holds four bits
        // per pixel. Five pixels thus make (5 * 2 + 7) / 8 = 2 bytes in the check below, where the
        // scan line needs 20 bits.
        const int outBits = twoBit ? 2 : ImageFormatBitCount(format);
        // The rows libpng delivers must be the rows the picture holds.
        if (rowBytes != static_cast<size_t>((int64_t(width) * outBits + 7) / 8))
            throw EPNGError(std::string(KitMessages[MsgInvalidSampleCount]));

        NewImage(width, height, format, palette.Entries.empty() ? nullptr : &palette, xDpi, yDpi);
        // Each pass visits every row, so an interlaced picture of 100 rows with 7 passes counts
        // 700 steps.
        const int64_t totalRows = int64_t(passes) * height;
        int64_t done = 0;
        if (twoBit) {
            // Packed rows cannot be widened until they are complete, and an interlaced file
            // completes them only in its last pass. The buffer therefore holds the whole picture,
            // and each pass gets the same row memory again.
            TZeroedBytes rows;
            try {
                rows = TZeroedBytes(rowBytes * static_cast<size_t>(height));
            } catch (const std::bad_alloc&) {
                throw EOutOfResources(std::string(KitMessages[MsgOutOfResources]));
            }
            for (int pass = 0; pass < passes; ++pass)
                for (int y = 0; y < height; ++y) {
                    check(vp_decoder_read_row(d, rows.data() + rowBytes * static_cast<size_t>(y)));
                    last = Progress(++done, 0, last, totalRows);
                }
            const bool gray = header.colorType == ctGray;
            for (int y = 0; y < height; ++y) {
                const uint8_t* in = rows.data() + rowBytes * static_cast<size_t>(y);
                uint8_t* out = ScanLine(y);
                for (int x = 0; x < width; ++x) {
                    // The leftmost pixel sits in the highest bits: x = 5 reads byte 1 with a shift
                    // of 6 - 2 * 1 = 4.
                    const uint32_t v = (in[x >> 2] >> (6 - 2 * (x & 3))) & 3u;
                    // Gray levels 0 to 3 spread over the 16 levels as 0, 5, 10 and 15; palette
                    // indices must stay as they are to match their entries.
                    PixelSetter()(out, x, gray ? 5 * v : v);
                }
            }
        } else {
            for (int pass = 0; pass < passes; ++pass)
                for (int y = 0; y < height; ++y) {
                    // Later passes add pixels to what earlier ones left in the scan line, so its
                    // contents must not be touched between passes.
                    check(vp_decoder_read_row(d, ScanLine(y)));
                    last = Progress(++done, 0, last, totalRows);
                }
        }
        check(vp_decoder_finish(d));
    } catch (...) {
        // Without this a failed load would leave a partly filled picture behind.
        FreeImage();
        throw;
    }
    decoder.reset();
    Progress(100, 0, last, 100);
}

void TPngGraphic::SaveToStream(TStream& stream) {
    int last = Progress(0, 0, 255, 100);
    VpWriteParams params{};
    const TImageFormat format = ImageFormat();
    switch (format) {
    case TImageFormat::ifBlackWhite:
    case TImageFormat::ifGray16:
    case TImageFormat::ifGray256:
        // Refused before the encoder exists, so nothing has been written to the stream.
        if (Transparent) throw PngError(MsgGrayTransparent);
        // Two colours other than black, white keep their palette.
        params.colorType =
            format == TImageFormat::ifBlackWhite && !IsBlackWhitePalette(LogPalette()) ? ctPalette : ctGray;
        break;
    case TImageFormat::ifColor16:
    case TImageFormat::ifColor256: params.colorType = ctPalette; break;
    case TImageFormat::ifTrueColor: params.colorType = ctRgb; break;
    default: throw PngError(MsgInvalidImageFormat);
    }
    // PNG counts bits per sample, not per pixel: true colour's 24 become 8, while 1, 4 and 8 stay.
    params.bitDepth = std::min(ImageFormatBitCount(format), 8);
    params.width = static_cast<unsigned>(GetWidth());
    params.height = static_cast<unsigned>(GetHeight());
    params.interlaced = Interlaced ? 1 : 0;

    const std::vector<TPaletteEntry>& entries = LogPalette().Entries;
    if (params.colorType == ctPalette) {
        params.paletteCount = static_cast<int>(std::min<size_t>(entries.size(), 256));
        for (int i = 0; i < params.paletteCount; ++i)
            params.palette[i] = {entries[size_t(i)].Red, entries[size_t(i)].Green, entries[size_t(i)].Blue};
    }
    // The inverse of DpiOf: 300 DPI gives 11811.02, stored as 11811, which loads as 300 again. The
    // upper limit is the largest integer a PNG chunk may hold.
    params.xPixelsPerMeter = static_cast<unsigned>(ClampValue<int64_t>(Round(GetXDpi() / MetresPerInch), 0, INT32_MAX));
    params.yPixelsPerMeter = static_cast<unsigned>(ClampValue<int64_t>(Round(GetYDpi() / MetresPerInch), 0, INT32_MAX));
    params.gamma = Gamma;
    if (WriteBackground) {
        params.hasBackground = 1;
        // Only true colour stores the colour itself; the other formats store the index of the
        // nearest one they have.
        if (format == TImageFormat::ifTrueColor)
            params.background = {Red(BackgroundColor), Green(BackgroundColor), Blue(BackgroundColor)};
        else if (Converter())
            params.backgroundIndex = Converter()->NearestIndex(BackgroundColor);
    }
    if (Transparent) {
        if (format == TImageFormat::ifTrueColor) {
            params.hasTransColor = 1;
            params.transColor = {Red(TransparentColor), Green(TransparentColor), Blue(TransparentColor)};
        } else if (Converter()) {
            // One alpha value per palette entry, never more than the palette written above. All
            // start opaque at 255, then the entry nearest to TransparentColor becomes 0; an index
            // past the count leaves the picture opaque.
            params.transCount = std::min(format == TImageFormat::ifColor16 ? 16 : 256, params.paletteCount);
            std::memset(params.transAlpha, 255, sizeof params.transAlpha);
            const int index = Converter()->NearestIndex(TransparentColor);
            if (index < params.transCount) params.transAlpha[index] = 0;
        }
    }
    // Indices above 2 count as 2, so a CompressionLevel of 7 also selects zlib level 9.
    params.compressionLevel = ZlibLevels[std::min<int>(CompressionLevel, 2)];

    std::unique_ptr<VpEncoder, EncoderDeleter> encoder(vp_encoder_create(WriteStream, ShowWarning, &stream));
    if (!encoder) throw EOutOfResources(std::string(KitMessages[MsgOutOfResources]));
    VpEncoder* e = encoder.get();
    auto check = [e](int rc) {
        if (rc != 0) throw EPNGError(vp_encoder_error(e));
    };
    int passes = 1;
    check(vp_encoder_start(e, &params, &passes));
    // Rows go from the top in every pass; true colour rows are B, G, R as the DIB holds them.
    const int rows = GetHeight();
    const int64_t totalRows = int64_t(passes) * rows;
    int64_t done = 0;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < rows; ++y) {
            // libpng picks the pixels of the current pass out of the full row, so the same rows
            // are handed over in each pass.
            check(vp_encoder_write_row(e, ScanLine(y)));
            last = Progress(++done, 0, last, totalRows);
        }
    // The closing chunk is written only here; rows alone do not make a complete file.
    check(vp_encoder_finish(e));
    encoder.reset();
    Progress(100, 0, last, 100);
}

} // namespace vistrel
