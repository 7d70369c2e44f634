// The voice guidance on a test installation: sequences of the settings file,
// a wave tree, and the voice names that reach the user-interface program's stand-in.
#include "mmi/VoiceGuidance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kivtools/CTrace.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/mmi/ScreensFixture.h"
#include "tests/support/FakeParameters.h"

namespace {

using mmitest::ScreensTest;

// The text of a JSON string as the stand-in logs it: cJSON doubles a backslash, the log doubles it again.
std::string Logged(const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '\\' ? std::string(4, '\\') : std::string(1, c);
    return out;
}

class VoiceGuidanceTest : public ScreensTest {
protected:
    // The offsets keep the number groups apart: amount 5 becomes 100 + 5 = 105 (five.wav),
    // quantity 3 becomes 200 + 3 = 203 (three.wav), and language 2 adds 1000 to whichever number
    // results.
    void SetUp() override {
        ScreensTest::SetUp();
        settings.voiceGuidancePath = (root.Path() / "wave").string();
        settings.amountOffset = 100;
        settings.quantityOffset = 200;
        settings.languageOffset = 1000;
        for (const auto& [number, name] : std::vector<std::pair<int, std::string>>{
                 {10, "ten.wav"}, {11, "eleven.wav"}, {105, "five.wav"}, {203, "three.wav"}, {12, "absent.wav"}}) {
            settings.soundDictionary[number][1] = platform::ToUtf16(name);
            // Language 2 gets different names without files behind them, so a lookup that used the
            // language 2 entry would show up as a missing file or a wrong path.
            settings.soundDictionary[number][2] = platform::ToUtf16("other_" + name);
            // Number 12 is in the dictionary but has no file on disk, which is the case that
            // abandons a sequence.
            if (name != "absent.wav") root.WriteFile("wave/1/" + name, "RIFF");
        }
        soundNames = {{10, "ten"}, {11, "eleven"}};
        // The settings come through a callback that reads the fixture's member, so a test can
        // still change them after this point and the next call sees the change.
        voice = std::make_unique<CVoiceGuidance>(
            trace, component->Link(), [this] { return settings; }, soundNames);
    }
    void Sequences(const std::string& lines) { root.WriteFile("Data/Parameters/Parameters.ini", lines); }
    // The last two separators are backslashes even though the files were written with slashes,
    // because the voice names carry the path in that form. The folder is 1 for both languages.
    std::string Path(const std::string& name) const { return settings.voiceGuidancePath + "\\1\\" + name; }
    // The object is put together by hand because it repeats one key, which a map could not hold.
    // The size check leaves out the comma before the first entry, and an empty list gives "{}".
    std::string Names(const std::vector<std::string>& names) const {
        std::string object = "{";
        for (const std::string& name : names)
            object += (object.size() > 1 ? "," : "") + std::string("\"VoiceName\":\"") + Logged(Path(name)) + "\"";
        return object + "}";
    }
    // The file name follows the name given to the trace member below, so the two must change
    // together. The file is read again at each call to include the newest lines.
    std::vector<std::string> TraceLines() {
        return tracetest::TraceLines(tracetest::ReadTraceText(root.Path() / "D/KIV/log/VoiceTest.txt"));
    }
    bool Traced(const std::string& text) {
        for (const std::string& line : TraceLines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    SVoiceSettings settings;
    std::map<int, std::string> soundNames;
    CTrace trace{"VoiceTest", CTrace::kDebug};
    // Declared last, so it is destroyed before the trace and the settings it was built on.
    std::unique_ptr<CVoiceGuidance> voice;
};

TEST_F(VoiceGuidanceTest, SequencesGiveTheirNumbersAndPaths) {
    // The section number is the language and the key is the sequence. A value holds the repeat
    // count, an unused element and then the sounds, given as numbers or as the words for amount
    // and quantity.
    Sequences(
        "[SND_SEQUENCE_1]\n1=1, 0, 10, amount\n2=1, 0\n3=2,x,QTY\n4=1,0,10,12,11\n"
        "[SND_SEQUENCE_2]\n1=1, 0, 10, AMOUNT\n");
    struct Case {
        int sequence;
        int language;
        std::vector<int> numbers;
        int result;
        int repeat;
    };
    // In the first row 10 stays as it is and the amount 5 becomes 105. In the second, section 2
    // gives the same pair shifted by 1000. In the fourth sequence 10 is found but 12 has no file,
    // so not even 10 is handed back.
    const Case cases[] = {
        {1, 1, {10, 105}, 0, 1},                       // "amount" in lower case is the amount
        {1, 2, {1010, 1105}, 0, 1},                    // the second language shifted by the language offset
        {2, 1, {}, 5, 1},                              // only the repeat count and the unused element
        {3, 1, {203}, 0, 2},        {4, 1, {}, 5, 1},  // the missing file abandons the sequence
        {9, 1, {}, 5, 0},                              // no setting
    };
    for (const Case& c : cases) {
        // The 7 shows that numbers are appended and that a failed build leaves the vector as it
        // was. The 99 shows that the repeat count is written on failure too, as 0 when there is no
        // setting.
        std::vector<int> numbers{7};
        int repeat = 99;
        EXPECT_EQ(voice->BuildSoundSequence(c.sequence, numbers, c.language, 5, 3, &repeat), c.result) << c.sequence;
        std::vector<int> expected{7};
        expected.insert(expected.end(), c.numbers.begin(), c.numbers.end());
        EXPECT_EQ(numbers, expected) << c.sequence << "/" << c.language;
        EXPECT_EQ(repeat, c.repeat) << c.sequence;
    }
    // Position counts from zero within the setting's value: in 1,0,10,12,11 the 12 stands at 3.
    // The text in the trace puts the sequence's key in front of that value.
    EXPECT_TRUE(
        Traced("BuildSoundSequence - Wave File Missing! [Sequence: 4,1,0,10,12,11] [Position: 3] [Value: 12] "
               "[lng, amount, qty = 1, 5, 3] [File Missing: " +
               Path("absent.wav") + "]"));
    // Both languages take their paths from the folder of language 1; the paths before the missing file stay.
    std::vector<std::u16string> paths;
    // The paths pile up over all the builds above: two for each of the first two cases, one for
    // the quantity, and ten.wav from the sequence that broke off at 12.
    for (const char* name : {"ten.wav", "five.wav", "ten.wav", "five.wav", "three.wav", "ten.wav"})
        paths.push_back(platform::ToUtf16(Path(name)));
    EXPECT_EQ(voice->VoicePaths(), paths);
}

TEST_F(VoiceGuidanceTest, FileChecksGiveTheirReasons) {
    settings.soundDictionary[20][1] = u"..\\..\\secret.wav";
    settings.soundDictionary[21][1] = u"sub/ten.wav";
    settings.soundDictionary[22][1] = u"";
    // This file exists, so the refusal of number 21 below comes from the separator in its name and
    // not from a missing file.
    root.WriteFile("wave/1/sub/ten.wav", "RIFF");
    std::u16string out;
    EXPECT_TRUE(voice->FindSoundFile(1, 10, out));
    EXPECT_EQ(out, platform::ToUtf16(Path("ten.wav")));
    // A missing file still hands back the full path it looked for, which the trace message needs;
    // the other failures put a reason in its place.
    EXPECT_FALSE(voice->FindSoundFile(1, 12, out));
    EXPECT_EQ(out, platform::ToUtf16(Path("absent.wav")));
    // A known number without an entry for the language gives the same reason as an unknown number.
    EXPECT_FALSE(voice->FindSoundFile(3, 10, out));
    EXPECT_EQ(out, u"File Index not found in the dictionnary !!! ");
    EXPECT_FALSE(voice->FindSoundFile(1, 99, out));
    EXPECT_EQ(out, u"File Index not found in the dictionnary !!! ");
    EXPECT_FALSE(voice->FindSoundFile(1, 22, out));
    EXPECT_EQ(out, u"Empty file name !!! ");
    EXPECT_FALSE(voice->FindSoundFile(1, 20, out));
    EXPECT_EQ(out, u"Unsafe file name !!! ..\\..\\secret.wav");
    EXPECT_FALSE(voice->FindSoundFile(1, 21, out));
    EXPECT_EQ(out, u"Unsafe file name !!! sub/ten.wav");
    settings.voiceGuidancePath.clear();
    EXPECT_FALSE(voice->FindSoundFile(1, 10, out));
    EXPECT_EQ(out, u"Empty directory path !!! ");
}

TEST_F(VoiceGuidanceTest, HandicapMachinesReadTheirOwnSections) {
    Sequences("[SND_SEQUENCE_1]\n1=1,0,10\n[HANDICAP_SND_SEQUENCE_1]\n1=1,0,11\n");
    // The flag is written after the voice object was built and still takes effect, so it is not
    // fixed at construction. Both sections define sequence 1, and only the handicap one gives 11.
    root.WriteFile("Data/Parameters/Hardware.ini", "[config_machine]\nhandicap=1\n");
    std::vector<int> numbers;
    EXPECT_EQ(voice->BuildSoundSequence(1, numbers, 1, 0, 0), 0);
    EXPECT_EQ(numbers, std::vector<int>{11});
}

TEST_F(VoiceGuidanceTest, AnnouncementsRepeatInPassesAndSendEachPathOnce) {
    Sequences("[SND_SEQUENCE_1]\n1=2,0,10\n2=1,0,11\n3=-1,0,AMOUNT\n4=-7,0,11\n6=1,0,12\n");
    // Each entry is sequence, amount, quantity. The first pass plays 10 and 11, the second only
    // 10, because sequence 1 has a count of 2 and sequence 2 a count of 1. Sequence 6 fails on its
    // missing file without stopping the others.
    voice->PlayVoiceGuidance({{1, 0, 0}, {2, 0, 0}, {6, 0, 0}}, {1});
    EXPECT_TRUE(Traced("PlaySoundSequence(): , 10 <=> ten, 11 <=> eleven, 10 <=> ten"));
    voice->PlayVoiceGuidance({{3, 5, 0}, {2, 0, 0}}, {1});
    // A looping sequence is listed once and does not keep the next one from being played. Number
    // 105 has no entry in the sound names, hence the question marks.
    EXPECT_TRUE(Traced("PlaySoundSequence(): , 105 <=> ???, 11 <=> eleven"));
    // A count below -1 loops like -1.
    voice->PlayVoiceGuidance({{4, 0, 0}}, {1});
    // Each announcement sends its own paths only, so the collected list starts afresh with each
    // one. In the first, ten.wav was played twice but is sent once.
    Sent({Names({"ten.wav", "eleven.wav"}), Names({"five.wav", "eleven.wav"}), Names({"eleven.wav"})});
}

TEST_F(VoiceGuidanceTest, AlternateLanguagesShiftTheNumbersAndCollectThePathsPerLanguage) {
    Sequences("[SND_SEQUENCE_1]\n1=1,0,10,11\n[SND_SEQUENCE_2]\n1=1,0,10,11\n");
    // The languages follow one another in the order given. A path is dropped as a repeat only
    // within its own language, so the two files appear twice although both languages resolve to
    // the same folder.
    voice->PlayVoiceGuidance({{1, 0, 0}}, {1, 2});
    EXPECT_TRUE(Traced("PlaySoundSequence(): , 10 <=> ten, 11 <=> eleven, 1010 <=> ???, 1011 <=> ???"));
    Sent({Names({"ten.wav", "eleven.wav", "ten.wav", "eleven.wav"})});
}

TEST_F(VoiceGuidanceTest, LongPlayListsStopAndSendNothing) {
    // 200 passes over ten sounds would make 2000 numbers. The whole announcement is then given up
    // instead of being cut short.
    std::string many = "1=200,0";
    for (int i = 0; i < 10; ++i) many += ",10";
    Sequences("[SND_SEQUENCE_1]\n" + many + "\n2=1,0,11\n");
    voice->PlayVoiceGuidance({{1, 0, 0}}, {1});
    EXPECT_FALSE(Traced("PlaySoundSequence()"));
    voice->PlayVoiceGuidance({}, {1});
    // Exactly 128 numbers are already too many, so a list must stay below that.
    voice->PlaySoundSequence(std::vector<int>(128, 10), 1);
    EXPECT_FALSE(Traced("PlaySoundSequence()"));
    // A refused list leaves nothing behind: the next short announcement is sent with its own path
    // alone.
    voice->PlayVoiceGuidance({{2, 0, 0}}, {1});
    Sent({Names({"eleven.wav"})});
}

TEST_F(VoiceGuidanceTest, VoiceNamesRepeatTheirKeyInOrder) {
    Sequences("[SND_SEQUENCE_1]\n1=1,0,10,11,105\n");
    std::vector<int> numbers;
    EXPECT_EQ(voice->BuildSoundSequence(1, numbers, 1, 5, 0), 0);
    EXPECT_EQ(voice->SendVoiceNames(), 0);
    // An announcement without sequences sends nothing but empties the collected paths, which is
    // why the second send gives an empty object.
    voice->PlayVoiceGuidance({}, {1});
    EXPECT_EQ(voice->SendVoiceNames(), 0);
    Sent({Names({"ten.wav", "eleven.wav", "five.wav"}), "{}"});
}

TEST_F(VoiceGuidanceTest, AVoiceNameIsCutTo255Characters) {
    // The length is split over two folders because a single name is limited to 255 bytes on common
    // Linux file systems, while the whole path has to exceed 255 characters.
    settings.voiceGuidancePath = (root.Path() / std::string(150, 'a') / std::string(150, 'b')).string();
    std::filesystem::create_directories(settings.voiceGuidancePath + "/1");
    // The helper takes paths below the test root, so the absolute folder is turned back into a
    // relative one.
    root.WriteFile(std::filesystem::path(settings.voiceGuidancePath).lexically_relative(root.Path()) / "1/ten.wav",
                   "RIFF");
    Sequences("[SND_SEQUENCE_1]\n1=1,0,10\n");
    std::vector<int> numbers;
    ASSERT_EQ(voice->BuildSoundSequence(1, numbers, 1, 0, 0), 0);
    EXPECT_EQ(voice->SendVoiceNames(), 0);
    // Only the name that is sent gets cut. The file check before it used the full path, or the
    // build would have failed.
    Sent({"{\"VoiceName\":\"" + Logged(Path("ten.wav").substr(0, 255)) + "\"}"});
}

// The parameters component's sound dictionary and language list.
class SoundParameters : public testsupport::FakeParameters {
public:
    int GetProduct(int dictionary, DictionaryMap& out) override {
        // Only dictionary 14 is answered, so a component that asked for another one would end up
        // without sounds.
        if (dictionary != 14) return 5;
        out = sounds;
        return 0;
    }
    DictionaryMap sounds;
};

class ComponentVoiceTest : public ScreensTest {
protected:
    void SetUp() override {
        // The sounds and languages are filled in and registered before the base set-up runs, so
        // they are in place for whatever it starts.
        parameters.sounds[10][1] = u"ten.wav";
        parameters.sounds[11][1] = u"eleven.wav";
        parameters.languages = {1, 2};
        mode.components[PARAM_COMP] = &parameters;
        ScreensTest::SetUp();
        root.WriteFile("wave/1/ten.wav", "RIFF");
        root.WriteFile("wave/1/eleven.wav", "RIFF");
    }
    void TearDown() override {
        // The base is taken down first, and then the entry is removed, because it points at a
        // member of this fixture that is about to go away.
        ScreensTest::TearDown();
        mode.components.erase(PARAM_COMP);
    }
    // Language 1 plays 10 and language 2 plays 11, so the file name alone tells which language was
    // used. The reload is needed for the rewritten file to take effect.
    void Settings(bool alternate) {
        root.WriteFile("Data/Parameters/Parameters.ini",
                       "[VOICE_GUIDANCE]\nVoice Guidance Path=" + (root.Path() / "wave").string() +
                           "\nVoice Guidance Language Offset=1000\nVoice Guidance Alternate Language=" +
                           (alternate ? "1" : "0") + "\n[SND_SEQUENCE_1]\n1=1,0,10\n[SND_SEQUENCE_2]\n1=1,0,11\n");
        component->ReloadConfig();
    }
    std::string Name(const std::string& name) {
        return "\"VoiceName\":\"" + Logged((root.Path() / "wave").string() + "\\1\\" + name) + "\"";
    }
    SoundParameters parameters;
};

TEST_F(ComponentVoiceTest, TheComponentSpeaksInTheVoiceLanguageOrInEveryLanguage) {
    Settings(false);
    // With alternation off, the voice language picks section 2, whose sound 11 leads to
    // eleven.wav. The later build for language 2 gives 11 + 1000 = 1011.
    mode.vgLanguage = 2;
    component->PlayVoiceGuidance({{1, 0, 0}});
    std::vector<int> numbers;
    EXPECT_EQ(component->BuildSoundSequence(1, numbers, 2, 0, 0), 0);
    EXPECT_EQ(numbers, std::vector<int>{1011});
    Settings(true);
    component->PlayVoiceGuidance({{1, 0, 0}});
    // Neither playing nor stopping empties the collected paths, so the explicit send below repeats
    // the message of the announcement before it.
    component->StopSound();
    EXPECT_EQ(component->SendVoiceNames(), 0);
    Sent({"{" + Name("eleven.wav") + "}", "{" + Name("ten.wav") + "," + Name("eleven.wav") + "}",
          "{" + Name("ten.wav") + "," + Name("eleven.wav") + "}"});
}

}  // namespace
