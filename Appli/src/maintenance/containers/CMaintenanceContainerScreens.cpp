// The agent's answers on the token and card container screens (states 28,
// 29, 31, 32, 67, 76, 82, 84, 96, 97), their entries, and the stock
// corrections of the token containers with their receipts and reports.
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/MaintenanceEventData.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/IMaintenanceCounter.h"
#include "Data/LogEventRecords.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/cardreceiver/ICardReceiverTrash.h"
#include "Services/framework/IDispenser.h"
#include "Services/maintenancereceipt/CMaintenanceReceiptPrinter.h"
#include "Services/maintenancereceipt/CTokenExtractAction.h"
#include "Services/maintenancereceipt/CTokenInsertAction.h"

namespace {

constexpr std::uint16_t kContainerRecordTag = 23;
constexpr std::size_t kContainerRecordSize = 100;
constexpr std::size_t kContainerIndexOffset = 80;
constexpr std::size_t kContainerQuantityOffset = 92;
// A container's quantity travels in 16 bits: no container holds more.
constexpr std::int32_t kMaxContainerQuantity = 65535;
bool ContainerHolds(std::int32_t quantity) { return quantity >= 0 && quantity <= kMaxContainerQuantity; }
// The fields of the answer record the container screens read.
constexpr std::size_t kAnswerContainer = 28;
constexpr std::size_t kAnswerQuantity = 64;
constexpr std::size_t kAnswerNumber = 100;
constexpr std::size_t kFirstIdText = 464;
constexpr std::size_t kSecondIdText = 472;
constexpr std::size_t kIdTextSize = 8;
constexpr std::size_t kFirstQuantity = 480;
constexpr std::size_t kSecondQuantity = 484;
constexpr std::size_t kFirstValue = 488;
constexpr std::size_t kSecondValue = 492;
constexpr std::int32_t kQuantityRequest = 108;
constexpr std::int16_t kTrashCounterReset = 464;  // E_TRASH_COUNTER_RESET
constexpr int kDumpFunction = 79;
constexpr int kReinsertionFunction = 83;
constexpr int kStockFunction = 90;
constexpr int kCardStockCommandFunction = 95;
constexpr int kResetBinFunction = 91;
constexpr int kResetTrashFunction = 96;
constexpr std::int32_t kTokenMedia = 3;
// Maintenance counters of the token and card containers.
constexpr int kTokenQuantityCounter = 140;  // 140, 141
constexpr int kTokenSerialCounter = 144;    // 144, 145
constexpr int kTokenDumpedCounter = 175;    // 175, 176
constexpr int kTokenRefillCounter = 992;    // 992, 993
constexpr int kCardQuantityCounter = 317;   // 317, 318
constexpr int kCardSerialCounter = 319;     // 319, 320
constexpr int kCardValueCounter = 321;      // 321, 322
// The token dispenser's container-extraction record, the fields the bridge reads.
constexpr std::size_t kExtractionSerialOffset = 84;
constexpr std::size_t kExtractionOneOffset = 88;

struct HeldContainer {
    std::int32_t index = -1;
    std::int32_t quantity = 0;
};

HeldContainer ReadHeld(const CKIVEvent& event) {
    std::array<std::uint8_t, kContainerRecordSize> record{};
    HeldContainer held;
    if (!maintevent::ReadExact(event, kContainerRecordTag, record)) return held;
    std::memcpy(&held.index, record.data() + kContainerIndexOffset, sizeof held.index);
    std::memcpy(&held.quantity, record.data() + kContainerQuantityOffset, sizeof held.quantity);
    return held;
}

// The token dispenser's event of a container taken out, as the bridge reports it.
CKIVEvent ExtractionEvent(std::int32_t serial, std::int32_t quantity) {
    CKIVEvent event(CST_DISPENSER_COMP, AUTO_EVENT);
    event.SetUserType(15);
    std::array<std::uint8_t, kContainerRecordSize> record{};
    const std::int32_t three = 3;
    const std::int32_t one = 1;
    std::memcpy(record.data(), &three, 4);
    std::memcpy(record.data() + kExtractionSerialOffset, &serial, 4);
    std::memcpy(record.data() + kExtractionOneOffset, &one, 4);
    std::memcpy(record.data() + kContainerQuantityOffset, &quantity, 4);
    (void)event.AddData(kContainerRecordTag, record.data(), static_cast<std::uint16_t>(record.size()));
    return event;
}

}  // namespace

std::int32_t CMaintenanceAutomaton::AnswerInt(std::size_t offset) const {
    std::int32_t value = 0;
    if (offset + sizeof value <= sizeof(MMIAnswerRecord))
        std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(&m_screen.record) + offset, sizeof value);
    return value;
}

