/*
 * Writes AVI files through a handle interface in the style of Video for Windows, with FFmpeg's
 * libraries encoding and muxing. The order of calls is AVIFileOpen, AVIFileCreateStream,
 * AVIMakeCompressedStream, AVIStreamSetFormat, AVIStreamWrite for each frame, then the releases. A
 * frame goes from a bottom-up DIB into the encoder's picture, through the encoder to the muxer,
 * and from its buffer to the file descriptor. The file object owns its streams, and stream handles
 * are plain pointers into it. Failures return a code and leave their text in a per-thread string.
 */
#include "platform/media/AviFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "platform/media/LibAv.h"

namespace vistrel {

namespace {

thread_local std::string lastError;

// Takes the text by value, so a caller may build it from lastError itself.
HRESULT Fail(HRESULT code, std::string text) {
    lastError = std::move(text);
    return code;
}

HRESULT Succeed() {
    lastError.clear();
    return AVIERR_OK;
}

std::string AvError(int code) {
    // Zeroed first, so the text is terminated whatever av_strerror does.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    LibAv().av_strerror(code, text, sizeof text);
    return text;
}

std::string SystemError(int code) {
    const char* text = strerrordesc_np(code);
    return text ? text : "Unknown error";
}

// The encoders by handler; the pixel format is what the layer converts DIBs into.
struct TEncoderChoice {
    uint32_t Handler;
    const char* Encoder;
    uint32_t Tag;
    AVPixelFormat PixelFormat;
};

// Handlers are in lower case because the lookup lowers the requested code first. Each pixel format
// needs its converter in the switch of AVIStreamWrite.
const TEncoderChoice EncoderChoices[] = {
    {mmioFOURCC('m', 's', 'v', 'c'), "msvideo1", mmioFOURCC('M', 'S', 'V', 'C'), AV_PIX_FMT_RGB555},
    {mmioFOURCC('c', 'r', 'a', 'm'), "msvideo1", mmioFOURCC('M', 'S', 'V', 'C'), AV_PIX_FMT_RGB555},
    {mmioFOURCC('d', 'i', 'v', 'x'), "mpeg4", mmioFOURCC('D', 'I', 'V', 'X'), AV_PIX_FMT_YUV420P},
    {mmioFOURCC('d', 'i', 'b', ' '), "rawvideo", 0, AV_PIX_FMT_BGR24},
};

uint32_t LowerFourCC(uint32_t code) {
    uint32_t lower = 0;
    for (int i = 0; i < 4; ++i) {
        // The cast keeps just the lowest byte of the shifted code and gives tolower the unsigned
        // value it requires.
        const auto c = static_cast<unsigned char>(code >> (8 * i));
        lower |= uint32_t(std::tolower(c)) << (8 * i);
    }
    return lower;
}

// DIB rows are padded to 4 bytes: a width of 5 has 15 bytes of pixels and a stride of 16.
int DibStride(int width) { return ((width * 24 + 31) / 32) * 4; }

// ---- DIB rows (bottom-up B, G, R) into the encoder's picture (top-down)

void ToBgr24(const uint8_t* dib, int width, int height, AVFrame& frame) {
    // The two strides differ: the DIB's follows from the width, the picture's is whatever FFmpeg
    // allocated, so rows are copied one by one. Picture row 0 is the DIB's last row.
    const int stride = DibStride(width);
    for (int y = 0; y < height; ++y)
        std::memcpy(frame.data[0] + ptrdiff_t(y) * frame.linesize[0], dib + ptrdiff_t(height - 1 - y) * stride,
                    size_t(width) * 3);
}

// Each channel at the nearest of 32 levels (the decoder spreads them over 0..255), red
// highest.
void ToRgb555(const uint8_t* dib, int width, int height, AVFrame& frame) {
    const int stride = DibStride(width);
    // Adding 127 rounds to the nearest level: 4 gives 0, 5 gives 1, 128 gives 16 and 255 gives 31.
    auto level = [](int value) { return (value * 31 + 127) / 255; };
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = dib + ptrdiff_t(height - 1 - y) * stride;
        auto* out = reinterpret_cast<uint16_t*>(frame.data[0] + ptrdiff_t(y) * frame.linesize[0]);
        for (int x = 0; x < width; ++x, in += 3)
            out[x] = uint16_t(level(in[2]) << 10 | level(in[1]) << 5 | level(in[0]));
    }
}

// ITU-R BT.601 in the limited range, chroma the mean of each 2 x 2 block (of the pixels
// there are at an odd edge).
void ToYuv420(const uint8_t* dib, int width, int height, AVFrame& frame) {
    const int stride = DibStride(width);
    auto pixel = [&](int x, int y) { return dib + ptrdiff_t(height - 1 - y) * stride + ptrdiff_t(x) * 3; };
    for (int y = 0; y < height; ++y) {
        uint8_t* out = frame.data[0] + ptrdiff_t(y) * frame.linesize[0];
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = pixel(x, y);
            // The weights are in 256ths and add up to 220, so black becomes 16 and white (56100 +
            // 128) >> 8 = 219, plus 16 = 235.
            out[x] = uint8_t(((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) >> 8) + 16);
        }
    }
    for (int cy = 0; cy < (height + 1) / 2; ++cy) {
        uint8_t* u = frame.data[1] + ptrdiff_t(cy) * frame.linesize[1];
        uint8_t* v = frame.data[2] + ptrdiff_t(cy) * frame.linesize[2];
        for (int cx = 0; cx < (width + 1) / 2; ++cx) {
            // n counts the pixels really inside the picture. It is at least 1, because 2 * cx <
            // width and 2 * cy < height hold throughout; with a width of 5 the last block has only
            // column 4.
            int r = 0, g = 0, b = 0, n = 0;
            for (int y = 2 * cy; y < std::min(2 * cy + 2, height); ++y)
                for (int x = 2 * cx; x < std::min(2 * cx + 2, width); ++x, ++n) {
                    const uint8_t* p = pixel(x, y);
                    b += p[0];
                    g += p[1];
                    r += p[2];
                }
            // Adding half of n rounds to the nearest: a sum of 10 over 4 pixels gives 3.
            r = (r + n / 2) / n;
            g = (g + n / 2) / n;
            b = (b + n / 2) / n;
            // The weights of each chroma channel add up to 0, so greys land on 128. Pure blue
            // gives 112 + 128 = 240. The sum may be negative and relies on >> rounding it down.
            u[cx] = uint8_t(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
            v[cx] = uint8_t(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
        }
    }
}

} // namespace

// ---- the objects behind the handles

class TAviStream {
public:
    // Points back to the owner; the stream is destroyed with the file, so it never outlives it.
    TAviFile* File = nullptr;
    TAVIStreamInfo Info;
    // the compressed stream's parts
    TAviStream* Source = nullptr;
    // Null for the uncompressed stream, which is how AVIStreamSetFormat tells the two kinds apart.
    const TEncoderChoice* Choice = nullptr;
    TAVICompressOptions Options;
    AVCodecContext* Encoder = nullptr;
    // One picture reused for all frames of the stream.
    AVFrame* Picture = nullptr;
    AVStream* Stream = nullptr;  // of the muxer, owned by it
    // The only position AVIStreamWrite accepts next; it advances after a successful write.
    int32_t NextPosition = 0;
    bool Drained = false;

