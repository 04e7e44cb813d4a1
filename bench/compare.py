#!/usr/bin/env python3
"""Whole-process comparison of kelvor with sqlite3, cat and cp.

Generates source texts of 1000, 4000 and 16380 variants (10 examples of 3
marks each), prepares the libraries and databases each command starts
from, runs every kelvor command and its peers interleaved, and prints the
minimum and median times and their ratios, the growth with the number of
variants, and the peak memory of each kelvor command.

Run through bench/compare.sh, which builds the release binary first.
"""

import argparse
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

SIZES = (1000, 4000, 16380)
EXAMPLES = 10
MARKS = 3

WORDS = (
    "мама мыла раму мальчик девочка школа учитель ученик урок тетрадь "
    "ручка карандаш доска мел окно дверь стол стул книга страница слово "
    "буква звук гласный согласный корень приставка суффикс окончание "
    "берёза сосна ёлка лес поле река озеро море берег ветер дождь снег "
    "солнце луна звезда небо облако утро вечер ночь день неделя месяц "
    "весна лето осень зима цветок трава листья ягода гриб птица воробей "
    "синица ворона собака кошка котёнок щенок лошадь корова молоко хлеб "
    "каша суп чай сахар яблоко груша слива вишня малина дорога тропинка "
    "улица город деревня дом крыша забор сад огород грядка морковь "
    "пошли бежали сидели смотрели читали писали пели играли гуляли "
    "собирали рисовали весёлый грустный большой маленький тихий громкий "
    "зелёный жёлтый красный синий белый чёрный тёплый холодный ранним "
    "поздним светлым тёмным в на за под над около возле через по к от"
).split()
NOTES = (
    "Безударные гласные в корне", "Ошибки в корнях и окончаниях",
    "Парные согласные", "Правописание приставок", "Повторение",
    "Непроизносимые согласные", "Разделительный мягкий знак",
    "Окончания глаголов", "Контрольный диктант", "",
)
LETTERS = "абвгдежзийклмнопрстуфхцчшщъыьэюя"

# ---------------------------------------------------------------- texts


def variant_text(rng, number):
    """One variant of the source text, as CP866 bytes with CR LF lines."""
    lines = ["▓▓▓▓▓ Вариант %d ▓▓▓▓▓" % number,
             rng.choice("+-") + rng.choice(NOTES),
             str(EXAMPLES)]
    for _ in range(EXAMPLES):
        target = rng.randint(22, 57)
        words = [rng.choice(WORDS).capitalize()]
        while len(" ".join(words)) < target:
            words.append(rng.choice(WORDS))
        sentence = " ".join(words) + "."
        lines.append(sentence)
        lines.append(str(MARKS))
        for position in sorted(rng.sample(range(len(sentence) - 1), MARKS)):
            lines.append("%d %d" % (position, rng.randint(0, 3)))
            tail = "" if rng.random() < 0.2 else " " + "".join(
                rng.choice(LETTERS) for _ in range(rng.randint(1, 4)))
            lines.append(rng.choice(LETTERS) + tail)
    return "".join(line + "\r\n" for line in lines).encode("cp866")


def variants(count, seed):
    """The variants 1..count, each as (number, bytes of its text)."""
    rng = random.Random(seed)
    return [(n, variant_text(rng, n)) for n in range(1, count + 1)]


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())


def copy_synced(source, target):
    """Copies a file and syncs the copy, so that a timed run that syncs
    the file does not also pay for writing out the copy."""
    shutil.copyfile(source, target)
    fd = os.open(target, os.O_RDONLY)
    os.fsync(fd)
    os.close(fd)


def remove(*paths):
    for path in paths:
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass


def records_for_import(pairs):
    """The records in the sqlite3 shell's ascii import layout: key, unit
    separator 31, body, record separator 30; the body is the variant's own
    bytes from the source text, CR LF included (the text holds neither
    separator)."""
    return b"".join(b"Var%d\x1f%s\x1e" % (n, text) for n, text in pairs)


# ------------------------------------------------------------ running


class Failed(Exception):
    pass


TIMEOUT = 120  # seconds; no run here takes more than one


class TimedOut(Exception):
    pass


def on_alarm(signum, frame):
    raise TimedOut()


