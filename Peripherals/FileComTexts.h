#pragma once
// The texts the file-transfer component traces for completion statuses and
// for the WinINet error codes its results carry.

// The text of a completion status; null when the table has none.
const char* FileComStatusText(int status);
// The text the completion trace gives an error code; null for a code it does not know.
const char* FileComCallbackErrorText(int code);
// The text of the error-message trace; "undefined error code" for a code it does not know.
const char* FileComDisplayErrorText(int code);
