/*
 * Decodes the built-in PNG pictures into a list of images of the asked size, with a transparent
 * one wherever a picture is absent or does not decode.
 */
#include "app/ToolbarPictures.h"

#include <cstddef>

namespace vistrel {

namespace {

struct TPictureData {
    const unsigned char* Data;
    size_t Size;
};

// Made by tools/toolbar/make_toolbar_pictures.py.
#include "resources/toolbar/ToolbarPictures.inc"

} // namespace

QList<QImage> ToolbarPictures(int size) {
    QList<QImage> pictures;
    // Each index yields one image, so list positions keep matching the buttons even when the table
    // is shorter than the count.
    for (int i = 0; i < ToolbarPictureCount; ++i) {
        QImage picture;
        if (size_t(i) < std::size(ToolbarPictureData) && ToolbarPictureData[i].Data)
            picture.loadFromData(ToolbarPictureData[i].Data, qsizetype(ToolbarPictureData[i].Size), "PNG");
        if (picture.isNull()) {
            picture = QImage(size, size, QImage::Format_ARGB32);
            // A new QImage has uninitialised pixels.
            picture.fill(Qt::transparent);
        } else if (picture.width() != size || picture.height() != size) {
            picture = picture.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        pictures.push_back(picture.convertToFormat(QImage::Format_ARGB32));
    }
    return pictures;
}

} // namespace vistrel
