#pragma once
// The agent's stock corrections of the token containers (state 82) and of the
// card containers (state 96): the stock screen from the counters, the keyed
// identifiers and quantities checked, a container whose extracted alarm is set
// left as it is, and each changed one put into service again: a token
// container taken out and put in on the bridge with its receipts and its
// refill counter, a card container filled. Runs on the application's thread.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "Appli/src/maintenance/containers/ContainerPorts.h"
#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"

class IAutomatonTrace;

// The dispensers as the corrections set them.
class IStockDispensers {
public:
    virtual ~IStockDispensers() = default;
    virtual void SetTokenHopperContent(bool secondHopper, std::int32_t serial, std::int32_t quantity) = 0;
    virtual void FillCardHopper(std::int32_t serial, std::int32_t value, std::int32_t quantity,
                                std::int32_t hopper) = 0;
};

// None null but the trace.
struct ContainerStockPorts {
    IContainerScreens* screens = nullptr;
    IContainerCounters* counters = nullptr;
    IContainerAlarms* alarms = nullptr;
    IStockDispensers* dispensers = nullptr;
    ITokenContainerReports* reports = nullptr;
    ITokenReceipts* receipts = nullptr;
    IContainerHost* host = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class ContainerStock {
public:
    static constexpr int kFunction = 90;
    static constexpr int kCardCommandFunction = 95;

    explicit ContainerStock(const ContainerStockPorts& ports) : m_ports(ports) {}

    // Both stock states answered by OnScreen.
    static std::span<const ScreenRoute<ContainerStock>> ScreenRoutes();

    // The entries of the token stock (82) and the card stock (96).
    void BeginTokens();
    void BeginCards();
    // The agent's answers in both states: the menu selection once validated or cancelled, the
    // state again when a quantity is refused.
    MaintenanceStep OnScreen(const MMIScreenEvent& screen);

    // The containers the last validation changed.
    const std::array<bool, 2>& TokensChanged() const { return m_tokenChanged; }
    const std::array<bool, 2>& CardsChanged() const { return m_cardChanged; }

private:
    MaintenanceStep Validate(const MMIScreenEvent& screen, bool cards);
    // Each changed token container taken out and put in again under its new identifier and quantity.
    void StockManagement(const std::array<std::int32_t, 2>& oldSerial, const std::array<std::int32_t, 2>& oldQuantity,
                         const std::array<std::int32_t, 2>& newSerial, const std::array<std::int32_t, 2>& newQuantity);
    // The refill counter of each changed token container.
    void UpdateStockCounters();
    MaintenanceStep ToMenu();
    void Trace(int level, const std::string& text) const;

    const ContainerStockPorts m_ports;
    std::array<bool, 2> m_tokenChanged{};
    std::array<bool, 2> m_cardChanged{};
};
