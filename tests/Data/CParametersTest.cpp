/*
 * Checks what CParameters answers from its settings file, its built-in defaults and the names it
 * has recorded, mostly without any central file present. A test writes Parameters.ini first and
 * then constructs the object, since the general settings are read during construction. Start comes
 * afterwards and adds the dictionaries, the voice guidance language and another try at the
 * recorded files. Some tests also read the trace file to see whether the initial load was reported
 * as faulty.
 */
#include "Data/CParameters.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Data/AgentAuthorizationData.h"
#include "Data/SLocationInfos.h"
#include "platform/Utf16.h"
#include "tests/Data/DataLayerTestSupport.h"

namespace {

class ParametersTest : public ::testing::Test {
protected:
    ParametersTest() { datatest::UseContextFolders(); }

    // Call it before constructing CParameters; an existing object has already taken its values.
    void WriteSettings(const std::string& text) { root.WriteFile("Data/Parameters/Parameters.ini", text); }

    std::string Trace() const {
        const std::string bytes = root.ReadFile("D/KIV/log/Parameters.txt");
        // The trace holds two-byte characters, so the byte count is halved before the conversion
        // to UTF-8.
        return platform::ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2));
    }

    testsupport::TestRoot root;
};

// One general setting (none: the default) and what its getter gives.
struct SSettingCase {
    // Null means that no setting is written and the default is expected.
    const char* key;
    const char* value;
    // The wide return type lets one table hold getters of different integer types.
    long long (*get)(CParameters&);
    long long expected;
};

// The lambda captures nothing, so it converts to the plain function pointer stored in the table.
#define GETTER(call) [](CParameters& p) -> long long { return p.call; }

// The treatment of odd values depends on the setting. A 0 for PARAM_DEFAULT_ERROR_MSG_TIMEOUT
// replaces the default 5, while a 0 for nbTransactionDisplay is ignored and leaves 10, and -4 for
// nbAlarmDisplay leaves 30.
const SSettingCase kSettingCases[] = {
    {nullptr, nullptr, GETTER(Get_OEP_MaxNumberRecord()), 2000},
    {nullptr, nullptr, GETTER(GetMaxNumberRecord()), 2000},
    {nullptr, nullptr, GETTER(Get_GH_DIS_Version(0)), 'D'},
    {nullptr, nullptr, GETTER(Get_GH_EqtType(0)), 4},
    {nullptr, nullptr, GETTER(Get_EEP_NbDaysMAX()), 0},
    {nullptr, nullptr, GETTER(Get_EWT_ErrorMsgTimeout()), 5},
    {nullptr, nullptr, GETTER(Get_EWT_WarningMsgTimeOut()), 10},
    {nullptr, nullptr, GETTER(Get_EWT_CancelTimeOutPeriod()), 5},
    {nullptr, nullptr, GETTER(Get_EWT_TicketPurchasingTimeOutPeriod()), 30},
    {nullptr, nullptr, GETTER(Get_EEP_NbAmountMAX()), 10000},
    {nullptr, nullptr, GETTER(Get_EEP_NbTransactionMAX()), 2000},
    {nullptr, nullptr, GETTER(Get_EEG_TimeTableOperationMode(3)), 0},
    {nullptr, nullptr, GETTER(Get_EEG_TimeTableStartTime(0)), 14400},
    {nullptr, nullptr, GETTER(Get_EEG_TimeTableStartTime(19)), 14400},
    {nullptr, nullptr, GETTER(Get_EEG_EquipmentTimeTableList_nb_records()), 10},
    {nullptr, nullptr, GETTER(GetDefaultLanguage()), 1},
    {nullptr, nullptr, GETTER(GetUseVoiceGuidance()), 0},
    {nullptr, nullptr, GETTER(Get_TFA_NbTransactionDisplay(0)), 10},
    {nullptr, nullptr, GETTER(Get_TFA_NbAlarmDisplay(0)), 30},
    {nullptr, nullptr, GETTER(GetNbElementsInIncidentHistory()), 6},
    {nullptr, nullptr, GETTER(GetNbElementsInBNAHistory()), 100},
    {nullptr, nullptr, GETTER(Get_EEM_PINEntryRetries(0)), 3},
    {nullptr, nullptr, GETTER(Get_EEM_PINEntryTimeout(0)), 30},
    {nullptr, nullptr, GETTER(GetMaxTimeWithoutCentralAnswer(0)), 60},
    {nullptr, nullptr, GETTER(Get_EWS_TimeWithoutSCAnswer(0)), 60},
    {nullptr, nullptr, GETTER(GetOperatorCode()), 0},
    {nullptr, nullptr, GETTER(GetServiceProviderID()), 0},
    {nullptr, nullptr, GETTER(GetAddValueMaxAmount()), 999},
    // Settings within their ranges replace the defaults; others are cut or ignored.
    {"PARAM_DEFAULT_MAX_NUMBER_RECORD", "-1", GETTER(Get_OEP_MaxNumberRecord()), 0},  // -1 reads as 0
    {"PARAM_DEFAULT_ERROR_MSG_TIMEOUT", "0", GETTER(Get_EWT_ErrorMsgTimeout()), 0},
    {"PARAM_DEFAULT_NB_DAYS_MAX", "3", GETTER(Get_EEP_NbDaysMAX()), 3},
    {"DIS Version", "E", GETTER(Get_GH_DIS_Version(0)), 'E'},
    {"nbAlarmDisplay", "-4", GETTER(Get_TFA_NbAlarmDisplay(0)), 30},
    {"nbTransactionDisplay", "0", GETTER(Get_TFA_NbTransactionDisplay(0)), 10},
    {"agentPinTimeout", "45", GETTER(Get_EEM_PINEntryTimeout(0)), 45},
    {"useVoiceGuidance", "1", GETTER(GetUseVoiceGuidance()), 1},
    {"operatorCode", "12", GETTER(GetOperatorCode()), 12},
    {"DefaultServiceProviderID", "7", GETTER(GetServiceProviderID()), 7},
};