std::int32_t CMaintenanceAutomaton::AnswerNumberText(std::size_t offset) const {
    if (offset + kIdTextSize > sizeof(MMIAnswerRecord)) return 0;
    const char* const text = reinterpret_cast<const char*>(&m_screen.record) + offset;
    return KeyedNumber(std::string(text, strnlen(text, kIdTextSize)));
}

void CMaintenanceAutomaton::AskContainerQuantity(std::int32_t serial, std::int32_t quantity) {
    if (m_n.centralProxy == nullptr) return;
    auto request = std::make_unique<RStatusEvent>();
    request->tagIndex = kQuantityRequest;
    request->tokenContainer[0] = static_cast<std::uint16_t>(serial);
    request->tokenContainer[1] = static_cast<std::uint16_t>(quantity);
    (void)m_n.centralProxy->setStatusChangeEvent(kQuantityRequest, request.get());
}

void CMaintenanceAutomaton::SendEntryCommand(std::int32_t command, int function,
                                             std::initializer_list<std::int32_t> values, const std::string& text) {
    auto message = std::make_unique<MMIMaintMsg>();
    InitMMIMaintMsg(*message);
    message->command = command;
    maintmsg::PutInt(*message, maintmsg::kFunction, function);
    std::size_t offset = maintmsg::kValues;
    for (std::int32_t value : values) {
        maintmsg::PutInt(*message, offset, value);
        offset += sizeof value;
    }
    if (!text.empty()) (void)maintmsg::PutText(*message, text);
    SendMaintMsg(*message);
}

// ---- insertion and extraction screens ----------------------------------------

int CMaintenanceAutomaton::TreatCardInsertionScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_NEW_HOPPER_VALUE:
            if (m_n.cscDispenser != nullptr &&
                m_n.cscDispenser->FillHopper(AnswerNumberText(kFirstIdText), AnswerInt(kFirstValue),
                                             AnswerInt(kFirstQuantity), AnswerInt(kAnswerQuantity)) != 0) {
                Line(CTrace::kError,
                     "TreatAllMMIAll - current state STATE_MAINTENANCE_CSC_INSERTION. FillHopper command failed");
                return AUTOMATON_OK;
            }
            return GoTo(STATE_MAINTENANCE_PERIPH_STATE);
        case E_KIV_MANAGEMENT:
            return GoTo(STATE_MAINTENANCE_PERIPH_STATE);
        case E_INFO_ACTION_RETURN:
            Line(CTrace::kDebug,
                 "TreatAllMMIAll - current state STATE_MAINTENANCE_CSC_INSERTION. E_INFO_ACTION_RETURN command");
            return GoTo(STATE_MAINTENANCE_PERIPH_STATE);
        default:
            Line(CTrace::kDebug,
                 "TreatAllMMIAll - current state STATE_MAINTENANCE_CSC_INSERTION. Unknown or Unattend "
                 "evtUserType (cf arg)");
            return AUTOMATON_OK;
    }
}

int CMaintenanceAutomaton::TreatTicketHopperInsertionScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_NEW_HOPPER_VALUE: {
            const std::int32_t quantity = AnswerInt(kAnswerQuantity);
            if (m_n.tfcDispenser == nullptr) return AUTOMATON_OK;
            if (m_n.maintenanceCounter != nullptr) {
                std::int32_t previous = 0;
                (void)m_n.maintenanceCounter->GetValue(209, previous);
                (void)m_n.maintenanceCounter->SetValue(210, previous, true);
                (void)m_n.maintenanceCounter->Add(222, previous, true);
            }
            Line(CTrace::kInfo,
                 AutomatonText("TreatAllMMIAll - TFC Insertion -> PutIntoService with qty = %d", quantity));
            if (m_n.tfcDispenser->FillHopper(1, 1, quantity, 0) != 0) {
                Line(CTrace::kError,
                     "TreatAllMMIAll - current state STATE_MAINTENANCE_TFC_INSERTION. FillHopper command failed");
                return AUTOMATON_OK;
            }
            if (m_n.maintenanceCounter != nullptr) (void)m_n.maintenanceCounter->Add(206, quantity, true);
            (void)ShowMaintenanceKivManagementMenu();
            return GoTo(STATE_MAINTENANCE_MENU_SELECTION);
        }
        case E_INFO_ACTION_RETURN:
            Line(CTrace::kDebug,
                 "TreatAllMMIAll - current state STATE_MAINTENANCE_TFC_INSERTION. E_INFO_ACTION_RETURN command");
            [[fallthrough]];
        case E_KIV_MANAGEMENT:
            (void)ShowMaintenanceKivManagementMenu();
            return GoTo(STATE_MAINTENANCE_MENU_SELECTION);
        default:
            Line(CTrace::kWarning,
                 "TreatAllMMIAll - current state STATE_MAINTENANCE_TFC_INSERTION. Unknown or "
                 "Unattend evtUserType (cf arg)");
            return AUTOMATON_OK;
    }
}

