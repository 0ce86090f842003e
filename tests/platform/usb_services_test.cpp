/*
 * Tests the USB side of the platform layer: the hub's port states read over I2C, device release
 * numbers taken from descriptors, and the shell scripts that set up and remove the audio gadget or
 * raise interrupt thread priorities. The simulated board stands in for the hub, the device tree
 * and the commands, and a recording "sh" tool lets a case compare the script text without running
 * it. Two cases hand pieces of quoted text to the host's real shell, because only a shell can show
 * how the quoting is read.
 */
#include "PX04Common/Platform/BoardIdentity.h"
#include "PX04Common/Platform/UsbServices.h"

#include "BoardFixture.h"

using namespace KZ;
using namespace KZ::PX04;
using namespace KZTest;

namespace
{

class UsbServicesTest : public BoardFixture
{
protected:
    // Writes an 18-byte device descriptor under /dev/bus/usb.
    void WriteDescriptor (const std::string& node, unsigned vendor, unsigned product, unsigned release)
    {
        // The layout is that of a USB device descriptor: length 18, type 1, then vendor, product
        // and release at offsets 8, 10 and 12, low byte first. Release 0x0123 is stored as 0x23,
        // 0x01.
        std::string bytes (18, '\0');
        bytes[0] = 18;
        bytes[1] = 1;
        bytes[8] = static_cast<char> (vendor & 0xFF);
        bytes[9] = static_cast<char> (vendor >> 8);
        bytes[10] = static_cast<char> (product & 0xFF);
        bytes[11] = static_cast<char> (product >> 8);
        bytes[12] = static_cast<char> (release & 0xFF);
        bytes[13] = static_cast<char> (release >> 8);
        Write ("/dev/bus/usb/" + node, bytes);
    }
};

} // namespace

TEST_F (UsbServicesTest, HubPortStatesAreReadOverI2c)
{
    // The port states start at the fifth byte. Ports 0 to 4 come through as sent, but for ports 5
    // to 7 the two USB3 bits, 0x01 and 0x10, are cleared: 0x03 and 0x13 both become 0x02, and 0x31
    // becomes 0x20.
    Board().SetHubReply ({ 0xA0, 0xA1, 0xA2, 0xA3, 0x01, 0x02, 0x00, 0x21, 0x40, 0x03, 0x13, 0x31, 0, 0, 0, 0 });
    UsbHubStatus& hub = UsbHubStatus::GetInstance();
    std::int32_t state = -1;
    EXPECT_FALSE (hub.GetPortState (0, state)); // never refreshed

    std::string log = Captured ([&] { ASSERT_TRUE (hub.Refresh()); });
    const std::int32_t expected[] = { 0x01, 0x02, 0x00, 0x21, 0x40, 0x02, 0x02, 0x20 };
    for (unsigned port = 0; port < 8; ++port)
    {
        ASSERT_TRUE (hub.GetPortState (port, state));
        EXPECT_EQ (expected[port], state) << port;
    }
    EXPECT_FALSE (hub.GetPortState (8, state));
    EXPECT_STREQ ("USB2Connected ", UsbHubPortStateText (expected[5]).GetCString());
    EXPECT_TRUE (Contains (log, "Loading i2c-dev module\nStarting command: modprobe i2c-dev\nExit status: 0\n"
                                "Opening i2c-1 device\n"
                                "Writing \"Get Port Device Status\" command\n"
                                "Executing \"Extended Status\" Commands\n"
                                "Reading \"Get Port Device Status\" command result\n"
                                "Received byte #00: 0xa0\n"));
    EXPECT_TRUE (Contains (log, "Received byte #0F: 0x00\n"));

    const auto messages = Board().GetHubMessages();
    // The order on the bus is part of the protocol: two command messages, then a two-byte write
    // followed by the 16-byte read that fetches the reply.
    ASSERT_EQ (4u, messages.size());
    EXPECT_EQ ((std::vector<std::uint8_t> { 0x00, 0x00, 0x03, 0x80, 0x00, 0xFF }), messages[0].bytes);
    EXPECT_EQ ((std::vector<std::uint8_t> { 0x99, 0x3E, 0x00 }), messages[1].bytes);
    EXPECT_EQ ((std::vector<std::uint8_t> { 0x00, 0x00 }), messages[2].bytes);
    EXPECT_FALSE (messages[2].read);
    EXPECT_TRUE (messages[3].read);
    EXPECT_EQ (16u, messages[3].bytes.size());
    for (const auto& message : messages)
        EXPECT_EQ (0x2D, message.address);
    EXPECT_EQ ("modprobe i2c-dev", CallTexts().front());
}

