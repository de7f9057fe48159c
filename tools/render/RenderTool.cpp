// vistrel-render FILE FRAME OUT.bmp [--texts]: renders frame FRAME (from 0) of FILE
// with the image's own window through the 24-bit export path, at the image's size,
// optionally with the overlay texts, and writes OUT.bmp. Failures: a message on
// stderr and exit code 1.
#include <cstdio>
#include <exception>
#include <string>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_FrameRender.h"
#include "dicom/dataset/DCM_Image.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/runtime/SysUtils.h"

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "vistrel-render: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    using namespace vistrel;
    const bool texts = argc == 5 && std::string(argv[4]) == "--texts";
    if (argc != 4 && !texts) return Fail("usage: vistrel-render FILE FRAME OUT.bmp [--texts]");
    try {
        int frame = 0;
        if (!TryStrToInt(argv[2], frame) || frame < 0) return Fail(std::string("bad frame number: ") + argv[2]);
        RegisterDicomImageMaker();
        TDicomDataset dataset;
        if (!dataset.LoadFromFile(argv[1])) return Fail(std::string("cannot read ") + argv[1]);
        TDicomImage* image = dataset.Attributes->ImageData();
        if (!image) return Fail(std::string("no image in ") + argv[1]);
        if (frame >= image->GetFrameCount())
            return Fail(Format("frame %d out of range (%d frames)", {frame, image->GetFrameCount()}));
        image->CurrentFrame = frame;
        TBitmap bitmap;
        if (!DrawToBitmap(*image, bitmap, texts)) return Fail(Format("frame %d does not render", {frame}));
        bitmap.SaveToFile(argv[3]);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    return 0;
}