#undef GETTER

TEST_F(ParametersTest, EachGeneralSettingGivesItsDefaultOrItsValueWithinItsRange) {
    for (const SSettingCase& c : kSettingCases) {
        SCOPED_TRACE(std::string(c.key ? c.key : "default") + " = " + (c.value ? c.value : "-"));
        // Rows without a key write an empty file, which also wipes the setting of the row before.
        WriteSettings(c.key ? std::string("[PARAMETERS_GENERAL_CONFIG]\n") + c.key + "=" + c.value + "\n" : "");
        CParameters p(5);
        EXPECT_EQ(c.get(p), c.expected);
    }
}

TEST_F(ParametersTest, DefaultsWithoutSettingsFile) {
    CParameters p(5);
    EXPECT_EQ(p.GetLanguageList(), (std::list<int>{1}));
    EXPECT_EQ(p.GetNameText(0), u"..\\Data\\Version\\");
    // The counterpart of the test with empty text settings, where this message must appear.
    EXPECT_EQ(Trace().find("INIT VALUES LOADING MISFUNCTION"), std::string::npos);
    EXPECT_NE(Trace().find("From .ini -> MaxNumberRecord in a log file = 2000"), std::string::npos);
}

// Combines settings that are taken over, cut or ignored, and looks at the values that depend on
// them.
TEST_F(ParametersTest, SettingsReplaceDefaultsWithinTheirRanges) {
    WriteSettings(
        "[PARAMETERS_GENERAL_CONFIG]\n"
        "PARAM_DEFAULT_MAX_NUMBER_RECORD=-1\n"
        "DefaultServiceProviderID=7\n"
        "Language List=2, 1,2,x\n"
        "[ADD_MAX_VALUE]\nIssuer_0=0\n");
    CParameters p(5);
    // The -1 was read as 0 records, and with that field 40 counts as absent; with the default of
    // 2000 it exists.
    EXPECT_FALSE(p.DoesFieldExist(40, 0, 0));
    EXPECT_EQ(p.GetAddValueMaxAmount(), 999);
    // From "2, 1,2,x" the blank is skipped, the second 2 is dropped as a duplicate, and x, which
    // is not a number, becomes 0.
    EXPECT_EQ(p.GetLanguageList(), (std::list<int>{2, 1, 0}));
    SLocationInfos location;
    // Although the answer is 5, the structure is filled in: the provider comes from the setting
    // instead.
    EXPECT_EQ(p.GetLocationInfos(&location), 5);  // no overall parameters loaded
    EXPECT_EQ(location.serviceProviderId, 7);
    EXPECT_EQ(location.flag, 1);
    EXPECT_EQ(p.GetLocationInfos(nullptr), 5);
}

