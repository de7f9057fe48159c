// TCustomDicomImage's mouse tools: press, drag and release by button and tool, the wheel,
// the selection rectangles, the magnifier and the probe, and the double click's edits.
#include "dicom/view/CustomDicomImage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dicom/view/CalibrateForm.h"
#include "dicom/dataset/DicomInputQuery.h"
#include "dicom/dataset/DCM_PixelProbe.h"
#include "dicom/dataset/DCM_ReferenceLines.h"
#include "dicom/dataset/DCM_ViewState.h"
#include "dicom/view/PaneWindows.h"
#include "dicom/view/UpdateScope.h"
#include "dicom/view/ViewCursors.h"
#include "platform/graphics/DCM32_Resamplers.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

// Process-wide switch, returned by reference so that a caller can set it through the call.
// WindowLevel reads it on each step; when it is on, the window moves by 3 per mouse pixel whatever
// the bit depth or modality.
bool& FastWindowLevel() {
    static bool value = false;
    return value;
}

namespace {

// Mouse positions far outside the pane are kept where the arithmetic stays exact.
constexpr int MaxMouse = 1 << 20;
// Two clamped positions differ by at most 2^21, which int and float both hold exactly. A position
// of 3000000 becomes 1048576.
int ClampMouse(int v) { return std::clamp(v, -MaxMouse, MaxMouse); }

// dcDefault and values without a case of their own both end at crDefault.
TCursor CursorOf(TDrawCursor c) {
    switch (c) {
    case dcSizeAll: return crSizeAll;
    case dcSizeNESW: return crSizeNESW;
    case dcSizeNWSE: return crSizeNWSE;
    case dcSizeNS: return crSizeNS;
    case dcSizeWE: return crSizeWE;
    case dcDefault: break;
    }
    return crDefault;
}

// Decides whether WindowLevel steps by 3 instead of 1. CR, DX and DR are coarse for either button,
// RX only for a drag with the right one; the match is exact, so case matters.
bool CoarseModality(const std::string& modality, bool rightButton) {
    if (modality == "CR" || modality == "DX" || modality == "DR") return true;
    return rightButton && modality == "RX";
}

// Tools whose drag shows a rubber rectangle from the press to the pointer. MouseMove asks this in
// its default branches, so a new rectangle tool has to be added here to be drawn.
bool IsRectangleTool(TMouseInteract tool) {
    return tool == miSelectZoom || tool == miSelectROI || tool == miSelect || tool == miSelectPlot;
}

} // namespace

// Selections ----------------------------------------------------------------------------

