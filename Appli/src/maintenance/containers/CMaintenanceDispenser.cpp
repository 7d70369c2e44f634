// The dispensers' events during an intervention: container events, tag
// reads, dispenser tests, token dumps, stock management, the put into
// service of card containers and the token reader's SAM id and firmware.
#include <array>
#include <cstring>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/checkout/CheckoutQueue.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/containers/DispenserScreens.h"
#include "Appli/src/maintenance/devicetests/TokenDispenserTest.h"
#include "Appli/src/maintenance/MaintenanceEventData.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/IMaintenanceCounter.h"
#include "kivtools/CTrace.h"
#include "mmi/IMaintenanceMmi.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/framework/IDispenser.h"
#include "Services/Inta/DispenserCodes.h"
#include "Services/maintenancereceipt/CTokenDumpAction.h"
#include "Services/maintenancereceipt/CTokenInsertAction.h"

namespace {

// Sorts the events of the card, ticket and token dispensers while the agent is at work.
// TreatAllMediaDispenserAll first takes out token container movements and tag reads, which do not
// depend on the state in this code, and leaves the rest to TreatDispenserByState. That method
// picks the handling from m_state and ignores or just logs events that do not fit. Token dumps
// need care: the central system, the dump screen and the checkout can all be waiting for the same
// result, and the pending flag in m_remoteDumps decides who books it.
constexpr std::int16_t kDetectionCancelled = 4;
constexpr std::int16_t kCardPresent = 6;
constexpr std::int16_t kTrashedReport = 13;
constexpr std::int16_t kContainerIn = 14;
constexpr std::int16_t kContainerOut = 15;
constexpr std::int16_t kDistributeReport = 16;
constexpr std::int16_t kDistributeDone = 18;
constexpr std::int16_t kAutoTest = 19;
constexpr std::int16_t kTokenTestStep = 22;
constexpr std::int16_t kPutIntoService = 25;
constexpr std::int16_t kDetectionStart = 26;
constexpr std::int16_t kEject = 28;
constexpr std::int16_t kKeepCard = 33;
constexpr std::int16_t kSingleDump = 37;
constexpr std::int16_t kTagRead = 39;
constexpr std::int16_t kDoubleDump = 40;
constexpr std::int16_t kSamId = 41;
constexpr std::int16_t kFirmware = 42;
constexpr std::uint16_t kDistributeDoneTag = 6;
constexpr std::uint16_t kDumpCountTag = 24;
constexpr std::uint16_t kSamIdTag = 25;
constexpr std::uint16_t kFirmwareTag = 26;
constexpr int kDumpFunction = 79;

// Single and double dumps differ only when they are booked, where the caller passes on which of
// the two it was.
bool IsDump(std::int16_t userType) { return userType == kSingleDump || userType == kDoubleDump; }

}  // namespace

// The block is a local copy, so the pointer given to the screen is good only for the length of
// this call.
void CMaintenanceAutomaton::RefreshCheckoutScreen() {
    if (m_pMaintenanceMmi == nullptr) return;
    const CheckoutQueue::Block block = Checkout().ProgressBlock();
    (void)m_pMaintenanceMmi->DisplayCheckoutScreen(2, block.data());
}

// Entry point for dispenser events. The result tells the automaton whether to stay or to move to
// another state, and comes from whichever handler took the event.
int CMaintenanceAutomaton::TreatAllMediaDispenserAll(const CKIVEvent& event) {
    const std::int16_t userType = event.GetUserType();
    MMIMaintMsg message;
    InitMMIMaintMsg(message);
    // The source is checked as well as the type, so the same event types from another dispenser go
    // on to the handling by state. Token container movements return here and never reach the dump
    // booking below.
    if (event.GetSource() == CST_DISPENSER_COMP && (userType == kContainerIn || userType == kContainerOut))
        return TreatInsertionExtractionToKenDispensorEvent(event);
    // A dump result the central system asked for is booked once, here, even
    // when the agent's dump screen or the checkout shows it.
    const bool centralDump = m_remoteDumps.TokenDumpPending() && IsDump(userType);
    int result = AUTOMATON_OK;
    if (userType == kTagRead) {
        result = Follow(m_tokenContainers->OnTagRead());
    } else {
        result = TreatDispenserByState(event, message);
    }
    // The pending flag was read before the event was handled and is ended only here, after the
    // state's handler has run. That handler reads the same flag and leaves the booking alone while
    // it is set. Ending the request earlier would let both places book the dump, and the tokens
    // would be counted twice.
    if (centralDump) {
        m_remoteDumps.TokenDumpEnded(m_tokenDump->Book(event, userType == kDoubleDump));
    }
    return result;
}