// A key that is present but empty is not the same as a missing one: the version becomes 0 and not
// the default 'D', and the load check reports it.
TEST_F(ParametersTest, EmptyTextSettingsFailTheLoadCheck) {
    WriteSettings("[PARAMETERS_GENERAL_CONFIG]\nDIS Version=\nPRINTED_DATE_FORMAT=\n");
    CParameters p(5);
    EXPECT_EQ(p.Get_GH_DIS_Version(0), 0);
    char16_t buffer[40];
    EXPECT_TRUE(p.GetPrintedDateFormat(buffer, 40));  // the empty format is what was read
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_NE(Trace().find("CParameters::CParameters:  INIT VALUES LOADING MISFUNCTION"), std::string::npos);
}

// The size is counted in characters and includes the terminator. "%m.%d.%Y %H:%M:%S" has 17
// characters, so 17 is refused and 18 is enough; "%m.%d.%y" has 8 and needs 9.
TEST_F(ParametersTest, DateFormatsNeedRoomForTheTerminator) {
    CParameters p(5);
    char16_t buffer[18];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_FALSE(p.GetPrintedDateFormat(buffer, 17));
    // A refused call leaves the buffer as it was, without a partial text.
    EXPECT_EQ(buffer[0], u'#');
    EXPECT_TRUE(p.GetPrintedDateFormat(buffer, 18));
    EXPECT_EQ(std::u16string(buffer), u"%m.%d.%Y %H:%M:%S");
    EXPECT_FALSE(p.GetDisplayedDateOnlyFormat(nullptr, 18));
    EXPECT_TRUE(p.GetDisplayedDateOnlyFormat(buffer, 9));
    EXPECT_EQ(std::u16string(buffer), u"%m.%d.%y");
    EXPECT_TRUE(p.GetPrintedTimeOnlyFormat(buffer, 18));
    EXPECT_EQ(std::u16string(buffer), u"%H.%M.%S");
}

TEST_F(ParametersTest, ProductTypesAndDictionaries) {
    WriteSettings(
        "[PARAMETERS_GENERAL_CONFIG]\nLanguage List=1,2\n"
        "[ProductType_3]\nEN=Single journey\nFR=Aller simple\n"
        "[DictionaryTicketStatus_1]\n4=Valid\n7=Blocked\n"
        "[DictionaryTicketStatus_2]\n4=Valide\n"
        "[DictionaryValidity_2]\n1=Un jour\n");
    datatest::FakeModeAccess mode;
    CParameters p(5);
    EXPECT_EQ(p.GetProductType(3, u"FR"), u"Aller simple");
    // An unknown language or product gives a single blank, not an empty string.
    EXPECT_EQ(p.GetProductType(3, u"DE"), u" ");
    EXPECT_EQ(p.GetProductType(4, u"EN"), u" ");

    DictionaryMap dictionary;
    // The dictionaries are filled by Start, so the same call fails before it and succeeds after
    // it.
    EXPECT_EQ(p.GetProduct(3, dictionary), 5);  // read at start
    ASSERT_EQ(p.Start(), 0);
    ASSERT_EQ(p.GetProduct(3, dictionary), 0);
    // The outer key is the number in front of the text, the inner key the language from the
    // section name. Entry 7 stands only in the section for language 1, so it has one text.
    EXPECT_EQ(dictionary[4][1], u"Valid");
    EXPECT_EQ(dictionary[4][2], u"Valide");
    EXPECT_EQ(dictionary[7].size(), 1u);
    EXPECT_EQ(p.GetProduct(0, dictionary), 5);  // station names come with the overall parameters
    EXPECT_EQ(p.GetProduct(1, dictionary), 5);

    char16_t text[16];
    // The size is given in bytes, not characters, hence sizeof.
    EXPECT_EQ(p.GetProductText(9, 1, text, sizeof(text), 2), 0);
    EXPECT_EQ(std::u16string(text), u"Un jour");
    EXPECT_EQ(p.GetProductText(9, 1, text, sizeof(text), 1), 5);
    // A text missing in the requested language empties the buffer, so the one from the previous
    // call cannot be mistaken for an answer.
    EXPECT_EQ(text[0], u'\0');
    EXPECT_EQ(p.GetProductText(9, 1, text, 14, 2), 5);  // 7 units and the terminator need 16 bytes
    EXPECT_EQ(p.GetProductText(9, 1, nullptr, 16, 2), 5);
}