TEST_F (UsbServicesTest, AFailedRefreshInvalidatesTheStatus)
{
    UsbHubStatus& hub = UsbHubStatus::GetInstance();
    Board().SetHubPortStates ({ 1, 2, 0, 0, 0, 0, 0, 0 });
    ASSERT_TRUE (Captured ([&] { EXPECT_TRUE (hub.Refresh()); }).size() > 0);

    // The refresh before this one succeeded, so a state is there to lose: after the failure port 0
    // must be refused rather than answered with the old 1.
    Board().SetHubFails (true);
    std::string log = Captured ([&] { EXPECT_FALSE (hub.Refresh()); });
    EXPECT_TRUE (Contains (log, "I2C_RDWR failed: errno="));
    std::int32_t state = -1;
    EXPECT_FALSE (hub.GetPortState (0, state));

    Board().SetHubFails (false);
    // The hub answers again but its device node is gone, so this refresh fails one step earlier,
    // at the open, with a message of its own.
    Remove ("/dev/i2c-1");
    log = Captured ([&] { EXPECT_FALSE (hub.Refresh()); });
    EXPECT_TRUE (Contains (log, "Failed to open i2c device: errno="));
}

TEST (UsbHubTextTest, RolesAndStateTexts)
{
    EXPECT_STREQ ("upstream", UsbHubPortRole (0).GetCString());
    EXPECT_STREQ ("downstream", UsbHubPortRole (1).GetCString());
    EXPECT_STREQ ("downstream", UsbHubPortRole (7).GetCString());
    EXPECT_STREQ ("UNKNOWN", UsbHubPortRole (8).GetCString());
    struct Case
    {
        std::int32_t state;
        const char* text;
    };
    // Each of the four known bits adds a word with a trailing blank, in a fixed order: 0x21 is
    // 0x01 and 0x20. Only zero reads as disconnected; 0x40 is not zero but has none of the four
    // bits, so its text is empty.
    const Case cases[] = {
        { 0x00, "Disconnected" },
        { 0x40, "" },
        { 0x21, "USB3Connected USB2Suspended " },
        { 0x33, "USB3Connected USB2Connected USB3Suspended USB2Suspended " },
        { 0x10, "USB3Suspended " },
    };
    for (const Case& c : cases)
        EXPECT_STREQ (c.text, UsbHubPortStateText (c.state).GetCString()) << c.state;
}

TEST_F (UsbServicesTest, DeviceReleaseNumbers)
{
    struct Case
    {
        unsigned release;
        const char* text;
    };
    const Case cases[] = { { 0x0123, "01.23 (0123)" }, { 0x1000, "10.00 (1000)" }, { 0x9999, "99.99 (9999)" } };
    for (const Case& c : cases)
    {
        // Each round overwrites the same node, so one device matches at a time. The release is
        // shown by its hex digits, with a point between the two bytes: 0x0123 gives 01.23.
        WriteDescriptor ("003/004", 0xABCD, 0x0042, c.release);
        StringT text;
        EXPECT_TRUE (FindUsbDeviceVersion (0xABCD, 0x0042, text));
        EXPECT_STREQ (c.text, text.GetCString());
    }
    // The board tree's control board.
    StringT text;
    EXPECT_TRUE (FindUsbDeviceVersion (0x1209, 0x7A17, text));
    EXPECT_STREQ ("01.23 (0123)", text.GetCString());

    text = "old";
    // A device that is not found also replaces the text, so the old value cannot be taken for its
    // version.
    EXPECT_FALSE (FindUsbDeviceVersion (0x1209, 0x0001, text));
    EXPECT_STREQ ("UNKNOWN", text.GetCString());

    const StringArrayT nodes = ListUsbDeviceNodes (Path ("/dev/bus/usb/001").c_str());
    EXPECT_EQ (2u, nodes.GetCount());
    EXPECT_EQ (0u, ListUsbDeviceNodes (Path ("/dev/bus/usb").c_str()).GetCount()); // directories only
}

