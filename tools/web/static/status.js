// Status page: the modem process, its statistics, a chart of the signal
// readings seen while the page is open, the stored jobs per priority.
'use strict';

const Status = {
  key: 'smsweb-signal-history',
  history() { try { return JSON.parse(sessionStorage.getItem(Status.key)) || []; } catch (e) { return []; } },

  remember(value) {
    const h = Status.history();
    const reading = Number(value);
    if (value === '' || !Number.isFinite(reading)) return h;
    h.push({ t: Date.now(), v: reading });
    while (h.length > 120) h.shift();
    sessionStorage.setItem(Status.key, JSON.stringify(h));
    return h;
  },

  draw(h) {
    const canvas = document.getElementById('signal-chart');
    const ratio = window.devicePixelRatio || 1;
    const w = canvas.clientWidth, ht = canvas.clientHeight;
    canvas.width = w * ratio;
    canvas.height = ht * ratio;
    const g = canvas.getContext('2d');
    g.scale(ratio, ratio);
    g.clearRect(0, 0, w, ht);
    const left = 28, bottom = ht - 18, top = 8, right = w - 8;
    const y = (v) => bottom - (v / 31) * (bottom - top);
    g.strokeStyle = '#d5dbe3';
    g.fillStyle = '#5b6574';
    g.font = '11px system-ui, sans-serif';
    for (const v of [0, 10, 20, 31]) {
      g.beginPath(); g.moveTo(left, y(v)); g.lineTo(right, y(v)); g.stroke();
      g.fillText(String(v), 4, y(v) + 4);
    }
    if (h.length === 0) { g.fillText('No reading yet', left + 8, top + 16); return; }
    const t0 = h[0].t, t1 = Math.max(h[h.length - 1].t, t0 + 1);
    const x = (t) => left + ((t - t0) / (t1 - t0)) * (right - left);
    g.strokeStyle = '#1f5fbf';
    g.lineWidth = 2;
    g.beginPath();
    let drawing = false;
    for (const p of h) {
      if (p.v > 31) { drawing = false; continue; }  // 99: no reading
      if (drawing) g.lineTo(x(p.t), y(p.v)); else g.moveTo(x(p.t), y(p.v));
      drawing = true;
    }
    g.stroke();
    g.fillStyle = '#1f5fbf';
    for (const p of h) if (p.v <= 31) { g.beginPath(); g.arc(x(p.t), y(p.v), 2.5, 0, 7); g.fill(); }
  },

  set(id, text) { document.getElementById(id).textContent = text; },

  async load() {
    const s = await App.run('status-msg', () => App.api('/api/status?refresh=1'));
    if (s) {
      const p = s.process, st = s.statistics;
      Status.set('f-process', p.running ? `running (pid ${p.pid})` : (p.pid ? `pid ${p.pid} gone` : 'not running'));
      Status.set('f-ready', p.ready + (p.dialout ? ', lent for dial-out' : ''));
      Status.set('f-sim', st.sim_status || '-');
      Status.set('f-signal', st.sigVal || '-');
      Status.set('f-count', st.smsCount || '-');
      Status.set('f-send-rate', st.send_rate || '-');
      Status.set('f-recv-rate', st.recv_rate || '-');
      Status.set('stats-written', st.present
        ? `Statistics written by the modem process at ${new Date(st.written).toLocaleTimeString()}` + (s.refreshed ? '' : ' (it did not answer the request for new figures)')
        : 'The modem process has not written its statistics yet.');
      Status.draw(st.present ? Status.remember(st.sigVal) : Status.history());
    }
    const j = await App.run('jobs-msg', () => App.api('/api/jobs'));
    if (j) {
      const row = (label, n, priority) => App.el('tr', {}, App.el('td', { text: label }), App.el('td', { text: String(n) }),
        App.el('td', { class: 'actions' }, App.el('button', { type: 'button', class: 'danger', text: 'Cancel',
          disabled: n === 0 && priority !== 0, onclick: () => Status.cancel(priority, label) })));
      document.querySelector('#jobs tbody').replaceChildren(row('3 (high)', j.priority3, 3), row('2 (normal)', j.priority2, 2),
        row('1 (low)', j.priority1, 1), row('All', j.total, 0));
      Status.set('jobs-handed', `Jobs handed to the modem process: ${j.to_mdmlink}; to the HTTP client: ${j.to_http_client}.`);
    }
  },

  async cancel(priority, label) {
    if (!confirm(`Cancel the stored jobs of priority ${label}?`)) return;
    if (await App.run('jobs-msg', () => App.api('/api/jobs/cancel', { priority: String(priority) }), 'Cancelled.')) Status.load();
  },

  async reset() {
    if (!confirm('Reset the modem? Sending stops until it is ready again.')) return;
    await App.run('status-msg', () => App.api('/api/modem/reset', {}), 'The modem is being reset.');
  },
};

document.addEventListener('DOMContentLoaded', () => {
  document.getElementById('reset-modem').addEventListener('click', Status.reset);
  Status.draw(Status.history());
  Status.load();
  setInterval(Status.load, 5000);
});
