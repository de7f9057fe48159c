#include "dicom/dataset/codecs/Dcmjpeg2000Ex.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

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
        static_cast<MessageLog*>(user)->lines.emplace_back(text ? text : "");
    } catch (...) {
    }
}

void DropMessage(const char*, void*) {}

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

OPJ_SIZE_T ReadBytes(void* buffer, OPJ_SIZE_T count, void* user) {
    auto* r = static_cast<Reader*>(user);
    if (r->pos >= r->size)
        return OPJ_SIZE_T(-1);
    size_t n = std::min(size_t(count), r->size - r->pos);
    std::memcpy(buffer, r->data + r->pos, n);
    r->pos += n;
    return n;
}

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

OPJ_BOOL SeekRead(OPJ_OFF_T pos, void* user) {
    auto* r = static_cast<Reader*>(user);
    if (pos < 0 || uint64_t(pos) > r->size)
        return OPJ_FALSE;
    r->pos = size_t(pos);
    return OPJ_TRUE;
}

struct Writer {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
};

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

// Why the image cannot fill the geometry's frame; empty when it can.
std::string CheckComponents(const opj_image_t& image, const TCodecGeometry& g, bool decoded) {
    const int spp = g.SamplesPerPixel;
    const OPJ_UINT32 used = spp == 3 ? 3 : 1;
    std::string why;
    if (!(spp == 1 && image.numcomps == 1) && !(spp == 3 && image.numcomps >= 3))
        return "ERROR -> j2k_to_image: " + IntToStr(int64_t(image.numcomps)) +
               " components do not fit " + IntToStr(spp) + " samples per pixel\n";
    for (OPJ_UINT32 c = 0; c < used; ++c) {
        const opj_image_comp_t& comp = image.comps[c];
        if (comp.dx != 1 || comp.dy != 1 || comp.factor != 0 || comp.w != OPJ_UINT32(g.Columns) ||
            comp.h != OPJ_UINT32(g.Rows))
            return "ERROR -> j2k_to_image: component " + IntToStr(int64_t(c)) + " of " +
                   IntToStr(int64_t(comp.w)) + "x" + IntToStr(int64_t(comp.h)) + " (subsampling " +
                   IntToStr(int64_t(comp.dx)) + "x" + IntToStr(int64_t(comp.dy)) +
                   ") does not fit the image of " + IntToStr(g.Columns) + "x" + IntToStr(g.Rows) + "\n";
        const bool wide = comp.prec > 8;
        const bool fits = spp == 3 ? !wide && g.BitsAllocated == 8
                                   : comp.prec <= 16 && wide == (g.BitsAllocated > 8) &&
                                         g.BitsAllocated <= 16;
        if (!fits)
            return "ERROR -> j2k_to_image: component " + IntToStr(int64_t(c)) + " of " +
                   IntToStr(int64_t(comp.prec)) + " bits does not fit Bits Allocated " +
                   IntToStr(g.BitsAllocated) + "\n";
        if (decoded && comp.data == nullptr)
            return "ERROR -> j2k_to_image: failed to decode image!\n";
    }
    return why;
}

void CopyOut(const opj_image_t& image, const TCodecGeometry& g, std::vector<uint8_t>& out) {
    const size_t n = size_t(g.Columns) * size_t(g.Rows);
    if (g.SamplesPerPixel == 3) {
        out.resize(n * 3);
        for (int c = 0; c < 3; ++c) {
            const OPJ_INT32* src = image.comps[c].data;
            uint8_t* dst = out.data() + c;
            for (size_t i = 0; i < n; ++i)
                dst[3 * i] = uint8_t(src[i]);
        }
    } else if (image.comps[0].prec <= 8) {
        out.resize(n);
        const OPJ_INT32* src = image.comps[0].data;
        for (size_t i = 0; i < n; ++i)
            out[i] = uint8_t(src[i]);
    } else {
        out.resize(n * 2);
        const OPJ_INT32* src = image.comps[0].data;
        for (size_t i = 0; i < n; ++i) {
            out[2 * i] = uint8_t(src[i]);
            out[2 * i + 1] = uint8_t(uint32_t(src[i]) >> 8);
        }
    }
}

} // namespace

std::vector<uint8_t> Jpeg2000Decode(std::span<const uint8_t> data, int format,
                                    const TCodecGeometry& geometry,
                                    const TCodecMessageEvent& onMessage) {
    MessageLog log;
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

    Reader reader{data.data(), data.size(), 0};
    StreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
    if (!stream)
        return fail("ERROR -> j2k_to_image: failed to decode image!\n");
    opj_stream_set_user_data(stream.get(), &reader, nullptr);
    opj_stream_set_user_data_length(stream.get(), data.size());
    opj_stream_set_read_function(stream.get(), ReadBytes);
    opj_stream_set_skip_function(stream.get(), SkipRead);
    opj_stream_set_seek_function(stream.get(), SeekRead);

    opj_image_t* rawImage = nullptr;
    const bool headerRead = opj_read_header(stream.get(), codec.get(), &rawImage);
    ImagePtr image(rawImage);
    if (!headerRead || !image)
        return fail("ERROR -> j2k_to_image: failed to decode image!\n");
    // Refuse before decoding what cannot fill the frame.
    std::string why = CheckComponents(*image, geometry, false);
    if (!why.empty())
        return fail(why.c_str());
    if (!opj_decode(codec.get(), stream.get(), image.get()) ||
        !opj_end_decompress(codec.get(), stream.get()))
        return fail("ERROR -> j2k_to_image: failed to decode image!\n");
    why = CheckComponents(*image, geometry, true);
    if (!why.empty())
        return fail(why.c_str());
    std::vector<uint8_t> out;
    CopyOut(*image, geometry, out);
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
    const bool words = !colour && precision > 8;
    const bool isSigned = !colour && geometry.PixelRepresentation == 1;
    const size_t count = size_t(columns) * size_t(rows);
    const OPJ_UINT32 numComps = colour ? 3 : 1;
    if (pixels.size() < count * numComps * (words ? 2 : 1))
        return 1;

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    // Fewer resolutions for images too small for six.
    int resolutions = kResolutions;
    while (resolutions > 1 && (std::min(columns, rows) >> (resolutions - 1)) == 0)
        --resolutions;
    parameters.numresolution = resolutions;
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = 0;
    parameters.cp_disto_alloc = 1;
    parameters.irreversible = 0;
    parameters.image_offset_x0 = 0;
    parameters.image_offset_y0 = 0;
    parameters.subsampling_dx = 1;
    parameters.subsampling_dy = 1;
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
    image->x0 = 0;
    image->y0 = 0;
    image->x1 = OPJ_UINT32(columns);
    image->y1 = OPJ_UINT32(rows);
    const uint8_t* p = pixels.data();
    if (colour) {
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
            dst[i] = isSigned ? OPJ_INT32(v << shift) >> shift : OPJ_INT32(v);
        }
    }

    CodecPtr codec(opj_create_compress(OPJ_CODEC_J2K));
    if (!codec)
        return 1;
    opj_set_error_handler(codec.get(), DropMessage, nullptr);
    opj_set_warning_handler(codec.get(), DropMessage, nullptr);
    opj_set_info_handler(codec.get(), DropMessage, nullptr);
    if (!opj_setup_encoder(codec.get(), &parameters, image.get()))
        return 1;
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
    stream.WriteBuffer(writer.bytes.data(), int64_t(writer.bytes.size()));
    return 0;
}

} // namespace vistrel
