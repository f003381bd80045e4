#pragma once

// A deterministic synthetic karaoke library for the benchmarks: file names as
// karaoke collections name them ("Artist - Title.mp3", disc-numbered tracks,
// "Title - Artist" videos), drawn from word lists with a fixed-seed generator so
// that every run and every reference tool sees the same names. About one name
// in 20000 holds the rare word "Xylophone"; no name holds "qqzx".

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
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

inline std::vector<core::Song> makeSyntheticLibrary(std::size_t count) {
    static const char* const kFirst[] = {
        "John",   "Mary",  "Elton",  "Whitney", "Frank",  "Aretha", "Billy",  "Tina",
        "Stevie", "Cyndi", "Bruce",  "Dolly",   "Marvin", "Celine", "Paul",   "Adele",
        "Bonnie", "Neil",  "Kenny",  "Shania",  "George", "Gloria", "Lionel", "Kylie",
        "Rod",    "Cher",  "Luther", "Janet",   "Ray",    "Patsy"};
    static const char* const kLast[] = {
        "Smith",   "Jones",    "Taylor", "Brown",    "Williams", "Wilson", "Johnson",
        "Davies",  "Robinson", "Wright", "Thompson", "Evans",    "Walker", "White",
        "Roberts", "Green",    "Hall",   "Wood",     "Jackson",  "Clarke", "Martin",
        "Cooper",  "Hill",     "Ward",   "Morris",   "Moore",    "King",   "Lee"};
    static const char* const kBand[] = {"The Beatles",    "Queen",       "ABBA",     "The Killers",
                                        "Fleetwood Mac",  "Oasis",       "Blondie",  "Journey",
                                        "Toto",           "The Cure",    "Bon Jovi", "Coldplay",
                                        "Eagles",         "Pretenders",  "Roxette",  "Simple Minds",
                                        "Spandau Ballet", "Duran Duran", "Pulp",     "Texas"};
    static const char* const kTitleWords[] = {
        "Love",    "You",      "Me",      "Heart",     "Night",     "Baby",    "Dance",
        "Time",    "Dream",    "Fire",    "Rain",      "Summer",    "Girl",    "Boy",
        "Tonight", "Forever",  "Crazy",   "Home",      "Sweet",     "Blue",    "Road",
        "Light",   "World",    "Star",    "Stay",      "Hold",      "Feel",    "Again",
        "Island",  "River",    "Dancing", "Queen",     "Heaven",    "Wild",    "Young",
        "Free",    "Angel",    "Magic",   "Moon",      "Shine",     "Gold",    "Midnight",
        "Memory",  "Paradise", "Thunder", "Wonderful", "Yesterday", "Together"};
    static const char* const kJoin[] = {"of", "in", "the", "my", "your", "and", "on", "to"};
    static const char* const kDisc[] = {"SC", "SF", "DK", "MRH", "ZZK", "PHM", "CB", "SGB"};
    static const char* const kVideo[] = {"mp4", "mkv", "webm", "mov"};

    NameRandom random(20260214);
    std::vector<core::Song> songs;
    songs.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string artist = random.below(4) == 0
                                 ? std::string(random.pick(kBand))
                                 : std::string(random.pick(kFirst)) + " " + random.pick(kLast);
        std::string title = random.pick(kTitleWords);
        const std::uint32_t words = 1 + random.below(4);
        for (std::uint32_t w = 1; w < words; ++w) {
            title += ' ';
            title += random.below(3) == 0 ? random.pick(kJoin) : random.pick(kTitleWords);
        }
        if (random.below(20000) == 0) title += " Xylophone";
        core::Song song;
        song.id = static_cast<std::uint32_t>(i + 1);
        song.artist = artist;
        song.title = title;
        const std::string folder = "/srv/karaoke/" + std::string(1, artist.front()) + "/";
        switch (random.below(3)) {
            case 0:
                song.format = "mp3";
                song.path = folder + artist + " - " + title + ".mp3";
                song.cdgPath = folder + artist + " - " + title + ".cdg";
                break;
            case 1: {
                song.format = "mp3";
                const std::string disc = std::string(random.pick(kDisc)) +
                                         std::to_string(1000 + random.below(9000)) + "-" +
                                         std::to_string(10 + random.below(10));
                song.path = folder + disc + " - " + artist + " - " + title + ".mp3";
                song.cdgPath = folder + disc + " - " + artist + " - " + title + ".cdg";
                break;
            }
            default:
                song.format = random.pick(kVideo);
                song.path = folder + title + " - " + artist + "." + song.format;
                break;
        }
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
