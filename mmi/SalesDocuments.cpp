/*
 * Turns sale figures into flat JSON objects and sends them. Each sender creates an object, adds
 * its members and moves it into SendJsonObject, which prints it, hands it to the link and frees
 * it. Amounts arrive in tenths and leave in one of two forms: whole units as a number, or text
 * with one decimal from TenthsText. Nothing is remembered between calls.
 */
#include "mmi/SalesDocuments.h"

#include <cstdlib>

#include "mmi/ScreenDocument.h"

namespace {

JsonPtr NewObject() { return JsonPtr(cJSON_CreateObject()); }
void AddNumber(cJSON* object, const char* name, int value) {
    // The object takes ownership of the new item, so the item must not be deleted separately.
    cJSON_AddItemToObject(object, name, cJSON_CreateNumber(static_cast<double>(value)));
}
void AddString(cJSON* object, const char* name, const std::string& value) {
    cJSON_AddItemToObject(object, name, cJSON_CreateString(value.c_str()));
}

}  // namespace

std::string TenthsText(int tenths) {
    // The tenths of a negative amount keep only the sign of the units, which an amount above -1 lacks.
    const char* const sign = tenths < 0 && tenths > -10 ? "-" : "";
    // Integer division rounds towards zero, so -25 prints as "-2" and "5", giving "-2.5". For -5
    // the units are a plain 0, and the sign comes from `sign`, giving "-0.5".
    return sign + std::to_string(tenths / 10) + "." + std::to_string(std::abs(tenths % 10));
}

std::optional<int> DistributionMessage(int status) {
    switch (status) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 5:
            return 2;
        case 6:
            return 3;
        case 7:
            return 4;
        case 20:
            return 5;
        case 23:
            return 6;
        case 24:
        case 25:
            return 7;
        case 201:
            return 8;
        case 202:
            return 9;
        case 300:
            return 10;
        case 301:
            return 11;
        case 302:
            return 12;
        default:
            break;
    }
    // The ranges here and below lead to overlapping messages: 34, 64 and 100 all give 13. A
    // message therefore cannot be turned back into its status.
    if ((status >= 34 && status <= 39) || status == 42 || status == 44 || (status >= 47 && status <= 49))
        return status - 21;
    if ((status >= 64 && status <= 68) || (status >= 70 && status <= 73)) return status - 51;
    if (status >= 100 && status <= 110) return status - 87;
    // SendDistributionStatus then leaves the "Message" member out instead of sending a default.
    return std::nullopt;
}

int SendStationPrice(IMMILink& link, int line, int unitPrice, int totalPrice, int selectedStation) {
    JsonPtr object = NewObject();
    AddNumber(object.get(), "LineNumber", line);
    AddNumber(object.get(), "SelectedStation", selectedStation);
    // Whole units are sent and the division drops the tenths: 125 becomes 12.
    AddNumber(object.get(), "TicketPrice", unitPrice / 10);
    AddNumber(object.get(), "TotalPrice", totalPrice / 10);
    return SendJsonObject(std::move(object), link);
}

int SendPaidAmount(IMMILink& link, int paid) {
    JsonPtr object = NewObject();
    AddNumber(object.get(), "Paid_Show", paid / 10);
    return SendJsonObject(std::move(object), link);
}

int SendDistributionStatus(IMMILink& link, int status, int totalPrice, int quantity, int change) {
    JsonPtr object = NewObject();
    // Status 300 also has a message, 10, while 303 is not in the table and goes out without one.
    AddNumber(object.get(), "DistributionStatus", status == 300 || status == 303 ? 0 : 1);
    AddNumber(object.get(), "OrderedQty", quantity);
    AddString(object.get(), "TotalPrice", TenthsText(totalPrice));
    AddString(object.get(), "ChangeAmount", TenthsText(change));
    if (const std::optional<int> message = DistributionMessage(status)) AddNumber(object.get(), "Message", *message);
    return SendJsonObject(std::move(object), link);
}

int SendTouchScreenTest(IMMILink& link) {
    JsonPtr object = NewObject();
    AddString(object.get(), "TestTouchMaintenmenceScreen", "1");
    return SendJsonObject(std::move(object), link);
}
