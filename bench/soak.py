#!/usr/bin/python3
"""The soak: a compressed event night run against the built program, from outside.

A library of a few hundred short songs; twenty phones, each on a loopback address of its own,
searching and queueing songs for thirty singers without a pause; an operator working the window
through its accessibility tree (START, moving, skipping and adding singers); a SIGKILL every one
to three minutes, with the program started again at once; and, once, a data folder whose disk
fills up and is freed again.

After every restart the event the program brought back is checked against what the phones were
told: every request answered "Song queued" is in it (queued, current or sung), no request that was
refused is, and the event holds together (unique ids, every queued entry's singer in the rotation,
the history in the order it was sung). The program's resident memory is sampled throughout; at the
end it must be within a fifth of what it was after the first five minutes.

Run by bench/soak.sh under an X server, with Debian's python3 (which has python3-pyatspi). It
shares its pieces with the night test (platform/qt/tests/e2e/night_test.py).
"""

import argparse
import collections
import http.client
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.parse
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "platform/qt/tests/e2e"))
import night_test  # noqa: E402  (found through the path above)
from night_test import NOT_SAVED_TEXT, Failure, Host, Window, check, wait_until  # noqa: E402

SONG_COUNT = 300
VIDEO_COUNT = 20  # of SONG_COUNT; the rest are MP3 tones with lyrics
VIDEO_SECONDS = 4
SINGER_COUNT = 30
PHONE_COUNT = 20
KILL_EVERY = (60, 180)  # seconds between SIGKILLs, drawn evenly
BASELINE_AT = 300  # seconds: the memory figure the end is held against
MEMORY_GROWTH_LIMIT = 1.2
DISK_SIZE = "16m"
FULL_FOR = 60  # seconds the disk stays full
# Songs end almost at once on the null audio device: START is pressed at most this often, so
# that the history of a 30-minute night stays within the 1000 entries the state document lists.
START_EVERY = 4

ARTISTS = ["Amber Vale", "The Copper Kites", "Nadia Orlov", "Los Tres Caminos", "Harbor Lights",
           "DJ Quill", "Émile Dufresne", "The Midnight Ferry", "Sunny Baptiste", "Velvet Static",
           "Kofi Mensah", "Pale Orchard", "Ruby & The Reeds", "Åsa Lindqvist", "NORTHBOUND"]
WORDS = ["love", "night", "river", "fire", "heart", "summer", "rain", "golden", "road", "dance",
         "tonight", "forever", "city", "dream", "blue", "wild", "home", "shadow", "light", "stay",
         "broken", "sweet", "highway", "echo", "paper", "moon", "ocean", "little", "lonely", "run"]
SUFFIXES = ["", "", "", "", " (Live)", " (Acoustic)", " (Radio Edit)", " (Remastered)"]
SINGER_NAMES = ["Ann", "Bob", "Cy", "Dee", "Eve", "Finn", "Gus", "Hana", "Ines", "Jo", "Kai",
                "Lena", "Mo", "Nils", "Olga", "Pia", "Quinn", "Rosa", "Sami", "Tess", "Uma", "Vic",
                "Wes", "Xena", "Yusuf", "Zoe", "Björn", "Chloé", "Dmitri", "Esme"]


# --- The library ---------------------------------------------------------------------------


