/*
 * Writes trace text to a log file that gives way to the next one once it passes a size limit, and
 * deletes daily folders that have grown old enough. Open checks the options, fixes mode, limit and
 * names, and opens file 1; Write adds text and hands over to RollOver past the limit. Redirect
 * parks the current file in m_saved until Restore, so Close restores first and then closes. The
 * free functions at the end share one folder name form: one builds it, another reads the date back
 * out of it, and the clean-up deletes by the age found.
 */
#include "TpDll/tpval/TpTraceFile.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <system_error>

#include "platform/PathMap.h"
#include "TpDll/tpval/TpDates.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMinSize = 1024;
constexpr std::uint32_t kMaxSize = 1048576;
constexpr std::int64_t kDay = 86400;
constexpr std::uint32_t kRedirectedSize = 2000000;

void Console(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// Reports each broken limit instead of stopping at the first. n is a number of files in cyclic
// mode (2 to 32) and a life in days in daily mode (1 to 365); the limits themselves are accepted.
// With both mode flags set the cyclic limits apply, in line with the mode Open then picks.
bool CheckOptions(unsigned flags, std::uint32_t size, std::uint32_t n) {
    char text[128];
    bool ok = true;
    auto fail = [&](const char* format, int value) {
        std::snprintf(text, sizeof text, format, value);
        Console(text);
        ok = false;
    };
    if ((flags & TpTraceFile::kCyclic) != 0) {
        if (n < 2) fail("## ERROR - In param : minimum trace file = %d\n", 2);
        if (n > 32) fail("## ERROR - In param : maximum trace file = %d\n", 32);
    } else if ((flags & TpTraceFile::kDaily) != 0) {
        if (n < 1) fail("## ERROR - In param : minimum directory life = %d\n", 1);
        if (n > 365) fail("## ERROR - In param : maximum directory life = %d\n", 365);
    } else {
        Console("## ERROR - No mode defined (choose Daily mode or Cyclic Mode)\n");
        ok = false;
    }
    if (size < kMinSize) fail("## ERROR - In filesize : minimum file size = %d\n", static_cast<int>(kMinSize));
    if (size > kMaxSize) fail("## ERROR - In filesize : maximum file size = %d\n", static_cast<int>(kMaxSize));
    return ok;
}

// Reads the month at positions 4 to 6, so "Mon Jan 05 2026" gives 0, and -1 means no match. The
// name must have at least 4 characters, or compare throws; the caller has already turned away
// anything under 15.
int MonthOf(const std::string& name) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int m = 0; m < 12; ++m) {
        if (name.compare(4, 3, months[m]) == 0) return m;
    }
    return -1;
}

}  // namespace

TpTraceFile::~TpTraceFile() { Close(); }

// Leaves the folder, name and path as they were, so Path() still names the last file after Close.
// The directory stack is emptied, which means that Open, too, drops what was pushed before it.
void TpTraceFile::Reset() {
    header = Switch{0, 0};
    console = Switch{0, 0};
    fileOutput = Switch{255, 255};
    m_maxSize = kMaxSize;
    m_mode = 0;
    m_files = 0;
    m_fileCount = 0;
    m_stack.clear();
}

// Closes any earlier trace first, so a failed Open does not leave the old one running. If it fails
// after the options were accepted, the console switch stays as the flags set it and Write still
// echoes messages.
std::uint8_t TpTraceFile::Open(const char* folder, const char* name, unsigned flags, std::uint32_t size,
                               std::uint32_t countOrLife, std::int64_t now) {
    Close();
    if (!CheckOptions(flags, size, countOrLife) || folder == nullptr || name == nullptr) {
        Console("## ERROR - In option parameters...\n");
        return 0;
    }
    m_maxSize = size;
    if ((flags & kHeaderOn) != 0) header.value = 255;
    if ((flags & kConsoleOn) != 0) console.value = 255;
    m_mode = (flags & kCyclic) != 0 ? kCyclic : kDaily;
    m_files = countOrLife;
    m_folder = platform::MapPath(folder);
    m_name = name;
    // The day is taken once. Roll-overs reuse m_dateFolder, so a trace left open past midnight
    // stays in the folder of the day it was opened.
    m_dateFolder = m_mode == kDaily ? SIM_DailyFolderName(now) : std::string();
    m_path = FilePath(1);
    std::error_code error;
    // The result would also be false for a folder that already exists, so only the error code
    // tells a failure.
    fs::create_directories(m_path.parent_path(), error);
    if (error) {
        Console(("## ERROR - bad path " + m_path.parent_path().string() + "!\n").c_str());
        Console("## ERROR - Directories initialization failed\n");
        return 0;
    }
    // Appending keeps what an earlier run left in file 1, and those bytes count towards the size
    // limit.
    m_file = std::fopen(m_path.c_str(), "a");
    if (m_file == nullptr) {
        Console(("## ERROR - Can't open file " + m_path.string() + " for writing !\n").c_str());
        return 0;
    }
    m_fileCount = 1;
    Console(("\n# TRACE       = <" + m_path.string() + ">").c_str());
    m_initialised = true;
    return 255;
}

