#!/usr/bin/env bats
# plainsift-slurm run for real on a private Slurm cluster of three nodes
# on this machine, started in this file's own folder and stopped by its
# pid files at the end; nothing of the system's Slurm or munge setup is
# read or changed, and after each check nothing of it is left in the
# queue, running, or in the current folder.

load helpers

need_tools() {
	need sbatch slurm-client &&
		PATH=$PATH:/usr/sbin:/sbin need slurmctld slurmctld &&
		PATH=$PATH:/usr/sbin:/sbin need slurmd slurmd &&
		PATH=$PATH:/usr/sbin:/sbin need munged munge
}

setup_file() {
	tmp=$(mktemp -d "${BATS_TMPDIR:-/tmp}/plainsift-slurm.XXXXXX")
	export tmp
	command -v sbatch >/dev/null || return 0
	PATH=$PATH:/usr/sbin:/sbin command -v slurmd >/dev/null || return 0
	mkdir "$tmp/cluster"
	"$BATS_TEST_DIRNAME/loopback-slurm" start "$tmp/cluster" 3>&- 2>"$tmp/why" || {
		echo "# $(cat "$tmp/why")" >&3
		touch "$tmp/no-cluster"
	}
}

teardown_file() {
	[ -n "${tmp:-}" ] || return 0
	[ ! -d "$tmp/cluster" ] || "$BATS_TEST_DIRNAME/loopback-slurm" stop "$tmp/cluster" || true
	rm -rf "$tmp"
}

setup() {
	need_tools
	if [ -f "$tmp/no-cluster" ]; then
		[ -z "${CI:-}" ] || { echo "no Slurm cluster could be started, and CI is set" >&2; return 1; }
		skip "no Slurm cluster could be started here"
	fi
	[ -x "${PLAINSIFT_SLURM:-}" ] || { echo "PLAINSIFT_SLURM names no plainsift-slurm" >&2; return 1; }
	export SLURM_CONF=$tmp/cluster/slurm.conf
	rm -rf "$tmp/work"
	mkdir "$tmp/work"
	cd "$tmp/work"
	make_mixed_files
	# Each kind in every chunk, so that chunks out of order would show.
	for i in $(seq 100); do
		printf '%s\n' "t$i.txt" "elf$i" "p$i.exe" "missing$i" "missing$((i + 100))"
	done >list
	{ cat list; ls with\ blank*; } | tr '\n' '\0' >list0
}

# Nothing of a check is left: no job in the queue, no task running, no
# chunk folder. A cancelled task may take a moment to go.
teardown() {
	[ -n "${tmp:-}" ] && [ ! -f "$tmp/no-cluster" ] && [ -n "${SLURM_CONF:-}" ] || return 0
	# A check that changed the cluster leaves it as it was, whatever
	# became of the check.
	if [ -f "$tmp/reset-controller" ]; then
		rm "$tmp/reset-controller"
		"$BATS_TEST_DIRNAME/loopback-slurm" stop-controller "$tmp/cluster"
		"$BATS_TEST_DIRNAME/loopback-slurm" start-controller "$tmp/cluster" MaxArraySize=
	fi
	scontrol update PartitionName=debug State=UP 2>/dev/null || true
	nothing_left
}

# The controller anew, with the settings given.
restart_controller() {
	touch "$tmp/reset-controller"
	"$BATS_TEST_DIRNAME/loopback-slurm" stop-controller "$tmp/cluster" &&
		"$BATS_TEST_DIRNAME/loopback-slurm" start-controller "$tmp/cluster" "$@"
}

# How many jobs the cluster has ended so far.
jobs_ended() {
	wc -l <"$tmp/cluster/jobcomp" 2>/dev/null || echo 0
}

