// Construction, destruction and the process-wide data of the cash peripheral.
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/Format.h"
#include "rororoduz/src/fiduciaryperiph/RororoduzAutomatonTable.h"
#include "rororoduz/src/fiduciaryperiph/RororoduzBoxTable.h"
#include "rororoduz/src/PrivateProfileKit.h"
#include "Services/Inta/CashSettingsFile.h"
#include "Services/Inta/EIntaResult.h"

// Atomic because the static timer callbacks, which get no object pointer, read it while a
// constructor or destructor may be writing it.
std::atomic<CRororoduzPeriph*> g_pRororoduzPeriph{nullptr};

namespace {

constexpr const char* kPackageName = "PERIPHERAL";
constexpr const char* kParametersIni = cash::kSettingsFile;

// Registered after the boxes, in this order.
constexpr const char* kAlarmNames[] = {
    "ALARM_COIN_SEQUESTRE",
    "ALARM_COIN_SELECTOR",
    "ALARM_COIN_DISCONNECTED",
    "ALARM_COIN_OUTOFSERVICE",
    "ALARM_COIN_NO_LOADING",
    "ALARM_BANKNOTES_UNAUTHORIZED_EXTRACTION",
    "ALARM_BANKNOTES_UNAUTHORIZED_INSERTION",
    "ALARM_BANKNOTES_EXTRACTED",
    "ALARM_BNA_INJAM",
    "ALARM_BNA_DISCONNECTED",
    "ALARM_BNA_OUTOFSERVICE",
    "ALARM_BNA_JAM",
    "ALARM_BNA_TILL_FULL",
    "ALARM_BNA_TILL_ALMOST_FULL",
    "ALARM_REFUND_IMPOSSIBLE",
    "ALARM_FID_BLOCK_EXTRACTED",
    "ALARM_OUT_OF_SERVICE",
    "ALARM_DISCONNECTED",
    "ALARM_TAG_RW_DISCONNECTED",
    "ALARM_HOPPERDISPENSER_DISCONNECTED",
    "ALARM_NO_BILL_CHANGE",
    "ALARM_BNDISPENSER_DISCONNECTED",
    "ALARM_BNDISPENSER_POOLMEDIA",
    "ALARM_BILL_DISPENSE_REJECT_NOTE_1",
    "ALARM_BILL_DISPENSE_REJECT_NOTE_2",
    "ALARM_BILL_DISPENSE_NOTE_DENOMINATION_1",
    "ALARM_BILL_DISPENSE_NOTE_DENOMINATION_2",
    "ALARM_NO_COIN_CHANGE",
    "ALARM_TD_NOT_IN_POSTION",
    "ALARM_CHS_NOT_IN_POSTION",
    "ALARM_BNA_NOT_IN_POSTION",
    "ALARM_BN_NOT_IN_POSTION",
    "ALARM_CASH_DOOR_NOT_IN_POSTION",
    "ALARM_SYNTH_CHANGE_DISABLE",
    "ALARM_SYNTH_BNA_DISABLE",
    "ALARM_SYNTH_BILL_DISPENSER_DISABLE",
    "ALARM_SYNTH_COIN_PAYMENT_DISABLE",
    "ALARM_SYNTH_COIN_CHANGE_DISABLE",
    "ALARM_UNAUTHORIZED_OPENNING_0",
    "ALARM_UNAUTHORIZED_OPENNING_1",
    "ALARM_WAITING_LOGIN",
    "ALARM_TAGCONTROL_DISCONNECTED",
    "ALARM_AUTO_DUMPING",
    "ALARM_IO8_DISCONNECTED",
    "ALARM_BNDISPENSER_INIT_FAIL",
    "ALARM_REFUND_FAILED",
    "ALARM_BNA_ENCASH_FAIL",
};
// The 47 names above plus ALARM_VAULT_EXTRACTED_0 and _1, which CreateBoxes registers, make 49.
// Adding a name here means raising kAlarmCount too.
static_assert(std::size(kAlarmNames) + 2 == CRororoduzPeriph::kAlarmCount);

// The recycler driver is one per process: the peripherals alive share it, the
// newest receives its reports, and it goes with the last of them.
struct RecyclerShare {
    std::mutex lock;
    // Weak, so this static record does not keep the driver alive: it ends with the last
    // peripheral's reference.
    std::weak_ptr<IBNA6> driver;
    // In joining order, so back() is the newest peripheral still alive.
    std::vector<CRororoduzPeriph*> users;
};

RecyclerShare& Recycler() {
    static RecyclerShare share;
    return share;
}

// Both pointers have to move together; otherwise the driver would keep one to a peripheral that is
// leaving.
void Bind(IBNA6& driver, CRororoduzPeriph* peripheral) {
    driver.SetRespInterface(peripheral);
    driver.SetPeripheral(peripheral);
}

// The lock covers the lookup and the creation, so two peripherals built at once cannot each make a
// driver. The factory is asked only when no driver is alive; a second peripheral shares the first
// one's driver and its own factory's CreateBNA6 is not called.
std::shared_ptr<IBNA6> JoinRecycler(IRororoduzDriverFactory& factory, CRororoduzPeriph* peripheral) {
    RecyclerShare& share = Recycler();
    std::lock_guard lock(share.lock);
    std::shared_ptr<IBNA6> driver = share.driver.lock();
    if (!driver) {
        driver = factory.CreateBNA6();
        share.driver = driver;
    }
    // Without a driver the peripheral is not listed, which matches the early return of
    // LeaveRecycler.
    if (driver) {
        share.users.push_back(peripheral);
        Bind(*driver, peripheral);
    }
    return driver;
}

// With users A then B, B leaving binds the driver back to A, while A leaving binds it to B again,
// which changes nothing. When the list is empty there is nobody to bind to, and the reset drops
// this peripheral's reference. That happens under the lock, so a peripheral joining meanwhile
// waits until an ending driver is gone before it makes a new one.
void LeaveRecycler(std::shared_ptr<IBNA6>& driver, CRororoduzPeriph* peripheral) {
    if (!driver) return;
    RecyclerShare& share = Recycler();
    std::lock_guard lock(share.lock);
    std::erase(share.users, peripheral);
    if (!share.users.empty()) Bind(*driver, share.users.back());
    driver.reset();
}

IRororoduzDriverFactory& LibraryDriverFactory() {
    static IRororoduzDriverFactory factory;
    return factory;
}

}  // namespace

