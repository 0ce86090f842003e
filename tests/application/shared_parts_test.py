#!/usr/bin/env python3
"""The board's shared parts in KD31TestApp-sim, changed by pages, tests and
the start-up from threads of their own: one holder at a time, in order, and
put back whichever way a page or the run ends.

- The USB multiplexer: the Audio routing page's gadget (its script hung)
  holds it after the operator has moved on; the USB-B test started on
  Device > I/O waits for it, and takes it only once the page has removed its
  gadget and switched it back: the board's mux file then reads external for
  the whole of the test's hub query.
- The storage nodes: the start-up unmounts them (its umount hung from the
  first FIFO line); the Media test waits, and mounts nothing before.
- The quit from Audio routing with the gadget's scripts hung: the removal
  is tried within its bound, the mux file reads internal, no thread is let
  go, status 0."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sim_app_test as sim  # noqa: E402
from board_commands_test import held, shows  # noqa: E402
from quit_during_work_test import STEP, Operator  # noqa: E402
from station_checks import StationChecks  # noqa: E402

MUX = "board/sys/devices/platform/usb-mux/state"
ROUTING = "audioRoutingTest/"
LET_GO = "let go still running at the application's end"
# The test-status labels' Testing look (under way).
TESTING_LOOK = 3
# The MIDI loop-back label of Device > I/O: its verdict comes as its own
# test ends, beside the USB-B test's wait.
MIDI_LABEL = ((40, 140, 560, 70),)
# Tries at a Start within a left page's bounded removal.
LEAVE_TRIES = 5
WAITS_FOR_ROUTING = "Waiting for the USB mux (held by the Audio routing page)"


class MuxFile:
    def mux(self):
        """The board's USB mux state file."""
        with open(os.path.join(self.app.run_dir, MUX)) as f:
            return f.read().strip()

    def routing_waiting_for_usb_b(self):
        """A USB-B test holds the mux (its hub query hung), then the Audio
        routing page shows and waits for it. The operator and the log's
        mark from before the page showed."""
        op = Operator(self.app)
        self.app.send("fault tool modprobe hang")
        io = op.open("device", "ioTest")
        op.tap(io + "/startTestButton")
        held(op)
        self.assertEqual("external", self.mux())
        mark = op.log_mark()
        op.open("diagnostic", "audioRoutingTest")
        shows(op, ROUTING + "gadgetStatusLabel", "USB audio: waiting...", TESTING_LOOK)
        return op, mark


