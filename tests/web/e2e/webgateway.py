"""The simulated appliance with its web interface, and a headless Chromium on
it, for the web interface's end-to-end tests.

A test starts scripts/run-gateway.sh in a fresh sandbox with its own port and
key offsets (a slot taken with flock, as the C++ harness does), reads the web
interface's address from what the script prints, and ends the script (which
stops everything it started) by its process id.

Environment (set by CMake): SMSWEB_BUILD_DIR, SMSWEB_SOURCE_DIR,
SMSWEB_SCREENSHOTS (where screenshots go). Exit status 77 is a skip.
"""
import errno
import fcntl
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

SKIP = 77
BUILD = os.environ.get('SMSWEB_BUILD_DIR', '')
SOURCE = os.environ.get('SMSWEB_SOURCE_DIR', '')
SHOTS = os.environ.get('SMSWEB_SCREENSHOTS', os.path.join(BUILD or tempfile.gettempdir(), 'web-screenshots'))
LOCK_DIR = '/tmp/smsgw-harness-locks'
PORTS = [20205, 20207, 20208, 32000] + list(range(40403, 40412))
KEY_BASE = 500000


def browser_missing():
    """Why the browser tests cannot run here, or None."""
    for path in ('/usr/bin/chromium', '/usr/bin/chromedriver'):
        if not os.access(path, os.X_OK):
            return f'{path} is missing (scripts/install-deps.sh --browser-tests installs Chromium and its driver)'
    try:
        import selenium  # noqa: F401
    except ImportError:
        return 'python3-selenium is missing (scripts/install-deps.sh --browser-tests installs it)'
    if not os.access(os.path.join(BUILD, 'tools/web/smsweb'), os.X_OK):
        return 'smsweb was not built (no cpp-httplib: scripts/install-deps.sh --web installs it)'
    return None


