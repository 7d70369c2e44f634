#pragma once
// The maintenance side of a kiv installation for the program tests: the agents'
// profiles and rights, the access code, the identification settings, the receipt
// texts, the agent list signed by paramgen (type 1), the user-interface peer's
// script, the simulated peripherals' library and the cash library's stand-in.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// One agent of the signed agent list and its profile in "Agent_SumUp".
struct MaintenanceAgent {
    int id = 5;
    std::string password = "Kq2468";
    int profile = 1;        // the "Agent_SumUp" key, the agent type of the rights
    int accessLevel = 7;    // the agent-type code the profile lists
    int logonValue = 11;    // sent to the central system at logon
    int sessionValue = 21;  // sent with the session events
    std::string description = "Station agent";
};

struct MaintenanceSetup {
    std::string accessCode = "Mx97531";
    MaintenanceAgent agent;
    // The agent profile's rights: "function=first,second,timeout,powerCutTimeout".
    std::vector<std::string> rights = {"6=1,1,300,60", "201=1,1,300,60", "206=1,1,300,60", "207=1,1,300,60",
                                       "221=1,1,300,60"};
    // The intervention starts at the identifier: the front card reader must be absent or out of order.
    bool degradedIdentification = false;
    int degradedRetries = 3;
    // The agent a card on a reader in simulation brings in (its password check value is the agent's).
    bool fallbackAgent = false;
    // The English receipt texts by key (a header line is always there).
    std::map<std::string, std::string> receiptTexts;
    // Answers of the user-interface peer: "<payload pattern>\t<answer>" (the idle screen's touch is always there).
    std::vector<std::string> peerScript;
    // Further lines of the sections written here.
    std::string applicationLines;    // [COMP_APPLICATION]
    std::string generalConfigLines;  // [GeneralConfig] of Maintenance.ini
    std::string timeoutLines;        // [COMP_TIMEOUT] of Application.ini
};

// The password check value the maintenance compares the typed text with (CRC polynomial
// 0x1021, each byte folded in after the table step, no zero bytes appended).
std::uint16_t PasswordCheckValue(const std::string& password);

// paramgen's description of the agent in the signed agent list, at `station`.
std::string AgentListEntry(const MaintenanceAgent& agent, int station);

// Writes Application.ini, Maintenance.ini, Parameters.ini, MaintenanceReceiptPrinter.ini and
// the peer's script beside the programs of the installation at `install`.
void WriteMaintenanceSettings(const std::filesystem::path& install, const MaintenanceSetup& setup);

// Writes the agent list "ppspagl.001" into Data/Version, signed with the installation's key
// (Data/Keys/security.key) by `signingLibrary`; false when paramgen could not sign it.
bool WriteSignedAgentList(const std::filesystem::path& install, const std::vector<std::string>& agents,
                          const std::string& signingLibrary);

// The simulated peripherals' library beside the programs.
void InstallSimPeripherals(const std::filesystem::path& install, const std::filesystem::path& library);

// The cash service on the cash library stand-in (its call log Run/SimCash-Rororoduz.calls,
// `simctl --cash`), with `settings` added to its module section.
void InstallCashStandIn(const std::filesystem::path& install, const std::filesystem::path& library,
                        const std::string& settings = {});

}  // namespace testsupport
