/*
 * Shows an attribute list as a read-only grid in a modal dialog. Fill copies the list into
 * mAttribute, Refill tells the model that the rows changed, and the grid then asks the model for
 * cell texts as it paints. The model keeps a reference to mAttribute and no rows of its own, so a
 * change of the table shows after a Reset. ShowDicomDump joins the steps: make, fill, show, free.
 */
#include "app/DicomDump.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QPushButton>

#include "app/FormPlacement.h"
#include "app/SoftDBGrid.h"
#include "dicom/view/qt/QtText.h"

namespace vistrel {

namespace {

// The data source of the grid: the rows of the table, file texts as plain text.
class TDicomDumpModel : public QAbstractTableModel {
public:
    TDicomDumpModel(const TDicomDumpTable& table, QObject* parent) : QAbstractTableModel(parent), table_(table) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        // A valid parent is a cell, and the cells of a flat table have no children. Without this
        // test a view would take each cell for the root of another copy of the table.
        return parent.isValid() ? 0 : table_.RecordCount();
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : DicomDumpFieldCount;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        // The row and column go straight to the table, so the column order here is the field order
        // that DicomDumpFields names in the header.
        if (role == Qt::DisplayRole) return FileTextToQString(table_.Field(index.row(), index.column()));
        if (role == Qt::TextAlignmentRole && (index.column() == dfVR || index.column() == dfVM))
            return int(Qt::AlignCenter);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole) return {};
        if (orientation == Qt::Horizontal && section >= 0 && section < DicomDumpFieldCount)
            return UiTextToQString(DicomDumpFields[static_cast<size_t>(section)].Name);
        return QString();  // the indicator column carries no text
    }
    void Reset() {
        // The table is filled behind the model's back, with no row signals. A full reset makes the
        // grid drop the row count it knew and read again; it also clears the current cell, which
        // is why Refill sets one afterwards.
        beginResetModel();
        endResetModel();
    }

private:
    const TDicomDumpTable& table_;
};

} // namespace

TDlgDicomDump::TDlgDicomDump(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      DataSource1(new TDicomDumpModel(mAttribute, this)),
      SoftDBGrid1(new TSoftDBGrid(this)),
      BitBtn1(new QPushButton(UiTextToQString("&Ok"), this)) {
    setObjectName("DlgDicomDump");
    setWindowTitle(UiTextToQString("DICOM Dump"));
    setFont(QFont("MS Sans Serif", 8));
    setFixedSize(750, 480);

    SoftDBGrid1->setObjectName("SoftDBGrid1");
    SoftDBGrid1->setGeometry(8, 8, 734, 424);
    SoftDBGrid1->setModel(DataSource1);
    SoftDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    SoftDBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    SoftDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SoftDBGrid1->setShowGrid(true);
    SoftDBGrid1->setTabKeyNavigation(true);
    SoftDBGrid1->setWordWrap(false);
    SoftDBGrid1->setTextElideMode(Qt::ElideNone);  // long texts are cut at the cell border
    SoftDBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    SoftDBGrid1->horizontalHeader()->setHighlightSections(false);
    SoftDBGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    SoftDBGrid1->verticalHeader()->setDefaultSectionSize(18);
    SoftDBGrid1->verticalHeader()->setFixedWidth(11);
    // The columns take 695 pixels; with the 11 of the indicator column that makes 706 of the
    // grid's 734, which leaves 28 for the frame and a vertical scroll bar.
    const int widths[DicomDumpFieldCount] = {50, 50, 64, 64, 204, 263};
    for (int i = 0; i < DicomDumpFieldCount; ++i) SoftDBGrid1->setColumnWidth(i, widths[i]);
    SoftDBGrid1->SetAlternateColor(true);
    SoftDBGrid1->SetColorLow(14936544);
    SoftDBGrid1->SetColorHigh(15790322);

    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(667, 443, 75, 25);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

TDlgDicomDump::~TDlgDicomDump() = default;

int TDlgDicomDump::ExecDialog() {
    CenterOnScreen(*this);
    // The Ok button accepts and gives mrOk. Escape, which QDialog turns into a reject, gives
    // mrCancel.
    return exec() == QDialog::Accepted ? mrOk : mrCancel;
}

void TDlgDicomDump::Fill(TDicomAttributes& attributes) {
    FillDicomDumpTable(mAttribute, attributes);
    Refill();
}

void TDlgDicomDump::Refill() {
    static_cast<TDicomDumpModel*>(DataSource1)->Reset();
    // Index (0, 0) exists once there is a row; an empty list leaves the grid without a current
    // cell.
    if (mAttribute.RecordCount() > 0) SoftDBGrid1->setCurrentIndex(DataSource1->index(0, 0));
}

void ShowDicomDump(TDicomAttributes& attributes, QWidget* owner) {
    // The unique_ptr frees the dialog also when Fill or ShowModal throws. Its destructor takes it
    // out of the owner's children, so the owner does not delete it again.
    auto dialog = std::make_unique<TDlgDicomDump>(owner);
    dialog->Fill(attributes);
    Ui().ShowModal(*dialog);
}

} // namespace vistrel
