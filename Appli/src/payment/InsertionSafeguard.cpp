/*
 * Flags a repeated insertion within 700 ms of the kept one; a duplicate leaves the kept record
 * alone, so repeats never extend the window.
 */
#include "Appli/src/payment/InsertionSafeguard.h"

#include "platform/Clock.h"

InsertionSafeguard::Verdict InsertionSafeguard::Check(const InsertionRecord& current) {
    Verdict verdict;
    if (m_hasKept) {
        verdict.elapsedMs = platform::TicksElapsed(m_kept.tick, current.tick);
        verdict.duplicate = current.SameInsertion(m_kept) && verdict.elapsedMs < kDuplicateWindowMs;
    }
    if (!verdict.duplicate) {
        m_kept = current;
        m_hasKept = true;
    }
    return verdict;
}
