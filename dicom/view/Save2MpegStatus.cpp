/*
 * Runs an MPEG export inside a modal status window and returns its outcome to the caller. The
 * result and the exception live in locals that the work callback captures by reference, so they
 * outlast the window's run.
 */
#include "dicom/view/Save2MpegStatus.h"

#include <exception>

#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/pictures/DCM_MpegWrite.h"

namespace vistrel {

bool TConvert2MpegStatusForm::Step(int position) {
    ProgressBar1Position = position;
    // Cancelled is read after the events have run, so a Cancel click handled in this call already
    // stops the export.
    if (ProcessMessages) ProcessMessages();
    return !Cancelled;
}

bool SaveImageAsMpegWithStatus(TDicomAttributes& attributes, const std::string& fileName) {
    TDicomImage* image = attributes.ImageData();
    if (!image) throw Exception("none pixel data");
    TConvert2MpegStatusForm form;
    // A single-frame image gives a maximum of 0.
    form.ProgressBar1Max = image->GetFrameCount() - 1;
    bool written = false;
    std::exception_ptr failure;
    // the window's event loop is no place for an exception: it waits here
    form.Work = [&](TConvert2MpegStatusForm& status) {
        try {
            written = SaveImageAsMpeg(attributes, fileName, DefaultMpegQuantiserScale,
                                      [&status](int frames) { return status.Step(frames); });
        } catch (...) {
            failure = std::current_exception();
        }
    };
    Ui().ShowModal(form);
    if (failure) std::rethrow_exception(failure);
    return written;
}

} // namespace vistrel
