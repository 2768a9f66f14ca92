// The public leaderboard page: tabs for mode and window, the top rows page by page, and the rows
// around a searched name, all read from the server's JSON API. Names are put in as text only.
"use strict";

(function () {
  const main = document.getElementById("boards");
  const appid = main.dataset.appid;
  const rowsList = document.getElementById("rows");
  const statusLine = document.getElementById("status");
  const moreButton = document.getElementById("more");
  const nameInput = document.getElementById("name");

  const WINDOW_TEXT = { daily: "today", weekly: "this week", all: "of all time" };
  const query = new URLSearchParams(location.search);
  const state = {
    type: ["1", "2", "3"].includes(query.get("type")) ? query.get("type") : "1",
    window: ["daily", "weekly", "all"].includes(query.get("window")) ? query.get("window") : "daily",
    name: (query.get("name") || "").trim(),
    next: null,
  };
  let shown = 0; // bumped on every new view, so a late answer for an old view is dropped

  function boardPath() {
    return "/v1/boards/" + appid + "/" + state.type + "/" + state.window;
  }

  // The view's state in the address, so it can be shared.
  function remember() {
    const q = new URLSearchParams({ type: state.type, window: state.window });
    if (state.name) q.set("name", state.name);
    history.replaceState(null, "", location.pathname + "?" + q.toString());
  }

  function markTabs() {
    for (const b of document.querySelectorAll("#modes button"))
      b.setAttribute("aria-pressed", String(b.dataset.type === state.type));
    for (const b of document.querySelectorAll("#windows button"))
      b.setAttribute("aria-pressed", String(b.dataset.window === state.window));
  }

  function say(text) {
    statusLine.textContent = text;
  }

  function cell(className, text) {
    const span = document.createElement("span");
    span.className = className;
    span.textContent = text;
    return span;
  }

  function addRows(rows) {
    for (const row of rows) {
      const li = document.createElement("li");
      if (state.name && row.name === state.name) li.className = "found";
      li.append(cell("rank", String(row.rank)), cell("name", row.name), cell("score", String(row.score)));
      rowsList.append(li);
    }
  }

  async function fetchJson(path) {
    const answer = await fetch(path, { headers: { Accept: "application/json" } });
    const body = await answer.json();
    return { status: answer.status, body: body };
  }

  // Shows a fresh view: the rows around the searched name, or the top rows.
  async function show() {
    const view = ++shown;
    markTabs();
    remember();
    rowsList.replaceChildren();
    moreButton.hidden = true;
    state.next = null;
    say("Loading…");
    const path = state.name
      ? boardPath() + "/around/" + encodeURIComponent(state.name) + "?n=5"
      : boardPath() + "?limit=25";
    let got;
    try {
      got = await fetchJson(path);
    } catch (e) {
      if (view === shown) say("The score server did not answer. Try again in a moment.");
      return;
    }
    if (view !== shown) return;
    // The game's keyboard writes capitals: a name typed in small letters is looked up again in capitals.
    if (got.status === 404 && state.name && state.name !== state.name.toUpperCase()) {
      state.name = state.name.toUpperCase();
      nameInput.value = state.name;
      return show();
    }
    if (got.status === 404 && state.name) {
      say(state.name + " has no score " + WINDOW_TEXT[state.window] + " in this mode.");
      return;
    }
    if (got.status !== 200) {
      say(got.body && got.body.error ? got.body.error : "The score server could not answer.");
      return;
    }
    addRows(got.body.rows);
    state.next = got.body.next;
    moreButton.hidden = state.next === null;
    if (got.body.rows.length === 0) say("No scores " + WINDOW_TEXT[state.window] + " yet.");
    else if (state.name) say("Around " + state.name);
    else say("");
  }

  async function showMore() {
    if (state.next === null) return;
    const view = shown;
    moreButton.disabled = true;
    try {
      const got = await fetchJson(boardPath() + "?limit=25&cursor=" + encodeURIComponent(state.next));
      if (view !== shown) return;
      if (got.status === 200) {
        addRows(got.body.rows);
        state.next = got.body.next;
        moreButton.hidden = state.next === null;
      } else {
        say(got.body && got.body.error ? got.body.error : "The score server could not answer.");
      }
    } catch (e) {
      if (view === shown) say("The score server did not answer. Try again in a moment.");
    } finally {
      moreButton.disabled = false;
    }
  }

  document.getElementById("modes").addEventListener("click", function (e) {
    const b = e.target.closest("button");
    if (!b) return;
    state.type = b.dataset.type;
    show();
  });
  document.getElementById("windows").addEventListener("click", function (e) {
    const b = e.target.closest("button");
    if (!b) return;
    state.window = b.dataset.window;
    show();
  });
  document.getElementById("search").addEventListener("submit", function (e) {
    e.preventDefault();
    state.name = nameInput.value.trim();
    show();
  });
  document.getElementById("top").addEventListener("click", function () {
    state.name = "";
    nameInput.value = "";
    show();
  });
  moreButton.addEventListener("click", showMore);

  nameInput.value = state.name;
  show();
})();
