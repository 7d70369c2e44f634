/*
 * Keeps one process-wide, non-owning pointer in an atomic, so threads can exchange it without a
 * lock.
 */
#include "Data/CheckoutHistory.h"

#include <atomic>

namespace {
std::atomic<ICheckoutHistory*> g_checkoutHistory{nullptr};
}

void SetCheckoutHistory(ICheckoutHistory* history) { g_checkoutHistory.store(history); }

ICheckoutHistory* GetCheckoutHistory() { return g_checkoutHistory.load(); }
