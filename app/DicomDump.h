#pragma once
// TDlgDicomDump: the "DICOM Dump" window, a striped grid over the in-memory table of an
// attribute list (one row per attribute, in list order).
#include <memory>
#include <string>

#include <QDialog>

#include "app/core/DicomDumpTable.h"
#include "platform/graphics/UiServices.h"
#include "dicom/view/qt/QtUiServices.h"

class QAbstractTableModel;
class QPushButton;

namespace vistrel {

class TDicomAttributes;
class TSoftDBGrid;

class TDlgDicomDump : public QDialog, public TUiDialog, public TQtDialog {
public:
    explicit TDlgDicomDump(QWidget* owner = nullptr);
    ~TDlgDicomDump() override;

    std::string DialogName() const override { return "TDlgDicomDump"; }
    int ExecDialog() override;

    // Opens mAttribute, appends a row per attribute of the list and goes to the first row.
    void Fill(TDicomAttributes& attributes);

    TDicomDumpTable mAttribute;
    QAbstractTableModel* DataSource1;
    TSoftDBGrid* SoftDBGrid1;
    QPushButton* BitBtn1;  // "&Ok"

private:
    void Refill();
};

// The dump command's window: made with owner as parent, filled from the list, shown
// modally through Ui() and freed.
void ShowDicomDump(TDicomAttributes& attributes, QWidget* owner);

} // namespace vistrel
