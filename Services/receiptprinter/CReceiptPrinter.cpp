/*
 * Brings the printer service up and down, reads its settings and offers the single page
 * operations. Start loads the settings, attaches the library and leaves two things behind, the
 * printer pointer and the start state; UsablePrinter tests both before a page operation goes to
 * the driver. CheckIntaResult turns a driver answer into a page result, while SetPaperLength maps
 * its own. The page settings are shared with the reload, so they are copied out under the lock
 * before a driver call. No state here tracks an open page: the caller keeps the order of opening,
 * filling and printing.
 */
#include "Services/receiptprinter/CReceiptPrinter.h"

#include <memory>

#include "Data/IMaintenanceCounter.h"
#include "Data/IParameters.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/IModeAccess.h"
#include "kivtools/CTrace.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Format.h"
#include "Services/framework/IntaResultWords.h"
#include "Services/framework/IntaText.h"
#include "Services/Inta/ICmdPrinter.h"
#include "Services/receiptprinter/ReceiptPrinterEvents.h"

namespace {

constexpr std::size_t kTextCapacity = 1024;
constexpr int kDefaultTraceLevel = 5;
// Serves twice in LoadConfig: as the start value of the integer locals and as the default of each
// integer key except the text size, whose default is 28.
constexpr int kDefaultSetting = 1024;

// The words CheckIntaResult appends to a command's label. Both busy codes share one text, so only
// the number traced beside it tells them apart.
constexpr ResultWordsRow kResultWords[] = {
    kNotStartedWords,
    kNotLockedWords,
    {INTA_RESULT_BUSY, "- Peripheral busy"},
    {PRINTER_RESULT_BUSY, "- Peripheral busy"},
    {PRINTER_RESULT_NO_PAGE_OPEN, "- No page currently open for printing"},
    {PRINTER_RESULT_OUT_OF_PAPER, "- The printer has run out of paper"},
    {PRINTER_RESULT_PAGE_ALREADY_OPEN, "- A page is already opened for printing"},
    {PRINTER_RESULT_CONFIGURATION, "- Configuration error"},
    kFailureWords,
    {PRINTER_RESULT_BAD_COPIES, "- Not valid requested number of copies"},
    {PRINTER_RESULT_THREAD_NOT_STARTED, "- Page-printing thread not started"},
};

}  // namespace

// The trace comes first because the other methods dereference GetTrace() without a test. Nothing
// is attached here: the start state stays at kNotStartedState until Start runs.
CReceiptPrinter::CReceiptPrinter(EComponentId id, SServiceLinks links) : CServiceBase(id, kComponentName, links) {
    SetTrace(std::make_unique<CTrace>(kComponentName, kDefaultTraceLevel));
    SetServiceSection(kSection);
    SetAlarmTable(Alarms());
}

CReceiptPrinter::~CReceiptPrinter() { GetTrace()->Debug(" - End of ~CReceiptPrinter()", 0, __FILE__, __LINE__); }

// Start and AccountOperatingTime both read the clock through this method, so an override fixes
// both ends of the operating time as well as the printed dates.
std::time_t CReceiptPrinter::CurrentTime() const { return platform::NowSeconds(); }

// --- Settings.

