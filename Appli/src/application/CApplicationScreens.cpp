// What the passenger sees and hears while no sale runs: the idle screens,
// the degraded-mode icons, the LED board's messages and the saleable-token count.
#include <vector>

#include "Appli/src/application/CApplication.h"
#include "Appli/src/application/TicketManagementRecord.h"
#include "KivCore/IModePeripherals.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/addvalue/IApplicationAddValue.h"
#include "Services/cash/IApplicationCash.h"
#include "TicketProcessing/ITicketProcessing.h"

namespace {

// Unavailability flags of the cash service and the printer.
constexpr std::size_t kCoinsRefused = 6;
constexpr std::size_t kNotesRefused = 7;
constexpr std::size_t kNoChange = 8;
constexpr std::size_t kNoPrinter = 9;
// Synthetic alarms of the cash service.
constexpr std::int16_t kSynthChangeDisable = 117;
constexpr std::int16_t kSynthBnaDisable = 118;
constexpr std::int16_t kSynthBillDispenserDisable = 119;
constexpr std::int16_t kSynthCoinPaymentDisable = 120;
constexpr std::int16_t kSynthCoinChangeDisable = 121;
constexpr std::int16_t kNoBillChange = 102;
constexpr std::int16_t kNoCoinChange = 105;
constexpr std::int16_t kCoinTillFull = 8;
constexpr std::int32_t kLedColour = 0xff00;
constexpr std::int32_t kLedNoAddValue = 9;
// The help block of the ticket-check screens.
constexpr int kHelpBlock = 11;
// Saleable-token counts always sent, before only changes are.
constexpr std::int32_t kSaleableRefreshes = 5;

}  // namespace

