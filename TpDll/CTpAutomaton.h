#pragma once
// The library's automaton: runs the core's commands on the caller's context
// and exchanges the planned token reads and writes with the reader.
#include <cstdint>
#include <memory>
#include <vector>

#include "TpDll/ApduCodec.h"
#include "TpDll/ITpAutomaton.h"
#include "TpDll/ITpTool.h"
#include "TpDll/TokenSimulationFile.h"
#include "TpDll/TokenWriter.h"

// The token's last read answer.
struct TokenAnswer;

class CTpAutomaton final : public ITpAutomaton {
public:
    explicit CTpAutomaton(ITpTool* tool);
    ~CTpAutomaton() override;
    CTpAutomaton(const CTpAutomaton&) = delete;
    CTpAutomaton& operator=(const CTpAutomaton&) = delete;

    bool InitializeTP(TpgContext* context, std::uint16_t* resultCode) override;
    bool Analysis(TpgContext* context, std::uint16_t* resultCode, bool* ignored) override;
    bool ForceCheckCard() override;
    bool CardInformation(TpgContext* context, std::uint16_t* resultCode, bool* tokenRead) override;
    bool CreateCard(TpgContext* context, std::uint16_t* resultCode) override;
    bool AddContract(TpgContext* context, std::uint16_t* resultCode, bool* written, bool blockCard) override;
    int LoadOverallParametersFile(OverallParamFile* record, int ignored, const char* path) override;
    int LoadEodFile(EodFile* record, int ignored, const char* path) override;
    int GetFareBetweenStation(TpgContext* context, std::uint16_t fareProduct, std::uint16_t destination,
                              std::uint8_t metroLine) override;

    // One trace line of the outcome of an operation.
    void LogResult(const char* operation, std::uint16_t result, std::uint16_t resultCode) const;

private:
    bool RunCommand(const char* operation, TpgContext* context, std::uint16_t* resultCode, std::uint16_t command,
                    std::uint16_t subCode);
    bool ReadToken(TokenAnswer& answer);
    bool CheckMac(TpgContext& context);
    bool GetMac(TpgContext& context);
    // The page that commits the written copy of the transaction area (-1: none).
    int TokenCommitPage(const TpgContext& context) const;
    // The MAC's pages: written after the commit page, so that no torn write leaves a valid MAC over new data.
    std::vector<int> TokenMacPages(const TpgContext& context) const;
    // Reads the token back: true when it holds every page of `pages`.
    bool TokenHolds(const std::vector<PageWrite>& pages);

    ITpTool* m_pTool;
    std::unique_ptr<ApduCodec> m_pApduCodec;
    TokenSimulationFile m_simulation;
    TokenWriter m_writer;
};
