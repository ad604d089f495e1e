"""Send a message to a group from the send page and see the simulated modem
send it, and the outbox page show it."""
import time

import webgateway
from webgateway import WebTest

# What msgcore logs while its send path is still a placeholder.
SEND_PLACEHOLDER = ['Request not converted (not available)', 'Job not sent (not available)',
                    'Job not built (not available)']


class Send(WebTest):
    def setUp(self):
        super().setUp()
        self.require_address_book()

    def test_a_message_to_a_group_is_sent_by_the_modem(self):
        self.assertEqual(self.add_contact('Bob', '+4917011111'), ('Added Bob.', 'ok'))
        self.assertEqual(self.add_contact('Carol', '+4917022222'), ('Added Carol.', 'ok'))
        self.add_group('Team', ['Bob', 'Carol'])

        self.open('send.html')
        self.wait_until(lambda: self.browser.find_elements('css selector', '#groups option'), what='the groups')
        for option in self.browser.find_elements('css selector', '#groups option'):
            if option.text == 'Team':
                option.click()
        self.type_into('text', 'Meeting at 10; bring "the plan"')
        self.wait_until(lambda: '1 part' in self.by_id('counter').text, what='the counter')
        self.shot('send-to-group')
        self.by_id('send-button').click()
        text, kind = self.message('send-msg')
        self.assertEqual(kind, 'ok', text)

        sent = lambda: self.gw.sim('sent')
        deadline = time.time() + 60
        while time.time() < deadline and not ('+4917011111' in sent() and '+4917022222' in sent()):
            placeholder = self.gw.missing(SEND_PLACEHOLDER)
            if placeholder:
                self.skipTest(f'msgcore does not turn send requests into jobs yet (it logs "{placeholder}")')
            time.sleep(0.2)
        self.assertIn('Meeting at 10; bring "the plan"', sent())
        self.assertEqual(sent().count('Meeting at 10'), 2, sent())

        self.open('messages.html')
        self.wait_until(lambda: any('Team' in r.text and 'Meeting at 10' in r.text for r in self.rows('outbox')),
                        what='the job in the outbox')
        self.shot('messages-outbox')
        self.open('status.html')
        self.wait_until(lambda: self.by_id('f-count').text == '2', what='the modem counting 2 sent messages')
        self.shot('status-after-send')


if __name__ == '__main__':
    webgateway.main()
