#!/usr/bin/env bats
# The install and the manual page, run on the build in $BUILD_DIR.

load helpers

setup() {
	tmp=$(mktemp -d "${BATS_TMPDIR:-/tmp}/plainsift-install.XXXXXX")
}

teardown() {
	rm -rf "$tmp" ${owned:+"$owned"}
}

@test "install puts the programs and their page under the prefix, within DESTDIR" {
	DESTDIR="$tmp/stage" cmake --install "$BUILD_DIR" --prefix /opt/ps >/dev/null
	[ -x "$tmp/stage/opt/ps/bin/plainsift" ]
	[ -x "$tmp/stage/opt/ps/bin/plainsift0" ]
	[ -f "$tmp/stage/opt/ps/share/man/man1/plainsift.1" ]
	[ "$(readlink "$tmp/stage/opt/ps/share/man/man1/plainsift0.1")" = plainsift.1 ]
	[ ! -e /opt/ps ]
	# The page names the starter list where this install put it, not
	# where the build was configured to, nor within DESTDIR.
	[ "$(grep -c '^.It Pa /opt/ps/share/plainsift/binary-data-exts$' "$tmp/stage/opt/ps/share/man/man1/plainsift.1")" -eq 1 ]
	[ -z "$(grep -E '/usr/local|stage|@[A-Z_]+@' "$tmp/stage/opt/ps/share/man/man1/plainsift.1")" ]
	# Its footer names the version.
	grep -qx ".Os plainsift $VERSION" "$tmp/stage/opt/ps/share/man/man1/plainsift.1"
	# Every path it names under the prefix is there.
	grep -oE '/opt/ps/[^ ]*' "$tmp/stage/opt/ps/share/man/man1/plainsift.1" | sort -u >"$tmp/named"
	grep -qx /opt/ps/share/doc/plainsift/looking-at-files.md "$tmp/named"
	while read -r path; do
		[ -e "$tmp/stage$path" ] || { echo "the page names $path, which is not installed" >&2; return 1; }
	done <"$tmp/named"
	[ -f "$tmp/stage/opt/ps/share/doc/plainsift/NEWS" ]
	# plainsift-hosts finds its package in the data folder, and
	# its default program beside it.
	[ -f "$tmp/stage/opt/ps/share/plainsift/plainsift_front/hosts.py" ]
	run "$tmp/stage/opt/ps/bin/plainsift-hosts" --dry-run : </dev/null
	[ "$status" -eq 0 ] && [ -z "$output" ] || { echo "plainsift-hosts: $status: $output" >&2; return 1; }

	printf '#!/bin/sh\necho hi\n' >"$tmp/script"
	printf 'plain\n' >"$tmp/notes.txt"
	run "$tmp/stage/opt/ps/bin/plainsift" txt < <(printf '%s\n' "$tmp/script" \
	    "$tmp/stage/opt/ps/bin/plainsift" "$tmp/notes.txt" "$tmp/missing")
	[ "$status" -eq 0 ]
	[ "$output" = "$tmp/script" ]

	printf 'plain\n' >"$tmp/my notes"
	run bash -c '"$1" < <(printf "%s\0" "$2" "$3") | od -An -c' - \
	    "$tmp/stage/opt/ps/bin/plainsift0" "$tmp/my notes" "$tmp/stage/opt/ps/bin/plainsift0"
	[ "$status" -eq 0 ]
	[ "$output" = "$(printf '%s\0' "$tmp/my notes" | od -An -c)" ]
}

# Every file but the manifest, and what ctest writes while it runs.
# The build tree but what the tests running beside this one write there:
# ctest's log and the GoogleTest cases' results.
build_tree() {
	find "$BUILD_DIR" \( -path "$BUILD_DIR/Testing" -o -path "$BUILD_DIR/tests/results" \) -prune -o -print |
	    grep -vx "$BUILD_DIR/install_manifest.txt" | sort
}

@test "an install writes nothing into the build tree but its manifest, which lists every file it made" {
	build_tree >"$tmp/before"
	DESTDIR="$tmp/stage" cmake --install "$BUILD_DIR" --prefix /opt/ps >/dev/null
	build_tree | diff "$tmp/before" -
	# As CMake lists them, without DESTDIR.
	(cd "$tmp/stage" && find . ! -type d | sed 's|^\.||' | sort) >"$tmp/made"
	sort "$BUILD_DIR/install_manifest.txt" | diff "$tmp/made" -
}

