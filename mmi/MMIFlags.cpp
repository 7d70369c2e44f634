/*
 * Defines the two atomic flags of the selection screen and resets them together with the cash
 * service's QR-code request.
 */
#include "mmi/MMIFlags.h"

#include "KivCore/IModePeripherals.h"
#include "KivCore/ModeAccess.h"

std::atomic<std::uint8_t> g_qrPaymentSucceeded{0};
std::atomic<std::uint8_t> g_paymentCancelRequested{0};

void ClearStationScreenFlags() {
    // Without a cash service the two atomics are still cleared.
    if (IModeCashService* cash = FindComponent<IModeCashService>(RORORODUZ_COMP)) cash->SetQrCodePayment(false);
    g_qrPaymentSucceeded = 0;
    g_paymentCancelRequested = 0;
}
