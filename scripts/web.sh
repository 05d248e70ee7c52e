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
for p in emscripten dpkg-dev python3 brotli fonttools; do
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
  # Small before fast, and open to optimisation across libraries when the game is linked.
  local opt="-Oz -flto -DNDEBUG"
  # The stamp holds the options it was built with: other options build it again.
  [ -f "$deps/built/$name" ] && [ "$(cat "$deps/built/$name")" = "$opt $*" ] && return
  echo "== building $name for the web =="
  local b=$deps/build/$name
  rm -rf "$b"; mkdir -p "$deps/build"
  emcmake cmake -S "$deps/src/$name" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF -DCMAKE_C_FLAGS_RELEASE="$opt" \
    -DCMAKE_CXX_FLAGS_RELEASE="$opt" "$@" >"$b.log" 2>&1 ||
    { tail -30 "$b.log"; exit 1; }
  cmake --build "$b" --parallel "$jobs" >>"$b.log" 2>&1 && cmake --install "$b" >>"$b.log" 2>&1 ||
    { tail -30 "$b.log"; exit 1; }
  mkdir -p "$deps/built" && echo "$opt $*" >"$deps/built/$name"
}

# SDL2 only as the library, without the parts the game never opens (game pads, force feedback,
# sensors, battery, locale, YUV pictures, run-length and 16-bit blits); its own tests and the
# dynamic-loading paths are of no use here.
cmake_dep libsdl2 -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_TESTS=OFF -DSDL_JOYSTICK=OFF \
  -DSDL_HAPTIC=OFF -DSDL_SENSOR=OFF -DSDL_HIDAPI=OFF -DSDL_POWER=OFF -DSDL_LOCALE=OFF \
  -DCMAKE_C_FLAGS="-DSDL_HAVE_YUV=0 -DSDL_HAVE_RLE=0 -DSDL_HAVE_BLIT_N_RGB565=0"
# FreeType with TrueType alone (web/freetype-modules.h), and without what the page's unhinted
# outline fonts never use: hinting programs, embedded bitmaps, colour and SVG glyphs, variations.
cp web/freetype-modules.h "$deps/src/freetype/include/freetype/config/ftmodule.h"
sed -i -E 's@^#define (FT_CONFIG_OPTION_SVG|TT_CONFIG_OPTION_(EMBEDDED_BITMAPS|COLOR_LAYERS|BYTECODE_INTERPRETER|SUBPIXEL_HINTING|GX_VAR_SUPPORT|BDF))\b.*@/* \1: not in the page */@' \
  "$deps/src/freetype/include/freetype/config/ftoption.h"
cmake_dep freetype -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON \
  -DFT_DISABLE_BROTLI=ON -DZANDRIX_MODULES="$(sha256sum web/freetype-modules.h "$deps/src/freetype/include/freetype/config/ftoption.h" | sha256sum | cut -c1-10)"
# PNG through the bundled stb_image, PNG saving through the bundled miniz.
cmake_dep libsdl2-image -DSDL2IMAGE_BACKEND_STB=ON -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_DEPS_SHARED=OFF \
  -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_TESTS=OFF -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_TIF=OFF \
  -DSDL2IMAGE_WEBP=OFF -DSDL2IMAGE_SVG=OFF -DSDL2IMAGE_GIF=OFF -DSDL2IMAGE_LBM=OFF -DSDL2IMAGE_PCX=OFF \
  -DSDL2IMAGE_PNM=OFF -DSDL2IMAGE_QOI=OFF -DSDL2IMAGE_TGA=OFF -DSDL2IMAGE_XCF=OFF -DSDL2IMAGE_XPM=OFF \
  -DSDL2IMAGE_XV=OFF -DSDL2IMAGE_JPG=OFF -DSDL2IMAGE_JPG_SAVE=OFF
# MP3 (what the game plays here) through the bundled dr_mp3, WAV built in.
cmake_dep libsdl2-mixer -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_DEPS_SHARED=OFF -DSDL2MIXER_SAMPLES=OFF \
  -DSDL2MIXER_CMD=OFF -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_OPUS=OFF \
  -DSDL2MIXER_MP3=ON -DSDL2MIXER_MP3_DRMP3=ON -DSDL2MIXER_MP3_MPG123=OFF -DSDL2MIXER_VORBIS=OFF
cmake_dep libsdl2-ttf -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF -DSDL2TTF_SAMPLES=OFF

# The assets, made by the project's own generators built for this machine, as for the desktop.
host=$out/.host
res=$host/res
for tool in artgen fontgen synth; do
  cmake -S tools/$tool -B "$host/$tool" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANDRIX_TESTS=OFF \
    -DZANDRIX_RES_DIR="$res" -DZANDRIX_ASSETS_DIR="$root/assets" -Wno-dev >/dev/null
  cmake --build "$host/$tool" --parallel "$jobs" >/dev/null
done

