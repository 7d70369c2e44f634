/*
 * Handles the surroundings of the main program: it ends running programs by name, starts others
 * detached, reports named mutexes that still exist, requests a reboot and titles the console. The
 * methods share only the trace and can be called independently, except that TitleConsole builds on
 * ConsoleTitle. Deciding what follows a found mutex is left to the caller, since the check only
 * reports it and the restart is a separate call.
 */
#include "Appli/CProgramEntry.h"

#include "kivtools/ApplicationVersion.h"
#include "kivtools/CTrace.h"
#include "kivtools/ProcessKill.h"
#include "platform/Console.h"
#include "platform/NamedMutex.h"
#include "platform/PathMap.h"
#include "platform/Process.h"
#include "platform/SystemControl.h"

#include <filesystem>
#include <fstream>
#include <system_error>

void CProgramEntry::KillAll(std::string_view program) {
    for (int attempt = 0; attempt < kKillAttempts; ++attempt) {
        // One call ends at most one copy, so the loop runs until none is reported. The attempt
        // limit keeps a program that cannot be ended, or is started again each time, from blocking
        // the start.
        if (!KillProcessByName(program)) break;
    }
}

void CProgramEntry::StartDetached(std::string_view program) const {
    std::string folder(kProgramFolder);
    std::error_code ec;
    // The error-code form does not throw: a folder that is missing or cannot be examined leads to
    // the fallback.
    if (!std::filesystem::is_directory(platform::MapPath(folder), ec)) {
        folder = platform::ProgramFolder().string();
        m_trace.Warning(std::string("Start of ") + std::string(program) + " - folder " + std::string(kProgramFolder) +
                            " missing, started from " + folder,
                        0, __FILE__, __LINE__);
    }
    const platform::StartResult started = platform::StartDetached(program, {}, folder);
    if (started.Ok())
        m_trace.Info(std::string("Start of ") + std::string(program) + " - pid:", started.pid, __FILE__, __LINE__);
    else
        m_trace.Error(std::string("Start of ") + std::string(program) + " failed: " + started.error, 0, __FILE__,
                      __LINE__);
}

bool CProgramEntry::CheckPeripheralMutexes() const {
    const std::filesystem::path report = platform::MapPath(kMutexReport);
    std::error_code ec;
    // The copy must come before the report is opened, because opening truncates it. On a first run
    // there is no report to copy and the error is ignored.
    std::filesystem::copy_file(report, platform::MapPath(kMutexReportBackup),
                               std::filesystem::copy_options::overwrite_existing, ec);

    std::ofstream out(report, std::ios::out | std::ios::trunc);
    bool found = false;
    for (const std::string_view name : kPeripheralMutexes) {
        // The loop goes on after a hit, so each held mutex is traced. The result does not depend
        // on the report file: found is set even when the file could not be opened.
        if (!platform::NamedMutexExists(name)) continue;
        if (out.is_open()) out << name;
        found = true;
        m_trace.Error(std::string("Peripheral mutex still held: ") + std::string(name), 0, __FILE__, __LINE__);
    }
    if (out.is_open()) {
        out.flush();
        out.close();
    }
    return found;
}

void CProgramEntry::RequestRestart() const {
    m_trace.Error(std::string(kRestartMessage), 0, __FILE__, __LINE__);
    platform::RequestReboot(0);
}

std::string CProgramEntry::ConsoleTitle() {
    std::string description;
    std::string version;
    GetApplicationVersion(description, version);
    return description + std::string(kTitleSeparator) + version;
}

void CProgramEntry::TitleConsole() const {
    const std::string title = ConsoleTitle();
    platform::SetConsoleTitle(title);
    // A terminal has no Close command; the window search is not needed here.
    platform::RemoveConsoleCloseMenuItem();
    m_trace.Info("Console title: " + title, 0, __FILE__, __LINE__);
}
