/*
 * Turns one text line from the control socket into an action on the simulated cash library and one
 * answer line. Execute cuts the line into words and turns exceptions into ERR answers; Run picks a
 * branch by the first word, and a line that fits none gets the usage error. Work that raises
 * events or calls the host goes through Events().Run with a lambda that writes into locals of the
 * caller, so the answer is built only after Run has returned.
 */
#include "sim/drivers/cash/CSimCashCommands.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "Services/Inta/CashCodes.h"
#include "Services/Inta/IDataManager.h"
#include "Services/Inta/IDMAlarm.h"
#include "Services/Inta/IDMVariable.h"
#include "sim/drivers/cash/CSimCashBox.h"
#include "sim/drivers/cash/CSimCashPeriph.h"
#include "sim/drivers/cash/CSimCashState.h"
#include "sim/drivers/cash/CSimCashThreads.h"
#include "sim/drivers/client/SimControlClient.h"
#include "sim/drivers/core/SimHex.h"
#include "sim/drivers/core/SimWords.h"

namespace {

constexpr const char* kUsage = "ERR unknown command";
constexpr const char* kPackage = "PERIPHERAL";

// Drops empty items, so repeated blanks between words do no harm and "1:5,,2:3" cut at commas
// gives two pairs.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> items;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, separator);)
        if (!item.empty()) items.push_back(item);
    return items;
}

using simwords::Hex;
using simwords::Number;
using simwords::Rest;

}  // namespace

CSimCashCommands::CSimCashCommands(Parts parts) : m_parts(std::move(parts)) {
    const std::filesystem::path path = SimControlClient::SocketPath(m_parts.instance, ESimLibrary::Cash);
    std::error_code error;
    // The error code overload keeps a failure to create the directory from throwing out of the
    // constructor.
    std::filesystem::create_directories(path.parent_path(), error);
    // Started last, since a line may arrive at once and its handler reads m_parts.
    m_server.Start(path, [this](const std::string& line) { return Execute(line); });
}

CSimCashCommands::~CSimCashCommands() { m_server.Stop(); }

// Exceptions end here: "tag 9" with three boxes makes BoxAt throw and is answered "ERR no box 9",
// and a count that std::stoi can't read also becomes an ERR line.
std::string CSimCashCommands::Execute(const std::string& line) {
    const Words words = Split(line, ' ');
    if (words.empty()) return kUsage;
    try {
        return Run(words, line);
    } catch (const std::exception& e) {
        return std::string("ERR ") + e.what();
    }
}