// Shows one numbered screen and does the work tied to it, such as timers, voice, icons and lights.
// The result is the answer of the last MMI call passed to keep, or 0 when none was made; later
// answers replace earlier ones. On screen 2, for example, ShowBasePanel's answer replaces that of
// DisplayOutOfService.
int CApplication::DisplayScreen(int screen) {
    // The start-up screen is a separate process, so it is ended before any screen of the
    // application is shown.
    KillInitializeScreen();
    Line(CTrace::kPrintf, AutomatonText("DisplayScreen() - screen [%d]", screen));
    IApplicationMmi* const mmi = m_n.mmi;
    int result = 0;
    auto keep = [&](int answer) { result = answer; };
    std::uint32_t identifier = 0;
    std::int32_t reason = 0;
    const bool test = TestMode();
    switch (screen) {
        case 2:
            Line(CTrace::kInfo, "DisplayScreen - ZUB OUT_OF_SERVICE_SCREEN");
            GetEquipmentIdentification(identifier, reason);
            if (mmi != nullptr) {
                keep(mmi->DisplayOutOfService(static_cast<int>(identifier), reason));
                keep(mmi->ShowBasePanel());
            }
            // Outside the MMI check: the sub-panel timer is disarmed even when there is no MMI to
            // show the screen.
            Timer(APPLICATION_TIMER_SUB_PANEL).Disarm();
            break;
        case 3:
            Line(CTrace::kInfo, "DisplayScreen - SLEEDisplayZUBOutOfServiceScreenPING_MODE_SCREEN");
            if (mmi != nullptr) {
                keep(mmi->DisplaySleepingMode());
                keep(mmi->ShowBasePanel());
            }
            break;
        case 4: {
            Line(CTrace::kInfo, "DisplayScreen - SHUTDOWN_SCREEN");
            IModeAccess* const mode = GetModeAccess();
            // An open agent session keeps its display. The break leaves only the switch, so the
            // ticket-management screen is still hidden below on machine type 2.
            if (mode != nullptr && mode->IsAgentSessionOpen()) break;
            GetEquipmentIdentification(identifier, reason);
            if (mmi != nullptr) keep(mmi->DisplayOutOfService(static_cast<int>(identifier), reason));
            break;
        }
        case 5:
            Line(CTrace::kInfo, "DisplayScreen - FUNCTION_MSG_MODE_TEST");
            Line(CTrace::kInfo, "DisplayScreen() - FUNCTION_MSG_MODE_TEST  UNAVAILABLE : We signal it");
            if (mmi != nullptr) {
                keep(mmi->DisplayInformation(107, 0, 0, 0));
                keep(mmi->DisplayAction({4}, true));
            }
            break;
        case 6: {
            if (m_n.cash != nullptr) m_n.cash->Rororoduz_SetDisablePolling(false);
            EjectAndPollAddValueReader();
            UpdateMMIicons();
            UpdateServitudeLights();
            Line(CTrace::kInfo, "DisplayScreen - FIRST_SELECTION_SCREEN");
            std::vector<VoiceGuidanceItem> voice{{3, 0, 0}};
            // Item 3 is played in every case, and a second item is added only while coins are
            // accepted. Notes refused adds 19 if the no-change flag is set and 7 if not; notes
            // accepted adds 8 if that flag is set and nothing otherwise. Coins accepted, notes
            // refused and change available thus plays 3 then 7.
            if (m_unavailability[kCoinsRefused] == 0) {
                if (m_unavailability[kNotesRefused] != 0)
                    voice.push_back({m_unavailability[kNoChange] != 0 ? 19 : 7, 0, 0});
                else if (m_unavailability[kNoChange] != 0)
                    voice.push_back({8, 0, 0});
            }
            if (mmi != nullptr) mmi->PlayVoiceGuidance(voice);
            // Each return to the first selection drops the passenger's earlier choice: the line
            // goes back to the configured one and -1 stands for no destination. BeginStateSale
            // makes the same reset after an add-value session.
            m_selectedLine = m_settings.lineNumber;
            m_selectedItem = 0;
            m_selection.selectedDestination = -1;
            IModeAccess* const mode = GetModeAccess();
            // Only the low byte of the station id is sent, so 0x0203 becomes 3; without mode
            // access the station is 0.
            const int station = mode != nullptr ? mode->GetStationId() & 0xFF : 0;
            if (mmi != nullptr) keep(mmi->SendServiceStatus(0, station));
            if (m_n.cash != nullptr) m_n.cash->ClearQrCodePayment();
            if (mmi != nullptr) keep(mmi->ShowBasePanel());
            break;
        }
        case 7: {
            Line(CTrace::kInfo, "DisplayScreen - CHECK_TICKET_SCREEN");
            UpdateMMIicons();
            UpdateServitudeLights();
            // Checked only here because the icon and light updates above do their own null checks,
            // and the LED board does not need the MMI.
            if (mmi == nullptr) break;
            keep(mmi->DisplayCheckTicket(204));
            mmi->PlayVoiceGuidance({{34, 0, 0}});
            keep(mmi->DisplayHelpMessage(0, {kHelpBlock, 1, 1, 2, 15}));
            // Action 4 is offered in test mode only; otherwise the list is empty.
            keep(mmi->DisplayAction(test ? std::list<int>{4} : std::list<int>{}, true));
            IModeAccess* const mode = GetModeAccess();
            keep(mmi->StartDisplayScrollingMessage(mode != nullptr ? mode->GetStationId() & 0xFF : 0));
            break;
        }
        case 8:
        case 9:
            if (mmi == nullptr) break;
            // Screens 8 and 9 differ only in two numbers: 8 uses information 206 with 7 as the
            // last help value, 9 uses 207 with 19.
            keep(mmi->DisplayInformation(screen == 8 ? 206 : 207, 0, 0, 0));
            keep(mmi->DisplayHelpMessage(0, {kHelpBlock, 1, 2, 2, screen == 8 ? 7 : 19}));
            keep(mmi->DisplayAction({}, true));
            ShowTicketManagementActions();
            break;
        case 10: {
            Line(CTrace::kInfo, "DisplayScreen - TICKET_MANAGEMENT_SCREEN");
            const TicketManagementRecord record =
                BuildTicketManagementRecord(m_cardRefused, m_cardInformation, m_analysisValue);
            if (mmi == nullptr) break;
            keep(mmi->DisplayTicketManageScreen(m_cardRefused ? 1 : 0, record));
            // The penalty is set to 0 only for a card that was not refused; for a refused card no
            // penalty call is made.
            if (!m_cardRefused) keep(mmi->DisplayTicketManagePenalty(0));
            ShowTicketManagementActions();
            break;
        }
        default:
            // Numbers 0 and 1 are in range but have no case, so they do nothing and leave no trace
            // here; -1 or 11 is logged as undefined.
            if (screen < 0 || screen > 10)
                Line(CTrace::kDebug, AutomatonText("DisplayScreen - undefined screen[%d]", screen));
            break;
    }
    // Done after the switch so that it follows the out-of-service display, and its answer then
    // becomes the result.
    if ((screen == 2 || screen == 4) && MachineType() == 2 && mmi != nullptr) keep(mmi->HideTicketManageScreen());
    // Screen 4 shares the out-of-service display but stays silent.
    if (screen == 2 || screen == 3) PlayAnnouncement(screen);
    return result;
}

