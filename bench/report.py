#!/usr/bin/env python3
"""Prints the benchmark's table from the key=value lines that bench/run.sh
collected (a key may repeat: one line per run).

  report.py RESULTS_FILE CORES LOADAVG
"""
import statistics
import sys

# Targets.
STARTUP_RATIO = 1.05
# The floor: a GTK 3 window with nothing in it. The reader adds its form, its
# drawn controls and the engine's library (whose engine starts only once the
# window is on screen); a third on top of the floor is what that may cost.
STARTUP_TO_FLOOR = 1.3
# The reader builds its page's view with its window, before the map, as its
# form says; the floor in that order is the bare window that does the same:
# the engine's libraries linked and one view made, nothing loaded.
STARTUP_TO_VIEW_FLOOR = 1.3
# A document reader should need less than a general web view: its engine
# keeps a document viewer's caches and starts nothing a book does not use.
PSS_TO_BARE = 0.90
SLIDE_MS = 300.0
TIMER_MS = 10.0     # the slide's last step comes at the first timer step at or after 0.3 s
FRAME_MS = 1000.0 / 60  # the screen shows a new layout once per frame of GTK's frame clock
PROBE_MS = 5.0      # input delivery to the program plus the probe's grab interval
BACK_MS = 100.0     # the contents header brings the chapter buttons back at once
MIN_POSITIONS = 25
MAX_GAP_MS = 20.0
# The first chapter after a start slides like a later one does: a 0.3 s slide
# of 10 ms steps has 31, one late step may merge two; no gap over one step
# and a half.
FIRST_MIN_POSITIONS = 29
FIRST_MAX_GAP_MS = 15.0
IDLE_CPU_PCT = 0.2
# The UI thread must wake ten times a second for the action update; 0.10 % of
# a core at that rate is 100 us a wake: the timer, one pass of the loop and
# the poll, with room for the kernel's part on a virtual machine.
IDLE_UI_PCT = 0.10
WAKES_PER_S = 10.0
WAKE_US = 1e6 * IDLE_UI_PCT / 100 / WAKES_PER_S
# What the reader's loop may add to one pass of GTK's own main loop, measured
# as the bare window waking as often for nothing: the action update's timer
# and our message queue on top of GLib's poll.
WAKE_TO_GTK = 1.25
MEMORY_NOISE = 0.01  # run-to-run spread of the same program's PSS


def load(path):
    values = {}
    with open(path) as f:
        for line in f:
            key, sep, value = line.strip().partition("=")
            if not sep:
                continue
            values.setdefault(key, []).append(value)
    return values


def num(values, key, pick=0):
    try:
        return float(values[key][pick])
    except (KeyError, IndexError, ValueError):
        return None


def nums(values, key):
    out = []
    for v in values.get(key, []):
        try:
            out.append(float(v))
        except ValueError:
            pass
    return out


def median(xs):
    return statistics.median(xs) if xs else None


def fmt(x, unit="", digits=1):
    if x is None:
        return "n/a"
    return f"{x:.{digits}f}{unit}"


INFO = "info"


NEAR = "near"


def verdict(ok):
    if ok is INFO:
        return ""
    if ok is NEAR:
        return "within 1 % (noise)"
    if ok is None:
        return "?"
    return "met" if ok else "MISSED"


