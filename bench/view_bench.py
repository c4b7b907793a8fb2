#!/usr/bin/env python3
"""The page at two sizes of what it lists, in the real window: build/harborlite on a private X server,
driven through XTest and watched through small parts of the window's picture.

    view_bench.py BUILD_DIR WORK_DIR [rounds] [views]     views: providers,sessions,session-groups,skills,backups
                                                          (default all)

Each view at a small and a large library: 100 and 10,000 saved providers; 100 and 10,000 sessions
(the scan lists the newest 500 of a database), in one project or each in a project of its own
(session-groups); 100 and 2,000 skills; 20 and 200 snapshots of one Codex home (200 is the most the
program keeps of one). One round is one start of the window:
- first row: from the click on the view's entry in the sidebar (on 扫描, for sessions) until the
  list's first row is drawn;
- click answered: from a click on that row (编辑 for a provider, its check box for a session, its
  switch for a skill, 恢复 for a snapshot) until the page draws its answer;
- keystroke (providers): a key typed into the form's 名称 field until the field shows it;
- memory: the resident set of the web process (WebKitWebProcess) once the view has settled.
A moment is the first change of that part of the window: the page draws a view with its rows, or a
click's answer, in one go. The caret does not blink (gtk-cursor-blink in the scratch home's GTK
settings), so a field changes only when typed into. A warm-up start of each library (its first start
protects the keys) takes the picture of its overview once loaded, which each round waits for before
its first click. Figures are medians over the rounds, the two libraries in turn round by round, the
ratio large/small taken pair by pair. Goal: each ratio within 1.5."""
import ctypes
import hashlib
import json
import os
import pathlib
import shutil
import signal
import sqlite3
import statistics
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import process_bench  # noqa: E402  (the library and sessions fixtures)

GIVE_UP = 120.0
# The window's layout at its default size (1280x860 at the screen's corner), in window pixels.
NAV = {"providers": (85, 132), "sessions": (85, 172), "session-groups": (85, 172), "skills": (85, 212), "backups": (85, 292)}


class Screen:
    """The private X server's window, looked at and clicked through Xlib and XTest."""

    def __init__(self, name, log=None):
        os.environ["DISPLAY"] = name
        # The server names its display before it takes connections.
        xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        end = time.monotonic() + GIVE_UP
        while not (probe := xlib.XOpenDisplay(name.encode())):
            if time.monotonic() > end:
                sys.exit(f"cannot open {name}: {open(log).read()[-2000:] if log else ''}")
            time.sleep(0.05)
        xlib.XCloseDisplay(probe)
        sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "window"))
        import window_picture  # noqa: E402  (opens the display named by DISPLAY)
        self.pictures = window_picture
        self.x11 = window_picture.x11
        self.display = window_picture.display
        self.xtest = ctypes.cdll.LoadLibrary("libXtst.so.6")
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        self.xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.root = self.x11.XDefaultRootWindow(self.display)

    def region(self, box):
        """A checksum of the screen's pixels in (x, y, width, height), or None."""
        x, y, width, height = box
        image = self.x11.XGetImage(self.display, self.root, x, y, width, height, self.pictures.ALL_PLANES,
                                   self.pictures.Z_PIXMAP)
        if not image:
            return None
        try:
            header = self.pictures.Image.from_address(image)
            data = bytearray(ctypes.string_at(header.data, header.bytes_per_line * header.height))
            data[3::4] = bytes(len(data) // 4)
            return hashlib.md5(data).hexdigest()
        finally:
            self.x11.XFree(ctypes.c_void_p.from_address(image + self.pictures.Image.data.offset))
            self.x11.XFree(image)

    def click(self, point):
        self.xtest.XTestFakeMotionEvent(self.display, -1, point[0], point[1], 0)
        self.xtest.XTestFakeButtonEvent(self.display, 1, 1, 0)
        self.xtest.XTestFakeButtonEvent(self.display, 1, 0, 0)
        self.x11.XFlush(self.display)

    def key(self, name):
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))
        self.xtest.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtest.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XFlush(self.display)

    def until(self, box, wanted, start, unlike=None):
        """Seconds from `start` until the region's checksum is `wanted` (or, with `unlike`, anything else)."""
        while True:
            now = time.monotonic()
            seen = self.region(box)
            if seen == wanted if unlike is None else seen not in (unlike, None):
                return now - start
            if now - start > GIVE_UP:
                sys.exit(f"the region {box} did not reach its picture in {GIVE_UP:.0f} s")
            time.sleep(0.002)

    def still(self, box, held=1.0, unlike=None):
        """The region's checksum once it has held still for `held` seconds (and is not `unlike`)."""
        end = time.monotonic() + GIVE_UP
        last, since = None, time.monotonic()
        while time.monotonic() < end:
            now = self.region(box)
            if now != last or now == unlike:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= held:
                return last
            time.sleep(0.02)
        sys.exit(f"the region {box} did not hold still in {GIVE_UP:.0f} s")


