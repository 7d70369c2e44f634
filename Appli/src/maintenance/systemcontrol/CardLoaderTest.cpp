/*
 * Ties the add-value reader to the card-loader screen: Begin starts the polling and sets the
 * option before showing position 0, then OnReaderEvent redraws the position on each card event,
 * and an absent port just drops its own step.
 */
#include "Appli/src/maintenance/systemcontrol/CardLoaderTest.h"

#include "Appli/src/automaton/AutomatonTrace.h"
#include "kivtools/CTrace.h"
#include "mmi/IAgentDeviceScreens.h"
#include "Services/addvalue/IAddValueReaderTests.h"
#include "Services/addvalue/IApplicationAddValue.h"

void CardLoaderTest::Line(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

void CardLoaderTest::Begin() {
    Line(CTrace::kDebug, "BeginCardLoaderTest - START");
    if (m_ports.reader != nullptr) m_ports.reader->StartPollingAddValue();
    if (m_ports.options != nullptr) m_ports.options->SetAddValueOption8(1);
    if (m_ports.screens != nullptr) (void)m_ports.screens->DisplayCardLoaderTest(kEntryCaption, 0);
    Line(CTrace::kDebug, "BeginCardLoaderTest - END");
}

void CardLoaderTest::OnReaderEvent(std::int16_t userType) {
    // Other user types leave before anything is traced or drawn, so below this line "not detected"
    // can only mean ejected.
    if (userType != kCardDetected && userType != kCardEjected) return;
    Line(CTrace::kInfo, userType == kCardDetected
                            ? "TreatAllAddValueAll - ADDVAlUE_EVT_USERTYPE_CARD_DECTECTION_MAINT return event received"
                            : "TreatAllAddValueAll - ADDVAlUE_EVT_USERTYPE_CARD_EJECTED return event received");
    // Type 4 shows 1 and type 2 shows 0, the same value as on entry.
    if (m_ports.screens != nullptr)
        (void)m_ports.screens->DisplayCardLoaderTest(kEntryCaption, userType == kCardDetected ? 1 : 0);
}
