/*
 * Reduces each command to one string, the name followed by a space and the argument if there is
 * one, and passes it through Answer to the Heard of a derived class. The derived class decides
 * what to do with the string; this one stores no calls. All commands share a single return value,
 * so a test that needs one of them to fail has to change it between calls or from within Heard.
 */
#pragma once
// The cash service's single maintenance commands, each handed to Heard by
// name (with its argument) and answered `answer`.
#include <cstdint>
#include <string>
#include <utility>

#include "Services/cash/IMaintenanceCashCommands.h"

namespace testsupport {

class FakeMaintenanceCashCommands : public IMaintenanceCashCommands {
public:
    int KIV_BNA_Maint_Reset() override { return Answer("KIV_BNA_Maint_Reset"); }
    int KIV_BNA_Maint_CashInStart() override { return Answer("KIV_BNA_Maint_CashInStart"); }
    int KIV_BNA_Maint_Cancel() override { return Answer("KIV_BNA_Maint_Cancel"); }
    int KIV_BNA_Maint_CashIn() override { return Answer("KIV_BNA_Maint_CashIn"); }
    int KIV_BNA_Maint_CashInEnd() override { return Answer("KIV_BNA_Maint_CashInEnd"); }
    int KIV_BNA_Maint_CashInRollback() override { return Answer("KIV_BNA_Maint_CashInRollback"); }
    int KIV_BNA_GetVersion() override { return Answer("KIV_BNA_GetVersion"); }
    int KIV_BNA_UpdateFirmware(const std::string& path) override { return Answer("KIV_BNA_UpdateFirmware " + path); }
    int KIV_BillDisp_Maint_Reset() override { return Answer("KIV_BillDisp_Maint_Reset"); }
    int KIV_BillDisp_Maint_Dispense(std::uint32_t cassette) override {
        return Answer("KIV_BillDisp_Maint_Dispense " + std::to_string(cassette));
    }
    int KIV_BillDisp_GetVersion() override { return Answer("KIV_BillDisp_GetVersion"); }
    // Reads the request as text, so callers must pass a pointer to a null-terminated string, not a
    // binary record.
    int SendFirmwareDownload(const void* request) override {
        return Answer(std::string("SendFirmwareDownload ") + static_cast<const char*>(request));
    }
    int CHS_SingleFunc_ReInit() override { return Answer("CHS_SingleFunc_ReInit"); }
    int OpenCoinAcceptor() override { return Answer("OpenCoinAcceptor"); }
    int CHS_SingleFunc_CloseEscrow() override { return Answer("CHS_SingleFunc_CloseEscrow"); }
    int CHS_SingleFunc_EnCash(std::uint32_t value) override {
        return Answer("CHS_SingleFunc_EnCash " + std::to_string(value));
    }
    int CHS_SingleFunc_PayBack() override { return Answer("CHS_SingleFunc_PayBack"); }
    int CHS_SingleFuncGetVersionNumber() override { return Answer("CHS_SingleFuncGetVersionNumber"); }
    int IntaInitialization() override { return Answer("IntaInitialization"); }

    int answer = 0;

protected:
    // Called once per command, before the command returns, on the caller's thread.
    virtual void Heard(std::string call) = 0;

private:
    // Heard runs first and answer is read afterwards, so a Heard that sets answer to 7 makes that
    // same call return 7.
    int Answer(std::string call) {
        Heard(std::move(call));
        return answer;
    }
};

}  // namespace testsupport
