#pragma once
// The control socket of one cash library stand-in instance,
// "$KIV_ROOT/Run/SimCash-<instance>.sock" (SimControlClient's path): one command a line, one answer
// line ("OK ..." or "ERR ...") each. What tests in other processes, simctl
// and the demo use to steer the library:
//   calls | clear-calls | script <operation> <result> [times] | completion <operation> <eventType>
//   hold on|off
//   payment                       the running payment: "OK <accepting> <price> <inserted>"
//   coin <value> | note <value>   money inserted into the running payment (1602, and 1605 at its price)
//   door <door> opened|closed|locked|unlocked     a door sensor (10034 with 1801 to 1804)
//   box extracted|inserted <box> [serial <n>] [content <type>:<count>,...]   a box movement (2001, 2002)
//   tag <box> [<32 hex digits>]   a box's tag contents, read or set
//   module-status <module> <code> the status text the coin module (1) or recycler (2) reports
//   alarm set|clear <name>        an alarm raised or cleared through the host's alarm tool
//   variable <component> <key> <value>   a variable the library keeps in the host (a box's serial number)
//   event auto|return <command> <event> [data <hex>] [comp <name>]   any event of the library
// Boxes are numbered in the order the library lists them, from 0.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/control/ControlServer.h"

class CSimCashBox;
class CSimCashPeriph;
class CSimCashState;
class CSimCashThreads;
class IDataManager;

class CSimCashCommands {
public:
    struct Parts {
        std::string instance;
        CSimCashState& state;
        CSimCashThreads& threads;
        CSimCashPeriph& periph;
        std::vector<CSimCashBox*> boxes;
        std::vector<std::uint32_t> boxListIndexes;  // each box's index in the instance's peripheral list
        std::function<IDataManager*()> dataManager;
    };

    // Listens at once; without a socket the instance runs unsteered.
    explicit CSimCashCommands(Parts parts);
    ~CSimCashCommands();
    CSimCashCommands(const CSimCashCommands&) = delete;
    CSimCashCommands& operator=(const CSimCashCommands&) = delete;

    std::string Execute(const std::string& line);

private:
    using Words = std::vector<std::string>;
    std::string Run(const Words& words, const std::string& line);
    std::string Box(const Words& words);
    std::string Tag(const Words& words);
    std::string Alarm(const Words& words);
    std::string Variable(const Words& words);
    std::string Event(const Words& words);
    CSimCashBox& BoxAt(const std::string& number) const;

    Parts m_parts;
    sim::ControlServer m_server;  // last: stopped before the rest goes
};
