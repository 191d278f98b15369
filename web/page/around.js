// What the page does around the experiment, before its welcome screen and beside its run: the
// browser's requirements, the study's consent form, the sound check, the full screen, and the
// facts of the browser that are kept with the session (never in Results.txt). Its screens are the
// page's own, in a panel of their own; nothing here touches the experiment's window.
"use strict";

const Around = (() => {
  const TwipsPerPixel = 15;
  // The window is scaled to the page's height (below 15750 twips) against its design height of
  // 13335 twips; its client area is 15105 twips wide at the scale. Below two thirds of the design
  // height its smallest text (13.5 pt, the instructions and Next) falls under 9 pt.
  const DesignHeight = 13335;
  const FullHeight = 15750;
  const ClientWidth = 15105;
  const SmallestScale = 2 / 3;
  const IntervalGap = 0.4; // s between the sounds of a trial
  const MostConsentAge = 23 * 3600 * 1000; // ms; the server takes a consent up to a day old

  const panel = document.getElementById("around");
  let studyPath = "";

  // ---- the requirements ----
  function scaleFor(heightPx) {
    const twips = heightPx * TwipsPerPixel;
    return twips >= FullHeight ? 1 : Math.fround(Math.round(twips) / DesignHeight);
  }

  // The page's least size: as high as the smallest legible scale needs, and as wide as the
  // window is at the scale the page's height gives it.
  function windowNeeds(width, height) {
    const leastHeight = Math.ceil((DesignHeight * SmallestScale) / TwipsPerPixel);
    const leastWidth = Math.ceil((ClientWidth * scaleFor(Math.max(height, leastHeight))) / TwipsPerPixel);
    return { ok: width >= leastWidth && height >= leastHeight, leastWidth, leastHeight };
  }

  // Every requirement the browser does not meet, with what the subject is told of it. A
  // keyboard cannot be seen from a page: a device whose every pointer is coarse and that has a
  // touch screen (or says it is a mobile one) is taken to have none.
  function unmet(audio) {
    const failed = [];
    const fine = matchMedia("(pointer: fine)").matches;
    if (!fine) failed.push(["pointer", "a mouse or a touchpad (the experiment asks you to draw lines with it)"]);
    const mobile = navigator.userAgentData ? navigator.userAgentData.mobile === true : false;
    const touchOnly = navigator.maxTouchPoints > 0 && !matchMedia("(any-pointer: fine)").matches;
    if (mobile || touchOnly) failed.push(["keyboard", "a keyboard (the experiment asks you to type numbers)"]);
    if (!audio) failed.push(["audio", "a browser that can play sounds (a recent Chrome, Edge, Firefox or Safari)"]);
    const w = document.documentElement.clientWidth, h = document.documentElement.clientHeight;
    const needs = windowNeeds(w, h);
    // Below 1050 pixels the window is scaled to the page's height, and so needs a width that
    // goes with it: a page high enough but too narrow is told the width for its height.
    if (!needs.ok && h < needs.leastHeight)
      failed.push(["window", "a browser window of at least " + needs.leastWidth + " by " + needs.leastHeight +
        " pixels (yours is " + w + " by " + h + ")"]);
    else if (!needs.ok)
      failed.push(["window", "a browser window at least " + needs.leastWidth + " pixels wide at its height of " + h +
        " pixels (yours is " + w + " by " + h + "; a wider window, or a lower one, will do)"]);
    return failed;
  }

  function count(path, body) {
    return fetch(studyPath + path, {
      method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body), cache: "no-store",
    }).then((answer) => (answer.ok ? answer.json() : {})).catch(() => ({}));
  }

  // ---- the panel ----
  function show(...parts) {
    panel.replaceChildren(...parts);
    panel.hidden = false;
    return parts;
  }
  function element(tag, text, props) {
    const e = document.createElement(tag);
    if (text) e.textContent = text;
    Object.assign(e, props || {});
    return e;
  }
  const clicked = (button) => new Promise((resolve) => button.addEventListener("click", resolve, { once: true }));

  // ---- the full screen, and the run's focus ----
  const facts = { fullscreen: false, fullscreen_exits: 0, focus_losses: 0 };
  let inRun = false;
  let wantsFullscreen = false;
  let away = false;
  let changed = () => {};

  function askFullscreen() {
    if (!wantsFullscreen || document.fullscreenElement || !document.documentElement.requestFullscreen) return;
    wantsFullscreen = false;
    document.documentElement.requestFullscreen({ navigationUI: "hide" }).catch(() => {});
  }
  for (const kind of ["pointerdown", "keydown"]) window.addEventListener(kind, (e) => { if (e.isTrusted) askFullscreen(); }, true);
  document.addEventListener("fullscreenchange", () => {
    if (document.fullscreenElement) facts.fullscreen = true;
    else if (inRun) facts.fullscreen_exits += 1;
    changed();
  });
  const lost = () => {
    if (inRun && !away) { facts.focus_losses += 1; changed(); }
    away = true;
  };
  window.addEventListener("blur", lost);
  document.addEventListener("visibilitychange", () => (document.hidden ? lost() : document.hasFocus() && (away = false)));
  window.addEventListener("focus", () => { away = false; });

  // ---- the consent ----
  async function consent() {
    const frame = element("iframe", "", { id: "consentForm", title: "Information and consent" });
    // No script, form, plugin or navigation of the form's own runs: an empty sandbox.
    frame.setAttribute("sandbox", "");
    frame.src = studyPath + "consent.html";
    const agree = element("button", "I agree", { id: "consentAgree", type: "button" });
    show(element("h1", "Information and consent"),
      element("p", "Please read the information below. If you agree to take part, press \u201cI agree\u201d."),
      frame, element("div", "", { className: "aroundButtons" }));
    panel.lastChild.append(agree);
    await clicked(agree);
    return performance.now();
  }

  // ---- the sound check ----
  function play(audio, channels, when) {
    const buffer = audio.createBuffer(2, channels[0].length, audio.sampleRate);
    buffer.copyToChannel(channels[0], 0);
    buffer.copyToChannel(channels[1], 1);
    const source = audio.createBufferSource();
    source.buffer = buffer;
    source.connect(audio.destination);
    source.start(when);
    // Ended as the source says, or, should the context never run, when it would have.
    const seconds = Math.max(0, when - audio.currentTime) + buffer.duration;
    return new Promise((resolve) => {
      source.onended = resolve;
      setTimeout(resolve, seconds * 1000 + 1000);
    });
  }

  async function volume(audio, headphones) {
    const playButton = element("button", "Play the tone", { id: "playTone", type: "button" });
    const go = element("button", "Continue", { id: "volumeSet", type: "button", disabled: true });
    const buttons = element("div", "", { className: "aroundButtons" });
    buttons.append(playButton, go);
    show(element("h1", "Sound check"),
      element("p", (headphones ? "Please put on your headphones now. " : "") +
        "Press \u201cPlay the tone\u201d and set your computer's volume so that the tone is clearly heard and comfortable. " +
        "You can play it as often as you like. Then press \u201cContinue\u201d."),
      buttons);
    const tone = SoundCheck.volumeTone(audio.sampleRate);
    playButton.addEventListener("click", async () => {
      if (audio.state !== "running") await audio.resume().catch(() => {});
      playButton.disabled = true;
      await play(audio, tone, audio.currentTime + 0.05);
      playButton.disabled = false;
      go.disabled = false;
    });
    await clicked(go);
  }

  // Trials of the study's headphone screen: how many were answered right.
  async function headphoneScreen(audio, setup) {
    const question = setup.headphone_screen === "huggins"
      ? "Which of the three noises has a faint tone in it?"
      : "Which of the three tones is the quietest?";
    const heading = element("h1", "Headphone check");
    const told = element("p", "You will hear three sounds, one after the other, " + setup.headphone_trials +
      " times. Each time, listen to all three and then answer: " + question +
      " Each set of sounds is played once.", { id: "headphoneQuestion" });
    const turn = element("p", "", { id: "headphoneTurn" });
    const playButton = element("button", "Play the sounds", { id: "playSounds", type: "button" });
    const answers = [1, 2, 3].map((n) => element("button", String(n), { id: "answer" + n, type: "button", disabled: true, className: "answer" }));
    const buttons = element("div", "", { className: "aroundButtons" });
    buttons.append(playButton, ...answers);
    show(heading, told, turn, buttons);
    let right = 0;
    const seed = crypto.getRandomValues(new Uint32Array(1))[0];
    for (let t = 0; t < setup.headphone_trials; t++) {
      turn.textContent = "Set " + (t + 1) + " of " + setup.headphone_trials + ".";
      const trial = SoundCheck.trial(setup.headphone_screen, audio.sampleRate, seed + t * 7919);
      playButton.disabled = false;
      await clicked(playButton);
      playButton.disabled = true;
      if (audio.state !== "running") await audio.resume().catch(() => {});
      const seconds = trial.intervals[0][0].length / audio.sampleRate;
      let at = audio.currentTime + 0.1;
      const ends = [];
      for (const interval of trial.intervals) {
        ends.push(play(audio, interval, at));
        at += seconds + IntervalGap;
      }
      await Promise.all(ends);
      for (const a of answers) a.disabled = false;
      const chosen = await Promise.race(answers.map((a, i) => clicked(a).then(() => i)));
      for (const a of answers) a.disabled = true;
      if (chosen === trial.answer) right += 1;
    }
    return right;
  }

  // A session opened again before any response: its screens were passed before, but the full
  // screen is still asked for at the first press (when the study wants it).
  function again(study) {
    studyPath = "/api/studies/" + encodeURIComponent(study) + "/";
    fetch(studyPath + "setup", { cache: "no-store" }).then((a) => (a.ok ? a.json() : {}))
      .then((setup) => { wantsFullscreen = setup.fullscreen === true; }).catch(() => {});
  }

  // ---- before the run ----
  // The screens before the session starts. The facts for the start, or null when the subject
  // cannot take part (told so here, and counted for the study).
  async function before(study, audio) {
    studyPath = "/api/studies/" + encodeURIComponent(study) + "/";
    const setup = await fetch(studyPath + "setup", { cache: "no-store" }).then(async (a) => {
      if (a.ok) return a.json();
      // A study that cannot run says why, as its session start would.
      const reply = await a.json().catch(() => ({}));
      throw new Error(reply.error || "the server answered " + a.status);
    });
    wantsFullscreen = setup.fullscreen === true;

    let failed = unmet(audio);
    if (failed.length > 0) {
      for (const [name] of failed) count("unmet", { requirement: name });
      const list = element("ul", "", { id: "unmetList" });
      const tell = () => list.replaceChildren(...failed.map(([, what]) => element("li", what)));
      tell();
      const onlyWindow = failed.every(([name]) => name === "window");
      show(element("h1", "This experiment cannot run here"),
        element("p", "To take part you need:"), list,
        element("p", onlyWindow
          ? "Please make your browser window larger (or maximise it); the experiment goes on by itself once it fits."
          : "Please open the study's link again on a desktop or laptop computer with a mouse and a keyboard. Thank you for your interest."),
      );
      panel.dataset.unmet = failed.map(([name]) => name).join(" ");
      if (!onlyWindow) return null;
      // A window made large enough lets the subject go on. Its size is looked at twice a second
      // as well: a browser tells a resize only with its next frame, which a page that draws
      // nothing may not get soon.
      await new Promise((resolve) => {
        const look = () => {
          const before = JSON.stringify(failed);
          failed = unmet(audio);
          // Still too small, perhaps in another way than before: told what it needs now.
          if (failed.length > 0) return JSON.stringify(failed) !== before && tell();
          window.removeEventListener("resize", look);
          clearInterval(timer);
          resolve();
        };
        const timer = setInterval(look, 500);
        window.addEventListener("resize", look);
      });
      delete panel.dataset.unmet;
    }

    const start = {};
    if (setup.consent) start.consentedAt = await consent();
    if (setup.sound_check) {
      const headphones = setup.headphone_screen !== "none";
      await volume(audio, headphones);
      if (headphones) {
        const right = await headphoneScreen(audio, setup);
        start.soundCheck = { screen: setup.headphone_screen, right, trials: setup.headphone_trials };
        if (right < setup.headphone_pass) {
          const counted = await count("screened-out", {});
          const link = counted.screen_out_url || "";
          const parts = [element("h1", "Thank you"),
            element("p", "Thank you for your time. This study needs headphones, and the check could not tell that you are wearing them, so the study ends here.")];
          if (link) {
            const p = element("p", "Please go to ");
            p.append(element("a", link, { href: link, id: "screenOutLink" }), " (you will be taken there in a few seconds).");
            parts.push(p);
            setTimeout(() => location.assign(link), 3000);
          } else {
            parts.push(element("p", "You may close this page now."));
          }
          show(...parts);
          panel.dataset.screenedOut = "true";
          return null;
        }
      } else {
        start.soundCheck = { screen: "none" };
      }
    }
    panel.hidden = true;
    panel.replaceChildren();
    // A consent a day old is no consent to a session starting now (the server takes none): the
    // page starts again from its first screen.
    if (start.consentedAt !== undefined && performance.now() - start.consentedAt > MostConsentAge) {
      location.reload();
      return new Promise(() => {});
    }
    return startFacts(audio, start);
  }

  function latencies(audio, into) {
    if (audio && audio.state === "running") {
      if (typeof audio.outputLatency === "number") into.output_latency = audio.outputLatency;
      if (typeof audio.baseLatency === "number") into.base_latency = audio.baseLatency;
    }
    return into;
  }

  function startFacts(audio, start) {
    const told = {
      user_agent: navigator.userAgent,
      screen: [Math.round(screen.width), Math.round(screen.height)],
      window: [document.documentElement.clientWidth, document.documentElement.clientHeight],
      pixel_ratio: window.devicePixelRatio || 1,
    };
    if (start.consentedAt !== undefined) told.consent_before_start = (performance.now() - start.consentedAt) / 1000;
    if (start.soundCheck) told.sound_check = start.soundCheck;
    return latencies(audio, told);
  }

  // ---- beside the run ----
  // From the welcome screen to the run's end: full screen left and focus lost are counted, and
  // sent to the session with the audio output's latencies, a second after each change and at the
  // end. Nothing of it reaches the experiment.
  function watchRun(audio, session) {
    let timer = null;
    let sent = "";
    const send = (keepalive) => {
      const s = session();
      if (!s || !s.token) return;
      const body = JSON.stringify(latencies(audio, Object.assign({}, facts)));
      if (body === sent) return;
      fetch("/api/sessions/" + encodeURIComponent(s.session) + "/facts", {
        method: "POST", keepalive, cache: "no-store",
        headers: { "Content-Type": "application/json", Authorization: "Bearer " + s.token }, body,
      }).then((a) => { if (a.ok) sent = body; }).catch(() => {});
    };
    changed = () => {
      if (timer !== null) return;
      timer = setTimeout(() => { timer = null; send(false); }, 1000);
    };
    inRun = true;
    away = !document.hasFocus() || document.hidden;
    if (document.fullscreenElement) facts.fullscreen = true;
    if (audio) audio.addEventListener("statechange", changed);
    window.addEventListener("pagehide", () => send(true));
    changed();
    return {
      ended: () => { inRun = false; send(false); },
      facts: () => Object.assign({}, facts),
    };
  }

  return { before, again, watchRun, windowNeeds, unmet };
})();
