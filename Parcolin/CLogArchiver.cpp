/*
 * Packs rolled-over trace files, at most one per cycle: Run calls ScanFolder, which picks a file
 * and hands its stem to CompressFile, which in turn enters the trace folder and calls
 * PackInTraceFolder. The archive is made from a copy of the trace file but stores it under the
 * original name. The trace file is deleted only after the archive has closed successfully. The
 * current folder is shared by the whole process, so relative paths used by another thread would
 * shift while a file is being packed.
 */
#include "Parcolin/CLogArchiver.h"

#include "kivtools/UniqueFd.h"
#include "Parcolin/CZipWriter.h"
#include "platform/FdIo.h"
#include "platform/FindFiles.h"
#include "platform/NoCase.h"
#include "platform/PathMap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCopySuffix = "_zip.txt";

// Copies a regular file byte for byte; a FIFO or folder in its place fails
// without blocking.
bool CopyRegularFile(const fs::path& from, const fs::path& to) {
    const UniqueFd in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!in || ::fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Truncation matters when an earlier attempt left a longer copy behind, whose tail would
    // otherwise follow the new data.
    const UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out) return false;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t got = platform::ReadSome(in.Get(), buffer.data(), buffer.size());
        if (got < 0) return false;
        if (got == 0) return true;
        if (!platform::WriteAll(out.Get(), buffer.data(), static_cast<std::size_t>(got))) return false;
    }
}

void DeleteFile(std::string_view name) { ::unlink(platform::MapPath(name).c_str()); }

}  // namespace

CLogArchiver::CLogArchiver(std::chrono::milliseconds cycle) : m_trace("Parcolin", 5, false, false), m_cycle(cycle) {
    std::error_code ec;
    // The error-code overloads keep a failure here from throwing out of the constructor. An
    // unreadable link gives an empty path, and the working folder then stays empty.
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    m_workingFolder = executable.parent_path().string();
    if (!m_workingFolder.empty() && m_workingFolder.back() != '/') m_workingFolder += '/';
    fs::current_path(m_workingFolder, ec);
    m_trace.Printf("Ready - " + executable.string(), 0, __FILE__, __LINE__);
}

CLogArchiver::~CLogArchiver() { m_trace.Debug("Exit OK", 0, __FILE__, __LINE__); }

void CLogArchiver::Run() {
    while (m_stop != 1) {
        ScanFolder(kRolledOverPattern);
        std::this_thread::sleep_for(m_cycle);
    }
}

void CLogArchiver::ScanFolder(std::string_view pattern) {
    // The archive's source copies match the pattern too; they are never
    // rolled-over files of their own.
    for (const platform::FoundFile& found : platform::FindFiles(pattern)) {
        if (platform::EndsWithNoCase(found.name, kCopySuffix)) continue;
        const std::string_view name = found.name;
        const auto dot = name.rfind('.');
        if (dot != std::string_view::npos && platform::EqualsNoCase(name.substr(dot), ".txt"))
            CompressFile(name.substr(0, dot));
        // Ends the scan after the first entry that is not a source copy, whether or not packing
        // succeeded; the other files wait for later cycles.
        return;
    }
}

bool CLogArchiver::CompressFile(std::string_view stem) {
    m_trace.Printf("Start a new task.", 0, __FILE__, __LINE__);
    const std::string copyName = std::string(stem) + std::string(kCopySuffix);
    const std::string zipName = std::string(stem) + ".zip";
    const std::string traceName = std::string(stem) + ".txt";

    std::error_code ec;
    const fs::path previousFolder = fs::current_path(ec);
    bool ok = false;
    fs::current_path(platform::MapPath(kTraceFolder), ec);
    // The second current_path call resets `ec`, so this tests the change into the trace folder
    // alone. If that failed, nothing is packed, since the bare names would refer to some other
    // folder.
    if (!ec) ok = PackInTraceFolder(traceName, zipName, copyName);

    std::string line = "Compress file : ";
    line += ok ? "[OK] " : "[FAILED] ";
    line += traceName;
    // The deletions come before the return to the previous folder because both names are bare and
    // relative to the trace folder.
    if (ok) {
        if (FileExists(copyName)) DeleteFile(copyName);
        DeleteFile(traceName);
    }
    if (!previousFolder.empty()) fs::current_path(previousFolder, ec);
    m_trace.Printf(line, 0, __FILE__, __LINE__);
    return ok;
}

bool CLogArchiver::PackInTraceFolder(const std::string& traceName, const std::string& zipName,
                                     const std::string& copyName) {
    CZipWriter zip(platform::MapPath(zipName));
    const bool created = zip.IsOpen();
    int added = -1;
    if (created && CopyRegularFile(platform::MapPath(traceName), platform::MapPath(copyName)))
        added = zip.AddFile(platform::MapPath(copyName), traceName);
    // Close runs even when the copy failed, and may then return 0 for an archive without entries.
    // That is why `added`, still -1 in that case, is part of the result; without it the trace file
    // would be deleted unpacked.
    const int closed = zip.Close();
    return created && added == 0 && closed == 0;
}

bool CLogArchiver::FileExists(std::string_view name) {
    if (name.empty()) return false;
    // The name goes through the same search as a pattern, so wildcards in it would match other
    // files too.
    return !platform::FindFiles(name).empty();
}
