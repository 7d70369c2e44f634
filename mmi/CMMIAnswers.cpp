/*
 * Turns one XML answer into events for the user-interface component. LoadMMIResponse converts and
 * parses the text, takes the number of the root's panel as an index into m_panelHandlers and calls
 * the member function found there. A handler looks up the IDs of nested panels and buttons, picks
 * a case by their text or number, and posts through Post, PostNumber or m_poster directly; some
 * payment buttons set a global flag or the cash service instead. The handler table is filled in
 * the constructor and only read afterwards, while m_printCommand can change at run time and has
 * its own mutex.
 */
#include "mmi/CMMIAnswers.h"

#include <tinyxml.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "KivCore/IModePeripherals.h"
#include "KivCore/ITicketFares.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IMMIEventPoster.h"
#include "mmi/MMICodes.h"
#include "mmi/MMIFlags.h"
#include "mmi/MMIRecords.h"
#include "mmi/ScreenDocument.h"
#include "platform/CodePage.h"

namespace {

// The limits of the texts read from an answer, in bytes.
constexpr std::size_t kShortText = 15;
constexpr std::size_t kAreaText = 21;
constexpr std::size_t kKeyText = 255;

// The text read as the C library's atoi does: leading digits only, 0 when there are none.
long long Number(std::string_view text) {
    // Leading blanks and one sign are accepted too, so " -12x" gives -12 and "x12" gives 0.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Pins the value at 2147483648; a further digit multiplies that by ten and pins it again,
        // so long long cannot overflow however long the text is.
        if (value > INT_MAX) value = static_cast<long long>(INT_MAX) + 1;  // as far as it matters
    }
    return negative ? -value : value;
}

// Brings a result of Number into 32 bits: the pinned 2147483648 becomes 2147483647, while its
// negative is INT_MIN already and stays.
std::int32_t Int32(long long value) {
    return static_cast<std::int32_t>(value > INT_MAX ? INT_MAX : (value < INT_MIN ? INT_MIN : value));
}

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

}  // namespace

CMMIAnswers::CMMIAnswers(IMMIEventPoster& poster, CTrace& trace, std::function<ITicketFares*()> fares)
    : m_poster(poster), m_trace(trace), m_fares(std::move(fares)) {
    // A slot not set here stays null from the array's initializer, and LoadMMIResponse ignores
    // such a panel. The numbers must stay below kPanels, so 9999 is the last that fits.
    m_panelHandlers[3] = &CMMIAnswers::TreatStationScreen;
    m_panelHandlers[4] = &CMMIAnswers::TreatCancelPanel;
    m_panelHandlers[5] = &CMMIAnswers::TreatAddvalue;
    m_panelHandlers[600] = &CMMIAnswers::TreatMaintenanceButton;
    m_panelHandlers[999] = &CMMIAnswers::TreatMediaPanel;
    m_panelHandlers[9999] = &CMMIAnswers::TreatKeyBoard;
}

void CMMIAnswers::SetPrintCommand(std::string command) {
    // TreatKeyBoard compares against the string under this same lock, so a change cannot meet a
    // comparison halfway.
    std::lock_guard lock(m_printMutex);
    m_printCommand = std::move(command);
}

void CMMIAnswers::Post(std::int16_t userType, std::int16_t status) {
    m_poster.PostAnswerEvent(userType, status, std::nullopt, {});
}

void CMMIAnswers::PostNumber(std::int16_t userType, std::uint16_t tag, std::int32_t value) {
    // The data is the four bytes of value in host byte order, viewed in this very parameter, so
    // the span is valid only until the call returns.
    m_poster.PostAnswerEvent(
        userType, 0, tag, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&value), sizeof value));
}