    ~TAviStream() {
        LibAv().av_frame_free(&Picture);
        LibAv().avcodec_free_context(&Encoder);
    }
};

// Owns the descriptor, the I/O context, the muxer and the streams. Finish completes the file on
// disk and reports failures; the destructor only frees, so it must come after Finish if the file
// is to be usable.
class TAviFile {
public:
    std::string FileName;
    int Fd = -1;
    // Kept because the muxer's output is buffered: a failed write may surface in a later call or
    // be hidden by a success code.
    int WriteError = 0;  // errno of the first failed write
    AVFormatContext* Muxer = nullptr;
    AVIOContext* Io = nullptr;
    // True between the header and the trailer; without it nothing is drained and no trailer is
    // written.
    bool HeaderWritten = false;
    std::vector<std::unique_ptr<TAviStream>> Streams;

    ~TAviFile() {
        Streams.clear();
        if (Muxer) LibAv().avformat_free_context(Muxer);
        if (Io) {
            // The buffer is freed through Io and not through the pointer first passed in, because
            // libavformat may have replaced it. avio_context_free does not free it.
            LibAv().av_freep(&Io->buffer);
            LibAv().avio_context_free(&Io);
        }
        // Finish sets Fd to -1, so the descriptor is closed here only if Finish has not done it.
        if (Fd >= 0) ::close(Fd);
    }

