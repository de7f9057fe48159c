#pragma once
// TDicomDrawObjects: the annotation list of one image. It makes objects of the chosen
// kind from mouse clicks, selects, moves and resizes them, numbers them for the legend
// modes, paints them and builds them from the graphic annotations of a presentation
// state. While an object is drawn it keeps a rubber-band preview that the pane paints
// (inverted pixels) in its paint event. One concern with its objects (DCM_DrawObject),
// which ask their list back.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dicom/dataset/DCM_DrawObject.h"
#include "platform/graphics/Controls.h"

namespace vistrel {

class TCoodZoom;
class TDicomAttributes;
class TDicomImage;

// Sender (the list, or the pane that relays it), object.
using TDrawObjectNotifyEvent = std::function<void(TObject* sender, TDicomDrawObject* object)>;

enum TDrawPreviewShape : uint8_t { dpsNone, dpsLine, dpsEllipse, dpsArrow, dpsRect };

// The rubber band from the last point to the mouse, in screen pixels.
struct TDrawPreview {
    TDrawPreviewShape Shape = dpsNone;
    int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

// The cursor the pane shows over the list's objects.
enum TDrawCursor : uint8_t { dcDefault, dcSizeAll, dcSizeNESW, dcSizeNWSE, dcSizeNS, dcSizeWE };

class TDicomDrawObjects : public TObject {
public:
    // Neither is owned; image may be null (then every operation that needs it raises
    // "No Image Data").
    TDicomDrawObjects(TDicomImage* image, TCoodZoom* mapper);
    ~TDicomDrawObjects() override;
    TDicomDrawObjects(const TDicomDrawObjects&) = delete;
    TDicomDrawObjects& operator=(const TDicomDrawObjects&) = delete;

    TDicomImage* GetImage() const { return Image; }
    TCoodZoom* GetMapper() const { return Mapper; }
    // Raises "No Image Data" without an image or a mapper.
    void RequireImage() const;
    // The image's overlay font size for a bitmap of this size; defined with the view
    // state's OverlayFontSize (DCM_ViewState.cpp), which reads the image.
    int OverlayFontSize(int width, int height) const;

    // nullptr out of range.
    TDicomDrawObject* GetItem(int index) const;
    int GetCount() const { return int(Objects.size()); }
    int IndexOf(const TDicomDrawObject* object) const;

    // A new object of kind with the list's label mode, appended; OnInitDrawObject sees it first.
    TDicomDrawObject* AddNew(TDrawObjectKind kind);

    // The objects of frame (every object for -1), then the handles of the selected one.
    void Paint(TPlmBitmap32& bitmap, int fontSize, int frame);
    // The rubber band of the object being drawn, by inverting pixels.
    void PaintPreview(TPlmBitmap32& bitmap) const;
    const TDrawPreview& GetPreview() const { return Preview; }

    // False when the press was used by the list.
    bool MouseDown(TMouseButton button, int frame, int x, int y);
    // True while an object is drawn (the preview changed).
    bool MouseMove(int x, int y);
    // False while an object is drawn.
    bool MouseUp(TMouseButton button, int x, int y);
    TDrawCursor GetCursor() const { return Cursor; }

    void Clear();
    void DeleteSelected();
    void SetDrawKind(TDrawObjectKind kind);
    TDrawObjectKind GetDrawKind() const { return CreationKind; }
    void SetLabelMode(TDrawLabelMode mode);
    TDrawLabelMode GetLabelMode() const { return LabelMode; }
    void SetModified(bool value) {
        Modified = value;
        if (value) ++Revision;
    }
    bool GetModified() const { return Modified; }
    // Raised at every edit (each one that sets Modified), selection and label-mode change:
    // what the objects paint is the same while it is. Modified is cleared by any view.
    uint64_t GetRevision() const { return Revision; }
    TDicomDrawObject* GetSelected() const { return Selected; }
    void SetSelected(TDicomDrawObject* object) { Select(object); }
    bool IsCreating() const { return Creating; }

    // Reference lines of other series on this (localizer) image: locked against the
    // mouse, labelled with the Instance Number of the data set they stand for.
    TDicomDrawObject* AddReferenceLine(float x1, float y1, float x2, float y2, const std::string& label,
                                       int datasetIndex);
    void RemoveReferenceLines();
    // The data-set index of the last reference line within 3 pixels of the image
    // point; -1 when none.
    int ReferenceLineAt(int x, int y) const;
    // The rectangle of the selected dkSelectRect object (image pixels, edges included).
    bool GetSelectedRegion(TRect& region) const;

    // Rebuilds the list from the graphic annotations of a presentation state.
    void LoadGraphicAnnotations(TDicomAttributes& attributes);

    // Inverting previews: drawing the same shape twice restores the pixels.
    static void XorLine(TPlmBitmap32& bitmap, int x1, int y1, int x2, int y2);
    static void XorEllipse(TPlmBitmap32& bitmap, int x1, int y1, int x2, int y2);
    static void XorArrow(TPlmBitmap32& bitmap, int x1, int y1, int x2, int y2);
    static void XorRect(TPlmBitmap32& bitmap, int x1, int y1, int x2, int y2);

    // Called with each new object before it is appended (the image gives unit, colour, font).
    TDrawObjectNotifyEvent OnInitDrawObject;
    // An object is complete.
    TDrawObjectNotifyEvent OnNewObject;
    // A point, a corner, an edge, the label or a presentation-state object changed.
    TDrawObjectNotifyEvent OnObjectSized;
    // The whole object moved.
    TDrawObjectNotifyEvent OnObjectMoved;

private:
    void Remove(TDicomDrawObject* object);
    void Select(TDicomDrawObject* object) {
        if (object != Selected) ++Revision;
        Selected = object;
    }
    void Drag(int x, int y);
    void FinishObject(TDicomDrawObject& object, bool computeLabel);
    TDrawCursor CursorFor(const TDicomDrawObject& object) const;

    TDicomImage* Image;
    std::vector<std::unique_ptr<TDicomDrawObject>> Objects;
    TDrawObjectKind CreationKind = dkNone;
    TDicomDrawObject* Selected = nullptr;
    bool Creating = false;
    int LastMouseX = 0, LastMouseY = 0;
    TDrawLabelMode LabelMode = dlmFirstPoint;
    bool Modified = false;
    uint64_t Revision = 0;
    TCoodZoom* Mapper;
    TDrawPreview Preview;
    TDrawCursor Cursor = dcDefault;
};

} // namespace vistrel
