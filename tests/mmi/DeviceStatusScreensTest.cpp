// The device status screens as the user-interface program's stand-in logs them,
// with the mixer and the disk behind fakes, and the peripheral status table.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mmi/CKIVMMI.h"
#include "Peripherals/IDiskSpaceProvider.h"
#include "Peripherals/IMixer.h"
#include "tests/mmi/ScreensFixture.h"

namespace {

using mmitest::Area;
using mmitest::Main;
using mmitest::ScreensTest;

// Checks the device screens with fakes in place of the sound mixer and the disk, so that volume
// and free space have known values. The fixture puts both fakes in the base options before the
// component is made and keeps its own handles to change them between calls. Other tests cover the
// peripheral status table, compare the real disk reading with statvfs, and run the screen methods
// on a component that was not started. Percentages are cut to whole numbers, which the chosen
// inputs test at their edges.
class FakeMixer : public IMixer {
public:
    // Keeps the type asked for, so that a test can check it after the screen has been built.
    int GetVolume(std::uint32_t componentType) override {
        lastType = componentType;
        return value;
    }
    // Reads and writes share one value and one type, so a volume set here is what the next read
    // returns.
    bool SetVolume(std::uint32_t componentType, int volume) override {
        lastType = componentType;
        value = volume;
        return true;
    }
    // Atomic, so that a test can change the value while another thread reads it.
    std::atomic<int> value{0};
    std::atomic<std::uint32_t> lastType{0};
};

class FakeDisk : public IDiskSpaceProvider {
public:
    // On failure the two outputs are left untouched, so the caller has to go by the return value.
    // The path is ignored: each folder gives the same figures.
    bool GetDiskFreeSpace(std::string_view, std::uint64_t& freeBytes, std::uint64_t& totalBytes) override {
        if (!readable) return false;
        freeBytes = free;
        totalBytes = total;
        return true;
    }
    std::atomic<bool> readable{true};
    std::atomic<std::uint64_t> free{0};
    std::atomic<std::uint64_t> total{0};
};

// The fixture for tests that need known volume and disk figures.
class DeviceStatusTest : public ScreensTest {
protected:
    // The options are filled in the constructor because it runs before SetUp. The two members
    // already exist here, since their initialisers run before the constructor body.
    DeviceStatusTest() {
        baseOptions.mixer = mixer;
        baseOptions.disk = disk;
    }
    // Shared ownership lets the test and the component's options hold the same fake, so a later
    // change to its value reaches the component.
    std::shared_ptr<FakeMixer> mixer = std::make_shared<FakeMixer>();
    std::shared_ptr<FakeDisk> disk = std::make_shared<FakeDisk>();
};

// The sample values unless the texts are given (battery, fault, frequency, input, current, output, temperature).
std::string Ups(const std::string& available, const std::string& onBattery,
                std::array<std::string, 7> texts = {"54.0", "101.0", "52.0", "100.0", "333", "101.0", "36.8"}) {
    std::string labels;
    const char* const names[] = {"BatteryVoltage", "InputFaultVoltage", "InputFrequency", "InputVoltage",
                                 "OutputCurrent",  "OutputVoltage",     "Temperature"};
    // Names and texts are paired by position, and both hold seven entries; a reading added to one
    // needs a partner in the other. Each reading gives a plain label followed by one that carries
    // the value.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string name = names[i];
        labels += "<Label ID=\"" + name + "\" /><Label ID=\"" + name + "_Text\" Text=\"" + texts[i] + "\" />";
    }
    return Main(212, labels + "<Label ID=\"Available\" CaptionID=\"" + available +
                         "\" /><Label ID=\"OnBattery\" "
                         "CaptionID=\"" +
                         onBattery + "\" />");
}

// The version label is sent even when the text is empty; the caption tells the two cases apart.
std::string UpsInfo(const std::string& version, int caption) {
    return Main(235, "<Label ID=\"VersionNumber\" /><Label ID=\"VersionNumber_Text\" Text=\"" + version +
                         "\" /><Label ID=\"UPS\" /><Label ID=\"UPS_Text\" CaptionID=\"" + std::to_string(caption) +
                         "\" />");
}

