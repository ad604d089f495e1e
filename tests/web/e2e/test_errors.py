"""Every form reports what went wrong in words: input that the command
language cannot carry is refused before anything is sent, a refusal of the
gateway is shown with its reason, and a gateway that does not answer is named."""
import os
import signal

import webgateway
from webgateway import WebTest


class Errors(WebTest):
    def add_contact(self, name, number):
        self.type_into('contact-name', name)
        self.type_into('contact-number', number)
        self.by_id('contact-save').click()
        return self.message('contact-msg')

    def api_error(self, path, fields):
        """The error message of an API request made from the page as its forms make it."""
        return self.browser.execute_async_script(
            'const done = arguments[2];'
            'App.api(arguments[0], arguments[1]).then(() => done("accepted"), (e) => done(e.message));', path, fields)

    def test_input_the_command_language_cannot_carry_is_refused_in_words(self):
        self.open('phonebook.html')
        text, kind = self.add_contact('Ann^|^Lee', '555')
        self.assertEqual((text, kind), ('The name cannot contain "^|^"', 'error'))
        self.shot('errors-phonebook-separator')
        cases = [
            ('/api/contacts/add', {'name': 'two\nlines', 'number': '1'}, 'The name cannot contain a line break'),
            ('/api/contacts/add', {'name': 'Ann', 'number': '1^|'}, 'The number cannot end with "^|"'),
            ('/api/contacts/add', {'name': 'x' * 50, 'number': '1'}, 'The name is longer than 49 characters (50)'),
            ('/api/contacts/add', {'name': 'Zoë €', 'number': '1'}, 'The name holds a character that the gateway'),
            ('/api/groups/add', {'name': ''}, 'The group name is required'),
            ('/api/send', {'numbers': '555-1234', 'text': 'Hi'}, '"555-1234" is not a phone number'),
            ('/api/send', {'numbers': '555', 'text': 'a)|(b'}, 'the message cannot contain ")|("'),
            ('/api/send', {'text': 'Hi'}, 'choose at least one recipient'),
            ('/api/triggers/broadcast/add', {'keyword': 'K', 'text': 'T', 'group': '41]|[42'.encode().hex()},
             'A group name cannot contain "]|["'),
        ]
        for path, fields, want in cases:
            self.assertTrue(self.api_error(path, fields).startswith(want), (path, fields))

    def test_a_refusal_of_the_gateway_is_shown_with_its_reason(self):
        self.open('phonebook.html')
        self.add_contact("O'Brien; \"Jr\"", '+4917012345')
        text, kind = self.add_contact("O'Brien; \"Jr\"", '+4917012345')  # the second time at the latest
        self.assertEqual(kind, 'error')
        self.assertTrue(text.startswith('The gateway refused adding the contact'), text)
        self.shot('errors-phonebook-refused')

    def test_a_gateway_that_does_not_answer_is_named(self):
        os.kill(int(self.gw.pids['msgcore']), signal.SIGTERM)  # the msgcore this test's gateway started
        self.open('send.html')
        self.type_into('numbers', '5551234')
        self.type_into('text', 'Anyone there?')
        self.by_id('send-button').click()
        self.wait_until(lambda: 'no answer from the gateway' in self.by_id('send-msg').text, what='the time-out')
        self.assertEqual(self.by_id('send-msg').get_attribute('class'), 'msg error')
        self.shot('errors-send-no-answer')


if __name__ == '__main__':
    webgateway.main()
