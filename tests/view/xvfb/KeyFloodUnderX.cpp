// Under a real X server: xdotool types 39 Down keys at once into the pane of a 1 x 1 grid
// showing a 40-slice JPEG-lossless series (make_flood_files.py). The keys queue up in the
// X connection; the grid steps once per key, but the pane paints and decodes only between
// batches. Checked: the grid ends on the last slice, far fewer slices than steps were
// decoded, and the screen (a shot of the root window by ImageMagick's import, kept as
// OUTDIR/key-flood.png) shows in the pane what a pane of its own shows for the last slice's
// uncompressed twin. Then the same series with slice kBroken's stream not beginning as JPEG
// does (nostart.dcm): a flood of Up keys that ends on it paints it, its error box shows once
// (closed by a timer, as a user would), and a flood of Down keys from it reaches the last
// slice, shown on the screen again.
#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DicomImageData.h"
#include "dicom/view/ViewCursors.h"
#include "dicom/view/qt/DicomMultiViewerWidget.h"
#include "dicom/view/qt/QtUiServices.h"

namespace {

constexpr int kSlices = 40;
constexpr int kBroken = 20;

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

// Types count presses of key into the focused window; true once xdotool has ended and the
// grid shows slice `until`.
bool Type(const char* key, int count, const std::function<bool()>& until) {
    QProcess keys;
    keys.start("xdotool", {"key", "--delay", "0", "--repeat", QString::number(count), key});
    if (!keys.waitForStarted(3000)) return false;
    const bool done = QTest::qWaitFor([&] { return keys.state() == QProcess::NotRunning && until(); }, 20000);
    QTest::qWait(500);
    return done;
}

int DecodedSlices(vistrel::TDicomDatasets& list) {
    int decoded = 0;
    for (int i = 0; i < list.GetCount(); ++i)
        if (vistrel::TDicomImageData* frame = list.GetItem(i)->Attributes->ImageData()->GetFrame(0); frame && frame->Decoded)
            ++decoded;
    return decoded;
}

// 0 when the screen shows in the pane what a pane of its own shows for file.
int ScreenShows(const std::string& shot, QWidget& paneWidget, vistrel::TCustomDicomImage& pane, const std::string& file) {
    using namespace vistrel;
    if (QProcess::execute("import", {"-window", "root", QString::fromStdString(shot)}) != 0)
        return Fail("import could not take the shot");
    const QImage screen = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
    const QPoint origin = paneWidget.mapToGlobal(QPoint(0, 0));
    TDicomDatasets twin;
    twin.AddFromFile(file);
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
                std::fprintf(stderr, "the screen differs from %s at (%d, %d)\n", file.c_str(), x, y);
                return 1;
            }
        }
    std::printf("the screen shows %s (%s)\n", file.c_str(), shot.c_str());
    return 0;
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
                             files + "' " + std::to_string(kSlices) + " " + std::to_string(kBroken);
    if (std::system(make.c_str()) != 0) return Fail("make_flood_files.py failed");
    LoadViewCursors();
    TQtUiServices ui;
    TUiServicesScope scope{ui};
    TDicomDatasets list, broken;
    for (int k = 0; k < kSlices; ++k) {
        list.AddFromFile(Numbered(files, "j", k));
        broken.AddFromFile(k == kBroken ? files + "/nostart.dcm" : Numbered(files, "j", k));
    }
    if (list.GetCount() != kSlices || broken.GetCount() != kSlices) return Fail("the series was not read");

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
    auto focus = [&] {
        paneWidget->activateWindow();
        paneWidget->setFocus();
        QTest::qWait(300);
    };
    auto at = [&](int k) { return [&grid, k] { return grid.Grid().GetCurrentImage() == k; }; };
    focus();

    const bool done = Type("Down", kSlices - 1, at(kSlices - 1));
    const int decoded = DecodedSlices(list);
    std::printf("%d steps, %d paint events, %d slices decoded, ended on slice %d\n", kSlices - 1, counter.Paints, decoded,
                grid.Grid().GetCurrentImage());
    if (!done) return Fail("the grid did not reach the last slice");
    if (decoded > kSlices / 2) return Fail("the flood decoded slices it did not paint");
    if (int r = ScreenShows(out + "/key-flood.png", *paneWidget, pane, Numbered(files, "r", kSlices - 1))) return r;

    // error boxes are closed as they come, their texts kept
    std::vector<std::string> boxes;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes.push_back(box->text().toStdString());
            box->done(QMessageBox::Ok);
        }
    });
    closer.start(100);
    grid.Grid().SetDicomDatasets(&broken);
    grid.Grid().SetCurrentImage(kSlices - 1);
    focus();
    if (!Type("Up", kSlices - 1 - kBroken, [&] { return at(kBroken)() && !boxes.empty(); }))
        return Fail("the flood onto the undecodable slice did not end on it with its box");
    std::printf("onto slice %d: boxes:", kBroken);
    for (const std::string& b : boxes) std::printf(" \"%s\"", b.c_str());
    std::printf("\n");
    if (boxes != std::vector<std::string>{"Decompress error for jpeg"}) return Fail("not one box with the decoder's error");
    focus();
    if (!Type("Down", kSlices - 1 - kBroken, at(kSlices - 1))) return Fail("the flood past it did not reach the last slice");
    if (boxes.size() != 1) return Fail("the slice stepped over gave its box again");
    return ScreenShows(out + "/key-flood-past-broken.png", *paneWidget, pane, Numbered(files, "r", kSlices - 1));
}
