"""Every page loads without a script error, on a desktop and on a phone-sized
screen, and is saved as a screenshot; the status page shows the modem."""
import webgateway
from webgateway import WebTest

PAGES = ['index.html', 'phonebook.html', 'send.html', 'messages.html', 'status.html', 'triggers.html', 'csv.html']


class Pages(WebTest):
    def severe_console_errors(self):
        return [e for e in self.browser.get_log('browser') if e['level'] == 'SEVERE' and '/api/' not in e['message']]

    def test_every_page_loads_on_desktop_and_phone(self):
        for width, height, label in ((1100, 900, 'desktop'), (390, 844, 'phone')):
            self.browser.set_window_size(width, height)
            for page in PAGES:
                self.open(page)
                self.wait_until(lambda: self.browser.find_elements('css selector', 'nav a[aria-current="page"]'),
                                what=f'the navigation of {page}')
                self.assertEqual(self.severe_console_errors(), [], page)
                # Nothing wider than the screen but the tables, which scroll.
                overflow = self.browser.execute_script('return document.documentElement.scrollWidth - window.innerWidth')
                self.assertLessEqual(overflow, 0, f'{page} is wider than a {label} screen')
                self.shot(f'pages-{label}-{page.replace(".html", "")}')

    def test_status_page_shows_the_running_modem_and_its_statistics(self):
        self.open('status.html')
        self.wait_until(lambda: self.by_id('f-process').text.startswith('running'), what='the modem process')
        self.wait_until(lambda: self.by_id('f-ready').text == 'ready', what='the ready state')
        self.wait_until(lambda: self.by_id('f-signal').text == '17', what='the signal reading of the simulator')
        self.assertEqual(self.by_id('f-sim').text, 'Enabled')
        self.gw.sim('signal 25')
        self.wait_until(lambda: len(self.browser.execute_script(
            'return JSON.parse(sessionStorage.getItem("smsweb-signal-history") || "[]")')) >= 2, what='two readings')
        self.shot('status-with-chart')


if __name__ == '__main__':
    webgateway.main()