int CMaintenanceAutomaton::TreatTokenInsertionScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    const int code = ContainerScreenCode();
    switch (screen.code) {
        case E_NEW_HOPPER_VALUE: {
            const std::int32_t serial = AnswerInt(kAnswerNumber);
            const std::int32_t quantity = AnswerInt(kAnswerQuantity);
            const int step = m_dev.tokenInsertionStep;
            if (step == 0 || step == 1 || step == 5) {
                const HeldContainer held = ReadHeld(m_currentDeferredTransition.event);
                m_dev.tokenContainerId = serial;
                m_dev.tokenQuantity = held.quantity;
                m_dev.insertionHopperIndex = held.index;
                if (quantity < -1 || quantity > kMaxContainerQuantity) {
                    // No container holds a negative or larger quantity: the agent is asked again.
                    DisplayTokenInsertionScreen(1, serial, -1);
                } else if (step == 1 && quantity != -1) {
                    DisplayTokenInsertionScreen(2, serial, quantity);
                } else if (step == 5) {
                    EndTokenInsertion(serial, quantity, held.index);
                } else {
                    DisplayTokenInsertionScreen(5, -1, -1);
                    if (m_pMaintenanceMmi != nullptr)
                        (void)m_pMaintenanceMmi->DisplayContainerInsertion(code, 4, 0, 0, 0);
                    AskContainerQuantity(serial, held.quantity);
                }
                m_keyedContainerId = m_dev.tokenContainerId;
            }
            return AUTOMATON_FAILED;
        }
        case MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD): {
            const int n = KeyedNumber(screen.typed);
            Line(CTrace::kDebug, AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_CST_INSERTION : key at step %d",
                                               m_dev.tokenInsertionStep));
            switch (m_dev.tokenInsertionStep) {
                case 0:
                    m_dev.tokenContainerId = n;
                    DisplayTokenInsertionScreen(5, -1, -1);
                    if (m_pMaintenanceMmi != nullptr)
                        (void)m_pMaintenanceMmi->DisplayContainerInsertion(code, 4, 0, 0, 0);
                    AskContainerQuantity(n, 0);
                    break;
                case 1:
                    m_keyedContainerId = n;
                    m_dev.tokenContainerId = n;
                    if (m_pMaintenanceMmi != nullptr)
                        (void)m_pMaintenanceMmi->DisplayContainerInsertion(code, 2, n, 0, 0);
                    m_dev.tokenInsertionStep = 6;
                    break;
                case 6:
                    // A quantity no container holds is refused: the quantity is asked again.
                    if (!ContainerHolds(n)) {
                        if (m_pMaintenanceMmi != nullptr)
                            (void)m_pMaintenanceMmi->DisplayContainerInsertion(code, 2, m_keyedContainerId, 0, 0);
                        break;
                    }
                    m_keyedContainerQuantity = n;
                    if (m_pMaintenanceMmi != nullptr)
                        (void)m_pMaintenanceMmi->DisplayContainerInsertion(code, 5, m_keyedContainerId, n, 0);
                    m_dev.tokenInsertionStep = 9;
                    break;
                case 9:
                    if (n == 1) {
                        EndTokenInsertion(m_keyedContainerId, m_keyedContainerQuantity, m_tokenHopperIndex);
                    } else if (n == 2) {
                        if (m_pMaintenanceMmi != nullptr)
                            (void)m_pMaintenanceMmi->DisplayContainerInsertion(code, 2, m_keyedContainerId, 0, 0);
                        m_dev.tokenInsertionStep = 6;
                    }
                    break;
                default:
                    break;
            }
            return AUTOMATON_OK;
        }
        case E_INFO_ACTION_RETURN:
            return GoTo(STATE_MAINTENANCE_PERIPH_STATE);
        case E_TEST_PERIPH:
            return m_dev.containerTagRead ? GoTo(STATE_MAINTENANCE_PERIPH_STATE) : AUTOMATON_OK;
        default:
            return AUTOMATON_OK;
    }
}

int CMaintenanceAutomaton::TreatTokenExtractionScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    if (screen.code != E_FUNCTION_END && screen.code != MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) return AUTOMATON_OK;
    Line(CTrace::kDebug,
         "TreatAllMMIAll - current state STATE_MAINTENANCE_CST_EXTRACTION. E_INFO_ACTION_RETURN command");
    return GoTo(STATE_MAINTENANCE_TD_ACTION);
}

// ---- token dump ---------------------------------------------------------------