    static int WritePacket(void* opaque, uint8_t* buffer, int size) noexcept {
        auto* file = static_cast<TAviFile*>(opaque);
        int done = 0;
        // A write may take only part of the bytes, so the rest is sent again from where it
        // stopped; an interrupted call is repeated.
        while (done < size) {
            const ssize_t n = ::write(file->Fd, buffer + done, size_t(size - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // Only the first error is kept, as later ones tend to follow from it. A write that
                // takes nothing sets no errno and is reported as a full disk.
                if (!file->WriteError) file->WriteError = n < 0 ? errno : ENOSPC;
                return AVERROR(file->WriteError);
            }
            done += int(n);
        }
        return size;
    }

    static int64_t SeekTo(void* opaque, int64_t offset, int whence) noexcept {
        auto* file = static_cast<TAviFile*>(opaque);
        // AVSEEK_FORCE is a flag mixed into whence and has to go before the comparison and before
        // lseek, which does not know it.
        whence &= ~AVSEEK_FORCE;
        // Here libavformat asks for the file's size and the position must not move.
        if (whence == AVSEEK_SIZE) {
            struct stat st {};
            return fstat(file->Fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
        }
        const off_t at = ::lseek(file->Fd, off_t(offset), whence);
        return at < 0 ? AVERROR(errno) : int64_t(at);
    }

    // Drains the compressed streams and writes the trailer; the first failure's code.
    HRESULT Finish() {
        // The order matters: the encoders' last packets must precede the trailer, the trailer must
        // be in the buffer before the flush, and the flush needs an open descriptor. Each step
        // runs even after an earlier failure, so the descriptor is closed in any case, and result
        // keeps the first code.
        HRESULT result = AVIERR_OK;
        for (auto& stream : Streams)
            if (stream->Encoder && !stream->Drained) {
                const HRESULT drained = Drain(*stream);
                if (result == AVIERR_OK) result = drained;
            }
        if (HeaderWritten) {
            // Cleared before the attempt, so a second Finish writes no second trailer even if this
            // one fails.
            HeaderWritten = false;
            const int written = LibAv().av_write_trailer(Muxer);
            if (written < 0 && result == AVIERR_OK) result = Fail(AVIERR_FILEWRITE, "Trailer: " + AvError(written));
        }
        if (Io) {
            // Pushes the last buffered bytes through WritePacket, so WriteError is final only
            // after this line.
            LibAv().avio_flush(Io);
            if ((Io->error < 0 || WriteError) && result == AVIERR_OK)
                result = Fail(AVIERR_FILEWRITE, "Write: " + SystemError(WriteError ? WriteError : EIO));
        }
        if (Fd >= 0) {
            const int closed = ::close(Fd);
            // Read at once, before building the message can change errno.
            const int error = errno;
            // Given up even when close fails, since Linux has released the descriptor by then and
            // its number may be in use again.
            Fd = -1;
            if (closed != 0 && result == AVIERR_OK) result = Fail(AVIERR_FILEWRITE, "Close: " + SystemError(error));
        }
        return result;
    }

    // Sends what the encoder gives for picture (nullptr: the end) to the muxer.
    HRESULT Encode(TAviStream& stream, AVFrame* picture) {
        // One picture may yield no packet, one or several, hence the loop below. It ends with
        // EAGAIN when the encoder wants more input and with AVERROR_EOF once a nullptr picture has
        // drained it.
        int sent = LibAv().avcodec_send_frame(stream.Encoder, picture);
        if (sent < 0) return Fail(AVIERR_FILEWRITE, "Encoder: " + AvError(sent));
        AVPacket* packet = LibAv().av_packet_alloc();
        if (!packet) return Fail(AVIERR_MEMORY, "Out of memory");
        HRESULT result = AVIERR_OK;
        for (;;) {
            const int received = LibAv().avcodec_receive_packet(stream.Encoder, packet);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
            if (received < 0) {
                result = Fail(AVIERR_FILEWRITE, "Encoder: " + AvError(received));
                break;
            }
            packet->stream_index = stream.Stream->index;
            // The encoder counts in units of scale / rate, but the muxer may have chosen another
            // time base when it wrote the header.
            LibAv().av_packet_rescale_ts(packet, stream.Encoder->time_base, stream.Stream->time_base);
            const int written = LibAv().av_write_frame(Muxer, packet);
            // av_write_frame does not take the packet over. Releasing it before the check covers
            // the failure path too.
            LibAv().av_packet_unref(packet);
            // WriteError is tested as well, because the muxer can return success although
            // WritePacket failed.
            if (written < 0 || WriteError) {
                result = Fail(AVIERR_FILEWRITE, "Write: " + (WriteError ? SystemError(WriteError) : AvError(written)));
                break;
            }
        }
        LibAv().av_packet_free(&packet);
        return result;
    }

    HRESULT Drain(TAviStream& stream) {
        // Set before the attempt, so neither Finish nor AVIStreamRelease sends the end a second
        // time, which the encoder would refuse.
        stream.Drained = true;
        return HeaderWritten ? Encode(stream, nullptr) : AVIERR_OK;
    }
};

// Runs when a file handle is dropped or reset without AVIFileRelease. The file is still completed,
// but the code from Finish is lost, so callers who need to know of a failure must use
// AVIFileRelease.
void TAviFileCloser::operator()(TAviFile* file) const noexcept {
    if (!file) return;
    file->Finish();
    delete file;
}

// Nothing to set up here, as AVIFileOpen loads the libraries itself.
void AVIFileInit() {}
void AVIFileExit() {}

const std::string& AVILastErrorText() { return lastError; }

HRESULT AVIFileOpen(TAviFilePtr& result, const std::string& fileName, uint32_t mode) {
    // Finishes and closes any file the caller's handle still holds, even if this call then fails.
    result.reset();
    if (mode != (OF_WRITE | OF_CREATE)) return Fail(AVIERR_UNSUPPORTED, "Only OF_WRITE | OF_CREATE is offered");
    // FFmpeg's libraries are opened here, before any file is made
    std::string why;
    if (!OpenLibAv(&why)) return Fail(AVIERR_INTERNAL, why);
    // the muxer seeks back to write sizes and indexes: regular files only, opened
    // without waiting on a FIFO's reader
    struct stat st {};
    // Checked before opening, so that a device or FIFO is not touched. A missing path passes and
    // is created below.
    if (::stat(fileName.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return Fail(AVIERR_FILEOPEN, "\"" + fileName + "\" is not a regular, seekable file");
    auto file = TAviFilePtr(new TAviFile);
    file->FileName = fileName;
    file->Fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (file->Fd < 0) return Fail(AVIERR_FILEOPEN, "\"" + fileName + "\": " + SystemError(errno));
    // Checked again on the descriptor, because the path may have come to name something else since
    // the first check.
    if (fstat(file->Fd, &st) != 0 || !S_ISREG(st.st_mode))
        return Fail(AVIERR_FILEOPEN, "\"" + fileName + "\" is not a regular, seekable file");
    // O_NONBLOCK was needed only for the open; from here on writes should wait.
    fcntl(file->Fd, F_SETFL, fcntl(file->Fd, F_GETFL) & ~O_NONBLOCK);
    // from here a failure removes the file it made
    auto failMade = [&](HRESULT code, std::string text) {
        // Closes the descriptor before the file is removed. fileName is the caller's string, so it
        // outlives the object.
        file.reset();
        ::unlink(fileName.c_str());
        return Fail(code, std::move(text));
    };

    const AVOutputFormat* avi = LibAv().av_guess_format("avi", nullptr, nullptr);
    if (!avi || LibAv().avformat_alloc_output_context2(&file->Muxer, avi, nullptr, nullptr) < 0 || !file->Muxer)
        return failMade(AVIERR_INTERNAL, "libavformat has no AVI muxer");
    constexpr int BufferSize = 1 << 16;
    auto* buffer = static_cast<uint8_t*>(LibAv().av_malloc(BufferSize));
    if (!buffer) return failMade(AVIERR_MEMORY, "Out of memory");
    // The callbacks get the object's address. Moving the handle into result moves only the
    // pointer, so the address stays good.
    file->Io = LibAv().avio_alloc_context(buffer, BufferSize, 1, file.get(), nullptr, &TAviFile::WritePacket,
                                  &TAviFile::SeekTo);
    if (!file->Io) {
        // Without a context the buffer has no owner yet; once Io exists, the destructor frees it.
        LibAv().av_free(buffer);
        return failMade(AVIERR_MEMORY, "Out of memory");
    }
    file->Io->seekable = AVIO_SEEKABLE_NORMAL;
    file->Muxer->pb = file->Io;
    // Tells libavformat that pb belongs to the caller, so it does not close it.
    file->Muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
    result = std::move(file);
    return Succeed();
}

// The handle given back is not owned by the caller: it stays valid until the file is released.
HRESULT AVIFileCreateStream(TAviFile& file, TAviStream*& stream, const TAVIStreamInfo& info) {
    stream = nullptr;
    if (info.fccType != streamtypeVIDEO) return Fail(AVIERR_UNSUPPORTED, "Only video streams are offered");
    // Widened first, as right - left may overflow an int. The size check below is what lets
    // AVIStreamSetFormat subtract in plain int.
    const int64_t width = int64_t(info.rcFrame.right) - info.rcFrame.left;
    const int64_t height = int64_t(info.rcFrame.bottom) - info.rcFrame.top;
    // Bounded by INT32_MAX because both become int members of an AVRational. A rate of 25 with a
    // scale of 1 means 25 frames a second.
    if (info.dwRate == 0 || info.dwScale == 0 || info.dwRate > INT32_MAX || info.dwScale > INT32_MAX)
        return Fail(AVIERR_BADPARAM, "The stream's rate and scale must be above 0");
    if (width < 1 || height < 1 || width > 16384 || height > 16384)
        return Fail(AVIERR_BADSIZE, "The stream's frame must be 1 to 16384 pixels on each side");
    if (!file.Streams.empty()) return Fail(AVIERR_UNSUPPORTED, "One stream per file");
    auto made = std::make_unique<TAviStream>();
    made->File = &file;
    made->Info = info;
    stream = made.get();
    file.Streams.push_back(std::move(made));
    return Succeed();
}

HRESULT AVIMakeCompressedStream(TAviStream*& compressed, TAviStream& source, const TAVICompressOptions& options) {
    compressed = nullptr;
    // Source is set only on compressed streams, so one cannot be compressed again. After the
    // header the muxer takes no new stream.
    if (source.Source || source.File->HeaderWritten) return Fail(AVIERR_UNSUPPORTED, "Not a fresh uncompressed stream");
    if (options.fccType != streamtypeVIDEO) return Fail(AVIERR_NOCOMPRESSOR, "Not a video compressor");
    const uint32_t handler = LowerFourCC(options.fccHandler);
    const auto* choice = std::find_if(std::begin(EncoderChoices), std::end(EncoderChoices),
                                      [&](const TEncoderChoice& c) { return c.Handler == handler; });
    if (choice == std::end(EncoderChoices)) return Fail(AVIERR_NOCOMPRESSOR, "No encoder for that handler");
    // Asked here so that a library built without the encoder fails now rather than at the first
    // format.
    if (!LibAv().avcodec_find_encoder_by_name(choice->Encoder))
        return Fail(AVIERR_NOCOMPRESSOR, std::string("libavcodec has no ") + choice->Encoder + " encoder");
    auto made = std::make_unique<TAviStream>();
    made->File = source.File;
    made->Info = source.Info;
    made->Source = &source;
    made->Choice = choice;
    made->Options = options;
    compressed = made.get();
    // The list holds pointers, so source itself does not move when the list grows.
    source.File->Streams.push_back(std::move(made));
    return Succeed();
}

// Opens the encoder, allocates the picture and writes the file header. The encoder pointer marks
// the format as set, so a call that fails after allocating it cannot be repeated on the same
// stream.
HRESULT AVIStreamSetFormat(TAviStream& stream, int32_t, const TBitmapInfoHeader& format) {
    TAviFile& file = *stream.File;
    if (!stream.Choice) return Fail(AVIERR_UNSUPPORTED, "Samples are written through a compressed stream");
    if (stream.Encoder) return Fail(AVIERR_UNSUPPORTED, "The format is set once");
    const int width = stream.Info.rcFrame.right - stream.Info.rcFrame.left;
    const int height = stream.Info.rcFrame.bottom - stream.Info.rcFrame.top;
    if (format.biSize != 40 || format.biBitCount != 24 || format.biCompression != BI_RGB || format.biPlanes != 1)
        return Fail(AVIERR_BADFORMAT, "The format must be a 24-bit uncompressed DIB");
    // Comparing with the positive height also rejects top-down DIBs, whose biHeight is negative;
    // the converters count on bottom-up rows.
    if (format.biWidth != width || format.biHeight != height)
        return Fail(AVIERR_BADFORMAT, "The format's size is not the stream's frame");

    const AVCodec* codec = LibAv().avcodec_find_encoder_by_name(stream.Choice->Encoder);
    stream.Encoder = LibAv().avcodec_alloc_context3(codec);
    stream.Picture = LibAv().av_frame_alloc();
    if (!stream.Encoder || !stream.Picture) return Fail(AVIERR_MEMORY, "Out of memory");
    AVCodecContext& encoder = *stream.Encoder;
    encoder.width = width;
    encoder.height = height;
    encoder.pix_fmt = stream.Choice->PixelFormat;
    // The inverse of the frame rate, so a picture's pts is simply its frame number: at 25 / 1 one
    // unit is 1/25 second.
    encoder.time_base = AVRational{int(stream.Info.dwScale), int(stream.Info.dwRate)};
    encoder.framerate = AVRational{int(stream.Info.dwRate), int(stream.Info.dwScale)};
    // Without B-frames packets come out in the order of the pictures, as av_write_frame needs
    // them.
    encoder.max_b_frames = 0;
    // 0 leaves the encoder's own key frame spacing in place.
    if (stream.Options.dwKeyFrameEvery > 0) {
        encoder.gop_size = int(std::min<uint32_t>(stream.Options.dwKeyFrameEvery, INT32_MAX));
        // msvideo1 counts its key frames from keyint_min
        encoder.keyint_min = stream.Options.dwKeyFrameEvery == 1 ? 0 : encoder.gop_size;
    }
    encoder.codec_tag = stream.Choice->Tag;
    const int opened = LibAv().avcodec_open2(&encoder, codec, nullptr);
    if (opened < 0) return Fail(AVIERR_BADFORMAT, std::string(stream.Choice->Encoder) + ": " + AvError(opened));

    // av_frame_get_buffer sizes its planes from these three fields, so they come first.
    stream.Picture->format = encoder.pix_fmt;
    stream.Picture->width = width;
    stream.Picture->height = height;
    const int allocated = LibAv().av_frame_get_buffer(stream.Picture, 0);
    if (allocated < 0) return Fail(AVIERR_MEMORY, "Picture: " + AvError(allocated));

    stream.Stream = LibAv().avformat_new_stream(file.Muxer, nullptr);
    if (!stream.Stream) return Fail(AVIERR_MEMORY, "Out of memory");
    // Copied only after avcodec_open2, since opening may fill in fields that the header needs.
    const int copied = LibAv().avcodec_parameters_from_context(stream.Stream->codecpar, &encoder);
    if (copied < 0) return Fail(AVIERR_INTERNAL, "Parameters: " + AvError(copied));
    stream.Stream->codecpar->codec_tag = stream.Choice->Tag;
    // Only a request: avformat_write_header may replace it, which is why Encode rescales the
    // timestamps.
    stream.Stream->time_base = encoder.time_base;
    stream.Stream->avg_frame_rate = encoder.framerate;
    const int written = LibAv().avformat_write_header(file.Muxer, nullptr);
    if (written < 0 || file.WriteError)
        return Fail(AVIERR_BADFORMAT,
                    "Header: " + (file.WriteError ? SystemError(file.WriteError) : AvError(written)));
    file.HeaderWritten = true;
    return Succeed();
}

HRESULT AVIStreamWrite(TAviStream& stream, int32_t start, int32_t samples, const void* buffer, int32_t bufferSize,
                       uint32_t flags, int32_t* samplesWritten, int32_t* bytesWritten) {
    // Cleared first, so each failure below reports nothing written.
    if (samplesWritten) *samplesWritten = 0;
    if (bytesWritten) *bytesWritten = 0;
    TAviFile& file = *stream.File;
    if (!stream.Encoder || !file.HeaderWritten || stream.Drained)
        return Fail(AVIERR_UNSUPPORTED, "The stream has no format or is released");
    // The first sample goes to 0, the next to 1 and so on; gaps and repeats are refused.
    if (samples != 1 || start != stream.NextPosition)
        return Fail(AVIERR_BADPARAM, "One sample at a time, at the position after the last");
    AVFrame& picture = *stream.Picture;
    // Rows count with their padding: a 5 x 4 frame needs 16 * 4 = 64 bytes.
    if (!buffer || bufferSize < int64_t(DibStride(picture.width)) * picture.height)
        return Fail(AVIERR_BADSIZE, "The sample is smaller than a frame");
    // The encoder may still hold a reference to the last frame's buffer; this gives the picture a
    // buffer of its own before it is overwritten.
    const int writable = LibAv().av_frame_make_writable(&picture);
    if (writable < 0) return Fail(AVIERR_MEMORY, "Picture: " + AvError(writable));
    const auto* dib = static_cast<const uint8_t*>(buffer);
    switch (picture.format) {
    case AV_PIX_FMT_RGB555: ToRgb555(dib, picture.width, picture.height, picture); break;
    case AV_PIX_FMT_YUV420P: ToYuv420(dib, picture.width, picture.height, picture); break;
    default: ToBgr24(dib, picture.width, picture.height, picture); break;
    }
    picture.pts = start;
    // The flag forces a key frame; without it the encoder decides.
    picture.pict_type = flags & AVIIF_KEYFRAME ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    const HRESULT encoded = file.Encode(stream, &picture);
    // NextPosition stays put on failure, so the same position is expected again.
    if (encoded != AVIERR_OK) return encoded;
    ++stream.NextPosition;
    if (samplesWritten) *samplesWritten = 1;
    // Counts the caller's DIB bytes, not the compressed size.
    if (bytesWritten) *bytesWritten = bufferSize;
    return Succeed();
}

// Flushes the encoder but does not destroy the stream, which stays with the file until that is
// released. The handle is cleared even if draining fails, and later writes are refused because
// Drained is set.
HRESULT AVIStreamRelease(TAviStream*& stream) {
    TAviStream* released = stream;
    stream = nullptr;
    if (!released) return Succeed();
    if (released->Encoder && !released->Drained) {
        const HRESULT drained = released->File->Drain(*released);
        if (drained != AVIERR_OK) return drained;
    }
    return Succeed();
}

HRESULT AVIFileRelease(TAviFilePtr& file) {
    if (!file) return Succeed();
    const HRESULT finished = file->Finish();
    // Taking the pointer out bypasses TAviFileCloser, which would run Finish again.
    delete file.release();
    return finished == AVIERR_OK ? Succeed() : finished;
}

} // namespace vistrel
