// The cash library's automatic events as the main program's events: the pair
// (command, event) picks a row, the row reads its payload (checked for size
// first) and fills the event; doors and sensors are posted as the servitude's.
#include <algorithm>
#include <cstring>

#include "Data/CHistories.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "Services/cash/CRororoduz.h"
#include "Services/framework/ServitudeEvents.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/CashPayloads.h"
#include "Services/Inta/CPayloadReader.h"
#include "Services/Inta/ExecCommands.h"

// Tag 15 carries the library's move-into-box record as it came.
static_assert(sizeof(RororoduzMoveIntoBoxReport) == sizeof(cash::RororoduzDumpReport));

namespace {

// Leads the text of each traced event and also serves as the component name in the counter reads
// of OnMoneyInsertion.
constexpr const char* kComponentName = "Rororoduz";
// Index of the maintenance counter that OnDoorSensor raises by one when a door goes from not open
// to open.
constexpr int kDoorOpenings = 104;

// Commands that have rows of their own; every other command takes only the box rows.
bool HasOwnRows(std::uint32_t command) {
    // Keep this list in step with the switch of TranslateAutoEvent. A command with a case there
    // but no line here does not reach its row, and a command listed here no longer takes the box
    // events, because IntaOnAutoEvent chooses one path or the other.
    switch (command) {
        case cash::CMD_ACCEPT_PAYMENT:
        case cash::CMD_DENY_PAYMENT:
        case cash::CMD_ENCASH:
        case cash::CMD_PAYBACK:
        case cash::CMD_REFUND:
        case cash::CMD_RELEASE_REFUND:
        case cash::CMD_ELEMENT_STATE:
        case cash::CMD_GET_PAYMENT_MEANS:
        case cash::CMD_GET_MODULE_STATUS:
        case cash::CMD_DRUMS_FILLING:
        case cash::CMD_STOP_DRUMS_FILLING:
        case cash::CMD_REINIT_CHS:
        case cash::CMD_UNLOCK_CHS_DOOR:
        case cash::CMD_MONEY_AT_OUTLET:
        case cash::CMD_SINGLEFUNC_ESCROW:
        case cash::CMD_MAINTENANCE_COIN_ACCEPTOR:
        case cash::CMD_FIRMWARE_DOWNLOAD:
        case cash::CMD_DEVICE_ERROR:
        case cash::CMD_MOVE_INTO_BOX:
        case cash::CMD_F56_HOPPER1:
        case cash::CMD_F56_HOPPER2:
        case cash::CMD_F56_HOPPER_REMOVE:
        case cash::CMD_GET_DOORS_STATUS:
        case cash::CMD_DOOR_SENSOR:
        case cash::CMD_PASSENGER:
        case cash::CMD_DIO_SENSOR_TEST:
            return true;
        default:
            return false;
    }
}

// At most 100 entries of a payment, payback or refund report as the 1200-byte tag.
RororoduzEventMoneyList MoneyList(const std::vector<cash::RororoduzMoneyEntry>& entries) {
    RororoduzEventMoneyList list;
    // Entries past the capacity are dropped without a trace, and the limit keeps the loop inside
    // the fixed array. With a longer report the list can therefore add up to less than the amounts
    // sent in the other tags.
    const std::size_t count = std::min<std::size_t>(entries.size(), RororoduzEventMoneyList::kEntries);
    for (std::size_t i = 0; i < count; ++i) list.entries[i] = {entries[i].count, entries[i].kind, entries[i].value};
    return list;
}

// Prints each door as index, open bit, unlocked bit. Bit 1 of the state means open and bit 0 means
// unlocked, so door 0 in state 3 gives "D=0-1-1, " and in state 1 (closed but unlocked) "D=0-0-1,
// ".
std::string DoorList(const std::array<std::uint8_t, CRororoduz::kDoors>& doors) {
    std::string text = " (Door-Open-UnLock): ";
    for (std::size_t i = 0; i < doors.size(); ++i) {
        text += platform::Format("D=%d-%d-%d, ", static_cast<int>(i), (doors[i] >> 1) & 1, doors[i] & 1);
    }
    return text;
}

}  // namespace

// Common way out for the frame's own event and for the servitude events that the door and sensor
// rows build themselves.
void CRororoduz::PostEvent(const CKIVEvent& event) { Events().Post(event); }