int CMaintenanceAutomaton::BeginDumpTokenContainer() {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginDumpTokenContainer");
    m_state = STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER;
    const std::optional<std::string> name = MaintenanceTemporaryFile("TO_MMI_");
    Line(CTrace::kDebug, AutomatonText("In BeginDumpTokenContainer() - create MMI temporary filename -> %s \r\n",
                                       name ? name->c_str() : ""));
    int result = AUTOMATON_OK;
    if (m_n.cstDispenser == nullptr) {
        Line(CTrace::kError, "In BeginDumpTokenContainer() - CST Dispenser interface <=> NULL Pointer");
        result = AUTOMATON_FAILED;
    } else if (!name) {
        Line(CTrace::kError, "In BeginDumpTokenContainer() - error while computing temporary path : ");
        result = AUTOMATON_FAILED;
    } else {
        for (std::size_t i = 0; i < m_TokenContainers.size(); ++i) {
            MaintenanceTokenContainer& container = m_TokenContainers[i];
            container.number = static_cast<std::int32_t>(i + 1);
            const int offset = static_cast<int>(i);
            if (m_n.maintenanceCounter == nullptr ||
                m_n.maintenanceCounter->GetValue(kTokenSerialCounter + offset, container.serial) != 0)
                Line(CTrace::kError,
                     "In BeginDumpTokenContainer() - error while retrieving Token Container Serial number ");
            if (m_n.maintenanceCounter == nullptr ||
                m_n.maintenanceCounter->GetValue(kTokenQuantityCounter + offset, container.quantity) != 0)
                Line(CTrace::kError,
                     "In BeginDumpTokenContainer() - error while retrieving Nb of tokens in Token Container ");
            Line(CTrace::kDebug,
                 AutomatonText("In BeginDumpTokenContainer() - fill in the MMI temporary file : \r\n ContainerID -> %d "
                               "\r\n Container SN -> %d \r\n Container Qty -> %d \r\n",
                               container.number, container.serial, container.quantity));
            // What the dump receipt starts from.
            TokenDumpLine& line = m_dev.tokenDumpLine[i];
            line.lineId = container.number;
            line.hopperNumber = container.number;
            line.requested = container.quantity;
            line.dumped = 0;
        }
    }
    if (result != AUTOMATON_OK) {
        Line(CTrace::kError, "In BeginDumpTokenContainer() - error - command not sent to MMI ");
        return result;
    }
    Line(CTrace::kDebug, "In BeginDumpTokenContainer() - Send command to MMI");
    m_tokenDumpConfirmPending = false;
    SendEntryCommand(E_BEGIN_DUMP_TOKEN_CONTAINER, kDumpFunction, {}, *name);
    if (m_pMaintenanceMmi != nullptr)
        (void)m_pMaintenanceMmi->DisplayTokenDump(m_TokenContainers[0].serial, m_TokenContainers[0].quantity,
                                                  m_TokenContainers[1].serial, m_TokenContainers[1].quantity, 0, 1);
    RelaunchTimer(kDumpFunction);
    return result;
}

