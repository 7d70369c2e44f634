#pragma once
// The agent's answers on the test and reset screens of the newer menus: the
// input/output board's outputs and sensors, the tag reader, the coin
// recyclers' and the token trash's resets, the token trash box and the
// add-value reader's tests. A key outside a screen's range, or a device
// missing, marks no row or shows a failure, never a success. Runs on the
// application's thread.
#include <cstdint>
#include <span>
#include <string>

#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"

class CKIVEvent;
class IAddValueReaderTests;
class IAutomatonTrace;
class ICashDeviceTests;
class IDispenser;
class IMaintenanceCounter;

// What the screens show.
class IResetScreensDisplays {
public:
    virtual ~IResetScreensDisplays() = default;
    // Row 0 to 4 of the output test, or -1 for none, marked done or failed.
    virtual void ShowOutputRow(std::int16_t row, bool done) = 0;
    // Row 0 to 2 of the recycler reset, or -1 for none.
    virtual void ShowRecyclerRow(std::int16_t row, bool done) = 0;
    virtual void ShowTokenTrashReset(bool done) = 0;
    virtual void ShowManagementMenu() = 0;
};

// The token trash's receipt, its box's tag and the central system.
class ITokenTrashLinks {
public:
    virtual ~ITokenTrashLinks() = default;
    // The trash-box-reset receipt printed; nothing without the printer.
    virtual void PrintReset() = 0;
    // The containers forget the trash box's tag.
    virtual void ForgetBoxTag() = 0;
    // The central system is told the box was taken out.
    virtual void ReportBoxRemoved() = 0;
};

// The card-loader test's reader and the cash service's polling.
class ICardLoaderLinks {
public:
    virtual ~ICardLoaderLinks() = default;
    // The reader stops polling; nothing without the reader.
    virtual void StopReader() = 0;
    virtual void EjectCard() = 0;
    // The cash service polls again (even without the reader).
    virtual void ResumeCashPolling() = 0;
};

// The newer screens' rules the automaton keeps.
class INewScreenReader {
public:
    virtual ~INewScreenReader() = default;
    // The state's line, when the state has one.
    virtual void WriteStateLine() = 0;
    // The event's keyed text, read and traced as the state does.
    virtual std::string KeyedText(const CKIVEvent& event) = 0;
};

struct ResetScreensPorts {
    IResetScreensDisplays* screens = nullptr;
    // Null without the cash service's board tests: every output or reset fails.
    ICashDeviceTests* board = nullptr;
    // Null without the token dispenser: the trash is not reset.
    IDispenser* tokenDispenser = nullptr;
    IMaintenanceCounter* counters = nullptr;
    ITokenTrashLinks* trash = nullptr;
    // Null without the add-value reader's tests.
    IAddValueReaderTests* addValueTests = nullptr;
    ICardLoaderLinks* cardLoader = nullptr;
    INewScreenReader* reader = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class ResetScreens {
public:
    explicit ResetScreens(const ResetScreensPorts& ports) : m_ports(ports) {}

    static std::span<const ScreenRoute<ResetScreens>> ScreenRoutes();

    MaintenanceStep OnOutputTestScreen(const MMIScreenEvent& screen);
    MaintenanceStep OnTagReaderTestScreen(const MMIScreenEvent& screen);
    MaintenanceStep OnSensorTestScreen(const MMIScreenEvent& screen);
    MaintenanceStep OnRecyclerResetScreen(const MMIScreenEvent& screen);
    MaintenanceStep OnTokenTrashResetScreen(const MMIScreenEvent& screen);
    // States 133, 134 and 136, and 221 to 224: the state's line, then the keyed text where they read one.
    MaintenanceStep OnTrashBoxScreen(const CKIVEvent& event, const MMIScreenEvent& screen);
    MaintenanceStep OnAddValueTestScreen(const CKIVEvent& event, const MMIScreenEvent& screen);

private:
    // The receipt, the trash counter 118 cleared and the dispenser's trash reset; true when it reset it.
    bool ResetTokenTrash();
    void WriteStateLine();
    std::string KeyedText(const CKIVEvent& event);
    MaintenanceStep ToManagementMenu();
    void Trace(int level, const std::string& text) const;

    const ResetScreensPorts m_ports;
};
