#include "app/core/DecodeMessageQueue.h"

#include <utility>

#include "platform/runtime/SysUtils.h"

namespace vistrel {

std::string FurtherFailuresText(int count) {
    return count == 1 ? std::string("Mais 1 falha ao decodificar imagens.")
                      : "Mais " + IntToStr(count) + " falhas ao decodificar imagens.";
}

TDecodeMessageQueue& DecodeMessages() {
    static TDecodeMessageQueue queue;
    return queue;
}

void TDecodeMessageQueue::Add(const std::string& text) { Queue({text, nullptr}, true); }

void TDecodeMessageQueue::AddBox(const std::string& text, std::function<void(const std::string& text)> show) {
    Queue({text, std::move(show)}, false);
}

void TDecodeMessageQueue::Queue(TWaiting box, bool counted) {
    if (!Loading() && !showing_ && waiting_.empty() && further_ == 0) {
        // outside a load, at once, as ever
        ForgetLoad();
        waiting_.push_back(std::move(box));
        ShowWaiting();
        return;
    }
    if (seen_.count(box.Text)) {
        if (counted) ++further_;
    } else if (counted && boxes_ >= MaxBoxes) {
        ++further_;
    } else {
        seen_.insert(box.Text);
        waiting_.push_back(std::move(box));
        if (counted) ++boxes_;
    }
    // during a load never inside the event that raised it (a hand-over, a paint): after it
    Schedule();
}

void TDecodeMessageQueue::BeginHandOver() { ++handOvers_; }

void TDecodeMessageQueue::NewLoad() {
    if (!showing_ && waiting_.empty() && further_ == 0) ForgetLoad();
}

void TDecodeMessageQueue::Clear() {
    waiting_.clear();
    further_ = 0;
    // a call put off may never come (its loop has ended): the next one is asked anew
    scheduled_ = false;
    ForgetLoad();
}

void TDecodeMessageQueue::ForgetLoad() {
    seen_.clear();
    boxes_ = 0;
}

void TDecodeMessageQueue::EndHandOver() {
    if (handOvers_ > 0) --handOvers_;
    if (handOvers_ == 0 && (!waiting_.empty() || further_ > 0)) Schedule();
}

void TDecodeMessageQueue::Schedule() {
    if (scheduled_ || !RunLater) return;
    scheduled_ = true;
    RunLater([this] {
        scheduled_ = false;
        ShowWaiting();
    });
}

void TDecodeMessageQueue::ShowWaiting() {
    if (handOvers_ > 0 || showing_) return;
    showing_ = true;
    struct TDone {
        bool& Showing;
        ~TDone() { Showing = false; }
    } done{showing_};
    // a hand-over running when a box closes (it ran inside the box) lets its own end
    // schedule the rest
    while ((!waiting_.empty() || further_ > 0) && handOvers_ == 0) {
        TWaiting box;
        if (!waiting_.empty()) {
            box = std::move(waiting_.front());
            waiting_.pop_front();
        }
        // the failures counted go with the last decoding box
        if (waiting_.empty() && further_ > 0 && !box.Show) {
            box.Text += (box.Text.empty() ? "" : "\n\n") + FurtherFailuresText(further_);
            further_ = 0;
        }
        if (box.Show) box.Show(box.Text);
        else if (ShowBox) ShowBox(box.Text);
    }
    // the load and its boxes are over: a later failure shows again
    if (waiting_.empty() && further_ == 0 && !Loading()) ForgetLoad();
}

} // namespace vistrel
