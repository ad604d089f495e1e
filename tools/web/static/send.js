// Send page: recipients (numbers, contacts, groups, everyone), the message
// with its character counter, and the priority.
'use strict';

const Send = {
  settings: { sevenbit: 'pccp437', joined: false },
  contacts: null,  // the contact picker

  count() {
    const text = document.getElementById('text').value;
    const a = SmsCount.analyse(text, Send.settings);
    document.getElementById('counter').textContent = SmsCount.describe(a);
  },

  async load() {
    const settings = await App.run('send-msg', () => App.api('/api/send/settings'));
    if (settings) Send.settings = settings;
    Send.count();
    await App.fillGroups(document.getElementById('groups'), 'send-msg');
    const triggers = await App.run('send-msg', () => App.api('/api/triggers'));
    if (triggers) {
      document.getElementById('preconf').append(
        ...triggers.preconf.map((p) => App.el('option', { value: p.text, text: p.text })));
    }
  },

  async send(event) {
    event.preventDefault();
    const fields = {
      numbers: document.getElementById('numbers').value,
      contact: Send.contacts.ids(),
      group: App.selected(document.getElementById('groups')),
      everyone: document.getElementById('everyone').checked ? '1' : '0',
      text: document.getElementById('text').value,
      priority: document.getElementById('priority').value,
    };
    const answer = await App.run('send-msg', () => App.api('/api/send', fields));
    if (!answer) return;
    App.say('send-msg', answer.stored
      ? 'The gateway stored the message: it goes out when the modem is free.'
      : 'The gateway handed the message to the modem.', 'ok');
  },
};

document.addEventListener('DOMContentLoaded', () => {
  document.getElementById('text').addEventListener('input', Send.count);
  Send.contacts = App.picker(document.getElementById('contact-search'), document.getElementById('contact-results'),
    document.getElementById('chosen-contacts'), 'send-msg');
  document.getElementById('preconf').addEventListener('change', (e) => {
    if (e.target.value) { document.getElementById('text').value = e.target.value; Send.count(); }
  });
  document.getElementById('send-form').addEventListener('submit', Send.send);
  Send.load();
});