// Works out the reason again through GetEquipmentIdentification, since DisplayScreen fetches it
// for screens 2 and 4 but not for 3.
void CApplication::PlayAnnouncement(int screen) {
    std::uint32_t identifier = 0;
    std::int32_t reason = 0;
    GetEquipmentIdentification(identifier, reason);
    Line(CTrace::kInfo, AutomatonText("***** trace for Alarm ID : ********* [%d]", reason));
    // Reasons 270 and 271 take precedence over the screen: either gives sequence 33. With any
    // other reason screen 3 plays 2 and screen 2 plays 17.
    const int sequence = (reason == 270 || reason == 271) ? 33 : (screen == 3 ? 2 : 17);
    if (m_n.mmi != nullptr) m_n.mmi->PlayVoiceGuidance({{sequence, 0, 0}});
}

void CApplication::ShowTicketManagementActions() {
    if (m_n.mmi == nullptr) return;
    // The two actions carry opposite signs: a refused card sends -28 then 27, an accepted one 28
    // then -27. Both are sent each time, so the pair follows the current state of m_cardRefused
    // whatever was sent before.
    const int actions[2] = {m_cardRefused ? -28 : 28, m_cardRefused ? 27 : -27};
    for (int action : actions) (void)m_n.mmi->DisplayTicketManageAction(action);
}

// Chooses one icon for cash, one for change and one for the receipt, sets all three, then sends
// them with a single call. The flags are read afresh on each call, so callers need only call it
// again after a flag changes.
void CApplication::UpdateMMIicons() {
    Line(CTrace::kPrintf, "UpdateMMIicons - START");
    if (m_n.mmi != nullptr) {
        const bool cashFailed = m_unavailability[kCoinsRefused] != 0 || m_unavailability[kNotesRefused] == 0;
        const int cash = cashFailed ? 6 : 9;
        const int change = m_unavailability[kNoChange] != 0 ? 2 : 1;
        const int receipt = m_unavailability[kNoPrinter] != 0 ? 5 : 4;
        (void)m_n.mmi->SetDegradedModeIcon(cash);
        (void)m_n.mmi->SetDegradedModeIcon(change);
        (void)m_n.mmi->SetDegradedModeIcon(receipt);
        (void)m_n.mmi->SendDegradedModeIcons();
        Line(CTrace::kInfo,
             AutomatonText("UpdateMMIicons - CashPayment[%s] GiveChanges[%s] PrintReceipt[%s]",
                           cash == 6 ? "OK" : "FAIL", change == 1 ? "OK" : "FAIL", receipt == 4 ? "OK" : "FAIL"));
    }
    Line(CTrace::kPrintf, "UpdateMMIicons - END");
}

