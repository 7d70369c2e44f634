/*
 * Loads the user-interface settings from the "KIVMMI" and "Parameters" ini files into one
 * SMMISettings. Voice guidance comes first and needs a parameters object, which also supplies the
 * sound dictionary. The component keys and the whole sections follow, without that object. The
 * trace level takes effect as soon as it is read, so the voice-guidance lines are still traced
 * under the level that was set before.
 */
#include "mmi/MMISettings.h"

#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"

namespace {

constexpr const char* kComponentSection = "KIVMMI Component";
constexpr const char* kVoiceSection = "VOICE_GUIDANCE";
constexpr std::size_t kPathCapacity = 261;
constexpr std::size_t kVoicePathCapacity = 1025;
constexpr std::size_t kPrintCapacity = 260;
constexpr int kSoundDictionary = 14;
// The same pause as the initialiser of SMMISettings::restartPause; change both together.
constexpr int kDefaultRestartPause = 5000;

void ReadVoiceGuidance(SMMISettings& s, IParameters& parameters, CTrace& trace) {
    DictionaryMap sounds;
    // The dictionary is replaced only on kOk; after any other answer the one already held stays in
    // use.
    if (parameters.GetProduct(kSoundDictionary, sounds) == IParameters::kOk) s.soundDictionary = std::move(sounds);
    const CIniFile ini("Parameters");
    ini.GetBoolKey(kVoiceSection, "useVoiceGuidance", s.useVoiceGuidance, s.useVoiceGuidance);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> useVoiceGuidance  = %d",
                s.useVoiceGuidance ? 1 : 0);
    ini.GetKey(kVoiceSection, "Voice Guidance Path", s.voiceGuidancePath, "", kVoicePathCapacity);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Voice Guidance PATH = %s", s.voiceGuidancePath);
    ini.GetIntKey(kVoiceSection, "Voice Guidance AMOUNT Offset", s.amountOffset, s.amountOffset);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Voice Guidance AMOUNT Offset=  %d", s.amountOffset);
    ini.GetIntKey(kVoiceSection, "Voice Guidance QTY Offset", s.quantityOffset, s.quantityOffset);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Voice Guidance QTY Offset = %d", s.quantityOffset);
    ini.GetBoolKey(kVoiceSection, "Voice Guidance Alternate Language", s.alternateLanguage, s.alternateLanguage);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Voice Guidance Alternate Language = %d",
                s.alternateLanguage ? 1 : 0);
    ini.GetIntKey(kVoiceSection, "Voice Guidance Language Offset", s.languageOffset, s.languageOffset);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Voice Guidance Language Offset = %d",
                s.languageOffset);
}

}  // namespace

void LoadMMISettings(SMMISettings& s, IParameters* parameters, CTrace& trace) {
    if (parameters) ReadVoiceGuidance(s, *parameters, trace);
    const CIniFile ini("KIVMMI");
    ini.GetKey(kComponentSection, "Generated File Location", s.generatedFileLocation,
               "..\\Data\\MMI\\MMI Usager\\Tests", kPathCapacity);
    // The maps are emptied before each read so that entries of an earlier load cannot stay beside
    // those now in the section.
    s.languages.clear();
    ini.GetSection("Languages", s.languages);
    s.blocksName.clear();
    ini.GetSection("KIVMMI Blocks Name", s.blocksName);
    // The index ties a section name to its map: 0 is English and 4 Chinese, so reordering
    // kFixedLabelSections moves the languages to other slots.
    for (int i = 0; i < SMMISettings::kFixedLabelLanguages; ++i) {
        s.fixedLabels[i].clear();
        ini.GetSection(SMMISettings::kFixedLabelSections[i], s.fixedLabels[i]);
    }
    // Unlike most voice keys, the component keys default to constants and not to the value held: a
    // reload without this key passes 0 again, whatever level was set earlier.
    ini.GetIntKey(kComponentSection, "KIVMMI Trace Level", s.traceLevel, 0);
    trace.SetTraceLevel(s.traceLevel);
    ini.GetKey(kComponentSection, "Root Name", s.rootName, "UserGeneratedLabels", kPathCapacity);
    ini.GetKey(kComponentSection, "flip display Path", s.flipDisplayPath, "", kPathCapacity);
    ini.GetIntKey(kComponentSection, "UnderTest", s.underTest, 0);
    ini.GetKey(kComponentSection, "KIVMMI Print Command", s.printCommand, "", kPrintCapacity);
    ini.GetIntKey(kComponentSection, "UI Restart Pause", s.restartPause, kDefaultRestartPause);
    trace.Debug("LoadConfig( void ) - end", 0, __FILE__, __LINE__);
}
