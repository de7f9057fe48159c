/*
 * Renders each frame of one image into a fixed-size picture and stores it as a sample of an AVI
 * file. Create is the whole run: it checks its input, calls OpenAvi, then draws, writes and
 * reports frame by frame, and ends with CloseAvi. OpenAvi sets up the shared state, one reused
 * frame bitmap, its DIB header and bytes, and the sample counter, so frames can be written only
 * between opening and closing. A failure while opening removes the new file, whereas one during
 * the frames closes it and keeps what was written.
 */
#include "dicom/pictures/Dicom2AVIStatus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "dicom/dataset/DCM_FrameRender.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_ViewState.h"
#include "dicom/dataset/DicomAttributes.h"
#include "platform/graphics/UiServices.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// Adding 15 before the integer division lifts a partial block to the next multiple: 321 gives 336
// / 16 * 16 = 336, while 320 stays 320. The limit 8192 is itself a multiple, so a checked side
// never rounds past it.
int RoundUp16(int value) { return (value + 15) / 16 * 16; }

void CheckSide(int side, const char* what) {
    if (side < 1 || side > MaxAviFrameSide)
        throw EConvertError(Format("The frame %s must be from 1 to %d, not %d", {what, MaxAviFrameSide, side}));
}

} // namespace

void GetDib24Header(const TBitmap& bitmap, TBitmapInfoHeader& header) {
    header = TBitmapInfoHeader{};
    header.biWidth = bitmap.Width();
    header.biHeight = bitmap.Height();
    // Rows are padded to whole 32-bit words: 5 pixels make 120 bits, (120 + 31) / 32 = 4 words, so
    // 16 bytes for 15 of colour.
    const uint32_t rowSize = uint32_t((bitmap.Width() * 24 + 31) / 32 * 4);
    header.biSizeImage = uint32_t(bitmap.Height()) * rowSize;
}

void GetDib24(const TBitmap& bitmap, TBitmapInfoHeader& header, std::vector<uint8_t>& bits) {
    GetDib24Header(bitmap, header);
    // Zeroing also clears the padding at each row's end, which the copy below skips, as it takes
    // only Width x 3 bytes.
    bits.assign(header.biSizeImage, 0);
    const size_t rowSize = bitmap.Height() > 0 ? header.biSizeImage / uint32_t(bitmap.Height()) : 0;
    for (int y = 0; y < bitmap.Height(); ++y)
        std::memcpy(bits.data() + size_t(bitmap.Height() - 1 - y) * rowSize, bitmap.ScanLine(y),
                    size_t(bitmap.Width()) * 3);
}

int AviFrameSide(const std::string& text, const std::string& label) {
    int side = 0;
    if (!TryStrToInt(text, side) || side < 1 || side > MaxAviFrameSide)
        throw EConvertError(label + " \"" + text + "\" is not a whole number from 1 to " + IntToStr(MaxAviFrameSide));
    return side;
}

TDicom2AVI::~TDicom2AVI() { Release(); }

void TDicom2AVI::Release() noexcept {
    // The compressed stream was made on top of stream_, so it goes first. The results are dropped
    // here; CloseAvi is the path that checks them.
    AVIStreamRelease(compressed_);
    AVIStreamRelease(stream_);
    if (file_) {
        AVIFileRelease(file_);
        AVIFileExit();
    }
}

