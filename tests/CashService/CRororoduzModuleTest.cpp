// The coin module's error codes and their log, the archive cleaning, the
// versions, the alarm date text and the face values.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>

#include "kivtools/CIniFile.h"
#include "kivtools/TimeConversion.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "Services/cash/RororoduzArchive.h"
#include "Services/Inta/CashSettingsFile.h"
#include "sim/drivers/client/SimControlClient.h"
#include "tests/CashService/RororoduzTestSupport.h"

using namespace cashtest;
namespace fs = std::filesystem;

namespace {

// The base for the module tests. The extra text is passed on to the settings of the base fixture,
// so a derived fixture can switch on a log or an archive before the service exists.
class CashModule : public CashServiceTest {
protected:
    explicit CashModule(const std::string& extra = {}) : CashServiceTest(extra) {}
    std::string Read(const std::string& relative) {
        return platform::ReadWholeFile(m_root.Path() / relative).value_or("<none>");
    }
};

// Switches on the error code log. Its folder is created up front, because the tests put their own
// starting content there before the service writes.
class CashModuleLog : public CashModule {
protected:
    CashModuleLog() : CashModule("CnfCoinSCommandLog=D:\\KIV\\log\\ec.txt\n") {
        fs::create_directories(m_root.Path() / "D/KIV/log");
    }
};

void Age(const fs::path& path, std::time_t when) {
    // The first entry is the access time and the second the modification time; both are set to the
    // same moment.
    struct timespec times[2] = {{when, 0}, {when, 0}};
    // AT_SYMLINK_NOFOLLOW ages a link itself. Without it the call would change the folder that the
    // link points to and leave the link looking new.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

}  // namespace

TEST_F(CashModule, ErrorCodesAreClassified) {
    // Each code is paired with its class, 0 meaning no automatic reset. Small letters count too,
    // as s01x gives 1. S02 needs the blank after it: "S02 " gives 2 and "S02" gives 0. For S03 the
    // digits behind it decide: S0322 gives 0 but S0323 gives 3, and S030109 gives 0 while S0301FF
    // gives 3.
    const std::vector<std::pair<std::string, int>> cases = {
        {"S01", 1},     {"s01x", 1},   {"S02 ", 2},    {"S02", 0},   {"S03", 0},   {"S0300010922", 3},
        {"S030109", 0}, {"S03010", 0}, {"s03a1", 0},   {"S0322", 0}, {"S0323", 3}, {"S04", 0},
        {"X0300", 0},   {"", 0},       {"S0301FF", 3}, {"S0300", 3},
    };
    for (const auto& [code, expected] : cases) EXPECT_EQ(Service().isCHSAutoResetNeeded(code), expected) << code;
}

TEST_F(CashModule, SetNumberAutoResetSetsTheCountersOfItsClass) {
    CRororoduz& service = Service();
    int s02 = 0, s03 = 0;
    bool r02 = false, r03 = false;
    // Each step starts with a class and a number. Class 2 sets the first counter and class 3 the
    // second, class 5 changes nothing, and class 4 with 0 leaves both at 0.
    const std::vector<std::tuple<int, int, int>> steps = {{2, 5, 0}, {3, 6, 0}, {5, 0, 0}, {4, 0, 0}};
    // The states build on each other: 5 and 0, then 5 and 6, unchanged by the unknown class, and
    // finally both at 0.
    const std::vector<std::pair<int, int>> expected = {{5, 0}, {5, 6}, {5, 6}, {0, 0}};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        service.setNumberAutoReset(std::get<0>(steps[i]), std::get<1>(steps[i]));
        service.GetAutoResetState(s02, s03, r02, r03);
        EXPECT_EQ(s02, expected[i].first) << i;
        EXPECT_EQ(s03, expected[i].second) << i;
    }
}

