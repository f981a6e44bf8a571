// The words of a response file, an argument "@file", read as names are.
#ifndef PLAINSIFT_RESPONSE_FILE_H
#define PLAINSIFT_RESPONSE_FILE_H

#include <cstddef>
#include <functional>
#include <string_view>

#include "platform.h"

// Where the words of a response file go.
struct word_sink {
	std::function<void(std::string_view word)> take;
	// A run too long to be an extension: its first bytes and length.
	std::function<void(std::string_view head, std::size_t length)> too_long;
	// Once the first block's words are taken, of a file whose size is
	// known: the bytes read and the bytes left.
	std::function<void(std::size_t read, std::size_t left)> guess_rest;
};

// What became of reading a response file.
struct words_read {
	int error = 0;		// of the open or read that failed, or 0
	bool standard_input = false;	// not read: it holds the names
	// The wide encoding it looked like, which has no words, or nullptr.
	const char *wide = nullptr;
	bool nul = false;	// NUL bytes, which no word may hold, were in it

	bool complete() const { return !error && !standard_input && !wide && !nul; }
};

// Hands sink each word of the file at path, in order, split as standard
// input is and read as names are, a block at a time, so that memory
// stays bounded; a UTF-8 byte order mark at its very start is no part of
// a word. A file that is the stream of the names, standard input, is
// not read; one in a wide encoding is not read on.
words_read read_response_file(const char *path, const word_sink &sink, const file_identity &names);

#endif