TEST_F (UsbServicesTest, GadgetEnableScriptText)
{
    std::vector<std::string> seen;
    // Recording the arguments in place of running them gives the exact script, which is the third
    // argument; returning 0 makes the call report success.
    Board().AddTool ("sh", [&seen] (const std::vector<std::string>& argv, std::string&) {
        seen = argv;
        return 0;
    });
    std::string log = Captured ([&] {
        EXPECT_TRUE (EnableUac2Gadget ("Tallow", "Tallow's \"Pedalboard\"; $(x)", 0x1209, 0x7A17, 3, 2, 1, 48000));
    });
    EXPECT_TRUE (Contains (log, "Enabling UAC2 gadget"));
    ASSERT_EQ (3u, seen.size());
    const std::string config = ShellPath ("/sys/kernel/config");
    // The name with quotes, a semicolon and $(x) must arrive as plain text, so it stands in single
    // quotes and its apostrophe becomes '\''. Channel counts turn into masks with that many low
    // bits set: 2 gives 3 for c_chmask and 1 gives 1 for p_chmask.
    const std::string expected =
        "modprobe configfs && modprobe libcomposite && modprobe usb_f_uac2_px04 && sleep 1 && (\n"
        "cd " + config + " && mkdir -p usb_gadget/g1 && cd usb_gadget/g1 &&\n"
        "echo 0x1209 > idVendor && echo 0x7a17 > idProduct &&\n"
        "mkdir -p strings/0x409 && echo 00000000 > strings/0x409/serialnumber &&\n"
        "printf '%s\\n' 'Tallow' > strings/0x409/manufacturer &&\n"
        "printf '%s\\n' 'Tallow'\\''s \"Pedalboard\"; $(x)' > strings/0x409/product &&\n"
        "mkdir -p configs/c.1 && (cd configs/c.1 && mkdir -p strings/0x409 && echo \"Configuration\" > strings/0x409/configuration) &&\n"
        "mkdir functions/uac2_px04.otg0\n"
        "echo 48000  > functions/uac2_px04.otg0/srate &&\n"
        "echo 1  > functions/uac2_px04.otg0/p_chmask &&\n"
        "echo 3  > functions/uac2_px04.otg0/c_chmask &&\n"
        "echo 3  > functions/uac2_px04.otg0/c_ssize &&\n"
        "echo 3  > functions/uac2_px04.otg0/p_ssize &&\n"
        "ln -s functions/uac2_px04.otg0 configs/c.1 && echo ff580000.usb > UDC && sleep 1\n"
        ")\n";
    EXPECT_EQ (expected, seen[2]);

    // The simulated shell takes the board's scripts; without it the status
    // is 127: a failure.
    Board().AddDefaultTools();
    Captured ([&] {
        EXPECT_TRUE (EnableUac2Gadget ("a", "b", 1, 2, 3, 2, 2, 48000));
        EXPECT_TRUE (DisableUac2Gadget());
        EXPECT_TRUE (RaiseUsbIrqThreadPriority());
    });
    // The result is a wait status, with the exit code in the second byte: 127 * 256 = 32512 =
    // 0x7F00. The script is not one of the board's, so its poweroff must not take effect either.
    EXPECT_EQ (0x7F00, RunShellCommand ("modprobe x && poweroff"));
    EXPECT_FALSE (Board().IsPoweredOff());
    Board().RemoveTool ("sh");
    const std::string failed = Captured ([&] { EXPECT_FALSE (EnableUac2Gadget ("a", "b", 1, 2, 3, 2, 2, 48000)); });
    EXPECT_TRUE (Contains (failed, "Failed to enable the UAC2 gadget: status 32512")) << failed;
}

