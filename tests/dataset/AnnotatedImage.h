/*
 * Builds the attribute list first, then the image from that list, then the annotation list from
 * pointers to the image and its CoordZoom, and finally sets a default mapping. Tests then call Map
 * to change the view and Add to place objects.
 */
#pragma once
// An 8-bit image of columns x rows made in memory, with its annotation list and its
// screen mapping, for the draw-object tests.
#include <memory>
#include <vector>

#include "dicom/dataset/DCM_DrawObject.h"
#include "dicom/dataset/DCM_DrawObjects.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/dataset/DicomImageData.h"

namespace vistrel::test {

struct TAnnotatedImage {
    explicit TAnnotatedImage(int columns = 512, int rows = 512) {
        list.SetInteger(0x0028, 0x0010, rows);
        list.SetInteger(0x0028, 0x0011, columns);
        list.SetInteger(0x0028, 0x0100, 8);
        // Four zero bytes stand in for the pixels whatever the size (512 x 512 at 8 bits would
        // take 262144), so only geometry can be tested, not pixel values.
        list.FindOrAdd(0x7FE0, 0x0010)->AddValue(std::make_unique<TDicomImageData>(8194, std::vector<uint8_t>(4)));
        image = std::make_unique<TDicomImage>(list);
        objects = std::make_unique<TDicomDrawObjects>(image.get(), image->CoordZoom.get());
        Map(0.1);
    }
    // Each call replaces the whole view: an argument left out returns to its default, so Map(0.1)
    // after Map(0.1, 2) puts the zoom back to 1.
    void Map(double spacing, double zoom = 1, int left = 0, int top = 0, int turns = 0, bool flipH = false,
             bool flipV = false) {
        // SetViewMapping takes no orientation argument, so turns and flips are stored on the image
        // before the call.
        image->Rotation = turns;
        image->FlipHorizontal = flipH;
        image->FlipVertical = flipV;
        image->SetViewMapping({left, top, 0, 0}, {0, 0, 0, 0}, spacing, zoom);
    }
    TDicomDrawObject* Add(TDrawObjectKind kind, std::vector<TDrawPoint> points) {
        TDicomDrawObject* object = objects->AddNew(kind);
        for (const TDrawPoint& p : points) object->AddPoint(p.X, p.Y);
        return object;
    }
    // Declaration order matters: members are destroyed in reverse, so objects goes before the
    // image it was given a pointer to.
    TDicomAttributes list;
    std::unique_ptr<TDicomImage> image;
    std::unique_ptr<TDicomDrawObjects> objects;
};

} // namespace vistrel::test
