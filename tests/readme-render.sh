#!/usr/bin/env bash
# The README's and the manual page's recipes for a library of files, run as they stand with the
# build's ferrox-render on the PATH: GNU parallel run again after files were added renders each
# file once; a Slurm job array's tasks, one interrupted, run again finish with the batch's bytes.
#   tests/readme-render.sh README.md MANPAGE.h2m FERROX_RENDER
set -euo pipefail
readme=$(realpath "$1") manpage=$(realpath "$2") render=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/library"
ln -s "$render" "$work/bin/ferrox-render"
export PATH="$work/bin:$PATH"
cd "$work/library"

failed=0
check() { # WHAT CONDITION...
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}

# A library: takes in folders, names with spaces and accents, two takes of one name in
# different folders, and a state.
mkdir -p takes/day1 "takes/day 2"
ferrox-render --write-demo demo.wav >/dev/null
sox demo.wav takes/day1/a.wav trim 0 1
sox demo.wav "takes/day 2/café b.wav" trim 1 1
sox demo.wav "takes/day 2/a.wav" trim 3 1
takes=(day1/a.wav "day 2/café b.wav" "day 2/a.wav")
ferrox-render --set filter2GainID=3 --set hpCutoffID=40 --save-state s.state >/dev/null

# The README's blocks of the library section, in order: the batch, parallel, the Slurm script.
awk '/^### A library over many cores or machines/ { in_section = 1 } in_section && /^## / && !/^### / { exit }
     in_section && /^```sh/ { n++; in_block = 1; next } in_section && in_block && /^```/ { in_block = 0; next }
     in_section && in_block { print > ("block" n ".sh") }' "$readme"
[ -s block1.sh ] && [ -s block2.sh ] && [ -s block3.sh ]
grep -q 'parallel' block2.sh && grep -q 'SLURM_ARRAY_TASK_ID' block3.sh

inodes() { find mastered -type f -printf '%P %i\n' | sort; }
renders() { find mastered -type f | wc -l; }

# GNU parallel, run again with files added: the renders that were there stay (the same inodes),
# and the new files are rendered.
bash -euo pipefail block2.sh >/dev/null 2>&1
check "parallel renders every take" [ "$(renders)" -eq 3 ]
check "parallel keeps the takes of one name apart" bash -c '! cmp -s mastered/day1/a.wav "mastered/day 2/a.wav"'
before=$(inodes)
sox demo.wav takes/day1/c.wav trim 2 1
takes+=(day1/c.wav)
bash -euo pipefail block2.sh >/dev/null 2>&1
check "parallel run again renders only the new take" [ "$(renders)" -eq 4 ]
check "parallel run again leaves the earlier renders" [ "$(inodes | grep -v '^day1/c.wav ')" = "$before" ]

# The batch, as written, into the same folder: everything is there, so it renders nothing and
# reports each file skipped; in a fresh folder it gives parallel's bytes.
bash -euo pipefail block1.sh >/dev/null 2>&1
check "the batch run again renders nothing" [ "$(grep -c '"skipped"' report.jsonl)" -eq 4 ]
mv mastered parallel-mastered
bash -euo pipefail block1.sh >/dev/null 2>&1
check "the batch reports every file" [ "$(grep -c '"ok"' report.jsonl)" -eq 4 ]
for f in "${takes[@]}"; do
    check "batch and parallel give the same $f" cmp -s "mastered/$f" "parallel-mastered/$f"
done
mv mastered batch-mastered

# The Slurm array: each task as the scheduler would run it; the last is cancelled halfway
# (scancel sends SIGTERM) while its take still arrives (a FIFO the test feeds and then holds),
# and the array run again finishes with the batch's bytes.
sed -n '/^#!/,$p' block3.sh >render.sh
find takes -name '*.wav' -printf '%P\n' | sort >files.txt
mkfifo takes/day1/long.wav
echo day1/long.wav >>files.txt
mkdir -p mastered reports
tasks=$(wc -l <files.txt)
SLURM_ARRAY_TASK_ID=1 sh render.sh >/dev/null 2>&1
SLURM_ARRAY_TASK_ID=$tasks sh render.sh >/dev/null 2>&1 &
task=$!
exec 3>takes/day1/long.wav
head -c 100000 demo.wav >&3
for _ in $(seq 200); do ls -a mastered/day1 | grep -q '\.tmp$' && break; sleep 0.05; done
pkill -TERM -P "$task" ferrox-render || true
wait "$task" || true
exec 3>&-
rm takes/day1/long.wav
sox demo.wav takes/day1/long.wav repeat 3
check "the cancelled task left no render" [ ! -e mastered/day1/long.wav ]
check "the cancelled task reported itself interrupted" grep -q '"interrupted"' reports/day1/long.wav.jsonl
for id in $(seq "$tasks"); do SLURM_ARRAY_TASK_ID=$id sh render.sh >/dev/null 2>&1; done
for f in "${takes[@]}"; do
    check "the array's $f is the batch's" cmp -s "mastered/$f" "batch-mastered/$f"
done
check "the array rendered the long take" [ -s mastered/day1/long.wav ]
check "the array's reports say ok or skipped" [ "$(find reports -name '*.jsonl' -exec cat {} + | grep -cE '"(ok|skipped)"')" -eq "$tasks" ]

# The manual page's parallel example, unescaped as man prints it.
example=$(grep -E '^\.B find takes .*parallel' "$manpage" | sed -e 's/^\.B //' -e 's/\\-/-/g' -e 's/\\e/\\/g')
rm -rf mastered
bash -euo pipefail -c "$example" >/dev/null 2>&1
check "the manual page's parallel example renders every take" [ "$(renders)" -eq 5 ]
check "the manual page's example keeps the takes of one name apart" [ -s mastered/day1/a.wav ] && [ -s "mastered/day 2/a.wav" ]

exit $failed
