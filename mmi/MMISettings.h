#pragma once
// The settings of the user-interface component: section "KIVMMI Component"
// and the whole sections of "KIVMMI", and the voice-guidance keys of "Parameters".
#include <array>
#include <map>
#include <string>

#include "Data/IParameters.h"

struct SMMISettings {
    static constexpr int kFixedLabelLanguages = 5;
    static constexpr const char* kFixedLabelSections[kFixedLabelLanguages] = {
        "KIVMMI English Fixed Labels", "KIVMMI French Fixed Labels", "KIVMMI German Fixed Labels",
        "KIVMMI Dutch Fixed Labels", "KIVMMI Chinese Fixed Labels"};

    std::string generatedFileLocation;
    std::string rootName;
    std::map<std::string, std::string> languages;   // language identifier (decimal) -> name in file names
    std::map<std::string, std::string> blocksName;  // block name -> element name
    std::array<std::map<std::string, std::string>, kFixedLabelLanguages> fixedLabels;
    std::string flipDisplayPath;
    int underTest = 0;
    std::string printCommand;
    int traceLevel = 0;
    // Milliseconds between a lost link and the next start of the user-interface program.
    int restartPause = 5000;

    DictionaryMap soundDictionary;
    bool useVoiceGuidance = false;
    std::string voiceGuidancePath;
    int amountOffset = 0;
    int quantityOffset = 0;
    int languageOffset = 0;
    bool alternateLanguage = false;
};

class CTrace;

// Reads the settings; the voice-guidance keys and the sound dictionary only when
// `parameters` is there, each key defaulting to the value held before (the path to "").
void LoadMMISettings(SMMISettings& settings, IParameters* parameters, CTrace& trace);