nothing_left() {
	local queued
	for _ in $(seq 100); do
		queued=$(squeue -h -o '%i %T' 2>&1)
		[ -n "$queued" ] || break
		sleep 0.1
	done
	[ -z "$queued" ] || { echo "left in the queue: $queued" >&2; return 1; }
	! pgrep -f "$tmp/work/plainsift-chunks" >/dev/null || { echo "tasks left: $(pgrep -af "$tmp/work/plainsift-chunks")" >&2; return 1; }
	[ -z "$(ls -d "$tmp"/work/plainsift-chunks.* 2>/dev/null)" ] || { echo "a chunk folder is left" >&2; return 1; }
}

# A program that takes its time ($2 seconds, half a second unless
# given), so that a run is still going when a check steps in; it says
# on which nodes its tasks started.
slow() {
	printf '#!/bin/sh\n[ "$1" != -v ] || exec %s "$@"\ntouch "%s/started" "%s/started-$SLURMD_NODENAME"\nsleep %s\nexec %s "$@"\n' \
	    "$1" "$PWD" "$PWD" "${2:-0.5}" "$1" >"slow-${1##*/}"
	chmod +x "slow-${1##*/}"
	echo "$PWD/slow-${1##*/}"
}

@test "the output of one run, byte for byte, for lines and for NUL-separated names; from standard input too" {
	"$PLAINSIFT" <list >want
	"$PLAINSIFT0" <list0 >want0
	[ "$(wc -l <want)" -eq 100 ]
	for program in "$PLAINSIFT" "$PLAINSIFT0"; do
		[ "${program##*/}" = plainsift0 ] && { list=list0 expected=want0; } || { list=list expected=want; }
		status=0
		"$PLAINSIFT_SLURM" "$program" "$list" >got 2>err || status=$?
		[ "$status" -eq 0 ] && [ ! -s err ] || { echo "${program##*/}: status $status: $(cat err)" >&2; return 1; }
		cmp "$expected" got || return 1
	done
	status=0
	"$PLAINSIFT_SLURM" --partition=debug -- "$PLAINSIFT" - <list >got 2>err || status=$?
	[ "$status" -eq 0 ] && [ ! -s err ] || { echo "stdin: status $status: $(cat err)" >&2; return 1; }
	cmp want got
	# The first task to start, the first chunk's as a rule, ends last:
	# the chunks after it wait for it.
	printf '#!/bin/sh\n[ "$1" = -v ] || ! mkdir "%s/first" 2>/dev/null || sleep 2\nexec %s "$@"\n' \
	    "$PWD" "$PLAINSIFT" >first-slow
	chmod +x first-slow
	status=0
	"$PLAINSIFT_SLURM" "$PWD/first-slow" list >got 2>err || status=$?
	[ "$status" -eq 0 ] && [ ! -s err ] || { echo "first slow: status $status: $(cat err)" >&2; return 1; }
	cmp want got
}

@test "a chunk whose task fails once is submitted again, and the output is whole" {
	"$PLAINSIFT" <list >want
	# The first task to start fails; every other runs the filter.
	printf '#!/bin/sh\n[ "$1" = -v ] || ! mkdir "%s/failed" 2>/dev/null || exit 7\nexec %s "$@"\n' \
	    "$PWD" "$PLAINSIFT" >fails-once
	chmod +x fails-once
	status=0
	"$PLAINSIFT_SLURM" "$PWD/fails-once" list >got 2>err || status=$?
	[ "$status" -eq 0 ] || { echo "status $status: $(cat err)" >&2; return 1; }
	cmp want got
	[ -d failed ]
	grep -qxE 'plainsift-slurm: n[123] failed 1 try; it ran again' err || { echo "err: $(cat err)" >&2; return 1; }
	[ "$(wc -l <err)" -eq 1 ]
}

