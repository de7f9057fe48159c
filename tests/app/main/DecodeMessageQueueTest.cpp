// The decoding boxes of a load: none inside a hand-over, one at a time after it, each text
// once, the failures without a box of their own counted in the last one; outside a load
// every message at once. A fake event loop: the calls put off run when the test says.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/core/DecodeMessageQueue.h"

namespace vistrel {
namespace {

class DecodeMessageQueueTest : public ::testing::Test {
protected:
    DecodeMessageQueueTest() {
        queue.ShowBox = [this](const std::string& text) {
            shown.push_back(text);
            // what happens while the box is up: the load goes on under it
            std::vector<std::function<void()>> now;
            now.swap(underBox);
            for (auto& action : now) action();
        };
        queue.RunLater = [this](std::function<void()> call) { later.push_back(std::move(call)); };
        queue.LoadRunning = [this] { return loading; };
    }
    // The event loop gets to the calls put off.
    void RunLater() {
        while (!later.empty()) {
            auto call = std::move(later.front());
            later.erase(later.begin());
            call();
        }
    }
    // One hand-over in which the decoder fails with each text.
    void HandOver(const std::vector<std::string>& failures) {
        const size_t before = shown.size();
        queue.BeginHandOver();
        for (const std::string& text : failures) queue.Add(text);
        EXPECT_EQ(shown.size(), before) << "no box inside a hand-over";
        queue.EndHandOver();
    }

    TDecodeMessageQueue queue;
    std::vector<std::string> shown;
    std::vector<std::function<void()>> later;
    std::vector<std::function<void()>> underBox;
    bool loading = false;
};

const std::string A = "JPEG stream of 100x100, 3 components, 8 bits does not fit the image of 32767x21845, 3 samples "
                      "for the 8-bit decoder";
const std::string B = "Decompress error for jpeg";

TEST_F(DecodeMessageQueueTest, OutsideALoadEveryMessageShowsAtOnce) {
    queue.Add(A);
    queue.Add(A);
    EXPECT_EQ(shown, (std::vector<std::string>{A, A}));
    EXPECT_TRUE(later.empty());
}

TEST_F(DecodeMessageQueueTest, ALoadsBoxesShowAfterItsHandOversEachTextOnce) {
    // oracle: the rule worked by hand for each row's hand-overs (and the failures of the
    // hand-overs that run while the first box is up)
    const struct {
        const char* What;
        std::vector<std::vector<std::string>> HandOvers;
        std::vector<std::vector<std::string>> UnderTheFirstBox;
        std::vector<std::string> Boxes;
    } rows[] = {
        {"one failure", {{A}}, {}, {A}},
        {"the same text in three files", {{A}, {}, {A}, {A}}, {}, {A + "\n\nMais 2 falhas ao decodificar imagens."}},
        {"two texts, one twice", {{A}, {B}, {A}}, {}, {A, B + "\n\nMais 1 falha ao decodificar imagens."}},
        {"failures while the first box is up", {{A}}, {{A}, {B}, {A}},
         {A, B + "\n\nMais 2 falhas ao decodificar imagens."}},
        {"only repeats while the box is up", {{A}}, {{A}, {A}}, {A, "Mais 2 falhas ao decodificar imagens."}},
        {"seven texts: five boxes", {{"1", "2", "3"}, {"4", "5", "6", "7"}}, {},
         {"1", "2", "3", "4", "5\n\nMais 2 falhas ao decodificar imagens."}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.What);
        shown.clear();
        loading = true;
        queue.NewLoad();
        for (const auto& failures : row.UnderTheFirstBox)
            underBox.push_back([this, failures] { HandOver(failures); });
        for (const auto& failures : row.HandOvers) HandOver(failures);
        EXPECT_TRUE(shown.empty()) << "the event loop has not run yet";
        RunLater();
        loading = false;
        RunLater();
        EXPECT_EQ(shown, row.Boxes);
        EXPECT_EQ(queue.WaitingCount(), 0);
        EXPECT_FALSE(queue.Showing());
    }
}

TEST_F(DecodeMessageQueueTest, BoxesShowOneAtATime) {
    // a hand-over inside the first box fails, and its own end asks for the boxes: the
    // second box waits for the first to close
    loading = true;
    int depth = 0, deepest = 0;
    queue.ShowBox = [&](const std::string& text) {
        deepest = std::max(deepest, ++depth);
        shown.push_back(text);
        if (shown.size() == 1) {
            HandOver({B});
            RunLater();  // the box's own event loop runs the put-off calls
        }
        --depth;
    };
    HandOver({A});
    RunLater();
    EXPECT_EQ(shown, (std::vector<std::string>{A, B}));
    EXPECT_EQ(deepest, 1);
}

TEST_F(DecodeMessageQueueTest, ANewLoadShowsItsTextsAgainAndClosingDropsTheWaitingBoxes) {
    loading = true;
    queue.NewLoad();
    HandOver({A});
    RunLater();
    loading = false;
    queue.NewLoad();
    loading = true;
    HandOver({A});
    RunLater();
    EXPECT_EQ(shown, (std::vector<std::string>{A, A}));
    // the program ends with boxes waiting: none shows
    shown.clear();
    HandOver({B});
    queue.Clear();
    RunLater();
    EXPECT_TRUE(shown.empty());
}

} // namespace
} // namespace vistrel
