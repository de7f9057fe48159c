/*
 * Turns the stored bytes of one frame into plain samples, in place, and records the frame's value
 * range. DecodeFrame drives it: the transfer syntax code picks a branch that unpacks, swaps or
 * runs a codec, then palettes and overlays are loaded, colour is converted to RGB unless a codec
 * branch has marked it as done, and one of three scans sets MinValue and MaxValue. The steps share
 * state through the frame (Data, Size, Decoded, ColourConverted) and the image's geometry.
 * PlanarConfiguration is rewritten whenever the sample layout changes, so the steps depend on
 * their order. Errors leave as exceptions, except codec failures in the JPEG branch, which are
 * reported and leave an empty frame.
 */
#include "dicom/dataset/DCM_PixelDecode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <emmintrin.h>

#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_OverlayPlanes.h"
#include "dicom/dataset/DicomFloatSamples.h"
#include "dicom/dataset/codecs/Dcmjpeg12.h"
#include "dicom/dataset/codecs/Dcmjpeg16.h"
#include "dicom/dataset/codecs/Dcmjpeg2000Ex.h"
#include "dicom/dataset/codecs/Dcmjpeg8.h"
#include "dicom/dataset/codecs/DicomRLE.h"
#include "dicom/dataset/compression/EasyCompression.h"
#include "dicom/dictionary/DCM_UID.h"
#include "dicom/dictionary/PlmMsg.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// Index into KitMessages of the text that DecodeFrame puts before the syntax name when it has no
// branch for a code.
constexpr int MsgNotSupportFormat = 96;

// Offers the text to the handler held by DecodeMessageBox and falls back to stderr when Fire
// returns false, so a decoding message is not lost in a program without a message box.
void ShowMessage(const std::string& text) {
    if (!Fire(DecodeMessageBox(), text)) std::fprintf(stderr, "%s\n", text.c_str());
}

// An empty frame: no data, Size 0; marked decoded by the caller.
void MakeEmpty(TDicomImageData& frame) {
    frame.SetData({});
}

// The clamp works on the 64-bit integer before the narrowing cast, which would otherwise wrap: 300
// gives 255, not 44.
uint8_t ClampByte(double v) {
    const int64_t t = Trunc(v);
    return static_cast<uint8_t>(t < 0 ? 0 : t > 255 ? 255 : t);
}

// Takes cb and cr as stored, with their offset of 128; the constant terms take that offset out
// again (1.402 x 128 is about 179.45). A grey pixel stays grey: y 100 with cb and cr 128 gives
// about 100.01, 100.03 and 100.02, so 100 for r, g and b.
void YbrToRgb(int y, int cb, int cr, uint8_t& r, uint8_t& g, uint8_t& b) {
    r = ClampByte(y + 1.402 * cr - 179.448);
    g = ClampByte(y - 0.344 * cb - 0.714 * cr + 135.45);
    b = ClampByte(y + 1.772 * cb - 226.8);
}

// Built from two bytes, low byte first, so p needs no alignment and the host's byte order does not
// matter: 34 12 gives 0x1234.
uint16_t WordAt(const uint8_t* p, int64_t i) { return static_cast<uint16_t>(p[2 * i] | p[2 * i + 1] << 8); }

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

// The match is exact, case and blanks included. The position in Names is cast straight to the
// enum, so the order of the texts must stay that of TPhotometricCode. "PALETTE COLOR" is not
// listed and so gives 0.
TPhotometricCode PhotometricCode(std::string_view photometric) {
    static constexpr std::string_view Names[] = {"MONOCHROME1", "MONOCHROME2", "RGB", "ARGB",
                                                 "YBR_FULL_422", "YBR_PARTIAL_422", "YBR_FULL", "CMYK"};
    for (int i = 0; i < 8; ++i)
        if (photometric == Names[i]) return static_cast<TPhotometricCode>(i);
    return pcMonochrome1;
}

