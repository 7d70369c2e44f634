/*
 * Readies the trace archive at start-up. The settings are read and stored in the trace first,
 * since the clean-up at the end works on the same folder and age. A missing archive key is traced
 * and replaced by a default, and the run goes on.
 */
#include "kivtools/TraceHousekeeping.h"

#include "kivtools/CIniFile.h"
#include "kivtools/CSpawner.h"
#include "kivtools/CTrace.h"

#include <string>
#include <string_view>

namespace {

constexpr std::string_view kSection = "PARAMETERS_GENERAL_CONFIG";
constexpr std::string_view kArchiveKey = "ArchiveTraceZipDirectory";
constexpr std::string_view kDaysKey = "Max Log file storage duration (in days)";
constexpr std::string_view kDefaultArchive = "\\..\\..\\ArchiveTraceZip";
constexpr std::size_t kMaxPathChars = 259;
constexpr int kDefaultDays = 30;

}  // namespace

void RunTraceArchiveHousekeeping(CTrace& trace) {
    const CIniFile parameters("Parameters");

    std::string archiveText;
    if (!parameters.GetKey(kSection, kArchiveKey, archiveText, {}, kMaxPathChars + 1)) {
        trace.Error(std::string("GetKey: Unable to find key \"")
                        .append(kArchiveKey)
                        .append("\" in Parameter.ini. Using default path instead"),
                    0, __FILE__, __LINE__);
        // The default climbs out of the program folder: below C:\A\B\C it leads to
        // C:\A\ArchiveTraceZip.
        archiveText = kDefaultArchive;
    }
    // A configured value is appended to the program folder too, so it acts as a relative part and
    // needs its own leading separator.
    std::string archiveFolder = trace.CurrentSoftPath() + archiveText;
    if (archiveFolder.size() > kMaxPathChars) {
        // The cut moves back to the start of a UTF-8 character: if one fills bytes 258 to 260, the
        // path is cut to 258 bytes and not in its middle.
        std::size_t end = kMaxPathChars;
        while (end > 0 && (static_cast<unsigned char>(archiveFolder[end]) & 0xC0) == 0x80) --end;
        archiveFolder.resize(end);
    }
    trace.SetArchiveFolder(archiveFolder);

    int days = kDefaultDays;
    parameters.GetIntKey(kSection, kDaysKey, days, kDefaultDays);
    trace.SetMaxArchiveAgeDays(days);
    TraceIniValue(trace, kDaysKey, days, __FILE__, __LINE__);

    const CSpawner spawner(trace);
    spawner.RunDeliveryBatch(trace.CurrentSoftPath());
    spawner.PurgeFolder(trace.DataPath() + "\\Recycled", {"Spawner.txt", "StartupDateTime.txt"});
    spawner.CleanLogFileArchive(archiveFolder, days);
}
