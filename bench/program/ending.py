#!/usr/bin/env python3
"""How fast the program ends while pictures decode: the Release program in full screen under an
Xvfb display of its own, over three media folders: small pictures, 8000 x 8000 PNGs and 1080p
movies. Esc is pressed while the first screen's pictures decode, and the time from the key to the
process gone is taken, in interleaved rounds (small, PNGs, movies, small, ...), medians printed
side by side; the screen of small pictures is the peer. Then the X server is killed while the PNGs
decode, with the stand-in key-locking library beside the program and muting on: the time from the
kill to the locks released (the stand-in's log shows wlRestoreAll), to the volume restored (the
diagnostic log) and to the process gone.

Usage: ending.py [--rounds 5] [--program PATH] [--standin PATH] [--media-cache DIR]
           [--baseline PATH]
--baseline runs a second program (an earlier build) in the same rounds, interleaved with the first.
Targets: Esc to the process gone at most 150 ms more than on the screen of small pictures; the
locks and the volume restored within 1 s of the X server going.
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

import program_run

SETTINGS = {
    'acNumberEditAutoAdvanceSeconds.Value': 30,
    'RadioGroupShowQuote.ItemIndex': 2,  # never: the screen is all pictures
    'acCheckGroupBoxDateMessages.Checked': '"False"',
    'acNumberEditImageItemsMin.Value': 6,
    'acNumberEditImageItemsMax.Value': 12,
}
KIOSK = {'acCheckGroupBoxKiosLocks.Checked': '"True"', 'CheckBoxMuteSpeakerOnFullScreen.Checked': '"True"'}
SMALL = 40
HUGE = 12
MOVIES = 6
# After the first cell of the screen was loaded, the decodes are under way.
DECODING = 'Image cell:'
SETTLE_S = 0.3


def make_small(folder):
    command = ['convert', '-seed', '7', '-size', '400x300', 'plasma:fractal']
    for number in range(SMALL):
        command += ['(', '+clone', '-modulate', '100,100,%d' % (number * 37 % 200), '-quality', '85', '-write',
                    os.path.join(folder, 'small_%02d.jpg' % number), '+delete', ')']
    subprocess.run(command + ['null:'], check=True)


def make_huge(folder, number):
    subprocess.run(['convert', '-seed', str(number + 1), '-size', '500x500', 'plasma:fractal', '-filter', 'triangle',
                    '-resize', '8000x8000!', '-depth', '8',
                    os.path.join(folder, 'huge_%02d.png' % number)], check=True)


def make_movie(folder, number):
    # Key frames 10 s apart: a still decodes forward from the key frame before it, as cameras' do.
    subprocess.run(['ffmpeg', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i',
                    'testsrc2=size=1920x1080:rate=25:duration=40', '-vf', 'hue=h=%d' % (number * 60),
                    '-c:v', 'libx264', '-preset', 'veryfast', '-g', '250', '-pix_fmt', 'yuv420p',
                    os.path.join(folder, 'movie_%d.mp4' % number)], check=True)


def make_media(cache):
    """Three media folders (Books empty, pictures in DefaultImages), made once and kept."""
    root = os.path.join(cache, 'ending-media')
    stamp = os.path.join(root, 'complete')
    kinds = ('small', 'png 8000x8000', 'movie 1080p')
    folders = {kind: os.path.join(root, kind.split()[0]) for kind in kinds}
    if os.path.exists(stamp):
        return folders
    started = time.perf_counter()
    for folder in folders.values():
        os.makedirs(os.path.join(folder, 'Books'), exist_ok=True)
        os.makedirs(os.path.join(folder, 'DefaultImages'), exist_ok=True)
    images = {kind: os.path.join(folder, 'DefaultImages') for kind, folder in folders.items()}
    with ThreadPoolExecutor(3) as pool:
        jobs = [pool.submit(make_small, images['small'])]
        jobs += [pool.submit(make_huge, images['png 8000x8000'], n) for n in range(HUGE)]
        jobs += [pool.submit(make_movie, images['movie 1080p'], n) for n in range(MOVIES)]
        for job in jobs:
            job.result()
    open(stamp, 'w').close()
    print('media made in %.1f s' % (time.perf_counter() - started))
    return folders


def wait_gone(process, timeout=30):
    """Seconds until the process has ended (reaped), from now."""
    started = time.perf_counter()
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return float('inf')
    return time.perf_counter() - started


def esc_round(program, media, display):
    """Esc while the first screen decodes: seconds from the key to the process gone, and whether
    the screen was still waiting for pictures when the key came."""
    run = program_run.ProgramRun(program, media, display, SETTINGS, ['/s'])
    try:
        run.wait_for_line(DECODING, 60)
        time.sleep(SETTLE_S)
        waiting = not any(line.startswith('Total Frames Drawn') for line in run.log_lines())
        # Xvfb has no window manager: the key goes to the window under the pointer, the show. The
        # time runs from xdotool's end, when the key is with the X server: starting xdotool takes
        # longer while the decodes load every core, which is no part of the program's end.
        subprocess.run(['xdotool', 'key', 'Escape'], env=run.env, check=True)
        return wait_gone(run.process), waiting
    finally:
        run.remove()


def contents(path):
    try:
        with open(path, encoding='utf-8', errors='replace') as f:
            return f.read()
    except OSError:
        return ''


def x_lost_round(program, media, standin):
    """The X server killed while the PNGs decode: seconds from the kill to the locks released, to
    the volume restored and to the process gone."""
    with program_run.Xvfb() as xvfb:
        run = program_run.ProgramRun(program, media, xvfb.display, dict(SETTINGS, **KIOSK), ['/s'],
                                     library=standin)
        try:
            run.wait_for_line(DECODING, 60)
            time.sleep(SETTLE_S)
            calls = os.path.join(run.home, 'dwl_calls.log')
            xvfb.process.kill()
            killed = time.perf_counter()
            seen = {}
            deadline = killed + 30
            while len(seen) < 3 and time.perf_counter() < deadline:
                now = time.perf_counter()
                if 'locks' not in seen and 'wlRestoreAll' in contents(calls):
                    seen['locks'] = now
                if 'volume' not in seen and 'Restoring the volume' in contents(run.log_path):
                    seen['volume'] = now
                if 'gone' not in seen and run.process.poll() is not None:
                    seen['gone'] = now
                time.sleep(0.001)
            xvfb.process.wait()
            return tuple(seen.get(key, float('inf')) - killed for key in ('locks', 'volume', 'gone'))
        finally:
            run.remove()


def median_ms(values):
    return statistics.median(values) * 1000


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--rounds', type=int, default=5)
    parser.add_argument('--program', help='the Vistaloom program (default: build it in build-rel)')
    parser.add_argument('--baseline', help='an earlier Vistaloom build, run in the same rounds')
    parser.add_argument('--standin', help='the stand-in key-locking library dwlGina3.dll (default: build it)')
    parser.add_argument('--media-cache', default=os.path.join(tempfile.gettempdir(), 'vistaloom-bench'))
    args = parser.parse_args()
    programs = {'program': program_run.release_program(args.program)}
    if args.baseline:
        programs['baseline'] = os.path.abspath(args.baseline)
    standin = args.standin or program_run.release_target('dwl_standin_full', 'tests/dwl_standin/full/dwlGina3.dll')
    media = make_media(args.media_cache)

    esc = {(name, kind): [] for name in programs for kind in media}
    lost = {name: [] for name in programs}
    complete = {kind: 0 for kind in media}
    with program_run.Xvfb() as xvfb:
        for number in range(args.rounds):
            for name, program in programs.items():
                for kind, folder in media.items():
                    seconds, waiting = esc_round(program, folder, xvfb.display)
                    esc[(name, kind)].append(seconds)
                    complete[kind] += 0 if waiting else 1
                    print('round %d %-8s %-14s Esc to gone %7.0f ms' % (number + 1, name, kind, seconds * 1000),
                          flush=True)
    for number in range(args.rounds):
        for name, program in programs.items():
            result = x_lost_round(program, media['png 8000x8000'], standin)
            lost[name].append(result)
            print('round %d %-8s X server killed: locks %.0f ms, volume %.0f ms, gone %.0f ms'
                  % ((number + 1, name) + tuple(value * 1000 for value in result)), flush=True)

    print('\nEsc in full screen while the first screen decodes, to the process gone (median of %d rounds, ms):'
          % args.rounds)
    print('%-10s' % '' + ''.join('%16s' % kind for kind in media) + '%16s' % 'over small')
    ok = True
    for name in programs:
        small = median_ms(esc[(name, 'small')])
        worst = max(median_ms(esc[(name, kind)]) for kind in media)
        print('%-10s' % name + ''.join('%16.0f' % median_ms(esc[(name, kind)]) for kind in media)
              + '%16.0f' % (worst - small))
        if name == 'program':
            ok = ok and worst - small <= 150
    for kind, count in complete.items():
        if count:
            print('(%s: in %d rounds the screen stood complete when Esc came)' % (kind, count))
    print('\nX server killed while 8000 x 8000 PNGs decode (median of %d rounds, ms from the kill):' % args.rounds)
    print('%-10s%16s%16s%16s' % ('', 'locks released', 'volume restored', 'process gone'))
    for name in programs:
        columns = list(zip(*lost[name]))
        print('%-10s' % name + ''.join('%16.0f' % median_ms(column) for column in columns))
        if name == 'program':
            ok = ok and max(median_ms(columns[0]), median_ms(columns[1])) <= 1000
    print('\ntargets (Esc at most 150 ms over small pictures, locks and volume within 1 s): %s'
          % ('met' if ok else 'NOT MET'))
    sys.exit(0 if ok else 1)


if __name__ == '__main__':
    main()
