#pragma once
// The JSON objects that keep the sale screens up to date. Amounts are in
// tenths of the currency unit; each operation answers 0 when the link queued
// the object and 5 otherwise.
#include <optional>
#include <string>

class IMMILink;

// An amount in tenths as "%d.%d" of units and tenths.
std::string TenthsText(int tenths);
// The message of a distribution status code; none for a code the table lacks.
std::optional<int> DistributionMessage(int status);

int SendStationPrice(IMMILink& link, int line, int unitPrice, int totalPrice, int selectedStation);
int SendPaidAmount(IMMILink& link, int paid);
int SendDistributionStatus(IMMILink& link, int status, int totalPrice, int quantity, int change);
int SendTouchScreenTest(IMMILink& link);
