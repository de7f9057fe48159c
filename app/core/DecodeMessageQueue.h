#pragma once
// The pixel decoder's message boxes on the main thread, and the other boxes of a load. A box waits while a loader's
// hand-over runs (the loader waits for the hand-over), and shows after it returns, so
// the load goes on under the box; the boxes of one load show one at a time, each text
// once, the failures that get no box of their own counted in the last one. Outside a
// load every message shows at once. Qt-free: the box, "after this event" and whether a
// load runs come as events.
#include <deque>
#include <functional>
#include <set>
#include <string>

namespace vistrel {

class TDecodeMessageQueue {
public:
    // Distinct texts of one load with a box of their own; later ones are counted.
    static constexpr int MaxBoxes = 5;

    // Shows one modal box (pending events, hand-overs among them, run meanwhile).
    std::function<void(const std::string& text)> ShowBox;
    // Calls the function once the current event has been handled.
    std::function<void(std::function<void()>)> RunLater;
    // Whether a load runs (between its hand-overs too); unset: none.
    std::function<bool()> LoadRunning;

    // A decoding message: at once outside a load with no box up; during a load queued,
    // and shown after the event that decoded.
    void Add(const std::string& text);
    // Another box (an error box, a notice) shown by show: as a decoding message, each
    // text once a load, but with no limit of boxes.
    void AddBox(const std::string& text, std::function<void(const std::string& text)> show);
    // A hand-over runs now.
    bool InHandOver() const { return handOvers_ > 0; }
    // Around each hand-over: boxes wait until it has returned.
    void BeginHandOver();
    void EndHandOver();
    // A load starts: its texts are new unless boxes of an earlier one still wait.
    void NewLoad();
    // The program ends: the waiting boxes are dropped.
    void Clear();
    // Shows the waiting boxes one at a time; nothing while a hand-over runs or a box is up.
    void ShowWaiting();

    int WaitingCount() const { return int(waiting_.size()); }
    bool Showing() const { return showing_; }

private:
    void Schedule();
    bool Loading() const { return handOvers_ > 0 || (LoadRunning && LoadRunning()); }
    void ForgetLoad();

    struct TWaiting {
        std::string Text;
        std::function<void(const std::string&)> Show;  // unset: a decoding box (ShowBox)
    };
    void Queue(TWaiting box, bool counted);

    std::deque<TWaiting> waiting_;
    std::set<std::string> seen_;  // the texts of this load, shown or waiting
    int boxes_ = 0;               // boxes of this load, shown or waiting
    int further_ = 0;             // failures of this load without a box of their own
    int handOvers_ = 0;
    bool showing_ = false;
    bool scheduled_ = false;
};

// "Mais n falhas ao decodificar imagens." (singular for 1).
std::string FurtherFailuresText(int count);

// The queue of the program's main thread.
TDecodeMessageQueue& DecodeMessages();

// Marks one hand-over for the program's queue.
class TDecodeHandOverScope {
public:
    TDecodeHandOverScope() { DecodeMessages().BeginHandOver(); }
    ~TDecodeHandOverScope() { DecodeMessages().EndHandOver(); }
    TDecodeHandOverScope(const TDecodeHandOverScope&) = delete;
    TDecodeHandOverScope& operator=(const TDecodeHandOverScope&) = delete;
};

} // namespace vistrel
