// Triggers page: broadcast triggers, action triggers, preconfigured messages
// and authorised senders. Lists come from the trigger store files; changes go
// through the gateway's trigger commands.
'use strict';

const LABELS = {
  ADDENTRY: 'Add Number to Address Book', ADDGROUP: 'Create new Group or Add Number to Group',
  ADDPRECONFSMS: 'Add New Preconfigured SMS', DELENTRY: 'Delete Number from Address Book', DELGROUP: 'Delete a Group',
};
const $ = (id) => document.getElementById(id);

const Triggers = {
  senders: null,

  cell(text) { return App.el('td', { class: 'pre', text }); },
  buttons(...b) { return App.el('td', { class: 'actions' }, ...b); },
  button(text, kind, onclick) { return App.el('button', { type: 'button', class: kind, text, onclick }); },
  names(list) { return list.map((x) => x.name).join(', ') || '-'; },

  async load() {
    const t = await App.run('broadcast-msg', () => App.api('/api/triggers'));
    if (!t) return;
    $('broadcast').querySelector('tbody').replaceChildren(...t.broadcast.map((b) => App.el('tr', {},
      Triggers.cell(b.keyword), Triggers.cell(b.text), Triggers.cell(Triggers.names(b.groups)), Triggers.cell(b.priority),
      Triggers.cell(b.restricted ? Triggers.names(b.senders) : 'anyone'),
      Triggers.buttons(Triggers.button('Edit', 'secondary', () => Triggers.editBroadcast(b)),
        Triggers.button('Delete', 'danger', () => Triggers.remove('broadcast', b.id, b.keyword))))));
    $('action').querySelector('tbody').replaceChildren(...t.action.map((a) => App.el('tr', {},
      Triggers.cell(LABELS[a.action] || a.action), Triggers.cell(a.keyword), Triggers.cell(a.restricted ? 'yes' : 'no'),
      Triggers.buttons(Triggers.button('Edit', 'secondary', () => Triggers.editAction(a))))));
    if (!t.present.action) App.say('action-msg', 'The action triggers are not configured on this gateway.', 'info');
    $('preconf').querySelector('tbody').replaceChildren(...t.preconf.map((p) => App.el('tr', {},
      Triggers.cell(p.text), Triggers.cell(Triggers.names(p.groups)),
      Triggers.buttons(Triggers.button('Edit', 'secondary', () => Triggers.editPreconf(p)),
        Triggers.button('Delete', 'danger', () => Triggers.remove('preconf', p.id, p.text))))));
    $('auth').querySelector('tbody').replaceChildren(...t.auth.map((s) => App.el('tr', {},
      Triggers.cell(s.name), Triggers.cell(s.number),
      Triggers.buttons(Triggers.button('Delete', 'danger', () => Triggers.removeSender(s))))));
  },

  editBroadcast(b) {
    $('broadcast-id').value = b.id;
    $('broadcast-keyword').value = b.keyword;
    $('broadcast-text').value = b.text;
    $('broadcast-priority').value = b.priority;
    $('broadcast-restricted').checked = b.restricted;
    Triggers.senders.set(b.senders);
    App.fillGroups($('broadcast-groups'), 'broadcast-msg', b.groups.map((g) => g.id));
    $('broadcast-title').textContent = `Edit the trigger ${b.keyword}`;
    $('broadcast-save').textContent = 'Save changes';
    $('broadcast-cancel').hidden = false;
  },

  resetBroadcast() {
    $('broadcast-form').reset();
    $('broadcast-id').value = '';
    Triggers.senders.set([]);
    $('broadcast-title').textContent = 'New broadcast trigger';
    $('broadcast-save').textContent = 'Add trigger';
    $('broadcast-cancel').hidden = true;
  },

  async saveBroadcast(event) {
    event.preventDefault();
    const id = $('broadcast-id').value;
    const fields = { keyword: $('broadcast-keyword').value, text: $('broadcast-text').value,
      priority: $('broadcast-priority').value, group: App.selected($('broadcast-groups')),
      restricted: $('broadcast-restricted').checked ? '1' : '0', sender: Triggers.senders.ids() };
    if (id) fields.id = id;
    const path = id ? '/api/triggers/broadcast/edit' : '/api/triggers/broadcast/add';
    if (await App.run('broadcast-msg', () => App.api(path, fields), 'Saved.')) { Triggers.resetBroadcast(); Triggers.load(); }
  },

  editAction(a) {
    $('action-form').hidden = false;
    $('action-id').value = a.id;
    $('action-name').value = a.action;
    $('action-keyword').value = a.keyword;
    $('action-restricted').checked = a.restricted;
    $('action-title').textContent = LABELS[a.action] || a.action;
  },

  async saveAction(event) {
    event.preventDefault();
    const fields = { id: $('action-id').value, action: $('action-name').value, keyword: $('action-keyword').value,
      restricted: $('action-restricted').checked ? '1' : '0' };
    if (await App.run('action-msg', () => App.api('/api/triggers/action/edit', fields), 'Saved.')) {
      $('action-form').hidden = true;
      Triggers.load();
    }
  },

  editPreconf(p) {
    $('preconf-id').value = p.id;
    $('preconf-text').value = p.text;
    App.fillGroups($('preconf-groups'), 'preconf-msg', p.groups.map((g) => g.id));
    $('preconf-title').textContent = 'Edit the preconfigured message';
    $('preconf-save').textContent = 'Save changes';
    $('preconf-cancel').hidden = false;
  },

  resetPreconf() {
    $('preconf-form').reset();
    $('preconf-id').value = '';
    $('preconf-title').textContent = 'New preconfigured message';
    $('preconf-save').textContent = 'Add message';
    $('preconf-cancel').hidden = true;
  },

  async savePreconf(event) {
    event.preventDefault();
    const id = $('preconf-id').value;
    const fields = { text: $('preconf-text').value, group: App.selected($('preconf-groups')) };
    if (id) fields.id = id;
    const path = id ? '/api/triggers/preconf/edit' : '/api/triggers/preconf/add';
    if (await App.run('preconf-msg', () => App.api(path, fields), 'Saved.')) { Triggers.resetPreconf(); Triggers.load(); }
  },

  async remove(kind, id, what) {
    if (!confirm(`Delete "${what}"?`)) return;
    const msg = kind === 'broadcast' ? 'broadcast-msg' : 'preconf-msg';
    if (await App.run(msg, () => App.api(`/api/triggers/${kind}/delete`, { id }), 'Deleted.')) Triggers.load();
  },

  async addSender(event) {
    event.preventDefault();
    const fields = { name: $('auth-name').value, number: $('auth-number').value };
    if (await App.run('auth-msg', () => App.api('/api/triggers/auth/add', fields), `Added ${fields.name}.`)) {
      $('auth-form').reset();
      Triggers.load();
    }
  },

  async removeSender(s) {
    if (!confirm(`Remove ${s.name} (${s.number}) from the authorised senders?`)) return;
    if (await App.run('auth-msg', () => App.api('/api/triggers/auth/delete', { id: s.id }), 'Removed.')) Triggers.load();
  },
};

document.addEventListener('DOMContentLoaded', () => {
  Triggers.senders = App.picker($('broadcast-sender-search'), $('broadcast-sender-results'), $('broadcast-senders'), 'broadcast-msg');
  $('broadcast-form').addEventListener('submit', Triggers.saveBroadcast);
  $('broadcast-cancel').addEventListener('click', Triggers.resetBroadcast);
  $('action-form').addEventListener('submit', Triggers.saveAction);
  $('action-cancel').addEventListener('click', () => { $('action-form').hidden = true; });
  $('preconf-form').addEventListener('submit', Triggers.savePreconf);
  $('preconf-cancel').addEventListener('click', Triggers.resetPreconf);
  $('auth-form').addEventListener('submit', Triggers.addSender);
  App.fillGroups($('broadcast-groups'), 'broadcast-msg');
  App.fillGroups($('preconf-groups'), 'preconf-msg');
  Triggers.load();
});
