/*
 * Allows and refuses the extraction of the cash boxes and the dispensers around an agent's
 * intervention. Open and Close ask the host about the agent's rights and then drive the devices,
 * skipping a port that is null. The box calls go through AcceptBoxExtraction and
 * DenyBoxExtraction, which keep the set of unlocked boxes in step with what the cash service was
 * told. That set and the card dispenser flag let Close lock what Open released, even when the
 * rights checked at closing differ from those checked at opening.
 */
#include "Appli/src/maintenance/identification/InterventionLocks.h"

#include "Appli/src/automaton/AutomatonTrace.h"
#include "kivtools/CTrace.h"
#include "Services/framework/IDispenser.h"

void InterventionLocks::Line(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

bool InterventionLocks::Grants(int function, bool secondRight) {
    return m_ports.host != nullptr && m_ports.host->Grants(function, secondRight);
}

void InterventionLocks::AcceptBoxExtraction(int box) {
    // Without the cash service the box is not recorded, so the set holds only boxes whose release
    // was really requested.
    if (m_ports.cash == nullptr) return;
    m_unlockedBoxes.insert(box);
    m_ports.cash->AcceptBoxExtraction(box);
}

void InterventionLocks::DenyBoxExtraction(int box) {
    if (m_ports.cash == nullptr) return;
    m_ports.cash->DenyBoxExtraction(box);
    m_unlockedBoxes.erase(box);
}

void InterventionLocks::LockUnlocked() {
    // The loop runs over a copy because DenyBoxExtraction erases the box from m_unlockedBoxes,
    // which would invalidate the iterator of a loop over the set itself.
    const std::set<int> unlocked = m_unlockedBoxes;
    for (int box : unlocked) {
        Line(CTrace::kInfo, AutomatonText("LockUnlockedBoxes - box %d unlocked by the intervention locked again", box));
        DenyBoxExtraction(box);
    }
    m_unlockedBoxes.clear();
    // Close deals with the token dispenser before it calls here, so this part matters when
    // LockUnlocked is called by itself.
    const bool tokenActions = m_ports.host != nullptr && m_ports.host->TokenActionsOpened();
    if (tokenActions && m_ports.tokenDispenser != nullptr) {
        Line(CTrace::kInfo, "LockUnlockedBoxes - token dispenser opened by the intervention locked again");
        if (m_ports.tokenDispenser->DenyExtraction() != 0)
            Line(CTrace::kError, "Error in DenyExtraction for token dispensor");
    }
    if (m_ports.host != nullptr) m_ports.host->ForgetTokenActions();
}

void InterventionLocks::ReadTokenSensors() {
    // The order is that of the flags: name i describes flags[i]. A name left out would leave a
    // null pointer for the %s below.
    static constexpr const char* kSensorNames[MaintenanceTokenSensors::kCount] = {
        "bContainerNotEmpty_1", "bContainerNotEmpty_2", "bHopperPresent_1", "bHopperPresent_2",
        "bContainerPresent_1",  "bContainerPresent_2",  "bPassage1",        "bPassage2",
        "bPassageHopper1",      "bPassageHopper2",      "bPassageOutput",   "bPassageTrash"};
    // The caller must have checked that the token dispenser is present. The flags are filled in
    // place, and a non-zero result skips the trace of their state.
    if (m_ports.tokenDispenser->TestFunction(kSensorTest, m_tokenSensors.flags, MaintenanceTokenSensors::kCount) != 0)
        return;
    std::string text = "Token dispensor sensor state :";
    for (int i = 0; i < MaintenanceTokenSensors::kCount; ++i)
        text += AutomatonText(" %s=%d", kSensorNames[i], static_cast<int>(m_tokenSensors.flags[i]));
    Line(CTrace::kInfo, text);
}

void InterventionLocks::Open(bool secondRight) {
    IInterventionCash* const cash = m_ports.cash;
    // The door is released without a check of rights; the devices below each need theirs.
    if (cash != nullptr) cash->AcceptDoorOpening();
    if (Grants(kCardDispenserFunction, secondRight) && m_ports.cardDispenser != nullptr) {
        if (m_ports.cardDispenser->AcceptExtraction() != 0)
            Line(CTrace::kError, "InitializeAgentTransaction - Error in AcceptExtraction for card dispensor");
        // Set even when AcceptExtraction reported an error, so that Close refuses the extraction
        // again in either case.
        m_cardDispenserUnlocked = true;
    }
    if (Grants(kTokenDispenserFunction, secondRight)) {
        if (m_ports.tokenDispenser != nullptr) {
            // Opening keeps the token dispenser locked; its action screen is what releases it.
            if (m_ports.tokenDispenser->DenyExtraction() != 0)
                Line(CTrace::kError, "InitializeAgentTransaction - Error in DenyExtraction for token dispensor");
            ReadTokenSensors();
        } else {
            Line(CTrace::kWarning, "Token dispensor is not present");
        }
    }
    if (cash == nullptr) return;
    if (Grants(kCoinBoxFunction, secondRight)) DenyBoxExtraction(kCoinBox);
    if (Grants(kBankNoteBoxFunction, secondRight) && cash->IsBnaAvailable()) DenyBoxExtraction(kBankNoteBox);
    // Boxes 5 to 10 are the ones released here, and each is recorded in m_unlockedBoxes.
    if (Grants(kRecyclerFunction, secondRight))
        for (int box = kFirstVault; box <= kLastVault; ++box) AcceptBoxExtraction(box);
    if (Grants(kHopperFunction, secondRight))
        for (int box : {2, 3, 4, 11, 12}) DenyBoxExtraction(box);
    cash->SetMaintenanceMode(true);
    cash->SuperviseHoppers(true);
}

void InterventionLocks::Close(bool testMode) {
    IInterventionCash* const cash = m_ports.cash;
    // The test mode leaves the door as it is, but the devices are still locked below.
    if (!testMode && cash != nullptr) cash->DenyDoorOpening();
    // Only the first right is asked for here. A card dispenser released by the second right is
    // still locked, through the flag.
    if ((Grants(kCardDispenserFunction, false) || m_cardDispenserUnlocked) && m_ports.cardDispenser != nullptr) {
        if (m_ports.cardDispenser->DenyExtraction() != 0)
            Line(CTrace::kError, "Error in DenyExtraction for token dispensor");
    }
    m_cardDispenserUnlocked = false;
    // The token dispenser's action screen opened it whatever the agent's rights.
    const bool tokenActions = m_ports.host != nullptr && m_ports.host->TokenActionsOpened();
    if (Grants(kTokenDispenserFunction, false) || tokenActions) {
        if (m_ports.host != nullptr) m_ports.host->ForgetTokenActions();
        if (m_ports.tokenDispenser == nullptr)
            Line(CTrace::kWarning, "In TerminateAgentTransaction() - Token dispensor is not present");
        else if (m_ports.tokenDispenser->DenyExtraction() != 0)
            Line(CTrace::kError, "In TerminateAgentTransaction() - Error in DenyExtraction for token dispensor");
    }
    if (cash != nullptr) {
        if (Grants(kCoinBoxFunction, false)) DenyBoxExtraction(kCoinBox);
        if (Grants(kBankNoteBoxFunction, false) && cash->IsBnaAvailable()) DenyBoxExtraction(kBankNoteBox);
        if (Grants(kRecyclerFunction, false))
            for (int box = kFirstVault; box <= kLastVault; ++box) DenyBoxExtraction(box);
        if (Grants(kHopperFunction, false))
            for (int box : {2, 3, 4}) DenyBoxExtraction(box);
        // Takes what the rights above did not cover. If Open released boxes 5 to 10 by the second
        // right and the first is not held, all six are still in the set and are refused here; with
        // the first right they have already been erased.
        LockUnlocked();
        cash->SetMaintenanceMode(false);
        cash->SuperviseHoppers(false);
        cash->ClearHopperMap();
    }
    m_unlockedBoxes.clear();
}
