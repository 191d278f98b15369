// The experimenter's page: signs in with the secret once (the server then holds the sign-in as
// an HttpOnly cookie this page cannot read), and shows every study with its state, its subjects
// by state and the moment each running session was last heard from, with the downloads, the
// links and the changes. Only the sign-in's CSRF token stays in this page's memory, sent with
// every change; the secret is forgotten once it has been sent.
"use strict";

(() => {
  const RefreshEvery = 15000;
  const $ = (id) => document.getElementById(id);
  let csrf = null;
  let refresher = null;
  // What is typed into each study's withdrawal field, kept across the refreshes that draw the
  // studies again, and the study whose field has the focus.
  const typed = new Map();
  let typing = null;

  function say(text, problem) {
    $("message").textContent = text;
    $("message").className = problem ? "problem" : "";
  }

  function element(tag, properties, ...children) {
    const e = document.createElement(tag);
    Object.assign(e, properties || {});
    for (const child of children) e.append(child);
    return e;
  }

  async function reasonOf(answer) {
    const reply = await answer.json().catch(() => ({}));
    return reply.error || "the server answered " + answer.status;
  }

  function showSignedIn(on) {
    $("signIn").hidden = on;
    $("signedIn").hidden = !on;
    $("studies").hidden = !on;
    if (!on) {
      csrf = null;
      if (refresher !== null) clearInterval(refresher);
      refresher = null;
    }
  }

  // A sign-in that has ended (expired, ended elsewhere, the secret replaced): asked for again.
  function signInEnded() {
    showSignedIn(false);
    say("The sign-in has ended; please sign in again.", true);
  }

  $("signIn").addEventListener("submit", async (e) => {
    e.preventDefault();
    const field = $("secret");
    const secret = field.value.trim();
    field.value = "";
    say("Signing in...");
    let answer;
    try {
      answer = await fetch("/api/experimenter/sign-in", {
        method: "POST",
        headers: { Authorization: "Bearer " + secret },
        cache: "no-store",
      });
    } catch (failure) {
      return say("The server cannot be reached: " + failure.message, true);
    }
    if (answer.status !== 200) return say("Not signed in: " + (await reasonOf(answer)), true);
    csrf = (await answer.json()).csrf;
    showSignedIn(true);
    say("");
    await refresh();
    refresher = setInterval(refresh, RefreshEvery);
  });

  $("signOut").addEventListener("click", async () => {
    await change("/api/experimenter/sign-out", {});
    showSignedIn(false);
    say("Signed out.");
  });
  $("refresh").addEventListener("click", () => refresh());

  // A change, sent with the CSRF token; null when it was refused (and said so).
  async function change(path, body) {
    let answer;
    try {
      answer = await fetch(path, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-CSRF-Token": csrf || "" },
        body: JSON.stringify(body),
        cache: "no-store",
      });
    } catch (failure) {
      say("The server cannot be reached: " + failure.message, true);
      return null;
    }
    if (answer.status === 401) {
      signInEnded();
      return null;
    }
    if (answer.status !== 200) {
      say(await reasonOf(answer), true);
      return null;
    }
    return answer.json();
  }

  async function refresh() {
    let answer;
    try {
      answer = await fetch("/api/admin/studies", { cache: "no-store" });
    } catch (failure) {
      return say("The server cannot be reached: " + failure.message, true);
    }
    if (answer.status === 401) return signInEnded();
    if (answer.status !== 200) return say(await reasonOf(answer), true);
    const overview = await answer.json();
    show(overview);
    $("updated").textContent = "as of " + overview.now;
  }

  async function copy(text, what) {
    try {
      await navigator.clipboard.writeText(text);
      say(what + " copied: " + text);
    } catch (failure) {
      // Without a clipboard (plain http other than loopback), the link is shown to copy by hand.
      say(what + ": " + text);
    }
  }

  function download(study, file, pilots, text) {
    const href = "/api/studies/" + encodeURIComponent(study) + "/" + file + (pilots ? "?pilot=1" : "");
    return element("a", { href, download: file, className: file.replace(".", "-") + (pilots ? " with-pilots" : ""), textContent: text });
  }

  // How long before now a moment was, as the server's clock tells both: "45 s ago", "12 min ago".
  function ago(now, then) {
    const seconds = Math.max(0, Math.round((Date.parse(now) - Date.parse(then)) / 1000));
    return seconds < 120 ? seconds + " s ago" : Math.round(seconds / 60) + " min ago";
  }

  // "12", "-2" (a pilot) or "PROLIFIC_PID=VALUE": what the withdrawal endpoint takes; null else.
  function whom(text) {
    text = text.trim();
    if (/^-?[1-9][0-9]*$/.test(text)) return { subject: Number(text) };
    const equals = text.indexOf("=");
    if (equals > 0 && equals < text.length - 1)
      return { parameter: text.slice(0, equals), value: text.slice(equals + 1) };
    return null;
  }

  function show(overview) {
    // Taken before the old fields go: a focused field removed may tell its blur.
    const focused = typing;
    const body = $("overview").querySelector("tbody");
    body.replaceChildren();
    const details = $("details");
    details.replaceChildren();
    for (const s of overview.studies) {
      const open = s.state === "open";
      const ended = s.subjects.complete + s.subjects.incomplete;
      const pilots = Object.values(s.pilots).reduce((a, b) => a + b, 0);
      const subjectLink = location.origin + s.link;
      const pilotLink = location.origin + s.pilot_link;

      const toggle = element("button", {
        type: "button",
        className: "toggle-state",
        textContent: open ? "Close" : "Open",
      });
      toggle.addEventListener("click", async () => {
        if (await change("/api/admin/studies/" + encodeURIComponent(s.study) + "/state", { state: open ? "closed" : "open" }))
          say(s.study + " is " + (open ? "closed" : "open") + " now.");
        refresh();
      });
      const stateCell = element("td", { className: "state " + s.state },
        s.state + " ", element("span", { className: "small", textContent: s.state_set_here ? "(set here)" : "(online.json)" }), " ", toggle);
      if (s.state_set_here) {
        // The state set here holds until the experimenter gives it back to online.json.
        const back = element("button", { type: "button", className: "state-from-settings", textContent: "As online.json says" });
        back.addEventListener("click", async () => {
          if (await change("/api/admin/studies/" + encodeURIComponent(s.study) + "/state", { state: "online.json" }))
            say(s.study + " follows its online.json again.");
          refresh();
        });
        stateCell.append(" ", back);
      }
      if (!s.can_run) stateCell.append(element("div", { className: "small problem", textContent: "cannot run: " + s.problem }));

      const copySubject = element("button", { type: "button", className: "copy-link", textContent: "Copy the subjects' link" });
      copySubject.addEventListener("click", () => copy(subjectLink, "The subjects' link"));
      const copyPilot = element("button", { type: "button", className: "copy-pilot-link", textContent: "Copy the pilot link" });
      copyPilot.addEventListener("click", () => copy(pilotLink, "The pilot link"));
      const links = element("td", { className: "links" },
        element("div", {}, download(s.study, "results.txt", false, "Results.txt"), download(s.study, "sessions.tsv", false, "sessions.tsv"),
          element("span", { className: "small", textContent: "with pilots:" }),
          download(s.study, "results.txt", true, "Results.txt"), download(s.study, "sessions.tsv", true, "sessions.tsv")),
        element("div", {}, copySubject, element("code", { className: "subject-link", textContent: subjectLink })),
        element("div", {}, copyPilot, element("code", { className: "pilot-link", textContent: pilotLink })));

      const count = (className, value) => element("td", { className: "count " + className, textContent: String(value) });
      const row = element("tr", {},
        element("td", { className: "name", textContent: s.study }),
        stateCell,
        count("ended", ended + " / " + (s.max_subjects === null ? "any" : s.max_subjects)),
        count("complete", s.subjects.complete),
        count("incomplete", s.subjects.incomplete),
        count("in-progress", s.subjects.in_progress),
        count("broken-off", s.subjects.broken_off),
        count("screened-out", s.subjects.screened_out),
        count("pilots", pilots),
        links);
      row.dataset.study = s.study;
      body.append(row);

      // Below the table: the running sessions, the withdrawal and its log.
      const section = element("section", { className: "study" }, element("h2", { textContent: s.study }));
      section.dataset.study = s.study;
      const running = element("table", { className: "running" },
        element("tr", {}, ...["Subject", "Started", "Records", "Last heard from"].map((h) => element("th", { textContent: h }))));
      for (const r of s.running) {
        running.append(element("tr", {},
          element("td", { textContent: r.subject + (r.pilot ? " (pilot)" : "") }),
          element("td", { textContent: r.started }),
          element("td", { className: "count", textContent: String(r.records) }),
          element("td", { className: "last-heard", textContent: r.last_heard },
            element("span", { className: "small", textContent: " (" + ago(overview.now, r.last_heard) + ")" }))));
      }
      section.append(element("p", { textContent: s.running.length === 0 ? "No session is running." : "Running now:" }));
      if (s.running.length > 0) section.append(running);

      const field = element("input", { type: "text", className: "withdraw-whom", placeholder: "12, or PROLIFIC_PID=...", value: typed.get(s.study) || "" });
      field.addEventListener("input", () => typed.set(s.study, field.value));
      field.addEventListener("focus", () => { typing = s.study; });
      field.addEventListener("blur", () => { if (typing === s.study) typing = null; });
      const withdraw = element("button", { type: "button", className: "withdraw", textContent: "Withdraw" });
      withdraw.addEventListener("click", async () => {
        const named = whom(field.value);
        if (!named) return say("Name the subject by number (12, or -2 for a pilot) or as NAME=VALUE (PROLIFIC_PID=...).", true);
        const told = named.subject !== undefined ? "subject " + named.subject : "every subject whose " + named.parameter + " is " + named.value;
        if (!confirm("Withdraw " + told + " of " + s.study + "? Their records and recruiting parameters are deleted for good.")) return;
        const done = await change("/api/admin/studies/" + encodeURIComponent(s.study) + "/withdraw", named);
        if (done) {
          field.value = "";
          typed.delete(s.study);
          say("Withdrawn from " + s.study + ": subject " + done.withdrawn.join(", ") + ". Their records are deleted.");
        }
        refresh();
      });
      section.append(element("p", {}, "Withdraw a subject: ", field, " ", withdraw));
      if (s.withdrawals.length > 0) {
        const log = element("ul", { className: "withdrawals" });
        for (const w of s.withdrawals)
          log.append(element("li", { textContent: w.when + ": subject " + w.subject + " withdrawn (named by " + w.how + ")" }));
        section.append(element("p", { textContent: "Withdrawn:" }), log);
      }
      details.append(section);
      if (focused === s.study) field.focus();
    }
  }

  showSignedIn(false);
  $("secret").focus();
})();
