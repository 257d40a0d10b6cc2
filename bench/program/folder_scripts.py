#!/usr/bin/env python3
"""A thousand folder scripts beside none: the Release program in full screen under an Xvfb display
of its own, one screen a second (the options' defaults otherwise), over 1,000 folders of one small
picture each, every folder with a "runimages.dat" that holds "$$$noquote" (each screen build runs
all thousand), and over the same folders without scripts (the peer). Per round, the screen builds'
layout time (the program's "Timing: layout" lines: the scripts run there) over the first screens,
then Esc at a random moment of a screen's whole cycle (the second between two screens and the
build of the next), from the key (xdotool done) to the process gone. Interleaved rounds; medians
and the worst side by side. Target: Esc with the scripts at most 50 ms slower than without, in the
median and at worst.

Usage: folder_scripts.py [--rounds 7] [--screens 5] [--program PATH] [--baseline PATH]
           [--media-cache DIR]
--baseline runs a second program (an earlier build) in the same rounds. The libraries are made
under the media cache once and kept.
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import time

import program_run

FOLDERS = 1000
SETTINGS = {'acNumberEditAutoAdvanceSeconds.Value': 1}
TARGET_ESC_MS = 50


def make_library(cache, scripts):
    """VlmMedia/DefaultImages/album_NNNN/picture.jpg (with runimages.dat) and one book, made once."""
    root = os.path.join(cache, 'vl-bench-scripts-%s' % ('with' if scripts else 'without'))
    stamp = os.path.join(root, 'complete')
    if os.path.exists(stamp):
        return root
    books = os.path.join(root, 'VlmMedia', 'Books')
    os.makedirs(books, exist_ok=True)
    with open(os.path.join(books, 'sayings.txt'), 'w') as f:
        f.write('Patience is a tree whose root is bitter.\nLight travels; so do we.\nThe river knows the way.\n')
    seed = os.path.join(root, 'seed.jpg')
    subprocess.run(['convert', '-size', '320x240', 'gradient:#204060-#e0c080', '-quality', '85', seed], check=True)
    for number in range(FOLDERS):
        folder = os.path.join(root, 'VlmMedia', 'DefaultImages', 'album_%04d' % number)
        os.makedirs(folder, exist_ok=True)
        os.link(seed, os.path.join(folder, 'picture.jpg'))
        if scripts:
            with open(os.path.join(folder, 'runimages.dat'), 'w') as f:
                f.write('$$$noquote\n')
    open(stamp, 'w').close()
    return root


def step_times(run, step):
    return [float(line.split()[2]) for line in run.log_lines() if line.startswith('Timing: %s ' % step)]


def show_round(program, library, display, screens, rng):
    """The layout times (ms) of the first screens, and the seconds from Esc to the process gone."""
    run = program_run.ProgramRun(program, os.path.join(library, 'VlmMedia'), display, SETTINGS, ['/s'])
    try:
        deadline = time.perf_counter() + 300
        while len(step_times(run, 'reveal')) < screens:
            if time.perf_counter() > deadline or run.process.poll() is not None:
                raise RuntimeError('no %d screens over %s' % (screens, library))
            time.sleep(0.01)
        layouts = step_times(run, 'layout')[:screens]
        # The next build begins a second after this screen stood: the key comes anywhere in the
        # second and the build after it.
        build = (statistics.median(layouts) + statistics.median(step_times(run, 'reveal')[:screens])) / 1000
        time.sleep(rng.uniform(0, 1 + build))
        return layouts, run.esc_to_gone()
    finally:
        run.remove()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    program_run.add_program_arguments(parser)
    parser.add_argument('--rounds', type=int, default=7)
    parser.add_argument('--screens', type=int, default=5)
    parser.add_argument('--baseline', help='an earlier Vistaloom build, run in the same rounds')
    args = parser.parse_args()
    programs = {'program': program_run.release_program(args.program)}
    if args.baseline:
        programs['baseline'] = os.path.abspath(args.baseline)
    libraries = {kind: make_library(args.media_cache, kind == 'scripts') for kind in ('scripts', 'none')}
    rng = random.Random(41)
    layout = {(name, kind): [] for name in programs for kind in libraries}
    esc = {(name, kind): [] for name in programs for kind in libraries}
    with program_run.Xvfb() as xvfb:
        for number in range(args.rounds):
            for name, program in programs.items():
                for kind, library in libraries.items():
                    times, seconds = show_round(program, library, xvfb.display, args.screens, rng)
                    layout[(name, kind)].extend(times)
                    esc[(name, kind)].append(seconds * 1000)
                    print('round %d %-8s %-8s layout median %7.1f ms (worst %7.1f); Esc to gone %6.0f ms'
                          % (number + 1, name, kind, statistics.median(times), max(times), seconds * 1000),
                          flush=True)
    print('\n1,000 folders of one picture, with a folder script each and without (medians of %d rounds):'
          % args.rounds)
    print('%-10s %-8s %16s %16s %16s' % ('', '', 'screen layout', 'Esc to gone', 'worst Esc'))
    ok = True
    for name in programs:
        for kind in libraries:
            print('%-10s %-8s %13.1f ms %13.0f ms %13.0f ms' % (name, kind, statistics.median(layout[(name, kind)]),
                                                                 statistics.median(esc[(name, kind)]),
                                                                 max(esc[(name, kind)])))
        slower = statistics.median(esc[(name, 'scripts')]) - statistics.median(esc[(name, 'none')])
        worse = max(esc[(name, 'scripts')]) - max(esc[(name, 'none')])
        print('%-10s Esc with the scripts - without: %.0f ms in the median, %.0f ms at worst' % (name, slower, worse))
        if name == 'program':
            ok = slower <= TARGET_ESC_MS and worse <= TARGET_ESC_MS
    print('target (Esc with the scripts at most %d ms slower than without, in the median and at worst): %s'
          % (TARGET_ESC_MS, 'met' if ok else 'NOT MET'))
    sys.exit(0 if ok else 1)


if __name__ == '__main__':
    main()
