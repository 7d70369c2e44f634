#pragma once
// What the token sale reaches of its owner and of the components, each
// through the few operations it calls; a null component is absent.
#include <cstdint>
#include <list>
#include <utility>
#include <vector>

#include "mmi/SelectionLists.h"
#include "mmi/VoiceGuidance.h"

class CKIVEvent;
class IAlarmManager;
class IApplicationAddValue;
class IDispenser;
class IMaintenanceCounter;
class IParameters;
class ITicketProcessing;
struct SelectionRecord;

// The application component as the token sale sees it.
class ITokenSaleApplication {
public:
    virtual ~ITokenSaleApplication() = default;
    // Queues an event of the sale to the owner's OnEvent.
    virtual void Post(const CKIVEvent& event) = 0;
    // The sale's timers, owned by the owner component.
    virtual void ArmTimer(std::uint16_t id, std::uint32_t delayMs) = 0;
    virtual void DisarmTimer(std::uint16_t id) = 0;
    // Unit price, quantity, selected destination and the selection-recorded flag.
    virtual SelectionRecord& Selection() = 0;
    virtual std::int32_t GetSelectedLine() const = 0;
    virtual void SetSelectedLine(std::int32_t line) = 0;
    virtual void SetPendingSecondSelection(std::int32_t value) = 0;
    virtual std::int32_t GetCancelTimeOut() const = 0;
    virtual bool IsUnavailable(int flag) const = 0;
    virtual bool IsPreSalesMode() const = 0;
    virtual void SetAddValueSessionEnded() = 0;
    virtual void UpdateIconsAndLights() = 0;
    virtual bool IsTestMode() const = 0;
    virtual int GetMachineType() const = 0;
    virtual std::uint16_t GetStationId() const = 0;
    virtual std::uint16_t GetEquipmentType() const = 0;
    virtual std::uint32_t GetMachineId() const = 0;
    // The ticket-processing requests of the distribution: true when queued.
    [[nodiscard]] virtual bool CallTpCardInformation(std::uint16_t reader, std::uint8_t forceCheck) = 0;
    [[nodiscard]] virtual bool CallTpCreateCard() = 0;
    [[nodiscard]] virtual bool CallTpAddContract(std::uint8_t writeFlag) = 0;
    // The tokens a sale may keep before the dispenser's reader is called faulty.
    virtual std::int32_t GetTokenMaxRetry() const = 0;
};

// The cash service's operations the token sale calls; 0 when sent.
class ITokenSaleCash {
public:
    virtual ~ITokenSaleCash() = default;
    virtual int AcceptPayment(std::int32_t amount, std::int32_t timeoutSeconds) = 0;
    virtual int DenyPayment(std::int32_t amount, std::int32_t timeoutSeconds) = 0;
    virtual int SetBillsAcceptationList(const std::vector<std::uint32_t>& list) = 0;
    virtual int Payback() = 0;
    virtual int CHSTxnFinish() = 0;
    virtual int QrCodePaymentDone(std::uint32_t amount) = 0;
    // The cash service's flag that a QR-code payment completed.
    virtual void SetQrCodePaymentDone(bool done) = 0;
};

// The passenger's QR-code answers: one-byte flags that the user-interface
// bridge writes on its receiving thread.
class IQrPaymentFlags {
public:
    virtual ~IQrPaymentFlags() = default;
    virtual bool IsSelected() const = 0;
    virtual bool IsSucceeded() const = 0;
    virtual bool IsCancelled() const = 0;
    virtual void ClearSelected() = 0;
    // Clears the succeeded and cancelled flags.
    virtual void ClearAnswers() = 0;
};

// The help panel: one block of (line, text) pairs.
struct TokenSaleHelp {
    int block = 11;
    std::vector<std::pair<int, int>> lines;
};

// The user-interface bridge's operations the token sale screens use.
class ITokenSaleScreens {
public:
    virtual ~ITokenSaleScreens() = default;
    virtual int DisplayStationPrice(int line, int unitPrice, int totalPrice, int quantity, int destination,
                                    bool recorded) = 0;
    virtual int DisplayDistributionStatus(int status, int a, int b, int c) = 0;
    virtual int DisplayHelpMessage(const TokenSaleHelp& help) = 0;
    virtual int DisplayInformation(int a, int b, int c, int d) = 0;
    virtual void PlayVoiceGuidance(const std::vector<VoiceGuidanceItem>& items) = 0;
    virtual int DisplayAction(const std::list<int>& actions, bool flag) = 0;
    virtual int DisplayPriceSelection(const std::vector<SelectionList>& lists) = 0;
    virtual int StartDisplayScrollingMessage(int message) = 0;
};

// The components, as resolved by Activate.
struct TokenSaleComponents {
    ITicketProcessing* ticketProcessing = nullptr;
    ITokenSaleScreens* mmi = nullptr;
    ITokenSaleCash* cash = nullptr;
    IParameters* parameters = nullptr;
    IDispenser* tokenDispenser = nullptr;
    IMaintenanceCounter* maintenanceCounter = nullptr;
    IAlarmManager* alarmManager = nullptr;
    IApplicationAddValue* addValueReader = nullptr;
};
