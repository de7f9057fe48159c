#pragma once
// TWebLabel: a label that shows a web or mail address and opens it when clicked. The
// address logic is TWebLink (core/WebLink.h); the widget mirrors its caption and hint,
// and takes its look when it is worked out (blue, underlined, pointing hand for a link;
// grey, plain, default cursor else). Fonts set afterwards stay until the next look.
#include <string>

#include <QLabel>

#include "app/core/WebLink.h"
#include "platform/runtime/Events.h"

namespace vistrel {

class TWebLabel : public QLabel, public TObject {
public:
    // query answers whether a link type has a handler (the XDG lookup by default).
    explicit TWebLabel(QWidget* parent = nullptr, TWebLink::THandlerQuery query = HasLinkHandler);

    const std::string& URL() const { return link_.URL(); }
    void SetURL(const std::string& value) { link_.SetURL(value); }
    bool URLAsHint() const { return link_.URLAsHint(); }
    void SetURLAsHint(bool value) { link_.SetURLAsHint(value); }
    bool ShowPrefix() const { return link_.ShowPrefix(); }
    void SetShowPrefix(bool value) { link_.SetShowPrefix(value); }
    TWebLabelType LabelType() const { return link_.LabelType(); }
    void SetLabelType(TWebLabelType value) { link_.SetLabelType(value); }
    TWebLabelLinkType LinkType() const { return link_.LinkType(); }
    void SetLinkType(TWebLabelLinkType value) { link_.SetLinkType(value); }
    // The label text (UTF-8).
    const std::string& Caption() const { return link_.Caption(); }
    void SetCaption(const std::string& value) { link_.SetCaption(value); }
    const std::string& Hint() const { return link_.Hint(); }
    const TWebLink& Link() const { return link_; }

    // Without a background of its own (the default), the parent shows through.
    bool Transparent() const { return !autoFillBackground(); }
    void SetTransparent(bool value) { setAutoFillBackground(!value); }
    // The size follows the text (the default).
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value);

    // OnClick first; then a link opens its address through the user-interface services
    // (whatever they answer).
    void Click();
    TNotifyEvent OnClick;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void MirrorText();
    void ApplyLook();

    TWebLink link_;
    bool autoSize_ = true;
    bool pressed_ = false;
};

} // namespace vistrel
