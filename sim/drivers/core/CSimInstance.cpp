/*
 * Builds a set of simulated peripherals from settings and steers them with one-line text commands.
 * The same Execute path serves the start-up scripts and the control socket, and it answers each
 * line with "OK" or "ERR" text. Commands that script a slot change a map that the peripherals read
 * on their calls, while commands that raise events or reach the host's tools run on the worker
 * thread and wait for the outcome. One mutex guards scripts, call log, held completions and sinks,
 * and it is not held while events or completions run.
 */
#include "sim/drivers/core/CSimInstance.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/PathMap.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/IDataManager.h"
#include "Services/Inta/IDMAlarm.h"
#include "Services/Inta/IDMConfig.h"
#include "Services/Inta/IDMLog.h"
#include "Services/Inta/IDMVariable.h"
#include "sim/drivers/core/CSimControlServer.h"
#include "sim/drivers/core/CSimPeripheral.h"
#include "sim/drivers/core/SimDeviceModels.h"
#include "sim/drivers/core/SimHex.h"
#include "sim/drivers/core/SimWords.h"

namespace {

// Splits on any run of whitespace, so the original spacing is lost; commands that carry free text
// go back to the raw line for it.
std::vector<std::string> SplitWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Trims spaces and tabs around each item and drops blank ones, so "a, ,b" gives two items and an
// empty text gives none.
std::vector<std::string> SplitList(const std::string& text, char separator) {
    std::vector<std::string> items;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, separator)) {
        const auto first = item.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        // The item has a non-blank character here, so both searches succeed: for " 1.00 " first is
        // 1 and last is 4, which makes a length of 4.
        items.push_back(item.substr(first, item.find_last_not_of(" \t") - first + 1));
    }
    return items;
}

// Keeps only letters, digits, '_' and '-', so the name cannot add path separators to the file
// names built from it: "Top/1" becomes "Top1". The result is cut to 64 characters.
std::string SafeInstanceName(const std::string& name) {
    std::string safe;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') safe += c;
    return safe.substr(0, 64);
}

// Shared answer for unknown commands and for known ones with too few or unsuitable words.
constexpr const char* kUsage = "ERR unknown command";

}  // namespace

// Without a data manager the tool pointers stay null; the instance then runs on its defaults and
// the host commands answer with the usage error.
CSimInstance::CSimInstance(std::string name, IDataManager* dataManager) : m_name(std::move(name)) {
    if (dataManager) {
        dataManager->GetDMLog(&m_log);
        dataManager->GetDMConfig(&m_config);
        dataManager->GetDMAlarm(&m_alarm);
        dataManager->GetDMVariable(&m_variable);
    }
    // The worker must exist before the settings are read, because a start-up command such as
    // "event" already runs on it.
    m_worker = std::make_unique<CSimWorker>();
    ReadSettings();
    // The call log also goes to a file that outlives the process (demo, program tests).
    m_callFile.open(platform::InstallRoot() / "Run" / ("sim-" + SafeInstanceName(m_name) + ".calls"), std::ios::app);
    const std::string socket =
        (platform::InstallRoot() / "Run" / ("sim-" + SafeInstanceName(m_name) + ".sock")).string();
    // Created last, so that no outside command can arrive before the peripherals, the scripts and
    // the worker are in place. The callback captures this, which is why the destructor removes the
    // server first.
    m_server = std::make_unique<CSimControlServer>(socket, [this](const std::string& line) { return Execute(line); });
}

// Ends in a fixed order: waiting calls are let go, then the command source is removed, then the
// worker, and only afterwards do the peripherals go with the other members. Completions still held
// are dropped without being run.
CSimInstance::~CSimInstance() {
    {
        // Setting the flag under the mutex keeps a thread in WaitWhileHeld from missing it between
        // its check and its sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
    }
    m_holdLifted.notify_all();
    // The server goes before the worker because a command being executed may still need the
    // worker.
    m_server.reset();
    m_worker.reset();
}

// Both sinks change under one lock, but they are read one at a time. The getters return plain
// pointers that are used after the lock is gone, so the sinks must outlive any event being raised.
void CSimInstance::SetSinks(IReturnEvent* returnSink, IAutoEvent* autoSink) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_returnSink = returnSink;
    m_autoSink = autoSink;
}

IReturnEvent* CSimInstance::ReturnSink() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_returnSink;
}