def make_library(folder, ffmpeg, rng):
    """SONG_COUNT songs under artist folders, as "Artist - Title" files: MP3 tones with their
    CD+Graphics lyrics, and a few short videos. Returns the titles (each one unique)."""
    folder.mkdir(parents=True)
    tone, video = folder.parent / "tone.mp3", folder.parent / "video.mp4"
    jobs = [[ffmpeg, "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
             "-c:a", "libmp3lame", "-b:a", "64k", str(tone)],
            [ffmpeg, "-v", "error", "-f", "lavfi", "-i",
             f"smptebars=size=160x120:rate=25:duration={VIDEO_SECONDS}", "-pix_fmt", "yuv420p",
             "-c:v", "libx264", "-preset", "ultrafast", str(video)]]
    for process in [subprocess.Popen(job) for job in jobs]:
        check(process.wait() == 0, f"ffmpeg failed making the library: {process.args}")
    lyrics = folder.parent / "lyrics.cdg"
    night_test.write_cdg(lyrics)

    titles = set()
    while len(titles) < SONG_COUNT:
        words = rng.sample(WORDS, rng.randint(1, 4))
        text = " ".join(words).title() + rng.choice(SUFFIXES)
        if rng.random() < 0.04:
            text = text.upper()
        titles.add(text)
    titles = sorted(titles)
    rng.shuffle(titles)
    for number, title in enumerate(titles):
        artist = rng.choice(ARTISTS[: rng.randint(1, len(ARTISTS))])  # some artists have more
        home = folder / artist
        home.mkdir(exist_ok=True)
        stem = home / f"{artist} - {title}"
        if number < VIDEO_COUNT:
            os.link(video, stem.with_suffix(".mp4"))
        else:
            os.link(tone, stem.with_suffix(".mp3"))
            os.link(lyrics, stem.with_suffix(".cdg"))
    return titles


# --- What the phones were told -------------------------------------------------------------


class Ledger:
    """Every phone request by its outcome, counted per (singer, title); the singer in lower
    case, since a phone finds its singer whatever the letter case."""

    def __init__(self):
        self.lock = threading.Lock()
        self.acknowledged = collections.Counter()
        self.unanswered = collections.Counter()  # sent, but the program died before answering
        self.in_flight = collections.Counter()
        self.not_saved = collections.Counter()  # the 503 of a save that failed
        # The 503 of a save that failed or did not end while the event keeps the song: on disk
        # or not, as the next save goes.
        self.kept_unsaved = collections.Counter()
        self.refusals = collections.Counter()  # other refusals, by code
        self.errors = []  # answers no phone should get

    def snapshot(self):
        with self.lock:
            # A song kept but not saved may be held or lost, as one left unanswered may.
            return (collections.Counter(self.acknowledged),
                    self.unanswered + self.kept_unsaved, collections.Counter(self.in_flight))


class Phone(threading.Thread):
    """A guest's phone on a loopback address of its own: search a title, queue it for one of
    its singers, a moment's pause, again, until told to stop."""

    def __init__(self, number, soak, singers):
        super().__init__(name=f"phone-{number}", daemon=True)
        self.address = f"127.0.0.{10 + number}"
        self.soak = soak
        self.singers = singers
        self.rng = random.Random(number)

    def http(self, method, path, body=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.soak.host.port, timeout=20,
                                                source_address=(self.address, 0))
        try:
            data = None if body is None else json.dumps(body).encode()
            connection.request(method, path, body=data,
                               headers={"Content-Type": "application/json"})
            reply = connection.getresponse()
            return reply.status, json.loads(reply.read())
        finally:
            connection.close()

    def run(self):
        while not self.soak.stopping.is_set():
            try:
                self.request_once()
            except (OSError, http.client.HTTPException, ValueError):
                time.sleep(0.5)  # the program is down or starting
            time.sleep(self.rng.uniform(0.1, 0.8))

    def request_once(self):
        ledger = self.soak.ledger
        singer = self.rng.choice(self.singers)
        if self.rng.random() < 0.1:
            singer = singer.lower()
        title = self.rng.choice(self.soak.titles)
        status, found = self.http("GET", "/api/search?q=" + urllib.parse.quote(title) +
                                  "&limit=10")
        ids = [song["id"] for song in found.get("results", []) if song["title"] == title]
        if status != 200 or not ids:
            return
        key = (singer.lower(), title)
        with ledger.lock:
            ledger.in_flight[key] += 1
        outcome = None
        try:
            status, reply = self.http("POST", "/api/queue", {"singer": singer, "songId": ids[0]})
            outcome = "answered"
        except ConnectionRefusedError:
            outcome = "not sent"
        except (OSError, http.client.HTTPException, ValueError):
            outcome = "unanswered"
        finally:
            with ledger.lock:
                ledger.in_flight[key] -= 1
                if outcome == "unanswered" or outcome is None:
                    ledger.unanswered[key] += 1
                elif outcome == "answered":
                    if status == 200 and reply.get("status") == "queued":
                        ledger.acknowledged[key] += 1
                    elif status == 503 and reply.get("message") == NOT_SAVED_TEXT:
                        ledger.not_saved[key] += 1
                    elif status == 503 and reply.get("status") == "not_saved_kept":
                        ledger.kept_unsaved[key] += 1
                    elif status in (404, 409, 503):
                        ledger.refusals[reply.get("status", str(status))] += 1
                    else:
                        ledger.errors.append(f"{status} {reply}")
        if outcome == "not sent":
            raise ConnectionRefusedError


