#pragma once
// The local study cache: the files a study table receives from the application server,
// kept in a folder tree under a root of the caller's choosing
//     Root/Modality/year/month/day/study UID/series/SOP Instance UID.dcm
// and indexed by two file-loaded remote tables, STUDIES.DDB and IMAGES.DDB in the root.
// Serves the study table (UseCache, CacheFolder) and the library's users. Process-wide and
// unlocked: one thread (the one that runs the study tables) uses it.
//
// Decisions:
// - No routine changes the process's current folder: every path is built from the root,
//   made absolute. "\" in a folder given by the caller reads as "/", and the root's
//   closing separator is optional.
// - Folder names come from received files and from rows that anyone can edit; each is
//   checked before it builds a path: UIDs as UI values, Modality as a CS value (upper
//   case, digits, space, underscore; 1 to 16 characters once trimmed), the Study ID of a
//   study without a UID as an SH value (1 to 16 characters, no control character, "\"
//   or "/"), the Series Number as an IS value. An image whose values fail is not cached;
//   a row whose values fail names no file (it reads as missing and is never deleted
//   from the disk).
// - No path below the root passes through a link: folders and files are taken only
//   when they are what they are named as (lstat), deletes walk by folder handles opened
//   with O_NOFOLLOW, and a link found inside a study folder is removed as a link.
// - The tables serve the root they were first opened with; another root is refused
//   (OpenCacheTables false) until FreeCacheTables. A root that is not a folder makes no
//   tables.
// - A study row that lacks both its UID and its Study ID, or an image with neither a
//   Series Instance UID nor a Series Number, is not cached (the folders would merge
//   unrelated studies or series). An empty or unreadable Study Date counts as absent.
#include <functional>
#include <memory>
#include <string>

#include "dicom/tables/PlmDBTable.h"
#include "dicom/dataset/DicomAttributes.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Streams.h"

namespace vistrel {

// The two index tables; none before the first OpenCacheTables and after FreeCacheTables.
TPlmDBTable* StudiesTable();
TPlmDBTable* ImagesTable();
// Frees both tables (saved only by their own ApplyUpdates). The next OpenCacheTables
// makes them again, and that run purges again.
void FreeCacheTables();

// Where "now" and "today" come from (none: the system clock).
void SetCacheClock(std::function<TDateTime()> now);

// The row values of one cached image, with the folder names they stand for.
struct TCacheImage {
    std::string StudyUID;     // the study folder and the STUDYUID of both tables
    std::string PatientName;  // the first 20 characters
    std::string PatientSex;
    std::string PatientID;    // else the study UID, else "000"
    TDateTime StudyDate = 0;  // whole days
    std::string Modality;
    std::string SeriesUID;    // the series folder: Series Instance UID, else Series Number
    std::string InstanceUID;
    int ImageNumber = 1;      // Instance Number, else Acquisition Number, else 1
};

// The values of an image's attributes; false, with the reason in why, when they cannot
// name its folders. A Study Instance UID of up to 10 characters becomes "1.826." +
// yyyymmdd + "." + UID, an empty one "1.826." + yyyymmdd + "." + Study ID.
bool CacheImageOf(TDicomAttributes& attributes, TCacheImage& image, std::string* why = nullptr);
// Root/Modality/year/month/day/study/series/instance.dcm, date parts without leading zeros.
std::string CacheImagePath(const std::string& root, const TCacheImage& image);

// Makes and opens the tables that do not exist yet (reading their data files, or empty
// from their scripts); the first time ImagesTable is made it purges (more than 100 study
// rows: the studies loaded more than five days ago, then both tables saved). True when
// both are open, serve this root and the root is a folder. A data file that is not a data
// set raises the reader's error.
bool OpenCacheTables(const std::string& root);

// The file a received image is written into. Commit once the image is whole; a stream
// freed without Commit (a receive cut short, an exception) deletes its file and the
// image's row, so that a partial file never stands as a cached image.
class TCacheImageFile : public TFileStream {
public:
    TCacheImageFile(const std::string& fileName, const std::string& instanceUID);
    ~TCacheImageFile() override;
    // Closes the file (a failure raises EWriteError and keeps nothing) and keeps it; the
    // stream takes no more writes.
    void Commit();
    bool Committed() const { return committed_; }

private:
    std::string instanceUID_;
    bool committed_ = false;
};

// The file for an image about to be received: none when the tables cannot be opened, the
// Modality is "PR" or a value cannot name a folder. Missing folders are made (one that
// cannot be raises "Não foi possível criar " + the folder); an entry of the file's name is
// removed and the file created exclusively. With registerRows the rows are added
// (CacheAddImage); an image row that was there already gets LAST_UPDATE_TIME now, since
// the file it names is new.
std::unique_ptr<TCacheImageFile> CacheCreateImageFile(const std::string& root, TDicomAttributes& attributes,
                                                      bool registerRows);
// Appends the study row when StudiesTable has none of that STUDYUID and the image row when
// ImagesTable has none of that INSTANCEUID (whatever filter is on); true when the image row
// was there already. Nothing for a table that is not open.
bool CacheAddImage(const TCacheImage& image);
// The file of ImagesTable's current row, open for reading; none when a folder or the file
// is missing or a value of the row cannot name them.
std::unique_ptr<TFileStream> CacheOpenImageFile(const std::string& root);
bool CacheImageFileExists(const std::string& root);
// The path of that file when it exists; empty otherwise.
std::string CacheImageFileName(const std::string& root);
// The cached image of that SOP Instance UID, whatever filter is on (the tables opened
// first): false when no row holds it; otherwise fileName is its file's path (empty when
// the file is missing) and toBeSaved whether its TOBESAVE is not 0.
bool CacheFindImage(const std::string& root, const std::string& instanceUID, std::string& fileName,
                    bool& toBeSaved);
// Both tables' changes saved into their data files (the tables that are open).
void CacheSaveTables();
// Whether StudiesTable has the study; ImagesTable is then filtered to its rows (the filter
// stays), rows whose files are missing are deleted, and the result is whether rows remain.
bool CacheHasStudy(const std::string& root, const std::string& studyUID);
// Removes the folder of StudiesTable's current row with all it holds, then the study's
// image rows and the study row. A folder that cannot be removed raises EInOutError and
// keeps the rows; a row whose values name no folder loses its rows only.
void CachePurgeStudy(const std::string& root);

// Deletes the entries of folder whose names match mask ("*" and "?", ASCII case ignored;
// "*.*" matches every name), links as links; with recursive also empties and removes each
// sub-folder. Nothing outside folder is touched. A missing folder is left as it is; a
// folder (or sub-folder) that is a link or no folder, a mask with a separator or an entry
// that cannot be removed raise EInOutError.
void DeleteFilesByMask(const std::string& folder, const std::string& mask, bool recursive);
// Make folder the process's current folder: when it exists (false when not) / after
// creating it ("Não foi possível criar " + the folder when it cannot be). For the library's
// users; the cache never calls them.
bool ChangeDirIfExists(const std::string& folder);
void ForceCurrentDir(const std::string& folder);

} // namespace vistrel