// The stored values 0 and 3 are replaced by 2, the default language set here, while 1 and 2 are
// kept. The stored value must be in place before Start, which makes the correction.
TEST_F(ParametersTest, VoiceGuidanceLanguageOutsideOneAndTwoIsReplacedAtStart) {
    WriteSettings("[PARAMETERS_GENERAL_CONFIG]\nPARAM_DEFAULT_LANGUAGE=2\n");
    datatest::FakeModeAccess mode;
    for (const int stored : {0, 1, 2, 3}) {
        mode.vgLanguage = stored;
        mode.vgWrites = 0;
        CParameters p(5);
        p.Start();
        EXPECT_EQ(mode.vgLanguage, stored == 1 || stored == 2 ? stored : 2) << stored;
    }
}

// Started without central files, the getters fall back to fixed values. Record getters give a null
// pointer, so callers have to test it before use.
TEST_F(ParametersTest, TableGettersFallBackWithoutCentralFiles) {
    CParameters p(5);
    ASSERT_EQ(p.Start(), 0);
    EXPECT_EQ(p.GetTokenMultiSaleMaxNb(), 1);
    EXPECT_EQ(p.Get_TransactionSendTime(0), 0);
    EXPECT_EQ(p.Get_EventLogSendTime(0), 0);
    EXPECT_EQ(p.Get_AuditSendTime(0), 0);
    EXPECT_EQ(p.Get_OWG_StartBusinessDay(0), 0);
    EXPECT_EQ(p.Get_OWG_EndBusinessDay(0), 0);
    EXPECT_EQ(p.Get_OWA_MaxTimeDeviation(0), 0);
    EXPECT_EQ(p.Get_ALE_AgentElement(0), nullptr);
    EXPECT_EQ(p.Get_ALE_AgentElement_nb_records(), 0);
    EXPECT_EQ(p.Get_EPF_Name(0), nullptr);
    EXPECT_EQ(p.Get_EPF_DataType(0), 0);
    // Holds an entry beforehand to prove that the list is cleared and not merely left alone.
    AcceptedBanknoteMap banknotes{{{0, 1}, {5}}};
    EXPECT_EQ(p.GetTFAList(banknotes), 0);
    EXPECT_TRUE(banknotes.empty());
    EXPECT_FALSE(p.DoesFieldExist(22, 0, 0));
    EXPECT_FALSE(p.DoesFieldExist(3, 0, 0));
    EXPECT_TRUE(p.DoesFieldExist(62, 0, 0));
    EXPECT_TRUE(p.DoesFieldExist(83, 0, 0));
    EXPECT_TRUE(p.DoesFieldExist(97, 0, 0));
    EXPECT_TRUE(p.DoesFieldExist(40, 0, 0));
    EXPECT_TRUE(p.IsFileExist());

    AgentAuthorizationData agent;
    agent.SetAgentId(12);
    agent.SetPin(1234);
    EXPECT_EQ(p.VerifyWhiteList(agent, false), 5);
    // A refused check leaves the caller's PIN in place.
    EXPECT_EQ(agent.GetPin(), 1234);
    std::vector<std::uint8_t> image(10, 1);
    int length = 10;
    EXPECT_EQ(p.GetEOD(9, image, &length), 5);
    EXPECT_TRUE(image.empty());
    EXPECT_EQ(length, 0);
}

