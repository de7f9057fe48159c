#pragma once
// The busy box: a borderless stay-on-top window with the application icon and one line
// of text, shown while the main window starts and while pictures are exported. It paints
// as soon as it is shown, since the main thread goes on working.
#include <memory>
#include <string>

#include "platform/runtime/Events.h"

class QFrame;
class QLabel;
class QWidget;

namespace vistrel {

class TWorkingDialog : public TObject {
public:
    static constexpr int FormWidth = 380;
    static constexpr int FormHeight = 66;
    // The text is kept to this many characters.
    static constexpr int MaxTextLength = 255;

    // Builds the window; with a text, SetText(text) and Show.
    explicit TWorkingDialog(const std::string& text = "");
    ~TWorkingDialog() override;
    TWorkingDialog(const TWorkingDialog&) = delete;
    TWorkingDialog& operator=(const TWorkingDialog&) = delete;

    // Shows the window and repaints the panel at once.
    void Show();
    // Shows the window; a text other than the current one (UTF-8, shown as plain text)
    // goes into the label, which is repainted. The same text leaves the label alone.
    void SetText(const std::string& text);
    // Destroys the window; the object stays harmless until its owner frees it.
    void Close();

    const std::string& Text() const { return text_; }

    // nullptr once closed.
    std::unique_ptr<QWidget> Form;
    QFrame* Panel = nullptr;
    QLabel* Image = nullptr;
    QLabel* Label = nullptr;

private:
    std::string text_;
};

} // namespace vistrel
