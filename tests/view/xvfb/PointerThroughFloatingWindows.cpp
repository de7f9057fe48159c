// Under a real X server: xdotool moves the pointer across the shown hint and the shown
// magnifier, and the pane below them gets every move; the floating windows get none.
#include <QApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QTest>
#include <cstdio>
#include <vector>

#include "dicom/view/DicomHint.h"
#include "dicom/view/MagnifierView.h"
#include "dicom/view/qt/FloatingToolWidget.h"

namespace {

// Keeps the position of each move in the widget's own coordinates, so main can compare the newest
// entry with a screen point mapped into the pane.
class TRecordingPane : public QWidget {
public:
    std::vector<QPoint> Moves;

protected:
    void mouseMoveEvent(QMouseEvent* e) override { Moves.push_back(e->position().toPoint()); }
};

class TCountingHint : public vistrel::TDicomHint {
public:
    int Moves = 0;
    // Counts without calling the base class, so Moves stays 0 unless a move is handed to the hint
    // itself.
    void MouseMove(vistrel::TShiftState, int, int) override { ++Moves; }
};

// Blocks until xdotool exits, and --sync makes that wait for the pointer to have moved. A failed
// start or a nonzero exit code gives false.
bool MovePointer(int x, int y) {
    return QProcess::execute("xdotool", {"mousemove", "--sync", QString::number(x), QString::number(y)}) == 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TRecordingPane pane;
    // Without tracking, Qt sends moves only while a button is held, and xdotool presses none here.
    pane.setMouseTracking(true);
    pane.setGeometry(100, 100, 400, 300);
    pane.show();
    if (!QTest::qWaitForWindowExposed(&pane)) {
        std::fprintf(stderr, "the pane was not exposed\n");
        return 1;
    }
    TCountingHint hint;
    vistrel::TMagnifierView magnifier;
    auto* hintWidget = new vistrel::TFloatingToolWidget(hint, &pane);            // freed with the pane
    auto* magnifierWidget = new vistrel::TFloatingToolWidget(magnifier, &pane);  // freed with the pane
    // xdotool and the floating windows are placed in screen coordinates, hence the pane's global
    // origin.
    QPoint origin = pane.mapToGlobal(QPoint(0, 0));
    hint.ShowText("(120,88) = -1000 H");
    hint.SetPosition(origin.x() + 100, origin.y() + 50);
    hint.Show();
    magnifier.SetBounds(origin.x() + 220, origin.y() + 100, 100, 100);
    magnifier.Show();
    if (!QTest::qWaitForWindowExposed(hintWidget) || !QTest::qWaitForWindowExposed(magnifierWidget)) {
        std::fprintf(stderr, "the floating windows were not exposed\n");
        return 1;
    }

    // Rows across the hint and across the magnifier, from left of each to right of it.
    struct Row {
        const char* over;
        QRect window;
    };
    const Row rows[] = {{"hint", hintWidget->geometry()}, {"magnifier", magnifierWidget->geometry()}};
    int failures = 0, checked = 0, inside = 0;
    for (const auto& row : rows) {
        int y = row.window.center().y();
        // A window 100 wide at left L has right() = L + 99, so x runs from L - 30 to L + 125: 32
        // stops, 20 of them inside.
        for (int x = row.window.left() - 30; x <= row.window.right() + 30; x += 5) {
            if (!MovePointer(x, y)) {
                std::fprintf(stderr, "xdotool failed\n");
                return 1;
            }
            QPoint expect = pane.mapFromGlobal(QPoint(x, y));
            // Waiting runs the event loop, which delivers the move. Within a row each stop differs
            // from the one before by 5 pixels, so a stale last entry cannot match.
            bool got = QTest::qWaitFor(
                [&] { return !pane.Moves.empty() && pane.Moves.back() == expect; }, 3000);
            ++checked;
            inside += row.window.contains(x, y);
            if (!got) {
                ++failures;
                std::fprintf(stderr, "over the %s: the pane missed the move to (%d,%d)\n", row.over, x, y);
            }
        }
    }
    if (hint.Moves != 0) {
        std::fprintf(stderr, "the hint received %d moves\n", hint.Moves);
        ++failures;
    }
    std::printf("%d moves checked, %d of them over a floating window, %d missed\n", checked, inside, failures);
    // More than 10 stops must lie over a window; otherwise a run that barely crossed them would
    // pass while proving nothing.
    return failures == 0 && inside > 10 ? 0 : 1;
}
