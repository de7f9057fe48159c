#pragma once
// The AVI file service of the movie export, in the platform's own terms (AVIFileOpen,
// AVIFileCreateStream, AVIMakeCompressedStream, AVIStreamSetFormat, AVIStreamWrite, the
// releases), over libavformat's AVI muxer and libavcodec's encoders. Files are written
// only: a seekable regular file, continued as OpenDML (AVIX parts with their indexes)
// past the first gigabyte. Calls return the service's result codes; nothing raises.
//
// Differences from the platform's service: the stream header and format carry the
// encoder's tag as libavformat writes them ("MSVC", "DIVX"), not the handler of the
// stream-info record; the options' quality has no counterpart in the encoders, whose
// defaults apply; a sample flagged AVIIF_KEYFRAME is coded as a key frame.
#include <cstdint>
#include <memory>
#include <string>

namespace vistrel {

using HRESULT = int32_t;

constexpr HRESULT MakeAviError(int code) { return HRESULT(0x80044000u + uint32_t(code)); }

inline constexpr HRESULT AVIERR_OK = 0;
inline constexpr HRESULT AVIERR_UNSUPPORTED = MakeAviError(101);
inline constexpr HRESULT AVIERR_BADFORMAT = MakeAviError(102);
inline constexpr HRESULT AVIERR_MEMORY = MakeAviError(103);
inline constexpr HRESULT AVIERR_INTERNAL = MakeAviError(104);
inline constexpr HRESULT AVIERR_BADFLAGS = MakeAviError(105);
inline constexpr HRESULT AVIERR_BADPARAM = MakeAviError(106);
inline constexpr HRESULT AVIERR_BADSIZE = MakeAviError(107);
inline constexpr HRESULT AVIERR_FILEOPEN = MakeAviError(108);
inline constexpr HRESULT AVIERR_FILEWRITE = MakeAviError(109);
inline constexpr HRESULT AVIERR_NOCOMPRESSOR = MakeAviError(113);

constexpr uint32_t mmioFOURCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

inline constexpr uint32_t streamtypeVIDEO = mmioFOURCC('v', 'i', 'd', 's');

// AVIFileOpen modes.
inline constexpr uint32_t OF_WRITE = 0x0001;
inline constexpr uint32_t OF_CREATE = 0x1000;

// AVIStreamWrite flags.
inline constexpr uint32_t AVIIF_KEYFRAME = 0x0010;

inline constexpr uint32_t BI_RGB = 0;

struct TAVIRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// The stream-info record (the fields a video stream uses).
struct TAVIStreamInfo {
    uint32_t fccType = 0;
    uint32_t fccHandler = 0;
    uint32_t dwScale = 0;
    uint32_t dwRate = 0;  // samples per second = dwRate / dwScale
    uint32_t dwSuggestedBufferSize = 0;
    TAVIRect rcFrame;
};

// The compress-options record. fccHandler chooses the encoder: "MSVC" (or "msvc",
// "CRAM") libavcodec's msvideo1, "DIVX" (or "divx") its mpeg4 with the tag DIVX, "DIB "
// its rawvideo (24-bit, tag 0); any other gives AVIERR_NOCOMPRESSOR, as does a
// libavcodec built without that encoder. dwKeyFrameEvery is the key-frame interval
// (0: the encoder's default).
struct TAVICompressOptions {
    uint32_t fccType = 0;
    uint32_t fccHandler = 0;
    uint32_t dwKeyFrameEvery = 0;
    uint32_t dwQuality = 0;
    uint32_t dwBytesPerSecond = 0;
    uint32_t dwFlags = 0;
};

// The frame format: 24-bit uncompressed DIBs, rows bottom-up, each padded to 4 bytes.
struct TBitmapInfoHeader {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 24;
    uint32_t biCompression = BI_RGB;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

class TAviFile;
class TAviStream;

// Closes a file that was not released, writing what AVIFileRelease would; its result is
// lost (failure paths only).
struct TAviFileCloser {
    void operator()(TAviFile* file) const noexcept;
};
using TAviFilePtr = std::unique_ptr<TAviFile, TAviFileCloser>;

// The library's start and end: nothing to do.
void AVIFileInit();
void AVIFileExit();

// OF_WRITE | OF_CREATE: creates (or empties) fileName for writing. AVIERR_FILEOPEN when it
// cannot be made or is not a regular, seekable file (a FIFO, a device, a folder);
// AVIERR_UNSUPPORTED for other modes (reading is not offered).
HRESULT AVIFileOpen(TAviFilePtr& file, const std::string& fileName, uint32_t mode);
// A video stream ("vids", dwRate and dwScale above 0, a frame rectangle of 1..16384 on
// each side); the file owns it. One per file, before any format is set.
HRESULT AVIFileCreateStream(TAviFile& file, TAviStream*& stream, const TAVIStreamInfo& info);
// The stream that encodes what is written to it into source; owned by source's file.
HRESULT AVIMakeCompressedStream(TAviStream*& compressed, TAviStream& source, const TAVICompressOptions& options);
// The format of the compressed stream's samples: a 24-bit BI_RGB DIB of the stream's
// frame size. Opens the encoder and writes the file's headers (AVIERR_BADFORMAT when
// the encoder refuses the size or the writing fails).
HRESULT AVIStreamSetFormat(TAviStream& stream, int32_t position, const TBitmapInfoHeader& format);
// One sample (a DIB of biSizeImage bytes) at position start, the one after the last
// (AVIERR_BADPARAM otherwise). AVIERR_FILEWRITE when the encoder or the file fails.
HRESULT AVIStreamWrite(TAviStream& stream, int32_t start, int32_t samples, const void* buffer, int32_t bufferSize,
                       uint32_t flags, int32_t* samplesWritten = nullptr, int32_t* bytesWritten = nullptr);
// Drains a compressed stream's encoder into the file; the handle becomes nullptr. Release
// the streams before their file.
HRESULT AVIStreamRelease(TAviStream*& stream);
// Writes the trailer and the indexes and closes the file (AVIERR_FILEWRITE when any of it
// fails); the handle becomes empty. A file whose format was never set is left empty.
HRESULT AVIFileRelease(TAviFilePtr& file);

// Why the last call of this thread failed, in words (empty after a success).
const std::string& AVILastErrorText();

} // namespace vistrel
