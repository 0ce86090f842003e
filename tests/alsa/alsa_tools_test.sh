#!/usr/bin/env bash
# alsa-utils against the simulated sound cards:
#   alsa_tools_test.sh <case> <scenario root> <capture-name library>
set -euo pipefail
case_name="$1"
root="$2"
capture_names="${3:-}"
export XDG_CONFIG_HOME="$root/default"
# alsabat reads a stale errno as a failure when a locale file is missing.
export LC_ALL=C
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# alsabat keeps its capture in a file it names itself (/tmp/bat.wav.XXXXXX,
# no option or variable moves it) and leaves it behind. The library
# preloaded into it writes each name it makes to a list of this call's own:
# the capture goes by that name afterwards, and nothing another run made
# beside it is touched. run_alsabat NAMES ARGS...: NAMES gets the names.
run_alsabat() {
    local names="$1" status=0 f
    shift
    [ -f "$capture_names" ] || fail "no capture-name library: $capture_names"
    : >"$names"
    KZ_BAT_CAPTURE_NAMES="$names" LD_PRELOAD="$capture_names" alsabat "$@" || status=$?
    while IFS= read -r f; do
        case "$f" in
            /tmp/bat.wav.*) rm -f -- "$f" ;;
        esac
    done <"$names"
    # A capture made without its name told would be left behind.
    [ -s "$names" ] || fail "alsabat's capture file was not named"
    return "$status"
}

case "$case_name" in
aplay_by_name)
    # Both product cards are listed by name and play a file in real time.
    aplay -L > "$work/list"
    grep -qx 'hw:CARD=QB17,DEV=0' "$work/list" || fail "QB17 not listed"
    grep -qx 'hw:CARD=TN61,DEV=0' "$work/list" || fail "TN61 not listed"
    python3 - "$work/tone.wav" <<'PY'
import math, struct, sys, wave
w = wave.open(sys.argv[1], "wb")
w.setnchannels(2); w.setsampwidth(4); w.setframerate(96000)
w.writeframes(b"".join(struct.pack("<ii", int(0.5 * 2**31 * math.sin(2 * math.pi * 1000 * i / 96000)), 0)
                       for i in range(24000)))
PY
    start=$(date +%s%N)
    aplay -q -D hw:CARD=QB17,DEV=0 "$work/tone.wav" || fail "aplay on QB17"
    elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
    # 0.25 s of sound: a card that is not paced finishes at once.
    [ "$elapsed_ms" -ge 200 ] || fail "played 0.25 s in ${elapsed_ms} ms"
    ;;
arecord_qb17_tags)
    # The QB17 capture words carry the tags of the four inputs in order.
    arecord -q -D hw:CARD=QB17,DEV=0 -f S32_LE -c 2 -r 96000 -s 9600 "$work/rec.wav" || fail "arecord on QB17"
    python3 - "$work/rec.wav" <<'PY'
import struct, sys, wave
w = wave.open(sys.argv[1])
assert w.getnchannels() == 2 and w.getsampwidth() == 4 and w.getframerate() == 96000, w.getparams()
n = w.getnframes()
assert n == 9600, n
words = struct.unpack("<%di" % (2 * n), w.readframes(n))
tags = [x & 3 for x in words]
assert tags == [0, 1, 2, 3] * (len(tags) // 4), tags[:16]
assert all((x & 0xFC) == 0 for x in words), "bits 7..2 must be clear"
PY
    ;;
alsabat_loopback)
    # A plain loop-back: alsabat plays its tone and finds it in the capture.
    out="$work/bat.log"
    if ! run_alsabat "$work/names" -D hw:CARD=LOOP,DEV=0 -f S32_LE -c 2 -r 48000 -F 1500 -n 0.5s > "$out" 2>&1; then
        cat "$out"; fail "alsabat"
    fi
    grep -q "PASS: Peak detected at target frequency" "$out" || { cat "$out"; fail "no peak"; }
    ;;
plug_16bit)
    # A 16-bit file through alsa-lib's conversion layer on a plain card: the
    # plug-in works on the card's buffer mapped into memory.
    python3 - "$work/tone16.wav" <<'PY'
import math, struct, sys, wave
w = wave.open(sys.argv[1], "wb")
w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
w.writeframes(b"".join(struct.pack("<hh", int(16000 * math.sin(2 * math.pi * 1000 * i / 48000)), 0)
                       for i in range(12000)))
