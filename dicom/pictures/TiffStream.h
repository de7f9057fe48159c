#pragma once
// The only door to libtiff: a TIFF handle over one of our streams, and the twenty
// private ASCII tags libtiff learns through a tag extender. libtiff's errors are kept
// per handle and raised as ETiffError after the call returns, and so are the warnings of
// a read that change what is read (harmless ones are dropped); no exception crosses libtiff.
#include <cstdint>
#include <string>

#include "dicom/pictures/PlmDiGrph.h"

typedef struct tiff TIFF;

namespace vistrel {

// Texts start with "ETiffError ".
class ETiffError : public ENorvessaError {
public:
    explicit ETiffError(const std::string& text) : ENorvessaError("ETiffError " + text) {}
};

inline constexpr int UserTagCount = 20;
inline constexpr uint32_t FirstUserTag = 40000;  // "UserTag1"; the last is 40019

// Installs the extender of the user tags, chained to the one installed before; once.
void InstallTiffTagExtender();

enum class TTiffOpenMode { tmRead, tmWrite, tmAppend };

// Opened over stream (from its start: offsets count from byte 0), closed by the
// destructor; closing leaves the stream open. No memory mapping.
class TTiffStream {
public:
    // Raises libtiff's message, or "TIFFOpen" when libtiff gave none.
    TTiffStream(TStream& stream, TTiffOpenMode mode);
    ~TTiffStream();
    TTiffStream(const TTiffStream&) = delete;
    TTiffStream& operator=(const TTiffStream&) = delete;

    TIFF* Handle() const { return tiff_; }
    // Flushes what was written and closes, raising what libtiff reported.
    void Close();
    // After a libtiff call: raises the error libtiff reported, or fallback when the call
    // failed (ok false) without one, or a warning of a read that changes what is read.
    void Check(bool ok, const std::string& fallback);
    // Raises the message libtiff reported, if any.
    void CheckError() { Check(true, {}); }

    // Setters raising "TIFFSetIntField: Tag = n", "TIFFSetFloatField: Tag = n",
    // "TIFFSetField: Tag = n".
    void SetIntField(uint32_t tag, uint32_t value);
    void SetFloatField(uint32_t tag, double value);
    void SetTextField(uint32_t tag, const std::string& value);
    // The ASCII value of tag; empty when absent.
    std::string TextField(uint32_t tag);

    // Called by libtiff's error handler; keeps the first message.
    void KeepError(const char* module, const char* text) noexcept;
    // Called by libtiff's warning handler; keeps the first one that changes what is read.
    void KeepWarning(const char* module, const char* text) noexcept;
    // Forgets the warnings kept so far: those of a directory that is not read.
    void DropWarnings();

private:
    TStream& stream_;
    TIFF* tiff_ = nullptr;
    bool reading_;
    std::string error_;
    bool failed_ = false;
    std::string warning_;
    bool warned_ = false;
};

} // namespace vistrel
