// The page around the game in the web build: the frame loop on the browser's animation frames,
// the back key from the browser's history, and the saved files kept in IndexedDB. The page's
// script (web/pre.js) mounts the documents directory and loads it before main runs.
#pragma once

#include <functional>

namespace engine {

class Runtime;

namespace web {

// Steps the runtime at its own F from the browser's animation frames and returns at once; the
// runtime must outlive the page. On quit the loop stops and the page leaves through history.
// While the page is hidden or held sideways (zandrix_suspend from the page) no frame is stepped.
void runInPage(Runtime& rt);
// The first screen comes from the page's first package alone; every scene after it waits for the
// second (pictures, bitmap fonts, sounds), which the page fetches once the first frame is up.
// arrived runs once, when it is in, before the first change it held.
void holdScenesForLatePackage(Runtime& rt, std::function<void()> arrived);
// Copies the documents directory to IndexedDB; a write that follows one still on its way waits
// for it and then goes as well. Returns false when the page cannot store anything.
bool persistDocuments();

} // namespace web
} // namespace engine
