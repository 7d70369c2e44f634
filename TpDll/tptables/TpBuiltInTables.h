#pragma once
// The library's built-in table block (card layouts and the fare-product index).
const void* TP_BuiltInTableBlock();