// Handles one event according to the screen the automaton is on. The message comes in already
// initialised by the caller, and only the card and ticket dispenser tests fill it in and send it.
int CMaintenanceAutomaton::TreatDispenserByState(const CKIVEvent& event, MMIMaintMsg& message) {
    const std::int16_t userType = event.GetUserType();
    // Any status other than 0 counts as success here, so cases that have to tell 1 from 2 read the
    // status themselves.
    const bool success = event.GetStatus() != 0;
    // While the central system's dump is pending, its completion books the dump.
    const bool bookHere = !m_remoteDumps.TokenDumpPending();
    switch (m_state) {
        case STATE_MAINTENANCE_CSC_DISPENSOR_TEST:
        case STATE_MAINTENANCE_TFC_DISPENSOR_TEST: {
            // Other events may arrive while the self-test runs; they must neither end the test nor
            // send a result.
            if (userType != kAutoTest) return AUTOMATON_OK;
            const bool tfc = m_state == STATE_MAINTENANCE_TFC_DISPENSOR_TEST;
            // Stricter than the general success flag: only status 1 passes, so a status of 2 is
            // shown as a failed test.
            const bool passed = event.GetStatus() == 1;
            message.command = tfc ? 136 : 134;
            maintmsg::PutInt(message, maintmsg::kSubCode, tfc ? 42 : 44);
            maintmsg::PutInt(message, maintmsg::kStatus, passed ? 1 : 0);
            Line(CTrace::kInfo, passed ? "TreatAllMediaDispenserAll - DISPENSER_EVT_USERTYPE_CD_AUTO_TEST succeeded"
                                       : "TreatAllMediaDispenserAll - DISPENSER_EVT_USERTYPE_CD_AUTO_TEST failed");
            // The test is marked as finished on failure too. The timer is relaunched with the
            // function of the test under way, 42 for tickets and 44 for cards, the same number the
            // message carries.
            SetDeviceTestRunning(false);
            RelaunchTimer(tfc ? 42 : 44);
            SendMaintMsg(message);
            return AUTOMATON_OK;
        }
        case STATE_MAINTENANCE_CST_DISPENSOR_TEST:
        case STATE_NEWMMI_CST_DISPENSOR_EXECUTE:
            switch (userType) {
                case kCardPresent: {
                    if (m_n.cstDispenser == nullptr) {
                        Line(CTrace::kError,
                             "TreatAllMediaDispenserAll - STATE_MAINTENANCE_CST_DISPENSOR_TEST : "
                             "DISPENSER_EVT_USERTYPE_RW_CARDPRESENT - m_pCstDispenser = NULL Pointer!");
                        return AUTOMATON_OK;
                    }
                    int answer = 0;
                    // The mode chosen for the test decides what happens to the card: -1 sends it
                    // to the trash and 1 ejects it. With any other value neither command is sent
                    // and the answer stays 0.
                    if (m_devices.Shared().testEjectMode == -1) answer = m_n.cstDispenser->TrashCard();
                    if (m_devices.Shared().testEjectMode == 1) answer = m_n.cstDispenser->RwEjectMedia();
                    Line(CTrace::kInfo, answer != 0 ? "TreatAllMediaDispenserAll - card present: trash or eject failed"
                                                    : "TreatAllMediaDispenserAll - card present: trash or eject done");
                    return AUTOMATON_OK;
                }
                case kDistributeDone: {
                    // The dispenser's record: asked, distributed and failed, then bytes of its own.
                    std::int32_t done[dispenser::kDistributeDoneSize / sizeof(std::int32_t)] = {};
                    // The record must have exactly the expected size, or its counts are not used
                    // at all. For a record starting 5, 4, 1, five tokens were asked for, four came
                    // out and one failed; the test is given the 4 and the 1.
                    if (!maintevent::ReadExact(event, kDistributeDoneTag, done, sizeof done)) {
                        Line(CTrace::kError,
                             "TreatAllMediaDispenserAll - STATE_MAINTENANCE_CST_DISPENSOR_TEST, unable "
                             "to gettag DISPENSOR_EVT_TAG_DISTRIBUTE_DONE ");
                        return AUTOMATON_OK;
                    }
                    if (m_tokenDispenserTest != nullptr) m_tokenDispenserTest->OnDistributeDone(done[1], done[2]);
                    Line(CTrace::kInfo,
                         AutomatonText("TreatAllMediaDispenserAll - DISPENSER_EVT_USERTYPE_CD_DISTRIBUTE_"
                                       "DONE - uiItemCount:%d,uiItemCardDistributed: %d,uiItemFailed: %d",
                                       done[0], done[1], done[2]));
                    return AUTOMATON_OK;
                }
                case kTokenTestStep:
                    return TreatAllMediaDispenserEvtDuringDispenserTest(event);
                case kDetectionCancelled:
                // These reports are only traced: they neither end the test nor change the state.
                case kTrashedReport:
                case kDistributeReport:
                case kDetectionStart:
                case kEject:
                    Line(CTrace::kInfo, AutomatonText("TreatAllMediaDispenserAll - dispenser test event %d %s",
                                                      userType, success ? "OK" : "FAILED"));
                    return AUTOMATON_OK;
                default:
                    Line(CTrace::kInfo,
                         "TreatAllMediaDispenserAll - STATE_MAINTENANCE_CST_DISPENSOR_TEST received an "
                         "event that is not treated cf arg");
                    return AUTOMATON_OK;
            }
        case STATE_MAINTENANCE_CSC_INSERTION:
        case STATE_MAINTENANCE_TFC_INSERTION:
            // The screens unit judges the event for card and ticket containers alike; its answer
            // is then turned into the automaton's result.
            return Follow(m_dispenserScreens->OnDispenserEvent(userType, success));
        case STATE_MAINTENANCE_CST_INSERTION:
            // While a token container is being inserted, only the put into service matters here.
            // Tag reads were already taken out by the caller.
            return userType == kPutIntoService ? Follow(m_tokenContainers->OnPutIntoService(event)) : AUTOMATON_OK;
        case STATE_TIMEOUT_PERIPH_TEST:
            Line(CTrace::kError, "TreatAllMediaDispenserAll - STATE_TIMEOUT_PERIPH_TEST");
            return AUTOMATON_OK;
        case STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER:
            // Each event goes to the dump unit, which is also told whether it may book the result.
            // It gets false while the central system's request is pending, as the caller books it
            // then.
            m_tokenDump->OnDispenserEvent(event, bookHere);
            return AUTOMATON_OK;
        case STATE_MAINTENANCE_STOCK_MANAGEMENT:
            if (userType != kPutIntoService) return AUTOMATON_OK;
            return Follow(m_tokenContainers->OnStockPutIntoService(success));
        case STATE_MAINTENANCE_CHECKOUT:
            // A dump result counts only while a checkout is running; a late one must not start the
            // next step.
            if (!IsDump(userType) || !Checkout().InProgress()) return AUTOMATON_OK;
            if (event.GetStatus() == 0) {
                if (m_pMaintenanceBridge)
                    Line(CTrace::kInfo, "TreatAllMediaDispense- token dump sucess AutomaticHopperUpdate");
            } else if (event.GetStatus() == 2) {
                // The error is remembered and the checkout goes on: the steps below run for every
                // status, so a failed or cancelled dump does not leave the checkout waiting.
                RunningCheckout().SetTokenDumpError(true);
            } else if (event.GetStatus() == 1) {
                Line(CTrace::kInfo, "Dump cancelled by the agent.");
            }
            // Skipped when the central system asked for the dump, since the caller books it after
            // this method returns.
            if (bookHere) (void)m_tokenDump->Book(event, userType == kDoubleDump);
            RefreshCheckoutScreen();
            // Comes last, because it starts the next part of the checkout and its result becomes
            // the result of this event.
            return StartNextCheckout(CHECKOUT_TOKEN_DUMP_DONE);
        case STATE_TD_READER_SAMID: {
            if (userType != kSamId) {
                Line(CTrace::kInfo, "TreatAllMediaDispenserAll - STATE_TD_READER_SAMID Wrong userType");
                return AUTOMATON_OK;
            }
            // A failed read is still shown, with 0 and no data, so the agent gets an answer.
            if (!success) {
                if (m_pMaintenanceMmi != nullptr) (void)m_pMaintenanceMmi->DisplaySamId(0, nullptr);
                return AUTOMATON_OK;
            }
            // Exactly 12 bytes are accepted. An identifier of another length is logged and not
            // displayed, since the screen gets a bare pointer without a length.
            std::array<std::uint8_t, 12> id{};
            if (!maintevent::ReadExact(event, kSamIdTag, id)) {
                Line(CTrace::kError, "TreatAllMediaDispenserAll - SAM identifier of another size, not used");
                return AUTOMATON_OK;
            }
            if (m_pMaintenanceMmi != nullptr) (void)m_pMaintenanceMmi->DisplaySamId(1, id.data());
            return AUTOMATON_OK;
        }
        case STATE_TD_READER_FIRMWARE_VER: {
            if (userType != kFirmware) {
                Line(CTrace::kInfo, "TreatAllMediaDispenserAll - STATE_TD_READER_SAMID Wrong userType");
                return AUTOMATON_OK;
            }
            if (!success) {
                if (m_pMaintenanceMmi != nullptr) (void)m_pMaintenanceMmi->DisplayFirmwareVersion(96, 0, nullptr);
                return AUTOMATON_OK;
            }
            // The field has 8 bytes and must have exactly that size, though only the first four
            // make up the version shown.
            std::array<std::uint8_t, 8> firmware{};
            if (!maintevent::ReadExact(event, kFirmwareTag, firmware)) {
                Line(CTrace::kError, "TreatAllMediaDispenserAll - firmware version of another size, not used");
                return AUTOMATON_OK;
            }
            const std::string text = AutomatonText("%u.%u.%u.%u", firmware[0], firmware[1], firmware[2], firmware[3]);
            if (m_pMaintenanceMmi != nullptr) (void)m_pMaintenanceMmi->DisplayFirmwareVersion(96, 1, text.c_str());
            return AUTOMATON_OK;
        }
        default:
            // A kept card can be reported after the test screen has been left, hence the check
            // outside the test states. TakeKeepCardReport is asked only for this type of event and
            // only if the test exists; when it declines, the event is logged as not handled like
            // any other.
            if (userType == kKeepCard && m_tokenDispenserTest != nullptr &&
                m_tokenDispenserTest->TakeKeepCardReport()) {
                Line(CTrace::kInfo, "TreatAllMediaDispenserAll - DISPENSER_EVT_USERTYPE_RW_KEEPCARD");
                return AUTOMATON_OK;
            }
            Line(CTrace::kInfo, "TreatAllMediaDispenserAll - no handling for this media dispenser state");
            Line(CTrace::kInfo, "TreatAllMediaDispenserAll - no handling for this media dispenser event");
            return AUTOMATON_OK;
    }
}
