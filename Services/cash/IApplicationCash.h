#pragma once
// What the application component asks of the cash-handling service.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the cash library did with the coin escrow a power cut left; `answered` false when it did
// not say in time.
struct StartEscrowSettlement {
    std::int32_t returned = 0;
    std::int32_t encashed = 0;
    bool answered = false;
};

class IApplicationCash {
public:
    virtual ~IApplicationCash() = default;
    // Copies the door-state bytes kept from the door events (byte 0 not 0: a door open);
    // 0, non-zero when more than 12 are asked.
    virtual int GetDoorsState(std::uint8_t* buffer, std::size_t count) const = 0;
    // Waits and reports success; sends nothing to the cash library.
    virtual int ResetAR(bool flag) = 0;
    // Denies the opening of the door; 0 on success.
    virtual int BoxSecuDenyOpening(std::uint32_t door) = 0;
    // Allows the opening of the door; 0 on success.
    virtual int BoxSecuAcceptOpening(std::uint32_t door) = 0;
    // True while the banknote acceptor answers.
    virtual bool IsBnaAvailable() const = 0;
    virtual void Rororoduz_SetDisablePolling(bool disabled) = 0;
    // Sets an output of the input/output board; 0 when done.
    virtual int StartDIOSignal(std::uint32_t output, bool on) = 0;

    // The device events' and telecommands' work of the application.
    virtual bool GetPassengerDetection() { return false; }
    virtual int StartCountIntrusion() { return 0; }
    // One of the service's synthetic disable alarms, by name.
    virtual void UpdateSynthAlarm(const std::string&, bool) {}
    // The change module's automatic resets allowed for an error class (2, 3, or 4 both).
    virtual void setNumberAutoReset(int, int) {}
    // Moves notes from the recyclers into the vault: module 5, selector 11, 12 or 13.
    virtual int MoveIntoBox(int, std::uint32_t, std::uint32_t) { return 0; }
    virtual int SetBillsAcceptationList(const std::vector<std::uint32_t>&) { return 0; }
    // Answered by the payment-means event.
    virtual int GetPaymentMeans(std::uint32_t) { return 0; }
    // Clears the passenger's QR-code choice.
    virtual void ClearQrCodePayment() {}
    // Rebuilds the box records from the maintenance counters unless a box is marked extracted.
    virtual int RefreshHopperInformation() = 0;
    // What the cash library's start found in the coin escrow, left there until settled.
    virtual std::int32_t GetStartEscrowHeld() const { return 0; }
    // Gives that escrow back (into the box when it cannot go back) or puts it into the box;
    // waits for the library's answer.
    [[nodiscard]] virtual StartEscrowSettlement SettleStartEscrow(bool /*payBack*/) { return {}; }
    // The extraction flags of a box below 15; the context is saved.
    virtual void SetHopperExtractionState(int boxId, bool extracted, bool automatic) = 0;
    // An agent intervention: a box's extraction allowed or refused, the maintenance mode, the
    // hoppers' supervision and the map of the boxes taken out; 0 when the command went.
    virtual int Hopper_AcceptExtraction(int /*boxId*/) { return 0; }
    virtual int Hopper_DenyExtraction(int /*boxId*/) { return 0; }
    virtual int SetMaintenanceMode(bool /*on*/) { return 0; }
    virtual int SuperviseHoppers(bool /*on*/) { return 0; }
    virtual void ClearHopperMap() {}
};
