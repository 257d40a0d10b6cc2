#!/usr/bin/env python3
"""Times `trawlix -g -m` against `grep -oP` on a 2 MiB page with 10,000 matches, once served over
HTTP on loopback (peer: `curl -s URL | grep -oP`) and once as a local file (peer: `grep -oP FILE`).
Runs the two sides in turn, prints the median of each and the ratio trawlix / peer.

Usage: compare_with_grep.py PATH_TO_TRAWLIX [ROUNDS]
"""
import http.server
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

EXPRESSION = r'<td class="price">(\d+\.\d+)</td>'
MATCHES = 10_000
PAGE_BYTES = 2_097_000  # fits the 2,097,151 bytes that trawlix reads, so both sides see it all


def make_page(path):
    rng = random.Random(7)
    filler = ('<tr><td class="name">Lorem ipsum dolor sit amet</td>'
              '<td class="note"><a href="/item?id=42">consectetur</a></td></tr>\n')
    per_match = PAGE_BYTES // MATCHES
    parts = []
    for _ in range(MATCHES):
        match = '<td class="price">%d.%02d</td>\n' % (rng.randint(1, 99999), rng.randint(0, 99))
        pad = per_match - len(match)
        parts.append((filler * (pad // len(filler) + 1))[:pad] + match)
    data = ''.join(parts).encode()
    data += b' ' * (PAGE_BYTES - len(data))
    with open(path, 'wb') as f:
        f.write(data)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def run_one(commands, out_path):
    """Starts the commands as a pipeline (no shell), output to a file; returns seconds."""
    with open(out_path, 'wb') as out:
        start = time.perf_counter()
        procs = []
        stdin = None
        for i, command in enumerate(commands):
            last = i == len(commands) - 1
            proc = subprocess.Popen(command, stdin=stdin,
                                    stdout=out if last else subprocess.PIPE,
                                    stderr=subprocess.DEVNULL)
            if stdin is not None:
                stdin.close()
            stdin = proc.stdout
            procs.append(proc)
        for proc in procs:
            proc.wait()
        return time.perf_counter() - start


def compare(name, ours, peer, folder, rounds):
    ours_out, peer_out = os.path.join(folder, 'ours.txt'), os.path.join(folder, 'peer.txt')
    run_one(ours, ours_out)
    run_one(peer, peer_out)
    with open(ours_out, 'rb') as a, open(peer_out, 'rb') as b:
        ours_text, peer_text = a.read(), b.read()
    if ours_text != peer_text or ours_text.count(b'\n') != MATCHES:
        sys.exit('%s: outputs differ (%d and %d lines)' %
                 (name, ours_text.count(b'\n'), peer_text.count(b'\n')))
    ours_times, peer_times = [], []
    for _ in range(rounds):
        ours_times.append(run_one(ours, ours_out))
        peer_times.append(run_one(peer, peer_out))
    ours_median = statistics.median(ours_times) * 1000
    peer_median = statistics.median(peer_times) * 1000
    print('%-5s trawlix %7.2f ms   %-22s %7.2f ms   ratio %.2f' %
          (name, ours_median, ' '.join(c[0] for c in peer) + ':', peer_median,
           ours_median / peer_median))
    return ours_median / peer_median


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    trawlix = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    for tool in ('curl', 'grep'):
        if shutil.which(tool) is None:
            sys.exit('%s is needed (scripts/install-deps.sh installs it)' % tool)
    with tempfile.TemporaryDirectory() as folder:
        page = os.path.join(folder, 'page.html')
        make_page(page)
        handler = lambda *a, **k: QuietHandler(*a, directory=folder, **k)
        server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        url = 'http://127.0.0.1:%d/page.html' % server.server_address[1]
        try:
            print('page %d bytes, %d matches of %s, median of %d runs each' %
                  (os.path.getsize(page), MATCHES, EXPRESSION, rounds))
            compare('http', [[trawlix, '-g', '-m', '-b', '0', '-u', url, '-e', EXPRESSION]],
                    [['curl', '-s', url], ['grep', '-oP', EXPRESSION]], folder, rounds)
            compare('file', [[trawlix, '-g', '-m', '-b', '0', '-u', 'file://' + page,
                              '-e', EXPRESSION]],
                    [['grep', '-oP', EXPRESSION, page]], folder, rounds)
        finally:
            server.shutdown()
            server.server_close()


if __name__ == '__main__':
    main()
