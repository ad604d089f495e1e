// Shared by every page: requests to the interface's API, messages in words,
// the navigation, and a small element builder. No build step, no library.
'use strict';

const App = {
  // GET (no body) or POST (body: an object of fields, arrays for repeated ones,
  // or a FormData). Resolves with the JSON answer; rejects with an Error whose
  // message is the server's explanation in words.
  async api(path, body) {
    const options = { headers: { 'X-Requested-By': 'smsweb' } };
    if (body !== undefined) {
      options.method = 'POST';
      options.body = body instanceof FormData ? body : App.form(body);
    }
    let response;
    try {
      response = await fetch(path, options);
    } catch (e) {
      throw new Error('The web interface does not answer (' + e.message + ')');
    }
    const type = response.headers.get('Content-Type') || '';
    if (!type.startsWith('application/json')) {
      if (response.ok) return response;
      throw new Error('The web interface answered ' + response.status + ' ' + response.statusText);
    }
    const answer = await response.json();
    if (!response.ok || answer.ok === false) throw new Error(answer.error || ('Request failed: ' + response.status));
    return answer;
  },

  form(fields) {
    const p = new URLSearchParams();
    for (const [key, value] of Object.entries(fields)) {
      for (const v of Array.isArray(value) ? value : [value]) p.append(key, v === undefined ? '' : String(v));
    }
    return p;
  },

  // A message line: kind 'ok', 'error' or 'info'.
  say(target, text, kind) {
    const el = typeof target === 'string' ? document.getElementById(target) : target;
    el.textContent = text;
    el.className = 'msg ' + (kind || 'info');
    el.hidden = !text;
  },

  // Runs an action, showing its error (or success text) in the message line.
  async run(target, action, success) {
    try {
      const result = await action();
      if (success) App.say(target, success, 'ok');
      return result;
    } catch (e) {
      App.say(target, e.message, 'error');
      return undefined;
    }
  },

  el(tag, attrs, ...children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (k === 'text') e.textContent = v;
      else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
      else if (v !== false && v !== undefined && v !== null) e.setAttribute(k, v === true ? '' : v);
    }
    for (const c of children) if (c !== null && c !== undefined) e.append(c);
    return e;
  },

  debounce(fn, ms) {
    let timer;
    return (...args) => { clearTimeout(timer); timer = setTimeout(() => fn(...args), ms); };
  },

  // "1-10 of 23" and the previous/next buttons of a paged list (10 a page).
  pager(container, start, total, shown, go) {
    container.replaceChildren();
    const last = start + shown - 1;
    container.append(App.el('span', { text: total ? `${start}-${last} of ${total}` : 'none' }));
    container.append(App.el('button', { type: 'button', text: '‹ Previous', disabled: start <= 1,
      onclick: () => go(Math.max(1, start - 10)) }));
    container.append(App.el('button', { type: 'button', text: 'Next ›', disabled: last >= total,
      onclick: () => go(start + 10) }));
  },

  // A contact chooser: a search box whose results can be added to a list of
  // chosen contacts (shown as buttons that remove them again).
  picker(search, results, chosen, msg) {
    const picked = new Map();
    const show = () => {
      if (picked.size === 0) return chosen.replaceChildren('none');
      chosen.replaceChildren(...[...picked.values()].map((c) => App.el('button', {
        type: 'button', class: 'secondary', text: `${c.name} ✕`, title: 'Remove',
        onclick: () => { picked.delete(c.id); show(); } })));
    };
    search.addEventListener('input', App.debounce(async () => {
      const q = search.value;
      const body = results.querySelector('tbody');
      if (!q) return body.replaceChildren();
      const answer = await App.run(msg, () => App.api(`/api/contacts?start=1&q=${encodeURIComponent(q)}`));
      if (!answer) return;
      body.replaceChildren(...answer.entries.map((e) => App.el('tr', {},
        App.el('td', { text: `${e.name} (${e.number})` }),
        App.el('td', { class: 'actions' }, App.el('button', { type: 'button', text: 'Add',
          onclick: () => { picked.set(e.id, e); show(); } })))));
    }, 250));
    show();
    return {
      ids: () => [...picked.keys()],
      set(list) { picked.clear(); for (const c of list) picked.set(c.id, c); show(); },
    };
  },

  // Fills a multiple select with every group; selected: ids to select.
  async fillGroups(select, msg, selected) {
    const answer = await App.run(msg, () => App.api('/api/groups/all'));
    if (!answer) return;
    const want = new Set(selected || []);
    select.replaceChildren(...answer.groups.map((g) => App.el('option', { value: g.id, text: g.name, selected: want.has(g.id) })));
  },

  selected(select) { return [...select.selectedOptions].map((o) => o.value); },

  nav() {
    const pages = [['index.html', 'Home'], ['phonebook.html', 'Phone book'], ['send.html', 'Send'],
      ['messages.html', 'Messages'], ['status.html', 'Status'], ['triggers.html', 'Triggers'], ['csv.html', 'CSV']];
    const here = location.pathname.split('/').pop() || 'index.html';
    const nav = App.el('nav', { 'aria-label': 'Pages' });
    for (const [href, label] of pages) {
      nav.append(App.el('a', { href, text: label, 'aria-current': href === here ? 'page' : false }));
    }
    document.querySelector('header').append(nav);
  },
};

document.addEventListener('DOMContentLoaded', App.nav);