@test "a root install, then an install by the build's owner into another prefix, both succeed" {
	[ "$(id -u)" -eq 0 ] || skip "needs root, to install as root and then as another user"
	command -v setpriv >/dev/null || skip "setpriv is not installed"
	as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
	"${as_nobody[@]}" test -r "$SOURCE_DIR/CMakeLists.txt" ||
	    skip "the user nobody cannot read the source tree, to install from it"
	# Under /tmp, which nobody can reach, unlike the run's own folder.
	owned=$(mktemp -d /tmp/plainsift-owner.XXXXXX)
	chmod 755 "$owned"
	cmake -S "$SOURCE_DIR" -B "$owned/build" -DPLAINSIFT_TESTS=OFF >/dev/null
	cmake --build "$owned/build" -j 4 >/dev/null
	mkdir "$owned/user"
	chown -R nobody "$owned/build" "$owned/user"
	cmake --install "$owned/build" --prefix "$owned/root" >/dev/null
	run "${as_nobody[@]}" cmake --install "$owned/build" --prefix "$owned/user"
	[ "$status" -eq 0 ] || { echo "$output" >&2; return 1; }
	[ -f "$owned/root/share/man/man1/plainsift.1" ]
	[ -f "$owned/user/share/man/man1/plainsift.1" ]
	grep -qx "$owned/user/bin/plainsift" "$owned/build/install_manifest.txt"
}

@test "every example of the installed page is one line at 80 columns, for each install's starter list" {
	command -v man >/dev/null || skip "man is not installed (apt-get install man-db)"
	mkdir -p "$tmp/home/someone-with-a-long-name"
	for prefix in /usr /usr/local "$tmp/home/someone-with-a-long-name/.local"; do
		HOME="$tmp/home/someone-with-a-long-name" DESTDIR="$tmp/stage" \
		    cmake --install "$BUILD_DIR" --prefix "$prefix" >/dev/null
		page="$tmp/stage$prefix/share/man/man1/plainsift.1"
		MANWIDTH=80 man -l "$page" 2>/dev/null | sed -n '/^EXAMPLES/,/^DIAGNOSTICS/p' >"$tmp/examples"
		grep -q 'exts=' "$tmp/examples" || { echo "$prefix: no exts= example" >&2; return 1; }
		# A command goes on a line of its own; a piece of one after it,
		# at the same indent, would be run as a command of its own.
		broken=$(awk '/^ {11}\$ / { cmd = 1; next } cmd && /^ {11}[^ $]/ { print } { cmd = 0 }' "$tmp/examples")
		[ -z "$broken" ] || { echo "$prefix: $broken" >&2; return 1; }
	done
	grep -q 'exts=\$HOME/.local/share/plainsift/binary-data-exts' "$tmp/examples"
}

