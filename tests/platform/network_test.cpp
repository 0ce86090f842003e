/*
 * Checks the network, serial number and clock services against a simulated board instead of the
 * real machine. A test puts the board into a state by writing files in its tree or by replacing
 * command line tools, calls a service, then compares the returned value, the files and the list of
 * commands the board recorded. Tools and files changed in a test stay changed for its later steps,
 * so the order of steps within a test matters. The failure cases usually come last for that
 * reason.
 */
#include "PX04Common/Platform/Network.h"
#include "PX04Common/ExternalCommand.h"

#include "BoardFixture.h"
#include "ConditionWait.h"

#include <functional>

using namespace KZ;
using namespace KZ::PX04;
using namespace KZTest;

namespace
{

class NetworkTest : public BoardFixture
{
protected:
    // Appends just the bytes given, so a test can also build an address shorter than six bytes for
    // the comparison checks.
    MacAddress Mac (std::initializer_list<unsigned char> bytes)
    {
        MacAddress address;
        for (unsigned char b : bytes)
            address.Add (b);
        return address;
    }

    // Widens the bytes to int so that a failed comparison prints numbers instead of characters.
    std::vector<int> Bytes (const MacAddress& address)
    {
        std::vector<int> bytes;
        for (std::uint32_t i = 0; i < address.GetCount(); ++i)
            bytes.push_back (address.GetAtConst (i));
        return bytes;
    }
};

} // namespace

TEST_F (NetworkTest, InterfaceAttributes)
{
    EXPECT_STREQ ("eth0", GetInterfaceName (0).GetCString());
    EXPECT_STREQ ("wlan0", GetInterfaceName (1).GetCString());
    // An index past the two known interfaces gives an empty name, not an error.
    EXPECT_STREQ ("", GetInterfaceName (2).GetCString());

    // -1 is none of the codes expected below, so a call that returned true without writing its
    // result would be caught.
    int state = -1, duplex = -1, speed = -1;
    EXPECT_TRUE (GetLinkState ("eth0", state));
    EXPECT_EQ (0, state);
    EXPECT_TRUE (GetLinkState ("wlan0", state));
    EXPECT_EQ (1, state);
    EXPECT_TRUE (GetLinkDuplex ("eth0", duplex));
    EXPECT_EQ (1, duplex);
    EXPECT_TRUE (GetLinkSpeed ("eth0", speed));
    EXPECT_EQ (1000, speed);
    // A state word that is neither "up" nor "down" makes the read fail; it is not mapped to one of
    // the two codes.
    Write ("/sys/class/net/eth0/operstate", "dormant");
    EXPECT_FALSE (GetLinkState ("eth0", state));
    EXPECT_FALSE (GetLinkDuplex ("wlan0", duplex));

    EXPECT_STREQ ("up", LinkStateText (0).GetCString());
    EXPECT_STREQ ("down", LinkStateText (1).GetCString());
    // The codes run in opposite senses: 0 is the good link state (up), but 0 is half duplex and 1
    // is full.
    EXPECT_STREQ ("<unknown>", LinkStateText (2).GetCString());
    EXPECT_STREQ ("half", DuplexText (0).GetCString());
    EXPECT_STREQ ("full", DuplexText (1).GetCString());
    EXPECT_STREQ ("<unknown>", DuplexText (-1).GetCString());
    // The lowest byte is the first part of the address: C0, A8, 00, 01 gives 192, 168, 0, 1.
    EXPECT_STREQ ("192.168.0.1", FormatIPv4Address (0x0100A8C0).GetCString());
}

TEST_F (NetworkTest, LoopbackAddressFromTheHostList)
{
    Array<std::uint32_t> addresses;
    ASSERT_TRUE (GetInterfaceAddresses ("lo", addresses));
    ASSERT_GE (addresses.GetCount(), 1u);
    EXPECT_STREQ ("127.0.0.1", FormatIPv4Address (addresses.GetAtConst (0)).GetCString());
    // An unknown interface is a success with no addresses. The array still holds the loopback
    // address from the call above, so a count of 0 also shows that the call empties it.
    EXPECT_TRUE (GetInterfaceAddresses ("no-such-if", addresses));
    EXPECT_EQ (0u, addresses.GetCount());
}

