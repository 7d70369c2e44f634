/*
 * Forwards the ticket-processing library's calls to the trace and the devices given at
 * construction. SelectReader stores a component number, and that one number steers the later card
 * calls: SmartIso picks its device by it, while WriteBlock and ForceCheckCard work only with the
 * front reader selected. The token block calls ignore the selection and go to the block dispenser.
 * Absent devices and device results other than 0 both come back as false, so a caller cannot tell
 * them apart.
 */
#include "TicketProcessing/CTpTool.h"

#include <cstring>

#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "Services/framework/ICardReader.h"
#include "Services/framework/IDispenser.h"

namespace {
constexpr std::uint32_t kCardChannel = 0;
constexpr int kDone = 0;
}  // namespace

TpToolDevices TpToolDevices::Resolve() {
    TpToolDevices devices;
    devices.frontReader = FindComponent<ICscReader>(FRONT_READER_COMP);
    devices.backReader = FindComponent<ICscReader>(BACK_READER_COMP);
    devices.blockDispenser = FindComponent<IDispenser>(TFC_DISPENSER_COMP);
    devices.tokenDispenser = FindComponent<IDispenser>(CST_DISPENSER_COMP);
    devices.cardDispenser = FindComponent<IDispenser>(CSC_DISPENSER_COMP);
    devices.cardReceiver = FindComponent<ICardReader>(CSC_RECEIVER_COMP);
    return devices;
}

CTpTool::CTpTool(CTrace& trace, const TpToolDevices& devices) : m_trace(trace), m_devices(devices) {}

// A null text is traced as an empty string, here and in the four methods below, so the trace gets
// a valid pointer.
void CTpTool::TraceError(const char* text, std::int32_t value, const char* file, int line) {
    m_trace.Error(text ? text : "", value, file, line);
}
void CTpTool::TraceWarning(const char* text, std::int32_t value, const char* file, int line) {
    m_trace.Warning(text ? text : "", value, file, line);
}
void CTpTool::TraceInfo(const char* text, std::int32_t value, const char* file, int line) {
    m_trace.Info(text ? text : "", value, file, line);
}
void CTpTool::TraceDebug(const char* text, std::int32_t value, const char* file, int line) {
    m_trace.Debug(text ? text : "", value, file, line);
}
void CTpTool::TraceDetail(const char* text, std::int32_t value, const char* file, int line) {
    m_trace.Printf(text ? text : "", value, file, line);
}

// The && chain stops at an absent dispenser or a null buffer, so the device is not called then;
// length and track are passed on unchecked.
bool CTpTool::ReadTokenBlock(std::uint8_t* buffer, std::int32_t length, std::int32_t track) {
    IDispenser* dispenser = m_devices.blockDispenser;
    return dispenser && buffer && dispenser->RwReadBlock(buffer, length, track) == kDone;
}

bool CTpTool::WriteTokenBlock(const std::uint8_t* data, std::int32_t length, std::int32_t track) {
    IDispenser* dispenser = m_devices.blockDispenser;
    return dispenser && data && dispenser->RwWriteBlock(data, length, track) == kDone;
}

bool CTpTool::SmartIso(std::uint16_t commandLength, const std::uint8_t* command, std::uint16_t* answerLength,
                       std::uint8_t* answer) {
    // Stays -1, and so ends as false, when the selected device is absent or the selection matches
    // no case. The initial selection is 0 and the back reader has no case here.
    int result = -1;
    switch (m_selectedReader) {
        case FRONT_READER_COMP:
            if (m_devices.frontReader)
                result = m_devices.frontReader->SmartIso(kCardChannel, commandLength, command, answerLength, answer);
            break;
        case CST_DISPENSER_COMP:
            if (m_devices.tokenDispenser)
                result = m_devices.tokenDispenser->SmartIso(kCardChannel, commandLength, command, answerLength, answer);
            break;
        case CSC_DISPENSER_COMP:
            if (m_devices.cardDispenser)
                result = m_devices.cardDispenser->SmartIso(kCardChannel, commandLength, command, answerLength, answer);
            break;
        case CSC_RECEIVER_COMP:
            if (m_devices.cardReceiver)
                result = m_devices.cardReceiver->SmartIso(kCardChannel, commandLength, command, answerLength, answer);
            break;
        default:
            break;
    }
    return result == kDone;
}

// Gives null for two reasons, another selection or an absent front reader; callers need just one
// null check for both.
ICscReader* CTpTool::SelectedFrontReader() const {
    return m_selectedReader == FRONT_READER_COMP ? m_devices.frontReader : nullptr;
}

bool CTpTool::WriteBlock(const std::uint8_t* data, std::uint32_t length, std::uint32_t track) {
    ICscReader* reader = SelectedFrontReader();
    return reader && reader->WriteBlock(data, length, track) == kDone;
}

bool CTpTool::ForceCheckCard() {
    ICscReader* reader = SelectedFrontReader();
    return reader && reader->ForceCheckCard() == kDone;
}

// Accepts any number without checking that such a device exists; a wrong one shows up later, when
// the card calls return false.
bool CTpTool::SelectReader(std::int32_t component) {
    m_selectedReader = component;
    return true;
}

bool CTpTool::SetSimulationFileName(const char* name) {
    // A null name keeps the stored one and still reports true. strnlen stops at
    // kTpSimulationNameSize - 1, so longer names are cut there.
    if (name) m_simulationFileName.assign(name, strnlen(name, kTpSimulationNameSize - 1));
    return true;
}

bool CTpTool::GetSimulationFileName(char* name) {
    if (!name) return false;
    // The caller's buffer must hold kTpSimulationNameSize bytes: at most one less is copied, which
    // leaves room for the terminator.
    const std::size_t length = std::min<std::size_t>(m_simulationFileName.size(), kTpSimulationNameSize - 1);
    std::memcpy(name, m_simulationFileName.data(), length);
    name[length] = '\0';
    return true;
}
