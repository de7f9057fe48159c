#pragma once
// THisgramForm: the tool window with the histogram of one pane and the controls that set
// that pane's window: the "L" row (centre) and the "W" row (width), each a scroll bar, an
// edit and an up-down. The study window gives it its pane and calls UpdateControls.
#include <QWidget>

#include "dicom/view/DicomHistogramBox.h"

class QLabel;
class QLineEdit;
class QScrollBar;
class QSpinBox;
class QSplitter;

namespace vistrel {

class TDicomHistogramBoxWidget;

class THisgramForm : public QWidget {
public:
    static constexpr int ClientWidth = 307;
    static constexpr int ClientHeight = 192;
    static constexpr int BorderWidth = 5;
    static constexpr int PanelHeight = 65;
    static constexpr int SplitterWidth = 4;
    static constexpr int WindowMin = -2048;
    static constexpr int WindowMax = 2048;
    static constexpr int LargeChange = 10;

    // owner: a window of the main form; the form is centred on the main form when first shown.
    explicit THisgramForm(QWidget* owner = nullptr);
    ~THisgramForm() override;

    QWidget* Panel1;
    QLabel* Label1;  // "L"
    QLabel* Label2;  // "W"
    QLineEdit* SpinEdit1;  // width
    QLineEdit* SpinEdit2;  // centre
    // Up-downs: arrows only; UpDown1Changing runs before they move.
    QSpinBox* UpDown1;  // width
    QSpinBox* UpDown2;  // centre
    QScrollBar* ScrollBar1;  // width
    QScrollBar* ScrollBar2;  // centre
    QSplitter* Splitter1;
    TDicomHistogramBoxWidget* HistogramBox1Widget;
    TDicomHistogramBox* HistogramBox1;  // owned by its widget

    // The pane whose window the controls set; nullptr once that pane is freed.
    THistogramPane* Pane() const { return FPane.Get(); }
    void SetPane(THistogramPane* pane) { FPane.Reset(pane); }

    // The six controls from the pane's window (their handlers detached), then the
    // histogram attached to the pane and drawn.
    void UpdateControls();

    // Handlers: both edits, both scroll bars, both up-downs (before the move). Each sets
    // the pane's window, brings the other controls in line and draws the histogram;
    // nothing without a pane. A text that is no integer raises EConvertError.
    void FormCreate();
    void SpinEdit1Change();
    void ScrollBar1Change();
    void UpDown1Changing();
    // Refuses every resize.
    bool Splitter1CanResize(int& newSize);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SyncEdits(int width, int centre);
    void SyncScrollBars(int width, int centre);
    void SyncUpDowns(int width, int centre);
    // After the pane took a new window: the other controls from it, and the histogram.
    void AfterSetWindow(bool edits, bool scrollBars, bool upDowns);

    THistogramPaneRef FPane;
    bool FPlaced = false;
};

} // namespace vistrel