def drain(master):
    """Reads a pseudo-terminal to its end, as a terminal shows everything
    written to it."""
    try:
        while os.read(master, 65536):
            pass
    except OSError:  # EIO once the last process holding the other side ends
        pass


class Output:
    """Where a process writes its standard output: /dev/null, or with
    `terminal` a pseudo-terminal that a thread of this interpreter reads
    as it fills. The process never gets it as its controlling terminal
    (the terminal is opened before the process starts a session of its
    own), so kelvor still takes its answers from the standard input."""

    def __init__(self, terminal):
        self.terminal = terminal

    def __enter__(self):
        if not self.terminal:
            self.file = open(os.devnull, "wb")
            return self.file
        self.master, slave = os.openpty()
        self.file = os.fdopen(slave, "wb")
        self.reader = threading.Thread(target=drain, args=(self.master,))
        self.reader.start()
        return self.file

    def started(self):
        if self.terminal:
            self.file.close()  # the process holds the only other end now

    def __exit__(self, *exc):
        self.file.close()
        if self.terminal:
            self.reader.join()
            os.close(self.master)


def run(argv, cwd, stdin=None, env=None, terminal=False):
    """Runs one process with its output to /dev/null (or to a terminal)
    and gives its wall time in seconds. The process gets a session of its
    own, so it has no controlling terminal and kelvor takes its answers
    from the standard input. `env` adds to the environment."""
    output = Output(terminal)
    with open(stdin or os.devnull, "rb") as inp, output as out, \
            open(os.path.join(cwd, "stderr.txt"), "wb") as err:
        start = time.perf_counter_ns()
        p = subprocess.Popen(argv, cwd=cwd, stdin=inp, stdout=out,
                             stderr=err, start_new_session=True,
                             env=dict(os.environ, **env) if env else None)
        output.started()
        # A blocking wait under an alarm: a wait with a timeout would poll,
        # sleeping ever longer, and round the times up to its steps.
        signal.alarm(TIMEOUT)
        try:
            p.wait()
        except TimedOut:
            p.kill()
            p.wait()
            raise Failed("%s did not end within %d s (waiting for a key?)"
                         % (" ".join(argv), TIMEOUT))
        finally:
            signal.alarm(0)
        elapsed = (time.perf_counter_ns() - start) / 1e9
    if p.returncode != 0:
        with open(os.path.join(cwd, "stderr.txt"), "rb") as f:
            detail = f.read().decode("utf-8", "replace").strip()
        raise Failed("%s ended with %d%s" % (" ".join(argv), p.returncode,
                                             ": " + detail if detail else ""))
    return elapsed


def peak_memory(argv, cwd, stdin, gnu_time, env=None, terminal=False):
    """The peak resident set of one process in KiB, as GNU time reports it.
    (The rusage of a child that this interpreter starts would count the
    interpreter's own pages from before the exec.)"""
    report = os.path.join(cwd, "peak.txt")
    run([gnu_time, "-f", "%M", "-o", report] + argv, cwd, stdin, env,
        terminal)
    with open(report) as f:
        return int(f.read().split()[-1])


class Case:
    """One measured thing: a setup that is not timed, then one or more
    processes that are timed together."""

    def __init__(self, setup, *steps, env=None, terminal=False):
        self.setup = setup
        self.steps = steps  # (argv, stdin) pairs
        self.env = env  # added to the environment of the processes
        self.terminal = terminal  # the standard output on a terminal

    def measure(self, cwd):
        if self.setup:
            self.setup()
        return sum(run(argv, cwd, stdin, self.env, self.terminal)
                   for argv, stdin in self.steps)

    def peak_memory(self, cwd, gnu_time):
        if self.setup:
            self.setup()
        return max(peak_memory(argv, cwd, stdin, gnu_time, self.env,
                               self.terminal)
                   for argv, stdin in self.steps)

    def other(self, program, binary, env):
        """The same case with another kelvor binary or environment."""
        steps = [([binary] + argv[1:] if argv[0] == program else argv, stdin)
                 for argv, stdin in self.steps]
        return Case(self.setup, *steps, env=env, terminal=self.terminal)


