// The generated label and sound files, written for two languages and parsed back.
#include "mmi/CGeneratedXml.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <filesystem>

#include "KivCore/IApplicationInfo.h"
#include "KivCore/ITicketFares.h"
#include "kivtools/CTrace.h"
#include "tests/support/TestRoot.h"

namespace {

namespace fs = std::filesystem;

// Generates the label and sound files from canned sources, then parses the saved files and checks
// their elements and attributes. The fixture fills the settings and makes an empty label and sound
// document for language 1 (CHS) and language 2 (ENG). Create passes these and the sources to a new
// generator, and Read brings a saved file back for comparison. A test that varies the settings has
// to do so before Create. The version label function is checked on its own, without files.
class Dictionaries : public IMMIDictionaries {
public:
    // An unknown type answers 5 and leaves the caller's map untouched; a known one is copied out
    // with 0.
    int GetProduct(int type, DictionaryMap& out) override {
        const auto found = dictionaries.find(type);
        if (found == dictionaries.end()) return 5;
        out = found->second;
        return 0;
    }
    std::list<int> GetLanguageList() override { return {1, 2}; }

    // The keys run from dictionary type to entry number to language. Type 0 fills StationList, 14
    // the voice file names and 15 the key sounds. Station 4 has no text for language 1, so the CHS
    // file must come out without an id4.
    std::map<int, DictionaryMap> dictionaries{
        {0, {{3, {{1, u"\u7ad9"}, {2, u"Station3"}}}, {4, {{2, u"OnlyEnglish"}}}}},
        {14, {{5, {{1, u"a.wav"}, {2, u"b.wav"}}}}},
        {15, {{1, {{1, u"k1.wav"}}}}},
    };
};

class Tickets : public ITicketFares {
public:
    std::int32_t GetFareBetweenStation(std::uint16_t, std::uint16_t) override { return 255; }
    // Each token value serves as both number and text: 40 is expected as id40="40" in ProductList.
    void GetSaleableTokens(std::list<std::int32_t>& tokens) override { tokens = {30, 40}; }
    void GetSpecialTicketList(std::list<SSpecialTicketName>& tickets) override {
        // The second field gives the attribute number and the last two the texts, so ticket 7 is
        // id7 with the first text in the CHS file and ticket 9 is id9="Two" in the ENG file.
        tickets = {{1, 7, 20, "\xE4\xB8\x80", "One"}, {1, 9, 30, "\xE4\xBA\x8C", "Two"}};
    }
};

class FareParams : public IFareParamInfo {
public:
    // The 42 ends up as the number in the version label; without this component the label shows 0.
    bool GetFareParamInfo(int& number) override {
        number = 42;
        return true;
    }
};

class GeneratedFilesTest : public ::testing::Test {
protected:
    GeneratedFilesTest() {
        fs::create_directories(root.Path() / "Data/MMI/MMI Usager");
        // Nothing is put between this setting and the file name, so its last part, Tests, becomes
        // the start of the name: TestsZUB_CHSGeneratedLabels.xml lies in the MMI Usager folder
        // created above.
        settings.generatedFileLocation = "..\\Data\\MMI\\MMI Usager\\Tests";
        settings.rootName = "UserGeneratedLabels";
        // Maps a block's title to the element name used for it. The names also appear as attribute
        // values of the Categories element, such as id1="Fn". "Vocal Help" contains a space, which
        // XML does not allow in an element name.
        settings.blocksName = {
            {"Categories Name Block", "Categories"}, {"Function Name Block", "Fn"},
            {"special ticket list", "STL"},          {"On Line Help Name Block", "OnLineHelp"},
            {"Vocal Help Name Block", "Vocal Help"}, {"Application and FareParam Version Block", "Version"}};
        // The CHS file takes its fixed labels from key 4 and the ENG file from key 0; these keys
        // are not the language numbers 1 and 2 used elsewhere in the fixture.
        settings.fixedLabels[4] = {
            {"On Line Help 7", "\xE5\xB8\xAE"}, {"On Line Help 8", ""}, {"App And FareParam", "V%s-%d%%"}};
        settings.fixedLabels[0] = {{"On Line Help 7", "Help"}, {"App And FareParam", "%d then %s"}};
        settings.voiceGuidancePath = "D:\\VG";
        settings.useVoiceGuidance = true;
        // Keeps voice numbers of the languages apart: entry 5 stays 5 for language 1 and becomes
        // 105 for language 2.
        settings.languageOffset = 100;
        for (const auto& [language, name] : {std::pair{1, "CHS"}, std::pair{2, "ENG"}}) {
            labelPaths[language] = GeneratedFileName(settings.generatedFileLocation, name, "GeneratedLabels.xml");
            soundPaths[language] = GeneratedFileName(settings.generatedFileLocation, name, "GeneratedSoundFiles.xml");
            labels[language] = std::make_unique<TiXmlDocument>();
            sounds[language] = std::make_unique<TiXmlDocument>();
        }
    }

