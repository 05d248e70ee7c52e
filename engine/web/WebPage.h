// The page around the game in the web build: the frame loop on the browser's animation frames,
// the back key from the browser's history, and the saved files kept in IndexedDB. The page's
// script (web/pre.js) mounts the documents directory and loads it before main runs.
#pragma once

namespace engine {

class Runtime;

namespace web {

// Steps the runtime at its own F from the browser's animation frames and returns at once; the
// runtime must outlive the page. On quit the loop stops and the page leaves through history.
void runInPage(Runtime& rt);
// Copies the documents directory to IndexedDB; a write that follows one still on its way waits
// for it and then goes as well. Returns false when the page cannot store anything.
bool persistDocuments();

} // namespace web
} // namespace engine