class Row:
    def __init__(self, name, kelvor, peer, peer_name, limit=None,
                 limit_name=None, goal_peer=None, goal_limit=None,
                 peer_over_limit=False):
        self.name = name
        self.cases = {"kelvor": kelvor, "peer": peer}
        if limit:
            self.cases["limit"] = limit
        self.peer_name = peer_name
        self.limit_name = limit_name
        self.goal_peer = goal_peer
        self.goal_limit = goal_limit
        self.peer_over_limit = peer_over_limit
        self.times = {side: [] for side in self.cases}
        self.peak = {side: 0 for side in self.cases}


# --------------------------------------------------------- preparation


def listed_count(kelvor, directory, library):
    """The number of variants that kelvor's list gives for a library."""
    out = subprocess.run([kelvor, "l", library], cwd=directory,
                         stdin=subprocess.DEVNULL, capture_output=True,
                         start_new_session=True, check=True).stdout
    words = "Всего ".encode("cp866")
    for line in out.split(b"\r\n"):
        if line.startswith(words):
            return int(line[len(words):].split()[0])
    raise Failed("no count line in the list of " + library)


def sqlite_count(sqlite3, directory, database):
    return int(subprocess.run([sqlite3, database, "SELECT count(*) FROM v"],
                              cwd=directory, capture_output=True,
                              check=True).stdout)


def check(tools, directory, expected):
    """Checks that the files the runs started from, and the last runs
    left, hold what they should."""
    kelvor, sqlite3 = tools["kelvor"], tools["sqlite3"]
    found = {name: listed_count(kelvor, directory, name)
             for name in expected if not name.endswith(".db")}
    found.update({name: sqlite_count(sqlite3, directory, name)
                  for name in expected if name.endswith(".db")})
    if found != expected:
        raise Failed("%s: variants %s, expected %s" % (directory, found,
                                                       expected))

def same_bytes(directory, *names):
    """Checks that the adds of one text made the same library, whatever
    its charset and wherever the progress went."""
    if not names:
        return
    contents = {}
    for name in names:
        with open(os.path.join(directory, name), "rb") as f:
            contents[name] = f.read()
    differing = [n for n in names if contents[n] != contents[names[0]]]
    if differing:
        raise Failed("%s: %s differ from %s" % (directory, differing,
                                                names[0]))


TABLE = "CREATE TABLE v(key TEXT PRIMARY KEY ON CONFLICT REPLACE, body BLOB)"