// Walks the stream from marker to marker without decoding it. DecodeJpeg uses the result to choose
// between the 8, 12 and 16-bit decoders.
int JpegPrecisionProbe(const uint8_t* data, int64_t length) {
    if (!data) return 0;
    int64_t i = 0;
    // The bound keeps data[i + 4], the farthest byte read in the loop, inside the buffer.
    while (i + 4 < length) {
        const int marker = data[i] << 8 | data[i + 1];
        const int second = data[i + 1];
        // These are the start-of-frame markers; 0xC4, 0xC8 and 0xCC lie in the same range but are
        // not frame headers and are skipped below. Two marker bytes and two length bytes come
        // first, so the precision is at offset 4.
        if (data[i] == 0xFF && (second == 0xC0 || second == 0xC1 || second == 0xC2 || second == 0xC3 ||
                                second == 0xC5 || second == 0xC6 || second == 0xC7 || second == 0xC9 ||
                                second == 0xCA || second == 0xCB || second == 0xCD || second == 0xCE ||
                                second == 0xCF))
            return data[i + 4];
        if (marker == 0xFFC4 || marker == 0xFFC8 || marker == 0xFFCC || marker == 0xFFDA || marker == 0xFFDB ||
            marker == 0xFFDC || (marker >= 0xFFDD && marker <= 0xFFFE)) {
            // The segment length counts its own two bytes but not the marker, hence the extra 2: a
            // segment of length 67 moves i by 69.
            i += 2 + (data[i + 2] << 8 | data[i + 3]);
        } else if ((marker >= 0xFFD0 && marker <= 0xFFD9) || marker == 0xFF01) {
            // Markers such as start of image (0xFFD8) and the restart markers have no length
            // field, so just the two marker bytes are passed.
            i += 2;
        } else if (data[i] == 0xFF && second >= 0x03 && second <= 0xBF) {
            i += 2;
        } else {
            // The walk has lost the marker structure; 0 makes DecodeJpeg fall back on Bits Stored.
            return 0;
        }
    }
    return 0;
}

void WordToFloatPixels(const uint8_t* source, int width, int height, double intercept, double slope,
                       uint8_t* target) {
    // WordsToFloats takes the slope before the intercept, the reverse of the parameters here. The
    // flag false reads the words as unsigned, and width is widened first so that the product is
    // formed in 64 bits.
    WordsToFloats(source, int64_t(width) * height, false, slope, intercept, target);
}

void SmallIntToFloatPixels(const uint8_t* source, int width, int height, double intercept, double slope,
                           uint8_t* target) {
    // Same as WordToFloatPixels, but with the flag that reads the words as signed: FF FF is -1
    // here and 65535 there.
    WordsToFloats(source, int64_t(width) * height, true, slope, intercept, target);
}

// Works in place and is its own inverse, so a second call would undo the first; DecodeFrame's
// Decoded test prevents that for frames it handles. Samples of up to 8 bits have no byte order and
// are left alone.
void TDicomImage::SwapFrameBytes(int index) {
    if (BitsAllocated < 9) return;
    // each sample turned round whole: 2, 4 or 8 bytes
    const int width = BitsAllocated > 32 ? 8 : BitsAllocated > 16 ? 4 : 2;
    TDicomImageData* frame = GetFrame(index);
    if (!FrameUsable(frame, SamplesPerPixel, width)) return;
    uint8_t* p = frame->Data.data();
    // Asking for one byte per sample makes the byte count equal to the sample count; the loop then
    // scales it by width.
    const int64_t samples = FrameBytes(SamplesPerPixel, 1);
    for (int64_t i = 0; i < samples; ++i) std::reverse(p + width * i, p + width * (i + 1));
}