PY
    start=$(date +%s%N)
    aplay -q -D 'plug:"hw:CARD=LOOP,DEV=0"' "$work/tone16.wav" 2> "$work/err" || { cat "$work/err"; fail "aplay through plug"; }
    elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
    [ "$elapsed_ms" -ge 200 ] || fail "played 0.25 s in ${elapsed_ms} ms"
    ;;
alsabat_192k)
    # At the highest rate the buffers alsabat asks for are larger than the
    # card's smallest ring: the tone must still come back.
    out="$work/bat.log"
    if ! run_alsabat "$work/names" -D hw:CARD=LOOP,DEV=0 -f S32_LE -c 2 -r 192000 -F 1500 -n 1s > "$out" 2>&1; then
        cat "$out"; fail "alsabat at 192000 Hz"
    fi
    grep -q "PASS: Peak detected at target frequency" "$out" || { cat "$out"; fail "no peak"; }
    ;;
alsabat_beside_another)
    # Two alsabat runs at once, as two test runs on one machine make them:
    # the first runs whole and clears up while the second's capture file
    # exists, which must still be there afterwards. The second is held
    # (KZ_BAT_HOLD) once it has named its capture and before it opens a
    # stream, so the two overlap whatever the machine's speed and no
    # stream is paused midway (alsabat writes its capture's header only
    # once it has recorded all of it, and a run paused mid-capture can run
    # out of playback first). However the case ends, the second is not
    # left held: it ends, and clears up after itself, before the work
    # folder goes.
    second=0
    trap 'touch "$work/release"; [ "$second" = 0 ] || { pkill -KILL -P "$second" -x alsabat 2>/dev/null || true; }
          wait || true; rm -rf "$work"' EXIT
    KZ_BAT_HOLD="$work/release" run_alsabat "$work/second.names" -D hw:CARD=LOOP,DEV=0 -f S32_LE -c 2 \
        -r 48000 -F 1000 -n 0.5s > "$work/second.log" 2>&1 &
    second=$!
    held=""
    for _ in $(seq 1200); do
        [ ! -s "$work/second.names" ] || { IFS= read -r held <"$work/second.names"; break; }
        kill -0 "$second" 2>/dev/null || break
        sleep 0.05
    done
    [ -n "$held" ] && [ -e "$held" ] || { cat "$work/second.log"; fail "the second alsabat named no capture"; }
    first_status=0
    run_alsabat "$work/first.names" -D hw:CARD=LOOP,DEV=0 -f S32_LE -c 2 -r 48000 -F 1500 -n 0.5s \
        > "$work/first.log" 2>&1 || first_status=$?
    [ -e "$held" ] || fail "the first alsabat's clear-up removed the second's capture $held"
    touch "$work/release"
    second_status=0
    wait "$second" || second_status=$?
    for run in first second; do
        grep -q "PASS: Peak detected at target frequency" "$work/$run.log" || { cat "$work/$run.log"; fail "$run alsabat"; }
        while IFS= read -r f; do
            [ ! -e "$f" ] || fail "$run alsabat's capture $f left behind"
        done <"$work/$run.names"
    done
    [ "$first_status" = 0 ] && [ "$second_status" = 0 ] || fail "alsabat ended with $first_status and $second_status"
    ;;
arecord_busy)
    # A card held by one program is busy for the next one.
    export XDG_CONFIG_HOME="$root/busy"
    lock="$root/busy/QB17.capture.lock"
    arecord -q -D hw:CARD=QB17,DEV=0 -f S32_LE -c 2 -r 96000 -d 10 "$work/hold.wav" 2> "$work/holder.err" &
    holder=$!
    held=0
    for _ in $(seq 200); do
        # Looked up in /proc/locks: probing with flock would take the lock
        # for a moment and could make the holder itself find the card busy.
        if [ -e "$lock" ] && awk -v pid="$holder" -v ino="$(stat -c %i "$lock")" \
                '$2 == "FLOCK" && $5 == pid && $6 ~ (":" ino "$") { found = 1 } END { exit !found }' /proc/locks; then
            held=1; break
        fi
        kill -0 "$holder" 2>/dev/null || break
        sleep 0.05
    done
    if [ "$held" -ne 1 ]; then
        kill "$holder" 2>/dev/null || true
        cat "$work/holder.err"; fail "the first recorder never held the card"
    fi
    if arecord -q -D hw:CARD=QB17,DEV=0 -f S32_LE -c 2 -r 96000 -d 1 "$work/second.wav" 2> "$work/err"; then
        kill "$holder"; fail "second recorder opened a busy card"
    fi
    kill "$holder"; wait "$holder" 2>/dev/null || true
    grep -q "busy" "$work/err" || { cat "$work/err"; fail "no busy error"; }
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "ok $case_name"