// Entry point for the library's automatic events. A frame travels through the handlers and
// collects the event, the trace text and four flags: recognised, post, consumed and error. The
// flags decide at the end what is posted, how it is traced and what is returned. The result is 0
// for an event that was handled and kNotImplemented for one that no row took.
int CRororoduz::IntaOnAutoEvent(const std::string& /*package*/, const std::string& /*component*/,
                                const std::string& /*key*/, std::uint32_t xfsCommand, std::uint32_t /*reserved*/,
                                std::uint32_t /*typeCode*/, std::uint32_t eventType, const void* data,
                                std::uint32_t length) {
    SEventFrame frame(GetComponentId(), AUTO_EVENT);
    frame.text = std::string(kComponentName) + " - Auto Event : ";
    const cash::CPayloadReader payload(data, length);
    // The start escrow pair is settled here and posts nothing. The exact length is tested before
    // the copy, so memcpy stays inside the payload; with any other length the event falls through
    // to the general path.
    if (xfsCommand == cash::CMD_START_ESCROW &&
        (eventType == cash::EVT_ESCROW_HELD || eventType == cash::EVT_ESCROW_SETTLED) &&
        length == sizeof(cash::RororoduzStartEscrow)) {
        cash::RororoduzStartEscrow escrow;
        std::memcpy(&escrow, data, sizeof escrow);
        // Money still held is an interim report: the amount is kept and traced, but
        // m_hStartEscrowEvent is not set, so a waiter goes on waiting for the settled event.
        if (eventType == cash::EVT_ESCROW_HELD) {
            m_startEscrowHeld = static_cast<std::int32_t>(escrow.held);
            TraceInfo(platform::Format("%sescrow left at start: %u", frame.text.c_str(), escrow.held), 0);
            return 0;
        }
        // Once settled nothing is held any more, so the member goes to 0, while the trace below
        // still shows the held amount that the payload reported.
        m_startEscrowHeld = 0;
        m_startEscrowReturned = static_cast<std::int32_t>(escrow.returned);
        m_startEscrowEncashed = static_cast<std::int32_t>(escrow.encashed);
        TraceInfo(platform::Format("%sescrow left at start: %u, paid back %u, encashed %u", frame.text.c_str(),
                                   escrow.held, escrow.returned, escrow.encashed),
                  0);
        // Set after the three amounts are stored, so that a thread woken by it finds the final
        // values. Moving it up would let the waiter read old ones.
        m_hStartEscrowEvent.Set();
        return 0;
    }
    // The two paths exclude each other. A command with rows of its own is looked up by
    // TranslateAutoEvent; for other commands the event type alone decides, whatever the command
    // is.
    if (HasOwnRows(xfsCommand)) {
        TranslateAutoEvent(xfsCommand, eventType, payload, frame);
    } else if (eventType == cash::EVT_BOX_EXTRACTED || eventType == cash::EVT_BOX_INSERTED) {
        OnBoxMovement(eventType, payload, frame);
    }
    // Consumed means that the payload was handed to a synchronous request. Nothing is posted or
    // traced for it here, and this test must come before the one on recognised, which such a frame
    // does not set.
    if (frame.consumed) return 0;
    // Reached for an unknown pair and also for a known pair whose payload could not be read, since
    // handlers leave without setting recognised in that case. The text they added before leaving
    // is kept in front of this message.
    if (!frame.recognised) {
        frame.text += platform::Format(" Received Event hasn't been understood( xfs cmd=%u evt type=%u data length=%u)",
                                       xfsCommand, eventType, length);
        TraceError(frame.text, 0);
        return CServiceBase::kNotImplemented;
    }
    // Rows that have already posted a servitude event clear post, so the frame's own event is not
    // sent as a second one. Their text is still traced below.
    if (frame.post) PostEvent(frame.event);
    frame.error ? TraceError(frame.text, 0) : TraceInfo(frame.text, 0);
    return 0;
}

