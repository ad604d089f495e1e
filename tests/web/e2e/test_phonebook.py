"""The phone book page: add contacts and a group, find a contact by search as
you type, put it in the group, edit it, delete one; names with quotes and
semicolons stay data."""
import webgateway
from webgateway import WebTest

OBRIEN = "O'Brien; \"Jr\""


class Phonebook(WebTest):
    def setUp(self):
        super().setUp()
        self.require_address_book()

    def test_contacts_and_groups(self):
        self.assertEqual(self.add_contact(OBRIEN, '+4917012345', 'Met at "Expo"; booth 4'),
                         (f'Added {OBRIEN}.', 'ok'))
        self.assertEqual(self.add_contact('Alice', '5551234'), ('Added Alice.', 'ok'))
        self.add_group('Friends; "close"', [OBRIEN])
        self.shot('phonebook-group-members')

        # Search as you type, letter case aside.
        self.open('phonebook.html')
        self.by_id('search').send_keys("o'b")
        self.wait_until(lambda: [r.text for r in self.rows('contacts')] and
                        all(OBRIEN in r.text for r in self.rows('contacts')), what='only the match')
        self.assertIn('Met at "Expo"; booth 4', self.rows('contacts')[0].text)
        self.shot('phonebook-search')

        # Edit the description; the group keeps the contact.
        self.row_button('contacts', OBRIEN, 'Edit').click()
        self.type_into('contact-description', 'VIP')
        self.by_id('contact-save').click()
        self.assertEqual(self.message('contact-msg'), (f'Saved {OBRIEN}.', 'ok'))
        self.wait_until(lambda: 'VIP' in self.rows('contacts')[0].text, what='the new description')

        # Delete Alice after confirming.
        self.type_into('search', 'Ali')
        self.row_button('contacts', 'Alice', 'Delete').click()
        self.browser.switch_to.alert.accept()
        self.assertEqual(self.message('contacts-msg'), ('Deleted Alice.', 'ok'))
        self.by_id('search').clear()
        self.by_id('search').send_keys('A')
        self.wait_until(lambda: 'No contact' in self.by_id('contacts-msg').text, what='Alice gone')
        self.assertEqual(self.gw.command('get-sms total-entries phone_book^|^'), '1')
        self.shot('phonebook-after-delete')


if __name__ == '__main__':
    webgateway.main()
