#pragma once
// The card-loader test (state 219): its entry starts the add-value reader's
// polling with its maintenance option 8 and shows the test without a card;
// the reader's card detected and ejected show the card's position. Runs on
// the application's thread.
#include <cstdint>
#include <string>

class IAddValueReaderTests;
class IAgentDeviceScreens;
class IApplicationAddValue;
class IAutomatonTrace;

// Each null when absent; trace may be null.
struct CardLoaderTestPorts {
    IApplicationAddValue* reader = nullptr;
    IAddValueReaderTests* options = nullptr;
    IAgentDeviceScreens* screens = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class CardLoaderTest {
public:
    static constexpr int kEntryCaption = 103;
    static constexpr std::int16_t kCardDetected = 4;  // ADDVAlUE_EVT_USERTYPE_CARD_DECTECTION_MAINT
    static constexpr std::int16_t kCardEjected = 2;   // ADDVAlUE_EVT_USERTYPE_CARD_EJECTED

    explicit CardLoaderTest(const CardLoaderTestPorts& ports) : m_ports(ports) {}

    void Begin();
    // An event of the add-value reader while the test runs; the others are ignored.
    void OnReaderEvent(std::int16_t userType);

private:
    void Line(int level, const std::string& text) const;

    const CardLoaderTestPorts m_ports;
};
