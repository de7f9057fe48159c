#pragma once
// The file-set export: the data sets of a list written into a folder as Part 10 files
// "FILE" + list index, and a DICOMDIR indexing them as PATIENT / STUDY / SERIES / IMAGE
// records with a 128 x 128 icon per image. The record builders and finders work on the
// Directory Record Sequence element, which holds the records in pre-order (a new record
// right after its parent) so the DICOMDIR writer can link them.
#include <memory>
#include <string>

namespace vistrel {

class TDicomAttribute;
class TDicomAttributes;
class TDicomDataset;
class TDicomDatasets;
class TDicomImage;
class TPlmBitmap32;

// The File-set ID (0004,1130) of the DICOMDIRs written; "CORVATEK" until set.
const std::string& DicomDirFileSetID();
// Refuses (EConvertError) a value that is not a CS of at most 16 characters from
// A-Z, 0-9, blank and "_"; the setting stays as it was.
void SetDicomDirFileSetID(const std::string& id);

// Writes every visible data set (with selectedOnly those with a selected image) as
// Folder/FILEn with preamble: JPEG baseline at quality 100 when its image has 2 to 8
// bits allocated and unsigned samples, else explicit VR little endian. Then Folder/DICOMDIR, also when a
// data set fails (the failure then passes on). The folder is made when missing. An
// index past 9999 is refused before anything is written; when files of those names
// exist, Ui() is asked once and No (the answer without services) writes nothing and
// returns false.
bool SaveDatasetsAsDicomDir(TDicomDatasets& datasets, const std::string& folder, bool selectedOnly);

// Index of the matching record, or -1: a PATIENT by Patient's Name and Patient ID; a
// STUDY among the patient record's children by Study ID and Study Instance UID; a
// SERIES among the study record's children by Series Number, Series Instance UID,
// Study ID and Study Instance UID. The first match in sequence order wins.
int FindDicomDirPatient(TDicomAttribute& records, TDicomAttributes& attributes);
int FindDicomDirStudy(TDicomAttribute& records, TDicomAttributes& attributes, int patientIndex);
int FindDicomDirSeries(TDicomAttribute& records, TDicomAttributes& attributes, int studyIndex);

// Each finds or makes its record (a new PATIENT at the end, a new STUDY, SERIES or
// IMAGE right after its parent) and goes on to the level below; the IMAGE record
// references fileID and the SOP class, instance and transfer syntax of the data set's
// file meta list (as the data set was last written). A place name goes into the
// private (2813,0123) of a new STUDY record.
void AddDicomDirPatient(TDicomAttribute& records, TDicomDataset& dataset, const std::string& fileID,
                        const std::string& placeName = "");
void AddDicomDirStudy(TDicomAttribute& records, TDicomDataset& dataset, const std::string& fileID, int patientIndex,
                      const std::string& placeName = "");
void AddDicomDirSeries(TDicomAttribute& records, TDicomDataset& dataset, const std::string& fileID, int studyIndex);
void AddDicomDirImage(TDicomAttribute& records, TDicomDataset& dataset, const std::string& fileID, int seriesIndex);

// The current frame, rendered without overlay text, scaled by the smaller of
// 128 / height and 128 / width into the top left of a black 128 x 128 bitmap; false
// (icon untouched) when the frame does not render.
bool DrawDicomDirIcon(TDicomImage& image, TPlmBitmap32& icon);
// The icon item of a bitmap: 8-bit MONOCHROME2, grey (30 R + 59 G + 11 B) div 100.
std::unique_ptr<TDicomAttributes> MakeIconDataset(const TPlmBitmap32& bitmap);

} // namespace vistrel
