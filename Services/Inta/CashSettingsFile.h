#pragma once
// The cash settings that the cash library and the cash service share.

namespace cash {

// The settings file's name under the parameters folder, without ".ini", and its path.
inline constexpr const char* kSettingsName = "Rororoduz";
inline constexpr const char* kSettingsFile = "..\\Data\\Parameters\\Rororoduz.ini";
// The section of the cash keys in it.
inline constexpr const char* kSettingsSection = "Rororoduz";
// The application configuration file the coin devices read their time-outs from.
inline constexpr const char* kConfigurationFile = "..\\Configuration\\Application\\Rororoduz.ini";

}  // namespace cash
