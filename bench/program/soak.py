#!/usr/bin/env python3
"""Soak run: the Release program in full screen under Xvfb, advancing every second over the
sample media plus 1,000 generated pictures (various sizes, a few 24-megapixel JPEGs). Prints the
screens built, resident memory at the start, at samples between and at the end with the growth
per screen, open descriptors, threads, child processes and CPU; at the end the program is asked to
stop as a session end does and nothing of it may be left running.

Usage: soak.py [--minutes 10] [--program PATH] [--media-cache DIR] [--window]
The generated pictures are kept in the media cache (default: the temporary folder) for later runs.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

import program_run

PICTURES = 1000
LARGE_JPEGS = 5
# (width, height, format) of the generated pictures, taken in turn.
SIZES = [(160, 120, 'jpg'), (320, 240, 'png'), (640, 480, 'jpg'), (1024, 768, 'jpg'), (1920, 1080, 'jpg'),
         (600, 900, 'png'), (1200, 400, 'jpg'), (2048, 1536, 'jpg'), (400, 400, 'gif'), (800, 600, 'bmp'),
         (3000, 2000, 'jpg'), (90, 300, 'png')]
BATCH = 50
SAMPLE_SECONDS = 5
# Under this the growth is noise: 3 MiB over the 600 screens of a ten-minute run.
FLAT_KIB_PER_SCREEN = 5


def make_batch(folder, first, count):
    """One plasma base, recoloured and resized into `count` pictures by a single convert."""
    command = ['convert', '-seed', str(first + 1), '-size', '800x600', 'plasma:fractal', '-blur', '0x1']
    for number in range(first, first + count):
        width, height, kind = SIZES[number % len(SIZES)]
        name = os.path.join(folder, 'soak_%04d.%s' % (number, kind))
        command += ['(', '+clone', '-modulate', '100,100,%d' % (number * 37 % 200), '-resize',
                    '%dx%d!' % (width, height), '-quality', '85', '-write', name, '+delete', ')']
    subprocess.run(command + ['null:'], check=True)


def make_large(folder, number):
    name = os.path.join(folder, 'soak_large_%d.jpg' % number)
    subprocess.run(['convert', '-seed', str(100 + number), '-size', '750x500', 'plasma:fractal', '-filter',
                    'triangle', '-resize', '6000x4000!', '-quality', '85', name], check=True)


def make_media(cache):
    """The sample media plus the generated pictures in their own subfolder of DefaultImages."""
    media = os.path.join(cache, 'soak-media')
    stamp = os.path.join(media, 'complete')
    if os.path.exists(stamp):
        return media
    started = time.perf_counter()
    program_run.copy_sample_media(media)
    folder = os.path.join(media, 'DefaultImages', 'Generated')
    os.makedirs(folder, exist_ok=True)
    ordinary = PICTURES - LARGE_JPEGS
    with ThreadPoolExecutor(3) as pool:
        jobs = [pool.submit(make_batch, folder, first, min(BATCH, ordinary - first))
                for first in range(0, ordinary, BATCH)]
        jobs += [pool.submit(make_large, folder, n) for n in range(LARGE_JPEGS)]
        for job in jobs:
            job.result()
    open(stamp, 'w').close()
    print('generated %d pictures in %.1f s' % (len(os.listdir(folder)), time.perf_counter() - started))
    return media


class ScreenCounter:
    """Counts the revealed screens in the diagnostic log as it grows."""

    def __init__(self, path):
        self.file = open(path, encoding='utf-8', errors='replace')
        self.pending = ''
        self.screens = 0
        self.failed_loads = 0
        self.messages = []

    def update(self):
        self.pending += self.file.read()
        lines = self.pending.split('\n')
        self.pending = lines.pop()
        for line in lines:
            if line.startswith('Total Frames Drawn on Current Screen:'):
                self.screens += 1
            elif line.startswith('Cell content failed to load'):
                self.failed_loads += 1
            elif line.startswith('Message:'):
                self.messages.append(line)
        return self.screens


def wait_for_next_screen(run, counter, timeout=10):
    """Returns just after the next screen was revealed: its pictures are decoded and the next
    build has not begun, so that every sample sees the show at rest between two screens."""
    seen = counter.update()
    deadline = time.perf_counter() + timeout
    while counter.update() == seen:
        if run.process.poll() is not None:
            raise RuntimeError('the program ended early (exit %s)' % run.process.returncode)
        if time.perf_counter() > deadline:
            raise RuntimeError('no screen revealed within %d s' % timeout)
        time.sleep(0.005)


def slope(points):
    """Theil-Sen slope of y over x: the median of the slopes between every two points, which a
    sample or two caught at a high moment does not tilt."""
    slopes = [(y2 - y1) / (x2 - x1) for i, (x1, y1) in enumerate(points) for x2, y2 in points[i + 1:] if x2 != x1]
    return statistics.median(slopes) if slopes else 0.0


def soak(program, media, minutes, window):
    settings = {'acNumberEditAutoAdvanceSeconds.Value': 1}
    arguments = ['/window'] if window else ['/s']
    with program_run.Xvfb() as xvfb:
        run = program_run.ProgramRun(program, media, xvfb.display, settings, arguments)
        try:
            counter = ScreenCounter(run.log_path)
            run.wait_for_line('Total Frames Drawn on Current Screen:', 60)
            wait_for_next_screen(run, counter)
            start = time.perf_counter()
            first = dict(run.sample(), t=0.0, screens=counter.screens)
            samples = [first]
            duration = minutes * 60
            while time.perf_counter() - start < duration:
                time.sleep(min(SAMPLE_SECONDS, max(0.0, duration - (time.perf_counter() - start))))
                wait_for_next_screen(run, counter)
                samples.append(dict(run.sample(), t=time.perf_counter() - start, screens=counter.screens))
            code, left = run.stop()
            steady = report(samples, counter, code, left)
            return steady and not left and code == 0
        finally:
            run.remove()


def report(samples, counter, code, left):
    first, last = samples[0], samples[-1]
    built = last['screens'] - first['screens']
    print('\nsoak: %.0f s, advance every 1 s, %d screens built after the first (%.2f per second)'
          % (last['t'], built, built / max(last['t'], 1)))
    print('%8s %8s %9s %9s %9s %5s %8s %9s %8s' % ('time s', 'screens', 'RSS MiB', 'anon', 'file+shm', 'fds',
                                                  'threads', 'children', 'CPU s'))
    step = max(1, len(samples) // 10)
    for s in samples[::step] + ([last] if (len(samples) - 1) % step else []):
        print('%8.0f %8d %9.1f %9.1f %9.1f %5d %8d %9d %8.1f' % (s['t'], s['screens'], s['rss_kib'] / 1024,
                                                                s['anon_kib'] / 1024, s['file_kib'] / 1024, s['fds'],
                                                                s['threads'], s['children'], s['cpu_s']))
    # Growth is read over the second half: by then the caches are full, every decoding thread
    # has run and the libraries, codecs and fonts that some pictures and quotes need are mapped.
    steady = [s for s in samples if s['t'] >= last['t'] / 2]
    per_screen = slope([(s['screens'], s['rss_kib']) for s in steady])
    anon_per_screen = slope([(s['screens'], s['anon_kib']) for s in steady])
    peak = max(s['rss_kib'] for s in samples)
    print('RSS at the start %.1f MiB, at half time %.1f MiB, at the end %.1f MiB, peak %.1f MiB'
          % (first['rss_kib'] / 1024, steady[0]['rss_kib'] / 1024, last['rss_kib'] / 1024, peak / 1024))
    print('  anonymous (heap) %.1f -> %.1f -> %.1f MiB; file-backed and shared %.1f -> %.1f -> %.1f MiB'
          % (first['anon_kib'] / 1024, steady[0]['anon_kib'] / 1024, last['anon_kib'] / 1024,
             first['file_kib'] / 1024, steady[0]['file_kib'] / 1024, last['file_kib'] / 1024))
    flat = per_screen <= FLAT_KIB_PER_SCREEN
    print('growth per screen over the second half (Theil-Sen, %d samples): %.2f KiB (anonymous %.2f KiB); '
          'flat (at most %d KiB per screen): %s' % (len(steady), per_screen, anon_per_screen, FLAT_KIB_PER_SCREEN,
                                                    'yes' if flat else 'NO'))
    early = [s for s in samples if s['t'] < last['t'] / 2]
    for key, label in (('fds', 'open descriptors'), ('threads', 'threads'), ('children', 'child processes')):
        print('%s: %d at the start, %d at half time, %d at the end (max %d)'
              % (label, first[key], steady[0][key], last[key], max(s[key] for s in samples)))
    # Descriptors and threads come while the show starts up (decoding workers, the folder watch);
    # after that none may pile up.
    steady_resources = all(last[key] <= max(s[key] for s in early) for key in ('fds', 'threads', 'children'))
    print('descriptors, threads and children no higher at the end than in the first half: %s'
          % ('yes' if steady_resources else 'NO'))
    cpu = last['cpu_s'] - first['cpu_s']
    print('CPU %.1f s over %.0f s: %.1f %% of one core, %.1f ms per screen'
          % (cpu, last['t'], 100 * cpu / max(last['t'], 1), 1000 * cpu / max(built, 1)))
    print('cells that failed to load: %d; message boxes: %d' % (counter.failed_loads, len(counter.messages)))
    for message in counter.messages[:5]:
        print('  ' + message)
    print('stopped with SIGTERM: exit %s, processes left running: %s' % (code, left or 'none'))
    return flat and steady_resources


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--minutes', type=float, default=10)
    parser.add_argument('--program', help='the Vistaloom program (default: build it in build-rel)')
    parser.add_argument('--media-cache', default=os.path.join(tempfile.gettempdir(), 'vistaloom-bench'))
    parser.add_argument('--window', action='store_true', help='run in a window instead of full screen')
    args = parser.parse_args()
    program = program_run.release_program(args.program)
    media = make_media(args.media_cache)
    sys.exit(0 if soak(program, media, args.minutes, args.window) else 1)


if __name__ == '__main__':
    main()
