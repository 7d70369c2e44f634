#pragma once
// The self tests a device service offers the agent's test menu.

// Unlock, stop, start and lock of the peripheral; 0 on success.
class IDeviceTest {
public:
    virtual ~IDeviceTest() = default;
    virtual int TestPeripheral() = 0;
};

// Asks a card reader whether a card is present; the answer comes as a reader event.
class ICardPresence {
public:
    virtual ~ICardPresence() = default;
    virtual int IsCardPresent() = 0;
};

// Asks the air conditioning for its temperature status; 0 when accepted, the answer comes as an event.
class ITemperatureTest {
public:
    virtual ~ITemperatureTest() = default;
    virtual int AirCondGetTemperatureStatus() = 0;
};