// The inner scope destroys the first object; the second one then reads the recorded names from
// disk as after a restart.
TEST_F(ParametersTest, LoadFileRecordsNamesThatSurviveARestart) {
    {
        CParameters p(5);
        ASSERT_EQ(p.Start(), 0);
        EXPECT_EQ(p.LoadFile(u""), 74);
        EXPECT_EQ(p.LoadFile(nullptr), 74);
        EXPECT_EQ(p.LoadFile(u"readme.txt"), 26);
        // Accepted with 0 although no such file was written, unlike the cnf name after it, which
        // gives 5.
        EXPECT_EQ(p.LoadFile(u"network.001"), 0);
        EXPECT_EQ(p.LoadFile(u"cnf00001.002"), 5);
        EXPECT_EQ(p.LoadFile(u"PPFATAB.004"), 5);  // recorded, but no loader takes it yet
        EXPECT_EQ(p.Get_GH_FileVersion(5), 4);
        EXPECT_EQ(p.GetFareParametersFileVersion(), 4);
        EXPECT_EQ(p.Get_GH_FileVersion(9), 0);
        EXPECT_EQ(p.GetNameText(1), u"..\\Data\\Version\\cnf00001.002");
        // Index 6 belongs to type 5, and the name keeps the capitals it was given.
        EXPECT_EQ(p.GetNameText(6), u"..\\Data\\Version\\PPFATAB.004");
    }
    CParameters p(5);
    // The file still does not exist, so Start passes on the failure; the version 4 survives
    // because it is taken from the name.
    EXPECT_EQ(p.Start(), 5);  // the recorded type-5 file is tried again
    EXPECT_EQ(p.Get_GH_FileVersion(5), 4);
}

// Only the last part of the path counts: the folder ppspagl would mean type 1, but the file
// ppfatab gives 5. Without a known prefix the type is -1.
TEST_F(ParametersTest, FolderNamesDoNotChooseTheFileType) {
    EXPECT_EQ(CParameters::EodTypeOfName("..\\ppspagl\\ppfatab.012"), 5);
    EXPECT_EQ(CParameters::EodTypeOfName("afcsosp.001"), 8);
    EXPECT_EQ(CParameters::EodTypeOfName("..\\cnf\\readme.txt"), -1);
    EXPECT_EQ(CParameters::GetFileVersionFromName(u"ppfatab.012"), 12);
    // Reading stops at the first character that is not a digit, and a name without digits gives 0.
    EXPECT_EQ(CParameters::GetFileVersionFromName(u"12a"), 12);
    EXPECT_EQ(CParameters::GetFileVersionFromName(u""), 0);
}

// The call adds 608 bytes of 0xFF and then 128 zero bytes, so 1000 bytes grow to 1736 and the
// zeros begin at 1608.
TEST_F(ParametersTest, SignatureAndCertificateAreAppended) {
    root.WriteFile("Data/file.bin", std::string(1000, 'a'));
    CParameters p(5);
    EXPECT_EQ(p.SetSignatureAndCertifyFile(u"..\\Data\\file.bin"), 0);
    const std::string bytes = root.ReadFile("Data/file.bin");
    ASSERT_EQ(bytes.size(), 1736u);
    EXPECT_EQ(bytes.substr(1000, 608), std::string(608, '\xFF'));
    EXPECT_EQ(bytes.substr(1608), std::string(128, '\0'));
    // A missing file also gives 0, so the result does not tell whether anything was appended.
    EXPECT_EQ(p.SetSignatureAndCertifyFile(u"..\\Data\\missing.bin"), 0);
}

}  // namespace
