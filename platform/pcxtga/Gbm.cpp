/*
 * Offers the codec's public calls and hands each one to the PCX or the Targa half, turning the
 * exceptions those halves throw into a TGbmError. A read starts with GbmReadHeader, which fills a
 * TGbm from the stream's current position. The palette and data calls take their sizes and
 * positions from that TGbm without checking them again, so it must come from a header call that
 * returned geOk. Both find their own place in the stream, so either may come first.
 */
#include "platform/pcxtga/Gbm.h"

#include <cctype>
#include <exception>
#include <string>

#include "platform/pcxtga/GbmIo.h"

namespace vistrel {

namespace gbm {

void ReadAt(TStream& stream, int64_t position, uint8_t* out, int64_t count) {
    stream.SetPosition(position);
    if (stream.Read(out, count) != count) Fail(TGbmError::geRead);
}

} // namespace gbm

namespace {

// Runs a format's half: its failures and the stream's exceptions become codes.
template <typename F>
TGbmError Guarded(F&& f) noexcept {
    try {
        f();
        return TGbmError::geOk;
    } catch (const gbm::TGbmFailure& failure) {
        return failure.Error;
    } catch (const std::bad_alloc&) {
        return TGbmError::geNotSupported;
    } catch (...) {
        // The function is noexcept, so an exception let through here, say from a caller's progress
        // function, would end the program.
        return TGbmError::geRead;
    }
}

} // namespace

// Five 24-bit pixels are 120 bits: 151 / 32 gives 4, so the row takes 16 bytes.
int64_t GbmRowBytes(int64_t width, int bpp) { return (width * bpp + 31) / 32 * 4; }

TGbmError GbmGuessFileType(std::string_view fileName, TGbmFileType& type) {
    // Only the text after the last dot counts, so "scan.old.pcc" is PCX; type is left unset on
    // failure.
    const size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos) return TGbmError::geBadFileType;
    std::string ext(fileName.substr(dot + 1));
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (ext == "PCX" || ext == "PCC") {
        type = TGbmFileType::ftPcx;
        return TGbmError::geOk;
    }
    if (ext == "TGA" || ext == "VST" || ext == "AFI") {
        type = TGbmFileType::ftTga;
        return TGbmError::geOk;
    }
    return TGbmError::geBadFileType;
}

TGbmError GbmReadHeader(TStream& stream, TGbmFileType type, TGbm& gbm) {
    return Guarded([&] {
        gbm = TGbm{};
        gbm.Type = type;
        gbm.Start = stream.GetPosition();
        if (type == TGbmFileType::ftPcx)
            gbm::PcxReadHeader(stream, gbm);
        else
            gbm::TgaReadHeader(stream, gbm);
    });
}

TGbmError GbmReadPalette(TStream& stream, const TGbm& gbm, TGbmRgb* palette) {
    return Guarded([&] {
        if (gbm.Bpp > 8) gbm::Fail(TGbmError::geBadPalette);
        // A Targa map may cover only some of the indices; the others stay black.
        for (int i = 0; i < (1 << gbm.Bpp); ++i) palette[i] = TGbmRgb{};
        if (gbm.Type == TGbmFileType::ftPcx)
            gbm::PcxReadPalette(stream, gbm, palette);
        else
            gbm::TgaReadPalette(stream, gbm, palette);
    });
}

TGbmError GbmReadData(TStream& stream, const TGbm& gbm, uint8_t* data, const TGbmProgress& progress) {
    return Guarded([&] {
        if (gbm.Type == TGbmFileType::ftPcx)
            gbm::PcxReadData(stream, gbm, data, progress);
        else
            gbm::TgaReadData(stream, gbm, data, progress);
    });
}

TGbmError GbmWrite(TStream& stream, TGbmFileType type, int width, int height, int bpp, const TGbmRgb* palette,
                   const uint8_t* data, std::string_view, const TGbmProgress& progress) {
    return Guarded([&] {
        // Zero is refused, and the upper bound keeps each size within a 16-bit header field.
        if (width <= 0 || height <= 0 || width > 65535 || height > 65535) gbm::Fail(TGbmError::geBadHeader);
        if (type == TGbmFileType::ftPcx)
            gbm::PcxWrite(stream, width, height, bpp, palette, data, progress);
        else
            gbm::TgaWrite(stream, width, height, bpp, palette, data, progress);
    });
}

} // namespace vistrel