// Turns the unavailability flags and the cash alarms into one message number for the LED board,
// plus a second one when add value is unavailable. DisplayScreen calls it for the first selection
// and the ticket check.
void CApplication::UpdateServitudeLights() {
    Line(CTrace::kPrintf, "UpdateServitudeLights - start");
    Line(CTrace::kPrintf, AutomatonText("Kiv Mode is [%d]", static_cast<int>(m_mode)));
    Line(CTrace::kPrintf, AutomatonText("MaintenanceIndicator is [%d]", m_maintenanceEntered ? 1 : 0));
    // In any other mode, or during maintenance, the board keeps what it shows; BeginStateNoSale
    // sends its own message instead.
    if (m_mode != IN_SERVICE || m_maintenanceEntered) return;
    const bool changeDisabled = IsAlarmActive(RORORODUZ_COMP, kSynthChangeDisable);
    const bool bnaDisabled = IsAlarmActive(RORORODUZ_COMP, kSynthBnaDisable);
    const bool billDispenserDisabled = IsAlarmActive(RORORODUZ_COMP, kSynthBillDispenserDisable);
    const bool coinChangeDisabled = IsAlarmActive(RORORODUZ_COMP, kSynthCoinChangeDisable);
    const bool coinPaymentDisabled = IsAlarmActive(RORORODUZ_COMP, kSynthCoinPaymentDisable);
    // A missing servitude ends the update before the LED board is reached, so the board keeps its
    // earlier messages.
    if (m_n.servitude == nullptr) {
        Line(CTrace::kError, "UpdateServitudeLights(): servitude failed");
        return;
    }
    const bool noBillChange = IsAlarmActive(RORORODUZ_COMP, kNoBillChange);
    const bool noCoinChange = IsAlarmActive(RORORODUZ_COMP, kNoCoinChange);
    const bool coinTillFull = IsAlarmActive(RORORODUZ_COMP, kCoinTillFull);
    const bool coinsKo = m_unavailability[kCoinsRefused] != 0;
    const bool notesKo = m_unavailability[kNotesRefused] != 0;
    // The notes flag counts only while coins still work, but the alarm counts in either case. The
    // coin test further down mirrors this, with the full coin till as an extra cause.
    const bool notesRefused = (!coinsKo && notesKo) || bnaDisabled;
    const bool noChange = m_unavailability[kNoChange] != 0 || changeDisabled;
    bool coinsOnly = false;
    bool notesOnly = false;
    // The kind of change is looked at only when change can be given at all; otherwise both values
    // stay false and message 3 is chosen anyway.
    if (!noChange) {
        Line(CTrace::kPrintf, " LED Refund OK");
        coinsOnly = noBillChange || billDispenserDisabled;
        Line(CTrace::kPrintf, coinsOnly ? "LED isRefundCoinOnly true" : "LED isRefundCoinOnly false");
        notesOnly = noCoinChange || coinChangeDisabled;
        Line(CTrace::kPrintf, notesOnly ? "LED isRefundBNonly true" : "LED isRefundBNonly false");
    }
    const bool coinsRefused = (coinsKo && !notesKo) || coinTillFull || coinPaymentDisabled;
    Line(CTrace::kPrintf, AutomatonText("m_HWstate.m_rororoduzCoinKo [%d]", coinsKo ? 1 : 0));
    Line(CTrace::kPrintf, AutomatonText("m_HWstate.m_rororoduzBnaKo [%d]", notesKo ? 1 : 0));
    Line(CTrace::kPrintf, AutomatonText("l_alarm_CoinPaymentDisable.m_state [%d]", coinPaymentDisabled ? 1 : 0));
    Line(CTrace::kPrintf, AutomatonText("l_alarm_CoinBoxFull.m_state [%d]", coinTillFull ? 1 : 0));
    // Only the first match counts, in the order no change, notes refused, coins refused,
    // coins-only change, notes-only change; 0 means none of them. If alarms 102 and 105 are both
    // active with nothing else wrong, coinsOnly and notesOnly are both true and message 4 is sent.
    int message = 0;
    if (noChange)
        message = 3;
    else if (notesRefused)
        message = 1;
    else if (coinsRefused)
        message = 2;
    else if (coinsOnly)
        message = 4;
    else if (notesOnly)
        message = 5;
    std::vector<std::int32_t> messages{message};
    // Added to the main message rather than replacing it: with notes refused and no add value the
    // list is 1, 9.
    if (!IsAddValueAvailable()) messages.push_back(kLedNoAddValue);
    if (m_n.ledBoard != nullptr) {
        // An answer of 0 from the board means success; a failure is only logged.
        const bool shown = m_n.ledBoard->DisplayLedMessageList(messages, kLedColour) == 0;
        Line(CTrace::kInfo, shown ? "Display LED Led Message Success"
                                  : "Display LED Led Message and Information Session DegradeMode failed");
    }
    Line(CTrace::kPrintf, "UpdateServitudeLights - end");
}

// Called at each entry into the sale state. Without ticket processing the list stays empty and the
// count is 0.
void CApplication::UpdateSaleableTokenCount() {
    std::vector<std::int32_t> tokens;
    if (m_n.ticketProcessing != nullptr) m_n.ticketProcessing->GetSaleableTokens(tokens);
    const auto count = static_cast<std::int32_t>(tokens.size());
    // Both conditions are needed to skip the send. While the refresh counter is below 5 even an
    // unchanged count goes out; from then on a count of 12 after 12 is skipped, while 11 after 12
    // is sent.
    if (count == m_saleableTokenCount && m_saleableRefreshCount >= kSaleableRefreshes) return;
    ++m_saleableRefreshCount;
    m_saleableTokenCount = count;
    // The value passed is the number of saleable tokens, not an amount.
    if (m_n.mmi != nullptr) (void)m_n.mmi->SendHighestFare(count);
}
