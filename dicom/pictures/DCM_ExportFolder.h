#pragma once
// What the folder exports of a data-set list share: the list indices they write, the
// limit that "FILE" + index keeps within a DICOM file-ID component, the folder made
// when missing, the one question before files already there are overwritten, and how a
// data set that cannot be written is named.
#include <cstdint>
#include <string>
#include <vector>

namespace vistrel {

class Exception;
class TDicomAttributes;
class TDicomDataset;
class TDicomDatasets;

// "FILE" + 9999 fills the 8 characters of a file-ID component.
inline constexpr int MaxExportIndex = 9999;

// The visible indices of the list, last first; with selectedOnly only those whose data
// set has a selected image (key images and multi-frame images).
std::vector<int> ExportIndices(TDicomDatasets& datasets, bool selectedOnly);
// Raises before anything is written when an index passes MaxExportIndex.
void CheckExportIndices(const std::vector<int>& indices);

// The folder with a trailing "/".
std::string WithTrailingSlash(const std::string& folder);
// Makes the folder and its parents when missing; raises EFCreateError when it cannot.
void MakeExportFolder(const std::string& folder);

// When one of paths exists, asks "Overwrite file %s?" once, naming the first that
// does; true when none exists or the answer is Yes (No without installed services).
bool ConfirmOverwrite(const std::vector<std::string>& paths);

// The text of a UID element without its padding.
std::string UidText(TDicomAttributes& list, std::uint16_t group, std::uint16_t element);
// e's text becomes "Cannot write " + name + " from " + file + " (SOP Instance UID " +
// uid + "): " + its text (" from" and the file only when the data set has one).
void NameDataSetInError(Exception& e, const std::string& name, TDicomDataset& dataset);

} // namespace vistrel
