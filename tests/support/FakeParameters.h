/*
 * Lets code that needs parameters run with none loaded. Queries return a value-initialised result,
 * which is 0, false, a null pointer or an empty string according to the return type, and output
 * arguments are left untouched. The three public members at the end are the only state: two
 * atomics that may change while other threads ask, and a language list that is returned by
 * reference. No call depends on an earlier one, so Start need not come first.
 */
#pragma once
// A parameters component for tests: every query answers its empty value,
// except the loaded-field check and the maximum time deviation, which the
// test sets.
#include <atomic>
#include <list>

#include "Data/IParameters.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace testsupport {

// The braces in "return {}" build the zero value of whatever type the method returns, so the same
// body serves numbers, flags, pointers and strings.
class FakeParameters : public IParameters {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }

    // Returns 0 without adding to the map, so the caller sees whatever products it already held.
    int GetProduct(int dictionary, DictionaryMap& out) override { return {}; }
    // The buffer is not written, not even with a terminator, so a caller that reads it afterwards
    // must have initialised it.
    int GetProductText(int dictionary, int code, char16_t* buffer, int capacityBytes, int language) override {
        return {};
    }
    int GetMaxNumberRecord() override { return {}; }
    int Get_AuditSendTime(int ignored) override { return {}; }
    int Get_TransactionSendTime(int ignored) override { return {}; }
    int Get_EventLogSendTime(int ignored) override { return {}; }
    int GetLocationInfos(SLocationInfos* location) override { return {}; }
    int GetMaxTimeWithoutCentralAnswer(int ignored) override { return {}; }
    std::uint8_t Get_TFA_NbTransactionDisplay(int ignored) override { return {}; }
    int GetNbElementsInIncidentHistory() override { return {}; }
    std::uint8_t Get_TFA_NbAlarmDisplay(int ignored) override { return {}; }
    int GetNbElementsInBNAHistory() override { return {}; }
    int GetAddValueMaxAmount() override { return {}; }
    int InsertCardList(const char16_t*) override { return {}; }
    // Returns 0 for whatever name is given and opens no file, so the path need not exist.
    int CheckFile(const char16_t* fileName, int ignored1, int ignored2, int ignored3) override { return {}; }
    int CheckProgramFile(const char16_t* fileName, const std::uint8_t* signature, int signatureLength,
                         const std::uint8_t* certificate, int certificateLength) override {
        return {};
    }
    int LoadFile(const char16_t* fileName) override { return {}; }
    // Neither the buffer nor *length is set; a caller that goes on to use the length sees its own
    // starting value.
    int GetEOD(int type, std::vector<std::uint8_t>& buffer, int* length) override { return {}; }
    int DecodeEOD(int type, void* record, int recordSize, const std::uint8_t* const* image,
                  const int* imageSize) override {
        return {};
    }
    int SetSignatureAndCertifyFile(const char16_t* fileName) override { return {}; }
    // One flag answers for each field and index, so a test can't have one field loaded and another
    // absent.
    bool DoesFieldExist(int field, unsigned index, unsigned subIndex) override { return fieldLoaded; }
    std::uint8_t Get_GH_DIS_Version(int ignored) override { return {}; }
    std::uint8_t Get_GH_EqtType(int ignored) override { return {}; }
    std::uint16_t Get_GH_FileVersion(int type) override { return {}; }
    int Get_GF_OverallFileSignature(int ignored) override { return {}; }
    // Gives null for index 0 as well. This agrees with the record count of 0 below: a loop bounded
    // by that count never asks for an element.
    const AgentEntry* Get_ALE_AgentElement(int index) override { return {}; }
    std::uint16_t Get_ALE_AgentElement_nb_records() override { return {}; }
    int Get_OWG_StartBusinessDay(int index) override { return {}; }
    int Get_OWG_EndBusinessDay(int index) override { return {}; }
    // The index is ignored, so each record reports the same deviation.
    int Get_OWA_MaxTimeDeviation(int index) override { return maxTimeDeviation; }
    int Get_OEP_MaxNumberRecord() override { return {}; }
    int Get_AuthenticationPeriod(int ignored) override { return {}; }
    int GetAuthenticationPeriod(int ignored) override { return {}; }
    int Get_EWS_TimeWithoutSCAnswer(int ignored) override { return {}; }
    int Get_EEG_TimeTableStartTime(int recordIndex) override { return {}; }
    std::uint8_t Get_EEG_TimeTableOperationMode(int recordIndex) override { return {}; }
    std::uint8_t Get_EEM_PINEntryTimeout(int ignored) override { return {}; }
    std::uint8_t Get_EEM_PINEntryRetries(int ignored) override { return {}; }
    // Returns a null pointer and not an empty string, here and for the name and extension, so
    // callers must test it before reading.
    const char* Get_EPF_Location(int index) override { return {}; }
    const char* Get_EPF_Name(int index) override { return {}; }
    const char* Get_EPF_Extension(int index) override { return {}; }
    std::uint8_t Get_EPF_DataType(int index) override { return {}; }
    std::uint8_t Get_EPF_FileCompressed(int index) override { return {}; }
    std::u16string GetProductType(int product, const char16_t* languageKey) override { return {}; }
    // With 0 records, a loop over the timetable ends before it asks for a start time or an
    // operation mode.
    std::uint16_t Get_EEG_EquipmentTimeTableList_nb_records() override { return {}; }
    std::uint8_t Get_EEP_NbDaysMAX() override { return {}; }
    int Get_EWT_ErrorMsgTimeout() override { return {}; }
    int Get_EWT_WarningMsgTimeOut() override { return {}; }
    int Get_EWT_CancelTimeOutPeriod() override { return {}; }
    int Get_EWT_TicketPurchasingTimeOutPeriod() override { return {}; }
    int Get_EEP_NbTransactionMAX() override { return {}; }
    int Get_EEP_NbAmountMAX() override { return {}; }
    // Stays 0 whatever languages contains, so the default need not be a member of the list.
    int GetDefaultLanguage() override { return {}; }
    // Hands out the member itself, so a caller that keeps the reference sees later changes and
    // must not outlive this object.
    const std::list<int>& GetLanguageList() override { return languages; }
    // Leaves the agent data as it was passed in; the 0 returned does not depend on the agent or on
    // degraded mode.
    int VerifyWhiteList(AgentAuthorizationData& agent, bool degraded) override { return {}; }
    int GetTFAList(AcceptedBanknoteMap& out) override { return {}; }
    // Returns false with the buffer unwritten, as the four format queries after it do, so callers
    // take the path they have for a missing format.
    bool GetPrintedDateFormat(char16_t* buffer, int capacity) override { return {}; }
    bool GetPrintedDateOnlyFormat(char16_t* buffer, int capacity) override { return {}; }
    bool GetPrintedTimeOnlyFormat(char16_t* buffer, int capacity) override { return {}; }
    bool GetDisplayedDateFormat(char16_t* buffer, int capacity) override { return {}; }
    bool GetDisplayedDateOnlyFormat(char16_t* buffer, int capacity) override { return {}; }
    std::uint16_t GetTokenMultiSaleMaxNb() override { return {}; }
    int GetOperatorCode() override { return {}; }
    int GetServiceProviderID() override { return {}; }
    bool GetUseVoiceGuidance() override { return {}; }
    bool IsFileExist() override { return {}; }

    // Atomic so that a test can switch it while a component's thread is asking. It and
    // maxTimeDeviation are separate values: a reader may see one changed and the other not yet.
    std::atomic<bool> fieldLoaded{false};
    std::atomic<int> maxTimeDeviation{0};
    // A plain list without a lock, so fill it before other threads start to read it.
    std::list<int> languages;
};

}  // namespace testsupport

#pragma GCC diagnostic pop
