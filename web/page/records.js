// The record queue: every record the experiment writes is kept in this browser's IndexedDB the
// moment it is written and sent to the server under its sequence number; it stays kept until the
// server has acknowledged it. Failed sends are tried again, later each time; nothing waits on
// them, so the subject goes on while the network is away. A page opened again on this browser
// sends whatever was still waiting, under the same session. A session start goes with a random
// key kept here first: sent again (its answer lost, or the page reloaded meanwhile), it gets the
// same session and subject number. While a run is open the page sends a heartbeat now and then,
// so that the experimenter sees it is still open; nothing waits on it.
"use strict";

const Records = (() => {
  const DatabaseName = "veltran";
  const FirstRetry = 500;
  const LongestRetry = 8000;
  const SendTimeout = 15000;
  const HeartbeatEvery = 15000;

  let db = null;
  let study = null;
  // Where this browser keeps the study's session: the study's name, and apart from it the
  // session of its pilot link, so that the experimenter's pilot and a subject's run on one
  // browser are never taken for each other.
  let place = null;
  let heartbeat = null;
  let session = null; // {study, session, token, subject, nextSeq, ended, completionUrl}
  let startKey = null; // the key of a start not answered yet, kept as {study, startKey}
  let sending = false;
  let retryTimer = null;
  let retryDelay = FirstRetry;
  let waiting = 0;
  let acknowledged = 0;
  const refused = [];
  const listeners = [];

  function request(r) {
    return new Promise((resolve, reject) => {
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
  }

  function done(tx) {
    return new Promise((resolve, reject) => {
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error);
      tx.onabort = () => reject(tx.error || new DOMException("aborted", "AbortError"));
    });
  }

  function changed() {
    for (const listener of listeners) listener(status());
  }

  function status() {
    return {
      waiting,
      acknowledged,
      refused: refused.slice(),
      ended: !!(session && session.ended),
      completionUrl: session ? session.completionUrl : null,
      subject: session ? session.subject : null,
    };
  }

  async function open(studyName, variant) {
    study = studyName;
    place = variant ? studyName + " " + variant : studyName;
    const opening = indexedDB.open(DatabaseName, 1);
    opening.onupgradeneeded = () => {
      const d = opening.result;
      d.createObjectStore("sessions", { keyPath: "study" });
      d.createObjectStore("records", { keyPath: ["session", "seq"] });
    };
    db = await request(opening);
    session = (await request(db.transaction("sessions").objectStore("sessions").get(place))) || null;
    if (session && !session.session) {
      startKey = session.startKey;
      session = null;
    }
    if (session) waiting = (await pending()).length;
    return session;
  }

  async function saveSession() {
    const tx = db.transaction("sessions", "readwrite");
    tx.objectStore("sessions").put(session);
    await done(tx);
  }

  async function begin(started) {
    session = {
      study: place,
      session: started.session,
      token: started.token,
      subject: started.subject,
      nextSeq: 1,
      ended: false,
      completionUrl: null,
    };
    await saveSession();
  }

  function randomKey() {
    const bytes = crypto.getRandomValues(new Uint8Array(16));
    return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  }

  // Starts the study's session with these recruiting parameters (and the facts of the browser
  // the page tells with it) and keeps it. A start that gets no answer, or a busy server's, is
  // sent again later under the same key; a refusal throws.
  async function start(parameters, facts) {
    if (!startKey) {
      startKey = randomKey();
      const tx = db.transaction("sessions", "readwrite");
      tx.objectStore("sessions").put({ study: place, startKey });
      await done(tx);
    }
    for (let delay = FirstRetry; ; delay = Math.min(delay * 2, LongestRetry)) {
      let answer = null;
      try {
        answer = await fetchWithTimeout("/api/studies/" + encodeURIComponent(study) + "/sessions", {
          method: "POST",
          headers: { "Content-Type": "application/json", "Idempotency-Key": startKey },
          body: JSON.stringify(facts ? { parameters, facts } : { parameters }),
        });
      } catch (e) {
        // No answer: sent again below.
      }
      if (answer && answer.status === 201) return begin(await answer.json());
      if (answer && ![408, 429, 502, 503, 504].includes(answer.status)) {
        const reply = await answer.json().catch(() => ({}));
        const refusal = new Error(reply.error || "the server answered " + answer.status);
        // Why, in a word the page tells the subject about: closed, full, pilot, withdrawn.
        refusal.reason = reply.reason || null;
        throw refusal;
      }
      await new Promise((resolve) => setTimeout(resolve, delay));
    }
  }

  function pending() {
    const range = IDBKeyRange.bound([session.session, 0], [session.session, Infinity]);
    return request(db.transaction("records").objectStore("records").getAll(range));
  }

  // Keeps one record and starts its sending; 0, or the error number of a record that could not
  // be kept (61 when the browser's storage is full).
  async function keep(bytes) {
    try {
      const seq = session.nextSeq;
      const tx = db.transaction(["records", "sessions"], "readwrite");
      tx.objectStore("records").put({ session: session.session, seq, body: bytes });
      session.nextSeq = seq + 1;
      tx.objectStore("sessions").put(session);
      await done(tx);
      waiting += 1;
      changed();
      send();
      return 0;
    } catch (e) {
      console.error("a record could not be kept", e);
      return e && e.name === "QuotaExceededError" ? 61 : 57;
    }
  }

  function authorised(extra) {
    return Object.assign({ Authorization: "Bearer " + session.token }, extra || {});
  }

  async function fetchWithTimeout(url, options) {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), SendTimeout);
    try {
      return await fetch(url, Object.assign({ signal: abort.signal, cache: "no-store" }, options));
    } finally {
      clearTimeout(timer);
    }
  }

  function retryLater() {
    if (retryTimer !== null) return;
    const delay = retryDelay * (0.75 + 0.5 * Math.random());
    retryDelay = Math.min(retryDelay * 2, LongestRetry);
    retryTimer = setTimeout(() => {
      retryTimer = null;
      send();
    }, delay);
  }

  // Sends every kept record, in the order written, one at a time.
  async function send() {
    if (sending || !session) return;
    sending = true;
    try {
      for (;;) {
        const records = (await pending()).filter((r) => !refused.includes(r.seq));
        if (records.length === 0) break;
        for (const record of records) {
          let answer;
          try {
            answer = await fetchWithTimeout(
              "/api/sessions/" + encodeURIComponent(session.session) + "/records/" + record.seq,
              {
                method: "PUT",
                headers: authorised({ "Content-Type": "text/plain; charset=windows-1252" }),
                body: record.body,
              });
          } catch (e) {
            retryLater();
            return;
          }
          if (answer.status === 200) {
            const reply = await answer.json().catch(() => ({}));
            if (reply.ended) {
              session.ended = true;
              session.completionUrl = reply.completion_url || null;
            }
            const tx = db.transaction(["records", "sessions"], "readwrite");
            tx.objectStore("records").delete([session.session, record.seq]);
            tx.objectStore("sessions").put(session);
            await done(tx);
            waiting -= 1;
            acknowledged += 1;
            retryDelay = FirstRetry;
            changed();
          } else if (answer.status >= 500 || answer.status === 429 || answer.status === 408) {
            retryLater();
            return;
          } else {
            // The server refuses this record for good (its layout, its number, its session): it
            // stays kept in the browser, and the run is never reported complete.
            const reply = await answer.json().catch(() => ({}));
            console.error("record", record.seq, "refused:", answer.status, reply.error);
            refused.push(record.seq);
            changed();
          }
        }
      }
    } finally {
      sending = false;
    }
  }

  // What the server holds of the stored session: {subject, stored, ended, completion_url}, or
  // null when it knows no such session (or no longer lets this browser append to it).
  async function serverState() {
    for (let delay = FirstRetry; ; delay = Math.min(delay * 2, LongestRetry)) {
      try {
        const answer = await fetchWithTimeout("/api/sessions/" + encodeURIComponent(session.session),
          { headers: authorised() });
        if (answer.status === 200) return await answer.json();
        if (answer.status === 401 || answer.status === 403 || answer.status === 404) return null;
      } catch (e) {
        // The network is away: asked again below.
      }
      await new Promise((resolve) => setTimeout(resolve, delay));
    }
  }

  async function markEnded(completionUrl) {
    session.ended = true;
    session.completionUrl = completionUrl || null;
    await saveSession();
    changed();
  }

  // The heartbeat: sent every HeartbeatEvery while on, with the session's token; its answer is
  // not waited for, and a lost one is simply not sent again.
  function beat() {
    if (!session || session.ended) return;
    fetchWithTimeout("/api/sessions/" + encodeURIComponent(session.session) + "/heartbeat",
      { method: "POST", headers: authorised() })
      .then((answer) => { if (answer.status === 410 || answer.status === 404) keepBeating(false); })
      .catch(() => {});
  }

  function keepBeating(on) {
    if (on && heartbeat === null) heartbeat = setInterval(beat, HeartbeatEvery);
    if (!on && heartbeat !== null) {
      clearInterval(heartbeat);
      heartbeat = null;
    }
  }

  window.addEventListener("online", () => {
    retryDelay = FirstRetry;
    if (retryTimer !== null) {
      clearTimeout(retryTimer);
      retryTimer = null;
    }
    send();
  });

  return {
    open,
    start,
    keep,
    send,
    status,
    serverState,
    markEnded,
    keepBeating,
    session: () => session,
    onChange: (listener) => listeners.push(listener),
  };
})();