def start_x_server(work):
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-r", "-noreset", "-screen", "0", "1600x1000x24",
                               "-nolisten", "tcp"], pass_fds=(write,), stderr=open(work / "xvfb.log", "w"))
    os.close(write)
    # The server writes the number and then a newline; a pipe closed before the newline ends it.
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 32)
        if not chunk:
            break
        number += chunk
    os.close(read)
    number = number.decode().strip()
    return server, f":{number}"


def web_process_rss_mb(scope):
    """The resident set of the web process started under this run's scope."""
    total = 0
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if (entry / "comm").read_text().strip() != "WebKitWebProces":
                continue
            if f"HARBORLITE_BENCH_SCOPE={scope}".encode() not in (entry / "environ").read_bytes().split(b"\0"):
                continue
            for line in (entry / "status").read_text().splitlines():
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1])
        except OSError:
            continue
    return total / 1024


class Window:
    """One start of the window on a library; ended on leaving."""

    def __init__(self, program, env, work):
        self.process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                                        stderr=open(work / "app.err", "a"))

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def gtk_settings(env):
    settings = pathlib.Path(env["XDG_CONFIG_HOME"]) / "gtk-3.0"
    settings.mkdir(parents=True, exist_ok=True)
    (settings / "settings.ini").write_text("[Settings]\ngtk-cursor-blink = false\n")


# Each view: how it is prepared and where its parts are. Boxes are (x, y, width, height).
class ProvidersView:
    name = "providers"
    sizes = (100, 10000)
    ready = (289, 280, 200, 50)          # the overview's card with the count of providers
    first_row = (800, 295, 260, 70)      # the text of the list's first row
    click = (1089, 331)                  # the first row's 编辑
    answer = (519, 311, 216, 36)         # the form's 名称 field, filled by 编辑
    keystroke = (525, 180, 200, 28)      # the same field once 编辑 has scrolled the form to the top

    @staticmethod
    def library(invoke, root, size):
        return process_bench.library(invoke, root, size)

    def open(self, screen):
        """Opens the view; the moment of the click its first row answers."""
        self.before = screen.region(self.first_row)
        start = time.monotonic()
        screen.click(NAV[self.name])
        return start


class SessionsView(ProvidersView):
    """Sessions in one project, as Codex's state database and rollout files hold them; the list shows
    after 扫描 (which lists the newest 500 of a database)."""
    name = "sessions"
    sizes = (100, 10000)
    scan = (940, 126)                    # 扫描
    first_row = (310, 285, 300, 40)      # the first session's title and id
    click = (297, 306)                   # its check box
    answer = (289, 298, 16, 16)
    keystroke = None

    @staticmethod
    def library(invoke, root, size):
        env = process_bench.sessions_home(root, size)
        db = sqlite3.connect(root / "codex" / "state_5.sqlite")
        db.execute("ALTER TABLE threads ADD COLUMN preview TEXT")
        db.execute("UPDATE threads SET preview = title")
        db.commit()
        db.close()
        return env

    def open(self, screen):
        screen.click(NAV[self.name])
        self.before = screen.still(self.first_row)
        start = time.monotonic()
        screen.click(self.scan)
        return start


class SessionGroupsView(SessionsView):
    """The same sessions, each in a project of its own: a group header a session."""
    name = "session-groups"

    @staticmethod
    def library(invoke, root, size):
        env = SessionsView.library(invoke, root, size)
        db = sqlite3.connect(root / "codex" / "state_5.sqlite")
        db.execute("UPDATE threads SET cwd = '/work/p' || substr(id, 5, 8)")
        db.commit()
        db.close()
        return env


class SkillsView(ProvidersView):
    """Skill folders in the Codex home's skills/, each with its SKILL.md."""
    name = "skills"
    sizes = (100, 2000)
    first_row = (300, 240, 300, 60)      # the first skill's name and description
    click = (1200, 271)                  # its switch
    answer = (1178, 258, 46, 26)
    keystroke = None

    @staticmethod
    def library(invoke, root, size):
        env = process_bench.environment(root)
        shutil.rmtree(root / "codex" / "skills", ignore_errors=True)
        for i in range(size):
            folder = root / "codex" / "skills" / f"skill-{i:05d}"
            folder.mkdir(parents=True)
            (folder / "SKILL.md").write_text(
                f"---\nname: Skill {i}\ndescription: What skill {i} does, in one line.\n---\n\n# Skill {i}\n")
        return env


