#pragma once
// The main program's start-up and last steps around the mode manager: ends
// stale copies of the start-up screen program and of the log-archiving tool,
// starts the tool, checks the peripheral services' named mutexes of an
// earlier run, starts the start-up screen program and titles the console.
#include <array>
#include <string>
#include <string_view>

class CTrace;

class CProgramEntry {
public:
    static constexpr std::string_view kStartupScreenProgram = "ini_kiv.exe";
    static constexpr std::string_view kLogArchiver = "Parcolin.exe";
    static constexpr std::string_view kProgramFolder = "..\\..\\out\\bin\\";
    static constexpr std::string_view kMutexReport = "D:\\KIV\\log\\Mutex.txt";
    static constexpr std::string_view kMutexReportBackup = "..\\Data\\Recycled\\Mutex.bk.txt";
    static constexpr std::array<std::string_view, 5> kPeripheralMutexes{"Servitude", "Rororoduz", "FrontCscReader",
                                                                        "ReceiptPrinter", "TokenDispenser"};
    static constexpr std::string_view kRestartMessage = "REBOOT IN PROGRESS";
    static constexpr std::string_view kTitleSeparator = " - Rev: ";
    static constexpr int kKillAttempts = 30;

    explicit CProgramEntry(CTrace& trace) : m_trace(trace) {}

    // Ends every running copy of `program` of this installation, one per
    // attempt, at most kKillAttempts times.
    static void KillAll(std::string_view program);

    // Starts `program` detached with the working folder "..\..\out\bin\",
    // or the program's own folder when that one does not exist. A failure
    // is traced and ignored.
    void StartDetached(std::string_view program) const;

    // Backs up and rewrites the mutex report; true when a mutex of an
    // earlier run still exists.
    bool CheckPeripheralMutexes() const;

    // Asks for the restart of the machine (recorded by the platform).
    void RequestRestart() const;

    // "<description> - Rev: <version>" of this program.
    static std::string ConsoleTitle();
    void TitleConsole() const;

private:
    CTrace& m_trace;
};