int CMaintenanceAutomaton::TreatTokenDumpScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    const auto show = [this](int step, int choice) {
        if (m_pMaintenanceMmi != nullptr)
            (void)m_pMaintenanceMmi->DisplayTokenDump(m_TokenContainers[0].serial, m_TokenContainers[0].quantity,
                                                      m_TokenContainers[1].serial, m_TokenContainers[1].quantity, step,
                                                      choice);
    };
    switch (screen.code) {
        case MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD): {
            const int n = KeyedNumber(screen.typed);
            if (!m_tokenDumpConfirmPending) {
                m_tokenDumpChoice = n;
                show(1, n);
                m_tokenDumpConfirmPending = true;
            } else if (n == 1) {
                show(2, 1);
                (void)PostScreenEvent(E_INIT_DUMP_TOKEN_CONTAINER);
            } else if (n == 0) {
                show(0, 1);
                m_tokenDumpConfirmPending = false;
            }
            return AUTOMATON_OK;
        }
        case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
            if (m_tokenDumpConfirmPending) return AUTOMATON_OK;
            Line(CTrace::kInfo, "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER : E_KIV_MANAGEMENT");
            return GoTo(STATE_MAINTENANCE_TOKEN_MONEY_EMPTY_MENU);
        case E_KIV_MANAGEMENT:
            Line(CTrace::kInfo, "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER : E_KIV_MANAGEMENT");
            (void)ShowMaintenanceKivManagementMenu();
            return GoTo(STATE_MAINTENANCE_MENU_SELECTION);
        case E_INIT_DUMP_TOKEN_CONTAINER: {
            DisarmPassiveTimer();
            if (maintevent::HasTag(event, 0))
                m_tokenDumpContainer = AnswerInt(kAnswerContainer);
            else
                Line(CTrace::kError,
                     "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER : "
                     "E_INIT_DUMP_TOKEN_CONTAINER : could not retrieve MMI arg ");
            const std::optional<std::string> name = MaintenanceTemporaryFile("TO_MMI_");
            int answer = 0;
            if (m_n.cstDispenser == nullptr) {
                Line(CTrace::kError,
                     "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER : "
                     "E_INIT_DUMP_TOKEN_CONTAINER : m_pCstDispenser is a NULL Pointer");
                answer = AUTOMATON_FAILED;
            } else {
                m_dev.dumpingHopper = m_tokenDumpChoice;
                answer = m_tokenDumpChoice == 3   ? m_n.cstDispenser->DumpAll()
                         : m_tokenDumpChoice == 1 ? m_n.cstDispenser->Dump(0, 0, 0)
                                                  : m_n.cstDispenser->Dump(1, 0, 0);
            }
            if (answer != 0) {
                SendEntryCommand(E_END_DUMP_TOKEN_CONTAINER, kDumpFunction, {13}, name.value_or(""));
                RelaunchTimer(kDumpFunction);
            } else {
                SendEntryCommand(E_IN_PROGRESS_DUMP_TOKEN_CONTAINER, kDumpFunction, {}, name.value_or(""));
            }
            return AUTOMATON_OK;
        }
        case E_IN_PROGRESS_DUMP_TOKEN_CONTAINER:
            Line(CTrace::kDebug,
                 "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER. "
                 "E_IN_PROGRESS_DUMP_TOKEN_CONTAINER evtUserType ");
            show(2, 1);
            return AUTOMATON_OK;
        case E_CANCEL_DUMP_TOKEN_CONTAINER: {
            Line(CTrace::kDebug,
                 "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER : E_CANCEL_DUMP_TOKEN_CONTAINER");
            // The cancel aims at the container the agent chose to dump.
            const std::int32_t container = m_tokenDumpChoice == 1 ? 0 : 1;
            if (m_n.cstDispenser == nullptr) {
                Line(CTrace::kError,
                     "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER : "
                     "E_CANCEL_DUMP_TOKEN_CONTAINER : m_pCstDispenser is a NULL Pointer");
            } else if (m_n.cstDispenser->CancelAsyncCommand(container) != 0) {
                Line(CTrace::kError,
                     "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER : "
                     "E_CANCEL_DUMP_TOKEN_CONTAINER : Impossible to cancel Async command.");
            }
            show(3, 1);
            return AUTOMATON_OK;
        }
        case E_BEGIN_DUMP_TOKEN_CONTAINER:
            Line(CTrace::kDebug,
                 "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER : E_BEGIN_DUMP_TOKEN_CONTAINER");
            return AUTOMATON_OK;
        case E_BUTTON_SELECTED:
            Line(CTrace::kDebug, "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER : BUTTON_SELECTED");
            return AUTOMATON_OK;
        default:
            Line(CTrace::kWarning,
                 "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER. Unknown evtUserType (cf arg)");
            return AUTOMATON_OK;
    }
}

// ---- module re-insertion, stock and reset screens ------------------------------

int CMaintenanceAutomaton::BeginModuleReinsertion() {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginModuleReinsertion");
    m_state = STATE_MAINTENANCE_REINSERTION_MODULE;
    SendEntryCommand(190, kReinsertionFunction);
    if (m_pMaintenanceMmi != nullptr) (void)m_pMaintenanceMmi->DisplayModuleReinsertion();
    RelaunchTimer(kReinsertionFunction);
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginModuleReinsertion");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatModuleReinsertionScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_REINSERTION_MODULE_DEVICES:
            Line(CTrace::kDebug,
                 "TreatAllMMIAll - STATE_MAINTENANCE_REINSERTION_MODULE : E_REINSERTION_MODULE_DEVICES");
            if (m_pMaintenanceBridge) (void)m_pMaintenanceBridge->SendTokenContainerMessage110();
            if (m_n.cstDispenser != nullptr && m_n.cstDispenser->ReplaceDispenser() != 0)
                Line(CTrace::kError,
                     "TreatAllMMIAll - STATE_MAINTENANCE_REINSERTION_MODULE : "
                     "E_REINSERTION_MODULE_DEVICES : ReplaceMediaDispenser failed");
            Line(CTrace::kDebug, "In TreatAllMMIAll() state STATE_MAINTENANCE_REINSERTION_MODULE we switch to ");
            (void)ShowMaintenanceKivManagementMenu();
            return GoTo(STATE_MAINTENANCE_MENU_SELECTION);
        case E_KIV_MANAGEMENT:
        case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
            (void)ShowMaintenanceKivManagementMenu();
            return GoTo(STATE_MAINTENANCE_MENU_SELECTION);
        case E_BUTTON_SELECTED:
            Line(CTrace::kDebug, "TreatAllMMIAll - STATE_MAINTENANCE_REINSERTION_MODULE - BUTTON_SELECTED");
            RelaunchTimer(kReinsertionFunction);
            return AUTOMATON_OK;
        case E_FUNCTION_DISPLAY:
            Line(CTrace::kDebug, "TreatAllMMIAll - STATE_MAINTENANCE_REINSERTION_MODULE evtUserType");
            return AUTOMATON_OK;
        default:
            Line(CTrace::kWarning,
                 "TreatAllMMIAll - STATE_MAINTENANCE_REINSERTION_MODULE. Unknown evtUserType (cf arg)");
            return AUTOMATON_OK;
    }
}

