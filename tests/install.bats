#!/usr/bin/env bats
# The install and the manual page, run on the build in $BUILD_DIR.

setup() {
	tmp=$(mktemp -d "${BATS_TMPDIR:-/tmp}/plainsift-install.XXXXXX")
}

teardown() {
	rm -rf "$tmp"
}

@test "install puts the programs and their page under the prefix, within DESTDIR" {
	DESTDIR="$tmp/stage" cmake --install "$BUILD_DIR" --prefix /opt/ps >/dev/null
	[ -x "$tmp/stage/opt/ps/bin/plainsift" ]
	[ -x "$tmp/stage/opt/ps/bin/plainsift0" ]
	[ -f "$tmp/stage/opt/ps/share/man/man1/plainsift.1" ]
	[ "$(readlink "$tmp/stage/opt/ps/share/man/man1/plainsift0.1")" = plainsift.1 ]
	[ ! -e /opt/ps ]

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

@test "the manual page renders without a warning" {
	run mandoc -T lint -W warning "$BUILD_DIR/plainsift.1"
	[ "$status" -eq 0 ]
	[ -z "$output" ]
	run groff -mandoc -ww -z "$BUILD_DIR/plainsift.1"
	[ "$status" -eq 0 ]
	[ -z "$output" ]
}

@test "the page and the package carry the version of the build" {
	grep -qx "\.Os plainsift $VERSION" "$BUILD_DIR/plainsift.1"
	[ "$(dpkg-parsechangelog -l "$SOURCE_DIR/debian/changelog" -S Version)" = "$VERSION" ]
}