def udp_port_free(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.bind(('127.0.0.1', port))
        return True
    except OSError:
        return False
    finally:
        s.close()


def keys_free(k):
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    for key in (99, 12):
        if libc.shmget(key + KEY_BASE + 1000 * k, 0, 0) >= 0 or ctypes.get_errno() != errno.ENOENT:
            return False
    return True


def take_slot():
    """An offset slot no other sandbox holds: (k, lock file kept open)."""
    os.makedirs(LOCK_DIR, mode=0o1777, exist_ok=True)
    start = (os.getpid() * 31) % 240
    for i in range(240):
        k = 1 + (start + i) % 240
        f = open(os.path.join(LOCK_DIR, f'slot-{k}'), 'a+')
        try:
            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            f.close()
            continue
        if all(udp_port_free(p + 100 * k) for p in PORTS) and keys_free(k):
            return k, f
        f.close()
    raise RuntimeError('no free port and key offset slot')


class Gateway:
    """run-gateway.sh in a fresh sandbox; stop() ends it and what it started."""

    def __init__(self, scale=10, extra=()):
        self.slot, self._lock = take_slot()
        self.port_offset = 100 * self.slot
        self.key_offset = KEY_BASE + 1000 * self.slot
        self.root = tempfile.mkdtemp(prefix='smsweb-e2e-')
        self.out_path = os.path.join(self.root, 'run-gateway.out')
        env = dict(os.environ, SMSGW_BUILD=BUILD)
        args = ['bash', os.path.join(SOURCE, 'scripts/run-gateway.sh'), '--no-build', '--root', self.root,
                '--port-offset', str(self.port_offset), '--key-offset', str(self.key_offset),
                '--scale', str(scale), '--web-port', '0', *extra]
        self._out = open(self.out_path, 'w')
        self.proc = subprocess.Popen(args, stdout=self._out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                     env=env, start_new_session=True)
        self.url = self._wait_for_address()
        self.pids = dict(re.findall(r'^\s+(\S+)\s+pid (\d+)$', self.output(), re.M))

    def output(self):
        with open(self.out_path) as f:
            return f.read()

    def _wait_for_address(self):
        deadline = time.time() + 60
        while time.time() < deadline:
            m = re.search(r'web interface\s+(http://127\.0\.0\.1:\d+/)', self.output())
            if m:
                return m.group(1)
            if self.proc.poll() is not None:
                break
            time.sleep(0.1)
        raise RuntimeError('run-gateway.sh printed no web address:\n' + self.output())

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self._out.close()
        self._lock.close()
        if os.environ.get('SMSGW_KEEP') != '1':
            shutil.rmtree(self.root, ignore_errors=True)

    def path(self, logical):
        return os.path.join(self.root, logical.lstrip('/'))

    def read(self, logical):
        try:
            with open(self.path(logical), 'rb') as f:
                return f.read().decode('latin-1')
        except FileNotFoundError:
            return ''

    def command(self, text, timeout=10):
        """One command to msgcore's command port, as the web interface sends it."""
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.settimeout(timeout)
        try:
            port = 20205 + self.port_offset
            data = text.encode('latin-1')
            s.sendto(str(len(data)).encode(), ('127.0.0.1', port))
            s.sendto(data, ('127.0.0.1', port))
            return s.recv(65536).decode('latin-1')
        finally:
            s.close()

    def sim(self, request, timeout=10):
        """One request to the modem simulator's control socket; the reply without its final '.' line."""
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(timeout)
        try:
            s.connect(self.path('/var/run/gsmsim.ctl'))
            s.sendall((request + '\n').encode())
            reply = b''
            while not (reply == b'.\n' or reply.endswith(b'\n.\n')):
                chunk = s.recv(65536)
                if not chunk:
                    break
                reply += chunk
            return reply.decode('utf-8', 'replace')[:-2].rstrip('\n')
        finally:
            s.close()

    def api(self, path):
        """A GET of the interface's API, as its pages make it."""
        req = urllib.request.Request(self.url.rstrip('/') + path, headers={'X-Requested-By': 'smsweb'})
        with urllib.request.urlopen(req, timeout=20) as r:
            return json.load(r)

    def wait_ready(self, timeout=60):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.api('/api/status')['process']['ready'] == 'ready':
                return
            time.sleep(0.2)
        raise AssertionError('the modem never became ready:\n' + self.read('/logs/mdmlink.log')[-2000:])

    def syslog(self):
        return self.read('/var/log/messages')

    def missing(self, feature_lines):
        """The first placeholder line of msgcore (its own "not available" log lines) found, or None."""
        log = self.syslog()
        for line in feature_lines:
            if line in log:
                return line
        return None


def new_browser(width=1100, height=900):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for flag in ('--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', f'--window-size={width},{height}'):
        options.add_argument(flag)
    profile = tempfile.mkdtemp(prefix='smsweb-chromium-')
    options.add_argument(f'--user-data-dir={profile}')
    if hasattr(os, 'geteuid') and os.geteuid() == 0:
        options.add_argument('--no-sandbox')  # Chromium refuses to start as root without it
    driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
    driver.profile_dir = profile
    return driver


class WebTest(unittest.TestCase):
    """A gateway and a browser per test; screenshots with shot()."""

    def setUp(self):
        self.gw = Gateway()
        self.addCleanup(self.gw.stop)
        self.browser = new_browser()
        self.addCleanup(self._quit_browser)
        self.gw.wait_ready()

    def _quit_browser(self):
        self.browser.quit()
        shutil.rmtree(self.browser.profile_dir, ignore_errors=True)

    def open(self, page):
        self.browser.get(self.gw.url + page)
        self.wait_until(lambda: self.browser.execute_script('return document.readyState') == 'complete')

    def wait_until(self, cond, timeout=30, what='the condition'):
        deadline = time.time() + timeout
        last = None
        while time.time() < deadline:
            try:
                last = cond()
                if last:
                    return last
            except Exception as e:  # an element not there yet
                last = e
            time.sleep(0.1)
        raise AssertionError(f'timed out waiting for {what} (last: {last!r})')

    def by_id(self, id_):
        return self.browser.find_element('id', id_)

    def message(self, id_):
        """The text and kind ('ok', 'error', 'info') of a message line once it shows."""
        el = self.by_id(id_)
        self.wait_until(lambda: el.is_displayed() and el.text, what=f'a message in #{id_}')
        return el.text, el.get_attribute('class').replace('msg', '').strip()

    def type_into(self, id_, text):
        el = self.by_id(id_)
        el.clear()
        el.send_keys(text)

    def shot(self, name):
        """The whole page as build/web-screenshots/<name>.png (the window is made as tall as the page)."""
        os.makedirs(SHOTS, exist_ok=True)
        size = self.browser.get_window_size()
        height = self.browser.execute_script('return document.documentElement.scrollHeight')
        self.browser.set_window_size(size['width'], min(max(height + 140, size['height']), 6000))
        try:
            self.browser.save_screenshot(os.path.join(SHOTS, f'{name}.png'))
        finally:
            self.browser.set_window_size(size['width'], size['height'])

    # ---- steps the pages' tests share --------------------------------------

    def add_contact(self, name, number, description=''):
        """Adds a contact with the phone book page's form; the message shown."""
        self.open('phonebook.html')
        self.type_into('contact-name', name)
        self.type_into('contact-number', number)
        self.type_into('contact-description', description)
        self.by_id('contact-save').click()
        return self.message('contact-msg')

    def add_group(self, name, members=()):
        """Adds a group on the phone book page and puts the contacts (found by search) in it."""
        self.open('phonebook.html')
        self.type_into('group-name', name)
        self.browser.find_element('css selector', '#group-form button[type=submit]').click()
        text, kind = self.message('groups-msg')
        self.assertEqual(kind, 'ok', text)
        self.row_button('groups', name, 'Members').click()
        self.wait_until(lambda: self.by_id('members-section').is_displayed(), what='the members section')
        for member in members:
            self.type_into('member-search', member)
            self.row_button('member-candidates', member, 'Add').click()
            self.wait_until(lambda: any(member in r.text for r in self.rows('members')), what=f'{member} in {name}')

    def rows(self, table):
        return self.browser.find_elements('css selector', f'#{table} tbody tr')

    def row_button(self, table, text, label):
        """The button of the first row of the table that shows the text."""
        def find():
            for row in self.rows(table):
                if text in row.text:
                    for b in row.find_elements('tag name', 'button'):
                        if b.text == label:
                            return b
            return None
        return self.wait_until(find, what=f'a row with {text!r} in #{table}')

    def require_address_book(self):
        reply = self.gw.command('get-sms total-entries phone_book^|^')
        if reply == 'ERROR':
            self.skipTest('msgcore does not carry out address-book commands yet '
                          '("get-sms total-entries phone_book^|^" answers ERROR)')


def main():
    why = browser_missing()
    if why:
        print(f'SKIPPED: browser tests: {why}')
        sys.exit(SKIP)
    result = unittest.main(exit=False, verbosity=2).result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.skipped and len(result.skipped) == result.testsRun:
        for test, why in result.skipped:
            print(f'SKIPPED: {test.id()}: {why}')
        sys.exit(SKIP)
    sys.exit(0)
