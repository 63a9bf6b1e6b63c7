#!/usr/bin/env python3
"""Network races through the real program's network harness.

Each case starts `zantor --net-harness` processes on a generated track and
drives them line by line:

  cli         the command line, replies and errors of one harness
  direct      a host and one client wired to each other's UDP ports
  hub         a host and three clients through a UDP hub of this test that
              routes on the harness header and loses, duplicates, delays and
              reorders datagrams from a seeded generator, on a clock of its
              own (the harness runs on the times it is given, so a long race
              takes seconds); then a rejoin, a cut longer than the rejoin
              window, and the own-car suppression
  pause       a host and a client through the hub without loss but for
              the snapshot that covers a change of the results (a lap):
              the host pauses right after it, and the paused client shows
              the host's results
  namespaces  a host and two clients in network namespaces of their own,
              with real delay (vde_switch and wirefilter) and real loss
              (nftables), in real time; skipped where namespaces are not
              available

Usage: net_harness_test.py CASE ZANTOR DATA_ROOT
Exit code 0 passed, 1 failed, 77 skipped.
"""

import ctypes
import heapq
import json
import os
import random
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

FRAME_MS = 28
ROLLBACK_WINDOW = 18
SKIP = 77


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# ---- one harness process ----

class Harness:
    def __init__(self, zantor, root, prefix=(), netns=None):
        # The program's log goes to a file: a pipe nobody reads could fill.
        # NET_HARNESS_LOGS names a folder that keeps them.
        keep = os.environ.get("NET_HARNESS_LOGS")
        self.log = (tempfile.NamedTemporaryFile(mode="w+", dir=keep, prefix="harness-", suffix=".log", delete=False)
                    if keep else tempfile.TemporaryFile(mode="w+"))
        self.process = subprocess.Popen(
            list(prefix) + [zantor, "--net-harness", "0", "--track-path", os.path.join(root, "DEMO.TRK"),
                            "--assets-path", os.path.join(root, "DIDUDAR")],
            stdout=subprocess.PIPE, stderr=self.log, text=True)
        first = self.process.stdout.readline()
        if not first:
            self.process.wait()
            self.log.seek(0)
            raise Failure("the harness did not start: " + self.log.read())
        self.ports = json.loads(first)
        with in_namespace(netns):
            self.sock = socket.create_connection(("127.0.0.1", self.ports["control"]), timeout=30)
        self.file = self.sock.makefile("rw", newline="\n")

    def raw(self, line):
        self.file.write(line + "\n")
        self.file.flush()
        reply = self.file.readline()
        if not reply.endswith("\n"):
            raise Failure("no reply to %r" % line)
        return reply

    def cmd(self, line):
        return json.loads(self.raw(line))

    def quit(self):
        try:
            reply = self.cmd("quit")
            check(reply == {"ok": True}, "quit: %r" % reply)
            check(self.process.wait(timeout=30) == 0, "the harness did not end with 0")
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            self.sock.close()
            self.log.close()


# ---- network namespaces of our own ----

CLONE_NEWNET = 0x40000000
libc = ctypes.CDLL(None, use_errno=True)


class Namespace:
    """A network namespace without a name, held by a process of this test:
    it goes with the test however the test ends, and two runs at once never
    meet."""

    def __init__(self):
        self.holder = subprocess.Popen(["unshare", "-n", "sleep", "1000000"], stdin=subprocess.DEVNULL)
        self.path = "/proc/%d/ns/net" % self.holder.pid
        own = os.readlink("/proc/self/ns/net")
        for _ in range(600):
            try:
                if os.readlink(self.path) != own:
                    return
            except OSError:
                pass
            if self.holder.poll() is not None:
                break
            time.sleep(0.05)
        self.close()
        raise Failure("no network namespace of our own")

    def run(self, command):
        """The command (a list) with nsenter into this namespace."""
        return ["nsenter", "--net=" + self.path] + list(command)

    def close(self):
        if self.holder.poll() is None:
            self.holder.kill()
        self.holder.wait()


