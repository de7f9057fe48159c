#pragma once
// The graphic base of the picture classes: a picture that can be drawn, loaded and
// saved through streams, and assigned to and from other graphics.
#include <string>

#include "platform/graphics/GraphicsTypes.h"
#include "platform/runtime/Events.h"
#include "platform/runtime/Streams.h"

namespace vistrel {

class TCanvas;

class TGraphic : public TObject {
public:
    TGraphic() = default;
    TGraphic(const TGraphic&) = delete;
    TGraphic& operator=(const TGraphic&) = delete;

    // The class name shown in assignment errors ("TDibGraphic", "TJpegGraphic", ...).
    virtual std::string ClassName() const = 0;

    // Copies source (nullptr: empties the graphic). The base asks source to assign
    // itself to this graphic, which raises "Cannot assign a %s to a %s".
    virtual void Assign(const TGraphic* source);
    virtual void AssignTo(TGraphic& dest) const;

    // Stretches the whole graphic into rect of canvas.
    virtual void Draw(TCanvas& canvas, const TRect& rect) const = 0;

    virtual bool GetEmpty() const = 0;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual void SetWidth(int value) = 0;
    virtual void SetHeight(int value) = 0;

    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) = 0;
    void LoadFromFile(const std::string& fileName);
    // The file is opened only once the picture has been encoded: a refused save leaves
    // an existing file untouched.
    void SaveToFile(const std::string& fileName);

    // Called after the graphic's image changed, with the graphic as sender.
    TNotifyEvent OnChange;

protected:
    void Changed() { Fire(OnChange, this); }
};

} // namespace vistrel
