#!/usr/bin/env bash
# The lines a branch changes follow .clang-format (the rest of the tree is
# left as it is): git clang-format --diff against the point where the branch
# left its upstream (else origin's default branch), or against
# HEAD where there is none of these (a clean clone of main, a detached
# checkout): then only the uncommitted change is checked. Outside a git
# checkout, or without git-clang-format, there is nothing to check (skipped,
# exit 77).
# formato_cambiado.sh SOURCE_DIR [CLANG_FORMAT]
set -uo pipefail
cd "$1" || exit 1
formato=${2:-clang-format}
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "not a git checkout: skipped"; exit 77; }
git clang-format -h >/dev/null 2>&1 || { echo "git clang-format is missing: skipped"; exit 77; }
base=HEAD
for otra in '@{upstream}' origin/HEAD origin/main; do
  if git rev-parse -q --verify "$otra^{commit}" >/dev/null 2>&1; then
    base=$(git merge-base HEAD "$otra" 2>/dev/null) && break
    base=HEAD
  fi
done
echo "changed lines since $(git rev-parse --short "$base")"
diferencia=$(git clang-format --binary "$formato" --extensions c,cc,cpp,h,hpp --diff "$base" -- 2>&1)
case $diferencia in
  ""|"no modified files to format"|"clang-format did not modify any files") echo "formatted"; exit 0 ;;
esac
echo "$diferencia"
echo "Lines changed since $base do not follow .clang-format; git clang-format $base formats them."
exit 1
