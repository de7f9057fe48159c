#pragma once
// TMergeForm: "Fusão", the fusion window. An origin image from the main window's active
// pane is copied into the large view and the source view, a destination of the same size
// into the destination view, and the large view blends the destination over the origin
// at the track bar's percent. Made at start, shown by the fusion command.
#include <cstdint>
#include <memory>

#include <QWidget>

#include "app/core/AppServices.h"
#include "dicom/study/PlmDMTable.h"
#include "dicom/view/CustomDicomImage.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

namespace vistrel {

class TDicomViewWidget;

class TMergeForm : public QWidget {
public:
    explicit TMergeForm(TAppServices& services, QWidget* parent = nullptr);
    ~TMergeForm() override;

    void FormShow();
    void btnOrigemClick();
    void btnDestinoClick();
    void RzTrackBarChange();
    void btnResetClick();
    void btnLupaClick();
    void btnNenhumaClick();
    void btnLinhaClick();
    void DicomView1AfterNewDrawObject(TObject* sender, TDicomDrawObject* object);
    void DicomView1AfterObjectSize(TObject* sender, TDicomDrawObject* object);

    // The copies shown: PlmDMTable1 in DicomView1, PlmDMTable2 in DicomView3 and
    // PlmDMTable3 in DicomView2. Declared before the views, which go first.
    TPlmDMTable PlmDMTable1;
    TPlmDMTable PlmDMTable2;
    TPlmDMTable PlmDMTable3;
    TDicomView DicomView1;  // the blend
    TDicomView DicomView2;  // the source
    TDicomView DicomView3;  // the destination

    // Children of the window, but freed here before their views.
    std::unique_ptr<TDicomViewWidget> DicomView1Widget;
    std::unique_ptr<TDicomViewWidget> DicomView2Widget;
    std::unique_ptr<TDicomViewWidget> DicomView3Widget;
    QPushButton* btnOrigem;   // "Imagem origem"
    QPushButton* btnDestino;  // "Imagem destino"
    QGroupBox* GroupBox1;     // " Transparência "
    QSlider* RzTrackBar;      // 1 to 100, 50 at start
    QLabel* Label1;           // " Ferramentas "
    QToolButton* btnNenhuma;  // "Nenhuma"
    QToolButton* btnLupa;     // "Lupa", stays down
    QToolButton* btnLinha;    // "Linha"
    QToolButton* btnReset;    // "Reset"

    // Rows and Columns of the chosen source.
    uint16_t FSourceRows = 0;
    uint16_t FSourceColumns = 0;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The active pane's data set, when its list has data sets; else nullptr.
    TDicomDataset* ActiveDataset() const;
    // DicomView1's image stops blending and forgets its partner.
    void StopBlend();

    TAppServices& Services;
};

} // namespace vistrel
