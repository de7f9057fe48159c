#pragma once
// The fusion window's copies of a pane's data set: a Part 10 stream kept in memory and
// read back into the window's study tables, so the window never refers to the main
// window's data sets.
#include <memory>
#include <string>

#include "platform/runtime/Streams.h"

namespace vistrel {

class TDicomDataset;
class TDicomDatasets;

// The data set as the Part 10 writer writes implicit VR little endian (8193, a bare data
// set whatever the preamble flag), with preamble asked for,
// quality 100, all frames, its frames not rebound to the stream.
std::unique_ptr<TMemoryStream> MergeCopyStream(TDicomDataset& dataset);

// One data set read from the start of the stream and added to the table; nullptr when
// the stream held none.
TDicomDataset* AddMergeCopy(TDicomDatasets& table, TMemoryStream& copy);

// The message for a destination whose size differs from the source's.
std::string MergeSizeMismatchText(int rows, int columns, int sourceRows, int sourceColumns);

} // namespace vistrel