// Looks up the row for the pair of command and event type. A case that breaks without calling row,
// or a handler that does not set recognised, leaves the frame unrecognised, and the caller then
// reports the event as not understood.
void CRororoduz::TranslateAutoEvent(std::uint32_t command, std::uint32_t eventType, const cash::CPayloadReader& payload,
                                    SEventFrame& frame) {
    CKIVEvent& event = frame.event;
    // Calling this is what accepts the event, so a row that depends on its payload calls it after
    // the checks have passed. Status is written each time and is 0 unless the row asks for another
    // value.
    auto row = [&frame](std::int16_t userType, const char* text, std::int16_t status = 0) {
        frame.recognised = true;
        frame.event.SetUserType(userType);
        frame.event.SetStatus(status);
        frame.text += text;
    };
    // For commands that are answered with plain success or failure. Any type other than
    // INTA_EVENT_SUCCESS counts as failure: status 0 and a trace at error level. The event is
    // still posted, so the failure reaches the main program too.
    auto outcome = [&](std::int16_t userType, const char* okText, const char* failedText) {
        const bool ok = eventType == INTA_EVENT_SUCCESS;
        row(userType, ok ? okText : failedText, ok ? 1 : 0);
        frame.error = !ok;
    };
    switch (command) {
        case cash::CMD_ACCEPT_PAYMENT:
        case cash::CMD_DENY_PAYMENT: {
            // Both commands share the event types below, but payment started, payment means, bill
            // refunded and the history are taken for an accepted payment alone. Under the deny
            // command they end as not understood.
            const bool accept = command == cash::CMD_ACCEPT_PAYMENT;
            switch (eventType) {
                case cash::EVT_PAYMENT_STARTED:
                    if (accept) row(RORORODUZ_EVT_USERTYPE_ACCEPTED_PAYMENT, "Accepted payment");
                    break;
                case cash::EVT_MONEY_INSERTED:
                    OnMoneyInsertion(accept, payload, frame);
                    break;
                case cash::EVT_PAYMENT_TIMEOUT:
                    row(RORORODUZ_EVT_USERTYPE_USER_PAYMENT_TIMEOUT, "Payment timeout");
                    break;
                case cash::EVT_INSERTION_FAILURE:
                    row(RORORODUZ_EVT_USERTYPE_INSERTION_FAILURE, "Insertion failure");
                    break;
                case cash::EVT_TRANSACTION_END:
                    // The report is decoded for an accepted payment. After a denied one the same
                    // user type is posted without any amounts, so a receiver has to cope with
                    // missing tags.
                    if (accept) {
                        OnPaymentReport(payload, frame);
                    } else {
                        row(RORORODUZ_EVT_USERTYPE_PAYMENT_REPORT, "Payment report");
                    }
                    break;
                case cash::EVT_PAYMENT_DENIED:
                    row(RORORODUZ_EVT_USERTYPE_DENIED_PAYMENT, accept ? "Payment denied" : "Denied payment");
                    break;
                case cash::EVT_PAYMENT_MEANS:
                    if (accept) {
                        // The raw payload goes to FillPaymentMeansEvent and the row is accepted
                        // whatever that call found, so the user type by itself does not tell that
                        // means were added.
                        FillPaymentMeansEvent(payload.Data(), static_cast<std::uint32_t>(payload.Length()), event);
                        row(RORORODUZ_EVT_USERTYPE_PAYMENT_MEANS, "Payment means");
                    }
                    break;
                case cash::EVT_BILL_REFUNDED:
                    if (accept) row(RORORODUZ_EVT_USERTYPE_BILL_REFUNDED, "Bill refunded");
                    break;
                case cash::EVT_BNA_HISTORY:
                    if (accept) OnBnaHistory(payload, frame);
                    break;
                default:
                    break;
            }
            break;
        }
        case cash::CMD_ENCASH:
            if (eventType == cash::EVT_ENCASHED) {
                // Without a readable amount no row is taken, so an encashed event is not posted
                // with its amount tag missing.
                if (const auto amount = payload.Read<std::uint32_t>()) {
                    event.AddULong(RORORODUZ_EVT_TAG_ENCASHED_AMOUNT, *amount);
                    row(RORORODUZ_EVT_USERTYPE_ENCASHED_PAYMENT, "Encashed payment");
                }
            }
            break;
        case cash::CMD_PAYBACK:
            if (eventType == cash::EVT_PAYBACK_REPORT) OnPaybackReport(payload, frame);
            break;
        case cash::CMD_REFUND:
        case cash::CMD_RELEASE_REFUND:
            if (eventType == cash::EVT_REFUND_REPORT) {
                const auto report = payload.Read<cash::RororoduzRefundReport>();
                // Two steps: the fixed part is read first, because its money slot tells where the
                // entries are. If either step fails, entries is empty as an optional and the event
                // stays unrecognised.
                const auto entries = report ? payload.List<cash::RororoduzMoneyEntry>(report->money) : std::nullopt;
                if (entries) {
                    event.AddULong(RORORODUZ_EVT_TAG_REFUND_ASKED, report->asked);
                    event.AddULong(RORORODUZ_EVT_TAG_REFUND_AMOUNT, report->refunded);
                    const RororoduzEventMoneyList list = MoneyList(*entries);
                    event.AddData(RORORODUZ_EVT_TAG_REFUND_ITEMS, &list, sizeof(list));
                    row(RORORODUZ_EVT_USERTYPE_REFUNDING_DONE, "Refunding done");
                }
            }
            break;
        case cash::CMD_ELEMENT_STATE:
            if (eventType == cash::EVT_ELEMENT_STATE) {
                // A pending synchronous request has first claim on the state. OnElementState
                // receives the payload, and the frame is marked consumed so that the same answer
                // is not posted as an event as well.
                if (m_bSyncAnswerPending.load()) {
                    OnElementState(payload.Data(), static_cast<std::uint32_t>(payload.Length()));
                    frame.consumed = true;
                    return;
                }
                cash::RororoduzElementState state;
                // A payload of another size does not reject the event here, unlike in most rows:
                // state keeps the values it was constructed with and is posted all the same.
                if (const auto read = payload.ReadExact<cash::RororoduzElementState>()) state = *read;
                event.AddData(RORORODUZ_EVT_TAG_ELEMENT_STATE, &state, sizeof(state));
                row(RORORODUZ_EVT_USERTYPE_ELEMENT_STATE, "Element state");
            }
            break;
        case cash::CMD_GET_PAYMENT_MEANS:
            if (eventType == cash::EVT_PAYMENT_MEANS) {
                FillPaymentMeansEvent(payload.Data(), static_cast<std::uint32_t>(payload.Length()), event);
                row(RORORODUZ_EVT_USERTYPE_PAYMENT_MEANS, "Payment means");
            }
            break;
        case cash::CMD_GET_MODULE_STATUS:
            if (eventType == cash::EVT_BNA_ALARMS) OnBnaAlarms(payload, frame);
            break;
        case cash::CMD_DRUMS_FILLING:
            if (eventType == cash::EVT_DRUM_COUNTS) {
                // DrumCounts gives four entries or nothing, so the tag below has the same size
                // however many drums were reported.
                if (const auto drums = DrumCounts(payload)) {
                    event.AddData(RORORODUZ_EVT_TAG_DRUMS_FILLING, drums->data(),
                                  drums->size() * sizeof(drums->front()));
                    row(RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_REPORT, "");
                }
            } else if (eventType == cash::EVT_PAYMENT_STARTED) {
                row(RORORODUZ_EVT_USERTYPE_ACCEPTED_PAYMENT, "Accepted payment in case of drums filling ");
            }
            break;
        case cash::CMD_STOP_DRUMS_FILLING:
            // Neither the event type nor the payload is looked at: whatever arrives under this
            // command is posted as the end of the replenishment.
            row(RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_END, "");
            break;
        case cash::CMD_REINIT_CHS:
            TraceInfo("In IntaOnAutoEvent(),EXEC_AC_REINIT event received", static_cast<int>(eventType));
            // The event type is itself the result here, which is why it is traced as a number just
            // before.
            outcome(RORORODUZ_EVT_USERTYPE_CHS_REINIT, " Rororoduz EXEC_AC_REINIT Ok",
                    " Rororoduz EXEC_AC_REINIT Failed");
            break;
        case cash::CMD_UNLOCK_CHS_DOOR:
            TraceInfo("In IntaOnAutoEvent(),EXEC_AC_UNLOCKCHSDOOR event received", static_cast<int>(eventType));
            outcome(RORORODUZ_EVT_USERTYPE_CHS_UNLOCK_DOOR, " Rororoduz UNLOCKDOOR Ok", " Rororoduz UNLOCKDOOR Failed");
            break;
        case cash::CMD_MONEY_AT_OUTLET:
            if (eventType == cash::EVT_MONEY_AT_OUTLET) {
                TraceDebug("EXEC_AC_MONEY_OUT_OUTLET - In", 0);
                TraceDebug("EVENT_MOBEY_AT_OUTLET - In", 0);
                row(RORORODUZ_EVT_USERTYPE_MONEY_AT_OUTLET, "bills removed from outlet");
                TraceDebug("EXEC_AC_MONEY_OUT_OUTLET - Out", 0);
            }
            break;
        case cash::CMD_SINGLEFUNC_ESCROW:
        case cash::CMD_MAINTENANCE_COIN_ACCEPTOR: {
            const bool escrow = command == cash::CMD_SINGLEFUNC_ESCROW;
            // Each command is paired with one event type, and the payload must be exactly four
            // bytes. They are passed on as raw bytes, without being interpreted here.
            if (eventType == (escrow ? cash::EVT_ESCROW : cash::EVT_MAINTENANCE_COIN) && payload.Length() == 4) {
                event.AddData(RORORODUZ_EVT_TAG_EVENT_DATA, payload.Data(), 4);
                row(escrow ? RORORODUZ_EVT_USERTYPE_MAINTENANCE_ESCROW : RORORODUZ_EVT_USERTYPE_COIN_MODULE_EVENT, "",
                    1);
            }
            break;
        }
        case cash::CMD_FIRMWARE_DOWNLOAD:
            // Unlike the neighbouring rows this one accepts a longer payload, but forwards its
            // first four bytes and no more.
            if (eventType == cash::EVT_FIRMWARE_REPORT && payload.Length() >= 4) {
                TraceDebug("EVENT_FIRMWAREDOWNLOAD_REPORT - In", 0);
                event.AddData(RORORODUZ_EVT_TAG_FIRMWARE_REPORT, payload.Data(), 4);
                row(RORORODUZ_EVT_USERTYPE_FIRMWAREDOWNLOAD_REPORT, "");
                TraceDebug("EVENT_FIRMWAREDOWNLOAD_REPORT - Out", 0);
            }
            break;
        case cash::CMD_DEVICE_ERROR:
            // The exact size is required because the record is forwarded straight from the
            // payload, with that size as the tag's length.
            if (eventType == cash::EVT_DEVICE_ERROR && payload.Length() == sizeof(cash::RororoduzDeviceError)) {
                TraceDebug("EXEC_FID_ERRORCODE_HAPPEN - In", 0);
                event.AddData(RORORODUZ_EVT_TAG_ERROR_CODE, payload.Data(), sizeof(cash::RororoduzDeviceError));
                row(RORORODUZ_EVT_USERTYPE_ERROR_CODE, "", 1);
                TraceDebug("EXEC_FID_ERRORCODE_HAPPEN - Out", 0);
            }
            break;
        case cash::CMD_MOVE_INTO_BOX:
            if (eventType == cash::EVT_MOVED_INTO_BOX) {
                if (const auto report = payload.Read<cash::RororoduzDumpReport>()) {
                    // The record goes out as it was read. The size check at the top of the file
                    // guards this line: if the library's record changed size, receivers reading
                    // the tag by their own type would be out of step.
                    event.AddData(RORORODUZ_EVT_TAG_MOVEINTOBOX_REPORT, &*report, sizeof(*report));
                    row(RORORODUZ_EVT_USERTYPE_MOVEINTOBOX_REPORT, "Move into box report");
                }
            }
            break;
        case cash::CMD_F56_HOPPER1:
        case cash::CMD_F56_HOPPER2:
        case cash::CMD_F56_HOPPER_REMOVE:
            if (eventType == cash::EVT_F56_HOPPER_REMOVED) {
                TraceDebug("EXEC_HP_F56_HOPPER_REMOVE - In", 0);
                // One event type arrives under three commands, so the command and not the type
                // picks the user type. Anything that is neither hopper 1 nor hopper 2 is the
                // removal command.
                const bool first = command == cash::CMD_F56_HOPPER1;
                const bool second = command == cash::CMD_F56_HOPPER2;
                row(first    ? RORORODUZ_EVT_USERTYPE_F56_HOPPER1
                    : second ? RORORODUZ_EVT_USERTYPE_F56_HOPPER2
                             : RORORODUZ_EVT_USERTYPE_F56_HOPPER_REMOVE,
                    "", 1);
                TraceDebug(first    ? "EXEC_HP_F56_HOPPER1 - Out"
                           : second ? "EXEC_HP_F56_HOPPER2 - Out"
                                    : "EXEC_HP_F56_HOPPER_REMOVE - Out",
                           0);
            }
            break;
        case cash::CMD_GET_DOORS_STATUS:
            if (eventType == cash::EVT_DOORS_STATUS) {
                OnDoorsStatus(payload, frame);
            } else {
                // Any other answer to the status request still releases the waiter, which would
                // otherwise sit out its wait. The door states are left alone and the event goes on
                // as not understood.
                m_hDoorsStatusEvent.Set();
            }
            break;
        case cash::CMD_DOOR_SENSOR:
            OnDoorSensor(eventType, payload, frame);
            break;
        case cash::CMD_PASSENGER:
            if (eventType == cash::EVT_PASSENGER) {
                TraceDebug("EXEC_PASSENGER - In", 0);
                row(RORORODUZ_EVT_USERTYPE_PASSENGER_DETECTION, "Passenger's sensor detection");
                TraceDebug("EXEC_PASSENGER - Out", 0);
            }
            break;
        case cash::CMD_DIO_SENSOR_TEST:
            if (eventType == cash::EVT_SENSOR_TEST && payload.Length() == 8) {
                TraceDebug("EXEC_DIO_SENSOR_TEST - In", 0);
                // The sensor test belongs to the servitude, so it gets an event of its own under
                // SERVITUDE_COMP. Clearing post below keeps the frame's event, which has no user
                // type set, from following it.
                CKIVEvent test(SERVITUDE_COMP, AUTO_EVENT);
                test.SetUserType(SERVITUDE_EVT_USERTYPE_SENSOR_TEST);
                test.AddData(SERVITUDE_EVT_TAG_SENSOR_TEST, payload.Data(), 8);
                PostEvent(test);
                frame.recognised = true;
                frame.post = false;
                TraceDebug("EXEC_DIO_SENSOR_TEST - Out", 0);
            }
            break;
        default:
            break;
    }
}

