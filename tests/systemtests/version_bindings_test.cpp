/*
 * Runs the version bindings against a simulated board and checks two things for each: whether
 * GetVersion reports success and which text it leaves. The tests change the board's files, its
 * tools or the hardware revision inquiry, then read the bindings again, either all through Rows()
 * or a single one. A fact that cannot be read must give false together with a placeholder text, so
 * flag and text are checked side by side. The order of the factory's list matters, since several
 * tests pick a binding by its position.
 */
#include "PX04Common/VersionInfoBindings.h"

#include "SystemTestFixture.h"

#include <functional>

using namespace KZ;
using namespace KZ::PX04;
using namespace KZTest;

namespace
{

class VersionBindingsTest : public BoardFixture
{
protected:
    void TearDown() override
    {
        // The inquiry is set through a free function and not on the board, so it has to be cleared
        // here or the one from SourcesThatAnswer could reach a later test that expects "!N/A".
        SetHardwareRevisionInquiry (nullptr);
        BoardFixture::TearDown();
    }

    // label -> (result, text) of every binding, in order.
    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        RCPtrArray<LIVersionInfoBinding> bindings = VersionInfoBindingFactory::GetInstance().GetBindings();
        for (std::uint32_t i = 0; i < bindings.GetCount(); ++i)
        {
            // A binding that returns without writing its text shows up as "untouched" in the row.
            StringT text ("untouched");
            const bool ok = bindings.GetAt (i)->GetVersion (text);
            // The "!" stands for a false return: a failed read with the text N/A becomes
            // "hardwareRevisionVersionLabel=!N/A".
            rows.push_back (std::string (bindings.GetAt (i)->GetLabel().GetCString()) + "=" + (ok ? "" : "!")
                            + text.GetCString());
        }
        return rows;
    }
};

} // namespace

TEST_F (VersionBindingsTest, TheSimulatedBoardAnswersEveryFactOfABoard)
{
    // The whole list is compared, so a binding that is added, dropped or moved fails here as well.
    // No inquiry is set in this test, hence the one row with "!".
    EXPECT_EQ ((std::vector<std::string> {
                   "midiControllerFirmwareVersionLabel=01.23 (0123)",
                   "hardwareRevisionVersionLabel=!N/A",
                   "socVariantLabel=W",
                   "deviceSoftwareVersionLabel=4.2.1",
                   "linuxKernelVersionLabel=5.10.160-px04",
                   "touchPanelFirmwareVersionLabel=6.0.2.11",
                   "px04PcbHardwareRevisionLabel=D",
                   "testAppVersionLabel=1.0.23",
               }),
               Rows());
}

TEST_F (VersionBindingsTest, ABoardWithoutAProgramLacksItsFact)
{
    struct Case
    {
        const char* what;
        std::function<void()> change;
        // Both expected texts are written as Rows() prints them after the label, with "!" for a
        // failed read.
        const char* software;
        const char* touch;
    };
    // One after the other: each board lacks what the one before lacked too.
    const Case cases[] = {
        { "no device software", [this] { Remove ("/usr/Vestrel/Vestrel"); }, "!UNKNOWN", "6.0.2.11" },
        { "no touch-panel tool", [this] { Remove ("/usr/bin/ilitekv1.1"); }, "!UNKNOWN", "!UNKNOWN" },
        // The tool runs but reports no version: grep finds nothing (status
        // 1), which tells no fact.
        { "a controller that says nothing", [this] { Write ("/usr/bin/ilitekv1.1", "no answer at 0x41\n"); },
          "!UNKNOWN", "!UNKNOWN" },
    };
    for (const Case& c : cases)
    {
        // The board is not installed anew between cases. The third case writes back the tool that
        // the second removed, so its "!UNKNOWN" comes from the useless answer and not from a
        // missing program.
        c.change();
        const std::vector<std::string> rows = Rows();
        // Positions 3 and 5 follow the factory's order; at() throws if the list is shorter.
        EXPECT_EQ (std::string ("deviceSoftwareVersionLabel=") + c.software, rows.at (3)) << c.what;
        EXPECT_EQ (std::string ("touchPanelFirmwareVersionLabel=") + c.touch, rows.at (5)) << c.what;
    }
}

