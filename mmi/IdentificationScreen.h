#pragma once
// Panel 101, the agent identification screen. No password is ever written
// into it: the password field carries no text or an empty one.
class IMMILink;

inline constexpr int kMaxAgentIdentifier = 19;

// `identifier` (UTF-8, cut to 19 characters) only at step 1; 0 when the link queued the document, else 5.
int SendIdentificationScreen(IMMILink& link, int step, const char* identifier);
