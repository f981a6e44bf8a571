#!/usr/bin/env bats
# A run that waits for more names between blocks, as behind a producer
# slower than the filter: each name is judged by the file it names when
# it is read, whatever changed on its way during the wait, and the run
# keeps no mount busy while it waits.

load helpers

setup() {
	tmp=$(mktemp -d "${BATS_TMPDIR:-/tmp}/plainsift-waits.XXXXXX")
	cd "$tmp"
}

# The mounts are made in namespaces of the checks' own, and go with them.
teardown() {
	cd /
	rm -rf "$tmp"
}

elf() {
	printf '\177ELF\2\1\1\0' >"$1"
}

# The names of $2 (one a line) from a pipe, block by block: a line
# "wait" is half a second's pause, "do CMD" runs CMD there. The program
# is $1, and its output is in out, one name a line.
blocks() {
	local program=$1 end=$'\n' line
	[ "${program##*/}" != plainsift0 ] || end='\0'
	while IFS= read -r line; do
		case $line in
		wait) sleep 0.5 ;;
		do\ *) eval "${line#do }" >&2 ;;
		*) printf "%s$end" "$line" ;;
		esac
	done <<<"$2" | "$program" >out.raw 2>err
	status=$?
	tr '\0' '\n' <out.raw >out
}

@test "after a wait, a name is judged through its links as they lead now" {
	for program in "$PLAINSIFT" "$PLAINSIFT0"; do
		# What is made, changed during the wait, and the names that pass
		# (separated by commas).
		while IFS='|' read -r what make change want; do
			rm -rf t && mkdir t && cd t
			eval "$make"
			sleep 1
			blocks "$program" "links/L/x
wait
do $change
wait
links/L/x
wait
T/x
links/L/x"
			cd ..
			[ "$status" -eq 0 ] && [ ! -s t/err ] || { echo "$what: status $status: $(cat t/err)" >&2; return 1; }
			[ "$(cat t/out)" = "$(tr , '\n' <<<"$want")" ] || { echo "${program##*/}: $what: $(cat t/out)" >&2; return 1; }
		done <<-'EOF'
			a folder on the target's way renamed and made anew|mkdir links T; ln -s ../T links/L; echo text >T/x|mv T T.old; mkdir T; elf T/x|links/L/x
			a link in another folder on the way re-pointed|mkdir links other T U; ln -s ../other/M links/L; ln -s ../T other/M; echo text >T/x; elf U/x|ln -s ../U other/M.new; mv -T other/M.new other/M|links/L/x,T/x
		EOF
	done
}