CRororoduzPeriph::CRororoduzPeriph(std::string instanceName, std::string agentName, IDataManager* dataManager,
                                   IRororoduzDriverFactory* driverFactory, const RororoduzTimings& timings)
    : m_Timings(timings) {
    // The three units come first because the later steps fill them: CreateBoxes hands the note
    // unit its dispenser, and CreateDrivers gives the coin unit its driver and the note unit its
    // recycler.
    m_pDioBoard = std::make_unique<CDioBoardUnit>(
        m_UnitHost, m_Settings, timings, &CRororoduzPeriph::BuzzerTimerCallback, &CRororoduzPeriph::DoorTimerCallback);
    m_pCoin = std::make_unique<CCoinModuleUnit>(m_UnitHost, m_Payment);
    m_pNotes = std::make_unique<CNoteUnit>(m_UnitHost, m_Payment);
    m_ulPollingPeriod = static_cast<std::uint32_t>(timings.poll.count());

    m_ComponentName = instanceName;
    m_PeripheralName = agentName;
    m_PackageName = kPackageName;

    SetDataManager(dataManager);
    m_ulType = kTypeMask;
    m_bStarted = false;

    IRororoduzDriverFactory& factory = driverFactory ? *driverFactory : LibraryDriverFactory();
    CreateBoxes(instanceName, agentName, dataManager, factory);
    RegisterAlarms();
    CreateDrivers(factory);
    ReadConstructorSettings();
    // Stored last, so a timer callback never reaches a half-built peripheral. From here on the
    // callbacks go to this object instead of an earlier one.
    g_pRororoduzPeriph = this;
}

// The bill dispenser driver is made between the boxes of its cassettes and the token boxes.
void CRororoduzPeriph::CreateBoxes(const std::string& instanceName, const std::string& agentName,
                                   IDataManager* dataManager, IRororoduzDriverFactory& factory) {
    // The peripheral is passed twice, as the receiver of box movements and as the boxes' host.
    // With an instance name of "Cash", the suffix "_FidHopper1" gives the component name
    // "Cash_FidHopper1".
    const auto args = [&](const std::string& suffix, std::int32_t index) {
        return RororoduzBoxArgs{instanceName + suffix, agentName, dataManager, index, this, this};
    };
    m_Boxes.MakeBankNotes(args("_BankNotesHopper", 0));
    m_Boxes.MakeTill(args("_TillHopper", 1));
    for (int i = 0; i < 2; ++i) m_Boxes.MakeHopper(i, args("_FidHopper" + std::to_string(i), i));
    for (int i = 0; i < 2; ++i) {
        m_Boxes.MakeVault(i, args("_VaultHopper" + std::to_string(i), i));
        RegisterAlarmName(platform::Format("ALARM_VAULT_EXTRACTED_%d", i));
    }
    if (m_Boxes.Vault(0) || m_Boxes.Vault(1)) UpdateRecyclerValue();
    // Cassettes and coin hoppers are the same class, told apart by index: the hoppers take 0 and
    // 1, so cassette slots 0 and 1 get 2 and 3, though their names still end in 0 and 1.
    for (int i = 0; i < 2; ++i) m_Boxes.MakeBNDispenser(i, args("_BNDispenserHopper" + std::to_string(i), i + 2));
    m_pNotes->SetDispenser(factory.CreateBNA_F56(this));
    // This suffix has no leading underscore, unlike the other boxes': "Cash" gives
    // "CashTokenHopper0".
    for (int i = 0; i < 2; ++i) m_Boxes.MakeToken(i, args("TokenHopper" + std::to_string(i), i));
    // Index 2 follows the two token boxes, which are of the same class and hold 0 and 1.
    m_Boxes.MakeTokenTrash(args("_TokenTrashHopper", 2));
    m_Boxes.MakeBillTrash(args("_BillTrashBox", 0));
}

