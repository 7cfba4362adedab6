#!/usr/bin/env bash
# Installs the build into a temporary prefix with cmake --install and checks what a desktop
# needs: both programs, a valid .desktop entry that opens WAV, AIFF, FLAC and MP3 files with
# the program, its icon, and the README the options screen links to. Usage: check-install.sh BUILD_DIR
set -euo pipefail

build="$(cd "${1:?usage: check-install.sh BUILD_DIR}" && pwd)"
prefix="$(mktemp -d "${TMPDIR:-/tmp}/tamberlo-install.XXXXXX")"
trap 'rm -rf "$prefix"' EXIT
fail() { echo "INSTALL FAILURE: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log"; rm -f "$prefix.log"; fail "cmake --install failed"; }
rm -f "$prefix.log"

for f in bin/tamberlo bin/tamberlo-render; do
  [ -x "$prefix/$f" ] || fail "$f is not installed as a program"
done
desktop="$prefix/share/applications/tamberlo.desktop"
[ -f "$desktop" ] || fail "no desktop entry in share/applications"
[ -f "$prefix/share/icons/hicolor/scalable/apps/tamberlo.svg" ] || fail "no icon in the hicolor theme"
[ -f "$prefix/share/doc/tamberlo/README.md" ] || fail "no README in share/doc/tamberlo"

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "the desktop entry does not validate"
else
  fail "desktop-file-validate is not installed (scripts/install-deps installs it)"
fi

entry() { sed -n "s/^$1=//p" "$desktop" | head -n 1; }
[ "$(entry Exec)" = "tamberlo %f" ] || fail "Exec is \"$(entry Exec)\""
[ "$(entry Icon)" = "tamberlo" ] || fail "Icon is \"$(entry Icon)\""
mime="$(entry MimeType)"
for type in audio/wav audio/x-wav audio/x-aiff audio/flac audio/mpeg; do
  case ";$mime" in *";$type;"*) ;; *) fail "MimeType lacks $type" ;; esac
done

# The installed command runs from its new place.
version="$("$prefix/bin/tamberlo-render" --version)"
[[ "$version" =~ ^tamberlo-render\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version printed \"$version\""

echo "INSTALL PASSED ($version)"