TEST_F(CashModuleLog, TheErrorCodeLogKeepsItsLast1500Lines) {
    CRororoduz& service = Service();
    std::string lines;
    // One line more than the log keeps. The write retains the last 1500 old lines and adds its
    // own, so old0 drops out, old1 comes first and the file holds 1501 lines.
    for (int i = 0; i < 1501; ++i) lines += "old" + std::to_string(i) + "\n";
    ASSERT_TRUE(platform::WriteFileAtomically(m_root.Path() / "D/KIV/log/ec.txt", lines));
    service.WriteEC2File("S0300", "");
    const std::string text = Read("D/KIV/log/ec.txt");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1501);
    EXPECT_EQ(text.rfind("old1\n", 0), 0u);
    // Six characters are the code S0300 and its line end, so the new entry is the last line.
    EXPECT_EQ(text.substr(text.size() - 6), "S0300\n");
    service.WriteEC2File("S02 ", "");
    const std::string again = Read("D/KIV/log/ec.txt");
    // The count stays at 1501 on the next write: one more old line goes for the one added, and the
    // file now begins with old2.
    EXPECT_EQ(std::count(again.begin(), again.end(), '\n'), 1501);
    EXPECT_EQ(again.rfind("old2\n", 0), 0u);
}

TEST_F(CashModuleLog, TheErrorCodeLogStaysWholeWhenTheWriterIsKilled) {
    std::string lines;
    // 1400 lines leave room for about a hundred additions before old lines start to drop, so the
    // kill may hit a write that only adds as well as one that also trims.
    for (int i = 0; i < 1400; ++i) lines += "line" + std::to_string(i) + "\n";
    ASSERT_TRUE(platform::WriteFileAtomically(m_root.Path() / "D/KIV/log/ec.txt", lines));
    CRororoduz& service = Service();
    // A child writes as fast as it can and is killed at some point of a write.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child never leaves this loop, so it cannot run on into the checks or the fixture's
        // teardown; the kill signal alone ends it.
        for (;;) service.WriteEC2File("S0300", "");
    }
    // The kill must wait until a new line can be seen in the file. Sent earlier, it could end the
    // child before its first write and the test would prove nothing.
    testsupport::WaitFor([&] { return Read("D/KIV/log/ec.txt").find("S0300") != std::string::npos; });
    ::kill(child, SIGKILL);
    // Once the child has been waited for, nothing writes any more and the next read sees the file
    // just as the kill left it.
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string text = Read("D/KIV/log/ec.txt");
    // back() below needs at least one character.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // Every line is an old line or a whole new one.
    std::size_t start = 0;
    // With the closing line end in place, each search finds the end of its line and start finishes
    // at the size of the text.
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        // A code cut short, such as S03, matches neither form.
        EXPECT_TRUE(line == "S0300" || line.rfind("line", 0) == 0) << line;
        start = end + 1;
    }
}

// Builds an archive with old and new entries, one folder holding only text, one mixed folder and a
// link to a folder outside. The age limit is passed as text, so it goes into the settings
// unchanged.
class CashArchive : public CashModule {
protected:
    explicit CashArchive(const std::string& days)
        : CashModule("[Rororoduz]\nPathTracesLowlevelFromCoinAcceptor=D:\\KIV\\log\\Low\nArchiveMaxDuration=" + days +
                     "\n") {
        const fs::path archive = m_root.Path() / "D/KIV/log/Low";
        const std::time_t now = platform::NowSeconds();
        // Three days back, well past the limit of one day that the derived fixture sets.
        const std::time_t old = now - 3 * 86400;
        fs::create_directories(archive / "oldDir");
        fs::create_directories(archive / "oldMixed");
        fs::create_directories(m_root.Path() / "outside");
        m_root.WriteFile("D/KIV/log/Low/old.txt", "x");
        m_root.WriteFile("D/KIV/log/Low/new.txt", "x");
        m_root.WriteFile("D/KIV/log/Low/oldDir/a.txt", "x");
        m_root.WriteFile("D/KIV/log/Low/oldMixed/b.txt", "x");
        m_root.WriteFile("D/KIV/log/Low/oldMixed/keep.bin", "x");
        m_root.WriteFile("outside/precious.txt", "x");
        fs::create_symlink(m_root.Path() / "outside", archive / "link");
        // Ageing comes last, because creating a file or a link inside a folder renews that
        // folder's own time. new.txt and keep.bin are left out and keep their current time.
        for (const char* name : {"old.txt", "oldDir/a.txt", "oldDir", "oldMixed/b.txt", "oldMixed", "link"}) {
            Age(archive / name, old);
        }
    }
    bool Exists(const std::string& relative) {
        std::error_code error;
        // Looks at the entry itself without following it, so a link counts as present whatever its
        // target. The error object keeps a missing path from throwing.
        return fs::symlink_status(m_root.Path() / relative, error).type() != fs::file_type::not_found;
    }
};

