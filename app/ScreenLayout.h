#pragma once
// TScreenLayoutForm: "Layout da tela", the presets and custom sizes of the active study
// window's split layout (" Series ": grids of the layout) and of its active grid
// (" Imagens ": panes of the grid). Made at start, shown and hidden, never freed.
#include <array>

#include <QDialog>

#include "app/core/AppServices.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QShowEvent;
class QSpinBox;
class QToolButton;

namespace vistrel {

class TScreenLayoutForm : public QDialog {
public:
    explicit TScreenLayoutForm(TAppServices& services, QWidget* parent = nullptr);

    // The preset of the pressed button's Tag into its group's fields, then that group's
    // "Aplicar".
    void SpeedButton1Click(QToolButton* sender);
    void SpeedButton10Click(QToolButton* sender);
    // Series "Aplicar": the active study window's layout split into SpinEdit1 rows and
    // SpinEdit2 columns of grids, which are built and get the series again.
    void Button1Click();
    // Images "Aplicar": the active grid of the active study window gets SpinEdit3 rows and
    // SpinEdit4 columns of panes. Nothing without a study window.
    void Button2Click();
    // "&Ok": hides the window.
    void BitBtn1Click();

    QGroupBox* GroupBox1;  // " Series "
    QGroupBox* GroupBox2;  // " Imagens "
    QGroupBox* GroupBox3;  // " Customizar " of the series
    QGroupBox* GroupBox4;  // " Customizar " of the images
    // SpeedButton1-9 (series) and SpeedButton10-18 (images), each with its Tag 0-8 as the
    // "Tag" property, in a 3 x 3 arrangement.
    std::array<QToolButton*, 9> SeriesButtons{};
    std::array<QToolButton*, 9> ImageButtons{};
    QLabel* Label1;         // "Linhas" (series)
    QLabel* Label2;         // "Colunas" (series)
    QLabel* Label3;         // "Linhas" (images)
    QLabel* Label4;         // "Colunas" (images)
    QSpinBox* SpinEdit1;    // series rows
    QSpinBox* SpinEdit2;    // series columns
    QSpinBox* SpinEdit3;    // image rows
    QSpinBox* SpinEdit4;    // image columns
    QPushButton* Button1;   // "Aplicar" (series)
    QPushButton* Button2;   // "Aplicar" (images)
    QPushButton* BitBtn1;   // "&Ok", default

protected:
    void showEvent(QShowEvent* event) override;

private:
    TAppServices& Services;
    bool centred_ = false;
};

} // namespace vistrel