void CRororoduzPeriph::RegisterAlarms() {
    for (const char* name : kAlarmNames) RegisterAlarmName(name);
}

// The bill dispenser is absent here because CreateBoxes has already made it. The recycler goes
// through JoinRecycler instead of straight to the factory, since it may already exist.
void CRororoduzPeriph::CreateDrivers(IRororoduzDriverFactory& factory) {
    m_pCoin->SetDriver(factory.CreateESM2500(this));
    m_pNotes->SetRecycler(JoinRecycler(factory, this));
    m_pTagControl = factory.CreateTagControl(this);
    m_pHopperDispenser = factory.CreateHopperDispenser();
}

// The third argument of each read is the value used when the key is absent: 30, 0 and 2.
void CRororoduzPeriph::ReadConstructorSettings() {
    m_Settings.bdMaxTrash =
        static_cast<std::uint32_t>(ReadPrivateProfileInt("Rororoduz", "BDMaxTrash", 30, kParametersIni));
    m_Settings.refundRetryTimes =
        static_cast<std::uint16_t>(ReadPrivateProfileInt("Rororoduz", "Refund_RetryTimes", 0, kParametersIni));
    m_Settings.f56PickRetry =
        static_cast<std::uint16_t>(ReadPrivateProfileInt("Rororoduz", "F56_pickRetry", 2, kParametersIni));
}

CRororoduzPeriph::~CRororoduzPeriph() {
    CRororoduzPeriph* self = this;
    // Clears the pointer only if it still names this object, so destroying an older peripheral
    // leaves a newer one registered. The call needs a variable it can overwrite on failure, hence
    // the copy of this.
    g_pRororoduzPeriph.compare_exchange_strong(self, nullptr);

    // The main thread polls the devices, so it has to be gone before any driver or automaton is
    // taken down.
    EndThreads();
    // The automatons' threads drive the devices and the board, and the drivers'
    // threads report into the automatons: the automatons stop before the board
    // library goes, and the drivers end before any automaton is deleted.
    rororoduzautomatons::Stop(m_pRororoduzAutomaton.get());
    rororoduzautomatons::Stop(m_pCHSAutomaton.get());
    rororoduzautomatons::Stop(m_pBNAAutomaton.get());
    rororoduzautomatons::Stop(m_pQRCODEAutomaton.get());
    rororoduzautomatons::Stop(m_pRororoduzCardAutomaton.get());
    ReleaseDioLibrary();
    m_pDioBoard->EndTimers();

    m_pTagControl.reset();
    m_pHopperDispenser.reset();
    m_pCoin->EndDriver();
    // The reference is taken out of the note unit so that LeaveRecycler can drop it; another
    // peripheral sharing the driver keeps it running.
    std::shared_ptr<IBNA6> recycler = m_pNotes->TakeRecycler();
    LeaveRecycler(recycler, this);
    m_pNotes->EndDispenser();
    // A coin report may have started a buzzer thread until its driver ended.
    m_pDioBoard->JoinBuzzerThread();
    m_pRororoduzAutomaton.reset();
    m_pCHSAutomaton.reset();
    m_pBNAAutomaton.reset();
    m_pQRCODEAutomaton.reset();
    m_pRororoduzCardAutomaton.reset();
    m_Boxes.Clear();
    // Goes after the drivers and automatons, because both can still use the board until they have
    // ended.
    m_pDioBoard.reset();
}

// Can be called before the destructor: once the thread is joined, or if it was never started, the
// first part is skipped.
void CRororoduzPeriph::EndThreads() {
    if (m_hThreadGlobal.joinable()) {
        m_hEventStopThread.Set();
        // Running out of time is only logged. The join below still waits without limit, because
        // destroying a std::thread that is still joinable terminates the process.
        if (m_hEventThreadEnded.Wait(m_Timings.destruction) != platform::WaitStatus::Signalled) {
            Log("~CRororoduzPeriph", "Main thread did not end in time", __FILE__, __LINE__);
        }
        m_hThreadGlobal.join();
    }
    m_pDioBoard->JoinShortLivedThreads();
}

