#pragma once
// The 32-bit paint box: a control with a back buffer of its client size that is painted
// only when invalid, through an ordered list of paint stages. Changes made between
// BeginUpdate and EndUpdate do not invalidate; the caller ends with Changed.
#include <functional>
#include <vector>

#include "platform/graphics/Controls.h"

namespace vistrel {

enum TPaintStageKind : uint8_t {
    PST_CUSTOM,          // the stage's painter: DoPaintStage / OnPaintStage
    PST_CLEAR_BUFFER,    // the whole buffer in the control's colour
    PST_CLEAR_BACKGND,   // the background in the control's colour
    PST_DRAW_BITMAP,     // the image control's bitmap
    PST_DRAW_LAYERS,     // its layers
    PST_CONTROL_FRAME,   // design-time frames
    PST_BITMAP_FRAME,
};

struct TPaintStage {
    bool DsgnTime = false;
    bool RunTime = true;
    TPaintStageKind Stage = PST_CUSTOM;
    int Parameter = 0;
};

class TPaintStages {
public:
    TPaintStage& Add() { return items_.emplace_back(); }
    // Inserted before index (clamped to 0..Count).
    TPaintStage& Insert(int index);
    void Delete(int index);
    void Clear() { items_.clear(); }
    int Count() const { return int(items_.size()); }
    TPaintStage& operator[](int i) { return items_.at(size_t(i)); }
    const TPaintStage& operator[](int i) const { return items_.at(size_t(i)); }

private:
    std::vector<TPaintStage> items_;
};

using TPaintStageEvent = std::function<void(TObject* sender, TPlmBitmap32& buffer, int stageNum)>;

class TPlmCustomPaintBox32 : public TCustomControl {
public:
    TPlmCustomPaintBox32();

    // Client size; cleared to 0 when the size changes.
    TPlmBitmap32& Buffer() { return buffer_; }
    const TPlmBitmap32& Buffer() const { return buffer_; }
    bool BufferValid() const { return bufferValid_; }

    TPaintStages PaintStages;
    // Fills PaintStages afresh (a background stage here) and raises OnInitStages. Run by
    // the constructor; a class that overrides it runs it again in its own constructor.
    virtual void InitDefaultStages();

    void BeginUpdate() { ++updateCount_; }
    void EndUpdate() {
        if (updateCount_ > 0) --updateCount_;
    }
    int UpdateCount() const { return updateCount_; }
    // Outside BeginUpdate/EndUpdate: the buffer is painted again and OnChange raised.
    virtual void Changed();

    // Marks the buffer invalid and asks the host for a paint.
    void Invalidate() override;
    // Paints the buffer when invalid, then composes the window picture (the buffer itself
    // when the control has no edge).
    const TPlmBitmap32& PaintWindow() override;

    TNotifyEvent OnChange;
    TNotifyEvent OnInitStages;
    TPaintStageEvent OnPaintStage;
    TNotifyEvent OnPaintBuffer;

protected:
    // Runs the run-time stages in order, then OnPaintBuffer.
    virtual void DoPaintBuffer();
    virtual void ExecutePaintStage(const TPaintStage& stage, int stageNum);
    // A custom stage: raises OnPaintStage.
    virtual void DoPaintStage(TPlmBitmap32& buffer, int stageNum);
    void Resize() override;
    // Invalidate without asking the host for a paint.
    void InvalidateBuffer() { bufferValid_ = false; }

private:
    TPlmBitmap32 buffer_;
    TPlmBitmap32 window_;
    bool bufferValid_ = false;
    int updateCount_ = 0;
};

} // namespace vistrel
