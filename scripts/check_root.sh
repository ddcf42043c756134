#!/usr/bin/env bash
# Fails when the repository's root holds a file that is not one of its own
# (a log, a scratch script, an editor's backup committed by mistake): the
# root keeps the build's entry points and the front page; everything else
# belongs in a module's folder, scripts/, docs/ or cmake/.
set -euo pipefail
cd "$(dirname "$0")/.."
allowed=" .clang-format .gitignore CMakeLists.txt Makefile README.md "
stray=()
while IFS= read -r name; do
  case "$allowed" in *" $name "*) ;; *) stray+=("$name") ;; esac
done < <( { git ls-files; git ls-files --others --exclude-standard; } | grep -v / | sort -u)
if [ ${#stray[@]} -ne 0 ]; then
  echo "check_root: files at the repository's root that do not belong there: ${stray[*]}" >&2
  echo "check_root: move them into a folder, or remove them (logs are ignored as *.log)" >&2
  exit 1
fi
