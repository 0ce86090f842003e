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


class SharedPartsTest(StationChecks, sim.PageAppTest):
    PREFIX = "kz_shared_"

    def mux(self):
        with open(os.path.join(self.app.run_dir, MUX)) as f:
            return f.read().strip()

    def test_the_usb_b_test_waits_for_the_routing_page_to_put_the_mux_back(self):
        op = Operator(self.app)
        self.app.send("fault tool sh hang")
        op.open("diagnostic", "audioRoutingTest")
        held(op)
        self.assertEqual("external", self.mux())
        # The operator moves on; the page's gadget is still being made.
        self.app.send("fault tool modprobe hang")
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
        freed = op.log_mark()
        self.app.send("fault tool sh ok")
        sim.wait_for(lambda: op.logged_since(freed, "Setting USB mux state to internal")
                     and op.logged_since(mark, "Starting command: modprobe i2c-dev")
                     and op.state()["board"]["hungCalls"] >= 1, "the page's put-back and the test's query", STEP)
        # The test's query sees the mux it chose, whatever the page left.
        self.assertEqual("external", self.mux())
        out = self.app.output_so_far()[mark:]
        self.assertIn(waits, out)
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
        op = Operator(self.app)
        self.app.send("fault tool modprobe hang")
        io = op.open("device", "ioTest")
        op.tap(io + "/startTestButton")
        held(op)
        self.assertEqual("external", self.mux())
        mark = op.log_mark()
        op.open("diagnostic", "audioRoutingTest")
        shows(op, ROUTING + "gadgetStatusLabel", "USB audio: waiting...", TESTING_LOOK)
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

        freed = op.log_mark()
        self.app.send("fault tool umount ok")
        op.wait_log(freed, "Starting command: mount")
        # The start-up's last unmount ended before the test's first mount.
        out = self.app.output_so_far()[freed:]
        mounting = out.find("Starting command: mount")
        self.assertEqual(-1, out.find("Unmounting device", mounting), out[-3000:])
        self.say("media test after the start-up's unmounts", trips, self.quit_within_bound())


if __name__ == "__main__":
    unittest.main(verbosity=2)