// Serves both the accept and the deny command. The posted event is the same for the two;
// fromPayment changes only what is traced and whether the counters are read.
void CRororoduz::OnMoneyInsertion(bool fromPayment, const cash::CPayloadReader& payload, SEventFrame& frame) {
    // The size must match exactly. Otherwise the frame is left as it was and the caller reports
    // the event as not understood.
    const auto insertion = payload.ReadExact<cash::RororoduzMoneyInsertion>();
    if (!insertion) return;
    CKIVEvent& event = frame.event;
    event.AddLong(RORORODUZ_EVT_TAG_REMAINING_AMOUNT, insertion->remaining);
    // The cast makes the kind a signed byte, so a kind held as 255 would be posted as -1.
    event.AddLong(RORORODUZ_EVT_TAG_PAYMENT_MEAN_TYPE, static_cast<std::int8_t>(insertion->kind));
    event.AddULong(RORORODUZ_EVT_TAG_MONEY_VALUE, insertion->value);
    event.AddByte(RORORODUZ_EVT_TAG_MONEY_IS_ACCEPTED, insertion->accepted);
    frame.recognised = true;
    event.SetUserType(RORORODUZ_EVT_USERTYPE_COIN_INSERTION);
    frame.text += "Coin insertion";
    // Reads 24 counters (599, 368, 607 to 612 and 718 to 733) between two marker lines. The lambda
    // drops each value, so this step has no effect on the event. It is skipped when there are no
    // maintenance counters.
    if (fromPayment && Counters() != nullptr) {
        TraceDebug("== START ==", 0);
        auto dump = [this](int index) {
            std::uint64_t value = 0;
            InternalIntaCounterGet("PERIPHERAL", kComponentName, "COUNTER", index, &value);
        };
        dump(599);
        dump(368);
        for (int index = 607; index <= 612; ++index) dump(index);
        for (int index = 718; index <= 733; ++index) dump(index);
        TraceDebug("==  END  ==", 0);
    }
    TraceDebug("In IntaOnAutoEvent(), COIN_INSERTION event received, coin value", static_cast<int>(insertion->value));
    TraceDebug("In IntaOnAutoEvent(), COIN_INSERTION event received, remaining value", insertion->remaining);
    if (!fromPayment) {
        TraceDebug("In IntaOnAutoEvent(), COIN_INSERTION event received, RORORODUZ_EVT_TAG_PAYMENT_MEAN_TYPE",
                   insertion->kind);
        TraceDebug("In IntaOnAutoEvent(), COIN_INSERTION event received, RORORODUZ_EVT_TAG_MONEY_IS_ACCEPTED",
                   insertion->accepted);
    }
}

