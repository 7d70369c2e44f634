/*
 * Builds the files a maintenance test needs under an installation folder. WriteMaintenanceSettings
 * turns one setup into ini files and the peer script, WriteSignedAgentList encodes and signs
 * entries such as those from AgentListEntry, and the Install functions copy libraries into bin.
 * The fallback keys and the list entry take the password check value from the same function, so
 * giving both the same agent keeps them in agreement. Files are replaced whole, so a later call
 * discards what an earlier one wrote to the same file.
 */
#include "tests/support/MaintenanceInstallation.h"

#include <fstream>

#include "EodFixtureWriter.h"

namespace fs = std::filesystem;

namespace testsupport {

namespace {

void Write(const fs::path& file, const std::string& text) {
    // Missing parent folders are made first, because opening an output stream does not create
    // them.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

fs::path Settings(const fs::path& install, const std::string& name) {
    return install / "Data/Parameters" / (name + ".ini");
}

}  // namespace

// The old high byte goes through eight shift steps while the low byte moves up and the new byte
// enters at the bottom. The first two bytes therefore just fill the value: "AB" gives 0x4142. For
// a third byte "C", 0x41 steps to 0x58E5, and 0x58E5 ^ 0x4200 ^ 0x43 gives 0x1AA6. An empty
// password gives 0.
std::uint16_t PasswordCheckValue(const std::string& password) {
    std::uint16_t value = 0;
    for (const char byte : password) {
        std::uint16_t step = static_cast<std::uint16_t>((value >> 8) << 8);
        for (int bit = 0; bit < 8; ++bit)
            step = static_cast<std::uint16_t>((step & 0x8000u) != 0 ? (step << 1) ^ 0x1021u : step << 1);
        // Without the unsigned cast, a byte from 0x80 up could be sign-extended and flip the high
        // byte too.
        value = static_cast<std::uint16_t>(step ^ (value << 8) ^ static_cast<unsigned char>(byte));
    }
    return value;
}

std::string AgentListEntry(const MaintenanceAgent& agent, int station) {
    return "id=" + std::to_string(agent.id) + " level=" + std::to_string(agent.accessLevel) +
           " pin=" + std::to_string(PasswordCheckValue(agent.password)) + " stations=" + std::to_string(station);
}

void WriteMaintenanceSettings(const fs::path& install, const MaintenanceSetup& setup) {
    const MaintenanceAgent& agent = setup.agent;
    std::string application =
        "[COMP_APPLICATION]\nMaintenanceAccessCode=" + setup.accessCode +
        "\nUseWhiteListEntries=1\nDegraded Identification Authorized=" + (setup.degradedIdentification ? "1" : "0") +
        "\nDegraded Identification Retries=" + std::to_string(setup.degradedRetries) + "\n";
    if (setup.fallbackAgent)
        application += "FallbackAgentId=" + std::to_string(agent.id) +
                       "\nFallbackAgentType=0\nFallbackAgentTypeCode=" + std::to_string(agent.accessLevel) +
                       "\nFallbackAgentPasswordCheck=" + std::to_string(PasswordCheckValue(agent.password)) + "\n";
    // Appended as given while [COMP_APPLICATION] is still open, so a non-empty text must end in a
    // newline or the next header joins its last line.
    application += setup.applicationLines;
    application += "[COMP_TIMEOUT]\n" + setup.timeoutLines;
    // With the default agent this line reads "1=11,21,Station agent,1,7".
    application += "[Agent_SumUp]\n" + std::to_string(agent.profile) + "=" + std::to_string(agent.logonValue) + "," +
                   std::to_string(agent.sessionValue) + "," + agent.description + ",1," +
                   std::to_string(agent.accessLevel) + "\n";
    Write(Settings(install, "Application"), application);

    std::string maintenance = "[GeneralConfig]\n" + setup.generalConfigLines;
    // The rights section is named by the profile number, the same key as in Agent_SumUp.
    maintenance += "[" + std::to_string(agent.profile) + "]\n";
    for (const std::string& line : setup.rights) maintenance += line + "\n";
    Write(Settings(install, "Maintenance"), maintenance);

    // The white list answers a degraded logon only when the parameters allow it.
    Write(Settings(install, "Parameters"),
          std::string("[Parameters]\nAllowDegradedLogOn=") + (setup.degradedIdentification ? "1" : "0") + "\n");

    std::string receipt = "[RECEIPT]\nEnableAgentActionGeneration=1\n[English]\nHEADER_TITLE=Maintenance receipt\n";
    for (const auto& [key, text] : setup.receiptTexts) receipt += key + "=" + text + "\n";
    Write(Settings(install, "MaintenanceReceiptPrinter"), receipt);

    std::string script = "# The user-interface peer's answers: <payload pattern><TAB><answer>.\n";
    for (const std::string& line : setup.peerScript) script += line + "\n";
    Write(install / "bin/KIV_MMI.script", script);
}

bool WriteSignedAgentList(const fs::path& install, const std::vector<std::string>& agents,
                          const std::string& signingLibrary) {
    std::vector<paramgen::Description> descriptions;
    for (const std::string& agent : agents) descriptions.push_back(paramgen::Parse(agent));
    // The list's folder is made here, but the key file under Data/Keys is not.
    fs::create_directories(install / "Data/Version");
    return paramgen::WriteSigned((install / "Data/Version/ppspagl.001").string(),
                                 paramgen::EncodeAgentList(descriptions), signingLibrary,
                                 (install / "Data/Keys/security.key").string());
}

void InstallSimPeripherals(const fs::path& install, const fs::path& library) {
    fs::create_directories(install / "bin");
    fs::copy_file(library, install / "bin/libSimPeripherals.so", fs::copy_options::overwrite_existing);
}

void InstallCashStandIn(const fs::path& install, const fs::path& library, const std::string& settings) {
    fs::create_directories(install / "bin");
    fs::copy_file(library, install / "bin/libSimCash.so", fs::copy_options::overwrite_existing);
    // The settings text follows DllPath directly, so its lines belong to the module section until
    // it opens another.
    Write(Settings(install, "Rororoduz"),
          "[RORORODUZ_MODULE]\nDllPath=" + (install / "bin/libSimCash.so").string() + "\n" + settings);
}

}  // namespace testsupport
