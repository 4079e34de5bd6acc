// Reads the game's item name table ("12#Apple#" lines) byte for byte, without conversion.
#pragma once

#include <string>
#include <utility>
#include <vector>

// True when `line` holds a match of the extended regular expression "[0-9]+#[^#]+#".
bool ItemNameLineMatches(const std::string& line);

// The (key, value) pairs of the file's matching lines in file order: the key is the text
// before the line's first "#", the value the text after it less the line's last byte.
// Lines end at CR LF, LF or a lone CR.
std::vector<std::pair<std::string, std::string>> ParseItemNameTable(const std::string& bytes);
