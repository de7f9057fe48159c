/*
 * Turns the pane's selected ruler into a pixel spacing. Checks come first, then the dialog, then
 * the division, and the image is written only once the spacing is known to be usable. The same
 * spacing is then offered to the grid's list, so the ruler is measured a single time.
 */
#include "app/core/CommandCalibration.h"

#include <cmath>

#include "app/core/StudyLabels.h"
#include "dicom/dataset/DCM_Selection.h"
#include "dicom/view/CalibrateForm.h"
#include "dicom/view/DicomMultiViewer.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

TCalibrationOutcome CalibrateMeasurement(TCustomDicomImage& pane, TDicomMultiViewer& grid) {
    TDicomAttributes* attributes = pane.GetAttributes();
    TDicomImage* image = pane.Image();
    if (!attributes || !image) return TCalibrationOutcome::NoImage;
    if (image->PixelSpacingY != 0 && !Ui().AskYesNo(CalibratedAlreadyText)) return TCalibrationOutcome::Declined;

    TDicomDrawObject* ruler = image->DrawObjects ? image->DrawObjects->GetSelected() : nullptr;
    double length = 0;
    // length stays 0 with no selection, another kind of object or fewer than two points, so all of
    // these end in NoRuler. Points (10,20) and (40,60) give a length of 50.
    if (ruler && ruler->Kind == dkRuler && ruler->GetPointCount() >= 2) {
        const double dx = double(ruler->GetX(0)) - ruler->GetX(1), dy = double(ruler->GetY(0)) - ruler->GetY(1);
        length = std::sqrt(dx * dx + dy * dy);
    }
    // A ruler of no length would give an infinite spacing.
    if (!(length > 0)) {
        Ui().ShowInformation(NeedRulerText);
        return TCalibrationOutcome::NoRuler;
    }

    TCalibrateForm form;
    form.DrawObject = ruler;
    form.Edit2.Text = FormatFloat("###,###.00", length, FormatSettings());
    form.FormShow();
    // Cancel leaves the image as it was.
    if (Ui().ShowModal(form) != mrOk) return TCalibrationOutcome::Cancelled;
    // Without a positive entry the ruler keeps the CalibrationLength it already had.
    if (const double known = form.KnownLength(); known > 0) ruler->CalibrationLength = known;

    // A known length of 25 over 50 pixels gives 0.5. The negated test below also catches NaN.
    const double spacing = ruler->CalibrationLength / length;
    if (!(spacing > 0) || !std::isfinite(spacing)) return TCalibrationOutcome::Cancelled;
    SetCalibratedSpacing(*image, *attributes, spacing);
    pane.Changed();
    if (!Ui().AskYesNo(CalibrateStudyText)) return TCalibrationOutcome::Image;

    // Data sets without attributes or an image are passed over.
    if (TDicomDatasets* list = grid.DicomDatasets()) {
        for (int i = 0; i < list->ListCount(); ++i) {
            TDicomDataset* dataset = list->ListItem(i);
            TDicomAttributes* other = dataset ? dataset->Attributes.get() : nullptr;
            if (TDicomImage* otherImage = ImageOf(other)) SetCalibratedSpacing(*otherImage, *other, spacing);
        }
    }
    grid.RepaintViews();
    return TCalibrationOutcome::Study;
}

} // namespace vistrel