namespace {

// Bits Allocated 1: eight pixels a byte, the first in bit 0; unpacked to one
// byte (0 or 1) per pixel. A frame too short for its pixels stays as stored.
void UnpackBits(TDicomImage& image, TDicomImageData& frame) {
    const int64_t pixels = image.FrameBytes(1, 1);
    // Compares in bits: 10 pixels need 2 bytes (16 bits), and a single byte (8 bits) is too short.
    if (!frame.GetData() || pixels <= 0 || int64_t(frame.Data.size()) * 8 < pixels) return;
    std::vector<uint8_t> unpacked(static_cast<size_t>(pixels));
    const uint8_t* p = frame.Data.data();
    // The low three bits of i choose the bit and the rest the byte: pixel 10 is bit 2 of byte 1.
    // PackBits1 in the encoder is the reverse of this.
    for (int64_t i = 0; i < pixels; ++i) unpacked[size_t(i)] = (p[i >> 3] >> (i & 7)) & 1;
    frame.SetData(std::move(unpacked));
}

// A snapshot by value: a caller may alter it without touching the image, and a later change to the
// image does not reach it. A branch that changes PlanarConfiguration for the codec must therefore
// do so before this call.
TCodecGeometry GeometryOf(const TDicomImage& image) {
    TCodecGeometry g;
    g.Rows = image.Rows;
    g.Columns = image.Columns;
    g.SamplesPerPixel = image.SamplesPerPixel;
    g.BitsAllocated = image.BitsAllocated;
    g.BitsStored = image.BitsStored;
    g.PixelRepresentation = image.IsUnsigned ? 0 : 1;
    g.PlanarConfiguration = image.PlanarConfiguration;
    g.Photometric = PhotometricCode(image.PhotometricInterpretation);
    return g;
}

// Bytes of the decoded frame of the codec branches, refused when the
// geometry is empty or absurd.
size_t CodecTargetBytes(const TDicomImage& image) {
    // Bits are rounded up to whole bytes, so 12 bits allocated count as 2 bytes a sample. The
    // codec branches ignore the returned size and call this for its exceptions, before they hand
    // anything to a codec.
    const int64_t bytes = image.FrameBytes(image.SamplesPerPixel, std::max(1, (image.BitsAllocated + 7) / 8));
    if (image.Columns <= 0 || image.Rows <= 0 || image.SamplesPerPixel <= 0 || image.BitsAllocated <= 0 ||
        bytes <= 0)
        throw EDicomImageError(Format("Image geometry %d x %d x %d, %d bits cannot be decoded",
                                      {image.Columns, image.Rows, image.SamplesPerPixel, image.BitsAllocated}));
    // Exactly 2^31 bytes still passes; one byte more is refused.
    if (bytes > MaxDecodedFrameBytes)
        throw EDicomImageError(Format("Frame of %d x %d pixels is too large to decode", {image.Columns, image.Rows}));
    return static_cast<size_t>(bytes);
}

// The encoder's IsJpegTarget lists the same five codes; a code added on one side needs the other
// for frames to survive a save and reload.
bool IsJpegSyntax(int code) { return code == 8196 || code == 8197 || code == 8199 || code == 8205 || code == 8206; }

// Must agree with ContainerMode in the encoder. The gap from 8218 to 8221 belongs to other
// branches of DecodeFrame.
bool IsContainerSyntax(int code) { return (code >= 8215 && code <= 8217) || (code >= 8222 && code <= 8227); }

// Throws when the bytes do not begin like a JPEG stream or the geometry is refused. Once the
// decoder runs, its errors are shown and turned into an empty frame; DecodeFrame marks that as
// decoded, so it is not tried again.
void DecodeJpeg(TDicomImage& image, TDicomImageData& frame) {
    const uint8_t* stored = frame.GetData();
    // FF D8 is the start-of-image marker that opens a JPEG stream.
    if (!stored || frame.Size < 2 || stored[0] != 0xFF || stored[1] != 0xD8)
        throw EDicomImageError("Decompress error for jpeg");
    CodecTargetBytes(image);
    // The precision is taken from the stream, since the decoder has to fit what was really
    // encoded; the header's Bits Stored is the fallback.
    int precision = JpegPrecisionProbe(stored, frame.Size);
    if (precision == 0) precision = image.BitsStored;
    TMemoryStream in;
    in.WriteBuffer(stored, frame.Size);
    // Writing left the position at the end; the decoder has to read from the start.
    in.SetPosition(0);
    std::vector<uint8_t> decoded;
    try {
        // Up to 8 bits goes to the 8-bit decoder, 9 to 12 to the 12-bit one and 13 or more to the
        // 16-bit one.
        if (precision > 12) {
            decoded = JpegDecode16(in, GeometryOf(image));
        } else if (precision >= 9) {
            decoded = JpegDecode12(in, GeometryOf(image));
        } else {
            // Changed before GeometryOf is called, so that the codec and the image agree on
            // interleaved samples.
            if (image.PlanarConfiguration == 1) image.PlanarConfiguration = 0;
            // Keeps DecodeFrame from running ConvertColourToRGB over the output. The 12 and 16-bit
            // branches do not set it.
            frame.ColourConverted = true;
            TCodecGeometry g = GeometryOf(image);
            // -1 matches no TPhotometricCode. Just the local copy is altered; the image keeps
            // "RGB".
            if (frame.TransferSyntax == 8196 && image.PhotometricInterpretation == "RGB") g.Photometric = -1;
            decoded = JpegDecode8(in, g);
        }
    } catch (const Exception& e) {
        ShowMessage(e.Message);
        decoded.clear();
    } catch (const std::bad_alloc&) {
        ShowMessage("Out of memory decoding a jpeg frame");
        decoded.clear();
    }
    frame.SetData(std::move(decoded));
}

// Codec errors are not caught here: they pass through DecodeFrame before Decoded is set, so the
// frame keeps its stored bytes and a later call tries again. ColourConverted stays as it was, so
// the colour conversion still follows.
void DecodeRLE(TDicomImage& image, TDicomImageData& frame) {
    CodecTargetBytes(image);
    const uint8_t* stored = frame.GetData();
    if (!stored) throw ERLECodecError("RLE frame bytes could not be read");
    frame.SetData(DecodeRLEFrame(std::span<const uint8_t>(stored, static_cast<size_t>(frame.Size)), GeometryOf(image)));
}

void DecodeContainer(TDicomImage& image, TDicomImageData& frame) {
    // The container gives back the components as they were saved, so ConvertColourToRGB must not
    // run on them.
    frame.ColourConverted = true;
    const uint8_t* stored = frame.GetData();
    if (!stored) throw EECLError("Compressed frame bytes could not be read");
    TECLMemoryStream container("", 0, ECLMode::Stored);
    TMemoryStream raw;
    raw.WriteBuffer(stored, frame.Size);
    raw.SetPosition(0);
    // The packed bytes go straight into the container's inner stream; reading from the container
    // itself then yields plain bytes.
    container.GetDataStream()->LoadFromStream(raw);
    // The blocks' declared plain sizes against the frame: at most three samples of
    // every pixel (palette pixels are saved as colour), in whole samples.
    const int64_t plain = container.GetSize();
    const int bytes = std::max(1, (image.BitsAllocated + 7) / 8);
    // A one-sample 8-bit image of 512 x 512 may thus hold up to 786432 bytes. A size below the
    // limit is accepted even if it is short for the image.
    const int64_t most = std::min(image.FrameBytes(std::max(image.SamplesPerPixel, 3), bytes), MaxDecodedFrameBytes);
    if (plain < 0 || plain > most)
        throw EECLError(Format("Compressed frame of %d bytes does not fit the image of %d x %d, %d samples of %d bits",
                               {plain, image.Columns, image.Rows, image.SamplesPerPixel, image.BitsAllocated}));
    // Block by block into room taken once the first piece has inflated: only what the
    // blocks give is written.
    constexpr int64_t kPiece = int64_t(1) << 20;
    std::vector<uint8_t> data;
    // Sized for one piece of at most 1 MiB. With a plain size of 0 the loop does not run and the
    // frame ends up empty.
    std::unique_ptr<uint8_t[]> piece(new uint8_t[static_cast<size_t>(std::min(plain, kPiece))]);
    container.SetPosition(0);
    for (int64_t done = 0; done < plain;) {
        const int64_t n = std::min(plain - done, kPiece);
        container.ReadBuffer(piece.get(), n);
        // The capacity is 0 just on the first pass, so the full size is reserved once, after a
        // first ReadBuffer has succeeded.
        if (data.capacity() == 0) data.reserve(static_cast<size_t>(plain));
        data.insert(data.end(), piece.get(), piece.get() + n);
        done += n;
    }
    frame.SetData(std::move(data));
}

// Stored bytes that cannot be read give an empty frame here, where the RLE and container branches
// throw. Codec messages reach ShowMessage through the callback.
void DecodeJpeg2000(TDicomImage& image, TDicomImageData& frame) {
    CodecTargetBytes(image);
    const uint8_t* stored = frame.GetData();
    std::vector<uint8_t> decoded;
    if (stored)
        decoded = Jpeg2000Decode(std::span<const uint8_t>(stored, static_cast<size_t>(frame.Size)), 0,
                                 GeometryOf(image), [](const std::string& message) { ShowMessage(message); });
    frame.SetData(std::move(decoded));
    // Set after decoding, so the codec was still given the stored planar configuration while later
    // steps see interleaved samples.
    image.PlanarConfiguration = 0;
    frame.ColourConverted = true;
}

// Colour samples wider than a byte are kept as stored and narrowed from Bits Stored
// for display: refused when they cannot be.
void CheckWideColour(const TDicomImage& image) {
    // Images with fewer than three samples, and samples of up to 8 bits, pass without further
    // tests.
    if (image.SamplesPerPixel < 3 || image.BitsAllocated <= 8) return;
    if (image.BitsAllocated > 32)
        throw EDicomImageError(Format("Colour samples of %d bits cannot be shown", {image.BitsAllocated}));
    if (image.BitsStored > image.BitsAllocated)
        throw EDicomImageError(Format("Bits Stored %d does not fit in Bits Allocated %d",
                                      {image.BitsStored, image.BitsAllocated}));
}

} // namespace