class SharedPartsTest(MuxFile, StationChecks, sim.PageAppTest):
    PREFIX = "kz_shared_"

    def test_the_usb_b_test_waits_for_the_routing_page_to_put_the_mux_back(self):
        op = Operator(self.app)
        self.app.send("fault tool sh hang")
        op.open("diagnostic", "audioRoutingTest")
        held(op)
        self.assertEqual("external", self.mux())
        # The operator moves on; the page's gadget is still being made.
        self.app.send("fault tool modprobe hang")
        moved = op.log_mark()
        io = op.open("device", "ioTest")
        mark = op.log_mark()
        op.tap(io + "/startTestButton")
        # The USB-B test waits for the mux, or (were it not held) queries
        # the hub through it.
        waits = "Waiting for the USB mux (held by the Audio routing page)"
        sim.wait_for(lambda: op.logged_since(mark, waits) or op.logged_since(mark, "Starting command: modprobe"),
                     "the USB-B test to wait or query", STEP)

        # The gadget's scripts end: the page's removal and the switch back
        # go first, then the USB-B test switches it and queries the hub.
        self.app.send("fault tool sh ok")
        sim.wait_for(lambda: op.logged_since(moved, "Setting USB mux state to internal")
                     and op.logged_since(mark, "Starting command: modprobe i2c-dev")
                     and op.state()["board"]["hungCalls"] >= 1, "the page's put-back and the test's query", STEP)
        # The test's query sees the mux it chose, whatever the page left.
        self.assertEqual("external", self.mux())
        # (Whether the test had to wait depends on how soon it was started:
        # the removal is bounded.)
        out = self.app.output_so_far()[moved:]
        disabled = out.find("Disabling UAC2 gadget")
        put_back = out.find("Setting USB mux state to internal")
        switched = out.find("Setting USB mux to external")
        self.assertTrue(0 <= disabled < put_back < switched, out[-3000:])
        self.assertNotIn("Setting USB mux state to internal", out[switched:])

        ended = op.log_mark()
        self.app.send("fault tool modprobe ok")
        completed = re.compile(r"Completed [^\n]*USB[^\n]*: (\w+)")
        sim.wait_for(lambda: completed.search(self.app.output_so_far()[ended:]), "the USB-B test's end", STEP)
        self.assertEqual("succeeded", completed.search(self.app.output_so_far()[ended:]).group(1))
        self.assertEqual("internal", self.mux())
        self.say("mux taken in turn", self.round_trips(op), self.quit_within_bound())

    def test_the_routing_page_waits_for_the_mux_a_usb_b_test_holds(self):
        op, mark = self.routing_waiting_for_usb_b()
        self.expect_screen("audio-routing-waiting.png")
        self.assertIn("USB audio gadget: Waiting for the USB mux (held by the USB-B test)", self.app.output_so_far()[mark:])
        self.assertFalse(op.logged_since(mark, "Enabling UAC2 gadget"))

        # The test ends and switches the mux back; then the page takes it.
        self.app.send("fault tool modprobe ok")
        shows(op, ROUTING + "gadgetStatusLabel", "USB audio: ready")
        self.assertEqual("external", self.mux())
        out = self.app.output_so_far()[mark:]
        self.assertTrue(0 <= out.find("Setting USB mux state to internal") < out.find("Enabling UAC2 gadget"), out[-3000:])
        self.say("gadget waits for the USB-B test", self.round_trips(op), self.quit_within_bound())

    def test_quitting_from_audio_routing_with_its_scripts_hung_puts_the_mux_back(self):
        for made in (True, False):
            with self.subTest("gadget made, removal hung" if made else "enable hung"):
                if not made:
                    self.tearDown()
                    self.setUp()
                op = Operator(self.app)
                if made:
                    op.open("diagnostic", "audioRoutingTest")
                    shows(op, ROUTING + "gadgetStatusLabel", "USB audio: ready")
                    self.app.send("fault tool sh hang")
                else:
                    self.app.send("fault tool sh hang")
                    op.open("diagnostic", "audioRoutingTest")
                    held(op)
                self.assertEqual("external", self.mux())
                mark = op.log_mark()
                seconds = self.quit_within_bound()
                out = self.app.output[mark:]
                self.assertEqual("internal", self.mux())
                self.assertNotIn("ends on its own", out)
                self.assertNotIn(LET_GO, out)
                self.assertIn("Disabling UAC2 gadget", out)
                # The removal's own deadline, or the worker's bound of the same length.
                self.assertTrue(re.search(r"USB audio gadget: a step that puts the board back did not end within 2500 ms"
                                          r"|Command (did not end within|ended after) its deadline of 2500 ms", out),
                                out[-3000:])
                self.assertIn("Setting USB mux state to internal", out)
                print("quit from Audio routing (%s): %.2f s" % ("removal hung" if made else "enable hung", seconds),
                      file=sys.stderr, flush=True)


