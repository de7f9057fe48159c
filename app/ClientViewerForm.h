#pragma once
// TClientViewerForm: the study window, the content of an MDI child of the main window. One
// split layout of pane grids fills it; it owns the study table of every load made into it
// (each with a thumbnail tab of the image list), routes each series to the first free grid,
// keeps the studies of all windows in step while synchronisation is on, writes the
// measurement labels, follows the 3D cursor into the other grids, draws reference lines by
// the main window's mode, fills the panes' series popup and places the histogram window.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QEvent>
#include <QWidget>

#include "app/core/AppServices.h"
#include "dicom/study/PlmDMTable.h"
#include "platform/runtime/Events.h"

class QCloseEvent;
class QMdiArea;
class QMdiSubWindow;

namespace vistrel {

class TCustomDicomImage;
class TDicomDataset;
class TDicomDrawObject;
class TDicomImage;
class TDicomMultiLayoutViewer;
class TDicomMultiLayoutViewerWidget;
class TDicomMultiViewer;
class THisgramForm;
class TImageTab;
class TUiMenuItem;

class TClientViewerForm : public QWidget, public TStudyWindowServices {
public:
    // The two window messages: the first does nothing, the second distributes the series
    // and refreshes the thumbnails. Nothing in the program sends either.
    static constexpr QEvent::Type NothingMessage = QEvent::Type(QEvent::User + 3001);
    static constexpr QEvent::Type DistributeMessage = QEvent::Type(QEvent::User + 3002);

    explicit TClientViewerForm(TAppServices& app, QWidget* parent = nullptr);
    ~TClientViewerForm() override;

    // Adds the window to the area as a maximised MDI child that is freed when closed.
    QMdiSubWindow* AddToMdiArea(QMdiArea& area);

    // The layout's widget fills the window; the layout is its core.
    TDicomMultiLayoutViewerWidget* DicomMultiViewer1Widget;
    TDicomMultiLayoutViewer* DicomMultiViewer1 = nullptr;
    // The tabs of the studies loaded into this window, in order of arrival; the tabs
    // belong to the image list, their study tables to this window.
    std::vector<TImageTab*> FStudies;
    // Made on first use; owned by the window.
    THisgramForm* FHistogram = nullptr;
    // Set while a synchronisation spreads a change; the handlers that find it set do nothing.
    bool Busy = false;

    // Sum of the series of the window's studies.
    int SeriesCount() override;
    // The list of the layout's active grid; nullptr when none.
    TDicomDatasets* ActiveDatasets();
    // A new study table owned by the window, its add event bound to DatasetAdded.
    TPlmDMTable* NewStudyTable();
    // Frees one of the window's tables, through the main window (its observers are told,
    // its loaders stop).
    void FreeTable(TDicomDatasets* table);
    void ClearStudies();
    void DistributeSeries() override;
    void RefreshThumbnails();
    void ShowHistogram(bool show);

    // The tables owned by the window, in order of creation.
    int StudyTableCount() const { return static_cast<int>(FTables.size()); }
    TPlmDMTable* StudyTable(int index) const;

    void FormCreate();
    void FormDestroy();
    void FormClose();
    // Set by the main window (StudyWindowCloseQuery); the close is allowed when it leaves
    // canClose alone.
    std::function<void(TClientViewerForm& sender, bool& canClose)> OnCloseQuery;

    // The study table's add event.
    void DatasetAdded(TObject* sender, TDicomDataset* dataset);
    // The first leaf grid without data sets or showing that series of the table; nullptr
    // when none.
    TDicomMultiViewer* FindSeriesViewer(TDicomDatasets* table, const std::string& seriesUID);

    // The layout's handlers.
    void DicomMultiViewer1ViewSelected(TObject* sender);
    void DicomMultiViewer1DatasetChanged(TObject* sender);
    void DicomMultiViewer1ImageWinLevelChange(TObject* sender, int w, int l);
    void DicomMultiViewer1ImageZoomChange(TObject* sender, double z);
    void DicomMultiViewer1ImageScrollChange(TObject* sender, int x, int y);
    void DicomMultiViewer1CurrentImageTo(TObject* sender, int oldIndex, int newIndex);
    void DicomMultiViewer1AfterNewDrawObject(TObject* sender, TDicomDrawObject* object);
    void DicomMultiViewer1AfterObjectSize(TObject* sender, TDicomDrawObject* object);
    void DicomMultiViewer1AfterObjectMove(TObject* sender, TDicomDrawObject* object);
    void DicomMultiViewer13DCursorMove(TObject* sender, int x, int y);
    void DicomMultiViewer13DCursorEnd(TObject* sender);
    void DicomMultiViewer1CustomPopupMenuPopup(TObject* sender);
    void SeriesMenuItemClick(TObject* sender);
    void DicomMultiViewer1Click(TObject* sender);

    // TStudyWindowServices
    bool HasStudy(const TImageTab& tab) override;
    void DeleteStudy(const TImageTab& tab) override;
    void Close() override;
    bool FreeStudyTable(TDicomDatasets& table) override;
    TClientViewerForm* Form() override { return this; }

    TAppServices& App() const { return FApp; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool OwnsTable(const TDicomDatasets* table) const;
    // The tables of the image list's tabs (every study window's), in tab order.
    std::vector<TDicomDatasets*> AllStudyTables();
    // The image list's tables and those of every study window, this one's included.
    std::vector<TDicomDatasets*> KnownTables();
    // Before one of the window's tables goes: no other list keeps its images as localizers.
    void ForgetLocalizersOf(TDicomDatasets& going);
    // apply(source, target) on every image a synchronised change of the sender pane reaches
    // (with sameModality, of the sender image's Modality only).
    void SpreadToAllStudies(TObject* sender, const std::function<void(TDicomImage& source, TDicomImage& target)>& apply,
                            bool sameModality = false);
    void PlaceHistogram(TCustomDicomImage& pane, int margin);

    TAppServices& FApp;
    std::vector<std::unique_ptr<TPlmDMTable>> FTables;
};

// Called by the layout-list commands before DistributeSeries; does nothing.
void PrepareSeriesLayout();

// The main window's AddStudyTab: the image list shows and gets the table's tab, the window
// its caption (Patient's Name) and, when the Modality changes, the 1 x 2 layout.
void AddStudyTab(TAppServices& app, TClientViewerForm& window, TDicomDatasets& table);

// The main window's close handler of every study window (the close is always allowed):
// the window's studies leave the image list and their tables are freed; with no tab left
// the image list, the fusion and the screen-layout windows hide.
void StudyWindowCloseQuery(TAppServices& app, TClientViewerForm& window);

} // namespace vistrel
