/*
 * Builds the token sale as a CSalesOnTokenMedia that reaches the application, the screens and the
 * cash service through small forwarding adapters. MakeTokenSale creates the application and
 * QR-code adapters at once, and leaves the screen and cash ones to a resolve callback handed over
 * with the links. The adapters hold references and own nothing they call, so the application and
 * the peers must outlive the sale. The adapters themselves belong to the returned object, in a
 * base that is constructed before the sale and destroyed after it.
 */
#include "Appli/src/application/links/TokenSaleApplicationLink.h"

#include "Appli/src/application/CApplication.h"
#include "Appli/src/application/links/SalesPeers.h"
#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/sales/token/CSalesOnTokenMedia.h"
#include "Data/IMaintenanceCounter.h"
#include "Data/IParameters.h"
#include "KivCore/ModeAccess.h"
#include "mmi/ISalesMmi.h"
#include "mmi/MMIFlags.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/addvalue/IApplicationAddValue.h"
#include "Services/cash/IPaymentCash.h"
#include "Services/framework/IDispenser.h"
#include "TicketProcessing/ITicketProcessing.h"

namespace {

// The array behind GetUnavailabilityFlags must hold at least this many entries, since
// IsUnavailable reads indexes 0 to 14.
constexpr std::size_t kUnavailabilityFlagCount = 15;
// The equipment type until the central system's identification gives one.
constexpr std::uint16_t kDefaultEquipmentType = 8;

// Holds only a reference to the application and keeps no state of its own. Its timers are taken
// under TIMER_OWNER_TOKEN_SALE, so an id used here stays apart from the same id armed by another
// automaton.
class TokenSaleApplication : public ITokenSaleApplication {
public:
    explicit TokenSaleApplication(CApplication& application) : m_app(application) {}

