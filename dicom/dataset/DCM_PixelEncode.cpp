/*
 * Encodes frames for saving under a chosen transfer syntax and keeps the data set's attributes in
 * step with the written bytes while the save runs. Two hooks lead in: one encodes a single frame
 * through ReencodeFrame, which decodes it if needed, arranges its samples in EncodeFrameForWrite
 * and runs a codec; the other calls PreparePixelWrite, which checks the target, adjusts group 0028
 * and returns a TPixelWritePlan. The plan is found through the thread-local CurrentPlan, hands out
 * frames encoded in advance, and puts the changed attributes back when destroyed. It must
 * therefore live until the save is done. Plans nest through Previous and have to end in reverse
 * order, on the thread that made them.
 */
#include "dicom/dataset/DCM_PixelEncode.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_PixelDecode.h"
#include "dicom/dataset/DCM_Stream.h"
#include "dicom/dataset/DicomAttribute.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/dataset/DicomText.h"
#include "dicom/dataset/codecs/Dcmjpeg12.h"
#include "dicom/dataset/codecs/Dcmjpeg16.h"
#include "dicom/dataset/codecs/Dcmjpeg2000Ex.h"
#include "dicom/dataset/codecs/Dcmjpeg8.h"
#include "dicom/dataset/codecs/DicomRLE.h"
#include "dicom/dataset/compression/EasyCompression.h"
#include "dicom/dictionary/DCM_UID.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// Installs the hooks during static initialisation; the comma expression merely supplies a value
// for the constant.
const bool EncoderRegistered = (RegisterPixelEncoder(), true);

// The innermost plan alive on this thread, or null. The encoder hook has no parameter for a plan,
// so ReencodeFrame finds it here.
thread_local TPixelWritePlan* CurrentPlan = nullptr;

bool IsJpegTarget(int32_t ts) { return ts == 8196 || ts == 8197 || ts == 8199 || ts == 8205 || ts == 8206; }
// 0 is baseline, 1 extended and 2 lossless; PreparePixelWrite treats kinds below 2 as lossy. Other
// codes give 2 as well, so test IsJpegTarget first.
int JpegKind(int32_t ts) { return ts == 8196 ? 0 : ts == 8199 ? 1 : 2; }
bool IsJ2KSyntax(int32_t ts) { return ts == 8220 || ts == 8221; }

// Container mode of a private compressed syntax; -1 for other codes.
int ContainerMode(int32_t ts) {
    // The codes are those of IsContainerSyntax in the decoder. Callers test for a result of at
    // least 0, so -1 has to stay outside the modes.
    switch (ts) {
    case 8215: return ECLMode::ZLibFastest;
    case 8216: return ECLMode::PPMFastest;
    case 8217: return ECLMode::BZipFastest;
    case 8222: return ECLMode::ZLibMax;
    case 8223: return ECLMode::PPMMax;
    case 8224: return ECLMode::BZipMax;
    case 8225: return ECLMode::ZLibNormal;
    case 8226: return ECLMode::PPMNormal;
    case 8227: return ECLMode::BZipNormal;
    default: return -1;
    }
}

// The table throws for a code it does not know. Falling back to the number keeps the building of
// an error text from replacing the error itself.
std::string SyntaxName(int32_t ts) {
    try {
        return UIDTable().FindByID(ts).Name;
    } catch (const Exception&) {
        return IntToStr(int64_t(ts));
    }
}

// Returns quietly for a target that can be encoded and throws otherwise. 8218 and 8219 have a
// message of their own.
void RefuseTarget(int32_t ts) {
    if (ts == 8218 || ts == 8219) throw EPixelEncodeError("it Not Finish JPEGLossless80/81");
    if (!CanEncodeTransferSyntax(ts))
        throw EPixelEncodeError("Frames cannot be encoded for transfer syntax " + SyntaxName(ts));
}

// Read from the data set and not from the image, so a value that PreparePixelWrite has already
// rewritten is seen. Trimming and upper case make the exact comparisons elsewhere work; a missing
// attribute counts as MONOCHROME2.
std::string Photometric(TDicomAttributes& data) {
    if (!data.Find(0x0028, 0x0004)) return "MONOCHROME2";
    return UpperCase(Trim(data.GetString(0x0028, 0x0004)));
}

bool IsYbrFull(const std::string& p) { return p == "YBR_FULL" || p == "YBR_FULL_422"; }

// The decoded bytes are R, G, B pixels (B, G, R or planes by the planar
// configuration): a colour conversion ran, not a codec that keeps its
// stored components (the container, JPEG 2000).
bool HoldsRGB(const TDicomImage& image, const TDicomImageData& frame) {
    const int64_t pixels = int64_t(image.Columns) * image.Rows;
    // The size must be exactly three bytes a pixel: 30000 for 100 x 100. Colour of 16 bits, at six
    // bytes a pixel, fails here.
    if (!frame.Decoded || frame.Size != pixels * 3 || pixels <= 0) return false;
    if (image.SamplesPerPixel == 1) return true;  // palette colour expanded
    // The container and JPEG 2000 branches of the decoder set ColourConverted without converting
    // anything, so the flag alone does not prove RGB.
    return frame.ColourConverted && ContainerMode(frame.TransferSyntax) < 0 && !IsJ2KSyntax(frame.TransferSyntax);
}

