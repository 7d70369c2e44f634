#pragma once
// The automaton's own loaders of the central parameter files: at most 500000
// bytes read and decoded into the caller's record.
struct OverallParamFile;
struct EodFile;

// The bytes read, or 0 when the file cannot be read, is empty or does not
// decode (the record is then left empty, with nothing allocated).
int TpLoadOverallParametersFile(OverallParamFile* record, const char* path);
int TpLoadEodFile(EodFile* record, const char* path);
