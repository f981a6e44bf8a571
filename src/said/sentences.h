// Every sentence that the program says: the notes and hints about its
// arguments and its input, and the lines about names and failures,
// worded here from the facts that the arguments, the reader and the look
// found: one line each, without the program's name. Nothing here looks
// at a file.
#ifndef PLAINSIFT_SENTENCES_H
#define PLAINSIFT_SENTENCES_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "look.h"
#include "names.h"
#include "words.h"

// What failed, and the system's words for why.
std::string because(std::string_view what, int errnum);

inline constexpr std::string_view write_error = "write error", read_error = "read error",
    cannot_open_files = "cannot open files";

// Said, allocating nothing, when memory runs out.
inline constexpr std::string_view out_of_memory_text = ": out of memory\n";

// A name whose file was there but could not be read, and why, and what
// permissions allowed what was refused.
std::string unread_line(std::string_view name, int errnum, refusal refused);

// The count of the names that could not be read but the first.
std::string more_unread_line(std::size_t more);

// A name whose file is under a lease that cannot be waited for.
std::string leased_line(std::string_view name);

// Why an extension given as word can match no name, as why says, with a
// better word where there is one.
std::string no_match_reason(std::string_view word, no_match why);

// The line for a note of the arguments about a word.
std::string word_note_line(const word_note &note);

// The note for an argument that can match no name: what it more likely
// is when it names a file (a name meant for standard input, a pattern
// the shell expanded, an @file without its @), or why it matches none.
std::string argument_note(std::string_view arg, const std::string &why, const named_file &named);

// A note about word, or about the response file that it names: the
// word first, as it is said.
std::string note_on(std::string_view word, std::string_view note);

// The note for a word of a response file that is itself an @file,
// which is not read; it is kept as an extension, and matches none when
// it holds what no extension holds.
std::string nested_response_file_note(std::string_view word, bool never_matches);

// The line for a name too long to be looked at.
std::string long_name_line(std::string_view head, std::size_t length);

// The note for a word too long to be any extension.
std::string too_long_note(std::string_view head, std::size_t length);

// The one line for a response file with many words that can never
// match, in place of a line each.
std::string many_never_match_note(std::string_view file, std::size_t never, std::size_t words);

// The line for an @file whose words could not be had.
std::string unread_response_file_line(std::string_view arg, const words_read &r);

// For someone at a terminal: what the program waits for, with its
// version; and, when an argument names a file, where names go.
std::string terminal_hint(std::string_view version, bool nul_separated);
std::string names_go_on_standard_input();

// For arguments that look like options, the first of them: there are
// none.
std::string no_options(std::string_view word, std::string_view version, std::string_view program);

// For a name that blanks cut in pieces.
std::string names_may_hold_blanks();

// A hint for a list that yields nothing as it stands, or nothing: in
// UTF-16, NUL-separated names given to plainsift, or names one a line
// given to plainsift0 (nul_separated) when none passed. at_end: no more
// input will come; failed: a read of it failed.
std::optional<std::string> input_hint(const input_seen &seen, bool at_end, bool failed,
    bool nul_separated, std::size_t accepted);

#endif
