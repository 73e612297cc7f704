#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs a build into a fresh prefix and runs the installed card from an empty folder: it must find the
# installed pictures and play exactly as the build tree does, also once the prefix has been moved.
# Usage: check_install.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
for f in bin/korva bin/korva-play bin/korva-bsv share/korva/screen1.bsv share/korva/screen2.bsv \
  share/korva/picture.png share/man/man1/korva.1.gz share/man/man1/korva-play.1.gz share/man/man1/korva-bsv.1.gz \
  share/applications/korva.desktop share/icons/hicolor/48x48/apps/korva.png share/icons/hicolor/256x256/apps/korva.png \
  share/bash-completion/completions/korva share/bash-completion/completions/korva-play \
  share/bash-completion/completions/korva-bsv share/doc/korva/LICENSES.md share/doc/korva/copyright; do
  [[ -f $prefix/$f ]] || fail "not installed: $f"
done

# The package's copyright file covers every installed file: each, as it would lie under /usr, matches the
# patterns of one of its Files paragraphs (a * there matches any part of a path, slashes included).
copyright=$(dirname "$0")/../../packaging/copyright
mapfile -t patterns < <(awk '/^Files:/ { on = 1; sub(/^Files:/, "") } /^[^ ]/ && !/^Files:/ { on = 0 }
  on { for (i = 1; i <= NF; ++i) print $i }' "$copyright")
[[ ${#patterns[@]} -gt 3 ]] || fail "no Files patterns read from the copyright file"
while IFS= read -r -d '' file; do
  path=usr/${file#"$prefix"/}
  covered=0
  for p in "${patterns[@]}"; do
    # shellcheck disable=SC2053  # the pattern is a glob
    if [[ $path == $p ]]; then covered=1; break; fi
  done
  [[ $covered -eq 1 ]] || fail "the copyright file covers no $path"
done < <(find "$prefix" \( -type f -o -type l \) -print0)

# What the build tree's card does in its own picture folder is the reference.
(cd "$build/assets" && "$build/bin/korva" --headless --trace "$work/reference.tsv" >/dev/null)
mkdir "$work/empty"
run_installed() {  # PREFIX TRACE
  (cd "$work/empty" && env -u KORVA_DIR XDG_CONFIG_HOME="$work/empty" "$1/bin/korva" --headless --trace "$2" >/dev/null)
}
run_installed "$prefix" "$work/installed.tsv"
cmp "$work/reference.tsv" "$work/installed.tsv" || fail "the installed card's trace differs from the build tree's"
# The pages name the folders of the prefix installed into, not the one the build was configured with.
zcat "$prefix/share/man/man1/korva.1.gz" | grep -qxF ".I $prefix/share/korva" ||
  fail "korva(1) does not name $prefix/share/korva"
zcat "$prefix/share/man/man1/korva.1.gz" | grep -q "/usr/local" && fail "korva(1) names /usr/local"
mv "$prefix" "$work/moved"
run_installed "$work/moved" "$work/moved.tsv"
cmp "$work/reference.tsv" "$work/moved.tsv" || fail "a moved install does not find its pictures"

for page in "$work"/moved/share/man/man1/*.1.gz; do
  warnings=$(zcat "$page" | groff -man -ww -z 2>&1) || fail "groff failed on $page"
  [[ -z $warnings ]] || fail "groff warns on ${page##*/}: $warnings"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$work/moved/share/applications/korva.desktop" || fail "the desktop entry is not valid"
fi
for c in korva korva-play korva-bsv; do
  bash -n "$work/moved/share/bash-completion/completions/$c" || fail "completion $c does not parse"
done
echo "installed, found its pictures, and matched the build tree"