int CMaintenanceAutomaton::BeginStockManagement() {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginStockManagement");
    m_state = STATE_MAINTENANCE_STOCK_MANAGEMENT;
    const std::int32_t serial1 = CounterValue(kTokenSerialCounter);
    const std::int32_t serial2 = CounterValue(kTokenSerialCounter + 1);
    auto message = std::make_unique<MMIMaintMsg>();
    InitMMIMaintMsg(*message);
    message->command = 186;
    maintmsg::PutInt(*message, maintmsg::kFunction, kStockFunction);
    maintmsg::PutInt(*message, maintmsg::kValues, CounterValue(kTokenQuantityCounter));
    maintmsg::PutInt(*message, maintmsg::kValues + 4, CounterValue(kTokenQuantityCounter + 1));
    (void)maintmsg::PutText(*message, AutomatonText("%d;%d", serial1, serial2));
    SendMaintMsg(*message);
    RelaunchTimer(kStockFunction);
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginStockManagement");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginCscStockManagement() {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginCscStockManagement");
    m_state = STATE_MAINTENANCE_CSC_STOCK_MANAGEMENT;
    auto message = std::make_unique<MMIMaintMsg>();
    InitMMIMaintMsg(*message);
    message->command = 176;
    maintmsg::PutInt(*message, maintmsg::kFunction, kCardStockCommandFunction);
    maintmsg::PutInt(*message, maintmsg::kValues, CounterValue(kCardQuantityCounter));
    maintmsg::PutInt(*message, maintmsg::kValues + 4, CounterValue(kCardQuantityCounter + 1));
    (void)maintmsg::PutText(
        *message, AutomatonText("%d;%d;%d;%d", CounterValue(kCardSerialCounter), CounterValue(kCardSerialCounter + 1),
                                CounterValue(kCardValueCounter), CounterValue(kCardValueCounter + 1)));
    SendMaintMsg(*message);
    RelaunchTimer(kStockFunction);
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginCscStockManagement");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatStockManagementScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    const bool cards = m_state == STATE_MAINTENANCE_CSC_STOCK_MANAGEMENT;
    switch (screen.code) {
        case E_VALIDATE: {
            Line(CTrace::kDebug, "TreatAllMMIAll - STATE_MAINTENANCE_STOCK_MANAGEMENT : E_VALIDATE");
            std::array<bool, 2>& changed = cards ? m_cardStockChanged : m_tokenStockChanged;
            changed = {false, false};
            const int serialCounter = cards ? kCardSerialCounter : kTokenSerialCounter;
            const int quantityCounter = cards ? kCardQuantityCounter : kTokenQuantityCounter;
            std::int32_t oldSerial[2] = {CounterValue(serialCounter), CounterValue(serialCounter + 1)};
            std::int32_t oldQuantity[2] = {CounterValue(quantityCounter), CounterValue(quantityCounter + 1)};
            std::int32_t oldValue[2] = {};
            if (cards) {
                oldValue[0] = CounterValue(kCardValueCounter);
                oldValue[1] = CounterValue(kCardValueCounter + 1);
            }
            const std::int32_t newSerial[2] = {AnswerNumberText(kFirstIdText), AnswerNumberText(kSecondIdText)};
            const std::int32_t newQuantity[2] = {AnswerInt(kFirstQuantity), AnswerInt(kSecondQuantity)};
            const std::int32_t newValue[2] = {cards ? AnswerInt(kFirstValue) : 0, cards ? AnswerInt(kSecondValue) : 0};
            if (!ContainerHolds(newQuantity[0]) || !ContainerHolds(newQuantity[1])) {
                Line(CTrace::kWarning, AutomatonText("TreatAllMMIAll() - KIV STOCK - quantities %d and %d refused, "
                                                     "keyed again",
                                                     newQuantity[0], newQuantity[1]));
                return GoTo(m_state);
            }
            for (int c = 0; c < 2; ++c) {
                Line(CTrace::kInfo,
                     AutomatonText(cards ? "TreatAllMMIAll() - KIV CSC STOCK -  Container %d ID  %d=>%d  Container %d "
                                           "QTY  %d=>%d"
                                         : "TreatAllMMIAll() - KIV STOCK -  Container %d ID  %d=>%d  Container %d QTY  "
                                           "%d=>%d",
                                   c + 1, oldSerial[c], newSerial[c], c + 1, oldQuantity[c], newQuantity[c]));
            }
            for (std::size_t c = 0; c < 2; ++c) {
                const bool differs = oldSerial[c] != newSerial[c] || oldQuantity[c] != newQuantity[c] ||
                                     (cards && oldValue[c] != newValue[c]);
                if (!differs) continue;
                SAlarmRecord alarm{};
                const auto component = static_cast<std::int16_t>(cards ? CSC_DISPENSER_COMP : CST_DISPENSER_COMP);
                const bool read =
                    m_n.alarmManager != nullptr &&
                    m_n.alarmManager->GetAlarmState(component, static_cast<std::int16_t>(50 + c), alarm) == 0;
                if (read && alarm.value == 1) {
                    Line(CTrace::kError,
                         AutomatonText("TreatAllMMIAll() - KIV STOCK -  Modifications on container %d ignored => this "
                                       "container is extracted!! alarm_state=%d",
                                       static_cast<int>(c + 1), static_cast<int>(alarm.value)));
                    continue;
                }
                changed[c] = true;
            }
            if (changed[0] || changed[1]) {
                if (!cards) {
                    StockManagement(oldSerial[0], oldQuantity[0], newSerial[0], newQuantity[0], oldSerial[1],
                                    oldQuantity[1], newSerial[1], newQuantity[1]);
                    UpdateStockCounters();
                } else if (m_n.cscDispenser != nullptr) {
                    for (std::size_t c = 0; c < 2; ++c)
                        if (changed[c])
                            (void)m_n.cscDispenser->FillHopper(newSerial[c], newValue[c], newQuantity[c],
                                                               static_cast<std::int32_t>(c));
                }
            }
            (void)ShowMaintenanceKivManagementMenu();
            return GoTo(STATE_MAINTENANCE_MENU_SELECTION);
        }
        case E_CANCEL:
            Line(CTrace::kDebug, "TreatAllMMIAll - STATE_MAINTENANCE_STOCK_MANAGEMENT : E_CANCEL");
            (void)ShowMaintenanceKivManagementMenu();
            return GoTo(STATE_MAINTENANCE_MENU_SELECTION);
        case E_INFORMATION_MSG:
            Line(CTrace::kDebug, "TreatAllMMIAll - STATE_MAINTENANCE_STOCK_MANAGEMENT : E_INFORMATION_MSG");
            return AUTOMATON_OK;
        case E_INFO_ACTION_RETURN:
            Line(CTrace::kDebug, "TreatAllMMIAll - STATE_MAINTENANCE_STOCK_MANAGEMENT : E_INFO_ACTION_RETURN");
            return GoTo(STATE_MAINTENANCE_STOCK_MANAGEMENT);
        default:
            Line(CTrace::kWarning, "TreatAllMMIAll - STATE_MAINTENANCE_STOCK_MANAGEMENT. Unknown evtUserType (cf arg)");
            return AUTOMATON_OK;
    }
}

