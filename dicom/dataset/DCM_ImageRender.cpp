/*
 * Turns one frame of a TDicomImage, or two for subtraction and blending, into a picture in a
 * 32-bit or 24-bit bitmap. RenderFramePixels picks the path from the image's state, while the
 * other entry points fix the sample kind and rule themselves. Each path decodes the frame, checks
 * that its bytes suffice, fills a render description and hands it to RenderMonochrome or
 * RenderColour. The description borrows pointers into frame data or into local buffers, so these
 * must stay in place until the renderer returns. The window goes both ways: read from the image
 * before the render and stored back after it.
 */
#include "dicom/dataset/DCM_ImageRender.h"

#include <vector>

#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_Selection.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/DCM32.h"

namespace vistrel {

namespace {

// Whatever is neither 8 nor 16 bits wide counts as four bytes, which fits the 32-bit integer and
// float kinds. A wider kind would need its own case, or the size check in RenderFrameOf would
// accept frames that are too short.
int BytesOf(TSampleKind kind) {
    return kind == TSampleKind::Unsigned8 ? 1 : kind == TSampleKind::Signed16 || kind == TSampleKind::Unsigned16 ? 2 : 4;
}

// Borrows the frame's buffer without copying, so the result holds only while that buffer is
// neither freed nor resized. The frame must not be null.
TRenderFrame FrameOf(TDicomImageData* f) {
    return {f->Data.data(), int64_t(f->Data.size()), f->MinValue, f->MaxValue};
}

// A decoded frame as the renderer reads it: float kinds read the frame's modality
// values, which `keep` holds while the render runs; false when the frame cannot give
// Columns x Rows samples of that kind.
bool RenderFrameOf(TDicomImage& image, TDicomImageData* f, TSampleKind kind, TRenderFrame& out, TFloatSamples& keep) {
    if (kind != TSampleKind::Float32) {
        if (!image.FrameUsable(f, 1, BytesOf(kind))) return false;
        out = FrameOf(f);
        return true;
    }
    keep = image.FloatSamples(f);
    if (!keep) return false;
    // The size is in bytes here too: 512 x 512 values give 262144 x 4 = 1048576.
    out = {reinterpret_cast<const uint8_t*>(keep->data()), int64_t(keep->size() * sizeof(float)), f->MinValue,
           f->MaxValue};
    return true;
}

std::vector<TRenderPalette> PalettesOf(const TDicomImage& image) {
    std::vector<TRenderPalette> out;
    for (const auto& p : image.Palettes)
        out.push_back({p->Red, p->Green, p->Blue, {p->Region.Left, p->Region.Top, p->Region.Right, p->Region.Bottom}});
    return out;
}

TRenderView ViewOf(const TDicomImage& image, const std::vector<TRenderPalette>& palettes) {
    return {image.Rotation, image.FlipHorizontal, image.FlipVertical, palettes};
}

// The partner's first frame when it can be blended with this image's first frame.
bool BlendPartnerFrame(TDicomImage& image, TSampleKind kind, TRenderFrame& out, TFloatSamples& keep) {
    TDicomImage* partner = ImageOf(image.BlendAttributes);
    // Both frames are read with one sample kind and one set of dimensions, so size, bit depth,
    // float state and signedness must agree. An image is never blended with itself.
    if (!partner || partner == &image || partner->Columns != image.Columns || partner->Rows != image.Rows ||
        partner->BitsAllocated != image.BitsAllocated || partner->FloatFrames() != image.FloatFrames() ||
        partner->IsUnsigned != image.IsUnsigned)
        return false;
    TDicomImageData* f = partner->GetFrame(0);
    // The partner is not decoded here: until its first frame has been decoded elsewhere, the
    // answer is false and the caller draws without blending.
    return f && f->Decoded && RenderFrameOf(*partner, f, kind, out, keep);
}

template <class Target>
TRenderStatus RenderImage(TDicomImage& image, Target& target, TSampleKind kind, TRenderRule rule) {
    // 32-bit samples stay integers in float mode too
    if (kind != TSampleKind::Unsigned8 && image.BitsAllocated == 32)
        kind = image.IsUnsigned ? TSampleKind::Unsigned32 : TSampleKind::Signed32;
    TMonochromeRender r;
    TFloatSamples frameFloats, otherFloats;
    // The rule is settled before the frame index because blending works on frame 0 of both images.
    // With CurrentFrame 5, a usable partner gives a blend of the first frames, and without one
    // frame 5 is drawn plainly.
    if (rule == TRenderRule::Blend) {
        if (!image.DecodeFrame(0)) return TRenderStatus::BadFrame;
        if (!BlendPartnerFrame(image, kind, r.Other, otherFloats)) rule = TRenderRule::Plain;
    }
    const int index = rule == TRenderRule::Blend ? 0 : image.CurrentFrame;
    if (!image.DecodeFrame(index)) return TRenderStatus::BadFrame;
    TDicomImageData* frame = image.GetFrame(index);
    if (kind == TSampleKind::Float32 && rule == TRenderRule::Plain && image.FloatFrames() && frame &&
        frame->Decoded) {
        // a float frame alone is walked from its words, each through its modality value
        if (!image.FrameUsable(frame, 1, 2)) return TRenderStatus::BadFrame;
        // FloatFrames admits only 9 to 16 allocated bits, hence the two-byte check above. The kind
        // stays Float32, so the signedness of the words has to be passed separately.
        r.Frame = FrameOf(frame);
        r.FloatWords = true;
        r.WordsSigned = !image.IsUnsigned;
    } else if (!RenderFrameOf(image, frame, kind, r.Frame, frameFloats)) {
        return TRenderStatus::BadFrame;
    }

    const std::vector<TRenderPalette> palettes = PalettesOf(image);
    r.Columns = image.Columns;
    r.Rows = image.Rows;
    r.Kind = kind;
    r.Rule = rule;
    // The second operand is always frame 0 of the same image, read with the same kind as the
    // current frame. For blending, r.Other was already filled when the partner was accepted.
    if (rule == TRenderRule::Subtract) {
        if (!image.DecodeFrame(0)) return TRenderStatus::BadFrame;
        if (!RenderFrameOf(image, image.GetFrame(0), kind, r.Other, otherFloats)) return TRenderStatus::BadFrame;
    } else if (rule == TRenderRule::Blend) {
        r.BlendPercent = image.BlendPercent;
    }
    // Bits Allocated 1: the unpacked 0 and 1 shown as 0 and 255.
    std::vector<uint8_t> frameBits, otherBits;
    // Works on a copy, so the decoded frame keeps its 0 and 1 for other readers and for the next
    // render. The copy must outlive the render call, which is why both vectors are declared
    // outside the lambda.
    auto widen = [&](TRenderFrame& f, std::vector<uint8_t>& bits) {
        bits.assign(f.Data, f.Data + f.Size);
        for (uint8_t& b : bits) b = b ? 255 : 0;
        f.Data = bits.data();
    };
    if (image.BitsAllocated == 1 && kind == TSampleKind::Unsigned8) {
        widen(r.Frame, frameBits);
        if (r.Other.Data) widen(r.Other, otherBits);
    }
    r.RescaleIntercept = image.RescaleIntercept;
    r.RescaleSlope = image.RescaleSlope;
    r.WindowCenter = image.WindowCenter;
    r.WindowWidth = image.WindowWidth;
    // The two inversions cancel out: MONOCHROME1 with Invert set is drawn like MONOCHROME2 without
    // it.
    r.Invert = (image.PhotometricInterpretation == "MONOCHROME1") != image.Invert;
    r.View = ViewOf(image, palettes);
    const TRenderStatus status = RenderMonochrome(r, target);
    // Stored whatever the status, and straight into the fields, so this step itself does not mark
    // the image as changed.
    image.WindowCenter = r.WindowCenter;
    image.WindowWidth = r.WindowWidth;
    return status;
}

template <class Target>
TRenderStatus RenderColourImage(TDicomImage& image, Target& target, bool autoAt128) {
    if (!image.DecodeFrame(image.CurrentFrame)) return TRenderStatus::BadFrame;
    TDicomImageData* frame = image.GetFrame(image.CurrentFrame);
    // Asked only after decoding, since a conversion to R, G, B can leave 8-bit samples where wider
    // ones were stored.
    const int sampleBytes = image.ColourSampleBytes(frame);
    if (!image.FrameUsable(frame, 3, sampleBytes)) return TRenderStatus::BadFrame;
    const std::vector<TRenderPalette> palettes = PalettesOf(image);
    TColourRender r;
    r.Columns = image.Columns;
    r.Rows = image.Rows;
    r.PlanarConfiguration = image.PlanarConfiguration;
    r.SampleBytes = sampleBytes;
    r.BitsStored = image.ColourSampleBits(frame);
    r.Frame = FrameOf(frame);
    r.WindowCenter = image.WindowCenter;
    r.WindowWidth = image.WindowWidth;
    r.AutoAt128 = autoAt128;
    r.Invert = image.Invert;
    r.View = ViewOf(image, palettes);
    const TRenderStatus status = RenderColour(r, target);
    image.WindowCenter = r.WindowCenter;
    image.WindowWidth = r.WindowWidth;
    return status;
}

// For 32-bit images this still names a 16-bit kind; RenderImage replaces it with the 32-bit kind
// of the same signedness.
TSampleKind WideKind(const TDicomImage& image) {
    return image.FloatFrames() ? TSampleKind::Float32 : image.IsUnsigned ? TSampleKind::Unsigned16 : TSampleKind::Signed16;
}

template <class Target>
TRenderStatus RenderChosen(TDicomImage& image, Target& target, bool blendAllowed) {
    // For colour frames blendAllowed serves as the autoAt128 flag instead; Subtraction and Blend
    // have no effect on them.
    if (image.PhotometricInterpretation.rfind("MONO", 0) != 0)
        return RenderColourImage(image, target, blendAllowed);
    if (image.BitsAllocated <= 8)
        return RenderImage(image, target, TSampleKind::Unsigned8,
                           image.Subtraction ? TRenderRule::Subtract : TRenderRule::Plain);
    // Subtraction wins when both flags are set. Blend counts only above 8 allocated bits, as the
    // branch before this ignores it.
    const TRenderRule rule = image.Subtraction           ? TRenderRule::Subtract
                             : image.Blend && blendAllowed ? TRenderRule::Blend
                                                           : TRenderRule::Plain;
    return RenderImage(image, target, WideKind(image), rule);
}

} // namespace

// The named kind is used without regard to the image's own signedness or depth, except that
// RenderImage switches the 16-bit and float kinds to 32-bit integers when Bits Allocated is 32.
// Callers that want the kind chosen for them use RenderFramePixels.
#define VISTREL_RENDER_MEMBER(Name, TargetType, Kind, Rule)              \
    TRenderStatus Name(TDicomImage& image, TargetType& target) {        \
        return RenderImage(image, target, TSampleKind::Kind, TRenderRule::Rule); \
    }

VISTREL_RENDER_MEMBER(RenderSigned16, TPlmBitmap32, Signed16, Plain)
VISTREL_RENDER_MEMBER(RenderUnsigned16, TPlmBitmap32, Unsigned16, Plain)
VISTREL_RENDER_MEMBER(RenderFloat, TPlmBitmap32, Float32, Plain)
VISTREL_RENDER_MEMBER(Render8, TPlmBitmap32, Unsigned8, Plain)
VISTREL_RENDER_MEMBER(RenderSigned16Subtract, TPlmBitmap32, Signed16, Subtract)
VISTREL_RENDER_MEMBER(RenderUnsigned16Subtract, TPlmBitmap32, Unsigned16, Subtract)
VISTREL_RENDER_MEMBER(RenderFloatSubtract, TPlmBitmap32, Float32, Subtract)
VISTREL_RENDER_MEMBER(Render8Subtract, TPlmBitmap32, Unsigned8, Subtract)
VISTREL_RENDER_MEMBER(RenderSigned16Blend, TPlmBitmap32, Signed16, Blend)
VISTREL_RENDER_MEMBER(RenderUnsigned16Blend, TPlmBitmap32, Unsigned16, Blend)
VISTREL_RENDER_MEMBER(RenderFloatBlend, TPlmBitmap32, Float32, Blend)
VISTREL_RENDER_MEMBER(RenderSigned16To24, TBitmap, Signed16, Plain)
VISTREL_RENDER_MEMBER(RenderUnsigned16To24, TBitmap, Unsigned16, Plain)
VISTREL_RENDER_MEMBER(RenderFloatTo24, TBitmap, Float32, Plain)
VISTREL_RENDER_MEMBER(Render8To24, TBitmap, Unsigned8, Plain)
VISTREL_RENDER_MEMBER(RenderSigned16SubtractTo24, TBitmap, Signed16, Subtract)
VISTREL_RENDER_MEMBER(RenderUnsigned16SubtractTo24, TBitmap, Unsigned16, Subtract)
VISTREL_RENDER_MEMBER(RenderFloatSubtractTo24, TBitmap, Float32, Subtract)
VISTREL_RENDER_MEMBER(Render8SubtractTo24, TBitmap, Unsigned8, Subtract)

#undef VISTREL_RENDER_MEMBER

TRenderStatus RenderColourFrame(TDicomImage& image, TPlmBitmap32& target) { return RenderColourImage(image, target, true); }
TRenderStatus RenderColourFrame(TDicomImage& image, TBitmap& target) { return RenderColourImage(image, target, false); }

TRenderStatus RenderFramePixels(TDicomImage& image, TPlmBitmap32& target) { return RenderChosen(image, target, true); }
// A 24-bit target never blends: an image with Blend set is drawn plainly, or subtracted if
// Subtraction is set.
TRenderStatus RenderFramePixels(TDicomImage& image, TBitmap& target) { return RenderChosen(image, target, false); }

} // namespace vistrel
