#pragma once
// "Calibrar medida": the pane's image takes the pixel spacing of its current ruler
// (the known length over the ruler's length in pixels), and the grid's list too when the
// user says so.
#include <string>

namespace vistrel {

class TCustomDicomImage;
class TDicomMultiViewer;

inline const std::string CalibratedAlreadyText = "Está imagem já foi calibrada.\rDeseja continuar assim mesmo ?";
inline const std::string NeedRulerText =
    "Você deve criar primeiro uma medida linear e depois selecionar a calibração.";
inline const std::string CalibrateStudyText =
    "Deseja aplicar o valor da calibração para todas as imagens deste estudo ?";

enum class TCalibrationOutcome {
    NoImage,        // the pane shows no image
    Declined,       // already calibrated, and the user chose No
    NoRuler,        // no current ruler, or one of length 0
    Cancelled,      // the dialog was cancelled: nothing changed
    Image,          // the pane's image was calibrated
    Study,          // ... and every data set of the grid's list
};

// Through Ui(): the questions, the information text and TCalibrateForm.
TCalibrationOutcome CalibrateMeasurement(TCustomDicomImage& pane, TDicomMultiViewer& grid);

} // namespace vistrel
