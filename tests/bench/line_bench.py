#!/usr/bin/python3
"""Benchmark of the port lines: what waiting costs, and how fast a typed key
comes back as an echo. Not a test: it prints figures and the goals beside
them.

    line_bench.py BUILD_DIR [--seconds 20] [--keys 1000]

1. Waiting: the built ringhold over RFC 2217 to the simulated modem, in the
   three waits of a run: for the caller's answer at its first question, for
   carrier after it dialled (a number that never answers), and in
   WaitSeconds (the pause between the hook commands, WAITTIME); the driver
   layer alone polling as a verifier waiting for an answer does (status,
   peek, back to back); and, for scale, a process that only sleeps to each
   tick boundary. Each is measured over SECONDS once the
   wait has begun: the processor time from /proc/PID/schedstat, the
   wake-ups from the voluntary context switches in /proc/PID/status. Goal:
   at most 0.1% of one core and at most 20 wake-ups a second.
2. Echo: the simulated caller types KEYS keys, each after the echo of the
   one before; the driver layer takes each as a verifier does (peek, peek,
   purge) and echoes it. Goal: 99th percentile at most 1 ms over loopback,
   beside the round trip of a plain TCP echo measured in the same run.
"""

import argparse
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from e2e_support import Probe, Sim  # noqa: E402
import door_runs as runs  # noqa: E402

CPU_GOAL = 0.1  # percent of one core
WAKEUP_GOAL = 20  # a second


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def process_counters(pid):
    """(processor seconds, voluntary context switches) of a process so far."""
    with open("/proc/%d/schedstat" % pid) as f:
        cpu_ns = int(f.read().split()[0])
    switches = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches:"):
                switches = int(line.split()[1])
    return cpu_ns / 1e9, switches


def measure(pid, seconds):
    """(percent of one core, wake-ups a second) of `pid` over `seconds`."""
    cpu0, woke0 = process_counters(pid)
    start = time.monotonic()
    time.sleep(seconds)
    cpu1, woke1 = process_counters(pid)
    wall = time.monotonic() - start
    return 100 * (cpu1 - cpu0) / wall, (woke1 - woke0) / wall


def plain_tcp_echo(count):
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)

    def serve():
        peer, _ = server.accept()
        peer.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        while True:
            data = peer.recv(64)
            if not data:
                break
            peer.sendall(data)
        peer.close()

    thread = threading.Thread(target=serve)
    thread.start()
    client = socket.create_connection(server.getsockname())
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    times = []
    for _ in range(count):
        start = time.monotonic()
        client.sendall(b"k")
        client.recv(1)
        times.append(time.monotonic() - start)
    client.close()
    thread.join()
    server.close()
    return times


def measure_probe_command(probe, command, seconds):
    """The probe waiting in `command` (idle, ticks) for a little longer than
    `seconds`, measured once the wait has begun."""
    probe.proc.stdin.write(("%s %g\n" % (command, seconds + 2)).encode())
    probe.proc.stdin.flush()
    time.sleep(1)
    figures = measure(probe.proc.pid, seconds)
    probe.proc.stdout.readline()
    return figures


def probe_idle(probe_binary, workdir, seconds):
    sim = Sim(workdir, {}, name="idle")
    probe = Probe(probe_binary)
    try:
        ax, reason = probe.open(sim.url)
        assert ax == "ax 1954", reason
        return measure_probe_command(probe, "idle", seconds)
    finally:
        probe.close()
        sim.stop()


# The three waits of ringhold: the scenario that brings it there, the
# settings that make the wait long, and the wait on the simulated modem
# until it has begun. The first question reaches the caller in as many
# pieces as the line gives it: the wait is for the text the caller has
# heard, not for one piece that holds it.
RINGHOLD_WAITS = [
    ("for an answer", {"carrier": True}, [("USERTIMEOUT", "{long}")],
     lambda sim: sim.wait_for_caller_text(b"Which number is your modem connected to now: ")),
    ("for carrier", {"carrier": True, "caller": runs.TO_THE_CALLBACK,
                     "numbers": {"5551234": {"answer": "busy", "delay": 0.1}}},
     [("MODEMTIMEOUT", "{long}"), ("MAXATTEMPTS", "1")],
     lambda sim: sim.wait_for(lambda e: e["event"] == "dial", "the dial")),
    ("in WaitSeconds", {"carrier": True, "caller": runs.TO_THE_CALLBACK},
     [("WAITTIME", "{long}")],
     lambda sim: sim.wait_for(lambda e: e["event"] == "command" and e["text"] == "ATH1",
                              "the off-hook command")),
]


