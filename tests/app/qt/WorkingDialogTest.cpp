// The busy box under the offscreen platform: its window, the label's repaints, plain text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QScreen>

#include "app/WorkingDialog.h"

namespace vistrel {
namespace {

// Counts the paint events of the widget it is installed on. A filter sees them before the widget
// does, and returning false lets them through, so the label still draws itself.
class TPaintCounter : public QObject {
public:
    int Paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++Paints;
        return false;
    }
};

TEST(TWorkingDialog, Geometry) {
    TWorkingDialog busy("Carregando...");
    ASSERT_TRUE(busy.Form);
    EXPECT_TRUE(busy.Form->isVisible());
    EXPECT_EQ(busy.Form->size(), QSize(380, 66));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Centred on the whole screen with whole-number division: a screen of 800 by 800 gives (210,
    // 367).
    EXPECT_EQ(busy.Form->pos(), QPoint((screen.width() - 380) / 2, (screen.height() - 66) / 2));
    const Qt::WindowFlags flags = busy.Form->windowFlags();
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    // layout of the box, in pixels
    const std::pair<QWidget*, QRect> rects[] = {{busy.Panel, QRect(0, 0, 380, 66)},
                                                {busy.Image, QRect(16, 16, 32, 32)},
                                                {busy.Label, QRect(64, 16, 300, 32)}};
    for (const auto& [widget, rect] : rects) EXPECT_EQ(widget->geometry(), rect);
    EXPECT_EQ(busy.Label->font().pointSize(), 8);
    EXPECT_EQ(busy.Label->font().family(), "Liberation Sans");
    EXPECT_TRUE(busy.Label->wordWrap());
    EXPECT_EQ(busy.Label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(busy.Panel->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(busy.Label->text(), "Carregando...");
}

TEST(TWorkingDialog, WithoutTextStaysHiddenWithDots) {
    TWorkingDialog busy;
    EXPECT_FALSE(busy.Form->isVisible());
    EXPECT_EQ(busy.Label->text(), "...");
    busy.Show();
    EXPECT_TRUE(busy.Form->isVisible());
}

TEST(TWorkingDialog, TheSameTextLeavesTheLabelAlone) {
    TWorkingDialog busy("Exportando imagens");
    TPaintCounter counter;
    // Installed after the constructor, so the first text's paint must already be done: one still
    // pending would be counted at processEvents and break the zero below.
    busy.Label->installEventFilter(&counter);
    busy.SetText("Exportando imagens");
    QApplication::processEvents();
    EXPECT_EQ(counter.Paints, 0);
    busy.SetText("Exportando imagem 2 de 10");
    // Checked without running the event loop: a new text has to be painted inside SetText, because
    // a busy program may not return to the loop.
    EXPECT_GE(counter.Paints, 1);
    const int after = counter.Paints;
    busy.SetText("Exportando imagem 2 de 10");
    // Gives a paint that was merely queued the chance to arrive before the count is compared.
    QApplication::processEvents();
    EXPECT_EQ(counter.Paints, after);
    EXPECT_EQ(busy.Text(), "Exportando imagem 2 de 10");
}

TEST(TWorkingDialog, PlainTextAndAtMost255Characters) {
    TWorkingDialog busy("<b>a&amp;b</b> & <i>c.jpg");
    EXPECT_EQ(busy.Label->textFormat(), Qt::PlainText);
    EXPECT_EQ(busy.Label->text(), "<b>a&amp;b</b> & <i>c.jpg");
    std::string longText;
    for (int i = 0; i < 300; ++i) longText += "\xc3\xa7";  // ç
    busy.SetText(longText);
    // Each ç takes two bytes, so the limit of 255 characters leaves 510 of the 600 bytes. Cutting
    // at 255 bytes would split a character.
    EXPECT_EQ(busy.Text(), longText.substr(0, 510));
    EXPECT_EQ(busy.Label->text().size(), 255);
}

TEST(TWorkingDialog, CloseDestroysTheWindow) {
    TWorkingDialog busy("Aguarde");
    // Follows the window itself, so the test sees it destroyed by Close and not only let go by
    // Form.
    QPointer<QWidget> window = busy.Form.get();
    busy.Close();
    EXPECT_FALSE(window);
    EXPECT_FALSE(busy.Form);
    // After Close there is no window left, yet the text, Show and a second Close must still be
    // accepted.
    busy.SetText("depois");
    busy.Show();
    busy.Close();
}

} // namespace
} // namespace vistrel