# --- Reading the event back ----------------------------------------------------------------


def whole_state(host):
    """The state document, which must hold every list whole."""
    state = host.state()
    if any(state["truncated"].values()):
        raise Failure(f"the state document cut a list short: {state['truncated']}; the soak "
                      "needs all of it")
    return state


def entry_key(entry):
    return entry["singer"].lower(), entry["song"]["title"]


def invariant_faults(state):
    """What is wrong with the event itself, as readable lines."""
    faults = []
    singer_ids = [singer["id"] for singer in state["singers"]]
    names = {singer["id"]: singer["name"] for singer in state["singers"]}
    if len(set(singer_ids)) != len(singer_ids):
        faults.append(f"singer ids repeat: {sorted(singer_ids)}")
    performances = state["queue"] + ([state["current"]] if state["current"] else [])
    entry_ids = [entry["id"] for entry in performances]
    if len(set(entry_ids)) != len(entry_ids):
        faults.append(f"queue entry ids repeat: {sorted(entry_ids)}")
    history_ids = [entry["id"] for entry in state["history"]]
    if len(set(history_ids)) != len(history_ids):
        faults.append("history entry ids repeat")
    for entry in state["queue"]:
        if names.get(entry["singerId"]) != entry["singer"]:
            faults.append(f"queued entry {entry['id']} of {entry['singer']!r} (singer id "
                          f"{entry['singerId']}) has no such singer in the rotation")
    played = [entry["playedAt"] for entry in state["history"]]
    if any(later < earlier for earlier, later in zip(played, played[1:])):
        faults.append("the history is not in the order it was sung")
    # Only phones queue songs here, and they may not queue one that is queued or playing.
    songs = collections.Counter(entry["song"]["path"] for entry in performances)
    twice = [path for path, count in songs.items() if count > 1]
    if twice:
        faults.append(f"songs queued twice: {twice[:3]}")
    return faults


# --- The night -----------------------------------------------------------------------------


def press_start_twice(window):
    """START twice, the second press as soon as the window has armed it. The status line may
    carry a note about an unsaved recovery file around the message."""
    button = window.node("start", lambda: window.wait_for("push button", "START"))
    window.press(button)
    wait_until(lambda: "Activate START again within" in window.status(),
               "START asking to be pressed again", 5, every=0.005)
    window.press(button)



