// Phone book page: contacts (paged listing, search as you type, add, edit,
// delete) and groups (add, rename, delete, members).
'use strict';

const Phonebook = {
  start: 1,
  groupStart: 1,
  group: null,        // { name, id } whose members are shown
  memberStart: 1,

  // done: the outcome of the change that asked for the reload, kept in view.
  async loadContacts(start, done) {
    Phonebook.start = start || 1;
    const q = document.getElementById('search').value;
    const path = `/api/contacts?start=${Phonebook.start}` + (q ? `&q=${encodeURIComponent(q)}` : '');
    const answer = await App.run('contacts-msg', () => App.api(path));
    if (!answer) return;
    if (done) App.say('contacts-msg', done, 'ok');
    else App.say('contacts-msg', answer.total === 0 ? (q ? `No contact's name starts with "${q}".` : 'The phone book is empty.') : '');
    const body = document.querySelector('#contacts tbody');
    body.replaceChildren(...answer.entries.map((e) => App.el('tr', {},
      App.el('td', { text: e.name }), App.el('td', { text: e.number }), App.el('td', { text: e.description }),
      App.el('td', { class: 'actions' },
        App.el('button', { type: 'button', class: 'secondary', text: 'Edit', onclick: () => Phonebook.edit(e) }),
        App.el('button', { type: 'button', class: 'danger', text: 'Delete', onclick: () => Phonebook.remove(e) })))));
    App.pager(document.getElementById('contacts-pager'), Phonebook.start, answer.total, answer.entries.length,
      Phonebook.loadContacts);
  },

  edit(e) {
    document.getElementById('contact-id').value = e.id;
    document.getElementById('contact-name').value = e.name;
    document.getElementById('contact-number').value = e.number;
    document.getElementById('contact-description').value = e.description;
    document.getElementById('contact-form-title').textContent = `Edit ${e.name}`;
    document.getElementById('contact-save').textContent = 'Save changes';
    document.getElementById('contact-cancel').hidden = false;
    document.getElementById('contact-groups-box').hidden = true;
    document.getElementById('contact-name').focus();
  },

  resetForm() {
    document.getElementById('contact-form').reset();
    document.getElementById('contact-id').value = '';
    document.getElementById('contact-form-title').textContent = 'Add a contact';
    document.getElementById('contact-save').textContent = 'Add contact';
    document.getElementById('contact-cancel').hidden = true;
    document.getElementById('contact-groups-box').hidden = false;
  },

  async saveContact(event) {
    event.preventDefault();
    const id = document.getElementById('contact-id').value;
    const fields = {
      name: document.getElementById('contact-name').value,
      number: document.getElementById('contact-number').value,
      description: document.getElementById('contact-description').value,
    };
    if (id) fields.id = id;
    else fields.group = [...document.getElementById('contact-groups').selectedOptions].map((o) => o.value);
    const done = await App.run('contact-msg', () => App.api(id ? '/api/contacts/edit' : '/api/contacts/add', fields),
      id ? `Saved ${fields.name}.` : `Added ${fields.name}.`);
    if (!done) return;
    Phonebook.resetForm();
    Phonebook.loadContacts(Phonebook.start);
    if (Phonebook.group) Phonebook.loadMembers(Phonebook.memberStart);
  },

  async remove(e) {
    if (!confirm(`Delete ${e.name} (${e.number})?`)) return;
    const text = `Deleted ${e.name}.`;
    const done = await App.run('contacts-msg', () => App.api('/api/contacts/delete', { id: e.id }), text);
    if (done) Phonebook.loadContacts(Phonebook.start, text);
  },

  async loadGroups(start) {
    Phonebook.groupStart = start || 1;
    const answer = await App.run('groups-msg', () => App.api(`/api/groups?start=${Phonebook.groupStart}`));
    if (!answer) return;
    const body = document.querySelector('#groups tbody');
    body.replaceChildren(...answer.groups.map((g) => App.el('tr', {},
      App.el('td', { text: g.name }),
      App.el('td', { class: 'actions' },
        App.el('button', { type: 'button', class: 'secondary', text: 'Members', onclick: () => Phonebook.showGroup(g) }),
        App.el('button', { type: 'button', class: 'secondary', text: 'Rename', onclick: () => Phonebook.renameGroup(g) }),
        App.el('button', { type: 'button', class: 'danger', text: 'Delete', onclick: () => Phonebook.deleteGroup(g) })))));
    App.pager(document.getElementById('groups-pager'), Phonebook.groupStart, answer.total, answer.groups.length,
      Phonebook.loadGroups);
    Phonebook.loadGroupChoices();
  },

  async loadGroupChoices() {
    const answer = await App.run('contact-msg', () => App.api('/api/groups/all'));
    if (!answer) return;
    document.getElementById('contact-groups').replaceChildren(
      ...answer.groups.map((g) => App.el('option', { value: g.id, text: g.name })));
  },

  async addGroup(event) {
    event.preventDefault();
    const name = document.getElementById('group-name').value;
    const everyone = document.getElementById('group-everyone').checked ? '1' : '0';
    const done = await App.run('groups-msg', () => App.api('/api/groups/add', { name, everyone }), `Added the group ${name}.`);
    if (!done) return;
    document.getElementById('group-form').reset();
    Phonebook.loadGroups(Phonebook.groupStart);
  },

  async renameGroup(g) {
    const name = prompt(`New name for the group ${g.name}`, g.name);
    if (name === null || name === g.name) return;
    const done = await App.run('groups-msg', () => App.api('/api/groups/rename', { group: g.id, name }),
      `Renamed ${g.name} to ${name}.`);
    if (done) {
      if (Phonebook.group && Phonebook.group.id === g.id) document.getElementById('members-section').hidden = true;
      Phonebook.loadGroups(Phonebook.groupStart);
    }
  },

  async deleteGroup(g) {
    if (!confirm(`Delete the group ${g.name}? Its contacts stay in the phone book.`)) return;
    const done = await App.run('groups-msg', () => App.api('/api/groups/delete', { group: g.id }), `Deleted the group ${g.name}.`);
    if (!done) return;
    if (Phonebook.group && Phonebook.group.id === g.id) document.getElementById('members-section').hidden = true;
    Phonebook.loadGroups(Phonebook.groupStart);
  },

  showGroup(g) {
    Phonebook.group = g;
    document.getElementById('members-group').textContent = g.name;
    document.getElementById('members-section').hidden = false;
    App.say('members-msg', '');
    Phonebook.loadMembers(1);
  },

  async loadMembers(start) {
    Phonebook.memberStart = start || 1;
    const g = Phonebook.group;
    const answer = await App.run('members-msg',
      () => App.api(`/api/groups/members?group=${g.id}&start=${Phonebook.memberStart}`));
    if (!answer) return;
    document.querySelector('#members tbody').replaceChildren(...answer.members.map((m) => App.el('tr', {},
      App.el('td', { text: m.name }), App.el('td', { text: m.number }),
      App.el('td', { class: 'actions' },
        App.el('button', { type: 'button', class: 'danger', text: 'Remove', onclick: () => Phonebook.changeMember(m, false) })))));
    App.pager(document.getElementById('members-pager'), Phonebook.memberStart, answer.total, answer.members.length,
      Phonebook.loadMembers);
  },

  async findCandidates() {
    const q = document.getElementById('member-search').value;
    const body = document.querySelector('#member-candidates tbody');
    if (!q) return body.replaceChildren();
    const answer = await App.run('members-msg', () => App.api(`/api/contacts?start=1&q=${encodeURIComponent(q)}`));
    if (!answer) return;
    body.replaceChildren(...answer.entries.map((e) => App.el('tr', {},
      App.el('td', { text: `${e.name} (${e.number})` }),
      App.el('td', { class: 'actions' },
        App.el('button', { type: 'button', text: 'Add', onclick: () => Phonebook.changeMember(e, true) })))));
  },

  async changeMember(e, adding) {
    const g = Phonebook.group;
    const path = adding ? '/api/groups/members/add' : '/api/groups/members/remove';
    const done = await App.run('members-msg', () => App.api(path, { group: g.id, member: e.id }),
      adding ? `Added ${e.name} to ${g.name}.` : `Removed ${e.name} from ${g.name}.`);
    if (done) Phonebook.loadMembers(Phonebook.memberStart);
  },
};

document.addEventListener('DOMContentLoaded', () => {
  document.getElementById('search').addEventListener('input', App.debounce(() => Phonebook.loadContacts(1), 250));
  document.getElementById('member-search').addEventListener('input', App.debounce(Phonebook.findCandidates, 250));
  document.getElementById('contact-form').addEventListener('submit', Phonebook.saveContact);
  document.getElementById('contact-cancel').addEventListener('click', Phonebook.resetForm);
  document.getElementById('group-form').addEventListener('submit', Phonebook.addGroup);
  Phonebook.loadContacts(1);
  Phonebook.loadGroups(1);
});
