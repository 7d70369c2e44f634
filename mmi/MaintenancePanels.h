#pragma once
// Screen documents of the maintenance screens: the caption document, the
// version document, the equipment-management menus (panels 200 and 201) and
// the generic panels 1001 to 1005. Each answers 0 when the link queued its
// document and 5 otherwise.
#include <cstdint>
#include <list>
#include <map>
#include <string>

class IMMILink;

using MenuEntries = std::map<std::int32_t, std::int32_t>;

// Panel 9998: the trail's text as "MultipleCaption", or no such attribute when `trail` is null.
int SendCaptionDocument(IMMILink& link, const std::list<int>* trail);
// Panel 9999: the program's file version (already in the OEM code page).
int SendVersionDocument(IMMILink& link, const std::string& version);
// Panels 200 and 201: the menu's functions by ascending position.
int SendManagementMenu(IMMILink& link, int panel, const MenuEntries& entries);
// Panel 1001.
int SendFunctionMenu(IMMILink& link, int caption, const MenuEntries& entries);
// Panels 1002 and 1003; the pending flag is cleared for the codes that end the command.
int SendDeviceCommandResult(IMMILink& link, int title, int code, std::uint8_t* pending, const char* version);
int SendDeviceAmountResult(IMMILink& link, int title, int code, std::uint8_t* pending, const char* amount);
// Panel 1004: the file names (already in the OEM code page), numbered from 1.
int SendFileSelection(IMMILink& link, int caption, const std::list<std::string>& files);
// Panel 1005: one line for each of the 14 modules whose flag is 1.
int SendNotInPositionWarning(IMMILink& link, const std::uint8_t* flags);