    void Post(const CKIVEvent& event) override { (void)m_app.OnEvent(event); }
    // A delay of 0 leaves the timer unarmed. Arming an id again replaces its earlier arming, whose
    // late expiry is then no longer delivered.
    void ArmTimer(std::uint16_t id, std::uint32_t delayMs) override {
        (void)m_app.AutomatonTimers().Get(TIMER_OWNER_TOKEN_SALE, id).Arm(delayMs);
    }
    void DisarmTimer(std::uint16_t id) override {
        (void)m_app.AutomatonTimers().Get(TIMER_OWNER_TOKEN_SALE, id).Disarm();
    }
    SelectionRecord& Selection() override { return m_app.Selection(); }
    std::int32_t GetSelectedLine() const override { return m_app.GetSelectedLine(); }
    void SetSelectedLine(std::int32_t line) override { m_app.SetSelectedLine(line); }
    void SetPendingSecondSelection(std::int32_t value) override { m_app.SetPendingSecondSelection(value); }
    std::int32_t GetCancelTimeOut() const override { return m_app.GetCancelTimeOut(); }
    // The range test comes first because the flag is used as an array index: -1 and 15 answer
    // false without touching the array, 14 reads its last checked entry.
    bool IsUnavailable(int flag) const override {
        return flag >= 0 && static_cast<std::size_t>(flag) < kUnavailabilityFlagCount &&
               m_app.GetUnavailabilityFlags()[flag] != 0;
    }
    bool IsPreSalesMode() const override { return m_app.IsPreSalesMode(); }
    void SetAddValueSessionEnded() override { m_app.SetAddValueSessionEnded(); }
    void UpdateIconsAndLights() override { m_app.UpdateIconsAndLights(); }
    // The mode access is fetched again at each call and may be null; the machine then counts as
    // not in test mode.
    bool IsTestMode() const override {
        IModeAccess* mode = GetModeAccess();
        return mode != nullptr && mode->IsTestMode();
    }
    // Without mode access the type falls back to 1, unlike the station and machine ids, which fall
    // back to 0.
    int GetMachineType() const override {
        IModeAccess* mode = GetModeAccess();
        return mode != nullptr ? mode->GetMachineType() : 1;
    }
    std::uint16_t GetStationId() const override {
        IModeAccess* mode = GetModeAccess();
        return mode != nullptr ? static_cast<std::uint16_t>(mode->GetStationId()) : 0;
    }
    std::uint16_t GetEquipmentType() const override { return kDefaultEquipmentType; }
    std::uint32_t GetMachineId() const override {
        IModeAccess* mode = GetModeAccess();
        return mode != nullptr ? static_cast<std::uint32_t>(mode->GetMachineId()) : 0;
    }
    bool CallTpCardInformation(std::uint16_t reader, std::uint8_t forceCheck) override {
        return m_app.Tp().CallTpCardInformation(reader, forceCheck);
    }
    bool CallTpCreateCard() override { return m_app.Tp().CallTpCreateCard(); }
    bool CallTpAddContract(std::uint8_t writeFlag) override { return m_app.Tp().CallTpAddContract(writeFlag); }
    std::int32_t GetTokenMaxRetry() const override { return m_app.Settings().tokenMaxRetry; }

private:
    CApplication& m_app;
};

// Bound to one bridge for its whole life, and made only when there is one, so its methods need no
// null check.
class TokenSaleScreens : public ITokenSaleScreens {
public:
    explicit TokenSaleScreens(ISalesMmi& mmi) : m_mmi(mmi) {}
    int DisplayStationPrice(int line, int unitPrice, int totalPrice, int quantity, int destination,
                            bool recorded) override {
        return m_mmi.DisplayStationPrice(line, unitPrice, totalPrice, quantity, destination, recorded ? 1 : 0);
    }
    int DisplayDistributionStatus(int status, int a, int b, int c) override {
        return m_mmi.DisplayDistributionStatus(status, a, b, c);
    }
    // Flattens the help into one list: the block first, then each line number followed by its
    // text. Block 7 with lines (1, 20) and (2, 30) becomes 7, 1, 20, 2, 30; with no lines only the
    // block is sent. The order matters because the list carries no other marks.
    int DisplayHelpMessage(const TokenSaleHelp& help) override {
        // The braces make a list holding the block's number; parentheses would make a list of that
        // many zeros.
        std::list<int> group{help.block};
        for (const auto& [line, text] : help.lines) {
            group.push_back(line);
            group.push_back(text);
        }
        return m_mmi.DisplayHelpMessage(0, group);
    }
    int DisplayInformation(int a, int b, int c, int d) override { return m_mmi.DisplayInformation(a, b, c, d); }
    void PlayVoiceGuidance(const std::vector<VoiceGuidanceItem>& items) override { m_mmi.PlayVoiceGuidance(items); }
    int DisplayAction(const std::list<int>& actions, bool flag) override { return m_mmi.DisplayAction(actions, flag); }
    int DisplayPriceSelection(const std::vector<SelectionList>& lists) override {
        return m_mmi.DisplayPriceSelection(lists);
    }
    int StartDisplayScrollingMessage(int message) override { return m_mmi.StartDisplayScrollingMessage(message); }

private:
    ISalesMmi& m_mmi;
};

// Turns the sale's signed amounts and delays into the unsigned ones the cash service takes, and
// hands back its result codes unchanged.
class TokenSaleCash : public ITokenSaleCash {
public:
    explicit TokenSaleCash(IPaymentCash& cash) : m_cash(cash) {}
    int AcceptPayment(std::int32_t amount, std::int32_t seconds) override {
        return m_cash.AcceptPayment(Unsigned(amount), Unsigned(seconds));
    }
    int DenyPayment(std::int32_t amount, std::int32_t seconds) override {
        return m_cash.DenyPayment(Unsigned(amount), Unsigned(seconds));
    }
    int SetBillsAcceptationList(const std::vector<std::uint32_t>& list) override {
        return m_cash.SetBillsAcceptationList(list);
    }
    int Payback() override { return m_cash.Payback(); }
    int CHSTxnFinish() override { return m_cash.CHSTxnFinish(); }
    int QrCodePaymentDone(std::uint32_t amount) override { return m_cash.QrCodePaymentDone(amount); }
    void SetQrCodePaymentDone(bool done) override { m_cash.SetQrCodePaymentDone(done); }

private:
    // Negative values become 0. A plain cast would turn -1 into 4294967295, a huge amount or
    // delay.
    static std::uint32_t Unsigned(std::int32_t value) { return static_cast<std::uint32_t>(value > 0 ? value : 0); }
    IPaymentCash& m_cash;
};

// The bridge's answer flags and the cash service's QR-code choice.
class BridgeQrFlags : public IQrPaymentFlags {
public:
    // Keeps the peers rather than the cash service itself, so the pointer is looked up and checked
    // for null at each use.
    explicit BridgeQrFlags(const SalesPeers& peers) : m_peers(peers) {}
    // With no cash service a QR-code payment is never reported as selected.
    bool IsSelected() const override {
        const IModeCashService* cash = m_peers.cashService;
        return cash != nullptr && cash->IsQrCodePayment();
    }
    // Only the value 1 counts as a success. The flag is a global shared with the bridge, not a
    // member, so it outlasts this object.
    bool IsSucceeded() const override { return g_qrPaymentSucceeded.load() == 1; }
    bool IsCancelled() const override { return g_paymentCancelRequested.load() == 1; }
    void ClearSelected() override {
        if (IModeCashService* cash = m_peers.cashService) cash->SetQrCodePayment(false);
    }
    // Resets both answers, so that an old success or cancel is not read as the answer to a later
    // payment. The selection is left as it is; ClearSelected handles that separately.
    void ClearAnswers() override {
        g_qrPaymentSucceeded = 0;
        g_paymentCancelRequested = 0;
    }

private:
    const SalesPeers& m_peers;
};

// Owns the adapters that the resolve callback creates. A pointer stays null until a resolve has
// found the component behind it.
struct Adapters {
    std::unique_ptr<TokenSaleScreens> mmi;
    std::unique_ptr<TokenSaleCash> cash;
};

// Holds the links; a base ahead of the sale, so they outlive it.
struct LinkHolder {
    std::unique_ptr<TokenSaleApplication> application;
    std::shared_ptr<Adapters> adapters;
    std::unique_ptr<BridgeQrFlags> qrFlags;
    std::unique_ptr<CTraceLines> salesLines;
};

// The order of the bases matters: LinkHolder comes first, so the adapters exist before the sale's
// constructor receives their addresses and are still there while its destructor runs. The three
// links set here are those whose objects the holder owns.
class LinkedTokenSale : private LinkHolder, public CSalesOnTokenMedia {
public:
    LinkedTokenSale(LinkHolder holder, const Links& links)
        : LinkHolder(std::move(holder)), CSalesOnTokenMedia(WithLinks(links)) {}

private:
    Links WithLinks(Links links) {
        links.application = application.get();
        links.qrFlags = qrFlags.get();
        links.salesTrace = salesLines.get();
        return links;
    }
};

}  // namespace

