/*
 * Collects the sections of a maintenance receipt and prints them on one page. Activate connects
 * the page printer and creates the header; the Add methods then turn events or codes into actions,
 * which the printer owns until Reset or the next Activate. Print generates the header, rebuilds
 * the status sections for a maintenance start or end, and leaves the page itself to PrintSections.
 * There the header, statuses and actions follow each other down the page, sharing one running
 * position.
 */
#include "Services/maintenancereceipt/CMaintenanceReceiptPrinter.h"

#include <array>
#include <cstring>
#include <string>

#include "Data/IParameters.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "Services/maintenancereceipt/MaintenanceReceiptFactory.h"
#include "Services/receiptprinter/IReceiptPage.h"
#include "Services/receiptprinter/ReceiptTextConfig.h"

namespace {

constexpr std::uint16_t kPrinterBoxRecordTag = 14;
constexpr int kStatusTypes = 7;

// Lets the event filters below name their accepted codes in one list.
bool IsCodeOneOf(std::int32_t code, std::initializer_list<std::int32_t> codes) {
    for (const std::int32_t c : codes)
        if (c == code) return true;
    return false;
}

// The box action of a box event (user type 14 insertion, 15 extraction), or -1.
std::int32_t BoxActionCode(std::int32_t box, bool insertion) {
    // Boxes come in ranges that share an action: box 3 on insertion gives the hopper insertion.
    // Box 13 and the -1 of an unreadable record fall through to no action.
    if (box == 0) return insertion ? MAINT_ACTION_BILL_BOX_INSERTION : MAINT_ACTION_BILL_BOX_EXTRACTION;
    if (box == 1) return insertion ? MAINT_ACTION_COIN_BOX_INSERTION : MAINT_ACTION_COIN_BOX_EXTRACTION;
    if (box >= 2 && box <= 4) return insertion ? MAINT_ACTION_HOPPER_INSERTION : MAINT_ACTION_HOPPER_EXTRACTION;
    if (box >= 5 && box <= 10) return insertion ? MAINT_ACTION_DRUM_INSERTION : MAINT_ACTION_DRUM_EXTRACTION;
    if (box == 11 || box == 12)
        return insertion ? MAINT_ACTION_BANKNOTE_HOPPER_INSERTION : MAINT_ACTION_BANKNOTE_HOPPER_EXTRACTION;
    // The trash box has one action for both directions.
    if (box == 14) return MAINT_ACTION_BILL_TRASH_BOX;
    return MAINT_ACTION_NONE;
}

}  // namespace

void CMaintenanceReceiptPrinter::TraceText(const char* text, int value) const {
    if (m_trace) m_trace->Debug(text, value, __FILE__, __LINE__);
}

void CMaintenanceReceiptPrinter::TraceError(const char* text) const {
    if (m_trace) m_trace->Error(text, 0, __FILE__, __LINE__);
}

// Starts from an empty state and may be given a null printer, in which case neither trace nor
// texts are set up. The other methods use m_header without testing it, so a header must exist
// before they are called.
void CMaintenanceReceiptPrinter::Activate(IReceiptPage* printer) {
    m_printer = printer;
    m_header = std::make_unique<MaintenanceReceiptHeader>(-1);
    m_printHeader = true;
    m_actions.clear();
    m_statuses.clear();
    m_keepActions = true;
    m_trace = printer ? printer->GetPageTrace() : nullptr;
    m_parameters = FindComponent<IParameters>(PARAM_COMP);
    // Missing parameters are reported but do not stop the activation.
    if (!m_parameters && m_trace)
        m_trace->Error("In Activate() could not retrieve PARAM_COMP interface", 0, __FILE__, __LINE__);
    if (printer) printer->GetReceiptTexts().Load();
}

void CMaintenanceReceiptPrinter::Reset() {
    // The header object itself stays, with just its lines cleared, so it can be generated again.
    m_header->ClearLines();
    m_actions.clear();
    m_statuses.clear();
}

// Takes ownership. While m_keepActions is false the action is destroyed on return, yet the result
// is still kMade.
int CMaintenanceReceiptPrinter::Keep(std::unique_ptr<IAction> action) {
    if (!action) return kNotMade;
    if (m_keepActions) m_actions.push_back(std::move(action));
    return kMade;
}

int CMaintenanceReceiptPrinter::AddAction(std::int32_t code) {
    if (code == MAINT_ACTION_NONE) return kNotMade;
    // A claim already at the front is prepared again instead of a second claim section being
    // added.
    if (code == MAINT_ACTION_CLAIM && !m_actions.empty() && m_actions.front()->GetActionCode() == MAINT_ACTION_CLAIM) {
        m_keepActions = false;
        m_actions.front()->Prepare();
        return kMade;
    }
    return Keep(CreateMaintenanceAction(code, m_histories));
}