// Returns true on each path that does not throw, including a missing frame and one already
// decoded, so callers learn of a failure from the exception and not from the result.
bool TDicomImage::DecodeFrame(int index) {
    TDicomImageData* frame = GetFrame(index);
    if (!frame || frame->Decoded) return true;
    // Runs before the frame is touched, so a refused frame keeps its stored bytes.
    CheckWideColour(*this);
    const int syntax = frame->TransferSyntax;
    if (syntax == 8193 || syntax == 8194 || syntax == 8195) {
        // One-bit pixels are unpacked without a byte swap, whichever of the three native syntaxes
        // they came with. Samples of 8195 are turned round because the code below reads words low
        // byte first.
        if (BitsAllocated == 1) UnpackBits(*this, *frame);
        else if (syntax == 8195) SwapFrameBytes(index);
    } else if (IsJpegSyntax(syntax)) {
        DecodeJpeg(*this, *frame);
    } else if (syntax == 8198) {
        DecodeRLE(*this, *frame);
    } else if (IsContainerSyntax(syntax)) {
        DecodeContainer(*this, *frame);
    } else if (syntax == 8218 || syntax == 8219) {
        MakeEmpty(*frame);
    } else if (syntax == 8220 || syntax == 8221) {
        DecodeJpeg2000(*this, *frame);
    } else {
        const std::string name = UIDTable().FindByID(syntax).Name;
        throw EDicomImageError(std::string(KitMessages[MsgNotSupportFormat]) + name);
    }
    // Set after the branch, so that an exception leaves the frame undecoded, and before the scans,
    // because the quick path of ScanFrameRangeFloat tests it.
    frame->Decoded = true;
    // the steps after the codec skip a frame without data
    if (!frame->GetData() || frame->Size == 0) return true;

    // The tables must be loaded before ConvertColourToRGB, which looks them up pixel by pixel
    // through PaletteAt.
    LoadPaletteLUTs();
    if (!frame->ColourConverted) {
        ConvertColourToRGB(*frame);
        ClearPalettes();
    }
    LoadOverlayPlanes(*this);

    if (FloatFrames()) {
        // the stored words stay; the float values are a cache made from them
        ScanFrameRangeFloat(*frame);
    } else if (IsUnsigned) {
        ScanFrameRangeUnsigned(*frame);
    } else {
        ScanFrameRangeSigned(*frame);
    }
    return true;
}

