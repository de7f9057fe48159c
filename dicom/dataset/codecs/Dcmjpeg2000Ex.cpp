/*
 * Turns JPEG 2000 data into packed pixel bytes and back, with OpenJPEG reading and writing through
 * callbacks over memory. Decoding first parses the size segment itself and refuses a frame that
 * does not fit the geometry, then lets the library read the header and decode, checks the result
 * again and packs it. Encoding spreads the pixels into the library's 32-bit planes, compresses
 * into a private buffer and appends that to the caller's stream as the last step. Messages
 * gathered while decoding reach the caller's handler just before the function returns.
 */
#include "dicom/dataset/codecs/Dcmjpeg2000Ex.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

const char* const kComment = "Created by OpenJPEG version 0.9";
constexpr int kResolutions = 6;

// Messages collected inside the library's callbacks and handed on afterwards,
// so no C++ exception can reach OpenJPEG.
struct MessageLog {
    std::vector<std::string> lines;
};

void CollectMessage(const char* text, void* user) {
    try {
        // A null text is kept as an empty line; a message that cannot be stored is dropped.
        static_cast<MessageLog*>(user)->lines.emplace_back(text ? text : "");
    } catch (...) {
    }
}

void DropMessage(const char*, void*) {}

// Runs outside the library's calls, so the handler may throw: the codec, stream and image are held
// by smart pointers and are freed on the way out.
void Deliver(const MessageLog& log, const TCodecMessageEvent& onMessage) {
    if (!onMessage)
        return;
    for (const std::string& line : log.lines)
        onMessage(line);
}

