#pragma once
// The fusion window's copies of a pane's data set: written into a memory stream and
// read back into the window's study tables, so the window never refers to the main
// window's data sets.
#include <memory>
#include <string>

#include "platform/runtime/Streams.h"

namespace vistrel {

class TDicomDataset;
class TDicomDatasets;

// The data set written with preamble in implicit VR little endian (8193), quality 100,
// all frames, its frames not rebound to the stream. For 8193 the writer leaves out
// preamble and meta group: the stream holds the bare data set.
std::unique_ptr<TMemoryStream> MergeCopyStream(TDicomDataset& dataset);

// One data set read from the start of the stream and added to the table; nullptr when
// the stream held none.
TDicomDataset* AddMergeCopy(TDicomDatasets& table, TMemoryStream& copy);

// The message for a destination whose size differs from the source's.
std::string MergeSizeMismatchText(int rows, int columns, int sourceRows, int sourceColumns);

} // namespace vistrel