class PagesThatGoTest(MuxFile, StationChecks, sim.PageAppTest):
    """The board follows what the operator sees now: a page left ends what it
    started, its removal is bounded by its own deadline, and a test that the
    quit ends leaves its wait at once. Judged by the board's mux file and the
    log, never by guessed times: a script's pauses take what the board's
    take."""
    PREFIX = "kz_shared_go_"

    def test_a_hidden_routing_page_never_takes_the_mux_it_waited_for(self):
        op, shown = self.routing_waiting_for_usb_b()
        sim.wait_for(lambda: re.search(r"USB audio gadget: [Ww]aiting for the USB mux \(held by the USB-B test\)",
                                       self.app.output_so_far()[shown:]), "the page's enable to wait", STEP)
        # The operator goes back before the USB-B test is done.
        left = op.log_mark()
        op.open("device", "ioTest")
        self.app.send("fault tool modprobe ok")
        completed = re.compile(r"Completed TID_IO_USBB: (\w+)")
        sim.wait_for(lambda: completed.search(self.app.output_so_far()[left:]), "the USB-B test's end", STEP)
        self.assertEqual("internal", self.mux())
        self.quit_within_bound()
        out = self.app.output[left:]
        # Nothing of the page that went: no switch, no gadget, no removal.
        self.assertEqual("internal", self.mux())
        switched = out.find("Setting USB mux state to internal")
        self.assertGreaterEqual(switched, 0, out[-3000:])
        for line in ("Setting USB mux state to external", "Enabling UAC2 gadget", "Disabling UAC2 gadget"):
            self.assertNotIn(line, out[switched:], out[-3000:])

    def usb_b_waiting_for_removal(self, op):
        """The Audio routing page left with its gadget's scripts held at their
        pauses, and a USB-B test started on Device > I/O that waits for the
        page's removal. The test waits only when its Start comes within the
        removal's 2.5 s; a loaded host's operator can be slower, and then the
        page is shown again for another try. The log's mark from before the
        page was left."""
        self.app.send("fault tool sleep hang")
        for attempt in range(1, LEAVE_TRIES + 1):
            op.open("diagnostic", "audioRoutingTest")
            held(op)
            self.assertEqual("external", self.mux())
            left = op.log_mark()
            io = op.open("device", "ioTest")
            op.tap(io + "/startTestButton")
            sim.wait_for(lambda: op.logged_since(left, WAITS_FOR_ROUTING)
                         or op.logged_since(left, "Setting USB mux to external"),
                         "the USB-B test to wait for the mux or take it", STEP)
            if op.logged_since(left, WAITS_FOR_ROUTING):
                return left
            print("try %d: the USB-B test took the mux after the removal had ended; the page again" % attempt,
                  file=sys.stderr, flush=True)
            op.wait_log(left, "Completed TID_IO_USBB")
            op.wait_log(left, "Completed TID_MIDI_LOOPBACK")
        self.fail("in %d tries no USB-B test waited for the left page's removal" % LEAVE_TRIES)

    def test_leaving_routing_ends_its_enable_and_bounds_its_removal_for_the_usb_b_test(self):
        op = Operator(self.app)
        left = self.usb_b_waiting_for_removal(op)
        sim.wait_for(lambda: op.logged_since(left, "Setting USB mux to external"), "the USB-B test to have the mux", STEP)
        out = self.app.output_so_far()[left:]
        # The enable was ended by the move, the removal by its own deadline:
        # no fault was let go, no 15 s deadline passed; the USB-B test waited
        # for the mux until the removal had put it back.
        cancelled = out.find("Command cancelled: modprobe configfs")
        removal = out.find("Disabling UAC2 gadget")
        bounded = re.search(r"Command (did not end within|ended after) its deadline of 2500 ms", out)
        self.assertTrue(0 <= cancelled < removal, out[-3000:])
        self.assertTrue(bounded and bounded.start() > removal, out[-3000:])
        self.assertNotIn("deadline of 15000 ms", out)
        back = out.find("Setting USB mux state to internal")
        self.assertTrue(0 <= out.find(WAITS_FOR_ROUTING) < back < out.find("Setting USB mux to external"),
                        out[-3000:])
        self.app.send("fault tool sleep ok")
        self.say("USB-B after the left page's bounded removal", self.round_trips(op), self.quit_within_bound())

    def test_the_quit_ends_a_usb_b_test_that_waits_for_the_mux(self):
        # The removal of the page left hangs at its pause: the USB-B test
        # waits for it, and the stand quits meanwhile. A removal that ended
        # before the quit was handled (a loaded host) leaves nothing to show:
        # the station is started again for another try.
        for attempt in range(1, LEAVE_TRIES + 1):
            if attempt > 1:
                self.app = self.start_app(os.path.join(self.tmp, "run-%d" % attempt), self.home)
                self.app.wait_until_started()
            op = Operator(self.app)
            self.usb_b_waiting_for_removal(op)
            quit_mark = op.log_mark()
            seconds = self.quit_within_bound()
            out = self.app.output[quit_mark:]
            self.assertEqual("internal", self.mux())
            if "Aborted while waiting for the USB mux" in out or "Setting USB mux to external" not in out:
                break
            print("try %d: the removal ended before the quit; the station again" % attempt, file=sys.stderr, flush=True)
        else:
            self.fail("in %d tries the quit never came while the USB-B test waited" % LEAVE_TRIES)
        self.assertIn("Aborted while waiting for the USB mux", out)
        self.assertIn("Aborted TID_IO_USBB", out)
        for line in ("Setting USB mux to external", "Completed TID_IO_USBB", "Quering hub ports status",
                     "Waiting 1 second for devices to enumerate", "Command not started, its owner is stopping"):
            self.assertNotIn(line, out, out[-3000:])
        print("quit with a USB-B test waiting for a left page's removal: %.2f s" % seconds, file=sys.stderr, flush=True)

    def test_quick_moves_leave_the_shown_page_with_its_last_wish(self):
        op = Operator(self.app)
        self.app.send("fault tool sh hang")
        op.open("diagnostic", "audioRoutingTest")
        held(op)
        mark = op.log_mark()
        for _ in range(10):
            op.open("diagnostic", "gpioTest")
            op.open("diagnostic", "audioRoutingTest")
        # After the last move the page says how its gadget went within the
        # removal's bound and one script's deadline, not after every wish
        # since the first.
        shows(op, ROUTING + "gadgetStatusLabel", "USB audio: failed")
        # Nothing of the wishes before it still runs: no script of the page
        # is held on the board.
        self.assertEqual(0, op.state()["board"]["hungCalls"])
        out = self.app.output_so_far()[mark:]
        enables, removals = out.count("Enabling UAC2 gadget"), out.count("Disabling UAC2 gadget")
        self.assertLessEqual(enables, removals + 1, out[-3000:])
        self.assertLessEqual(out.count("deadline of 15000 ms"), 1, out[-3000:])
        self.assertEqual("external", self.mux(), "the shown page holds the mux")
        self.app.send("fault tool sh ok")
        print("10 moves with the scripts hung: %d enables, %d removals" % (enables, removals), file=sys.stderr,
              flush=True)
        self.say("quick moves", self.round_trips(op), self.quit_within_bound())