// Builds the converted bytes in a new buffer and replaces the frame's data at the end, so a frame
// too short for its pixels stays as stored. Photometric texts not named here fall through with
// ColourConverted still false.
void TDicomImage::ConvertColourToRGB(TDicomImageData& frame) {
    const std::string& p = PhotometricInterpretation;
    const int64_t pixels = FrameBytes(1, 1);
    // The value 2 stands for interleaved B, G, R here; put swaps the outer two bytes to suit.
    const bool bgr = PlanarConfiguration == 2;
    auto put = [bgr](uint8_t* out, uint8_t r, uint8_t g, uint8_t b) {
        out[0] = bgr ? b : r;
        out[1] = g;
        out[2] = bgr ? r : b;
    };
    // Data and flag change together: HoldsRGB in the encoder reads ColourConverted to tell whether
    // the bytes are RGB.
    auto finish = [&](std::vector<uint8_t>&& rgb) {
        frame.SetData(std::move(rgb));
        frame.ColourConverted = true;
    };
    if (p == "PALETTE COLOR") {
        const bool words = BitsAllocated > 8;
        if (!FrameUsable(&frame, 1, words ? 2 : 1)) return;
        const uint8_t* src = frame.Data.data();
        std::vector<uint8_t> rgb(static_cast<size_t>(pixels * 3));
        int64_t i = 0;
        for (int row = 0; row < Rows; ++row) {
            for (int column = 0; column < Columns; ++column, ++i) {
                const unsigned v = words ? WordAt(src, i) : src[i];
                // Looked up per pixel because the palette may depend on the position. Without a
                // complete palette the index itself is written as a grey value. With 256 entries,
                // index 300 takes entry 255.
                const TDicomImagePalette* palette = HasPalettes() ? PaletteAt(column, row) : nullptr;
                uint8_t* out = rgb.data() + 3 * i;
                // a value past a table's end takes the table's last entry
                if (palette && !palette->Red.empty() && !palette->Green.empty() && !palette->Blue.empty())
                    put(out, palette->Red[std::min<size_t>(v, palette->Red.size() - 1)],
                        palette->Green[std::min<size_t>(v, palette->Green.size() - 1)],
                        palette->Blue[std::min<size_t>(v, palette->Blue.size() - 1)]);
                else
                    put(out, uint8_t(v), uint8_t(v), uint8_t(v));
            }
        }
        finish(std::move(rgb));
        // (0028,0006) described the stored indexes; the colours made here are interleaved
        if (PlanarConfiguration == 1) PlanarConfiguration = 0;
    } else if (p == "YBR_FULL" || p == "YBR_PARTIAL_422" || p == "YBR_ICT" || p == "YBR_RCT") {
        // three stored bytes per pixel; a shorter frame stays as stored
        if (!FrameUsable(&frame, 3, 1)) return;
        const uint8_t* src = frame.Data.data();
        std::vector<uint8_t> rgb(static_cast<size_t>(pixels * 3));
        for (int64_t i = 0; i < pixels; ++i) {
            uint8_t r, g, b;
            // Planes go in and planes come out, so PlanarConfiguration still fits. With 8 pixels,
            // pixel 5 has its Y at 5, Cb at 13 and Cr at 21.
            if (PlanarConfiguration == 1) {
                YbrToRgb(src[i], src[pixels + i], src[2 * pixels + i], r, g, b);
                rgb[size_t(i)] = r;
                rgb[size_t(pixels + i)] = g;
                rgb[size_t(2 * pixels + i)] = b;
            } else {
                YbrToRgb(src[3 * i], src[3 * i + 1], src[3 * i + 2], r, g, b);
                put(rgb.data() + 3 * i, r, g, b);
            }
        }
        finish(std::move(rgb));
    } else if (p == "YBR_FULL_422") {
        // Y1, Y2, Cb, Cr for each pair of pixels, converted as YBR_FULL
        const int64_t pairs = pixels / 2;
        // An odd last pixel still occupies a full group of four bytes: 5 pixels need 2 x 4 + 4 =
        // 12 bytes.
        if (!frame.GetData() || int64_t(frame.Data.size()) < pairs * 4 + (pixels & 1) * 4 || pixels <= 0) return;
        const uint8_t* src = frame.Data.data();
        std::vector<uint8_t> rgb(static_cast<size_t>(pixels * 3));
        for (int64_t k = 0; k < (pixels + 1) / 2; ++k) {
            const uint8_t* q = src + 4 * k;
            // Both pixels of a pair share q[2] and q[3]. The second condition drops the unused
            // second pixel of an odd last group, which would be written past the end of rgb.
            for (int64_t j = 0; j < 2 && 2 * k + j < pixels; ++j) {
                uint8_t r, g, b;
                YbrToRgb(q[j], q[2], q[3], r, g, b);
                put(rgb.data() + 3 * (2 * k + j), r, g, b);
            }
        }
        finish(std::move(rgb));
    }
}

