// Messages page: inbox and outbox.
'use strict';

const Messages = {
  when(seconds) { return new Date(seconds * 1000).toLocaleString(); },

  async load() {
    const inbox = await App.run('inbox-msg', () => App.api('/api/inbox'));
    if (inbox) {
      App.say('inbox-msg', inbox.messages.length ? '' : (inbox.present ? 'No message received yet.' : 'The inbox writer has recorded nothing yet.'));
      document.querySelector('#inbox tbody').replaceChildren(...inbox.messages.map((m) => App.el('tr', {},
        App.el('td', { text: m.sender }), App.el('td', { text: `${m.date} ${m.time}` }),
        App.el('td', { class: 'pre', text: m.text }))));
    }
    const outbox = await App.run('outbox-msg', () => App.api('/api/outbox'));
    if (outbox) {
      App.say('outbox-msg', outbox.messages.length ? '' : 'No message handed over yet.');
      document.querySelector('#outbox tbody').replaceChildren(...outbox.messages.map((m) => App.el('tr', {},
        App.el('td', { text: m.recipients }), App.el('td', { text: Messages.when(m.logged) }),
        App.el('td', { text: m.user }), App.el('td', { class: 'pre', text: m.text }))));
    }
  },
};

document.addEventListener('DOMContentLoaded', () => {
  document.getElementById('refresh').addEventListener('click', Messages.load);
  Messages.load();
  setInterval(Messages.load, 5000);
});
