#pragma once
// The ticket-processing library's automaton, created by CreateAutomaton
// (TpExports.h). Every operation runs the library's core on the caller's
// context; the result code it fills is the context's RefuseCode.
#include <cstdint>

struct TpgContext;
struct OverallParamFile;
struct EodFile;

class ITpAutomaton {
public:
    virtual ~ITpAutomaton() = default;  // slot 0

    virtual bool InitializeTP(TpgContext* context, std::uint16_t* resultCode) = 0;
    // Answers true in every case; the caller judges the result code and the context.
    virtual bool Analysis(TpgContext* context, std::uint16_t* resultCode, bool* ignored) = 0;
    virtual bool ForceCheckCard() = 0;
    virtual bool CardInformation(TpgContext* context, std::uint16_t* resultCode, bool* tokenRead) = 0;
    virtual bool CreateCard(TpgContext* context, std::uint16_t* resultCode) = 0;
    virtual bool AddContract(TpgContext* context, std::uint16_t* resultCode, bool* written, bool blockCard) = 0;
    // Decode one parameter file into `record`; the bytes read, 0 when nothing was decoded.
    virtual int LoadOverallParametersFile(OverallParamFile* record, int ignored, const char* path) = 0;
    virtual int LoadEodFile(EodFile* record, int ignored, const char* path) = 0;
    // The fare of `fareProduct` from the context's StationCode to `destination`.
    virtual int GetFareBetweenStation(TpgContext* context, std::uint16_t fareProduct, std::uint16_t destination,
                                      std::uint8_t metroLine) = 0;

protected:
    ITpAutomaton() = default;
    ITpAutomaton(const ITpAutomaton&) = default;
    ITpAutomaton& operator=(const ITpAutomaton&) = default;
};
