// The page's side of the web build, run before main: the saved files from IndexedDB, config.json
// from beside the page, the device the page runs on, and the soundtracks, which are fetched only
// after the first screen. Also the loading bar, and the service worker once the game is up.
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

  // The loading bar: the module's bytes as they stream into compilation, and the data file's.
  var wasmBytes = 0;
  function showProgress() {
    var data = 0, total = Module.firstBytes || 1;
    var downloads = Module.dataFileDownloads || {};
    Object.keys(downloads).forEach(function (k) {
      var d = downloads[k];
      if (d.total) data += Math.min(1, d.loaded / d.total) * (Module.dataBytes || 0);
    });
    var fill = document.getElementById('fill');
    if (fill) fill.style.width = Math.max(3, Math.min(100, 100 * (wasmBytes + data) / total)).toFixed(1) + '%';
  }
  Module.setStatus = showProgress;
  Module.instantiateWasm = function (imports, done) {
    var url = Module.locateFile ? Module.locateFile('index.wasm', '') : 'index.wasm';
    (Module.wasmResponse || fetch(url, { credentials: 'same-origin' })).then(function (response) {
      if (!response.ok) throw new Error('HTTP ' + response.status + ' for ' + url);
      var body = response.body;
      if (body && typeof TransformStream !== 'undefined' && WebAssembly.instantiateStreaming) {
        var counted = body.pipeThrough(new TransformStream({
          transform: function (chunk, out) {
            wasmBytes += chunk.byteLength;
            showProgress();
            out.enqueue(chunk);
          }
        }));
        return WebAssembly.instantiateStreaming(
          new Response(counted, { headers: { 'Content-Type': 'application/wasm' } }), imports);
      }
      return response.arrayBuffer().then(function (bytes) {
        wasmBytes = bytes.byteLength;
        showProgress();
        return WebAssembly.instantiate(bytes, imports);
      });
    }).then(function (result) {
      done(result.instance, result.module);
    }).catch(function (e) {
      console.error('zandrix: cannot load the game: ' + e);
      abort(e);
    });
    return {};
  };

  // The service worker keeps the page for offline starts. It is asked for only once the game
  // shows, so that it does not compete with the first screen for the network.
  function registerWorker() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
    navigator.serviceWorker.register('sw.js').catch(function (e) {
      console.warn('zandrix: no offline copy: ' + e);
    });
  }

  // The second package (pictures, bitmap fonts, short sounds), once the first frame is up; the
  // game's scene changes wait for it (zandrixLatePending). A failed load is tried again.
  var lateDone = false;
  Module.zandrixLatePending = function () { return !lateDone; };
  function loadLate(then) {
    var previous = Module.monitorRunDependencies;
    Module.monitorRunDependencies = function (left) {
      if (previous) previous(left);
      if (left === 0 && !lateDone) {
        lateDone = true;
        Module.monitorRunDependencies = previous;
        then();
      }
    };
    (function attempt() {
      var script = document.createElement('script');
      script.src = Module.locateFile('late.js', '');
      script.onerror = function () {
        script.remove();
        setTimeout(attempt, 3000);
      };
      document.body.appendChild(script);
    })();
  }

  // Then the soundtracks, one after the other, so that they do not compete with anything the game
  // still loads.
  function loadTracks() {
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
  }

  Module.zandrixFirstFrame = function () {
    Module.firstFrameMs = performance.now();
    if (Module.onFirstFrame) Module.onFirstFrame(Module.firstFrameMs);
    registerWorker();
    loadLate(loadTracks);
  };

  // The title and its bar stay up until the first frame, and come back while the game waits for
  // the second package.
  Module.zandrixWaiting = function (waiting) {
    var splash = document.getElementById('splash');
    if (splash) splash.classList.toggle('gone', !waiting);
  };

  Module.zandrixQuit = function () {
    if (Module.onQuit) Module.onQuit();
  };

  // What the score upload reports: the system family, and a model where the browser names one.
  function platformName() {
    var ua = navigator.userAgent || '';
    var hints = navigator.userAgentData;
    if ((hints && hints.platform === 'Android') || /Android/.test(ua)) return 'Android';
    if (/iPhone|iPad|iPod/.test(ua) || (/Macintosh/.test(ua) && navigator.maxTouchPoints > 1)) return 'iOS';
    return 'Web';
  }
  function modelFromAgent() {
    var ua = navigator.userAgent || '';
    var apple = /(iPhone|iPad|iPod)/.exec(ua);
    if (apple) return apple[1];
    // "(Linux; Android 14; Pixel 8 Build/...)": the part after the version; reduced agents say "K".
    var android = /Android [^;)]*; ([^;)]+)/.exec(ua);
    if (android) {
      var model = android[1].replace(/ Build\/.*$/, '').trim();
      if (model && model !== 'K') return model;
    }
    return '';
  }
  Module.zandrixDevice = { platform: platformName(), model: modelFromAgent() || 'Browser' };
  function askModel() {
    var hints = navigator.userAgentData;
    if (!hints || !hints.getHighEntropyValues) return;
    addRunDependency('zandrix-device');
    hints.getHighEntropyValues(['model']).then(function (v) {
      if (v && v.model) Module.zandrixDevice.model = v.model;
    }).catch(function () {}).then(function () {
      removeRunDependency('zandrix-device');
    });
  }

  Module.preRun = Module.preRun || [];
  Module.preRun.push(function () {
    askModel();

    FS.mkdir('/documents');
    FS.mount(IDBFS, {}, '/documents');
    addRunDependency('zandrix-documents');
    FS.syncfs(true, function (err) {
      if (err) console.warn('zandrix: cannot read the saved files: ' + err);
      removeRunDependency('zandrix-documents');
    });

    addRunDependency('zandrix-config');
    (Module.configText || fetch('config.json', { cache: 'no-cache' }).then(function (r) {
      return r.ok ? r.text() : '';
    }).catch(function () { return ''; })).then(function (text) {
      if (text) FS.writeFile('/config.json', text);
      removeRunDependency('zandrix-config');
    });

    // An empty file stands in for each soundtrack until it arrives, so the game finds its name.
    var tracks = Module.lateAssets || {};
    Object.keys(tracks).forEach(function (name) {
      var path = '/game/' + name;
      FS.mkdirTree(path.substring(0, path.lastIndexOf('/')));
      FS.writeFile(path, new Uint8Array(0));
      pending[path] = tracks[name];
    });
  });
})();