namespace {

// Minimum and maximum of n samples: one loop per sample kind, accumulators in
// registers, sixteen bytes at a time. Samples are little endian.
struct TSampleRange {
    // The limits start crossed over, so the first sample replaces both. For n of 0 or less the
    // functions below return them like this, and a caller must not take them for a range.
    int64_t Lo = std::numeric_limits<int64_t>::max();
    int64_t Hi = std::numeric_limits<int64_t>::min();
};

TSampleRange ByteRange(const uint8_t* p, int64_t n) {
    if (n <= 0) return {};
    // 255 and 0 are neutral starting values for a minimum and a maximum of bytes.
    __m128i lo = _mm_set1_epi8(char(0xFF)), hi = _mm_setzero_si128();
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        lo = _mm_min_epu8(lo, v);
        hi = _mm_max_epu8(hi, v);
    }
    // The aligned stores need 16-byte alignment; the loads from the frame are unaligned ones.
    alignas(16) uint8_t l[16], h[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(l), lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(h), hi);
    uint8_t a = l[0], b = h[0];
    for (int k = 1; k < 16; ++k) a = std::min(a, l[k]), b = std::max(b, h[k]);
    // Samples left over after the blocks: with n of 20, one block takes 16 and this loop takes 4.
    for (; i < n; ++i) a = std::min(a, p[i]), b = std::max(b, p[i]);
    return {a, b};
}

