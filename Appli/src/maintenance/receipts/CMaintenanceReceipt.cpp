// The maintenance receipts of the device handlers (header, printing, the
// adders they use) and the printer found at activation.
#include <array>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Data/IParameters.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IMaintenanceMmi.h"
#include "platform/Utf16.h"
#include "Services/receiptprinter/IReceiptPage.h"

namespace {
// Returned by BuildMaintenanceReceipt with or without a printer, so a caller cannot tell from it
// whether a header was set.
constexpr int kReceiptHeaderResult = 5;
// Counted in bytes, as passed to GetProductText; the array of char16_t holds half as many units,
// 128 / 2 = 64.
constexpr int kStationNameBytes = 128;
}  // namespace

void CMaintenanceAutomaton::ActivateDevices() {
    IReceiptPage* const page = m_peers.receiptPage;
    // The actions were given a raw pointer to the printer, so they are dropped before it.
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

// In either argument -1 means not given: the kind then comes from the printer's GetFirstActionCode
// and the extra value is left unset. Callers therefore add their action first, then build the
// header, then print.
int CMaintenanceAutomaton::BuildMaintenanceReceipt(int kind, int extraValue) {
    Line(CTrace::kInfo, "BuildMaintenanceReceipt - START");
    if (m_pMaintenanceReceiptPrinter) {
        MaintenanceReceiptHeader header;
        IModeAccess* const mode = GetModeAccess();
        // Without mode access the station is 0, and the station name, equipment and logical
        // identifiers keep the header's defaults.
        const int station = mode != nullptr ? mode->GetStationId() : 0;
        if (m_n.parameters != nullptr && mode != nullptr) {
            std::array<char16_t, kStationNameBytes / 2> name{};
            // An unknown station leaves the name empty.
            if (m_n.parameters->GetProductText(0, station, name.data(), kStationNameBytes, mode->GetLanguage()) == 0) {
                // The string view below looks for a terminator, so the last of the 64 units is
                // forced to zero to keep that search inside the array even if the text filled it.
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

// Answers 0 as long as ActivateDevices has not made the actions, where the adders below answer 5.
int CMaintenanceAutomaton::PrintReceipt() { return m_receiptActions ? m_receiptActions->PrintReceipt() : 0; }

int CMaintenanceAutomaton::AddRororoduzAction(const CKIVEvent& event) {
    return m_receiptActions ? m_receiptActions->AddRororoduzAction(event) : 5;
}

int CMaintenanceAutomaton::AddCoinRecyclerCountingAction(const CKIVEvent& event) {
    return m_receiptActions ? m_receiptActions->AddCoinRecyclerCountingAction(event) : 5;
}
