#pragma once
// Flags of the passenger's selection screen, set by the answer reader and read
// and cleared by the token sale. The QR-code request itself is the cash
// service's, set through IModeCashService::SetQrCodePayment.
#include <atomic>
#include <cstdint>

extern std::atomic<std::uint8_t> g_qrPaymentSucceeded;
extern std::atomic<std::uint8_t> g_paymentCancelRequested;

// Clears the three flags.
void ClearStationScreenFlags();
