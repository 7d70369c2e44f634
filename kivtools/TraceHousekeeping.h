#pragma once
// The start-up tidying of the trace archive, run by the trace constructed with
// the housekeeping flag (after its program and data folders are set, before its
// file is opened). Reads the archive settings into the trace, runs the delivery
// batch, purges the Recycled folder and removes old archive files, tracing
// through `trace`.
class CTrace;

void RunTraceArchiveHousekeeping(CTrace& trace);