class CashArchiveOneDay : public CashArchive {
protected:
    CashArchiveOneDay() : CashArchive("1") {}
};

TEST_F(CashArchiveOneDay, OldEntriesGoLinksAsLinksAndFoldersKeepWhatIsNotText) {
    // oldDir empties and goes as a whole. oldMixed loses b.txt but has to stay, because keep.bin
    // is still in it.
    EXPECT_TRUE(Service().CleanArchive());
    EXPECT_FALSE(Exists("D/KIV/log/Low/old.txt"));
    EXPECT_TRUE(Exists("D/KIV/log/Low/new.txt"));
    EXPECT_FALSE(Exists("D/KIV/log/Low/oldDir"));
    EXPECT_FALSE(Exists("D/KIV/log/Low/oldMixed/b.txt"));
    EXPECT_TRUE(Exists("D/KIV/log/Low/oldMixed/keep.bin"));
    EXPECT_FALSE(Exists("D/KIV/log/Low/link"));
    // The link was removed without cleaning through it; following it would have reached this file.
    EXPECT_TRUE(Exists("outside/precious.txt"));
}

TEST_F(CashArchiveOneDay, NoAgeOrANegativeOneCleansNothing) {
    // A limit of zero, a negative one and a text that is no number all switch the cleaning off.
    // That counts as success, so the answer is still true.
    for (const char* days : {"0", "-1", "abc"}) {
        // Written before the call, because the fixture's own limit of one day would delete the old
        // entries.
        m_root.WriteFile("Data/Parameters/Rororoduz.ini",
                         std::string("[RORORODUZ_MODULE]\nDllPath=x\n[Rororoduz]\n"
                                     "PathTracesLowlevelFromCoinAcceptor=D:\\KIV\\log\\Low\nArchiveMaxDuration=") +
                             days + "\n");
        EXPECT_TRUE(Service().CleanArchive()) << days;
        EXPECT_TRUE(Exists("D/KIV/log/Low/old.txt")) << days;
        EXPECT_TRUE(Exists("D/KIV/log/Low/link")) << days;
    }
}

TEST(CashArchiveFolder, OnlyFoldersInsideTheRootAndNotTheRootItself) {
    testsupport::TestRoot root;
    fs::create_directories(root.Path() / "D/KIV/log");
    fs::create_directories(root.Path() / "elsewhere");
    fs::create_symlink(root.Path() / "elsewhere", root.Path() / "D/KIV/log/out");
    EXPECT_TRUE(rororoduz::IsInsideRoot(root.Path() / "D/KIV/log", root.Path()));
    EXPECT_FALSE(rororoduz::IsInsideRoot(root.Path(), root.Path()));
    // The path starts inside the root, but its ".." leads back to the root itself, which is
    // refused just as when it is named directly.
    EXPECT_FALSE(rororoduz::IsInsideRoot(root.Path() / "D/..", root.Path()));
    EXPECT_FALSE(rororoduz::IsInsideRoot("/tmp", root.Path()));
    // The root is D here, so the link lies inside it while its target "elsewhere" lies outside.
    // What counts is where the path really ends; measured against the whole test root the target
    // would be inside.
    EXPECT_FALSE(rororoduz::IsInsideRoot(root.Path() / "D/KIV/log/out", root.Path() / "D"));
}

