/*
 * Writes a component's trace lines to its own file and echoes them to the console trace when there
 * is one. The level methods and WriteFormatted all end in WriteLine, which filters, opens a new
 * file when the line limit is reached, builds the text and hands it to WriteToFile as UTF-16.
 * OpenTraceFile and WriteHeader prepare the file. The line buffers and file state are used under
 * the trace's own m_lock, while the header texts and the count of live traces are shared by the
 * process under another mutex.
 */
#include "kivtools/CTrace.h"

#include "kivtools/CConsoleTrace.h"
#include "kivtools/DirectoryTools.h"
#include "kivtools/TraceHousekeeping.h"
#include "kivtools/TraceText.h"
#include "platform/Clock.h"
#include "platform/FdIo.h"
#include "platform/FileVersion.h"
#include "platform/PathMap.h"
#include "platform/Utf16.h"

#include <fcntl.h>
#include <unistd.h>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

static_assert(std::endian::native == std::endian::little, "trace files are written as UTF-16LE from memory");

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTraceFolder = "D:\\KIV\\log\\";
constexpr std::string_view kExtension = ".txt";
constexpr std::size_t kMaxTraceIdChars = 472;
constexpr std::size_t kMaxFormattedChars = 2047;
constexpr std::string_view kTooLong = "Trace String too long !...";

// Process-wide: the live traces and the header's PROJECT and REVISION texts.
struct SharedTraceState {
    std::mutex mutex;
    int live = 0;
    std::string project;
    std::string revision;
};

// Built on first use, so a trace constructed during static initialisation finds it ready; finished
// before that trace's constructor, it is also destroyed after the trace.
SharedTraceState& Shared() {
    static SharedTraceState state;
    return state;
}

// The installation's program folder: $KIV_ROOT/bin when KIV_ROOT names an
// installation that has one, else the running program's own folder.
fs::path InstallationProgramFolder() {
    if (const char* root = std::getenv("KIV_ROOT"); root && *root) {
        std::error_code ec;
        const fs::path bin = fs::path(root) / "bin";
        // A path that cannot be examined counts as no folder, and the running program's own folder
        // is used instead.
        if (fs::is_directory(bin, ec)) return bin;
    }
    return platform::ProgramFolder();
}

}  // namespace

CTrace::CTrace(std::string_view traceId, int level, bool keep, bool housekeeping) : m_level(level), m_keep(keep) {
    const fs::path programFolder = InstallationProgramFolder();
    std::error_code ec;
    // Acts on the whole process, so relative paths elsewhere follow it. On failure the former
    // working folder stays.
    fs::current_path(programFolder, ec);

    // The limit counts UTF-16 units while substr takes bytes; the helper translates one into the
    // other.
    m_traceId.assign(traceId.substr(0, tracetext::PrefixForUtf16Units(traceId, kMaxTraceIdChars)));
    m_filePath.reserve(kTraceFolder.size() + m_traceId.size() + kExtension.size());
    m_filePath.append(kTraceFolder).append(m_traceId).append(kExtension);

    {
        SharedTraceState& shared = Shared();
        std::lock_guard guard(shared.mutex);
        // The version is read when no other trace is alive; later traces reuse the texts. Without
        // version information they stay as they are, empty at first.
        if (shared.live == 0) {
            if (const auto version = platform::OwnVersion()) {
                shared.project = version->description;
                shared.revision = version->version;
            }
        }
        ++shared.live;
    }

    if (housekeeping) {
        m_currentSoftPath = programFolder.string();
        if (m_currentSoftPath.empty() || m_currentSoftPath.back() != '/') m_currentSoftPath += '/';
        // A program folder of /srv/kiv/bin gives "/srv/kiv/bin/" above and "/srv/kiv/bin/..\data\"
        // here.
        m_dataPath = m_currentSoftPath + "..\\data\\";
        RunTraceArchiveHousekeeping(*this);
    }
    // Opened after the housekeeping, so a line traced during it can reach only the console trace.
    OpenTraceFile();
}