// Ends a payment in one of three ways: no data at all gives an event without tags, data that
// cannot be read gives no event, and a readable report gives the full set of tags.
void CRororoduz::OnPaymentReport(const cash::CPayloadReader& payload, SEventFrame& frame) {
    CKIVEvent& event = frame.event;
    // Must stay ahead of the reads below. Their failure leaves the event unrecognised and
    // unposted, whereas a null payload still has to announce the end of the payment.
    if (payload.Data() == nullptr) {
        // Posted without tags: the automaton learns that the payment ended.
        frame.recognised = true;
        event.SetUserType(RORORODUZ_EVT_USERTYPE_PAYMENT_REPORT);
        TraceError("In IntaOnAutoEvent(), EVENT_PAYMENT_REPORT - l_paymentReport = NULL Pointer !", 0);
        return;
    }
    const auto report = payload.Read<cash::RororoduzPaymentReport>();
    const auto entries = report ? payload.List<cash::RororoduzMoneyEntry>(report->money) : std::nullopt;
    if (!entries) return;
    event.AddULong(RORORODUZ_EVT_TAG_ASKED_PRICE, report->price);
    event.AddULong(RORORODUZ_EVT_TAG_INSERTED_AMOUNT, report->inserted);
    event.AddByte(RORORODUZ_EVT_TAG_IS_CHANGE_GIVING_POSSIBLE, report->changePossible);
    const RororoduzEventMoneyList list = MoneyList(*entries);
    event.AddData(RORORODUZ_EVT_TAG_PAYMENT_ITEMS, &list, sizeof(list));
    frame.recognised = true;
    event.SetUserType(RORORODUZ_EVT_USERTYPE_PAYMENT_REPORT);
    frame.text += "Payment report";
    std::string money;
    // Built from the entries as read, not from the list in the tag, so for a very long report the
    // trace can show more lines than the event carries. Every kind other than coin is written as a
    // note.
    for (const auto& entry : *entries) {
        money += platform::Format("\n\t\t\t\t %d %s of value %d ", static_cast<int>(entry.count),
                                  entry.kind == cash::MONEY_KIND_COIN ? "coin" : "note", static_cast<int>(entry.value));
    }
    if (CTrace* trace = GetTrace()) {
        trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                     "Payment report : \t\t\t\n\t\t\t\t Asked Price     = %d \t\t\t\n\t\t\t\t Amount Inserted = %d "
                     "\t\t\t\n\t\t\t\t Change Possible = %d %s ",
                     static_cast<int>(report->price), static_cast<int>(report->inserted),
                     static_cast<int>(report->changePossible), money.c_str());
    }
}

