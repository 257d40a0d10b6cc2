#!/usr/bin/env python3
"""A large picture library that keeps changing, beside a small one: the Release program in full
screen under an Xvfb display of its own, one screen a second (the options' defaults otherwise,
the folder watch on) over 1,000,000 pictures and over 1,000 (folders of 1,000, hard links to a few
small JPEGs, the layout that bench_rescan_stall makes), while a picture is written into the library
every second. From the first screen on, the resident memory is read every quarter of a second for
--seconds; then Esc comes at a random moment of the screen's second, and the time from the key
(xdotool done) to the process gone is taken. Interleaved rounds; medians side by side. Targets,
over the large library: a peak of at most 1.5 times the resident memory at the first screen, and
Esc at most 50 ms slower than over the small one.

Usage: big_library.py [--rounds 3] [--seconds 150] [--program PATH] [--baseline PATH]
           [--media-cache DIR] [--pictures 1000,1000000]
--baseline runs a second program (an earlier build) in the same rounds. The libraries are made
under the media cache once and kept (the pictures written during a round are removed after it); a
million pictures take a million directory entries but only a few dozen inodes (check `df -h` and
`df -i` of the cache first).
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import threading
import time

import program_run

PICTURES_PER_FOLDER = 1000
SEEDS = 32
SETTINGS = {'acNumberEditAutoAdvanceSeconds.Value': 1}
TARGET_GROWTH = 1.5
TARGET_ESC_MS = 50


def make_library(cache, pictures):
    """VlmMedia/DefaultImages/album_NNNN/picture_NNNN.jpg and one book, made once."""
    root = os.path.join(cache, 'vl-bench-library-%d' % pictures)
    stamp = os.path.join(root, 'complete')
    if os.path.exists(stamp):
        return root
    started = time.perf_counter()
    seeds = os.path.join(root, 'seeds')
    os.makedirs(seeds, exist_ok=True)
    books = os.path.join(root, 'VlmMedia', 'Books')
    os.makedirs(books, exist_ok=True)
    with open(os.path.join(books, 'sayings.txt'), 'w') as f:
        f.write('Patience is a tree whose root is bitter.\nLight travels; so do we.\nThe river knows the way.\n')
    for s in range(SEEDS):
        subprocess.run(['convert', '-size', '320x240', 'gradient:#%06x-#%06x' % (0x102030 * (s % 7 + 1) & 0xffffff,
                                                                                0xe0c080 - s * 0x030201),
                        '-quality', '85', os.path.join(seeds, 'seed%d.jpg' % s)], check=True)
    images = os.path.join(root, 'VlmMedia', 'DefaultImages')
    for number in range(pictures):
        folder, picture = divmod(number, PICTURES_PER_FOLDER)
        target = os.path.join(images, 'album_%04d' % folder)
        if picture == 0:
            os.makedirs(target, exist_ok=True)
        name = os.path.join(target, 'picture_%04d.jpg' % picture)
        if not os.path.exists(name):
            os.link(os.path.join(seeds, 'seed%d.jpg' % (number % SEEDS)), name)
    open(stamp, 'w').close()
    print('made %d pictures under %s in %.1f s' % (pictures, images, time.perf_counter() - started), flush=True)
    return root


class Writer:
    """A picture written into the library every second, by a program of its own (a camera's
    import); what it wrote goes again when it stops."""

    def __init__(self, library):
        images = os.path.join(library, 'VlmMedia', 'DefaultImages')
        self.folders = sorted(os.path.join(images, name) for name in os.listdir(images))
        self.seed = os.path.join(library, 'seeds', 'seed0.jpg')
        self.written = []
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.write)
        self.thread.start()

    def write(self):
        second = 0
        while not self.stopping.is_set():
            target = os.path.join(self.folders[second % len(self.folders)], 'new_%d.jpg' % second)
            shutil.copyfile(self.seed, target)
            self.written.append(target)
            second += 1
            self.stopping.wait(1)

    def stop(self):
        self.stopping.set()
        self.thread.join()
        for path in self.written:
            os.remove(path)


def show_round(program, library, display, seconds, rng):
    """The resident memory at the first screen and its peak after it (MiB), and the seconds from
    Esc to the process gone."""
    run = program_run.ProgramRun(program, os.path.join(library, 'VlmMedia'), display, SETTINGS, ['/s'])
    writer = Writer(library)
    try:
        run.wait_for_line('Total Frames Drawn', 300)
        first = peak = run.sample()['rss_kib'] / 1024
        until = time.perf_counter() + seconds
        while time.perf_counter() < until:
            if run.process.poll() is not None:
                raise RuntimeError('the program over %s ended by itself' % library)
            peak = max(peak, run.sample()['rss_kib'] / 1024)
            time.sleep(0.25)
        time.sleep(rng.uniform(0, 1))
        return first, peak, run.esc_to_gone()
    finally:
        writer.stop()
        run.remove()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    program_run.add_program_arguments(parser)
    parser.add_argument('--rounds', type=int, default=3)
    parser.add_argument('--seconds', type=float, default=150, help='of the show before Esc')
    parser.add_argument('--baseline', help='an earlier Vistaloom build, run in the same rounds')
    parser.add_argument('--pictures', default='1000,1000000')
    args = parser.parse_args()
    programs = {'program': program_run.release_program(args.program)}
    if args.baseline:
        programs['baseline'] = os.path.abspath(args.baseline)
    sizes = [int(n) for n in args.pictures.split(',')]
    libraries = {n: make_library(args.media_cache, n) for n in sizes}
    rng = random.Random(35)
    rounds = {(name, n): [] for name in programs for n in sizes}
    with program_run.Xvfb() as xvfb:
        for number in range(args.rounds):
            for name, program in programs.items():
                for n in sizes:
                    first, peak, esc = show_round(program, libraries[n], xvfb.display, args.seconds, rng)
                    rounds[(name, n)].append((first, peak, peak / first, esc * 1000))
                    print('round %d %-8s %9d pictures: resident %5.0f MiB at the first screen, peak %5.0f MiB '
                          '(%.2fx); Esc to gone %6.0f ms' % (number + 1, name, n, first, peak, peak / first, esc * 1000),
                          flush=True)
    print('\nA picture written every second for %.0f s, one screen a second (medians of %d rounds):'
          % (args.seconds, args.rounds))
    print('%-10s %9s %14s %10s %8s %10s' % ('', 'pictures', 'first screen', 'peak', 'growth', 'Esc'))
    ok = True
    for name in programs:
        escs = []
        for n in sizes:
            first, peak, growth, esc = (statistics.median(r[i] for r in rounds[(name, n)]) for i in range(4))
            escs.append(esc)
            print('%-10s %9d %10.0f MiB %6.0f MiB %7.2fx %7.0f ms' % (name, n, first, peak, growth, esc))
            if name == 'program' and n == sizes[-1]:
                ok = growth <= TARGET_GROWTH
        print('%-10s Esc over the large library - over the small: %.0f ms' % (name, escs[-1] - escs[0]))
        if name == 'program':
            ok = ok and escs[-1] - escs[0] <= TARGET_ESC_MS
    print('targets (over the large library: peak at most %.1fx the first screen, Esc at most %d ms slower than '
          'over the small one): %s' % (TARGET_GROWTH, TARGET_ESC_MS, 'met' if ok else 'NOT MET'))
    sys.exit(0 if ok else 1)


if __name__ == '__main__':
    main()
