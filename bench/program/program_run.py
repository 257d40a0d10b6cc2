"""Runs the real Vistaloom program for the program benchmarks: a Release build, a media folder of
our own beside a link to the program, a private HOME with a settings file, an Xvfb display of its
own, the diagnostic log, and readings of the running process from /proc."""
import os
import shutil
import signal
import subprocess
import tempfile
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SAMPLE_MEDIA = os.path.join(SOURCE_DIR, 'VlmMedia')
SCREEN = '1280x1024x24'
PAGE_SIZE = os.sysconf('SC_PAGE_SIZE')
CLOCK_TICKS = os.sysconf('SC_CLK_TCK')


def release_program(program=None):
    """The program to run: the one given, else the Vistaloom target of build-rel (built here)."""
    if program:
        return os.path.abspath(program)
    build = os.path.join(SOURCE_DIR, 'build-rel')
    subprocess.run(['cmake', '-S', SOURCE_DIR, '-B', build, '-DCMAKE_BUILD_TYPE=Release'],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(['cmake', '--build', build, '-j3', '--target', 'Vistaloom'], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(build, 'bin', 'Vistaloom')


def add_program_arguments(parser):
    """The arguments every program benchmark takes: the program and the folder of its media."""
    parser.add_argument('--program', help='the Vistaloom program (default: build it in build-rel)')
    parser.add_argument('--media-cache', default=os.path.join(tempfile.gettempdir(), 'vistaloom-bench'))


def release_target(target, output):
    """Another target of build-rel (built here), by its output's path under the build folder."""
    build = os.path.join(SOURCE_DIR, 'build-rel')
    subprocess.run(['cmake', '-S', SOURCE_DIR, '-B', build, '-DCMAKE_BUILD_TYPE=Release'],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(['cmake', '--build', build, '-j3', '--target', target], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build, output)


def write_settings(home, values):
    """The settings file the program reads from its configuration folder under HOME."""
    folder = os.path.join(home, 'Documents', 'Quazelworks', 'Vistaloom')
    os.makedirs(folder, exist_ok=True)
    lines = ['[Options.rsPropSaver]'] + ['%s=%s' % item for item in values.items()]
    with open(os.path.join(folder, 'Vistaloom.ini'), 'w', newline='') as f:
        f.write('\r\n'.join(lines) + '\r\n')


class Xvfb:
    """An X server of our own on a free display number."""

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ['Xvfb', '-displayfd', str(write_end), '-screen', '0', SCREEN, '-nolisten', 'tcp'],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            self.display = ':' + f.readline().strip()
        return self

    def __exit__(self, *args):
        self.process.terminate()
        self.process.wait()


class ProgramRun:
    """One run of the program from a folder that holds a link to it and the media folder
    `media` (laid out as VlmMedia: Books and DefaultImages). A key-locking `library` (the tests'
    stand-in) goes beside the program, its calls logged to dwl_calls.log in HOME."""

    def __init__(self, program, media, display, settings, arguments, wrapper=(), library=None):
        self.root = tempfile.mkdtemp(prefix='vl-run-')
        self.home = os.path.join(self.root, 'home')
        os.makedirs(os.path.join(self.home, 'runtime'), mode=0o700)
        write_settings(self.home, settings)
        self.log_path = os.path.join(self.home, 'debug.log')
        open(self.log_path, 'w').close()
        link = os.path.join(self.root, 'Vistaloom')
        os.symlink(program, link)
        os.symlink(os.path.abspath(media), os.path.join(self.root, 'VlmMedia'))
        if library:
            shutil.copy(library, os.path.join(self.root, 'dwlGina3.dll'))
        env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, 'config'),
                   XDG_DATA_HOME=os.path.join(self.home, 'data'),
                   XDG_RUNTIME_DIR=os.path.join(self.home, 'runtime'),
                   VISTALOOM_REGISTRY_FILE=os.path.join(self.home, 'registry.ini'),
                   VISTALOOM_DEBUG_LOG=self.log_path, QT_ENABLE_HIGHDPI_SCALING='0',
                   QT_QPA_PLATFORM='xcb', DISPLAY=display, VL_DWL_LOG=os.path.join(self.home, 'dwl_calls.log'))
        self.env = env
        self.started = time.perf_counter()
        # A wrapper (a profiler) runs the program as its child; the readings are then the wrapper's.
        self.process = subprocess.Popen(list(wrapper) + [link] + arguments, env=env, cwd=self.root,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pid = self.process.pid

    def log_lines(self):
        with open(self.log_path, encoding='utf-8', errors='replace') as f:
            return f.read().splitlines()

    def wait_for_line(self, prefix, timeout, poll=0.002):
        """Seconds from the start to the first log line that begins with `prefix`, and the line."""
        deadline = time.perf_counter() + timeout
        with open(self.log_path, encoding='utf-8', errors='replace') as f:
            pending = ''
            while time.perf_counter() < deadline:
                pending += f.read()
                lines = pending.split('\n')
                pending = lines.pop()
                for line in lines:
                    if line.startswith(prefix):
                        return time.perf_counter() - self.started, line
                if self.process.poll() is not None:
                    raise RuntimeError('the program ended (exit %s) before "%s"' % (self.process.returncode, prefix))
                time.sleep(poll)
        raise RuntimeError('no "%s" within %s s' % (prefix, timeout))

    def sample(self):
        """Resident memory (KiB: all, anonymous, file-backed and shared), open descriptors, threads, child processes and CPU seconds."""
        status = {}
        with open('/proc/%d/status' % self.pid) as f:
            for line in f:
                key, _, value = line.partition(':')
                status[key] = value.strip()
        with open('/proc/%d/stat' % self.pid) as f:
            fields = f.read().rsplit(')', 1)[1].split()
        # Fields after the name: state is the first, utime the 12th and stime the 13th.
        cpu = (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
        return {
            'rss_kib': int(status['VmRSS'].split()[0]),
            'anon_kib': int(status['RssAnon'].split()[0]),
            'file_kib': int(status['RssFile'].split()[0]) + int(status['RssShmem'].split()[0]),
            'fds': len(os.listdir('/proc/%d/fd' % self.pid)),
            'threads': int(status['Threads']),
            'children': len(child_processes(self.pid)),
            'cpu_s': cpu,
        }

    def esc_to_gone(self, timeout=30):
        """Presses Esc and waits for the process to end: the seconds from the key (xdotool done)
        to the process gone (infinite when it had to be killed)."""
        subprocess.run(['xdotool', 'key', 'Escape'], env=self.env, check=True)
        started = time.perf_counter()
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return float('inf')
        return time.perf_counter() - started

    def stop(self, timeout=20):
        """Ends the run as the session end does (SIGTERM); returns the exit code and the children
        that were left running."""
        children = child_processes(self.pid)
        self.process.send_signal(signal.SIGTERM)
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            code = 'killed after %d s' % timeout
        left = [c for c in children if os.path.exists('/proc/%d' % c)]
        return code, left

    def remove(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.root, ignore_errors=True)


def child_processes(pid):
    found = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open('/proc/%s/stat' % entry) as f:
                fields = f.read().rsplit(')', 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def copy_sample_media(target):
    """The bundled sample media, copied (books and pictures) into `target`."""
    shutil.copytree(os.path.join(SAMPLE_MEDIA, 'Books'), os.path.join(target, 'Books'), dirs_exist_ok=True)
    shutil.copytree(os.path.join(SAMPLE_MEDIA, 'DefaultImages'), os.path.join(target, 'DefaultImages'),
                    dirs_exist_ok=True)