// The first input byte decides both captions: 1 gives 8 and 10, and 0 gives 9 and 11. No input
// array at all gives the same captions as 0. Without a reading the sample values are shown.
TEST_F(DeviceStatusTest, PowerSupplyAndLedScreens) {
    static const std::uint8_t on[12] = {1};
    // The second and third bytes are set while the first is 0, which shows that they do not switch
    // either caption.
    static const std::uint8_t off[12] = {0, 1, 1};
    // Two fields are filled to their last character, so a reader that looks for a terminating zero
    // would run on into the next field. The untouched fields are expected as empty texts.
    UpsReading callers;
    callers.inputVoltage.fill('x');
    callers.temperature.fill('y');
    // A version of null with the flag false gives caption 15, just like an empty version with the
    // flag true. A version text with the flag false gives 14.
    ShowsAll({
        {[](CKIVMMI& c) { return c.DisplayUpsTest(nullptr, on); }, "", Ups("8", "10")},
        {[](CKIVMMI& c) { return c.DisplayUpsTest(nullptr, off); }, "", Ups("9", "11")},
        // A reading given is shown as it is; a full field has no terminating zero.
        {[&](CKIVMMI& c) { return c.DisplayUpsTest(&callers, nullptr); }, "",
         Ups("9", "11", {"", "", "", "xxxxxx", "", "", "yyyyy"})},
        {[](CKIVMMI& c) { return c.DisplayUpsInfo("", true); }, "", UpsInfo("", 15)},
        {[](CKIVMMI& c) { return c.DisplayUpsInfo(nullptr, false); }, "", UpsInfo("", 15)},
        {[](CKIVMMI& c) { return c.DisplayUpsInfo("V 1.2", false); }, "", UpsInfo("V 1.2", 14)},
        {[](CKIVMMI& c) { return c.DisplayLedTest(); }, "", Area(236, "MainPanel", "")},
    });
    // The caller's record is not written.
    EXPECT_EQ(std::string(callers.inputVoltage.data(), 6), "xxxxxx");
    // The length is given because the full array has no terminating zero to end the string.
    EXPECT_EQ(std::string(callers.temperature.data(), 5), "yyyyy");
}

// The argument picks the panel. Items 5, 6 and 7 carry a value, the other named items have no
// labels, and 0 and 9 give the unnamed area.
TEST_F(DeviceStatusTest, ControlUnitItemsReadTheirValues) {
    // Half of the full scale of 65535 comes out as 49, because 32767 * 100 / 65535 is 49.99 and
    // the fraction is dropped.
    mixer->value = 32767;
    // Both figures are far beyond 32 bits, so the share of 25 percent comes out right only if the
    // sizes stay in 64 bits.
    disk->total = 4000000000000;
    disk->free = 1000000000000;
    ShowsAll({
        {[](CKIVMMI& c) { return c.DisplayEcuStatus(1); }, "", Area(239, "MainPanel", "")},
        {[](CKIVMMI& c) { return c.DisplayEcuStatus(2); }, "", Area(239, "ECU_Status", "")},
        {[](CKIVMMI& c) { return c.DisplayEcuStatus(3); }, "", Area(239, "OS_Version", "")},
        {[](CKIVMMI& c) { return c.DisplayEcuStatus(4); }, "", Area(239, "ComPort", "")},
        {[](CKIVMMI& c) { return c.DisplayEcuStatus(5); }, "",
         Area(239, "Disk", "<Label ID=\"Disk_Info\" Text=\"25\" />")},
        {[](CKIVMMI& c) { return c.DisplayEcuStatus(6); }, "",
         Area(239, "Volume", "<Label ID=\"Volume_Info\" Text=\"49\" />")},
        {[](CKIVMMI& c) { return c.DisplayEcuStatus(7); }, "",
         Area(239, "KIV_Version", "<Label ID=\"KIV_Version_Info\" Text=\"1.2.3.4\" />")},
        {[](CKIVMMI& c) { return c.DisplayEcuStatus(8); }, "", Area(239, "EOD", "")},
        {[](CKIVMMI& c) { return c.DisplayEcuStatus(9); }, "", Area(239, "", "")},
        {[](CKIVMMI& c) { return c.DisplayEcuStatus(0); }, "", Area(239, "", "")},
    });
    // The fake holds the type from the latest volume request, so this shows which one the volume
    // item asked for.
    EXPECT_EQ(mixer->lastType.load(), 0x1008u);
}

// A volume that cannot be read is shown as an empty text, while a disk that cannot be read counts
// as 0 percent free.
TEST_F(DeviceStatusTest, ReadingsThatFailShowNoVolumeAndNoFreeSpace) {
    // The last two values sit on either side of the first whole percent: 655 * 100 / 65535 is just
    // under 1 and shows 0, and 656 is just over and shows 1. A true 0 shows as 0, unlike the
    // failure value -1.
    const struct {
        int mixerValue;
        const char* shown;
    } volumes[] = {{-1, ""}, {65535, "100"}, {0, "0"}, {655, "0"}, {656, "1"}};
    for (const auto& v : volumes) {
        mixer->value = v.mixerValue;
        EXPECT_EQ(component->DisplayEcuStatus(6), 0);
    }
    // The disk figures are asked for directly here, which sends no expected screen, so these two
    // cases have no entry in the list below.
    disk->readable = false;
    EXPECT_EQ(component->GetDiskFreePercent(), 0);
    disk->readable = true;
    // The read succeeds but the total is 0, which must give 0 percent and not a division by zero.
    disk->total = 0;
    EXPECT_EQ(component->GetDiskFreePercent(), 0);
    disk->total = 1000;
    disk->free = 1000;
    EXPECT_EQ(component->DisplayEcuStatus(5), 0);
    // The screens are listed in the order of the calls: five volumes, then the disk.
    std::vector<std::string> expected;
    for (const auto& v : volumes)
        expected.push_back(Area(239, "Volume", std::string("<Label ID=\"Volume_Info\" Text=\"") + v.shown + "\" />"));
    expected.push_back(Area(239, "Disk", "<Label ID=\"Disk_Info\" Text=\"100\" />"));
    Sent(expected);
}

