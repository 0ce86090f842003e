#!/usr/bin/env python3
"""Board commands that hang in KD31TestApp-sim ("fault tool NAME hang"): the
audio routing page's gadget script ("sh"), the system information page's
"ip addr" (hung, or chatty: the page keeps its title and verdict in
sight), commands inside the board's scripts ("sed", "ls"), the serial
page's boot-loader tools on Reset ("fw_printenv") and on Program
("fw_setenv"), the power key's "poweroff" and the media test's
"mount". Whichever hangs, the station answers: FIFO "state" reports come
back, taps are handled, the page says what is being read or written and,
past the command's deadline, that it was not (in the look the page gives a
failure), and "quit" ends the run with status 0; all within bounds that
only catch a hang, the measured figures printed. The pages' screens match
their reference pictures (KZ_RENEW_REFERENCES=1 renews them). A gadget
whose enable script hung to its deadline was not made: the board has no
gadget's sound card then, and the routing page neither opens nor streams
one; the card is there once an enable has made the gadget, and goes with
its removal."""

import os
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sim_app_test as sim  # noqa: E402
from quit_during_work_test import DEVICE, REPORTS, STEP, Operator  # noqa: E402
from station_checks import StationChecks  # noqa: E402

TABS = DEVICE + "/tabControl/pageHolder/%s/tabControl/buttonHolder/"
TOP_TABS = DEVICE + "/tabControl/buttonHolder/"
ROUTING = "audioRoutingTest/"
INFO = "systemInfo/systemInfoLabel"
SERIAL = "serialTest/"
BOOT_LOADER = SERIAL + "bootloaderSerialTestStatusLabel"
# The test-status labels' looks: Failed 1, Testing (under way) 3.
FAILED_LOOK = 1
TESTING_LOOK = 3
# The USB audio gadget's sound card as the application names it.
GADGET_CARD = "UAC2_Gadget, UAC2 PCM; Direct hardware device without any conversions"
# The system status panel's live values beside the information.
INFO_MASKS = ((840, 130, 400, 560),)


def held(op, calls=1):
    """Until the board holds that many calls of a hung tool."""
    sim.wait_for(lambda: op.state()["board"]["hungCalls"] >= calls, "the hung tool to be asked", STEP)


def shows(op, suffix, text, look=None):
    """Until the control shows the text (and the look, when given); the
    control as reported."""
    found = []

    def shown():
        control = op.find(suffix) or {}
        found.append(control)
        return control.get("text") == text and (look is None or control.get("look") == look)
    sim.wait_for(shown, "%s to show %r" % (suffix, text), STEP)
    return found[-1]