void CMaintenanceAutomaton::StockManagement(std::int32_t oldSerial1, std::int32_t oldQuantity1, std::int32_t newSerial1,
                                            std::int32_t newQuantity1, std::int32_t oldSerial2,
                                            std::int32_t oldQuantity2, std::int32_t newSerial2,
                                            std::int32_t newQuantity2) {
    const std::int32_t oldSerial[2] = {oldSerial1, oldSerial2};
    const std::int32_t oldQuantity[2] = {oldQuantity1, oldQuantity2};
    const std::int32_t newSerial[2] = {newSerial1, newSerial2};
    const std::int32_t newQuantity[2] = {newQuantity1, newQuantity2};
    const bool printing = m_pMaintenanceReceiptPrinter && m_settings.tokenReceiptsEnabled;
    for (std::size_t hopper = 0; hopper < 2; ++hopper) {
        if (!m_tokenStockChanged[hopper]) continue;
        const auto c = static_cast<std::int32_t>(hopper + 1);
        if (m_n.cstDispenser != nullptr)
            (void)m_n.cstDispenser->SetHopperContent(hopper == 1, newSerial[hopper], newQuantity[hopper]);
        if (m_pMaintenanceBridge) {
            const CKIVEvent extraction = ExtractionEvent(oldSerial[hopper], oldQuantity[hopper]);
            int record = 0;
            (void)m_pMaintenanceBridge->ReportTokenContainerExtraction(extraction, record);
            (void)m_pMaintenanceBridge->SendTokenContainerData(extraction);
            if (printing) {
                TokenExtractValues values;
                values.transactionNumber = record;
                values.containerNumber = c;
                values.containerId = oldSerial[hopper];
                values.remaining = oldQuantity[hopper];
                values.dumped = CounterValue(kTokenDumpedCounter + static_cast<int>(hopper));
                m_pMaintenanceReceiptPrinter->Reset();
                m_pMaintenanceReceiptPrinter->PushAction(std::make_unique<CTokenExtractAction>(values));
                (void)BuildMaintenanceReceipt(-1, -1);
                (void)PrintReceipt();
            }
        }
        Line(CTrace::kInfo, AutomatonText("StockManagement() - PutIntoservice ! \n\t\t\t Hopper = %d \n\t\t\t SN     = "
                                          "%d \n\t\t\t Qty    = %d",
                                          c, newSerial[hopper], newQuantity[hopper]));
        int record = 0;
        if (m_pMaintenanceBridge) {
            const auto serial = static_cast<std::uint16_t>(newSerial[hopper]);
            const auto quantity = static_cast<std::uint16_t>(newQuantity[hopper]);
            (void)m_pMaintenanceBridge->ReportTokenContainerInsertion(serial, quantity, record);
            (void)m_pMaintenanceBridge->SendTokenContainerMessage109(serial, quantity);
        }
        if (printing) {
            const TokenInsertValues values{record, c, newSerial[hopper], 0, newQuantity[hopper], 0};
            m_pMaintenanceReceiptPrinter->Reset();
            m_pMaintenanceReceiptPrinter->PushAction(std::make_unique<CTokenInsertAction>(values));
            (void)BuildMaintenanceReceipt(-1, -1);
            (void)PrintReceipt();
        }
    }
}