IAutoEvent* CSimInstance::AutoSink() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_autoSink;
}

// False also when the host gave no configuration tool; any result other than 0 counts as absent.
bool CSimInstance::ReadSetting(const std::string& key, std::string& value) const {
    return m_config && m_config->GetVarConfigString(kPackageName, m_name, key, &value) == 0;
}

// Runs only from the constructor, in an order that matters: peripherals first, then the model's
// default script, then the configured one. Scripts address peripherals by index or "*", so these
// must exist already, and a later command for the same slot field overrides an earlier one.
void CSimInstance::ReadSettings() {
    std::vector<std::uint32_t> types = simmodels::DefaultPeripheralTypes(m_name);
    std::string text;
    if (ReadSetting("SimPeripherals", text)) {
        // A setting that is present replaces the defaults completely, so a present but blank one
        // leaves the instance with no peripherals.
        types.clear();
        for (const std::string& code : SplitList(text, ',')) {
            try {
                // A code that cannot be parsed is skipped and takes no index: if the second of
                // three codes fails, the third becomes peripheral 1.
                types.push_back(simwords::Number(code));
            } catch (const std::exception&) {
            }
        }
    }
    for (const std::uint32_t type : types) {
        // The index equals the position in m_peripherals, which PeripheralAt and the script keys
        // rely on.
        const int index = static_cast<int>(m_peripherals.size());
        m_peripherals.push_back(simmodels::MakePeripheral(*this, index, type, m_name + "_P" + std::to_string(index)));
    }
    for (const std::string& command : simmodels::DefaultScript(m_name)) Execute(command);
    if (!m_config) return;
    // text may still hold the peripheral list, so it is cleared before each reuse.
    if (text.clear(); m_config->GetVarConfigString(kPackageName, m_name, "SimVersions", &text) == 0)
        m_versions = SplitList(text, ',');
    if (text.clear(); m_config->GetVarConfigString(kPackageName, m_name, "SimScript", &text) == 0)
        for (const std::string& command : SplitList(text, ';')) Execute(command);
}

std::vector<std::string> CSimInstance::Versions() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_versions;
}

// Appends to both vectors in step without clearing them, so matching positions describe the same
// peripheral. No lock is needed because the list does not change after construction.
void CSimInstance::Peripherals(std::vector<ICmdPeripheral*>& peripherals, std::vector<std::uint32_t>& typeCodes) const {
    for (const auto& p : m_peripherals) {
        peripherals.push_back(p.get());
        typeCodes.push_back(p->TypeCode());
    }
}

// The pointers stay owned by the instance and are valid only as long as it lives.
std::vector<CSimPeripheral*> CSimInstance::Devices() const {
    std::vector<CSimPeripheral*> devices;
    for (const auto& p : m_peripherals) devices.push_back(p.get());
    return devices;
}

// Keeps the call in memory for the "calls" command and in the file. If the file could not be
// opened, the stream tests false and only the memory copy is made.
void CSimInstance::LogCall(const std::string& call) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(call);
    // std::endl flushes after each call, so the file is up to date even if the process ends
    // abruptly.
    if (m_callFile) m_callFile << call << std::endl;
}

// A slot without a script gets the default one, and no map entry is created for it.
SimSlotScript CSimInstance::TakeScript(int peripheral, const std::string& slot) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_scripts.find({peripheral, slot});
    if (it == m_scripts.end()) return {};
    // The copy is taken before the countdown, so the caller sees the count including its own call:
    // after "busy 2" three calls see 2, 1 and 0, and exactly two of them find it positive.
    SimSlotScript script = it->second;
    if (it->second.busyCalls > 0) --it->second.busyCalls;
    return script;
}

SimSlotScript CSimInstance::PeekScript(int peripheral, const std::string& slot) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_scripts.find({peripheral, slot});
    return it == m_scripts.end() ? SimSlotScript{} : it->second;
}

// The wait gives up the mutex while it sleeps, which lets Script change the slot meanwhile.
void CSimInstance::WaitWhileHeld(int peripheral, const std::string& slot) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_holdLifted.wait(lock, [&] {
        // The slot is looked up afresh on each wake-up, as one condition variable serves all slots
        // and the wake-up may concern another one. A slot with no script counts as not held.
        const auto it = m_scripts.find({peripheral, slot});
        return m_ending || it == m_scripts.end() || !it->second.holds;
    });
}