// Turns the payload into an SRororoduzPaybackReport first, because the check for notes and the
// trace both work on that type. The event is posted as a canceled payment.
void CRororoduz::OnPaybackReport(const cash::CPayloadReader& payload, SEventFrame& frame) {
    const auto report = payload.Read<cash::RororoduzPaybackReport>();
    const auto entries = report ? payload.List<cash::RororoduzMoneyEntry>(report->money) : std::nullopt;
    if (!entries) return;
    SRororoduzPaybackReport payback;
    payback.toPayBack = report->toPayBack;
    payback.paidBack = report->paidBack;
    payback.entries = *entries;
    CKIVEvent& event = frame.event;
    event.AddULong(RORORODUZ_EVT_TAG_PAYBACK_ASKED, payback.toPayBack);
    event.AddULong(RORORODUZ_EVT_TAG_PAYBACK_DONE, payback.paidBack);
    // 2 stands for a payback made of notes only and 1 for everything else, so a payback that mixes
    // coins and notes is posted as 1.
    event.AddLong(RORORODUZ_EVT_TAG_PAYMENT_MEAN_TYPE, PaymentPaybackMeansOnlyNotes(&payback) ? 2 : 1);
    const RororoduzEventMoneyList list = MoneyList(payback.entries);
    event.AddData(RORORODUZ_EVT_TAG_PAYBACK_ITEMS, &list, sizeof(list));
    frame.recognised = true;
    event.SetUserType(RORORODUZ_EVT_USERTYPE_CANCELED_PAYMENT);
    frame.text += "Canceled payment";
    TracePaymentPayback(&payback);
}

// The payload begins with the list slot itself, with no report around it. The entries go into the
// bank note history and not into the event, which has no tags and merely announces the update.
void CRororoduz::OnBnaHistory(const cash::CPayloadReader& payload, SEventFrame& frame) {
    const auto slot = payload.Read<cash::SListSlot>();
    const auto entries = slot ? payload.List<cash::RororoduzBnaHistoryEntry>(*slot) : std::nullopt;
    if (!entries) return;
    // Without the mode manager's histories (a service made alone) nothing is kept.
    if (CHistories* const histories = Histories()) {
        // Entries are added in the order of the payload. The event is recognised below even if
        // there was no history to add them to.
        for (const auto& entry : *entries)
            histories->BankNotes().Add(
                {static_cast<std::int32_t>(entry.reportTime), static_cast<std::int32_t>(entry.value),
                 static_cast<std::int32_t>(entry.status)},
                GetTrace());
    }
    frame.recognised = true;
    frame.event.SetUserType(RORORODUZ_EVT_USERTYPE_BILL_INSERTION_HISTORY);
    frame.text += "Bills Insertion History";
}

// Posts the alarm codes as 16-bit numbers and writes them as characters into the trace text, so
// that both forms can be compared.
void CRororoduz::OnBnaAlarms(const cash::CPayloadReader& payload, SEventFrame& frame) {
    const auto alarms = payload.Read<cash::RororoduzBnaAlarms>();
    const auto codes =
        alarms ? payload.List<cash::RororoduzBnaAlarmCode>(alarms->codes, RororoduzLowLevelAlarmList::kCodes)
               : std::nullopt;
    if (!codes) return;
    RororoduzLowLevelAlarmList list;
    list.value = alarms->value;
    list.count = static_cast<std::uint16_t>(codes->size());
    frame.text += platform::Format("ALABNA[%d] - ", static_cast<int>(codes->size()));
    // There is no bounds check in the loop. It relies on the kCodes limit given to List above to
    // keep i inside list.codes.
    for (std::size_t i = 0; i < codes->size(); ++i) {
        const cash::RororoduzBnaAlarmCode& code = (*codes)[i];
        // Packs two characters into one number, the first as the high byte: 'A' (65) and '1' (49)
        // give 65 * 256 + 49 = 16689. The unsigned casts keep a character above 127 from turning
        // negative and spoiling the sum.
        list.codes[i] = static_cast<std::uint16_t>(static_cast<std::uint8_t>(code.code[0]) * 256 +
                                                   static_cast<std::uint8_t>(code.code[1]));
        // The length is given because the code is two bare characters; without it the constructor
        // would look for a terminating zero.
        frame.text += std::string(code.code, 2) + " ";
    }
    frame.event.AddData(RORORODUZ_EVT_TAG_LOW_LEVEL_ALARM_LIST, &list, sizeof(list));
    frame.recognised = true;
    frame.event.SetUserType(RORORODUZ_EVT_USERTYPE_LOW_LEVEL_ALARM);
}

// Reads the drum list into a fixed array of four, keeping the payload's order. No value means that
// the payload could not be read, which differs from an array of zeros.
std::optional<std::array<cash::RororoduzDrumEntry, 4>> CRororoduz::DrumCounts(const cash::CPayloadReader& payload) {
    const auto slot = payload.Read<cash::SListSlot>();
    const auto entries = slot ? payload.List<cash::RororoduzDrumEntry>(*slot, 4) : std::nullopt;
    if (!entries) return std::nullopt;
    // Fewer than four drums: the rest stays zero.
    std::array<cash::RororoduzDrumEntry, 4> drums{};
    // The limit of 4 passed to List is what keeps this copy within the array.
    std::copy(entries->begin(), entries->end(), drums.begin());
    return drums;
}