@test "the starter list drops binary data files and keeps text" {
	list="$tmp/stage/opt/ps/share/plainsift/binary-data-exts"
	DESTDIR="$tmp/stage" cmake --install "$BUILD_DIR" --prefix /opt/ps >/dev/null
	[ -f "$list" ]
	# One extension a line, as an argument takes it: no dot, no blank.
	[ -z "$(grep -vxE '[a-z0-9_]+' "$list")" ]
	for name in photo.PNG clip.mp4 notes.pdf data.sqlite mod.pyc app.mo font.woff2 \
	    logs.tar.gz notes.txt main.c README; do
		printf 'text\n' >"$tmp/$name"
	done
	run "$tmp/stage/opt/ps/bin/plainsift" "@$list" < <(ls -d "$tmp"/*.* "$tmp/README")
	[ "$status" -eq 0 ]
	[ "$output" = "$(printf '%s\n' "$tmp/README" "$tmp/main.c" "$tmp/notes.txt")" ]
}

# Debian's list of binary extensions, against the starter list: each of
# its words is taken, built in, or left out with a reason.
@test "every word of a well-kept list of binary extensions is in the starter list, built in, or left out with a reason" {
	known=/usr/share/nodejs/binary-extensions/binary-extensions.json
	if [ ! -f "$known" ]; then
		[ -z "${CI:-}" ] || { echo "$known is missing (apt-get install node-binary-extensions), and CI is set" >&2; return 1; }
		skip "$known is missing (apt-get install node-binary-extensions)"
	fi
	run python3 - "$known" "$SOURCE_DIR/share/binary-data-exts" "$SOURCE_DIR/share/left-out-exts" <<-'EOF'
		import json, sys
		known = [w.lower() for w in json.load(open(sys.argv[1]))]
		taken = open(sys.argv[2]).read().split()
		left = {}
		for line in open(sys.argv[3]):
		    if line.startswith('#'):
		        continue
		    word, _, why = line.partition(':')
		    left[word] = why.strip()
		built_in = 'a com dll exe o obj tar taz tgz zip'.split()
		for w in known:
		    if w not in taken and w not in built_in and not left.get(w):
		        print('neither taken nor left out with a reason:', w)
		for w in left:
		    if w in taken:
		        print('both taken and left out:', w)
	EOF
	[ "$status" -eq 0 ]
	[ -z "$output" ] || { echo "$output" >&2; return 1; }
}

@test "the manual page, in the tree and installed, is clean at every level of mandoc's lint and of groff's warnings" {
	need mandoc mandoc
	need groff groff-base
	DESTDIR="$tmp/stage" cmake --install "$BUILD_DIR" --prefix /opt/ps >/dev/null
	for page in "$SOURCE_DIR/src/plainsift.1" "$tmp/stage/opt/ps/share/man/man1/plainsift.1"; do
		run mandoc -T lint -W all "$page"
		# Only mandoc's notes about this machine's manual database may
		# show, and its style note on the footer that names the version.
		{ [ "$status" -le 1 ] &&
		    [ -z "$(grep -F "plainsift.1:" <<<"$output" | grep -v 'operating system explicitly specified: Os plainsift')" ]; } ||
		    { echo "$page: mandoc: $output" >&2; return 1; }
		run groff -mandoc -ww -z "$page"
		{ [ "$status" -eq 0 ] && [ -z "$output" ]; } || { echo "$page: groff: $output" >&2; return 1; }
		[ -z "$(grep -E '@[A-Z_]+@' "$page")" ] || { echo "$page: a placeholder left" >&2; return 1; }
	done
}

@test "a plain configure leaves out the tests whose tools are missing, in one line; asked for, they are an error" {
	run cmake -S "$SOURCE_DIR" -B "$tmp/no-gtest" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
	[ "$status" -eq 0 ]
	[ "$(grep -c '^-- Tests left out' <<<"$output")" -eq 1 ]
	grep -qx -- '-- Tests left out: all of them, as GoogleTest is not found (apt-get install libgtest-dev)' <<<"$output"
	run cmake -S "$SOURCE_DIR" -B "$tmp/no-bats" -DBATS=
	[ "$status" -eq 0 ]
	[ "$(grep -c '^-- Tests left out' <<<"$output")" -eq 1 ]
	grep -q -- '^-- Tests left out: the install, .*, as bats is not found (apt-get install bats)$' <<<"$output"
	run cmake -S "$SOURCE_DIR" -B "$tmp/all" -DPLAINSIFT_TESTS=ON -DBATS=
	[ "$status" -ne 0 ]
	grep -q 'bats not found: apt-get install bats' <<<"$output"
	run cmake -S "$SOURCE_DIR" -B "$tmp/unit" -DPLAINSIFT_TESTS=UNIT -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
	[ "$status" -ne 0 ]
	grep -q 'GoogleTest not found: apt-get install libgtest-dev' <<<"$output"
}

@test "the package, the NEWS, the README, the programs and the build carry one version" {
	[ "$(dpkg-parsechangelog -l "$SOURCE_DIR/debian/changelog" -S Version)" = "$VERSION" ]
	[ "$(head -n 1 "$SOURCE_DIR/NEWS")" = "plainsift $VERSION" ]
	grep -q "plainsift_${VERSION}_\$(dpkg --print-architecture).deb" "$SOURCE_DIR/README.md"
	[ "$("$BUILD_DIR/plainsift" -v 2>&1 </dev/null)" = "plainsift: -v: no options here, only extensions ($VERSION); see plainsift(1)" ]
}

@test "configuring for a system other than Linux or Windows stops at once with one line" {
	run cmake -S "$SOURCE_DIR" -B "$tmp/other" -DCMAKE_SYSTEM_NAME=FreeBSD -DPLAINSIFT_TESTS=OFF
	[ "$status" -ne 0 ]
	[ "$(grep -c 'plainsift builds for Linux and Windows, not FreeBSD' <<<"$output")" -eq 1 ]
}

# Kernel headers before 5.6 have no linux/openat2.h: here a copy of the
# headers without it is mounted over them, in a mount namespace of the
# build's own, and the programs built there run the command-line table.
@test "a build on kernel headers without linux/openat2.h has no warning, and its programs pass the table" {
	if [ "$(id -u)" -ne 0 ] || ! unshare --mount true 2>/dev/null; then
		[ -z "${CI:-}" ] || { echo "hiding a header needs a mount namespace of root's, and CI is set" >&2; return 1; }
		skip "hiding a header needs a mount namespace of root's"
	fi
	[ -f /usr/include/linux/openat2.h ] || skip "these kernel headers have no linux/openat2.h already"
	cp -a /usr/include/linux "$tmp/linux"
	rm "$tmp/linux/openat2.h"
	run unshare --mount --propagation private sh -c 'mount --bind "$0/linux" /usr/include/linux &&
	    cmake -S "$1" -B "$0/old" -DPLAINSIFT_TESTS=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null &&
	    cmake --build "$0/old" -j "$(nproc)" -- plainsift plainsift0' "$tmp" "$SOURCE_DIR"
	[ "$status" -eq 0 ] || { echo "$output" >&2; return 1; }
	! grep -i 'warning' <<<"$output"
	[ -f /usr/include/linux/openat2.h ]
	PLAINSIFT=$tmp/old/plainsift PLAINSIFT0=$tmp/old/plainsift0 \
	    "$BUILD_DIR/tests/cli_tests" --gtest_filter='Table/*:Table0/*' >"$tmp/table" 2>&1 ||
	    { tail -n 30 "$tmp/table" >&2; return 1; }
}
