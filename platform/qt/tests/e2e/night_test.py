#!/usr/bin/python3
"""The night test: the built program, run as a host meets it on an event night.

Each host gets a folder of its own with HOME, the XDG folders and LOCALAPPDATA in it, and runs a
copy of `jexo` from there, so that the program's settings file is the one in its own data folder
(a binary inside a source checkout would read the checkout's jexo.json). The media folder is made
here: MP3 tones with CD+Graphics partners written by this file, and a short video.

The program is driven only from outside: the HTTP routes that phones and tools use, its
accessibility tree (AT-SPI) for the operator's buttons, lists and message boxes, and signals for
crashes and shutdowns. What it did is read back through /api/state, the tree and the files on disk.

Run it under an X server with Debian's python3 (which has python3-pyatspi):
    xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/python3 night_test.py --jexo build-test/...
It starts its own D-Bus session bus, on which the accessibility bus comes up.
"""

import argparse
import ctypes
import errno
import http.client
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.error
import urllib.parse
import urllib.request
from pathlib import Path

# Set once the session bus runs: pyatspi connects when it is imported.
pyatspi = None

SONGS = {
    "first": "Alpha Band - First Song",
    "second": "Beta Crew - Second Song",
    "video": "Video Group - Moving Picture",
}
# Long enough that a busy machine's slow accessibility lookups cannot let a
# whole performance pass before the test sees it playing.
VIDEO_SECONDS = 10
POSITION = re.compile(r"(\d+):(\d\d) / ")
RECOVERY_UNREADABLE_TEXT = "Fix its permissions or move it away, then start Jexo again."
NOT_SAVED_TEXT = "Jexo could not save your request. Please ask the host."
README = Path(__file__).resolve().parents[4] / "README.md"
# The media folder the README's example answers name; the night's own stands in for it.
README_MEDIA = "/home/host/Karaoke"


class Failure(Exception):
    """A scenario found the program doing something a host would not accept."""


def wait_until(probe, what, timeout=10.0, every=0.03):
    """Polls `probe` until it returns something true and returns that; fails naming `what`."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        try:
            last = probe()
        except Failure:
            raise
        except Exception as error:  # the tree or the server may be mid-change
            last = error
        if last and not isinstance(last, Exception):
            return last
        if time.monotonic() > deadline:
            raise Failure(f"{what}: not seen within {timeout:g} s (last seen: {last!r})")
        time.sleep(every)


def check(condition, message):
    if not condition:
        raise Failure(message)


# --- Media ---------------------------------------------------------------------------------


def cdg_packet(instruction, data=()):
    """One 24-byte CD+Graphics packet of the TV-graphics mode (command 9)."""
    return bytes([0x09, instruction, 0, 0]) + bytes(data).ljust(16, b"\0") + bytes(4)


def write_cdg(path):
    """A lyrics file: clear the screen, set black and white, draw a bar of five tiles."""
    packets = [
        cdg_packet(1, [0, 0]),  # memory preset to colour 0
        cdg_packet(2, [0]),  # border preset to colour 0
        cdg_packet(30, [0, 0, 0x3F, 0x3F]),  # colours 0 and 1: black and white
    ]
    packets += [cdg_packet(6, [0, 1, 8, column] + [0x3F] * 12) for column in range(10, 15)]
    path.write_bytes(b"".join(packets))


def make_media(folder, ffmpeg):
    """Two 2-second MP3 tones with lyrics and a video-only MP4 of VIDEO_SECONDS."""
    folder.mkdir(parents=True)
    jobs = []
    for key, frequency in (("first", 440), ("second", 660)):
        jobs.append([ffmpeg, "-v", "error", "-f", "lavfi", "-i",
                     f"sine=frequency={frequency}:duration=2", "-c:a", "libmp3lame", "-b:a", "64k",
                     str(folder / f"{SONGS[key]}.mp3")])
        write_cdg(folder / f"{SONGS[key]}.cdg")
    # No audio track: the player times a video by its frames, so the song lasts its length
    # even though the null audio device takes samples as fast as they come (an MP3 played
    # there ends almost at once).
    jobs.append([ffmpeg, "-v", "error", "-f", "lavfi", "-i",
                 f"smptebars=size=160x120:rate=25:duration={VIDEO_SECONDS}", "-pix_fmt", "yuv420p",
                 "-c:v", "libx264", "-preset", "ultrafast", str(folder / f"{SONGS['video']}.mp4")])
    running = [subprocess.Popen(job) for job in jobs]
    for process in running:
        check(process.wait() == 0, f"ffmpeg failed making the media folder: {process.args}")


# --- One host's computer -------------------------------------------------------------------


PORTS_GIVEN = set()


def free_port():
    """A port no host of this night has had, free now, and below the range the system hands out
    to outgoing connections: a port from that range can be taken by a client's socket (this
    test's own phones, another program's) between this probe and the program's start."""
    first, _ = (int(field) for field in
                Path("/proc/sys/net/ipv4/ip_local_port_range").read_text().split())
    low = max(1024, first - 12000)
    for candidate in random.sample(range(low, first), first - low):
        if candidate in PORTS_GIVEN:
            continue
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", candidate))
            except OSError:
                continue
        PORTS_GIVEN.add(candidate)
        return candidate
    raise Failure("no free port below the outgoing range")


class Host:
    """A data folder, the settings file in it, and the program run on it (one at a time)."""

    def __init__(self, root, name, binary, media):
        self.name = name
        self.folder = root / name
        self.home = self.folder / "home"
        self.data = self.folder / "local" / "Orvelle" / "Jexo"
        self.binary = binary
        self.media = media
        self.port = free_port()
        self.process = None
        self.mounted = False
        self.frozen = False
        self.log = self.folder / "program.log"
        runtime = self.folder / "runtime"
        for folder in (self.home, self.data, runtime):
            folder.mkdir(parents=True)
        runtime.chmod(0o700)
        # libmpv picks the system's audio output; here that is ALSA's null device.
        (self.home / ".asoundrc").write_text("pcm.!default {\n    type null\n}\n")
        self.env = dict(os.environ)
        self.env.update({
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.home / ".config"),
            "XDG_DATA_HOME": str(self.home / ".local" / "share"),
            "XDG_CACHE_HOME": str(self.home / ".cache"),
            "XDG_RUNTIME_DIR": str(runtime),
            "LOCALAPPDATA": str(self.folder / "local"),
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        })

    @property
    def settings_path(self):
        return self.data / "jexo.json"

    @property
    def recovery_path(self):
        return self.data / "event-recovery.json"

    def write_settings(self, remote_enabled):
        self.settings_path.write_text(json.dumps({
            "version": 1,
            "media": {"folder": str(self.media)},
            "remote": {"enabled": remote_enabled, "port": self.port},
        }))

    def settings(self):
        return json.loads(self.settings_path.read_text())

    def recovery(self):
        return json.loads(self.recovery_path.read_text())

    def start(self, prefix=()):
        check(self.process is None, f"{self.name}: the program is already running")
        with open(self.log, "ab") as log:
            self.process = subprocess.Popen([*prefix, str(self.binary)], cwd=self.folder,
                                            env=self.env, stdout=log, stderr=log)
        return self.process

    def wait_exit(self, timeout, what):
        """The exit code (negative: the signal that ended it); fails when it does not end."""
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise Failure(f"{what}: the program was still running after {timeout:g} s")
        self.process = None
        return code

    def kill(self):
        # A thread waiting for a frozen disk would hold the killed program until it thaws.
        self.thaw()
        if self.process is not None:
            self.process.kill()
            self.process.wait()
            self.process = None

    def signal(self, number):
        self.process.send_signal(number)

    def http(self, method, path, body=None):
        """(status, JSON reply) of one request to the program's remote queue server."""
        status, text = self.http_text(method, path,
                                      None if body is None else json.dumps(body).encode())
        return status, json.loads(text)

    def http_text(self, method, path, data=None):
        """(status, reply text) of one request whose body is the bytes `data`."""
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data,
                                         method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=10) as reply:
                return reply.status, reply.read().decode()
        except urllib.error.HTTPError as error:
            return error.code, error.read().decode()

    def state(self):
        status, document = self.http("GET", "/api/state")
        check(status == 200, f"/api/state answered {status}: {document}")
        return document

    def wait_for_server(self):
        self.check_alive()
        return wait_until(lambda: self.check_alive() and self.http("GET", "/health")[0] == 200,
                          "the remote queue server answering /health", 20)

    def check_alive(self):
        code = self.process.poll() if self.process else None
        if code is not None:
            self.process = None
            raise Failure(f"the program ended with {self.describe_end(code)}")
        return True

    def describe_end(self, code):
        """How the program ended, with the reason of the newest crash report it wrote."""
        reports = sorted((self.folder / "logs").glob("jexo-crash-*.json"))
        if not reports:
            return describe_exit(code)
        reason = json.loads(reports[-1].read_text()).get("reason")
        return f"{describe_exit(code)}; its crash report says {reason!r}"

    def phone_queue(self, singer, song):
        """A phone queues `song` (a key of SONGS) under `singer`, the way the page does."""
        title = SONGS[song].split(" - ", 1)[1]
        _, found = self.http("GET", "/api/search?q=" + urllib.parse.quote(title) + "&limit=5")
        ids = [result["id"] for result in found["results"] if result["title"] == title]
        check(ids, f"a phone's search for {title!r} found nothing: {found}")
        status, reply = self.http("POST", "/api/queue", {"singer": singer, "songId": ids[0]})
        check(status == 200 and reply["status"] == "queued",
              f"a phone's request for {title!r} was refused: {status} {reply}")

    def mount_small_disk(self, size="2m"):
        """Puts the data folder on a tmpfs of its own, so that it can be filled; False when this
        machine does not let the test mount one (it is not root, or a container forbids it)."""
        if os.geteuid() != 0 or shutil.which("mount") is None:
            return False
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs",
                                  str(self.data)], capture_output=True)
        if mounted.returncode != 0:
            return False
        self.mounted = True
        return True

    def fill_disk(self):
        """Writes a file into the data folder until its disk is full; returns the file."""
        filler = self.data / "filler"
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            for chunk in (1 << 16, 1 << 12, 1):
                while True:
                    try:
                        os.write(fd, b"\0" * chunk)
                    except OSError as error:
                        check(error.errno == errno.ENOSPC, f"filling the disk: {error}")
                        break
        finally:
            os.close(fd)
        return filler

    def mount_disk_image(self, size_mb=16):
        """Puts the data folder on an ext4 file system of its own, which can be filled and frozen
        (while frozen its writes wait, as on a network mount that went away); False when this
        machine does not let the test mount one (it is not root, or a container forbids it)."""
        tools = ("mount", "mkfs.ext4", "fsfreeze")
        if os.geteuid() != 0 or not all(shutil.which(tool) for tool in tools):
            return False
        image = self.folder / "data.ext4"
        with open(image, "wb") as file:
            file.truncate(size_mb << 20)
        for command in (["mkfs.ext4", "-q", "-m", "0", str(image)],
                        ["mount", "-o", "loop", str(image), str(self.data)]):
            if subprocess.run(command, capture_output=True).returncode != 0:
                return False
        self.mounted = True
        return True

    def freeze(self):
        subprocess.run(["fsfreeze", "--freeze", str(self.data)], check=True)
        self.frozen = True

    def thaw(self):
        if self.frozen:
            subprocess.run(["fsfreeze", "--unfreeze", str(self.data)])
            self.frozen = False

    def main_thread_ended(self):
        """Whether the program's main thread has ended: it is gone, or a zombie kept only by a
        thread that waits in the kernel for a disk that does not answer."""
        if self.process is None or self.process.poll() is not None:
            return True
        try:
            stat = Path(f"/proc/{self.process.pid}/stat").read_text()
        except FileNotFoundError:
            return True
        return stat.rsplit(")", 1)[1].split()[0] == "Z"

    def unmount(self):
        self.thaw()
        if self.mounted:
            subprocess.run(["umount", "-l", str(self.data)])
            self.mounted = False

    def tail_of_log(self, lines=8):
        if not self.log.exists():
            return ""
        return "\n".join(self.log.read_text(errors="replace").splitlines()[-lines:])