class Soak:
    def __init__(self, root, binary, titles, media, minutes, rng):
        self.root, self.titles, self.rng = root, titles, rng
        self.host = Host(root, "soak", binary, media)
        self.minutes = minutes
        self.ledger = Ledger()
        self.stopping = threading.Event()
        self.window = None
        self.started_at = None
        self.process_started = None
        self.restarts = 0
        self.unexpected_ends = []
        self.faults = []
        self.rss = []  # (seconds into the run, seconds into the process's life, kB)
        self.peak_kb = 0
        self.operator = collections.Counter()
        self.disk = "not filled"
        self.filler = None
        self.pending_ready = []
        self.lost = 0
        self.sung = 0
        self.last_start = -START_EVERY
        self.load = [os.getloadavg()[0]]

    def elapsed(self):
        return time.monotonic() - self.started_at

    def say(self, text):
        print(f"[{self.elapsed() / 60:5.1f} min] {text}", flush=True)

    # --- the program ---

    def start_program(self):
        self.host.start()
        self.process_started = time.monotonic()
        self.host.wait_for_server()

    def open_window(self):
        self.window = None
        self.window = Window(self.host, timeout=60)
        self.window.operator()

    def sample_memory(self):
        process = self.host.process
        if process is None:
            return
        try:
            status = Path(f"/proc/{process.pid}/status").read_text()
        except OSError:
            return
        fields = dict(line.split(":", 1) for line in status.splitlines() if ":" in line)
        rss = int(fields["VmRSS"].split()[0])
        self.peak_kb = max(self.peak_kb, int(fields["VmHWM"].split()[0]))
        self.rss.append((self.elapsed(), time.monotonic() - self.process_started, rss))

    def kill_and_restart(self):
        self.sample_memory()
        self.host.signal(signal.SIGKILL)
        self.host.wait_exit(10, "SIGKILL")
        self.restarts += 1
        self.start_program()
        self.verify(f"restart {self.restarts}")
        self.open_window()

    def verify(self, when):
        """Holds the event the program has now against what the phones were told."""
        acknowledged, _, _ = self.ledger.snapshot()
        state = whole_state(self.host)
        acknowledged_after, unanswered, in_flight = self.ledger.snapshot()
        held = collections.Counter(entry_key(entry) for entry in
                                   state["queue"] + state["history"] +
                                   ([state["current"]] if state["current"] else []))
        lost = {key: count - held[key] for key, count in acknowledged.items()
                if held[key] < count}
        # Beyond what was acknowledged, only a request whose answer never came (or had not come
        # yet) may have been kept: a refused one may not.
        kept = {key: count - acknowledged_after[key] - unanswered[key] - in_flight[key]
                for key, count in held.items()
                if count > acknowledged_after[key] + unanswered[key] + in_flight[key]}
        faults = invariant_faults(state)
        if lost:
            faults.append(f"acknowledged requests missing: {sorted(lost.items())[:5]}")
        if kept:
            faults.append(f"requests kept that were never acknowledged: {sorted(kept.items())[:5]}")
        for fault in faults:
            self.faults.append(f"{when}: {fault}")
        self.lost = sum(lost.values())
        self.sung = len(state["history"])
        self.say(f"{when}: {sum(acknowledged.values())} acknowledged, {self.lost} lost, "
                 f"{len(state['singers'])} singers, {len(state['queue'])} queued, "
                 f"{len(state['history'])} sung" + (f"; FAULTS: {faults}" if faults else ""))
        return state

    # --- the disk ---

    def fill_disk(self):
        self.filler = self.host.fill_disk()
        self.disk = "full"
        self.say("the data folder's disk is full")

    def free_disk(self):
        self.filler.unlink()
        self.disk = "freed"
        self.say("the data folder's disk has room again")

    # --- the operator ---

    def operate(self):
        """One thing the host does in the window; returns when the window has done it."""
        window, state = self.window, self.host.state()
        present = [singer["name"] for singer in state["singers"]]
        choice = self.rng.random()
        if self.pending_ready:
            name = self.pending_ready.pop()
            if name in present:
                window.select_singer(name)
                window.press_button("Return")
                self.operator["return"] += 1
        elif choice < 0.6:
            # A performance brought back after a kill waits, paused, for START.
            if (state["playback"]["status"] != "playing" and (state["queue"] or state["current"])
                    and self.elapsed() - self.last_start >= START_EVERY):
                self.last_start = self.elapsed()
                press_start_twice(window)
                self.operator["start"] += 1
        elif choice < 0.75 and present:
            window.select_singer(self.rng.choice(present))
            window.press_button(self.rng.choice(["Move up", "Move down"]))
            self.operator["move"] += 1
        elif choice < 0.85 and present:
            name = self.rng.choice(present)
            window.select_singer(name)
            window.press_button(self.rng.choice(["Skip turn", "Away"]))
            self.pending_ready.append(name)
            self.operator["skip or away"] += 1
        else:
            missing = [name for name in SINGER_NAMES if name.lower() not in
                       {known.lower() for known in present}]
            if missing:
                window.add_singer(self.rng.choice(missing))
                self.operator["add singer"] += 1

    # --- the run ---

    def run(self):
        phones = [Phone(number, self, [SINGER_NAMES[i] for i in range(number, SINGER_COUNT,
                                                                       PHONE_COUNT)])
                  for number in range(PHONE_COUNT)]
        check(self.host.mount_small_disk(DISK_SIZE),
              "no tmpfs can be mounted for the data folder (the soak needs root)")
        try:
            # As most hosts run a night: a song already queued or playing is refused.
            self.host.settings_path.write_text(json.dumps({
                "version": 1,
                "media": {"folder": str(self.host.media)},
                "playback": {"proMode": False},
                "remote": {"enabled": True, "port": self.host.port},
            }))
            self.started_at = time.monotonic()
            self.start_program()
            wait_until(lambda: self.host.state()["library"]["songCount"] == SONG_COUNT,
                       "the library loaded", 60)
            self.open_window()
            for phone in phones:
                phone.start()
            self.night(phones)
        finally:
            self.stopping.set()
            self.host.kill()
            self.host.unmount()

    def night(self, phones):
        length = self.minutes * 60
        # Full near the middle, and free again well before the end of a short run.
        fill_at = max(0.0, min(length * 0.45, length - FULL_FOR - 30))
        free_at = fill_at + FULL_FOR
        next_kill = self.rng.uniform(*KILL_EVERY)
        last_sample = 0.0
        # The last life is long enough for a fair memory figure at the end.
        while self.elapsed() < length:
            now = self.elapsed()
            if not self.check_running():
                continue
            if now - last_sample >= 5:
                self.sample_memory()
                last_sample = now
            if self.disk == "not filled" and now >= fill_at:
                self.fill_disk()
            elif self.disk == "full" and now >= free_at:
                self.free_disk()
            elif now >= next_kill and length - now > KILL_EVERY[0]:
                self.kill_and_restart()
                next_kill = self.elapsed() + self.rng.uniform(*KILL_EVERY)
            else:
                try:
                    self.operate()
                except Exception as failure:  # the tree or the server may be mid-change
                    if not self.check_running():
                        continue
                    self.operator["did not take"] += 1
                    self.say(f"an operator action did not take: {failure}")
                    self.window = None
                    self.open_window()
                time.sleep(self.rng.uniform(0.5, 2.0))

        self.sample_memory()
        self.load.append(os.getloadavg()[0])
        self.stopping.set()
        for phone in phones:
            phone.join(30)
        self.verify("the end, phones stopped")
        self.host.signal(signal.SIGKILL)
        self.host.wait_exit(10, "SIGKILL")
        self.restarts += 1
        self.start_program()
        self.verify(f"restart {self.restarts}, after the end")

    def check_running(self):
        """False (after starting it again) when the program ended by itself."""
        process = self.host.process
        code = process.poll() if process else None
        if code is None:
            return True
        ending = self.host.describe_end(code)
        self.host.process = None
        self.unexpected_ends.append(f"{self.elapsed() / 60:.1f} min: {ending}")
        self.say(f"the program ended by itself: {ending}; its log ends:\n"
                 f"{self.host.tail_of_log()}")
        self.start_program()
        self.verify("restart after the program ended by itself")
        self.open_window()
        return False

    # --- the figures ---

    def report(self):
        ledger = self.ledger
        # Each life's first minute is its start-up: only older lives are compared.
        settled = [(at, rss) for at, age, rss in self.rss if age >= KILL_EVERY[0]]
        baseline = next((rss for at, rss in settled if at >= BASELINE_AT), None)
        final = settled[-1][1] if settled else None
        growth = final / baseline if baseline and final else None
        print("\n== soak figures")
        print(f"minutes: {self.minutes:g}")
        print(f"requests acknowledged: {sum(ledger.acknowledged.values())}")
        print(f"requests lost: {self.lost}")
        print(f"requests refused, not saved (503): {sum(ledger.not_saved.values())}")
        print(f"requests kept, not saved yet (503): {sum(ledger.kept_unsaved.values())}")
        print("requests refused otherwise: " +
              (", ".join(f"{code} {count}" for code, count in sorted(ledger.refusals.items()))
               or "none"))
        print(f"requests left unanswered by a kill: {sum(ledger.unanswered.values())}")
        print(f"songs sung: {self.sung}")
        print(f"restarts: {self.restarts} (SIGKILL), ended by itself: {len(self.unexpected_ends)}")
        print("operator actions: " + ", ".join(f"{name} {count}" for name, count in
                                                sorted(self.operator.items())))
        print(f"disk: {self.disk}")
        print("machine load (1-minute average) at the start and the end: " +
              " and ".join(f"{load:.1f}" for load in self.load))
        print(f"RSS peak: {self.peak_kb / 1024:.1f} MiB")
        if baseline:
            print(f"RSS after {BASELINE_AT // 60} min: {baseline / 1024:.1f} MiB")
        if settled:
            figures = sorted(rss for _, rss in settled)
            print(f"RSS of lives past their first minute: median "
                  f"{figures[len(figures) // 2] / 1024:.1f} MiB, range "
                  f"{figures[0] / 1024:.1f}-{figures[-1] / 1024:.1f} MiB ({len(figures)} samples)")
        if final:
            print(f"RSS final: {final / 1024:.1f} MiB" +
                  (f" ({growth:.2f} of the figure after {BASELINE_AT // 60} min)" if growth
                   else ""))
        problems = list(self.faults) + [f"ended by itself at {end}"
                                        for end in self.unexpected_ends]
        problems += [f"a phone was answered {error}" for error in ledger.errors[:5]]
        if growth and growth > MEMORY_GROWTH_LIMIT:
            problems.append(f"memory grew to {growth:.2f} times its figure after "
                            f"{BASELINE_AT // 60} min")
        if self.disk != "freed":
            problems.append(f"the disk was {self.disk}")
        for problem in problems:
            print(f"FAULT: {problem}")
        print("soak: " + ("FAILED" if problems else "passed"), flush=True)
        return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--jexo", required=True, type=Path, help="the built jexo program")
    parser.add_argument("--minutes", type=float, default=30)
    parser.add_argument("--ffmpeg", default="ffmpeg")
    parser.add_argument("--seed", type=int, default=52)
    parser.add_argument("--keep", action="store_true", help="keep the soak's folder")
    arguments = parser.parse_args()
    if "DISPLAY" not in os.environ:
        sys.exit("The soak needs an X server: run it through bench/soak.sh.")

    rng = random.Random(arguments.seed)
    root = Path(tempfile.mkdtemp(prefix="jexo-soak-"))
    os.chmod(root, 0o755)
    bus = night_test.start_session_bus(root)
    import pyatspi

    night_test.pyatspi = pyatspi
    code = 1
    try:
        media = root / "media"
        titles = make_library(media, arguments.ffmpeg, rng)
        # A copy outside the checkout, so that the settings file is the one in the data folder.
        program = root / "bin" / "jexo"
        program.parent.mkdir()
        shutil.copy2(arguments.jexo.resolve(), program)
        soak = Soak(root, program, titles, media, arguments.minutes, rng)
        try:
            soak.run()
        except Failure as failure:
            soak.faults.append(f"the soak could not go on: {failure}")
        except Exception:
            soak.faults.append("the soak itself broke:\n" + traceback.format_exc())
        code = soak.report()
    finally:
        bus.terminate()
        bus.wait()
    if code or arguments.keep:
        print(f"The soak's folder is kept: {root}")
    else:
        shutil.rmtree(root, ignore_errors=True)
    return code


if __name__ == "__main__":
    sys.exit(main())