void CReceiptPrinter::LoadConfig() {
    // Runs from Start before the library is attached, and from ReloadConfig while page operations
    // may be under way. For that reason the page values are gathered in locals and published in
    // one step further down.
    CTrace& trace = *GetTrace();
    const CIniFile settings(kComponentName);
    if (settings.GetKey(kSection, "DllPath", m_dllPath, "", kTextCapacity))
        trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Receipt Printer Dll Path set to %s", m_dllPath);
    else
        trace.Info("Load Receipt Printer Dll Path from .ini is failed.", 0, __FILE__, __LINE__);
    settings.GetBoolKey(kSection, "EnableSimulationMode", m_simulation, false);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Simulation = %d ", m_simulation ? 1 : 0);
    const int level = LoadTraceLevel(settings, kSection, "RECEIPT PRINTER");
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Receipt Printer Trace level set to %d", level);

    std::string font;
    const bool fontRead = settings.GetKey(kSection, "ReceiptTextFont", font, "SimHei", kTextCapacity);
    if (!fontRead) trace.Info("Load Receipt Printer Default text font from .ini is failed.", 0, __FILE__, __LINE__);
    int size = kDefaultSetting, width = kDefaultSetting, lineSpacing = kDefaultSetting;
    int paragraphSpacing = kDefaultSetting, appears = kDefaultSetting, margin = kDefaultSetting;
    int minimal = kDefaultSetting;
    settings.GetIntKey(kSection, "DefaultReceiptTextSize", size, 28);
    settings.GetIntKey(kSection, "ReceiptLineWidth", width, kDefaultSetting);
    settings.GetIntKey(kSection, "ReceiptLineSpacing", lineSpacing, kDefaultSetting);
    settings.GetIntKey(kSection, "ReceiptParagraphSpacing", paragraphSpacing, kDefaultSetting);
    settings.GetIntKey(kSection, "AppearsCharacters", appears, kDefaultSetting);
    settings.GetIntKey(kSection, "ReceiptBottomMarge", margin, kDefaultSetting);
    settings.GetIntKey(kSection, "ReceiptMinimalSize", minimal, kDefaultSetting);
    {
        // Held for the assignments only, not for the reading of the settings. PageSettings copies
        // under the same lock, so SetPaperLength cannot pair an old margin with a new minimal
        // length.
        std::lock_guard guard(m_lock);
        // A failed read stores an empty name. ChooseReceiptFont replaces the name before a receipt
        // when the receipt texts have a font for the language.
        m_page.fontName = fontRead ? font : std::string();
        m_page.textSize = size;
        m_page.bottomMargin = static_cast<std::uint32_t>(margin);
        m_page.minimalLength = static_cast<std::uint32_t>(minimal);
        m_lineWidth = width;
        m_lineSpacing = lineSpacing;
        m_paragraphSpacing = paragraphSpacing;
        m_appearsCharacters = appears;
    }
    // A layout failure is traced and goes no further, so Start still attaches the printer and the
    // operations that need no layout stay usable.
    const int layouts = SetReceiptConfig(settings);
    if (layouts != 0)
        trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "SetReceiptConfig is failed with error %d.", layouts);
    trace.Debug(" - End of LoadConfig( void )", 0, __FILE__, __LINE__);
}

int CReceiptPrinter::SetReceiptConfig(const CIniFile& settings) {
    return m_layouts.Load(settings, *GetTrace(), kComponentName);
}

int CReceiptPrinter::GetReceiptLayout(std::int32_t receipt, ReceiptLayout& layout) const {
    return m_layouts.CopyLayout(receipt, layout);
}

// Name and number change under one lock because they must agree: the name selects the section of
// the translations, the number goes to the product text lookup. For example 2 gives "English" and
// 2, while 3 gives "Chinese" and 1.
void CReceiptPrinter::SetReceiptLanguage(std::int32_t language) {
    std::lock_guard guard(m_lock);
    const bool english = language == 2;
    m_language = english ? "English" : "Chinese";
    m_languageNumber = english ? 2 : 1;
}

std::string CReceiptPrinter::GetReceiptLanguage() const {
    std::lock_guard guard(m_lock);
    return m_language;
}

void CReceiptPrinter::SetReceiptFont(const char* font) {
    if (!font) return;
    std::lock_guard guard(m_lock);
    // Lasts until the next LoadConfig, which overwrites the name with the one from the settings.
    m_page.fontName = intatext::Cut(font, kTextCapacity - 1);
}

std::int32_t CReceiptPrinter::GetTextSize() const {
    std::lock_guard guard(m_lock);
    return m_page.textSize;
}

void CReceiptPrinter::SetTextSize(std::int32_t size) {
    std::lock_guard guard(m_lock);
    m_page.textSize = size;
}

std::int32_t CReceiptPrinter::GetLineWidth() const {
    std::lock_guard guard(m_lock);
    return m_lineWidth;
}

std::int32_t CReceiptPrinter::GetLineSpacing() const {
    std::lock_guard guard(m_lock);
    return m_lineSpacing;
}

