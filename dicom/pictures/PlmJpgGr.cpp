/*
 * Loads and saves JPEG pictures through the C bridge to libjpeg, moving one row at a time between
 * the codec and the picture's scan lines. Errors cross the bridge as codes and text: the stream
 * callbacks turn exceptions into a message and -1, and the local check turns a nonzero code back
 * into EJpegError. Loading must read the header, choose a colour space and pass the size checks
 * before it starts the decoder and makes the image; a failure on that path frees the image. Saving
 * settles the component count first, then fills the parameters, and sends rows between start and
 * finish.
 */
#include "dicom/pictures/PlmJpgGr.h"

#include <cstring>
#include <exception>

#include "dicom/dictionary/PlmMsg.h"
#include "dicom/pictures/JpegBridge.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// Cuts the text to errorSize - 1 characters and sets the terminator by hand, since strncpy adds
// none when the text fills the room. A size of 0 has to leave first, or errorSize - 1 would wrap
// to a huge count.
void CopyMessage(const char* text, char* error, size_t errorSize) {
    if (errorSize == 0) return;
    std::strncpy(error, text, errorSize - 1);
    error[errorSize - 1] = 0;
}

// The stream callbacks of the bridge: no exception may reach libjpeg.
long ReadStream(void* context, unsigned char* buffer, size_t size, char* error,
                 size_t errorSize) noexcept {
    try {
        return static_cast<long>(static_cast<TStream*>(context)->Read(buffer, static_cast<int64_t>(size)));
    } catch (const std::exception& e) {
        CopyMessage(e.what(), error, errorSize);
    } catch (...) {
        CopyMessage("Read error", error, errorSize);
    }
    // Both catch blocks end here; a negative result cannot be mistaken for a byte count, 0
    // included.
    return -1;
}

int WriteStream(void* context, const unsigned char* buffer, size_t size, char* error,
                 size_t errorSize) noexcept {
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

struct DecoderDeleter {
    void operator()(VjDecoder* d) const { vj_decoder_destroy(d); }
};
struct EncoderDeleter {
    void operator()(VjEncoder* e) const { vj_encoder_destroy(e); }
};

EJpegError InvalidSampleCount(int count) {
    return EJpegError(std::string(KitMessages[MsgInvalidSampleCount]) + ", " + IntToStr(count));
}

// Unit 1 is dots per inch already; unit 2 is dots per centimetre, so 118 becomes 299.72 and rounds
// to 300. Other units, such as JFIF's 0 for a bare aspect ratio, tell no resolution and give 0.
int DensityToDpi(int unit, unsigned density) {
    switch (unit) {
    case 1: return static_cast<int>(density);
    case 2: return ClampToInt(Round(density * 2.54));
    default: return 0;
    }
}

// The fewest bytes of entropy data that code the first scan of the header's picture.
int64_t EntropyBytesAtLeast(const VjHeader& header) {
    const int64_t bitsPerBlock = header.progressive ? JpegProgressiveBitsPerBlock : JpegSequentialBitsPerBlock;
    return TDibGraphic::CodedBytesAtLeast(static_cast<int64_t>(header.firstScanBlocks) * bitsPerBlock, 8);
}

} // namespace

void RegisterJpegGraphic() {
    static const bool once = [] {
        RegisterGraphicFormat<TJpegGraphic>("JPG", "JPEG");
        RegisterGraphicFormat<TJpegGraphic>("JPEG", "JPEG");
        return true;
    }();
    (void)once;
}

std::unique_ptr<TDibGraphic> TJpegGraphic::NewInstance() const { return std::make_unique<TJpegGraphic>(); }

bool TJpegGraphic::IsValidFormat(TStream& stream) {
    uint8_t b[20] = {};
    const int64_t n = stream.Read(b, sizeof b);
    stream.Seek(-n, TSeekOrigin::soCurrent);
    // The two length bytes at 4 and 5 are not compared. A JPEG that opens with another segment,
    // such as Exif's APP1 (0xFF 0xE1), does not match.
    return n >= 11 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF && b[3] == 0xE0 &&
           std::memcmp(b + 6, "JFIF", 4) == 0 && b[10] == 0;
}

