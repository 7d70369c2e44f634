#pragma once
// The process-wide file verifier, installed once the security agent exists;
// until then every check request is refused.
class IFileVerifier;

// Null clears the link. The object must outlive every use.
void SetFileVerifier(IFileVerifier* verifier);
IFileVerifier* GetFileVerifier();