TRect TCustomDicomImage::GetSelectionRect() const {
    // A render still put off is done first, so that the mapping read below belongs to the picture
    // being measured.
    SettleRender();
    TDicomImage* image = Image();
    if (!image || !image->CoordZoom) return {};
    // the image pixels under the two corners, whatever the turn or flip
    const TPoint a = image->CoordZoom->ScreenToPixel(FDownPoint.X, FDownPoint.Y);
    const TPoint b = image->CoordZoom->ScreenToPixel(FDragPoint.X, FDragPoint.Y);
    // A turn or flip can swap the sides, so the corners are put in order after the mapping:
    // (120,40) and (30,90) give 30, 40, 120, 90. Both edges are inclusive, and the result may
    // reach outside the image.
    return {std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
}

// Maps a pane position to the nearest image pixel: left of a 512-column image gives column 0,
// right of it 511. The size test also guards std::clamp, whose upper limit must not be below the
// lower one.
TPoint TCustomDicomImage::ScreenToImageClipped(int x, int y) const {
    SettleRender();
    TDicomImage* image = Image();
    if (!image || !image->CoordZoom || image->Columns <= 0 || image->Rows <= 0) return {};
    const TPoint p = image->CoordZoom->ScreenToPixel(x, y);
    return {std::clamp(p.X, 0, image->Columns - 1), std::clamp(p.Y, 0, image->Rows - 1)};
}

// Fits the region between FDownPoint and FDragPoint into the client area. The caller must set
// FDragPoint to the release point first, as selectZoom in MouseUp does.
void TCustomDicomImage::ZoomToSelection() {
    if (!Image()) return;
    const TRect r = GetSelectionRect();
    const int64_t w = std::llabs(int64_t(r.Right) - r.Left + 1), h = std::llabs(int64_t(r.Bottom) - r.Top + 1);
    // Counted in image pixels with both edges included, so 100 to 131 is 32 and passes. Anything
    // smaller, such as a plain click, leaves the zoom alone.
    if (w < 32 || h < 32) return;
    // the region in bitmap pixels (the image's own once turned or flipped)
    const double bx1 = (std::min(FDownPoint.X, FDragPoint.X) - BitmapLeft()) / Scale();
    const double by1 = (std::min(FDownPoint.Y, FDragPoint.Y) - BitmapTop()) / Scale();
    const double bx2 = (std::max(FDownPoint.X, FDragPoint.X) - BitmapLeft()) / Scale();
    const double by2 = (std::max(FDownPoint.Y, FDragPoint.Y) - BitmapTop()) / Scale();
    // Both end pixels count here too: 100 to 355 is 256 wide. The + 1 also keeps the divisors
    // below from being zero.
    const double bw = std::abs(Round(bx2) - Round(bx1) + 1), bh = std::abs(Round(by2) - Round(by1) + 1);
    const double sh = ClientHeight() / bh, sw = ClientWidth() / bw;
    // The smaller ratio wins, so the whole region stays visible: 256 x 128 in a 512 x 512 client
    // area gives 2 and 4, and the scale becomes 2.
    SetScale(float(sh <= sw ? sh : sw));
    // Must follow SetScale, since the offsets use the new scale. A region starting at bitmap
    // column 100 with scale 2 gets the left offset -200.
    SetBitmapOffsets(float(-Round(bx1) * Scale()), float(-Round(by1) * Scale()));
    Changed();
}

void TCustomDicomImage::WindowFromSelection() {
    TDicomImage* image = Image();
    if (!image) return;
    const TRect r = GetSelectionRect();
    // A region with no extent in one direction, or one that starts left of or above the image, is
    // dropped rather than clipped; the window then stays as it was.
    if (r.Left == r.Right || r.Left < 0 || r.Right <= 0 || r.Top == r.Bottom || r.Top < 0 || r.Bottom <= 0) return;
    AutoWindowRegion(*image, r.Left, r.Top, r.Right, r.Bottom);
    RefreshImage();
}

// Double-click --------------------------------------------------------------------------

void TCustomDicomImage::DblClick() {
    SettleRender();
    TDicomDrawObjects* objects = DrawObjects();
    // an object still being drawn takes the double click's second press and release as
    // its next point, and asks for its text once it is complete
    TDicomDrawObject* object = objects && !objects->IsCreating() ? objects->GetSelected() : nullptr;
    TDicomImage* image = Image();
    if (object && image) {
        // MouseDown clears this flag and returns at once, so the next press after an edit starts
        // neither a tool nor a drag.
        FSkipMouseDown = true;
        if (object->Kind == dkCalibration && object->GetPointCount() >= 2) {
            const double dx = double(object->GetX(0)) - object->GetX(1), dy = double(object->GetY(0)) - object->GetY(1);
            // The drawn length between the first two points: (10,20) and (40,60) give 50. A zero
            // length is refused below because it becomes the divisor.
            const double e = std::sqrt(dx * dx + dy * dy);
            if (e > 0) {
                TCalibrateForm form;
                form.DrawObject = object;
                form.Edit2.Text = FormatFloat("###,###.00", e, FormatSettings());
                form.FormShow();
                // Cancel changes nothing
                if (Ui().ShowModal(form) == mrOk) {
                    const double length = form.KnownLength();
                    // An entry that is not positive keeps the object's earlier CalibrationLength,
                    // and the spacing below is then worked out from that.
                    if (length > 0) object->CalibrationLength = length;
                    Fire(OnAfterObjectSize, this, object);
                    // A known length of 10 over a drawn length of 50 gives 0.2 per pixel. The test
                    // below lets only a positive, finite spacing reach the image.
                    const double s = object->CalibrationLength / e;
                    if (s > 0 && std::isfinite(s)) {
                        image->PixelSpacingX = s;
                        image->PixelSpacingY = s;
                        TDicomAttribute* spacing = GetAttributes()->FindOrAdd(0x0028, 0x0030);
                        // Pixel Spacing is in millimetres by the DICOM standard, while s is ten
                        // times coarser, in centimetres: 0.2 is stored as 2. Both values are the
                        // same because one calibration serves rows and columns alike.
                        spacing->SetAsFloat(0, s * 10);
                        spacing->SetAsFloat(1, s * 10);
                        image->ApplyPixelSpacing(s);
                        Changed();
                    }
                }
            }
        } else if (object->Kind == dkArrow || object->Kind == dkText) {
            object->UserText = DicomInputBox("Input", "Text", object->UserText);
            objects->SetModified(true);
            Changed();
        }
    }
    // Reached on each path, also when no object was edited.
    TPlmCustomImage32::DblClick();
}

// Magnifier and probe -------------------------------------------------------------------

void TCustomDicomImage::HideMagnifier() {
    // May be called when no magnifier is up, as MouseUp and MouseLeave do. FPointerHidden then
    // keeps an old saved cursor from being put back.
    FMagnifier->Hide();
    if (FPointerHidden) {
        FPointerHidden = false;
        SetCursor(FCursorUnderMagnifier);
    }
}

void TCustomDicomImage::ShowMagnifier(int x, int y) {
    const TPlmBitmap32& bitmap = Bitmap();
    const int bw = bitmap.Width(), bh = bitmap.Height();
    const int bx = ScreenToBitmapX(x), by = ScreenToBitmapY(y);
    // A third of the pane's shorter side: a 600 x 900 pane gets a magnifier of 200 x 200.
    const int size = std::min(Width(), Height()) / 3;
    if (size < 1 || !(bx > 0 && bx < bw && by > 0 && by < bh)) return HideMagnifier();
    // The cursor is saved only on the first call. Later moves find crNone already set, and saving
    // that would leave the pointer hidden for good.
    if (!FPointerHidden) {
        FCursorUnderMagnifier = Cursor();
        FPointerHidden = true;
    }
    SetCursor(crNone);
    // twice the pane's scale, at least one pixel, never more than the bitmap
    const double zoom = double(Scale()) * 2;
    // The size of the source area in bitmap pixels. With a size of 200 and a pane scale of 1, zoom
    // is 2 and 100 x 100 pixels are enlarged.
    const int sw = std::clamp(RoundInt(size / zoom), 1, bw), sh = std::clamp(RoundInt(size / zoom), 1, bh);
    // Near an edge the source area slides inwards instead of reaching out of the bitmap: bx 10
    // with sw 100 would start at -40 and starts at 0.
    const int left = std::clamp(bx - sw / 2, 0, bw - sw), top = std::clamp(by - sh / 2, 0, bh - sh);
    const TPoint at = Host() ? Host()->ClientToScreen({x - size / 2, y - size / 2}) : TPoint{x - size / 2, y - size / 2};
    FMagnifier->SetBounds(at.X, at.Y, size, size);
    TPlmBitmap32& buffer = FMagnifier->Buffer();
    FMagnifier->PaintWindow();  // sizes the buffer to the client area
    buffer.Draw(buffer.BoundsRect(), {left, top, left + sw, top + sh}, bitmap);
    buffer.Font.Color = 0xFFFF0000u;
    buffer.TextOut(0, 0, Format("%f%%", {zoom * 100}));
    FMagnifier->Show();
    FMagnifier->Invalidate();
}

void TCustomDicomImage::ShowProbeValue(int x, int y) {
    TDicomAttributes* attributes = GetAttributes();
    TDicomImage* image = Image();
    std::string text;
    if (!attributes) {
        text = "NOT SUPORT";
    } else {
        if (!image || image->Columns <= 0 || image->Rows <= 0) return;
        // Brings the mapping up to date before CoordZoom is read; a zoom or scroll may have moved
        // the picture since.
        MapView();
        if (!image->CoordZoom) return;
        // the image pixel under the pointer, whatever the turn or flip
        const TPoint p = image->CoordZoom->ScreenToPixel(x, y);
        if (!(p.X >= 0 && p.X < image->Columns && p.Y >= 0 && p.Y < image->Rows)) return;
        const int ix = p.X, iy = p.Y;
        std::string value;
        PixelValueText(*image, ix, iy, value);
        // Positions are shown counting from 1, so the pixel at index (0,0) reads (1,1).
        text = Format("(%d,%d) = ", {ix + 1, iy + 1}) + value + " H";
    }
    FHint->ShowText(text);
    const int hw = FHint->Width(), hh = FHint->Height();
    // The hint goes right of the pointer if its width fits there, otherwise left. In a pane 500
    // wide with a hint of 120, x 300 puts it at 308 and x 400 at 280. The next line does the same
    // for the height.
    const int left = int64_t(x) + hw < Width() ? x + 8 : x - hw;
    const int top = int64_t(y) + hh < Height() ? y + 16 : y - hh;
    const TPoint at = Host() ? Host()->ClientToScreen({left, top}) : TPoint{left, top};
    FHint->SetBounds(at.X, at.Y, hw, hh);
    FHint->Show();
    FHint->Invalidate();
}

// Mouse ---------------------------------------------------------------------------------

void TCustomDicomImage::ShowImagePopup(int x, int y) {
    TPoint screen = Host() ? Host()->ClientToScreen({x, y}) : TPoint{x, y};
    Ui().Popup(*FImagePopup, screen);
}

// Hands the mouse from the tools to drag and drop. The rubber shape is cleared before BeginDrag,
// and MouseMove returns right after calling this, so no tool handles the same move.
void TCustomDicomImage::BeginPaneDrag() {
    // the drag takes the mouse over from here
    FDragging = false;
    ClearInvertShape();
    Ui().BeginDrag(*this);
}

// The mouse meets the picture as it is shown: a render put off comes first.
void TCustomDicomImage::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    SettleRender();
    x = ClampMouse(x);
    y = ClampMouse(y);
    if (FSkipMouseDown) {
        FSkipMouseDown = false;
        return;
    }
    const bool modifiers = (shift & (ssShift | ssCtrl | ssAlt)) != 0;
    TDicomImage* image = Image();
    // Wide images get the draft resampler while a window tool may be dragged. FDraftApplied
    // records this, and MouseUp or MouseLeave puts the pane's own magnification type back.
    if (image && image->Columns >= DraftColumns && (FLeftMouseInteract == miWindow || FRightMouseInteract == miWindow) &&
        !modifiers) {
        SetResampler(std::make_unique<TDraftResampler>());
        FDraftApplied = true;
    }
    {
        TUpdateScope update(*this);
        TPlmCustomImage32::MouseDown(button, shift, x, y);
        // during cine only the window tool takes a left press
        const bool ignored = image && IsCineRunning() && button == mbLeft && FLeftMouseInteract != miWindow;
        bool toolStep = !ignored;
        if (image && !ignored) {
            TDicomDrawObjects* objects = DrawObjects();
            TDicomDrawObject* selectedBefore = objects ? objects->GetSelected() : nullptr;
            // Drawing objects are offered the press first. False means that they took it:
            // FDragging stays unset, so the moves and the release go to them too, and no tool
            // starts.
            if (objects && !objects->MouseDown(button, GetCurrentFrame(*image), x, y)) {
                Invalidate();
                toolStep = false;
            } else {
                // The press took the selection away from an object, which has to be redrawn
                // without it.
                if (selectedBefore && objects && !objects->GetSelected()) Invalidate();
                if (image->CoordZoom) {
                    // Reference lines are looked up in image coordinates, so the press is mapped
                    // through the current zoom first.
                    const int ix = RoundInt(image->CoordZoom->ScreenToImageX(x, y));
                    const int iy = RoundInt(image->CoordZoom->ScreenToImageY(x, y));
                    const int line = ReferenceLineAt(*image, ix, iy);
                    if (line >= 0) Fire(OnTopoLineClick, this, line);
                }
                // All three start at the press and then part: FDownPoint stays, FLastPoint follows
                // each move, and FStackPoint moves only when the stack tool steps.
                FLastPoint = FStackPoint = FDownPoint = {x, y};
                FDragging = true;
                FDragButton = button;
            }
        }
        if (toolStep) {
            if (button == mbMiddle) {
                SetCursor(crWindow);
            } else if (button == mbRight) {
                // A modifier replaces the right button's tool itself rather than just this press's
                // action, so MouseMove and MouseUp find the same tool after the key is let go.
                if (shift & ssShift) {
                    FRightMouseInteract = miScroll;
                    SetCursor(crSizeAll);
                } else if (shift & ssAlt) {
                    FRightMouseInteract = miZoom;
                    SetCursor(crZoomMeno);
                } else if (shift & ssCtrl) {
                    FRightMouseInteract = miSelectROI;
                    FDragPoint = {x, y};
                } else {
                    switch (FRightMouseInteract) {
                    case miNone:
                    case miZoom:
                    case miWindow: {
                        const int w = ClientWidth(), h = ClientHeight();
                        // Outer fifths in both directions make a corner. In a 500 x 500 pane,
                        // (50,450) zooms, while (50,250) lies at one side only and changes the
                        // window.
                        const bool corner =
                            (x < w / 5 || x > w - w / 5) && (y < h / 5 || y > h - h / 5);
                        FRightMouseInteract = corner ? miZoom : miWindow;
                        SetCursor(corner ? crZoomMeno : crWindow);
                        break;
                    }
                    case miSelectZoom:
                        FDragPoint = {x, y};
                        SetCursor(crZoomMeno);
                        break;
                    case miSelectROI: FDragPoint = {x, y}; break;
                    case mi3DCursor: Fire(On3DCursorMove, this, x, y); break;
                    default: break;
                    }
                }
            } else if (!modifiers) {
                switch (FLeftMouseInteract) {
                case miScroll: SetCursor(crSizeAll); break;
                case miWindow: SetCursor(crWindow); break;
                case miStack: SetCursor(crMultiDrag); break;
                case miMagnifier: ShowMagnifier(x, y); break;
                case miSelectZoom:
                    FDragPoint = {x, y};
                    SetCursor(crZoomMeno);
                    break;
                case miSelectROI:
                case miSelect:
                case miSelectPlot: FDragPoint = {x, y}; break;
                case miLineProfile:
                    FDragPoint = {x, y};
                    Changed();
                    break;
                default: break;
                }
            }
        }
        // Runs after the tool has started, and also when a drawing object took the press, but not
        // for a press that cine ignores.
        if (FCanMultiSelect && !ignored) HotBoxMouseDown(button, shift, x, y);
    }
    Changed();
}

