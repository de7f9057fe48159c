/*
 * Finds a free file name by probing and then creating it exclusively, looping until one creation
 * succeeds.
 */
#include "dicom/client/ReceivedFiles.h"

#include <atomic>
#include <filesystem>

#include "platform/runtime/ReceivedFilesFolder.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

std::unique_ptr<TFileStream> CreateReceivedFile(const std::string& stem, std::string& name) {
    static std::atomic<int> counter{0};
    const std::string folder = ReceivedFilesFolder();
    for (;;) {
        name = folder + stem + IntToStr(counter++) + ".DCM";
        std::error_code ignored;
        // The link itself is tested, not its target, so a dangling link also counts as taken.
        if (std::filesystem::symlink_status(name, ignored).type() != std::filesystem::file_type::not_found) continue;
        try {
            // Exclusive creation settles a race with another creator. If it fails while the name
            // is still free, the cause lies elsewhere and the error goes to the caller instead of
            // looping.
            return std::make_unique<TFileStream>(name, TFileMode::fmCreateExclusive);
        } catch (const EFCreateError&) {
            // taken meanwhile: the next name
            if (std::filesystem::symlink_status(name, ignored).type() == std::filesystem::file_type::not_found) throw;
        }
    }
}

} // namespace vistrel
