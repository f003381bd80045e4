#include "core/search/CommonFilenameWordAutomaton.h"

#include <algorithm>
#include <stdexcept>

#include "core/search/SongSearch.h"

namespace jexo::core {

bool extractFilenameWords(std::string_view path, std::vector<std::string>& words) {
    words.clear();
    const std::string_view name = searchFileName(path);
    std::size_t position = 0;
    while (position < name.size()) {
        if (wordAutomatonSymbol(static_cast<unsigned char>(name[position])) < 0) {
            ++position;
            continue;
        }
        const std::size_t start = position;
        while (position < name.size() &&
               wordAutomatonSymbol(static_cast<unsigned char>(name[position])) >= 0) {
            ++position;
        }
        const std::size_t length = position - start;
        if (length > kCommonCacheMaxWordLength) continue;
        if (words.size() == kCommonCacheMaxWordsPerName) return false;
        std::string& word = words.emplace_back(name.substr(start, length));
        for (char& c : word) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return true;
}

WordAutomaton buildWordAutomaton(std::span<const std::string> words) {
    std::size_t totalLength = 0;
    for (const std::string& word : words) totalLength += word.size();

    WordAutomatonState blank;
    blank.next.fill(-1);
    WordAutomaton automaton;
    automaton.reserve(1 + totalLength);
    automaton.push_back(blank);

    for (std::size_t index = 0; index < words.size(); ++index) {
        std::size_t state = 0;
        for (const char c : words[index]) {
            const int symbol = wordAutomatonSymbol(static_cast<unsigned char>(c));
            if (symbol < 0)
                throw std::invalid_argument("Common-cache word is not ASCII alphanumeric");
            std::int32_t next = automaton[state].next[static_cast<std::size_t>(symbol)];
            if (next < 0) {
                next = static_cast<std::int32_t>(automaton.size());
                automaton[state].next[static_cast<std::size_t>(symbol)] = next;
                automaton.push_back(blank);
            }
            state = static_cast<std::size_t>(next);
        }
        automaton[state].word = static_cast<std::int32_t>(index);
    }

    // Breadth-first over the trie: a state's failure link is always shallower,
    // so its transitions are complete by the time the state is taken.
    std::vector<std::int32_t> queue;
    queue.reserve(automaton.size());
    for (std::int32_t& child : automaton[0].next) {
        if (child < 0) {
            child = 0;
        } else {
            automaton[static_cast<std::size_t>(child)].failure = 0;
            queue.push_back(child);
        }
    }
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const auto s = static_cast<std::size_t>(queue[head]);
        const auto f = static_cast<std::size_t>(automaton[s].failure);
        automaton[s].output =
            automaton[f].word >= 0 ? static_cast<std::int32_t>(f) : automaton[f].output;
        for (std::size_t symbol = 0; symbol < kWordAutomatonSymbols; ++symbol) {
            const std::int32_t child = automaton[s].next[symbol];
            if (child < 0) {
                automaton[s].next[symbol] = automaton[f].next[symbol];
            } else {
                automaton[static_cast<std::size_t>(child)].failure = automaton[f].next[symbol];
                queue.push_back(child);
            }
        }
    }
    return automaton;
}

}  // namespace jexo::core
