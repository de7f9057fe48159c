/*
 * Turns a caught exception into UTF-8 text and reports it through the deferral hook, the error box
 * or stderr, without letting a second failure escape.
 */
#include "dicom/view/UiGuard.h"

#include <cstdio>

#include "platform/graphics/UiServices.h"
#include "dicom/view/ViewText.h"
#include "platform/runtime/Exceptions.h"

namespace vistrel {

std::string ExceptionMessage(std::exception_ptr error) noexcept {
    try {
        // The outer try covers the handlers below: if converting the text throws, the result is an
        // empty string.
        try {
            std::rethrow_exception(error);
        } catch (const Exception& e) {
            return AnyTextToUtf8(e.Message);
        } catch (const std::exception& e) {
            return AnyTextToUtf8(e.what());
        } catch (...) {
            return "Unknown exception";
        }
    } catch (...) {
        return {};
    }
}

std::function<bool(const std::string& message)>& ExceptionBoxDeferral() {
    static std::function<bool(const std::string&)> deferral;
    return deferral;
}

void ShowExceptionBox(std::exception_ptr error) noexcept {
    // A handler that fails again while its box is up (a paint under the box) must not
    // stack box upon box.
    static bool showing = false;
    std::string message = ExceptionMessage(error);
    if (showing) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return;
    }
    showing = true;
    try {
        // Without a hook, or when it answers false, the box is shown here.
        if (const auto& defer = ExceptionBoxDeferral(); defer && defer(message)) {
            // This early return skips the reset at the end; left set, the flag would send later
            // errors to stderr.
            showing = false;
            return;
        }
        Ui().ShowError(message);
    } catch (...) {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
    showing = false;
}

} // namespace vistrel