// Has two ways to answer: a new action that the caller owns, or `reused`, which points to an
// action still owned by m_actions. If neither is set, the event adds nothing.
std::unique_ptr<IAction> CMaintenanceReceiptPrinter::CashEventAction(const CKIVEvent& event, IAction*& reused) {
    const std::int16_t userType = event.GetUserType();
    // These user types feed a claim. The first creates it, later ones go to that same claim, and
    // they are ignored when another action is at the front.
    if (userType == 6 || userType == 8 || userType == 9) {
        if (m_actions.empty()) return CreateMaintenanceAction(MAINT_ACTION_CLAIM, m_histories);
        if (m_actions.front()->GetActionCode() == MAINT_ACTION_CLAIM) {
            m_keepActions = false;
            reused = m_actions.front().get();
        }
        return nullptr;
    }
    if (userType == 14 || userType == 15) {
        std::uint16_t at = 0;
        std::uint16_t length = 0;
        // Stays -1 when the record is absent or shorter than four bytes, and ends as an unknown
        // action below.
        std::int32_t box = -1;
        // The box number is the first four bytes of the record; it is copied out because its
        // offset in the event data need not be aligned.
        if (event.FindTag(kPrinterBoxRecordTag, at, length) == 0 && length >= sizeof box)
            std::memcpy(&box, event.UsedData().data() + at, sizeof box);
        const std::int32_t code = BoxActionCode(box, userType == 14);
        if (code == MAINT_ACTION_NONE) {
            if (m_trace) m_trace->Info("Unknown Action", box, __FILE__, __LINE__);
            return nullptr;
        }
        return CreateMaintenanceAction(code, m_histories);
    }
    // User type 24 and every other kind add nothing.
    return nullptr;
}

int CMaintenanceReceiptPrinter::AddEventAction(const CKIVEvent& event) {
    std::unique_ptr<IAction> action;
    IAction* reused = nullptr;
    if (event.GetSource() == RORORODUZ_COMP) {
        action = CashEventAction(event, reused);
    } else if (event.GetSource() == KIVMMI_COMP && (event.GetUserType() == kReceiptAlarmHistoryEvent ||
                                                    event.GetUserType() == kReceiptPeripheralAlarmEvent)) {
        action = CreateMaintenanceAction(MAINT_ACTION_ALARM_HISTORY, m_histories);
    }
    // A reused claim is already in the list, so it receives the event but does not pass through
    // Keep.
    if (reused) {
        reused->SetEventData(event);
        return kMade;
    }
    if (!action) return kNotMade;
    // The event is handed over before Keep, because the pointer is moved away there.
    action->SetEventData(event);
    return Keep(std::move(action));
}

// The code must suit the sender: the first list needs a print event from KIVMMI_COMP, while 58 and
// 59 need an event from RORORODUZ_COMP of any user type. Code 58 with a print event is therefore
// refused.
int CMaintenanceReceiptPrinter::AddSelectedAction(const CKIVEvent& event, std::int32_t code) {
    std::unique_ptr<IAction> action;
    if (event.GetSource() == KIVMMI_COMP && event.GetUserType() == kReceiptPrintEvent &&
        IsCodeOneOf(code, {50, 52, 56, 57, 60, 62, 68}))
        action = CreateMaintenanceAction(code, m_histories);
    else if (event.GetSource() == RORORODUZ_COMP && IsCodeOneOf(code, {58, 59}))
        action = CreateMaintenanceAction(code, m_histories);
    if (!action) return kNotMade;
    action->SetEventData(event);
    return Keep(std::move(action));
}

int CMaintenanceReceiptPrinter::AddBoxHistoryAction(const CKIVEvent& event, std::span<const std::uint8_t> block,
                                                    std::int32_t value) {
    if (event.GetSource() != KIVMMI_COMP || event.GetUserType() != kReceiptPrintEvent) return kNotMade;
    std::unique_ptr<IAction> action = CreateMaintenanceAction(MAINT_ACTION_BOX_HISTORY, m_histories);
    if (!action) return kNotMade;
    action->SetEventData(event);
    // The block and its value come from the caller, as the event does not supply them to this
    // method.
    action->SetExtraData(block, value);
    return Keep(std::move(action));
}

// Adds directly to the list, whatever m_keepActions says, and ignores a null action.
void CMaintenanceReceiptPrinter::PushAction(std::unique_ptr<IAction> action) {
    if (action) m_actions.push_back(std::move(action));
}