// Builds a record for the table. A text longer than the field is cut to leave the last byte alone,
// and strncpy fills the rest with zeros when the text is shorter.
PeripheralStatusRecord Status(std::int32_t index, std::uint8_t state, const char* text) {
    PeripheralStatusRecord record;
    record.m_index = index;
    record.m_state = state;
    std::strncpy(record.m_text.data(), text, record.m_text.size() - 1);
    return record;
}

// The table starts with each entry holding its own position as index and state 0. A stored record
// goes to the entry its index names.
TEST_F(DeviceStatusTest, StoredStatusReplacesOnlyItsEntry) {
    for (std::size_t i = 0; i < kPeripheralStatusEntries; ++i) {
        EXPECT_EQ(component->PeripheralStatus(i).m_index, static_cast<std::int32_t>(i));
        EXPECT_EQ(component->PeripheralStatus(i).m_state, 0);
    }
    component->StorePeripheralStatus(Status(2, 7, "jam"));
    // This index and the negative one after it match no entry. The loop below shows that they
    // change nothing, neither by wrapping round nor by landing on the nearest entry.
    component->StorePeripheralStatus(Status(5, 9, "past the table"));
    component->StorePeripheralStatus(Status(-1, 9, "before the table"));
    for (std::size_t i = 0; i < kPeripheralStatusEntries; ++i) {
        const PeripheralStatusRecord record = component->PeripheralStatus(i);
        EXPECT_EQ(record.m_index, static_cast<std::int32_t>(i));
        // The entry number is added to the message because the same check runs for each entry.
        EXPECT_EQ(record.m_state, i == 2 ? 7 : 0) << i;
        EXPECT_STREQ(record.m_text.data(), i == 2 ? "jam" : "") << i;
    }
}

// The reference value for the test below. Free and total blocks are counted in the same unit, so
// the block size cancels out. A failed call or a total of 0 gives 0.
int WorkingFolderFreePercent() {
    struct statvfs info {};
    if (statvfs(".", &info) != 0 || info.f_blocks == 0) return 0;
    // The free count is widened before it is multiplied by 100, and f_bavail counts the blocks
    // open to ordinary users, leaving out those reserved for the system.
    return static_cast<int>(static_cast<std::uint64_t>(info.f_bavail) * 100 / info.f_blocks);
}

// No disk is put in the options, so the component uses its own way of reading the working folder's
// disk.
TEST(DiskFreePercent, IsTheWorkingFoldersDiskAsStatvfsGivesIt) {
    testsupport::TestRoot root;
    CKIVMMI::Options options;
    options.fileVersion = [] { return std::string("1"); };
    options.mixer = std::make_shared<FakeMixer>();
    CKIVMMI component(KIVMMI_COMP, options);
    // Other programs can change the free space during the test, so the reference is taken on both
    // sides of the reading and the result has to lie between the two.
    const int before = WorkingFolderFreePercent();
    const int read = component.GetDiskFreePercent();
    const int after = WorkingFolderFreePercent();
    EXPECT_GE(read, std::min(before, after));
    EXPECT_LE(read, std::max(before, after));
}

