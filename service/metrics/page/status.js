// The status page: reads /api/status every few seconds and brings the page
// up to date in place. Every text from the collector goes in as text
// (textContent), never as markup: a device or a config can put anything in it.
'use strict';
(function () {
  var PERIOD_MS = 2000;      // between one answer and the next request
  var TIMEOUT_MS = 10000;    // a request not answered by then counts as failed
  var WINDOW_MS = 60000;     // a line's error rate is over this much of the past
  var OPEN_READINGS = 30;    // a unit with more readings shows them when asked
  var history = new Map();   // line name -> [{t, exchanges, failed}]
  var lastGood = 0;

  function $(id) { return document.getElementById(id); }
  function el(tag, cls) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    return e;
  }
  // Changes the DOM only where the text or class differs: nothing flickers.
  function text(e, t) { t = String(t); if (e.textContent !== t) e.textContent = t; }
  function cls(e, c) { if (e.className !== c) e.className = c; }
  function title(e, t) { if (e.title !== t) e.title = t; }

  // The children of `parent`, one per item in the items' order: a child
  // kept by its key (made by `make` when new), brought up to date by
  // `update`; children of keys no longer there removed.
  function sync(parent, items, key, make, update) {
    var old = new Map();
    Array.prototype.forEach.call(parent.children, function (c) { old.set(c.dataset.key, c); });
    var seen = new Map();
    items.forEach(function (item, i) {
      var k = key(item);
      var n = (seen.get(k) || 0) + 1;
      seen.set(k, n);
      if (n > 1) k += '#' + n;
      var node = old.get(k);
      if (node) old.delete(k);
      else { node = make(item); node.dataset.key = k; }
      update(node, item);
      if (parent.children[i] !== node) parent.insertBefore(node, parent.children[i] || null);
    });
    old.forEach(function (node) { node.remove(); });
  }

  function age(seconds) {
    if (seconds === null || seconds === undefined) return 'never';
    if (seconds < 10) return seconds.toFixed(1) + ' s ago';
    if (seconds < 120) return Math.round(seconds) + ' s ago';
    if (seconds < 7200) return Math.round(seconds / 60) + ' min ago';
    return Math.round(seconds / 3600) + ' h ago';
  }
  function percent(part, whole) { return (100 * part / whole).toFixed(part && part < whole / 1000 ? 2 : 1) + ' %'; }

  // The share of the line's exchanges that failed over the last minute the
  // page has watched (since the collector started, on the first answer).
  function errorRate(line, now) {
    var h = history.get(line.name) || [];
    h.push({ t: now, exchanges: line.exchanges, failed: line.failed });
    while (h.length > 2 && now - h[1].t >= WINDOW_MS) h.shift();
    if (h[0].exchanges > line.exchanges) h = [h[h.length - 1]];  // the collector restarted
    history.set(line.name, h);
    var first = h.length > 1 ? h[0] : { t: 0, exchanges: 0, failed: 0 };
    var total = line.exchanges - first.exchanges, failed = line.failed - first.failed;
    var span = h.length > 1 ? 'in the last ' + Math.round((now - first.t) / 1000) + ' s' : 'since start';
    if (total === 0) return { text: 'no exchanges ' + span, bad: false };
    return { text: percent(failed, total) + ' of ' + total + ' ' + span, bad: failed > 0 };
  }

  function makeLine() {
    var tr = el('tr');
    for (var i = 0; i < 5; ++i) tr.appendChild(el('td'));
    return tr;
  }
  function updateLine(now) {
    return function (tr, line) {
      var c = tr.children;
      text(c[0], line.name);
      text(c[1], line.table);
      text(c[2], line.open ? 'open' : 'not open');
      cls(c[2], line.open ? '' : 'bad');
      text(c[3], line.cycles ? (line.last_cycle_seconds * 1000).toFixed(0) + ' ms' : '\u2014');
      var rate = errorRate(line, now);
      text(c[4], rate.text);
      cls(c[4], rate.bad ? 'bad' : '');
    };
  }

  function makeUnit() {
    var a = el('article', 'unit');
    var head = a.appendChild(el('div'));
    head.appendChild(el('h3'));
    head.appendChild(el('span', 'badge'));
    a.appendChild(el('p', 'desc'));
    a.appendChild(el('p', 'dim'));
    a.appendChild(el('p', 'age'));
    var details = a.appendChild(el('details'));
    details.appendChild(el('summary'));
    details.appendChild(el('table', 'readings')).appendChild(el('tbody'));
    return a;
  }
  function raised(r) { return r.kind === 'alarm' && r.value !== undefined && r.value !== '0'; }
  function makeReading() {
    var tr = el('tr');
    var th = tr.appendChild(el('th'));
    th.appendChild(el('span'));
    th.appendChild(el('span', 'label'));
    tr.appendChild(el('td', 'v'));
    tr.appendChild(el('td', 'u'));
    return tr;
  }
  function updateReading(tr, r) {
    var th = tr.children[0];
    text(th.children[0], r.reading);
    text(th.children[1], r.label);
    title(th, r.name && r.name !== r.reading ? r.name : '');
    var has = r.value !== undefined;
    text(tr.children[1], has ? r.value : '\u2014');
    title(tr.children[1], r.error || '');
    text(tr.children[2], has ? r.unit : '');
    cls(tr, raised(r) ? 'alarm' : '');
  }
  function updateUnit(a, u) {
    cls(a, u.online ? 'unit on' : 'unit off');
    var head = a.children[0];
    text(head.children[0], u.name);
    text(head.children[1], u.online ? 'online' : 'offline');
    text(a.children[1], u.description);
    text(a.children[2], 'line ' + u.line + ' \u00b7 address ' + u.address + ' \u00b7 ' + u.table +
         (u.model ? ' \u00b7 ' + u.model : ''));
    var state = a.children[3];
    text(state, u.online ? 'last good exchange ' + age(u.last_good_age_seconds)
                         : 'offline: ' + u.reason + ' \u00b7 last good exchange ' + age(u.last_good_age_seconds));
    cls(state, u.online ? 'age' : 'age reason');
    var details = a.children[4];
    if (!details.dataset.seen && u.readings.length) {  // opened or not once; then as the person leaves it
      details.dataset.seen = '1';
      details.open = u.readings.length <= OPEN_READINGS;
    }
    var shown = u.readings.filter(function (r) { return r.value !== undefined; }).length;
    var alarms = u.readings.filter(raised).length;
    text(details.children[0], u.readings.length + ' readings' +
         (shown < u.readings.length ? ', ' + shown + ' with a value' : '') +
         (alarms ? ', ' + alarms + (alarms > 1 ? ' alarms' : ' alarm') + ' raised' : ''));
    cls(details.children[0], alarms ? 'bad' : '');
    sync(details.children[1].tBodies[0], u.readings,
         function (r) { return r.reading + '\u0000' + r.label; }, makeReading, updateReading);
  }

  function show(status) {
    var now = Date.now();
    var head = status.site + ' \u00b7 ' + status.collector;
    text($('title'), head);
    if (document.title !== head + ' \u00b7 status') document.title = head + ' \u00b7 status';
    var online = status.units.filter(function (u) { return u.online; }).length;
    var off = status.units.length - online;
    text($('summary'), status.units.length + ' units: ' + online + ' online' + (off ? ', ' + off + ' offline' : ''));
    cls($('summary'), off ? 'bad' : '');
    sync($('lines').tBodies[0], status.lines, function (l) { return l.name; }, makeLine, updateLine(now));
    sync($('units'), status.units, function (u) { return u.id; }, makeUnit, updateUnit);
    if (!lastGood && performance.mark) performance.mark('varnex-first-status');  // for people who time the page
    lastGood = now;
    text($('updated'), 'updated ' + new Date(now).toLocaleTimeString());
    cls(document.body, '');
  }

  function failed(why) {
    cls(document.body, 'stale');
    text($('updated'), 'collector not answering (' + why + ')' +
         (lastGood ? ' since ' + new Date(lastGood).toLocaleTimeString() : ''));
  }

  function poll() {
    var abort = new AbortController();
    var timer = setTimeout(function () { abort.abort(); }, TIMEOUT_MS);
    fetch('/api/status', { cache: 'no-store', signal: abort.signal })
      .then(function (r) { if (!r.ok) throw new Error('HTTP ' + r.status); return r.json(); })
      .then(show)
      .catch(function (e) { failed(e.name === 'AbortError' ? 'no answer' : e.message); })
      .then(function () { clearTimeout(timer); setTimeout(poll, PERIOD_MS); });
  }
  poll();
})();
