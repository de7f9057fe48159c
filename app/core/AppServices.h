#pragma once
// What the viewer's windows ask of the main window and its study windows. The main
// window implements it; tests use a fake. Members beyond the image list's first needs
// have defaults, so a fake implements only what its test uses.
#include <cstdint>
#include <string>

#include "platform/graphics/GraphicsTypes.h"

namespace vistrel {

class TClientViewerForm;
class TCustomDicomImage;
class TDicomDatasets;
class TImageListForm;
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
    // Frees the table when the window owns it (its observers are told, its loaders
    // stop); false when it is not one of the window's.
    virtual bool FreeStudyTable(TDicomDatasets& /*table*/) { return false; }
    // The window as the main window's commands reach it; nullptr for a fake.
    virtual TClientViewerForm* Form() { return nullptr; }

protected:
    ~TStudyWindowServices() = default;
};

// The main window's reference-line mode: its radio group of four menu items and buttons.
enum TReferenceLineMode : uint8_t {
    rlmHide,          // "Esconde a linha de referência" (checked at start)
    rlmCurrent,       // "Exibir a linha de referência corrente"
    rlmAll,           // "Exibir todas as linhas de referência"
    rlmFirstAndLast,  // "Exibir a primeira e a última linha de referência"
};

class TAppServices {
public:
    virtual ~TAppServices() = default;

    // Unchecks the main window's "Lista de imagens" menu item and its toolbar button.
    virtual void UncheckImageList() = 0;
    // The item and its button take the image list's visibility (shown or hidden).
    virtual void SetImageListChecked(bool /*checked*/) {}
    // The main window's frame and its work area (the client area below the menu bar and
    // between the toolbars), in screen pixels; false when there is no main window.
    virtual bool MainWindowAreas(TRect& /*window*/, TRect& /*work*/) { return false; }
    virtual int StudyWindowCount() = 0;
    // nullptr outside 0 .. StudyWindowCount() - 1.
    virtual TStudyWindowServices* StudyWindow(int index) = 0;
    virtual void RefreshSeriesSync() = 0;
    // The table's owner frees it: its observers (grids, panes, strips) are told and the
    // loaders bound to it stop.
    virtual void FreeStudyTable(TDicomDatasets& table) = 0;
    // The active pane of the active window's active leaf grid; nullptr when there is none.
    virtual TCustomDicomImage* ActivePane() { return nullptr; }
    // Forgets the name of the layout-list entry last applied (FLayoutName).
    virtual void ClearLayoutName() {}

    // The study window's first data set of a table arrived: the image list gets its tab,
    // the window its caption and, for a new Modality, the 1 x 2 layout. The main window
    // implements it with vistrel::AddStudyTab (app/ClientViewerForm.h).
    virtual void AddStudyTab(TClientViewerForm& /*window*/, TDicomDatasets& /*table*/) {}
    // The active window's layout takes the synchronisation mode of the menus.
    virtual void ApplySeriesSyncMode() {}
    // A pane was selected (nothing more to do).
    virtual void ViewChanged() {}
    // The check of "Sincronização automatica das séries" (manual at start).
    virtual bool AutoSeriesSync() { return false; }
    virtual TReferenceLineMode ReferenceLineMode() { return rlmHide; }
    // The "Exibir rótulos" item and its toolbar button take the check.
    virtual void SetShowLabelsChecked(bool /*checked*/) {}
    // The "Cine" toolbar button shows whether the selected pane's cine runs.
    virtual void SetCineButtonDown(bool /*down*/) {}
    // The program's image list; nullptr when there is none.
    virtual TImageListForm* ImageList() { return nullptr; }
    // The fusion and screen-layout windows are hidden once no study is left.
    virtual void HideFusionWindow() {}
    virtual void HideScreenLayoutWindow() {}
    // True while the main window is being destroyed.
    virtual bool Destroying() { return false; }
    // The active MDI child; nullptr when none.
    virtual TClientViewerForm* ActiveStudyWindow() { return nullptr; }

    // The Modality of the last study that set a study window's layout (shared by all
    // study windows).
    std::string LastModality;
};

} // namespace vistrel