// The component is made but Start is not called, so it has no link. Each method in the list must
// then report 5 to its caller.
TEST(ScreenBuilders, ALinkThatIsDownGivesFive) {
    testsupport::TestRoot root;
    CKIVMMI::Options options;
    // No pause between frames, so the long run of calls does not wait.
    options.framePause = std::chrono::milliseconds(0);
    options.fileVersion = [] { return std::string("1"); };
    options.mixer = std::make_shared<FakeMixer>();
    options.disk = std::make_shared<FakeDisk>();
    CKIVMMI component(KIVMMI_COMP, options);
    // Static, like the bytes below, so that lambdas without a capture can use them. The two file
    // maps are ordinary locals, which is why the entries using them capture by reference.
    static const std::int32_t states[8] = {};
    static const std::uint8_t bytes[12] = {};
    const std::map<std::string, int> files{{"a.eod", 0}};
    const LoadedFiles loaded{{"a.eod", 0}};
    component.AddPeripheralStateLine("15,3,0");
    // One call for each screen method, with arguments that mostly pick a filled screen. A new
    // screen method needs an entry here to have its link failure covered.
    const std::vector<std::function<int(CKIVMMI&)>> builders{
        [](CKIVMMI& c) { return c.DisplayCscReceiverState(); },
        [](CKIVMMI& c) { return c.DisplayAlarmHistory(); },
        [](CKIVMMI& c) { return c.DisplayBoxStatusMenu(); },
        [](CKIVMMI& c) { return c.DisplayBoxStatusHistory(1, {1}, {2}, {3}, {4}); },
        [](CKIVMMI& c) {
            return c.DisplayBoxId({{0, 1}});
        },
        [](CKIVMMI& c) { return c.DisplayTokenDump(1, 2, 3, 4, 0, 1); },
        [](CKIVMMI& c) { return c.DisplayModuleReinsertion(); },
        [](CKIVMMI& c) { return c.DisplayCoinDump(1, 2, 3, 4, 0, 1); },
        [](CKIVMMI& c) { return c.DisplayConfirmOrError(nullptr, 0); },
        [](CKIVMMI& c) { return c.DisplayResetRecycler(1, 1); },
        [](CKIVMMI& c) { return c.DisplayResetTokenTrashResult(1); },
        [](CKIVMMI& c) { return c.DisplayContainerInsertion(9, 2, 1, 1, 1); },
        [](CKIVMMI& c) { return c.DisplayDioTest(1, 1); },
        [](CKIVMMI& c) { return c.DisplayTagTestInProgress(); },
        [](CKIVMMI& c) {
            return c.DisplayTagTestResult({{0, 1}});
        },
        [](CKIVMMI& c) { return c.DisplayCommunicationTestResult("1.2.3.4", 0); },
        [](CKIVMMI& c) { return c.DisplayDioSensorTest(bytes); },
        [](CKIVMMI& c) { return c.DisplaySamId(1, bytes); },
        [](CKIVMMI& c) { return c.DisplayFirmwareVersion(96, 1, "v"); },
        [](CKIVMMI& c) { return c.DisplayChangeMode(0); },
        [](CKIVMMI& c) { return c.DisplayRebootInProgress(1); },
        [](CKIVMMI& c) { return c.DisplayOsAccessInProgress(1); },
        [](CKIVMMI& c) { return c.DisplayShutdownInProgress(1); },
        [&](CKIVMMI& c) { return c.DisplayLoadOperationData(&files, 0); },
        [](CKIVMMI& c) { return c.DisplayPrintKeyIn(); },
        [](CKIVMMI& c) { return c.DisplaySetSystemTime("t", 2); },
        [](CKIVMMI& c) { return c.DisplayTokenDispenserActions(1, 2, false, 3, 4, true); },
        [](CKIVMMI& c) { return c.DisplayBankNoteActions(1, 1, 0, 2, 2, 0, 3, 3, 0, 4, 4, 0, 0, 0); },
        [](CKIVMMI& c) { return c.DisplayCoinActions(1, 1, 0, 2, 2, 0, 3, 3, 0); },
        [](CKIVMMI& c) { return c.DisplayCheckoutScreen(2, states); },
        [](CKIVMMI& c) { return c.DisplayCheckoutResult(2, true, true); },
        [](CKIVMMI& c) { return c.DisplayCheckoutHistory(); },
        [](CKIVMMI& c) { return c.DisplayDenominationReport(); },
        [](CKIVMMI& c) { return c.DisplaySetIpResult("1.2.3.4", 0); },
        [&](CKIVMMI& c) { return c.DisplayLoadOperationDataResult(&loaded, 0); },
        [](CKIVMMI& c) { return c.DisplayRefundModeSetting(1); },
        [](CKIVMMI& c) { return c.DisplayPaymentModeSetting(1); },
        [](CKIVMMI& c) { return c.DisplayLoudSpeakerVolume(1); },
        [](CKIVMMI& c) { return c.DisplayFirmwareUpdateProgress(100, 1, 5); },
        [](CKIVMMI& c) { return c.DisplayCardLoaderTest(103, 1); },
        [](CKIVMMI& c) { return c.DisplayUpsTest(nullptr, bytes); },
        [](CKIVMMI& c) { return c.DisplayUpsInfo("v", false); },
        [](CKIVMMI& c) { return c.DisplayLedTest(); },
        [](CKIVMMI& c) { return c.DisplayEcuStatus(6); },
    };
    int index = 0;
    for (const auto& builder : builders) EXPECT_EQ(builder(component), 5) << "builder " << index++;
}

}  // namespace
