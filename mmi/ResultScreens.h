#pragma once
// Screen documents of one action's outcome or one setting: the IP setting
// (panel 327), the loaded operation data (328), the refund and payment modes
// (355, 356), the loudspeaker volume (357), a firmware update's progress (312)
// and the card loader test (251). Each answers 0 when the link queued its
// document and 5 otherwise.
#include <string>
#include <utility>
#include <vector>

class IMMILink;

using LoadedFiles = std::vector<std::pair<std::string, int>>;

// `ip` may be null.
int SendSetIpResult(IMMILink& link, const char* ip, int result);
// Panels 310 and 328: the panel alone when bare; else a row per file in order
// with its state's caption.
int SendLoadEodScreen(IMMILink& link, int panel, const LoadedFiles& files, bool bare);
// Panels 355 (four options) and 356 (three): the current mode's caption, then the options.
int SendModeSetting(IMMILink& link, int panel, int options, int mode);
int SendLoudSpeakerVolume(IMMILink& link, int volume);
// `percent` -1 for none.
int SendFirmwareUpdateProgress(IMMILink& link, int caption, int step, int percent);
int SendCardLoaderTest(IMMILink& link, int caption, int position);