class in_namespace:
    """Sockets made inside stay in that namespace."""

    def __init__(self, namespace):
        self.namespace = namespace

    def __enter__(self):
        if not self.namespace:
            return
        self.home = os.open("/proc/self/ns/net", os.O_RDONLY)
        target = os.open(self.namespace.path, os.O_RDONLY)
        try:
            if libc.setns(target, CLONE_NEWNET) != 0:
                raise OSError(ctypes.get_errno(), "setns")
        finally:
            os.close(target)

    def __exit__(self, *exc):
        if not self.namespace:
            return
        libc.setns(self.home, CLONE_NEWNET)
        os.close(self.home)


# ---- the hub ----

def frame_message_types(datagram):
    """The message types of a ZNT1 data frame inside a harness datagram."""
    frame = datagram[4:]
    if len(frame) < 22 or frame[:4] != b"1TNZ":
        return []
    types, at = [], 22
    for _ in range(frame[21]):
        if at + 6 > len(frame):
            break
        types.append(frame[at])
        at += 6 + struct.unpack_from("<H", frame, at + 2)[0]
    return types


class Hub:
    """Routes harness datagrams on byte 3 (the receiver instance), learning
    each instance's port from byte 2, with seeded loss, duplication and
    delay (the jitter reorders) on a clock the test gives."""

    def __init__(self, seed):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.setblocking(False)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        self.port = self.sock.getsockname()[1]
        self.random = random.Random(seed)
        self.addresses = {}
        self.queue = []
        self.count = 0
        self.loss = self.dup = 0.0
        self.delay = self.jitter = 0
        self.cut = set()
        self.watch = None  # receiver instance whose message types are recorded
        self.watched = []
        self.stats = {"forwarded": 0, "lost": 0, "duplicated": 0}

    def pump(self, now):
        while True:
            try:
                data, address = self.sock.recvfrom(2048)
            except BlockingIOError:
                break
            if len(data) < 4 or data[:2] != b"RH":
                continue
            self.addresses[data[2]] = address
            if data[2] in self.cut or data[3] in self.cut:
                self.stats["lost"] += 1
                continue
            if self.random.random() < self.loss:
                self.stats["lost"] += 1
                continue
            copies = 2 if self.random.random() < self.dup else 1
            if copies == 2:
                self.stats["duplicated"] += 1
            for _ in range(copies):
                due = now + self.delay + self.random.uniform(-self.jitter, self.jitter)
                self.count += 1
                heapq.heappush(self.queue, (due, self.count, data))
        while self.queue and self.queue[0][0] <= now:
            _, _, data = heapq.heappop(self.queue)
            address = self.addresses.get(data[3])
            if address:
                if self.watch is not None and data[3] == self.watch:
                    self.watched.extend(frame_message_types(data))
                self.sock.sendto(data, address)
                self.stats["forwarded"] += 1


class Race:
    """Nodes driven in lock step on one clock; statistics watched."""

    def __init__(self, host, clients, hub=None, pump=None):
        self.host, self.clients, self.hub = host, clients, hub
        self.pump = pump or (lambda now: hub.pump(now) if hub else None)
        self.now = 0
        self.status = {}
        self.worst_depth = 0
        self.corrections = {}

    def frame(self, step=FRAME_MS, clients=None):
        self.now += step
        self.pump(self.now)
        for node in [self.host] + list(clients if clients is not None else self.clients):
            reply = node.cmd("frame %d" % self.now)
            check("error" not in reply, "frame %d: %r" % (self.now, reply))
            self.status[node] = reply
            if reply.get("role") == "client":
                self.worst_depth = max(self.worst_depth, reply["replay_depth"])
        self.pump(self.now)

    def run_until(self, condition, limit, step=FRAME_MS, clients=None):
        for _ in range(limit):
            self.frame(step, clients)
            if condition():
                return True
        return False

    def host_tick(self):
        return self.status[self.host]["tick"]


