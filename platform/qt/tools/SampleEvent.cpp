#include "platform/qt/tools/SampleEvent.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "core/event/EventModel.h"
#include "platform/qt/store/recovery/RecoverySave.h"

namespace jexo::desktop {
namespace {

constexpr std::array<std::string_view, 25> kSingerNames = {
    "Maya Okafor",   "Jonas Lindqvist", "Priya Raman",  "Tomás Ibáñez", "Hannah Cole",
    "Dev Patel",     "Ines Moreau",     "Kwame Mensah", "Lucy Tran",    "Oskar Nowak",
    "Aisha Bello",   "Ravi Shah",       "Greta Holm",   "Mateo Silva",  "Chloé Martin",
    "Sam O'Neill",   "Yuki Tanaka",     "Fatima Zahra", "Ben Carter",   "Lena Fischer",
    "Noah Williams", "Zoe Adams",       "Arjun Mehta",  "Sofia Rossi",  "Liam Murphy"};

constexpr std::array<std::string_view, 30> kSongs = {
    "Aretha Franklin - Respect",
    "Queen - Bohemian Rhapsody",
    "ABBA - Dancing Queen",
    "Journey - Don't Stop Believin'",
    "Whitney Houston - I Wanna Dance with Somebody",
    "Bon Jovi - Livin' on a Prayer",
    "Adele - Rolling in the Deep",
    "The Killers - Mr. Brightside",
    "Gloria Gaynor - I Will Survive",
    "Elton John - Tiny Dancer",
    "Cyndi Lauper - Girls Just Want to Have Fun",
    "Toto - Africa",
    "Dolly Parton - 9 to 5",
    "Oasis - Wonderwall",
    "Lizzo - Good as Hell",
    "Neil Diamond - Sweet Caroline",
    "Amy Winehouse - Valerie (Live)",
    "Billy Joel - Piano Man",
    "Tina Turner - The Best",
    "Fleetwood Mac - Dreams",
    "Bruno Mars - Uptown Funk",
    "Spice Girls - Wannabe",
    "Stevie Wonder - Superstition",
    "Kylie Minogue - Can't Get You out of My Head",
    "The Beatles - Hey Jude",
    "Shania Twain - Man! I Feel Like a Woman!",
    "Backstreet Boys - I Want It That Way",
    "Dua Lipa - Levitating",
    "Roxette - It Must Have Been Love",
    "Mariah Carey - Hero"};

}  // namespace

bool writeSampleEvent(const std::string& mediaFolder, SampleEventSize size) {
    std::error_code error;
    std::filesystem::create_directories(mediaFolder, error);
    if (error) return false;

    jexo::core::EventModel model;
    std::vector<std::uint32_t> songIds;
    for (std::string_view name : kSongs) {
        const std::string path = mediaFolder + "/" + std::string(name) + ".mp4";
        std::ofstream(path, std::ios::binary) << "not really a video: " << name;
        const std::uint32_t id = model.addSong(path, "", "", "");
        if (id == 0) return false;
        songIds.push_back(id);
    }
    std::vector<std::uint32_t> singerIds;
    for (std::uint32_t i = 0; i < size.singers; ++i) {
        std::string name(kSingerNames[i % kSingerNames.size()]);
        if (i >= kSingerNames.size()) name += " " + std::to_string(i / kSingerNames.size() + 1);
        singerIds.push_back(model.addSinger(name));
    }
    if (singerIds.empty()) return false;

    // Performances of the evening so far, each finished into the history as
    // the next one is loaded; the last one loaded stays on stage.
    std::uint32_t song = 0;
    for (std::uint32_t i = 0; i <= size.history; ++i) {
        model.enqueueForSinger(songIds[song++ % songIds.size()], singerIds[i % singerIds.size()]);
        model.advance();
    }
    for (std::uint32_t i = 0; i < size.queued; ++i) {
        model.enqueueForSinger(songIds[(song++ * 7) % songIds.size()],
                               singerIds[(i + 1) % singerIds.size()]);
    }
    return static_cast<bool>(saveEventRecovery(model, mediaFolder, 0));
}

}  // namespace jexo::desktop