std::unique_ptr<ISubAutomaton> MakeTokenSale(CApplication& application, const SalesPeers& peers,
                                             ICashPaymentDenial* cashPayment) {
    LinkHolder holder;
    // The adapters live on the heap, so their addresses stay the same when the holder is moved
    // into the sale.
    holder.application = std::make_unique<TokenSaleApplication>(application);
    holder.adapters = std::make_shared<Adapters>();
    holder.qrFlags = std::make_unique<BridgeQrFlags>(peers);
    holder.salesLines = std::make_unique<CTraceLines>(application.TicketTrace());
    // A second owner for the callback to capture. The holder is moved away at the end of this
    // function, while the callback must still reach the same Adapters object.
    auto adapters = holder.adapters;
    CSalesOnTokenMedia::Links links;
    links.sourceId = static_cast<std::uint16_t>(application.GetComponentId());
    links.trace = &application.SalesTrace();
    links.transaction = &application.Transaction();
    links.holdQueue = &application.HoldQueue();
    links.cashPayment = cashPayment;
    links.journal = &application.Journal();
    // Reads the peers when it is called, not when it is created, and keeps only their address.
    // Components that need no adapter are passed on as they are, null included.
    links.resolve = [adapters, found = &peers] {
        const SalesPeers& p = *found;
        TokenSaleComponents c;
        c.ticketProcessing = p.ticketProcessing;
        if (p.mmi != nullptr) {
            // A further resolve destroys the previous adapter here, so pointers from an earlier
            // result must not be used after it. The same holds for the cash adapter.
            adapters->mmi = std::make_unique<TokenSaleScreens>(*p.mmi);
            c.mmi = adapters->mmi.get();
        }
        if (p.cash != nullptr) {
            adapters->cash = std::make_unique<TokenSaleCash>(*p.cash);
            c.cash = adapters->cash.get();
        }
        c.parameters = p.parameters;
        c.tokenDispenser = p.tokenDispenser;
        c.maintenanceCounter = p.maintenanceCounter;
        c.alarmManager = p.alarmManager;
        c.addValueReader = p.addValueReader;
        return c;
    };
    // The links are passed without the application, QR-flag and sales-trace pointers;
    // LinkedTokenSale adds them from the holder it now owns.
    return std::make_unique<LinkedTokenSale>(std::move(holder), links);
}