def describe_exit(code):
    if code < 0:
        return f"signal {signal.Signals(-code).name}"
    if code > 128 and code - 128 in signal.valid_signals():
        return f"exit code {code} (128 + {signal.Signals(code - 128).name})"
    return f"exit code {code}"


# --- The operator window, through the accessibility tree ------------------------------------


class Window:
    """The program's windows as the accessibility tree shows them.

    A search walks the tree over D-Bus and takes a good part of a second, so the nodes that are
    read again and again (status line, position, lists) are found once and then only read."""

    def __init__(self, host, timeout=20):
        self.host = host
        pid = host.process.pid

        def application():
            host.check_alive()
            for app in pyatspi.Registry.getDesktop(0):
                if app is not None and app.get_process_id() == pid:
                    return app
            return None

        self.app = wait_until(application, "the program in the accessibility tree", timeout)
        # Every read goes to the program: nothing is answered from a stale cache.
        self.app.set_cache_mask(pyatspi.Atspi.Cache.NONE)
        self._nodes = {}

    def find(self, role, name=None, within=None, showing=True, match=None):
        def wanted(node):
            if node.getRoleName() != role:
                return False
            if name is not None and node.name != name:
                return False
            if match is not None and not match(node.name):
                return False
            return not showing or node.getState().contains(pyatspi.STATE_SHOWING)

        return pyatspi.findDescendant(within or self.app, wanted)

    def wait_for(self, role, name=None, timeout=10, **options):
        what = f"{role} {name!r}" if name else role
        return wait_until(lambda: self.host.check_alive() and self.find(role, name, **options),
                          f"the {what} in the window", timeout)

    def node(self, key, locate):
        if key not in self._nodes:
            self._nodes[key] = locate()
        return self._nodes[key]

    def operator(self):
        return self.node("operator", lambda: self.wait_for("frame", "Jexo", within=self.app,
                                                           timeout=20))

    @staticmethod
    def press(node, timeout=5):
        """Presses `node` once it can be pressed: a button the window has just enabled (after a
        selection, say) offers no action until the window has caught up."""
        def action():
            actions = node.queryAction()
            return next((index + 1 for index in range(actions.nActions)
                         if actions.getName(index) in ("Press", "Toggle")), None)

        try:
            index = wait_until(action, "an action", timeout, every=0.05) - 1
        except Failure:
            raise Failure(f"{node.getRoleName()} {node.name!r} cannot be pressed") from None
        node.queryAction().doAction(index)

    def press_button(self, name):
        self.press(self.wait_for("push button", name))

    def status(self):
        """The status line: the label beside the command bar's Library button."""
        def locate():
            bar = self.wait_for("push button", "Library").parent
            return next(bar.getChildAtIndex(i) for i in range(bar.childCount)
                        if bar.getChildAtIndex(i).getRoleName() == "label")
        return self.node("status", locate).name

    def position(self):
        """The playing song's position in whole seconds, read from its text ("0:01 / 0:05")."""
        label = self.node("position", lambda: self.wait_for("label", match=POSITION.match))
        minutes, seconds = POSITION.match(label.name).groups()
        return int(minutes) * 60 + int(seconds)

    def width(self):
        return self.operator().queryComponent().getExtents(pyatspi.DESKTOP_COORDS).width

    def start_remote_server(self):
        self.press_button("Remote queue")
        self.press_button("Start")
        self.press_button("Close")

    def press_start_once(self):
        """START once: with the safety on it only arms; returns the button."""
        button = self.node("start", lambda: self.wait_for("push button", "START"))
        self.press(button)
        # Polled closely: the second press must land within the double-click time.
        wait_until(lambda: self.status().startswith("Activate START again within"),
                   "START asking to be pressed again", 5, every=0.005)
        return button

    def press_start_twice(self):
        """START, and again as soon as the window has armed it (within the double-click time)."""
        self.press(self.press_start_once())

    def rotation(self):
        return self.node("rotation", lambda: self.wait_for("panel", "Rotation"))

    def rotation_rows(self):
        rows = self.node("rotation rows", lambda: self.find("list", within=self.rotation()))
        return [rows.getChildAtIndex(i) for i in range(rows.childCount)]

    def selected_singer_rows(self):
        return [row.name.split(" · ")[0] for row in self.rotation_rows()
                if row.getState().contains(pyatspi.STATE_SELECTED)]

    def select_singer(self, name):
        """Selects the singer's row in the rotation, as a click on it does."""
        row = wait_until(lambda: next((row for row in self.rotation_rows()
                                       if row.name.split(" · ")[0] == name), None),
                         f"{name[:40]}'s row in the rotation")
        if not row.getState().contains(pyatspi.STATE_SELECTED):
            self.press(row)  # the row's action toggles its selection
        wait_until(lambda: self.selected_singer_rows() == [name], f"{name[:40]} selected")

    def add_singer(self, name):
        self.find("text", within=self.rotation()).queryEditableText().setTextContents(name)
        self.press_button("Add singer")


# --- The README's tool examples ------------------------------------------------------------


def readme_tool_examples():
    """What the README shows a tool, read from its section on phones: the request body of each of
    its curl lines with the answer written under it, and the answers it shows without a request
    (what a tool is told when Jexo cannot save), by their status. The night sends and checks them
    as they are written there."""
    text = README.read_text()
    section = text.split("## Phones and the remote queue\n", 1)[1].split("\n## ", 1)[0]
    requests, answers, body = [], {}, None
    for line in (line[4:] for line in section.splitlines() if line.startswith("    ")):
        found = re.fullmatch(r"curl -s http://127\.0\.0\.1:8090/api/operation -d '(.*)'", line)
        if found:
            body = found.group(1)
        elif line.startswith("{") and body is not None:
            requests.append((body, line))
            body = None
        elif line.startswith("{"):
            answers[json.loads(line)["status"]] = json.loads(line)
    check(len(requests) == 2 and {"error", "not_saved_kept"} <= answers.keys(),
          f"the README's tool examples were not found: {requests} {answers}")
    return requests, answers


# --- Reading the event ---------------------------------------------------------------------


def singers(state):
    return [singer["name"] for singer in state["singers"]]


def queue(state):
    return [(entry["singer"], entry["song"]["title"]) for entry in state["queue"]]


def history(state):
    return [(entry["singer"], entry["song"]["title"]) for entry in state["history"]]


def current(state):
    """The current performance as (singer, title): entry ids are numbered anew at each start."""
    entry = state["current"]
    return None if entry is None else (entry["singer"], entry["song"]["title"])


def playing(state):
    return state["playback"]["status"] == "playing"


def title(song):
    return SONGS[song].split(" - ", 1)[1]


def wait_for_song(host, window, performance):
    """Waits until `performance` (singer, title) plays and has passed its first second."""
    what = f"{performance[0]}'s {performance[1]!r}"
    window.position()  # found while the song opens
    wait_until(lambda: playing(host.state()) and current(host.state()) == performance,
               f"{what} playing")
    wait_until(lambda: window.position() >= 1, f"{what} a second in")


def wait_for_end(host, singer, what):
    """Waits until the playing song has ended by itself and `singer` went to the bottom."""
    def ended():
        state = host.state()
        return state["playback"]["status"] == "stopped" and singers(state)[-1] == singer
    wait_until(ended, f"{what} ending by itself and {singer} moving to the bottom",
               VIDEO_SECONDS + 10)


def restart(host):
    host.start()
    host.wait_for_server()
    return Window(host)


def open_the_night(host):
    """Starts the program with the remote server off and, once the window shows the media folder
    loaded, switches the server on from its panel, as a host does before letting phones in.
    (Scenario first_start covers a start with the server already on.)"""
    host.write_settings(remote_enabled=False)
    host.start()
    window = Window(host)
    window.wait_for("label", str(host.media), timeout=20)
    window.start_remote_server()
    host.wait_for_server()
    return window


# --- Scenarios -----------------------------------------------------------------------------


def first_start(night):
    """A first start from a jexo.json naming a folder loads that folder, and the file keeps it."""
    host = night.host("first-start")
    host.write_settings(remote_enabled=True)
    host.start()
    host.wait_for_server()

    def settled():
        kept = host.settings().get("media", {}).get("folder")
        return kept != str(host.media) or host.state()["library"]["songCount"] == len(SONGS)

    wait_until(settled, "the media folder loading", 15)
    kept = host.settings().get("media", {}).get("folder")
    check(kept == str(host.media),
          f"jexo.json no longer names the media folder: its folder is now {kept!r}")
    songs = host.state()["library"]["songCount"]
    check(songs == len(SONGS), f"the library holds {songs} songs, not the folder's {len(SONGS)}")