// For the name "core", cyclic mode gives "core - 1.log", "core - 2.log" and so on, while daily
// mode gives "core.log" and then "core 2.log" inside the day's folder.
fs::path TpTraceFile::FilePath(unsigned number) const {
    fs::path folder = m_folder;
    if (m_mode == kDaily) folder /= m_dateFolder;
    std::string file = m_name;
    if (m_mode == kCyclic) file += " - " + std::to_string(number);
    if (m_mode == kDaily && number > 1) file += " " + std::to_string(number);
    return folder / (file + ".log");
}

// The message is written as it stands, so the caller supplies the line end. The header with file
// and line goes to the file only, not to the console.
void TpTraceFile::Write(const char* file, int line, const char* message) {
    if (!m_initialised) {
        if (console.value != 0) Console(message);
        return;
    }
    if (m_file != nullptr && header.value != 0) std::fprintf(m_file, "%s : [%d] = ", file, line);
    if (console.value != 0) Console(message);
    if (m_file != nullptr && fileOutput.value != 0) {
        std::fputs(message, m_file);
        std::fflush(m_file);
    }
    // The size is tested after the write, so a message is not split between files: with a limit of
    // 1024, a file at 1000 bytes takes 100 more and then rolls over at 1100. A redirected trace is
    // left out because RollOver would close the temporary file and move m_path on while the real
    // file is parked.
    if (m_file != nullptr && !m_saved.active && std::ftell(m_file) > static_cast<long>(m_maxSize)) RollOver();
}

void TpTraceFile::Redirect(const char* name) {
    if (m_saved.active || name == nullptr) return;
    // Parks the state before anything changes. The test above ignores a second Redirect, which
    // would otherwise overwrite the parked file and lose it.
    m_saved = Saved{true, m_file, m_maxSize, console.value};
    console.value = 255;
    m_maxSize = kRedirectedSize;
    const fs::path folder = m_path.empty() ? m_folder : m_path.parent_path();
    const fs::path path = folder / (std::string(name) + (m_path.empty() ? ".log" : m_path.extension().string()));
    m_file = std::fopen(path.c_str(), "w");
    if (m_file == nullptr) {
        Console(("## ERROR - Can't open file " + path.string() + " for writing !\n").c_str());
        Restore();
    }
}

void TpTraceFile::Restore() {
    if (!m_saved.active) return;
    // After a failed open in Redirect m_file is null, so there is nothing to close and only the
    // parked values come back.
    if (m_file != nullptr && m_file != m_saved.file) std::fclose(m_file);
    m_file = m_saved.file;
    m_maxSize = m_saved.maxSize;
    console.value = m_saved.console;
    m_saved = Saved{};
}

void TpTraceFile::RollOver() {
    ++m_fileCount;
    std::fclose(m_file);
    m_file = nullptr;
    // With 3 files the count runs 1, 2, 3 and then 4 is over the limit and becomes 1 again.
    if (m_mode == kCyclic && m_fileCount > m_files) m_fileCount = 1;
    m_path = FilePath(m_fileCount);
    // Cyclic mode empties the file it returns to, which holds the oldest text. Daily mode appends,
    // because a second Open on the same day counts from 1 again and may meet files already
    // written.
    m_file = std::fopen(m_path.c_str(), m_mode == kCyclic ? "w" : "a");
    // m_file stays null after a failure: Write then skips the file and the roll-over, and only the
    // console echo is left until the next Open.
    if (m_file == nullptr) Console(("## ERROR - Can't open file " + m_path.string() + " for writing !\n").c_str());
}

