#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Input for the Wayland tests, made through uinput as hardware makes it.

Creates three devices that udev and libinput take for real ones: a USB keyboard, a USB
absolute pointer (a tablet as virtual machines have, ABS_X/ABS_Y 0..32767, three buttons and a
wheel) and a USB mouse (relative). Then it reads commands, one a line, from SCRIPT or standard
input, and prints "ready" once the devices are there (and, with --holder, opened by that
process: a compositor that has not opened a device yet would lose what is written to it), then
"done N" after the commands of line N are written. Commands:

    type TEXT        types printable ASCII on a US layout, Shift where needed
    key K[+K...]     a chord: presses the keys in order, releases them in reverse
                     (names as in linux/input-event-codes.h without KEY_: enter, leftctrl, a)
    move X Y         moves the absolute pointer to X, Y (0..32767 each)
    rel DX DY        moves the mouse by DX, DY counts
    mclick B         presses and releases button B of the mouse
    mwheel DY DX     turns the mouse's wheels by whole clicks (up, right positive), each click
                     in two halves of the high-resolution axis with the click's own event
                     beside the second, as a high-resolution wheel reports it
    click B          presses and releases button B (left, right, middle) of the absolute pointer
    press B          presses B; release B releases it
    wheel N          turns the absolute pointer's wheel N clicks (up is positive)
    pause MS         waits MS milliseconds (pacing between inputs, as a user's hand does)

Blank lines and lines starting with # do nothing. At the end of the input, or on SIGTERM, the
devices are removed a second after the last command, so the compositor has read every event.
"""

import argparse
import os
import signal
import sys
import time

from evdev import AbsInfo, UInput, ecodes

ABS_MAX = 32767
# Gap after each key or button event: a real keyboard's events are milliseconds apart, and a
# burst written at once is taken in the same order but tells less about a reader.
EVENT_GAP = 0.008

SHIFTED = {
    "!": "1", "@": "2", "#": "3", "$": "4", "%": "5", "^": "6", "&": "7", "*": "8", "(": "9",
    ")": "0", "_": "minus", "+": "equal", "{": "leftbrace", "}": "rightbrace", "|": "backslash",
    ":": "semicolon", '"': "apostrophe", "~": "grave", "<": "comma", ">": "dot", "?": "slash",
}
PLAIN = {
    " ": "space", "-": "minus", "=": "equal", "[": "leftbrace", "]": "rightbrace",
    "\\": "backslash", ";": "semicolon", "'": "apostrophe", "`": "grave", ",": "comma",
    ".": "dot", "/": "slash", "\t": "tab",
}
# USB HID usages, which a USB keyboard reports (MSC_SCAN) before each key event.
HID_USAGE = {
    **{f"KEY_{c.upper()}": 0x70004 + i for i, c in enumerate("abcdefghijklmnopqrstuvwxyz")},
    **{f"KEY_{d}": 0x7001E + i for i, d in enumerate("1234567890")},
    "KEY_ENTER": 0x70028, "KEY_ESC": 0x70029, "KEY_BACKSPACE": 0x7002A, "KEY_TAB": 0x7002B,
    "KEY_SPACE": 0x7002C, "KEY_MINUS": 0x7002D, "KEY_EQUAL": 0x7002E, "KEY_LEFTBRACE": 0x7002F,
    "KEY_RIGHTBRACE": 0x70030, "KEY_BACKSLASH": 0x70031, "KEY_SEMICOLON": 0x70033,
    "KEY_APOSTROPHE": 0x70034, "KEY_GRAVE": 0x70035, "KEY_COMMA": 0x70036, "KEY_DOT": 0x70037,
    "KEY_SLASH": 0x70038, "KEY_LEFTCTRL": 0x700E0, "KEY_LEFTSHIFT": 0x700E1,
    "KEY_LEFTALT": 0x700E2, "KEY_LEFTMETA": 0x700E3, "KEY_RIGHTCTRL": 0x700E4,
    "KEY_RIGHTSHIFT": 0x700E5, "KEY_RIGHTALT": 0x700E6, "KEY_RIGHTMETA": 0x700E7,
}
BUTTONS = {"left": ecodes.BTN_LEFT, "right": ecodes.BTN_RIGHT, "middle": ecodes.BTN_MIDDLE}


class ScriptError(Exception):
    pass


def make_devices():
    usb = ecodes.BUS_USB
    keyboard = UInput(
        {
            # Every key code a full keyboard can have (KEY_ESC up to the last before the
            # buttons), and its three lights.
            ecodes.EV_KEY: list(range(ecodes.KEY_ESC, ecodes.BTN_MISC)),
            ecodes.EV_MSC: [ecodes.MSC_SCAN],
            ecodes.EV_LED: [ecodes.LED_NUML, ecodes.LED_CAPSL, ecodes.LED_SCROLLL],
        },
        name="Keyloom Test Keyboard", vendor=0x1209, product=0x4B01, version=0x0111,
        bustype=usb, phys="usb-keyloom-1/input0")
    axis = AbsInfo(value=0, min=0, max=ABS_MAX, fuzz=0, flat=0, resolution=0)
    pointer = UInput(
        {
            ecodes.EV_KEY: [ecodes.BTN_LEFT, ecodes.BTN_RIGHT, ecodes.BTN_MIDDLE],
            ecodes.EV_REL: [ecodes.REL_WHEEL],
            ecodes.EV_ABS: [(ecodes.ABS_X, axis), (ecodes.ABS_Y, axis)],
            ecodes.EV_MSC: [ecodes.MSC_SCAN],
        },
        name="Keyloom Test Tablet", vendor=0x1209, product=0x4B02, version=0x0111,
        bustype=usb, phys="usb-keyloom-2/input0")
    mouse = UInput(
        {
            ecodes.EV_KEY: [ecodes.BTN_LEFT, ecodes.BTN_RIGHT, ecodes.BTN_MIDDLE],
            ecodes.EV_REL: [ecodes.REL_X, ecodes.REL_Y, ecodes.REL_WHEEL, ecodes.REL_HWHEEL,
                            ecodes.REL_WHEEL_HI_RES, ecodes.REL_HWHEEL_HI_RES],
        },
        name="Keyloom Test Mouse", vendor=0x1209, product=0x4B03, version=0x0111,
        bustype=usb, phys="usb-keyloom-3/input0")
    return keyboard, pointer, mouse


def device_node(ui):
    """The /dev/input/eventN of a uinput device, once udev has made it."""
    sysname = None
    try:
        sysname = ui._get_sysname()  # UI_GET_SYSNAME, where python-evdev has it
    except Exception:  # noqa: BLE001 - older python-evdev: fall back to the name
        pass
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        for entry in os.listdir("/sys/class/input"):
            if not entry.startswith("event"):
                continue
            base = f"/sys/class/input/{entry}/device"
            try:
                if sysname:
                    if os.path.basename(os.path.realpath(base)) != sysname:
                        continue
                else:
                    with open(f"{base}/name") as f:
                        if f.read().strip() != ui.name:
                            continue
            except OSError:
                continue
            node = f"/dev/input/{entry}"
            if os.path.exists(node):
                return node
        time.sleep(0.02)
    raise ScriptError(f"no event node appeared for {ui.name}")


def wait_until_open(pid, nodes, timeout=60):
    """Waits until process PID holds every node open, as a compositor's libinput does once it
    has taken the device in."""
    deadline = time.monotonic() + timeout
    missing = set(nodes)
    while time.monotonic() < deadline:
        held = set()
        try:
            for fd in os.listdir(f"/proc/{pid}/fd"):
                try:
                    held.add(os.readlink(f"/proc/{pid}/fd/{fd}"))
                except OSError:
                    pass
        except OSError as error:
            raise ScriptError(f"process {pid} is gone: {error}") from error
        missing = set(nodes) - held
        if not missing:
            return
        time.sleep(0.02)
    raise ScriptError(f"process {pid} did not open {', '.join(sorted(missing))} in {timeout} s")


def key_code(name):
    code = ecodes.ecodes.get("KEY_" + name.upper())
    if code is None:
        raise ScriptError(f"unknown key: {name}")
    return code


HID_BY_CODE = {ecodes.ecodes[name]: usage for name, usage in HID_USAGE.items()}


def send_key(ui, code, value):
    usage = HID_BY_CODE.get(code)
    if usage is not None:
        ui.write(ecodes.EV_MSC, ecodes.MSC_SCAN, usage)
    ui.write(ecodes.EV_KEY, code, value)
    ui.syn()
    time.sleep(EVENT_GAP)


def chord(ui, names):
    codes = [key_code(n) for n in names]
    for code in codes:
        send_key(ui, code, 1)
    for code in reversed(codes):
        send_key(ui, code, 0)


def type_text(ui, text):
    for ch in text:
        if ch.isascii() and ch.isalpha():
            chord(ui, ["leftshift", ch.lower()] if ch.isupper() else [ch])
        elif ch.isdigit():
            chord(ui, [ch])
        elif ch in PLAIN:
            chord(ui, [PLAIN[ch]])
        elif ch in SHIFTED:
            chord(ui, ["leftshift", SHIFTED[ch]])
        else:
            raise ScriptError(f"can't type {ch!r} on a US layout")


def button(ui, name, value):
    if name not in BUTTONS:
        raise ScriptError(f"unknown button: {name}")
    ui.write(ecodes.EV_KEY, BUTTONS[name], value)
    ui.syn()
    time.sleep(EVENT_GAP)


def fine_wheel(ui, dy, dx):
    for clicks, coarse, fine in ((dy, ecodes.REL_WHEEL, ecodes.REL_WHEEL_HI_RES),
                                 (dx, ecodes.REL_HWHEEL, ecodes.REL_HWHEEL_HI_RES)):
        step = 1 if clicks > 0 else -1
        for _ in range(abs(clicks)):
            ui.write(ecodes.EV_REL, fine, 60 * step)
            ui.syn()
            time.sleep(EVENT_GAP)
            ui.write(ecodes.EV_REL, fine, 60 * step)
            ui.write(ecodes.EV_REL, coarse, step)
            ui.syn()
            time.sleep(EVENT_GAP)


def number(text, low=None, high=None):
    try:
        value = int(text)
    except ValueError as error:
        raise ScriptError(f"not a whole number: {text}") from error
    if (low is not None and value < low) or (high is not None and value > high):
        raise ScriptError(f"{value} is outside {low}..{high}")
    return value


def run_line(line, keyboard, pointer, mouse):
    command, _, rest = line.lstrip().partition(" ")
    args = rest.split()
    if command == "type":
        type_text(keyboard, rest)
    elif command == "key" and len(args) == 1:
        chord(keyboard, args[0].split("+"))
    elif command == "move" and len(args) == 2:
        x, y = (number(a, 0, ABS_MAX) for a in args)
        pointer.write(ecodes.EV_ABS, ecodes.ABS_X, x)
        pointer.write(ecodes.EV_ABS, ecodes.ABS_Y, y)
        pointer.syn()
    elif command == "rel" and len(args) == 2:
        dx, dy = (number(a) for a in args)
        mouse.write(ecodes.EV_REL, ecodes.REL_X, dx)
        mouse.write(ecodes.EV_REL, ecodes.REL_Y, dy)
        mouse.syn()
    elif command == "mclick" and len(args) == 1:
        button(mouse, args[0], 1)
        button(mouse, args[0], 0)
    elif command == "mwheel" and len(args) == 2:
        fine_wheel(mouse, number(args[0]), number(args[1]))
    elif command == "click" and len(args) == 1:
        button(pointer, args[0], 1)
        button(pointer, args[0], 0)
    elif command in ("press", "release") and len(args) == 1:
        button(pointer, args[0], 1 if command == "press" else 0)
    elif command == "wheel" and len(args) == 1:
        for _ in range(abs(number(args[0]))):
            pointer.write(ecodes.EV_REL, ecodes.REL_WHEEL, 1 if number(args[0]) > 0 else -1)
            pointer.syn()
            time.sleep(EVENT_GAP)
    elif command == "pause" and len(args) == 1:
        time.sleep(number(args[0], 0) / 1000)
    else:
        raise ScriptError(f"can't read: {line}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("script", nargs="?", help="the commands (default: standard input)")
    parser.add_argument("--holder", type=int, help="wait until this process opens the devices")
    options = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))

    devices = make_devices()
    try:
        nodes = [device_node(ui) for ui in devices]
        if options.holder:
            wait_until_open(options.holder, nodes)
        print("ready", " ".join(nodes), flush=True)
        source = open(options.script) if options.script else sys.stdin
        with source:
            for number_, raw in enumerate(source, 1):
                line = raw.rstrip("\n")
                if line.strip() and not line.lstrip().startswith("#"):
                    run_line(line, *devices)
                print("done", number_, flush=True)
        time.sleep(1)
    except ScriptError as error:
        print(f"inject: {error}", file=sys.stderr, flush=True)
        return 1
    finally:
        for ui in devices:
            ui.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
