/*
 * Keeps a QLabel in step with a link object and turns a left click into opening the link's
 * address. The link's two callbacks run MirrorText and ApplyLook, so setters that go through the
 * link need no widget code of their own. Both refit the widget at the end while auto-size is on.
 */
#include "app/WebLabel.h"

#include <QMouseEvent>

#include "dicom/view/UiGuard.h"
#include "platform/graphics/UiServices.h"
#include "dicom/view/qt/QtText.h"

namespace vistrel {

TWebLabel::TWebLabel(QWidget* parent, TWebLink::THandlerQuery query) : QLabel(parent), link_(std::move(query)) {
    // '&' is shown as it is
    setTextFormat(Qt::PlainText);
    // The callbacks are not set yet, so the link's starting text and look are copied once by hand.
    MirrorText();
    ApplyLook();
    link_.OnTextChange = [this] { MirrorText(); };
    link_.OnLookChange = [this] { ApplyLook(); };
}

void TWebLabel::SetAutoSize(bool value) {
    autoSize_ = value;
    if (autoSize_) adjustSize();
}

void TWebLabel::Click() {
    Fire(OnClick, static_cast<TObject*>(this));
    // Read after OnClick has run, so an address the handler sets is the one opened.
    const std::string address = link_.ClickAddress();
    if (!address.empty()) Ui().OpenUrl(address);
}

void TWebLabel::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void TWebLabel::mouseReleaseEvent(QMouseEvent* event) {
    // Dragging off the label before letting go cancels the click.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click) Guarded([this] { Click(); });
}

void TWebLabel::MirrorText() {
    setText(UiTextToQString(link_.Caption()));
    setToolTip(UiTextToQString(link_.Hint()));
    if (autoSize_) adjustSize();
}

void TWebLabel::ApplyLook() {
    const TWebLinkLook& look = link_.Look();
    QPalette p = palette();
    p.setColor(QPalette::WindowText,
               QColor(RedComponent(look.FontColor), GreenComponent(look.FontColor), BlueComponent(look.FontColor)));
    setPalette(p);
    QFont f = font();
    f.setUnderline(look.Underline);
    setFont(f);
    if (look.HandCursor)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    if (autoSize_) adjustSize();
}

} // namespace vistrel