@test "a node whose slurmd and tasks are killed mid-run: the output is whole" {
	"$PLAINSIFT" <list >want
	rm -f started-n2
	"$PLAINSIFT_SLURM" "$(slow "$PLAINSIFT")" list >got 2>err 3>&- &
	pid=$!
	for _ in $(seq 300); do [ ! -f started-n2 ] || break; sleep 0.05; done
	[ -f started-n2 ] || { wait "$pid"; echo "no task started on n2" >&2; return 1; }
	"$BATS_TEST_DIRNAME/loopback-slurm" kill-node "$tmp/cluster" n2
	status=0
	wait "$pid" || status=$?
	"$BATS_TEST_DIRNAME/loopback-slurm" start-node "$tmp/cluster" n2
	for _ in $(seq 100); do [ "$(sinfo -h -n n2 -o %t)" != idle ] || break; sleep 0.2; done
	[ "$status" -eq 0 ] || { echo "status $status: $(cat err)" >&2; return 1; }
	cmp want got
	# Slurm may requeue the node's tasks itself, or end them NODE_FAIL
	# for the run to submit again.
	[ ! -s err ] || grep -qxE 'plainsift-slurm: n2 failed [0-9]+ tr(y|ies); (it|they) ran again' err ||
	    { echo "err: $(cat err)" >&2; return 1; }
}

@test "every chunk failing: status 3, a line naming each node, and the count" {
	printf '#!/bin/sh\n[ "$1" != -v ] || exit 0\nexit 7\n' >fails
	chmod +x fails
	status=0
	"$PLAINSIFT_SLURM" --tries 2 "$PWD/fails" list >got 2>err || status=$?
	[ "$status" -eq 3 ] && [ ! -s got ] || { echo "status $status: $(cat err)" >&2; return 1; }
	# Three chunks for each of the cluster's 6 free CPUs.
	[ "$(tail -n 1 err)" = "plainsift-slurm: 18 of 18 chunks failed on every try: the output lacks them" ] ||
	    { echo "err: $(cat err)" >&2; return 1; }
	[ "$(grep -cE '^plainsift-slurm: n[123] failed [0-9]+ tr(y|ies)$' err)" -eq "$(($(wc -l <err) - 1))" ]
}

@test "a name the filter cannot read: status 1 and its line, each chunk run once" {
	{ echo /proc/1/mem; cat list; } >with-mem
	local_status=0
	"$PLAINSIFT" <with-mem >want 2>want-err || local_status=$?
	[ "$local_status" -eq 1 ] || skip "/proc/1/mem is read or dropped in silence here (status $local_status)"
	status=0
	"$PLAINSIFT_SLURM" "$PLAINSIFT" with-mem >got 2>err || status=$?
	[ "$status" -eq 1 ] || { echo "status $status: $(cat err)" >&2; return 1; }
	cmp want got
	cmp want-err err
}

# Ctrl-C reaches every process of the terminal's group.
@test "Ctrl-C mid-run cancels the job: status 130, nothing in the queue, no task, no folder" {
	rm -f started
	python3 -c '
import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execv(sys.argv[1], sys.argv[1:])' "$PLAINSIFT_SLURM" "$(slow "$PLAINSIFT" 30)" list >got 2>err 3>&- &
	pid=$!
	for _ in $(seq 300); do [ ! -f started ] || break; sleep 0.05; done
	[ -f started ] || { kill -KILL -- -"$pid"; echo "no task started" >&2; return 1; }
	kill -INT -- -"$pid"
	status=0
	wait "$pid" || status=$?
	[ "$status" -eq 130 ] && [ ! -s err ] || { echo "status $status: $(cat err)" >&2; return 1; }
	# Cancelled, its tasks leave the queue at once; left, they would run
	# their 30 s.
	for _ in $(seq 30); do [ -n "$(squeue -h)" ] || break; sleep 0.1; done
	[ -z "$(squeue -h)" ] || { echo "still queued: $(squeue -h)" >&2; return 1; }
	nothing_left
}

