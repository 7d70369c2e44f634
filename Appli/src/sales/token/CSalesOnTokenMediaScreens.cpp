// The token sale's screens, and the wait for the passenger's QR-code payment:
// one look at the answers now and one at each expiry of the sale's QR timer,
// so the application's thread goes on with its events meanwhile.
#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/sales/token/CSalesOnTokenMedia.h"
#include "Appli/src/sales/token/SelectionRecord.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "Data/IParameters.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"

namespace {
constexpr int kDistributionStatus = 300;
constexpr int kSelectionErrorInformation = 39;
constexpr int kSelectionErrorVoice = 24;
constexpr int kActionNoQuantity = -10;
constexpr std::int32_t kChoicesKind = 1;
constexpr std::int32_t kDestinationsList = 17;
constexpr std::int32_t kPaymentMeansKind = 8;
constexpr std::int32_t kPaymentMeansList = -1;
constexpr int kDestinationsHelpText = 22;
constexpr int kVoiceOneToken = 4;
constexpr int kVoiceNoPrice = 5;
constexpr int kVoiceTokens = 6;
constexpr std::int32_t kTokenSaleKind = 31;
}  // namespace

// A missing user interface and a screen number with no case both return AUTOMATON_OK, so the
// caller sees an error only from a display call that was really made.
int CSalesOnTokenMedia::DisplayScreen(int screen) {
    Line(CTrace::kInfo, AutomatonText("SalesTokenMedia : screen to display %d", screen));
    if (m_c.mmi == nullptr) return AUTOMATON_OK;
    switch (screen) {
        case TOKEN_SCREEN_DISTRIBUTION:
            return ShowDistribution();
        case TOKEN_SCREEN_PRICE:
            return ShowPriceScreen();
        case TOKEN_SCREEN_SELECTION_ERROR:
            return ShowSelectionError();
        case TOKEN_SCREEN_DESTINATIONS:
            return ShowDestinations();
        default:
            return AUTOMATON_OK;
    }
}

int CSalesOnTokenMedia::ShowDistribution() {
    const int result = m_c.mmi->DisplayDistributionStatus(kDistributionStatus, 0, 0, 0);
    const bool tokenKind = m_app.GetMachineType() == 1 && m_tx.GetTransactionKind() == kTokenSaleKind;
    (void)m_c.mmi->DisplayHelpMessage({11, {{1, tokenKind ? 4 : 3}, {2, 4}}});
    return result;
}

int CSalesOnTokenMedia::ShowPriceScreen() {
    SelectionRecord& selection = m_app.Selection();
    // The sign is removed for display only: a total of -300 is shown as 300 and m_totalPrice stays
    // as it was.
    const std::int64_t total = m_totalPrice < 0 ? -m_totalPrice : m_totalPrice;
    const int result =
        m_c.mmi->DisplayStationPrice(m_app.GetSelectedLine(), selection.unitPrice, static_cast<int>(total),
                                     selection.quantity, selection.selectedDestination, selection.selectionRecorded);
    // The flag was handed to DisplayStationPrice just above and is good for one display; redrawing
    // the screen without a new price passes false.
    selection.selectionRecorded = false;
    const std::int32_t quantity = m_tx.GetQuantity();
    const std::int32_t unit = m_tx.GetUnitPrice();
    // The same price and quantity are announced once. After 20 x 2 has been spoken, a redraw at 20
    // x 2 leaves here, before the voice and before the start of the QR wait, while 20 x 3 goes on.
    if (unit == m_announcedUnitPrice && quantity == m_announcedQuantity) return result;
    m_announcedUnitPrice = unit;
    m_announcedQuantity = quantity;
    std::vector<VoiceGuidanceItem> items;
    // For a unit price of 20, a quantity of 3 plays voice 6 and a quantity of 1 plays voice 4.
    // With a price of 0, a quantity of 3 plays voice 5 and a quantity of 1 plays nothing, so the
    // list stays empty.
    if (quantity > 1 && unit != 0)
        items.push_back({kVoiceTokens, unit, quantity});
    else if (quantity == 1 && unit != 0)
        items.push_back({kVoiceOneToken, unit, quantity});
    else if (quantity > 1 && unit == 0)
        items.push_back({kVoiceNoPrice, 0, quantity});
    if (!items.empty()) m_c.mmi->PlayVoiceGuidance(items);
    // A negative m_qrLook means that no wait is running. A wait already under way is not restarted
    // when the price or quantity changes. The count must be 0 before the first look, because
    // LookAtQrAnswers returns at once on a negative one.
    if (m_links.qrFlags != nullptr && m_links.qrFlags->IsSelected() && m_qrLook < 0) {
        m_qrLook = 0;
        LookAtQrAnswers();
    }
    return result;
}

