// Under a real X server: xdotool types 39 Down keys at once into the pane of a 1 x 1 grid
// showing a 40-slice JPEG-lossless series (make_flood_files.py). The keys queue up in the
// X connection; the grid steps once per key, but the pane paints and decodes only between
// batches. Checked: the grid ends on the last slice, far fewer slices than steps were
// decoded, and the screen (a shot of the root window by ImageMagick's import, kept as
// OUTDIR/key-flood.png) shows in the pane what a pane of its own shows for the last slice's
// uncompressed twin.
#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DicomImageData.h"
#include "dicom/view/ViewCursors.h"
#include "dicom/view/qt/DicomMultiViewerWidget.h"
#include "dicom/view/qt/QtUiServices.h"

namespace {

constexpr int kSlices = 40;

std::string Numbered(const std::string& dir, const char* prefix, int k) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%03d.dcm", prefix, k);
    return dir + "/" + name;
}

class TPaintCounter : public QObject {
public:
    int Paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++Paints;
        return false;
    }
};

int Fail(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    using namespace vistrel;
    QApplication app(argc, argv);
    if (argc < 2) return Fail("usage: view_xvfb_key_flood OUTDIR");
    const std::string out = argv[1];
    std::filesystem::create_directories(out);
    const std::string files = out + "/flood-files";
    const std::string make = std::string(VISTREL_PYTHON) + " " + VISTREL_SOURCE_DIR + "/tests/view/make_flood_files.py '" +
                             files + "' " + std::to_string(kSlices) + " -1";
    if (std::system(make.c_str()) != 0) return Fail("make_flood_files.py failed");
    LoadViewCursors();
    TQtUiServices ui;
    TUiServicesScope scope{ui};
    TDicomDatasets list;
    for (int k = 0; k < kSlices; ++k) list.AddFromFile(Numbered(files, "j", k));
    if (list.GetCount() != kSlices) return Fail("the series was not read");

    TDicomMultiViewerWidget grid;
    grid.setGeometry(100, 100, 400 + TGridScrollBar::Width, 400);
    grid.Grid().SetDisplayLabel(false);
    grid.Grid().SetDicomDatasets(&list);
    grid.show();
    if (!QTest::qWaitForWindowExposed(&grid)) return Fail("the grid was not exposed");
    QWidget* paneWidget = grid.ViewWidget(0);
    TCustomDicomImage& pane = *grid.Grid().GetView(0);
    TPaintCounter counter;
    paneWidget->installEventFilter(&counter);
    paneWidget->activateWindow();
    paneWidget->setFocus();
    QTest::qWait(300);

    QProcess keys;
    keys.start("xdotool", {"key", "--delay", "0", "--repeat", QString::number(kSlices - 1), "Down"});
    if (!keys.waitForStarted(3000)) return Fail("xdotool could not be started");
    const bool done = QTest::qWaitFor(
        [&] { return keys.state() == QProcess::NotRunning && grid.Grid().GetCurrentImage() == kSlices - 1; }, 20000);
    QTest::qWait(500);
    int decoded = 0;
    for (int i = 0; i < list.GetCount(); ++i)
        if (TDicomImageData* frame = list.GetItem(i)->Attributes->ImageData()->GetFrame(0); frame && frame->Decoded)
            ++decoded;
    std::printf("%d steps, %d paint events, %d slices decoded, ended on slice %d\n", kSlices - 1, counter.Paints, decoded,
                grid.Grid().GetCurrentImage());
    if (!done) return Fail("the grid did not reach the last slice");
    if (decoded > kSlices / 2) return Fail("the flood decoded slices it did not paint");

    const std::string shot = out + "/key-flood.png";
    if (QProcess::execute("import", {"-window", "root", QString::fromStdString(shot)}) != 0)
        return Fail("import could not take the shot");
    const QImage screen = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
    const QPoint origin = paneWidget->mapToGlobal(QPoint(0, 0));

    TDicomDatasets twin;
    twin.AddFromFile(Numbered(files, "r", kSlices - 1));
    TCustomDicomImage alone;
    alone.SetBounds(0, 0, pane.Width(), pane.Height());
    alone.SetDisplayLabel(pane.DisplayLabel());
    alone.SetDisplayRuler(pane.DisplayRuler());
    alone.SetDisplayBottomRuler(pane.DisplayBottomRuler());
    alone.SetDisplayRightRuler(pane.DisplayRightRuler());
    alone.SetDicomDatasets(&twin);
    alone.SetDatasetIndex(0);
    const TPlmBitmap32& expected = alone.PaintWindow();
    // the pane's frame (red under the pointer, yellow when active) is left out
    for (int y = 1; y + 1 < expected.Height(); ++y)
        for (int x = 1; x + 1 < expected.Width(); ++x) {
            const QRgb seen = screen.pixel(origin.x() + x, origin.y() + y) & 0xFFFFFF;
            if (seen != (expected.ScanLine(y)[x] & 0xFFFFFF)) {
                std::fprintf(stderr, "the screen differs from the last slice's twin at (%d, %d)\n", x, y);
                return 1;
            }
        }
    std::printf("the screen shows the last slice (%s)\n", shot.c_str());
    return 0;
}