// Merges one door event into m_doorState and tells the servitude only if the state really changed.
// The type says what happened and the payload holds the door's index.
void CRororoduz::OnDoorSensor(std::uint32_t eventType, const cash::CPayloadReader& payload, SEventFrame& frame) {
    const auto door = payload.ReadExact<std::uint32_t>();
    // The index is checked before it is used on m_doorState. The frame stays unrecognised, so this
    // text is traced here and once more by the caller within its own message.
    if (!door || *door >= static_cast<std::uint32_t>(kDoors)) {
        frame.text += " event has a data null or a data with size incorrect ! ";
        TraceInfo(frame.text, 0);
        return;
    }
    // Set before the type is known, so an event type missing from the switch is not reported as
    // not understood. It leaves the state as it was and is traced as ignored.
    frame.recognised = true;
    frame.post = false;
    std::array<std::uint8_t, kDoors> doors{};
    bool changed = false;
    std::int32_t kind = 0;
    {
        // The lock covers reading, changing and copying the state as one step. Posting, counting
        // and tracing work on the copy after the lock is released, so no outside call is made
        // while it is held.
        std::lock_guard lock(m_lock);
        const std::uint8_t old = m_doorState[*door];
        std::uint8_t state = old;
        // Each type touches one bit and leaves the other. From 1 (closed, unlocked) an opening
        // gives 1 | 2 = 3, a closing then returns to 1, and a locking gives 0. The value of kind
        // is posted later as the door event.
        switch (eventType) {
            case cash::EVT_DOOR_OPENED:
                state |= 2;
                kind = 0;
                frame.text += " Door Opened";
                break;
            case cash::EVT_DOOR_CLOSED:
                state &= static_cast<std::uint8_t>(~2);
                kind = 1;
                frame.text += " Door Closed";
                break;
            case cash::EVT_DOOR_LOCKED:
                state &= static_cast<std::uint8_t>(~1);
                kind = 2;
                frame.text += " Door Locked";
                break;
            case cash::EVT_DOOR_UNLOCKED:
                state |= 1;
                kind = 3;
                frame.text += " Door Unlocked";
                break;
            default:
                break;
        }
        // A repeated event, such as a second opening of an open door, leaves the state equal to
        // the old one and is neither posted nor counted.
        changed = state != old;
        m_doorState[*door] = state;
        doors = m_doorState;
    }
    if (!changed) {
        frame.text += " event has been ignored ! ";
    } else {
        CKIVEvent event(SERVITUDE_COMP, AUTO_EVENT);
        event.SetUserType(SERVITUDE_EVT_DOOR_STATE_CHANGED);
        // The states of all doors are sent, with the index and the kind beside them, so the
        // receiver needs no earlier event to know the whole picture.
        event.AddData(SERVITUDE_EVT_TAG_DOORS_STATUS, doors.data(), doors.size());
        event.AddULong(SERVITUDE_EVT_TAG_DOOR_INDEX, *door);
        event.AddLong(SERVITUDE_EVT_TAG_DOOR_EVENT, kind);
        PostEvent(event);
        if (eventType == cash::EVT_DOOR_OPENED) {
            if (IMaintenanceCounter* counters = Counters()) counters->Add(kDoorOpenings, 1, true);
        }
    }
    // State 0 means closed and also locked. The test is made after any door event with a valid
    // index, even an ignored one or one of another door, so the time is renewed as long as door 0
    // stays in that state.
    if (doors[0] == 0) {
        m_doorsClosedTime = platform::NowSeconds();
        TraceDebug(platform::Format("IntaOnAutoEvent - Door [CLOSED] => TIME: %lu",
                                    static_cast<unsigned long>(m_doorsClosedTime.load())),
                   0);
    }
    frame.text += DoorList(doors);
}

// Takes a full status answer, refreshes m_doorState from it, posts the states and wakes whoever
// waits for the answer. If the payload cannot be read, the states already known are posted instead
// and the waiter is woken all the same.
void CRororoduz::OnDoorsStatus(const cash::CPayloadReader& payload, SEventFrame& frame) {
    std::array<std::uint8_t, kDoors> doors{};
    const auto status = payload.ReadExact<cash::RororoduzDoorsStatus>();
    {
        std::lock_guard lock(m_lock);
        if (status) {
            frame.text += " Get Door Status Cmd Ok event used to set our internal doors state";
            // The count comes from the payload and is cut to kDoors before it is used as an index.
            // Doors beyond a smaller count keep their former state.
            const std::size_t count = std::min<std::size_t>(status->count, kDoors);
            for (std::size_t i = 0; i < count; ++i) {
                const cash::RororoduzDoorEntry& entry = status->doors[i];
                // The locked flag is inverted, because bit 0 stores unlocked. An open, unlocked
                // door (open 1, locked 0) becomes 2 | 1 = 3; a closed, locked one becomes 0.
                m_doorState[i] = static_cast<std::uint8_t>((entry.locked == 0 ? 1 : 0) | (entry.open != 0 ? 2 : 0));
            }
        } else {
            frame.text += " Get Door Status Cmd Ko event has a data null or a data with size incorrect ! ";
        }
        doors = m_doorState;
    }
    if (status) frame.text += DoorList(doors);
    CKIVEvent event(SERVITUDE_COMP, AUTO_EVENT);
    event.SetUserType(SERVITUDE_EVT_DOOR_STATE_CHANGED);
    event.AddData(SERVITUDE_EVT_TAG_DOORS_STATUS, doors.data(), doors.size());
    // Posted whether or not a state changed, and without the door index and door event tags, since
    // no single door caused it.
    PostEvent(event);
    frame.recognised = true;
    frame.post = false;
    // Comes last, so that a waiter finds m_doorState already up to date. It is set outside the
    // lock, so the woken thread is not held up by it.
    m_hDoorsStatusEvent.Set();
}

