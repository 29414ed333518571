#!/usr/bin/env python3
"""Idle-game benchmark of the main loop and the simulation thread.

Runs a copy of build/korvex headless (dummy video driver) on a game whose
tick does nothing, for a fixed time, then reports as JSON: ticks per second,
how late tick starts land after the 60 Hz grid (median, p99, max), and the
CPU seconds the process used. A measurement, not a test: it asserts nothing.

    bench/idle_ticks.py [--seconds 10] [--build build]
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks  # utime + stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    options = parser.parse_args()

    root = tempfile.mkdtemp(prefix="korvex-bench-")
    try:
        shutil.copy(os.path.join(options.build, "korvex"), root)
        shutil.copy(os.path.join(options.build, "font.ttf"), root)
        os.makedirs(os.path.join(root, "game", "app"))
        os.makedirs(os.path.join(root, "game", "metadata"))
        with open(os.path.join(root, "game", "app", "main.rb"), "w") as f:
            f.write("def tick args\nend\n")
        with open(os.path.join(root, "game", "metadata", "game_metadata.txt"), "w") as f:
            f.write("devid=bench\ndevtitle=Bench\ngameid=idle\ngametitle=Idle\nversion=1\n")
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", ALSOFT_DRIVERS="null", KORVEX_NO_MESSAGEBOX="1")
        env.pop("DISPLAY", None)
        process = subprocess.Popen(["./korvex", "game", "--set", "log.level", "spam", "--set", "log.stdout", "false"],
                                   cwd=root, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(options.seconds)
        cpu = cpu_seconds(process.pid)
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=30)
        with open(os.path.join(root, "logs", "idle.log"), encoding="utf-8", errors="replace") as f:
            log = f.read()
        summary = re.search(r"Simulation ran (\d+) ticks in ([\d.]+) s \(([\d.]+) per second\); tick start after "
                            r"the grid: median (-?\d+) us, p99 (-?\d+) us, max (-?\d+) us", log)
        result = {
            "seconds": options.seconds,
            "exit_status": process.returncode,
            "cpu_seconds": round(cpu, 3),
            "cpu_share_of_one_core": round(cpu / options.seconds, 3),
        }
        if summary:
            result.update({
                "ticks": int(summary.group(1)),
                "ticks_per_second": float(summary.group(3)),
                "tick_start_late_us": {"median": int(summary.group(4)), "p99": int(summary.group(5)),
                                       "max": int(summary.group(6))},
            })
        print(json.dumps(result, indent=2))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