    // The generator lives only inside this call, so its sound names are copied to the fixture
    // before it goes. The result is 0 on success and 1 when the categories block is missing.
    int Create(SGeneratedSources sources) {
        CGeneratedXml generated(trace, settings, labels, sounds, std::move(sources));
        const int result = generated.CreateGeneratedXml(labelPaths, soundPaths);
        soundNames = generated.SoundNames();
        return result;
    }
    SGeneratedSources All() { return {&dictionaries, &tickets, &fareParams, "1.2.3.4"}; }

    // The saved file, parsed back.
    std::unique_ptr<TiXmlDocument> Read(const std::string& name) {
        auto document = std::make_unique<TiXmlDocument>();
        const std::string text = root.ReadFile("Data/MMI/MMI Usager/" + name);
        // The encoding is given outright, so the multi-byte texts are read as UTF-8. A parse error
        // fails the test but the document is still returned, which is why callers check the root
        // element before using it.
        document->Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
        EXPECT_FALSE(document->Error()) << name << ": " << text;
        return document;
    }
    // Keeps document order, so comparing the result checks the sequence of the elements as well as
    // their presence. The element must not be null.
    static std::vector<std::string> ChildNames(const TiXmlElement* element) {
        std::vector<std::string> names;
        for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
            names.push_back(child->ValueStr());
        return names;
    }
    static std::string Attr(const TiXmlElement* element, const char* name) {
        const char* value = element ? element->Attribute(name) : nullptr;
        return value ? value : "<none>";
    }