// Unsigned words are moved into the signed range (xor 0x8000) so that one
// signed compare serves both.
TSampleRange WordRange(const uint8_t* p, int64_t n, bool isSigned) {
    if (n <= 0) return {};
    const int bias = isSigned ? 0 : 0x8000;
    // SSE2 has minimum and maximum for signed words but not for unsigned ones, hence the flip: 0
    // becomes -32768 and 65535 becomes 32767, which keeps their order.
    const __m128i flip = _mm_set1_epi16(short(bias));
    __m128i lo = _mm_set1_epi16(0x7FFF), hi = _mm_set1_epi16(short(0x8000));
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i)), flip);
        lo = _mm_min_epi16(lo, v);
        hi = _mm_max_epi16(hi, v);
    }
    alignas(16) int16_t l[8], h[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(l), lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(h), hi);
    int16_t a = l[0], b = h[0];
    for (int k = 1; k < 8; ++k) a = std::min(a, l[k]), b = std::max(b, h[k]);
    for (; i < n; ++i) {
        // The tail needs the same flip as the blocks, since both feed the same accumulators.
        const int16_t v = int16_t(WordAt(p, i) ^ bias);
        a = std::min(a, v), b = std::max(b, v);
    }
    // Adding the bias undoes the flip: -32768 + 32768 = 0. Signed words have bias 0.
    return {int64_t(a) + bias, int64_t(b) + bias};
}

TSampleRange LongRange(const uint8_t* p, int64_t n, bool isSigned) {
    TSampleRange r;
    int64_t lo = r.Lo, hi = r.Hi;
    for (int64_t i = 0; i < n; ++i) {
        uint32_t d;
        std::memcpy(&d, p + 4 * i, 4);
        // 64 bits hold both readings: FF FF FF FF is -1 signed and 4294967295 unsigned.
        const int64_t v = isSigned ? int64_t(int32_t(d)) : int64_t(d);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return {lo, hi};
}

// The first n samples of p, each `bytes` wide (1, 2 or 4); bytes are unsigned
// whatever isSigned says.
TSampleRange SampleRange(const uint8_t* p, int64_t n, int bytes, bool isSigned) {
    if (bytes == 1) return ByteRange(p, n);
    if (bytes == 2) return WordRange(p, n, isSigned);
    return LongRange(p, n, isSigned);
}

// The stored range of a monochrome frame; False, with MinValue and MaxValue set,
// when there is none to scan.
bool ScanFrameRange(TDicomImage& image, TDicomImageData& frame, bool isSigned, int64_t& lo, int64_t& hi) {
    // Set first, so that a false result leaves defined values: 0 to 0 for a frame that cannot be
    // scanned, 0 to 256 for one that is not monochrome. In both cases lo and hi stay unset and
    // must not be read.
    frame.MinValue = frame.MaxValue = 0;
    if (!StartsWith(image.PhotometricInterpretation, "MONO")) {
        frame.MaxValue = 256;
        return false;
    }
    const int bits = image.BitsAllocated;
    // Rounds up to a width that SampleRange knows: 12 bits give 2 bytes, 24 bits give 4.
    const int bytes = bits > 16 ? 4 : bits > 8 ? 2 : 1;
    if (bits > 32 || !image.FrameUsable(&frame, 1, bytes)) return false;
    const TSampleRange r = SampleRange(frame.Data.data(), image.FrameBytes(1, 1), bytes, isSigned);
    lo = r.Lo;
    hi = r.Hi;
    return true;
}

} // namespace

