"""The send page's character counter gives the parts and the encoding that
the modem process will use: its counts are compared, text by text, with the
modem process's own span count (web_span_table links the modem process's
code)."""
import os
import random
import shutil
import subprocess
import tempfile

import webgateway
from webgateway import WebTest


def cases():
    """(sevenbit, joined, text) rows around the part boundaries, escape pairs
    on the cuts, ten parts and more, and UCS2."""
    rng = random.Random(19)
    rows = []
    for sevenbit in ('gsm', 'pccp437'):
        for joined in (False, True):
            for n in (1, 152, 153, 154, 160, 161, 306, 307, 308, 459, 460, 1377, 1378, 1386, 1530, 1531, 1541, 3000):
                rows.append((sevenbit, joined, 'a' * n))
            for k in (151, 152, 153, 154, 159, 160, 305, 306):
                rows.append((sevenbit, joined, 'a' * k + '[' + 'b' * (170 + k % 7)))
                rows.append((sevenbit, joined, '{' * (k // 2) + 'x' * (k % 3) + '}' * 90))
            for _ in range(12):
                n = rng.randint(100, 1700)
                rows.append((sevenbit, joined, ''.join(rng.choice('abc []{}~^|\\\n') for _ in range(n))))
            for n in (1, 70, 71, 128, 129, 130, 576, 577, 620, 621, 700):
                rows.append((sevenbit, joined, '\u20ac' * n))
            rows.append((sevenbit, joined, 'e\u0301' * 40 + '\U0001F600' * 20))
    rows.append(('pccp437', False, '\u00e9' * 71))  # Latin-1, but not in the plain 7-bit code
    rows.append(('gsm', False, '\u00e9' * 161))
    return rows


def modem_counts(rows):
    lines = []
    for sevenbit, joined, text in rows:
        if all(ord(c) <= 0xFF for c in text) and encoding_of(text, sevenbit) == 0:
            enctype, data = 0, text.encode('latin-1')
        else:
            enctype, data = 2, text.encode('utf-16-be').hex().encode()
        code = '3gpp' if sevenbit == 'gsm' else 'pccp437'
        lines.append(f'{int(joined)} {code} {enctype} {data.hex()}')
    root = tempfile.mkdtemp(prefix='smsweb-spans-')
    out = subprocess.run([os.path.join(webgateway.BUILD, 'tests/web/web_span_table')], input='\n'.join(lines) + '\n',
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                         env=dict(os.environ, SMSGW_ROOT=root), check=True).stdout
    shutil.rmtree(root, ignore_errors=True)
    return [int(x) for x in out.split()]


GSM_LATIN1 = {0xA1, 0xA3, 0xA4, 0xA5, 0xA7, 0xBF, 0xC4, 0xC5, 0xC6, 0xC7, 0xC9, 0xD1, 0xD6, 0xD8, 0xDC, 0xDF, 0xE0,
              0xE4, 0xE5, 0xE6, 0xE8, 0xE9, 0xEC, 0xF1, 0xF2, 0xF6, 0xF8, 0xF9, 0xFC}


def encoding_of(text, sevenbit):
    def fits(c):
        plain = 0x20 <= c <= 0x7E or c in (10, 13)
        return plain if sevenbit != 'gsm' else (plain and c != 0x60) or c in GSM_LATIN1
    return 0 if all(fits(ord(c)) for c in text) else 2


class Counter(WebTest):
    def test_counter_agrees_with_the_modem_process(self):
        rows = cases()
        expected = modem_counts(rows)
        self.open('send.html')
        got = self.browser.execute_script(
            'return arguments[0].map(([sevenbit, joined, text]) => {'
            '  const a = SmsCount.analyse(text, { sevenbit, joined }); return [a.parts, a.encodingNumber]; });',
            [list(r) for r in rows])
        for row, want, (parts, encoding) in zip(rows, expected, got):
            self.assertEqual(encoding, encoding_of(row[2], row[0]), row[:2])
            self.assertEqual(parts, want, f'{row[0]} joined={row[1]} {len(row[2])} characters: {row[2][:40]!r}...')

    def test_the_page_shows_parts_and_encoding_while_typing(self):
        with open(self.gw.path('/var/config/api.conf'), 'a') as f:
            f.write('sevenbit-charset=3gpp\n')
        self.open('send.html')
        self.type_into('text', 'a' * 160)
        self.wait_until(lambda: '160 characters, GSM 7-bit, 1 part' in self.by_id('counter').text, what='one part')
        self.by_id('text').send_keys('[')
        # "[" is an escape pair (2); without joined parts (text mode) a part gives up 6 for its "(1of2)" marker.
        self.wait_until(lambda: '162 characters, GSM 7-bit, 2 parts (154 per part, 146 left' in self.by_id('counter').text,
                        what='two parts')
        self.type_into('text', 'Grüße € ' * 10)
        self.wait_until(lambda: 'UCS2, 2 parts (64 per part' in self.by_id('counter').text, what='UCS2 parts')
        self.shot('send-counter-ucs2')


if __name__ == '__main__':
    webgateway.main()
