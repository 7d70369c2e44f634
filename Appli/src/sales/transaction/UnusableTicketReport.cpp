/*
 * Turns the description of a trashed or kept token into a transaction report of type 11.
 */
#include "Appli/src/sales/transaction/UnusableTicketReport.h"

#include <cstring>

STransactionReport BuildUnusableTicketReport(const UnusableTicket& ticket) {
    STransactionReport report;
    // Clears the whole record first, so the fields not set below go to the log as zero.
    std::memset(&report, 0, sizeof report);
    report.DataType = kDataTypeTransaction;
    report.Tx.Body.TransactionType = 11;
    TxUnusableTicket& body = report.Tx.Body.UnusableTicket;
    body.Physical.High = ticket.physicalHigh;
    body.Physical.Low = ticket.physicalLow;
    body.Field2 = ticket.ticketType;
    body.Field3 = ticket.containerId;
    body.TransactionStatus = ticket.situation;
    body.Field5 = ticket.serviceProvider;
    body.Field6 = ticket.station;
    return report;
}
