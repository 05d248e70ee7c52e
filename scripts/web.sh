#!/usr/bin/env bash
# Builds the browser version into build-web/ with Debian's Emscripten; --serve then serves it on
# 127.0.0.1 (PORT, default 8080). The C libraries come from Debian's own source packages, fetched
# with a private apt configuration into build-web/.deps and compiled there once.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${WEB_DIR:-$root/build-web}
deps=$out/.deps
prefix=$deps/prefix
jobs=${JOBS:-6}
# Debian's Emscripten runs its JavaScript tools with modules from Debian's node packages.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

# The desktop packages serve the asset generators; Emscripten and apt's source tools the rest.
bash scripts/setup.sh
need=()
for p in emscripten dpkg-dev python3; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

# Source packages, through an apt configuration of our own: the system's mirrors as deb-src,
# with lists and downloads kept inside the cache folder.
fetch_sources() {
  local apt=$deps/apt
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial" "$deps/src"
  : >"$apt/sources.list"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^deb \(.*\)/deb-src \1/p' "$f" >>"$apt/sources.list"
  done
  rm -f "$apt/sources.list.d"/*
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt/sources.list.d/$(basename "$f")"
  done
  local opts=(-o Dir::Etc::sourcelist="$apt/sources.list" -o Dir::Etc::sourceparts="$apt/sources.list.d"
    -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o Debug::NoLocking=1 -q)
  apt-get "${opts[@]}" update >/dev/null
  (cd "$deps/src" && apt-get "${opts[@]}" source --download-only "$@" >/dev/null)
}

unpack() {  # unpack NAME: the newest .dsc of that source package, unpacked once into src/NAME
  local name=$1 dsc
  [ -d "$deps/src/$name" ] && return
  dsc=$(ls "$deps/src/${name}_"*.dsc | sort -V | tail -1)
  # apt checked each file against the signed index; dpkg-source checks them against the .dsc.
  dpkg-source -x "$dsc" "$deps/src/$name" >/dev/null
}

sources=(libsdl2 libsdl2-image libsdl2-mixer libsdl2-ttf freetype)
missing=0
for s in "${sources[@]}"; do ls "$deps/src/${s}_"*.dsc >/dev/null 2>&1 || missing=1; done
if [ $missing -eq 1 ]; then
  echo "== fetching Debian sources: ${sources[*]} =="
  fetch_sources "${sources[@]}"
fi
for s in "${sources[@]}"; do unpack "$s"; done

# cmake_dep NAME [options]: configure, build and install one library into the prefix.
cmake_dep() {
  local name=$1; shift
  # The stamp holds the options it was built with: other options build it again.
  [ -f "$deps/built/$name" ] && [ "$(cat "$deps/built/$name")" = "$*" ] && return
  echo "== building $name for the web =="
  local b=$deps/build/$name
  rm -rf "$b"; mkdir -p "$deps/build"
  emcmake cmake -S "$deps/src/$name" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" >"$b.log" 2>&1 ||
    { tail -30 "$b.log"; exit 1; }
  cmake --build "$b" --parallel "$jobs" >>"$b.log" 2>&1 && cmake --install "$b" >>"$b.log" 2>&1 ||
    { tail -30 "$b.log"; exit 1; }
  mkdir -p "$deps/built" && echo "$*" >"$deps/built/$name"
}

# SDL2 only as the library: its own tests and the dynamic-loading paths are of no use here.
cmake_dep libsdl2 -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_TESTS=OFF
cmake_dep freetype -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON \
  -DFT_DISABLE_BROTLI=ON
# PNG (and JPEG) through the bundled stb_image, PNG saving through the bundled miniz.
cmake_dep libsdl2-image -DSDL2IMAGE_BACKEND_STB=ON -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_DEPS_SHARED=OFF \
  -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_TESTS=OFF -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_TIF=OFF \
  -DSDL2IMAGE_WEBP=OFF -DSDL2IMAGE_SVG=OFF -DSDL2IMAGE_GIF=OFF -DSDL2IMAGE_LBM=OFF -DSDL2IMAGE_PCX=OFF \
  -DSDL2IMAGE_PNM=OFF -DSDL2IMAGE_QOI=OFF -DSDL2IMAGE_TGA=OFF -DSDL2IMAGE_XCF=OFF -DSDL2IMAGE_XPM=OFF \
  -DSDL2IMAGE_XV=OFF -DSDL2IMAGE_JPG_SAVE=OFF
# Ogg through the bundled stb_vorbis, MP3 through the bundled dr_mp3, WAV built in.
cmake_dep libsdl2-mixer -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_DEPS_SHARED=OFF -DSDL2MIXER_SAMPLES=OFF \
  -DSDL2MIXER_CMD=OFF -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_OPUS=OFF \
  -DSDL2MIXER_MP3=ON -DSDL2MIXER_MP3_DRMP3=ON -DSDL2MIXER_MP3_MPG123=OFF -DSDL2MIXER_VORBIS=STB
cmake_dep libsdl2-ttf -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF -DSDL2TTF_SAMPLES=OFF

# The assets, made by the project's own generators built for this machine, as for the desktop.
host=$out/.host
res=$host/res
for tool in artgen fontgen synth; do
  cmake -S tools/$tool -B "$host/$tool" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANDRIX_TESTS=OFF \
    -DZANDRIX_RES_DIR="$res" -DZANDRIX_ASSETS_DIR="$root/assets" -Wno-dev >/dev/null
  cmake --build "$host/$tool" --parallel "$jobs" >/dev/null
done

# What the page's file system holds before the first screen: pictures, fonts, the short sounds
# (the game plays MP3 here) and the two typefaces of the text; the soundtracks come later.
# Laid out afresh each time; the page's data file is made again only when something in it changed.
stage=$out/.stage
rm -rf "$stage.new" && mkdir -p "$stage.new/game/audio" "$out/audio"
cp -r "$res/images" "$res/bitfont" "$stage.new/game/"
late=()
for f in "$res"/audio/*.mp3; do
  name=$(basename "$f")
  case $name in
    soundtrack*) cp "$f" "$out/audio/$name"; late+=("\"audio/$name\"") ;;
    *) cp "$f" "$stage.new/game/audio/$name" ;;
  esac
done
fonts=/usr/share/fonts/truetype/liberation
mkdir -p "$stage.new$fonts"
cp "$fonts/LiberationSans-Regular.ttf" "$fonts/LiberationSans-Bold.ttf" "$stage.new$fonts/"
if [ -d "$stage" ] && diff -rq "$stage.new" "$stage" >/dev/null; then
  rm -rf "$stage.new"
else
  rm -rf "$stage" && mv "$stage.new" "$stage" && touch "$stage.stamp"
fi
[ -f "$stage.stamp" ] || touch "$stage.stamp"

mkdir -p "$prefix/include"
[ -d "$prefix/include/nlohmann" ] || cp -r /usr/include/nlohmann "$prefix/include/"
echo "== building the game for the web =="
emcmake cmake -S . -B "$out/.cmake" -G Ninja -DCMAKE_BUILD_TYPE=${WEB_BUILD_TYPE:-Release} -DZANDRIX_TESTS=OFF \
  -DZANDRIX_ASSETS=OFF -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
  -DZANDRIX_WEB_OUT="$out" -DZANDRIX_WEB_STAGE="$stage" >/dev/null
cmake --build "$out/.cmake" --parallel "$jobs"
list=$(IFS=,; echo "[${late[*]}]")
sed -e "s|__LATE_ASSETS__|$list|" -e 's|{{{ SCRIPT }}}|<script async src="index.js"></script>|' web/index.html >"$out/index.html"

# Home-screen icon and manifest: the ruby of the jewel sheet on the night sky of play.
sed -e 's|width="368" height="196" viewBox="0 0 368 196">|width="512" height="512" viewBox="-14 -14 120 120"><rect x="-14" y="-14" width="120" height="120" fill="#0b1030"/>|' \
  -e 's|</svg>|<rect x="92" y="-14" width="14" height="120" fill="#0b1030"/><rect x="-14" y="92" width="120" height="14" fill="#0b1030"/></svg>|' \
  assets/images/zandrix_sheet.svg >"$host/icon.svg"
for size in 192 512; do "$host/artgen/artgen" "$host/icon.svg" "$out/icon-$size.png" $size $size; done
cp web/manifest.webmanifest "$out/"
# Deployment settings beside the page, the keys of --config; an existing one is kept.
if [ -n "${ZANDRIX_WEB_CONFIG:-}" ]; then
  cp "$ZANDRIX_WEB_CONFIG" "$out/config.json"
elif [ ! -f "$out/config.json" ]; then
  echo '{}' >"$out/config.json"
fi

first=0
for f in index.html index.js index.wasm index.data config.json; do first=$((first + $(stat -c %s "$out/$f"))); done
later=$(du -cb "$out"/audio/*.mp3 | tail -1 | cut -f1)
printf 'web: %s\n  before the first screen: %d bytes (index.html, .js, .wasm, .data, config.json)\n  soundtracks after it: %d bytes\n' \
  "$out" "$first" "$later"

if [ "${1:-}" = "--serve" ]; then
  port=${PORT:-8080}
  echo "Serving $out on http://${HOST:-127.0.0.1}:$port/ (Ctrl-C stops)"
  exec python3 -m http.server "$port" --bind "${HOST:-127.0.0.1}" --directory "$out"
fi