TEST_F(CashModule, VersionsOfTheThreeDevices) {
    std::map<std::string, std::string> versions;
    // Before the start the answer is 7 and the map is left empty.
    EXPECT_EQ(Service().GetVersionAll(versions), 7);
    EXPECT_TRUE(versions.empty());
    // The Chs version is binary: its first two bytes are shown as two small hexadecimal digits
    // each with a dot between, so 0x01 and 0x2A give "01.2a". The bytes of Bna and Bd are taken as
    // characters.
    std::vector<std::uint8_t> chs(16, 0);
    chs[0] = 0x01;
    chs[1] = 0x2A;
    m_sim->SetVersions(chs, {'B', '1', '.', '2'}, {'D', 'I', 'S', 'P', '-', '3'});
    CRororoduz& service = Started();
    ASSERT_EQ(service.SendGetVersionAll(), 0);
    // Asking and reading are separate steps. The library's answer has to be in before
    // GetVersionAll can hand out the three texts.
    m_sim->Drain();
    EXPECT_EQ(service.GetVersionAll(versions), 0);
    EXPECT_EQ(versions["Chs"], "01.2a");
    EXPECT_EQ(versions["Bna"], "B1.2");
    EXPECT_EQ(versions["Bd"], "DISP-3");
}

TEST(CashFormatDateTime, TheLocalTimeWithABarAfter) {
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so month 2 is March and is printed as 03.
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 7;
    local.tm_min = 8;
    local.tm_sec = 9;
    // The fields are meant as local time and are converted to UTC first. FormatDateTime turns them
    // back into local time, so the expected text holds in any time zone.
    const std::time_t time = LocalToUtcTime(TmToTimeT(local));
    EXPECT_EQ(CRororoduz::FormatDateTime(time), "2024/03/05 07:08:09 | ");
}

TEST_F(CashModule, FaceValuesByKindAndIndex) {
    m_root.WriteFile("Data/Parameters/Rororoduz.ini", "[Rororoduz]\nCnf_Coin_Val15=200\nCnf_Bill_Val2=5000\n");
    CRororoduz& service = Service();
    // 77 is a marker that shows whether a call wrote to the value.
    std::uint32_t value = 77;
    EXPECT_EQ(service.GetMoneyFacialValue(1, 15, &value), 0);
    EXPECT_EQ(value, 200u);
    EXPECT_EQ(service.GetMoneyFacialValue(2, 2, &value), 0);
    EXPECT_EQ(value, 5000u);
    // An index within range but without a settings entry is no error: the answer is 0 and the face
    // value 0.
    EXPECT_EQ(service.GetMoneyFacialValue(2, 3, &value), 0);
    EXPECT_EQ(value, 0u);
    value = 77;
    // Coin index 15 worked and 16 is past the end: the answer is 5 and the value is set to zero.
    EXPECT_EQ(service.GetMoneyFacialValue(1, 16, &value), 5);
    EXPECT_EQ(value, 0u);
    value = 77;
    EXPECT_EQ(service.GetMoneyFacialValue(3, 0, &value), 5);
    // An unknown kind also answers 5, but is turned away before the value is touched.
    EXPECT_EQ(value, 77u);
}

// The cash library reads the file by its path, the service by its name.
TEST_F(CashModule, TheSettingsNameAndPathNameOneFile) {
    // If the two constants came to name different files, the library and the service would work
    // from different settings.
    EXPECT_EQ(CIniFile(cash::kSettingsName).Path(), cash::kSettingsFile);
}

TEST_F(CashModuleLog, TheLogsAlarmTimeLeadsTheModulesNextErrorCodes) {
    CRororoduz& service = Started();
    // The time is set through the log's interface, but the same service object uses it when it
    // writes the error code.
    ILogCashService& forLog = service;
    const std::time_t when = 1709622489;
    forLog.SetAlarmTime(when);
    SimControlClient cash("Rororoduz", ESimLibrary::Cash);
    // Prepares the status that the library reports for module 1. The request after it brings the
    // code S0300 into the service, which logs it.
    ASSERT_EQ(cash.Send("module-status 1 S0300"), "OK");
    ASSERT_EQ(forLog.GetPeripheralModuleStatus(1), 0);
    const std::string line = CRororoduz::FormatDateTime(when) + "S0300\n";
    // The log may be written after the request has returned, so the file is polled. Comparing the
    // whole text also proves that there is exactly one line.
    EXPECT_TRUE(testsupport::WaitFor([&] { return Read("D/KIV/log/ec.txt") == line; })) << Read("D/KIV/log/ec.txt");
}