CTrace::~CTrace() {
    m_file.Reset();
    bool last = false;
    {
        SharedTraceState& shared = Shared();
        std::lock_guard guard(shared.mutex);
        // Counted down and tested under one lock, so just one of several concurrent destructors
        // sees 0 and deletes the console trace.
        last = --shared.live == 0;
    }
    if (last) CConsoleTrace::DeleteInstance();
}

void CTrace::Error(std::string_view message, int value, const char* sourceFile, int line) {
    WriteLine(kError, message, value, sourceFile, line);
}
void CTrace::Warning(std::string_view message, int value, const char* sourceFile, int line) {
    WriteLine(kWarning, message, value, sourceFile, line);
}
void CTrace::Info(std::string_view message, int value, const char* sourceFile, int line) {
    WriteLine(kInfo, message, value, sourceFile, line);
}
void CTrace::Debug(std::string_view message, int value, const char* sourceFile, int line) {
    WriteLine(kDebug, message, value, sourceFile, line);
}
void CTrace::Printf(std::string_view message, int value, const char* sourceFile, int line) {
    WriteLine(kPrintf, message, value, sourceFile, line);
}

std::string_view CTrace::LimitFormat(const char* format) {
    const std::string_view text = format ? format : "";
    return text.substr(0, tracetext::PrefixForUtf16Units(text, kMaxFormattedChars));
}

void CTrace::WriteFormatted(int level, int value, const char* sourceFile, int line, const std::string& message) {
    // A long text is replaced as a whole, not cut: 2047 units are written as they are, 2048 become
    // the fixed text.
    const bool fits = tracetext::Utf16Units(message) <= kMaxFormattedChars;
    WriteLine(level, fits ? std::string_view(message) : kTooLong, value, sourceFile, line);
}

void CTrace::EnableConsole(bool on) { CConsoleTrace::GetInstance().Enable(on); }

void CTrace::SetConsoleTraceLevel(int level) { CConsoleTrace::GetInstance().SetTraceLevel(level); }

bool CTrace::IsConsoleEnabled() { return CConsoleTrace::GetInstance().IsEnabled(); }

int CTrace::GetConsoleTraceLevel() {
    int level = 0;
    CConsoleTrace::GetInstance().GetTraceLevel(level);
    return level;
}

void CTrace::SetTraceLevel(int level) { m_level.store(level, std::memory_order_relaxed); }

void CTrace::GetTraceLevel(int& level) const { level = m_level.load(std::memory_order_relaxed); }

void CTrace::WriteLine(int level, std::string_view message, int value, const char* sourceFile, int line) {
    // At level 3, ERROR, WARNING and INFO pass and DEBUG and PRINTF do not. The test comes before
    // the lock, so a dropped line does not wait for another thread's write.
    if (!Passes(level)) return;
    platform::RecursiveGuard guard(m_lock);
    // m_lineCount grows only for lines that reached the file; header lines are not counted.
    if (m_lineCount >= kMaxLinesPerFile) OpenTraceFile();

    // The line buffers are members so that their storage is reused from line to line, which is why
    // they may be touched only under m_lock.
    m_line.clear();
    tracetext::AppendLineTimestamp(m_clock.Now(), m_line);
    // A source file name is a literal: the same pointer names the same module.
    if (sourceFile != m_moduleSource || m_moduleSource == nullptr) {
        // A null source is worked out each time: m_moduleSource also starts as null, when m_module
        // has not been made yet.
        tracetext::ModuleName(sourceFile ? sourceFile : "", m_module);
        m_moduleSource = sourceFile;
    }
    m_line += " =>[";
    m_line += m_module;
    m_line += '-';
    tracetext::AppendPadded(line, 5, m_line);
    m_line += "] <";
    m_line += tracetext::LevelName(level);
    m_line += ' ';
    tracetext::AppendPadded(value, 0, m_line);
    m_line += "> ";
    // A text of at most that many bytes has at most that many UTF-16 units.
    m_line += message.size() <= tracetext::kMaxMessageChars
                  ? message
                  : message.substr(0, tracetext::PrefixForUtf16Units(message, tracetext::kMaxMessageChars));
    m_line += " \n";

    // A header still owed goes first, so no line lands ahead of the byte-order mark. If it fails
    // again, this line is missing from the file but still goes to the console.
    if (m_file && (!m_headerPending || WriteHeader())) {
        tracetext::AssignUtf16(m_line, m_wideLine);
        if (WriteToFile(m_wideLine.data(), m_wideLine.size())) ++m_lineCount;
    }
    if (CConsoleTrace* console = CConsoleTrace::Existing()) console->Write(m_line, level);
}

