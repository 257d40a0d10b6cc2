#!/usr/bin/env python3
"""Times `trawlix -g -m` against `grep -oP` for several shapes of expression, each once on a local
file (peer: `grep -oP EXPR FILE`) and once served over HTTP on loopback (peer: `curl -s URL |
grep -oP EXPR`). The two sides run in turn; prints the median of each and the ratio trawlix / peer.

Shapes: a leading literal, the same with -i, an expression that begins with a group, one with an
alternation at the outer level, and one on which the matcher gives up (its complexity limit).

Usage: compare_with_grep.py PATH_TO_TRAWLIX [ROUNDS [SHAPE]]  (SHAPE: run only the shapes whose
name begins with it)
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

MATCHES = 10_000
PAGE_BYTES = 2_097_000  # fits the 2,097,151 bytes that trawlix reads, so both sides see it all
SMALL_PAGE_BYTES = 256 * 1024  # the give-up shape: plain Boost ends it within about a second
SLOW_ROUNDS = 3
TIME_LIMIT = 120  # seconds for one run of the give-up shape

# name, expression, extra trawlix options, extra grep options, page, whether it matches
SHAPES = [
    ('literal', r'<td class="price">(\d+\.\d+)</td>', [], [], 'page.html', True),
    ('literal -i', r'<TD CLASS="Price">(\d+\.\d+)</td>', ['-i'], ['-i'], 'page.html', True),
    ('group first', r'(\d+)\.(\d\d)</td>', [], [], 'page.html', True),
    ('alternation', r'<td class="price">(\d+\.\d+)</td>|<td class="cost">(\d+)</td>', [], [],
     'page.html', True),
    ('gives up', r'td.*?\S+?(?=<)[=:]', [], [], 'small.html', False),
]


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
    return data


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def run_one(commands, out_path, err_path, limit=None):
    """Starts the commands as a pipeline (no shell), output to files; returns seconds, or None
    when the pipeline had not ended after `limit` seconds."""
    with open(out_path, 'wb') as out, open(err_path, 'wb') as err:
        start = time.perf_counter()
        procs = []
        stdin = None
        for i, command in enumerate(commands):
            last = i == len(commands) - 1
            proc = subprocess.Popen(command, stdin=stdin,
                                    stdout=out if last else subprocess.PIPE, stderr=err)
            if stdin is not None:
                stdin.close()
            stdin = proc.stdout
            procs.append(proc)
        try:
            for proc in procs:
                proc.wait(timeout=None if limit is None else
                          max(0.0, limit - (time.perf_counter() - start)))
        except subprocess.TimeoutExpired:
            for proc in procs:
                proc.kill()
                proc.wait()
            return None
        return time.perf_counter() - start


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def compare(name, ours, peer, folder, rounds, matches):
    paths = [os.path.join(folder, n) for n in ('ours.out', 'ours.err', 'peer.out', 'peer.err')]
    limit = None if matches else TIME_LIMIT
    if run_one(ours, paths[0], paths[1], limit) is None:
        print('%-19s trawlix did not end within %d s' % (name, TIME_LIMIT))
        return None
    run_one(peer, paths[2], paths[3])
    ours_text, ours_err, peer_text = read(paths[0]), read(paths[1]), read(paths[2])
    if matches:
        if ours_text != peer_text or ours_text.count(b'\n') == 0:
            sys.exit('%s: outputs differ (%d and %d lines)' %
                     (name, ours_text.count(b'\n'), peer_text.count(b'\n')))
    note = ''
    if not matches and b'Error while matching the expression' not in ours_err:
        note = '   (no complexity error: %s)' % (ours_text or ours_err).decode(errors='replace').strip()
    ours_times, peer_times = [], []
    for _ in range(rounds):
        ours_times.append(run_one(ours, paths[0], paths[1], limit))
        peer_times.append(run_one(peer, paths[2], paths[3]))
    if None in ours_times:
        print('%-19s trawlix did not end within %d s' % (name, TIME_LIMIT))
        return None
    ours_median = statistics.median(ours_times) * 1000
    peer_median = statistics.median(peer_times) * 1000
    ratio = ours_median / peer_median
    print('%-19s trawlix %9.2f ms   %-14s %9.2f ms   ratio %6.2f%s' %
          (name, ours_median, ' | '.join(c[0] for c in peer) + ':', peer_median, ratio, note))
    return ratio


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    trawlix = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    only = sys.argv[3] if len(sys.argv) > 3 else ''
    for tool in ('curl', 'grep'):
        if shutil.which(tool) is None:
            sys.exit('%s is needed (scripts/install-deps.sh installs it)' % tool)
    with tempfile.TemporaryDirectory() as folder:
        data = make_page(os.path.join(folder, 'page.html'))
        with open(os.path.join(folder, 'small.html'), 'wb') as f:
            f.write(data[:SMALL_PAGE_BYTES])
        handler = lambda *a, **k: QuietHandler(*a, directory=folder, **k)
        server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        base = 'http://127.0.0.1:%d/' % server.server_address[1]
        try:
            print('page %d bytes with %d matches (the give-up shape: its first %d bytes); '
                  'median of %d runs each (%d for the give-up shape)' %
                  (PAGE_BYTES, MATCHES, SMALL_PAGE_BYTES, rounds, SLOW_ROUNDS))
            for name, expression, ours_options, grep_options, page, matches in SHAPES:
                if not name.startswith(only):
                    continue
                shape_rounds = rounds if matches else SLOW_ROUNDS
                path, url = os.path.join(folder, page), base + page
                grep = ['grep', '-oP'] + grep_options + [expression]
                for where, address, peer in (('file', 'file://' + path, [grep + [path]]),
                                             ('http', url, [['curl', '-s', url], grep])):
                    ours = [[trawlix, '-g', '-m', '-b', '0'] + ours_options +
                            ['-u', address, '-e', expression]]
                    compare('%s, %s' % (name, where), ours, peer, folder, shape_rounds, matches)
        finally:
            server.shutdown()
            server.server_close()


if __name__ == '__main__':
    main()