// Turns a mouse step into a window change: right widens, left narrows, down lowers the center and
// up raises it. MouseMove passes the distance since the last move, not since the press.
void TCustomDicomImage::WindowLevel(int dx, int dy, TShiftState shift, bool rightButton) {
    TDicomImage* image = Image();
    // While a window step is pending, further ones are dropped rather than queued.
    if (!image || FWindowLevelPending) return;
    FWindowLevelPending = true;
    // 64-bit sums let a window near the end of the int range take a step without overflowing;
    // ClampToInt brings the result back into range.
    int64_t w = image->WindowWidth, c = image->WindowCenter;
    if (FastWindowLevel() || (shift & ssCtrl)) {
        // A move of dx 4, dy -5 adds 12 to the width and 15 to the center.
        w += 3 * int64_t(dx);
        c -= 3 * int64_t(dy);
    } else if (image->BitsAllocated > 8) {
        const int step = CoarseModality(image->Attributes->GetString(0x0008, 0x0060), rightButton) ? 3 : 1;
        w += step * int64_t(dx);
        c -= step * int64_t(dy);
    } else {
        // Images of 8 bits or fewer move more slowly. The division rounds towards zero, so dx 7
        // adds 2 and dx 2 adds nothing.
        w += dx / 3;
        c -= dy / 3;
    }
    image->SetWindowWidth(ClampToInt(w));
    image->SetWindowCenter(ClampToInt(c));
    RefreshImage();
}