    testsupport::TestRoot root;
    CTrace trace{"KIVMMI", 5};
    SMMISettings settings;
    Dictionaries dictionaries;
    Tickets tickets;
    FareParams fareParams;
    XmlDocuments labels;
    XmlDocuments sounds;
    std::map<int, std::string> labelPaths;
    std::map<int, std::string> soundPaths;
    std::map<int, std::string> soundNames;
};

TEST_F(GeneratedFilesTest, LabelFilesHoldEveryBlockInOrderForEachLanguage) {
    ASSERT_EQ(Create(All()), 0);
    EXPECT_TRUE(fs::exists(root.Path() / "Data/MMI/MMI Usager/TestsZUB_CHSGeneratedLabels.xml"))
        << "no separator after the folder setting";
    const std::string raw = root.ReadFile("Data/MMI/MMI Usager/TestsZUB_CHSGeneratedLabels.xml");
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // file begins with the declaration.
    EXPECT_EQ(raw.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>", 0), 0u) << raw;

    const auto chinese = Read("TestsZUB_CHSGeneratedLabels.xml");
    const TiXmlElement* rootElement = chinese->RootElement();
    ASSERT_NE(rootElement, nullptr);
    EXPECT_EQ(rootElement->ValueStr(), "UserGeneratedLabels");
    // "Vocal Help" is not an element name: that block is left out.
    EXPECT_EQ(ChildNames(rootElement), (std::vector<std::string>{"Categories", "OnLineHelp", "StationList",
                                                                 "ProductList", "SpecialTicketList", "Version"}));
    const TiXmlElement* categories = rootElement->FirstChildElement("Categories");
    // Categories carries the other blocks' element names under fixed numbers; a number without a
    // configured block, such as 2, gets no attribute.
    EXPECT_EQ(Attr(categories, "id1"), "Fn");
    EXPECT_EQ(Attr(categories, "id55"), "STL");
    EXPECT_EQ(Attr(categories, "id2"), "<none>");
    const TiXmlElement* help = rootElement->FirstChildElement("OnLineHelp");
    EXPECT_EQ(Attr(help, "id7"), "\xE5\xB8\xAE");
    EXPECT_EQ(Attr(help, "id8"), "<none>") << "an empty fixed label gives no attribute";
    const TiXmlElement* stations = rootElement->FirstChildElement("StationList");
    EXPECT_EQ(Attr(stations, "id3"), "\xE7\xAB\x99");
    EXPECT_EQ(Attr(stations, "id4"), "<none>") << "no text for the language";
    EXPECT_EQ(Attr(rootElement->FirstChildElement("ProductList"), "id40"), "40");
    EXPECT_EQ(Attr(rootElement->FirstChildElement("SpecialTicketList"), "id7"), "\xE4\xB8\x80");
    EXPECT_EQ(Attr(rootElement->FirstChildElement("Version"), "id1"), "V1.2.3.4-42%");

    const auto english = Read("TestsZUB_ENGGeneratedLabels.xml");
    const TiXmlElement* englishRoot = english->RootElement();
    EXPECT_EQ(Attr(englishRoot->FirstChildElement("OnLineHelp"), "id7"), "Help");
    EXPECT_EQ(Attr(englishRoot->FirstChildElement("StationList"), "id4"), "OnlyEnglish");
    EXPECT_EQ(Attr(englishRoot->FirstChildElement("SpecialTicketList"), "id9"), "Two");
    EXPECT_EQ(Attr(englishRoot->FirstChildElement("Version"), "id1"), "%d then %s") << "not the format: plain text";
}

TEST_F(GeneratedFilesTest, SoundFilesNumberTheVoiceFilesOfEveryLanguageByTheLanguageOffset) {
    ASSERT_EQ(Create(All()), 0);
    // Both files list the voice files of both languages and differ in the directory path, which
    // ends in the language number. The key sounds take no offset: each file holds just its own
    // language's, so id1 is k1.wav for CHS and absent for ENG.
    for (const auto& [name, language] : {std::pair{"CHS", 1}, std::pair{"ENG", 2}}) {
        const auto sound = Read(std::string("TestsZUB_") + name + "GeneratedSoundFiles.xml");
        const TiXmlElement* rootElement = sound->RootElement();
        ASSERT_NE(rootElement, nullptr);
        EXPECT_EQ(ChildNames(rootElement), (std::vector<std::string>{"VoiceHelp", "Key"}));
        const TiXmlElement* voice = rootElement->FirstChildElement("VoiceHelp");
        EXPECT_EQ(ChildNames(voice), (std::vector<std::string>{"UseVocalHelp", "DirectoryPath", "Filenames"}));
        EXPECT_EQ(Attr(voice->FirstChildElement("UseVocalHelp"), "IsUsed"), "1");
        EXPECT_EQ(Attr(voice->FirstChildElement("DirectoryPath"), "path"),
                  "D:\\VG\\" + std::to_string(language) + "\\");
        EXPECT_EQ(Attr(voice->FirstChildElement("Filenames"), "id5"), "a.wav");
        EXPECT_EQ(Attr(voice->FirstChildElement("Filenames"), "id105"), "b.wav");
        const TiXmlElement* key = rootElement->FirstChildElement("Key");
        EXPECT_EQ(Attr(key->FirstChildElement("UseSoundKey"), "IsUsed"), "1");
        EXPECT_EQ(Attr(key->FirstChildElement("Filenames"), "id1"), language == 1 ? "k1.wav" : "<none>");
    }
    // Only voice files are reported by number; k1.wav, a key sound, is not among them.
    EXPECT_EQ(soundNames, (std::map<int, std::string>{{5, "a.wav"}, {105, "b.wav"}}));
}

TEST_F(GeneratedFilesTest, AnEmptyVoicePathGivesEmptyPathsAndMissingComponentsLeaveTheirElementsOut) {
    settings.voiceGuidancePath.clear();
    // Without the ticket component both ProductList and SpecialTicketList disappear. Without the
    // fare parameters the Version element stays, with 0 as its number.
    ASSERT_EQ(Create({&dictionaries, nullptr, nullptr, "1.2.3.4"}), 0);
    const auto sound = Read("TestsZUB_ENGGeneratedSoundFiles.xml");
    EXPECT_EQ(Attr(sound->RootElement()->FirstChildElement("Key")->FirstChildElement("DirectoryPath"), "path"), "");
    const auto chinese = Read("TestsZUB_CHSGeneratedLabels.xml");
    EXPECT_EQ(ChildNames(chinese->RootElement()),
              (std::vector<std::string>{"Categories", "OnLineHelp", "StationList", "Version"}));
    EXPECT_EQ(Attr(chinese->RootElement()->FirstChildElement("Version"), "id1"), "V1.2.3.4-0%");
}

TEST_F(GeneratedFilesTest, WithoutACategoriesBlockNothingIsSaved) {
    settings.blocksName.erase("Categories Name Block");
    EXPECT_EQ(Create(All()), 1);
    EXPECT_FALSE(fs::exists(root.Path() / "Data/MMI/MMI Usager/TestsZUB_CHSGeneratedLabels.xml"));
}

// A label is used as a format only if its conversions are exactly one %s followed by one %d, with
// %% allowed. Anything else comes back unchanged, because a printf-style call with other
// conversions would read arguments of the wrong type or number. A lone percent sign at the end, as
// in "%s %d%", also makes it plain text.
TEST(VersionLabelText, IsAFormatOnlyWithOneStringThenOneNumber) {
    struct Case {
        const char* format;
        const char* text;
    };
    for (const Case& c :
         {Case{"V%s-%d%%", "V1.2-42%"}, Case{"%s %d", "1.2 42"}, Case{"%d %s", "%d %s"}, Case{"%s%s%d", "%s%s%d"},
          Case{"%s %n %d", "%s %n %d"}, Case{"%s", "%s"}, Case{"plain", "plain"}, Case{"%s %d%", "%s %d%"}})
        EXPECT_EQ(VersionLabelText(c.format, "1.2", 42), c.text) << c.format;
}

}  // namespace