std::string CSimCashCommands::Run(const Words& words, const std::string& line) {
    // words[0] exists because Execute has already answered an empty line.
    const std::string& command = words[0];
    CSimCashState& state = m_parts.state;
    CSimCashPeriph& periph = m_parts.periph;
    if (command == "calls") {
        std::string answer = "OK";
        const auto calls = state.Calls();
        // A blank goes before the first call and a semicolon before each later one: "OK a;b", or
        // plain "OK" when nothing was logged.
        for (std::size_t i = 0; i < calls.size(); ++i) answer += (i ? ";" : " ") + calls[i];
        return answer;
    }
    if (command == "clear-calls") {
        state.ClearCalls();
        return "OK";
    }
    if (command == "script" && words.size() >= 3) {
        // The count is optional and read as a signed number; without it -1 is passed.
        state.Script(words[1], Number(words[2]), words.size() > 3 ? std::stoi(words[3]) : -1);
        return "OK";
    }
    if (command == "completion" && words.size() == 3) {
        state.SetCompletion(words[1], Number(words[2]));
        return "OK";
    }
    if (command == "hold" && words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
        // Holds the command worker only. The event worker is a separate object, so coins, doors
        // and events can still be sent while queued commands wait.
        m_parts.threads.Commands().Hold(words[1] == "on");
        return "OK";
    }
    if (command == "payment") {
        const CSimCashPayment::Status status = periph.Payment();
        return "OK " + std::to_string(status.accepting ? 1 : 0) + " " + std::to_string(status.price) + " " +
               std::to_string(status.inserted);
    }
    if ((command == "coin" || command == "note") && words.size() == 2) {
        const std::uint32_t value = Number(words[1]);
        const auto kind = command == "coin" ? cash::MONEY_KIND_COIN : cash::MONEY_KIND_BANKNOTE;
        bool taken = false;
        // Inserted on the event worker, where the events that follow from the money are raised
        // too.
        m_parts.threads.Events().Run([&] { taken = periph.InsertMoney(kind, value); });
        return taken ? "OK" : "ERR no payment takes money";
    }
    if (command == "door" && words.size() == 3) {
        static const std::pair<const char*, std::uint32_t> kEvents[] = {{"opened", cash::EVT_DOOR_OPENED},
                                                                        {"unlocked", cash::EVT_DOOR_UNLOCKED},
                                                                        {"closed", cash::EVT_DOOR_CLOSED},
                                                                        {"locked", cash::EVT_DOOR_LOCKED}};
        const std::uint32_t door = Number(words[1]);
        // A word that isn't in the table falls through to the usage error, while a door number
        // MoveDoor refuses is answered with "ERR no door".
        for (const auto& [name, event] : kEvents) {
            if (words[2] != name) continue;
            bool moved = false;
            m_parts.threads.Events().Run([&] { moved = periph.MoveDoor(door, event); });
            return moved ? "OK" : "ERR no door " + words[1];
        }
        return kUsage;
    }
    if (command == "box") return Box(words);
    if (command == "tag") return Tag(words);
    if (command == "module-status" && words.size() >= 3) {
        // Takes the text from the raw line, because Split has already cut it at its blanks.
        state.SetModuleStatus(Number(words[1]), Rest(line, 2));
        return "OK";
    }
    if (command == "alarm") return Alarm(words);
    if (command == "variable") return Variable(words);
    if (command == "event") return Event(words);
    return kUsage;
}

// Valid numbers run from 0 to the size of the list minus one. The throw is meant for Execute, so
// callers need no check of their own.
CSimCashBox& CSimCashCommands::BoxAt(const std::string& number) const {
    const std::uint32_t index = Number(number);
    if (index >= m_parts.boxes.size()) throw std::out_of_range("no box " + number);
    return *m_parts.boxes[index];
}

// box extracted|inserted <box> [serial <n>] [content <type>:<count>,...]
std::string CSimCashCommands::Box(const Words& words) {
    if (words.size() < 3 || (words[1] != "extracted" && words[1] != "inserted")) return kUsage;
    const CSimCashBox& box = BoxAt(words[2]);
    cash::RororoduzBoxReport report;
    // The number typed on the socket counts boxes only, while the report carries the box's index
    // in the peripheral list. at() throws when no index is known for the box, which Execute
    // answers with ERR.
    report.boxIndex = m_parts.boxListIndexes.at(box.Index());
    std::vector<cash::RororoduzBoxContent> content;
    // Options are read as a name and its value, two words at a time. A repeated serial replaces
    // the earlier one, a repeated content adds to the list.
    for (std::size_t i = 3; i + 1 < words.size(); i += 2) {
        if (words[i] == "serial") {
            report.serialNumber = Number(words[i + 1]);
        } else if (words[i] == "content") {
            // "1:5,2:3" becomes the pairs {1, 5} and {2, 3}. A pair without a colon ends the
            // command before any event is raised.
            for (const std::string& pair : Split(words[i + 1], ',')) {
                const std::size_t colon = pair.find(':');
                if (colon == std::string::npos) return kUsage;
                content.push_back({Number(pair.substr(0, colon)), Number(pair.substr(colon + 1))});
            }
        } else {
            return kUsage;
        }
    }
    const std::vector<std::uint8_t> payload = CSimCashBox::MovementReport(report, content);
    const std::uint32_t event = words[1] == "extracted" ? cash::EVT_BOX_EXTRACTED : cash::EVT_BOX_INSERTED;
    m_parts.threads.Events().Run([&] {
        m_parts.periph.RaiseAuto(cash::CMD_BOX_MOVEMENT, event, payload.data(),
                                 static_cast<std::uint32_t>(payload.size()));
    });
    return "OK";
}

