#!/usr/bin/env bash
# Checks that every C++ source follows .clang-format; prints the files that deviate and
# fails when there are any. The formatter is pinned by its major version, since another
# version formats some constructs differently. With --fix the files are formatted in place.
set -euo pipefail
cd "$(dirname "$0")/.."
FORMAT=clang-format-14
if ! command -v "$FORMAT" >/dev/null; then
  echo "check-format: $FORMAT is missing (Debian: apt install clang-format-14)" >&2
  exit 2
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')
else
  mapfile -t files < <(find src tests bench tools -name '*.cpp' -o -name '*.h' | sort)
fi
existing=()
for f in "${files[@]}"; do [ -f "$f" ] && existing+=("$f"); done
files=("${existing[@]}")
if [ "${1:-}" = "--fix" ]; then
  "$FORMAT" -i "${files[@]}"
  exit 0
fi
deviating=()
for f in "${files[@]}"; do
  "$FORMAT" --dry-run -Werror "$f" >/dev/null 2>&1 || deviating+=("$f")
done
if [ ${#deviating[@]} -gt 0 ]; then
  printf 'not formatted (scripts/check-format.sh --fix): %s\n' "${deviating[@]}"
  exit 1
fi
echo "formatting: all ${#files[@]} files follow .clang-format"
