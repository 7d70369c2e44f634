#pragma once
// The test and reset screens' ports on the rest of the maintenance automaton:
// the agent's test screens, the token trash's receipt, its box's tag and the
// central system, the add-value reader, the cash service's polling and the
// newer screens' state line and keyed text.
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devicetests/ResetScreens.h"

class IAgentTestScreens;

class CMaintenanceAutomaton::ResetScreensLinks final : public IResetScreensDisplays,
                                                       public ITokenTrashLinks,
                                                       public ICardLoaderLinks,
                                                       public INewScreenReader {
public:
    ResetScreensLinks(CMaintenanceAutomaton& automaton, IAgentTestScreens* testScreens)
        : m_automaton(automaton), m_testScreens(testScreens) {}

    void ShowOutputRow(std::int16_t row, bool done) override;
    void ShowRecyclerRow(std::int16_t row, bool done) override;
    void ShowTokenTrashReset(bool done) override;
    void ShowManagementMenu() override;

    void PrintReset() override;
    void ForgetBoxTag() override;
    void ReportBoxRemoved() override;

    void StopReader() override;
    void EjectCard() override;
    void ResumeCashPolling() override;

    void WriteStateLine() override;
    std::string KeyedText(const CKIVEvent& event) override;

private:
    CMaintenanceAutomaton& m_automaton;
    IAgentTestScreens* const m_testScreens;
};
