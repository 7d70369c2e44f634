#include "mmi/MMIFlags.h"

#include "Services/cash/CRororoduz.h"

std::atomic<std::uint8_t> g_qrPaymentSucceeded{0};
std::atomic<std::uint8_t> g_paymentCancelRequested{0};

void ClearStationScreenFlags() {
    g_bQrCodePayment = 0;
    g_qrPaymentSucceeded = 0;
    g_paymentCancelRequested = 0;
}