def build_the_night(night):
    """Singers and queues built from the window and from phones, also on disk."""
    host = night.host("night")
    window = night.window = open_the_night(host)
    songs = host.state()["library"]["songCount"]
    check(songs == len(SONGS), f"the library holds {songs} songs, not {len(SONGS)}")
    window.add_singer("Ann")
    wait_until(lambda: singers(host.state()) == ["Ann"], "Ann added from the window")
    host.phone_queue("ann", "first")  # a phone finds the singer whatever the letter case
    host.phone_queue("Bob", "video")
    host.phone_queue("Cy", "second")
    state = host.state()
    check(singers(state) == ["Ann", "Bob", "Cy"], f"the rotation is {singers(state)}")
    expected = [("Ann", title("first")), ("Bob", title("video")), ("Cy", title("second"))]
    check(queue(state) == expected, f"the queue is {queue(state)}")
    saved = host.recovery()
    check([singer["name"] for singer in saved["singers"]] == ["Ann", "Bob", "Cy"],
          f"the recovery file holds the singers {saved['singers']}")
    check([Path(entry["songPath"]).stem for entry in saved["queue"]] ==
          [SONGS["first"], SONGS["video"], SONGS["second"]],
          f"the recovery file holds the queue {saved['queue']}")

    # A tool's search: its songs are found on the connection's thread, not the window's.
    for query, expected in ((title("video"), [title("video")]), ("no such song at all", [])):
        status, reply = host.http("POST", "/api/operation", {"operation": "search",
                                                             "parameters": {"query": query}})
        found = [song["title"] for song in reply.get("results", [])]
        check(status == 200 and found == expected and reply.get("count") == len(expected),
              f"a tool's search for {query!r} was answered {status} {reply}")


def phone_keeps_selection(night):
    """A phone request while the host has a singer selected leaves the selection."""
    host, window = night.hosts["night"], night.window
    window.select_singer("Bob")
    host.phone_queue("Dee", "second")
    wait_until(lambda: any(row.name.startswith("Dee") for row in window.rotation_rows()),
               "Dee's row in the rotation")
    selected = window.selected_singer_rows()
    check(selected == ["Bob"], f"after Dee's phone request the selection is {selected}, not Bob")


def marked_request_stays_marked(night):
    """A request the host marked in the Remote queue panel stays marked while phones send more,
    and Remove takes that request from the log, not the one a phone's put in its row."""
    host, window = night.hosts["night"], night.window
    window.press_button("Remote queue")

    def requests():  # the log's rows, newest first: "Queued | Bob - Title | Artist | ..."
        for found in pyatspi.findAllDescendants(window.app, lambda node: (
                node.getRoleName() == "list" and node.getState().contains(pyatspi.STATE_SHOWING))):
            rows = [found.getChildAtIndex(i) for i in range(found.childCount)]
            if rows and all(" | " in row.name for row in rows):
                return rows
        return None

    def marked():
        return [row.name for row in requests() or []
                if row.getState().contains(pyatspi.STATE_SELECTED)]

    bob = wait_until(lambda: next((row for row in requests() or [] if "| Bob - " in row.name),
                                  None), "Bob's request in the log")
    chosen = bob.name
    window.press(bob)
    wait_until(lambda: marked() == [chosen], "Bob's request marked")
    count = len(requests())
    host.phone_queue("Eve", "first")
    wait_until(lambda: len(requests()) == count + 1, "Eve's request in the log")
    check(marked() == [chosen], f"after Eve's request the log marks {marked()}, not {chosen!r}")
    # The panel's Remove, beside its Retry (the queue has a Remove of its own).
    commands = window.wait_for("push button", "Retry").parent
    window.press(window.find("push button", "Remove", within=commands))
    wait_until(lambda: len(requests()) == count, "the marked request removed")
    names = [row.name for row in requests()]
    check(chosen not in names and any("| Eve - " in name for name in names),
          f"Remove left the log {names}")
    window.press_button("Close")


def long_name_keeps_width(night):
    """A 512-character name from a phone leaves the window's width."""
    host, window = night.hosts["night"], night.window
    before = window.width()
    name = ("Gwendolyn-Maximiliana " * 24)[:512]
    host.phone_queue(name, "first")
    window.select_singer(name)  # the host looks at the new singer and their queue
    # The state is read on the window's thread: the layout requests the new texts posted are
    # handled by then.
    host.state()
    after = window.width()
    check(after == before, f"the window went from {before} to {after} pixels wide")


def song_to_its_end(night):
    """START (twice: the safety is on); a short song plays to its end, the rotation moves on."""
    host, window = night.hosts["night"], night.window
    rotation = singers(host.state())
    check(rotation[0] == "Ann", f"Ann should be up first: {rotation}")

    window.press_start_once()
    wait_until(lambda: window.status().startswith("Start/Stop activation expired"),
               "the single START expiring", 5)
    state = host.state()
    check(state["current"] is None and state["playback"]["status"] == "stopped",
          f"one START changed the event: {current(state)} {state['playback']}")

    window.press_start_twice()
    wait_until(lambda: current(host.state()) == ("Ann", title("first")),
               "Ann's performance loaded")
    wait_for_end(host, "Ann", "Ann's song")
    check(singers(host.state()) == rotation[1:] + ["Ann"],
          f"the rotation is {singers(host.state())}")


def kill_and_restart(night):
    """SIGKILL during a song and after one, restart: the event is back, nothing replays."""
    host, window = night.hosts["night"], night.window
    bob = ("Bob", title("video"))
    window.press_start_twice()
    wait_for_song(host, window, bob)
    before = host.state()
    host.signal(signal.SIGKILL)
    host.wait_exit(5, "SIGKILL")

    window = night.window = restart(host)
    state = host.state()
    for read in (singers, queue, history, current):
        check(read(state) == read(before),
              f"after the restart {read.__name__} is {read(state)}, was {read(before)}")
    window.press_start_twice()
    wait_for_song(host, window, bob)
    wait_for_end(host, "Bob", "Bob's song")

    # Killed again between songs: Bob has sung, Cy is up next.
    sung = host.state()
    host.signal(signal.SIGKILL)
    host.wait_exit(5, "SIGKILL")
    window = night.window = restart(host)
    restarted = host.state()
    check(singers(restarted) == singers(sung),
          f"after the restart the rotation is {singers(restarted)}, was {singers(sung)}")
    window.press_start_twice()

    def acted():
        # The next song may end at once on the null audio device: take whatever START did.
        state = host.state()
        return state if playing(state) or current(state) != current(restarted) else None

    state = wait_until(acted, "START acting after the restart")
    check(current(state) == ("Cy", title("second")),
          f"START after the restart played {current(state)}, not Cy's turn")
    times = history(host.state()).count(bob)
    check(times == 1, f"Bob's song is in the history {times} times")


def sigterm_during_song(night):
    """SIGTERM during a song: a clean exit, the lock released, the event back at the next start."""
    host = night.host("sigterm")
    window = open_the_night(host)
    host.phone_queue("Eve", "video")
    window.press_start_twice()
    wait_for_song(host, window, ("Eve", title("video")))
    before = host.state()

    host.signal(signal.SIGTERM)
    code = host.wait_exit(10, "SIGTERM")
    check(code == 0, f"SIGTERM ended the program with {host.describe_end(code)}, not a clean exit")
    # A lock still held would stop this start at "Jexo is already running".
    restart(host)
    state = host.state()
    for read in (singers, queue, current):
        check(read(state) == read(before),
              f"after the restart {read.__name__} is {read(state)}, was {read(before)}")


def unreadable_recovery(night):
    """An unreadable recovery file: a message, both files unchanged, a clean exit."""
    donor = night.hosts.get("sigterm")
    check(donor and donor.recovery_path.exists()
          and donor.recovery_path.with_suffix(".json.bak").exists(),
          "no recovery file and backup from an earlier night to start from")
    host = night.host("unreadable-recovery")
    host.write_settings(remote_enabled=False)
    files = [host.recovery_path, host.recovery_path.with_suffix(".json.bak")]
    for file in files:
        shutil.copy2(donor.data / file.name, file)
    host.recovery_path.chmod(0)

    def identity(file):  # a rewrite changes the time, a replacement the inode
        status = file.stat()
        return status.st_ino, status.st_size, status.st_mtime_ns, status.st_mode

    before = [identity(file) for file in files]

    # Root reads a file of mode 000, unless it runs without its DAC capabilities.
    prefix = without_dac_capabilities()
    probe = subprocess.run([*prefix, "test", "-r", str(host.recovery_path)])
    if probe.returncode == 0:
        night.skip("the recovery file stays readable here (running with DAC capabilities)")
        return

    host.start(prefix)
    window = Window(host)
    box = window.wait_for("alert", within=window.app)
    text = " ".join(label.name for label in pyatspi.findAllDescendants(
        box, lambda node: node.getRoleName() == "label"))
    check(RECOVERY_UNREADABLE_TEXT in text and host.recovery_path.name in text,
          f"the message does not name the file and what to do: {text!r}")
    window.press(window.find("push button", within=box))
    code = host.wait_exit(10, "answering the message")
    check(code == 0, f"the program ended with {host.describe_end(code)}, not a clean exit")
    after = [identity(file) for file in files]
    check(after == before, "the recovery file or its backup changed")