def compare_final_states(race, label):
    """Every client's view of the last confirmed frame and of the results
    equals the host's."""
    host_results = race.host.cmd("results")
    for client in race.clients:
        mine = client.cmd("confirmed")
        check("frame" in mine, "%s: the client holds no snapshot: %r" % (label, mine))
        theirs = race.host.cmd("confirmed %d" % mine["frame"])
        check("cores" in theirs, "%s: the host lost frame %d" % (label, mine["frame"]))
        check(mine["cores"] == theirs["cores"], "%s: car cores differ at frame %d" % (label, mine["frame"]))
        own = [i for i, h in enumerate(mine["states"]) if h]
        check(own, "%s: the client knows none of its own cars" % label)
        for car in own:
            check(mine["states"][car] == theirs["states"][car],
                  "%s: car %d's state differs at frame %d" % (label, car, mine["frame"]))
        results = client.cmd("results")
        check(results == host_results, "%s: results differ:\n host   %r\n client %r" % (label, host_results, results))
    return host_results


def settle(race, frames):
    """Heals the network, lets everything arrive, then pauses the race."""
    if race.hub:
        race.hub.loss = race.hub.dup = 0.0
    race.run_until(lambda: False, frames)
    check(race.host.cmd("pause 1") == {"ok": True}, "pause")
    race.run_until(lambda: False, 40)
    check(race.status[race.host]["paused"] == 1, "the host did not pause")


def start_race(race, limit=400):
    ok = race.run_until(lambda: all(race.status.get(n, {}).get("running") for n in [race.host] + race.clients),
                        limit)
    check(ok, "the race did not start: %r" % race.status)


# ---- cases ----

def case_cli(zantor, root):
    code = subprocess.run([zantor, "--net-harness", "70000", "--track-path", "x", "--assets-path", "y"],
                          capture_output=True, timeout=60).returncode
    check(code == 2, "port 70000: exit %d" % code)
    code = subprocess.run([zantor, "--net-harness", "0", "--assets-path", "y"], capture_output=True,
                          timeout=60).returncode
    check(code == 2, "no track: exit %d" % code)
    h = Harness(zantor, root)
    try:
        check(set(h.ports) == {"control", "udp"} and h.ports["control"] > 0, "first line %r" % h.ports)
        default = {"error": "invalid command or range"}
        check(h.cmd("step 10001") == default, "step 10001")
        check(h.cmd("step 0") == {"tick": 0, "now_ms": 0}, "step 0")
        check(h.cmd("step 36") == {"tick": 36, "now_ms": 1000}, "step 36")
        check(h.cmd("context")["game_frame"] == 35, "the race ran 36 ticks")
        check(h.cmd("race host 7000 1 1") == default, "host instance 1")
        check(h.cmd("race client 7000 0") == default, "client instance 0")
        check(h.cmd("frame 10") == default, "frame without a race")
        check(h.cmd("quit\r") == default, "quit with a carriage return")
        check(h.cmd("car 16") == default and "chunk" in h.cmd("car 15"), "car range")
        check(h.cmd("input 3 100 65535") == {"ok": True}, "input")
        check(h.cmd("race client 7000 2") == {"ok": True}, "race client")
        status = h.cmd("race_stats")
        check(status["legacy_calls"] == 0 and status["legacy_violations"] == 0, "legacy counters %r" % status)
        check("role" in h.cmd("frame 2000"), "frame 2000")
        check(h.cmd("frame 1000") == {"error": "race frame failed"}, "the clock went back")
        check(h.cmd("pause 1") == default, "a client cannot pause")
    finally:
        h.quit()