void TJpegGraphic::LoadImageFromStream(TStream& stream, int) {
    int last = Progress(0, 0, 255, 100);
    // Measured before the decoder exists, because its reads move the stream position.
    const int64_t fileBytes = stream.GetSize() - stream.GetPosition();
    std::unique_ptr<VjDecoder, DecoderDeleter> decoder(vj_decoder_create(ReadStream, &stream));
    if (!decoder) throw EOutOfResources(std::string(KitMessages[MsgOutOfResources]));
    VjDecoder* d = decoder.get();
    auto check = [d](int rc) {
        if (rc != 0) throw EJpegError(vj_decoder_error(d));
    };
    try {
        VjHeader header{};
        check(vj_decoder_read_header(d, &header));
        // Only gray and the three-component colour spaces become gray or RGB; the others
        // are refused before libjpeg is asked for a conversion it cannot make.
        int outColorSpace = VJ_CS_GRAY;
        TImageFormat format = TImageFormat::ifGray256;
        if (header.colorSpace != VJ_CS_GRAY) {
            const bool rgb = header.colorSpace == VJ_CS_YCBCR || header.colorSpace == VJ_CS_RGB ||
                             header.colorSpace == VJ_CS_BGR;
            // A CMYK file stops here, and the message carries its component count, 4.
            if (!rgb || header.components != 3) throw InvalidSampleCount(header.components);
            outColorSpace = VJ_CS_BGR;
            format = TImageFormat::ifTrueColor;
        }
        // Before libjpeg allocates anything for the size the header claims.
        CheckImageSize(header.width, header.height, format);
        CheckFileHolds<EJpegError>(fileBytes, EntropyBytesAtLeast(header),
                                   "a JPEG picture of " + SizeText(header.width, header.height));
        CheckPixelCount<EJpegError>(header.width, header.height);

        unsigned width = 0, height = 0;
        int components = 0;
        check(vj_decoder_start(d, outColorSpace, &width, &height, &components));
        // The component count the decoder reports after starting has the last word on the format,
        // so that the scan lines made below fit the rows it delivers.
        if (components == 1)
            format = TImageFormat::ifGray256;
        else if (components == 3)
            format = TImageFormat::ifTrueColor;
        else
            throw InvalidSampleCount(components);

        NewImage(static_cast<int>(width), static_cast<int>(height), format, nullptr,
                 DensityToDpi(header.densityUnit, header.xDensity), DensityToDpi(header.densityUnit, header.yDensity));
        // Rows arrive blue-green-red, as the DIB holds them.
        const int rows = static_cast<int>(height);
        for (int y = 0; y < rows; ++y) {
            check(vj_decoder_read_row(d, ScanLine(y)));
            last = Progress(y, 0, last, rows - 1);
        }
        check(vj_decoder_finish(d));
    } catch (...) {
        // Rows may be half decoded by now, so the picture is dropped before the same exception
        // goes on to the caller.
        FreeImage();
        throw;
    }
    decoder.reset();
    Progress(100, 0, last, 100);
}

void TJpegGraphic::SaveToStream(TStream& stream) {
    int last = Progress(0, 0, 255, 100);
    int components = 0;
    if (ImageFormat() == TImageFormat::ifGray256)
        components = 1;
    else if (ImageFormat() == TImageFormat::ifTrueColor)
        components = 3;
    else
        throw EJpegError(std::string(KitMessages[MsgJpegFormat]));

    std::unique_ptr<VjEncoder, EncoderDeleter> encoder(vj_encoder_create(WriteStream, &stream));
    if (!encoder) throw EOutOfResources(std::string(KitMessages[MsgOutOfResources]));
    VjEncoder* e = encoder.get();
    auto check = [e](int rc) {
        if (rc != 0) throw EJpegError(vj_encoder_error(e));
    };
    VjEncodeParams params{};
    params.width = static_cast<unsigned>(GetWidth());
    params.height = static_cast<unsigned>(GetHeight());
    params.components = components;
    // JFIF keeps each density in 16 bits, hence the upper limit of 65535.
    params.xDensity = static_cast<unsigned>(ClampValue(GetXDpi(), 0, 65535));
    params.yDensity = static_cast<unsigned>(ClampValue(GetYDpi(), 0, 65535));
    params.quality = Quality;
    params.progressive = Progressive ? 1 : 0;
    params.optimizeCoding = OptimizeCoding ? 1 : 0;
    check(vj_encoder_start(e, &params));
    const int rows = GetHeight();
    for (int y = 0; y < rows; ++y) {
        check(vj_encoder_write_row(e, ScanLine(y)));
        last = Progress(y, 0, last, rows - 1);
    }
    // libjpeg writes its last buffered bytes and the end marker only on finishing, so the file is
    // incomplete before this succeeds.
    check(vj_encoder_finish(e));
    encoder.reset();
    Progress(100, 0, last, 100);
}

} // namespace vistrel
