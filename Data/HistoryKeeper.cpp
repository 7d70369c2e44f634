/*
 * Opens or creates a history file and traces resizes outside the Keeper template, so all record
 * types share this code. It takes no lock.
 */
#include "Data/HistoryKeeper.h"

#include "Data/IParameters.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"

namespace history {

namespace {

constexpr const char* kVersion = "1.0.0";
constexpr std::uint32_t kDefaultDimension = 128;

std::uint32_t NewFileDimension(DimensionSetting setting) {
    auto* parameters = FindComponent<IParameters>(PARAM_COMP);
    if (parameters == nullptr || setting == nullptr) return kDefaultDimension;
    const int dimension = setting(*parameters);
    // The signed value is tested before the cast, so a setting of -1 gives 128 and not a huge
    // unsigned dimension.
    return dimension >= 2 && dimension <= 511 ? static_cast<std::uint32_t>(dimension) : kDefaultDimension;
}

}  // namespace

void OpenOrCreate(CHistoryFileBase& file, std::string_view fileName, DimensionSetting dimension,
                  const Folders& folders) {
    file.SetFolders(folders.normal, folders.backup);
    // The setting is read only after the first open fails; a file that opens ignores it.
    if (!file.Open(kVersion, fileName, 0, false)) file.Open(kVersion, fileName, NewFileDimension(dimension), true);
}

void TraceResize(bool resized, const char* failureText, std::uint32_t dimension, CTrace* trace) {
    if (trace == nullptr) return;
    if (!resized) trace->Error(failureText, static_cast<int>(dimension), __FILE__, __LINE__);
    trace->Debug("End of Resize()", 0, __FILE__, __LINE__);
}

}  // namespace history