// tag <box> [<32 hex digits>]: the 16 bytes of the tag's contents.
std::string CSimCashCommands::Tag(const Words& words) {
    if (words.size() < 2 || words.size() > 3) return kUsage;
    CSimCashBox& box = BoxAt(words[1]);
    // Starts from the box's present tag, so a write changes the contents and leaves the other
    // bytes of the tag as they were.
    cash::RororoduzTagData tag = box.Tag();
    auto* content = reinterpret_cast<std::uint8_t*>(&tag) + cash::kTagContentOffset;
    if (words.size() == 3) {
        const std::vector<std::uint8_t> bytes = simhex::Bytes(words[2]);
        // Checked before the copy, which would otherwise run past the contents or fill them only
        // in part.
        if (bytes.size() != cash::kTagContentLength) return "ERR a tag holds 16 bytes";
        std::copy(bytes.begin(), bytes.end(), content);
        box.SetTag(tag);
        return "OK";
    }
    return "OK " + simhex::Text(content, cash::kTagContentLength);
}

// alarm set|clear <name>: through the host's alarm tool, on the library's event thread.
std::string CSimCashCommands::Alarm(const Words& words) {
    if (words.size() != 3 || (words[1] != "set" && words[1] != "clear")) return kUsage;
    // This answer stands when the lambda returns early: no host, a failed lookup or no tool handed
    // back.
    std::string answer = "ERR no host alarm tool";
    m_parts.threads.Events().Run([&] {
        // The host is asked for on each command, not kept from construction, so the answer follows
        // whatever the function returns now.
        IDataManager* host = m_parts.dataManager();
        IDMAlarm* alarms = nullptr;
        if (host == nullptr || host->GetDMAlarm(&alarms) != 0 || alarms == nullptr) return;
        const std::uint32_t result = words[1] == "set" ? alarms->SetAlarm(kPackage, m_parts.instance, words[2])
                                                       : alarms->ClearAlarm(kPackage, m_parts.instance, words[2]);
        // OK says that the tool was called. Whether it accepted the alarm is told by the result
        // code behind it.
        answer = "OK " + Hex(result);
    });
    return answer;
}

// variable <component> <key> <value>: through the host's variable tool, as the library keeps a
// box's serial number or count there.
std::string CSimCashCommands::Variable(const Words& words) {
    if (words.size() != 4) return kUsage;
    // Converted before the work goes to the event worker, so a bad number throws here, within
    // reach of Execute.
    const auto value = static_cast<std::int32_t>(std::stol(words[3]));
    std::string answer = "ERR no host variable tool";
    m_parts.threads.Events().Run([&] {
        IDataManager* host = m_parts.dataManager();
        IDMVariable* variables = nullptr;
        // The order matters: the host is tested before it is called, and the pointer is tested
        // even after a result of 0.
        if (host == nullptr || host->GetDMVariable(&variables) != 0 || variables == nullptr) return;
        answer = "OK " + Hex(variables->SetVariable(kPackage, words[1], words[2], value));
    });
    return answer;
}

// event auto|return <command> <event> [data <hex>] [comp <name>]
std::string CSimCashCommands::Event(const Words& words) {
    if (words.size() < 4 || (words[1] != "auto" && words[1] != "return")) return kUsage;
    const std::uint32_t command = Number(words[2]);
    const std::uint32_t event = Number(words[3]);
    std::vector<std::uint8_t> data;
    // Keeps "no comp given" apart from "comp with an empty name"; both reach Raise as they are.
    std::optional<std::string> component;
    // Unlike in Box, the last word may stand alone: a closing "comp" gives the empty name, which
    // Split could not deliver as a word. "data" without a value is a usage error.
    for (std::size_t i = 4; i < words.size(); i += 2) {
        if (words[i] == "data" && i + 1 < words.size()) {
            data = simhex::Bytes(words[i + 1]);
        } else if (words[i] == "comp") {
            component = i + 1 < words.size() ? words[i + 1] : std::string();
        } else {
            return kUsage;
        }
    }
    const bool automatic = words[1] == "auto";
    m_parts.threads.Events().Run([&] {
        // The lambda borrows data and component from this frame. Without data the event gets a
        // null pointer and size 0.
        m_parts.periph.Raise(automatic, component, command, event, data.empty() ? nullptr : data.data(),
                             static_cast<std::uint32_t>(data.size()));
    });
    return "OK";
}
