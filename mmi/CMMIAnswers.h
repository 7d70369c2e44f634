#pragma once
// Reads the answers of the user-interface program: each one an XML document
// whose root holds a "Panel" with the panel number as "ID". The handler
// registered for that panel turns it into an automatic event of the
// user-interface component. Runs on the link's receive thread.
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include "platform/RecursiveLock.h"

class CTrace;
class IMMIEventPoster;
class ITicketFares;
class TiXmlElement;

class CMMIAnswers {
public:
    static constexpr int kPanels = 10000;
    // The fare product of the price search.
    static constexpr std::uint16_t kPriceFareProduct = 310;

    // `fares` gives the ticket-processing component's fare query, or null when absent.
    CMMIAnswers(IMMIEventPoster& poster, CTrace& trace, std::function<ITicketFares*()> fares);

    // True when the answer was parsed, whether or not a handler took it.
    bool LoadMMIResponse(const char* text);
    // The configured key text that counts as the print key (UTF-8).
    void SetPrintCommand(std::string command);

    bool TreatStationScreen(const TiXmlElement& panel);
    bool TreatCancelPanel(const TiXmlElement& panel);
    bool TreatAddvalue(const TiXmlElement& panel);
    bool TreatMaintenanceButton(const TiXmlElement& panel);
    bool TreatMediaPanel(const TiXmlElement& panel);
    bool TreatKeyBoard(const TiXmlElement& panel);

private:
    using Handler = bool (CMMIAnswers::*)(const TiXmlElement&);

    void Post(std::int16_t userType, std::int16_t status = 0);
    void PostNumber(std::int16_t userType, std::uint16_t tag, std::int32_t value);
    // The first station of 11 to 31, then 71 to 92, whose fare is `price`; 0 when none.
    int StationOfPrice(long long price);

    IMMIEventPoster& m_poster;
    CTrace& m_trace;
    std::function<ITicketFares*()> m_fares;
    std::array<Handler, kPanels> m_panelHandlers{};
    platform::RankedMutex m_printMutex{platform::locks::kMmiPrint};
    std::string m_printCommand;
};