std::int32_t CReceiptPrinter::GetParagraphSpacing() const {
    std::lock_guard guard(m_lock);
    return m_paragraphSpacing;
}

// Returns a copy, so that callers can use the values in a library call after the lock is released.
CReceiptPrinter::SPageSettings CReceiptPrinter::PageSettings() const {
    std::lock_guard guard(m_lock);
    return m_page;
}

// The name is kept in UTF-8 and converted at each use. The limit of 1023 counts bytes after the
// conversion, not characters of the setting.
std::string CReceiptPrinter::NarrowFontName() const {
    const std::string narrow = platform::Utf8ToCodePage(platform::kCodePageAnsi, PageSettings().fontName);
    return narrow.substr(0, kTextCapacity - 1);
}

// --- Start and stop.

int CReceiptPrinter::Start() {
    CTrace& trace = *GetTrace();
    trace.Debug(" - Starting Printer Component - function Start( void )", 0, __FILE__, __LINE__);
    // Either condition means there is something to keep. After a failed sub service start the
    // pointer is set although the state is not 0, so another Start only reports the old state
    // again; Stop must clear the pointer before a new attach is tried.
    if (m_pPRNT.load() || m_startState.load() == 0) {
        trace.Warning(" - Component already started !'", 0, __FILE__, __LINE__);
    } else {
        auto* parameters = FindComponent<IParameters>(PARAM_COMP);
        if (!parameters) {
            // No exception leaves Start: the start report carries the failure.
            trace.Error("invalid Parameter component", kStartStopFailed, __FILE__, __LINE__);
            PostServiceEvent(START_EVENT, 0, kStartStopFailed);
            return kStartStopFailed;
        }
        m_pParameters = parameters;
        // Must come before the attach, which needs the library path, and before the sub service
        // start, which needs the simulation flag.
        LoadConfig();
        m_startState = AttachServiceToDll(m_dllPath);
        if (m_startState.load() == 0) {
            const auto& peripherals = GetPeripherals();
            const auto& types = GetTypeCodes();
            // Peripherals and type codes are parallel lists, so the loop ends with the shorter
            // one. With several printer entries the last one is kept.
            for (std::size_t i = 0; i < peripherals.size() && i < types.size(); ++i)
                if (types[i] == ECMDTYPE_PRINTER) m_pPRNT = AsDevice<ICmdPrinter>(peripherals[i]);
            const int started = Code(StartMasterSubService(ECMDTYPE_PRINTER, m_simulation));
            // Replaces the 0 of the attach: from here the state tells whether the sub service
            // started.
            m_startState = started;
            if (started != 0) trace.Error(" - Start failed", started, __FILE__, __LINE__);
            // Posted for both outcomes, with 1 after a failed start and 0 after a good one, so a
            // listener also learns that the device is present.
            PostServiceEvent(ALARM_EVENT, RECEIPTPRINTER_ALARM_DEVICE_MISSING, started != 0 ? 1 : 0);
        }
    }
    const int state = m_startState.load();
    if (state != 0) {
        // Only a failure is reported from here. The good start is reported by IntaOnReturnEvent,
        // when the library completes the lock command.
        PostServiceEvent(START_EVENT, 0, static_cast<std::int16_t>(state));
    } else if (GetMaintenanceCounter()) {
        // Remembers the start in seconds; AccountOperatingTime reads it back when Stop runs.
        CounterSet(kCounterOperatingStart, CurrentTime(), false);
    }
    trace.Debug(" - End of Start( void )", state, __FILE__, __LINE__);
    return state;
}

void CReceiptPrinter::AccountOperatingTime() {
    IMaintenanceCounter* counters = GetMaintenanceCounter();
    if (!counters) return;
    std::int64_t start = 0;
    // A stored 0 counts as no start recorded, since it would otherwise give the minutes since
    // 1970.
    if (counters->GetValue64(kCounterOperatingStart, start) != 0 || start == 0) return;
    // A clock set back gives no negative operating time.
    const std::int64_t minutes = (static_cast<std::int64_t>(CurrentTime()) - start) / 60;
    // Whole minutes only: a start at 1000 and a stop at 1150 give 150 / 60 = 2, and the remaining
    // 30 seconds are dropped.
    if (minutes > 0) CounterAdd(kCounterOperatingMinutes, minutes);
}