class BackupsView(ProvidersView):
    """Snapshots of one Codex home, each taken by a switch as the program takes them; 200 is the most
    the program keeps of one home."""
    name = "backups"
    sizes = (20, 200)
    first_row = (295, 270, 600, 36)     # the newest snapshot's time, reason and files
    click = (1189, 289)                  # its 恢复
    answer = (500, 400, 200, 40)         # where the yes/no dialog opens
    keystroke = None

    @staticmethod
    def library(invoke, root, size):
        env = process_bench.library(invoke, root, 2)
        process_bench.run([invoke, "set_backup_limit", json.dumps({"limit": 200})], env)
        # The first switch writes the pair anew; each one after it is one snapshot.
        for i in range(size + 1):
            process_bench.run([invoke, "switch_provider", process_bench.switch_arguments(i % 2)], env)
        return env


def measure(screen, view, program, env, work, scope, pictures=None):
    """One round; with `pictures` None it is the warm-up that takes them. Seconds and MB."""
    warm = pictures is None
    pictures = pictures if not warm else {}
    figures = {}
    with Window(program, env, work):
        if warm:
            pictures["ready"] = screen.still(view.ready, held=3.0)
        else:
            screen.until(view.ready, pictures["ready"], time.monotonic())
        # The view, a click or a key is answered when its part of the window first changes: the page
        # draws a view with its rows in one go.
        start = view.open(screen)
        figures["first row"] = screen.until(view.first_row, None, start, unlike=view.before)
        before = screen.region(view.answer)
        start = time.monotonic()
        screen.click(view.click)
        figures["click answered"] = screen.until(view.answer, None, start, unlike=before)
        if view.keystroke:
            before = screen.still(view.keystroke, held=1.5)
            start = time.monotonic()
            screen.key("x")
            figures["keystroke"] = screen.until(view.keystroke, None, start, unlike=before)
        screen.still(view.first_row, held=1.0)
        figures["web process MB"] = web_process_rss_mb(scope)
    return pictures if warm else figures


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    build = pathlib.Path(sys.argv[1]).resolve()
    work = pathlib.Path(sys.argv[2]).resolve()
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    chosen = sys.argv[4].split(",") if len(sys.argv) > 4 else [view.name for view in VIEWS]
    work.mkdir(parents=True, exist_ok=True)
    program, invoke = str(build / "harborlite"), str(build / "harborlite-invoke")
    scope = f"view-bench-{os.getpid()}"
    server, name = start_x_server(work)
    try:
        screen = Screen(name, work / "xvfb.log")
        print(f"load average at the start: {open('/proc/loadavg').read().split()[:3]}")
        for view in [v() for v in VIEWS if v.name in chosen]:
            envs, pictures = [], []
            for size in view.sizes:
                env = view.library(invoke, work / f"{view.name}-{size}", size)
                env.update(DISPLAY=name, NO_AT_BRIDGE="1", HARBORLITE_BENCH_SCOPE=scope, MESA_SHADER_CACHE_DISABLE="true")
                env.pop("WAYLAND_DISPLAY", None)
                gtk_settings(env)
                envs.append(env)
                pictures.append(measure(screen, view, program, env, work, scope))
            runs = [[], []]
            for _ in range(rounds):
                for i in (0, 1):
                    runs[i].append(measure(screen, view, program, envs[i], work, scope, pictures[i]))
            print(f"\n{view.name}: {view.sizes[0]:,} and {view.sizes[1]:,}, medians of {rounds} (range)")
            for figure in runs[0][0]:
                small = [run[figure] for run in runs[0]]
                large = [run[figure] for run in runs[1]]
                ratio = [b / a if a > 0 else float("inf") for a, b in zip(small, large)]
                unit, scale = ("MB", 1) if figure.endswith("MB") else ("ms", 1000)
                label = figure.removesuffix(" MB")
                print(f"  {label:<16} {statistics.median(small) * scale:9.1f} {unit} | "
                      f"{statistics.median(large) * scale:9.1f} {unit} | {statistics.median(ratio):5.2f}x "
                      f"({min(ratio):.2f}-{max(ratio):.2f})")
        print(f"\nload average at the end: {open('/proc/loadavg').read().split()[:3]}")
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


VIEWS = [ProvidersView, SessionsView, SessionGroupsView, SkillsView, BackupsView]

if __name__ == "__main__":
    main()