def prepare(tools, directory, count, seed):
    """Writes the inputs of one size and makes the libraries and the
    databases that the timed runs start from; gives the rows to time."""
    kelvor, sqlite3 = tools["kelvor"], tools["sqlite3"]
    os.makedirs(directory, exist_ok=True)
    for name in os.listdir(directory):
        os.unlink(os.path.join(directory, name))
    path = lambda name: os.path.join(directory, name)

    pairs = variants(count, seed)
    source = b"".join(text for _, text in pairs)
    write_file(path("src.txt"), source)
    write_file(path("src-utf8.txt"), source.decode("cp866").encode("utf-8"))
    write_file(path("src.asc"), records_for_import(pairs))
    write_file(path("yes1.txt"), b"y")
    write_file(path("yes.txt"), b"y" * count)
    # Every even variant twice in a row, the second replacing the first:
    # a library of count records of which every second one is dead, as
    # after deleting every odd variant of a library of count variants.
    twice = [pair for pair in pairs if pair[0] % 2 == 0 for _ in (0, 1)]
    write_file(path("twice.txt"), b"".join(text for _, text in twice))
    write_file(path("yes-twice.txt"), b"y" * (1 + len(twice) // 2))

    run([kelvor, "a", "full.lib", "src.txt"], directory, path("yes1.txt"))
    run([kelvor, "a", "half.lib", "twice.txt"], directory,
        path("yes-twice.txt"))
    run([sqlite3, "full.db", "BEGIN", TABLE, ".mode ascii",
         ".import src.asc v", "COMMIT"], directory)
    copy_synced(path("full.lib"), path("list.var"))
    check(tools, directory, {"full.lib": count, "half.lib": count // 2,
                             "full.db": count})
    os.sync()

    key = count // 2
    export_name = "Var%d.txt" % key
    sql_key = "key='Var%d'" % key
    sizes = {name: os.path.getsize(path(name))
             for name in ("src.txt", "full.lib", "half.lib", "full.db")}

    def fresh(*names):
        return lambda: remove(*[path(n) for n in names])

    def copied(source, target, *also):
        def setup():
            remove(*[path(n) for n in also])
            copy_synced(path(source), path(target))
        return setup

    def add(library, text, **how):
        return Case(fresh(library, library + "-journal"),
                    ([kelvor, "a", library, text], path("yes1.txt")), **how)

    utf8 = dict(os.environ, LC_ALL="C.UTF-8")
    c_locale = dict(os.environ, LC_ALL="C")
    # What an add writes in each face, for the terminal rows' yardstick.
    for output, env in (("out-utf8.txt", utf8), ("out-c.txt", c_locale)):
        remove(path("out.var"), path("out.var-journal"))
        with open(path("yes1.txt"), "rb") as answers, \
                open(path(output), "wb") as out:
            subprocess.run([kelvor, "a", "out.var", "src.txt"], cwd=directory,
                           stdin=answers, stdout=out, env=env,
                           start_new_session=True, check=True)
    remove(path("out.var"))
    rows = [
        Row("add into a new library",
            add("new.var", "src.txt"),
            Case(fresh("new.db", "new.db-journal"),
                 ([sqlite3, "new.db", "BEGIN", TABLE, ".mode ascii",
                   ".import src.asc v", "COMMIT"], None)),
            "sqlite3 .import, one transaction",
            Case(fresh("floor.var", "floor.var-journal"),
                 ([tools["floor"], "src.txt", "floor.var",
                   str(os.path.getsize(path("full.lib")))], None)),
            "the I/O floor program", 0.5, 2.0),
        Row("the smallest add",
            add("smallest.var", "src.txt"),
            Case(fresh("lean.var", "lean.var-journal"),
                 ([tools["lean"], "src.txt", "lean.var"], None)),
            "the smallest add program",
            Case(fresh("floor2.var", "floor2.var-journal"),
                 ([tools["floor"], "src.txt", "floor2.var",
                   str(os.path.getsize(path("full.lib")))], None)),
            "the I/O floor program", goal_limit=2.0, peer_over_limit=True),
        Row("add of the text in UTF-8",
            add("utf8.var", "src-utf8.txt"),
            add("cp866.var", "src.txt"), "the add of the CP866 text",
            goal_peer=1.2),
        Row("add at a UTF-8 terminal",
            add("tty.var", "src.txt", env=utf8, terminal=True),
            add("file.var", "src.txt", env=utf8), "the same add, into a file",
            Case(None, (["cat", "out-utf8.txt"], None), terminal=True),
            "cat of its output, at the terminal", goal_peer=1.3),
        Row("add at a terminal, C locale",
            add("ttyc.var", "src.txt", env=c_locale, terminal=True),
            add("filec.var", "src.txt", env=c_locale),
            "the same add, into a file",
            Case(None, (["cat", "out-c.txt"], None), terminal=True),
            "cat of its output, at the terminal"),
        Row("replace all",
            Case(copied("full.lib", "repl.var"),
                 ([kelvor, "a", "repl.var", "src.txt"], path("yes.txt"))),
            Case(copied("full.db", "repl.db"),
                 ([sqlite3, "repl.db", ".mode ascii", ".import src.asc v"],
                  None)),
            "sqlite3 .import, replacing",
            goal_peer=0.5),
        Row("list",
            Case(None, ([kelvor, "l", "list.var"], None)),
            Case(None, ([sqlite3, "full.db",
                         "SELECT key FROM v ORDER BY key"], None)),
            "sqlite3 SELECT key ORDER BY key",
            Case(None, (["cat", "list.var"], None)), "cat of the library",
            1.0, 1.5),
        Row("export one",
            Case(fresh(export_name),
                 ([kelvor, "e", "list.var", str(key)], None)),
            Case(None, ([sqlite3, "full.db",
                         "SELECT body FROM v WHERE " + sql_key], None)),
            "sqlite3 SELECT body of one key",
            goal_peer=1.0),
        Row("delete one",
            Case(copied("full.lib", "del.var"),
                 ([kelvor, "d", "del.var", str(key)], None)),
            Case(copied("full.db", "del.db"),
                 ([sqlite3, "del.db", "DELETE FROM v WHERE " + sql_key],
                  None)),
            "sqlite3 DELETE of one key",
            goal_peer=1.0),
        Row("pack, half deleted",
            Case(copied("half.lib", "pack.var", "pack.bak", "libtemp.kvx"),
                 ([kelvor, "p", "pack.var"], None)),
            Case(fresh("copy.var"),
                 (["cp", "half.lib", "copy.var"], None),
                 (["sync", "copy.var", "."], None)),
            "cp of the library, sync of it and its directory",
            goal_peer=1.0),
    ]
    return rows, sizes


# ----------------------------------------------------------- measuring


def measure(sets, rounds):
    """Runs every case of every row of every size once per round,
    interleaved, so that other work on the machine falls on all of them
    alike; the order of the sides turns over from round to round. The
    first round warms up and is not counted."""
    for round_number in range(rounds + 1):
        for rows, directory in sets:
            for row in rows:
                sides = list(row.cases)
                if round_number % 2:
                    sides.reverse()
                for side in sides:
                    elapsed = row.cases[side].measure(directory)
                    if round_number:
                        row.times[side].append(elapsed)
        print("round %d of %d done (round 0 warms up)" % (round_number, rounds),
              end="\r", file=sys.stderr, flush=True)
    print(file=sys.stderr)


def measure_memory(rows, directory, gnu_time):
    for row in rows:
        for side, case in row.cases.items():
            row.peak[side] = case.peak_memory(directory, gnu_time)


def ms(seconds):
    if seconds >= 0.1:
        return "%.0f" % (seconds * 1e3)
    if seconds >= 0.01:
        return "%.1f" % (seconds * 1e3)
    return "%.2f" % (seconds * 1e3)


def pair(values):
    return "%s / %s" % (ms(min(values)), ms(statistics.median(values)))


def ratio(a, b):
    return "%.2f / %.2f" % (min(a) / min(b),
                            statistics.median(a) / statistics.median(b))


def verdict(a, b, goal):
    if goal is None:
        return ""
    worst = max(min(a) / min(b), statistics.median(a) / statistics.median(b))
    return "≤ %g: %s" % (goal, "met" if worst <= goal else "not met")


def print_table(rows, count, sizes, rounds):
    mb = lambda n: "%.2f MB (%.2f MiB)" % (n / 1e6, n / 2**20)
    print()
    print("## %d variants: source text %s, library %s, sqlite3 database %s;"
          " %d rounds, times in ms as min / median"
          % (count, mb(sizes["src.txt"]), mb(sizes["full.lib"]),
             mb(sizes["full.db"]), rounds))
    print()
    print("| command | kelvor | peer | peer's time | kelvor ÷ peer | goal "
          "| the limit | limit's time | kelvor ÷ limit | goal |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for row in rows:
        k, p = row.times["kelvor"], row.times["peer"]
        cells = [row.name, pair(k), row.peer_name, pair(p), ratio(k, p),
                 verdict(k, p, row.goal_peer)]
        if "limit" in row.times:
            l = row.times["limit"]
            cells += [row.limit_name, pair(l), ratio(k, l),
                      verdict(k, l, row.goal_limit)]
        else:
            cells += ["", "", "", ""]
        print("| " + " | ".join(cells) + " |")
    for row in rows:
        if row.peer_over_limit:
            print()
            print("%s: %s ÷ %s: %s" % (row.name, row.peer_name, row.limit_name,
                                       ratio(row.times["peer"],
                                             row.times["limit"])))


# The speed-ups that a benchmark build (the preset bench-switches) can turn
# off by name in KELVOR_BENCH_OFF, and the rows that time each.
SWITCHES = {
    "rows-in-file-order": ("list",),
    "writeback": ("add into a new library", "replace all",
                  "pack, half deleted"),
    "parse-ahead": ("add into a new library", "add of the text in UTF-8",
                    "replace all"),
    "console-writer": ("add at a UTF-8 terminal", "add at a terminal, C locale"),
}


class OnOff:
    """One row timed with a speed-up on and off, both sides by the binary
    of the benchmark build."""

    def __init__(self, row, switch, kelvor, binary):
        self.name = "%s, %s" % (row.name, switch)
        case = row.cases["kelvor"]
        self.cases = {"on": case.other(kelvor, binary, None),
                      "off": case.other(kelvor, binary,
                                        {"KELVOR_BENCH_OFF": switch})}
        self.times = {side: [] for side in self.cases}


def on_off_rows(rows, kelvor, binary):
    return [OnOff(row, switch, kelvor, binary)
            for switch, names in SWITCHES.items()
            for row in rows if row.name in names]


def print_on_off(rows, count):
    print()
    print("## %d variants: each speed-up on and off (benchmark build);"
          " times in ms as min / median; a gain is off ÷ on - 1" % count)
    print()
    print("| command, speed-up | on | off | on ÷ off | gain |")
    print("|---|---|---|---|---|")
    for row in rows:
        on, off = row.times["on"], row.times["off"]
        gain = "%+.0f %% / %+.0f %%" % (
            (min(off) / min(on) - 1) * 100,
            (statistics.median(off) / statistics.median(on) - 1) * 100)
        print("| %s | %s | %s | %s | %s |" % (row.name, pair(on), pair(off),
                                             ratio(on, off), gain))


def add_against(rows, kelvor, binary, env):
    """Times every kelvor case once more, with another binary or with
    more in the environment, as the side "against"."""
    for row in rows:
        row.cases["against"] = row.cases["kelvor"].other(kelvor, binary, env)
        row.times["against"] = []
        row.peak["against"] = 0


def print_against(rows, count, label):
    print()
    print("## %d variants: kelvor against %s; times in ms as min / median"
          % (count, label))
    print()
    print("| command | kelvor | against | kelvor ÷ against |")
    print("|---|---|---|---|")
    for row in rows:
        k, a = row.times["kelvor"], row.times["against"]
        print("| %s | %s | %s | %s |" % (row.name, pair(k), pair(a),
                                         ratio(k, a)))


def print_growth(results):
    """Median times per size; a command grows linearly when its time per
    variant does not rise from one size to the next (the fixed cost of
    starting a process makes it fall at first). The rise is given for the
    minima and for the medians; the verdict takes the larger."""
    counts = sorted(results)
    first, last, before = counts[0], counts[-1], counts[-2]
    print()
    print("## Growth: median time in ms (µs per variant); the median at"
          " each size over the median at %d; the time per variant at %d"
          " over that at %d, of the minima / of the medians"
          % (first, last, before))
    print()
    print("| command | side | %s | %s | per variant %d ÷ %d | linear |" % (
        " | ".join("%d variants" % n for n in counts),
        " | ".join("%d ÷ %d (sizes ×%.2f)" % (n, first, n / first)
                   for n in counts[1:]), last, before))
    print("|---|---|" + "---|" * (len(counts) * 2 - 1) + "---|---|")
    for index, row in enumerate(results[first]):
        for side in ("kelvor", "peer"):
            times = {n: results[n][index].times[side] for n in counts}
            medians = [statistics.median(times[n]) for n in counts]
            rises = [f(times[last]) / f(times[before]) * before / last
                     for f in (min, statistics.median)]
            cells = ["%s (%.2f)" % (ms(t), t * 1e6 / n)
                     for t, n in zip(medians, counts)]
            cells += ["%.2f" % (t / medians[0]) for t in medians[1:]]
            cells += ["%.2f / %.2f" % tuple(rises),
                      "yes" if max(rises) <= 1.2 else "no"]
            print("| %s | %s | %s |" % (row.name if side == "kelvor" else "",
                                        side, " | ".join(cells)))


def print_memory(rows, count):
    print()
    print("## Peak memory at %d variants (resident set, KiB, by GNU time);"
          " goal for kelvor ≤ 8 MiB (8192 KiB)" % count)
    print()
    print("| command | kelvor | goal | peer | the limit |")
    print("|---|---|---|---|---|")
    for row in rows:
        k = row.peak["kelvor"]
        print("| %s | %d | %s | %d | %s |" % (
            row.name, k, "met" if k <= 8192 else "not met", row.peak["peer"],
            row.peak.get("limit", "")))


def quoted(word):
    """The word as a shell would want it typed."""
    if word and all(c.isalnum() or c in "._-/=" for c in word):
        return word
    return ('"%s"' if "'" in word else "'%s'") % word


def print_commands(rows):
    print()
    print("## The timed processes (each in the scratch directory of its"
          " size, in a session of its own, stdout to /dev/null)")
    print()
    for row in rows:
        for side, case in row.cases.items():
            steps = []
            for argv, stdin in case.steps:
                words = [os.path.basename(argv[0])] + [
                    quoted(a) for a in argv[1:]]
                if stdin:
                    words.append("< " + os.path.basename(stdin))
                if case.env and "LC_ALL" in case.env:
                    words.insert(0, "LC_ALL=" + case.env["LC_ALL"])
                steps.append(" ".join(words))
            note = (", stdout on a pseudo-terminal that is read as it fills"
                    if case.terminal else "")
            print("- %s, %s: `%s`%s" % (row.name, side, " ; ".join(steps),
                                        note))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kelvor", required=True)
    parser.add_argument("--floor", required=True,
                        help="the I/O floor program (bench/io_floor.cc)")
    parser.add_argument("--lean", required=True,
                        help="the smallest add program (bench/lean_add.cc)")
    parser.add_argument("--sqlite3", default="sqlite3")
    parser.add_argument("--time", default="/usr/bin/time",
                        help="GNU time, for the peak memory")
    parser.add_argument("--dir", required=True,
                        help="scratch directory for the texts and libraries")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--sizes", default=",".join(map(str, SIZES)))
    parser.add_argument("--row", action="append", dest="rows",
                        help="a row to time, by name (all unless told; "
                        "may be given more than once)")
    parser.add_argument("--against", help="another kelvor binary, timed "
                        "beside the first in every kelvor case")
    parser.add_argument("--switches", help="the kelvor binary of the "
                        "benchmark build: times every speed-up of SWITCHES "
                        "on and off in the rows that concern it")
    parser.add_argument("--against-env", action="append", default=[],
                        metavar="NAME=VALUE", help="the environment of the "
                        "side against (of the first binary, without "
                        "--against)")
    args = parser.parse_args()
    against_env = dict(e.split("=", 1) for e in args.against_env)
    signal.signal(signal.SIGALRM, on_alarm)
    tools = {"kelvor": os.path.abspath(args.kelvor),
             "floor": os.path.abspath(args.floor),
             "lean": os.path.abspath(args.lean),
             "sqlite3": shutil.which(args.sqlite3) or args.sqlite3}
    counts = [int(n) for n in args.sizes.split(",")]

    results, sizes, directories, on_off = {}, {}, {}, {}
    try:
        for count in counts:
            directory = os.path.join(os.path.abspath(args.dir), str(count))
            results[count], sizes[count] = prepare(tools, directory, count,
                                                   args.seed)
            if args.rows:
                results[count] = [r for r in results[count]
                                  if r.name in args.rows]
            if args.against or against_env:
                add_against(results[count], tools["kelvor"],
                            os.path.abspath(args.against or args.kelvor),
                            against_env)
            on_off[count] = on_off_rows(
                results[count], tools["kelvor"],
                os.path.abspath(args.switches)) if args.switches else []
            directories[count] = directory
        measure([(results[n] + on_off[n], directories[n]) for n in counts],
                args.rounds)
        for count in counts:
            left = {"new.var": count, "repl.var": count, "del.var": count - 1,
                    "pack.var": count // 2, "new.db": count,
                    "repl.db": count, "del.db": count - 1}
            # Only what the rows timed made (all of it unless --rows).
            check(tools, directories[count], {
                name: n for name, n in left.items()
                if os.path.exists(os.path.join(directories[count], name))})
            same_bytes(directories[count], *[
                name for name in ("new.var", "utf8.var", "cp866.var",
                                  "tty.var", "file.var", "ttyc.var",
                                  "filec.var", "smallest.var", "lean.var")
                if os.path.exists(os.path.join(directories[count], name))])
        measure_memory(results[counts[-1]], directories[counts[-1]],
                       args.time)
    except Failed as failure:
        sys.exit("compare.py: %s" % failure)
    for count in counts:
        print_table(results[count], count, sizes[count], args.rounds)
        if "against" in results[count][0].cases:
            print_against(results[count], count, " ".join(
                [args.against or "the same binary"] +
                ["%s=%s" % kv for kv in against_env.items()]))
        if on_off[count]:
            print_on_off(on_off[count], count)
    if len(counts) > 1:
        print_growth(results)
    print_memory(results[counts[-1]], counts[-1])
    print_commands(results[counts[-1]])


if __name__ == "__main__":
    main()
