#pragma once
// One cash box or hopper of the stand-in: every command is logged and
// answered by its script; the commands with a completion are queued and
// completed through the instance's master peripheral, the one the host
// starts. Each box keeps its tag: a read answers it, a write replaces it.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Services/Inta/ICmdHopper.h"
#include "sim/drivers/cash/CSimCashPeripheral.h"
#include "sim/drivers/cash/CSimCashThreads.h"

class CSimCashBox : public CSimCashPeripheral, public ICmdHopper {
public:
    CSimCashBox(CSimCashState& state, CSimCashThreads& threads, CSimCashPeripheral& master, std::string component,
                std::uint32_t index);

    std::uint32_t DistributeItem(std::uint32_t count) override;
    std::uint32_t AcceptExtraction() override;
    std::uint32_t DenyExtraction() override;
    std::uint32_t PutIntoService(std::int32_t serialNumber, std::uint32_t contentType, std::uint32_t count,
                                 std::uint32_t reserved) override;
    std::uint32_t MoveIntoBox(std::uint32_t vault, std::uint32_t coins) override;
    std::uint32_t Dump(std::uint32_t destination, std::uint32_t maxItems) override;
    std::uint32_t ReadTag() override;
    std::uint32_t WriteTag(const cash::RororoduzTagData* tag) override;
    std::uint32_t HopperReserved(std::uint32_t value1, std::uint32_t value2) override;
    std::uint32_t IsAllowtoDump(std::uint32_t vault) override;

    cash::RororoduzTagData Tag() const;
    void SetTag(const cash::RororoduzTagData& tag);
    std::uint32_t Index() const { return m_index; }
    // The data of a box movement event (2001, 2002): the report and its content pairs.
    static std::vector<std::uint8_t> MovementReport(const cash::RororoduzBoxReport& report,
                                                    const std::vector<cash::RororoduzBoxContent>& content);

private:
    template <class... Args>
    std::uint32_t Queued(const char* name, std::uint32_t command, const Args&... args) {
        const std::uint32_t result = Call(name, 0, m_index, args...);
        if (result != 0) return result;
        return m_threads.Queue([this, name, command] { Complete(name, command); });
    }
    void Complete(const char* name, std::uint32_t command);

    CSimCashThreads& m_threads;
    CSimCashPeripheral& m_master;
    std::uint32_t m_index;
    mutable std::mutex m_tagMutex;
    cash::RororoduzTagData m_tag;
};
