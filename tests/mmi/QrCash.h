/*
 * Keeps two independent flags, each written by its setter and read back by its getter, while the
 * remaining calls do nothing and report success. A test sets or reads the public flags directly,
 * and the component reaches the same state through the interface.
 */
#pragma once
// The cash service as the user-interface bridge sees it: the passenger's QR-code choice.
#include <atomic>
#include <map>
#include <string>

#include "KivCore/IComponent.h"
#include "KivCore/IModePeripherals.h"

namespace mmitest {

class QrCash : public IComponent, public IModeCashService {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }
    void SetDisablePolling(bool) override {}
    int SendGetVersionAll() override { return 0; }
    int GetVersionAll(std::map<std::string, std::string>&) override { return 0; }
    bool CleanArchive() override { return true; }
    void SetQrCodePayment(bool value) override { qrCode = value; }
    bool IsQrCodePayment() const override { return qrCode.load(); }
    void SetQrCodePaymentDone(bool value) override { qrDone = value; }
    bool IsQrCodePaymentDone() const override { return qrDone.load(); }

    // Atomic, so a test may read them while another thread writes.
    std::atomic<bool> qrCode{false};
    std::atomic<bool> qrDone{false};
};

}  // namespace mmitest