TEST_F (UsbServicesTest, TheQuotedTextsReachTheFilesUnchanged)
{
    // The host shell's own reading of the quoting, on a file of this test.
    const char* const texts[] = { "plain", "it's", "a'b'c", "$(id) `id` ; | &", "back\\slash" };
    for (const char* text : texts)
    {
        const std::string file = Path ("/tmp-quoted");
        // The quoted word goes through printf with a bare %s, so whatever differs in the file was
        // changed by the shell's reading of the quotes and not by printf.
        const std::string script = "printf '%s' " + std::string (QuoteShellWord (text).GetCString()) + " > '" + file + "'";
        EXPECT_EQ (0, std::system (script.c_str()));
        EXPECT_EQ (text, Read ("/tmp-quoted"));
    }
}

TEST_F (UsbServicesTest, ABoardRootWithABlankStaysOneWordOfTheScripts)
{
    const std::string spaced = root + "/board root";
    ASSERT_TRUE (Sim::InstallSimulatedBoard (spaced));
    const std::string g1 = spaced + "/sys/kernel/config/usb_gadget/g1";
    // Creating g1 also creates the config folder above it, so both scripts have a real place to
    // change into.
    std::filesystem::create_directories (g1);
    std::vector<std::string> scripts;
    Board().AddTool ("sh", [&scripts] (const std::vector<std::string>& argv, std::string&) {
        scripts.push_back (argv.at (2));
        return 0;
    });
    Captured ([&] {
        EXPECT_TRUE (EnableUac2Gadget ("a", "b", 1, 2, 3, 2, 2, 48000));
        EXPECT_TRUE (DisableUac2Gadget());
    });
    ASSERT_EQ (2u, scripts.size());
    // The host shell's own reading of each script's first "cd".
    const std::string out = root + "/pwd";
    for (const std::string& script : scripts)
    {
        SCOPED_TRACE (script);
        const std::size_t start = script.find ("cd ");
        ASSERT_NE (std::string::npos, start);
        const std::size_t end = script.find (" &&", start);
        ASSERT_NE (std::string::npos, end);
        // The cut keeps the text from "cd " up to the first " &&", path quoting included, and adds
        // a pwd. If the blank split the path, cd would fail or end elsewhere, and the printed
        // folder would differ.
        const std::string line = script.substr (start, end - start) + " && pwd > " + QuoteShellWord (out.c_str()).GetCString();
        EXPECT_EQ (0, std::system (line.c_str()));
        const std::string config = spaced + "/sys/kernel/config";
        EXPECT_EQ ((script == scripts[0] ? config : g1) + "\n", Read ("/pwd"));
    }
}

TEST_F (UsbServicesTest, DisableAndPriorityScripts)
{
    std::vector<std::string> scripts;
    Board().AddTool ("sh", [&scripts] (const std::vector<std::string>& argv, std::string&) {
        scripts.push_back (argv.at (2));
        return 0;
    });
    Captured ([&] {
        EXPECT_TRUE (DisableUac2Gadget());
        EXPECT_TRUE (RaiseUsbIrqThreadPriority());
    });
    ASSERT_EQ (2u, scripts.size());
    const std::string g1 = ShellPath ("/sys/kernel/config/usb_gadget/g1");
    // The order undoes the setup from the inside out: unbind the controller, remove the link to
    // the function, then the folders, children before parents, since rmdir refuses a folder that
    // still holds something.
    EXPECT_EQ ("cd " + g1 + " &&\necho \"\" > UDC\nrmdir " + g1 + "/strings/0x409\nrm    " + g1
                   + "/configs/c.1/uac2_px04.otg0\nrmdir " + g1 + "/configs/c.1/strings/0x409\nrmdir " + g1
                   + "/configs/c.1\nrmdir " + g1 + "/functions/uac2_px04.otg0\nrmdir " + g1 + "\nsleep 1\n",
               scripts[0]);
    // The thread ids are gathered by name first, so a name without a running thread adds nothing
    // and the loop goes over those found. chrt -f sets the real-time FIFO policy, with 99 as the
    // priority.
    EXPECT_EQ ("pids=\"\"\n"
               "pids=\"$pids `ps -C irq/42-ff580000 -o pid=`\"\n"
               "pids=\"$pids `ps -C irq/42-dwc2_hso -o pid=`\"\n"
               "pids=\"$pids `ps -C irq/28-ffb20000 -o pid=`\"\n"
               "for pid in $pids\ndo\nchrt -f -p 99 $pid\ndone\n",
               scripts[1]);
}