TEST_F (VersionBindingsTest, TheSimulatedShellKnowsTheGpuRevision)
{
    struct Case
    {
        const char* gpuinfo;
        bool read;
        const char* text;
    };
    // A revision sed does not know leaves it nothing to print (status 0):
    // no fact.
    const Case cases[] = { { "Mali-T860 4 cores r0p0 0x0860\n", true, "not W" },
                           { "Mali-T860 r1p0\n", true, "W" },
                           { "other\n", false, "UNKNOWN" } };
    RCPtr<LIVersionInfoBinding> soc = VersionInfoBindingFactory::GetInstance().GetBindings().GetAt (2);
    // Stops the test if another binding has moved to position 2, before its texts are compared
    // with GPU answers.
    ASSERT_STREQ ("socVariantLabel", soc->GetLabel().GetCString());
    for (const Case& c : cases)
    {
        Write ("/sys/devices/platform/ff9a0000.gpu/gpuinfo", c.gpuinfo);
        StringT text;
        EXPECT_EQ (c.read, soc->GetVersion (text)) << c.gpuinfo;
        EXPECT_STREQ (c.text, text.GetCString());
    }
    Board().RemoveTool ("sh");
    StringT text;
    EXPECT_FALSE (soc->GetVersion (text));
    EXPECT_STREQ ("UNKNOWN", text.GetCString());
}

// A command that ran but failed, or answered nothing, has told no fact:
// the panel shows it as not read, never as a blank or a failed tool's text.
TEST_F (VersionBindingsTest, ACommandThatFailsOrAnswersNothingIsNotRead)
{
    struct Case
    {
        const char* what;
        std::function<void()> change;
        // Position in Rows() of the one binding that the change may affect.
        std::size_t row;
    };
    const auto vestrel = [this] (int status, const char* text) {
        // The tool runs later, from Rows(), when this call has returned, so status and text are
        // captured by value.
        Board().AddTool ("Vestrel", [status, text] (const std::vector<std::string>&, std::string& output) {
            output = text;
            return status;
        });
    };
    const Case cases[] = {
        { "touch tool without a version (status 1, nothing)", [this] { Write ("/usr/bin/ilitekv1.1", "i2c: no ack\n"); }, 5 },
        { "no GPU information (status 0, nothing)", [this] { Remove ("/sys/devices/platform/ff9a0000.gpu"); }, 2 },
        { "a version with a failed status", [vestrel] { vestrel (1, "4.2.1\n"); }, 3 },
        { "white space only", [vestrel] { vestrel (0, " \t\r\n"); }, 3 },
        { "a program the shell finds not", [vestrel] { vestrel (127, ""); }, 3 },
    };
    // Taken before any change, as the base from which each case's expected rows are made.
    const std::vector<std::string> healthy = Rows();
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Undoes the change of the case before, so that each case differs from the healthy rows in
        // one place only.
        ASSERT_TRUE (Sim::InstallSimulatedBoard (root));
        c.change();
        std::vector<std::string> expected = healthy;
        const std::string& row = expected.at (c.row);
        // row refers to the element being replaced, but the new string is complete before it is
        // assigned. "socVariantLabel=W" becomes "socVariantLabel=!UNKNOWN".
        expected[c.row] = row.substr (0, row.find ('=')) + "=!UNKNOWN";
        EXPECT_EQ (expected, Rows());
    }
}

