/*
 * Turns voice guidance requests into sound numbers and file paths, and sends the file names to the
 * user-interface program. PlayVoiceGuidance clears m_voicePaths, has BuildSoundSequence read a
 * sequence for every language and item, and merges the results into one play list.
 * BuildSoundSequence appends each path it finds to m_voicePaths, which SendVoiceNames later reads,
 * so the clearing has to come first. PlaySoundSequence checks the list's length, traces the
 * numbers and triggers the sending.
 */
#include "mmi/VoiceGuidance.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "mmi/ScreenDocument.h"
#include "mmi/TextConverters.h"
#include "platform/PathMap.h"
#include "platform/Utf16.h"

namespace {

constexpr std::size_t kPathCapacity = 1024;
constexpr int kBuilt = 0;
constexpr int kNothingBuilt = 5;
constexpr int kPathLanguage = 1;

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const std::size_t length = std::char_traits<char>::length(prefix);
    return text.size() >= length && strncasecmp(text.c_str(), prefix, length) == 0;
}

// A name from the central dictionary must stay inside its language's folder.
bool IsPlainFileName(const std::u16string& name) {
    return name.find(u'\\') == std::u16string::npos && name.find(u'/') == std::u16string::npos &&
           name.find(u"..") == std::u16string::npos;
}

int NumberOf(const SVoiceSettings& settings, const std::string& element, int amount, int quantity) {
    // Only the beginning has to match, in either case, so "amount1" also stands for the amount.
    // Anything that is neither keyword is read as a number, and text that is not a number gives 0.
    if (StartsWithNoCase(element, "AMOUNT")) return amount + settings.amountOffset;
    if (StartsWithNoCase(element, "QTY")) return quantity + settings.quantityOffset;
    return std::atoi(element.c_str());
}

std::string SequenceSection(int language) {
    int handicap = 0;
    // Read anew on each call, with 0 when the key is missing. With a non-zero value, language 2
    // reads section "HANDICAP_SND_SEQUENCE_2", otherwise "SND_SEQUENCE_2".
    CIniFile("hardware").GetIntKey("config_machine", "handicap", handicap, 0);
    return (handicap != 0 ? "HANDICAP_SND_SEQUENCE_" : "SND_SEQUENCE_") + std::to_string(language);
}

}  // namespace

CVoiceGuidance::CVoiceGuidance(CTrace& trace, IMMILink& link, std::function<SVoiceSettings()> settings,
                               const std::map<int, std::string>& soundNames)
    : m_trace(trace), m_link(link), m_settings(std::move(settings)), m_soundNames(soundNames) {}

// The public forms fetch the settings for a single call; PlayVoiceGuidance passes its own copy to
// the private forms instead.
bool CVoiceGuidance::FindSoundFile(int language, int fileNumber, std::u16string& out) const {
    return FindSoundFile(m_settings(), language, fileNumber, out);
}

int CVoiceGuidance::BuildSoundSequence(int sequence, std::vector<int>& numbers, int language, int amount, int quantity,
                                       int* repeat) {
    return BuildSoundSequence(m_settings(), sequence, numbers, language, amount, quantity, repeat);
}

// On success `out` is the path. On failure it is either a reason or the path that does not exist,
// which BuildSoundSequence puts into its trace, so `out` may be used as a path only after true.
bool CVoiceGuidance::FindSoundFile(const SVoiceSettings& settings, int language, int fileNumber,
                                   std::u16string& out) const {
    const auto file = settings.soundDictionary.find(fileNumber);
    // Both levels are checked here because `at` below throws for a missing language.
    const bool known = file != settings.soundDictionary.end() && file->second.contains(language);
    if (!known) {
        out = u"File Index not found in the dictionnary !!! ";
        return false;
    }
    const std::u16string& name = file->second.at(language);
    if (settings.voiceGuidancePath.empty()) {
        out = u"Empty directory path !!! ";
        return false;
    }
    if (name.empty()) {
        out = u"Empty file name !!! ";
        return false;
    }
    if (!IsPlainFileName(name)) {
        out = u"Unsafe file name !!! " + name;
        return false;
    }
    // Folder, language number and file name: language 1 and "a.wav" give a path ending in
    // "\1\a.wav".
    std::string path = settings.voiceGuidancePath + "\\" + std::to_string(language) + "\\" + platform::ToUtf8(name);
    if (path.size() > kPathCapacity) path.resize(kPathCapacity);
    out = platform::ToUtf16(path);
    std::error_code error;
    // `out` keeps the backslash form while the check uses the mapped path. With the error_code
    // overload, a failing check counts as a missing file instead of throwing.
    return std::filesystem::exists(platform::MapPath(path), error);
}