class BoardCommandsTest(StationChecks, sim.PageAppTest):
    PREFIX = "kz_boardcmd_"

    def page_with_hung_tool(self, tool, top, page):
        """The tool hangs and the page that runs it is opened: the operator
        and the state round trips while the tool holds the page's command."""
        op = Operator(self.app)
        self.app.send("fault tool %s hang" % tool)
        op.open(top, page)
        held(op)
        return op, self.round_trips(op)

    def test_a_hung_gadget_script_holds_up_nothing(self):
        op, trips = self.page_with_hung_tool("sh", "diagnostic", "audioRoutingTest")
        moves = self.taps_handled(op, [TABS % "diagnostic" + name for name in ("systemInfo", "audioRoutingTest")])
        op.open("diagnostic", "audioRoutingTest")
        # The gadget is being made (the script and those queued behind it
        # hang): the page says so and streams nothing yet.
        shows(op, ROUTING + "gadgetStatusLabel", "USB audio: connecting...", TESTING_LOOK)
        self.assertNotIn("Audio streaming start result", self.app.output_so_far())
        self.expect_screen("audio-routing-connecting.png")
        self.say("gadget script hung", trips, self.quit_within_bound(), moves)

    def test_a_gadget_not_made_leaves_no_gadget_card(self):
        op, trips = self.page_with_hung_tool("sh", "diagnostic", "audioRoutingTest")
        # The enable's deadline: the page streams what it has, without the
        # gadget's card.
        shows(op, ROUTING + "gadgetStatusLabel", "USB audio: failed")
        mark = op.log_mark()
        streamed, missing = GADGET_CARD + ": Audio streaming start result", GADGET_CARD + ": Failed to create"
        sim.wait_for(lambda: op.logged_since(0, streamed) or op.logged_since(0, missing), "the gadget's card", STEP)
        out = self.app.output_so_far()
        self.assertNotIn(streamed, out)
        self.assertNotIn(GADGET_CARD + ": Opening device", out)
        self.assertIn(missing, out)
        self.assertFalse(op.state()["board"]["gadget"])

        # An enable that ends well makes the gadget, and its card streams;
        # the removal takes both away.
        self.app.send("fault tool sh ok")
        op.open("diagnostic", "systemInfo")
        op.open("diagnostic", "audioRoutingTest")
        shows(op, ROUTING + "gadgetStatusLabel", "USB audio: ready")
        op.wait_log(mark, GADGET_CARD + ": Audio streaming start result: 0")
        self.assertTrue(op.state()["board"]["gadget"])
        op.open("diagnostic", "systemInfo")
        sim.wait_for(lambda: not op.state()["board"]["gadget"], "the gadget's removal", STEP)
        self.say("gadget not made", trips, self.quit_within_bound())

    def test_a_hung_ip_holds_up_nothing_and_shows_as_not_read(self):
        op, trips = self.page_with_hung_tool("ip", "diagnostic", "systemInfo")

        def read_again():
            # Past the deadline the page reads once more on Refresh.
            if (op.find(INFO) or {}).get("text") != "ip addr:\n\nreading...":
                op.tap("systemInfo/refreshButton")
        self.expect_screen("system-info-reading.png", INFO_MASKS, again=read_again)
        shows(op, INFO, "ip addr:\n\ncannot be read")
        self.expect_screen("system-info-not-read.png", INFO_MASKS)
        self.assertIn('System info: "ip addr" not read: it did not end', self.app.output_so_far())
        self.say("ip hung", trips, self.quit_within_bound())

    def test_a_chatty_ip_leaves_the_title_and_the_verdict_in_sight(self):
        # "ip" answers and then prints without end: past its deadline the
        # page says it was not read, with a head of what came under it.
        op, trips = Operator(self.app), None
        self.app.send("fault tool ip chatty")
        op.open("diagnostic", "systemInfo")
        found = []

        def not_read():
            found.append((op.find(INFO) or {}).get("text") or "")
            return found[-1].startswith("ip addr:\n\ncannot be read\n\n")
        sim.wait_for(not_read, "the page to say ip was not read", STEP)
        text = found[-1]
        trips = self.round_trips(op)
        lines = text.split("\n")
        self.assertEqual(lines[4], "1: eth0: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 state UP")
        self.assertIn("ip: still printing", lines)
        self.assertRegex(lines[-1], r"^\.\.\. and \d+ more lines$")
        self.assertLessEqual(len(lines), 16, text[:2000])
        self.expect_screen("system-info-chatty.png", INFO_MASKS)
        self.app.send("fault tool ip ok")
        self.say("ip chatty", trips, self.quit_within_bound())

    def test_a_hung_boot_loader_read_on_reset_holds_up_nothing_and_shows_as_not_read(self):
        op = Operator(self.app)
        op.open("system", "serialTest")
        # The board's serial as read at the start.
        shows(op, BOOT_LOADER, "Boot loader serial: QB17-000123")
        self.app.send("fault tool fw_printenv hang")
        op.tap(DEVICE + "/resetButton")
        held(op)
        trips = self.round_trips(op)

        def read_again():
            if (op.find(BOOT_LOADER) or {}).get("text") != "Boot loader serial: reading...":
                op.tap(DEVICE + "/resetButton")
        self.expect_screen("serial-reading.png", again=read_again)
        shows(op, BOOT_LOADER, "Boot loader serial: cannot be read", FAILED_LOOK)
        self.expect_screen("serial-not-read.png")
        self.say("fw_printenv hung", trips, self.quit_within_bound())

    def test_a_hung_mount_holds_up_neither_the_station_nor_its_quit(self):
        # The media test's thread runs the mount; the quit aborts the test.
        op = Operator(self.app)
        self.app.send("fault tool mount hang")
        media = op.open("device", "mediaTest")
        op.tap(media + "/startTestButton")
        held(op)
        trips = self.round_trips(op)
        self.say("mount hung", trips, self.quit_within_bound())

    def test_a_fault_acts_on_a_command_inside_a_script(self):
        # "sed" of the SoC probe on the Versions page and "ls" of the media
        # test's listings run inside "sh": each holds its script until let go.
        op = Operator(self.app)
        for tool, top, page, start in (("sed", "system", "versionTest", None),
                                       ("ls", "device", "mediaTest", "startTestButton")):
            self.app.send("fault tool %s hang" % tool)
            shown = op.open(top, page)
            if start is not None:
                op.tap(shown + "/" + start)
            held(op)
            self.assertEqual(op.state()["board"]["hangingTools"], [tool])
            self.app.send("fault tool %s ok" % tool)
            sim.wait_for(lambda: op.state()["board"]["hungCalls"] == 0, "the held call to go on", STEP)
        self.say("sed and ls hung in scripts", self.round_trips(op), self.quit_within_bound())

    def test_a_hung_poweroff_keeps_the_shutdown_panel_and_holds_up_nothing(self):
        op = Operator(self.app)
        self.app.send("fault tool poweroff hang")
        mark = op.log_mark()
        self.app.send("key 116")
        op.wait_log(mark, "LPX04TestAppDeviceView::ProcessIdle: Initiating shutdown")
        held(op)
        trips = self.round_trips(op)
        # The system is going down as far as the operator can tell.
        self.expect_screen("shutdown.png")
        self.say("poweroff hung", trips, self.quit_within_bound())

    def test_a_failed_poweroff_gives_the_station_back_where_it_was_and_says_so(self):
        # The poweroff hangs until its deadline and so fails.
        op = Operator(self.app)
        page = op.open("system", "versionTest")
        top, sub = TOP_TABS + "system", TABS % "system" + "versionTest"
        op.wait_control(page + "/manualVerificationTest/passButton")
        # A tab button's look is its state (its page's result, +4 drawn
        # selected) times 7 plus the pointer's and the focus's offset.
        states = lambda: (op.find(top)["look"] // 7, op.find(sub)["look"] // 7)  # noqa: E731
        before = states()
        self.app.send("fault tool poweroff hang")
        mark = op.log_mark()
        self.app.send("key 116")
        op.wait_log(mark, "LPX04TestAppDeviceView: poweroff failed (status")
        # A box says so over the page the operator was on, its top tab drawn
        # selected as before.
        sim.wait_for(lambda: [w["title"] for w in op.report("controls")["windows"] if w["takesInput"]]
                     == ["Power off failed"], "the box", STEP)
        self.assertIsNotNone(op.find(page + "/manualVerificationTest/passButton"))
        self.assertEqual(before, states())
        self.expect_screen("poweroff-failed.png")
        # Closed, the page has the focus back (it listens to the board) and
        # takes taps again.
        self.app.send("key 28")
        op.wait_control(page + "/manualVerificationTest/passButton")
        self.assertTrue(op.find(page)["focus"], op.find(page))
        self.assertEqual(before, states())
        self.say("poweroff failed", self.round_trips(op), self.quit_within_bound())


def versions_then_serial(resources):
    """A device whose pages are the Versions page and the serial page, so
    that one Pass on the Versions page readies the scan (the full device
    pass takes the better part of an hour)."""
    path = os.path.join(resources, "Skins.xml")
    tree = ET.parse(path)

    def child(parent, name):
        return next(c for c in parent if c.tag == "SubControl" and c.get("Name") == name)

    def keep_only(tabs, names):
        for holder in ("buttonHolder", "pageHolder"):
            box = child(tabs, holder)
            for page in [c for c in box if c.tag == "SubControl" and c.get("Name") not in names]:
                box.remove(page)

    main = next(c for c in tree.getroot().iter("SubControl") if c.get("Name") == "mainControl")
    device = child(child(main, "viewDevice"), "tabControl")
    keep_only(device, ("system",))
    keep_only(child(child(child(device, "pageHolder"), "system"), "tabControl"), ("versionTest", "serialTest"))
    tree.write(path)


# The digit keys' codes: "1" to "9", then "0".
DIGIT_KEYS = {str(d): 1 + d for d in range(1, 10)}
DIGIT_KEYS["0"] = 11
SCAN = "0000123456789012345"


class SerialProgramTest(StationChecks, sim.PageAppTest):
    PREFIX = "kz_boardprog_"

    def start_app(self, run_dir, home):
        return sim.SimApp(run_dir, exe=sim.app_with_resources(self.tmp, versions_then_serial), home=home)

    def setUp(self):
        # This device has no switch test whose start-up keys the usual start
        # waits for: it is up once its first page shows.
        self.tmp = tempfile.mkdtemp(prefix=self.PREFIX, dir=sim.BUILD)
        home = os.path.join(self.tmp, "home")
        os.makedirs(home)
        self.app = self.start_app(os.path.join(self.tmp, "run"), home)
        Operator(self.app).wait_control("versionTest/manualVerificationTest/passButton")

    def program(self, op):
        """Scans the serial (as a scanner types it) and programs it."""
        op.tap(SERIAL + "serialNumberInputTextBox")
        self.app.send(*["key %d" % DIGIT_KEYS[c] for c in SCAN])
        shows(op, SERIAL + "serialNumberInputTextBox", SCAN)
        op.tap(SERIAL + "programmSerialButton")

    def test_a_hung_boot_loader_write_on_program_holds_up_nothing_and_fails_the_place(self):
        op = Operator(self.app)
        op.tap("versionTest/manualVerificationTest/passButton")
        op.open("system", "serialTest")
        self.app.send("fault tool fw_setenv hang")
        self.program(op)
        held(op)
        trips = self.round_trips(op)
        # The MIDI place is programmed; the boot loader's is being written
        # until the tool's deadline, then has failed. A loaded machine may
        # report only after that deadline: the scan is programmed again.
        for attempt in range(5):
            if attempt > 0:
                self.program(op)
            shows(op, SERIAL + "midiDeviceSerialTestStatusLabel", "MIDI controller serial: " + SCAN[4:])
            boot = op.find(BOOT_LOADER) or {}
            written = boot.get("text") == "Boot loader serial: writing..." and boot.get("look") == TESTING_LOOK
            shows(op, BOOT_LOADER, "Boot loader serial: not written", FAILED_LOOK)
            if written:
                break
        else:
            self.fail("the boot loader's place never showed as being written")
        self.assertIn("Bootloader serial number not written", self.app.output_so_far())
        # A cut-down device: its missing pages are noted by assertions.
        self.say("fw_setenv hung", trips,
                 self.quit_within_bound([r for r in REPORTS if r != "JUCE Assertion"]))

if __name__ == "__main__":
    unittest.main(verbosity=2)
