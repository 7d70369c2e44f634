/*
 * Sends the pending parameter file names, if there are any, and then the service status as a
 * second JSON object. The outcome of the first object does not hold back the second, and only the
 * second decides the return value. The mark obtained from Pending goes back through Sent, which is
 * called once the names are queued or dropped.
 */
#include "mmi/ServiceStatus.h"

#include <cstdio>
#include <iostream>

#include "mmi/KIVMMIVersion.h"
#include "mmi/ScreenDocument.h"
#include "mmi/TextConverters.h"

namespace {

void SendFileNames(IMMILink& link, CKIVMMIVersion& version) {
    SParameterFileNames names;
    std::uint64_t mark = 0;
    if (!version.Pending(names, mark)) return;
    JsonPtr object(cJSON_CreateObject());
    const std::pair<const char*, const std::u16string*> members[] = {
        {"networkfileName", &names.network}, {"ulmoguifileName", &names.ulmogui}, {"resoursfileName", &names.resours}};
    for (const auto& [member, name] : members) {
        std::string narrow;
        // WideToAnsiString leaves its output alone when the conversion throws, so `narrow` stays
        // empty and the name is treated as an empty one.
        WideToAnsiString(narrow, *name);
        if (narrow.empty()) {
            version.Sent(mark);  // an empty name: the names are dropped
            return;
        }
        std::cout << "g_KIVMMIVersion.m_" << member << ": " << narrow << std::endl;
        cJSON_AddItemToObject(object.get(), member, cJSON_CreateString(narrow.c_str()));
    }
    // Sent is called only after the link took the object; otherwise the names remain pending for a
    // later call.
    if (SendJsonObject(std::move(object), link) == kScreenSent) version.Sent(mark);
}

}  // namespace

int SendServiceStatusObjects(IMMILink& link, CKIVMMIVersion& version, const std::string& fileVersion,
                             std::optional<int> deviceId, int serviceType, int localStation) {
    SendFileNames(link, version);
    JsonPtr object(cJSON_CreateObject());
    char device[16];
    // Pads to nine digits: 1234 gives "000001234", and no device id gives nine zeros. The longest
    // int takes 11 characters, which fits the buffer.
    std::snprintf(device, sizeof device, "%09d", deviceId.value_or(0));
    const std::string versionText = Utf8ToOem(fileVersion);
    const std::string deviceText = Utf8ToOem(device);
    // The two members go out together or not at all; the two numbers below are sent in either
    // case.
    if (!versionText.empty() && !deviceText.empty()) {
        cJSON_AddItemToObject(object.get(), "KivVersion", cJSON_CreateString(versionText.c_str()));
        cJSON_AddItemToObject(object.get(), "DeviceID", cJSON_CreateString(deviceText.c_str()));
    }
    cJSON_AddItemToObject(object.get(), "ServiceType", cJSON_CreateNumber(serviceType));
    cJSON_AddItemToObject(object.get(), "LocalStation", cJSON_CreateNumber(localStation));
    return SendJsonObject(std::move(object), link);
}
