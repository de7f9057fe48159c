#pragma once
// The image and waveform objects of a data set are made on first request by
// their own units, which register their makers here at start. The attribute
// list owns what they make; it and its data set ask only what these interfaces offer.
#include <cstdint>
#include <functional>
#include <memory>

namespace vistrel {

class TDicomAttributes;
enum TDrawLabelMode : uint8_t;

// What an attribute list and its data set ask of their image object.
class TDicomImageObject {
public:
    virtual ~TDicomImageObject() = default;
    virtual int GetFrameCount() = 0;
    virtual int GetWindowCenter() = 0;
    virtual int GetWindowWidth() = 0;
    // The data set's label mode, for the image's annotations.
    virtual void SetLabelMode(TDrawLabelMode) {}
};

class TDicomWaveFormObject {
public:
    virtual ~TDicomWaveFormObject() = default;
};

struct TDicomObjectFactory {
    // Each maker gets the list that will own the object; unset makers make nothing.
    std::function<std::unique_ptr<TDicomImageObject>(TDicomAttributes& source)> CreateImage;
    std::function<std::unique_ptr<TDicomWaveFormObject>(TDicomAttributes& source)> CreateWaveForm;
};

// The process-wide makers; set at start, before any list asks.
TDicomObjectFactory& DicomObjectFactory();

} // namespace vistrel