int CReceiptPrinter::Stop() {
    CTrace& trace = *GetTrace();
    trace.Debug(" - Stoping Printer Component", 0, __FILE__, __LINE__);
    int result = 0;
    // Without a printer there is nothing to undo, yet the stop event below is still posted, with
    // 1.
    if (m_pPRNT.load()) {
        AccountOperatingTime();
        if (StopMasterSubService() != ServiceResult::Done)
            trace.Error("StopMasterSubService failed", 0, __FILE__, __LINE__);
        result = DetachServiceFromDll();
        if (result != 0) trace.Error("DetachServiceFromDll failed", result, __FILE__, __LINE__);
        // Cleared even when the detach failed; otherwise Start would take the component for
        // started and not attach again.
        m_pPRNT = nullptr;
        m_startState = kNotStartedState;
    }
    // Carries 1 for success and 0 for failure, whereas the failure event of Start carries the
    // error code. A failed StopMasterSubService is only traced and does not count here.
    PostServiceEvent(STOP_EVENT, 0, result == 0 ? 1 : 0);
    trace.Debug(" - End of Stop( void )", result, __FILE__, __LINE__);
    return result;
}

int CReceiptPrinter::OnEvent(const CKIVEvent& event) {
    return TraceReceivedEvent("CReceiptPrinter", event, __FILE__, __LINE__);
}

// Answers 0 in every case, because LoadConfig reports its failures through the trace alone. A
// changed library path or simulation flag takes effect at the next Start that attaches.
int CReceiptPrinter::ReloadConfig() {
    LoadConfig();
    GetTrace()->Debug(" - CReceiptPrinter::ReloadConfig end", 0, __FILE__, __LINE__);
    return 0;
}

// --- Counters.

void CReceiptPrinter::CounterSet(int index, std::int64_t value, bool save) {
    // Without a maintenance counter component the value is dropped silently, so no operation fails
    // for want of counters.
    if (IMaintenanceCounter* counters = GetMaintenanceCounter()) counters->SetValue64(index, value, save);
}

void CReceiptPrinter::CounterAdd(int index, std::int64_t delta) {
    if (IMaintenanceCounter* counters = GetMaintenanceCounter()) counters->Add64(index, delta, true);
}

// --- The page model.

ICmdPrinter* CReceiptPrinter::UsablePrinter(std::string_view operation) {
    // The pointer is loaded once and that same value is returned, so the caller works with the
    // pointer that was tested even if Stop clears the member meanwhile.
    ICmdPrinter* printer = m_pPRNT.load();
    const std::string name(operation);
    if (!printer) {
        GetTrace()->Error("In " + name + "() - Can't execute command, m_pPRNT is NULL ", kStartStopFailed, __FILE__,
                          __LINE__);
        return nullptr;
    }
    // Reached with a printer present when the sub service did not start or CheckPrinterState found
    // the printer not ready.
    if (m_startState.load() != 0) {
        GetTrace()->Error("In " + name + "() - Component not yet started !", kStartStopFailed, __FILE__, __LINE__);
        return nullptr;
    }
    return printer;
}

int CReceiptPrinter::CheckIntaResult(std::uint32_t driverResult, std::string_view label) {
    if (driverResult == 0) {
        GetTrace()->Printf(std::string(label), 0, __FILE__, __LINE__);
        return kDone;
    }
    // Each refusal is counted here once, so callers add only their own trace. The driver's number
    // survives in the trace alone; they see kDriverFailed whatever the cause.
    CounterAdd(kCounterRefusals, 1);
    GetTrace()->Error(std::string(label) + ResultWordsOf(kResultWords, driverResult), static_cast<int>(driverResult),
                      __FILE__, __LINE__);
    return kDriverFailed;
}

int CReceiptPrinter::CheckPrinterState() {
    ICmdPrinter* printer = m_pPRNT.load();
    // A missing printer is treated like one that answers not ready. The result overwrites the
    // start state in both directions: it can make a failed service usable again or shut a running
    // one off.
    const std::uint32_t state = printer ? printer->GetPrinterState() : 1;
    m_startState = state == 0 ? 0 : kStartStopFailed;
    return m_startState.load();
}