void TpTraceFile::Close() {
    // Must come first: it closes the temporary file and brings the parked one back into m_file for
    // the next line to close.
    Restore();
    if (m_file != nullptr) std::fclose(m_file);
    m_file = nullptr;
    m_initialised = false;
    Reset();
}

std::uint8_t TpTraceFile::PushDirectory(const std::string& path) {
    if (m_stack.size() >= kStackDepth) return 0;
    m_stack.push_back(path);
    return 255;
}

// On an empty stack `path` is left unchanged.
std::uint8_t TpTraceFile::PopDirectory(std::string& path) {
    if (m_stack.empty()) return 0;
    path = m_stack.back();
    m_stack.pop_back();
    return 255;
}

// Uses local time and gives 15 characters, such as "Mon Jan 05 2026"; SIM_IsDirectoryOlderThan
// depends on these positions.
std::string SIM_DailyFolderName(std::int64_t seconds) {
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm local{};
    char text[32] = {};
    if (localtime_r(&when, &local) == nullptr || std::strftime(text, sizeof text, "%a %b %d %Y", &local) == 0) {
        Console("## ERROR - Date and Time\n");
        return "";
    }
    return text;
}

std::uint8_t SIM_IsDirectoryOlderThan(const char* name, unsigned days, std::int64_t now) {
    const std::string text = name == nullptr ? "" : name;
    if (text == "." || text == ".." || text.size() < 15) return 0;
    const int month = MonthOf(text);
    if (month < 0) return 0;
    std::tm date{};
    try {
        // In "Mon Jan 05 2026" the day stands at position 8 and the year at 11. Text that is not a
        // number makes stoi throw, and the name then counts as not old, which keeps foreign
        // folders from being deleted.
        date.tm_mday = std::stoi(text.substr(8, 2));
        date.tm_year = std::stoi(text.substr(11, 4)) - 1900;
    } catch (const std::exception&) {
        return 0;
    }
    date.tm_mon = month;
    const std::int64_t folderDay = SIM_SecondsSince1970(date) / kDay;
    // Whole days are compared: folder day 20458 against day 20488 is 30, old enough for a limit of
    // 30 but not for 31.
    return now / kDay - folderDay >= static_cast<std::int64_t>(days) ? 255 : 0;
}

std::uint8_t SIM_DeleteTree(const fs::path& path) {
    std::error_code error;
    // Looks at the link itself, so a link to a folder is not taken for a directory below and only
    // the link is removed.
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || !fs::exists(status)) {
        Console(("## ERROR : Deleting file " + path.string() + " not found\n").c_str());
        return 0;
    }
    if (fs::is_directory(status)) {
        // The paths are collected before any deletion, since an iterator need not show changes
        // made to its folder while it runs. The contents go first because remove takes only an
        // empty folder.
        std::vector<fs::path> entries;
        for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) entries.push_back(entry.path());
        std::sort(entries.begin(), entries.end());
        for (const fs::path& entry : entries) {
            if (SIM_DeleteTree(entry) == 0) return 0;
        }
    }
    // remove gives false without an error when the path has vanished in the meantime; that counts
    // as a failure too.
    if (!fs::remove(path, error) || error) {
        const bool denied = error == std::errc::permission_denied;
        Console(("## ERROR : Delete" + std::string(denied ? " file " : " file ") + path.string() +
                 (denied ? " is read-only\n" : "\n"))
                    .c_str());
        return 0;
    }
    return 255;
}

std::uint8_t SIM_DeleteDirectoriesOlderThan(const fs::path& folder, unsigned days, std::int64_t now) {
    std::error_code error;
    std::vector<fs::path> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // Daily folder names contain no dot, so this passes over log files such as "core.log".
        if (name.find('.') == std::string::npos) names.push_back(entry.path());
    }
    if (error) return 0;
    std::sort(names.begin(), names.end());
    for (const fs::path& path : names) {
        // The first tree that cannot be deleted ends the clean-up, and later folders stay until
        // another call.
        if (SIM_IsDirectoryOlderThan(path.filename().c_str(), days, now) != 0 && SIM_DeleteTree(path) == 0) return 0;
    }
    std::fputs("Implementer : SIM_DeleteDirectoriesOlderThan()\n", stderr);
    return 255;
}