int CVoiceGuidance::BuildSoundSequence(const SVoiceSettings& settings, int sequence, std::vector<int>& numbers,
                                       int language, int amount, int quantity, int* repeat) {
    std::string value;
    CIniFile("Parameters").GetKey(SequenceSection(language), std::to_string(sequence), value, "", kPathCapacity + 1);
    std::vector<std::string> elements;
    SplitCommaList(value, elements);
    std::vector<int> built;
    // Element 0 is the repeat count and element 1 is not used here, so the sounds start at 2. For
    // "1,0,12,QTY" with quantity 3 and quantityOffset 500, the numbers are 12 and 503.
    for (std::size_t position = 2; position < elements.size(); ++position) {
        const int number = NumberOf(settings, elements[position], amount, quantity);
        std::u16string path;
        // The file is looked up under kPathLanguage whatever `language` is; the language enters
        // only through the offset added below.
        if (!FindSoundFile(settings, kPathLanguage, number, path)) {
            m_trace.Trace(CTrace::kError, 0, __FILE__, __LINE__,
                          "BuildSoundSequence - Wave File Missing! [Sequence: %d,%s] [Position: %d] [Value: %d] "
                          "[lng, amount, qty = %d, %d, %d] [File Missing: %s]",
                          sequence, value, static_cast<int>(position), number, language, amount, quantity,
                          platform::ToUtf8(path));
            // One missing file voids the whole sequence, so `numbers` receives either the complete
            // sequence or nothing from it.
            built.clear();
            break;
        }
        // Language 1 keeps the plain number. With a languageOffset of 1000, number 12 becomes 1012
        // for language 2.
        built.push_back(number + (language - 1) * settings.languageOffset);
        m_voicePaths.push_back(std::move(path));
    }
    // Set even when a file was missing, so the caller has to check the return value as well.
    if (repeat) *repeat = elements.empty() ? 0 : std::atoi(elements.front().c_str());
    // Appends, leaving what the caller already had in place; the return value speaks only of this
    // sequence.
    numbers.insert(numbers.end(), built.begin(), built.end());
    return built.empty() ? kNothingBuilt : kBuilt;
}

void CVoiceGuidance::PlayVoiceGuidance(const std::vector<VoiceGuidanceItem>& items, const std::list<int>& languages) {
    m_voicePaths.clear();
    // Fetched once, so that every language and item of this announcement is built from the same
    // settings.
    const SVoiceSettings settings = m_settings();
    std::vector<std::pair<int, std::vector<int>>> kept;
    for (const int language : languages)
        for (const VoiceGuidanceItem& item : items) {
            std::vector<int> numbers;
            int repeat = 0;
            if (BuildSoundSequence(settings, item.sequence, numbers, language, item.amount, item.quantity, &repeat) ==
                    kBuilt &&
                repeat != 0 && !numbers.empty())
                kept.emplace_back(std::max(repeat, -1), std::move(numbers));
        }
    // Each pass adds every sequence that still has repeats left. Counts of 2 for A and 1 for B
    // give A B A, not A A B.
    std::vector<int> playList;
    bool loop = false;
    // Passes until every count is spent; a list past 127 numbers is not played, so stop there.
    for (bool pending = !kept.empty(); pending && playList.size() <= kMaxPlayList;) {
        pending = false;
        for (auto& [count, numbers] : kept) {
            if (count == 0) continue;
            playList.insert(playList.end(), numbers.begin(), numbers.end());
            // A count of -1, to which lower values were raised above, adds its numbers once and
            // marks the list as looping. Setting it to 0 keeps it from holding the outer loop
            // open.
            if (count == -1) {
                loop = true;
                count = 0;
            } else {
                --count;
            }
            pending = pending || count != 0;
        }
    }
    PlaySoundSequence(playList, loop ? -1 : 1);
}

void CVoiceGuidance::PlaySoundSequence(const std::vector<int>& numbers, int) {
    // Exactly kMaxPlayList numbers are still accepted. An empty or longer list ends here with
    // nothing traced or sent.
    if (numbers.empty() || numbers.size() > kMaxPlayList) return;
    std::string text = "PlaySoundSequence(): ";
    for (const int number : numbers) {
        const auto name = m_soundNames.find(number);
        text += ", " + std::to_string(number) + " <=> " + (name == m_soundNames.end() ? "???" : name->second);
    }
    m_trace.Info(text, 0, __FILE__, __LINE__);
    SendVoiceNames();
}

int CVoiceGuidance::SendVoiceNames() {
    JsonPtr object(cJSON_CreateObject());
    for (const std::u16string& path : m_voicePaths) {
        std::string name;
        // The limit counts UTF-16 units and is applied before the conversion to the OEM code page.
        WideToOemString(name, std::u16string_view(path).substr(0, kMaxVoiceName));
        // cJSON appends without replacing a member of the same name, so the object carries one
        // "VoiceName" per path, in the order they were found.
        cJSON_AddItemToObject(object.get(), "VoiceName", cJSON_CreateString(name.c_str()));
    }
    return SendJsonObject(std::move(object), m_link);
}