void CSalesOnTokenMedia::LookAtQrAnswers() {
    // An expiry that arrives after the wait has ended finds m_qrLook at -1 and changes nothing.
    if (m_qrLook < 0 || m_links.qrFlags == nullptr) return;
    IQrPaymentFlags& flags = *m_links.qrFlags;
    // Success is tested before the look limit and before the cancellation, so a payment seen on
    // the last look still counts, and it wins when both answers are set.
    if (flags.IsSucceeded()) {
        flags.ClearAnswers();
        m_qrLook = -1;
        const std::int32_t quantity = m_tx.GetQuantity();
        const std::int32_t unit = m_tx.GetUnitPrice();
        Line(CTrace::kInfo, AutomatonText("QrCodePaymentDone() - l_qty=%d l_price=%d ", quantity, unit));
        // The amount is this sale's own total, and only a priced sale is paid so.
        if (m_totalPrice < 1 || m_c.cash == nullptr) {
            Line(CTrace::kError, "QrCodePaymentDone : no priced sale to pay ");
            return;
        }
        (void)m_c.cash->QrCodePaymentDone(static_cast<std::uint32_t>(Total32()));
        m_c.cash->SetQrCodePaymentDone(true);
        return;
    }
    // With qrLooks at 3, the looks numbered 0, 1 and 2 each arm the timer again, and look 3 ends
    // the wait since 3 > 2. The passenger therefore has three delays of qrLookMs.
    if (m_qrLook > m_links.qrLooks - 1) {
        EndQrWait("QrCodePaymentDone : Timeout ");
        return;
    }
    // The limit comes first, so a cancellation found on the last look is traced as a timeout; both
    // end the wait the same way.
    if (flags.IsCancelled()) {
        EndQrWait("QrCodePaymentDone : Cancel ");
        return;
    }
    ++m_qrLook;
    m_app.ArmTimer(TOKEN_SALE_TIMER_QR_WAIT, m_links.qrLookMs);
}

void CSalesOnTokenMedia::EndQrWait(const char* why) {
    // Ending a wait that is not running is harmless to the cash service: its QR flag is set to
    // false only when a wait was really open.
    if (m_qrLook < 0) return;
    m_qrLook = -1;
    m_app.DisarmTimer(TOKEN_SALE_TIMER_QR_WAIT);
    if (why != nullptr) Line(CTrace::kInfo, why);
    // The answers are cleared so that one left from this wait is not taken for an answer to the
    // next. A null reason only leaves out the trace line.
    if (m_links.qrFlags != nullptr) m_links.qrFlags->ClearAnswers();
    if (m_c.cash != nullptr) m_c.cash->SetQrCodePaymentDone(false);
}

int CSalesOnTokenMedia::ShowSelectionError() {
    Line(CTrace::kInfo, "SalesTokenMedia : a sel error screen will be displayed ");
    (void)m_c.mmi->DisplayInformation(kSelectionErrorInformation, 0, 0, 0);
    m_c.mmi->PlayVoiceGuidance({{kSelectionErrorVoice, 0, 0}});
    return m_c.mmi->DisplayAction({KIVMMI_ACTION_RETURN}, true);
}

int CSalesOnTokenMedia::ShowDestinations() {
    DictionaryMap stations;
    // The stations come from product 0 of the parameters. When it can't be read, no list is shown
    // and the result is still AUTOMATON_OK; the trace line is the only sign of it.
    if (m_c.parameters == nullptr || m_c.parameters->GetProduct(0, stations) != IParameters::kOk) {
        Line(CTrace::kError, "In WriteGeneratedLabels( void ), error when we get dictionary of type 0");
        return AUTOMATON_OK;
    }
    Line(CTrace::kInfo, AutomatonText("DisplayScreen - ONE_WAY_PRICE_SELECTION %d", TOKEN_SCREEN_DESTINATIONS));
    m_app.UpdateIconsAndLights();
    // The station number is used twice: as the lower bound of the destinations and, by its low
    // byte, as the scrolling message, so station 258 starts message 2.
    const std::uint16_t own = m_app.GetStationId();
    SelectionList destinations{kChoicesKind, kDestinationsList, {}};
    for (const auto& [key, texts] : stations) {
        // Station keys up to and including this station's are left out: at station 5, key 5 is
        // skipped and key 6 is kept.
        if (static_cast<unsigned>(key) <= own) continue;
        const auto text = texts.find(1);
        const std::u16string name = text != texts.end() ? text->second : std::u16string();
        // The search is case-sensitive and matches anywhere in the name. A station without text 1
        // has an empty name, which matches neither word, so it stays in the list.
        if (name.find(u"Station") != std::u16string::npos || name.find(u"station") != std::u16string::npos) continue;
        destinations.entries.push_back({key, 1, 0});
    }
    std::int32_t means = 1;
    std::vector<std::int32_t> accepted;
    // The value is 0 only when cash is not flagged unavailable and the transaction holds a
    // non-empty selection list; otherwise it stays 1. The content of the list is not used here.
    if (!m_app.IsUnavailable(kCashUnavailable) && m_tx.GetSelectionList(accepted)) means = 0;
    const SelectionList payment{kPaymentMeansKind, kPaymentMeansList, {{means, 1, 0}}};
    const int result = m_c.mmi->DisplayPriceSelection({destinations, payment});
    (void)m_c.mmi->DisplayHelpMessage({11, {{1, 1}, {2, kDestinationsHelpText}}});
    if (m_app.IsTestMode()) (void)m_c.mmi->DisplayAction({KIVMMI_ACTION_RETURN}, true);
    (void)m_c.mmi->DisplayAction({KIVMMI_ACTION_CANCEL, kActionNoQuantity}, true);
    (void)m_c.mmi->StartDisplayScrollingMessage(own & 0xFF);
    return result;
}
