/*
 * Keeps a back buffer of the client size and repaints it through the stage list only when it is
 * marked invalid. Changed and Resize clear the valid flag and notify the host; the host's later
 * PaintWindow does the drawing.
 */
#include "platform/graphics/PaintBox32.h"

namespace vistrel {

TPaintStage& TPaintStages::Insert(int index) {
    // With two stages, -3 inserts at the front and 9 appends. The returned reference lasts only
    // until the list next grows or shrinks.
    index = std::clamp(index, 0, Count());
    return *items_.insert(items_.begin() + index, TPaintStage{});
}

void TPaintStages::Delete(int index) {
    if (index < 0 || index >= Count()) throw EListError("List index out of bounds");
    items_.erase(items_.begin() + index);
}

TPlmCustomPaintBox32::TPlmCustomPaintBox32() { InitDefaultStages(); }

void TPlmCustomPaintBox32::InitDefaultStages() {
    PaintStages.Clear();
    PaintStages.Add().Stage = PST_CLEAR_BACKGND;
    Fire(OnInitStages, this);
}

void TPlmCustomPaintBox32::Changed() {
    // Nothing is remembered here: EndUpdate just lowers the count, so a change made meanwhile
    // shows only after a later Changed or Invalidate.
    if (updateCount_ > 0) return;
    Invalidate();
    Fire(OnChange, this);
}

void TPlmCustomPaintBox32::Invalidate() {
    bufferValid_ = false;
    TCustomControl::Invalidate();
}

const TPlmBitmap32& TPlmCustomPaintBox32::PaintWindow() {
    if (buffer_.Width() != ClientWidth() || buffer_.Height() != ClientHeight()) Resize();
    if (!bufferValid_) {
        buffer_.ResetClipRect();
        DoPaintBuffer();
        buffer_.ResetClipRect();
        // Set after painting, so a stage that throws leaves the buffer invalid and the next call
        // paints it again.
        bufferValid_ = true;
    }
    if (!RaisedEdge()) return buffer_;
    window_.SetSize(Width(), Height());
    window_.Draw(EdgeWidth(), EdgeWidth(), buffer_);
    DrawRaisedEdge(window_);
    return window_;
}

void TPlmCustomPaintBox32::DoPaintBuffer() {
    for (int i = 0; i < PaintStages.Count(); ++i) {
        const TPaintStage& stage = PaintStages[i];
        if (stage.RunTime) ExecutePaintStage(stage, i);
    }
    Fire(OnPaintBuffer, this);
}

void TPlmCustomPaintBox32::ExecutePaintStage(const TPaintStage& stage, int stageNum) {
    switch (stage.Stage) {
    case PST_CUSTOM: DoPaintStage(buffer_, stageNum); break;
    case PST_CLEAR_BUFFER:
    case PST_CLEAR_BACKGND: buffer_.Clear(Color); break;
    default: break;
    }
}

void TPlmCustomPaintBox32::DoPaintStage(TPlmBitmap32& buffer, int stageNum) {
    Fire(OnPaintStage, this, buffer, stageNum);
}

void TPlmCustomPaintBox32::Resize() {
    buffer_.SetSize(ClientWidth(), ClientHeight());
    // The resized buffer no longer holds a picture, so it must be painted even if it was valid
    // before.
    bufferValid_ = false;
    TCustomControl::Resize();
    TCustomControl::Invalidate();
}

} // namespace vistrel
