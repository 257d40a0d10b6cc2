#!/usr/bin/env python3
"""Start-up benchmark: the Release program in full screen under Xvfb over 10,000 pictures in 100
folders and 50 books of 1,000 quotes each. Prints the time from the start to the first revealed
screen and its parts from the program's diagnostic log (books and folder scan, which run beside
the options window's construction, with the main thread's share of each; the first screen's
layout and reveal; the rest being the program's own start, Qt and the windows), beside `find` over
the same tree and `cat` of the books, and beside a bare Qt program that shows one full-screen
window and ends at its first paint (bare_qt_first_paint, built beside the program). Targets: the
folder scan and the books together take at most 2 x (find + cat); the start to the first revealed
screen takes at most 2 x the bare program's first paint. Warm cache: the tree is read once before
the runs.

Usage: startup.py [--runs 5] [--program PATH] [--bare PATH] [--media-cache DIR]
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

import program_run

FOLDERS = 100
PICTURES_PER_FOLDER = 100
BOOKS = 50
QUOTES_PER_BOOK = 1000
WORDS = ('light river stone quiet morning harbour lantern meadow winter summer patience courage '
         'friend road window garden letter silence music thunder candle mountain promise memory '
         'the a of and to in is that it was for on with as by at from but not never always every').split()


def make_pictures(folder):
    """A few small real pictures, copied into 100 folders of 100."""
    seeds = os.path.join(folder, 'seeds')
    os.makedirs(seeds, exist_ok=True)
    kinds = [(160, 120, 'jpg'), (200, 150, 'png'), (120, 160, 'jpg'), (240, 135, 'jpg'), (150, 150, 'png')]
    for i, (width, height, kind) in enumerate(kinds):
        subprocess.run(['convert', '-size', '%dx%d' % (width, height), 'gradient:#%06x-#%06x' %
                        (0x204060 + i * 0x101010, 0xe0c080 - i * 0x100810), '-quality', '85',
                        os.path.join(seeds, 'seed%d.%s' % (i, kind))], check=True)
    files = sorted(os.listdir(seeds))
    images = os.path.join(folder, 'DefaultImages')
    for f in range(FOLDERS):
        target = os.path.join(images, 'album_%03d' % f)
        os.makedirs(target, exist_ok=True)
        for p in range(PICTURES_PER_FOLDER):
            seed = files[(f + p) % len(files)]
            shutil.copyfile(os.path.join(seeds, seed),
                            os.path.join(target, 'picture_%03d%s' % (p, os.path.splitext(seed)[1])))
    shutil.rmtree(seeds)


def make_books(folder):
    """50 books of 1,000 quotes: "%" multi-line books and single-line books with a header."""
    rng = random.Random(18)
    books = os.path.join(folder, 'Books')
    os.makedirs(books, exist_ok=True)
    for b in range(BOOKS):
        quotes = []
        for _ in range(QUOTES_PER_BOOK):
            text = ' '.join(rng.choice(WORDS) for _ in range(rng.randint(6, 40))).capitalize() + '.'
            quotes.append(text + ' -- Author %d' % rng.randint(1, 500))
        if b % 2 == 0:
            body = '\n%\n'.join(q.replace(' -- ', '\n    -- ') for q in quotes) + '\n%\n'
        else:
            body = 'QzQuoteFile|Book %d|Generated quotes for the start-up benchmark||\n' % b + '\n'.join(quotes) + '\n'
        with open(os.path.join(books, 'book_%02d.txt' % b), 'w') as f:
            f.write(body)


def make_media(cache):
    media = os.path.join(cache, 'startup-media')
    stamp = os.path.join(media, 'complete')
    if not os.path.exists(stamp):
        started = time.perf_counter()
        shutil.rmtree(media, ignore_errors=True)
        make_pictures(media)
        make_books(media)
        open(stamp, 'w').close()
        print('made %d pictures in %d folders and %d books in %.1f s'
              % (FOLDERS * PICTURES_PER_FOLDER, FOLDERS, BOOKS, time.perf_counter() - started))
    return media


def timed(command, **kwargs):
    started = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **kwargs)
    return time.perf_counter() - started


def run_bare(bare, display):
    """Seconds from the start of the bare Qt program to its first paint."""
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM='xcb', QT_ENABLE_HIGHDPI_SCALING='0')
    started = time.perf_counter()
    process = subprocess.Popen([bare], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = process.stdout.readline()
    elapsed = time.perf_counter() - started
    process.wait(20)
    if line.strip() != 'first paint':
        raise RuntimeError('the bare Qt program did not paint')
    return elapsed


def run_program(program, media, display):
    """One start: seconds to the first revealed screen and the parts that the program logged."""
    run = program_run.ProgramRun(program, media, display, {}, ['/s'])
    try:
        total, _ = run.wait_for_line('Total Frames Drawn on Current Screen:', 120)
        # The reveal's timing is written after the screen's last line: wait for it too.
        run.wait_for_line('Timing: reveal ', 120)
        parts = {}
        for line in run.log_lines():
            if line.startswith('Timing: '):
                step, value = line[len('Timing: '):].rsplit(' ', 2)[0:2]
                parts.setdefault(step, float(value) / 1000)
        code, left = run.stop()
        if code != 0 or left:
            raise RuntimeError('the program ended with %s, left running: %s' % (code, left))
        return total, parts
    finally:
        run.remove()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    program_run.add_program_arguments(parser)
    parser.add_argument('--runs', type=int, default=5)
    parser.add_argument('--bare', help='the bare Qt program (default: bare_qt_first_paint beside the program)')
    args = parser.parse_args()
    program = program_run.release_program(args.program)
    bare = args.bare or os.path.join(os.path.dirname(program), 'bare_qt_first_paint')
    if not args.bare and not os.path.exists(bare):
        subprocess.run(['cmake', '--build', os.path.dirname(os.path.dirname(program)), '--target',
                        'bare_qt_first_paint'], check=True, stdout=subprocess.DEVNULL)
    media = make_media(args.media_cache)
    books = sorted(os.path.join(media, 'Books', name) for name in os.listdir(os.path.join(media, 'Books')))

    find = [timed(['find', media, '-type', 'f'])]  # the first read warms the cache
    cat = [timed(['cat'] + books)]
    totals, parts, bares = [], {}, []
    with program_run.Xvfb() as xvfb:
        run_program(program, media, xvfb.display)  # and the program's own first start
        run_bare(bare, xvfb.display)
        for _ in range(args.runs):
            find.append(timed(['find', media, '-type', 'f']))
            cat.append(timed(['cat'] + books))
            bares.append(run_bare(bare, xvfb.display))
            total, logged = run_program(program, media, xvfb.display)
            totals.append(total)
            for step, seconds in logged.items():
                parts.setdefault(step, []).append(seconds)

    def figures(values):
        """Median and best, in ms."""
        return statistics.median(values) * 1000, min(values) * 1000

    print('\nstart-up over %d pictures in %d folders and %d books of %d quotes (%d runs, warm cache)'
          % (FOLDERS * PICTURES_PER_FOLDER, FOLDERS, BOOKS, QUOTES_PER_BOOK, args.runs))
    print('  %-44s %9s %9s' % ('', 'median ms', 'best ms'))
    print('  %-44s %9.1f %9.1f' % (('start to the first revealed screen',) + figures(totals)))
    # The books and the picture list are read beside the options window's construction: the main
    # thread's share of them is what lies on the way to the first screen.
    beside = [('books', 'books (scan, read, count; beside)'), ('folder scan', 'folder scan (picture list; beside)')]
    labels = [('books on the main thread', 'books: the main thread\'s share'),
              ('folder scan on the main thread', 'folder scan: the main thread\'s share'),
              ('layout', 'first screen: layout'), ('reveal', 'first screen: reveal (decoding, drawing)')]
    for step, label in beside + labels:
        print('    %-42s %9.1f %9.1f' % ((label,) + figures(parts.get(step, [float('nan')]))))
    rest = [t - sum(parts[step][i] for step, _ in labels if step in parts) for i, t in enumerate(totals)]
    print('    %-42s %9.1f %9.1f' % (('the rest (program start, Qt, windows)',) + figures(rest)))
    print('  %-44s %9.1f %9.1f' % (('find -type f over the tree',) + figures(find[1:])))
    print('  %-44s %9.1f %9.1f' % (('cat of the books',) + figures(cat[1:])))
    print('  %-44s %9.1f %9.1f' % (('bare Qt program: start to first paint',) + figures(bares)))
    # Each side at its median over the runs: the scan and books of one run against find + cat.
    ours = figures([b + f for b, f in zip(parts['books'], parts['folder scan'])])[0]
    peer = figures([f + c for f, c in zip(find[1:], cat[1:])])[0]
    ratio = ours / peer
    print('  folder scan + books %.1f ms = %.2f x (find + cat) %.1f ms (medians); target at most 2: %s'
          % (ours, ratio, peer, 'met' if ratio <= 2 else 'MISSED'))
    first = figures(totals)[0] / figures(bares)[0]
    print('  first revealed screen %.1f ms = %.2f x the bare Qt first paint %.1f ms (medians); target at most 2: %s'
          % (figures(totals)[0], first, figures(bares)[0], 'met' if first <= 2 else 'MISSED'))
    sys.exit(0 if ratio <= 2 and first <= 2 else 1)


if __name__ == '__main__':
    main()
