/*
 * Drives one checkout as a list of actions that are struck off as they finish. Push fills the
 * list, releases the boxes and hands the first action to StartNext. Later calls to StartNext
 * strike off the reported action, start the token dump once that reaches the front, and call End
 * when the list is empty. End updates the counters, adds the history record, prints, shows the
 * result and clears the running flags. m_inProgress keeps out a second Push, while m_ended keeps
 * End from booking the same checkout twice.
 */
#include "Appli/src/maintenance/checkout/CheckoutQueue.h"

#include <algorithm>
#include <cstring>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Data/IMaintenanceCounter.h"
#include "kivtools/CTrace.h"

namespace {

// The boxes a checkout releases, in the order of the screen's block: box, alarm of the box out, action.
struct CheckoutBox {
    int box;
    std::int16_t alarm;
    std::int32_t action;
};
// Row i fills value 2 + i of the screen block, so the six rows take values 2 to 7 of the eight. A
// seventh row would write past the block, and reordering the rows would move the boxes on the
// screen.
constexpr CheckoutBox kBoxes[] = {
    {1, 63, CHECKOUT_COIN_BOX_EXTRACTION},         {0, 62, CHECKOUT_BANKNOTE_BOX_EXTRACTION},
    {11, 66, CHECKOUT_BILL_HOPPER0_EXTRACTION},    {12, 86, CHECKOUT_BILL_HOPPER1_EXTRACTION},
    {14, 123, CHECKOUT_BILL_TRASH_BOX_EXTRACTION}, {2, 64, CHECKOUT_COIN_HOPPER0_EXTRACTION},
};

constexpr int kTransactionCounter = 53;
constexpr int kTrashCounter = 118;
// First of two consecutive counters, one per token container: quantities are read from 140 and
// 141, serials from 144 and 145.
constexpr int kTokenQuantityCounter = 140;
constexpr int kTokenSerialCounter = 144;
constexpr int kPreviousCheckoutCounter = 1009;
constexpr int kCheckoutCounter = 1010;
constexpr int kRegisters = 200;

}  // namespace

CheckoutHistoryRecord MakeCheckoutRecord(const std::map<std::int32_t, std::int64_t>& registers, std::uint32_t time,
                                         std::int64_t transaction, std::int32_t agentId) {
    CheckoutHistoryRecord record;
    for (const auto& [number, value] : registers) {
        // The record holds registers 0 to 199 only.
        if (number < 0 || number >= kRegisters) continue;
        // Each value takes eight bytes at eight times its number: register 3 starts at byte 24,
        // and register 199 ends at byte 1599.
        std::memcpy(record.m_checkout.data() + static_cast<std::size_t>(number) * sizeof value, &value, sizeof value);
    }
    record.m_checkoutTime = time;
    const auto bits = static_cast<std::uint64_t>(transaction);
    // The low half goes first: 0x100000005 is stored as 5, then 1.
    record.m_transactionNumber[0] = static_cast<std::uint32_t>(bits & 0xFFFFFFFFu);
    record.m_transactionNumber[1] = static_cast<std::uint32_t>(bits >> 32);
    record.m_agentId = agentId;
    return record;
}

// Absent counters and a failed read both give 0, so a caller cannot tell either from a counter
// that really holds 0.
std::int32_t CheckoutQueue::Counter(int index) const {
    std::int32_t value = 0;
    if (m_counters == nullptr || m_counters->GetValue(index, value) != IMaintenanceCounter::kOk) return 0;
    return value;
}

void CheckoutQueue::Trace(const std::string& text) const { m_bookings.TraceLine(CTrace::kInfo, text); }

void CheckoutQueue::Append(std::int32_t action) {
    m_queue.push_back(action);
    Trace(AutomatonText("CheckoutQueue - Push - ECheckoutAction: %d - QueueSize: %d", action,
                        static_cast<int>(m_queue.size())));
}

void CheckoutQueue::Remove(std::int32_t action) {
    // Erasing invalidates the iterator, so the search starts again from the front until no match
    // is left. An action that is not queued changes nothing and leaves no trace line.
    for (auto found = std::find(m_queue.begin(), m_queue.end(), action); found != m_queue.end();
         found = std::find(m_queue.begin(), m_queue.end(), action)) {
        m_queue.erase(found);
        Trace(AutomatonText("CheckoutQueue - Pop - ECheckoutAction: %d - QueueSize: %d", action,
                            static_cast<int>(m_queue.size())));
    }
}

