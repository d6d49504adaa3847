"""A scripted caller: one connection to a caller at the modem's other end,
running that caller's steps of the scenario (see sim_modem.py)."""

import asyncio
import os
import time

from transcript import text

# On a pseudo-terminal: how long a caller waits for a purge, or for the echo
# of a key the driver may have purged unread, before going on (typing the
# key again when a purge came meanwhile). Far above what a driver takes
# between its purge and its echo, even under valgrind.
PTY_PURGE_BOUND = 3.0


async def wait_for_file(name):
    while not os.path.exists(name):
        await asyncio.sleep(0.02)


class Caller:
    """One connection to a caller, running that caller's script."""

    def __init__(self, modem, name, steps):
        self.modem = modem
        self.name = name
        self.steps = steps or []
        self.received = bytearray()
        self.cursor = 0  # what wait_for has matched up to
        # (end of a chunk heard, purges the modem had seen by then)
        self.purge_marks = []
        self.purges_at_cursor = 0
        self.active = True
        self.changed = asyncio.Event()
        self.task = None

    def start(self):
        self.task = asyncio.ensure_future(self.run())

    def stop(self):
        self.active = False
        self.changed.set()
        if self.task is not None and not self.task.done():
            self.task.cancel()

    def hears(self, data):
        self.received += data
        self.purge_marks.append((len(self.received), self.modem.purges))
        self.changed.set()

    def purges_when_heard(self, position):
        for end, purges in self.purge_marks:
            if end >= position:
                return purges
        return self.modem.purges

    async def wait_for_purge(self):
        # A pseudo-terminal tells of a purge ahead of the text the driver
        # wrote before it, and lumps the text it wrote after with it, so
        # there a purge may seem to come before its text or after the next
        # one: past the bound the caller goes on, and a key the driver then
        # purges is typed again (type_keys).
        deadline = None
        if self.modem.purges_out_of_order:
            deadline = time.monotonic() + PTY_PURGE_BOUND
        while self.active and self.modem.purges <= self.purges_at_cursor:
            self.changed.clear()
            left = None if deadline is None else deadline - time.monotonic()
            if left is not None and left <= 0:
                self.modem.log.add("script", caller=self.name, state="no purge seen, going on")
                return
            try:
                await asyncio.wait_for(self.changed.wait(), left)
            except asyncio.TimeoutError:
                pass
        self.purges_at_cursor = self.modem.purges

    async def wait_for(self, wanted, timeout=None, start=None):
        """Waits until `wanted` has come since `start` (the cursor when None)."""
        deadline = None if timeout is None else time.monotonic() + timeout
        begin = self.cursor if start is None else start
        while self.active:
            found = self.received.find(wanted, begin)
            if found >= 0:
                return found + len(wanted)
            self.changed.clear()
            left = None if deadline is None else deadline - time.monotonic()
            if left is not None and left <= 0:
                return None
            try:
                await asyncio.wait_for(self.changed.wait(), left)
            except asyncio.TimeoutError:
                pass
        return None

    async def run(self):
        log = self.modem.log
        try:
            for step in self.steps:
                if not self.active:
                    return
                if "wait_for" in step:
                    wanted = step["wait_for"].encode("latin-1")
                    end = await self.wait_for(wanted, step.get("timeout"))
                    if end is None:
                        if self.active:
                            log.add("script", caller=self.name, state="timeout",
                                    waiting_for=step["wait_for"])
                        return
                    self.cursor = end
                    self.purges_at_cursor = self.purges_when_heard(end)
                elif step.get("wait_for_purge"):
                    await self.wait_for_purge()
                elif "type" in step or "type_hex" in step:
                    if "type" in step:
                        keys = step["type"].encode("latin-1")
                    else:
                        keys = bytes.fromhex(step["type_hex"])
                    await self.type_keys(keys, step.get("gap", 0), step.get("echoed", False))
                elif "sleep" in step:
                    await asyncio.sleep(step["sleep"])
                elif "wait_for_go" in step:
                    while self.active and step["wait_for_go"] not in self.modem.go_names:
                        self.changed.clear()
                        await self.changed.wait()
                elif "wait_for_file" in step:
                    await wait_for_file(step["wait_for_file"])
                elif step.get("hang_up"):
                    self.modem.caller_hangs_up()
                    return
            log.add("script", caller=self.name, state="done")
        except asyncio.CancelledError:
            pass

    async def type_keys(self, keys, gap, echoed):
        if not gap and not echoed:
            self.modem.from_caller(keys)
            return
        for i in range(len(keys)):
            key = keys[i:i + 1]
            mark = len(self.received)
            sent = time.monotonic()
            purges = self.modem.purges
            self.modem.from_caller(key)
            if echoed:
                echo = key if echoed is True else echoed.encode("latin-1")
                bound = PTY_PURGE_BOUND if self.modem.purges_out_of_order else None
                end = await self.wait_for(echo, bound, start=mark)
                while end is None and self.active and self.modem.purges > purges:
                    # Purged unread (see wait_for_purge): type it again.
                    self.modem.log.add("script", caller=self.name, state="typed again",
                                       key=text(key))
                    purges = self.modem.purges
                    self.modem.from_caller(key)
                    end = await self.wait_for(echo, bound, start=mark)
                if end is None and self.active and bound is not None:
                    end = await self.wait_for(echo, start=mark)
                if end is None:
                    return
                self.cursor = end
                self.modem.log.add("echo", key=text(key), latency=time.monotonic() - sent)
            if gap:
                await asyncio.sleep(gap)
