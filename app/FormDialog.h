#pragma once
// The Qt window of a form core: a fixed-size dialog with a title, centred on the screen,
// that runs the form's show step through the error boundary when it appears and
// then takes the form's caption as its title.
#include <functional>
#include <string>

#include <QDialog>

namespace vistrel {

class TFormDialog : public QDialog {
public:
    // onShow runs once, when the window first appears; caption gives the title after it
    // (whether or not it ran through).
    TFormDialog(const char* name, int width, int height, std::function<void()> onShow,
                std::function<std::string()> caption);

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::function<void()> onShow_;
    std::function<std::string()> caption_;
    bool shown_ = false;
};

} // namespace vistrel
