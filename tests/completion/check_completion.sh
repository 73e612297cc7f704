#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The bash completions in a real interactive bash on a terminal of its own (tmux): Tab after a file
# option keeps a name with blanks whole, and a folder's name ends in a slash to go on into it.
# Usage: check_completion.sh BIN_DIR COMPLETIONS_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
completions=$(cd "$2" && pwd)
work=$(mktemp -d)
sock=$work/tmux.sock
trap 'tmux -S "$sock" kill-server 2>/dev/null; rm -rf "$work" || true' EXIT
mkdir -p "$work/files/dir" "$work/files/outdir"
touch "$work/files/my card.wav" "$work/files/info.bsv"
tmux -S "$sock" -f /dev/null new-session -d -x 160 -y 10 \
  env -i HOME="$work" PATH="$bin:/usr/bin:/bin" TERM=xterm HISTFILE= PS1='$ ' bash --norc --noprofile
tmux -S "$sock" send-keys "cd '$work/files' && for c in korva korva-play korva-bsv; do source '$completions/'\$c; done; clear; echo ready" Enter
# Keys typed while that command runs would be echoed by the terminal itself, before bash's next prompt: the
# first line is typed once the prompt is there, and bash reads keys one at a time.
for _ in $(seq 100); do
  tmux -S "$sock" capture-pane -p | sed -n '/^ready$/,$p' | grep -qE '^\$ ?$' && break
  sleep 0.1
done

failed=0
# What the command line reads after TYPED and a Tab (capture-pane drops the blank after a whole word).
line_is() {  # TYPED EXPECTED
  local typed=$1 expected=$2 got=""
  tmux -S "$sock" send-keys -l "$typed"
  tmux -S "$sock" send-keys Tab
  for _ in $(seq 50); do
    sleep 0.1
    got=$(tmux -S "$sock" capture-pane -p | grep -F '$ ' | tail -n 1)
    [[ $got == "\$ $expected" ]] && break
  done
  if [[ $got != "\$ $expected" ]]; then
    echo "FAIL: '$typed<Tab>' reads '${got#\$ }', not '$expected'" >&2
    failed=1
  fi
  tmux -S "$sock" send-keys C-u
}
line_is 'korva --wav my' 'korva --wav my\ card.wav'
line_is 'korva --video outd' 'korva --video outdir/'
line_is 'korva --dir o' 'korva --dir outdir/'
line_is 'korva --spea' 'korva --speaker'
line_is 'korva-play --wav my' 'korva-play --wav my\ card.wav'
line_is 'korva-play --trace ou' 'korva-play --trace outdir/'
line_is 'korva-bsv info my' 'korva-bsv info my\ card.wav'
line_is 'korva-bsv info ou' 'korva-bsv info outdir/'
[[ $failed -eq 0 ]] || exit 1
echo "completions complete whole names and enter folders"
