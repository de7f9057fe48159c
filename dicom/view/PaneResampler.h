#pragma once
// The resampler of a pane's magnification type, made where only the resampler
// header is seen.
namespace vistrel {

class TPlmCustomImage32;

// Type is the image object's TMagnificationType.
void SetPaneResampler(TPlmCustomImage32& control, int type);
void SetPaneDraftResampler(TPlmCustomImage32& control);

} // namespace vistrel
