#pragma once
// The voice guidance: numbered sound sequences of the settings file
// "Parameters" turned into wave-file numbers and paths; the paths found are
// sent to the user-interface program, which plays them.
// Runs on the caller's thread and takes no lock.
#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "Data/IParameters.h"

class CTrace;
class IMMILink;

struct VoiceGuidanceItem {
    int sequence = 0;
    int amount = 0;
    int quantity = 0;
};

// What the voice guidance reads of the component's settings, copied for each call.
struct SVoiceSettings {
    DictionaryMap soundDictionary;  // file number -> language -> file name
    std::string voiceGuidancePath;
    int amountOffset = 0;
    int quantityOffset = 0;
    int languageOffset = 0;
};

class CVoiceGuidance {
public:
    static constexpr std::size_t kMaxPlayList = 127;
    static constexpr std::size_t kMaxVoiceName = 255;

    // `settings` gives a copy of the settings at each call; `soundNames` (file
    // number -> name, for the trace) is read at each call.
    CVoiceGuidance(CTrace& trace, IMMILink& link, std::function<SVoiceSettings()> settings,
                   const std::map<int, std::string>& soundNames);

    // True when the wave file exists; `out` gets its path, or the reason it has none.
    bool FindSoundFile(int language, int fileNumber, std::u16string& out) const;
    // Appends the sequence's wave-file numbers; 0 when one was appended, else 5.
    int BuildSoundSequence(int sequence, std::vector<int>& numbers, int language, int amount, int quantity,
                           int* repeat = nullptr);
    // One announcement in each of `languages`.
    void PlayVoiceGuidance(const std::vector<VoiceGuidanceItem>& items, const std::list<int>& languages);
    // Traces the play list and sends the collected paths, for 1 to 127 numbers.
    void PlaySoundSequence(const std::vector<int>& numbers, int repeat);
    // The collected paths as one "VoiceName" member each; 0 when the link took the object, else 5.
    int SendVoiceNames();

    const std::vector<std::u16string>& VoicePaths() const { return m_voicePaths; }

private:
    bool FindSoundFile(const SVoiceSettings& settings, int language, int fileNumber, std::u16string& out) const;
    int BuildSoundSequence(const SVoiceSettings& settings, int sequence, std::vector<int>& numbers, int language,
                           int amount, int quantity, int* repeat);

    CTrace& m_trace;
    IMMILink& m_link;
    std::function<SVoiceSettings()> m_settings;
    const std::map<int, std::string>& m_soundNames;
    std::vector<std::u16string> m_voicePaths;
};
