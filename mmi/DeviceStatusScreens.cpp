/*
 * Builds the status documents for the UPS, the LED test and the ECU, and scales a mixer value to a
 * percentage. UPS readings are kept in fixed character arrays, which Put fills and Text turns into
 * strings before they enter a document. A missing version or volume keeps its label, with an empty
 * text.
 */
#include "mmi/DeviceStatusScreens.h"

#include <cstring>
#include <memory>
#include <string_view>

#include "mmi/ScreenDocument.h"

namespace {

// Items 5, 6 and 7 also get a value label in SendEcuStatus; the other items send the named area
// alone.
constexpr StepName kEcuItems[] = {{1, "MainPanel"}, {2, "ECU_Status"}, {3, "OS_Version"},  {4, "ComPort"},
                                  {5, "Disk"},      {6, "Volume"},     {7, "KIV_Version"}, {8, "EOD"}};

// Clearing the whole field first removes the rest of a longer old text. At most N - 1 characters
// are copied, so the last byte stays zero and a longer text is cut; N must be at least 1.
template <std::size_t N>
void Put(std::array<char, N>& field, std::string_view text) {
    field.fill('\0');
    text.copy(field.data(), N - 1);
}

// The length is bounded by N, so a field filled to its last byte without a closing zero is still
// read within its limits.
template <std::size_t N>
std::string Text(const std::array<char, N>& field) {
    return std::string(field.data(), strnlen(field.data(), N));
}

}  // namespace

// Overwrites the seven readings that SendUpsTest shows with fixed texts; nothing is measured here.
void FillUpsSampleValues(UpsReading& reading) {
    Put(reading.inputVoltage, "100.0");
    Put(reading.inputFaultVoltage, "101.0");
    Put(reading.outputVoltage, "101.0");
    Put(reading.outputCurrent, "333");
    Put(reading.inputFrequency, "52.0");
    Put(reading.batteryVoltage, "54.0");
    Put(reading.temperature, "36.8");
}

int SendUpsTest(IMMILink& link, const UpsReading& reading, bool available) {
    // The order of this table is the order of the labels in the document.
    const struct {
        const char* name;
        std::string text;
    } measurements[] = {
        {"BatteryVoltage", Text(reading.batteryVoltage)}, {"InputFaultVoltage", Text(reading.inputFaultVoltage)},
        {"InputFrequency", Text(reading.inputFrequency)}, {"InputVoltage", Text(reading.inputVoltage)},
        {"OutputCurrent", Text(reading.outputCurrent)},   {"OutputVoltage", Text(reading.outputVoltage)},
        {"Temperature", Text(reading.temperature)},
    };
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* main = NewAreaDocument(*document, 212, "MainPanel");
    for (const auto& [name, text] : measurements) {
        AddElement(*main, "Label", name);
        // Each reading makes two labels, such as Temperature and Temperature_Text. The joined name
        // is a temporary that lives until this statement ends, long enough for the call.
        AddTextLabel(*main, (std::string(name) + "_Text").c_str(), text);
    }
    AddNumbered(*main, "Label", "Available", "CaptionID", available ? 8 : 9);
    AddNumbered(*main, "Label", "OnBattery", "CaptionID", available ? 10 : 11);
    return SendScreenDocument(std::move(document), link);
}

int SendUpsInfo(IMMILink& link, const std::string& version) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* main = NewAreaDocument(*document, 235, "MainPanel");
    AddElement(*main, "Label", "VersionNumber");
    AddTextLabel(*main, "VersionNumber_Text", version);
    AddElement(*main, "Label", "UPS");
    // An empty version selects caption 15, a filled one 14.
    AddNumbered(*main, "Label", "UPS_Text", "CaptionID", version.empty() ? 15 : 14);
    return SendScreenDocument(std::move(document), link);
}

int SendLedTest(IMMILink& link) {
    auto document = std::make_unique<TiXmlDocument>();
    NewAreaDocument(*document, 236, "MainPanel");
    return SendScreenDocument(std::move(document), link);
}

int SendEcuStatus(IMMILink& link, int item, const EcuReadings& readings) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* area = NewAreaDocument(*document, 239, NameOfStep(kEcuItems, item));
    if (item == 5) AddNumbered(*area, "Label", "Disk_Info", "Text", readings.diskFreePercent);
    if (item == 6)
        AddTextLabel(*area, "Volume_Info",
                     readings.volumePercent ? std::to_string(*readings.volumePercent) : std::string());
    if (item == 7) AddTextLabel(*area, "KIV_Version_Info", readings.version);
    return SendScreenDocument(std::move(document), link);
}

std::optional<int> VolumePercent(int mixerValue) {
    if (mixerValue < 0) return std::nullopt;
    // Maps 0 to 65535 onto 0 to 100 and drops the fraction: 32768 gives 50, 65534 gives 99 and
    // only 65535 reaches 100. Larger input is not capped.
    return static_cast<int>(static_cast<std::uint32_t>(mixerValue) * 100u / 65535u);
}