void TCustomDicomImage::MouseMove(TShiftState shift, int x, int y) {
    SettleRender();
    x = ClampMouse(x);
    y = ClampMouse(y);
    // During cine a left drag works only with the window tool, matching the presses MouseDown
    // ignores. A blocked move reaches neither the tools nor the drawing objects.
    const bool cineBlocks = IsCineRunning() && (shift & ssLeft) && FLeftMouseInteract != miWindow;
    if (FDragging && !cineBlocks) {
        // In this mode a pull of more than 4 pixels in either direction becomes a pane drag,
        // whatever the button or tool.
        if (FDragMode == 2 && (std::abs(x - FDownPoint.X) > 4 || std::abs(y - FDownPoint.Y) > 4)) {
            BeginPaneDrag();
            TPlmCustomImage32::MouseMove(shift, x, y);
            return;
        }
        const int dx = x - FLastPoint.X, dy = y - FLastPoint.Y;
        auto zoom = [&] {
            // The change is additive: 150 pixels right or down take 0.1 off the scale, and left or
            // up adds it.
            SetScale(Scale() - float(dx + dy) / 1500);
            StorePan();
            MapView();
        };
        auto rectangle = [&] {
            FDragPoint = {x, y};
            SetInvertShape({iskRect, FDownPoint.X, FDownPoint.Y, FDragPoint.X, FDragPoint.Y});
        };
        // Goes by the button that began the drag, not by those held now.
        if (FDragButton == mbRight) {
            switch (FRightMouseInteract) {
            case miZoom:
                zoom();
                SetCursor(crZoomMeno);
                break;
            case miScroll:
                SetBitmapOffsets(BitmapLeft() + dx, BitmapTop() + dy);
                SetCursor(crSizeAll);
                break;
            case miWindow:
                WindowLevel(dx, dy, shift, true);
                SetCursor(crWindow);
                break;
            case mi3DCursor: Fire(On3DCursorMove, this, x, y); break;
            default:
                if (IsRectangleTool(FRightMouseInteract)) rectangle();
                break;
            }
        } else if (FDragButton == mbLeft) {
            // Keys held during a left drag override the chosen tool: Shift magnifies, Ctrl probes,
            // and Alt holds the tool still.
            if (shift & ssShift) {
                ShowMagnifier(x, y);
            } else if (shift & ssAlt) {
            } else if (shift & ssCtrl) {
                ShowProbeValue(x, y);
            } else {
                switch (FLeftMouseInteract) {
                case miDragdown:
                    // The pull has to exceed 20 pixels, so a slightly shaky click does not start a
                    // drag.
                    if (std::abs(x - FDownPoint.X) > 20 || std::abs(y - FDownPoint.Y) > 20) {
                        BeginPaneDrag();
                        TPlmCustomImage32::MouseMove(shift, x, y);
                        return;
                    }
                    break;
                case miZoom: zoom(); break;
                case miScroll: SetBitmapOffsets(BitmapLeft() + dx, BitmapTop() + dy); break;
                case miWindow: WindowLevel(dx, dy, shift, false); break;
                case miStack:
                    // One image per pull of more than 20 pixels, counted anew from where the step
                    // happened. A single jump of 60 pixels is still one step. Right or down is
                    // tested first and so wins on a mixed diagonal.
                    if (x - FStackPoint.X > 20 || y - FStackPoint.Y > 20) {
                        FStackPoint = {x, y};
                        // With a viewer the step goes through it; a pane on its own moves in its
                        // own list, where NextImage and PriorImage stop at the ends.
                        if (FViewer) FViewer->SetCurrentImage(FViewer->GetCurrentImage() + 1);
                        else NextImage();
                    } else if (x - FStackPoint.X < -20 || y - FStackPoint.Y < -20) {
                        FStackPoint = {x, y};
                        if (FViewer) FViewer->SetCurrentImage(FViewer->GetCurrentImage() - 1);
                        else PriorImage();
                    }
                    break;
                case miProbe: ShowProbeValue(x, y); break;
                case miMagnifier: ShowMagnifier(x, y); break;
                case miPerpendicularityLine:
                case miPerpendicularityGrid:
                    FDragPoint = {x, y};
                    SetInvertShape({iskCross, x, y, x, y});
                    break;
                case miLineProfile:
                    FDragPoint = {x, y};
                    SetInvertShape({iskLine, FDownPoint.X, FDownPoint.Y, x, y});
                    break;
                default:
                    if (IsRectangleTool(FLeftMouseInteract)) rectangle();
                    break;
                }
            }
        } else {
            // The middle button changes the window whichever tools are chosen.
            WindowLevel(dx, dy, shift, false);
        }
        FLastPoint = {x, y};
    } else if (!FDragging && !cineBlocks) {
        if (TDicomDrawObjects* objects = DrawObjects()) {
            // Hovering redraws when MouseMove returns false with an object selected, or while an
            // object is still being created.
            if (!objects->MouseMove(x, y) && objects->GetSelected()) Invalidate();
            else if (objects->IsCreating()) Invalidate();
            SetCursor(CursorOf(objects->GetCursor()));
        }
    }
    TPlmCustomImage32::MouseMove(shift, x, y);
}