// Parks a completion until the "release" command; completions are run in the order they were
// added.
void CSimInstance::Hold(std::function<void()> completion) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held.push_back(std::move(completion));
}

// An index past the end throws with the index as its text, so for two peripherals "device 5 x" is
// answered "ERR 5".
CSimPeripheral* CSimInstance::PeripheralAt(const std::string& index) const {
    const std::uint32_t i = simwords::Number(index);
    if (i >= m_peripherals.size()) throw std::out_of_range(index);
    return m_peripherals[i].get();
}

// Exceptions from parsing or from a peripheral become an "ERR" answer here, so one bad command
// stops neither the start-up script nor the control server.
std::string CSimInstance::Execute(const std::string& line) {
    const Words words = SplitWords(line);
    if (words.empty()) return kUsage;
    try {
        return ExecuteWords(words, line);
    } catch (const std::exception& e) {
        return std::string("ERR ") + e.what();
    }
}

// Takes the split words for choosing and parsing, and the raw line for commands whose last
// argument may contain spaces.
std::string CSimInstance::ExecuteWords(const Words& words, const std::string& line) {
    const std::string& command = words[0];
    if (command == "peripherals") {
        std::string answer = "OK";
        for (const auto& p : m_peripherals)
            answer += " " + std::to_string(p->Index()) + ":" + simwords::Hex(p->TypeCode()) + ":" + p->Name();
        return answer;
    }
    if (command == "calls") {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string answer = "OK";
        // The first call follows a space and the others a semicolon, as in "OK a;b"; an empty log
        // answers just "OK".
        for (std::size_t i = 0; i < m_calls.size(); ++i) answer += (i ? ";" : " ") + m_calls[i];
        return answer;
    }
    if (command == "clear-calls") {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Empties only the list in memory; the calls file keeps its lines.
        m_calls.clear();
        return "OK";
    }
    if (command == "release") {
        std::vector<std::function<void()>> held;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The swap takes the whole list under the lock, and the completions run after it is
            // released. A completion may call back into a method that locks m_mutex, such as
            // ReturnSink, and would deadlock if it were still held here. Anything held from now on
            // waits for the next release.
            held.swap(m_held);
        }
        // Run on the worker before the answer: once "release" is answered, the held completions have
        // been delivered, and no caller's buffers are written after that.
        for (const auto& completion : held) m_worker->Run(completion);
        return "OK " + std::to_string(held.size());
    }
    if (command == "answer" || command == "busy" || command == "throw" || command == "hold" || command == "complete")
        return Script(words);
    if (command == "event") return Raise(words);
    if (command == "stamped") return RaiseStamped(words);
    if (command == "device" && words.size() >= 3) {
        std::string answer = kUsage;
        CSimPeripheral* peripheral = PeripheralAt(words[1]);
        const Words rest(words.begin() + 2, words.end());
        // The peripheral fills in the answer itself; when it does not accept the words, the usage
        // error is returned whatever it wrote.
        return peripheral->Control(rest, answer) ? answer : kUsage;
    }
    if (command == "alarm" || command == "counter" || command == "variable" || command == "config" || command == "log")
        return Host(words, line);
    return kUsage;
}

// answer <p|*> <slot> <result> | busy <p|*> <slot> <n> | throw <p|*> <slot> on|off | hold <p|*> <slot> on|off
// | complete <p|*> <slot> inside|async|held|never [event <n>] [comp <name>]
std::string CSimInstance::Script(const Words& words) {
    if (words.size() < 4) return kUsage;
    std::vector<int> targets;
    if (words[1] == "*") {
        // "*" stands for the peripherals that exist now; each gets its own entry, so their busy
        // counts run down independently.
        for (const auto& p : m_peripherals) targets.push_back(p->Index());
    } else {
        targets.push_back(PeripheralAt(words[1])->Index());
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int target : targets) {
        // Creates a default script when the slot has none yet. The slot name is not checked, so
        // any word is accepted as a key.
        SimSlotScript& script = m_scripts[{target, words[2]}];
        if (words[0] == "answer") script.answer = simwords::Number(words[3]);
        if (words[0] == "busy") script.busyCalls = static_cast<int>(simwords::Number(words[3]));
        // Only the word "on" switches this on; any other word switches it off, and the same goes
        // for "hold".
        if (words[0] == "throw") script.throws = words[3] == "on";
        if (words[0] == "hold") script.holds = words[3] == "on";
        if (words[0] == "complete") {
            const std::string& mode = words[3];
            if (mode == "inside")
                script.completion = SimCompletion::Inside;
            else if (mode == "async")
                script.completion = SimCompletion::Async;
            else if (mode == "held")
                script.completion = SimCompletion::Held;
            else if (mode == "never")
                script.completion = SimCompletion::Never;
            else
                return kUsage;
            // Options are read in pairs from the fifth word: in "complete 0 LoadScenario async
            // event 5" i is 4, and the pair is "event" and "5". The loop bound keeps i + 1 inside
            // the list.
            for (std::size_t i = 4; i + 1 < words.size(); i += 2) {
                if (words[i] == "event")
                    script.completionEvent = simwords::Number(words[i + 1]);
                else if (words[i] == "comp")
                    script.completionComponent = words[i + 1];
                else
                    return kUsage;
            }
        }
    }
    // Needed for "hold ... off", but sent after the other commands too; waiting threads check
    // their own slot again and go back to sleep if it is still held.
    m_holdLifted.notify_all();
    return "OK";
}

