// The "DICOM Dump" window on the offscreen platform: its grid's columns, the rows of
// the table, the stripes as drawn, and the dump command's run through the services.
#include <gtest/gtest.h>

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include "app/DicomDump.h"
#include "app/SoftDBGrid.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/view/qt/QtText.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "tests/app/DialogsTestSupport.h"

using namespace vistrel;
using namespace vistrel::testing;

namespace {

std::string Utf8(const QString& s) { return QStringToUtf8(s); }

// GoogleTest builds a new fixture for each test, so the data sets are loaded afresh and no test
// sees another's edits. The datasets member owns what ct points to; ct is borrowed and stays good
// while that member keeps the item.
class DicomDumpWindow : public ::testing::Test {
protected:
    TViewerSettings settings;
    TDicomDatasets datasets;
    TDicomAttributes* ct = nullptr;

    void SetUp() override { ct = datasets.AddFromFile(test::PydicomTestFiles() + "CT_small.dcm")->Attributes.get(); }
};

TEST_F(DicomDumpWindow, WindowAndColumns) {
    TDlgDicomDump dump;
    EXPECT_EQ(dump.DialogName(), "TDlgDicomDump");
    EXPECT_EQ(Utf8(dump.windowTitle()), "DICOM Dump");
    EXPECT_EQ(dump.size(), QSize(750, 480));
    EXPECT_FALSE(dump.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(dump.windowFlags().testFlag(Qt::WindowSystemMenuHint));
    EXPECT_EQ(Utf8(dump.BitBtn1->text()), "&Ok");
    TSoftDBGrid& grid = *dump.SoftDBGrid1;
    EXPECT_TRUE(grid.GetAlternateColor());
    // The grid's colours hold red in the low byte: 14936544 is 0x00E3E9E0, so red 0xE0 = 224,
    // green 0xE9 = 233 and blue 0xE3 = 227, the QColor expected two lines below.
    EXPECT_EQ(grid.GetColorLow(), 14936544u);
    EXPECT_EQ(grid.GetColorHigh(), 15790322u);
    EXPECT_EQ(WindowsColorToQColor(grid.GetColorLow()), QColor(224, 233, 227));
    EXPECT_EQ(WindowsColorToQColor(grid.GetColorHigh()), QColor(242, 240, 240));
    EXPECT_TRUE(grid.RowSelect());
    EXPECT_TRUE(grid.showGrid());
    EXPECT_FALSE(grid.verticalHeader()->isHidden());  // the indicator
    struct Column {
        const char* title;
        int width;  // 0: not fixed by the window
        bool centred;
    };
    const Column columns[] = {{"Grupo", 50, false}, {"Elemento", 50, false}, {"VR", 0, true},
                              {"VM", 0, true},      {"Descricao", 204, false}, {"Valor", 263, false}};
    // Filled before the columns are checked: the alignment is read from a cell of row 0, which has
    // to exist.
    dump.Fill(*ct);
    QAbstractItemModel& model = *grid.model();
    ASSERT_EQ(model.columnCount(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Utf8(model.headerData(i, Qt::Horizontal).toString()), columns[i].title);
        if (columns[i].width) {
            EXPECT_EQ(grid.columnWidth(i), columns[i].width) << columns[i].title;
        }
        // The role's value combines horizontal and vertical flags, so one bit is tested and the
        // vertical alignment may be anything.
        const int align = model.data(model.index(0, i), Qt::TextAlignmentRole).toInt();
        EXPECT_EQ((align & Qt::AlignHCenter) != 0, columns[i].centred) << columns[i].title;
    }
    EXPECT_EQ(grid.horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
}

TEST_F(DicomDumpWindow, RowsAreTheTableInFileText) {
    TDlgDicomDump dump;
    dump.Fill(*ct);
    QAbstractItemModel& model = *dump.SoftDBGrid1->model();
    // Asserted rather than expected: the loop below indexes both the model and the table by the
    // same row, so their counts must agree first.
    ASSERT_EQ(model.rowCount(), ct->GetCount());
    ASSERT_EQ(dump.mAttribute.RecordCount(), ct->GetCount());
    for (int row = 0; row < model.rowCount(); ++row)
        for (int field = 0; field < DicomDumpFieldCount; ++field)
            ASSERT_EQ(QStringToFileText(model.data(model.index(row, field)).toString()),
                      dump.mAttribute.Field(row, field));
    EXPECT_EQ(dump.SoftDBGrid1->currentIndex().row(), 0);  // at the first row

    // A value holding markup and a Windows-1252 letter shows as written.
    TDicomAttributes own;
    // The hex escape ends at the 'o', which is no hex digit, so the bytes are 'J', 'o', 0xE3, 'o';
    // 0xE3 is the a with tilde in Windows-1252.
    own.SetString(0x0010, 0x0010, "<b>&Jo\xE3o");
    // A second Fill replaces the rows instead of adding to them: the count drops to 1. The model
    // reference taken above is used again, so Fill has to keep the same model object.
    dump.Fill(own);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(Utf8(model.data(model.index(0, dfValor)).toString()), "<b>&João");

    TDicomAttributes empty;
    dump.Fill(empty);
    EXPECT_EQ(model.rowCount(), 0);
}

// The stripes as drawn: odd record numbers ColorHigh, even ColorLow, the current row in
// the grid's own colours (its base, the highlight when selected).
TEST_F(DicomDumpWindow, StripesByRecordNumber) {
    TDlgDicomDump dump;
    dump.Fill(*ct);
    dump.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dump));
    TSoftDBGrid& grid = *dump.SoftDBGrid1;
    // Each call renders the viewport anew, so a colour change shows without waiting for a paint.
    // The sample lies 3 pixels inside the right edge, at mid height, clear of the grid lines.
    auto colourOfRow = [&](int row) {
        const QImage image = grid.viewport()->grab().toImage();
        const QRect cell = grid.visualRect(grid.model()->index(row, dfValor));
        return QColor(image.pixel(cell.right() - 3, cell.center().y()));
    };
    const QColor high(242, 240, 240), low(224, 233, 227);
    // Row 0 is current and selected; the current index moved to row 2 without selecting it.
    grid.selectionModel()->setCurrentIndex(grid.model()->index(2, 0), QItemSelectionModel::NoUpdate);
    // ClearAndSelect takes the selection off row 0, which goes back to its stripe, and leaves the
    // current index on row 2. Current and selected are thus different rows and can be told apart.
    grid.selectionModel()->select(grid.model()->index(4, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const QColor highlight = grid.palette().color(QPalette::Active, QPalette::Highlight);
    const QColor base = grid.palette().color(QPalette::Base);
    struct Case {
        int row;
        QColor colour;
    };
    // Record numbers start at 1, so row 0 is record 1 (odd, high) and row 1 is record 2 (even,
    // low). Row 2 is record 3 and would be high, but it is current; row 4 is record 5 and would be
    // high, but it is selected.
    for (const Case& c : {Case{0, high}, Case{1, low}, Case{2, base}, Case{3, low}, Case{4, highlight}, Case{5, low}, Case{6, high}})
        EXPECT_EQ(colourOfRow(c.row).name().toStdString(), c.colour.name().toStdString()) << "row " << c.row;

    grid.SetAlternateColor(false);
    EXPECT_EQ(colourOfRow(1).name().toStdString(), base.name().toStdString());
    grid.SetAlternateColor(true);
    // Row 1 is record 2, an even one, so it takes ColorLow at once, with no new Fill.
    grid.SetColorLow(0x00FF0000);  // blue
    EXPECT_EQ(colourOfRow(1), QColor(0, 0, 255));
}

TEST_F(DicomDumpWindow, CommandShowsTheFilledWindowModally) {
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    // Stays at -1 if the script never runs, which differs from a window shown with no rows.
    int rows = -1;
    // The key is the text DialogName() returns, and the cast below relies on it. Counting the rows
    // here, while the dialog is being run, proves that the table was filled before the window was
    // shown.
    ui.DialogScripts["TDlgDicomDump"] = [&](TUiDialog& d) {
        rows = static_cast<TDlgDicomDump&>(d).mAttribute.RecordCount();
        return int(mrOk);
    };
    QWidget owner;
    ShowDicomDump(*ct, &owner);
    EXPECT_EQ(rows, ct->GetCount());
    EXPECT_TRUE(owner.findChildren<TDlgDicomDump*>().isEmpty());  // freed after use
}

} // namespace
