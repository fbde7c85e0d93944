// The board in a browser: the console's kiosks as the information board shows them, kept
// up to date by the console's event stream. The page reconnects by itself, says when it
// hears nothing from the console and when its key is no longer accepted, and never needs a
// reload (a TV on a wall has nobody to press F5).
'use strict';
(function () {
  // Nothing heard for this long (the console sends a heartbeat every 2 s): no link.
  const kStaleMs = 5000;
  // A new stream after the browser gave its own up (an answer other than the stream).
  const kRetryMs = 1500;
  // A refused key stays refused until the operator gives the page a new address; asking
  // now and then is enough, and spares the console's log.
  const kRefusedRetryMs = 30000;
  const kNoLink = 'Нет связи с пультом';
  const kKeyChanged = 'Ключ доступа изменён: откройте новый адрес табло';

  const token = new URLSearchParams(location.search).get('token') || '';
  const query = '?token=' + encodeURIComponent(token);

  const grid = document.getElementById('grid');
  const consoleLabel = document.getElementById('console');
  const updatedLabel = document.getElementById('updated');
  const message = document.getElementById('message');

  let consoleName = '';
  // The kiosks in the console's order; each keeps when it was received, so that the
  // waiting time of an order goes on counting between the console's messages.
  let kiosks = [];
  const cells = new Map(); // kiosk id -> its cell
  let lastContact = performance.now();
  let lastContactTime = null;
  let streamHeard = false;
  let refused = false;
  let source = null;
  let retryTimer = 0;
  let lastOpen = 0;

  function received(kiosk) {
    return Object.assign({}, kiosk, { receivedAt: performance.now() });
  }

  function applyDocument(doc) {
    if (!doc || !Array.isArray(doc.kiosks))
      return;
    consoleName = typeof doc.console === 'string' ? doc.console : '';
    kiosks = doc.kiosks.map(received);
    render();
  }

  function applyKiosk(kiosk) {
    if (!kiosk)
      return;
    const i = kiosks.findIndex(k => k.id === kiosk.id);
    // A kiosk not known yet comes with the next snapshot, in its place.
    if (i < 0)
      return;
    kiosks[i] = received(kiosk);
    render();
  }

  function two(n) {
    return (n < 10 ? '0' : '') + n;
  }

  function clock(date) {
    return two(date.getHours()) + ':' + two(date.getMinutes()) + ':' + two(date.getSeconds());
  }

  // mm:ss as the console shows a waiting order.
  function waited(kiosk) {
    const s = Math.max(0, Math.floor(kiosk.order.waiting_s +
                                     (performance.now() - kiosk.receivedAt) / 1000));
    return two(Math.floor(s / 60)) + ':' + two(s % 60);
  }

  // The sum as the order window says it: "730 руб. 00 коп.".
  function sumText(sum) {
    let roubles = Math.trunc(sum);
    let kopecks = Math.round((sum - roubles) * 100);
    if (Math.abs(kopecks) >= 100) {
      roubles += Math.sign(kopecks);
      kopecks -= Math.sign(kopecks) * 100;
    }
    return roubles + ' руб. ' + two(Math.abs(kopecks)) + ' коп.';
  }

  // Rows and columns for count cells on a width x height screen: the shape whose cells
  // give their lines the most room (a cell about 1.6 times as wide as high reads best),
  // with no column left empty. A TV gets a wide grid, a tablet held upright a tall one.
  function shape(count, width, height) {
    let best = { cols: 1, rows: 1, score: -1 };
    for (let cols = 1; cols <= Math.max(1, count); ++cols) {
      const rows = Math.max(1, Math.ceil(count / cols));
      if (cols > 1 && (cols - 1) * rows >= count)
        continue;
      const score = Math.min(width / cols / 1.6, height / rows);
      if (score > best.score)
        best = { cols, rows, score };
    }
    return best;
  }

  function layout() {
    const n = Math.max(1, cells.size);
    const width = grid.clientWidth, height = grid.clientHeight;
    const s = shape(n, width, height);
    grid.style.gridTemplateColumns = 'repeat(' + s.cols + ', minmax(0, 1fr))';
    grid.style.gridTemplateRows = 'repeat(' + s.rows + ', minmax(0, 1fr))';
    grid.style.setProperty('--cell-w', (width / s.cols) + 'px');
    grid.style.setProperty('--cell-h', (height / s.rows) + 'px');
  }

  function setText(element, text) {
    if (element.textContent !== text)
      element.textContent = text;
  }

  function newCell() {
    const cell = document.createElement('div');
    cell.className = 'cell';
    cell.setAttribute('role', 'listitem');
    for (const part of ['name', 'status', 'note', 'sum']) {
      const line = document.createElement('div');
      line.className = part;
      cell.appendChild(line);
    }
    return cell;
  }

  function fill(cell, kiosk) {
    setText(cell.querySelector('.name'), String(kiosk.name || ''));
    setText(cell.querySelector('.status'), String(kiosk.status || ''));
    // Colours as the console resolved them; one it did not send keeps the page's own.
    cell.style.backgroundColor = kiosk.color || '';
    cell.style.color = kiosk.text_color || '';
    cell.dataset.state = String(kiosk.state || '');
    const note = cell.querySelector('.note');
    const sum = cell.querySelector('.sum');
    if (kiosk.order && typeof kiosk.order.waiting_s === 'number') {
      // The whole words where the cell has room for them, else the short form, as on
      // the console's own board.
      const time = waited(kiosk);
      setText(note, 'ждёт подтверждения ' + time);
      if (note.scrollWidth > note.clientWidth)
        setText(note, 'ждёт ' + time);
      setText(sum, typeof kiosk.order.sum === 'number' ? sumText(kiosk.order.sum) : '');
    } else {
      setText(note, '');
      setText(sum, '');
    }
  }

  function render() {
    setText(consoleLabel, consoleName);
    document.title = consoleName ? consoleName + ' — табло' : 'Информационное табло';
    // Every kiosk of the console's list, switched off ones too, as on the console's board.
    const seen = new Set();
    const wanted = [];
    kiosks.forEach((kiosk, i) => {
      const key = kiosk.id ? String(kiosk.id) : '#' + i;
      seen.add(key);
      let cell = cells.get(key);
      if (!cell) {
        cell = newCell();
        cells.set(key, cell);
      }
      wanted.push([cell, kiosk]);
    });
    for (const [key, cell] of cells)
      if (!seen.has(key)) {
        cell.remove();
        cells.delete(key);
      }
    let empty = document.getElementById('empty');
    if (wanted.length === 0 && consoleName !== '' && !empty) {
      empty = document.createElement('div');
      empty.id = 'empty';
      empty.textContent = 'Киоски не настроены';
      grid.appendChild(empty);
    } else if (wanted.length > 0 && empty) {
      empty.remove();
    }
    // In the console's order; insertBefore moves a cell that is out of place.
    wanted.forEach(([cell], i) => {
      if (grid.children[i] !== cell)
        grid.insertBefore(cell, grid.children[i] || null);
    });
    layout();
    for (const [cell, kiosk] of wanted)
      fill(cell, kiosk);
  }

  function showState() {
    const stale = refused || performance.now() - lastContact > kStaleMs;
    document.body.classList.toggle('stale', stale);
    const text = refused ? kKeyChanged : stale ? kNoLink : '';
    setText(message, text);
    message.hidden = text === '';
    setText(updatedLabel, lastContactTime ? 'обновлено ' + clock(lastContactTime) : '');
  }

  function contact() {
    lastContact = performance.now();
    lastContactTime = new Date();
    refused = false;
    showState();
  }

  function parse(data) {
    try {
      return JSON.parse(data);
    } catch (e) {
      return null;
    }
  }

  // The kiosk list, asked with a bound: an answer that never comes (a console that hangs,
  // a cable pulled) must not leave the page waiting with no stream to try again.
  function fetchKiosks() {
    const options = { cache: 'no-store', credentials: 'omit' };
    if (typeof AbortSignal.timeout === 'function')
      options.signal = AbortSignal.timeout(kStaleMs);
    return fetch('/api/kiosks' + query, options);
  }

  function scheduleOpen(ms) {
    clearTimeout(retryTimer);
    retryTimer = setTimeout(openStream, ms);
  }

  // What the stream's failure was: EventSource hides the answer's status, the kiosk list
  // does not. 401 is a refused key; anything else is tried again soon.
  function probe() {
    fetchKiosks()
      .then(response => {
        refused = response.status === 401;
        showState();
        scheduleOpen(refused ? kRefusedRetryMs : kRetryMs);
      })
      .catch(() => scheduleOpen(kRetryMs));
  }

  function openStream() {
    clearTimeout(retryTimer);
    retryTimer = 0;
    if (source)
      source.close();
    lastOpen = performance.now();
    const stream = new EventSource('/api/events' + query);
    source = stream;
    const on = (type, handle) => stream.addEventListener(type, event => {
      if (stream !== source)
        return;
      handle(parse(event.data));
      streamHeard = true;
      contact();
    });
    on('snapshot', applyDocument);
    on('kiosk', applyKiosk);
    on('heartbeat', () => {});
    stream.onerror = () => {
      if (stream !== source)
        return;
      // CONNECTING: the browser tries again by itself (a network error). CLOSED: it gave
      // up, as it does after any answer but the stream, so the page starts anew.
      if (stream.readyState === EventSource.CLOSED) {
        stream.close();
        source = null;
        probe();
      }
    };
  }

  // The first picture at once from the kiosk list, then the stream.
  fetchKiosks()
    .then(response => {
      if (response.status === 401) {
        refused = true;
        showState();
        return null;
      }
      return response.ok ? response.json() : null;
    })
    .then(doc => {
      if (doc && !streamHeard) {
        applyDocument(doc);
        contact();
      }
    })
    .catch(() => {});
  openStream();

  setInterval(() => {
    const now = performance.now();
    // A stream that stays open but silent (the console hung, or a connection lost with
    // no word to this machine) is never given up by the browser: start a new one.
    if (!refused && now - lastContact > kStaleMs && now - lastOpen > kStaleMs &&
        source && source.readyState !== EventSource.CLOSED)
      openStream();
    showState();
    // Waiting times go on counting between messages.
    if (kiosks.some(kiosk => kiosk.order))
      render();
  }, 500);

  window.addEventListener('resize', () => render());
})();