void CMaintenanceAutomaton::UpdateStockCounters() {
    if (m_n.maintenanceCounter == nullptr) return;
    for (std::size_t c = 0; c < 2; ++c)
        if (m_tokenStockChanged[c])
            (void)m_n.maintenanceCounter->Add(kTokenRefillCounter + static_cast<int>(c), 1, true);
}

int CMaintenanceAutomaton::BeginResetBin() {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginResetBin");
    m_state = STATE_MAINTENANCE_RESET_BIN;
    SendEntryCommand(188, kResetBinFunction);
    RelaunchTimer(kResetBinFunction);
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginResetBin");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatResetBinScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_NEW_STATE:
            Line(CTrace::kError, "TreatAllMMIAll - STATE_MAINTENANCE_RESET_BIN : E_NEW_STATE : ResetAr10");
            if (m_n.cstDispenser != nullptr) (void)m_n.cstDispenser->ResetRetainedCounters();
            return AUTOMATON_OK;
        case E_KIV_MANAGEMENT:
            Line(CTrace::kError, "TreatAllMMIAll - STATE_MAINTENANCE_RESET_BIN : E_KIV_MANAGEMENT");
            (void)ShowMaintenanceKivManagementMenu();
            return GoTo(STATE_MAINTENANCE_MENU_SELECTION);
        default:
            Line(CTrace::kError, "TreatAllMMIAll - STATE_MAINTENANCE_RESET_BIN. Unknown evtUserType (cf arg)");
            return AUTOMATON_OK;
    }
}

int CMaintenanceAutomaton::BeginResetTrash() {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginResetTrash");
    m_state = STATE_MAINTENANCE_RESET_TRASH;
    SendEntryCommand(177, kResetTrashFunction);
    RelaunchTimer(kResetTrashFunction);
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginResetTrash");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatResetTrashScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    if (screen.code == kTrashCounterReset) {
        auto* const receiver = m_peers.cardTrash;
        if (AnswerInt(kAnswerNumber) == 0 && receiver != nullptr) (void)receiver->ResetTrashAR();
        return AUTOMATON_OK;
    }
    if (screen.code == E_KIV_MANAGEMENT) {
        (void)ShowMaintenanceKivManagementMenu();
        return GoTo(STATE_MAINTENANCE_MENU_SELECTION);
    }
    return AUTOMATON_OK;
}

void CMaintenanceAutomaton::SetContainerScreenHandlers() {
    SetMMIStateHandler(STATE_MAINTENANCE_CSC_INSERTION, &CMaintenanceAutomaton::TreatCardInsertionScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_TFC_INSERTION, &CMaintenanceAutomaton::TreatTicketHopperInsertionScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_CST_INSERTION, &CMaintenanceAutomaton::TreatTokenInsertionScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_CST_EXTRACTION, &CMaintenanceAutomaton::TreatTokenExtractionScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER, &CMaintenanceAutomaton::TreatTokenDumpScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_REINSERTION_MODULE, &CMaintenanceAutomaton::TreatModuleReinsertionScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_STOCK_MANAGEMENT, &CMaintenanceAutomaton::TreatStockManagementScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_CSC_STOCK_MANAGEMENT, &CMaintenanceAutomaton::TreatStockManagementScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_RESET_BIN, &CMaintenanceAutomaton::TreatResetBinScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_RESET_TRASH, &CMaintenanceAutomaton::TreatResetTrashScreen);
}