void TCustomDicomImage::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    SettleRender();
    x = ClampMouse(x);
    y = ClampMouse(y);
    TPlmCustomImage32::MouseUp(button, shift, x, y);
    // whatever happens below, the drag ends here
    struct TEndDrag {
        TCustomDicomImage& pane;
        // Runs on every way out, the early return for cine included. FDragging is cleared only
        // here because the code below still reads it, and crDefault comes after HideMagnifier,
        // which puts the saved cursor back.
        ~TEndDrag() {
            pane.FHint->Hide();
            pane.HideMagnifier();
            pane.FDragging = false;
            pane.ClearInvertShape();
            pane.SetCursor(crDefault);
        }
    } endDrag{*this};
    // Stands before the cine return, so the draft resampler never outlasts the release.
    if (FDraftApplied) {
        FDraftApplied = false;
        SetMagnificationType(FMagnificationType);
    }
    if (IsCineRunning() && button == mbLeft && FLeftMouseInteract != miWindow) return;
    if (!GetAttributes()) ShowImagePopup(x, y);
    TDicomImage* image = Image();
    auto winLevel = [&] {
        if (image) Fire(OnImageWinLevelChange, this, image->WindowWidth, image->WindowCenter);
    };
    auto selectZoom = [&] {
        ClearInvertShape();
        // ZoomToSelection and WindowFromSelection measure up to FDragPoint, so the release
        // position must be stored before either is called.
        FDragPoint = {x, y};
        ZoomToSelection();
        Fire(OnImageZoomChange, this, double(Scale()));
    };
    auto selectROI = [&] {
        ClearInvertShape();
        FDragPoint = {x, y};
        WindowFromSelection();
        winLevel();
    };
    if (FDragging) {
        if (button == mbRight) {
            switch (FRightMouseInteract) {
            case miZoom: Fire(OnImageZoomChange, this, double(Scale())); break;
            case miScroll: Fire(OnImageScrollChange, this, x - FDownPoint.X, y - FDownPoint.Y); break;
            case miWindow: winLevel(); break;
            case miSelectZoom: selectZoom(); break;
            case miSelectROI: selectROI(); break;
            case mi3DCursor: Fire(On3DCursorEnd, this); break;
            default: break;
            }
            // A right press released within 2 pixels in both directions counts as a click and
            // opens the menu, after the tool's own ending.
            if (std::abs(x - FDownPoint.X) < 3 && std::abs(y - FDownPoint.Y) < 3) ShowImagePopup(x, y);
        } else if (button == mbMiddle) {
            winLevel();
        } else {
            switch (FLeftMouseInteract) {
            case miZoom: Fire(OnImageZoomChange, this, double(Scale())); break;
            case miScroll:
                if (x != FDownPoint.X || y != FDownPoint.Y)
                    Fire(OnImageScrollChange, this, x - FDownPoint.X, y - FDownPoint.Y);
                break;
            case miWindow: winLevel(); break;
            case miSelectZoom: selectZoom(); break;
            case miSelectROI: selectROI(); break;
            case miSelect:
                ClearInvertShape();
                FDragPoint = {x, y};
                break;
            case miLineProfile:
                ClearInvertShape();
                if (x != FDownPoint.X && y != FDownPoint.Y) {
                    TDicomAttributes* a = GetAttributes();
                    if (a && PaneWindowFactory())
                        PaneWindowFactory()->ShowLineProfile(*this, *a, ScreenToImageClipped(FDownPoint.X, FDownPoint.Y),
                                                             ScreenToImageClipped(x, y));
                }
                break;
            case miSelectPlot: {
                ClearInvertShape();
                FDragPoint = {x, y};
                TDicomAttributes* a = GetAttributes();
                if (a && image && PaneWindowFactory()) {
                    TRect r = GetSelectionRect();
                    // GetSelectionRect does not clip, so a right edge of 600 in a 512-column image
                    // becomes 511 here. The inner max keeps the upper limit from falling below 0.
                    r.Left = std::clamp(r.Left, 0, std::max(0, image->Columns - 1));
                    r.Right = std::clamp(r.Right, 0, std::max(0, image->Columns - 1));
                    r.Top = std::clamp(r.Top, 0, std::max(0, image->Rows - 1));
                    r.Bottom = std::clamp(r.Bottom, 0, std::max(0, image->Rows - 1));
                    PaneWindowFactory()->ShowSurfacePlot(*this, *a, r);
                }
                // The plot tool serves one drag and then switches itself off.
                FLeftMouseInteract = miNone;
                break;
            }
            case mi3DCursor: Fire(On3DCursorEnd, this); break;
            default: break;
            }
        }
    } else if (image) {
        if (TDicomDrawObjects* objects = DrawObjects()) {
            if (!objects->MouseUp(button, x, y) && objects->GetSelected()) Invalidate();
            // The object menu needs a finished object; during creation a right release belongs to
            // the drawing.
            if (objects->GetSelected() && button == mbRight && !objects->IsCreating()) {
                TPoint screen = Host() ? Host()->ClientToScreen({x, y}) : TPoint{x, y};
                Ui().Popup(*FDrawObjectPopup, screen);
            }
        }
    }
}