# What the page's file system holds before the first screen: the two typefaces of the consent
# screen's text, cut down to the Latin scripts and common signs and without hinting programs
# (about a quarter of their size). The rest (pictures, bitmap fonts, short sounds; the game plays MP3 here) follows
# in a second package once the first frame is up, and each soundtrack after it on its own.
# Laid out afresh each time; the page's data file is made again only when something in it changed.
stage=$out/.stage
late=$out/.late
rm -rf "$stage.new" "$late" && mkdir -p "$late/game/audio" "$out/.audio"
cp -r "$res/images" "$res/bitfont" "$late/game/"
tracks=()
for f in "$res"/audio/*.mp3; do
  name=$(basename "$f")
  case $name in
    soundtrack*) cp "$f" "$out/.audio/$name"; tracks+=("$name") ;;
    *) cp "$f" "$late/game/audio/$name" ;;
  esac
done
fonts=/usr/share/fonts/truetype/liberation
mkdir -p "$stage.new$fonts"
for face in Regular Bold; do
  pyftsubset "$fonts/LiberationSans-$face.ttf" --output-file="$stage.new$fonts/LiberationSans-$face.ttf" \
    --unicodes='U+0000-024F,U+0300-036F,U+1E00-1EFF,U+2000-206F,U+20A0-20CF,U+2100-214F,U+2190-21FF,U+FFFD' \
    --layout-features='*' --no-hinting 2>/dev/null
done
if [ -d "$stage" ] && diff -rq "$stage.new" "$stage" >/dev/null; then
  rm -rf "$stage.new"
else
  rm -rf "$stage" && mv "$stage.new" "$stage" && touch "$stage.stamp"
fi
[ -f "$stage.stamp" ] || touch "$stage.stamp"

mkdir -p "$prefix/include"
[ -d "$prefix/include/nlohmann" ] || cp -r /usr/include/nlohmann "$prefix/include/"
echo "== building the game for the web =="
# Sized for a phone on a mobile network: optimised for size across the whole program at link time.
copt=${WEB_COMPILE_OPT:--Oz -flto}
lopt=${WEB_LINK_OPT:--Oz -flto}
build=$out/.build
emcmake cmake -S . -B "$out/.cmake" -G Ninja -DCMAKE_BUILD_TYPE=${WEB_BUILD_TYPE:-Release} -DZANDRIX_TESTS=OFF \
  -DCMAKE_C_FLAGS_RELEASE="$copt -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="$copt -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS_RELEASE="$lopt" \
  -DZANDRIX_ASSETS=OFF -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
  -DZANDRIX_WEB_OUT="$build" -DZANDRIX_WEB_STAGE="$stage" >/dev/null
cmake --build "$out/.cmake" --parallel "$jobs"
python3 /usr/share/emscripten/tools/file_packager.py "$build/late.data" --preload "$late@/" \
  --js-output="$build/late.js" --no-node >/dev/null

# Home-screen icons: the ruby of the jewel sheet on the night sky of play, with room around it
# for the shapes (circles, rounded squares) that phones cut a maskable icon to.
sed -e 's|width="368" height="196" viewBox="0 0 368 196">|width="512" height="512" viewBox="-14 -14 120 120"><rect x="-14" y="-14" width="120" height="120" fill="#0b1030"/>|' \
  -e 's|</svg>|<rect x="92" y="-14" width="14" height="120" fill="#0b1030"/><rect x="-14" y="92" width="120" height="14" fill="#0b1030"/></svg>|' \
  assets/images/zandrix_sheet.svg >"$host/icon.svg"
sed -e 's|width="368" height="196" viewBox="0 0 368 196">|width="512" height="512" viewBox="-44 -44 180 180"><rect x="-44" y="-44" width="180" height="180" fill="#0b1030"/>|' \
  -e 's|</svg>|<rect x="92" y="-44" width="44" height="180" fill="#0b1030"/><rect x="-44" y="92" width="180" height="44" fill="#0b1030"/></svg>|' \
  assets/images/zandrix_sheet.svg >"$host/icon-maskable.svg"
for size in 192 512; do "$host/artgen/artgen" "$host/icon.svg" "$build/icon-$size.png" $size $size; done
"$host/artgen/artgen" "$host/icon-maskable.svg" "$build/icon-maskable.png" 512 512

# The page: every file but index.html, the manifest, the service worker and config.json named by
# a hash of its content, so browsers keep it for good and a new build never meets an old cache.
page=$out/.page
rm -rf "$page" && mkdir -p "$page/audio"
declare -A named
hashed() {  # hashed SRC DEST-NAME: copies SRC into the page as DEST-NAME with its hash inserted
  local src=$1 name=$2 h
  h=$(sha256sum "$src" | cut -c1-10)
  local base=${name%.*} ext=${name##*.}
  cp "$src" "$page/$base.$h.$ext"
  named[$name]="$base.$h.$ext"
}
for f in index.js index.wasm index.data late.js late.data icon-192.png icon-512.png icon-maskable.png; do
  hashed "$build/$f" "$f"
done
for t in "${tracks[@]}"; do hashed "$out/.audio/$t" "audio/$t"; done
json_map() {  # the names the runtime asks for, and what they are called in the page
  local first=1 k
  printf '{'
  for k in "$@"; do
    [ $first -eq 1 ] || printf ','
    first=0
    printf '"%s":"%s"' "$k" "${named[$k]}"
  done
  printf '}'
}
files=$(json_map index.wasm index.data late.js late.data)
lateAssets=$(json_map "${tracks[@]/#/audio/}")
firstBytes=$(( $(stat -c %s "$build/index.wasm") ))
dataBytes=$(stat -c %s "$build/index.data")
sed -e "s|__LATE_ASSETS__|$lateAssets|" -e "s|__FILES__|$files|" -e "s|__FIRST_BYTES__|$((firstBytes + dataBytes))|" \
  -e "s|__DATA_BYTES__|$dataBytes|" -e "s|__ICON_192__|${named[icon-192.png]}|g" -e "s|__WASM_URL__|'${named[index.wasm]}'|" \
  -e "s|{{{ SCRIPT }}}|<script async src=\"${named[index.js]}\"></script>|" web/index.html >"$page/index.html"
sed -e "s|icon-192.png|${named[icon-192.png]}|" -e "s|icon-512.png|${named[icon-512.png]}|" \
  -e "s|icon-maskable.png|${named[icon-maskable.png]}|" web/manifest.webmanifest >"$page/manifest.webmanifest"
# The service worker names this build's files; any change to them is a new version to install.
core=$(for k in index.js index.wasm index.data late.js late.data icon-192.png; do printf '"%s",' "${named[$k]}"; done)
sed -e "s|__VERSION__|$(cat "$page"/index.html "$page"/manifest.webmanifest | sha256sum | cut -c1-10)|" \
  -e "s|__CORE__|[\"./\",\"index.html\",\"manifest.webmanifest\",\"config.json\",${core%,}]|" web/sw.js >"$page/sw.js"

# Deployment settings beside the page, the keys of --config; an existing one is kept.
if [ -n "${ZANDRIX_WEB_CONFIG:-}" ]; then
  cp "$ZANDRIX_WEB_CONFIG" "$out/config.json"
elif [ ! -f "$out/config.json" ]; then
  echo '{}' >"$out/config.json"
fi
cp "$out/config.json" "$page/config.json"
if grep -q '"adSecretKey"[[:space:]]*:[[:space:]]*"[^"]' "$page/config.json"; then
  echo "web: warning: config.json holds adSecretKey; everything in the page is public, so anyone can read" >&2
  echo "     the key (see server/README.md for what it still protects)" >&2
fi

# Packed forms beside each text-like file, for servers that pick one by Accept-Encoding.
for f in "$page"/*.html "$page"/*.js "$page"/*.wasm "$page"/*.data "$page"/*.webmanifest; do
  brotli -q 11 -f -k -o "$f.br" "$f"
  gzip -9 -n -k -f -c "$f" >"$f.gz"
done

# The built page replaces the last one whole; shots and settings beside it are left alone.
find "$out" -maxdepth 1 -type f \( -name 'index*' -o -name 'late*' -o -name 'icon*' -o -name 'sw.js*' \
  -o -name 'manifest.webmanifest*' \) -delete
rm -rf "$out/audio"
cp -r "$page"/. "$out/"

size_of() {  # size_of NAME...: what the page's files take on the wire, brotli where made
  local n=0 f
  for f in "$@"; do
    if [ -f "$out/$f.br" ]; then n=$((n + $(stat -c %s "$out/$f.br"))); else n=$((n + $(stat -c %s "$out/$f"))); fi
  done
  echo $n
}
first=$(size_of index.html "${named[index.js]}" "${named[index.wasm]}" "${named[index.data]}" config.json)
rest=$(size_of "${named[late.js]}" "${named[late.data]}")
printf 'web: %s\n  before the first screen: %d bytes brotli (wasm %d, data %d raw)\n  after it: %d bytes, then %d soundtracks\n' \
  "$out" "$first" "$firstBytes" "$dataBytes" "$rest" "${#tracks[@]}"

if [ "${1:-}" = "--serve" ]; then
  port=${PORT:-8080}
  server=${ZANDRIX_SERVER:-$root/build/server/zandrix-server}
  if [ ! -x "$server" ]; then
    echo "== building zandrix-server =="
    bash scripts/build.sh >/dev/null
  fi
  echo "Serving $out on http://${HOST:-127.0.0.1}:$port/ with the score routes beside it (Ctrl-C stops)"
  exec "$server" --listen "${HOST:-127.0.0.1}:$port" --web "$out" --db "$out/.scores.db"
fi