class StartUpUnmountsTest(StationChecks, sim.PageAppTest):
    PREFIX = "kz_shared_umount_"

    def start_app(self, run_dir, home):
        app = sim.SimApp(run_dir, home=home)
        # The first line: the start-up's unmounts hang.
        app.send("fault tool umount hang")
        return app

    def test_the_media_test_waits_for_the_start_up_unmounts(self):
        op = Operator(self.app)
        # The start-up's first unmount is held.
        held(op)
        self.assertNotIn("unmounted:", self.app.output_so_far())
        # The interrupt threads' priority does not wait behind the unmounts
        # (until the hung one's deadline).
        priority = "Setting realtime priority for DWC2 OTG controller interrupt threads"
        op.wait_log(0, priority)
        out = self.app.output_so_far()
        self.assertNotIn("its deadline", out[:out.find(priority)])
        media = op.open("device", "mediaTest")
        mark = op.log_mark()
        op.tap(media + "/startTestButton")
        waits = "Waiting for the storage nodes (held by the start-up's unmounts)"
        # It waits, or (were the nodes not held) runs its own umount or
        # mount beside the start-up's.
        sim.wait_for(lambda: op.logged_since(mark, waits) or op.logged_since(mark, "Starting command: mount")
                     or op.state()["board"]["hungCalls"] >= 2, "the media test to wait or use the nodes", STEP)
        # The operator and the stand are not held up meanwhile.
        trips = self.round_trips(op)
        self.assertEqual(1, op.state()["board"]["hungCalls"], "only the start-up's umount runs on the nodes")
        self.assertFalse(op.logged_since(mark, "Starting command: mount"), "mounted under the start-up's umount")
        self.assertTrue(op.logged_since(mark, waits))

        # Both back ports say for whom they wait, until they run.
        for port in (1, 2):
            shows(op, media + "/backUSBPort%dTestStatusLabel" % port, "Back USB port %d: waiting for start-up" % port,
                  TESTING_LOOK)
        self.expect_screen("media-waiting.png")

        freed = op.log_mark()
        self.app.send("fault tool umount ok")
        op.wait_log(freed, "Starting command: mount")
        # The start-up's last unmount ended before the test's first mount.
        out = self.app.output_so_far()[freed:]
        mounting = out.find("Starting command: mount")
        self.assertEqual(-1, out.find("Unmounting device", mounting), out[-3000:])
        for port in (1, 2):
            shows(op, media + "/backUSBPort%dTestStatusLabel" % port, "Back USB port %d: Passed" % port)
        self.say("media test after the start-up's unmounts", trips, self.quit_within_bound())

    def test_the_usb_b_test_says_on_its_label_that_it_waits(self):
        op = Operator(self.app)
        held(op)
        io = op.open("device", "ioTest")
        op.tap(io + "/startTestButton")
        shows(op, io + "/usbBTestStatusLabel", "USB-B port: waiting for start-up", TESTING_LOOK)
        self.expect_screen("io-usb-b-waiting.png", masks=MIDI_LABEL)
        freed = op.log_mark()
        self.app.send("fault tool umount ok")
        # It runs once the nodes are free (its page then moves on by itself).
        op.wait_log(freed, "Completed TID_IO_USBB: succeeded")
        self.say("USB-B label while waiting", self.round_trips(op), self.quit_within_bound())


if __name__ == "__main__":
    unittest.main(verbosity=2)