TEST_F (VersionBindingsTest, SourcesThatAnswer)
{
    std::vector<std::string> scripts;
    Board().AddTool ("sh", [&scripts] (const std::vector<std::string>& argv, std::string& output) {
        scripts.push_back (argv.at (2));
        output = argv.at (2).find ("gpuinfo") != std::string::npos ? "W\n" : " 2.1.0.7\r\n";
        return 0;
    });
    Board().AddTool ("Vestrel", [] (const std::vector<std::string>& argv, std::string& output) {
        // Answers only a call with "-v" as its single argument; any other call gets an empty
        // output, which would read as "!UNKNOWN".
        output = argv.size() == 2 && argv[1] == "-v" ? "\t3.4.5\n" : "";
        return 0;
    });
    // The kind goes into the text, so the row "rev 1" proves that the binding asks for kind 1.
    SetHardwareRevisionInquiry ([] (int kind) { return StringT::Format ("rev %d", kind); });
    // The length is given because the data holds zero bytes, at which a plain C string would end.
    Write ("/dev/bus/usb/001/002", std::string ("\x12\x01\x00\x02\xef\x02\x01\x40\x09\x12\x17\x7a\x00\x10\x01\x02\x03\x01", 18));
    EXPECT_EQ ((std::vector<std::string> {
                   "midiControllerFirmwareVersionLabel=10.00 (1000)",
                   "hardwareRevisionVersionLabel=rev 1",
                   "socVariantLabel=W",
                   "deviceSoftwareVersionLabel=3.4.5",
                   "linuxKernelVersionLabel=5.10.160-px04",
                   "touchPanelFirmwareVersionLabel=2.1.0.7",
                   "px04PcbHardwareRevisionLabel=D",
                   "testAppVersionLabel=1.0.23",
               }),
               Rows());
    // One script each for the GPU and the touch panel, in list order. The software and kernel rows
    // use no shell, or there would be more.
    ASSERT_EQ (2u, scripts.size());
    EXPECT_EQ ("cat /sys/devices/platform/*gpu/gpuinfo | sed -n -e '/r0p0/s/.*/not W/p' -e '/r1p0/s/.*/W/p'", scripts[0]);
    EXPECT_EQ ("modprobe i2c-dev && ilitekv1.1 -i /dev/i2c-4 41 | grep -o "
               "'[0-9]\\{1,2\\}\\.[0-9]\\{1,2\\}\\.[0-9]\\{1,2\\}\\.[0-9]\\{1,2\\}'",
               scripts[1]);
}

TEST_F (VersionBindingsTest, CommandAndFileKinds)
{
    Board().AddTool ("silent", [] (const std::vector<std::string>&, std::string&) { return 1; });
    struct Case
    {
        const char* command;
        bool ok;
        const char* text;
    };
    const Case cases[] = { { "silent", false, "UNKNOWN" }, { "missing-program", false, "UNKNOWN" }, { "uname -r", true, "5.10.160-px04" } };
    for (const Case& c : cases)
    {
        StringT text ("x");
        EXPECT_EQ (c.ok, BindToCommandOutput::GetVersion (c.command, text)) << c.command;
        EXPECT_STREQ (c.text, text.GetCString()) << c.command;
    }

    StringT text;
    // The length 15 counts the zero byte and "hidden" after it; the text read back through
    // GetCString ends before them, while the inner line break stays.
    Write ("/etc/version", std::string ("2.0\nmore\0hidden", 15));
    EXPECT_TRUE (BindToFileContent::GetVersion ("/etc/version", text));
    EXPECT_STREQ ("2.0\nmore", text.GetCString());
    // An empty file counts as read, with an empty text, unlike a command that prints nothing.
    Write ("/etc/empty", "");
    EXPECT_TRUE (BindToFileContent::GetVersion ("/etc/empty", text));
    EXPECT_STREQ ("", text.GetCString());
    EXPECT_FALSE (BindToFileContent::GetVersion ("/etc/missing", text));
    EXPECT_STREQ ("UNKNOWN", text.GetCString());
    EXPECT_TRUE (BindToFixedVersion::GetVersion ("9.9", text));
    EXPECT_STREQ ("9.9", text.GetCString());

    EXPECT_TRUE (GetKernelVersionText (text));
    // rfind from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ (0, std::string (text.GetCString()).rfind ("Linux ", 0));
}