def case_direct(zantor, root):
    host, client = Harness(zantor, root), Harness(zantor, root)
    try:
        check(host.cmd("race host %d 0 1" % client.ports["udp"]) == {"ok": True}, "race host")
        check(client.cmd("race client %d 1" % host.ports["udp"]) == {"ok": True}, "race client")
        race = Race(host, [client])
        start_race(race)
        race.run_until(lambda: False, 300)
        h, c = race.status[host], race.status[client]
        check(h["tick"] > 5200 and h["game_frame"] > 200, "the host raced: %r" % h)
        check(c["join_state"] == 2 and c["generation"] == 1 and c["group_count"] == 1, "client %r" % c)
        check(abs(c["tick"] - h["tick"]) < 10, "the client runs beside the host: %r / %r" % (c, h))
        check(c["snapshots"] > 100 and h["delta_snapshots"] > h["full_snapshots"], "snapshots %r %r" % (h, c))
        check(h["legacy_calls"] == 0 and c["legacy_calls"] == 0 and c["legacy_violations"] == 0, "legacy")
        check(race.worst_depth <= ROLLBACK_WINDOW, "replay depth %d" % race.worst_depth)
        settle(race, 20)
        frozen = race.status[client]["tick"]
        race.run_until(lambda: False, 30)
        check(race.status[client]["tick"] == frozen, "the pause reached the client")
        compare_final_states(race, "direct")
        check(host.cmd("pause 0") == {"ok": True}, "resume")
        race.run_until(lambda: False, 40)
        check(race.status[client]["tick"] > frozen, "the race went on")
    finally:
        host.quit()
        client.quit()


