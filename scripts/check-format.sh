#!/usr/bin/env bash
# Fails when a C++ file of the project does not follow .clang-format. To fix the tree:
#   git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "format check: every C++ file follows .clang-format"
