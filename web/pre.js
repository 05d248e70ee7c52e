// The page's side of the web build, run before main: the saved files from IndexedDB, config.json
// from beside the page, and the soundtracks, which are fetched only after the first screen.
(function () {
  var pending = {};  // page file-system paths still on their way
  var saving = false, saveAgain = false, saveWaiters = [];

  function persist() {
    if (saving) {
      saveAgain = true;
      return;
    }
    saving = true;
    FS.syncfs(false, function (err) {
      saving = false;
      if (err) console.error('zandrix: cannot store the saved files: ' + err);
      if (saveAgain) {
        saveAgain = false;
        persist();
        return;
      }
      var waiters = saveWaiters;
      saveWaiters = [];
      waiters.forEach(function (w) { w(!err); });
    });
  }

  Module.zandrixPersist = function () {
    if (typeof indexedDB === 'undefined') return false;
    persist();
    return true;
  };
  // Resolves once every save so far is in IndexedDB (the page's pagehide and the test use it).
  Module.zandrixSaved = function () {
    return new Promise(function (resolve) {
      if (!saving) resolve(true);
      else saveWaiters.push(resolve);
    });
  };
  Module.zandrixPending = function (path) { return !!pending[path]; };

  Module.zandrixFirstFrame = function () {
    Module.firstFrameMs = performance.now();
    if (Module.onFirstFrame) Module.onFirstFrame(Module.firstFrameMs);
    // One after the other, so that they do not compete with anything the game still loads.
    var list = Object.keys(pending);
    (function next(i) {
      if (i >= list.length) {
        if (Module.onLateAssets) Module.onLateAssets();
        return;
      }
      var path = list[i];
      fetch(pending[path]).then(function (r) {
        if (!r.ok) throw new Error('HTTP ' + r.status);
        return r.arrayBuffer();
      }).then(function (buf) {
        FS.writeFile(path, new Uint8Array(buf));
      }).catch(function (e) {
        console.warn('zandrix: cannot fetch ' + pending[path] + ': ' + e);
      }).then(function () {
        delete pending[path];
        next(i + 1);
      });
    })(0);
  };

  Module.zandrixQuit = function () {
    if (Module.onQuit) Module.onQuit();
  };

  Module.preRun = Module.preRun || [];
  Module.preRun.push(function () {
    FS.mkdir('/documents');
    FS.mount(IDBFS, {}, '/documents');
    addRunDependency('zandrix-documents');
    FS.syncfs(true, function (err) {
      if (err) console.warn('zandrix: cannot read the saved files: ' + err);
      removeRunDependency('zandrix-documents');
    });

    addRunDependency('zandrix-config');
    fetch('config.json', { cache: 'no-cache' }).then(function (r) {
      return r.ok ? r.text() : '';
    }).catch(function () { return ''; }).then(function (text) {
      if (text) FS.writeFile('/config.json', text);
      removeRunDependency('zandrix-config');
    });

    // An empty file stands in for each late one until it arrives, so the game finds its name.
    (Module.lateAssets || []).forEach(function (name) {
      var path = '/game/' + name;
      FS.mkdirTree(path.substring(0, path.lastIndexOf('/')));
      FS.writeFile(path, new Uint8Array(0));
      pending[path] = name;
    });
  });
})();