// event auto|return <p> <xfs> <eventType> [data <hex>] [comp <name>]
std::string CSimInstance::Raise(const Words& words) {
    if (words.size() < 5 || (words[1] != "auto" && words[1] != "return")) return kUsage;
    CSimPeripheral* peripheral = PeripheralAt(words[2]);
    const std::uint32_t xfs = simwords::Number(words[3]);
    const std::uint32_t eventType = simwords::Number(words[4]);
    std::vector<std::uint8_t> data;
    std::string component;
    for (std::size_t i = 5; i + 1 < words.size(); i += 2) {
        if (words[i] == "data")
            data = simhex::Bytes(words[i + 1]);
        else if (words[i] == "comp")
            component = words[i + 1];
        else
            return kUsage;
    }
    std::uint32_t result = 0;
    const bool autoEvent = words[1] == "auto";
    // The lambda works on this method's locals by reference, so it relies on Run returning only
    // after the lambda has finished. The result read below depends on the same rule.
    m_worker->Run([&] {
        result = autoEvent ? peripheral->RaiseAuto(xfs, eventType, data, component)
                           : peripheral->RaiseReturn(xfs, eventType, data, component);
    });
    return "OK " + simwords::Hex(result);
}

// stamped <p> <xfs> <count>: `count` automatic events raised one after the
// other on the simulator's thread, each carrying the steady clock's
// nanoseconds at its raise as 8 bytes of data (for latency measurements).
std::string CSimInstance::RaiseStamped(const Words& words) {
    if (words.size() < 4) return kUsage;
    CSimPeripheral* peripheral = PeripheralAt(words[1]);
    const std::uint32_t xfs = simwords::Number(words[2]);
    const std::uint32_t count = simwords::Number(words[3]);
    // The whole burst is a single job, so no other job on the worker falls between two of its
    // events.
    m_worker->Run([&] {
        std::vector<std::uint8_t> data(sizeof(std::int64_t));
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count();
            // The bytes are in the machine's own order, so a reader copies them back into a 64-bit
            // integer and compares it with its own steady clock. The buffer is reused for each
            // event.
            std::memcpy(data.data(), &now, sizeof now);
            peripheral->RaiseAuto(xfs, 1, data, {});
        }
    });
    return "OK";
}

