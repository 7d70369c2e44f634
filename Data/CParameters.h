/*
 * Answers parameter queries through the IParameters interface from state held in one object. The
 * inline getters return either a fixed number or a field of m_settings, so a changed setting shows
 * on the next call. The other queries are defined out of line, next to members that hold
 * dictionaries, accepted banknotes, a table of names and the loaded tables. Private helpers serve
 * loading and file checks, where m_fileChecks ties a verified name back to the one the caller
 * gave.
 */
#pragma once
// The parameters component: settings values with their defaults, product
// texts and dictionaries, and the tables of the central parameter files,
// served to every component on the caller's thread under one re-entrant lock.
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "Data/IParameters.h"
#include "Data/SParameterSettings.h"
#include "platform/RecursiveLock.h"

// These types are held only through unique_ptr below, so their names are enough here and files
// that include this header do not depend on their definitions.
class CContextFile;
class CTrace;
class IParameterTables;

class CParameters : public IParameters {
public:
    // The name table is a fixed block inside the object: 13 rows of 260 two-byte characters, 6760
    // bytes in total. A zero-terminated name can therefore have at most 259 characters.
    static constexpr int kNameCount = 13;
    static constexpr int kNameLength = 260;
    using NameTable = std::array<std::array<char16_t, kNameLength>, kNameCount>;

    // Explicit, so that a plain integer is never turned into a whole component by an implicit
    // conversion.
    explicit CParameters(std::uint32_t componentId);
    // With the tables of the central parameter files (null: none can be loaded).
    CParameters(std::uint32_t componentId, std::unique_ptr<IParameterTables> tables);
    // Must be defined where CTrace, CContextFile and IParameterTables are complete types, because
    // destroying the unique_ptr members needs their destructors. An inline default here would not
    // compile in files that see only the forward declarations.
    ~CParameters() override;
    // One object owns its trace, tables and context file, and callers may hold references into it,
    // so copying is ruled out.
    CParameters(const CParameters&) = delete;
    CParameters& operator=(const CParameters&) = delete;

    int Start() override;
    int Stop() override;
    int OnEvent(const CKIVEvent& event) override;
    int ReloadConfig() override;