// The range is that of the stored values, with no slope applied, unlike the unsigned scan.
// ClampToInt fits the 64-bit ends into the frame's fields.
void TDicomImage::ScanFrameRangeSigned(TDicomImageData& frame) {
    int64_t lo, hi;
    if (!ScanFrameRange(*this, frame, true, lo, hi)) return;
    frame.MinValue = ClampToInt(lo);
    frame.MaxValue = ClampToInt(hi);
}

void TDicomImage::ScanFrameRangeUnsigned(TDicomImageData& frame) {
    int64_t lo, hi;
    if (!ScanFrameRange(*this, frame, false, lo, hi)) return;
    // words times the slope, no intercept; bytes as they are
    const bool scaled = BitsAllocated > 8;
    // With a slope of 2, a highest stored word of 4095 gives a MaxValue of 8190.
    frame.MinValue = scaled ? TruncInt(double(lo) * RescaleSlope) : ClampToInt(lo);
    frame.MaxValue = scaled ? TruncInt(double(hi) * RescaleSlope) : ClampToInt(hi);
}

// Gets the range in one of two ways: from the two extreme stored words when the rescale is finite,
// which avoids building the float samples, or else by scanning the samples that FloatSamples
// supplies.
void TDicomImage::ScanFrameRangeFloat(TDicomImageData& frame) {
    frame.MinValue = frame.MaxValue = 0;
    if (!StartsWith(PhotometricInterpretation, "MONO")) {
        frame.MaxValue = 256;
        return;
    }
    const int64_t n = FrameBytes(1, 1);
    if (n > 0 && std::isfinite(RescaleSlope) && std::isfinite(RescaleIntercept) && FloatFrames() &&
        frame.Decoded && FrameUsable(&frame, 1, 2)) {
        // a finite rescale gives no NaN and keeps the order of the words (reversed by a
        // negative slope), so the ends of the values are the values of the ends
        const TSampleRange r = WordRange(frame.Data.data(), n, !IsUnsigned);
        // Words from 0 to 4095 with slope 1 and intercept -1024 give -1024 to 3071. A negative
        // slope makes a the larger end, so min and max below sort the two.
        auto value = [&](int64_t v) { return static_cast<float>(double(v) * RescaleSlope + RescaleIntercept); };
        const float a = value(r.Lo), b = value(r.Hi);
        frame.MinValue = TruncInt(std::min(a, b));
        frame.MaxValue = TruncInt(std::max(a, b));
        return;
    }
    const TFloatSamples samples = FloatSamples(&frame);
    // Without samples the range stays 0 to 0 as set at the top.
    if (!samples) return;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(samples->data());
    // a NaN sample is passed over: min/max keep the accumulator (second operand) then
    __m128 vlo = _mm_set1_ps(std::numeric_limits<float>::max());
    __m128 vhi = _mm_set1_ps(std::numeric_limits<float>::lowest());
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_loadu_ps(reinterpret_cast<const float*>(p + 4 * i));
        vlo = _mm_min_ps(v, vlo);
        vhi = _mm_max_ps(v, vhi);
    }
    alignas(16) float l[4], h[4];
    _mm_store_ps(l, vlo);
    _mm_store_ps(h, vhi);
    float lo = l[0], hi = h[0];
    for (int k = 1; k < 4; ++k) lo = std::min(lo, l[k]), hi = std::max(hi, h[k]);
    for (; i < n; ++i) {
        float v;
        std::memcpy(&v, p + 4 * i, 4);
        // The accumulator comes first on purpose: std::min and std::max return their first
        // argument when the comparison with a NaN is false, so the tail passes NaN over as the
        // blocks do.
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    frame.MinValue = TruncInt(lo);
    frame.MaxValue = TruncInt(hi);
}

} // namespace vistrel