// alarm set|clear|get <name> | counter inc|dec|reset <name>
// | variable set|settext|setbool|get|gettext|getbool <name> [value]
// | config getstr|getint|getbool <section> <key> | config setstr|setint|setbool <section> <key> <value>
// | log <key> <text>
// Each call reaches the host on the simulator's thread.
std::string CSimInstance::Host(const Words& words, const std::string& line) {
    const std::string& tool = words[0];
    if (words.size() < 3) return kUsage;
    const std::string& verb = words[1];
    const std::string pkg = kPackageName;
    // Stays in place when the tool is unavailable, the verb is unknown or a needed word is
    // missing, so those branches need no answer of their own.
    std::string answer = kUsage;
    m_worker->Run([&] {
        // Caught inside the job, so that a parsing error or an exception from the host becomes the
        // answer instead of leaving the job on the worker thread.
        try {
            if (tool == "log" && m_log) {
                const std::int32_t sourceLine = 1;
                const std::int32_t value = 0;
                // "log" has no verb: its second word is the key, and the text comes from the raw
                // line to keep its spacing.
                answer = "OK " + simwords::Hex(m_log->Log(pkg, m_name, words[1], simwords::Rest(line, 2),
                                                          "SimPeripherals.cpp", &sourceLine, &value));
            } else if (tool == "alarm" && m_alarm) {
                const std::string& name = words[2];
                if (verb == "set") answer = "OK " + simwords::Hex(m_alarm->SetAlarm(pkg, m_name, name));
                if (verb == "clear") answer = "OK " + simwords::Hex(m_alarm->ClearAlarm(pkg, m_name, name));
                if (verb == "get") {
                    // Starts at 0, which is what the answer shows if the host reports an error
                    // without writing a state.
                    std::int32_t state = 0;
                    const std::uint32_t r = m_alarm->GetAlarmState(pkg, m_name, name, &state);
                    answer = "OK " + simwords::Hex(r) + " " + std::to_string(state);
                }
            } else if (tool == "counter" && m_variable) {
                const std::string& name = words[2];
                if (verb == "inc") answer = "OK " + simwords::Hex(m_variable->IncCounter(pkg, m_name, name));
                if (verb == "dec") answer = "OK " + simwords::Hex(m_variable->DecCounter(pkg, m_name, name));
                if (verb == "reset") answer = "OK " + simwords::Hex(m_variable->ResetCounter(pkg, m_name, name));
            } else if (tool == "variable" && m_variable) {
                const std::string& name = words[2];
                if (verb == "set" && words.size() > 3)
                    answer = "OK " + simwords::Hex(m_variable->SetVariable(
                                         pkg, m_name, name, static_cast<std::int32_t>(simwords::Number(words[3]))));
                if (verb == "settext")
                    answer =
                        "OK " + simwords::Hex(m_variable->SetVariableText(pkg, m_name, name, simwords::Rest(line, 3)));
                if (verb == "setbool" && words.size() > 3)
                    answer = "OK " + simwords::Hex(m_variable->SetVariableBool(pkg, m_name, name, words[3] != "0"));
                if (verb == "get") {
                    std::int32_t value = 0;
                    const std::uint32_t r = m_variable->GetVariable(pkg, m_name, name, &value);
                    answer = "OK " + simwords::Hex(r) + " " + std::to_string(value);
                }
                if (verb == "gettext") {
                    std::string value;
                    const std::uint32_t r = m_variable->GetVariableText(pkg, m_name, name, &value);
                    answer = "OK " + simwords::Hex(r) + " " + value;
                }
                if (verb == "getbool") {
                    bool value = false;
                    const std::uint32_t r = m_variable->GetVariableBool(pkg, m_name, name, &value);
                    answer = "OK " + simwords::Hex(r) + " " + (value ? "1" : "0");
                }
            } else if (tool == "config" && m_config && words.size() > 3) {
                const std::string& section = words[2];
                const std::string& key = words[3];
                if (verb == "getstr") {
                    std::string value;
                    const std::uint32_t r = m_config->GetVarConfigString(pkg, section, key, &value);
                    answer = "OK " + simwords::Hex(r) + " " + value;
                }
                if (verb == "getint") {
                    std::int32_t value = 0;
                    const std::uint32_t r = m_config->GetVarConfigInt(pkg, section, key, &value);
                    answer = "OK " + simwords::Hex(r) + " " + std::to_string(value);
                }
                if (verb == "getbool") {
                    bool value = false;
                    const std::uint32_t r = m_config->GetVarConfigBool(pkg, section, key, &value);
                    answer = "OK " + simwords::Hex(r) + " " + (value ? "1" : "0");
                }
                if (verb == "setstr")
                    answer =
                        "OK " + simwords::Hex(m_config->SetVarConfigString(pkg, section, key, simwords::Rest(line, 4)));
                if (verb == "setint" && words.size() > 4)
                    answer = "OK " + simwords::Hex(m_config->SetVarConfigInt(
                                         pkg, section, key, static_cast<std::int32_t>(simwords::Number(words[4]))));
                if (verb == "setbool" && words.size() > 4)
                    answer = "OK " + simwords::Hex(m_config->SetVarConfigBool(pkg, section, key, words[4] != "0"));
            }
        } catch (const std::exception& e) {
            answer = std::string("ERR ") + e.what();
        }
    });
    return answer;
}
