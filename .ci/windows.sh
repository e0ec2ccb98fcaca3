#!/usr/bin/env bash
# CI for Windows: a MinGW-w64 cross build of everything, and the whole test suite under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc)

# What the Windows build needs, installed when missing.
installed() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]; }
missing=()
for pkg in g++-mingw-w64-x86-64-posix wine wine64; do
  installed "$pkg" || missing+=("$pkg")
done
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
if [ "${#missing[@]}" -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update
  "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# A Wine prefix of this run's own, with one persistent server and Wine's services started first:
# otherwise every test waits seconds for a pipe that Wine's helpers hold open.
export LANG=C.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine_root=$(mktemp -d)
export WINEPREFIX="$wine_root/wine"
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1 || [ $? -eq 2 ]  # 2: already running
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$wine_root"' EXIT
wineboot -i </dev/null >/dev/null 2>&1

cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DTABULOR_WERROR=ON
cmake --build build-win -j"$JOBS"
# Now and then Wine's own loader fails as a process ends, after the test has passed ("Inconsistency
# detected by ld.so: dl-fini.c"): a failed test gets one more run. The Linux builds run each once.
ctest --test-dir build-win --output-on-failure --timeout 120 -j"$JOBS" --repeat until-pass:2

# The package of the README's Install section: one .zip with the program, the text for Windows
# users, the licence and the example file, which the packaged program reads as the build's does.
(cd build-win && cpack)
zip=build-win/Tabulor-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-win/CMakeCache.txt)-win64.zip
listing=$(cmake -E tar tf "$zip")
for member in Tabulor.exe README.txt LICENSE.txt example.har; do
  grep -qx "Tabulor-[0-9.]*-win64/$member" <<<"$listing" || { echo "$zip lacks $member" >&2; exit 1; }
done
unpacked=$(mktemp -d)
(cd "$unpacked" && cmake -E tar xf "$OLDPWD/$zip")
(cd "$unpacked"/Tabulor-*-win64 && wine Tabulor.exe example.har COM2SEC IND2SEC table.csv >/dev/null)
wine build-win/Tabulor.exe build-win/example.har COM2SEC IND2SEC "$unpacked/expected.csv" >/dev/null
cmp "$unpacked"/Tabulor-*-win64/table.csv "$unpacked/expected.csv" ||
  { echo "the packaged example gives another table" >&2; exit 1; }
rm -rf "$unpacked"
echo "package: $zip holds Tabulor.exe, README.txt, LICENSE.txt and example.har"