def tick_floor(probe_binary, seconds):
    """A process that does nothing but sleep to each tick boundary: the
    least that waking 18.2 times a second costs on this machine."""
    probe = Probe(probe_binary)
    try:
        return measure_probe_command(probe, "ticks", seconds)
    finally:
        probe.close()


def ringhold_wait(ringhold, workdir, seconds, scenario, changes, begun):
    sim = Sim(workdir, scenario, name="ringhold")
    settings = runs.base_settings(sim.url)
    for key, value in changes:
        settings = runs.with_setting(settings, key, value.format(long=int(seconds) + 10))
    with open(os.path.join(workdir, "rv.cfg"), "wb") as f:
        f.write("".join("%s %s\r\n" % pair for pair in settings).encode())
    with open(os.path.join(workdir, "exitinfo.bbs"), "wb") as f:
        f.write(runs.exit_info())
    child = subprocess.Popen([ringhold], cwd=workdir, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        begun(sim)
        time.sleep(0.5)
        return measure(child.pid, seconds)
    finally:
        child.kill()
        child.wait()
        sim.stop()


def echo_round_trips(probe_binary, workdir, keys):
    text = "".join(chr(ord("a") + i % 26) for i in range(keys))
    sim = Sim(workdir, {"caller": [{"wait_for": "go"}, {"type": text, "echoed": True}]},
              name="echo")
    probe = Probe(probe_binary)
    try:
        ax, reason = probe.open(sim.url)
        assert ax == "ax 1954", reason
        probe.ask("send %s" % b"go".hex())
        got = probe.ask("echo %d" % keys)
        assert got == "got " + text.encode().hex().upper(), got[:80]
        return [e["latency"] for e in sim.events() if e["event"] == "echo"]
    finally:
        probe.close()
        sim.stop()


def show_wait(what, figures):
    cpu, wakeups = figures
    print("waiting, %-28s %.3f%% of one core, %.1f wake-ups a second (goal at most %g%%, %d)"
          % (what + ":", cpu, wakeups, CPU_GOAL, WAKEUP_GOAL))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--keys", type=int, default=1000)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    tempfile.tempdir = os.path.join(build, "test-tmp")  # the tree's, as the tests'
    probe_binary = os.path.join(build, "tests", "line_probe")
    ringhold = os.path.join(build, "door", "ringhold")

    for what, scenario, changes, begun in RINGHOLD_WAITS:
        with tempfile.TemporaryDirectory() as workdir:
            show_wait("ringhold " + what, ringhold_wait(ringhold, workdir, args.seconds, scenario,
                                                        changes, begun))
    with tempfile.TemporaryDirectory() as workdir:
        show_wait("driver layer polling", probe_idle(probe_binary, workdir, args.seconds))
    show_wait("nothing but the ticks", tick_floor(probe_binary, args.seconds))
    with tempfile.TemporaryDirectory() as workdir:
        echoes = echo_round_trips(probe_binary, workdir, args.keys)
    plain = plain_tcp_echo(args.keys)
    ms = 1000.0
    print("echo of a typed key over RFC 2217: median %.3f ms, 99th percentile %.3f ms, "
          "max %.3f ms (%d keys; goal 99th percentile at most 1 ms)"
          % (percentile(echoes, 0.5) * ms, percentile(echoes, 0.99) * ms, max(echoes) * ms,
             len(echoes)))
    print("plain TCP echo, same run:          median %.3f ms, 99th percentile %.3f ms, "
          "max %.3f ms" % (percentile(plain, 0.5) * ms, percentile(plain, 0.99) * ms,
                           max(plain) * ms))


if __name__ == "__main__":
    main()