bool TDicom2AVI::OpenAvi(uint32_t mode) {
    // a file still open is finished first: its streams go with it
    if (file_) Release();
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link counts as existing even when its target
    // is gone, and the unlink below removes the link, not the target.
    if (::lstat(FileName.c_str(), &st) == 0) {
        const std::string question = Format(AviOverwriteText, {FileName});
        if (Ui().MessageBox(question, "Confirm", mbbYesNo, mbiQuestion, mrYes) != mrYes) return false;
        // a folder is not a file to delete: the open below refuses it
        ::unlink(FileName.c_str());
    }
    AVIFileInit();
    frame_.SetSize(FrameWidth, FrameHeight);
    frameCounter_ = 0;
    bool created = false;
    try {
        if (AVIFileOpen(file_, FileName, mode) != AVIERR_OK) {
            // Release calls AVIFileExit only while file_ is held, so a failed open balances
            // AVIFileInit here.
            AVIFileExit();
            throw EInOutError(AviCreateFileText);
        }
        // The handler below deletes the file only once this is set, so a refused open removes
        // nothing there.
        created = true;
        // Needed here for the header: its biSizeImage, 960 x 208 = 199680 for a 320 x 208 frame,
        // sizes the stream's buffer, and the header then becomes the stream format.
        GetDib24(frame_, header_, bits_);
        streamInfo_ = TAVIStreamInfo{};
        streamInfo_.fccType = streamtypeVIDEO;
        streamInfo_.fccHandler = 0;
        streamInfo_.dwScale = 1;
        streamInfo_.dwRate = uint32_t(FramesPerSecond);
        streamInfo_.dwSuggestedBufferSize = header_.biSizeImage;
        streamInfo_.rcFrame = {0, 0, FrameWidth, FrameHeight};
        if (AVIFileCreateStream(*file_, stream_, streamInfo_) != AVIERR_OK) throw EInOutError(AviCreateStreamText);

        TAVICompressOptions options;
        options.fccType = streamtypeVIDEO;
        // every sample is flagged a key frame
        options.dwKeyFrameEvery = 1;
        switch (Compression) {
        case acMicrosoftVideo1:
            options.fccHandler = mmioFOURCC('M', 'S', 'V', 'C');
            options.dwQuality = 7500;
            break;
        case acDivX: options.fccHandler = mmioFOURCC('d', 'i', 'v', 'x'); break;
        default: break;  // the compression dialog has no counterpart here: no handler
        }
        const HRESULT made = AVIMakeCompressedStream(compressed_, *stream_, options);
        if (made != AVIERR_OK)
            throw EInOutError(std::string(AviCompressedStreamText) + (made == AVIERR_NOCOMPRESSOR ? AviNoCompressorText : ""));
        if (AVIStreamSetFormat(*compressed_, 0, header_) != AVIERR_OK) throw EInOutError(AviSetFormatText);
    } catch (...) {
        Release();
        frame_.SetSize(0, 0);
        bits_.clear();
        if (created) ::unlink(FileName.c_str());
        throw;
    }
    return true;
}

void TDicom2AVI::AddFrame(const TBitmap& bitmap) {
    frame_.Canvas().Draw(0, 0, bitmap);
    WriteFrame();
}

void TDicom2AVI::WriteFrame() {
    if (!compressed_) throw EInOutError(AviAddFrameText);
    GetDib24(frame_, header_, bits_);
    if (AVIStreamWrite(*compressed_, frameCounter_, 1, bits_.data(), int32_t(bits_.size()), AVIIF_KEYFRAME) !=
        AVIERR_OK)
        throw EInOutError(AviAddFrameText);
    // Advanced only after a successful write, so the sample numbers have no gaps.
    ++frameCounter_;
}

void TDicom2AVI::CloseAvi() {
    frame_.SetSize(0, 0);
    bits_.clear();
    bits_.shrink_to_fit();
    if (!file_) return;
    // Both results are kept until everything is released, so the exception below leaves no file
    // open.
    const HRESULT compressed = AVIStreamRelease(compressed_);
    AVIStreamRelease(stream_);
    const HRESULT file = AVIFileRelease(file_);
    AVIFileExit();
    if (compressed != AVIERR_OK || file != AVIERR_OK) throw EInOutError(AviCloseText);
}

bool TDicom2AVI::Create(int width, int height) {
    CheckSide(width, "width");
    CheckSide(height, "height");
    TDicomImage* image = Attributes ? Attributes->ImageData() : nullptr;
    if (!image || image->GetFrameCount() < 1) throw Exception("none pixel data");
    FrameWidth = RoundUp16(width);
    FrameHeight = RoundUp16(height);
    if (!OpenAvi()) return false;
    try {
        TBitmap rendered;
        const int count = image->GetFrameCount();
        for (int i = 0; i < count; ++i) {
            SetCurrentFrame(*image, i);
            // a frame that does not render would repeat the previous picture
            if (!DrawToBitmap(*image, rendered, true))
                throw Exception(Format("No Image Data or decompress fail (frame %d)", {i}));
            AddFrame(rendered);
            if (OnProgress) OnProgress(i + 1);
        }
    } catch (...) {
        // the frames written so far stay playable
        try {
            CloseAvi();
        } catch (const Exception&) {
            // the first failure is the one to report
        }
        // The inner handler has ended, so this rethrows the frame's exception, not one from
        // CloseAvi.
        throw;
    }
    // Outside the try, so a failure to finish the file is raised without a second close.
    CloseAvi();
    return true;
}

bool SaveImageAsAvi(TDicomAttributes& attributes, const std::string& fileName, int width, int height, int compression,
                    TAviProgressEvent onProgress) {
    TDicom2AVI avi;
    avi.FileName = fileName;
    avi.Attributes = &attributes;
    avi.Compression = compression;
    avi.OnProgress = std::move(onProgress);
    return avi.Create(width, height);
}

} // namespace vistrel
