#pragma once
// The AVI export: every frame of one image, rendered with its overlay texts, drawn at
// the top left of a frame of the chosen size and written as an AVI file through the AVI
// file service (platform/media). The "Status" window (dicom/view) holds one and runs
// Create; other callers use SaveImageAsAvi.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap24.h"
#include "platform/media/AviFile.h"

namespace vistrel {

class TDicomAttributes;

inline constexpr const char* AviOverwriteText = "Overwrite file %s?";
inline constexpr const char* AviCreateFileText = "Cannot create AVI file. Disk full or file in use?";
inline constexpr const char* AviCreateStreamText = "Cannot create AVI stream.";
inline constexpr const char* AviCompressedStreamText = "Cannot make compressed stream. ";
inline constexpr const char* AviNoCompressorText = "No such compressor found";
inline constexpr const char* AviSetFormatText = "AVIStreamSetFormat Error";
inline constexpr const char* AviAddFrameText = "Add Frame Error";
// Ours: the trailer or the index could not be written when the file was closed.
inline constexpr const char* AviCloseText = "Cannot finish AVI file. Disk full?";

// The compression choices (the window's "Compression" items).
enum TAviCompression : int { acMicrosoftVideo1 = 0, acShowDialog = 1, acDivX = 2 };

// The largest frame side the size edits take.
inline constexpr int MaxAviFrameSide = 8192;

// The 24-bit DIB header of a bitmap's size: 40 bytes, bottom-up, one plane, no
// compression, image size = height x the row size padded to 4 bytes.
void GetDib24Header(const TBitmap& bitmap, TBitmapInfoHeader& header);
// The header, and the bitmap's pixels as that DIB (rows bottom-up) in bits.
void GetDib24(const TBitmap& bitmap, TBitmapInfoHeader& header, std::vector<uint8_t>& bits);

// A size edit's text as a frame side: a whole number from 1 to MaxAviFrameSide, else
// EConvertError naming the edit by its label ("Image Width:").
int AviFrameSide(const std::string& text, const std::string& label);

// Frames written so far (Create's progress: i + 1 after frame i).
using TAviProgressEvent = std::function<void(int position)>;

class TDicom2AVI {
public:
    TDicom2AVI() = default;
    // An open file is closed as CloseAvi does.
    ~TDicom2AVI();
    TDicom2AVI(const TDicom2AVI&) = delete;
    TDicom2AVI& operator=(const TDicom2AVI&) = delete;

    int FrameWidth = 320;
    int FrameHeight = 200;
    int FramesPerSecond = 25;
    int Compression = acMicrosoftVideo1;
    std::string FileName;
    TDicomAttributes* Attributes = nullptr;  // not owned
    TAviProgressEvent OnProgress;

    // Asks Ui() "Overwrite file %s?" when the file exists (No, or no installed services:
    // false, nothing touched; Yes deletes it), then opens the file, its stream and the
    // compressed stream of the choice at FrameWidth x FrameHeight. A failure raises the
    // step's text after closing what was opened and removing the file it made.
    bool OpenAvi(uint32_t mode = OF_WRITE | OF_CREATE);
    // bitmap drawn at (0, 0) of the frame (cut at the right and bottom, the rest as it
    // was), then WriteFrame.
    void AddFrame(const TBitmap& bitmap);
    // The frame as a key-frame sample at the frame counter; "Add Frame Error".
    void WriteFrame();
    // Releases the streams and the file (trailer and indexes written) and the buffers;
    // nothing when no file is open. A file that could not be finished raises
    // AviCloseText once it is closed.
    void CloseAvi();

    // The "Create" procedure: the frame size is width x height rounded up to 16 (each
    // 1..MaxAviFrameSide, else EConvertError before a file is touched); OpenAvi; every
    // frame rendered with its overlay texts, AddFrame, progress i + 1; CloseAvi. A frame
    // that fails still closes the file, which keeps the frames written before it, and
    // the exception goes on. False when the overwrite question was answered No.
    bool Create(int width, int height);

    bool IsOpen() const { return bool(file_); }
    int FrameCounter() const { return frameCounter_; }
    const TBitmap& Frame() const { return frame_; }

private:
    void Release() noexcept;

    TBitmap frame_;
    TBitmapInfoHeader header_;
    std::vector<uint8_t> bits_;
    TAviFilePtr file_;
    TAviStream* stream_ = nullptr;
    TAviStream* compressed_ = nullptr;
    TAVIStreamInfo streamInfo_;
    int frameCounter_ = 0;
};

// Every frame of the data set's image as an AVI of width x height rounded up to 16
// (Microsoft Video 1, 25 frames per second unless the choice says otherwise). An
// existing file is replaced only when Ui() answers Yes to the question; false when it
// did not. "none pixel data" for a list without an image.
bool SaveImageAsAvi(TDicomAttributes& attributes, const std::string& fileName, int width, int height,
                    int compression = acMicrosoftVideo1, TAviProgressEvent onProgress = {});

} // namespace vistrel
