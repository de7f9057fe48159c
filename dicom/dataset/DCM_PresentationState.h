#pragma once
// Presentation states applied to an image: a Grayscale Softcopy Presentation State
// (Modality "PR") gives the image its pixel spacing, window, zoom, pan and graphic
// annotations; a data set may carry one embedded in item 0 of the private sequence
// (2813,2000), applied as the image object's last construction step.
#include <functional>
#include <memory>
#include <string>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Image.h"

namespace vistrel {

VISTREL_EXCEPTION(EPresentationStateError, EDicomImageError);

struct TPresentationStateHooks {
    // Asks the user a Yes/No question (warning icon); true only for Yes. Unset, or
    // called from any thread but the one that started the library: No.
    std::function<bool(const std::string& text)> Ask;
};
TPresentationStateHooks& PresentationStateHooks();

// A data set over an attribute list it does not own (a sequence item): the list stays
// with its owner, who must outlive the view.
class TDicomDatasetView final : public TDicomDataset {
public:
    explicit TDicomDatasetView(TDicomAttributes& attributes);
    ~TDicomDatasetView() override;
};

// Applies a presentation state: spacing, then the window of its Softcopy VOI LUT
// Sequence (asking "The PresentationSate is not for this image.Apply it anyway?" when
// it names another SOP instance; any answer but Yes stops here), the zoom and pan of
// its Displayed Area Selection Sequence, and its graphic annotations. Raises "No Image
// display now" without an attribute list and "The dataset assigned PresentationSate is
// not Presentation Sate data" when Modality is not "PR". The data set is not owned; it
// becomes the image's PresentationState.
void ApplyPresentationState(TDicomImage& image, TDicomDataset& dataset);

// ApplyEmbeddedPresentationState, the image's last construction step, is declared with
// the image (DCM_Image.h) and defined here.

} // namespace vistrel
