#pragma once
// The refusal table, rebuilt by every initialisation.
void TP_BuildErrorTable();
