/*
 * Runs at most one coin dump and one token dump at a time and answers the central system for each.
 * A start method checks the number and the pending flag, asks the devices, and sets its flag only
 * when they accept; the matching end method sends the final answer and clears the flag. The two
 * dumps are independent of each other. Coin dumps also keep marks per store, which decide whether
 * the end of a move is answered.
 */
#include "Appli/src/maintenance/systemcontrol/RemoteDumps.h"

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/checkout/CoinDump.h"
#include "kivtools/CTrace.h"

namespace {

constexpr int kDone = 1;
constexpr int kRefused = 2;
constexpr int kBusy = 3;
constexpr int kBadNumber = 4;
constexpr int kOtherStore = 5;
constexpr int kMoving = 1;

}  // namespace

void RemoteDumps::Answer(int command, int result) {
    if (m_ports.answers != nullptr) m_ports.answers->Answer(command, result);
}

void RemoteDumps::Line(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

// Marks and progress go together: a progress left at kMoving would make StartCoinDump pass over
// that store on the next command.
void RemoteDumps::ClearStores() {
    m_requests.fill(0);
    m_progress.fill(0);
}

RemoteDumps::Start RemoteDumps::StartCoinDump(int store) {
    Line(CTrace::kDebug, "TreatAllCentralProxyAll - Start CENTRAL_EVT_SEND_REMOTE_DUMPING_CHS");
    // Busy is tested before the number, so even a bad number is answered 3 during a dump. Reaching
    // the bad number branch would clear the marks, and the running dump's end would then go
    // unanswered.
    if (m_coinDumpPending) {
        Answer(kCoinDumpCommand, kBusy);
        Line(CTrace::kDebug, "TreatAllCentralProxyAll - REMOTE_DUMPING_CHS already in processing");
        return Start::kBusy;
    }
    if (store < 1 || store > kOtherStore) {
        // A bad number starts nothing, not even a store an earlier command selected.
        Answer(kCoinDumpCommand, kBadNumber);
        ClearStores();
        return Start::kTaken;
    }
    // Numbers 1 to 5 index the array directly; it has 8 entries, so entry 0 is simply not used by
    // a command.
    m_requests[static_cast<std::size_t>(store)] = 1;
    bool taken = false;
    // Takes the first marked store that is not yet moving, and store 5 as well if it is marked.
    // With the stores cleared beforehand, command number 3 skips entries 0 to 2, sets m_running to
    // 3 and its progress to 1, and passes over the rest.
    for (std::size_t entry = 0; entry < m_requests.size(); ++entry) {
        if (m_requests[entry] != 1 || m_progress[entry] != 0) continue;
        if (taken && entry != kOtherStore) continue;
        taken = true;
        m_running = static_cast<int>(entry);
        m_progress[entry] = kMoving;
    }
    if (!taken) return Start::kTaken;
    Line(CTrace::kDebug, AutomatonText("TreatAllCentralProxyAll - Move into box on hopper (cf arg)  - %d", m_running));
    IRemoteDumpDevices* const devices = m_ports.devices;
    const std::int32_t coins = devices != nullptr ? devices->StoreCoins(m_running) : 0;
    Line(CTrace::kDebug, AutomatonText("TreatAllCentralProxyAll - Move into box: nb of coins (cf arg)  - %d", coins));
    // The move asks for kAllCoins, not for the counted coins, so a wrong or missing counter does
    // not change what is moved. Without devices the -1 leads to the refusal below.
    const int answer = devices != nullptr
                           ? devices->MoveIntoBox(CoinDump::InterfaceOf(m_running),
                                                  static_cast<std::uint32_t>(m_running), CoinDump::kAllCoins)
                           : -1;
    if (answer != 0) {
        Line(CTrace::kDebug, "TreatAllCentralProxyAll - REMOTE_DUMPING_CHS Send commend faild to Rororoduz");
        Answer(kCoinDumpCommand, kRefused);
        ClearStores();
        return Start::kTaken;
    }
    // Set only once the move is accepted; from here CoinDumpEnded has to be called before another
    // coin dump can start.
    m_coinDumpPending = true;
    Line(CTrace::kDebug, "TreatAllCentralProxyAll - REMOTE_DUMPING_CHS Send commend to Rororoduz");
    return Start::kTaken;
}

void RemoteDumps::CoinDumpEnded(bool success) {
    const auto running = static_cast<std::size_t>(m_running);
    // m_running keeps its value after a dump, so the mark tells whether a remote command is behind
    // this end. Without a mark nothing is answered. The marks are cleared below, so MarkedStores
    // has to be read before this call.
    if (running < m_requests.size() && m_requests[running] == 1) {
        Answer(kCoinDumpCommand, success ? kDone : kRefused);
        Line(CTrace::kInfo, success ? "RemoteCoinDump - CoinDump[SUCCESS]" : "RemoteCoinDump - CoinDump[FAILED]");
        if (success && m_ports.devices != nullptr) m_ports.devices->RefreshHopperInformation();
    }
    m_coinDumpPending = false;
    ClearStores();
}

void RemoteDumps::StartTokenDump(int container) {
    Line(CTrace::kDebug, "TreatAllCentralProxyAll - Start CENTRAL_EVT_SEND_REMOTE_DUMPING_TD");
    // Here the number comes before the busy test, the reverse of the coin dump: a bad number is
    // answered 4 even while a dump runs, and there are no marks to lose.
    if (container < 1 || container > 3) {
        Answer(kTokenDumpCommand, kBadNumber);
        return;
    }
    if (m_tokenDumpPending) {
        // One dump of the containers at a time.
        Answer(kTokenDumpCommand, kBusy);
        Line(CTrace::kDebug, "TreatAllCentralProxyAll - REMOTE_DUMPING_TD already in processing");
        return;
    }
    if (m_ports.devices == nullptr || !m_ports.devices->HasTokenDispenser()) {
        Answer(kTokenDumpCommand, kRefused);
        Line(CTrace::kError, "RemoteDumping : E_INIT_DUMP_TOKEN_CONTAINER : m_pCstDispenser is a NULL Pointer");
        return;
    }
    const bool all = container == 3;
    // Command numbers count from 1 and the devices from 0: 1 becomes 0, 2 becomes 1, and 3 becomes
    // -1 for both.
    if (m_ports.devices->DumpTokens(all ? -1 : container - 1) != 0) {
        Answer(kTokenDumpCommand, kRefused);
        Line(CTrace::kDebug, all ? "TreatAllCentralProxyAll - REMOTE_DUMPING_TD ALL Send commend faild to CstDispenser"
                                 : "TreatAllCentralProxyAll - REMOTE_DUMPING_TD Send commend faild to CstDispenser");
        return;
    }
    m_tokenDumpPending = true;
    Line(CTrace::kDebug, all ? "TreatAllCentralProxyAll - REMOTE_DUMPING_TD ALL Send commend to CstDispenser"
                             : "TreatAllCentralProxyAll - REMOTE_DUMPING_TD Send commend to CstDispenser");
}

void RemoteDumps::TokenDumpEnded(bool booked) {
    // Answers at each call without looking at m_tokenDumpPending, so it is for the caller to know
    // that a remote token dump is running.
    Answer(kTokenDumpCommand, booked ? kDone : kRefused);
    m_tokenDumpPending = false;
}