void CMaintenanceReceiptPrinter::SetHeader(const MaintenanceReceiptHeader& header) {
    *m_header = header;
    // The date of the given header is replaced by the printer's, or by one space when there is no
    // printer.
    std::string date = " ";
    if (m_printer) m_printer->GetDate(date);
    m_header->SetDateText(date);
}

std::int32_t CMaintenanceReceiptPrinter::GetFirstActionCode() const {
    const IAction* first = GetFirstAction();
    return first ? first->GetActionCode() : MAINT_ACTION_NONE;
}

// The caller has checked m_printer. The final height is unknown until the sections are printed, so
// the page opens with a provisional length and is cut to the real one afterwards.
bool CMaintenanceReceiptPrinter::PrintSections() {
    std::int32_t x = 0;
    std::int32_t y = 0;
    if (m_printer->SetPaperLength(kOpenPageLength) != 0) {
        TraceError("CMaintenanceReceiptPrinter::Print - Error Paper Length");
        return false;
    }
    TraceText("CMaintenanceReceiptPrinter::Print - start Print NewPage");
    if (m_printer->PrintNewPage() != 0) {
        TraceError("CMaintenanceReceiptPrinter::Print - Failure on PrintNewPage");
        return false;
    }
    TraceText("CMaintenanceReceiptPrinter::Print - Print NewPage COMPONENT_OK");
    m_header->Print(x, y);
    // The statuses were filled in Print, whereas actions are generated here, just before printing.
    // Both advance x and y by reference, so the order of these loops is the order on paper.
    for (const auto& status : m_statuses) status->Print(x, y);
    for (const auto& action : m_actions) {
        action->Generate();
        action->Print(x, y);
    }
    // A negative y is taken as 0, because converting it to unsigned would give a huge length: -1
    // would become 4294967295.
    if (m_printer->SetPaperLength(static_cast<std::uint32_t>(y < 0 ? 0 : y)) != 0) {
        TraceError("CMaintenanceReceiptPrinter::Print - Size not OK");
        return false;
    }
    TraceText("CMaintenanceReceiptPrinter::Print - SetPaperLength COMPONENT_OK");
    if (m_printer->PrintPage() != 0) {
        TraceError("CMaintenanceReceiptPrinter::Print - PrintPage error");
        return false;
    }
    return true;
}

bool CMaintenanceReceiptPrinter::Print() {
    TraceText("CMaintenanceReceiptPrinter::Print - start print");
    if (m_printer) {
        // Language and font are set before the header, statuses and actions produce their lines.
        ReceiptTextConfig& texts = m_printer->GetReceiptTexts();
        texts.SetLanguage(m_printer->GetReceiptLanguage());
        // The printer keeps its own font when the configuration names none.
        if (const std::optional<std::string> font = texts.GetFontName()) m_printer->SetReceiptFont(font->c_str());
    }
    if (m_printHeader) {
        TraceText("CMaintenanceReceiptPrinter::Print - start header Generate");
        m_header->SetTrace(m_trace);
        m_header->Generate();
    }
    // Other kinds of header leave m_statuses untouched.
    const std::int32_t kind = m_header->GetKind();
    if (kind == MAINT_ACTION_MAINTENANCE_START || kind == MAINT_ACTION_MAINTENANCE_END) {
        // Rebuilt at each print, so printing again does not repeat them.
        m_statuses.clear();
        // Starts zeroed, with one entry per status type. The entries serve the Fill calls and are
        // dropped afterwards; what gets printed is held by the status objects.
        std::array<MaintenanceStatusEntry, kStatusTypes> block{};
        for (int type = 0; type < kStatusTypes; ++type) {
            std::unique_ptr<IStatus> status = CreateMaintenanceStatus(type);
            // A type without a status object is passed over and its entry stays zero.
            if (!status) continue;
            status->Fill(block[static_cast<std::size_t>(type)]);
            m_statuses.push_back(std::move(status));
        }
    }
    bool result = false;
    // Tested after the statuses are built, so a start or end receipt can be printed without any
    // action.
    if (m_statuses.empty() && m_actions.empty()) {
        TraceText("CMaintenanceReceiptPrinter::Print -mlistStatus empty & listAction empty => nothing to print");
        TraceError("CMaintenanceReceiptPrinter::Print - Printer Error");
    } else if (!m_printer) {
        TraceError("CMaintenanceReceiptPrinter::Print - Printer Error");
    } else {
        result = PrintSections();
    }
    TraceText("CMaintenanceReceiptPrinter::Print - Result is", result ? 1 : 0);
    return result;
}
