#pragma once
// A main window for the study window tests: a real image list, the study windows made
// through it, AddStudyTab and the close handler as the main window runs them, and a log
// of what the study windows asked of it.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/ClientViewerForm.h"
#include "app/ImageList.h"
#include "dicom/view/DicomMultiLayoutViewer.h"

namespace vistrel::test {

class TFakeMainWindow : public TAppServices {
public:
    TFakeMainWindow() : List(*this) {}
    ~TFakeMainWindow() override {
        destroying_ = true;
        Windows.clear();
    }

    // A study window of this main window, its close handler set, its layout sized.
    TClientViewerForm& NewWindow(int width = 800, int height = 400) {
        Windows.push_back(std::make_unique<TClientViewerForm>(*this));
        TClientViewerForm& window = *Windows.back();
        window.OnCloseQuery = [this](TClientViewerForm& w, bool&) { StudyWindowCloseQuery(*this, w); };
        window.resize(width, height);
        window.DicomMultiViewer1->SetBounds(0, 0, width, height);
        return window;
    }

    void UncheckImageList() override { Log.push_back("UncheckImageList"); }
    int StudyWindowCount() override { return int(Windows.size()); }
    TStudyWindowServices* StudyWindow(int index) override {
        return index >= 0 && index < StudyWindowCount() ? Windows[size_t(index)].get() : nullptr;
    }
    void RefreshSeriesSync() override { Log.push_back("RefreshSeriesSync"); }
    void FreeStudyTable(TDicomDatasets& table) override {
        Log.push_back("FreeStudyTable");
        for (auto& window : Windows)
            if (window->FreeStudyTable(table)) return;
    }
    void AddStudyTab(TClientViewerForm& window, TDicomDatasets& table) override {
        Log.push_back("AddStudyTab");
        vistrel::AddStudyTab(*this, window, table);
    }
    void ApplySeriesSyncMode() override { Log.push_back("ApplySeriesSyncMode"); }
    void ViewChanged() override { Log.push_back("ViewChanged"); }
    TReferenceLineMode ReferenceLineMode() override { return Mode; }
    void SetShowLabelsChecked(bool checked) override { LabelsChecked = checked; }
    void SetCineButtonDown(bool down) override { CineDown = down; }
    TImageListForm* ImageList() override { return &List; }
    void HideFusionWindow() override { Log.push_back("HideFusionWindow"); }
    void HideScreenLayoutWindow() override { Log.push_back("HideScreenLayoutWindow"); }
    bool Destroying() override { return destroying_; }

    int CountOf(const std::string& call) const { return int(std::count(Log.begin(), Log.end(), call)); }

    TImageListForm List;
    std::vector<std::unique_ptr<TClientViewerForm>> Windows;
    std::vector<std::string> Log;
    TReferenceLineMode Mode = rlmHide;
    bool LabelsChecked = false;
    bool CineDown = true;

private:
    bool destroying_ = false;
};

} // namespace vistrel::test
