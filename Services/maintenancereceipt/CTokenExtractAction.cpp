/*
 * Prints the figures of one extraction from the copy taken at construction; no counter is read, so
 * later changes to the machine do not alter a reprint.
 */
#include "Services/maintenancereceipt/CTokenExtractAction.h"

CTokenExtractAction::CTokenExtractAction(const TokenExtractValues& values)
    : CReceiptActionBase(MAINT_ACTION_TOKEN_EXTRACTION, kReceipt), m_values(values) {}

void CTokenExtractAction::GenerateLines() {
    Line("TransactionNumberLabel", Values(m_values.transactionNumber));
    BlankLine();
    Line("ContainerNumber", Values(m_values.containerNumber));
    Line("ContainerID", Values(m_values.containerId));
    Line("RemainingQty", Values(m_values.remaining));
    Line("DumpedQty", Values(m_values.dumped));
}