def session_record(night):
    """Record Session from the panel; the record file holds the night's steps after a kill."""
    host = night.host("records")
    window = open_the_night(host)
    window.press_button("Settings")
    window.press(window.wait_for("page tab", "Playback"))
    window.press(window.wait_for("check box", "Record Session"))
    wait_until(lambda: window.status().startswith("Session recording started."),
               "the recording starting")
    window.wait_for("check box", "Recording Session")
    window.press_button("Close")
    window.add_singer("Ann")
    wait_until(lambda: singers(host.state()) == ["Ann"], "Ann added from the window")
    host.phone_queue("Bob", "first")
    path = host.data / "session-playback-record.json"

    def recorded():
        # The file is replaced whole by a rename: a read never sees half of it.
        actions = [entry["action"] for entry in json.loads(path.read_text())["entries"]]
        return "accept remote queue request" in actions

    wait_until(recorded, "the phone's request in the record file")
    host.signal(signal.SIGKILL)
    host.wait_exit(5, "SIGKILL")
    record = json.loads(path.read_text())
    actions = [entry["action"] for entry in record["entries"]]
    check(actions == ["Start recording session", "add singer", "accept remote queue request"],
          f"the record holds the steps {actions}")
    newest = record["entries"][-1]["state"]
    check([singer["name"] for singer in newest["singers"]] == ["Ann", "Bob"],
          f"the newest step holds the rotation {newest['singers']}")
    check(record["summary"]["queuedSongCount"] == 1,
          f"the summary counts {record['summary']['queuedSongCount']} queued songs")


def diagnostics_report(night):
    """With diagnostics on, the overlay's report names the media folder and the event's counts."""
    host = night.host("diagnostics")
    host.settings_path.write_text(json.dumps({
        "version": 1,
        "media": {"folder": str(host.media)},
        "application": {"diagnosticsEnabled": True},
        "remote": {"enabled": True, "port": host.port},
    }))
    host.start()
    host.wait_for_server()
    wait_until(lambda: host.state()["library"]["songCount"] == len(SONGS),
               "the media folder loading", 15)
    host.phone_queue("Ann", "first")
    host.phone_queue("Bob", "second")
    window = Window(host)
    window.press_button("Diagnostics")

    def report():
        def is_report(node):
            if node.getRoleName() != "text":
                return False
            return "Media Library Size" in node.queryText().getText(0, -1)

        node = pyatspi.findDescendant(window.app, is_report)
        return node.queryText().getText(0, -1) if node else None

    def row(text, label):
        return next((line[25:] for line in text.splitlines()
                     if line.startswith("  " + label.ljust(23))), None)

    expected = {
        "Media Folder": str(host.media),
        "Media Library Size": f"{len(SONGS)} tracks, ",
        "Singers": "2 / 10000 max",
        "Queue": "2 / 100000 max",
    }

    def shows_the_event():
        text = report()
        return text if text and all((row(text, label) or "").startswith(value)
                                    for label, value in expected.items()) else None

    # The overlay's tick refreshes the report within a second of what changed.
    wait_until(shows_the_event, "the report naming the media folder and the event's counts", 10)


def edited_settings_and_switches(night):
    """An edited jexo.json takes effect while the program runs; a switch stays after a restart."""
    host = night.host("look")
    host.write_settings(remote_enabled=True)
    window = restart(host)
    pro_mode = "Pro mode: queue duplicate songs without asking"
    ask_before_quitting = "Ask before quitting"

    def switch(name):
        node = window.find("check box", name, showing=False)
        check(node is not None, f"no switch {name!r} in the settings panel")
        return node

    def checked(name):
        return switch(name).getState().contains(pyatspi.STATE_CHECKED)

    wait_until(lambda: checked(pro_mode), "pro mode shown on as the settings say", 10)
    check(checked(ask_before_quitting), "quit protection is in force but its switch shows off")
    edited = host.settings()
    edited.setdefault("appearance", {})["accent"] = "teal"
    edited.setdefault("playback", {})["proMode"] = False
    host.settings_path.write_text(json.dumps(edited))
    wait_until(lambda: not checked(pro_mode), "the edited jexo.json switching pro mode off", 10)
    mirror = json.loads((host.data / "local-settings.json").read_text())["values"]
    check(mirror["appearanceAccent"]["value"] == "teal",
          f"the edited accent is not in force: the local settings hold {mirror['appearanceAccent']}")

    window.press(switch(pro_mode))
    wait_until(lambda: window.status().startswith("Pro mode enabled"), "pro mode switched on")
    window.press(switch(ask_before_quitting))
    wait_until(lambda: window.status() == "Quit protection disabled.", "quit protection off")
    host.signal(signal.SIGTERM)
    host.wait_exit(10, "SIGTERM")
    window = restart(host)
    wait_until(lambda: checked(pro_mode), "pro mode shown on after the restart", 10)
    check(not checked(ask_before_quitting), "quit protection shows on again after the restart")


def dressed_room_and_keys(night):
    """The room screen dressed in jexo.json names the next singers; Ctrl+L opens the Library."""
    host = night.host("dressed")
    host.write_settings(remote_enabled=True)
    settings = host.settings()
    settings["durableStrings"] = {"audienceBrandTitle": "Lantern Room Karaoke",
                                  "audienceMarqueeEnabled": "true",
                                  "audienceMarqueeSingerCount": "2"}
    host.settings_path.write_text(json.dumps(settings))
    host.start()
    host.wait_for_server()
    wait_until(lambda: host.state()["library"]["songCount"] == len(SONGS), "the library loaded", 15)
    window = Window(host)
    window.wait_for("label", "Lantern Room Karaoke", showing=False)
    for singer, song in (("Ann", "first"), ("Bob", "second"), ("Ann", "video"), ("Cy", "first")):
        host.phone_queue(singer, song)
    window.wait_for("label", "Up next: Ann  \u2022  Bob", showing=False)

    # Ctrl+L, typed on the keyboard into the operator window, opens the Library overlay: its
    # Close button shows.
    check(window.find("push button", "Close") is None, "an overlay is open before Ctrl+L")
    window.wait_for("push button", "Library").queryComponent().grabFocus()
    control, letter_l = 37, 46  # X keycodes of the left Ctrl key and L
    pyatspi.Registry.generateKeyboardEvent(control, None, pyatspi.KEY_PRESS)
    pyatspi.Registry.generateKeyboardEvent(letter_l, None, pyatspi.KEY_PRESSRELEASE)
    pyatspi.Registry.generateKeyboardEvent(control, None, pyatspi.KEY_RELEASE)
    window.wait_for("push button", "Close")


def own_media(night, host):
    """A copy of the night's media folder for `host` alone, which its scenario may spoil."""
    host.media = host.folder / "media"
    shutil.copytree(night.media, host.media)
    return host.media


def without_dac_capabilities():
    """The command prefix under which root meets file permissions as any user does (it keeps
    its uid, so its windows stay on this session's buses); none for another user."""
    if os.geteuid() == 0:
        return ["setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"]
    return []