# A process that moves from a folder of text to one of a program while
# the run waits: its /proc/PID/cwd is a link whose folder never changes.
@test "after a wait, /proc/PID/cwd leads where the process is now" {
	[ -d /proc/self/cwd ] || skip "no /proc/PID/cwd here"
	mkdir A B
	echo text >A/x
	elf B/x
	for program in "$PLAINSIFT" "$PLAINSIFT0"; do
		rm -f moved
		# Moves to B once told, and waits there.
		bash -c 'cd A; while [ ! -f ../go ]; do sleep 0.05; done; cd ../B; touch ../moved; sleep 30' 3>&- &
		mover=$!
		for _ in $(seq 100); do [ "$(readlink "/proc/$mover/cwd")" != "$PWD/A" ] || break; sleep 0.05; done
		[ "$(readlink "/proc/$mover/cwd")" = "$PWD/A" ] || { kill "$mover"; echo "the process never moved to A" >&2; return 1; }
		blocks "$program" "/proc/$mover/cwd/x
wait
/proc/$mover/cwd/x
wait
do touch go; while [ ! -f moved ]; do sleep 0.05; done
wait
/proc/$mover/cwd/x"
		kill "$mover"
		wait "$mover" || true
		rm -f go
		[ "$status" -eq 0 ] && [ ! -s err ] || { echo "status $status: $(cat err)" >&2; return 1; }
		[ "$(cat out)" = "/proc/$mover/cwd/x
/proc/$mover/cwd/x" ] || { echo "${program##*/}: $(cat out)" >&2; return 1; }
	done
}

# The user nobody, for whom modes count, in a folder nobody may search.
@test "after a wait, a folder on a link's way made unsearchable: the name is not read through it" {
	[ "$(id -u)" -eq 0 ] || skip "the run as nobody, whom modes bind, needs root"
	command -v setpriv >/dev/null || skip "setpriv is not installed (apt-get install util-linux)"
	# Under /tmp, which nobody can reach, unlike the run's own folder.
	top=$(mktemp -d /tmp/plainsift-waits-nobody.XXXXXX)
	chmod 755 "$top"
	mkdir "$top/links" "$top/targets" "$top/targets/T"
	ln -s ../targets/T "$top/links/L"
	echo text >"$top/targets/T/x"
	chmod -R a+rX "$top"
	for program in "$PLAINSIFT" "$PLAINSIFT0"; do
		chmod 755 "$top/targets"
		end=$'\n'
		[ "${program##*/}" != plainsift0 ] || end='\0'
		status=0
		{ printf "links/L/x$end"; sleep 0.5; chmod 000 "$top/targets"; sleep 0.5; printf "links/L/x$end"; } |
		    (cd "$top" && setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$program") >out 2>err || status=$?
		# A fresh run reads nothing through it either.
		fresh=0
		printf "links/L/x$end" | (cd "$top" && setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$program") \
		    >fresh-out 2>fresh-err || fresh=$?
		[ "$(tr '\0' '\n' <out)" = links/L/x ] || { rm -rf "$top"; echo "${program##*/}: $(cat out)" >&2; return 1; }
		[ ! -s fresh-out ] || { rm -rf "$top"; echo "${program##*/}: fresh run passed it" >&2; return 1; }
		[ "$status" -eq "$fresh" ] && [ "$(tail -n 1 err)" = "$(tail -n 1 fresh-err)" ] ||
		    { rm -rf "$top"; echo "${program##*/}: $status: $(cat err); fresh $fresh: $(cat fresh-err)" >&2; return 1; }
	done
	chmod 755 "$top/targets"
	rm -rf "$top"
}

# A mount over a link's target, made and removed while the run waits, in
# a mount namespace of the test's own.
@test "after a wait, a mount over a link's target is seen; while the run waits, the target can be unmounted" {
	[ "$(id -u)" -eq 0 ] && unshare --mount true 2>/dev/null || skip "mounting in a namespace of its own needs root"
	mkdir L-links T U
	ln -s ../T L-links/L
	echo text >T/x
	elf U/x
	for program in "$PLAINSIFT" "$PLAINSIFT0"; do
		end=$'\n'
		[ "${program##*/}" != plainsift0 ] || end='\0'
		# The mount over the target: the name through the link is dropped
		# after the wait, as the name itself is. Then unmounted while the
		# run waits, holding nothing there: the file is text again.
		status=0
		unshare --mount --propagation private bash -c '
			end=$1 program=$2
			{
				printf "L-links/L/x$end"; sleep 0.5
				mount --bind U T; sleep 0.5
				printf "L-links/L/x${end}T/x$end"; sleep 0.5
				umount T 2>&1 | sed "s/^/umount: /" >&2; sleep 0.5
				printf "L-links/L/x$end"
			} | "$program"' - "$end" "$program" >out.raw 2>err || status=$?
		tr '\0' '\n' <out.raw >out
		[ "$status" -eq 0 ] && [ ! -s err ] || { echo "${program##*/}: status $status: $(cat err)" >&2; return 1; }
		[ "$(cat out)" = "L-links/L/x
L-links/L/x" ] || { echo "${program##*/}: $(cat out)" >&2; return 1; }
	done
}

# On a file system whose times are whole seconds (ext2 with 128-byte
# inodes), a link re-pointed in the same second as its folder's last
# change and the run's stamp of it leaves the stamp as it was: only the
# stamp's being that recent tells. The wait here is short, so the folder
# stays held across it.
@test "a link re-pointed within the second of its folder's stamp, on a file system of whole seconds: seen" {
	[ "$(id -u)" -eq 0 ] && unshare --mount true 2>/dev/null || skip "a loop mount in a namespace of its own needs root"
	command -v mkfs.ext2 >/dev/null || skip "mkfs.ext2 is not installed (apt-get install e2fsprogs)"
	truncate -s 8M image
	mkfs.ext2 -q -I 128 image 2>/dev/null || skip "mkfs.ext2 cannot make an image here"
	mkdir mnt
	for program in "$PLAINSIFT" "$PLAINSIFT0"; do
		status=0
		unshare --mount --propagation private bash -c '
			program=$1 end=$2
			mount -o loop image mnt || exit 77
			cd mnt && mkdir -p old new links && echo text >old/x.txt && printf "\177ELF\2\1\1\0" >new/x.txt
			for _ in 1 2 3 4 5; do
				rm -f links/l ../in ../out
				mkfifo ../in ../out
				# A tenth into a second, so that all that follows is in it,
				# and more than the tick of a finer clock after its start.
				while ns=$((10#$(date +%N))); [ "$ns" -lt 100000000 ] || [ "$ns" -gt 400000000 ]; do sleep 0.01; done
				second=$(date +%s)
				ln -s ../old links/l
				"$program" <../in >../out 3>&- &
				exec 3>../in 4<../out
				printf "links/l/x.txt$end" >&3
				if [ "$end" = "\\0" ]; then IFS= read -r -d "" first <&4; else IFS= read -r first <&4; fi
				sleep 0.05
				ln -s ../new links/l.new && mv -T links/l.new links/l
				printf "links/l/x.txt$end" >&3
				exec 3>&-
				rest=$(cat <&4 | tr "\0" "\n")
				exec 4<&-
				wait
				[ "$(date +%s)" = "$second" ] || continue
				[ "$first" = links/l/x.txt ] || { echo "first: $first"; exit 1; }
				[ -z "$rest" ] || { echo "after the change: $rest"; exit 1; }
				exit 0
			done
			echo "no try fell within one second"; exit 1
		' - "$program" "$([ "${program##*/}" = plainsift0 ] && echo '\0' || echo '\n')" >said 2>&1 || status=$?
		[ "$status" -ne 77 ] || skip "no loop device to mount the image on"
		[ "$status" -eq 0 ] || { echo "${program##*/}: $(cat said)" >&2; return 1; }
	done
}
