"""A message injected at the simulated modem arrives in the inbox page."""
import webgateway
from webgateway import WebTest


class Inbox(WebTest):
    def test_injected_messages_arrive_in_the_inbox(self):
        self.open('messages.html')
        # The status byte is "1" from the modem's ready indication on, in the
        # middle of its initialisation; a message that comes before the modem is
        # told to deliver them is only stored, and read at the next sweep.
        self.wait_until(lambda: 'AT+CNMI=2,2,0,0,0' in self.gw.sim('commands'), timeout=60,
                        what='the modem set to deliver received messages')
        self.assertTrue(self.gw.sim('inject from=+4917012345 scts=26/03/05,12:34:56+04 Hello gateway; "quoted"')
                        .startswith('OK'))
        self.assertTrue(self.gw.sim('inject from=+4917099999 coding=ucs2 Grüße aus Köln €').startswith('OK'))
        rows = lambda: [r.text for r in self.browser.find_elements('css selector', '#inbox tbody tr')]
        self.wait_until(lambda: len(rows()) == 2, timeout=60, what='both messages in the inbox')
        newest, oldest = rows()
        self.assertIn('+4917099999', newest)
        self.assertIn('Grüße aus Köln €', newest)  # UCS2 shown as text
        self.assertIn('+4917012345', oldest)
        self.assertIn('26/03/05 12:34:56', oldest)
        self.assertIn('Hello gateway; "quoted"', oldest)
        self.shot('messages-inbox')


if __name__ == '__main__':
    webgateway.main()
