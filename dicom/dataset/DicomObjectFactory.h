#pragma once
// The image and waveform objects of a data set are made on first request by
// their own units, which register their makers here at start. The attribute
// list owns what they make and asks it only what these interfaces offer.
#include <functional>
#include <memory>

namespace vistrel {

class TDicomAttributes;

// What an attribute list asks of its image object.
class TDicomImageObject {
public:
    virtual ~TDicomImageObject() = default;
    virtual int GetFrameCount() = 0;
    virtual int GetWindowCenter() = 0;
    virtual int GetWindowWidth() = 0;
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