struct CodecDeleter {
    void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
    void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

// ---- memory streams ----

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// OpenJPEG takes a count of -1 as the end of the data. A read that reaches past the end returns
// the smaller number of bytes left.
OPJ_SIZE_T ReadBytes(void* buffer, OPJ_SIZE_T count, void* user) {
    auto* r = static_cast<Reader*>(user);
    if (r->pos >= r->size)
        return OPJ_SIZE_T(-1);
    size_t n = std::min(size_t(count), r->size - r->pos);
    std::memcpy(buffer, r->data + r->pos, n);
    r->pos += n;
    return n;
}

// Returns the distance really moved. A step back beyond the start fails and leaves pos alone; a
// step forward stops at the end, so skipping 25 with 10 bytes left returns 10.
OPJ_OFF_T SkipRead(OPJ_OFF_T count, void* user) {
    auto* r = static_cast<Reader*>(user);
    if (count < 0) {
        if (uint64_t(-count) > r->pos)
            return -1;
        r->pos -= size_t(-count);
        return count;
    }
    size_t n = std::min(size_t(count), r->size - std::min(r->pos, r->size));
    r->pos += n;
    return OPJ_OFF_T(n);
}

// The position just past the last byte is accepted; the next read there reports the end.
OPJ_BOOL SeekRead(OPJ_OFF_T pos, void* user) {
    auto* r = static_cast<Reader*>(user);
    if (pos < 0 || uint64_t(pos) > r->size)
        return OPJ_FALSE;
    r->pos = size_t(pos);
    return OPJ_TRUE;
}

// The write callbacks enlarge bytes before pos moves forward, so pos never passes bytes.size().
// After a seek back pos is smaller, so the size of bytes, not pos, tells the length of the output.
struct Writer {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
};

// Only grows the buffer: going back to patch an earlier field must not cut off what was written
// after it. The bad_alloc is turned into false because the callers are entered from C code.
bool Reserve(Writer& w, size_t end) noexcept {
    try {
        if (w.bytes.size() < end)
            w.bytes.resize(end);
        return true;
    } catch (...) {
        return false;
    }
}

OPJ_SIZE_T WriteBytes(void* buffer, OPJ_SIZE_T count, void* user) {
    auto* w = static_cast<Writer*>(user);
    if (!Reserve(*w, w->pos + count))
        return OPJ_SIZE_T(-1);
    std::memcpy(w->bytes.data() + w->pos, buffer, count);
    w->pos += count;
    return count;
}

// A forward skip fills the gap with zero bytes, which a later seek and write can replace.
OPJ_OFF_T SkipWrite(OPJ_OFF_T count, void* user) {
    auto* w = static_cast<Writer*>(user);
    if (count < 0 && uint64_t(-count) > w->pos)
        return -1;
    if (count > 0 && !Reserve(*w, w->pos + size_t(count)))
        return -1;
    w->pos = size_t(OPJ_OFF_T(w->pos) + count);
    return count;
}

OPJ_BOOL SeekWrite(OPJ_OFF_T pos, void* user) {
    auto* w = static_cast<Writer*>(user);
    if (pos < 0 || !Reserve(*w, size_t(pos)))
        return OPJ_FALSE;
    w->pos = size_t(pos);
    return OPJ_TRUE;
}

// ---- geometry ----

// The image size and the first three components, as the codestream's SIZ segment
// or the decoded image gives them.
struct TComponentLayout {
    // Factor counts the resolution levels left out in decoding. Like HasData it is unknown to the
    // SIZ segment, so ReadSizLayout leaves both at their defaults.
    uint32_t Width = 0, Height = 0, Dx = 1, Dy = 1, Precision = 0, Factor = 0;
    bool HasData = false;
};
// Count is the full number of components and may exceed 3, while First holds no more than three of
// them; loops over First must be bounded separately.
struct TImageLayout {
    uint32_t Count = 0;
    TComponentLayout First[3];
};

TImageLayout LayoutOf(const opj_image_t& image) {
    TImageLayout layout;
    layout.Count = image.numcomps;
    for (uint32_t c = 0; c < std::min<uint32_t>(image.numcomps, 3); ++c) {
        const opj_image_comp_t& comp = image.comps[c];
        layout.First[c] = {comp.w, comp.h, comp.dx, comp.dy, comp.prec, comp.factor, comp.data != nullptr};
    }
    return layout;
}

uint32_t Big16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Big32(const uint8_t* p) { return Big16(p) << 16 | Big16(p + 2); }
// Added in 64 bits so that a near the 32-bit maximum does not wrap; b must not be zero.
uint32_t CeilDiv(uint32_t a, uint32_t b) { return uint32_t((uint64_t(a) + b - 1) / b); }

// The layout the SIZ segment declares: it follows the start of the codestream
// (inside the jp2c box of a JP2 file). False when there is none to read.
bool ReadSizLayout(std::span<const uint8_t> data, bool jp2, TImageLayout& layout) {
    size_t at = 0;
    const size_t size = data.size();
    const uint8_t* p = data.data();
    if (jp2) {
        for (;;) {
            // at never passes size, so this subtraction cannot wrap. Eight bytes are the smallest
            // box header, a 32-bit length and a four-letter type.
            if (size - at < 8)
                return false;
            uint64_t length = Big32(p + at);
            size_t header = 8;
            // A length of 1 means that the real length follows the type as 64 bits; 0 means that
            // the box runs to the end of the data.
            if (length == 1) {
                if (size - at < 16)
                    return false;
                length = uint64_t(Big32(p + at + 8)) << 32 | Big32(p + at + 12);
                header = 16;
            } else if (length == 0) {
                length = size - at;
            }
            // The lower bound also makes the loop end, as at then advances by at least 8 bytes a
            // turn.
            if (length < header || length > size - at)
                return false;
            if (std::memcmp(p + at + 4, "jp2c", 4) == 0) {
                at += header;
                break;
            }
            at += size_t(length);
        }
    }
    // 42 bytes cover the two markers and the segment up to its component count: 2 + 2 + 38.
    if (size - at < 42 || Big16(p + at) != 0xFF4F || Big16(p + at + 2) != 0xFF51)
        return false;
    const uint8_t* siz = p + at + 4;
    const uint32_t components = Big16(siz + 36);
    // The segment's length field counts itself but not its marker, so three components need
    // exactly 38 + 9 = 47.
    if (Big16(siz) != 38 + 3 * components || size - at - 4 < 38 + 3 * size_t(components))
        return false;
    const uint32_t x1 = Big32(siz + 4), y1 = Big32(siz + 8), x0 = Big32(siz + 12), y0 = Big32(siz + 16);
    layout.Count = components;
    for (uint32_t c = 0; c < std::min<uint32_t>(components, 3); ++c) {
        const uint8_t* comp = siz + 38 + 3 * c;
        TComponentLayout& l = layout.First[c];
        // The low seven bits hold the precision less one and the top bit the sign: 0x8B is signed
        // 12-bit.
        l.Precision = (comp[0] & 0x7F) + 1u;
        l.Dx = comp[1];
        l.Dy = comp[2];
        if (l.Dx == 0 || l.Dy == 0 || x1 < x0 || y1 < y0)
            return false;
        // Both edges are rounded up before subtracting, as the standard places samples on a grid.
        // From x0 = 1 to x1 = 6 with Dx = 2 this gives 3 - 1 = 2, not the 3 that rounding up the
        // difference would give.
        l.Width = CeilDiv(x1, l.Dx) - CeilDiv(x0, l.Dx);
        l.Height = CeilDiv(y1, l.Dy) - CeilDiv(y0, l.Dy);
    }
    return true;
}

// Why the image cannot fill the geometry's frame; empty when it can.
std::string CheckComponents(const TImageLayout& image, const TCodecGeometry& g, bool decoded) {
    const int spp = g.SamplesPerPixel;
    const uint32_t used = spp == 3 ? 3 : 1;
    // One sample takes exactly one component, but three samples accept extra components, such as
    // alpha, which CopyOut does not read.
    if (!(spp == 1 && image.Count == 1) && !(spp == 3 && image.Count >= 3))
        return "ERROR -> j2k_to_image: " + IntToStr(int64_t(image.Count)) +
               " components do not fit " + IntToStr(spp) + " samples per pixel\n";
    for (uint32_t c = 0; c < used; ++c) {
        const TComponentLayout& comp = image.First[c];
        if (comp.Dx != 1 || comp.Dy != 1 || comp.Factor != 0 || comp.Width != uint32_t(g.Columns) ||
            comp.Height != uint32_t(g.Rows))
            return "ERROR -> j2k_to_image: component " + IntToStr(int64_t(c)) + " of " +
                   IntToStr(int64_t(comp.Width)) + "x" + IntToStr(int64_t(comp.Height)) + " (subsampling " +
                   IntToStr(int64_t(comp.Dx)) + "x" + IntToStr(int64_t(comp.Dy)) +
                   ") does not fit the image of " + IntToStr(g.Columns) + "x" + IntToStr(g.Rows) + "\n";
        const bool wide = comp.Precision > 8;
        // For one component the precision and Bits Allocated must fall on the same side of 8.
        // CopyOut picks its output width from the precision, so an 8-bit component in a 16-bit
        // geometry would fill only half the frame.
        const bool fits = spp == 3 ? !wide && g.BitsAllocated == 8
                                   : comp.Precision <= 16 && wide == (g.BitsAllocated > 8) &&
                                         g.BitsAllocated <= 16;
        if (!fits)
            return "ERROR -> j2k_to_image: component " + IntToStr(int64_t(c)) + " of " +
                   IntToStr(int64_t(comp.Precision)) + " bits does not fit Bits Allocated " +
                   IntToStr(g.BitsAllocated) + "\n";
        // Sample planes are required only after opj_decode; the earlier checks pass decoded as
        // false.
        if (decoded && !comp.HasData)
            return "ERROR -> j2k_to_image: failed to decode image!\n";
    }
    return {};
}

// The low bytes (or words) of the components' samples, written once each through
// a small piece buffer: the frame is never filled twice.
void CopyOut(const opj_image_t& image, const TCodecGeometry& g, std::vector<uint8_t>& out) {
    const size_t n = size_t(g.Columns) * size_t(g.Rows);
    const bool colour = g.SamplesPerPixel == 3;
    const bool words = !colour && image.comps[0].prec > 8;
    const size_t bytes = colour ? 3 : words ? 2 : 1;
    const OPJ_INT32* c0 = image.comps[0].data;
    const OPJ_INT32* c1 = colour ? image.comps[1].data : nullptr;
    const OPJ_INT32* c2 = colour ? image.comps[2].data : nullptr;
    out.reserve(n * bytes);
    // A multiple of 1, 2 and 3, so a piece always ends on a whole pixel: 24576 bytes hold 8192
    // colour pixels or 12288 words.
    constexpr size_t kPiece = 6 * 4096;
    uint8_t piece[kPiece];
    const size_t step = kPiece / bytes;
    for (size_t first = 0; first < n; first += step) {
        const size_t count = std::min(step, n - first);
        for (size_t i = 0, k = first; i < count; ++i, ++k) {
            if (colour) {
                piece[3 * i] = uint8_t(c0[k]);
                piece[3 * i + 1] = uint8_t(c1[k]);
                piece[3 * i + 2] = uint8_t(c2[k]);
            } else if (words) {
                // Negative samples keep their two's complement form: -2 is written as FE FF.
                piece[2 * i] = uint8_t(c0[k]);
                piece[2 * i + 1] = uint8_t(uint32_t(c0[k]) >> 8);
            } else {
                piece[i] = uint8_t(c0[k]);
            }
        }
        out.insert(out.end(), piece, piece + count * bytes);
    }
}

int DecodeThreads() {
    const int asked = Jpeg2000DecodeThreads();
    if (asked > 0) return asked;
    // hardware_concurrency may return 0 when the number is unknown, which the clamp raises to 1. A
    // count asked for explicitly is not capped at 8.
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
}

} // namespace

