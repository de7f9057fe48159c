#pragma once
// The one error boundary of the viewer controls. Every widget event handler and slot runs
// its core call through Guarded: an exception shows the default error box (its message,
// the application title, an error icon) and the event counts as handled. Handlers that
// discard exceptions use GuardedSilent. Nothing escapes either.
#include <exception>
#include <functional>
#include <string>

namespace vistrel {

// The text an exception carries: the message of ours and of std::exception, a fixed text
// for anything else. 8-bit texts that are not UTF-8 are read as Windows-1252.
std::string ExceptionMessage(std::exception_ptr error) noexcept;

// Shows the default error box for error through Ui(); never throws. While a box is up,
// further errors go to stderr. Main thread only, like every user-interface call.
void ShowExceptionBox(std::exception_ptr error) noexcept;

// Set by the program: given the text of a default error box about to show, true when it
// took the box to show it later (while a loader waits for a hand-over the box would hold).
std::function<bool(const std::string& message)>& ExceptionBoxDeferral();

// True when action ran through.
template <typename F>
bool Guarded(F&& action) noexcept {
    try {
        action();
        return true;
    } catch (...) {
        ShowExceptionBox(std::current_exception());
        return false;
    }
}

template <typename F>
bool GuardedSilent(F&& action) noexcept {
    try {
        action();
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace vistrel
