/*
 * Declares an abstract interface that holds no data; callers look the implementation up under
 * PARAM_COMP and must cope with a null result, as the history code does. Operations that report a
 * failure return an EResult value as a plain int and fill an out parameter or the caller's buffer.
 * Most getters return the value itself, which leaves no room for "not loaded": the tables answer
 * "none" and the getter falls back to a setting or a default.
 */
#pragma once
// The parameters component as the other components read it: settings values,
// texts, dictionaries and the tables of the central parameter files.
// Operations are in the order of the component's table.
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "KivCore/IComponent.h"

// Incomplete types are enough here because they appear only behind pointers and references; code
// that reads their fields needs the full definitions.
struct AgentEntry;
class AgentAuthorizationData;
struct SLocationInfos;

// code -> language -> text
using DictionaryMap = std::map<int, std::map<int, std::u16string>>;
// (lower amount, upper amount) -> banknote values accepted in the range
using AcceptedBanknoteMap = std::map<std::pair<int, int>, std::vector<int>>;

// Calls go through the virtual table, so inserting or moving an operation shifts the slots after
// it, and everything built against this header must be rebuilt together.
class IParameters : public IComponent {
public:
    // What the operations that report a failure answer.
    enum EResult : int {
        // kOk and kFailed have the same values, 0 and 5, as in IParameterTables::EResult, so a
        // table's answer keeps its meaning when passed on.
        kOk = 0,
        kFailed = 5,
        kSizeError = 18,
        kWriteError = 24,
        kFileError = 26,  // missing, unreadable or badly signed file
        kFileNameNull = 74,
    };

