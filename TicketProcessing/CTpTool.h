#pragma once
// The main program's side of the ticket-processing library: the library's
// traces go to the component's trace, its card commands to the reader or
// dispenser selected for the current media operation, and it reads the token
// flags that the component sets before each operation. Takes no lock: its
// selection and flags change only between operations.
#include <cstdint>
#include <string>

#include "TpDll/ITpTool.h"

class CTrace;
class ICardReader;
class ICscReader;
class IDispenser;

// The devices card commands can go to; a null one is absent.
struct TpToolDevices {
    ICscReader* frontReader = nullptr;
    ICscReader* backReader = nullptr;  // resolved, not used
    IDispenser* blockDispenser = nullptr;
    IDispenser* tokenDispenser = nullptr;
    IDispenser* cardDispenser = nullptr;
    ICardReader* cardReceiver = nullptr;

    // The six components through the mode manager's directory.
    static TpToolDevices Resolve();
};

class CTpTool : public ITpTool {
public:
    CTpTool(CTrace& trace, const TpToolDevices& devices);

    void TraceError(const char* text, std::int32_t value, const char* file, int line) override;
    void TraceWarning(const char* text, std::int32_t value, const char* file, int line) override;
    void TraceInfo(const char* text, std::int32_t value, const char* file, int line) override;
    void TraceDebug(const char* text, std::int32_t value, const char* file, int line) override;
    void TraceDetail(const char* text, std::int32_t value, const char* file, int line) override;

    bool ReadTokenBlock(std::uint8_t* buffer, std::int32_t length, std::int32_t track) override;
    bool WriteTokenBlock(const std::uint8_t* data, std::int32_t length, std::int32_t track) override;
    bool SmartIso(std::uint16_t commandLength, const std::uint8_t* command, std::uint16_t* answerLength,
                  std::uint8_t* answer) override;
    bool WriteBlock(const std::uint8_t* data, std::uint32_t length, std::uint32_t track) override;
    bool ForceCheckCard() override;
    bool SelectReader(std::int32_t component) override;

    void SetTokenSimulation(bool on) override { m_tokenSimulation = on; }
    bool IsTokenSimulation() override { return m_tokenSimulation; }
    bool SetSimulationFileName(const char* name) override;
    bool GetSimulationFileName(char* name) override;
    void SetCleanToken(bool on) override { m_cleanToken = on; }
    bool IsCleanToken() override { return m_cleanToken; }
    void SetTokenWritingReading(bool on) override { m_tokenWritingReading = on; }
    bool IsTokenWritingReading() override { return m_tokenWritingReading; }

    std::int32_t SelectedReader() const { return m_selectedReader; }

private:
    // The front reader when it is the selected one, else null.
    ICscReader* SelectedFrontReader() const;

    CTrace& m_trace;
    std::int32_t m_selectedReader = 0;
    const TpToolDevices m_devices;
    bool m_tokenSimulation = false;
    std::string m_simulationFileName;
    bool m_cleanToken = false;
    bool m_tokenWritingReading = true;
};
