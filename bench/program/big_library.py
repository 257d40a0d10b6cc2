#!/usr/bin/env python3
"""Esc over a large picture library beside a small one: the Release program in full screen under
an Xvfb display of its own, one screen a second (the options' defaults otherwise) over 1,000,000
pictures and over 1,000 (folders of 1,000, hard links to a few small JPEGs, the layout that
bench_rescan_stall makes). Once a few screens have stood, Esc comes at a random moment of the
screen's second, and the time from the key (xdotool done) to the process gone is taken, in
interleaved rounds; medians side by side. Target: Esc over the large library as fast as over the
small one (at most 20 ms more).

Usage: big_library.py [--rounds 7] [--program PATH] [--baseline PATH] [--media-cache DIR]
           [--pictures 1000,1000000]
--baseline runs a second program (an earlier build) in the same rounds. The libraries are made
under the media cache once and kept; a million pictures take a million directory entries but only
a few dozen inodes (check `df -h` and `df -i` of the cache first).
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import time

import program_run

PICTURES_PER_FOLDER = 1000
SEEDS = 32
SCREENS_BEFORE = 3
SETTINGS = {'acNumberEditAutoAdvanceSeconds.Value': 1}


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


def esc_round(program, library, display, rng):
    """Seconds from Esc to the process gone, once a few screens have stood."""
    run = program_run.ProgramRun(program, os.path.join(library, 'VlmMedia'), display, SETTINGS, ['/s'])
    try:
        deadline = time.perf_counter() + 120
        while sum(line.startswith('Total Frames Drawn') for line in run.log_lines()) < SCREENS_BEFORE:
            if time.perf_counter() > deadline or run.process.poll() is not None:
                raise RuntimeError('no %d screens over %s' % (SCREENS_BEFORE, library))
            time.sleep(0.01)
        time.sleep(rng.uniform(0, 1))
        subprocess.run(['xdotool', 'key', 'Escape'], env=run.env, check=True)
        started = time.perf_counter()
        try:
            run.process.wait(30)
        except subprocess.TimeoutExpired:
            run.process.kill()
            run.process.wait()
            return float('inf')
        return time.perf_counter() - started
    finally:
        run.remove()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    program_run.add_program_arguments(parser)
    parser.add_argument('--rounds', type=int, default=7)
    parser.add_argument('--baseline', help='an earlier Vistaloom build, run in the same rounds')
    parser.add_argument('--pictures', default='1000,1000000')
    args = parser.parse_args()
    programs = {'program': program_run.release_program(args.program)}
    if args.baseline:
        programs['baseline'] = os.path.abspath(args.baseline)
    sizes = [int(n) for n in args.pictures.split(',')]
    libraries = {n: make_library(args.media_cache, n) for n in sizes}
    rng = random.Random(35)
    esc = {(name, n): [] for name in programs for n in sizes}
    with program_run.Xvfb() as xvfb:
        for number in range(args.rounds):
            for name, program in programs.items():
                for n in sizes:
                    seconds = esc_round(program, libraries[n], xvfb.display, rng)
                    esc[(name, n)].append(seconds)
                    print('round %d %-8s %9d pictures: Esc to gone %6.0f ms' % (number + 1, name, n, seconds * 1000),
                          flush=True)
    print('\nEsc at one screen a second, to the process gone (median of %d rounds, ms):' % args.rounds)
    print('%-10s' % '' + ''.join('%12d' % n for n in sizes) + '%16s' % 'large - small')
    ok = True
    for name in programs:
        medians = [statistics.median(esc[(name, n)]) * 1000 for n in sizes]
        print('%-10s' % name + ''.join('%12.0f' % m for m in medians) + '%16.0f' % (medians[-1] - medians[0]))
        if name == 'program':
            ok = medians[-1] - medians[0] <= 20
    print('target (Esc over the large library at most 20 ms slower than over the small one): %s'
          % ('met' if ok else 'NOT MET'))
    sys.exit(0 if ok else 1)


if __name__ == '__main__':
    main()