TEST_F (NetworkTest, DefaultGatewayFromTheRouteTable)
{
    const std::string header = "Iface\tDestination\tGateway\tFlags\n";
    struct Case
    {
        std::string table;
        bool found;
        std::uint32_t gateway;
    };
    const Case cases[] = {
        { header + "eth0\t0000A8C0\t00000000\t0001\neth0\t00000000\t0100A8C0\t0003\n", true, 0x0100A8C0 },
        { header + "eth0\t00000000\tFE01A8C0\t0003\n", true, 0xFE01A8C0 },
        { header + "eth0\t0000A8C0\t00000000\t0001\n", false, 0 },
        { header, false, 0 },
        { "", false, 0 },
        { header + "eth0\n", false, 0 },
        { header + "eth0\t00000000\tnothex\t0003\n", false, 0 },
        { header + "eth0\t00000000\t1234567890ABCDEF\t0003\n", false, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.table);
        Write ("/proc/net/route", c.table);
        std::uint32_t gateway = 0;
        bool found = false;
        // Malformed rows have to end in false; an exception from the number parsing must not reach
        // the caller.
        EXPECT_NO_THROW (found = GetDefaultGateway (gateway));
        EXPECT_EQ (c.found, found);
        // The gateway is compared only on success, so these cases promise nothing about its value
        // after a failure.
        if (c.found)
        {
            EXPECT_EQ (c.gateway, gateway);
        }
    }
    std::uint32_t gateway = 0;
    // Restores a good table first, so the failure after the removal can only come from the missing
    // file.
    EXPECT_TRUE ((Write ("/proc/net/route", cases[0].table), GetDefaultGateway (gateway)));
    Remove ("/proc/net/route");
    EXPECT_FALSE (GetDefaultGateway (gateway));
}

TEST_F (NetworkTest, MacAddressTextForms)
{
    EXPECT_EQ ((std::vector<int> { 0, 0, 0, 0, 0, 0 }), Bytes (CreateMacAddress()));
    EXPECT_TRUE (IsNullMacAddress (CreateMacAddress()));
    const MacAddress address = Mac ({ 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E });
    EXPECT_STREQ ("00:1A:2B:3C:4D:5E", FormatMacAddress (address).GetCString());
    EXPECT_FALSE (IsNullMacAddress (address));

    MacAddress parsed;
    std::string log = Captured ([&] { EXPECT_TRUE (ParseMacAddress ("00:1A:2B:3C:4D:5E", parsed)); });
    EXPECT_TRUE (MacAddressesEqual (address, parsed));
    EXPECT_TRUE (Contains (log, "Parsed address string 00:1A:2B:3C:4D:5E: matched=6"));

    // Five pairs are refused, yet the output is still overwritten: the last byte goes from 5E,
    // left by the earlier parse, to 0. Callers must go by the return value, not by the contents.
    log = Captured ([&] { EXPECT_FALSE (ParseMacAddress ("01:02:03:04:05", parsed)); });
    EXPECT_EQ ((std::vector<int> { 1, 2, 3, 4, 5, 0 }), Bytes (parsed));
    EXPECT_TRUE (Contains (log, "matched=5"));
    // Lower case digits are read too, although formatting writes upper case.
    EXPECT_TRUE (ParseMacAddress ("aa:bb:cc:dd:ee:ff", parsed));
    EXPECT_EQ ((std::vector<int> { 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF }), Bytes (parsed));
    // An address that matches only as far as it goes is not equal; the length counts as well as
    // the bytes.
    EXPECT_FALSE (MacAddressesEqual (address, Mac ({ 0x00, 0x1A })));
    EXPECT_FALSE (MacAddressesEqual (address, Mac ({ 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F })));
}

TEST_F (NetworkTest, MacAddressRoundTripsThroughTheBootLoaderEnvironment)
{
    MacAddress read;
    // The number picks the place: 1 is the boot loader's environment, 0 the running interface. Any
    // other, such as 2 below, is refused for reading and for writing.
    ASSERT_TRUE (GetMacAddress ("eth0", 1, read));
    EXPECT_STREQ ("00:1A:2B:3C:4D:5E", FormatMacAddress (read).GetCString());

    const MacAddress address = Mac ({ 0x02, 0xAB, 0xCD, 0xEF, 0x01, 0x23 });
    EXPECT_TRUE (SetMacAddress (1, address));
    // The value travels as one argument after "--", which ends the tool's options.
    EXPECT_EQ ((std::vector<std::string> { "fw_setenv", "--", "ethaddr", "02:AB:CD:EF:01:23" }),
               Board().GetCalls().back().argv);
    EXPECT_TRUE (Contains (Read ("/var/lib/fw-env/environment"), "ethaddr=02:AB:CD:EF:01:23\n"));
    ASSERT_TRUE (GetMacAddress ("eth0", 1, read));
    EXPECT_TRUE (MacAddressesEqual (address, read));
    EXPECT_FALSE (SetMacAddress (2, address));
    EXPECT_FALSE (GetMacAddress ("eth0", 2, read));

    // The storing command failing is a failure.
    Board().AddTool ("fw_setenv", [] (const std::vector<std::string>&, std::string&) { return 1; });
    EXPECT_FALSE (SetMacAddress (1, address));
    // Reading from place 1 depends on fw_printenv, so without the tool it fails even though the
    // environment file is still there.
    Board().RemoveTool ("fw_printenv");
    EXPECT_FALSE (GetMacAddress ("eth0", 1, read));
}

