#!/usr/bin/env bats
# The system calls the program makes, seen through strace: per name only
# what the behaviour needs, standard input in large blocks, output
# batched. Nothing here is timed.

load helpers

setup() {
	need strace strace
	strace -o /dev/null true 2>/dev/null || skip "strace cannot trace here"
	[ -z "${SANITIZED:-}" ] || skip "the sanitizers make calls of their own"
	tmp=$(mktemp -d "${BATS_TMPDIR:-/tmp}/plainsift-calls.XXXXXX")
	cd "$tmp"
}

teardown() {
	[ -z "${holder:-}" ] || kill "$holder" 2>/dev/null || true
	cd /
	rm -rf "$tmp"
}

# The calls made from the first read of standard input to the last:
# all that handling the names takes; calls_while_reading gives their
# names alone.
trace_while_reading() {
	last=$(grep -n '^read(0,' trace | tail -n 1 | cut -d: -f1)
	sed -n "/^read(0,/,${last}p" trace
}

calls_while_reading() {
	trace_while_reading | sed -E 's/^([a-z_0-9]+)\(.*/\1/'
}

# Each check returns 1 itself, as errexit is off inside a function whose
# caller tests it. For plainsift and for plainsift0 alike: per name only the calls the behaviour needs; regular files opened
# refusing any symbolic link on the way, unless open is told to;
check_calls_per_name() {
	local open=${1:-openat2}
	extra=$(calls_while_reading | grep -vxE "read|write|newfstatat|stat|statx|$open|close" || true)
	[ -z "$extra" ] || return 1
	[ "$(grep -cE '^(newfstatat\(AT_FDCWD, |stat\(|statx\(AT_FDCWD, )"' trace)" -eq 30 ] || return 1
	grep -E "^$open\\(AT_FDCWD, \"(t[0-9]+\\.txt|b[0-9])\", " trace >opens
	[ "$(wc -l <opens)" -eq 25 ] || return 1
	[ "$(grep -c 'O_RDONLY' opens)" -eq 25 ] || return 1
	for flag in O_NONBLOCK O_NOCTTY O_CLOEXEC; do [ "$(grep -c "$flag" opens)" -eq 25 ] || return 1; done
	[ "$open" != openat2 ] || [ "$(grep -c 'resolve=RESOLVE_NO_SYMLINKS}' opens)" -eq 25 ] || return 1
	[ -z "$(grep -E '^openat2?\(AT_FDCWD, "(dir|fifo|/dev/null|missing[12])"' trace)" ] || return 1
	[ "$(grep -cE '^read\([1-9][0-9]*, .*, 4\) +=' trace)" -eq 25 ] || return 1
	[ "$(grep -cE '^close\([1-9][0-9]*\) +=' trace)" -ge 25 ] || return 1
}

# standard input in large blocks, at most one write each.
check_blocks() {
	sizes=$(sed -nE 's/^read\(0, .*, ([0-9]+)\) +=.*/\1/p' trace)
	[ "$(echo "$sizes" | wc -l)" -ge 6 ] || return 1
	for size in $sizes; do [ "$size" -ge 65536 ] || return 1; done
	# One letter a call on standard input or output: no two writes
	# without a read between them.
	order=$(grep -oE '^(read\(0|write\(1),' trace | cut -c1 | tr -d '\n')
	[[ "$order" == r*w* ]] || return 1
	[[ "$order" != *ww* ]] || return 1
}

make_names() {
	for i in $(seq 20); do printf 'text %d\n' "$i" >"t$i.txt"; done
	for i in $(seq 5); do printf '\177ELF\2\1' >"b$i"; done
	mkdir dir
	mkfifo fifo
	{ ls t*.txt b*; printf '%s\n' dir fifo /dev/null missing1 missing2; } >list
	tr '\n' '\0' <list >list0
}

@test "per name a status check; for a regular file one open, one read of four bytes, one close" {
	make_names

	strace -o trace "$PLAINSIFT" <list >out
	[ "$(wc -l <out)" -eq 20 ]
	check_calls_per_name
	strace -o trace "$PLAINSIFT0" <list0 >out
	[ "$(tr -cd '\0' <out | wc -c)" -eq 20 ]
	check_calls_per_name
	# A file shorter than the header is read until a read gives
	# nothing, as a file system that knows no sizes may give one byte a
	# read; an empty file costs one read.
	printf 'ab' >short
	: >empty
	echo short | strace -o trace "$PLAINSIFT" >out
	[ "$(cat out)" = short ]
	[ "$(trace_while_reading | grep -E '^read\([1-9][0-9]*, ' | sed -E 's/^read\([0-9]+, "[^"]*", ([0-9]+)\) += ([0-9]+)$/\1 \2/' | tr '\n' ,)" = "4 2,2 0," ]
	echo empty | strace -o trace "$PLAINSIFT" >out
	[ "$(cat out)" = empty ]
	[ "$(trace_while_reading | grep -cE '^read\([1-9][0-9]*, .*\) += 0$')" -eq 1 ]
}

@test "standard input is read in blocks of 64 KiB or more, at most one write per read and the last" {
	printf 'plain\n' >a.txt
	# 200 names of 4,001 bytes, all the same file: 800,200 bytes, so a
	# block of input yields more than a block of output.
	name=$(printf '%.0s./' $(seq 1998))a.txt
	for i in $(seq 200); do echo "$name"; done >list
	tr '\n' '\0' <list >list0

	strace -o trace -e trace=read,write "$PLAINSIFT" <list >out
	[ "$(wc -l <out)" -eq 200 ]
	check_blocks
	strace -o trace -e trace=read,write "$PLAINSIFT0" <list0 >out
	[ "$(tr -cd '\0' <out | wc -c)" -eq 200 ]
	check_blocks
}

@test "names under a linked directory: the directory opened once, then per name a status check and an open of the last component there" {
	make_names
	ln -s . here
	for i in $(seq 20); do echo "here/t$i.txt"; done >linked
	tr '\n' '\0' <linked >linked0
	for program in "$PLAINSIFT" "$PLAINSIFT0"; do
		input=linked
		[ "${program##*/}" != plainsift0 ] || input=linked0
		strace -o trace "$program" <"$input" >out
		[ "$(tr '\0' '\n' <out)" = "$(cat linked)" ] || return 1
		# The first name finds the link, and opens the directory.
		grep -qE '^openat2\(AT_FDCWD, "here/t1.txt", .* = -1 ELOOP' trace || return 1
		[ "$(grep -cE '^openat\(AT_FDCWD, "here/", O_RDONLY\|O_CLOEXEC\|O_PATH\|O_DIRECTORY\) = [0-9]+$' trace)" -eq 1 ] || return 1
		# Then every name, the first one again, is checked and opened there.
		[ "$(grep -cE '^newfstatat\([0-9]+, "t[0-9]+\.txt", \{st_mode=S_IFREG' trace)" -eq 20 ] || return 1
		[ "$(grep -cE '^openat2\([0-9]+, "t[0-9]+\.txt", \{flags=O_RDONLY\|O_NOCTTY\|O_NONBLOCK\|O_CLOEXEC, resolve=RESOLVE_NO_SYMLINKS\}, 24\) = [0-9]+$' trace)" -eq 20 ] || return 1
		[ "$(grep -cE '"here/t([2-9]|1[0-9]|20)\.txt"' trace)" -eq 0 ] || return 1
		# Four calls a name, as for a name without a link.
		extra=$(calls_while_reading | grep -vxE 'read|write|newfstatat|openat2|close' | sort | uniq -c)
		[ "$extra" = "$(printf '%7d openat' 1)" ] || return 1
	done
}

# The calls of each name, by name and by what they were made on.
calls_of() {
	grep -E "\"$1\"" trace | sed -E 's/^([a-z_0-9]+)\(([A-Z_0-9]+), .*/\1 \2/' | sort | uniq -c
}

@test "names under a linked prefix in any order: the prefix opened once, then four calls a name; links like /bin and /lib mixed with plain names, a link beside a held one held at once; missing names keep the prefix" {
	mkdir -p corpus usr/bin usr/lib plain
	for d in 1 2 3 4 5; do
		mkdir corpus/d$d
		for f in 1 2 3 4; do echo text >corpus/d$d/f$f.txt; done
		echo text >usr/bin/b$d
		echo text >usr/lib/l$d.so.txt
		echo text >plain/p$d.txt
	done
	ln -s corpus linked
	ln -s usr/bin bin
	ln -s usr/lib lib
	# Every name in another directory than the one before it.
	for f in 1 2 3 4; do for d in 1 3 5 2 4; do echo linked/d$d/f$f.txt; done; done >shuffled
	for d in 1 2 3 4 5; do printf '%s\n' bin/b$d plain/p$d.txt lib/l$d.so.txt usr/lib/l$d.so.txt; done >merged
	for d in 1 2 3 4 5; do printf '%s\n' linked/d$d/f1.txt linked/d$d/missing; done >alternating
	for program in "$PLAINSIFT" "$PLAINSIFT0"; do
		for list in shuffled merged alternating; do
			input=$list
			[ "${program##*/}" != plainsift0 ] || { tr '\n' '\0' <$list >$list.0; input=$list.0; }
			strace -o trace "$program" <"$input" >out
			[ "$(tr '\0' '\n' <out)" = "$(grep -v missing $list)" ] || { echo "$list: $(cat out)" >&2; return 1; }
			# Each linked prefix opened once, following its link.
			for prefix in linked bin lib; do
				want=1
				grep -q "^$prefix/" $list || want=0
				[ "$(grep -cE "^openat\\(AT_FDCWD, \"$prefix/\", O_RDONLY\\|O_CLOEXEC\\|O_PATH\\|O_DIRECTORY\\) = [0-9]+$" trace)" -eq $want ] ||
				    { echo "$list: $prefix opened other than $want times" >&2; return 1; }
			done
			# After its first name, each name under a prefix: a status
			# check and an open of the rest of it there, a read, a close.
			under=$(grep -cE '^(linked|bin|lib)/' $list)
			[ "$(grep -cE '^newfstatat\([0-9]+, "(d[0-9]/f[0-9]\.txt|d[0-9]/missing|b[0-9]|l[0-9]\.so\.txt)", ' trace)" -eq "$under" ] ||
			    { echo "$list: status checks under prefixes" >&2; return 1; }
			firsts=$(grep -cE '^openat\(AT_FDCWD, "(linked|bin|lib)/"' trace)
			extra=$(calls_while_reading | grep -vxE 'read|write|close' | sort | uniq -c | tr -s ' ')
			names=$(wc -l <$list)
			opened=$(grep -vc missing $list)
			missing=$((names - opened))
			# The folders beside the links found to be none, once each.
			beside=0
			[ $list != merged ] || beside=2
			# By name: each plain name, the very first under a prefix, each
			# missing one again; a look at each link; the stamp of the
			# folder of the links; the first's refused open.
			want=$(printf ' %d newfstatat\n %d openat\n %d openat2' \
			    $((names + 1 + missing + firsts + 1 + beside)) "$firsts" $((opened + 1)))
			[ "$extra" = "$(sort -k2 <<<"$want")" ] || { echo "$list: $extra" >&2; return 1; }
		done
	done
}

# Runs the program traced on the list $2 under a limit of $1 descriptors,
# with only the standard descriptors open, as the limit counts.
traced_under_limit() {
	bash -c 'for fd in $(ls /proc/$$/fd); do [ "$fd" -le 2 ] || eval "exec $fd>&-"; done
	    ulimit -n "$1" && exec strace -o trace "$0"' "$PLAINSIFT" "$1" <"$2" >out
}

@test "more linked folders than can be held, taking turns under a low limit: those held stay held, the rest are looked at by the way their links' text gives; when the names move on, their folders are held" {
	mkdir -p corpus/d1
	echo text >corpus/d1/f1.txt
	for i in $(seq 60); do ln -s corpus/d1 many$i; done
	# 32 descriptors, less the 3 standard ones and 6 spare, hold 23.
	held=23
	{
		for _ in 1 2 3 4 5; do for i in $(seq 30); do echo many$i/f1.txt; done; done
		for _ in $(seq 40); do for i in $(seq 31 60); do echo many$i/f1.txt; done; done
	} >turns
	traced_under_limit 32 turns
	[ "$(cat out)" = "$(cat turns)" ]
	! grep -q 'EMFILE' trace || { echo "a name lacked a descriptor" >&2; return 1; }
	# No folder is opened twice: none is let go for another that takes
	# turns with it.
	grep -oE '^openat\(AT_FDCWD, "many[0-9]+/",' trace >folders
	[ -z "$(sort folders | uniq -d)" ] || { echo "opened again: $(sort folders | uniq -d)" >&2; return 1; }
	first=$(grep -cE '"many([1-9]|[12][0-9]|30)/"' folders || true)
	later=$(grep -cE '"many(3[1-9]|[45][0-9]|60)/"' folders || true)
	[ "$first" -eq $held ] && [ "$later" -eq $held ] || { echo "held $first, then $later" >&2; return 1; }
	# The rest by their links' text, each read once in this one block of
	# input, and none through /proc but the check made at the start.
	grep -oE '^readlinkat\(AT_FDCWD, "many[0-9]+"' trace >read
	[ -s read ] && [ -z "$(sort read | uniq -d)" ] || { echo "links read: $(sort read | uniq -c)" >&2; return 1; }
	[ "$(grep -cE '^openat2\(AT_FDCWD, "corpus/d1/f1.txt", .* = [0-9]+$' trace)" -gt 0 ]
	[ "$(grep -cE '^open(at)?\((AT_FDCWD, )?"/proc/self/fd/[0-9]+"' trace)" -eq 1 ]
}

# A process whose mounts are its own holds 40 folders of a file system
# mounted there alone: its /proc/PID/fd links read as paths that lead,
# here, to the folder under the mount, where f.txt is a program.
@test "names through more /proc/PID/fd links than can be held, of a process with mounts of its own: judged where the links lead, not where their text reads" {
	{ [ "$(id -u)" -eq 0 ] && unshare --mount --propagation private true 2>/dev/null; } ||
	    skip "mount namespaces need root, and may be refused here"
	mkdir over
	printf '\177ELF\2\1' >over/f.txt
	unshare --mount --propagation private bash -c 'mount -t tmpfs none over && echo text >over/f.txt &&
	    for fd in $(seq 3 42); do eval "exec $fd<over"; done && : >ready && exec sleep 60' &
	holder=$!
	for _ in $(seq 100); do [ -e ready ] || sleep 0.05; done
	[ -e ready ] || { echo "the process with mounts of its own did not start" >&2; return 1; }
	for _ in 1 2 3; do for fd in $(seq 3 42); do echo "/proc/$holder/fd/$fd/f.txt"; done; done >names
	(ulimit -n 16 && exec "$PLAINSIFT" <names >out)
	cmp names out
}

@test "3, 12 and 64 linked folders taking turns under the usual limit are each opened once" {
	mkdir -p corpus/d1 corpus/d2
	for f in 1 2 3 4; do echo text >corpus/d1/f$f.txt; echo text >corpus/d2/f$f.txt; done
	ln -s corpus linked
	for i in $(seq 64); do ln -s corpus/d1 many$i; done
	for n in 3 12 64; do
		for _ in 1 2 3; do for i in $(seq $n); do echo many$i/f1.txt; done; done >taking-turns
		(ulimit -n 1024 && strace -o trace "$PLAINSIFT" <taking-turns >out)
		[ "$(cat out)" = "$(cat taking-turns)" ] || return 1
		[ "$(grep -cE '^openat\(AT_FDCWD, "many[0-9]+/", ' trace)" -eq $n ] ||
		    { echo "$n links: $(grep -cE '^openat\(AT_FDCWD, "many' trace) opens" >&2; return 1; }
	done
}

# 100,000 names taking turns between 5,000 linked folders, each met once
# a block or less: each folder is held once, and checked again by a stamp
# of the folder of the links, once a block. By their real paths the names
# make one status check and one open each, as the first check here shows.
# Only those calls are traced (seccomp's filter needs -f), or the trace
# would take minutes.
@test "100,000 names taking turns between 5,000 linked folders: at most 1.2 status checks and 1.1 opens a name" {
	mkdir real links
	awk 'BEGIN { for (i = 0; i < 5000; i++) printf "real/d%04d\n", i }' | xargs mkdir
	awk 'BEGIN { for (i = 0; i < 5000; i++) printf "../real/d%04d\n", i }' | xargs ln -s -t links
	awk 'BEGIN { for (j = 0; j < 20; j++) for (i = 0; i < 5000; i++) printf "links/d%04d/f%02d.txt\n", i, j }' >list
	sed 's|^links/|real/|' list | xargs touch
	# The folder of the links is stamped as it stands, not within the
	# tick of its last change.
	sleep 0.1
	(ulimit -n 8192 && strace -f -c -o summary --seccomp-bpf -e trace=newfstatat,stat,statx,openat,openat2,open \
	    "$PLAINSIFT" <list >out)
	cmp list out
	checks=$(awk '$NF ~ /^(newfstatat|stat|statx)$/ { n += $4 } END { print n + 0 }' summary)
	opens=$(awk '$NF ~ /^(openat|openat2|open)$/ { n += $4 } END { print n + 0 }' summary)
	[ "$checks" -ge 100000 ] && [ "$checks" -le 120000 ] && [ "$opens" -ge 100000 ] && [ "$opens" -le 110000 ] ||
	    { echo "$checks status checks, $opens opens" >&2; return 1; }
}

# The same under a soft limit of 1,024 descriptors and a hard one of
# 8,192: the run raises its soft limit to hold the 2,000 folders, so each
# name is one open after its folder's (some 10,000 opens without).
@test "2,000 linked folders taking turns under a soft limit below the hard one: the limit is raised, one open a name" {
	(ulimit -S -n 1024 && ulimit -H -n 8192) 2>/dev/null || skip "the hard limit of descriptors cannot be 8,192 here"
	mkdir real links
	awk 'BEGIN { for (i = 0; i < 2000; i++) printf "real/d%04d\n", i }' | xargs mkdir
	awk 'BEGIN { for (i = 0; i < 2000; i++) printf "../real/d%04d\n", i }' | xargs ln -s -t links
	awk 'BEGIN { for (j = 0; j < 3; j++) for (i = 0; i < 2000; i++) printf "links/d%04d/f%02d.txt\n", i, j }' >list
	sed 's|^links/|real/|' list | xargs touch
	sleep 0.1
	(ulimit -S -n 1024 && ulimit -H -n 8192 &&
	    strace -f -c -o summary --seccomp-bpf -e trace=openat,openat2,open "$PLAINSIFT" <list >out)
	cmp list out
	opens=$(awk '$NF ~ /^(openat|openat2|open)$/ { n += $4 } END { print n + 0 }' summary)
	[ "$opens" -ge 8000 ] && [ "$opens" -le 8500 ] || { echo "$opens opens" >&2; return 1; }
}

# 1,000 real folders taking turns under ulimit -n 64, a link to a file
# beside 19 files in each: the folders found to hold no link are
# remembered, whatever the descriptors that can hold folders, and let go
# least recently used first; emptied each time they were full, every
# name paid a status check of its folder again (1.8 a name).
@test "1,000 real folders taking turns under ulimit -n 64: at most 1.2 status checks a name" {
	mkdir real
	awk 'BEGIN { for (i = 0; i < 1000; i++) printf "real/d%04d\n", i }' | xargs mkdir
	awk 'BEGIN { for (i = 0; i < 1000; i++) for (j = 1; j < 20; j++) printf "real/d%04d/f%02d.txt\n", i, j }' | xargs touch
	for i in $(seq -f %04g 0 999); do ln -s f01.txt "real/d$i/link.txt"; done
	awk 'BEGIN { for (r = 0; r < 4; r++) for (j = 1; j <= 20; j++) for (i = 0; i < 1000; i++)
	    if (j == 20) printf "real/d%04d/link.txt\n", i; else printf "real/d%04d/f%02d.txt\n", i, j }' >list
	(ulimit -n 64 && strace -f -c -o summary --seccomp-bpf -e trace=newfstatat,stat,statx "$PLAINSIFT" <list >out)
	cmp list out
	checks=$(awk '$NF ~ /^(newfstatat|stat|statx)$/ { n += $4 } END { print n + 0 }' summary)
	[ "$checks" -le 96000 ] || { echo "$checks status checks for 80,000 names" >&2; return 1; }
}

@test "six links deep: a name holds four levels and resolves the rest; the next holds the rest, and those after are opened there" {
	# Links under links are held four deep: the first name tries five
	# times and opens four levels, then resolves the rest as a link in
	# its last part is (two opens).
	held_deep=4
	mkdir c0 c1 c2 c3 c4 c5
	for i in 0 1 2 3 4; do ln -s ../c$((i + 1)) c$i/next; done
	ln -s c0 chain
	for f in 1 2 3 4; do echo text >c5/f$f.txt; echo chain/next/next/next/next/next/f$f.txt; done >deep
	head -n 1 deep >deepest
	strace -o trace "$PLAINSIFT" <deepest >out
	[ "$(cat out)" = "$(cat deepest)" ]
	first=$(((held_deep + 1) + held_deep + 2))
	[ "$(trace_while_reading | grep -cE '^openat2?\(')" -eq "$first" ]
	strace -o trace "$PLAINSIFT" <deep >out
	[ "$(cat out)" = "$(cat deep)" ]
	# The second name holds the rest (a refused open, the open of the
	# last level, its own open), and the two after it are opened there.
	[ "$(trace_while_reading | grep -cE '^openat2?\(')" -eq $((first + 3 + 2 + 2)) ]
}

@test "a link under a linked prefix is held in turn, opened once there" {
	mkdir -p corpus/d1 corpus/d2
	for f in 1 2 3 4; do echo text >corpus/d1/f$f.txt; echo text >corpus/d2/f$f.txt; done
	ln -s corpus linked
	ln -s d2 corpus/deep
	printf '%s\n' linked/deep/f1.txt linked/d1/f1.txt linked/deep/f2.txt linked/deep/f3.txt >nested
	strace -o trace "$PLAINSIFT" <nested >out
	[ "$(cat out)" = "$(cat nested)" ]
	[ "$(grep -cE '^openat\([0-9]+, "deep/", O_RDONLY\|O_CLOEXEC\|O_PATH\|O_DIRECTORY\) = [0-9]+$' trace)" -eq 1 ]
	[ "$(grep -cE '^newfstatat\([0-9]+, "f[1-3]\.txt", \{st_mode=S_IFREG' trace)" -eq 3 ]
}

# Short of descriptors for the prefixes that nested links need, a name
# is looked at by name, its links resolved as one in its last part is.
@test "nested links short of descriptors: the name is looked at by name, and passes" {
	mkdir a b c d
	echo hi >b/t.txt
	echo hi >d/u.txt
	ln -s a la
	ln -s ../b a/nb
	ln -s ../c b/nc
	ln -s ../d c/nd
	for program in "$PLAINSIFT" "$PLAINSIFT0"; do
		end=$'\n'
		[ "${program##*/}" != plainsift0 ] || end='\0'
		while read -r limit name; do
			status=0
			# Only the standard descriptors open, as the limit counts.
			out=$(printf "%s$end" "$name" a/nb/t.txt | bash -c 'for fd in $(ls /proc/$$/fd); do
			    [ "$fd" -le 2 ] || eval "exec $fd>&-"; done; ulimit -n "$1" && exec "$0"' \
			    "$program" "$limit" 2>&1 | tr '\0' '\n') || status=$?
			[ "$status" -eq 0 ] && [ "$out" = "$(printf '%s\n' "$name" a/nb/t.txt)" ] ||
			    { echo "${program##*/}, ulimit -n $limit, $name: $status: $out" >&2; return 1; }
		done <<-EOF
			5 la/nb/t.txt
			6 la/nb/nc/nd/u.txt
		EOF
	done
}

# The check for names cut at blanks tries a few names in a whole run, so
# that long lines of missing names cost what one a line costs.
@test "a line of 100,000 missing names, or 10,000 8 a line, makes at most 28 status checks more than its names" {
	awk 'BEGIN { for (i = 0; i < 100000; i++) printf "nosuch%d ", i; print "" }' >line
	awk 'BEGIN { for (i = 0; i < 10000; i++) printf "nosuch%d%s", i, i % 8 == 7 ? "\n" : " " }' >eights
	for list in line eights; do
		names=$(wc -w <$list)
		strace -o trace "$PLAINSIFT" <$list >out 2>err
		[ ! -s out ] && [ ! -s err ] || { echo "$list: $(head -c 200 out err)" >&2; return 1; }
		checks=$(calls_while_reading | grep -cxE 'newfstatat|stat|statx')
		[ "$checks" -ge "$names" ] && [ "$checks" -le $((names + 28)) ] ||
		    { echo "$list: $checks status checks" >&2; return 1; }
	done
}

# A name longer than the path limit: its folders opened in turn, a part
# as long as the limit allows, then the rest looked at as any name is.
@test "a text file 60 folders of 100-byte names down is passed by both programs: one more open and close than a name that fits" {
	mkdir deep
	(
		cd deep || exit 1
		for i in $(seq 60); do d=$(printf 'd%099d' "$i"); mkdir "$d" && cd "$d" || exit 1; done
		echo text >t.txt && printf '\177ELF' >b
	) || { echo "cannot make the deep folders here" >&2; return 1; }
	find "$PWD/deep" -type f | sort >names
	grep -q '/t.txt$' names || { echo "find lists no deep file" >&2; return 1; }
	[ "$(head -n 1 names | wc -c)" -gt 6000 ]
	grep '/t.txt$' names >want
	for program in "$PLAINSIFT" "$PLAINSIFT0"; do
		input=names
		[ "${program##*/}" != plainsift0 ] || { tr '\n' '\0' <names >names0; input=names0; }
		strace -o trace "$program" <"$input" >out 2>err
		[ "$(tr '\0' '\n' <out)" = "$(cat want)" ] && [ ! -s err ] || { echo "$program: $(cat err)" >&2; return 1; }
		# Per name: the leading folders opened, a status check and an
		# open there, a read, and two closes.
		[ "$(calls_while_reading | grep -vxE 'read|write' | sort | uniq -c | tr -s ' ')" = \
		    "$(printf ' 4 close\n 2 newfstatat\n 2 openat\n 2 openat2')" ] ||
		    { echo "$program: $(calls_while_reading | sort | uniq -c)" >&2; return 1; }
	done
}

# The look under a held prefix may make room for a link under it by
# letting go of the oldest; a name not found there but found by name
# then lets go of the prefix it was under, not of one that moved into
# its place (l4/ here, which the last name finds still held).
@test "a name under a held prefix that makes room, then is found by name, lets go of its own prefix" {
	[ -n "${FAULT_SHIM:-}" ] || { echo "FAULT_SHIM names no fault shim" >&2; return 1; }
	for i in 0 1 2 3 4 5 6 7; do
		mkdir a$i
		echo text >a$i/f.txt
		ln -s a$i l$i
		echo l$i/f.txt
	done >names
	mkdir a3/sub a3/other a3/other/x.redir
	echo text >a3/sub/x.redir
	ln -s sub a3/nest
	printf '%s\n' l3/nest/x.redir l4/f.txt >>names
	# The status check under l3/ points nest at other, where x.redir is a
	# folder; the one there points it back. A quarter of 32 descriptors
	# holds eight prefixes, so that nest/ makes room.
	ulimit -n 32
	strace -o trace -E LD_PRELOAD="$FAULT_SHIM" -E FAULT_REPOINT_LINK="$PWD/a3/nest" \
	    -E FAULT_REPOINT_TARGET=other:sub "$PLAINSIFT" <names >out
	[ "$(cat out)" = "$(cat names)" ]
	[ "$(grep -cE '^openat\([0-9]+, "nest/", ' trace)" -eq 2 ]
	[ "$(grep -cE '^openat\(AT_FDCWD, "l4/", ' trace)" -eq 1 ]
}

# A prefix held under another, whose link becomes a folder mid-run: the
# first name not found under it, found by name through the outer link,
# shows it out of date, and it is let go, though the outer one is held
# anew in its place; a later name under it is looked at in the folder,
# never in the stale target.
@test "a nested prefix whose link became a folder is let go once a name is found only by name" {
	[ -n "${FAULT_SHIM:-}" ] || { echo "FAULT_SHIM names no fault shim" >&2; return 1; }
	mkdir A S1 D
	ln -s A L
	ln -s ../S1 A/sub
	echo text >S1/u.txt
	printf '\177ELF' >S1/w.txt
	echo text >D/v.txt
	echo text >D/w.txt
	echo text >t.redir
	printf '%s\n' L/sub/u.txt t.redir L/sub/v.txt L/sub/w.txt >names
	# The status check of t.redir renames D into the place of A/sub.
	LD_PRELOAD="$FAULT_SHIM" FAULT_REPOINT_LINK="$PWD/A/sub" FAULT_REPOINT_TARGET="$PWD/D" \
	    FAULT_REPOINT_RENAME=1 "$PLAINSIFT" <names >out
	[ -d A/sub ] && [ ! -L A/sub ] || { echo "the folder was not renamed in" >&2; return 1; }
	[ "$(cat out)" = "$(cat names)" ] || { echo "out: $(cat out)" >&2; return 1; }
}

@test "the directory held for a link: a run error of its status check ends the run, a failed device is said; kept over a wait, nothing of it is left" {
	make_names
	ln -s . here
	printf '%s\n' here/t1.txt here/t2.txt t3.txt >names
	# Which status check of the run is that of t2.txt in the directory.
	strace -o trace "$PLAINSIFT" <names >/dev/null
	n=$(grep -E '^newfstatat\(' trace | grep -nE '^newfstatat\([0-9]+, "t2\.txt"' | cut -d: -f1)
	[ -n "$n" ]
	while read -r error out line; do
		status=0
		strace -o /dev/null -e inject=newfstatat:error=$error:when=$n "$PLAINSIFT" <names >got 2>all ||
		    status=$?
		{ [ "$(cat got)" = "${out//,/$'\n'}" ] &&
		    [ "$(grep -v '^strace: ' all)" = "plainsift: here/t2.txt: $(message_of "${error%%:*}")" ] &&
		    [ "$status" -eq 1 ]; } || { echo "$error: $(cat got) / $(cat all) / $status" >&2; return 1; }
	done <<-EOF
		ENOMEM here/t1.txt
		EIO here/t1.txt,t3.txt
	EOF
	# Plain names in a block after a linked one: four calls a name, by
	# name, none made in vain on a descriptor let go, and the folder
	# held for the first block kept over the wait for the second.
	# Counted by name, whatever reads the second block comes in.
	mkfifo in
	strace -o trace "$PLAINSIFT" <in >out &
	exec 4>in
	echo here/t1.txt >&4
	for _ in $(seq 600); do [ ! -s out ] || break; sleep 0.05; done
	printf 't2.txt\nt3.txt\n' >&4
	exec 4>&-
	wait $!
	[ "$(cat out)" = "$(printf '%s\n' here/t1.txt t2.txt t3.txt)" ]
	! grep -q ' = -1 EBADF' trace || return 1
	held=$(sed -nE 's/^openat\(AT_FDCWD, "here\/", .*\) = ([0-9]+)$/\1/p' trace)
	[ -n "$held" ]
	for name in t2.txt t3.txt; do
		[ "$(grep -cE "^newfstatat\\(AT_FDCWD, \"$name\", " trace)" -eq 1 ] || return 1
		[ "$(grep -cE "^openat2\\(AT_FDCWD, \"$name\", .*\\) = [0-9]+$" trace)" -eq 1 ] || return 1
		! grep -qE "^(newfstatat|openat2?)\\([0-9]+, \"$name\"" trace || return 1
	done
	sed -n '/^openat(AT_FDCWD, "here\/"/,/^read(0, "t2.txt/p' trace >between
	grep -q '^read(0, "t2.txt' between || { echo "the second block was not read after the hold" >&2; return 1; }
	! grep -q "^close($held)" between || { echo "the held folder was let go before the wait" >&2; return 1; }
	[ "$(trace_while_reading | grep -cE '^read\([1-9]')" -eq 3 ]
}

# Each call of a run, as strace shows it, with descriptors, results and
# all but the kind of a status left out.
calls_in_short() {
	sed -n '/^read(0,/,/^write(1,/{p;/^write(1,/q}' trace | sed -E 's/, \{st_mode=([A-Z_]+)[^}]*\}/, {\1}/;
	    s/\) += -?[0-9]+( [A-Z]+ .*)?$/)/; s/^(read|close|newfstatat)\([0-9]+/\1(FD/; s/fd\/[0-9]+/fd\/FD/;
	    s/^(read\(FD, )"[^"]*"(\.\.\.)?/\1.../; s/^write\(1, .*/write(1, ...)/;
	    s/, \{flags=[^}]*, resolve=([A-Z_]+)\}, 24\)/, \1)/'
}

@test "a link in the last component is seen by its status check: a relative one read and its target looked at as a name is; an absolute one, a chain or a FIFO resolved without being opened, then opened through /proc only as a regular file" {
	make_names
	mkdir sub
	ln -s . here
	ln -s t1.txt link
	ln -s b1 elf-link
	ln -s fifo fifo-link
	ln -s "$PWD/t3.txt" abs-link
	ln -s link chain
	ln -s ../t2.txt sub/up-link
	ln -s "$PWD/fifo" abs-fifo
	printf '%s\n' t2.txt link here/fifo elf-link fifo-link abs-link chain sub/up-link abs-fifo >linked
	strace -s 256 -o trace "$PLAINSIFT" <linked >out
	[ "$(cat out)" = "$(printf '%s\n' t2.txt link abs-link chain sub/up-link)" ]
	check='AT_SYMLINK_NOFOLLOW|AT_NO_AUTOMOUNT)'
	open='openat2(AT_FDCWD, "NAME", RESOLVE_NO_SYMLINKS)'
	resolved='openat(AT_FDCWD, "NAME", O_RDONLY|O_CLOEXEC|O_PATH)
newfstatat(FD, "", {S_IFREG}, AT_EMPTY_PATH)
openat(AT_FDCWD, "/proc/self/fd/FD", O_RDONLY|O_NOCTTY|O_CLOEXEC)
close(FD)'
	want="read(FD, ..., 131072)
newfstatat(AT_FDCWD, \"t2.txt\", {S_IFREG}, $check
${open/NAME/t2.txt}
read(FD, ..., 4)
close(FD)
newfstatat(AT_FDCWD, \"link\", {S_IFLNK}, $check
readlinkat(AT_FDCWD, \"link\", \"t1.txt\", 256)
newfstatat(AT_FDCWD, \"t1.txt\", {S_IFREG}, $check
${open/NAME/t1.txt}
read(FD, ..., 4)
close(FD)
newfstatat(AT_FDCWD, \"here/fifo\", {S_IFIFO}, $check
newfstatat(AT_FDCWD, \"elf-link\", {S_IFLNK}, $check
readlinkat(AT_FDCWD, \"elf-link\", \"b1\", 256)
newfstatat(AT_FDCWD, \"b1\", {S_IFREG}, $check
${open/NAME/b1}
read(FD, ..., 4)
close(FD)
newfstatat(AT_FDCWD, \"fifo-link\", {S_IFLNK}, $check
readlinkat(AT_FDCWD, \"fifo-link\", \"fifo\", 256)
newfstatat(AT_FDCWD, \"fifo\", {S_IFIFO}, $check
newfstatat(AT_FDCWD, \"abs-link\", {S_IFLNK}, $check
readlinkat(AT_FDCWD, \"abs-link\", \"$PWD/t3.txt\", 256)
${resolved/NAME/abs-link}
read(FD, ..., 4)
close(FD)
newfstatat(AT_FDCWD, \"chain\", {S_IFLNK}, $check
readlinkat(AT_FDCWD, \"chain\", \"link\", 256)
newfstatat(AT_FDCWD, \"link\", {S_IFLNK}, $check
${resolved/NAME/chain}
read(FD, ..., 4)
close(FD)
newfstatat(AT_FDCWD, \"sub/up-link\", {S_IFLNK}, $check
readlinkat(AT_FDCWD, \"sub/up-link\", \"../t2.txt\", 256)
newfstatat(AT_FDCWD, \"sub/../t2.txt\", {S_IFREG}, $check
${open/NAME/sub\/..\/t2.txt}
read(FD, ..., 4)
close(FD)
newfstatat(AT_FDCWD, \"abs-fifo\", {S_IFLNK}, $check
readlinkat(AT_FDCWD, \"abs-fifo\", \"$PWD/fifo\", 256)
openat(AT_FDCWD, \"abs-fifo\", O_RDONLY|O_CLOEXEC|O_PATH)
newfstatat(FD, \"\", {S_IFIFO}, AT_EMPTY_PATH)
close(FD)
write(1, ...)"
	[ "$(calls_in_short)" = "$want" ] || { diff <(echo "$want") <(calls_in_short) >&2; return 1; }
}

@test "without openat2 (old kernels, sandboxes) names are opened as before, decided once" {
	make_names
	ln -s . here
	ln -s t1.txt link
	for error in ENOSYS EPERM; do
		strace -o trace -e inject=openat2:error=$error "$PLAINSIFT" <list >out
		[ "$(wc -l <out)" -eq 20 ] || return 1
		# The one try at the start, before any name is read.
		[ "$(grep -c '^openat2(' trace)" -eq 1 ] || return 1
		check_calls_per_name openat || return 1
		# Names through links are followed as they stand.
		printf '%s\n' here/t2.txt link here/b1 | strace -o /dev/null -e inject=openat2:error=$error "$PLAINSIFT" >out
		[ "$(cat out)" = "$(printf '%s\n' here/t2.txt link)" ] || return 1
	done
	# A run short of descriptors at that try cannot tell, and ends.
	status=0
	strace -o /dev/null -e inject=openat2:error=EMFILE:when=1 "$PLAINSIFT" <list >out 2>all || status=$?
	[ ! -s out ]
	[ "$(grep -v '^strace: ' all)" = "plainsift: cannot open files: Too many open files" ]
	[ "$status" -eq 1 ]
}

@test "without /proc, names are opened as before" {
	command -v unshare >/dev/null || skip "unshare is not installed"
	# A user namespace lets anyone hide /proc; else root's mount namespace.
	if unshare --user --map-root-user --mount true 2>/dev/null; then
		hide=(unshare --user --map-root-user --mount --propagation private)
	elif [ "$(id -u)" -eq 0 ]; then
		hide=(unshare --mount --propagation private)
	else
		skip "hiding /proc needs a user namespace, which this system refuses, or root"
	fi
	make_names
	run "${hide[@]}" sh -c 'mount -t tmpfs none /proc && exec strace -o trace "$1" <list >out' - "$PLAINSIFT"
	[ "$status" -eq 0 ]
	[ "$(wc -l <out)" -eq 20 ]
	check_calls_per_name openat
}

# An error of a call made for a name: the run's (descriptors, memory, a
# server gone) ends it at that name with one line, after the names
# before it; a failed device, any failed read of a file that opened, and
# an open or a status check refused though the permissions allow it drop the name
# with a line and status 1; a file that is not there or may not be read
# is dropped in silence; an interrupted call is made again, a few times.
# The same in both ways of opening.
@test "errors of the status check, the open and the read: the run's end it, the device's and a refusal the permissions do not explain are said, the file's drop the name, EINTR is retried a few times; careful and as named" {
	make_names
	printf '%s\n' t1.txt t2.txt t3.txt >three
	# The program, the open call, the call, the error and what follows
	# for t2.txt, one error of each treatment (error_class_test.cpp has
	# every error). As named, openat2 is refused once at the start, on /.
	check_error() {
		local program=$1 open=$2 call=$3 error=$4 follows=$5 name=${1##*/} status=0 want line=
		[ "$call" != open ] || call=$open
		local inject=(-P t2.txt -e inject="$call:error=$error")
		[ "$open" = openat2 ] || inject+=(-P / -e inject=openat2:error=ENOSYS)
		if [ "$name" = plainsift0 ]; then tr '\n' '\0' <three; else cat three; fi >input
		strace -o /dev/null "${inject[@]}" "$program" <input >out 2>all || status=$?
		grep -v '^strace: ' all >err || true
		case $follows in
		ends) want=t1.txt line="$name: t2.txt: $(message_of "${error%%:*}")" ;;
		said) want=$'t1.txt\nt3.txt' line="$name: t2.txt: $(message_of "${error%%:*}")" ;;
		refused) want=$'t1.txt\nt3.txt' line="$name: t2.txt: $(message_of "${error%%:*}") (the file's permissions allow reading it: a sandbox or security policy refused it)" ;;
		unlooked) want=$'t1.txt\nt3.txt' line="$name: t2.txt: $(message_of "${error%%:*}") (its folders' permissions allow looking it up: a sandbox or security policy refused it)" ;;
		silent) want=$'t1.txt\nt3.txt' ;;
		retried) want=$'t1.txt\nt2.txt\nt3.txt' ;;
		esac
		local what="$name, $open, $call:error=$error"
		[ "$(tr '\0' '\n' <out)" = "$want" ] || { echo "$what: out: $(cat out)" >&2; return 1; }
		[ "$(cat err)" = "$line" ] || { echo "$what: err: $(cat err)" >&2; return 1; }
		[ "$status" -eq "$([ -z "$line" ] && echo 0 || echo 1)" ] || { echo "$what: status $status" >&2; return 1; }
	}
	for program in "$PLAINSIFT" "$PLAINSIFT0"; do
		for open in openat2 openat; do
			while read -r call error follows; do
				check_error "$program" "$open" "$call" "$error" "$follows" || return 1
			done <<-EOF
				newfstatat ENOMEM ends
				newfstatat EIO said
				newfstatat ENOENT silent
				newfstatat EACCES unlooked
				newfstatat EPERM said
				newfstatat EAGAIN said
				newfstatat EINTR:when=1 retried
				newfstatat EINTR said
				open EMFILE ends
				read ECONNRESET ends
				open EIO said
				read EIO said
				read EAGAIN said
				read EACCES said
				open ENOENT silent
				open EACCES refused
				open EPERM refused
				open EINTR:when=1 retried
				read EINTR:when=1 retried
				open EINTR:when=1..7 retried
				read EINTR:when=1..7 retried
				open EINTR:when=1..8 said
				read EINTR:when=1..8 said
				open EINTR said
				read EINTR said
			EOF
		done
	done
}

# The careful way's other opens: of a linked directory, and of a name
# that is a link, as O_PATH; and the open and read of an @file. A
# directory that cannot be held for want of descriptors leaves the name
# to be looked at by name, which here can; a name that is a link cannot.
@test "errors of the careful way's opens and of an @file: the run's end it, the file's drop the name, EINTR is retried" {
	make_names
	ln -s . here
	# An absolute link is opened through what the kernel resolves it to.
	ln -s "$PWD/t2.txt" link
	for path in here/ link; do
		name=${path/%\//\/t2.txt}
		while read -r error want line status; do
			run_status=0
			printf '%s\nt3.txt\n' "$name" |
			    strace -o /dev/null -P "$path" -e inject=openat:error=$error "$PLAINSIFT" >out 2>all || run_status=$?
			grep -v '^strace: ' all >err || true
			# - for none, "," between lines, "_" for a blank.
			want=${want#-} line=${line#-}
			want=${want//NAME/$name} line=${line//NAME/$name}
			{ [ "$(cat out)" = "${want//,/$'\n'}" ] && [ "$(cat err)" = "${line//_/ }" ] &&
			    [ "$run_status" -eq "$status" ]; } ||
			    { echo "$path, $error: $(cat out) / $(cat err) / $run_status" >&2; return 1; }
		done <<-EOF
			$([ "$path" = here/ ] && echo "EMFILE NAME,t3.txt - 0" || echo "EMFILE - plainsift:_NAME:_Too_many_open_files 1")
			ENOENT t3.txt - 0
			EINTR:when=1 NAME,t3.txt - 0
		EOF
	done
	# An interrupted open or read of an @file is made again.
	printf 'txt\n' >resp
	printf '%s\n' t1.txt t2.txt t3.txt >three
	for call in openat read; do
		run_status=0
		strace -o /dev/null -P resp -e inject=$call:error=EINTR:when=1 "$PLAINSIFT" @resp <three >out 2>err ||
		    run_status=$?
		{ [ ! -s out ] && [ -z "$(grep -v '^strace: ' err)" ] && [ "$run_status" -eq 0 ]; } ||
		    { echo "@resp, $call: $(cat out) / $(cat err) / $run_status" >&2; return 1; }
	done
}
