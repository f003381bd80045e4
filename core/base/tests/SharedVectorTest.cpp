#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/base/SharedVector.h"

namespace jexo::core {
namespace {

using Items = std::vector<std::string>;
using Shared = SharedVector<std::string>;

Items numbered(std::size_t count, const std::string& prefix = "v") {
    Items items;
    for (std::size_t i = 0; i < count; ++i) items.push_back(prefix + std::to_string(i));
    return items;
}

// Checks every way a reader walks the elements against the plain vector.
void expectSame(const Shared& shared, const Items& expected, const std::string& what) {
    ASSERT_EQ(shared.size(), expected.size()) << what;
    EXPECT_TRUE(std::equal(shared.begin(), shared.end(), expected.begin())) << what;
    EXPECT_TRUE(std::equal(shared.rbegin(), shared.rend(), expected.rbegin())) << what;
    Items chunked;
    for (std::size_t c = 0; c < shared.chunkCount(); ++c) {
        chunked.insert(chunked.end(), shared.chunk(c).begin(), shared.chunk(c).end());
    }
    EXPECT_EQ(chunked, expected) << what;
    for (std::size_t i = 0; i < expected.size(); i += 37) {
        EXPECT_EQ(shared[i], expected[i]) << what << " at " << i;
        EXPECT_EQ(*(shared.begin() + static_cast<std::ptrdiff_t>(i)), expected[i]) << what;
        EXPECT_EQ(*(shared.end() - static_cast<std::ptrdiff_t>(expected.size() - i)), expected[i])
            << what;
    }
}

struct Edit {
    const char* name;
    std::function<void(Shared&)> shared;
    std::function<void(Items&)> plain;
};

std::vector<Edit> edits(std::size_t size) {
    const std::size_t middle = size / 2;
    const auto at = [](Items& items, std::size_t i) {
        return items.begin() + static_cast<std::ptrdiff_t>(i);
    };
    std::vector<Edit> all = {
        {"append", [](Shared& s) { s.push_back("new"); }, [](Items& v) { v.push_back("new"); }},
        {"insert at the front", [](Shared& s) { s.insert(0, "new"); },
         [&](Items& v) { v.insert(v.begin(), "new"); }},
        {"insert in the middle", [=](Shared& s) { s.insert(middle, "new"); },
         [=](Items& v) { v.insert(at(v, middle), "new"); }},
        {"insert a long run", [=](Shared& s) { s.replace(middle, middle, numbered(700, "n")); },
         [=](Items& v) {
             const Items run = numbered(700, "n");
             v.insert(at(v, middle), run.begin(), run.end());
         }},
        {"keep only even",
         [](Shared& s) { s.eraseIf([](const std::string& x) { return x.back() % 2 == 0; }); },
         [](Items& v) {
             std::erase_if(v, [](const std::string& x) { return x.back() % 2 == 0; });
         }},
        {"erase every one", [](Shared& s) { s.eraseIf([](const std::string&) { return true; }); },
         [](Items& v) { v.clear(); }},
        {"change the ones ending in 7",
         [](Shared& s) {
             s.editWhere([](const std::string& x) { return x.back() == '7'; },
                         [](std::string& x) { x += "!"; });
         },
         [](Items& v) {
             for (std::string& x : v) {
                 if (x.back() == '7') x += "!";
             }
         }},
        {"assign", [](Shared& s) { s.assign(numbered(3, "a")); },
         [](Items& v) { v = numbered(3, "a"); }},
    };
    if (size > 0) {
        const std::size_t last = size - 1;
        all.push_back({"erase the front", [](Shared& s) { s.erase(0); },
                       [](Items& v) { v.erase(v.begin()); }});
        all.push_back(
            {"erase the back", [=](Shared& s) { s.erase(last); }, [](Items& v) { v.pop_back(); }});
        all.push_back({"erase in the middle", [=](Shared& s) { s.erase(middle); },
                       [=](Items& v) { v.erase(at(v, middle)); }});
        all.push_back({"erase a long stretch",
                       [=](Shared& s) { s.erase(size / 4, middle + size / 4); },
                       [=](Items& v) { v.erase(at(v, size / 4), at(v, middle + size / 4)); }});
        all.push_back({"replace one with two",
                       [=](Shared& s) {
                           s.replace(middle, middle + 1, {"x", "y"});
                       },
                       [=](Items& v) {
                           v.erase(at(v, middle));
                           v.insert(at(v, middle), {"x", "y"});
                       }});
        all.push_back({"edit the last", [=](Shared& s) { s.edit(last) = "changed"; },
                       [](Items& v) { v.back() = "changed"; }});
    }
    return all;
}

TEST(SharedVectorTest, EveryEditMatchesAPlainVectorAndLeavesHoldersAlone) {
    for (const std::size_t size : {0u, 1u, 255u, 256u, 257u, 1000u, 5000u}) {
        for (const Edit& edit : edits(size)) {
            const std::string what = std::string(edit.name) + " on " + std::to_string(size);
            Shared shared(numbered(size));
            const Shared holder = shared;
            Items plain = numbered(size);
            edit.shared(shared);
            edit.plain(plain);
            expectSame(shared, plain, what);
            expectSame(holder, numbered(size), what + ", the holder");
            // The edit is made again with no one holding: in place this time.
            Shared alone(numbered(size));
            edit.shared(alone);
            expectSame(alone, plain, what + ", alone");
        }
    }
}

// The chunks that came and went since a holder's copy tell every edit: the
// holder's elements with those that came added and those that went taken
// away are the edited ones, and an edit at one place passes a few chunks,
// not the whole sequence.
TEST(SharedVectorTest, TheChangedChunksTellWhatAnEditChanged) {
    const std::set<std::string> wholesale = {
        "keep only even", "erase every one",      "change the ones ending in 7",
        "assign",         "erase a long stretch", "insert a long run"};
    for (const std::size_t size : {0u, 1u, 255u, 256u, 257u, 1000u, 5000u}) {
        for (const Edit& edit : edits(size)) {
            const std::string what = std::string(edit.name) + " on " + std::to_string(size);
            Shared shared(numbered(size));
            const Shared holder = shared;
            edit.shared(shared);
            std::multiset<std::string> tally(holder.begin(), holder.end());
            std::size_t passed = 0;
            shared.forEachChunkChangedSince(
                holder,
                [&](std::span<const std::string> came) {
                    tally.insert(came.begin(), came.end());
                    passed += came.size();
                },
                [&](std::span<const std::string> gone) {
                    for (const std::string& item : gone) {
                        const auto found = tally.find(item);
                        ASSERT_NE(found, tally.end()) << what << ": " << item;
                        tally.erase(found);
                    }
                    passed += gone.size();
                });
            EXPECT_EQ(tally, std::multiset<std::string>(shared.begin(), shared.end())) << what;
            if (!wholesale.contains(edit.name)) {
                EXPECT_LE(passed, 4 * Shared::kMaxChunk + 2) << what;
            }
            bool called = false;
            shared.forEachChunkChangedSince(
                Shared(shared), [&](auto) { called = true; }, [&](auto) { called = true; });
            EXPECT_FALSE(called) << what;
        }
    }
}

TEST(SharedVectorTest, LongRunsOfEditsMatchAPlainVector) {
    std::mt19937 random(7);
    Shared shared;
    Items plain;
    std::vector<std::pair<Shared, Items>> holders;
    for (int step = 0; step < 4000; ++step) {
        const std::size_t size = plain.size();
        const std::size_t at = size == 0 ? 0 : random() % (size + 1);
        const std::string item = "s" + std::to_string(step);
        switch (random() % 5) {
            case 0:
            case 1:
                shared.insert(at, item);
                plain.insert(plain.begin() + static_cast<std::ptrdiff_t>(at), item);
                break;
            case 2:
                shared.push_back(item);
                plain.push_back(item);
                break;
            case 3:
                if (at < size) {
                    shared.erase(at);
                    plain.erase(plain.begin() + static_cast<std::ptrdiff_t>(at));
                }
                break;
            default:
                if (at < size) {
                    shared.edit(at) = item;
                    plain[at] = item;
                }
                break;
        }
        if (step % 250 == 0) holders.emplace_back(shared, plain);
    }
    expectSame(shared, plain, "after the run");
    for (const auto& [holder, seen] : holders) expectSame(holder, seen, "a holder");
}

TEST(SharedVectorTest, AnEditCopiesOnlyTheChunksItTouches) {
    Shared shared(numbered(10000));
    const Shared holder = shared;
    shared.push_back("new");
    shared.erase(5000);
    shared.edit(7000) = "changed";
    // Far from every edit, both handles still read the same element; the
    // erase shifted the positions after it by one.
    EXPECT_EQ(&shared[0], &holder[0]);
    EXPECT_EQ(&shared[2500], &holder[2500]);
    EXPECT_EQ(&shared[9000], &holder[9001]);
    EXPECT_NE(&shared[5000], &holder[5001]);
    EXPECT_NE(&shared[7000], &holder[7001]);
}

}  // namespace
}  // namespace jexo::core
