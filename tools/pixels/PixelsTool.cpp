// vistrel-pixels FILE FRAME OUT: decodes frame FRAME (0-based) with the image
// object, float mode off, and writes its samples to OUT as raw little-endian
// values (stored values before rescale; colour as interleaved R, G, B, wide colour
// samples as stored).
// Prints "rows columns samples bits_allocated signed"; on failure the message
// goes to stderr and the exit code is 1.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Image.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Streams.h"
#include "platform/runtime/SysUtils.h"
#include "tools/support/ToolMain.h"

using namespace vistrel;

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

// The decoder's notices on one line, without their line ends.
std::string OneLine(const std::vector<std::string>& messages) {
    std::string line;
    for (std::string m : messages) {
        while (!m.empty() && (m.back() == '\n' || m.back() == '\r')) m.pop_back();
        for (char& c : m)
            if (c == '\n' || c == '\r') c = ' ';
        if (m.empty()) continue;
        line += (line.empty() ? "" : "; ") + m;
    }
    return line;
}

// Why a decoded frame cannot give its samples.
std::string Short(TDicomImage& image, TDicomImageData& frame, int samples, int bytes) {
    return Format("frame of %d bytes; the image of %d x %d, %d samples of %d bits needs %d",
                  {int64_t(frame.GetData() ? frame.Data.size() : 0), image.Columns, image.Rows, image.SamplesPerPixel,
                   image.BitsAllocated, image.FrameBytes(samples, bytes)});
}

// The decoded frame as interleaved samples.
std::vector<uint8_t> Samples(TDicomImage& image, TDicomImageData& frame, int& samples, int& bits) {
    int bytes = 1;
    image.DecodedLayout(&frame, samples, bytes);
    bits = image.BitsAllocated;
    if (samples == 3) {
        // 8-bit colour, or wider samples as stored
        bits = 8 * bytes;
        if (bytes > 4 || !image.FrameUsable(&frame, 3, bytes)) throw Exception(Short(image, frame, 3, bytes));
        const int64_t n = image.FrameBytes(1, 1);
        const uint8_t* p = frame.Data.data();
        std::vector<uint8_t> rgb(static_cast<size_t>(n * 3 * bytes));
        auto copy = [&](int64_t to, int64_t from) {
            std::memcpy(rgb.data() + to * bytes, p + from * bytes, static_cast<size_t>(bytes));
        };
        for (int64_t i = 0; i < n; ++i) {
            if (image.PlanarConfiguration == 1) {
                copy(3 * i, i);
                copy(3 * i + 1, n + i);
                copy(3 * i + 2, 2 * n + i);
            } else if (image.PlanarConfiguration == 2) {
                copy(3 * i, 3 * i + 2);
                copy(3 * i + 1, 3 * i + 1);
                copy(3 * i + 2, 3 * i);
            } else {
                copy(3 * i, 3 * i);
                copy(3 * i + 1, 3 * i + 1);
                copy(3 * i + 2, 3 * i + 2);
            }
        }
        return rgb;
    }
    // samples wider than 16 bits stay as stored
    if (image.BitsAllocated > 16) bytes = (image.BitsAllocated + 7) / 8;
    if (!image.FrameUsable(&frame, 1, bytes)) throw Exception(Short(image, frame, 1, bytes));
    return std::vector<uint8_t>(frame.Data.begin(), frame.Data.begin() + image.FrameBytes(1, bytes));
}

} // namespace

int main(int argc, char** argv) {
    if (tool::PrintedHelp("usage: vistrel-pixels FILE FRAME OUT\n", argc, argv)) return tool::ExitDone;
    if (argc != 4) return Fail("usage: vistrel-pixels FILE FRAME OUT");
    try {
        RegisterDicomImageMaker();
        std::vector<std::string> messages;
        DecodeMessageBox() = [&messages](const std::string& text) { messages.push_back(text); };
        TDicomDataset dataset;
        dataset.LoadFromFile(argv[1]);
        dataset.Attributes->FloatMode = 0;
        TDicomImage* image = dataset.Attributes->ImageData();
        if (!image) return Fail("no pixel data");
        const int index = StrToInt(argv[2]);
        if (index < 0 || index >= image->GetFrameCount())
            return Fail(Format("frame %d of %d frames", {index, image->GetFrameCount()}));
        image->DecodeFrame(index);
        TDicomImageData* frame = image->GetFrame(index);
        if (!frame) return Fail("no such frame");
        int samples = 1;
        int bits = 8;
        std::vector<uint8_t> out;
        try {
            out = Samples(*image, *frame, samples, bits);
        } catch (const Exception& e) {
            // the decoder's own notice says why the frame is empty
            return Fail(messages.empty() ? e.Message : OneLine(messages));
        }
        TFileStream file(argv[3], TFileMode::fmCreate);
        file.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
        std::printf("%d %d %d %d %d\n", image->Rows, image->Columns, samples, bits, image->IsUnsigned ? 0 : 1);
        return 0;
    } catch (const Exception& e) {
        return Fail(e.Message);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
