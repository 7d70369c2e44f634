#pragma once
// Screen documents of the requests on the machine as a whole: change of mode
// (panel 202), reboot, operating-system access and shutdown (210, 211, 213),
// loading of the operation data (310), print key-in (325) and system time
// (329). Each answers 0 when the link queued its document and 5 otherwise.
#include <map>
#include <string>

class IMMILink;

int SendChangeMode(IMMILink& link, int choice);
// Panels 210, 211 and 213: step 1 the request, 2 the action running.
int SendPowerScreen(IMMILink& link, int panel, int step);
// Panel 310 alone when bare; else a row per file (ascending name) with its state's caption.
int SendLoadOperationData(IMMILink& link, const std::map<std::string, int>* files, bool bare);
int SendPrintKeyIn(IMMILink& link);
// `text` may be null.
int SendSetSystemTime(IMMILink& link, const char* text, int step);