uint8_t ClampByte(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Interleaved R, G, B from planes (planar configuration 1) or B, G, R (2).
std::vector<uint8_t> InterleaveRGB(const uint8_t* src, int64_t pixels, int planar) {
    // A planar value other than 1 is taken as B, G, R, so interleaved R, G, B must not be passed
    // in. The source has to hold three bytes for each pixel.
    std::vector<uint8_t> out(static_cast<size_t>(pixels * 3));
    for (int64_t i = 0; i < pixels; ++i) {
        uint8_t* o = out.data() + 3 * i;
        if (planar == 1) {
            o[0] = src[i];
            o[1] = src[pixels + i];
            o[2] = src[2 * pixels + i];
        } else {
            o[0] = src[3 * i + 2];
            o[1] = src[3 * i + 1];
            o[2] = src[3 * i];
        }
    }
    return out;
}

// Bits Allocated 1: eight pixels a byte, the first in bit 0.
std::vector<uint8_t> PackBits1(const uint8_t* src, int64_t pixels) {
    // Undoes UnpackBits of the decoder. The buffer starts as zeros, so just the set bits are
    // written, and any nonzero byte counts as 1. Ten pixels take 2 bytes; pixel 9 is bit 1 of byte
    // 1.
    std::vector<uint8_t> out(static_cast<size_t>((pixels + 7) / 8));
    for (int64_t i = 0; i < pixels; ++i)
        if (src[i]) out[size_t(i >> 3)] |= uint8_t(1u << (i & 7));
    return out;
}

uint16_t WordAt(const uint8_t* p, int64_t i) { return static_cast<uint16_t>(p[2 * i] | p[2 * i + 1] << 8); }

// The counterpart of WordAt, low byte first: 0x1234 is stored as 34 12.
void PutWord(uint8_t* p, int64_t i, uint16_t v) {
    p[2 * i] = static_cast<uint8_t>(v);
    p[2 * i + 1] = static_cast<uint8_t>(v >> 8);
}

// Reverses the rescale and limits the result to Lo..Hi: with slope 2 and intercept -1024, the
// value 1000 gives (1000 + 1024) / 2 = 1012.
template <int64_t Lo, int64_t Hi>
void FloatToStored(const uint8_t* source, int width, int height, double intercept, double slope, uint8_t* target) {
    const int64_t n = int64_t(width) * height;
    // A slope of 0 would divide by zero, so it counts as 1.
    if (slope == 0) slope = 1;
    for (int64_t i = 0; i < n; ++i) {
        float v;
        std::memcpy(&v, source + 4 * i, 4);
        // Limited while still 64 bits wide, since the cast to a word would wrap: 70000 becomes
        // 65535 for unsigned targets, not 4464.
        const int64_t s = std::clamp<int64_t>(Round((double(v) - intercept) / slope), Lo, Hi);
        // A negative value keeps its two's complement bits: -1 is stored as FF FF.
        PutWord(target, i, static_cast<uint16_t>(s));
    }
}

// Restores SelectedFramesOnly after a frame was looked up by its place.
struct TAllFramesView {
    // The flag is cleared for the lifetime of the object and put back by the destructor, also when
    // decoding throws. The image has to outlive the object, which holds a reference.
    explicit TAllFramesView(TDicomImage& image) : Image(image), Saved(image.SelectedFramesOnly) {
        image.SelectedFramesOnly = false;
    }
    ~TAllFramesView() { Image.SelectedFramesOnly = Saved; }
    TDicomImage& Image;
    bool Saved;
};

// Decodes one value of the pixel-data element through the image object.
void DecodeForWrite(TDicomImage& image, TDicomImageData& frame) {
    // DecodeFrame takes an index and not a frame, so the frame's place among the items is searched
    // first. Exceptions from decoding pass through to the caller.
    if (frame.Decoded) return;
    TAllFramesView all(image);
    for (int k = 0; k < image.FrameItemCount(); ++k) {
        if (image.FrameItem(k) != &frame) continue;
        // Items before the first frame are taken off: with a shift of 1, item 3 is frame 2.
        const int index = k - image.OffsetTableShift;
        // Confirms that the index leads back to this very frame; if not, the function throws
        // rather than decode another one.
        if (index < 0 || image.GetFrame(index) != &frame) break;
        image.DecodeFrame(index);
        return;
    }
    throw EPixelEncodeError("The frame cannot be decoded for writing");
}

// The image belongs to the data set that owns the attribute, so an attribute without an owner
// cannot be encoded.
TDicomImage& ImageOf(TDicomAttribute& pixelData) {
    TDicomImage* image = pixelData.Owner ? pixelData.Owner->ImageData<TDicomImage>() : nullptr;
    if (!image) throw EPixelEncodeError("Pixel data without an image cannot be encoded");
    return *image;
}

// Copies from the start of the memory whatever the stream's position, so the encoders need not
// rewind.
std::vector<uint8_t> StreamBytes(TMemoryStream& stream) {
    return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

// Chooses the 8, 12 or 16-bit encoder from the geometry and from the sample values themselves.
// Expects samples as EncodeFrameForWrite arranges them.
std::vector<uint8_t> EncodeJpeg(const TPreparedFrame& p, int32_t ts, int quality) {
    const int kind = JpegKind(ts);
    const TCodecGeometry& g = p.Geometry;
    std::span<const uint8_t> pixels(p.Data, static_cast<size_t>(p.Size));
    TMemoryStream out;
    if (g.BitsAllocated <= 8) {
        JpegEncode8(out, pixels, g, kind, quality);
        return StreamBytes(out);
    }
    if (g.BitsAllocated > 16) throw EPixelEncodeError("JPEG cannot hold samples of more than 16 bits");
    const int64_t samples = p.Size / 2;
    uint16_t highest = 0;
    // The highest word really present is needed because bits above Bits Stored may be set, and
    // those would not fit the 12-bit encoder.
    for (int64_t i = 0; i < samples; ++i) highest = std::max(highest, WordAt(p.Data, i));
    // Lossless output must keep each word as it is, so a single value above 4095 sends the frame
    // to the 16-bit encoder even when Bits Stored is 12. So do signed samples.
    if (kind == 2) {
        if (g.PixelRepresentation != 0 || g.BitsStored > 12 || highest > 4095)
            JpegEncode16(out, pixels, g);
        else
            JpegEncode12(out, pixels, g, kind, quality);
        return StreamBytes(out);
    }
    if (kind == 0 || g.BitsStored > 12 || g.PixelRepresentation != 0)
        throw EPixelEncodeError("Lossy JPEG needs unsigned samples of at most 8 (baseline) or 12 bits (extended)");
    if (highest <= 4095) {
        JpegEncode12(out, pixels, g, kind, quality);
    } else {
        // bits above Bits Stored are not pixel data: limited for the 12-bit build
        std::vector<uint8_t> limited(p.Data, p.Data + p.Size);
        // The limiting is done on a copy, so the frame in memory keeps its values: 0x1005 (4101)
        // is written as 4095.
        for (int64_t i = 0; i < samples; ++i) PutWord(limited.data(), i, std::min<uint16_t>(WordAt(p.Data, i), 4095));
        JpegEncode12(out, limited, g, kind, quality);
    }
    return StreamBytes(out);
}

// Packs the bytes as they stand, without regard to geometry. Runtime and memory errors both leave
// as EPixelEncodeError, so callers have one type to handle.
std::vector<uint8_t> EncodeContainer(const TPreparedFrame& p, int mode) {
    try {
        TECLMemoryStream container("", 0, static_cast<uint8_t>(mode));
        container.WriteBuffer(p.Data, p.Size);
        TMemoryStream raw;
        // The inner stream holds the packed bytes, the same form that DecodeContainer loads back.
        container.GetDataStream()->SaveToStream(raw, 0);
        return StreamBytes(raw);
    } catch (const Exception& e) {
        throw EPixelEncodeError("Save To ZIP Stream error:" + e.Message);
    } catch (const std::bad_alloc&) {
        throw EPixelEncodeError("Save To ZIP Stream error:out of memory");
    }
}

} // namespace

bool IsNativeTransferSyntax(int32_t ts) { return ts == 8193 || ts == 8194 || ts == 8195; }

// 8218 and 8219 are in none of these groups, so frames can be copied under them but not encoded.
bool CanEncodeTransferSyntax(int32_t ts) {
    return IsNativeTransferSyntax(ts) || IsJpegTarget(ts) || ts == 8198 || ContainerMode(ts) >= 0 || IsJ2KSyntax(ts);
}

bool IsLossyTransferSyntax(int32_t ts) {
    // The ranges rely on the numeric order of the ts constants; a constant inserted between two
    // ends would be counted as lossy.
    return ts == tsJB || (ts >= tsJP_2_4 && ts <= tsJP_11_13) || (ts >= tsJP_16_18 && ts <= tsJP_25_27) ||
           ts == tsJP_SN || ts == tsJP_KR;
}

// Tells whether the stored bytes can be copied as they are or have to pass through ReencodeFrame.
bool FrameNeedsEncoding(const TDicomImageData& frame, int32_t ts) {
    // Tested first: decoding replaced the stored bytes, so even a frame whose own syntax equals
    // the target has to be encoded again.
    if (frame.Decoded) return true;
    const int32_t stored = frame.TransferSyntax;
    if (stored == ts) return false;
    if (IsNativeTransferSyntax(stored) && IsNativeTransferSyntax(ts)) return false;
    // baseline data are valid extended-process data and the other way round
    return !((stored == 8196 && ts == 8199) || (stored == 8199 && ts == 8196));
}

// Separates real frames from other items of the pixel data, so that PreparePixelWrite does not try
// to decode an offset table.
bool IsPixelFrameValue(const TDicomAttribute& pixelData, int index) {
    const TDicomImageData* f = pixelData.GetFrame(index);
    if (!f) return false;
    if (f->Decoded) return true;
    // A deferred frame has not been read yet, so its length in the source counts. The table test
    // below allows four bytes per remaining item: with 10 items, a first item of up to 36 bytes is
    // taken for the table.
    const int64_t size = f->Deferred ? f->SourceLength : f->Size;
    if (size <= 0) return false;
    // a short item 0 of encapsulated data is a basic offset table
    return !(index == 0 && !IsNativeTransferSyntax(f->TransferSyntax) && pixelData.GetCount() > 1 &&
             size <= 4 * int64_t(pixelData.GetCount() - 1));
}

void FloatToWordPixels(const uint8_t* source, int width, int height, double intercept, double slope,
                       uint8_t* target) {
    // The bounds are those of an unsigned word; FloatToStored does the work.
    FloatToStored<0, 65535>(source, width, height, intercept, slope, target);
}

void FloatToSmallIntPixels(const uint8_t* source, int width, int height, double intercept, double slope,
                           uint8_t* target) {
    // The bounds are those of a signed word.
    FloatToStored<-32768, 32767>(source, width, height, intercept, slope, target);
}

// Reads RGB in whichever of the three layouts PlanarConfiguration names and returns new bytes,
// leaving the source alone. An unsuitable photometric text, a null source or too few bytes give an
// empty vector instead of an exception.
std::vector<uint8_t> ConvertFrameToYBR(const TDicomImage& image, const uint8_t* rgb, int64_t size,
                                       const std::string& photometric, bool packed) {
    const int64_t pixels = int64_t(image.Columns) * image.Rows;
    if (!IsYbrFull(photometric) || !rgb || pixels <= 0 || size < pixels * 3) return {};
    const int planar = image.PlanarConfiguration;
    auto ybr = [&](int64_t i, uint8_t& y, uint8_t& cb, uint8_t& cr) {
        int r, g, b;
        if (planar == 1) {
            r = rgb[i], g = rgb[pixels + i], b = rgb[2 * pixels + i];
        } else if (planar == 2) {
            b = rgb[3 * i], g = rgb[3 * i + 1], r = rgb[3 * i + 2];
        } else {
            r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
        }
        y = ClampByte(Trunc(0.299 * r + 0.587 * g + 0.114 * b));
        // The offset of 128 is added after truncation and before the clamp. Pure red (255, 0, 0)
        // gives a Y of 76 and a Cr of 127 + 128 = 255.
        cb = ClampByte(Trunc(-0.1687 * r - 0.3313 * g + 0.5 * b) + 128);
        cr = ClampByte(Trunc(0.5 * r - 0.4187 * g - 0.0813 * b) + 128);
    };
    std::vector<uint8_t> out;
    if (photometric == "YBR_FULL_422" && packed) {
        // Y1, Y2, then Cb and Cr of the second pixel; an odd last pixel pairs with itself
        const int64_t pairs = (pixels + 1) / 2;
        // Four bytes for two pixels, with an odd count rounded up: 5 pixels give 3 pairs and 12
        // bytes, the size the decoder asks for.
        out.resize(static_cast<size_t>(pairs * 4));
        for (int64_t k = 0; k < pairs; ++k) {
            uint8_t* o = out.data() + 4 * k;
            uint8_t cb, cr;
            // The first pixel's chroma goes into locals, because it is used just when there is no
            // second pixel to supply it.
            ybr(2 * k, o[0], cb, cr);
            if (2 * k + 1 < pixels)
                ybr(2 * k + 1, o[1], o[2], o[3]);
            else
                o[1] = o[0], o[2] = cb, o[3] = cr;
        }
        return out;
    }
    // Full resolution, three samples a pixel. This also serves YBR_FULL_422 when packed is false,
    // for an encoder that subsamples by itself.
    out.resize(static_cast<size_t>(pixels * 3));
    // Planes are kept just for YBR_FULL that came in planes; other cases come out interleaved.
    // EncodeFrameForWrite sets the planar configuration by the same rule, so change both together.
    const bool planes = photometric == "YBR_FULL" && planar == 1;
    for (int64_t i = 0; i < pixels; ++i) {
        uint8_t y, cb, cr;
        ybr(i, y, cb, cr);
        if (planes) {
            out[size_t(i)] = y, out[size_t(pixels + i)] = cb, out[size_t(2 * pixels + i)] = cr;
        } else {
            out[size_t(3 * i)] = y, out[size_t(3 * i + 1)] = cb, out[size_t(3 * i + 2)] = cr;
        }
    }
    return out;
}

namespace {

// "1.2.840.10008.1.2.4.80 (its name)", or the code when the table does not know it.
std::string SyntaxText(int32_t ts) {
    try {
        const TUIDEntry& entry = UIDTable().FindByID(ts);
        return entry.UID + " (" + entry.Name + ")";
    } catch (const Exception&) {
        return "transfer syntax " + IntToStr(ts);
    }
}

} // namespace

// Expects a decoded frame. The result either points into the frame's own bytes or into its Copy,
// so it must not be used after the frame's data change or go away. The image itself is not
// altered; differences go into the result's geometry.
TPreparedFrame EncodeFrameForWrite(TDicomImage& image, TDicomImageData& frame, int32_t ts) {
    TPreparedFrame p;
    const uint8_t* data = frame.GetData();
    if (!data || frame.Size <= 0) {
        std::string text = "The frame holds no pixels to write";
        // A compressed frame without pixels is one its decoder refused.
        if (!IsNativeTransferSyntax(frame.TransferSyntax))
            text += ": its " + SyntaxText(frame.TransferSyntax) + " data did not decode";
        throw EPixelEncodeError(text);
    }
    p.Data = data;
    p.Size = frame.Size;
    const std::string photometric = Photometric(*image.Attributes);
    const int64_t pixels = int64_t(image.Columns) * image.Rows;
    const bool native = IsNativeTransferSyntax(ts);
    const bool container = ContainerMode(ts) >= 0;

    TCodecGeometry& g = p.Geometry;
    g.Rows = image.Rows;
    g.Columns = image.Columns;
    g.SamplesPerPixel = image.SamplesPerPixel;
    g.BitsAllocated = image.BitsAllocated;
    // A Bits Stored of 0 means it is not known; the full allocated width is used then.
    g.BitsStored = image.BitsStored > 0 ? image.BitsStored : image.BitsAllocated;
    g.PixelRepresentation = image.IsUnsigned ? 0 : 1;
    g.PlanarConfiguration = image.PlanarConfiguration;
    // The text comes from the attributes, which PreparePixelWrite may already have set to the form
    // to be written. That decides below whether RGB is turned back into YBR.
    g.Photometric = PhotometricCode(photometric);

    // The new bytes are complete before Copy is replaced, so they may be made from p.Data even
    // when that already points into Copy. Data and Size have to follow the new buffer; moving a
    // vector keeps its buffer, so the pointer survives the move.
    auto useCopy = [&p](std::vector<uint8_t>&& bytes) {
        p.Copy = std::move(bytes);
        p.Data = p.Copy.data();
        p.Size = static_cast<int64_t>(p.Copy.size());
        p.Temporary = true;
    };

    const bool rgb = HoldsRGB(image, frame);
    if (rgb) {
        // palette colour expanded, or colour converted: 8-bit R, G, B
        g.SamplesPerPixel = 3;
        // The geometry now describes the decoded bytes, not the header: a 16-bit palette image was
        // expanded to three 8-bit samples.
        g.BitsAllocated = 8;
        g.BitsStored = 8;
        g.PixelRepresentation = 0;
    }
    if (rgb && IsYbrFull(photometric) && !container) {
        // packed 4:2:2 only natively; the JPEG encoder subsamples full-resolution samples itself
        useCopy(ConvertFrameToYBR(image, p.Data, p.Size, photometric, native));
        // Follows the layout that ConvertFrameToYBR returns: B, G, R input and YBR_FULL_422 come
        // out interleaved, while YBR_FULL planes stay planes.
        if (g.PlanarConfiguration == 2 || photometric == "YBR_FULL_422") g.PlanarConfiguration = 0;
    } else if (image.BitsAllocated == 1 && image.SamplesPerPixel == 1 && pixels > 0 && frame.Size == pixels) {
        // The decoder has unpacked such frames to one byte a pixel, which is why Size equals the
        // pixel count. They are packed to bits again for native targets, and no other target takes
        // them.
        if (!native) throw EPixelEncodeError("Frames of 1-bit samples are written natively only");
        useCopy(PackBits1(p.Data, pixels));
    }

    // the JPEG, RLE and JPEG 2000 encoders read interleaved R, G, B
    if (!native && !container && g.SamplesPerPixel == 3 && g.BitsAllocated == 8 && pixels > 0 &&
        p.Size >= pixels * 3 && (g.PlanarConfiguration == 1 || g.PlanarConfiguration == 2)) {
        // Also takes the YBR planes made above, since it moves bytes without regard to their
        // meaning.
        useCopy(InterleaveRGB(p.Data, pixels, g.PlanarConfiguration));
        g.PlanarConfiguration = 0;
    }
    return p;
}

// Returns the bytes to write for one frame. The frame is decoded in memory as a side effect and
// stays so; its samples are not changed by the encoding.
std::vector<uint8_t> ReencodeFrame(TDicomAttribute& pixelData, TDicomImageData& frame, int32_t ts, int quality) {
    std::vector<uint8_t> bytes;
    // Asked first: a lossy save has already encoded its frames to work out the ratio, and this
    // spares a second run.
    if (CurrentPlan && CurrentPlan->TakeEncoded(&frame, ts, bytes)) return bytes;
    RefuseTarget(ts);
    TDicomImage& image = ImageOf(pixelData);
    // Must come before EncodeFrameForWrite, which takes the frame's bytes as samples.
    DecodeForWrite(image, frame);
    const TPreparedFrame p = EncodeFrameForWrite(image, frame, ts);

    if (IsNativeTransferSyntax(ts)) {
        bytes.assign(p.Data, p.Data + p.Size);
        // the decoded frame in memory keeps its own byte order
        if (ts == 8195 && p.Geometry.BitsAllocated > 8) {
            const int bits = p.Geometry.BitsAllocated;
            const size_t width = bits > 32 ? 8 : bits > 16 ? 4 : 2;
            // Turns the samples round in the copy just made. The bound leaves an incomplete last
            // sample as it is.
            for (size_t i = 0; i + width <= bytes.size(); i += width)
                std::reverse(bytes.begin() + std::ptrdiff_t(i), bytes.begin() + std::ptrdiff_t(i + width));
        }
        return bytes;
    }
    if (IsJpegTarget(ts)) return EncodeJpeg(p, ts, quality);
    if (ts == 8198) {
        TMemoryStream out;
        EncodeRLEFrame(std::span<const uint8_t>(p.Data, static_cast<size_t>(p.Size)), out, p.Geometry);
        return StreamBytes(out);
    }
    // A mode of 0 or more marks a container syntax; what remains after this line is JPEG 2000,
    // because RefuseTarget has let nothing else through.
    if (const int mode = ContainerMode(ts); mode >= 0) return EncodeContainer(p, mode);
    TMemoryStream out;
    // The quality argument plays no part here: the value passed depends on the syntax alone. A
    // result other than 0 counts as failure.
    if (Jpeg2000Encode(out, std::span<const uint8_t>(p.Data, static_cast<size_t>(p.Size)), ts == 8220 ? 100 : 90,
                       p.Geometry) != 0)
        throw EPixelEncodeError("The frame could not be encoded as JPEG 2000");
    return StreamBytes(out);
}

// May be called repeatedly: the encoder hook is set to the same function again, and the preparer
// is set just when it is empty.
void RegisterPixelEncoder() {
    (void)EncoderRegistered;
    DicomFrameEncoder() = [](TDicomAttribute& pixelData, TDicomImageData& frame, std::int32_t ts, int quality) {
        return ReencodeFrame(pixelData, frame, ts, quality);
    };
    // set once: PreparePixelWrite registers again from within the save that called it
    if (!PixelWritePreparer())
        PixelWritePreparer() = [](TDicomAttributes& data, std::int32_t ts, int quality,
                                  int frameIndex) -> std::unique_ptr<TPixelWriteScope> {
            return PreparePixelWrite(data, ts, quality, frameIndex);
        };
}

// ------------------------------------------------------------ TPixelWritePlan

TPixelWritePlan::TPixelWritePlan(TDicomAttributes& data) : Data(data) {}

TPixelWritePlan::~TPixelWritePlan() {
    // Unlinks the plan just when it is the current one. If encoding threw inside
    // PreparePixelWrite, CurrentPlan is already Previous and must stay so.
    if (CurrentPlan == this) CurrentPlan = Previous;
    // frames encoded in another colour form than the data set's stay in memory, not
    // bound to the written copy
    if (TDicomAttribute* pixels = ColourChanged ? Data.Find(0x7FE0, 0x0010) : nullptr) {
        for (int i = 0; i < pixels->GetCount(); ++i) {
            TDicomImageData* f = pixels->GetFrame(i);
            // Limited to decoded frames that carry the written syntax; others keep their source.
            if (f && f->Decoded && f->TransferSyntax == TransferSyntax) f->SourceStream = nullptr;
        }
    }
    for (auto it = Saved.rbegin(); it != Saved.rend(); ++it) {
        // The tag is split again: 0x00280004 gives group 0x0028 and element 0x0004. The written
        // value is deleted first; a null entry means the attribute did not exist before, so
        // nothing is added back.
        Data.Delete(static_cast<uint16_t>(it->first >> 16), static_cast<uint16_t>(it->first));
        if (it->second) Data.Add(std::move(it->second));
    }
    // Brings the attributes added back into order again.
    Data.Sort();
}

// Hands an encoded frame out once: the bytes are moved and the entry erased, so a second request
// gets false and ReencodeFrame encodes the frame anew. Bytes made for another syntax are not
// given.
bool TPixelWritePlan::TakeEncoded(const TDicomImageData* frame, int32_t ts, std::vector<uint8_t>& bytes) {
    if (ts != TransferSyntax) return false;
    auto it = Encoded.find(frame);
    if (it == Encoded.end()) return false;
    bytes = std::move(it->second);
    Encoded.erase(it);
    return true;
}

// Must run before an attribute is changed. The first call for a tag counts; later ones return at
// once, so the saved value is the one from before the plan and not an intermediate one.
void TPixelWritePlan::Remember(uint16_t group, uint16_t element) {
    const uint32_t tag = uint32_t(group) << 16 | element;
    for (const auto& s : Saved)
        if (s.first == tag) return;
    std::unique_ptr<TDicomAttribute> copy;
    if (TDicomAttribute* a = Data.Find(group, element)) {
        copy = std::make_unique<TDicomAttribute>(&Data, group, element);
        copy->Assign(*a);
    }
    // A null copy is stored on purpose: it records that the attribute was absent.
    Saved.emplace_back(tag, std::move(copy));
}

void TPixelWritePlan::SetString(uint16_t group, uint16_t element, const std::string& text) {
    Remember(group, element);
    TDicomAttribute* a = Data.FindOrAdd(group, element);
    // Clears the old values first, so that the text replaces them instead of being added to them.
    a->ClearValues();
    a->AddTextValues(text);
}

void TPixelWritePlan::SetInteger(uint16_t group, uint16_t element, int value) {
    Remember(group, element);
    Data.SetInteger(group, element, value);
}

void TPixelWritePlan::Remove(uint16_t group, uint16_t element) {
    // An absent attribute needs no entry, since there is nothing to remove or to restore.
    if (!Data.Find(group, element)) return;
    Remember(group, element);
    Data.Delete(group, element);
}

// Brings the data set's attributes into the form in which the frames will be written and returns
// the plan that undoes it. A negative frameIndex means all frames. Refusals are thrown.
std::unique_ptr<TPixelWritePlan> PreparePixelWrite(TDicomAttributes& data, int32_t ts, int quality,
                                                   int frameIndex) {
    RegisterPixelEncoder();
    std::unique_ptr<TPixelWritePlan> plan(new TPixelWritePlan(data));
    plan->TransferSyntax = ts;
    plan->Previous = CurrentPlan;
    // Linked in before any change is made: if a later step throws, the plan's destructor unlinks
    // it and restores what was changed so far.
    CurrentPlan = plan.get();

    TDicomAttribute* pixels = data.Find(0x7FE0, 0x0010);
    // Without pixel data the plan has nothing to undo, but is still returned for the save to hold.
    if (!pixels || pixels->ValueKind != vkPixelData) return plan;
    std::vector<TDicomImageData*> frames;
    // A frame asked for by index is taken as given; the test for an offset table applies when
    // going through all items.
    if (frameIndex >= 0) {
        if (TDicomImageData* f = pixels->GetFrame(frameIndex)) frames.push_back(f);
    } else {
        for (int i = 0; i < pixels->GetCount(); ++i)
            if (IsPixelFrameValue(*pixels, i)) frames.push_back(pixels->GetFrame(i));
    }
    bool encoding = false;
    for (TDicomImageData* f : frames) encoding = encoding || FrameNeedsEncoding(*f, ts);
    // When each frame can be copied as stored, the attributes already fit. Because this comes
    // before RefuseTarget, frames can be copied even under a syntax that has no encoder here.
    if (!encoding) return plan;

    RefuseTarget(ts);
    TDicomImage& image = ImageOf(*pixels);
    const std::string photometric = Photometric(data);
    const bool native = IsNativeTransferSyntax(ts);
    const bool jpeg = IsJpegTarget(ts);
    const bool lossy = jpeg && JpegKind(ts) < 2;
    const bool palette = photometric == "PALETTE COLOR";
    const int bitsStored = image.BitsStored > 0 ? image.BitsStored : image.BitsAllocated;

    // The checks from here to the decoding helpers come before decoding and attribute changes, so
    // an impossible save fails early.
    if (image.BitsAllocated == 1 && !native)
        throw EPixelEncodeError("Frames of 1-bit samples are written natively only");
    // Palette images are left out because they are expanded to 8-bit colour first, so their stored
    // width does not matter.
    if (!palette && jpeg && image.SamplesPerPixel == 1) {
        if (image.BitsAllocated > 16) throw EPixelEncodeError("JPEG cannot hold samples of more than 16 bits");
        if (ts == 8196 && (image.BitsAllocated > 8 || bitsStored > 8))
            throw EPixelEncodeError("JPEG baseline needs samples of at most 8 bits; this image has " +
                                    IntToStr(int64_t(bitsStored)));
        if (ts == 8199 && bitsStored > 12)
            throw EPixelEncodeError("JPEG extended needs samples of at most 12 bits; this image has " +
                                    IntToStr(int64_t(bitsStored)));
        if (lossy && !image.IsUnsigned) throw EPixelEncodeError("Signed samples are not written as lossy JPEG");
    }

    // A change of the written colour form needs every written frame decoded,
    // so that frames copied as stored and frames encoded agree.
    auto decodeAll = [&]() {
        for (TDicomImageData* f : frames) DecodeForWrite(image, *f);
    };
    // Returns whether some and whether all frames hold RGB. The list is not empty at this point,
    // since at least one frame needs encoding.
    auto allRGB = [&]() {
        bool any = false, all = true;
        for (TDicomImageData* f : frames) {
            const bool rgb = HoldsRGB(image, *f);
            any = any || rgb;
            all = all && rgb;
        }
        return std::make_pair(any, all);
    };
    std::string written = photometric;
    if (palette) {
        // Whether the frames expand to RGB is known just after decoding, so they are decoded
        // before the attributes are decided.
        decodeAll();
        const auto [any, all] = allRGB();
        // One set of attributes describes all frames, so expanded and unexpanded ones cannot be
        // written together.
        if (any && !all) throw EPixelEncodeError("Palette colour frames decoded in two forms cannot be written");
        if (any) {
            written = "RGB";
            // Describes the expanded pixels: three interleaved samples, 8 bits allocated and
            // stored, high bit 7, unsigned. The palette tables are then removed, as they no longer
            // apply to RGB.
            plan->SetInteger(0x0028, 0x0002, 3);
            plan->SetInteger(0x0028, 0x0006, 0);
            plan->SetInteger(0x0028, 0x0100, 8);
            plan->SetInteger(0x0028, 0x0101, 8);
            plan->SetInteger(0x0028, 0x0102, 7);
            plan->SetInteger(0x0028, 0x0103, 0);
            for (uint16_t e : {0x1101, 0x1102, 0x1103, 0x1199, 0x1201, 0x1202, 0x1203, 0x1221, 0x1222, 0x1223})
                plan->Remove(0x0028, e);
        }
    } else if (photometric.rfind("YBR", 0) == 0) {
        // what the decoded frames can be written as under the target
        std::string target = photometric;
        // Decides whether the YBR form can stay. YBR_FULL_422 stays under lossy JPEG, while
        // lossless JPEG, JPEG 2000 and the container go to RGB. A native target does so when some
        // frame was stored under a different syntax.
        if (IsYbrFull(photometric)) {
            if (jpeg && !(photometric == "YBR_FULL_422" && lossy)) target = "RGB";
            else if (IsJ2KSyntax(ts)) target = "RGB";
            else if (ts == 8198 && photometric == "YBR_FULL_422") target = "RGB";
            else if (ContainerMode(ts) >= 0) target = "RGB";
            else if (native && std::any_of(frames.begin(), frames.end(),
                                           [&](const TDicomImageData* f) { return f->TransferSyntax != ts; }))
                target = "RGB";
        } else if (!(IsJ2KSyntax(ts) && (photometric == "YBR_ICT" || photometric == "YBR_RCT"))) {
            // Other YBR forms are written as RGB, except YBR_ICT and YBR_RCT under JPEG 2000.
            target = "RGB";
        }
        if (target != photometric) {
            decodeAll();
            const auto [any, all] = allRGB();
            // The label changes just when all frames really hold RGB; otherwise the stored text
            // stays, since it still describes the bytes.
            if (any && all) written = target;
        }
        // Has to happen before the encoding below: EncodeFrameForWrite reads this attribute and
        // would otherwise turn the RGB back into YBR.
        if (written != photometric) plan->SetString(0x0028, 0x0004, written);
    }
    if (palette && written == "RGB") plan->SetString(0x0028, 0x0004, written);
    // Read by the destructor, which then detaches the decoded frames from the written copy.
    plan->ColourChanged = written != photometric;
    const bool paletteRGB = palette && written == "RGB";
    // the JPEG and JPEG 2000 encoders are given interleaved colour
    if ((jpeg || IsJ2KSyntax(ts)) && (image.SamplesPerPixel == 3 || paletteRGB)) plan->SetInteger(0x0028, 0x0006, 0);

    if (lossy) {
        // the ratio needs the encoded sizes before group 0028 is written
        int64_t plain = 0, packed = 0;
        // The plan is taken out of the way while it is being filled, so ReencodeFrame does not
        // look for frames in it.
        CurrentPlan = plan->Previous;
        for (TDicomImageData* f : frames) {
            if (!FrameNeedsEncoding(*f, ts)) continue;
            std::vector<uint8_t> bytes = ReencodeFrame(*pixels, *f, ts, quality);
            // The plain size is that of the form being written: an expanded palette image counts
            // three bytes a pixel whatever its stored width.
            plain += paletteRGB ? image.FrameBytes(3, 1)
                                : image.FrameBytes(image.SamplesPerPixel, (image.BitsAllocated + 7) / 8);
            packed += static_cast<int64_t>(bytes.size());
            // Moved in after its size was taken; TakeEncoded gives it out when the save reaches
            // this frame.
            plan->Encoded[f] = std::move(bytes);
        }
        CurrentPlan = plan.get();
        // Appends to earlier values just when the image is already marked as lossy: "10" followed
        // by a new 8 gives "10\8". It reads (0028,2110), so both calls must come before that
        // attribute is set to "01" below.
        auto joined = [&](uint16_t element, const std::string& value) {
            std::string before = data.Find(0x0028, 0x2110) && Trim(data.GetString(0x0028, 0x2110)) == "01"
                                     ? data.GetString(0x0028, element)
                                     : "";
            return before.empty() ? value : before + "\\" + value;
        };
        // 786432 plain bytes in 98304 encoded ones give 8. With nothing encoded the ratio is 1,
        // which avoids a division by zero.
        const double ratio = packed > 0 ? double(plain) / double(packed) : 1.0;
        // "ISO_10918_1" alone has 11 characters, so it receives one blank to reach an even length.
        std::string method = joined(0x2114, "ISO_10918_1");
        // the dictionary lacks (0028,2114): its text is padded here with the CS blank
        if (method.size() % 2 != 0) method += ' ';
        const std::string ratios = joined(0x2112, DicomFloatToStr(ratio));
        plan->SetString(0x0028, 0x2110, "01");
        plan->SetString(0x0028, 0x2112, ratios);
        plan->SetString(0x0028, 0x2114, method);
    }
    // Attributes may have been added or removed above, so the order is restored before the data
    // set is written.
    data.Sort();
    return plan;
}

} // namespace vistrel
