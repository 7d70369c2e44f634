#pragma once
// The values of the parameters component's settings file "Parameters", with
// their defaults, and the reader that echoes each one to the trace.
#include <list>
#include <map>
#include <string>

class CTrace;

struct SParameterSettings {
    int traceLevel = 5;
    int maxNumberRecord = 2000;
    std::string eodPath = "..\\Data\\Version\\";
    std::string disVersion = "D";
    int nbDaysMax = 0;
    int errorMsgTimeout = 5;
    int warningMsgTimeout = 10;
    int cancelTimeoutPeriod = 5;
    int ticketPurchasingTimeout = 30;
    int nbAmountMax = 10000;
    int nbTransactionMax = 2000;
    int timeTableOperationMode = 0;
    int timeTableStartTime = 14400;
    int timeTableNbRecords = 10;
    int defaultLanguage = 1;
    bool useVoiceGuidance = false;
    std::u16string printedDateFormat = u"%m.%d.%Y %H:%M:%S";
    std::u16string printedDateOnlyFormat = u"%m.%d.%Y";
    std::u16string printedTimeOnlyFormat = u"%H.%M.%S";
    std::u16string displayedDateFormat = u"%m.%d.%y %H:%M:%S";
    std::u16string displayedDateOnlyFormat = u"%m.%d.%y";
    int nbTransactionDisplay = 10;
    int nbAlarmDisplay = 30;
    int nbElementsInIncidentHistory = 6;
    int nbElementsInBNAHistory = 100;
    int nbAgentPinRetry = 3;
    int agentPinTimeout = 30;
    int maxTimeWithoutCentralAnswer = 60;
    int operatorCode = 0;
    int defaultServiceProviderId = 0;
    int addValueMaxAmount = 999;
    // "ProductType_<n>" -> key (a language) -> text
    std::map<std::string, std::map<std::u16string, std::u16string>> productTypes;
    std::list<int> languages;
};

// Reads the settings file in the order of its table, applies the trace level
// to `trace` first and echoes the values. False when a read that takes part in
// the load check failed (a text key that came back empty).
bool ReadParameterSettings(CTrace& trace, SParameterSettings& settings);