// Builds one record for a box that was taken out or put in: which box it is, its contents, and
// their value. The order matters, as the box number picks how the contents are priced, and for
// inserted boxes 2 to 4 the count is then replaced and the amount worked out again.
void CRororoduz::OnBoxMovement(std::uint32_t eventType, const cash::CPayloadReader& payload, SEventFrame& frame) {
    const auto report = payload.Read<cash::RororoduzBoxReport>();
    const auto pairs = report ? payload.List<cash::RororoduzBoxContent>(report->content, RororoduzHopperInfo::kContents)
                              : std::nullopt;
    if (!pairs) return;
    const bool insertion = eventType == cash::EVT_BOX_INSERTED;
    RororoduzHopperInfo record{};
    // An unknown box counts as box 0.
    const auto known = m_boxIdByIndex.find(report->boxIndex);
    record.boxId = known != m_boxIdByIndex.end() ? known->second : 0;
    if (known == m_boxIdByIndex.end()) {
        TraceWarning("CRororoduz - box movement of an unknown box, taken as box 0", static_cast<int>(report->boxIndex));
    }
    record.serialNumber = report->serialNumber;
    // Kind and name both follow the box number found above, so an unknown box is described, and
    // later priced, like box 0.
    record.itemKind = GetBoxItemKind(record.boxId);
    frame.text += insertion ? "\n\t\t\t----------------------------- \n \t\t\t Rororoduz INSERTION =>"
                            : "\n\t\t\t-------------------------------- \n \t\t\t Rororoduz EXTRACTION => ";
    frame.text += GetBoxName(record.boxId) + "\n";
    // Writes into a fixed array without a check of its own; the kContents limit given to List
    // bounds it.
    for (std::size_t i = 0; i < pairs->size(); ++i) {
        record.contents[i] = {static_cast<std::int32_t>((*pairs)[i].type),
                              static_cast<std::int32_t>((*pairs)[i].count)};
    }
    record.contentCount = static_cast<std::int32_t>(pairs->size());
    // The value starts at 0 and the lookup's result is not checked, so a type that the lookup does
    // not fill in is priced at zero.
    auto faceValue = [this](std::uint32_t kind, std::int32_t index) {
        std::uint32_t value = 0;
        GetMoneyFacialValue(kind, static_cast<std::uint32_t>(index), &value);
        return static_cast<std::int32_t>(value);
    };
    const int id = record.boxId;
    // Boxes 0 and 1 can hold several types, so each pair is priced and added up, with kind 2 for
    // box 0 and kind 1 for box 1. Counts 3 and 2 at face values 500 and 1000 give 1500 + 2000 =
    // 3500.
    if (id == 0 || id == 1) {
        for (std::int32_t i = 0; i < record.contentCount; ++i) {
            record.reportAmount += record.contents[i].count * faceValue(id == 0 ? 2 : 1, record.contents[i].type);
        }
    } else if (record.contentCount > 0) {
        // The other boxes are taken to hold a single type, so the first pair alone fills the item
        // fields and the amount. Boxes 11 and 12 are priced with kind 2, the rest with kind 1.
        record.itemType = record.contents[0].type;
        record.itemNumber = record.contents[0].count;
        record.unitValue = faceValue(id == 11 || id == 12 ? 2 : 1, record.itemType);
        record.reportAmount = record.itemNumber * record.unitValue;
    }
    // For these boxes the count in the report is not used on insertion. The count remembered for
    // the serial number replaces it, or else the default for that box.
    if (insertion && id >= 2 && id <= 4) {
        bool remembered = false;
        {
            std::lock_guard lock(m_lock);
            const auto found = m_extractedBoxes.find(record.serialNumber);
            if (found != m_extractedBoxes.end()) {
                record.itemNumber = found->second.itemNumber;
                // Removing the entry makes it good for a single insertion. Finding and erasing
                // happen under one lock, so two threads cannot both use it.
                m_extractedBoxes.erase(found);
                remembered = true;
            }
        }
        if (!remembered) record.itemNumber = m_defaultCoinCount[id];
        if (CTrace* trace = GetTrace()) {
            trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__,
                         remembered ? "UpdateMaintenanceCounterWithHopperManagement: RORORODUZ_EVT_HOPPER_INSERTION "
                                      "received : A hopper (SNumber = %d) was inserted by the agent.This hopper was "
                                      "previously extracted so we put it into service with the values we know "
                                      "(ItemType = %d, ItemNumber = %d)"
                                    : "UpdateMaintenanceCounterWithHopperManagement: RORORODUZ_EVT_HOPPER_INSERTION "
                                      "received : A hopper (SNumber = %d) was inserted by the agent.This hopper was "
                                      "not one of those previously extracted so we put it into service with these "
                                      "values (ItemType = %d, ItemNumber = %d)",
                         static_cast<int>(record.serialNumber), record.itemType, record.itemNumber);
        }
        // Needed because itemNumber has just been replaced. With a unit value of 20, a reported 10
        // gave 200, while a remembered 150 gives 3000. The pairs in contents still hold the
        // reported count.
        record.reportAmount = record.itemNumber * record.unitValue;
    }
    // Taking out box 1 sets the five counters 734 to 738 back to zero. Putting it in leaves them
    // as they are.
    if (!insertion && id == 1) {
        if (IMaintenanceCounter* counters = Counters()) {
            for (int index = 734; index <= 738; ++index) counters->SetValue64(index, 0, true);
        }
    }
    // Added once every correction has been made, so the tag carries the final count and amount.
    frame.event.AddData(RORORODUZ_EVT_TAG_HOPPER_INFO, &record, sizeof(record));
    frame.recognised = true;
    frame.event.SetUserType(insertion ? RORORODUZ_EVT_USERTYPE_HOPPER_INSERTION
                                      : RORORODUZ_EVT_USERTYPE_HOPPER_EXTRACTION);
}