def unreadable_media_subfolder(night):
    """A media folder with a subfolder Jexo may not read loads every other song, says so once,
    and loads the same songs from its index at the next start."""
    host = night.host("unreadable-subfolder")
    media = own_media(night, host)
    lost = media / "lost+found"
    lost.mkdir()
    shutil.copy2(media / f"{SONGS['second']}.mp3", lost / "Lost Band - Lost Song.mp3")
    lost.chmod(0)
    prefix = without_dac_capabilities()
    probe = subprocess.run([*prefix, "ls", str(lost)], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    if probe.returncode == 0:
        lost.chmod(0o755)
        night.skip("the subfolder stays readable here (running with DAC capabilities)")
        return
    try:
        host.write_settings(remote_enabled=True)
        host.start(prefix)
        host.wait_for_server()
        wait_until(lambda: host.state()["library"]["songCount"] == len(SONGS),
                   f"the {len(SONGS)} readable songs loading", 20)
        window = Window(host)
        note = f"1 folder could not be read ({lost})"
        wait_until(lambda: note in window.status(), f"the status line saying {note!r}")
        # The recovered event checks its library against the folder, and a start without one
        # takes the library from the media index: both find the same songs.
        for recovered in (True, False):
            host.signal(signal.SIGTERM)
            host.wait_exit(10, "SIGTERM")
            if not recovered:
                for file in (host.recovery_path, host.recovery_path.with_suffix(".json.bak")):
                    file.unlink(missing_ok=True)
            host.start(prefix)
            host.wait_for_server()
            wait_until(lambda: host.state()["library"]["songCount"] == len(SONGS),
                       "the same songs after the restart", 20)
            window = Window(host)
            expected = ("Recovered the previous event" if recovered
                        else f"Loaded {len(SONGS)} songs from media index.")
            wait_until(lambda: expected in window.status(), f"the status line saying {expected!r}")
    finally:
        lost.chmod(0o755)


def song_that_never_opens(night):
    """A song whose file became a FIFO fails at START with a message, every time at once,
    and the next singer's song plays."""
    host = night.host("fifo-song")
    media = own_media(night, host)
    window = open_the_night(host)
    host.phone_queue("Ann", "first")
    host.phone_queue("Bob", "video")
    bad = media / f"{SONGS['first']}.mp3"
    bad.unlink()
    os.mkfifo(bad)
    failed = "Could not open media: The media path is not a file."
    for attempt in range(3):
        window.press_start_twice()
        wait_until(lambda: window.status() == failed, f"START {attempt + 1} failing at once", 5)
        check(current(host.state()) == ("Ann", title("first")),
              f"the failed song is no longer current: {current(host.state())}")
    window.press_button("Next")
    wait_until(lambda: current(host.state()) == ("Bob", title("video")),
               "Next making Bob's song current")
    window.press_start_twice()
    wait_for_song(host, window, ("Bob", title("video")))


def health_from(host, source):
    """The status of GET /health sent from the loopback address `source`."""
    connection = http.client.HTTPConnection("127.0.0.1", host.port, timeout=10,
                                            source_address=(source, 0))
    try:
        connection.request("GET", "/health")
        return connection.getresponse().status
    finally:
        connection.close()


def one_device_holds_its_share(night):
    """64 idle connections from one address leave the other phones and /health served."""
    host = night.host("idle-device")
    host.write_settings(remote_enabled=True)
    host.start()
    host.wait_for_server()
    idle = []
    try:
        for _ in range(64):
            idle.append(socket.create_connection(("127.0.0.1", host.port), timeout=10))
        for source in ("127.0.0.2", "127.0.0.3"):
            status = health_from(host, source)
            check(status == 200, f"/health from {source} answered {status} beside 64 idle "
                                 "connections from 127.0.0.1")
        status, found = host.http("GET", "/api/search?q=" + urllib.parse.quote(title("first")))
        check(status == 503, f"the idle device's own next request answered {status}, not 503")
    finally:
        for connection in idle:
            connection.close()
    wait_until(lambda: host.http("GET", "/health")[0] == 200,
               "the device served again once its connections closed")


def keys_in_the_singer_box(night):
    """Tab in the singer-name box moves the focus, not a singer; Enter there adds the singer."""
    host = night.host("keys")
    host.write_settings(remote_enabled=True)
    host.start()
    host.wait_for_server()
    wait_until(lambda: host.state()["library"]["songCount"] == len(SONGS), "the library loaded", 15)
    host.phone_queue("Ann", "first")
    host.phone_queue("Bob", "second")
    window = Window(host)
    window.select_singer("Ann")

    tab, enter = 23, 36  # X keycodes of Tab and Return
    box = window.find("text", within=window.rotation())
    box.queryEditableText().setTextContents("Dee")
    box.queryComponent().grabFocus()
    wait_until(lambda: box.getState().contains(pyatspi.STATE_FOCUSED), "the name box focused")
    pyatspi.Registry.generateKeyboardEvent(tab, None, pyatspi.KEY_PRESSRELEASE)
    wait_until(lambda: not box.getState().contains(pyatspi.STATE_FOCUSED),
               "Tab moving the focus out of the name box")
    # The state is read on the window's thread: the key has been handled by then.
    rotation = singers(host.state())
    check(rotation == ["Ann", "Bob"], f"Tab in the name box made the rotation {rotation}")
    check(window.status() != "Singer moved down.", "Tab in the name box moved a singer")

    box.queryComponent().grabFocus()
    wait_until(lambda: box.getState().contains(pyatspi.STATE_FOCUSED), "the name box focused")
    pyatspi.Registry.generateKeyboardEvent(enter, None, pyatspi.KEY_PRESSRELEASE)
    wait_until(lambda: singers(host.state()) == ["Ann", "Bob", "Dee"], "Enter adding Dee")


def first_start_without_a_folder(night):
    """A first start without a media folder asks for one; a taken shortcut and the controls
    that would do nothing are refused."""
    host = night.host("no-folder")
    host.settings_path.write_text(json.dumps({
        "version": 1,
        "appearance": {"skinPreset": "stage"},
        "remote": {"enabled": True, "port": host.port},
    }))
    host.start()
    host.wait_for_server()
    window = Window(host)
    window.wait_for("label", "Choose the media folder to load its songs.")
    unavailable = window.find("label", match=lambda name: "unavailable" in name.lower())
    check(unavailable is None, f"a first start says {unavailable and unavailable.name!r}")

    # Nothing to retry or remove in an empty request log.
    window.press_button("Remote queue")
    commands = window.wait_for("push button", "Retry").parent  # the queue has a Remove too
    for name in ("Retry", "Remove"):
        button = window.find("push button", name, within=commands)
        check(button and not button.getState().contains(pyatspi.STATE_ENABLED),
              f"{name} can be pressed with no request in the log")
    window.press_button("Close")

    # The Stage skin sets its own colours: no theme or accent can be chosen under it. A combo
    # box is named by the choice it shows; the host finds it by the label before it.
    def box_after(label_name):
        label = window.wait_for("label", label_name)
        parent, at = label.parent, label.getIndexInParent()
        return next(parent.getChildAtIndex(i) for i in range(at + 1, parent.childCount)
                    if parent.getChildAtIndex(i).getRoleName() == "combo box")

    window.press_button("Settings")  # opens on Media: no folder is in use
    window.press(window.wait_for("page tab", "Appearance"))
    for name in ("Theme", "Accent"):
        box = box_after(name)
        check(not box.getState().contains(pyatspi.STATE_ENABLED),
              f"the {name} box ({box.name!r}) can be changed under the Stage skin")

    # Show audience on START/STOP's keys is refused, naming START/STOP.
    window.press(window.wait_for("page tab", "Keys"))
    box = window.wait_for("text", "Show audience shortcut")
    box.queryEditableText().setTextContents("Ctrl+Space")
    box.queryComponent().grabFocus()
    wait_until(lambda: box.getState().contains(pyatspi.STATE_FOCUSED), "the shortcut box focused")
    enter = 36  # the X keycode of Return
    pyatspi.Registry.generateKeyboardEvent(enter, None, pyatspi.KEY_PRESSRELEASE)
    refusal = ("Ctrl+Space is already the shortcut for START/STOP; Show audience keeps "
               "Ctrl+Shift+A.")
    wait_until(lambda: window.status() == refusal, "the taken shortcut refused")
    shown = box.queryText().getText(0, -1)
    check(shown == "Ctrl+Shift+A", f"the Show audience box shows {shown!r}")
    stored = host.settings().get("durableStrings", {}).get("shortcutAudienceShow")
    check(stored in (None, "Ctrl+Shift+A"), f"jexo.json keeps Show audience on {stored!r}")


def screen_window(host, title):
    """The X id of the program's top-level window named `title`, or None. Under a window manager
    it is a child of the frame the manager drew, not of the root."""
    listing = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True,
                             check=True, env=host.env).stdout
    for found in re.finditer(r'(0x[0-9a-f]+) "' + re.escape(title) + '":', listing):
        window = int(found.group(1), 16)
        pid = subprocess.run(["xprop", "-id", hex(window), "_NET_WM_PID"], capture_output=True,
                             text=True, env=host.env).stdout
        if pid.strip().endswith(f" {host.process.pid}"):
            return window
    return None