    [[nodiscard]] virtual int GetProduct(int dictionary, DictionaryMap& out) = 0;
    // The capacity counts bytes, not characters: a buffer of 64 char16_t has a capacity of 128.
    [[nodiscard]] virtual int GetProductText(int dictionary, int code, char16_t* buffer, int capacityBytes,
                                             int language) = 0;
    virtual int GetMaxNumberRecord() = 0;
    virtual int Get_AuditSendTime(int ignored) = 0;
    virtual int Get_TransactionSendTime(int ignored) = 0;
    virtual int Get_EventLogSendTime(int ignored) = 0;
    [[nodiscard]] virtual int GetLocationInfos(SLocationInfos* location) = 0;
    virtual int GetMaxTimeWithoutCentralAnswer(int ignored) = 0;
    virtual std::uint8_t Get_TFA_NbTransactionDisplay(int ignored) = 0;
    virtual int GetNbElementsInIncidentHistory() = 0;
    virtual std::uint8_t Get_TFA_NbAlarmDisplay(int ignored) = 0;
    virtual int GetNbElementsInBNAHistory() = 0;
    virtual int GetAddValueMaxAmount() = 0;
    // The path of a downloaded card list (not read).
    virtual int InsertCardList(const char16_t* path) = 0;
    [[nodiscard]] virtual int CheckFile(const char16_t* fileName, int ignored1, int ignored2, int ignored3) = 0;
    [[nodiscard]] virtual int CheckProgramFile(const char16_t* fileName, const std::uint8_t* signature,
                                               int signatureLength, const std::uint8_t* certificate,
                                               int certificateLength) = 0;
    [[nodiscard]] virtual int LoadFile(const char16_t* fileName) = 0;
    // The caller owns the copy in `buffer`; a buffer passed in is released first.
    [[nodiscard]] virtual int GetEOD(int type, std::vector<std::uint8_t>& buffer, int* length) = 0;
    // `record` is untyped, so the compiler cannot check that it suits `type`; the caller must pass
    // a matching structure and its true size.
    [[nodiscard]] virtual int DecodeEOD(int type, void* record, int recordSize, const std::uint8_t* const* image,
                                        const int* imageSize) = 0;
    [[nodiscard]] virtual int SetSignatureAndCertifyFile(const char16_t* fileName) = 0;
    // The indexes are unsigned, so a negative int passed here arrives as a very large index.
    virtual bool DoesFieldExist(int field, unsigned index, unsigned subIndex) = 0;
    virtual std::uint8_t Get_GH_DIS_Version(int ignored) = 0;
    virtual std::uint8_t Get_GH_EqtType(int ignored) = 0;
    virtual std::uint16_t Get_GH_FileVersion(int type) = 0;
    virtual int Get_GF_OverallFileSignature(int ignored) = 0;
    // Test the pointer before use: the agent table answers null for an index beyond its count, or
    // when no agent list is loaded.
    virtual const AgentEntry* Get_ALE_AgentElement(int index) = 0;
    virtual std::uint16_t Get_ALE_AgentElement_nb_records() = 0;
    virtual int Get_OWG_StartBusinessDay(int index) = 0;
    virtual int Get_OWG_EndBusinessDay(int index) = 0;
    virtual int Get_OWA_MaxTimeDeviation(int index) = 0;
    virtual int Get_OEP_MaxNumberRecord() = 0;
    // This and the next operation are separate slots whose names differ only by an underscore, so
    // an override must match the spelling exactly.
    virtual int Get_AuthenticationPeriod(int ignored) = 0;
    virtual int GetAuthenticationPeriod(int ignored) = 0;
    virtual int Get_EWS_TimeWithoutSCAnswer(int ignored) = 0;
    virtual int Get_EEG_TimeTableStartTime(int recordIndex) = 0;
    virtual std::uint8_t Get_EEG_TimeTableOperationMode(int recordIndex) = 0;
    virtual std::uint8_t Get_EEM_PINEntryTimeout(int ignored) = 0;
    virtual std::uint8_t Get_EEM_PINEntryRetries(int ignored) = 0;
    virtual const char* Get_EPF_Location(int index) = 0;
    virtual const char* Get_EPF_Name(int index) = 0;
    virtual const char* Get_EPF_Extension(int index) = 0;
    virtual std::uint8_t Get_EPF_DataType(int index) = 0;
    virtual std::uint8_t Get_EPF_FileCompressed(int index) = 0;
    virtual std::u16string GetProductType(int product, const char16_t* languageKey) = 0;
    virtual std::uint16_t Get_EEG_EquipmentTimeTableList_nb_records() = 0;
    virtual std::uint8_t Get_EEP_NbDaysMAX() = 0;
    virtual int Get_EWT_ErrorMsgTimeout() = 0;
    virtual int Get_EWT_WarningMsgTimeOut() = 0;
    virtual int Get_EWT_CancelTimeOutPeriod() = 0;
    virtual int Get_EWT_TicketPurchasingTimeOutPeriod() = 0;
    virtual int Get_EEP_NbTransactionMAX() = 0;
    virtual int Get_EEP_NbAmountMAX() = 0;
    virtual int GetDefaultLanguage() = 0;
    // The result refers to a list the caller does not own; copy it if it must be kept.
    virtual const std::list<int>& GetLanguageList() = 0;
    [[nodiscard]] virtual int VerifyWhiteList(AgentAuthorizationData& agent, bool degraded) = 0;
    // The map's key is the whole (lower, upper) pair, so an amount cannot be looked up directly:
    // for 700, walk the entries and compare both bounds, since a range such as (500, 1000) is not
    // found under 700.
    virtual int GetTFAList(AcceptedBanknoteMap& out) = 0;
    virtual bool GetPrintedDateFormat(char16_t* buffer, int capacity) = 0;
    virtual bool GetPrintedDateOnlyFormat(char16_t* buffer, int capacity) = 0;
    virtual bool GetPrintedTimeOnlyFormat(char16_t* buffer, int capacity) = 0;
    virtual bool GetDisplayedDateFormat(char16_t* buffer, int capacity) = 0;
    virtual bool GetDisplayedDateOnlyFormat(char16_t* buffer, int capacity) = 0;
    virtual std::uint16_t GetTokenMultiSaleMaxNb() = 0;
    virtual int GetOperatorCode() = 0;
    virtual int GetServiceProviderID() = 0;
    virtual bool GetUseVoiceGuidance() = 0;
    virtual bool IsFileExist() = 0;
    // The version number (file-name extension) of the loaded fare-parameters file.
    virtual std::uint16_t GetFareParametersFileVersion() { return 0; }
};
