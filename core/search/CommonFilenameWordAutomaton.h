#pragma once

// The pieces the common filename word cache is built from: the words of one
// file name, and an Aho-Corasick automaton over the 36 symbols a-z and 0-9
// that finds every chosen word inside a file name in one pass.
//
// A chosen word is found wherever it occurs inside a run of ASCII letters and
// digits, ignoring ASCII case, so for a word of letters and digits "found in the
// file name" is exactly "a substring of the case-folded file name".

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace jexo::core {

inline constexpr std::size_t kCommonCacheMaxWordLength = 48;
inline constexpr std::size_t kCommonCacheMaxWordsPerName = 128;
inline constexpr std::size_t kWordAutomatonSymbols = 36;

// Fills `words` with the distinct words of the file name of `path` (the text a
// file-name search looks at, searchFileName), sorted
// bytewise. A word is a maximal run of 1..48 ASCII letters and digits, lowered;
// longer runs give no word, and every other byte (each byte of a multi-byte
// UTF-8 character too) separates runs. Returns false, with `words` holding what
// was collected so far, when the name has more than 128 such runs.
bool extractFilenameWords(std::string_view path, std::vector<std::string>& words);

// The automaton symbol of a byte: 0..25 for a-z and A-Z, 26..35 for 0-9, -1 for
// every other byte.
inline int wordAutomatonSymbol(unsigned char byte) {
    if (byte >= 'a' && byte <= 'z') return byte - 'a';
    if (byte >= 'A' && byte <= 'Z') return byte - 'A';
    if (byte >= '0' && byte <= '9') return 26 + (byte - '0');
    return -1;
}

// One state. `next` is complete after the build: every symbol leads somewhere.
// `word` is the index of the word ending here and `output` the nearest state on
// the failure chain where a word ends; both -1 when none.
struct WordAutomatonState {
    std::array<std::int32_t, kWordAutomatonSymbols> next;
    std::int32_t failure = 0;
    std::int32_t word = -1;
    std::int32_t output = -1;
};

// State 0 is the root.
using WordAutomaton = std::vector<WordAutomatonState>;

// Compiles `words` (numbered by their position) into an automaton of
// 1 + total word length states at most. Upper-case letters are folded. Throws
// std::invalid_argument("Common-cache word is not ASCII alphanumeric") for any
// other byte; allocation failures propagate.
WordAutomaton buildWordAutomaton(std::span<const std::string> words);

// Calls `found(wordIndex)` for every occurrence of a word of `automaton` in
// `text`, in text order; a word occurring twice is reported twice.
template <typename Found>
void forEachAutomatonWord(const WordAutomaton& automaton, std::string_view text, Found&& found) {
    std::int32_t state = 0;
    for (const char c : text) {
        const int symbol = wordAutomatonSymbol(static_cast<unsigned char>(c));
        if (symbol < 0) {
            state = 0;
            continue;
        }
        state = automaton[static_cast<std::size_t>(state)].next[static_cast<std::size_t>(symbol)];
        const WordAutomatonState& here = automaton[static_cast<std::size_t>(state)];
        if (here.word >= 0) found(here.word);
        for (std::int32_t out = here.output; out >= 0;) {
            const WordAutomatonState& match = automaton[static_cast<std::size_t>(out)];
            found(match.word);
            out = match.output;
        }
    }
}

}  // namespace jexo::core
