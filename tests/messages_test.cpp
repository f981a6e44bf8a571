#include "said/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// Control bytes of every kind as "?", so that a name cannot break its
// line or drive a terminal; text in UTF-8 or another code page as it is.
TEST(Shown, MasksControlsKeepsText)
{
	const struct {
		std::string in, out;
	} cases[] = {
		{"a.txt", "a.txt"},
		{"a\nb\rc\td\x1B[31m", "a?b?c?d?[31m"},
		{"us\x1F sp\x20", "us? sp "},
		{"\x7F" "del", "?del"},
		{"nul\0byte"s, "nul?byte"},
		{"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
		{"csi \xC2\x9B" "31m, nel \xC2\x85", "csi ?31m, nel ?"},
		{"nbsp \xC2\xA0", "nbsp \xC2\xA0"},
		{"latin-1 caf\xE9, raw csi \x9B" "31m", "latin-1 caf\xE9, raw csi ?31m"},
		{"cut \xE2\x82", "cut \xE2?"},	// a Latin-1 letter and a C1 byte
		// Bidirectional controls, which reorder the line on screen: the
		// first and last of U+202A to U+202E and of U+2066 to U+2069,
		// U+200E, U+200F and U+061C; and the separators of lines and
		// paragraphs, U+2028 and U+2029. Their neighbours are text.
		{"lre \xE2\x80\xAA rlo \xE2\x80\xAE lri \xE2\x81\xA6 pdi \xE2\x81\xA9",
		    "lre ? rlo ? lri ? pdi ?"},
		{"lrm \xE2\x80\x8E rlm \xE2\x80\x8F alm \xD8\x9C ls \xE2\x80\xA8 ps \xE2\x80\xA9",
		    "lrm ? rlm ? alm ? ls ? ps ?"},
		{"\xE2\x80\x8D \xE2\x80\x90 \xE2\x80\xA7 \xE2\x80\xAF \xE2\x81\xA5 \xE2\x81\xAA",
		    "\xE2\x80\x8D \xE2\x80\x90 \xE2\x80\xA7 \xE2\x80\xAF \xE2\x81\xA5 \xE2\x81\xAA"},
		{"\xD8\x9B \xD8\x9D", "\xD8\x9B \xD8\x9D"},
		{"", ""},
	};
	for (const auto &c : cases)
		EXPECT_EQ(shown(c.in), c.out) << c.in;
}

// A long name shows its start and its length, not a screenful.
TEST(Shown, BoundsItsLength)
{
	const std::string name(5000, 'n');
	const std::string s = shown(name);
	EXPECT_EQ(s, std::string(240, 'n') + "... (5000 bytes)");
	EXPECT_EQ(shown(std::string(240, 'm')), std::string(240, 'm'));
}

} // namespace
