// The grid's position indicator against a plain scroll bar of the same size and state,
// offscreen: after every change the window's flushed pixels under both are the same,
// and ranges that leave the slider where it was paint nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "dicom/view/qt/IndicatorScrollBar.h"

namespace vistrel {
namespace {

class TPaintCounter : public QObject {
public:
    int Paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++Paints;
        return false;
    }
};

struct TBarState {
    int Min, Max, Page, Value;
};

TEST(IndicatorScrollBar, ShowsWhatAPlainBarShowsAndPaintsOnlyChanges) {
    QWidget window;
    window.resize(48, 320);
    TIndicatorScrollBar ours(Qt::Vertical, &window);
    QScrollBar plain(Qt::Vertical, &window);
    ours.setGeometry(4, 10, 16, 300);
    plain.setGeometry(28, 10, 16, 300);
    for (QScrollBar* bar : {static_cast<QScrollBar*>(&ours), &plain}) bar->setEnabled(false);
    TPaintCounter counter;
    ours.installEventFilter(&counter);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const auto flushed = [&](const QScrollBar& bar) {
        QApplication::processEvents();
        return window.screen()->grabWindow(window.winId(), bar.x(), bar.y(), bar.width(), bar.height()).toImage();
    };
    // grows like a series being loaded into a one-pane grid, then moves and shrinks
    const TBarState steps[] = {{0, 1, 1, 0},    {0, 2, 1, 0},     {0, 5, 1, 0},    {0, 40, 1, 0},
                               {0, 41, 1, 0},   {0, 42, 1, 0},    {0, 599, 1, 0},  {0, 599, 1, 1},
                               {0, 599, 1, 598}, {0, 599, 1, 599}, {0, 599, 4, 599}, {0, 3, 4, 3},
                               {5, 5, 1, 5},    {0, 599, 1, 300}};
    int paintsBefore = 0;
    for (const TBarState& s : steps) {
        SCOPED_TRACE(testing::Message() << s.Min << ".." << s.Max << " page " << s.Page << " at " << s.Value);
        for (QScrollBar* bar : {static_cast<QScrollBar*>(&ours), &plain}) {
            bar->setRange(s.Min, s.Max);
            bar->setPageStep(s.Page);
            bar->setValue(s.Value);
        }
        const QImage mine = flushed(ours), theirs = flushed(plain);
        ASSERT_FALSE(mine.isNull());
        EXPECT_EQ(mine, theirs);
        if (s.Max == 42) paintsBefore = counter.Paints;
        if (s.Max == 599 && s.Value == 0) {
            // the slider has its least length at the top since 40 values: nothing to paint
            EXPECT_EQ(counter.Paints, paintsBefore);
        }
    }
    EXPECT_GT(counter.Paints, paintsBefore);
}

} // namespace
} // namespace vistrel
