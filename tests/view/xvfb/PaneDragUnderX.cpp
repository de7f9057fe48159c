// Under a real X server: xdotool presses on pane 0 of a 2 x 2 grid in drag mode 2, moves
// past the 4-pixel threshold (the pane starts a QDrag through the Qt services, whose
// exec runs until the release) and releases over pane 3. The drop reaches pane 3's own
// DragOver and DragDrop, and the grid moves pane 0's data set to index 3.
#include <QApplication>
#include <QProcess>
#include <QTest>
#include <cstdio>
#include <string>
#include <vector>

#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/view/ViewCursors.h"
#include "dicom/view/qt/DicomMultiViewerWidget.h"
#include "dicom/view/qt/QtUiServices.h"

int main(int argc, char** argv) {
    using namespace vistrel;
    QApplication app(argc, argv);
    LoadViewCursors();
    TQtUiServices ui;
    TUiServicesScope scope{ui};
    TDicomDatasets list;
    const std::string dir = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";
    for (const char* name : {"CT_small.dcm", "MR_small.dcm", "SC_rgb_rle.dcm", "SC_rgb_small_odd.dcm"})
        list.AddFromFile(dir + name);
    if (list.GetCount() != 4) {
        std::fprintf(stderr, "the sample files were not read\n");
        return 1;
    }
    std::vector<TDicomDataset*> before;
    for (int i = 0; i < 4; ++i) before.push_back(list.GetItem(i));
    TDicomMultiViewerWidget grid;
    grid.setGeometry(100, 100, 400, 400);
    grid.Grid().SetGrid(2, 2);
    grid.Grid().SetDragMode(2);
    grid.Grid().SetDicomDatasets(&list);
    grid.show();
    if (!QTest::qWaitForWindowExposed(&grid)) {
        std::fprintf(stderr, "the grid was not exposed\n");
        return 1;
    }
    int dropped = 0;
    TCustomDicomImage& target = *grid.Grid().GetView(3);
    target.OnDragDrop = [&](TObject*, TObject* source, int, int) { dropped += source == grid.Grid().GetView(0); };
    const QPoint from = grid.mapToGlobal(grid.ViewWidget(0)->geometry().center());
    const QPoint to = grid.mapToGlobal(grid.ViewWidget(3)->geometry().center());
    auto xy = [](QPoint p, int dx = 0) { return QString("%1 %2").arg(p.x() + dx).arg(p.y()); };
    // QDrag::exec blocks this thread: the pointer is driven from a process of its own
    const QString script = "xdotool mousemove --sync " + xy(from) + " mousedown 1; sleep 0.3; " +
                           "xdotool mousemove --sync " + xy(from, 12) + "; sleep 0.5; " +
                           "xdotool mousemove --sync " + xy(to, -5) + "; sleep 0.3; " +
                           "xdotool mousemove --sync " + xy(to) + "; sleep 0.5; xdotool mouseup 1";
    QProcess pointer;
    pointer.start("sh", {"-c", script});
    if (!pointer.waitForStarted(3000)) {
        std::fprintf(stderr, "xdotool could not be started\n");
        return 1;
    }
    const bool done = QTest::qWaitFor([&] { return pointer.state() == QProcess::NotRunning && dropped > 0; }, 15000);
    if (!done) {
        std::fprintf(stderr, "no drop on pane 3 (xdotool exit %d)\n", pointer.exitCode());
        return 1;
    }
    const std::vector<TDicomDataset*> expected = {before[1], before[2], before[3], before[0]};
    std::vector<TDicomDataset*> after;
    for (int i = 0; i < 4; ++i) after.push_back(list.GetItem(i));
    if (after != expected || grid.Grid().GetView(3)->GetAttributes() != before[0]->Attributes.get()) {
        std::fprintf(stderr, "the list was not reordered as the drop asks\n");
        return 1;
    }
    std::printf("pane 0's data set dragged onto pane 3: list reordered, %d drop\n", dropped);
    return dropped == 1 ? 0 : 1;
}
