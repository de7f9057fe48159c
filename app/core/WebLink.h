#pragma once
// The state of a link label (TWebLabel): an address shown as its caption or hint, a link
// type (http or mailto), and the look of a link or of a passive label. Qt-free; the
// label widget mirrors Caption and Hint on OnTextChange and Look on OnLookChange.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/graphics/GraphicsTypes.h"

namespace vistrel {

enum class TWebLabelType : uint8_t { Auto, Passive, Link };
enum class TWebLabelLinkType : uint8_t { http, mailto };

// Whether a default application is registered for x-scheme-handler/<scheme>: the XDG
// default-application lookup of `xdg-mime query default` (mimeapps.list in the config
// and data folders, then defaults.list and mimeinfo.cache, then any desktop entry that
// lists the type).
bool HasDefaultSchemeHandler(std::string_view scheme);
// The handler question of a link type: x-scheme-handler/http or x-scheme-handler/mailto.
bool HasLinkHandler(TWebLabelLinkType type);

struct TWebLinkLook {
    TColor32 FontColor = clGray32;
    bool Underline = false;
    bool HandCursor = false;
    friend bool operator==(const TWebLinkLook&, const TWebLinkLook&) = default;
};

class TWebLink {
public:
    using THandlerQuery = std::function<bool(TWebLabelLinkType)>;

    // Asks query for the http handler, takes the default web host as URL, sets the look,
    // then turns URLAsHint on without refreshing the hint.
    explicit TWebLink(THandlerQuery query = HasLinkHandler);

    // The address without its scheme prefix.
    const std::string& URL() const { return url_; }
    // "@" makes the link mailto, then "/" makes it http; a leading "mailto:" or "http://"
    // in any case is dropped. The handler flag and the look stay as they are.
    void SetURL(const std::string& value);
    bool URLAsHint() const { return urlAsHint_; }
    void SetURLAsHint(bool value);
    bool ShowPrefix() const { return showPrefix_; }
    void SetShowPrefix(bool value);
    TWebLabelType LabelType() const { return labelType_; }
    void SetLabelType(TWebLabelType value);
    TWebLabelLinkType LinkType() const { return linkType_; }
    // Asks for the new type's handler; swaps the default web host and the default mail
    // address for one another.
    void SetLinkType(TWebLabelLinkType value);

    // The label text. Once written, the shown address no longer replaces it.
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& value);
    const std::string& Hint() const { return hint_; }
    const TWebLinkLook& Look() const { return look_; }

    bool HasHandler() const { return hasHandler_; }
    bool CaptionSet() const { return captionSet_; }
    const std::string& ShownText() const { return shownText_; }
    // Link, or Auto with a handler.
    bool IsLink() const;
    // "http://" or "mailto:" followed by URL when the label is a link, else "".
    std::string ClickAddress() const;

    // After Caption or Hint may have changed.
    std::function<void()> OnTextChange;
    // After the look was worked out again (the label's font and cursor take it).
    std::function<void()> OnLookChange;

private:
    void CheckLinkHandler();
    void UpdateText();
    void SetShownText(const std::string& text);
    void UpdateHint();
    void UpdateLook();
    void TextChanged();

    THandlerQuery query_;
    std::string url_;
    bool urlAsHint_ = false;
    bool showPrefix_ = false;
    TWebLabelType labelType_ = TWebLabelType::Auto;
    TWebLabelLinkType linkType_ = TWebLabelLinkType::http;
    bool hasHandler_ = false;
    bool captionSet_ = false;
    std::string shownText_;
    std::string caption_;
    std::string hint_;
    TWebLinkLook look_;
};

} // namespace vistrel