namespace {

// Puts `given` in the place of `held` and hands the one held back.
template <class Automaton>
rororoduzautomatons::Owned<Automaton> Exchange(rororoduzautomatons::Owned<Automaton>& held,
                                               rororoduzautomatons::Owned<Automaton> given) {
    // After the swap the parameter holds the former automaton, and returning it moves ownership to
    // the caller. Nothing is stopped or deleted here; the former automaton lives until the caller
    // lets it go.
    held.swap(given);
    return given;
}

}  // namespace

rororoduzautomatons::Owned<CRororoduzAutomaton> CRororoduzPeriph::ReplacePaymentAutomaton(
    rororoduzautomatons::Owned<CRororoduzAutomaton> automaton) {
    return Exchange(m_pRororoduzAutomaton, std::move(automaton));
}
rororoduzautomatons::Owned<CCHSAutomaton> CRororoduzPeriph::ReplaceCoinAutomaton(
    rororoduzautomatons::Owned<CCHSAutomaton> automaton) {
    return Exchange(m_pCHSAutomaton, std::move(automaton));
}
rororoduzautomatons::Owned<CBNAAutomaton> CRororoduzPeriph::ReplaceBanknoteAutomaton(
    rororoduzautomatons::Owned<CBNAAutomaton> automaton) {
    return Exchange(m_pBNAAutomaton, std::move(automaton));
}
rororoduzautomatons::Owned<CQRCODEAutomaton> CRororoduzPeriph::ReplaceQrCodeAutomaton(
    rororoduzautomatons::Owned<CQRCODEAutomaton> automaton) {
    return Exchange(m_pQRCODEAutomaton, std::move(automaton));
}

// Asks without blocking, by a wait of zero milliseconds. The four events reset themselves on a
// successful wait, so one release answers true once and the next call gives false until a new
// signal.
bool CRororoduzPeriph::TakeRelease(RororoduzWait wait) {
    platform::Event* event = nullptr;
    switch (wait) {
        case RororoduzWait::CoinDrumsCounted:
            event = &m_hEventCoinDrumsCounted;
            break;
        case RororoduzWait::CoinAcceptorOpened:
            event = &m_hEventCoinAcceptorOpened;
            break;
        case RororoduzWait::DrumsFillingStopped:
            event = &m_hEventDrumsFillingStopped;
            break;
        case RororoduzWait::DenyPaymentDone:
            event = &m_hEventDenyPaymentDone;
            break;
    }
    return event && event->Wait(std::chrono::milliseconds(0)) == platform::WaitStatus::Signalled;
}

std::uint32_t CRororoduzPeriph::ElementStateWord(std::size_t index) {
    // The mutex is recursive, so a thread already holding the element state may call this.
    std::lock_guard lock(m_csElementState);
    return index < std::size(m_ElementState.values) ? m_ElementState.values[index] : 0;
}

// The lock lasts as long as the returned object, so the caller must keep it in a variable. It is
// re-entrant: the holder can still call PlanAndDispatchRefund, which takes the same mutex.
std::unique_lock<platform::RecursiveTimedMutex> CRororoduzPeriph::HoldRefundCheck() {
    return std::unique_lock(m_hRefundCheckMutex);
}

// Tests the semaphore by taking its single permit and giving it straight back. The answer
// describes that moment only and reserves nothing: a dump may start right after a true.
bool CRororoduzPeriph::IsMoveIntoBoxFree() {
    if (!m_hMoveIntoBoxSemaphore.try_acquire()) return false;
    m_hMoveIntoBoxSemaphore.release();
    return true;
}

void CRororoduzPeriph::BuzzerTimerCallback(std::uint32_t) {
    // The atomic is read once into a local, so the null check and the call use the same pointer.
    // With no peripheral registered the timer has no effect.
    if (CRororoduzPeriph* peripheral = g_pRororoduzPeriph) peripheral->StopBuzzer();
}

void CRororoduzPeriph::DoorTimerCallback(std::uint32_t) {
    if (CRororoduzPeriph* peripheral = g_pRororoduzPeriph) peripheral->OnDoorTimer();
}

// The reserved operations ignore their arguments; those with a result report success.
void CRororoduzPeriph::ReservedTwoArguments(std::uint32_t, std::uint32_t) {}

std::uint32_t CRororoduzPeriph::ReservedFourArguments(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::ReservedNoArgument() { return INTA_RESULT_OK; }

std::uint32_t CRororoduzPeriph::ReservedThreeArguments(std::uint32_t, std::uint32_t, std::uint32_t) {
    return INTA_RESULT_OK;
}

void CRororoduzPeriph::InitializeCachedAlarmStates() { CStaticCommonBase::InitializeCachedAlarmStates(); }