bool CMMIAnswers::LoadMMIResponse(const char* text) {
    m_trace.Info("LoadMMIResponse Start", 0, __FILE__, __LINE__);
    if (!text) return true;
    // The conversion comes first and the parser is then told UTF-8 outright, so the IDs and key
    // texts read later can be compared with the UTF-8 print command.
    const std::string utf8 = platform::CodePageToUtf8(platform::kCodePageAnsi, text);
    TiXmlDocument document;
    document.Parse(utf8.c_str(), nullptr, TIXML_ENCODING_UTF8);
    m_trace.Info("LoadMMIResponse Middle", 0, __FILE__, __LINE__);
    const TiXmlElement* root = document.Error() ? nullptr : document.RootElement();
    if (!root) {
        m_trace.Error("l_pDocRoot is NULL", 0, __FILE__, __LINE__);
        return true;
    }
    std::string id;
    const TiXmlElement* panel = nullptr;
    if (FindChildAttribute(root, "Panel", "ID", kShortText, id, &panel) == 1 && panel) {
        const long long number = Number(id);
        // A panel ID without leading digits becomes number 0, whose slot is empty, so nothing is
        // called. The range test has to come before the table is indexed, and the handler's own
        // result is not passed on.
        if (number >= 0 && number < kPanels && m_panelHandlers[number]) (this->*m_panelHandlers[number])(*panel);
    }
    m_trace.Info("LoadMMIResponse Finish", 0, __FILE__, __LINE__);
    return true;
}

int CMMIAnswers::StationOfPrice(long long price) {
    // The provider is asked again on every search, and without a fare query no station is found.
    ITicketFares* const fares = m_fares ? m_fares() : nullptr;
    if (!fares) return 0;
    for (const auto& [first, last] : {std::pair{11, 31}, std::pair{71, 92}}) {
        for (int station = first; station <= last; ++station) {
            const std::int32_t fare =
                fares->GetFareBetweenStation(static_cast<std::uint16_t>(station), kPriceFareProduct);
            // A fare of 255 never counts as a match. The comparison is made in long long, so a
            // price too large for 32 bits simply matches nothing.
            if (fare != 255 && fare == price) return station;
        }
    }
    return 0;
}