TEST_F (NetworkTest, MacAddressOfTheRunningInterface)
{
    MacAddress read;
    ASSERT_TRUE (GetMacAddress ("eth0", 0, read));
    EXPECT_STREQ ("00:1A:2B:3C:4D:5E", FormatMacAddress (read).GetCString());

    // Drops the earlier calls, so the list compared below holds only what this change ran.
    Board().ClearCalls();
    EXPECT_TRUE (SetMacAddress (0, Mac ({ 0x02, 0, 0, 0, 0, 0x42 })));
    // The order is part of the check: the interface is taken down before its hardware address
    // changes and brought up afterwards.
    EXPECT_EQ ((std::vector<std::string> { "ifconfig eth0 down", "ifconfig eth0 hw ether 02:00:00:00:00:42",
                                           "ifconfig eth0 up" }),
               CallTexts());
    ASSERT_TRUE (GetMacAddress ("eth0", 0, read));
    EXPECT_STREQ ("02:00:00:00:00:42", FormatMacAddress (read).GetCString());

    // The interface is brought up again even when the change fails.
    Board().AddTool ("ifconfig", [] (const std::vector<std::string>& argv, std::string&) { return argv.size() > 3 ? 1 : 0; });
    // The replacement tool fails only for more than three words. "ifconfig eth0 down" and
    // "ifconfig eth0 up" have three and succeed, while the "hw ether" command has five and fails.
    Board().ClearCalls();
    EXPECT_FALSE (SetMacAddress (0, Mac ({ 0x02, 0, 0, 0, 0, 0x43 })));
    EXPECT_EQ ("ifconfig eth0 up", CallTexts().back());
}

TEST_F (NetworkTest, SerialNumberRoundTripsLiterally)
{
    StringT serial;
    ASSERT_TRUE (ReadSerialNumber (serial));
    EXPECT_STREQ ("QB17-000123", serial.GetCString());

    // A serial that looks like an option ("-s" reads a script of variables)
    // is still the value.
    const char* const serials[] = { "QB17-4711", "it's; rm -rf / $HOME `id`", "a\"b\\c", "-s/x", "--", "-" };
    for (const char* text : serials)
    {
        SCOPED_TRACE (text);
        EXPECT_TRUE (WriteSerialNumber (text));
        const auto calls = Board().GetCalls();
        ASSERT_FALSE (calls.empty());
        // Run without a shell, so quotes, backticks and semicolons in the serial reach the tool as
        // plain characters.
        EXPECT_FALSE (calls.back().viaShell);
        EXPECT_EQ ((std::vector<std::string> { "fw_setenv", "--", "serial#", text }), calls.back().argv);
        ASSERT_TRUE (ReadSerialNumber (serial));
        EXPECT_STREQ (text, serial.GetCString());
    }

    // A value followed by a line end: the line end is not part of it.
    Write ("/var/lib/fw-env/environment", "serial#=ABC\r\n");
    ASSERT_TRUE (ReadSerialNumber (serial));
    EXPECT_STREQ ("ABC", serial.GetCString());
}

TEST_F (NetworkTest, SerialNumberFailures)
{
    // fw_setenv exiting with an error is a failure.
    Board().AddTool ("fw_setenv", [] (const std::vector<std::string>&, std::string&) { return 1; });
    EXPECT_FALSE (WriteSerialNumber ("X"));
    Board().RemoveTool ("fw_setenv");
    EXPECT_FALSE (WriteSerialNumber ("X"));

    // Starts out filled, so the empty text below shows that a failed read clears the caller's
    // string.
    StringT serial ("old");
    Write ("/var/lib/fw-env/environment", "ethaddr=00:00:00:00:00:01\n");
    EXPECT_FALSE (ReadSerialNumber (serial));
    EXPECT_STREQ ("", serial.GetCString());
    // Prints a plausible value but exits with 1: the status decides, and the output is then
    // ignored.
    Board().AddTool ("fw_printenv", [] (const std::vector<std::string>&, std::string& output) {
        output = "serial#=SHOULD-NOT-COUNT\n";
        return 1;
    });
    EXPECT_FALSE (ReadSerialNumber (serial));
}

