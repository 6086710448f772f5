#!/usr/bin/env bash
# tamsel at a terminal, driven through tmux as a person would: a prompt, a typo that gets
# a suggestion, the line recalled from the history and mended, "??", and Ctrl-D.
#
#     prompt_test.sh TAMSEL AUDIO_CONF AUDIO_CRITERIA EDITS_LINES(ON|OFF)
#
# Exits 77 (skipped) without tmux or without line editing. Every wait is bounded.
set -euo pipefail
tamsel=$1 config=$2 criteria=$3 edits=$4

if ! command -v tmux > /dev/null; then
    echo "skipped: tmux not found (apt-get install tmux)"
    exit 77
fi
if [[ $edits != ON ]]; then
    echo "skipped: tamsel was built without libedit, so its prompt has no history"
    exit 77
fi

socket="tamsel-prompt-test-$$"
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tmux_ kill-server 2> /dev/null || true' EXIT

screen() { tmux_ capture-pane -p -S -200 -t prompt; }
# Waits until the screen shows TEXT at least COUNT times (default 1), for 30 s at most: a
# run takes a fraction of a second, but one under memcheck on a busy machine many seconds.
wait_for() {
    local text=$1 count=${2:-1}
    for _ in $(seq 300); do
        if (($(screen | grep -cF -- "$text" || true) >= count)); then
            return 0
        fi
        sleep 0.1
    done
    echo "timed out waiting for ${count}x '$text'; the screen:" >&2
    screen >&2
    exit 1
}

# EDITRC: no editrc of whoever runs the test; the pane stays after tamsel ends.
tmux_ new-session -d -s prompt -x 160 -y 60 \
    "env EDITRC=/dev/null '$tamsel' -C '$criteria' '$config'; echo \"exit status \$?\"; sleep 60"
tmux_ set-option -t prompt remain-on-exit on > /dev/null

wait_for "tamsel>" 1
tmux_ send-keys -t prompt "Mode=Nigth" Enter
wait_for "did you mean 'Night'?"
wait_for "tamsel>" 2

# Up recalls the line; three backspaces and "ght" mend it.
tmux_ send-keys -t prompt Up BSpace BSpace BSpace "ght" Enter
wait_for "Criterion 'Mode' set to Night"
wait_for "tamsel>" 3

tmux_ send-keys -t prompt "??" Enter
wait_for "Domain 'Volume': configuration 'Night' (line 43) applies, by its rule Mode is Night"
wait_for "tamsel>" 4

# Two lines back in the history is the mended line, not the typo.
tmux_ send-keys -t prompt Up Up BSpace BSpace BSpace BSpace BSpace "Day" Enter
wait_for "Criterion 'Mode' set to Day"
wait_for "tamsel>" 5

tmux_ send-keys -t prompt C-d
wait_for "exit status 3"  # the typo was an invalid line
output=$(screen)
for line in "tamsel> Mode=Night" "tamsel> Mode=Day" "Stopped engine for '$config'"; do
    grep -qF -- "$line" <<< "$output" || { echo "missing '$line':" >&2; echo "$output" >&2; exit 1; }
done
echo "the prompt edits, recalls and explains"
