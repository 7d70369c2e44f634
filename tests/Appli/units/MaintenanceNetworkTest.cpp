// The network address operations of the maintenance screens: the dotted
// address texts, the static address handed to the network command with the
// interface of the settings, and what is never passed on.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "Appli/src/maintenance/systemcontrol/MaintenanceNetwork.h"
#include "tests/support/TestRoot.h"

namespace {

// Checks the address texts on their own, then runs the static address operation with a shell
// script standing for the network command, inside a temporary root. The script notes its arguments
// in one file and the code under test keeps its own request log, so a test can tell what was run
// from what was only recorded. The settings file and the environment variable decide the outcome,
// and both must be in place before the call.
TEST(MaintenanceNetworkTest, AddressTextsOfTheDottedFormOnly) {
    // A part may carry leading zeros, as 01 and 001 do, up to three digits; 1000 in the next list
    // is refused.
    for (const char* text : {"0.0.0.0", "192.168.1.10", "255.255.255.255", "10.01.001.1"})
        EXPECT_TRUE(IsDottedAddress(text)) << text;
    for (const char* text : {"256.1.1.1", "1.2.3", "1.2.3.4.5", "1.2.3.a", "1..2.3", ".1.2.3", "1.2.3.", "1.2.3.1000",
                             "", " 1.2.3.4", "1.2.3.4 ", "-1.2.3.4"})
        EXPECT_FALSE(IsDottedAddress(text)) << text;
    // The second argument says whether a dot is acceptable at this point. It changes nothing for a
    // digit, which passes, or for a letter, which does not.
    EXPECT_FALSE(IsIPAddressChar('.', false));
    EXPECT_TRUE(IsIPAddressChar('.', true));
    EXPECT_FALSE(IsIPAddressChar('a', true));
    EXPECT_TRUE(IsIPAddressChar('7', false));
}

class MaintenanceNetworkCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // printf repeats its format for each argument, so four arguments come out as four
        // bracketed fields, and the echo ends the line. One call is thus one line, and an argument
        // split by the shell would show as extra brackets.
        const auto script = root.WriteFile("net.sh",
                                           "#!/bin/sh\n"
                                           "printf '[%s]' \"$@\" >> \"$KIV_ROOT/calls.txt\"\n"
                                           "echo >> \"$KIV_ROOT/calls.txt\"\n");
        chmod(script.c_str(), 0755);
        setenv("KIV_NETWORK_COMMAND", script.c_str(), 1);
    }
    // The variable belongs to the whole process and would otherwise still name this script in
    // later tests.
    void TearDown() override { unsetenv("KIV_NETWORK_COMMAND"); }
    std::string Calls() const {
        // The script creates the file on its first run, so a missing file means that nothing was
        // called.
        return std::filesystem::exists(root.Path() / "calls.txt") ? root.ReadFile("calls.txt") : "";
    }
    std::string Requests() const { return root.ReadFile("Registry/network-requests.log"); }
    testsupport::TestRoot root;
};

TEST_F(MaintenanceNetworkCommandTest, TheSettingsInterfaceGetsTheAddressAndTheMask) {
    root.WriteFile("Data/Parameters/IPConfigSetting.ini", "[IPSet]\nIPInterface=eth1\n");
    EXPECT_EQ(SetStaticIPAddress("10.20.30.40"), 0);
    // The caller gives just the address; the interface comes from the settings and the mask is
    // added by the operation.
    EXPECT_EQ(Calls(), "[SETADDRESS][eth1][10.20.30.40][255.255.255.0]\n");
    // A text that is not an address runs nothing and is not recorded.
    EXPECT_EQ(SetStaticIPAddress("10.20.30.400"), maintenancenetwork::kAddressRefused);
    EXPECT_EQ(SetStaticIPAddress("10.20.30"), maintenancenetwork::kAddressRefused);
    EXPECT_EQ(SetStaticIPAddress("10.20.30.4a"), maintenancenetwork::kAddressRefused);
    EXPECT_EQ(Calls(), "[SETADDRESS][eth1][10.20.30.40][255.255.255.0]\n");
}

TEST_F(MaintenanceNetworkCommandTest, TheDefaultInterfaceNameIsRecordedButNeverPassedOn) {
    // No settings file exists yet, so the interface falls back to the default name, which the log
    // below shows as "local area connection". It is refused and the script does not run.
    EXPECT_EQ(SetStaticIPAddress("10.20.30.41"), maintenancenetwork::kInterfaceRefused);
    root.WriteFile("Data/Parameters/IPConfigSetting.ini", "[IPSet]\nIPInterface=eth0 && reboot\n");
    EXPECT_EQ(SetStaticIPAddress("10.20.30.42"), maintenancenetwork::kInterfaceRefused);
    EXPECT_EQ(Calls(), "");
    // The search starts at a tab, which leaves whatever the log writes before the operation out of
    // the comparison.
    EXPECT_NE(Requests().find("\tSETADDRESS\tlocal area connection\t10.20.30.41\t255.255.255.0\tREFUSED\n"),
              std::string::npos);
    EXPECT_NE(Requests().find("\tSETADDRESS\teth0 && reboot\t10.20.30.42\t255.255.255.0\tREFUSED\n"),
              std::string::npos);
}

TEST_F(MaintenanceNetworkCommandTest, WithoutTheCommandSettingTheRequestIsOnlyRecorded) {
    unsetenv("KIV_NETWORK_COMMAND");
    root.WriteFile("Data/Parameters/IPConfigSetting.ini", "[IPSet]\nIPInterface=eth1\n");
    EXPECT_EQ(SetStaticIPAddress("10.20.30.43"), maintenancenetwork::kOnlyRecorded);
    EXPECT_EQ(Calls(), "");
    // Here the line ends right after the mask, without the REFUSED field of a rejected interface.
    EXPECT_NE(Requests().find("\tSETADDRESS\teth1\t10.20.30.43\t255.255.255.0\n"), std::string::npos);
}

TEST(MaintenanceNetworkAddressTest, TheCurrentAddressIsNeverALoopbackOne) {
    GetFirstAdapterAddress();
    const std::string address = CurrentAdapterAddress();
    // An empty text is allowed, as a machine may have no adapter besides the loopback.
    EXPECT_TRUE(address.empty() || IsDottedAddress(address)) << address;
    // Searching backwards from position 0 can match only at the start, so 0 would mean that the
    // address begins with 127.
    EXPECT_NE(address.rfind("127.", 0), 0u);
}

}  // namespace
