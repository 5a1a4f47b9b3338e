#!/bin/sh
# Fails when anything but the build trees was left or changed in the checkout: tracked files
# changed, untracked files, and ignored files outside build*/ (a run's reports and dumps
# belong to the build tree or a temporary folder, never to the sources).
set -eu
cd "$(dirname "$0")/.."
changed=$(git status --porcelain --untracked-files=all)
ignored=$(git status --porcelain --ignored=traditional | grep '^!! ' | grep -v '^!! build[^/]*/$' || true)
if [ -n "$changed$ignored" ]; then
  echo "check-tree: files left or changed in the checkout:" >&2
  [ -z "$changed" ] || echo "$changed" >&2
  [ -z "$ignored" ] || echo "$ignored" >&2
  exit 1
fi