bool CMMIAnswers::TreatStationScreen(const TiXmlElement& panel) {
    m_trace.Info("TreatStationScreen Start", 0, __FILE__, __LINE__);
    std::string area;
    std::string button;
    // Starts as null and goes into the lookups below untested, so FindChildAttribute has to accept
    // a null parent.
    const TiXmlElement* areaPanel = nullptr;
    FindChildAttribute(&panel, "Panel", "ID", kAreaText, area, &areaPanel);
    FindChildAttribute(areaPanel, "Button", "ID", kAreaText, button);
    m_trace.Info("TreatStationScreen Middle", 0, __FILE__, __LINE__);
    // Looked up on demand, as just two of the areas use the panel nested below them.
    auto innerPanel = [&] {
        std::string inner;
        FindChildAttribute(areaPanel, "Panel", "ID", kAreaText, inner);
        return inner;
    };
    // A button named by a word, such as "Language", gives 0 here and has to be matched by its
    // text.
    const long long n = Number(button);
    if (Contains(area, "StationSession")) {
        const std::string inner = innerPanel();
        // The number follows four leading characters, so "Area23" would give 23; the length test
        // keeps substr from throwing on a shorter ID. "ReturnPanel" leaves "rnPanel", which reads
        // as 0, hence its own case that posts map 0. The button counts only when the inner panel
        // yields no number.
        const long long mapped = inner.size() > 4 ? Number(std::string_view(inner).substr(4)) : 0;
        if (inner == "ReturnPanel")
            PostNumber(MMICode(KIVMMI_EVT_USERTYPE_SELECTION), MMICode(KIVMMI_TAG_STATION_MAP), 0);
        else if (mapped != 0)
            PostNumber(MMICode(KIVMMI_EVT_USERTYPE_SELECTION), MMICode(KIVMMI_TAG_STATION_MAP), Int32(mapped));
        else if (!button.empty())
            PostNumber(MMICode(KIVMMI_EVT_USERTYPE_SELECTION), MMICode(KIVMMI_TAG_STATION), Int32(n));
    } else if (area == "ArriveStationInfo") {
        if (innerPanel() == "ReturnPanel")
            PostNumber(MMICode(KIVMMI_EVT_USERTYPE_SELECTION), MMICode(KIVMMI_TAG_STATION_MAP), 0);
    } else if (area == "PriceSession") {
        // Button 3 searches for a fare of 30. The cap in Number keeps the product well inside long
        // long, and a price that no station has posts nothing.
        const long long price = n * 10;
        if (price != 0)
            if (const int station = StationOfPrice(price))
                PostNumber(MMICode(KIVMMI_EVT_USERTYPE_SELECTION), MMICode(KIVMMI_TAG_STATION), station);
    } else if (area == "UtilitySession") {
        // Buttons 1 to 9 are the quantity itself; 10 and numbers above 12 do nothing.
        if (n >= 1 && n <= 9)
            PostNumber(MMICode(KIVMMI_EVT_USERTYPE_SELECTION), MMICode(KIVMMI_TAG_QUANTITY), Int32(n));
        else if (n == 11)
            Post(MMICode(KIVMMI_EVT_USERTYPE_CHANGE_LANGUAGE));
        else if (n == 12)
            Post(MMICode(KIVMMI_EVT_USERTYPE_ACTION), KIVMMI_ACTION_CANCEL);
        // "Language" reads as 0 and meets none of the numbers above, so one press cannot post the
        // change twice.
        if (button == "Language") Post(MMICode(KIVMMI_EVT_USERTYPE_CHANGE_LANGUAGE));
    } else if (area == "LineSession") {
        PostNumber(MMICode(KIVMMI_EVT_USERTYPE_SELECTION), MMICode(KIVMMI_TAG_LINE), Int32(n));
    } else if (area == "ActionSession") {
        if (n == 12) {
            Post(MMICode(KIVMMI_EVT_USERTYPE_ACTION), KIVMMI_ACTION_CANCEL);
            // Raised after the event, and only in this area: button 12 of UtilitySession posts the
            // same event without the flag.
            g_paymentCancelRequested = 1;
        } else if (n == 13) {
            Post(MMICode(KIVMMI_EVT_USERTYPE_PAYMENT_MEANS), KIVMMI_PAYMENT_MEANS_STATUS);
        } else if (n == 14) {
            m_trace.Info("QrCode Payment", 0, __FILE__, __LINE__);
            // Button 14 posts no event. It sets the mode on the cash service, the same service
            // that button 15 asks before it raises g_qrPaymentSucceeded.
            if (IModeCashService* cash = FindComponent<IModeCashService>(RORORODUZ_COMP))
                cash->SetQrCodePayment(true);
            else
                m_trace.Warning("QrCode Payment without a cash service, ignored", 0, __FILE__, __LINE__);
        } else if (n == 15) {
            m_trace.Info("QrCode Payment Succeed", 0, __FILE__, __LINE__);
            // Only a payment that was asked for can succeed.
            const IModeCashService* cash = FindComponent<IModeCashService>(RORORODUZ_COMP);
            if (cash && cash->IsQrCodePayment())
                g_qrPaymentSucceeded = 1;
            else
                m_trace.Warning("QrCode Payment Succeed without a QR-code payment, ignored", 0, __FILE__, __LINE__);
        }
    }
    m_trace.Info("TreatStationScreen Finish", 0, __FILE__, __LINE__);
    return true;
}

bool CMMIAnswers::TreatCancelPanel(const TiXmlElement& panel) {
    std::string button;
    FindChildAttribute(&panel, "Button", "ID", kShortText, button);
    // The button called cancel posts the return action here, not KIVMMI_ACTION_CANCEL as on the
    // station screen.
    if (button == "CancelButton") Post(MMICode(KIVMMI_EVT_USERTYPE_ACTION), KIVMMI_ACTION_RETURN);
    return true;
}

