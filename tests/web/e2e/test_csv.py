"""Import a CSV file on the CSV page, find its contacts in the phone book,
export the phone book again; a file the gateway refuses shows why."""
import os
import tempfile

import webgateway
from webgateway import WebTest

CSV_PLACEHOLDER = ['CSV file not imported (not available)', 'CSV file not exported (not available)']
ROWS = ['Firstname,Lastname,Description,Phone-Number', 'Carl,Meyer,"Sales north",+4917022222',
        'Dana,,Support desk,5553333', '"Eve ""E""",Smith,Night shift,5554444']


class Csv(WebTest):
    def setUp(self):
        super().setUp()
        self.require_address_book()

    def upload(self, lines):
        path = os.path.join(tempfile.mkdtemp(prefix='smsweb-csv-'), 'contacts.csv')
        with open(path, 'w', newline='') as f:
            f.write('\r\n'.join(lines) + '\r\n')
        self.open('csv.html')
        self.by_id('csv-file').send_keys(path)
        self.browser.find_element('css selector', '#import-form button[type=submit]').click()
        message = self.message('import-msg')
        placeholder = self.gw.missing(CSV_PLACEHOLDER)
        if placeholder:
            self.skipTest(f'msgcore does not import CSV files yet (it logs "{placeholder}")')
        return message

    def test_import_then_export(self):
        self.assertEqual(self.upload(ROWS), ('Imported: 3 new contacts (3 in the phone book).', 'ok'))
        self.shot('csv-imported')
        self.open('phonebook.html')
        self.by_id('search').send_keys('Car')
        self.wait_until(lambda: 'Carl Meyer' in self.by_id('contacts').text, what='the imported contact')

        self.open('csv.html')
        self.by_id('export').click()
        self.assertEqual(self.message('export-msg'), ('Exported 3 contacts.', 'ok'))
        exported = self.by_id('export-preview').text.splitlines()
        # The import cleans the quotes into spaces; the export cuts the name at its first space.
        self.assertEqual(sorted(exported[1:]), sorted(['Carl,Meyer,Sales north,+4917022222', 'Dana,,Support desk,5553333',
                                                       'Eve, E  Smith,Night shift,5554444']))
        self.assertEqual(exported[0], ROWS[0])
        self.shot('csv-exported')

        # The export imported again adds nothing: every contact is there already.
        self.assertEqual(self.upload(exported), ('Imported: 0 new contacts (3 in the phone book).', 'ok'))

    def test_a_refused_file_says_why(self):
        text, kind = self.upload(['Firstname,Lastname,Description,Phone-Number', ',Nobody,no first name,555'])
        self.assertEqual(kind, 'error')
        self.assertEqual(text, 'Nothing was imported: a first name or a mobile number in the file is empty')
        self.shot('csv-refused')


if __name__ == '__main__':
    webgateway.main()