CheckoutQueue::Block CheckoutQueue::ProgressBlock() const {
    Block block{};
    block[0] = m_devices.CoinDumpError() ? 1 : 2;
    // 0 marks a checkout without the token dispenser, as distinct from a dump that failed (1) or
    // has no error (2).
    block[1] = m_withTokenDispenser ? (m_tokenDumpError ? 1 : 2) : 0;
    for (std::size_t i = 0; i < std::size(kBoxes); ++i) block[2 + i] = m_devices.BoxOutAlarm(kBoxes[i].alarm) ? 1 : 2;
    return block;
}

void CheckoutQueue::Push(int kind) {
    if (m_inProgress) {
        m_bookings.TraceLine(CTrace::kWarning, "CheckoutQueue - a checkout runs already, the new one is refused");
        return;
    }
    if (kind != 0 && kind != 1) {
        m_bookings.TraceLine(CTrace::kWarning, AutomatonText("CheckoutQueue - unknown checkout kind %d", kind));
        return;
    }
    if (!m_devices.CoinDumpAllowed()) {
        m_screens.ShowResult(4, m_devices.CoinDumpError(), m_tokenDumpError);
        m_commandInProgress = 0;
        m_inProgress = false;
        return;
    }
    m_queue.clear();
    // A new checkout starts without the failures of the last one.
    m_tokenDumpError = false;
    m_withTokenDispenser = kind == 1;
    // The order matters: with kind 1 the queue begins 0, 2, 1, 3, so the token dump reaches the
    // front only after the coin dump's completion is struck off.
    Append(CHECKOUT_START_COIN_DUMP);
    Append(CHECKOUT_COIN_DUMP_DONE);
    if (m_withTokenDispenser) {
        Append(CHECKOUT_START_TOKEN_DUMP);
        Append(CHECKOUT_TOKEN_DUMP_DONE);
    }
    // Only a box that is in place and was really released is queued. Waiting for the extraction of
    // any other would keep the queue from emptying.
    for (const CheckoutBox& box : kBoxes)
        if (!m_devices.BoxOutAlarm(box.alarm) && m_devices.ReleaseBox(box.box)) Append(box.action);
    for (int i = 0; i < 2; ++i) {
        CheckoutTokenContainer& container = m_tokenContainers[static_cast<std::size_t>(i)];
        container.container = i + 1;
        container.serial = Counter(kTokenSerialCounter + i);
        container.quantity = Counter(kTokenQuantityCounter + i);
        Trace(
            AutomatonText("In BeginDumpTokenContainer() - fill in the MMI temporary file : \r\n ContainerID -> %d "
                          "\r\n Container SN -> %d \r\n Container Qty -> %d \r\n",
                          container.container, container.serial, container.quantity));
    }
    // The flags are set before StartNext because that call can run right through to End: with kind
    // 0, no box released and the coin dump refused, the queue empties at once. Set afterwards,
    // they would mark a finished checkout as running, and End would have returned early on the old
    // m_ended.
    m_inProgress = true;
    m_started = true;
    m_ended = false;
    StartNext(CHECKOUT_START_COIN_DUMP);
    Block block{};
    // The values 3 and 4 for the dumps occur only in this first block; ProgressBlock later gives
    // 0, 1 or 2.
    block[0] = 3;
    block[1] = m_withTokenDispenser ? 4 : 0;
    for (std::size_t i = 0; i < std::size(kBoxes); ++i) block[2 + i] = m_devices.BoxOutAlarm(kBoxes[i].alarm) ? 1 : 2;
    // A checkout that ended at once shows its result, not its progress.
    if (!m_ended) m_screens.ShowCheckout(2, block.data());
}