def libx11():
    """libX11, with the argument types of the calls this test makes."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
    x11.XMoveResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_uint, ctypes.c_uint]
    x11.XIconifyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


def on_x_display(name, act):
    """Calls `act(x11, display)` on a connection to the X display `name` (None: this test's own),
    then waits until the server has handled the requests and closes it."""
    x11 = libx11()
    display = x11.XOpenDisplay(name and name.encode())
    check(display, f"the X display {name or os.environ.get('DISPLAY')} could not be opened")
    act(x11, display)
    x11.XSync(display, 0)
    x11.XCloseDisplay(display)


def move_screen_window(window, place):
    """Moves and sizes an X window as a host's drag would (there is no window manager here)."""
    on_x_display(None, lambda x11, display: x11.XMoveResizeWindow(display, window, *place))


def frame_place(window, title):
    """Where the accessibility tree shows the program's top-level window `title` (the operator's
    is a frame, the audience's a window), as (x, y, width, height); None while it is not shown."""
    for index in range(window.app.childCount):
        top = window.app.getChildAtIndex(index)
        if top is not None and top.name == title and top.getState().contains(
                pyatspi.STATE_SHOWING):
            extents = top.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            return extents.x, extents.y, extents.width, extents.height
    return None


def overlap(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def window_places(night):
    """On one display the room window opens beside the operator's; both come back where the host
    left them, after a crash too."""
    host = night.host("places")
    host.write_settings(remote_enabled=True)
    window = restart(host)
    places = {}
    for title in ("Jexo", "Jexo audience"):
        places[title] = wait_until(lambda: frame_place(window, title), f"the window {title!r}", 20)
    check(not overlap(places["Jexo"], places["Jexo audience"]),
          f"the audience window at {places['Jexo audience']} covers the operator window at "
          f"{places['Jexo']}")

    moved = {"Jexo": (60, 40, 1180, 740), "Jexo audience": (1300, 820, 560, 250)}
    for title, place in moved.items():
        found = wait_until(lambda: screen_window(host, title), f"the X window {title!r}")
        move_screen_window(found, place)

    def stored():
        values = json.loads((host.data / "local-settings.json").read_text())["values"]
        return all(int(values.get(prefix + part, {}).get("value", -1)) == place[index]
                   for prefix, place in (("operatorWindow", moved["Jexo"]),
                                         ("audienceWindow", moved["Jexo audience"]))
                   for index, part in enumerate(("X", "Y", "Width", "Height")))

    wait_until(stored, "both windows' new places in local-settings.json", 10)
    host.signal(signal.SIGKILL)
    host.wait_exit(5, "SIGKILL")
    window = restart(host)
    for title, place in moved.items():
        wait_until(lambda: frame_place(window, title) == place,
                   f"the window {title!r} back at {place} after the restart", 20)


def toggle_recording(window, pressed, started):
    """Presses the Record Session switch (named `pressed`) in the settings panel; waits for the
    status line to start with `started`."""
    window.press_button("Settings")
    window.press(window.wait_for("page tab", "Playback"))
    window.press(window.wait_for("check box", pressed))
    wait_until(lambda: window.status().startswith(started), f"the status {started!r}")
    window.press_button("Close")


def play_now(window, song_title):
    """Finds `song_title` in the Library and presses Play now for the selected singer."""
    window.press_button("Library")
    overlay = window.wait_for("push button", "Close").parent
    window.find("text", within=overlay).queryEditableText().setTextContents(song_title)
    table = window.wait_for("table", within=overlay)

    def row_number():  # counted from 1, so that the first row is a true value
        cells = table.queryTable()
        return next((r + 1 for r in range(cells.nRows)
                     if song_title in cells.getAccessibleAt(r, 0).name), None)

    found = wait_until(row_number, f"{song_title!r} in the Library's results") - 1
    table.queryTable().addRowSelection(found)
    window.press(window.wait_for("push button", "Play now", within=overlay))


def play_now_after_a_sung_song(night):
    """Play now after a song ended by itself: no question, the song sung stays in the history."""
    host = night.host("rules")
    window = night.window = open_the_night(host)
    toggle_recording(window, "Record Session", "Session recording started.")
    host.phone_queue("Ann", "first")
    host.phone_queue("Bob", "second")
    window.press_start_twice()
    wait_until(lambda: current(host.state()) == ("Ann", title("first")),
               "Ann's performance loaded")
    wait_for_end(host, "Ann", "Ann's song")

    window.select_singer("Bob")
    play_now(window, title("video"))
    wait_until(lambda: current(host.state()) == ("Bob", title("video")),
               "Bob's song played now, without a question")
    state = host.state()
    check(queue(state) == [("Bob", title("second"))],
          f"the queue is {queue(state)}: the song sung went back into it")
    check(history(state) == [("Ann", title("first"))], f"the history is {history(state)}")
    window.press_button("Close")
    wait_for_end(host, "Bob", "Bob's song played now")


def record_replaces_the_night_after_asking(night):
    """Apply final state asks, archives the night since, and a song sung comes back as history."""
    host, window = night.hosts["rules"], night.window
    toggle_recording(window, "Recording Session", "Session recording stopped")
    window.add_singer("Late")
    wait_until(lambda: "Late" in singers(host.state()), "Late added after the recording")

    window.press_button("Settings")
    window.press(window.wait_for("page tab", "Playback"))
    window.press_button("Apply final state")
    button = window.wait_for("push button", "Archive and replace")
    dialog = button
    while dialog.getRoleName() != "dialog":
        dialog = dialog.parent
    question = " ".join(label.name for label in pyatspi.findAllDescendants(
        dialog, lambda node: node.getRoleName() == "label"))
    check("Replace the current event with the recorded one?" in question,
          f"the question reads {question!r}")
    window.press(button)
    wait_until(lambda: window.status() == "Applied the final session playback record state.",
               "the final state applied")
    window.press_button("Close")

    state = host.state()
    check(singers(state) == ["Ann", "Bob"], f"the rotation is {singers(state)}")
    check(current(state) is None, f"{current(state)} came back to be sung again")
    check(history(state) == [("Ann", title("first")), ("Bob", title("video"))],
          f"the history is {history(state)}")
    archived = [path.read_text() for path in
                (host.data / "recovery-archives").glob("*/event-recovery.json")]
    check(any('"Late"' in text for text in archived), "no archive holds the night with Late")


def up_next_in_play_order(night):
    """The room's Up next follows the rotation from the operator's UP NEXT; Show alone names some."""
    host = night.host("room")
    host.write_settings(remote_enabled=True)
    settings = host.settings()
    settings["durableStrings"] = {"audienceMarqueeEnabled": "true"}
    host.settings_path.write_text(json.dumps(settings))
    window = restart(host)
    wait_until(lambda: host.state()["library"]["songCount"] == len(SONGS), "the library loaded", 15)
    for name in ("Ann", "Bob", "Cy"):
        window.add_singer(name)
        wait_until(lambda: name in singers(host.state()), f"{name} added from the window")
    # Songs asked for in another order than the rotation's.
    for singer, song in (("Cy", "first"), ("Bob", "second"), ("Ann", "video")):
        host.phone_queue(singer, song)
    window.wait_for("label", "Up next: Ann  \u2022  Bob  \u2022  Cy", showing=False)
    window.select_singer("Bob")
    window.press_button("Skip turn")
    window.wait_for("label", "Up next: Ann  \u2022  Cy", showing=False)


def unsaved_requests_are_refused(night):
    """On a full disk a phone's request and a tool's change are refused and not kept."""
    host = night.host("full-disk")
    if not host.mount_small_disk():
        night.skip("no tmpfs can be mounted here for the data folder (needs root)")
        return
    window = open_the_night(host)
    host.phone_queue("Ann", "first")
    filler = host.fill_disk()

    found = [result["id"] for result in host.http(
        "GET", "/api/search?q=" + urllib.parse.quote(title("second")))[1]["results"]]
    check(found, f"a phone's search for {title('second')!r} found nothing")
    status, reply = host.http("POST", "/api/queue", {"singer": "Bob", "songId": found[0]})
    check(status == 503 and reply.get("message") == NOT_SAVED_TEXT,
          f"a phone's request on a full disk was answered {status} {reply}")
    status, reply = host.http("POST", "/api/operation", {"operation": "add_singer",
                                                         "parameters": {"name": "Cy"}})
    not_saved = readme_tool_examples()[1]["error"]
    check(status == 503 and reply == not_saved,
          f"a tool's change on a full disk was answered {status} {reply}, not as the README "
          f"says: {not_saved}")
    state = host.state()
    check(singers(state) == ["Ann"] and queue(state) == [("Ann", title("first"))],
          f"the event kept what it could not save: {singers(state)} {queue(state)}")
    wait_until(lambda: window.status().startswith("Recovery has not been saved yet: the disk is "
                                                  "full."), "the status line naming the full disk")

    host.signal(signal.SIGKILL)
    host.wait_exit(5, "SIGKILL")
    filler.unlink()
    restart(host)
    state = host.state()
    check(singers(state) == ["Ann"] and queue(state) == [("Ann", title("first"))],
          f"after the restart the event is {singers(state)} {queue(state)}")


def readme_tool_requests(night):
    """The README's tool requests, sent as written there, are answered as written there."""
    host = night.host("readme")
    open_the_night(host)
    wait_until(lambda: host.state()["library"]["songCount"] == len(SONGS), "the library loaded", 15)
    for body, answer in readme_tool_examples()[0]:
        expected = answer.replace(README_MEDIA, str(host.media))
        status, reply = host.http_text("POST", "/api/operation", body.encode())
        check(status == 200 and reply == expected,
              f"the README's request {body} was answered {status} {reply}; the README says "
              f"{expected}")


def rotation_names(window):
    return [row.name.split(" · ")[0] for row in window.rotation_rows()]


def tool_change_while_the_host_edits(night):
    """A tool's change whose save fails while the host edits is told as the event keeps it."""
    host = night.host("host-edits")
    if not host.mount_disk_image():
        night.skip("no ext4 image can be mounted here for the data folder (needs root)")
        return
    window = open_the_night(host)
    host.phone_queue("Ann", "first")
    filler = host.fill_disk()
    told = {}

    def tool():
        told["answer"] = host.http("POST", "/api/operation", {"operation": "add_singer",
                                                              "parameters": {"name": "Cy"}})

    # The tool's save waits for the frozen disk while the host adds a singer from the window;
    # then the disk answers, full, and the window hears of the failure after the host's edit.
    host.freeze()
    try:
        sender = threading.Thread(target=tool)
        sender.start()
        wait_until(lambda: "Cy" in rotation_names(window), "the tool's singer in the rotation", 4)
        window.add_singer("Dee")
        wait_until(lambda: "Dee" in rotation_names(window), "the host's singer in the rotation", 4)
    finally:
        host.thaw()
    sender.join(15)
    not_saved = readme_tool_examples()[1]["error"]
    check(told.get("answer") == (503, not_saved),
          f"the tool's change was answered {told.get('answer')}, not as the README says for a "
          f"change taken back: {not_saved}")
    state = host.state()
    check(singers(state) == ["Ann", "Dee"],
          f"the tool was told its change was taken back, and the rotation is {singers(state)}")

    host.signal(signal.SIGKILL)
    host.wait_exit(5, "SIGKILL")
    filler.unlink()
    restart(host)
    state = host.state()
    check(singers(state) == ["Ann"], f"after the restart the rotation is {singers(state)}")


def quit_while_a_write_hangs(night):
    """While the data folder's disk does not answer, tools and phones are answered and SIGTERM
    ends the program, naming the write it left."""
    host = night.host("hung-disk")
    if not host.mount_disk_image():
        night.skip("no ext4 image can be mounted here for the data folder (needs root)")
        return
    open_the_night(host)
    host.phone_queue("Ann", "first")
    kept = readme_tool_examples()[1]["not_saved_kept"]
    host.freeze()
    try:
        try:
            status, reply = host.http("POST", "/api/operation", {"operation": "add_singer",
                                                                 "parameters": {"name": "Cy"}})
        except (TimeoutError, urllib.error.URLError) as error:
            raise Failure(f"a tool's change whose save does not end was not answered: {error}")
        check((status, reply) == (503, kept),
              f"a tool's change whose save does not end was answered {status} {reply}, not as "
              f"the README says for a change kept but not saved: {kept}")
        check(host.http("GET", "/health")[0] == 200, "the server stopped answering /health")
        host.signal(signal.SIGTERM)
        # Its thread in the frozen write ends only once the disk answers; the rest must not wait.
        wait_until(host.main_thread_ended, "the program ending after SIGTERM", 20, every=0.2)
        log = host.log.read_text(errors="replace")
        check(f"Jexo: quitting while the write of {host.data}/" in log,
              f"standard error does not name the pending write: {host.tail_of_log()}")
    finally:
        host.thaw()
    code = host.wait_exit(10, "SIGTERM once the disk answered again")
    check(code == 0, f"SIGTERM ended the program with {host.describe_end(code)}")
    restart(host)
    state = host.state()
    check(singers(state) == ["Ann"] and queue(state) == [("Ann", title("first"))],
          f"after the restart the event is {singers(state)} {queue(state)}")


def misplaced_recovery_file(night):
    """A FIFO in the recovery file's place is set aside; the event comes back from the backup."""
    host = night.host("misplaced-recovery")
    open_the_night(host)
    for singer, song in (("Ann", "first"), ("Bob", "second"), ("Cy", "video")):
        host.phone_queue(singer, song)
    host.signal(signal.SIGKILL)
    host.wait_exit(5, "SIGKILL")
    backup = json.loads((host.data / "event-recovery.json.bak").read_text())
    expected = [singer["name"] for singer in backup["singers"]]
    check(expected, "the backup holds no singers to come back")
    host.recovery_path.unlink()
    os.mkfifo(host.recovery_path)

    window = restart(host)
    state = host.state()
    check(singers(state) == expected,
          f"after the restart the rotation is {singers(state)}, the backup's is {expected}")
    aside = list(host.data.glob("event-recovery.corrupt-*.json"))
    check(len(aside) == 1 and aside[0].is_fifo(), f"the FIFO was not set aside as it was: {aside}")
    check(host.recovery_path.is_file(), "the recovery file was not made again from the backup")
    wait_until(lambda: window.status().startswith(
        "Recovered the previous event. It came from the backup copy"),
        "the status line saying the event came from the backup")
    host.phone_queue("Dee", "first")  # edits are open


def deleted_lock_file(night):
    """With the lock file deleted while Jexo runs, a second Jexo still does not start."""
    host = night.host("deleted-lock")
    open_the_night(host)
    (host.data / "event-recovery.lock").unlink()

    first = host.process
    host.process = None
    try:
        host.start()
        second = Window(host)
        box = second.wait_for("alert", within=second.app)
        text = " ".join(label.name for label in pyatspi.findAllDescendants(
            box, lambda node: node.getRoleName() == "label"))
        check("Jexo is already open for this user account." in text,
              f"the second copy did not say that Jexo is already running: {text!r}")
        second.press(second.find("push button", within=box))
        code = host.wait_exit(10, "answering the second copy's message")
        check(code == 0, f"the second copy ended with {host.describe_end(code)}")
    finally:
        host.kill()
        host.process = first
    host.phone_queue("Ann", "first")
    saved = [singer["name"] for singer in host.recovery()["singers"]]
    check(saved == ["Ann"], f"the first copy's recovery file holds {saved}")


# A laptop with a TV beside it, as X shows them: one screen split into two monitors (xrandr's
# --setmonitor arguments), the laptop's the primary one; and the TV's place on that screen.
LAPTOP_AND_TV = (("*laptop", "1366/361x768/203+0+0", "screen"),
                 ("tv", "1920/508x1080/286+1366+0", "none"))
TV = (1366, 0, 1920, 1080)


def small_screen(host, size="1280x800", window_manager=False, monitors=()):
    """An X server of `host`'s own with one screen of `size`, a small laptop's unless told, on which
    its program shows its windows; `monitors` (xrandr's --setmonitor arguments) split the screen as
    a laptop with a TV beside it shows; with `window_manager`, openbox runs on it and frames them.
    Returns the processes started, for the caller to end."""
    read, write = os.pipe()
    with open(host.folder / "small-screen.log", "wb") as log:
        # -noreset: a server that resets when its last client leaves forgets its monitors.
        server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", f"{size}x24",
                                   "-noreset", "-nolisten", "tcp"], pass_fds=(write,), stdout=log,
                                  stderr=log)
    os.close(write)
    with os.fdopen(read) as answer:
        number = answer.readline().strip()
    check(number, "the small screen's X server did not start")
    host.env["DISPLAY"] = f":{number}"
    host.env.pop("XAUTHORITY", None)
    for monitor in monitors:
        made = subprocess.run(["xrandr", "--setmonitor", *monitor], capture_output=True, text=True,
                              env=host.env)
        check(made.returncode == 0, f"xrandr could not make the monitor {monitor}: {made.stderr}")
    if not window_manager:
        return [server]
    with open(host.folder / "window-manager.log", "wb") as log:
        manager = subprocess.Popen(["openbox", "--sm-disable"], env=host.env, stdout=log,
                                   stderr=log)
    # The manager is up once it has claimed the screen.
    wait_until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in subprocess.run(
        ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True,
        env=host.env).stdout, "openbox managing the small screen")
    return [server, manager]


