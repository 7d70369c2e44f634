/*
 * Checks a registry kept in the file system: keys are folders below the root's Registry folder,
 * and a key's values are lines in a file named .values inside it. Each test first builds a
 * TestRoot, then works through the registry calls and in places looks at the folders and the file
 * directly. Names are compared without regard to case, but keep the spelling they were first
 * stored with.
 */
#include "platform/Registry.h"

#include "tests/support/TestRoot.h"

#include <gtest/gtest.h>

namespace {

namespace reg = platform::registry;

constexpr const char* kSpawn = "SOFTWARE\\VORDANE_OZK\\VOG\\SPAWN\\";

TEST(Registry, CreatesKeysAndTellsWhetherTheyExisted) {
    testsupport::TestRoot root;
    // Starts as true so that the false expected below must have been written by the call.
    bool existed = true;
    EXPECT_FALSE(reg::KeyExists(kSpawn));
    ASSERT_TRUE(reg::CreateKey(kSpawn, &existed));
    EXPECT_FALSE(existed);
    // The hive name in front, the other case and the missing trailing backslash make no
    // difference: this is the key just created. The folder path checked below has no part for the
    // hive.
    ASSERT_TRUE(reg::CreateKey("HKEY_LOCAL_MACHINE\\software\\vordane_ozk\\vog\\spawn", &existed));
    EXPECT_TRUE(existed);
    EXPECT_TRUE(std::filesystem::is_directory(root.Path() / "Registry/SOFTWARE/VORDANE_OZK/VOG/SPAWN"));
    EXPECT_EQ(reg::EnumSubKeys("Software\\Vordane_Ozk"), std::vector<std::string>{"VOG"});
}

TEST(Registry, StoresStringsAndDwordsByNameIgnoringCase) {
    testsupport::TestRoot root;
    ASSERT_TRUE(reg::CreateKey(kSpawn));
    ASSERT_TRUE(reg::SetDword(kSpawn, "KivExitProperly", 0));
    ASSERT_TRUE(reg::SetString(kSpawn, "StartupDateTime", "2024-01-02@03h04m05s"));
    // The same value again under other spellings: it must replace the first one, which is why two
    // values and not three are counted below.
    ASSERT_TRUE(reg::SetDword("software\\vordane_ozk\\VOG\\spawn", "kivexitproperly", 4294967295u));

    EXPECT_EQ(reg::GetDword(kSpawn, "KIVEXITPROPERLY"), 4294967295u);
    EXPECT_EQ(reg::GetString(kSpawn, "startupdatetime"), "2024-01-02@03h04m05s");
    EXPECT_EQ(reg::GetString(kSpawn, "KivExitProperly"), std::nullopt);  // wrong type
    EXPECT_EQ(reg::GetDword(kSpawn, "Absent"), std::nullopt);
    EXPECT_EQ(reg::GetDword("SOFTWARE\\Absent", "KivExitProperly"), std::nullopt);

    const auto values = reg::EnumValues(kSpawn);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].name, "KivExitProperly");  // first spelling kept
    EXPECT_EQ(values[0].type, reg::ValueType::Dword);
    EXPECT_EQ(values[1].name, "StartupDateTime");

    EXPECT_EQ(root.ReadFile("Registry/SOFTWARE/VORDANE_OZK/VOG/SPAWN/.values"),
              "# registry key values: <type> <name>=<data>\n"
              "dword KivExitProperly=4294967295\n"
              "sz StartupDateTime=2024-01-02@03h04m05s\n");
}

TEST(Registry, TextsWithLineBreaksAndSeparatorsRoundTrip) {
    testsupport::TestRoot root;
    ASSERT_TRUE(reg::CreateKey("SOFTWARE\\ZUB\\Security"));
    // Stored raw, the line break would make "sz Injected=1" a value of its own, and the "=" in the
    // name below would split the line in the wrong place. The "%41" must come back as these three
    // characters and not be decoded to "A".
    const std::string tricky = "a=b%41\r\nsz Injected=1\nD:\\KIV\\bin";
    ASSERT_TRUE(reg::SetString("SOFTWARE\\ZUB\\Security", "n=%\n", tricky));
    // An empty name is valid and stands for the key's default value, as in Windows.
    ASSERT_TRUE(reg::SetString("SOFTWARE\\ZUB\\Security", "", "default"));
    const auto values = reg::EnumValues("SOFTWARE\\ZUB\\Security");
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].name, "n=%\n");
    EXPECT_EQ(values[0].text, tricky);
    EXPECT_EQ(reg::GetString("SOFTWARE\\ZUB\\Security", ""), "default");
}

TEST(Registry, SettingNeedsAnExistingKey) {
    testsupport::TestRoot root;
    // Setting a value does not create the key on the way, so CreateKey has to come first.
    EXPECT_FALSE(reg::SetDword("SOFTWARE\\ZUB\\Security", "SecurityCheckData", 1));
    EXPECT_FALSE(reg::KeyExists("SOFTWARE\\ZUB\\Security"));
}

TEST(Registry, DeletesValuesAndLeafKeys) {
    testsupport::TestRoot root;
    ASSERT_TRUE(reg::CreateKey(kSpawn));
    ASSERT_TRUE(reg::SetDword(kSpawn, "SoftwareError", 1));
    EXPECT_TRUE(reg::DeleteValue(kSpawn, "softwareerror"));
    EXPECT_FALSE(reg::DeleteValue(kSpawn, "SoftwareError"));
    // A key with sub-keys is refused. Once its leaf is deleted, the parent itself remains.
    EXPECT_FALSE(reg::DeleteKey("SOFTWARE\\VORDANE_OZK\\VOG"));  // has a sub-key
    EXPECT_TRUE(reg::DeleteKey("software\\vordane_ozk\\vog\\spawn"));
    EXPECT_FALSE(reg::KeyExists(kSpawn));
    EXPECT_TRUE(reg::KeyExists("SOFTWARE\\VORDANE_OZK\\VOG"));
    EXPECT_FALSE(reg::DeleteKey(""));
}

TEST(Registry, PathsThatWouldLeaveTheStoreAreRefused) {
    testsupport::TestRoot root;
    // Key names become folder names, so "." and ".." would move about the file system, "/" would
    // add a level, and ".values" would clash with the file that holds a key's values.
    for (const char* bad : {"..\\..\\etc", "SOFTWARE\\..\\..\\x", "SOFTWARE\\.values", "a/b", "SOFTWARE\\."}) {
        EXPECT_FALSE(reg::CreateKey(bad)) << bad;
        EXPECT_FALSE(reg::SetString(bad, "v", "x")) << bad;
        EXPECT_FALSE(reg::KeyExists(bad)) << bad;
    }
    EXPECT_FALSE(std::filesystem::exists(root.Path().parent_path() / "etc" / ".values"));
}

}  // namespace
