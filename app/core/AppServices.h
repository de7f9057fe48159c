#pragma once
// What the viewer's windows ask of the main window and its study windows. The main
// window implements it; tests use a fake.
namespace vistrel {

class TDicomDatasets;
class TImageTab;

// A study window (an MDI child of the main window).
class TStudyWindowServices {
public:
    // Whether the tab is among the window's studies.
    virtual bool HasStudy(const TImageTab& tab) = 0;
    // Takes the tab out of the window's studies.
    virtual void DeleteStudy(const TImageTab& tab) = 0;
    virtual void DistributeSeries() = 0;
    virtual int SeriesCount() = 0;
    virtual void Close() = 0;

protected:
    ~TStudyWindowServices() = default;
};

class TAppServices {
public:
    virtual ~TAppServices() = default;

    // Unchecks the main window's "Lista de imagens" menu item and its toolbar button.
    virtual void UncheckImageList() = 0;
    virtual int StudyWindowCount() = 0;
    // nullptr outside 0 .. StudyWindowCount() - 1.
    virtual TStudyWindowServices* StudyWindow(int index) = 0;
    virtual void RefreshSeriesSync() = 0;
    // The table's owner frees it: its observers (grids, panes, strips) are told and the
    // loaders bound to it stop.
    virtual void FreeStudyTable(TDicomDatasets& table) = 0;
};

} // namespace vistrel
