/*
 * Builds a small frameless window by hand and makes it paint while the calling code stays busy.
 * Form owns the panel, and the panel owns the image and the label, so the three raw pointers hold
 * only as long as Form does. Show, SetText and Close do nothing once Form is gone, which lets the
 * destructor call Close again.
 */
#include "app/WorkingDialog.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include "dicom/view/qt/QtText.h"

namespace vistrel {

namespace {

// At most count characters of a UTF-8 text, cut at a character boundary.
std::string LeadingCharacters(const std::string& text, int count) {
    // Each turn passes one lead byte and then its continuation bytes (10xxxxxx): count 1 on "é!"
    // keeps both bytes of "é".
    size_t i = 0;
    for (int n = 0; i < text.size() && n < count; ++n) {
        ++i;
        while (i < text.size() && (uint8_t(text[i]) & 0xC0) == 0x80) ++i;
    }
    return text.substr(0, i);
}

} // namespace

TWorkingDialog::TWorkingDialog(const std::string& text)
    : Form(std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)) {
    Form->setWindowTitle(QGuiApplication::applicationDisplayName());
    Form->setFixedSize(FormWidth, FormHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        // The screen's own origin is added because it need not be 0, 0. On a 1920 x 1080 screen at
        // the origin the window goes to 770, 507.
        Form->move(s.left() + (s.width() - FormWidth) / 2, s.top() + (s.height() - FormHeight) / 2);
    }

    Panel = new QFrame(Form.get());
    Panel->setGeometry(0, 0, FormWidth, FormHeight);
    Panel->setFrameStyle(QFrame::Box | QFrame::Plain);
    Panel->setLineWidth(1);
    Panel->setAutoFillBackground(true);
    QPalette palette = Panel->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    Panel->setPalette(palette);

    Image = new QLabel(Panel);
    Image->setGeometry(16, 16, 32, 32);
    Image->setAttribute(Qt::WA_TranslucentBackground);
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) Image->setPixmap(icon.pixmap(32, 32));

    Label = new QLabel(Panel);
    Label->setTextFormat(Qt::PlainText);
    Label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label->setWordWrap(true);
    Label->setAttribute(Qt::WA_TranslucentBackground);
    // "MS Sans Serif" 8 points
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSize(8);
    Label->setFont(font);
    Label->setText(QStringLiteral("..."));
    // the panel has no border width: its client width is its width
    Label->setGeometry(Image->width() + 32, 16, Panel->width() - 64 - 16, 32);

    if (!text.empty()) {
        SetText(text);
        Show();
    }
}

TWorkingDialog::~TWorkingDialog() { Close(); }

// User input stays queued while events are processed here, so a click cannot re-enter the caller's
// work, but timers and other events can still run.
void TWorkingDialog::Show() {
    if (!Form) return;
    Form->show();
    Form->raise();
    // the window must reach the screen now: the caller works on without an event loop
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    Panel->repaint();
}

void TWorkingDialog::SetText(const std::string& text) {
    if (!Form) return;
    Form->show();
    const std::string kept = LeadingCharacters(text, MaxTextLength);
    // The cut text is compared, so two texts that differ only after character 255 count as the
    // same.
    if (kept == text_) return;
    text_ = kept;
    Label->setText(UiTextToQString(text_));
    Label->repaint();
}

void TWorkingDialog::Close() {
    if (!Form) return;
    Form->close();
    // The children die with Form, so their pointers are cleared first.
    Panel = nullptr;
    Image = nullptr;
    Label = nullptr;
    Form.reset();
}

} // namespace vistrel