bool CMMIAnswers::TreatAddvalue(const TiXmlElement& panel) {
    m_trace.Info("TreatAddvalue Start", 0, __FILE__, __LINE__);
    std::string innerId;
    std::string deeperId;
    std::string a;
    std::string c;
    const TiXmlElement* inner = nullptr;
    const TiXmlElement* deeper = nullptr;
    // Buttons are read at two depths: a directly in the inner panel, c one panel further down.
    FindChildAttribute(&panel, "Panel", "ID", kAreaText, innerId, &inner);
    FindChildAttribute(inner, "Button", "ID", kAreaText, a);
    FindChildAttribute(inner, "Panel", "ID", kAreaText, deeperId, &deeper);
    FindChildAttribute(deeper, "Button", "ID", kAreaText, c);
    m_trace.Info("TreatAddvalue Middle", 0, __FILE__, __LINE__);
    // The order decides: a return or cancel wins, and a receipt button is accepted without an
    // event, even when the deeper panel holds a ConfirmButton. Names match by substring, so a
    // prefix or suffix does no harm.
    if (Contains(a, "Return") || Contains(a, "Cancel"))
        Post(MMICode(KIVMMI_EVT_USERTYPE_ACTION), KIVMMI_ACTION_CANCEL);
    else if (Contains(a, "ReceiptButton"))
        ;
    else if (Contains(c, "ConfirmButton") || Contains(a, "ConfirmButton"))
        Post(MMICode(KIVMMI_EVT_USERTYPE_ACTION), KIVMMI_ACTION_CONFIRM);
    else
        m_trace.Error("No buttons are pressed", 0, __FILE__, __LINE__);
    m_trace.Info("TreatAddvalue Finish", 0, __FILE__, __LINE__);
    return true;
}

bool CMMIAnswers::TreatMaintenanceButton(const TiXmlElement& panel) {
    std::string innerId;
    std::string button;
    const TiXmlElement* inner = nullptr;
    FindChildAttribute(&panel, "Panel", "ID", kShortText, innerId, &inner);
    // The one handler that returns false, when the inner panel has no button to report.
    if (FindChildAttribute(inner, "Button", "ID", kShortText, button) != 1) return false;
    MMIAnswerRecord record;
    record.command = E_BUTTON_SELECTED;
    record.kind = 5;
    record.number = 46;
    record.field184 = 1;
    record.field188 = 2;
    // Copies at most one byte less than the field holds, so the last byte of buttonId keeps its
    // initial value.
    std::memcpy(record.buttonId.data(), button.data(), std::min(button.size(), record.buttonId.size() - 1));
    // The record travels as raw bytes, so a change to its layout also concerns whoever reads the
    // event.
    m_poster.PostAnswerEvent(
        static_cast<std::int16_t>(E_BUTTON_SELECTED), 0, MMICode(KIVMMI_TAG_ANSWER_RECORD),
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&record), sizeof record));
    return true;
}

bool CMMIAnswers::TreatMediaPanel(const TiXmlElement& panel) {
    std::string media;
    // The presence of a MediaPanel ID is enough; its text is not used.
    if (FindChildAttribute(&panel, "MediaPanel", "ID", kShortText, media) == 1)
        Post(MMICode(KIVMMI_EVT_USERTYPE_SCREEN_TOUCHED));
    return true;
}

bool CMMIAnswers::TreatKeyBoard(const TiXmlElement& panel) {
    std::string key;
    FindChildAttribute(&panel, "KeyBoard", "ID", kKeyText, key);
    std::int16_t userType = MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD);
    {
        // Held only while the kind is chosen and released before posting, so the poster never runs
        // under it. "ESC" is tested first and wins over an equal print command; the empty test
        // keeps a missing key from matching a print command that was never set.
        std::lock_guard lock(m_printMutex);
        if (key == "ESC")
            userType = MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD);
        else if (key == "PRINT" || (!key.empty() && key == m_printCommand))
            userType = MMICode(KIVMMI_EVT_PRINT_KEYBOARD);
    }
    // The key text may be a password: its kind is traced, never the text.
    m_trace.Debug("TreatKeyBoard - key text received", userType, __FILE__, __LINE__);
    // Posted for an empty key text too. The bytes carry no terminating zero, so a reader has to go
    // by the length.
    m_poster.PostAnswerEvent(
        userType, 0, MMICode(KIVMMI_TAG_KEY_TEXT),
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
    return true;
}