void CheckoutQueue::StartNext(std::int32_t done) {
    m_bookings.RelaunchAgentTimer();
    // A report that comes when nothing is queued still restarts the agent timer, but does not
    // reach End again.
    if (m_queue.empty()) return;
    switch (done) {
        case CHECKOUT_START_TOKEN_DUMP:
            if (!m_devices.HasTokenDispenser()) {
                Trace("StartNextCheckout -  TD Not Exist");
                // No completion will come: the wait is dropped and the failure shown.
                m_tokenDumpError = true;
                Remove(CHECKOUT_TOKEN_DUMP_DONE);
            } else if (m_devices.DumpTokens() != 0) {
                m_tokenDumpError = true;
                Trace("StartNextCheckout -  TD ERROR");
                Remove(CHECKOUT_TOKEN_DUMP_DONE);
            }
            break;
        case CHECKOUT_START_COIN_DUMP:
            // A refused move never reports its end: the wait is dropped (the dump's error flag is set).
            if (!m_devices.StartCoinDump()) Remove(CHECKOUT_COIN_DUMP_DONE);
            break;
        case CHECKOUT_COIN_BOX_EXTRACTION:
        case CHECKOUT_BANKNOTE_BOX_EXTRACTION:
        case CHECKOUT_BILL_HOPPER0_EXTRACTION:
        case CHECKOUT_BILL_HOPPER1_EXTRACTION:
        case CHECKOUT_BILL_TRASH_BOX_EXTRACTION:
        case CHECKOUT_COIN_HOPPER0_EXTRACTION:
            if (m_devices.CoinDumpError() || m_tokenDumpError) {
                m_screens.ShowResult(2, m_devices.CoinDumpError(), m_tokenDumpError);
                m_commandInProgress = 0;
                m_inProgress = false;
            } else {
                const Block block = ProgressBlock();
                m_screens.ShowCheckout(2, block.data());
            }
            break;
        default:
            break;
    }
    Remove(done);
    if (m_queue.empty()) {
        End();
        return;
    }
    // The token dump needs no outside event to start. With 2, 1, 3 queued, reporting 2 leaves 1,
    // 3, and the nested call strikes off 1 and leaves 3 to wait for. It removes its own action
    // before this test, so it nests only once.
    if (m_queue.front() == CHECKOUT_START_TOKEN_DUMP) StartNext(CHECKOUT_START_TOKEN_DUMP);
}

void CheckoutQueue::End() {
    if (m_ended) return;
    m_ended = true;
    // The trash count of the receipt is taken before the counter is cleared, and every booking is
    // written before anything is printed.
    const std::int32_t trashBefore = Counter(kTrashCounter);
    if (m_counters != nullptr) {
        if (m_counters->SetValue(kTrashCounter, 0, true) != IMaintenanceCounter::kOk)
            m_bookings.TraceLine(CTrace::kError, "EndCheckout - the token trash counter was not saved");
        m_counters->UpdateDurationCounters();
    }
    if (m_devices.HasTokenDispenser()) m_devices.ResetTokenTrash();
    const std::int64_t now = m_bookings.Now();
    // The old time is read before it is overwritten: if counter 1010 holds 1000 and the time is
    // now 2000, 1009 receives 1000 and 1010 receives 2000. Without counters the record carries
    // transaction 0.
    std::int64_t previous = 0;
    std::int64_t transaction = 0;
    if (m_counters != nullptr) {
        (void)m_counters->GetValue64(kCheckoutCounter, previous);
        (void)m_counters->GetValue64(kTransactionCounter, transaction);
        // Both times go into one context write.
        if (m_counters->SetValue64(kPreviousCheckoutCounter, previous, false) != IMaintenanceCounter::kOk ||
            m_counters->SetValue64(kCheckoutCounter, now, true) != IMaintenanceCounter::kOk)
            m_bookings.TraceLine(CTrace::kError, "EndCheckout - the checkout times were not saved");
    }
    m_bookings.AddToHistory(MakeCheckoutRecord(m_bookings.CheckoutRegisters(), static_cast<std::uint32_t>(now),
                                               transaction, m_bookings.AgentId()));
    m_bookings.PrintTrashReset(trashBefore);
    m_bookings.PrintCheckout();
    m_bookings.CloseLogFiles();
    // Read once, so the choice of result screen and the flag passed to it agree.
    const bool coinError = m_devices.CoinDumpError();
    if (coinError || m_tokenDumpError)
        m_screens.ShowResult(2, coinError, m_tokenDumpError);
    else
        m_screens.ShowResult(3, false, false);
    m_commandInProgress = 0;
    m_inProgress = false;
}

void CheckoutQueue::Abandon() {
    m_commandInProgress = 0;
    // Clearing this flag lets the next Push through, and that Push empties the leftover queue once
    // its own checks pass.
    m_inProgress = false;
}