bool CTrace::WriteToFile(const char16_t* units, std::size_t count) {
    const std::size_t bytes = count * sizeof(char16_t);
    // Unbuffered: the whole line goes to the file in one write, one system call.
    if (platform::WriteAll(m_file.Get(), units, bytes)) {
        // Moved only after a complete write, so m_fileEnd marks the end of the last whole line or
        // header.
        m_fileEnd += static_cast<off_t>(bytes);
        m_writeFailing = false;
        return true;
    }
    // Saved first, since ftruncate may overwrite errno. If m_fileEnd is 1000 and a write stops
    // after 51 bytes, the file is cut from 1051 back to 1000, and the next append starts there.
    const int error = errno;
    // A part written would shift every later UTF-16 unit by a byte.
    [[maybe_unused]] const int cut = ::ftruncate(m_file.Get(), m_fileEnd);
    if (!m_writeFailing) {
        // Reported once per run of failures; the next successful write clears the flag.
        m_writeFailing = true;
        std::fprintf(stderr, "Trace %s: cannot write to %s: %s; lines are lost until writing works again\n",
                     m_traceId.c_str(), m_filePath.c_str(), std::strerror(error));
    }
    return false;
}

void CTrace::OpenTraceFile() {
    EnsureDirectory(kTraceFolder);
    m_file.Reset();

    const fs::path path = platform::MapPath(m_filePath);
    // A probe without O_CREAT: its descriptor closes at the end of the statement, and a file that
    // cannot be opened for reading and writing counts as not existing.
    const bool existed = UniqueFd(::open(path.c_str(), O_RDWR | O_CLOEXEC)).Get() >= 0;
    if (existed && !m_keep) {
        std::string rolled;
        rolled.append(kTraceFolder).append(m_traceId).append("_");
        rolled += tracetext::FileTimestamp(m_clock.Now());
        rolled.append(kExtension);
        // rename() replaces a file that already has the rolled-over name; a failure is ignored.
        std::error_code ec;
        fs::rename(path, platform::MapPath(rolled), ec);
    }

    // Once the old file is renamed away, O_CREAT makes a new one. A file that is kept, or whose
    // rename failed, is continued at its end through O_APPEND.
    m_file = UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (m_file) {
        // O_APPEND does not tell the present length, which WriteToFile needs as the point to cut
        // back to.
        const off_t end = ::lseek(m_file.Get(), 0, SEEK_END);
        m_fileEnd = end >= 0 ? end : 0;
    }
    // A kept file that was already there is continued without a second header.
    if (m_file && (!existed || !m_keep)) {
        m_headerPending = !WriteHeader();
        m_lineCount = 0;
    }
}

bool CTrace::WriteHeader() {
    std::string project;
    std::string revision;
    {
        SharedTraceState& shared = Shared();
        std::lock_guard guard(shared.mutex);
        // Copied out so that the shared mutex is not held during the file write.
        project = shared.project;
        revision = shared.revision;
    }
    const std::string rule(86, '=');
    std::string now;
    tracetext::AppendLineTimestamp(m_clock.Now(), now);

    std::string header;
    header += "\n PROJECT       : " + project;
    header += "\n REVISION      : " + revision;
    header += "\n TRACE ID      : " + m_traceId;
    header += "\n Creation Date : " + now;
    header += "\n" + rule;
    header += "\n Format : ";
    header += "\n[ Date ] [ Time ], msec  =>[Module               - Line] < Level ID- Level Nb> Message";
    header += "\n" + rule + "\n";

    // On this little-endian layout the mark U+FEFF is stored as the bytes FF FE, which tell a
    // reader that UTF-16LE follows.
    std::u16string wide(1, u'\xFEFF');
    wide += platform::ToUtf16(header);
    const bool written = WriteToFile(wide.data(), wide.size());
    m_headerPending = !written;
    return written;
}
