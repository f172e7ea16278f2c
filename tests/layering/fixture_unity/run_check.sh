#!/bin/sh
# The unity-group check on small groups compiled here: run_check.sh <c++> <script> <work dir>.
# Each group is compiled as CMake compiles one (a file that includes its sources), unoptimised
# with line tables, and checked alone.
set -u
cxx=$1 script=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
status=0
for group in "a_sheet c_sheet" "a_sheet b_sheet" "c_sheet d_sheet"; do
  name=$(echo "$group" | tr ' ' '+')
  unity="$work/$name.cxx"
  : > "$unity"
  for s in $group; do echo "#include \"$here/$s.cpp\"" >> "$unity"; done
  "$cxx" -std=c++20 -O0 -g1 -c "$unity" -o "$unity.o" || exit 2
  echo "== $name"
  python3 "$script" check "$unity.o"
  echo "== $name exit $?"
done
# The groups written from the sources compiled one at a time.
mkdir -p "$work/objects"
for s in a_sheet b_sheet c_sheet d_sheet; do
  "$cxx" -std=c++20 -O0 -g1 -c "$here/$s.cpp" -o "$work/objects/$s.cpp.o" || exit 2
done
python3 "$script" write "$work/objects" "$here" "$work/groups.cmake" --size 8 && cat "$work/groups.cmake"
exit $status
