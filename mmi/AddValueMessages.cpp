/*
 * Builds one small JSON object per message and passes its ownership to SendJsonObject, whose
 * result becomes the function's own. The card names and message texts come from two tables that
 * are filled on first use and kept until the program ends, so references to their entries stay
 * valid between calls.
 */
#include "mmi/AddValueMessages.h"

#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "mmi/ScreenDocument.h"
#include "mmi/TextConverters.h"

namespace {

// The names and texts are written here in UTF-8 and converted once.
const std::map<std::int32_t, std::string>& ProfileNames() {
    // The lambda runs once, at the first call, and the language makes this initialisation
    // thread-safe; later calls only read the map.
    static const std::map<std::int32_t, std::string> names = [] {
        const std::pair<std::int32_t, std::string_view> sources[] = {
            {0, "Talvero普通卡"},      {1, "Talvero爱心月票卡"},      {2, "Talvero成人月票卡"},
            {3, "Talvero学生月票卡"},  {6, "Brenlo省通卡普通卡"},     {8, "Talvero老年卡"},
            {11, "Talvero电信联名卡"}, {13, "Talvero爱心学生月票卡"}, {15, "Talvero公务员卡"},
            {17, "Talvero优特卡"},     {18, "Talvero劳模月票卡"},     {19, "Talvero老人月票卡"},
            {80, "Talvero工行联名卡"}, {81, "Talvero中行联名卡"}};
        std::map<std::int32_t, std::string> made;
        // Converting while the table is filled means that a lookup returns text already in the OEM
        // code page.
        for (const auto& [code, name] : sources) made[code] = Utf8ToOem(name);
        return made;
    }();
    return names;
}

const std::vector<std::pair<std::string, std::string>>& Messages() {
    static const std::vector<std::pair<std::string, std::string>> messages = [] {
        // The array length ties the table to kAddValueMessages: an extra entry does not compile,
        // while a missing one would leave an empty pair at the end.
        const std::pair<std::string_view, std::string_view> sources[kAddValueMessages] = {
            {"充值卡座异常 请到客服中心处理", "Error,Please contact the service center"},
            {"卡余额已达上限 请取回现金及卡片", "Maximum Amount Reached"},
            {"退款失败 请到客服中心处理", "Refund Error,Please contact the service center"},
            {"付款超时 请取回现金及卡片", "Payment Timeout"},
            {"支付已取消 请取回现金及卡片", "Payment Cancel"},
            {"充值设备异常 请到其它台设备充值", "Technical Incident"},
            {"系统繁忙 请稍候在试", "System busy, Please try again later"},
            {"卡片无效 请联系发卡方", "Invalid Card, Please contact the card provider"},
            {"卡片过期 请联系发卡方", "Expire Card, Please contact the card provider"},
            {"暂不支持异地卡充值", "Offsite card recharge is not supported at this time"}};
        std::vector<std::pair<std::string, std::string>> made;
        // The English texts are plain ASCII and are stored without conversion.
        for (const auto& [chinese, english] : sources) made.emplace_back(Utf8ToOem(chinese), std::string(english));
        return made;
    }();
    return messages;
}

JsonPtr NewObject() { return JsonPtr(cJSON_CreateObject()); }

}  // namespace

std::string CardProfileName(std::int32_t profile) {
    const auto found = ProfileNames().find(profile);
    // Keeps at most 31 bytes, not characters, of the converted name. An unknown code gives an
    // empty string, which is still sent as the card profile.
    return found == ProfileNames().end() ? std::string() : found->second.substr(0, 31);
}

// Messages count from 1 while the vector counts from 0. Outside 1 to 10, at() throws
// std::out_of_range.
const std::pair<std::string, std::string>& AddValueMessage(int index) { return Messages().at(index - 1); }

int SendAddValueCardInfo(IMMILink& link, const AddValueCardSummary& card) {
    const auto& d = card.expiry;
    // The expiry array has no terminator, so the text is put together from single characters:
    // 20081231 becomes 2008/12/31. An array left at its zero default is sent as an empty string,
    // because c_str() then starts with a terminator.
    const std::string expiry = std::string{d[0], d[1], d[2], d[3], '/', d[4], d[5], '/', d[6], d[7]};
    JsonPtr object = NewObject();
    // cJSON copies the string it is given, so the temporary name need only live until the end of
    // this call.
    cJSON_AddStringToObject(object.get(), "cardProfile", CardProfileName(card.profile).c_str());
    cJSON_AddStringToObject(object.get(), "expiredData", expiry.c_str());
    // The balance travels as a JSON string, unlike the amounts in the inserted and result
    // messages, which travel as numbers.
    cJSON_AddStringToObject(object.get(), "remainingAmount", std::to_string(card.balance).c_str());
    return SendJsonObject(std::move(object), link);
}

int SendAddValueCardMessage(IMMILink& link, int index) {
    // This check has to come before the lookup, which would throw for such an index instead of
    // returning a code.
    if (index < 1 || index > kAddValueMessages) return kScreenNotSent;
    const auto& [chinese, english] = AddValueMessage(index);
    JsonPtr object = NewObject();
    cJSON_AddStringToObject(object.get(), "cardMsgCN", chinese.c_str());
    cJSON_AddStringToObject(object.get(), "cardMsgEN", english.c_str());
    return SendJsonObject(std::move(object), link);
}

int SendAddValueInserted(IMMILink& link, int remaining, int inserted) {
    JsonPtr object = NewObject();
    cJSON_AddNumberToObject(object.get(), "remainBalance", remaining);
    cJSON_AddNumberToObject(object.get(), "amountInserted", inserted);
    return SendJsonObject(std::move(object), link);
}

int SendAddValueResult(IMMILink& link, int before, int added, int current) {
    JsonPtr object = NewObject();
    cJSON_AddNumberToObject(object.get(), "originalBalance", before);
    cJSON_AddNumberToObject(object.get(), "addedAmount", added);
    cJSON_AddNumberToObject(object.get(), "currentAmount", current);
    return SendJsonObject(std::move(object), link);
}

int SendShowAddValueButton(IMMILink& link, bool show) {
    JsonPtr object = NewObject();
    cJSON_AddBoolToObject(object.get(), "ShowAddValueButton", show ? 1 : 0);
    return SendJsonObject(std::move(object), link);
}

int SendHighestFare(IMMILink& link, int count) {
    JsonPtr object = NewObject();
    // The value sent is one above the argument: a count of 3 goes out as 4.
    cJSON_AddNumberToObject(object.get(), "HighestFare", count + 1);
    return SendJsonObject(std::move(object), link);
}