def main():
    values = load(sys.argv[1])
    cores = sys.argv[2] if len(sys.argv) > 2 else "?"
    loadavg = sys.argv[3] if len(sys.argv) > 3 else "?"
    rows = []

    def row(figure, velmora, bare, surf, target, ok, gtk=""):
        rows.append((figure, velmora, bare, surf, gtk, target, verdict(ok)))

    # Start-up.
    programs = ("velmora", "bare", "surf", "gtk", "gtkview")
    st = {name: nums(values, f"startup.{name}") for name in programs}
    med = {name: median(xs) for name, xs in st.items()}
    over = lambda a, b: med[a] / med[b] if med[a] and med[b] else None
    ratio, floor_ratio = over("velmora", "bare"), over("velmora", "gtk")
    row(
        "exec -> window mapped, median of " + "/".join(str(len(st[n])) for n in programs) + " runs",
        *(fmt(med[n], " ms") for n in programs[:3]),
        f"<= {STARTUP_TO_FLOOR:.2f} x bare GTK window", None if floor_ratio is None else floor_ratio <= STARTUP_TO_FLOOR,
        gtk=fmt(med["gtk"], " ms"),
    )
    view_ratio = over("velmora", "gtkview")
    row("  against the bare GTK window that makes its web view before the map (in the bare GTK column)",
        f"{fmt(med['velmora'], ' ms')} ({fmt(view_ratio, ' x', 2)})", "", "",
        f"<= {STARTUP_TO_VIEW_FLOOR:.2f} x that window", None if view_ratio is None else view_ratio <= STARTUP_TO_VIEW_FLOOR,
        gtk=f"{fmt(med['gtkview'], ' ms')} ({fmt(over('gtkview', 'gtk'), ' x', 2)})")
    row("  against the bare web view", fmt(med["velmora"], " ms"), fmt(med["bare"], " ms"), "",
        f"<= {STARTUP_RATIO:.2f} x bare view", None if ratio is None else ratio <= STARTUP_RATIO)
    row("  against surf", fmt(med["velmora"], " ms"), "", fmt(med["surf"], " ms"), "<= surf",
        None if not (med["velmora"] and med["surf"]) else med["velmora"] <= med["surf"])
    row("  ratio to the bare GTK window (floor) | to the bare web view",
        f"{fmt(floor_ratio, '', 2)} | {fmt(ratio, '', 2)}", f"{fmt(over('bare', 'gtk'), '', 2)} | 1.00",
        f"{fmt(over('surf', 'gtk'), '', 2)} | {fmt(over('surf', 'bare'), '', 2)}", "", INFO, gtk="1.00 | n/a")
    for name in programs:
        if st[name]:
            st[name].sort()
    spans = [f"{fmt(st[n][0])}..{fmt(st[n][-1])}" if st[n] else "n/a" for n in programs]
    row("  min .. max (bare GTK column: without | with the view)", *spans[:3], "", INFO, gtk=f"{spans[3]} | {spans[4]}")

    # Chapter painted.
    bound = SLIDE_MS + TIMER_MS + FRAME_MS + PROBE_MS
    first = num(values, "velmora.chapter_first_ms")
    repeats = nums(values, "velmora.chapter_ms")
    def page_shown(name):
        shown = num(values, f"{name}.page_bg_share")
        dark = num(values, f"{name}.page_dark_share")
        return None if shown is None else (shown > 0.5 and (dark or 0) > 0.01)

    shown = {name: page_shown(name) for name in ("velmora", "bare", "surf")}
    page_ok = None if None in shown.values() else all(shown.values())
    yes_no = lambda ok: "n/a" if ok is None else ("yes" if ok else "NO")
    row("click chapter 3 -> final picture of the reader (screen), first", fmt(first, " ms"), "", "",
        f"<= {bound:.0f} ms (0.3 s slide + step + frame + 5 ms probe)", None if first is None else first <= bound)
    row(f"  the same, median of {len(repeats)} more", fmt(median(repeats), " ms"), "", "",
        f"<= {bound:.0f} ms", None if not repeats else median(repeats) <= bound)
    row("the chapter page is on screen (page colour, text)", *(yes_no(shown[n]) for n in ("velmora", "bare", "surf")),
        "page colour > 50 %, text > 1 %", page_ok)
    # Each fresh start of the trace build gives one set of slide figures.
    worst = lambda key, pick=max: pick(nums(values, key)) if nums(values, key) else None
    mid = lambda key: median(nums(values, key))
    load_max = worst("slide.load_finished_ms_max")
    slide_end = mid("slide.slide_end_ms_median")
    late = worst("slide.final_frame_after_slide_end_ms_max")
    row("  trace: page load finished after the click (worst)", fmt(load_max, " ms"), "", "",
        f"before the slide's end ({fmt(slide_end, ' ms')})",
        None if load_max is None or slide_end is None else load_max <= slide_end)
    row("  trace: final frame after the slide's last step (worst)", fmt(late, " ms"), "", "",
        f"<= 1 frame ({FRAME_MS:.1f} ms)", None if late is None else late <= FRAME_MS + 1.0)

    # Back to the table of contents: no slide, one change of the page area.
    backs = nums(values, "velmora.back_ms")
    back_pictures = nums(values, "velmora.back_pictures")
    row(f"press on the contents header -> table of contents (screen), median of {len(backs)}", fmt(median(backs), " ms"),
        "", "", f"<= {BACK_MS:.0f} ms", None if not backs else median(backs) <= BACK_MS)
    row("  pictures of the page area on the way back (most)", fmt(max(back_pictures) if back_pictures else None, "", 0),
        "", "", "2 (chapter, then buttons)", None if not back_pictures else max(back_pictures) == 2)

    # Slides: the first after each fresh start on its own rows, then the later ones.
    first_pos = nums(values, "slide.first_positions")
    first_gap = nums(values, "slide.first_step_gap_ms")
    starts = len(first_pos)
    row(f"first slide after a start: distinct positions, median (fewest) of {starts} starts",
        f"{fmt(median(first_pos), '', 0)} ({fmt(min(first_pos) if first_pos else None, '', 0)})", "", "",
        f">= {FIRST_MIN_POSITIONS} in every start", None if not first_pos else min(first_pos) >= FIRST_MIN_POSITIONS)
    row("first slide after a start: largest step gap, median (worst)",
        f"{fmt(median(first_gap), ' ms')} ({fmt(max(first_gap) if first_gap else None, ' ms')})", "", "",
        f"<= {FIRST_MAX_GAP_MS:.0f} ms in every start", None if not first_gap else max(first_gap) <= FIRST_MAX_GAP_MS)
    first_frame_gap = nums(values, "slide.first_frame_gap_ms")
    row("  largest gap between frames on screen, median (worst)",
        f"{fmt(median(first_frame_gap), ' ms')} ({fmt(max(first_frame_gap) if first_frame_gap else None, ' ms')})",
        "", "", "(info)", INFO)
    row("  page load started after the click, median: first slide | later slides",
        f"{fmt(mid('slide.first_load_started_ms'), ' ms')} | {fmt(mid('slide.later_load_started_ms_median'), ' ms')}",
        "", "", "(info: the same when nothing is left for the first chapter)", INFO)
    positions = worst("slide.later_positions_min", min)
    gap = worst("slide.later_step_gap_max_ms")
    later = sum(nums(values, "slide.later_slides"))
    row(f"later slides: distinct page positions (fewest of {later:.0f} slides)", fmt(positions, "", 0), "", "",
        f">= {MIN_POSITIONS}", None if positions is None else positions >= MIN_POSITIONS)
    row("later slides: largest gap between steps", fmt(gap, " ms"), "", "", f"<= {MAX_GAP_MS:.0f} ms",
        None if gap is None else gap <= MAX_GAP_MS)
    row("  slide duration (median, first to last step)", fmt(mid("slide.slide_ms_median"), " ms"), "", "",
        "0.3 s", INFO)
    row("  frames laid out on screen per slide (median)", fmt(mid("slide.frames_median"), "", 0), "", "",
        "(info: one per 60 Hz frame)", INFO)
    row("  largest gap between frames on screen, all slides", fmt(worst("slide.frame_gap_max_ms"), " ms"), "", "",
        "(info)", INFO)

    # Idle processor time.
    def cpu(name, key):
        return num(values, f"{name}.{key}")

    ui = cpu("velmora", "cpu_ui_pct")
    kids = cpu("velmora", "cpu_children_pct")
    idle_s = cpu("velmora", "idle_seconds")
    ui_ns = cpu("velmora", "cpu_ui_pct_ns")
    idle_names = ("velmora", "bare", "surf")
    row(f"idle CPU of the UI process, {fmt(idle_s, ' s', 0)} (% of a core, schedstat)",
        *(fmt(cpu(n, "cpu_ui_pct_ns"), " %", 3) for n in idle_names),
        f"<= {IDLE_UI_PCT:.2f} %", None if ui_ns is None else ui_ns <= IDLE_UI_PCT,
        gtk=fmt(cpu("gtk", "cpu_ui_pct_ns"), " % (10 wakes/s)", 3))
    row("  the same from clock ticks", *(fmt(cpu(n, "cpu_ui_pct"), " %", 3) for n in ("velmora", "bare", "surf")),
        f"< {IDLE_CPU_PCT} %", None if ui is None else ui < IDLE_CPU_PCT)
    wake = cpu("velmora", "ui_thread_us_per_wake")
    row("idle: wakes of the UI thread per second",
        *(fmt(cpu(n, "ui_thread_wakes_per_s"), "", 1) for n in idle_names),
        f"(info: {WAKES_PER_S:.0f}, the action update)", INFO, gtk=fmt(cpu("gtk", "ui_thread_wakes_per_s"), "", 1))
    gtk_wake = cpu("gtk", "ui_thread_us_per_wake")
    row("idle: cost of one wake of the UI thread (schedstat)",
        *(fmt(cpu(n, "ui_thread_us_per_wake"), " us", 1) for n in idle_names),
        f"<= {WAKE_US:.0f} us", None if wake is None else wake <= WAKE_US, gtk=fmt(gtk_wake, " us", 1))
    wake_ratio = wake / gtk_wake if wake and gtk_wake else None
    row("  against GTK's own loop waking as often (bare GTK column)", fmt(wake_ratio, " x", 2), "", "",
        f"<= {WAKE_TO_GTK:.2f} x", None if wake_ratio is None else wake_ratio <= WAKE_TO_GTK)
    row("idle CPU of the child processes (web, network)",
        *(fmt(cpu(n, "cpu_children_pct"), " %", 3) for n in ("velmora", "bare", "surf")),
        f"< {IDLE_CPU_PCT} %", None if kids is None else kids < IDLE_CPU_PCT)
    row("  the same from schedstat (ns)",
        *(fmt(cpu(n, "cpu_children_pct_ns"), " %", 3) for n in ("velmora", "bare", "surf")), "", INFO)

    # Memory.
    def mib(name, key):
        kb = num(values, f"{name}.{key}")
        return None if kb is None else kb / 1024

    v_pss, s_pss = mib("velmora", "pss_tree_kb"), mib("surf", "pss_tree_kb")
    v_rss, s_rss = mib("velmora", "rss_ui_kb"), mib("surf", "rss_ui_kb")

    def no_more(mine, theirs):
        if mine is None or theirs is None:
            return None
        if mine <= theirs:
            return True
        return NEAR if mine <= theirs * (1 + MEMORY_NOISE) else False

    row("memory after one chapter: PSS of all processes",
        *(fmt(mib(n, "pss_tree_kb"), " MiB") for n in ("velmora", "bare", "surf")),
        "<= surf", no_more(v_pss, s_pss))
    b_pss = mib("bare", "pss_tree_kb")
    row("  against the bare web view", fmt(v_pss, " MiB"), fmt(b_pss, " MiB"), "",
        f"<= {PSS_TO_BARE:.2f} x bare", None if v_pss is None or b_pss is None else v_pss <= PSS_TO_BARE * b_pss)
    row("  USS of all processes (own pages only; not shared)",
        *(fmt(mib(n, "uss_tree_kb"), " MiB") for n in ("velmora", "bare", "surf")), "(info)", INFO)
    row("memory after one chapter: RSS of the UI process",
        *(fmt(mib(n, "rss_ui_kb"), " MiB") for n in ("velmora", "bare", "surf")),
        "<= surf", no_more(v_rss, s_rss))

    headers = ("figure", "Velmora", "bare view", "surf", "bare GTK", "target", "")
    widths = [max(len(str(r[i])) for r in rows + [headers]) for i in range(7)]
    line = "  ".join("-" * w for w in widths)
    print()
    print("  ".join(h.ljust(w) for h, w in zip(headers, widths)))
    print(line)
    for r in rows:
        print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip())
    print(line)
    for name in ("velmora", "bare", "surf"):
        parts = values.get(f"{name}.mem_parts", [""])[0]
        if parts:
            print(f"PSS/USS by process (MiB), {name}: {parts}")
    if "server_restarts" in values:
        print(f"NOTE: the chapter server stopped serving {len(values['server_restarts'])} time(s) during the run "
              "and was started again (see chapter-server.log in the build directory)")
    trace_pages = nums(values, "trace.page_bg_share")
    if any(share <= 0.5 for share in trace_pages):
        print("NOTE: in the trace build's run a slide ended without the chapter page on screen")
    if page_ok is False:
        print("NOTE: a program did not show the chapter page: its paint and memory figures are not those of the page")
    print(f"machine: {cores} cores, load average at the end {loadavg} (shared machine: figures are noisy)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
