// CSV page: import a file into the phone book, export the phone book.
'use strict';

const Csv = {
  async import(event) {
    event.preventDefault();
    const form = new FormData();
    const file = document.getElementById('csv-file').files[0];
    if (!file) return App.say('import-msg', 'Choose a CSV file to import.', 'error');
    form.append('file', file, file.name);
    for (const [name, id] of [['col_first', 'col-first'], ['col_last', 'col-last'], ['col_number', 'col-number'],
      ['col_description', 'col-description']]) form.append(name, document.getElementById(id).value || '0');
    const answer = await App.run('import-msg', () => App.api('/api/csv/import', form));
    if (!answer) return;
    const added = answer.before >= 0 && answer.after >= 0 ? answer.after - answer.before : null;
    App.say('import-msg', added === null ? 'Imported.' : `Imported: ${added} new contact${added === 1 ? '' : 's'} (${answer.after} in the phone book).`, 'ok');
  },

  async export() {
    const response = await App.run('export-msg', () => App.api('/api/csv/export'));
    if (!response) return;
    const text = await response.text();
    const lines = text.split('\r\n').filter((l) => l.length).length - 1;
    const link = document.getElementById('export-link');
    if (link.href) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(new Blob([text], { type: 'text/csv' }));
    link.hidden = false;
    const preview = document.getElementById('export-preview');
    preview.textContent = text;
    preview.hidden = false;
    App.say('export-msg', `Exported ${Math.max(lines, 0)} contact${lines === 1 ? '' : 's'}.`, 'ok');
  },
};

document.addEventListener('DOMContentLoaded', () => {
  document.getElementById('import-form').addEventListener('submit', Csv.import);
  document.getElementById('export').addEventListener('click', Csv.export);
});