@test "--dry-run runs the check alone; the errors get one line each" {
	jobs_before=$(wc -l <"$tmp/cluster/jobcomp" 2>/dev/null || echo 0)
	status=0
	"$PLAINSIFT_SLURM" --dry-run "$PLAINSIFT" list >got 2>err || status=$?
	[ "$status" -eq 0 ] && [ ! -s got ] && [ ! -s err ] || { echo "status $status: $(cat err)" >&2; return 1; }
	[ "$(wc -l <"$tmp/cluster/jobcomp")" -eq $((jobs_before + 1)) ]
	while IFS='|' read -r want_status line args; do
		status=0
		eval "\"\$PLAINSIFT_SLURM\" $args" >got 2>err || status=$?
		[ "$status" -eq "$want_status" ] && [ ! -s got ] || { echo "$args: status $status: $(cat err)" >&2; return 1; }
		[ "$(cat err)" = "$line" ] || { echo "$args: err: $(cat err)" >&2; return 1; }
	done <<-EOF
		2|plainsift-slurm: nowhere: no such partition|--partition=nowhere "\$PLAINSIFT" list
		2|plainsift-slurm: sbatch: error: Invalid numeric value "x" for --ntasks.|--ntasks=x "\$PLAINSIFT" list
		2|plainsift-slurm: --array=1-3: give --array=%N only, N tasks at most at once; the chunks are the array|--array=1-3 "\$PLAINSIFT" list
	EOF
	status=0
	PATH=/nonexistent "$PLAINSIFT_SLURM" "$PLAINSIFT" list >got 2>err || status=$?
	[ "$status" -eq 2 ] || return 1
	[ "$(cat err)" = "plainsift-slurm: no Slurm commands here (sbatch, squeue, scontrol, scancel, sinfo missing): install slurm-client" ]
}

@test "a site's limits on arrays: MaxArraySize=1 gives one chunk and the output whole; 0 is refused with a line" {
	"$PLAINSIFT" <list >want
	restart_controller MaxArraySize=1 || return 1
	status=0
	"$PLAINSIFT_SLURM" "$PLAINSIFT" list >got 2>err || status=$?
	[ "$status" -eq 0 ] && [ ! -s err ] || { echo "1: status $status: $(cat err)" >&2; return 1; }
	cmp want got
	restart_controller MaxArraySize=0 || return 1
	status=0
	"$PLAINSIFT_SLURM" "$PLAINSIFT" list >got 2>err || status=$?
	[ "$status" -eq 2 ] && [ ! -s got ] || { echo "0: status $status: $(cat err)" >&2; return 1; }
	[ "$(cat err)" = "plainsift-slurm: the cluster takes no array jobs (MaxArraySize=0)" ]
}

# The controller stopped a few seconds into a run of slow tasks, and
# started again 25 s later, longer than a Slurm command waits for it.
@test "a controller that stops mid-run and comes back: asked again, said once, the output whole" {
	"$PLAINSIFT" <list >want
	rm -f started
	"$PLAINSIFT_SLURM" "$(slow "$PLAINSIFT" 2)" list >got 2>err 3>&- &
	pid=$!
	for _ in $(seq 300); do [ ! -f started ] || break; sleep 0.05; done
	[ -f started ] || { kill "$pid"; echo "no task started" >&2; return 1; }
	touch "$tmp/reset-controller"
	"$BATS_TEST_DIRNAME/loopback-slurm" stop-controller "$tmp/cluster"
	sleep 25
	"$BATS_TEST_DIRNAME/loopback-slurm" start-controller "$tmp/cluster" || { kill "$pid"; return 1; }
	status=0
	wait "$pid" || status=$?
	[ "$status" -eq 0 ] || { echo "status $status: $(cat err)" >&2; return 1; }
	cmp want got
	# The tasks that ended while it was away may hold their CPUs a while
	# after, which a line may say.
	[ "$(head -n 1 err)" = "plainsift-slurm: the controller does not answer (slurm_load_jobs error: Unable to contact slurm controller (connect failure)); asking again until it does" ] &&
	    ! tail -n +2 err | grep -vqx 'plainsift-slurm: its jobs wait in the queue: Resources' ||
	    { echo "err: $(cat err)" >&2; return 1; }
}

