// The maintenance receipts of the device handlers (header, printing, the
// adders they use), the equipment event reports they send and the screens
// and printer found at activation.
#include <array>
#include <cstring>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/EquipmentEventRecords.h"
#include "Data/IMaintenanceCounter.h"
#include "Data/IParameters.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IMaintenanceMmi.h"
#include "platform/Clock.h"
#include "platform/Utf16.h"
#include "Services/Inta/CashPayloads.h"
#include "Services/receiptprinter/IReceiptPage.h"

namespace {
constexpr int kReceiptHeaderResult = 5;
constexpr int kStationNameBytes = 128;
constexpr int kUnitValueCounter = 685;
}  // namespace

void CMaintenanceAutomaton::ActivateDevices() {
    IReceiptPage* const page = m_peers.receiptPage;
    m_receiptActions.reset();
    m_pMaintenanceReceiptPrinter.reset();
    // The coin dump and the checkout reach the devices found now.
    m_cashOps.reset();
    if (page != nullptr) {
        m_pMaintenanceReceiptPrinter = std::make_unique<CMaintenanceReceiptPrinter>(m_keptHistories.Get());
        m_pMaintenanceReceiptPrinter->Activate(page);
    }
    // Without a printer the adders still trace and answer 5.
    m_receiptActions = std::make_unique<CMaintenanceReceiptActions>(
        m_pMaintenanceReceiptPrinter.get(), &m_boxHistorySource,
        [this](int level, const std::string& text, int) { Line(level, text); });
}

int CMaintenanceAutomaton::BuildMaintenanceReceipt(int kind, int extraValue) {
    Line(CTrace::kInfo, "BuildMaintenanceReceipt - START");
    if (m_pMaintenanceReceiptPrinter) {
        MaintenanceReceiptHeader header;
        IModeAccess* const mode = GetModeAccess();
        const int station = mode != nullptr ? mode->GetStationId() : 0;
        if (m_n.parameters != nullptr && mode != nullptr) {
            std::array<char16_t, kStationNameBytes / 2> name{};
            // An unknown station leaves the name empty.
            if (m_n.parameters->GetProductText(0, station, name.data(), kStationNameBytes, mode->GetLanguage()) == 0) {
                name.back() = u'\0';
                header.SetStationName(platform::ToUtf8(std::u16string_view(name.data())));
            }
        }
        if (mode != nullptr) {
            header.SetEquipmentId(mode->GetMachineId());
            header.SetLogicalId(mode->GetLogicalId());
        }
        // The served agent, as the application knows it.
        header.SetAgentId(CurrentAgent().agentId);
        header.SetStationId(station);
        header.SetKind(kind == -1 ? m_pMaintenanceReceiptPrinter->GetFirstActionCode() : kind);
        if (extraValue != -1) header.SetExtra(extraValue);
        m_pMaintenanceReceiptPrinter->SetHeader(header);
    }
    Line(CTrace::kInfo, AutomatonText("BuildMaintenanceReceipt - END - %d", kReceiptHeaderResult));
    return kReceiptHeaderResult;
}

int CMaintenanceAutomaton::PrintReceipt() { return m_receiptActions ? m_receiptActions->PrintReceipt() : 0; }

int CMaintenanceAutomaton::AddRororoduzAction(const CKIVEvent& event) {
    return m_receiptActions ? m_receiptActions->AddRororoduzAction(event) : 5;
}

int CMaintenanceAutomaton::AddCoinRecyclerCountingAction(const CKIVEvent& event) {
    return m_receiptActions ? m_receiptActions->AddCoinRecyclerCountingAction(event) : 5;
}

void CMaintenanceAutomaton::GenerateMaintenanceReport(const SDisRecord* report) {
    Line(CTrace::kInfo, "GenerateMaintenanceReport - START");
    if (report != nullptr && m_n.centralProxy != nullptr) {
        STransactionReport copy = *report;
        (void)m_n.centralProxy->setTransactionEvent(&copy);
    }
    Line(CTrace::kInfo, "GenerateMaintenanceReport - END");
}

namespace {
EquipmentEventAgent ReportAgent(int agentId, int agentType) {
    EquipmentEventAgent agent;
    agent.agentId = static_cast<std::uint16_t>(agentId);
    agent.agentType = static_cast<std::uint8_t>(agentType);
    return agent;
}
}  // namespace

void CMaintenanceAutomaton::SendBnaEncashReport(std::int32_t amount) {
    const STransactionReport report = equipmentevent::EncashmentRecord(
        equipmentevent::kBanknoteEncashment, amount, ReportAgent(CurrentAgent().agentId, m_agent.Type()),
        static_cast<std::uint32_t>(platform::NowSeconds()));
    GenerateMaintenanceReport(&report);
}

void CMaintenanceAutomaton::SendChsEncashReport(std::int32_t amount) {
    const STransactionReport report = equipmentevent::EncashmentRecord(
        equipmentevent::kCoinEncashment, amount, ReportAgent(CurrentAgent().agentId, m_agent.Type()),
        static_cast<std::uint32_t>(platform::NowSeconds()));
    GenerateMaintenanceReport(&report);
}

void CMaintenanceAutomaton::SendHopperReport(const std::uint8_t* dispenseRecord, std::size_t length) {
    cash::RororoduzTestDispense dispense;
    if (dispenseRecord == nullptr || length != sizeof dispense) {
        Line(CTrace::kError, "SendHopperReport - hopper report of another size, not used");
        return;
    }
    std::memcpy(&dispense, dispenseRecord, sizeof dispense);
    const std::array<equipmentevent::DispensedSlot, 2> pairs = {
        equipmentevent::DispensedSlot{dispense.notesCassette1, dispense.itemTypeCassette1},
        equipmentevent::DispensedSlot{dispense.notesCassette2, dispense.itemTypeCassette2}};
    std::array<std::uint16_t, 5> units{};
    for (std::size_t slot = 0; slot < units.size(); ++slot) {
        std::int32_t unit = 0;
        // Only a slot the report names reads its unit value.
        const bool named = pairs[0].slot == slot || pairs[1].slot == slot;
        if (named && m_n.maintenanceCounter != nullptr)
            (void)m_n.maintenanceCounter->GetValue(kUnitValueCounter + static_cast<int>(slot), unit);
        units[slot] = static_cast<std::uint16_t>(unit);
    }
    const STransactionReport report = equipmentevent::HopperReportRecord(
        static_cast<std::int32_t>(dispense.amount), pairs, units, ReportAgent(CurrentAgent().agentId, m_agent.Type()),
        static_cast<std::uint32_t>(platform::NowSeconds()));
    GenerateMaintenanceReport(&report);
}