// A serial that is not set (the tool's status 1) is told from a tool that
// did not answer: it ended otherwise, printed no value, or did not end.
TEST_F (NetworkTest, ASerialNotSetIsToldFromAToolThatDidNotAnswer)
{
    struct Case
    {
        const char* what;
        // Puts the freshly set up board into the state the case describes.
        std::function<void()> board;
        bool read;
        bool notRead;
    };
    const Case cases[] = {
        { "set", [] {}, true, false },
        { "not set", [this] { Write ("/var/lib/fw-env/environment", "bootdelay=1\n"); }, false, false },
        { "no tool", [this] { Board().RemoveTool ("fw_printenv"); }, false, true },
        { "another failure",
          [this] { Board().AddTool ("fw_printenv", [] (const std::vector<std::string>&, std::string&) { return 2; }); },
          false, true },
        { "no value printed",
          [this] { Board().AddTool ("fw_printenv", [] (const std::vector<std::string>&, std::string&) { return 0; }); },
          false, true },
        { "no end", [this] { Board().SetToolHangs ("fw_printenv", true); }, false, true },
    };
    // Keeps the "no end" case short, since that command ends only by its deadline. The deadline
    // outlives this test's board, so the old value is put back at the end.
    const unsigned previous = SetCommandDeadlineMs (200);
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The fixture is set up once per test, not per case. Without a new board here, a tool
        // removed or replaced by one case would still be so in the next.
        TearDown();
        SetUp();
        c.board();
        StringT serial;
        // Starts as the opposite of what is expected, so the check fails if the call leaves the
        // flag unwritten.
        bool notRead = ! c.notRead;
        EXPECT_EQ (c.read, ReadSerialNumber (serial, &notRead));
        EXPECT_EQ (c.notRead, notRead);
        // Lets a held command go and waits until the board counts none, before the next case tears
        // the board down.
        Board().SetToolHangs ("fw_printenv", false);
        EXPECT_TRUE (ComesTrue ([this] { return Board().GetHungCalls() == 0; }));
    }
    SetCommandDeadlineMs (previous);
}

TEST_F (NetworkTest, RealTimeClockMonthAndYearOffsets)
{
    RtcDateTime time;
    // The simulated clock stands still unless given a counter, so exact seconds can be compared.
    ASSERT_TRUE (ReadRtc (time));
    EXPECT_EQ (58, time.second);
    EXPECT_EQ (59, time.minute);
    EXPECT_EQ (23, time.hour);
    EXPECT_EQ (31, time.day);
    EXPECT_EQ (12, time.month);
    EXPECT_EQ (2023, time.year);

    RtcDateTime set;
    set.second = 5;
    set.minute = 6;
    set.hour = 7;
    set.day = 8;
    set.month = 1;
    set.year = 2024;
    ASSERT_TRUE (SetRtc (set));
    // The kernel counts months from 0 and years from 1900, so January 2024 is stored as 0 and 124.
    const rtc_time kernel = Board().GetRtcTime();
    EXPECT_EQ (0, kernel.tm_mon);
    EXPECT_EQ (124, kernel.tm_year);
    EXPECT_EQ (8, kernel.tm_mday);
    // The derived fields are left at zero, not computed: 8 January 2024 is a Monday, which would
    // be weekday 1 and day 7 of the year.
    EXPECT_EQ (0, kernel.tm_wday);
    EXPECT_EQ (0, kernel.tm_yday);
    EXPECT_EQ (0, kernel.tm_isdst);
    ASSERT_TRUE (ReadRtc (time));
    EXPECT_EQ (1, time.month);
    EXPECT_EQ (2024, time.year);
    EXPECT_EQ (5, time.second);

    set.month = 13; // the clock refuses it
    EXPECT_FALSE (SetRtc (set));

    Remove ("/dev/rtc");
    // With the clock device gone both calls report failure by their result alone and log nothing.
    std::string log = Captured ([&] {
        EXPECT_FALSE (ReadRtc (time));
        EXPECT_FALSE (SetRtc (set));
    });
    EXPECT_EQ ("", log);
}
