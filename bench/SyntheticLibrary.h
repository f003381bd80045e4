#pragma once

// A deterministic synthetic karaoke library for the benchmarks, shaped like a
// real collection so that no figure rests on flattering data: songs under
// "/srv/karaoke/<letter>/<artist>/", file names of about 40 to 60 bytes
// (mean near 47) such as "SC8125-07 - Artist - Title (Live).mp3",
// "Artist - Title.mp3" or "Title - Artist.mp4"; a few thousand artists whose
// popularity is skewed (a handful own many songs, most own a few); titles of
// one to five words, some with a suffix such as " (Live)"; a few percent of
// names in upper or lower case and some non-ASCII letters. A fixed-seed
// generator makes every run and every reference tool see the same names.
// About one name in 20000 holds the rare word "Xylophone"; no name holds
// "qqzx". Paths are unique.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/base/Records.h"

namespace jexo::bench {

class NameRandom {
  public:
    explicit NameRandom(std::uint64_t seed) : state_(seed) {}
    std::uint32_t below(std::uint32_t n) {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>((state_ >> 33) % n);
    }
    template <std::size_t N>
    const char* pick(const char* const (&words)[N]) {
        return words[below(static_cast<std::uint32_t>(N))];
    }

  private:
    std::uint64_t state_;
};

// `count` artists: people from first and last names, bands from "The" and
// title-like words; some with non-ASCII letters. At most 3744 can be made.
inline std::vector<std::string> makeSyntheticArtists(NameRandom& random, std::size_t count) {
    static const char* const kFirst[] = {
        "John",   "Mary",   "Elton",  "Whitney", "Frank",  "Aretha", "Billy",  "Tina",
        "Stevie", "Cyndi",  "Bruce",  "Dolly",   "Marvin", "Celine", "Paul",   "Adele",
        "Bonnie", "Neil",   "Kenny",  "Shania",  "George", "Gloria", "Lionel", "Kylie",
        "Rod",    "Cher",   "Luther", "Janet",   "Ray",    "Patsy",  "José",   "Bjork",
        "Amy",    "Robbie", "Taylor", "Ed",      "Bruno",  "Lady",   "Dua",    "Beyonce",
        "Chris",  "Sam",    "Olivia", "Harry",   "Katy",   "Miley",  "Shakin", "Zoë"};
    static const char* const kLast[] = {
        "Smith",   "Jones",    "Taylor",  "Brown",    "Williams", "Wilson",   "Johnson",
        "Davies",  "Robinson", "Wright",  "Thompson", "Evans",    "Walker",   "White",
        "Roberts", "Green",    "Hall",    "Wood",     "Jackson",  "Clarke",   "Martin",
        "Cooper",  "Hill",     "Ward",    "Morris",   "Moore",    "King",     "Lee",
        "Müller",  "Garcia",   "Núñez",   "Sorensen", "Houston",  "Franklin", "Parton",
        "Mars",    "Swift",    "Sheeran", "Lipa",     "Styles",   "Perry",    "Stevens"};
    static const char* const kBandWords[] = {
        "Killers", "Cure",    "Eagles",  "Strokes", "Beatles", "Doors",   "Police",   "Smiths",
        "Kinks",   "Hollies", "Monkees", "Ramones", "Animals", "Clash",   "Pogues",   "Shadows",
        "Tigers",  "Rebels",  "Angels",  "Wolves",  "Comets",  "Rockets", "Drifters", "Ravens"};
    static const char* const kBandAdjectives[] = {"Black", "Blue",   "Electric", "Silver",
                                                  "Wild",  "Crazy",  "Golden",   "Midnight",
                                                  "Red",   "Velvet", "Atomic",   "Royal"};
    std::vector<std::string> artists;
    std::unordered_set<std::string> seen;
    while (artists.size() < count) {
        std::string artist;
        switch (random.below(6)) {
            case 0:
                artist = std::string("The ") + random.pick(kBandAdjectives) + " " +
                         random.pick(kBandWords);
                break;
            case 1:
                artist = std::string(random.pick(kFirst)) + " & The " + random.pick(kBandWords);
                break;
            case 2:
                artist = std::string(random.pick(kBandAdjectives)) + " " + random.pick(kBandWords);
                break;
            default:
                artist = std::string(random.pick(kFirst)) + " " + random.pick(kLast);
                break;
        }
        if (seen.insert(artist).second) artists.push_back(std::move(artist));
    }
    return artists;
}

inline std::vector<core::Song> makeSyntheticLibrary(std::size_t count) {
    static const char* const kTitleWords[] = {
        "Love",    "You",      "Me",      "Heart",     "Night",     "Baby",       "Dance",
        "Time",    "Dream",    "Fire",    "Rain",      "Summer",    "Girl",       "Boy",
        "Tonight", "Forever",  "Crazy",   "Home",      "Sweet",     "Blue",       "Road",
        "Light",   "World",    "Star",    "Stay",      "Hold",      "Feel",       "Again",
        "Island",  "River",    "Dancing", "Queen",     "Heaven",    "Wild",       "Young",
        "Free",    "Angel",    "Magic",   "Moon",      "Shine",     "Gold",       "Midnight",
        "Memory",  "Paradise", "Thunder", "Wonderful", "Yesterday", "Together",   "Someone",
        "Believe", "Lonely",   "Rock",    "Roll",      "Hotel",     "California", "Back",
        "Down",    "Never",    "Always",  "Little",    "Big",       "Last",       "First",
        "Kiss",    "Lady",     "Man",     "Woman",     "Goodbye",   "Hello",      "Fool",
        "Money",   "Train",    "City",    "Radio",     "Ocean",     "Shadow",     "Story",
        "Life",    "Wanna",    "Tears",   "Smile",     "Sunshine",  "Waiting",    "Running",
        "Corazón", "Señorita", "Café",    "Über",      "Naïve",     "Déjà Vu",    "Mañana"};
    static const char* const kJoin[] = {"of", "in", "the", "my", "your", "and", "on", "to", "a"};
    static const char* const kSuffix[] = {" (Live)",  " (Acoustic)", " (Radio Edit)",
                                          " (Remix)", " (Duet)",     " (Karaoke Version)",
                                          " [HD]"};
    static const char* const kDisc[] = {"SC", "SF",  "DK",  "MRH", "ZZK", "PHM",
                                        "CB", "SGB", "SBI", "THM", "KV",  "EZH"};
    static const char* const kVideo[] = {"mp4", "mkv", "webm", "mov"};

    NameRandom random(20260214);
    const std::vector<std::string> artists = makeSyntheticArtists(random, 3000);
    // Zipf-like popularity: artist k is drawn with weight 1 / (k + 10).
    std::vector<double> cumulative(artists.size());
    double total = 0.0;
    for (std::size_t k = 0; k < artists.size(); ++k) {
        total += 1.0 / static_cast<double>(k + 10);
        cumulative[k] = total;
    }
    auto drawArtist = [&]() -> const std::string& {
        const double at = total * random.below(1u << 30) / static_cast<double>(1u << 30);
        std::size_t low = 0, high = cumulative.size() - 1;
        while (low < high) {
            const std::size_t mid = (low + high) / 2;
            if (cumulative[mid] < at)
                low = mid + 1;
            else
                high = mid;
        }
        return artists[low];
    };
    // Words early in the list are drawn about twice as often as late ones.
    auto pickSkewed = [&](const auto& words) {
        const auto n = static_cast<std::uint32_t>(std::size(words));
        return words[std::min(random.below(n), random.below(n))];
    };
    auto recase = [&](std::string name) {
        const std::uint32_t roll = random.below(100);
        for (char& c : name) {
            if (roll < 3 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (roll >= 97 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return name;
    };

    std::vector<core::Song> songs;
    songs.reserve(count);
    // Paths seen so far, by a 64-bit hash in one open-addressing table: a set of
    // path copies would leave a million freed blocks between the songs' texts,
    // a heap no real library load leaves behind.
    std::vector<std::uint64_t> seen(std::bit_ceil(count * 2 + 2), 0);
    auto firstSeen = [&seen](std::string_view path) {
        const std::uint64_t hash = std::hash<std::string_view>{}(path) | 1;
        for (std::size_t slot = hash & (seen.size() - 1);; slot = (slot + 1) & (seen.size() - 1)) {
            if (seen[slot] == hash) return false;
            if (seen[slot] == 0) {
                seen[slot] = hash;
                return true;
            }
        }
    };
    while (songs.size() < count) {
        const std::string& artist = drawArtist();
        std::string title = pickSkewed(kTitleWords);
        const std::uint32_t words = 1 + random.below(3) + random.below(3);
        for (std::uint32_t w = 1; w < words; ++w) {
            title += ' ';
            title += random.below(3) == 0 ? random.pick(kJoin) : pickSkewed(kTitleWords);
        }
        if (random.below(20000) == 0) title += " Xylophone";
        if (random.below(8) == 0) title += random.pick(kSuffix);
        core::Song song;
        song.artist = artist;
        song.title = title;
        const std::string folder =
            "/srv/karaoke/" + std::string(1, artist.front()) + "/" + artist + "/";
        std::string stem;
        const std::uint32_t shape = random.below(10);
        if (shape < 7) {
            const std::string disc =
                std::string(random.pick(kDisc)) + std::to_string(1000 + random.below(9000)) + "-" +
                (random.below(2) ? "0" : "1") + std::to_string(random.below(10));
            stem = disc + " - " + artist + " - " + title;
        } else if (shape < 8) {
            stem = artist + " - " + title;
        } else {
            stem = title + " - " + artist;
        }
        stem = recase(std::move(stem));
        if (shape < 8) {
            song.format = "mp3";
            song.path = folder + stem + ".mp3";
            song.cdgPath = folder + stem + ".cdg";
        } else {
            song.format = random.pick(kVideo);
            song.path = folder + stem + "." + song.format;
        }
        if (!firstSeen(song.path)) continue;
        song.id = static_cast<std::uint32_t>(songs.size() + 1);
        songs.push_back(std::move(song));
    }
    return songs;
}

// The main function of a benchmark program over a synthetic library: with the
// one argument --write-names=FILE it writes the file name of each song of
// `library()`, one a line, for the reference tools of the side-by-side scripts,
// and runs no benchmark.
inline int runBenchmarksOrWriteNames(int argc, char** argv,
                                     const std::vector<core::Song>& (*library)()) {
    constexpr std::string_view kWriteNames = "--write-names=";
    if (argc == 2 && std::string_view(argv[1]).starts_with(kWriteNames)) {
        std::ofstream out(argv[1] + kWriteNames.size(), std::ios::binary);
        for (const core::Song& song : library()) {
            const std::string_view path = song.path;
            out << path.substr(path.find_last_of('/') + 1) << '\n';
        }
        return out ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace jexo::bench