@test "the run's array cancelled by someone else: said, not submitted again, status 3 at once" {
	rm -f started
	"$PLAINSIFT_SLURM" "$(slow "$PLAINSIFT" 30)" list >got 2>err 3>&- &
	pid=$!
	for _ in $(seq 300); do [ ! -f started ] || break; sleep 0.05; done
	[ -f started ] || { kill "$pid"; echo "no task started" >&2; return 1; }
	array=$(squeue -h -o '%F' | sort -u | head -n 1)
	scancel "$array"
	# Ended within the minute, however long the controller keeps the
	# record of its tasks.
	( sleep 60; kill "$pid" 2>/dev/null ) 3>&- &
	killer=$!
	status=0
	wait "$pid" || status=$?
	kill "$killer" 2>/dev/null || true
	[ "$status" -eq 3 ] && [ ! -s got ] || { echo "status $status: $(cat err)" >&2; return 1; }
	[ "$(cat err)" = "plainsift-slurm: its job $array was cancelled, not by this run: its chunks are not submitted again
plainsift-slurm: 18 of 18 chunks failed on every try: the output lacks them" ] || { echo "err: $(cat err)" >&2; return 1; }
}

# A job that Slurm holds, or a partition that is down: the run waits,
# as on a busy cluster, but says why, and --wait ends it.
@test "jobs that cannot start: Slurm's reason said, and --wait ends the run with status 3, nothing left queued" {
	while IFS='|' read -r reason option; do
		[ "$reason" != PartitionDown ] || scontrol update PartitionName=debug State=DOWN
		status=0
		"$PLAINSIFT_SLURM" --wait 12 $option "$PLAINSIFT" list >got 2>err || status=$?
		scontrol update PartitionName=debug State=UP
		[ "$status" -eq 3 ] && [ ! -s got ] || { echo "$reason: status $status: $(cat err)" >&2; return 1; }
		[ "$(cat err)" = "plainsift-slurm: its jobs wait in the queue: $reason
plainsift-slurm: its jobs waited 12 s in the queue ($reason): they are cancelled" ] ||
		    { echo "$reason: err: $(cat err)" >&2; return 1; }
		nothing_left || return 1
	done <<-EOF
		JobHeldUser|--hold
		PartitionDown|
	EOF
}

# Each task notes how many of the run's tasks run at once; each chunk
# fails its first try, so that a second array runs beside the first.
@test "--array=%N holds across every submission of the run: %2 runs two tasks at once at most, %1 one" {
	printf '#!/bin/sh\n[ "$1" != -v ] || exec %s "$@"\nmkdir -p "%s/running"\ntouch "%s/running/$$"\nsleep 0.3\nls "%s/running" | wc -l >>"%s/counts"\nrm "%s/running/$$"\nmkdir "%s/tried-$SLURM_ARRAY_TASK_ID" 2>/dev/null && exit 7\nexec %s "$@"\n' \
	    "$PLAINSIFT" "$PWD" "$PWD" "$PWD" "$PWD" "$PWD" "$PWD" "$PLAINSIFT" >counting
	chmod +x counting
	"$PLAINSIFT" <list >want
	for most in 2 1; do
		rm -rf counts tried-*
		status=0
		"$PLAINSIFT_SLURM" "--array=%$most" "$PWD/counting" list >got 2>err || status=$?
		[ "$status" -eq 0 ] || { echo "%$most: status $status: $(cat err)" >&2; return 1; }
		cmp want got || return 1
		[ "$(sort -n counts | tail -n 1)" -eq "$most" ] || { echo "%$most: at once: $(sort -n counts | uniq -c)" >&2; return 1; }
	done
}

# Slurm expands % in the paths it is given; a folder's name or a comment
# may look like the fields of Slurm's own output.
@test "%, and text like Slurm's fields, in the folder's path or a comment: the output whole" {
	"$PLAINSIFT" <list >want
	for folder in 'pct%j' 'p%%q' 'x JobState=CANCELLED ExitCode=0:0'; do
		mkdir "$folder"
		sed 's|^|../|' list >"$folder/list"
		status=0
		(cd "$folder" && exec "$PLAINSIFT_SLURM" "$PLAINSIFT" list) >got 2>err || status=$?
		[ "$status" -eq 0 ] && [ ! -s err ] || { echo "$folder: status $status: $(cat err)" >&2; return 1; }
		cmp <(sed 's|^|../|' want) got || return 1
	done
	status=0
	"$PLAINSIFT_SLURM" "--comment=x JobState=CANCELLED" "$PLAINSIFT" list >got 2>err || status=$?
	[ "$status" -eq 0 ] && [ ! -s err ] || { echo "comment: status $status: $(cat err)" >&2; return 1; }
	cmp want got
}

@test "the command line: the run's own options refused, an option's value in the next word said, sbatch's line naming a bad option" {
	jobs_before=$(jobs_ended)
	while IFS='|' read -r args line; do
		status=0
		eval "\"\$PLAINSIFT_SLURM\" $args" >got 2>err || status=$?
		[ "$status" -eq 2 ] && [ ! -s got ] || { echo "$args: status $status: $(cat err)" >&2; return 1; }
		[ "$(cat err)" = "$line" ] || { echo "$args: err: $(cat err)" >&2; return 1; }
	done <<-EOF
		--output=x "\$PLAINSIFT" list|plainsift-slurm: --output=x: the run names its jobs and their files itself; leave out --output
		-e x -- "\$PLAINSIFT" list|plainsift-slurm: -e: the run names its jobs and their files itself; leave out --error
		-Jmine "\$PLAINSIFT" list|plainsift-slurm: -Jmine: the run names its jobs and their files itself; leave out --job-name
		--job-name=mine "\$PLAINSIFT" list|plainsift-slurm: --job-name=mine: the run names its jobs and their files itself; leave out --job-name
		-p debug "\$PLAINSIFT" list|plainsift-slurm: -p: an option whose value is the next word goes before --, or takes its value in the same word (-pVALUE)
		--partition debug "\$PLAINSIFT" list|plainsift-slurm: --partition: an option whose value is the next word goes before --, or takes its value in the same word (--partition=VALUE)
		--bogus "\$PLAINSIFT" list|plainsift-slurm: sbatch: unrecognized option '--bogus'
		--tries 0 "\$PLAINSIFT" list|plainsift-slurm: --tries 0: not a whole number from 1 to 999
		--wait=soon "\$PLAINSIFT" list|plainsift-slurm: --wait soon: not a whole number of seconds from 1 to 999999
	EOF
	[ "$(jobs_ended)" -eq "$jobs_before" ]
	# Before --, a value may be the next word.
	"$PLAINSIFT" <list >want
	status=0
	"$PLAINSIFT_SLURM" -p debug -- "$PLAINSIFT" list >got 2>err || status=$?
	[ "$status" -eq 0 ] && [ ! -s err ] || { echo "-p debug --: status $status: $(cat err)" >&2; return 1; }
	cmp want got
}

# The nodes that salloc holds are used by job steps: no job is queued
# for them again.
@test "inside an allocation: the chunks run as its job steps, nothing more is submitted, the output whole" {
	"$PLAINSIFT" <list >want
	jobs_before=$(jobs_ended)
	status=0
	salloc --quiet -N 3 "$PLAINSIFT_SLURM" "$PLAINSIFT" list >got 2>err || status=$?
	[ "$status" -eq 0 ] && [ ! -s err ] || { echo "status $status: $(cat err)" >&2; return 1; }
	cmp want got
	# The allocation alone ended.
	[ "$(jobs_ended)" -eq $((jobs_before + 1)) ] || { echo "$(($(jobs_ended) - jobs_before)) jobs" >&2; return 1; }
}

@test "an empty list, or one of blanks: status 0 at once, nothing submitted" {
	jobs_before=$(jobs_ended)
	printf ' \n\t\n' >blanks
	for list in /dev/null blanks; do
		status=0
		"$PLAINSIFT_SLURM" "$PLAINSIFT" "$list" >got 2>err || status=$?
		[ "$status" -eq 0 ] && [ ! -s got ] && [ ! -s err ] || { echo "$list: status $status: $(cat err)" >&2; return 1; }
	done
	sleep 1
	[ "$(jobs_ended)" -eq "$jobs_before" ] && [ -z "$(squeue -h)" ] ||
	    { echo "jobs ran: $(($(jobs_ended) - jobs_before)) ended, queued: $(squeue -h)" >&2; return 1; }
}

@test "--tries 1 runs each failing chunk once; a program that ends 0 short of its chunk is said; a missing interpreter is named" {
	printf '#!/bin/sh\n[ "$1" != -v ] || exit 0\necho run >>"%s/runs"\nexit 7\n' "$PWD" >fails
	printf '#!/bin/sh\n[ "$1" != -v ] || exit 0\necho run >>"%s/runs"\nexit 0\n' "$PWD" >says-nothing
	printf '#!/nonexistent/sh\n' >no-interpreter
	chmod +x fails says-nothing no-interpreter
	rm -f runs
	status=0
	"$PLAINSIFT_SLURM" --tries 1 "$PWD/fails" list >got 2>err || status=$?
	[ "$status" -eq 3 ] || { echo "fails: status $status: $(cat err)" >&2; return 1; }
	[ "$(wc -l <runs)" -eq 18 ] || { echo "$(wc -l <runs) runs of 18 chunks" >&2; return 1; }
	rm -f runs
	status=0
	"$PLAINSIFT_SLURM" "$PWD/says-nothing" list >got 2>err || status=$?
	[ "$status" -eq 3 ] && [ ! -s got ] || { echo "says nothing: status $status: $(cat err)" >&2; return 1; }
	[ "$(wc -l <runs)" -eq 18 ] || { echo "$(wc -l <runs) runs of 18 chunks" >&2; return 1; }
	grep -qxE "plainsift-slurm: $PWD/says-nothing ended with status 0 before the end of its chunk on n[123]: it does not read names as plainsift does, or -0 does not fit it" err &&
	    [ "$(tail -n 1 err)" = "plainsift-slurm: 18 of 18 chunks failed on every try: the output lacks them" ] &&
	    [ "$(wc -l <err)" -eq 2 ] || { echo "says nothing: err: $(cat err)" >&2; return 1; }
	status=0
	"$PLAINSIFT_SLURM" "$PWD/no-interpreter" list >got 2>err || status=$?
	[ "$status" -eq 1 ] || { echo "no interpreter: status $status: $(cat err)" >&2; return 1; }
	grep -qxE "plainsift-slurm: n[123]: cannot run $PWD/no-interpreter there: its interpreter /nonexistent/sh is not installed there" err ||
	    { echo "no interpreter: err: $(cat err)" >&2; return 1; }
}

# An sbatch slow to answer, as on a busy controller: the job is queued,
# but a signal or SIGKILL comes before the run knows its id.
@test "TERM or SIGKILL while sbatch submits: nothing left queued" {
	mkdir bin
	printf '#!/bin/sh\nid=$(%s "$@") || exit\ntouch "%s/submitting"\nsleep 3\necho "$id"\n' "$(command -v sbatch)" "$PWD" >bin/sbatch
	chmod +x bin/sbatch
	for sig in TERM KILL; do
		rm -f submitting
		# Held, the job stays queued until it is cancelled.
		PATH=$PWD/bin:$PATH "$PLAINSIFT_SLURM" --hold "$PLAINSIFT" list >got 2>err 3>&- &
		pid=$!
		for _ in $(seq 100); do [ ! -f submitting ] || break; sleep 0.05; done
		[ -f submitting ] || { kill "$pid"; echo "$sig: sbatch never ran" >&2; return 1; }
		kill -"$sig" "$pid"
		wait "$pid" || true
		# Cancelled by its name.
		for _ in $(seq 50); do [ -n "$(squeue -h)" ] || break; sleep 0.1; done
		[ -z "$(squeue -h)" ] || { echo "$sig: still queued: $(squeue -h)" >&2; return 1; }
		for _ in $(seq 50); do [ -n "$(ls -d plainsift-chunks.* 2>/dev/null)" ] || break; sleep 0.1; done
	done
}

# Every status command of the run, noted by a stand-in that passes it
# on; the first task takes 25 s, and nothing else changes meanwhile.
@test "polling as a site would allow: one squeue for all the jobs, at most one every 2 s after the first 10 s; one trip through the queue" {
	mkdir bin
	printf '#!/bin/sh\necho "$(date +%%s.%%N) $*" >>"%s/polls"\nexec %s "$@"\n' "$PWD" "$(command -v squeue)" >bin/squeue
	printf '#!/bin/sh\necho scontrol >>"%s/polls"\nexec %s "$@"\n' "$PWD" "$(command -v scontrol)" >bin/scontrol
	printf '#!/bin/sh\necho sbatch >>"%s/submitted"\nexec %s "$@"\n' "$PWD" "$(command -v sbatch)" >bin/sbatch
	chmod +x bin/squeue bin/scontrol bin/sbatch
	printf '#!/bin/sh\n[ "$1" = -v ] || ! mkdir "%s/first" 2>/dev/null || sleep 25\nexec %s "$@"\n' \
	    "$PWD" "$PLAINSIFT" >first-slow
	chmod +x first-slow
	"$PLAINSIFT" <list >want
	rm -f polls
	start=$(date +%s.%N)
	status=0
	PATH=$PWD/bin:$PATH "$PLAINSIFT_SLURM" "$PWD/first-slow" list >got 2>err || status=$?
	end=$(date +%s.%N)
	[ "$status" -eq 0 ] && [ ! -s err ] || { echo "status $status: $(cat err)" >&2; return 1; }
	cmp want got
	# The tasks check their nodes: one array, and no check job before it.
	[ "$(wc -l <submitted)" -eq 1 ] || { echo "$(wc -l <submitted) sbatch calls" >&2; return 1; }
	# scontrol is asked once, for the cluster's settings, never to follow
	# the jobs.
	[ "$(grep -c '^scontrol' polls)" -le 1 ] || { echo "$(grep -c '^scontrol' polls) scontrol calls" >&2; return 1; }
	grep -v '^scontrol' polls >squeues
	! grep -vq -- ' --jobs=' squeues || { echo "an squeue not for the run's jobs: $(grep -v -- ' --jobs=' squeues)" >&2; return 1; }
	late=$(awk -v s="$start" '$1 - s > 10' squeues | wc -l)
	most=$(awk -v s="$start" -v e="$end" 'BEGIN { print int((e - s - 10) / 2) + 1 }')
	[ "$late" -le "$most" ] || { echo "$late squeue calls after the first 10 s of $(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }') s; at most $most" >&2; return 1; }
}

# Slurm's shortest limit is a minute, which it enforces within half a
# minute more: the first task outlives it, the others end at once.
@test "a task past its time limit: TIMEOUT and the limit said, not submitted again, status 3" {
	printf '#!/bin/sh\n[ "$1" = -v ] || ! mkdir "%s/first" 2>/dev/null || sleep 300\nexec %s "$@"\n' \
	    "$PWD" "$PLAINSIFT" >first-stuck
	chmod +x first-stuck
	status=0
	timeout 200 "$PLAINSIFT_SLURM" --time=1 "$PWD/first-stuck" list >got 2>err || status=$?
	[ "$status" -eq 3 ] || { echo "status $status: $(cat err)" >&2; return 1; }
	[ "$(cat err)" = "plainsift-slurm: 1 chunk ran past its time limit (1:00, TIMEOUT): it is not submitted again with the same limit; give more with --time
plainsift-slurm: 1 of 18 chunks failed on every try: the output lacks them" ] || { echo "err: $(cat err)" >&2; return 1; }
	# The other chunks' names are there, and nothing else.
	"$PLAINSIFT" <list >want
	[ -s got ] && ! grep -vxFf want got || { echo "the output is not the list's: $(head -n 3 got)" >&2; return 1; }
}