int& Jpeg2000DecodeThreads() {
    // One value for the whole process, with no lock, so a change must not overlap a running
    // decode.
    static int threads = 0;
    return threads;
}

std::vector<uint8_t> Jpeg2000Decode(std::span<const uint8_t> data, int format,
                                    const TCodecGeometry& geometry,
                                    const TCodecMessageEvent& onMessage) {
    MessageLog log;
    // Adds the bridge's own text after the library's messages, so the handler hears the cause
    // first, and yields the empty buffer that callers take as failure.
    auto fail = [&](const char* text) {
        if (text)
            log.lines.emplace_back(text);
        Deliver(log, onMessage);
        return std::vector<uint8_t>();
    };
    OPJ_CODEC_FORMAT codecFormat;
    // Some writers wrap the codestream of a J2K frame in a JP2 file.
    static const uint8_t kJp2Signature[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    const bool jp2Inside = data.size() >= sizeof kJp2Signature &&
                           std::memcmp(data.data(), kJp2Signature, sizeof kJp2Signature) == 0;
    switch (format) {
    case 0: codecFormat = jp2Inside ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K; break;
    case 1: codecFormat = OPJ_CODEC_JP2; break;
    case 2: return fail("ERROR -> j2k_to_image : JPT streams are not supported\n");
    default: return fail("ERROR -> j2k_to_image : Unknown input image format\n");
    }
    if (geometry.FrameSize() == 0)
        return fail("ERROR -> j2k_to_image: the image has no pixels\n");
    // What cannot fill the frame is refused before the library reads or allocates anything;
    // a SIZ segment we cannot find is left to the library's reading of the header.
    TImageLayout declared;
    // Tests the chosen codec rather than format, so that a JP2 file passed as format 0 has its
    // boxes walked too.
    const bool sizRead = ReadSizLayout(data, codecFormat == OPJ_CODEC_JP2, declared);
    std::string why = sizRead ? CheckComponents(declared, geometry, false) : std::string();
    if (!why.empty())
        return fail(why.c_str());

    CodecPtr codec(opj_create_decompress(codecFormat));
    if (!codec)
        return fail("ERROR -> j2k_to_image: failed to decode image!\n");
    opj_set_error_handler(codec.get(), CollectMessage, &log);
    opj_set_warning_handler(codec.get(), CollectMessage, &log);
    opj_set_info_handler(codec.get(), DropMessage, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        return fail("ERROR -> j2k_to_image: failed to decode image!\n");
    // OpenJPEG wants the thread count after the decoder's setup and before the header is read.
    if (const int threads = DecodeThreads(); threads > 1 && opj_has_thread_support())
        opj_codec_set_threads(codec.get(), threads); // a failure leaves the one thread

    // Declared before the stream, which keeps a pointer to it, so that it is destroyed later.
    Reader reader{data.data(), data.size(), 0};
    StreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
    if (!stream)
        return fail("ERROR -> j2k_to_image: failed to decode image!\n");
    opj_stream_set_user_data(stream.get(), &reader, nullptr);
    // The callbacks cannot tell the total length, so the library gets it here to know how many
    // bytes remain.
    opj_stream_set_user_data_length(stream.get(), data.size());
    opj_stream_set_read_function(stream.get(), ReadBytes);
    opj_stream_set_skip_function(stream.get(), SkipRead);
    opj_stream_set_seek_function(stream.get(), SeekRead);

    opj_image_t* rawImage = nullptr;
    const bool headerRead = opj_read_header(stream.get(), codec.get(), &rawImage);
    // Takes ownership before the result is tested, so an image left by a failed header read is
    // freed too.
    ImagePtr image(rawImage);
    if (!headerRead || !image)
        return fail("ERROR -> j2k_to_image: failed to decode image!\n");
    // Needed only when no SIZ segment was found earlier; it still comes before the samples are
    // decoded.
    why = sizRead ? std::string() : CheckComponents(LayoutOf(*image), geometry, false);
    if (!why.empty())
        return fail(why.c_str());
    if (!opj_decode(codec.get(), stream.get(), image.get()) ||
        !opj_end_decompress(codec.get(), stream.get()))
        return fail("ERROR -> j2k_to_image: failed to decode image!\n");
    // CopyOut indexes Columns x Rows samples in each plane it uses without bounds checks, so the
    // decoded sizes and planes must be confirmed first.
    why = CheckComponents(LayoutOf(*image), geometry, true);
    if (!why.empty())
        return fail(why.c_str());
    std::vector<uint8_t> out;
    CopyOut(*image, geometry, out);
    // Warnings are delivered after a successful decode as well.
    Deliver(log, onMessage);
    return out;
}

int Jpeg2000Encode(TMemoryStream& stream, std::span<const uint8_t> pixels, int /*rate*/,
                   const TCodecGeometry& geometry) {
    const int columns = geometry.Columns;
    const int rows = geometry.Rows;
    const bool colour = geometry.SamplesPerPixel == 3;
    if (columns <= 0 || rows <= 0 || (geometry.SamplesPerPixel != 1 && !colour))
        return 1;
    const int precision = colour ? 8 : geometry.BitsStored;
    if (precision < 1 || precision > 16)
        return 1;
    // The width of the input samples follows Bits Stored, not Bits Allocated: up to 8 stored bits
    // are read as one byte each.
    const bool words = !colour && precision > 8;
    const bool isSigned = !colour && geometry.PixelRepresentation == 1;
    const size_t count = size_t(columns) * size_t(rows);
    const OPJ_UINT32 numComps = colour ? 3 : 1;
    // A 512 x 512 image with 12 stored bits needs 524288 bytes; longer input is accepted and its
    // tail ignored.
    if (pixels.size() < count * numComps * (words ? 2 : 1))
        return 1;

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    // Fewer resolutions for images too small for six.
    int resolutions = kResolutions;
    // Lowers the count until the shorter side, halved for each further level, is still at least
    // one pixel: a side of 20 gives 5, since 20 >> 5 is 0 and 20 >> 4 is 1.
    while (resolutions > 1 && (std::min(columns, rows) >> (resolutions - 1)) == 0)
        --resolutions;
    parameters.numresolution = resolutions;
    parameters.tcp_numlayers = 1;
    // A rate of 0 sets no size limit; together with the reversible transform chosen below it keeps
    // the coding lossless.
    parameters.tcp_rates[0] = 0;
    parameters.cp_disto_alloc = 1;
    parameters.irreversible = 0;
    parameters.image_offset_x0 = 0;
    parameters.image_offset_y0 = 0;
    parameters.subsampling_dx = 1;
    parameters.subsampling_dy = 1;
    // cp_comment is a pointer to non-const char, so it gets a local copy that must live until
    // opj_setup_encoder has run.
    std::string comment = kComment;
    parameters.cp_comment = comment.data();

    opj_image_cmptparm_t comps[3];
    std::memset(comps, 0, sizeof comps);
    for (OPJ_UINT32 c = 0; c < numComps; ++c) {
        comps[c].dx = 1;
        comps[c].dy = 1;
        comps[c].w = OPJ_UINT32(columns);
        comps[c].h = OPJ_UINT32(rows);
        comps[c].prec = OPJ_UINT32(precision);
        comps[c].sgnd = isSigned ? 1 : 0;
    }
    ImagePtr image(opj_image_create(numComps, comps, colour ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY));
    if (!image)
        return 1;
    // opj_image_create sizes the planes from comps but leaves the image area for the caller to
    // set.
    image->x0 = 0;
    image->y0 = 0;
    image->x1 = OPJ_UINT32(columns);
    image->y1 = OPJ_UINT32(rows);
    const uint8_t* p = pixels.data();
    if (colour) {
        // Splits interleaved R, G, B bytes into one plane per component.
        for (int c = 0; c < 3; ++c) {
            OPJ_INT32* dst = image->comps[c].data;
            for (size_t i = 0; i < count; ++i)
                dst[i] = p[3 * i + size_t(c)];
        }
    } else {
        // Bits above Bits Stored are not pixel data; signed values are
        // sign-extended from the top stored bit.
        const int shift = 32 - precision;
        const uint32_t mask = precision == 32 ? ~0u : (1u << precision) - 1;
        OPJ_INT32* dst = image->comps[0].data;
        for (size_t i = 0; i < count; ++i) {
            uint32_t v = words ? uint32_t(p[2 * i] | (p[2 * i + 1] << 8)) : p[i];
            v &= mask;
            // Moves the top stored bit to bit 31 and shifts back arithmetically. With 12 bits,
            // 0xF800 is masked to 0x800, and the shifts by 20 give -2048.
            dst[i] = isSigned ? OPJ_INT32(v << shift) >> shift : OPJ_INT32(v);
        }
    }

    CodecPtr codec(opj_create_compress(OPJ_CODEC_J2K));
    if (!codec)
        return 1;
    // The encoder has no message handler to report to, so failure shows only in the return value.
    opj_set_error_handler(codec.get(), DropMessage, nullptr);
    opj_set_warning_handler(codec.get(), DropMessage, nullptr);
    opj_set_info_handler(codec.get(), DropMessage, nullptr);
    if (!opj_setup_encoder(codec.get(), &parameters, image.get()))
        return 1;
    // Declared before output, whose callbacks write into it through a pointer.
    Writer writer;
    StreamPtr output(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
    if (!output)
        return 1;
    opj_stream_set_user_data(output.get(), &writer, nullptr);
    opj_stream_set_write_function(output.get(), WriteBytes);
    opj_stream_set_skip_function(output.get(), SkipWrite);
    opj_stream_set_seek_function(output.get(), SeekWrite);
    if (!opj_start_compress(codec.get(), image.get(), output.get()) ||
        !opj_encode(codec.get(), output.get()) || !opj_end_compress(codec.get(), output.get()))
        return 1;
    // Flushes the stream's own buffer into the writer.
    output.reset();
    // The first touch of the caller's stream, so the failures above leave it unchanged.
    stream.WriteBuffer(writer.bytes.data(), int64_t(writer.bytes.size()));
    return 0;
}

} // namespace vistrel