bool TCustomDicomImage::MouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) {
    // No wheel steps during cine or a middle-button drag; false tells the caller that the wheel
    // was not used.
    if (IsCineRunning() || (FDragging && FDragButton == mbMiddle)) return false;
    bool handled = TPlmCustomImage32::MouseWheel(shift, wheelDelta, mousePos);
    if (FWheelZoom) {
        // Steps are relative to the present scale: from 2.0 one notch goes to 2.1 or 1.9. A delta
        // of 0 counts as zooming out.
        SetScale(Scale() * (wheelDelta <= 0 ? 0.95f : 1.05f));
        StorePan();
        MapView();
        Fire(OnImageZoomChange, this, double(Scale()));
        handled = true;
    }
    return handled;
}

void TCustomDicomImage::MouseEnter() {
    TPlmCustomImage32::MouseEnter();
    if (FDicomDatasets && !IsCineRunning()) Invalidate();
}

void TCustomDicomImage::MouseLeave() {
    TPlmCustomImage32::MouseLeave();
    // the pointer comes back also when the list went or cine started under the magnifier
    FHint->Hide();
    HideMagnifier();
    if (!FDicomDatasets || IsCineRunning()) return;
    // Leaving the pane ends the drag, so coming back with the button still down does not resume
    // the tool; it takes a new press.
    FDragging = false;
    if (FDraftApplied) {
        FDraftApplied = false;
        SetMagnificationType(FMagnificationType);
    }
    ClearInvertShape();
    SetCursor(crDefault);
    Invalidate();
}

} // namespace vistrel
