#!/usr/bin/python3
"""Benchmark of the port lines: processor time while waiting for an answer,
and how fast a typed key comes back as an echo. Not a test: it prints
figures and the goals beside them.

    bench_line.py BUILD_DIR [--seconds 20] [--keys 1000]

1. Waiting: the driver layer polls as a verifier does while it waits for an
   answer (status, peek, back to back) for SECONDS over RFC 2217; and, when
   the build's ringhold asks the caller something, ringhold itself waits
   SECONDS for an answer that never comes. Goal: at most 1% of one core.
2. Echo: the simulated caller types KEYS keys, each after the echo of the
   one before; the driver layer takes each as a verifier does (peek, peek,
   purge) and echoes it. Goal: 99th percentile within 5 ms over loopback,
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_support import Probe, Sim  # noqa: E402
import ringhold_line_e2e_test as runs  # noqa: E402


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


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


def probe_idle(probe_binary, workdir, seconds):
    sim = Sim(workdir, {}, name="idle")
    probe = Probe(probe_binary)
    try:
        ax, reason = probe.open(sim.url)
        assert ax == "ax 1954", reason
        answer = probe.ask("idle %g" % seconds).split()
        return float(answer[1]), int(answer[3])
    finally:
        probe.close()
        sim.stop()


def ringhold_idle(ringhold, workdir, seconds):
    """ringhold waiting `seconds` for an answer that never comes, or None
    when this build asks nothing after the start-up."""
    sim = Sim(workdir, {"carrier": True}, name="ringhold")
    settings = runs.base_settings(sim.url)
    settings = [(k, v) for k, v in settings if k != "USERTIMEOUT"] + [("USERTIMEOUT",
                                                                      str(seconds))]
    with open(os.path.join(workdir, "rv.cfg"), "wb") as f:
        f.write("".join("%s %s\r\n" % pair for pair in settings).encode())
    with open(os.path.join(workdir, "exitinfo.bbs"), "wb") as f:
        f.write(runs.exit_info())
    try:
        start = time.monotonic()
        child = subprocess.Popen([ringhold], cwd=workdir, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.monotonic() - start
        code = os.waitstatus_to_exitcode(status)
    finally:
        sim.stop()
    if code != 8:
        return None
    return usage.ru_utime + usage.ru_stime, wall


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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--keys", type=int, default=1000)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    probe_binary = os.path.join(build, "tests", "line_probe")
    ringhold = os.path.join(build, "tools", "ringhold")

    with tempfile.TemporaryDirectory() as workdir:
        cpu, polls = probe_idle(probe_binary, workdir, args.seconds)
        print("waiting, driver layer: %.3f s of processor in %.0f s = %.2f%% of one core "
              "(%d polls; goal at most 1%%)" % (cpu, args.seconds, 100 * cpu / args.seconds,
                                                 polls))
    with tempfile.TemporaryDirectory() as workdir:
        result = ringhold_idle(ringhold, workdir, args.seconds)
        if result is None:
            print("waiting, ringhold: not measured (this build asks the caller nothing)")
        else:
            cpu, wall = result
            print("waiting, ringhold: %.3f s of processor in %.1f s = %.2f%% of one core "
                  "(goal at most 1%%)" % (cpu, wall, 100 * cpu / wall))
    with tempfile.TemporaryDirectory() as workdir:
        echoes = echo_round_trips(probe_binary, workdir, args.keys)
    plain = plain_tcp_echo(args.keys)
    ms = 1000.0
    print("echo of a typed key over RFC 2217: median %.3f ms, 99th percentile %.3f ms, "
          "max %.3f ms (%d keys; goal 99th percentile within 5 ms)"
          % (percentile(echoes, 0.5) * ms, percentile(echoes, 0.99) * ms, max(echoes) * ms,
             len(echoes)))
    print("plain TCP echo, same run:          median %.3f ms, 99th percentile %.3f ms, "
          "max %.3f ms" % (percentile(plain, 0.5) * ms, percentile(plain, 0.99) * ms,
                           max(plain) * ms))


if __name__ == "__main__":
    main()