def end_processes(processes):
    for process in reversed(processes):
        process.terminate()
        process.wait()


def large_font_on_a_small_screen(night):
    """At font size 20 on a 1280x800 screen the window stays on it, the Filler tunes tab open."""
    host = night.host("small-screen")
    screen = small_screen(host)
    try:
        host.write_settings(remote_enabled=False)
        settings = host.settings()
        settings["application"] = {"fontSize": 20}
        host.settings_path.write_text(json.dumps(settings))
        host.start()
        window = Window(host)
        window.wait_for("label", str(host.media), timeout=20)
        window.press(window.wait_for("page tab", "Filler tunes"))
        window.wait_for("push button", "Import MP3...")
        # The window would grow as soon as the tab has been laid out; watched a while, it never
        # leaves the screen, nor does the status line.
        deadline = time.monotonic() + 2
        while time.monotonic() < deadline:
            x, y, width, height = frame_place(window, "Jexo")
            check(x >= 0 and y >= 0 and x + width <= 1280 and y + height <= 800,
                  f"the operator window at {(x, y, width, height)} leaves the 1280x800 screen")
            time.sleep(0.1)
        status = window.status()
        lines = pyatspi.findAllDescendants(
            window.operator(), lambda node: node.getRoleName() == "label" and node.name == status)
        check(lines, f"no status line reads {status!r}")
        for line in lines:
            extents = line.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            check(extents.y + extents.height <= 800,
                  f"the status line ends at {extents.y + extents.height}, below the screen")
    finally:
        host.kill()
        end_processes(screen)


def framed_place(host, window):
    """Where the window manager shows the X window `window` with its frame, as (x, y, width,
    height); None until it has framed it."""
    def read(*command):
        return subprocess.run(command, capture_output=True, text=True, env=host.env).stdout

    extents = re.search(r"= (\d+), (\d+), (\d+), (\d+)",
                        read("xprop", "-id", hex(window), "_NET_FRAME_EXTENTS"))
    info = read("xwininfo", "-id", hex(window))
    numbers = [re.search(pattern + r":\s+(-?\d+)", info)
               for pattern in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
    if not extents or not all(numbers):
        return None
    left, right, top, bottom = map(int, extents.groups())
    x, y, width, height = (int(number.group(1)) for number in numbers)
    return x - left, y - top, width + left + right, height + top + bottom


def wm_state(host, window):
    """The X window's _NET_WM_STATE as xprop prints it: the states its window manager gave it."""
    return subprocess.run(["xprop", "-id", hex(window), "_NET_WM_STATE"], capture_output=True,
                          text=True, env=host.env).stdout


def maximised(host, window):
    state = wm_state(host, window)
    return "_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state


def ask_window_manager(host, window, *request):
    """Has wmctrl ask the window manager to move, size or maximise the X window `window`, as
    a host's hand on its frame would."""
    subprocess.run(["wmctrl", "-i", "-r", hex(window), *request], check=True, env=host.env)


def stored_operator_window(host):
    """The operator window's normal place in local-settings.json, and whether it is maximised."""
    values = json.loads((host.data / "local-settings.json").read_text())["values"]
    place = tuple(int(values.get("operatorWindow" + part, {}).get("value", -1))
                  for part in ("X", "Y", "Width", "Height"))
    return place, values.get("operatorWindowMaximized", {}).get("value") is True


def minimise_and_restore(host, window):
    """Minimises the X window `window` on `host`'s screen, as the button on its frame does, and
    brings it back, as a click on its task does."""
    on_x_display(host.env["DISPLAY"], lambda x11, display: x11.XIconifyWindow(
        display, window, x11.XDefaultScreen(display)))
    wait_until(lambda: "_NET_WM_STATE_HIDDEN" in wm_state(host, window), "the window minimised")
    subprocess.run(["wmctrl", "-i", "-a", hex(window)], check=True, env=host.env)
    wait_until(lambda: "_NET_WM_STATE_HIDDEN" not in wm_state(host, window),
               "the window restored")


def settled_place(host, window, calm=0.5):
    """The framed place of the X window `window` once it has kept it for `calm` seconds: openbox
    draws a restored window growing out of its task, and a program may move it after."""
    place, since = framed_place(host, window), time.monotonic()
    deadline = since + 5
    while time.monotonic() - since < calm and time.monotonic() < deadline:
        time.sleep(0.05)
        now = framed_place(host, window)
        if now != place:
            place, since = now, time.monotonic()
    return place


def maximised_on_a_large_screen(night):
    """The local-settings.json of a host who maximised the operator window on a 1920x1080 screen,
    its normal place there (300, 150) 1500x900, and quit."""
    host = night.host("desk-1920x1080")
    screen = small_screen(host, "1920x1080", window_manager=True)
    try:
        host.write_settings(remote_enabled=False)
        host.start()
        found = wait_until(lambda: host.check_alive() and screen_window(host, "Jexo"),
                           "on 1920x1080: the operator window", 20)
        place = (300, 150, 1500, 900)
        ask_window_manager(host, found, "-e", "0," + ",".join(map(str, place)))
        wait_until(lambda: stored_operator_window(host) == (place, False),
                   f"on 1920x1080 the window's place {place} in local-settings.json")
        ask_window_manager(host, found, "-b", "add,maximized_vert,maximized_horz")
        wait_until(lambda: stored_operator_window(host) == (place, True),
                   "on 1920x1080 the maximised state in local-settings.json")
        host.signal(signal.SIGTERM)
        host.wait_exit(10, "SIGTERM")
        return host.data / "local-settings.json"
    finally:
        host.kill()
        end_processes(screen)


def laptop_screens_under_a_window_manager(night):
    """Under a window manager a laptop's screen holds the operator window at each start; restored
    from minimised it stays put; maximised on 1920x1080 it returns so, and fits when made normal."""
    large = maximised_on_a_large_screen(night)
    for size in ("1366x768", "1280x800"):
        host = night.host(f"laptop-{size}")
        width, height = map(int, size.split("x"))
        screen = small_screen(host, size, window_manager=True)

        def on_screen(start):
            found = wait_until(lambda: host.check_alive() and screen_window(host, "Jexo"),
                               f"{start} on {size}: the operator window", 20)
            last = []

            def inside():
                last[:] = [framed_place(host, found)]
                x, y, w, h = last[0] or (-1, -1, 0, 0)
                return x >= 0 and y >= 0 and x + w <= width and y + h <= height

            try:
                wait_until(inside, "the frame on the screen", 10)
            except Failure:
                raise Failure(f"{start} on {size}: the operator window's frame is at {last[0]}, "
                              f"off the screen") from None
            return found

        try:
            host.write_settings(remote_enabled=False)
            host.start()
            window = Window(host)
            window.wait_for("label", str(host.media), timeout=20)
            on_screen("the first start")
            status = window.status()
            for line in pyatspi.findAllDescendants(
                    window.operator(),
                    lambda node: node.getRoleName() == "label" and node.name == status):
                extents = line.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                check(extents.y + extents.height <= height,
                      f"on {size} the status line {status!r} ends at "
                      f"{extents.y + extents.height}, below the screen")
            host.signal(signal.SIGTERM)
            host.wait_exit(10, "SIGTERM")
            host.start()
            found = on_screen("the next start")

            if size == "1366x768":  # once: the screen's size plays no part in it
                # Once Jexo is up, the host drags the window partly past the screen's right
                # edge, minimises it and brings it back: it is where they left it.
                window = Window(host)
                window.wait_for("label", str(host.media), timeout=20)
                settled_place(host, found)
                place = (width - 500, 100, 900, 500)
                ask_window_manager(host, found, "-e", "0," + ",".join(map(str, place)))
                wait_until(lambda: frame_place(window, "Jexo") == place,
                           f"on {size} the program seeing its window moved to {place}")
                left = framed_place(host, found)
                minimise_and_restore(host, found)
                back = settled_place(host, found)
                check(back == left, f"on {size} the window minimised with its frame at {left}, "
                                    f"partly past the screen's edge, came back at {back}")
            host.signal(signal.SIGTERM)
            host.wait_exit(10, "SIGTERM")

            # The host who maximised the window on a larger screen brings their settings.
            shutil.copy2(large, host.data / "local-settings.json")
            host.start()
            found = wait_until(lambda: host.check_alive() and screen_window(host, "Jexo"),
                               "the operator window after a maximised quit", 20)
            wait_until(lambda: maximised(host, found),
                       f"on {size} the window maximised when Jexo quit on 1920x1080, maximised "
                       f"again")
            ask_window_manager(host, found, "-b", "remove,maximized_vert,maximized_horz")
            wait_until(lambda: not maximised(host, found), "the window no longer maximised")
            on_screen("the window maximised on 1920x1080, made normal again,")
        finally:
            host.kill()
            end_processes(screen)


def type_keys(host, *chords):
    """Types on the keyboard of `host`'s screen, as a host's fingers do: each chord, a tuple of X
    keycodes, pressed in order and released in reverse. (The accessibility registry types on the
    X display it was started on, this test's own, not on a screen of a host's.)"""
    xtst = ctypes.CDLL("libXtst.so.6")
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                       ctypes.c_ulong]

    def typed(x11, display):
        for chord in chords:
            for code in chord:
                xtst.XTestFakeKeyEvent(display, code, True, 0)
            for code in reversed(chord):
                xtst.XTestFakeKeyEvent(display, code, False, 0)

    on_x_display(host.env["DISPLAY"], typed)