    int GetProduct(int dictionary, DictionaryMap& out) override;
    int GetProductText(int dictionary, int code, char16_t* buffer, int capacityBytes, int language) override;
    int GetMaxNumberRecord() override;
    // The argument is ignored and the answer is a constant 0, whatever the settings hold.
    int Get_AuditSendTime(int) override { return 0; }
    int Get_TransactionSendTime(int) override;
    int Get_EventLogSendTime(int) override;
    int GetLocationInfos(SLocationInfos* location) override;
    // Get_EWS_TimeWithoutSCAnswer returns the same field, so a change to this setting moves both
    // answers together.
    int GetMaxTimeWithoutCentralAnswer(int) override { return m_settings.maxTimeWithoutCentralAnswer; }
    std::uint8_t Get_TFA_NbTransactionDisplay(int) override;
    int GetNbElementsInIncidentHistory() override { return m_settings.nbElementsInIncidentHistory; }
    std::uint8_t Get_TFA_NbAlarmDisplay(int) override;
    int GetNbElementsInBNAHistory() override { return m_settings.nbElementsInBNAHistory; }
    int GetAddValueMaxAmount() override { return m_settings.addValueMaxAmount; }
    int InsertCardList(const char16_t*) override;
    int CheckFile(const char16_t* fileName, int, int, int) override;
    int CheckProgramFile(const char16_t* fileName, const std::uint8_t* signature, int signatureLength,
                         const std::uint8_t* certificate, int certificateLength) override;
    int LoadFile(const char16_t* fileName) override;
    int GetEOD(int type, std::vector<std::uint8_t>& buffer, int* length) override;
    int DecodeEOD(int type, void* record, int recordSize, const std::uint8_t* const* image,
                  const int* imageSize) override;
    int SetSignatureAndCertifyFile(const char16_t* fileName) override;
    bool DoesFieldExist(int field, unsigned index, unsigned subIndex) override;
    std::uint8_t Get_GH_DIS_Version(int) override;
    // A constant 4 for whichever type is asked for; no loaded file is consulted.
    std::uint8_t Get_GH_EqtType(int) override { return 4; }
    std::uint16_t Get_GH_FileVersion(int type) override;
    int Get_GF_OverallFileSignature(int) override { return 0; }
    const AgentEntry* Get_ALE_AgentElement(int index) override;
    std::uint16_t Get_ALE_AgentElement_nb_records() override;
    int Get_OWG_StartBusinessDay(int index) override;
    int Get_OWG_EndBusinessDay(int index) override;
    int Get_OWA_MaxTimeDeviation(int index) override;
    int Get_OEP_MaxNumberRecord() override;
    // Both spellings of this query belong to the interface and both answer 0; keep them in step if
    // one ever gets a real value.
    int Get_AuthenticationPeriod(int) override { return 0; }
    int GetAuthenticationPeriod(int) override { return 0; }
    int Get_EWS_TimeWithoutSCAnswer(int) override { return m_settings.maxTimeWithoutCentralAnswer; }
    int Get_EEG_TimeTableStartTime(int) override { return m_settings.timeTableStartTime; }
    std::uint8_t Get_EEG_TimeTableOperationMode(int) override;
    std::uint8_t Get_EEM_PINEntryTimeout(int) override;
    std::uint8_t Get_EEM_PINEntryRetries(int) override;
    const char* Get_EPF_Location(int index) override;
    const char* Get_EPF_Name(int index) override;
    const char* Get_EPF_Extension(int index) override;
    std::uint8_t Get_EPF_DataType(int index) override;
    std::uint8_t Get_EPF_FileCompressed(int index) override;
    std::u16string GetProductType(int product, const char16_t* languageKey) override;
    std::uint16_t Get_EEG_EquipmentTimeTableList_nb_records() override;
    std::uint8_t Get_EEP_NbDaysMAX() override;
    int Get_EWT_ErrorMsgTimeout() override { return m_settings.errorMsgTimeout; }
    int Get_EWT_WarningMsgTimeOut() override { return m_settings.warningMsgTimeout; }
    int Get_EWT_CancelTimeOutPeriod() override;
    int Get_EWT_TicketPurchasingTimeOutPeriod() override { return m_settings.ticketPurchasingTimeout; }
    int Get_EEP_NbTransactionMAX() override { return m_settings.nbTransactionMax; }
    int Get_EEP_NbAmountMAX() override { return m_settings.nbAmountMax; }
    int GetDefaultLanguage() override { return m_settings.defaultLanguage; }
    // Hands out a reference to the list inside m_settings, not a copy. It must not be used after
    // the component is gone, and a caller that needs a stable list should copy it.
    const std::list<int>& GetLanguageList() override { return m_settings.languages; }
    int VerifyWhiteList(AgentAuthorizationData& agent, bool degraded) override;
    int GetTFAList(AcceptedBanknoteMap& out) override;
    bool GetPrintedDateFormat(char16_t* buffer, int capacity) override;
    bool GetPrintedDateOnlyFormat(char16_t* buffer, int capacity) override;
    bool GetPrintedTimeOnlyFormat(char16_t* buffer, int capacity) override;
    bool GetDisplayedDateFormat(char16_t* buffer, int capacity) override;
    bool GetDisplayedDateOnlyFormat(char16_t* buffer, int capacity) override;
    std::uint16_t GetTokenMultiSaleMaxNb() override;
    int GetOperatorCode() override { return m_settings.operatorCode; }
    int GetServiceProviderID() override;
    bool GetUseVoiceGuidance() override { return m_settings.useVoiceGuidance; }
    bool IsFileExist() override;

    std::uint16_t GetFareParametersFileVersion() override;
    // The version number after the last "." of a file name (0 when none).
    static std::uint16_t GetFileVersionFromName(std::u16string_view name);
    // The type whose prefix the file's base name holds, -1 when none.
    static int EodTypeOfName(std::string_view name);
    std::u16string GetNameText(int index) const;

private:
    void LoadDictionaries();
    int UpdateEntry(int type, const std::u16string& fileName);
    bool AlreadyExists(std::u16string_view fileName) const;
    bool CopyFormat(const std::u16string& format, char16_t* buffer, int capacity);
    // Asks the file verifier to check `checked` and records it, mapped to `recorded`; false when refused.
    bool RequestCheck(const std::u16string& checked, const std::u16string& recorded, const std::uint8_t* certificate,
                      int certificateLength);

    // Const, so the identifier given at construction stays the same for the life of the object.
    const std::uint32_t m_componentId;
    // Declared ahead of the tables and the context file. Members are destroyed in reverse order,
    // so the trace and the lock outlast both.
    std::unique_ptr<CTrace> m_trace;
    // Mutable, so that const members such as GetNameText and AlreadyExists are able to take the
    // lock.
    mutable platform::RecursiveLock m_lock{platform::locks::kParameters};
    // May be null, as the second constructor allows, so test it before use.
    std::unique_ptr<IParameterTables> m_tables;
    // The braces zero the whole table, so each name reads as an empty string until it is filled.
    NameTable m_names{};
    std::unique_ptr<CContextFile> m_context;
    SParameterSettings m_settings;
    // Atomic, so it can be read and replaced across threads without the lock. It holds 5 until
    // another value is stored.
    std::atomic<int> m_cancelTimeout{5};
    bool m_degradedLogOnAllowed = false;
    // Look up with find rather than operator[], which would insert an empty dictionary for an
    // unknown key.
    std::map<int, DictionaryMap> m_dictionaries;
    AcceptedBanknoteMap m_acceptedBanknotes;
    // verified file name -> name the caller gave
    std::map<std::u16string, std::u16string> m_fileChecks;
};