int CReceiptPrinter::PrintNewPage() {
    ICmdPrinter* printer = UsablePrinter("PrintNewPage");
    if (!printer) return kStartStopFailed;
    const int result = CheckIntaResult(printer->NewPage(), "NewPage Command");
    if (result != kDone)
        GetTrace()->Error(std::string(kComponentName) + "CReceiptPrinter::PrintNewPage NewPage command is failed",
                          result, __FILE__, __LINE__);
    return result;
}

int CReceiptPrinter::PrintPage() {
    ICmdPrinter* printer = UsablePrinter("PrintPage");
    if (!printer) return kStartStopFailed;
    const int result = CheckIntaResult(printer->PrintPage(1), "PrintPage Command");
    // Counts the page when the driver accepts the command; the outcome of the printing arrives
    // later as a library callback.
    if (result == kDone)
        CounterAdd(kCounterPages, 1);
    else
        GetTrace()->Error("CReceiptPrinter::PrintPage PrintPage command is failed", result, __FILE__, __LINE__);
    return result;
}

int CReceiptPrinter::PrintLine(std::string text, std::int32_t x, std::int32_t y) {
    ICmdPrinter* printer = UsablePrinter("PrintLine");
    if (!printer) return kStartStopFailed;
    // The font is selected before each text, since a reload or SetReceiptFont may have changed it
    // since the last one. A refusal ends the call before any text is printed.
    int result = CheckIntaResult(printer->SetTextFont(NarrowFontName(), GetTextSize()), "SetTextFont Command");
    if (result != kDone) {
        GetTrace()->Error("CReceiptPrinter::PrintLine SetTextFont command is failed", result, __FILE__, __LINE__);
        return result;
    }
    result = CheckIntaResult(printer->PrintText(std::move(text), x, y), "PrintText Command");
    if (result != kDone)
        GetTrace()->Error("CReceiptPrinter::PrintLine PrintText command is failed", result, __FILE__, __LINE__);
    return result;
}

int CReceiptPrinter::CalcPrintLine(std::string text, std::int32_t x, std::int32_t y, SPrintRect* rect) {
    ICmdPrinter* printer = UsablePrinter("CalcPrintLine");
    if (!printer) return kStartStopFailed;
    // Stands in for a null `rect`, so the library gets a valid rectangle to fill either way.
    SPrintRect unused;
    const int result =
        CheckIntaResult(printer->CalcPrintLine(std::move(text), x, y, rect ? rect : &unused), "CalcPrintLine Command");
    if (result != kDone)
        GetTrace()->Error("CReceiptPrinter::CalcPrintLine CalcPrintLine command is failed", result, __FILE__, __LINE__);
    return result;
}

int CReceiptPrinter::SetPaperLength(std::uint32_t length) {
    // Asks the printer again when an earlier check or start left it unusable, so a recovered
    // printer works without a new Start. This must precede UsablePrinter, which would otherwise
    // refuse.
    if (m_startState.load() != 0 && m_pPRNT.load()) CheckPrinterState();
    ICmdPrinter* printer = UsablePrinter("SetPaperLength");
    if (!printer) return kStartStopFailed;
    const SPageSettings page = PageSettings();
    // With length 500 and margin 150 the sum is 650: a minimal length of 600 leaves it, one of 800
    // raises it to 800.
    std::uint32_t sent = length + page.bottomMargin;
    if (sent < page.minimalLength) sent = page.minimalLength;
    const std::uint32_t driver = printer->SetPaperLength(sent);
    GetTrace()->Debug("ReceiptPrinter::SetPaperLength end", static_cast<int>(sent), __FILE__, __LINE__);
    // Does not go through CheckIntaResult: a refusal is not counted, and it gives kStartStopFailed
    // instead of kDriverFailed.
    if (driver != 0) {
        GetTrace()->Error("CReceiptPrinter::SetPaperLength SetPaperLength command is failed", static_cast<int>(driver),
                          __FILE__, __LINE__);
        return kStartStopFailed;
    }
    return kDone;
}