def active_window(host):
    """The title of the window the window manager made active on `host`'s screen ("Jexo" for the
    operator window), the X id of one not the program's, or None."""
    root = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], capture_output=True,
                          text=True, env=host.env).stdout
    found = re.search(r"# (0x[0-9a-f]+)", root)
    if not found or int(found.group(1), 16) == 0:
        return None
    for title in ("Jexo", "Jexo audience"):
        if screen_window(host, title) == int(found.group(1), 16):
            return title
    return found.group(1)


def room_on_a_tv_beside_a_laptop(night):
    """With a TV beside the laptop the room is full screen on the TV and the keyboard stays with
    the operator window: at the start, and after Full screen and Next display."""
    host = night.host("laptop-and-tv")
    screen = small_screen(host, "3286x1080", window_manager=True, monitors=LAPTOP_AND_TV)

    def room():
        """The audience window as the window manager shows it: its framed place, full screen."""
        found = screen_window(host, "Jexo audience")
        return found and (framed_place(host, found),
                          "_NET_WM_STATE_FULLSCREEN" in wm_state(host, found))

    def described(seen):
        if not seen:
            return "not shown"
        return f"at {seen[0]}, {'full screen' if seen[1] else 'a window'}"

    def full_on_the_tv(place, full):
        return full and place == TV

    def operator_keeps_the_keyboard(when):
        try:
            wait_until(lambda: active_window(host) == "Jexo", "the operator window active", 3)
        except Failure:
            raise Failure(f"{when} the window manager made {active_window(host)!r} the active "
                          f"window, not the operator window 'Jexo': the host's keys go "
                          f"there") from None

    def room_becomes(when, wanted, what):
        last = []

        def seen():
            last[:] = [room()]
            return last[0] and last[0][0] and wanted(*last[0])

        try:
            wait_until(seen, what, 10)
        except Failure:
            raise Failure(f"{when} the room should be {what}: it is {described(last[0])}") from None
        operator_keeps_the_keyboard(when)

    try:
        host.write_settings(remote_enabled=False)
        host.start()
        window = Window(host)
        window.wait_for("label", str(host.media), timeout=20)
        room_becomes("at the start", full_on_the_tv, f"full screen on the TV at {TV}")

        # The host's keys, typed where the window manager left the keyboard: Escape (the room
        # leaves full screen when it has the keyboard), then Ctrl+L for the Library.
        escape, control, letter_l = 9, 37, 46  # X keycodes
        type_keys(host, (escape,), (control, letter_l))
        try:
            window.wait_for("push button", "Close", timeout=5)
        except Failure:
            raise Failure(f"Escape and Ctrl+L, typed with {active_window(host)!r} active, opened "
                          f"no Library; the room is {described(room())}") from None
        seen = room()
        check(seen and full_on_the_tv(*seen),
              f"the host's Escape reached the room: it is {described(seen)}")
        window.press_button("Close")

        # Qt shows a button that stays pressed as a check box.
        button = wait_until(lambda: window.find("check box", "Full screen")
                            or window.find("push button", "Full screen"), "the Full screen button")
        check(button.getRoleName() == "check box",
              f"the Full screen button is a {button.getRoleName()}: it does not show whether the "
              f"room is full screen")

        def checked():
            return button.getState().contains(pyatspi.STATE_CHECKED)

        check(checked(), "with the room full screen on the TV the Full screen button shows off")
        window.press(button)
        room_becomes("after Full screen", lambda place, full: not full, "a window")
        wait_until(lambda: not checked(), "the Full screen button showing off")
        window.press(button)
        room_becomes("after Full screen again", full_on_the_tv, f"full screen on the TV at {TV}")
        wait_until(checked, "the Full screen button showing on")

        next_display = window.wait_for("push button", "Next display")
        window.press(next_display)
        room_becomes("after Next display",
                     lambda place, full: not full and 0 <= place[0] <= TV[0] - place[2],
                     "a window on the laptop's screen")
        window.press(next_display)
        room_becomes("after Next display again", full_on_the_tv, f"full screen on the TV at {TV}")
    finally:
        host.kill()
        end_processes(screen)


FAMILIES = [
    [first_start],
    [diagnostics_report],
    [edited_settings_and_switches],
    [build_the_night, phone_keeps_selection, marked_request_stays_marked, long_name_keeps_width,
     song_to_its_end, kill_and_restart],
    [sigterm_during_song],
    [unreadable_recovery],
    [session_record],
    [dressed_room_and_keys],
    [unreadable_media_subfolder],
    [song_that_never_opens],
    [one_device_holds_its_share],
    [keys_in_the_singer_box],
    [first_start_without_a_folder],
    [window_places],
    [play_now_after_a_sung_song, record_replaces_the_night_after_asking],
    [up_next_in_play_order],
    [unsaved_requests_are_refused],
    [readme_tool_requests],
    [tool_change_while_the_host_edits],
    [quit_while_a_write_hangs],
    [misplaced_recovery_file],
    [deleted_lock_file],
    [large_font_on_a_small_screen],
    [laptop_screens_under_a_window_manager],
    [room_on_a_tv_beside_a_laptop],
]


# --- Running -------------------------------------------------------------------------------


class Night:
    """What the scenarios share: the folders, the hosts made so far, the open window."""

    def __init__(self, root, binary, media):
        self.root, self.binary, self.media = root, binary, media
        self.hosts = {}
        self.family = []  # the hosts of the scenarios running now
        self.window = None
        self.skipped = None

    def host(self, name):
        self.hosts[name] = Host(self.root, name, self.binary, self.media)
        self.family.append(self.hosts[name])
        return self.hosts[name]

    def skip(self, reason):
        self.skipped = reason

    def end_programs(self):
        for host in self.family:
            host.kill()
            host.unmount()


def start_session_bus(root):
    """A D-Bus session bus of this test's own; the accessibility bus is started on it."""
    home = root / "bus-home"
    runtime = root / "bus-runtime"
    home.mkdir()
    runtime.mkdir(mode=0o700)
    env = dict(os.environ, HOME=str(home), XDG_RUNTIME_DIR=str(runtime))
    log = open(root / "bus.log", "wb")
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           env=env, stdout=subprocess.PIPE, stderr=log)
    address = bus.stdout.readline().decode().strip()
    check(address, "the D-Bus session bus did not start")
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
    return bus


def run(binary, ffmpeg, root, only=()):
    media = root / "media"
    make_media(media, ffmpeg)
    bin_folder = root / "bin"
    bin_folder.mkdir()
    program = bin_folder / "jexo"
    try:
        os.link(binary, program)
    except OSError:
        shutil.copy2(binary, program)
    os.chmod(root, 0o755)

    night = Night(root, program, media)
    failures = 0
    for family in FAMILIES:
        night.family = []
        blocked = None
        for scenario in family:
            if only and scenario.__name__ not in only:
                continue
            name = scenario.__doc__.strip()
            started = time.monotonic()
            night.skipped = None
            try:
                if blocked:
                    raise Failure(f"not run: {blocked}")
                scenario(night)
                verdict = f"SKIP ({night.skipped})" if night.skipped else "PASS"
            except Failure as failure:
                verdict = f"FAIL: {failure}"
            except Exception:
                verdict = "FAIL: the test itself broke:\n" + traceback.format_exc()
            print(f"[{time.monotonic() - started:5.1f} s] {name}\n    {verdict}", flush=True)
            if verdict.startswith("FAIL"):
                failures += 1
                blocked = blocked or (scenario is family[0] and f"{name.rstrip('.')} failed")
                for host in night.family:
                    print(f"    {host.name}'s program log ends:\n{host.tail_of_log()}")
        night.end_programs()
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--jexo", required=True, type=Path, help="the built jexo program")
    parser.add_argument("--ffmpeg", default="ffmpeg")
    parser.add_argument("--keep", action="store_true", help="keep the test's folder")
    parser.add_argument("--only", nargs="+", default=(), metavar="SCENARIO",
                        help="run only these scenarios, named as their functions")
    arguments = parser.parse_args()
    unknown = set(arguments.only) - {scenario.__name__ for family in FAMILIES
                                     for scenario in family}
    if unknown:
        parser.error(f"no scenario {', '.join(sorted(unknown))}")
    if "DISPLAY" not in os.environ:
        sys.exit("The night test needs an X server: run it under xvfb-run.")

    root = Path(tempfile.mkdtemp(prefix="jexo-night-"))
    bus = start_session_bus(root)
    global pyatspi
    import pyatspi as imported

    pyatspi = imported
    try:
        failures = run(arguments.jexo.resolve(), arguments.ffmpeg, root, arguments.only)
    finally:
        bus.terminate()
        bus.wait()
    if failures or arguments.keep:
        print(f"The test's folder is kept: {root}")
    else:
        shutil.rmtree(root, ignore_errors=True)
    print(f"{failures} scenario(s) failed" if failures else "All scenarios passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