def case_hub(zantor, root):
    hub = Hub(seed=29)
    host = Harness(zantor, root)
    clients = [Harness(zantor, root) for _ in range(3)]
    try:
        check(host.cmd("race host %d 0 3" % hub.port) == {"ok": True}, "race host")
        for k, c in enumerate(clients, 1):
            check(c.cmd("race client %d %d" % (hub.port, k)) == {"ok": True}, "race client %d" % k)
        # The host sends nothing before a client joined: its port is known
        # from its first line (the others' are learnt as well).
        hub.addresses[0] = ("127.0.0.1", host.ports["udp"])
        race = Race(host, clients, hub)
        hub.delay, hub.jitter = 100, 20
        start_race(race)
        # A fourth player finds the game full, and the status line says so.
        late = Harness(zantor, root)
        try:
            check(late.cmd("race client %d 4" % hub.port) == {"ok": True}, "race client 4")
            full = race.run_until(lambda: race.status.get(late, {}).get("join_state") == 3, 200,
                                  clients=clients + [late])
            check(full and race.status[late]["refusal"] == 2, "the fourth player: %r" % race.status.get(late))
        finally:
            late.quit()
        hub.loss, hub.dup = 0.10, 0.02
        start_tick = race.host_tick()
        check(race.run_until(lambda: race.host_tick() >= start_tick + 2000, 3000), "2000 ticks")
        for c in clients:
            s = race.status[c]
            check(s["running"] and s["recovery"] == 0, "client after the lossy race: %r" % s)
            race.corrections[c] = s["corrections"]
        check(sum(race.corrections.values()) > 0, "no correction in a lossy race")
        check(race.worst_depth <= ROLLBACK_WINDOW, "replay depth %d above the window" % race.worst_depth)
        check(hub.stats["lost"] > 1000 and hub.stats["duplicated"] > 100, "the hub's faults: %r" % hub.stats)
        settle(race, 80)
        results = compare_final_states(race, "after 2000 lossy ticks")
        print("hub race: %r; corrections %r, worst replay depth %d; results %s" %
              (hub.stats, list(race.corrections.values()), race.worst_depth, json.dumps(results)))
        check(host.cmd("pause 0") == {"ok": True}, "resume")

        # Client 1 is cut off long enough for both sides to close the
        # connection, then rejoins and comes back to prediction.
        first = clients[0]
        generation = race.status[first]["generation"]
        hub.cut = {1}
        race.run_until(lambda: False, 12000 // FRAME_MS)
        hub.cut = set()
        check(first.cmd("rejoin") == {"ok": True}, "rejoin")
        back = race.run_until(lambda: race.status[first]["recovery"] == 0 and
                              race.status[first]["prediction_mode"] == 0 and
                              race.status[first]["join_state"] == 2, 400)
        check(back, "the rejoined client did not come back: %r" % race.status[first])
        check(race.status[first]["generation"] == generation + 1, "generation %r" % race.status[first])
        race.run_until(lambda: False, 100)
        check(race.status[first]["recovery"] == 0, "the rejoined client stays in step")

        # A latency the rollback window cannot cover moves every client to
        # delayed controls; once it is low again they predict again.
        transitions = race.status[first]["prediction_transitions"]
        hub.delay, hub.jitter = 600, 0
        slow = race.run_until(lambda: all(race.status[c]["prediction_mode"] == 1 for c in clients), 1500)
        check(slow, "no delayed controls at 600 ms: %r" % race.status[first])
        check(race.status[first]["status"] == "High latency: delayed controls", "status %r" % race.status[first])
        hub.delay = 50
        fast = race.run_until(lambda: all(race.status[c]["prediction_mode"] == 0 for c in clients), 2000)
        check(fast, "still delayed at 50 ms: %r" % race.status[first])
        check(race.status[first]["prediction_transitions"] == transitions + 2, "transitions %r" % race.status[first])
        check(race.status[first]["time_degraded_ms"] >= 3000, "time in delayed controls %r" % race.status[first])
        hub.delay, hub.jitter = 100, 20

        # The host strips the own-car states from its frames to client 2.
        second = clients[1]
        deferred = race.status[second]["deferred"]
        check(host.cmd("suppress_own_car_state 2 1") == {"ok": True}, "suppress")
        check(host.cmd("suppress_own_car_state 8 1") == {"error": "invalid suppression target"}, "bad target")
        race.run_until(lambda: False, 30)
        hub.watch = 2
        race.run_until(lambda: False, 60)
        check(13 in hub.watched or 14 in hub.watched, "no snapshot reached client 2: %r" % sorted(set(hub.watched)))
        check(15 not in hub.watched, "an own-car message reached client 2")
        check(race.status[second]["deferred"] > deferred, "client 2 did not defer its verifications: %r" % race.status[second])
        check(host.cmd("suppress_own_car_state 2 0") == {"ok": True}, "suppression off")
        hub.watch = None

        # Client 3 is cut off for longer than the rejoin window (last: the
        # long frames of this stretch slow the others' clocks down too).
        last = clients[2]
        hub.cut = {3}
        race.run_until(lambda: False, 72000 // 200, step=200)
        hub.cut = set()
        check(last.cmd("rejoin") == {"ok": True}, "late rejoin sent")
        refused = race.run_until(lambda: race.status[last]["status"] == "Rejoin window expired", 200)
        check(refused, "no refusal after the rejoin window: %r" % race.status[last])
        check(race.status[last]["join_state"] == 3 and race.status[last]["refusal"] == 7,
              "the refusal's reason: %r" % race.status[last])

    finally:
        for node in [host] + clients:
            node.quit()


SNAPSHOT_TYPES = {13, 14}


def case_pause(zantor, root):
    hub = Hub(seed=31)
    host, client = Harness(zantor, root), Harness(zantor, root)
    try:
        check(host.cmd("race host %d 0 1" % hub.port) == {"ok": True}, "race host")
        check(client.cmd("race client %d 1" % hub.port) == {"ok": True}, "race client")
        hub.addresses[0] = ("127.0.0.1", host.ports["udp"])
        # One frame's delay, no jitter: after a frame the hub holds exactly
        # the datagrams sent in it.
        hub.delay = FRAME_MS
        race = Race(host, [client], hub)
        start_race(race)

        def results():
            return host.cmd("results")["cars"]

        # The first change of the host's results (a lap, a finish or a
        # takedown) in a frame that also sent the client a snapshot, which
        # then covers it: that snapshot never arrives.
        seen, dropped = results(), 0
        for _ in range(3000):
            race.frame()
            now = results()
            if now == seen:
                continue
            seen = now
            kept = [e for e in hub.queue if not (e[2][3] == 1 and SNAPSHOT_TYPES & set(frame_message_types(e[2])))]
            dropped = len(hub.queue) - len(kept)
            if dropped:
                hub.queue = kept
                heapq.heapify(hub.queue)
                break
        check(dropped, "no change of the results in a frame with a snapshot")
        corrections = race.status[client]["corrections"]
        check(host.cmd("pause 1") == {"ok": True}, "pause")
        race.run_until(lambda: False, 60)
        frozen = race.status[client]["tick"]
        race.run_until(lambda: False, 10)
        check(race.status[host]["paused"] == 1 and race.status[client]["tick"] == frozen, "the race is paused")
        compare_final_states(race, "paused")
        check(host.cmd("pause 0") == {"ok": True}, "resume")
        race.run_until(lambda: False, 60)
        s = race.status[client]
        check(s["tick"] > frozen and s["recovery"] == 0, "the race went on: %r" % s)
        check(s["corrections"] == corrections, "the paused snapshots moved the prediction: %r" % s)
        print("pause: %d snapshot datagram(s) dropped; results %s" % (dropped, json.dumps(seen)))
    finally:
        host.quit()
        client.quit()


class Forwarder:
    """One side of the namespace link: datagrams between the harnesses on
    this namespace's loopback and the other namespace over the tap."""

    def __init__(self, netns, link_address, remote, fixed=None):
        with in_namespace(netns):
            self.local = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.local.bind(("127.0.0.1", 0))
            self.link = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.link.bind((link_address, 29029))
        for s in (self.local, self.link):
            s.setblocking(False)
        self.port = self.local.getsockname()[1]
        self.remote = remote
        self.addresses = dict(fixed or {})

    def pump(self):
        moved = 0
        for source in (self.local, self.link):
            while True:
                try:
                    data, address = source.recvfrom(2048)
                except BlockingIOError:
                    break
                if len(data) < 4 or data[:2] != b"RH":
                    continue
                if source is self.local:
                    self.addresses.setdefault(data[2], address)
                    self.link.sendto(data, self.remote)
                elif data[3] in self.addresses:
                    self.local.sendto(data, self.addresses[data[3]])
                moved += 1
        return moved


def run(command, check_rc=True, stdin=None):
    result = subprocess.run(command, capture_output=True, text=True, timeout=60, input=stdin)
    if check_rc and result.returncode != 0:
        raise Failure("%s: %s" % (" ".join(command), result.stderr.strip()))
    return result


def case_namespaces(zantor, root):
    for tool in ("unshare", "nsenter", "ip", "nft", "vde_switch", "vde_plug", "dpipe", "wirefilter"):
        if not shutil.which(tool):
            print("skipped: %s is not installed" % tool)
            return SKIP
    if subprocess.run(["unshare", "-n", "true"], capture_output=True).returncode != 0:
        print("skipped: no network namespaces here")
        return SKIP
    work = tempfile.mkdtemp(prefix="zantor-harness-namespaces-")
    spaces = []
    helpers = []
    nodes = []
    try:
        host_ns, client_ns = Namespace(), Namespace()
        spaces = [host_ns, client_ns]
        links = ((host_ns, "host", "taph", "10.29.0.1/24"), (client_ns, "client", "tapc", "10.29.0.2/24"))
        for ns, switch, tap, address in links:
            run(ns.run(["ip", "link", "set", "lo", "up"]))
            helpers.append(subprocess.Popen(ns.run(["vde_switch", "-s", os.path.join(work, switch), "-t", tap]),
                                            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL))
        deadline = time.time() + 10
        while time.time() < deadline and not all(os.path.exists(os.path.join(work, switch, "ctl"))
                                                  for switch in ("host", "client")):
            time.sleep(0.05)
        for ns, switch, tap, address in links:
            run(ns.run(["ip", "addr", "add", address, "dev", tap]))
            run(ns.run(["ip", "link", "set", tap, "up"]))
        # 100 ms +- 20 ms each way between the two switches.
        helpers.append(subprocess.Popen(["dpipe", "vde_plug", os.path.join(work, "host"), "=",
                                         "wirefilter", "-d", "100+20", "=",
                                         "vde_plug", os.path.join(work, "client")],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        # 10 % of the race's datagrams are dropped on arrival, both ways.
        for ns, switch, tap, address in links:
            rules = ("table inet harness_faults {\n chain input {\n  type filter hook input priority 0; policy accept;\n"
                     "  iifname \"%s\" udp dport 29029 numgen random mod 100 < 10 counter drop\n }\n}\n" % tap)
            run(ns.run(["nft", "-f", "-"]), stdin=rules)
        host = Harness(zantor, root, host_ns.run([]), host_ns)
        clients = [Harness(zantor, root, client_ns.run([]), client_ns) for _ in range(2)]
        nodes = [host] + clients
        near = Forwarder(host_ns, "10.29.0.1", ("10.29.0.2", 29029), {0: ("127.0.0.1", host.ports["udp"])})
        far = Forwarder(client_ns, "10.29.0.2", ("10.29.0.1", 29029))
        check(host.cmd("race host %d 0 2" % near.port) == {"ok": True}, "race host")
        for k, c in enumerate(clients, 1):
            check(c.cmd("race client %d %d" % (far.port, k)) == {"ok": True}, "race client %d" % k)
        # Real time: every frame waits for its 28 ms while moving datagrams.
        started = time.monotonic()

        def pump(now):
            while True:
                near.pump()
                far.pump()
                wait = started + now / 1000.0 - time.monotonic()
                if wait <= 0:
                    return
                select.select([near.local, near.link, far.local, far.link], [], [], wait)

        race = Race(host, clients, pump=pump)
        start_race(race, limit=1000)
        start_tick = race.host_tick()
        check(race.run_until(lambda: race.host_tick() >= start_tick + 540, 1000), "540 ticks")
        corrections = [race.status[c]["corrections"] for c in clients]
        check(all(race.status[c]["recovery"] == 0 for c in clients), "clients in step: %r" % race.status)
        check(race.worst_depth <= ROLLBACK_WINDOW, "replay depth %d" % race.worst_depth)
        check(min(race.status[c]["rtt_ms"] for c in clients) >= 150, "the link's delay: %r" % race.status)
        dropped = sum(int(part.split()[0]) for ns in (host_ns, client_ns)
                      for part in run(ns.run(["nft", "list", "ruleset"])).stdout.split("packets ")[1:])
        check(dropped > 50, "nftables dropped %d datagrams" % dropped)
        race.run_until(lambda: False, 40)
        check(host.cmd("pause 1") == {"ok": True}, "pause")
        race.run_until(lambda: False, 60)
        results = compare_final_states(race, "namespaces")
        print("namespace race: %d datagrams dropped, corrections %r, worst replay depth %d, rtt %r; results %s" %
              (dropped, corrections, race.worst_depth, [race.status[c]["rtt_ms"] for c in clients],
               json.dumps(results)))
    finally:
        for node in nodes:
            try:
                node.quit()
            except Exception as e:  # noqa: BLE001 - the cleanup goes on
                print("quit: %s" % e)
        for helper in reversed(helpers):
            helper.terminate()
            try:
                helper.wait(timeout=10)
            except subprocess.TimeoutExpired:
                helper.kill()
        for ns in spaces:
            ns.close()
        shutil.rmtree(work, ignore_errors=True)
    return 0


CASES = {"cli": case_cli, "direct": case_direct, "hub": case_hub, "pause": case_pause, "namespaces": case_namespaces}


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in CASES:
        print(__doc__)
        return 2
    started = time.monotonic()
    try:
        code = CASES[sys.argv[1]](sys.argv[2], sys.argv[3]) or 0
    except Failure as e:
        print("FAILED: %s" % e)
        return 1
    print("%s: %s in %.1f s" % (sys.argv[1], "skipped" if code == SKIP else "passed", time.monotonic() - started))
    return code


if __name__ == "__main__":
    sys.exit(main())
