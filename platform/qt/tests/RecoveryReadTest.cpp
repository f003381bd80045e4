/*
 * Tests the recovery reader in two layers: openRecoveryDocument, which only checks a file against
 * the format's rules and answers with a RecoveryLoadResult, and readEventRecoveryFile, which also
 * builds an EventModel, media folder and playback position from it. RecoveryReadTest::open runs
 * both on the same file and requires them to agree, and requires the reader's outputs to stay as
 * they were whenever it does not take the file. JSON helpers build a version 4 file that breaks no
 * rule; single edits of it then make it Damaged, or show that optional members take defaults.
 * RecoveryBuildTest saves a real event with saveEventRecovery over a scanned media folder and
 * reads it back, comparing through the one-line text that describe produces.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <functional>
#include <sstream>

#include "core/media/MediaScan.h"
#include "platform/qt/store/recovery/RecoveryDocument.h"
#include "platform/qt/store/recovery/RecoveryRead.h"
#include "platform/qt/store/recovery/RecoverySave.h"
#include "platform/qt/tests/TestSupport.h"

namespace jexo::desktop {
namespace {

using jexo::core::EventModel;
using jexo::core::PlaybackStatus;
using jexo::core::Song;
using testing::readFileBytes;
using testing::writeFileBytes;

// QJsonObject::insert replaces a member of the same name, so a repeated name in the list keeps
// only its last value.
QJsonObject object(std::initializer_list<std::pair<QString, QJsonValue>> members) {
    QJsonObject result;
    for (const auto& [name, value] : members) result.insert(name, value);
    return result;
}

// The songPath lies under "/m", the mediaFolder of validFile, and relativePath repeats the name
// below that folder; mediaSize and mediaModified are stored as texts, not numbers.
QJsonObject queuedItem(int singerId, const QString& path) {
    return object({{"singerId", singerId},
                   {"songPath", "/m/" + path},
                   {"title", "T"},
                   {"artist", "A"},
                   {"format", "mp3"},
                   {"mediaSize", "5"},
                   {"mediaModified", "132444736001234567"},
                   {"relativePath", path}});
}

// A version 4 file that breaks no rule: two singers, one of them away, one
// queued song, a paused current performance and one history entry of a
// singer who has left.
QJsonObject validFile() {
    // Singer 7 (Ann) is the one marked Away and is also the singer of the current item, singer 9
    // (Bob) owns the queued song, and the history entry has singerId 0 with the name "Old" and a
    // song outside "/m". The status is "paused", which needs a current item.
    return object({
        {"version", 4},
        {"mediaFolder", "/m"},
        {"musicVolume", 0.5},
        {"playbackPositionMs", 61000},
        {"playbackStatus", "paused"},
        {"singers",
         QJsonArray{object({{"id", 7}, {"name", "Ann"}}), object({{"id", 9}, {"name", "Bob"}})}},
        {"singerStates", QJsonArray{object({{"singerId", 7}, {"state", "Away"}})}},
        {"queue", QJsonArray{queuedItem(9, "a.mp3")}},
        {"current", queuedItem(7, "b.mp3")},
        {"history", QJsonArray{object({{"singerId", 0},
                                       {"songPath", "/elsewhere/c.mp3"},
                                       {"title", "C"},
                                       {"artist", ""},
                                       {"format", "mp3"},
                                       {"singer", "Old"},
                                       {"playedAt", 10.5},
                                       {"cdgPath", ""}})}},
    });
}

// Changes one member of one element of an array member.
void editElement(QJsonObject& file, const QString& array, int index,
                 const std::function<void(QJsonObject&)>& edit) {
    // toArray and toObject hand back copies, so the edited element has to be put back into the
    // array and the array inserted into the file again, or the edit is lost.
    QJsonArray elements = file.value(array).toArray();
    QJsonObject element = elements.at(index).toObject();
    edit(element);
    elements.replace(index, element);
    file.insert(array, elements);
}

// Same copy, edit and write-back as editElement, for the single "current" object.
void editCurrent(QJsonObject& file, const std::function<void(QJsonObject&)>& edit) {
    QJsonObject current = file.value("current").toObject();
    edit(current);
    file.insert("current", current);
}

// Used to build a singerStates array longer than the singers array.
QJsonArray repeated(const QJsonValue& value, int count) {
    QJsonArray array;
    for (int i = 0; i < count; ++i) array.append(value);
    return array;
}

// Singers with the ids 1 to `count`.
QJsonArray numberedSingers(int count) {
    // With 10001 this is one singer over the count the damaged cases treat as the limit.
    QJsonArray singers;
    for (int id = 1; id <= count; ++id) singers.append(object({{"id", id}, {"name", "S"}}));
    return singers;
}

// Fixture for the primary recovery file in the test's data folder, written from QJsonObjects.
class RecoveryReadTest : public testing::StoreTest {
  protected:
    std::string path() const { return dataFile("event-recovery.json"); }

    void writeFile(const QJsonObject& file) {
        // Compact form keeps the text on one line; the raw-text tests below search that form for
        // member names such as "version":4.
        writeFileBytes(path(), QJsonDocument(file).toJson(QJsonDocument::Compact).toStdString());
    }

    // The checked document's answer. The whole reader gives the same answer,
    // or for a file it takes, Loaded or MediaUnavailable; it touches its
    // outputs only then.
    RecoveryLoadResult open(const std::string& override = {}) {
        // The check alone, with no event built.
        RecoveryDocument document;
        const RecoveryLoadResult checked = openRecoveryDocument(path(), override, document);

        // The reader's outputs start at recognisable values, with a copy of the model kept so any
        // change can be seen.
        EventModel model;
        model.setSingerState(model.addSinger("Before"), jexo::core::SingerState::Away);
        const EventModel before = model;
        std::string folder = "/before";
        std::uint64_t position = 7;
        const RecoveryLoadResult read =
            readEventRecoveryFile(path(), model, folder, position, override);
        // A file the check accepts may still be MediaUnavailable to the reader once media is
        // looked at, so either answer passes. The outputs are not compared in that case, because a
        // taken file replaces them.
        if (checked == RecoveryLoadResult::Loaded) {
            EXPECT_TRUE(read == RecoveryLoadResult::Loaded ||
                        read == RecoveryLoadResult::MediaUnavailable);
        } else {
            // For every other answer the reader must give the same answer and leave all three
            // outputs exactly as they were.
            EXPECT_EQ(read, checked);
            EXPECT_EQ(model, before);
            EXPECT_EQ(folder, "/before");
            EXPECT_EQ(position, 7u);
        }
        return checked;
    }
};

// Each case breaks one rule of validFile and must make the file Damaged.
TEST_F(RecoveryReadTest, EveryBrokenRuleMakesTheFileDamaged) {
    using Edit = std::function<void(QJsonObject&)>;
    struct Case {
        const char* name;
        Edit edit;
    };
    // set replaces or adds a top-level member; drop removes one.
    const auto set = [](const char* name, QJsonValue value) -> Edit {
        return [=](QJsonObject& file) { file.insert(name, value); };
    };
    const auto drop = [](const char* name) -> Edit {
        return [=](QJsonObject& file) { file.remove(name); };
    };
    // Sets, or for an undefined value removes, a member of an array's first
    // element.
    const auto first = [](const char* array, const char* name, QJsonValue value) -> Edit {
        return [=](QJsonObject& file) {
            // Only element 0 is edited, so every other element of the array still keeps the rules.
            editElement(file, array, 0, [&](QJsonObject& element) {
                if (value.isUndefined()) {
                    element.remove(name);
                } else {
                    element.insert(name, value);
                }
            });
        };
    };
    // Shorthands that edit the first singer, the first queued item or the first history entry.
    const auto singer = [&](const char* name, QJsonValue value) {
        return first("singers", name, value);
    };
    const auto queued = [&](const char* name, QJsonValue value) {
        return first("queue", name, value);
    };
    const auto finished = [&](const char* name, QJsonValue value) {
        return first("history", name, value);
    };
    // Replaces the whole singerStates array with the one given entry, so the entry's singerId and
    // state text are the only things under test.
    const auto state = [](QJsonValue singerId, QJsonValue text) -> Edit {
        return [=](QJsonObject& file) {
            file.insert("singerStates",
                        QJsonArray{object({{"singerId", singerId}, {"state", text}})});
        };
    };
    // An Undefined value tells first to remove the member rather than set it.
    const QJsonValue absent(QJsonValue::Undefined);
    const Case cases[] = {
        {"no version", drop("version")},
        {"version as text", set("version", "4")},
        {"fractional version", set("version", 4.5)},
        {"version 0", set("version", 0)},
        {"no media folder", drop("mediaFolder")},
        {"relative media folder", set("mediaFolder", "Karaoke")},
        {"media folder not a text", set("mediaFolder", 1)},
        {"media folder over the cap", set("mediaFolder", "/" + QString(131072, 'm'))},
        {"no singers", drop("singers")},
        {"queue not an array", set("queue", QJsonObject())},
        {"no history", drop("history")},
        {"10001 singers", set("singers", numberedSingers(10001))},
        {"singer states null", set("singerStates", QJsonValue::Null)},
        {"more states than singers",
         set("singerStates", repeated(object({{"singerId", 7}, {"state", "Away"}}), 3))},
        {"state in lower case", state(7, "away")},
        {"state of an unknown singer", state(8, "Away")},
        {"state not an object", set("singerStates", QJsonArray{7})},
        {"current not an object",
         [](QJsonObject& file) {
             // The status is set to "stopped" as well, so that a non-object current breaks only
             // the type rule and not the rule that paused needs a current item.
             file.insert("current", "b.mp3");
             file.insert("playbackStatus", "stopped");
         }},
        {"singer id 0", singer("id", 0)},
        {"singer id above the limit", singer("id", 1000000001)},
        {"singer id as text", singer("id", "7")},
        {"duplicate singer id",
         [](QJsonObject& file) {
             // A third singer reusing id 9, Bob's id.
             QJsonArray singers = file.value("singers").toArray();
             singers.append(object({{"id", 9}, {"name", "Cy"}}));
             file.insert("singers", singers);
         }},
        {"blank singer name", singer("name", " \t ")},
        {"singer name over 1024 bytes", singer("name", QString(1025, 'n'))},
        {"singer not an object", set("singers", QJsonArray{"Ann"})},
        {"queued for an unknown singer", queued("singerId", 8)},
        {"queued for singer 0", queued("singerId", 0)},
        {"queued song path relative", queued("songPath", "a.mp3")},
        {"queued without stamp", queued("mediaModified", absent)},
        {"queued escaping relative path", queued("relativePath", "../a.mp3")},
        {"queue element not an object", set("queue", QJsonArray{1})},
        {"current of an unknown singer",
         [](QJsonObject& file) {
             // Singer 8 is neither of the two listed singers, 7 and 9.
             editCurrent(file, [](QJsonObject& c) { c.insert("singerId", 8); });
         }},
        {"history without playedAt", finished("playedAt", absent)},
        {"negative playedAt", finished("playedAt", -1)},
        {"playedAt as text", finished("playedAt", "10")},
        {"history without format", finished("format", absent)},
        {"history singer id above the limit", finished("singerId", 1000000001)},
        // The saver stores no longer name, so such a file could never be saved again.
        {"history singer over 1024 bytes", finished("singer", QString(1025, 'n'))},
        {"volume above 1", set("musicVolume", 1.5)},
        {"volume below 0", set("musicVolume", -0.1)},
        {"volume as text", set("musicVolume", "0.5")},
        {"position over seven days", set("playbackPositionMs", 604800001)},
        {"negative position", set("playbackPositionMs", -1)},
        {"fractional position", set("playbackPositionMs", 1.5)},
        {"status capitalised", set("playbackStatus", "Paused")},
        {"status empty", set("playbackStatus", "")},
        {"status not a text", set("playbackStatus", 2)},
        {"paused without current", drop("current")},
        {"playing with current null",
         [](QJsonObject& file) {
             // A null current is accepted when stopped (see OptionalMembersTakeTheirDefaults), so
             // here only the "playing" status breaks the rule.
             file.insert("playbackStatus", "playing");
             file.insert("current", QJsonValue::Null);
         }},
        {"version 2 item with relative path",
         [](QJsonObject& file) {
             // Only the version and the states change; the queue and current items keep the
             // relativePath that queuedItem gives them, which the case name marks as the broken
             // rule at version 2.
             file.insert("version", 2);
             file.insert("singerStates", QJsonArray());
         }},
    };
    // The unedited file must load, so each Damaged below comes from its own edit alone.
    writeFile(validFile());
    ASSERT_EQ(open(), RecoveryLoadResult::Loaded);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh valid file for each case keeps the edits from piling up.
        QJsonObject file = validFile();
        c.edit(file);
        writeFile(file);
        EXPECT_EQ(open(), RecoveryLoadResult::Damaged);
    }
}

// Each case leaves out or relaxes something optional and must still load.
TEST_F(RecoveryReadTest, OptionalMembersTakeTheirDefaults) {
    using Edit = std::function<void(QJsonObject&)>;
    const std::pair<const char*, Edit> cases[] = {
        {"current null, stopped",
         [](QJsonObject& file) {
             // A null current is allowed when the status is stopped.
             file.insert("current", QJsonValue::Null);
             file.insert("playbackStatus", "stopped");
         }},
        {"no volume, position, status or states",
         [](QJsonObject& file) {
             // All four members left out together.
             for (const char* name :
                  {"musicVolume", "playbackPositionMs", "playbackStatus", "singerStates"}) {
                 file.remove(name);
             }
         }},
        {"Ready state",
         [](QJsonObject& file) {
             // "Ready" is an accepted state text, here for singer 9.
             file.insert("singerStates", QJsonArray{object({{"singerId", 9}, {"state", "Ready"}})});
         }},
        {"version 3 without stamps",
         [](QJsonObject& file) {
             // At version 3 a queued item may lack mediaSize and title.
             file.insert("version", 3);
             editElement(file, "queue", 0, [](QJsonObject& item) {
                 item.remove("mediaSize");
                 item.remove("title");
             });
         }},
    };
    for (const auto& [name, edit] : cases) {
        SCOPED_TRACE(name);
        QJsonObject file = validFile();
        edit(file);
        writeFile(file);
        EXPECT_EQ(open(), RecoveryLoadResult::Loaded);
    }

    // With an override, the document keeps the file's folder as recordedFolder, takes the override
    // as libraryFolder and sets rebasing; the position and the paused status come from the file.
    writeFile(validFile());
    RecoveryDocument document;
    ASSERT_EQ(openRecoveryDocument(path(), "/new", document), RecoveryLoadResult::Loaded);
    EXPECT_EQ(document.recordedFolder, "/m");
    EXPECT_EQ(document.libraryFolder, "/new");
    EXPECT_TRUE(document.rebasing);
    EXPECT_EQ(document.playbackPositionMs, 61000u);
    EXPECT_EQ(document.playbackStatus, jexo::core::PlaybackStatus::Paused);
    // An override folder that is not absolute is refused just as a relative folder inside the file
    // is.
    EXPECT_EQ(open("relative/folder"), RecoveryLoadResult::Damaged);
}

TEST_F(RecoveryReadTest, EmptyEventIsValidOnlyFromVersion4) {
    // Nothing to recover: no singers, queue or history, and an empty media folder.
    QJsonObject file = object({{"version", 4},
                               {"mediaFolder", ""},
                               {"singers", QJsonArray()},
                               {"queue", QJsonArray()},
                               {"history", QJsonArray()}});
    writeFile(file);
    EXPECT_EQ(open(), RecoveryLoadResult::Loaded);
    file.insert("version", 3);
    writeFile(file);
    EXPECT_EQ(open(), RecoveryLoadResult::Damaged);
    // A folder to load is something to recover.
    EXPECT_EQ(open("/new"), RecoveryLoadResult::Loaded);
}

TEST_F(RecoveryReadTest, NewerVersionIsRecognisedBeforeAnyOtherRule) {
    // Version 5 gives NewerVersion even though mediaFolder and singers have the wrong types, so
    // the version is judged before any other rule.
    writeFile(object({{"version", 5}, {"mediaFolder", 3}, {"singers", "none"}}));
    EXPECT_EQ(open(), RecoveryLoadResult::NewerVersion);
    // The largest 32-bit signed int is still a newer version, but one above it, 2147483648, makes
    // the file Damaged instead.
    writeFile(object({{"version", 2147483647}}));
    EXPECT_EQ(open(), RecoveryLoadResult::NewerVersion);
    writeFile(object({{"version", 2147483648.0}}));
    EXPECT_EQ(open(), RecoveryLoadResult::Damaged);
}

// The arrays are read whole whatever decides the answer: text that is no
// JSON inside one damages the file, a newer version's too, and so does an
// earlier member of the same name that a later one replaces. Brackets and
// quotes inside texts are only text.
TEST_F(RecoveryReadTest, TextThatIsNoJsonInsideAnArrayDamagesTheFile) {
    // The valid file as text, so members can be spliced in where QJsonObject would not allow them.
    const std::string valid =
        QJsonDocument(validFile()).toJson(QJsonDocument::Compact).toStdString();
    // Puts a "queue" member right after the opening brace, before the file's own queue, which then
    // replaces it when parsed; the 11 characters replaced are exactly "version":4. For example,
    // withQueue("[]", "5") gives {"queue":[],"version":5,... with the rest unchanged.
    const auto withQueue = [&](const std::string& queue, const std::string& version = "4") {
        std::string text = valid;
        text.replace(text.find(R"("version":4)"), 11, R"("version":)" + version);
        return text.insert(1, R"("queue":)" + queue + ",");
    };
    struct Case {
        const char* name;
        std::string text;
        RecoveryLoadResult result;
    };
    // A bad literal inside the earlier queue damages the file even at version 5; a well-formed one
    // at version 5 is NewerVersion; a "]" or an escaped quote inside a text does not end the
    // array; 1024 nested arrays are Damaged.
    const Case cases[] = {
        {"replaced by a later queue", withQueue(R"([{"a":tru}])"), RecoveryLoadResult::Damaged},
        {"replaced, a newer version", withQueue(R"([{"a":tru}])", "5"),
         RecoveryLoadResult::Damaged},
        {"replaced, a newer version, well formed", withQueue(R"([{"a":"]"}])", "5"),
         RecoveryLoadResult::NewerVersion},
        {"replaced, unbalanced inside a text", withQueue(R"([{"a":"]}\"[{"}])"),
         RecoveryLoadResult::Loaded},
        {"replaced, nested too deep", withQueue(std::string(1024, '[') + std::string(1024, ']')),
         RecoveryLoadResult::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(path(), c.text);
        EXPECT_EQ(open(), c.result);
    }
    // The last queue itself, read as the file's.
    std::string text = valid;
    // 9 is the length of "queue":[, so the insert lands at the start of the real queue's elements.
    const std::size_t queue = text.find(R"("queue":[)") + 9;
    // A first queued item whose "tru" is not valid JSON.
    text.insert(queue, R"({"singerId":9,"songPath":"/m/x.mp3","title":tru},)");
    writeFileBytes(path(), text);
    EXPECT_EQ(open(), RecoveryLoadResult::Damaged);
    text = valid;
    // Version 5 plus an array missing its comma, [1 2], at the start of history: 11 is the length
    // of "history":[. The file is Damaged, not NewerVersion, because the text is not JSON.
    text.replace(text.find(R"("version":4)"), 11, R"("version":5)");
    text.insert(text.find(R"("history":[)") + 11, "[1 2],");
    writeFileBytes(path(), text);
    EXPECT_EQ(open(), RecoveryLoadResult::Damaged);
}

// A file denser in values than any the saver writes would make the parsed
// document many times its size; it is refused before it is parsed, and a
// newer version's such file is still told apart.
TEST_F(RecoveryReadTest, DenseFilesAreRefusedBeforeParsing) {
    // count copies of unit, separated by commas, as the singers array of an otherwise empty file.
    const auto file = [](int version, const std::string& unit, std::size_t count) {
        std::string text =
            R"({"version":)" + std::to_string(version) + R"(,"mediaFolder":"","singers":[)";
        for (std::size_t i = 0; i < count; ++i) text += (i == 0 ? "" : ",") + unit;
        return text + R"(],"queue":[],"history":[]})";
    };
    // 400000 empty arrays is far denser than the saver's output, so the file is refused as
    // Damaged, while the same text at version 5 is still told apart as NewerVersion.
    writeFileBytes(path(), file(4, "[]", 400000));
    EXPECT_EQ(open(), RecoveryLoadResult::Damaged);
    writeFileBytes(path(), file(5, "[]", 400000));
    EXPECT_EQ(open(), RecoveryLoadResult::NewerVersion);
    // Quotes and backslashes escaped in a text before the version do not
    // hide it.
    std::string tricky = file(5, "[]", 400000);
    // At position 1, just after the opening brace, go a text holding an escaped quote and a final
    // backslash, and an array holding a text that reads like "version":4. The real version 5
    // member further on must still be the one found.
    tricky.replace(1, 0, R"("note":"a\"b\\","x":["\\\"version\":4"],)");
    writeFileBytes(path(), tricky);
    EXPECT_EQ(open(), RecoveryLoadResult::NewerVersion);
    // A file of ordinary density is parsed and judged by the rules.
    writeFileBytes(path(), file(4, R"({"id":1,"name":"A"})", 1));
    EXPECT_EQ(open(), RecoveryLoadResult::Loaded);
}

TEST_F(RecoveryReadTest, MissingFilesAreNotFoundAndUnreadableOnesDamaged) {
    // An empty path and a path inside a folder that does not exist both answer NotFound.
    RecoveryDocument document;
    EXPECT_EQ(openRecoveryDocument("", "", document), RecoveryLoadResult::NotFound);
    EXPECT_EQ(open(), RecoveryLoadResult::NotFound);
    EXPECT_EQ(openRecoveryDocument(dataFile("no/such/folder/event-recovery.json"), "", document),
              RecoveryLoadResult::NotFound);

    struct Case {
        const char* name;
        std::function<void()> make;
    };
    // Everything here is present but unusable and so Damaged: a folder, an empty file, cut-off
    // JSON, an array, an empty object, a file one byte over kRecoveryFileMaxBytes, and a link that
    // is not followed even though it points to a valid file.
    const Case cases[] = {
        {"a folder", [&] { std::filesystem::create_directories(path()); }},
        {"empty", [&] { writeFileBytes(path(), ""); }},
        {"not JSON", [&] { writeFileBytes(path(), "{\"version\":4,"); }},
        {"an array", [&] { writeFileBytes(path(), "[]"); }},
        {"an empty object", [&] { writeFileBytes(path(), "{}"); }},
        {"over the size cap",
         [&] {
             writeFile(validFile());
             std::filesystem::resize_file(path(), kRecoveryFileMaxBytes + 1);
         }},
        {"a link to a valid file",
         [&] {
             writeFileBytes(dataFile("real.json"),
                            QJsonDocument(validFile()).toJson().toStdString());
             std::filesystem::create_symlink(dataFile("real.json"), path());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A clean data folder per case, since the folder case leaves a directory where the file
        // goes.
        std::filesystem::remove_all(dataFolder());
        std::filesystem::create_directories(dataFolder());
        c.make();
        EXPECT_EQ(open(), RecoveryLoadResult::Damaged);
    }
}

// The event in one line per part, song paths relative to `media`:
//   singers 1:Ann 2:Bob | states 2:Skipped | queue 1:Ann:a.mp3 ... |
//   current 4:Bob:b.mp4 paused @61000 | history Ann:a.mp3 0:Gone:c.mp3 ...
// A history song without a library id shows as "(copy)path".
std::string describe(const EventModel& model, std::uint64_t position, const std::string& media) {
    // Strips the media folder and its slash, so with media "/x/media" the path
    // "/x/media/Pop/a.mp3" shows as "Pop/a.mp3"; paths elsewhere stay whole.
    const auto shortPath = [&](const std::string& path) {
        return path.starts_with(media + "/") ? path.substr(media.size() + 1) : path;
    };
    std::ostringstream out;
    out << "singers";
    for (const auto& singer : model.singers()) out << ' ' << singer.id << ':' << singer.name;
    out << " | states";
    // Ready is the default, so only singers in another state are listed.
    for (const auto& singer : model.singers()) {
        if (singer.state == jexo::core::SingerState::Ready) continue;
        out << ' ' << singer.id << ':' << recoverySingerStateText(singer.state);
    }
    out << " | queue";
    for (const auto& entry : model.queue()) {
        out << ' ' << entry.id << ':' << entry.singer << ':' << shortPath(entry.song.path);
    }
    out << " | current";
    if (model.current()) {
        out << ' ' << model.current()->id << ':' << model.current()->singer << ':'
            << shortPath(model.current()->song.path);
    }
    // Indexed by the enumerator's integer value, so this order has to match PlaybackStatus.
    const char* statuses[] = {"stopped", "playing", "paused"};
    out << ' ' << statuses[static_cast<int>(model.playbackStatus())] << " @" << position;
    out << " | history";
    // History shows the stored singerId, which is 0 for a singer who has left, and a song id of 0
    // marks a stored copy.
    for (const auto& entry : model.history()) {
        out << ' ' << entry.singerId << ':' << entry.singer << ':'
            << (entry.song.id == 0 ? "(copy)" : "") << shortPath(entry.song.path);
    }
    return out.str();
}

// A media folder with three songs, and an event saved from it with the real
// writer: Ann and Bob (ids 2 and 3, a departed singer took 1), Bob skipped,
// three queued songs, Bob's current performance and a history of a library
// song, a song of the departed singer and a song from outside the folder.
class RecoveryBuildTest : public RecoveryReadTest {
  protected:
    std::string media() const { return folder_.file("media"); }

    // Three songs plus a .cdg beside "Ann - One.mp3"; UnavailableMediaIsLeftOutAndReported calls
    // this again to rebuild the folder for each case.
    void SetUp() override {
        writeFileBytes(media() + "/Pop/Ann - One.mp3", "one");
        writeFileBytes(media() + "/Pop/Ann - One.cdg", "lyrics");
        writeFileBytes(media() + "/Bob - Two.mp4", "two");
        writeFileBytes(media() + "/Cy - Three.mp3", "three");
    }

    // The library comes from a real scan, so ids and stamps match what the reader finds again.
    EventModel typicalEvent() const {
        EventModel model;
        for (Song& song : jexo::core::scanMediaFolder(media())) model.insertSong(std::move(song));
        const auto song = [&](const char* relative) {
            return model.findSongByPath(media() + "/" + relative)->id;
        };
        // Gone is added first so it takes id 1, Ann 2 and Bob 3, the ids the history calls below
        // use.
        const std::uint32_t gone = model.addSinger("Gone");
        const std::uint32_t ann = model.addSinger("Ann");
        const std::uint32_t bob = model.addSinger("Bob");
        EXPECT_TRUE(model.restoreHistoryEntry(song("Pop/Ann - One.mp3"), 2, "Ann", 100));
        EXPECT_TRUE(model.restoreHistoryEntry(song("Cy - Three.mp3"), 1, "Gone", 200));
        // A song with id 0 from outside the media folder, recorded as a stored copy with its own
        // lyrics path.
        EXPECT_TRUE(model.appendHistoryRecord(
            Song{0, "/elsewhere/x.mp3", "X", "Ex", "mp3", "/elsewhere/x.cdg"}, 3, "Bob", 300));
        // Deleted only after its history entry, so the history still names a singer who is no
        // longer listed.
        EXPECT_TRUE(model.deleteSinger(gone));
        model.enqueueForSinger(song("Pop/Ann - One.mp3"), ann);
        model.enqueueForSinger(song("Cy - Three.mp3"), bob);
        model.enqueueForSinger(song("Bob - Two.mp4"), ann);
        EXPECT_TRUE(model.restoreCurrent(song("Bob - Two.mp4"), bob));
        EXPECT_TRUE(model.setPlaybackStatus(PlaybackStatus::Paused));
        model.setMusicVolume(0.4);
        EXPECT_TRUE(model.setSingerState(bob, jexo::core::SingerState::Skipped));
        return model;
    }

    // The status is changed just before saving; 61000 is the playback position in milliseconds.
    void saveTypicalEvent(PlaybackStatus status = PlaybackStatus::Paused) {
        EventModel model = typicalEvent();
        ASSERT_TRUE(model.setPlaybackStatus(status));
        ASSERT_TRUE(saveEventRecovery(model, media(), 61000));
    }

    struct Read {
        RecoveryLoadResult result;
        std::string event;
        std::string folder;
        EventModel model;
    };
    Read read(const std::string& override = {}) {
        // Outputs start empty; the description is made against the override folder when one is
        // given, so song paths there show short.
        Read out{RecoveryLoadResult::NotFound, "", "", EventModel()};
        std::uint64_t position = 0;
        out.result = readEventRecoveryFile(path(), out.model, out.folder, position, override);
        out.event = describe(out.model, position, override.empty() ? media() : override);
        return out;
    }
};

TEST_F(RecoveryBuildTest, ReadsBackTheSavedEventUnderNewIds) {
    saveTypicalEvent();
    // A "Ready" entry is accepted and stores nothing.
    QJsonObject file =
        QJsonDocument::fromJson(QByteArray::fromStdString(readFileBytes(path()))).object();
    // Ann (id 2) as Ready, which stores nothing, and Bob (id 3) as Skipped.
    file.insert("singerStates", QJsonArray{object({{"singerId", 2}, {"state", "Ready"}}),
                                           object({{"singerId", 3}, {"state", "Skipped"}})});
    writeFile(file);
    const Read r = read();
    ASSERT_EQ(r.result, RecoveryLoadResult::Loaded);
    // Singers are renumbered from 1 in order, and queue and current entries are numbered in
    // sequence, so the current is 4 after three queued songs. The departed singer's history keeps
    // id 0.
    EXPECT_EQ(r.event,
              "singers 1:Ann 2:Bob | states 2:Skipped"
              " | queue 1:Ann:Pop/Ann - One.mp3 2:Bob:Cy - Three.mp3 3:Ann:Bob - Two.mp4"
              " | current 4:Bob:Bob - Two.mp4 paused @61000"
              " | history 1:Ann:Pop/Ann - One.mp3 0:Gone:Cy - Three.mp3"
              " 2:Bob:(copy)/elsewhere/x.mp3");
    EXPECT_EQ(r.folder, media());
    EXPECT_DOUBLE_EQ(r.model.musicVolume(), 0.4);
    // Queue songs come from the library, lyrics included; a stored history
    // copy keeps what was recorded.
    EXPECT_EQ(r.model.queue()[0].song.cdgPath, media() + "/Pop/Ann - One.cdg");
    // The stored copy comes back equal to the Song that was recorded, lyrics path included.
    EXPECT_EQ(r.model.history()[2].song,
              (Song{0, "/elsewhere/x.mp3", "X", "Ex", "mp3", "/elsewhere/x.cdg"}));
    // The library came from the media index cache, which the read wrote.
    EXPECT_TRUE(std::filesystem::exists(dataFile("media-index-cache.tsv")));
    // The scan finds three songs; the .cdg is the lyrics of "Ann - One.mp3", not a song of its
    // own.
    EXPECT_EQ(r.model.songs().size(), 3u);
}

// The states as files written before hold them: entries in any order, a
// "Ready" entry storing nothing, and of two entries for one singer the last
// one that is not "Ready".
TEST_F(RecoveryBuildTest, SingerStatesReadAsTheFileGivesThem) {
    // One singerStates entry for the given saved singer id.
    const auto entry = [](int singerId, const char* state) {
        return object({{"singerId", singerId}, {"state", state}});
    };
    const struct {
        const char* name;
        std::optional<QJsonArray> entries;
        const char* states;
    } cases[] = {
        {"no member", std::nullopt, "states |"},
        {"none", QJsonArray{}, "states |"},
        {"rotation order", QJsonArray{entry(2, "Away"), entry(3, "Skipped")},
         "states 1:Away 2:Skipped |"},
        {"reversed order", QJsonArray{entry(3, "Skipped"), entry(2, "Away")},
         "states 1:Away 2:Skipped |"},
        {"ready after away", QJsonArray{entry(2, "Away"), entry(2, "Ready")}, "states 1:Away |"},
        {"skipped after away", QJsonArray{entry(2, "Away"), entry(2, "Skipped")},
         "states 1:Skipped |"},
    };
    // Saved once; each case edits its own copy of the saved file.
    saveTypicalEvent();
    const QJsonObject saved =
        QJsonDocument::fromJson(QByteArray::fromStdString(readFileBytes(path()))).object();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject file = saved;
        file.remove("singerStates");
        if (c.entries) file.insert("singerStates", *c.entries);
        writeFile(file);
        const Read r = read();
        ASSERT_EQ(r.result, RecoveryLoadResult::Loaded);
        // The states part sits between the singers and the next "|", so a match here also pins the
        // singer list.
        EXPECT_NE(r.event.find(std::string("singers 1:Ann 2:Bob | ") + c.states), std::string::npos)
            << r.event;
    }
}

TEST_F(RecoveryBuildTest, PlayingComesBackPaused) {
    // Saved as playing, the event must come back paused at the saved position.
    saveTypicalEvent(PlaybackStatus::Playing);
    const Read r = read();
    ASSERT_EQ(r.result, RecoveryLoadResult::Loaded);
    EXPECT_EQ(r.model.playbackStatus(), PlaybackStatus::Paused);
    EXPECT_NE(r.event.find("paused @61000"), std::string::npos);
}

// A performance sung to its end but still current comes back as the newest
// history entry, played at its completion time, with nothing current, and
// neither a position nor a status left to resume it by.
TEST_F(RecoveryBuildTest, ACompletedPerformanceComesBackAsHistory) {
    const EventModel model = typicalEvent();
    // The fourth argument, 4000.25, is the completion time the performance is recorded at.
    ASSERT_TRUE(saveEventRecovery(model, media(), 61000, 4000.25));
    const Read r = read();
    ASSERT_EQ(r.result, RecoveryLoadResult::Loaded);
    // Bob's performance becomes the last history entry as a library song, not a copy, and nothing
    // current or a position of 0 is left.
    EXPECT_EQ(r.event.substr(r.event.find(" | current")),
              " | current stopped @0 | history 1:Ann:Pop/Ann - One.mp3 0:Gone:Cy - Three.mp3"
              " 2:Bob:(copy)/elsewhere/x.mp3 2:Bob:Bob - Two.mp4");
    EXPECT_DOUBLE_EQ(r.model.history().back().playedAt, 4000.25);
}

TEST_F(RecoveryBuildTest, UnavailableMediaIsLeftOutAndReported) {
    struct Case {
        const char* name;
        std::function<void()> change;
        std::string event;
    };
    // Singers and states are the same in every case; only songs drop out.
    const std::string everyone = "singers 1:Ann 2:Bob | states 2:Skipped";
    const Case cases[] = {
        {"queued song deleted", [&] { std::filesystem::remove(media() + "/Cy - Three.mp3"); },
         everyone + " | queue 1:Ann:Pop/Ann - One.mp3 2:Ann:Bob - Two.mp4"
                    " | current 3:Bob:Bob - Two.mp4 paused @61000"
                    " | history 1:Ann:Pop/Ann - One.mp3 0:Gone:(copy)Cy - Three.mp3"
                    " 2:Bob:(copy)/elsewhere/x.mp3"},
        {"queued song touched",
         [&] {
             // Access and modification times set to one second past the epoch, so the file no
             // longer matches the stamp saved with it.
             const timespec times[2] = {{1, 0}, {1, 0}};
             utimensat(AT_FDCWD, (media() + "/Cy - Three.mp3").c_str(), times, 0);
         },
         everyone + " | queue 1:Ann:Pop/Ann - One.mp3 2:Ann:Bob - Two.mp4"
                    " | current 3:Bob:Bob - Two.mp4 paused @61000"
                    " | history 1:Ann:Pop/Ann - One.mp3 0:Gone:Cy - Three.mp3"
                    " 2:Bob:(copy)/elsewhere/x.mp3"},
        {"current song deleted", [&] { std::filesystem::remove(media() + "/Bob - Two.mp4"); },
         everyone + " | queue 1:Ann:Pop/Ann - One.mp3 2:Bob:Cy - Three.mp3"
                    " | current stopped @0"
                    " | history 1:Ann:Pop/Ann - One.mp3 0:Gone:Cy - Three.mp3"
                    " 2:Bob:(copy)/elsewhere/x.mp3"},
        {"media folder gone", [&] { std::filesystem::rename(media(), folder_.file("elsewhere")); },
         everyone + " | queue | current stopped @0"
                    " | history 1:Ann:(copy)Pop/Ann - One.mp3 0:Gone:(copy)Cy - Three.mp3"
                    " 2:Bob:(copy)/elsewhere/x.mp3"},
    };
    // Each case starts over: the folder moved away is removed, the media files are written again
    // and the event is saved again, because every change spoils the media for the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder_.file("elsewhere"));
        std::filesystem::remove_all(dataFolder());
        SetUp();
        saveTypicalEvent();
        c.change();
        const Read r = read();
        // Something was left out in each case, and that is reported as MediaUnavailable rather
        // than Loaded.
        EXPECT_EQ(r.result, RecoveryLoadResult::MediaUnavailable);
        EXPECT_EQ(r.event, c.event);
        // The folder comes back as saved even when its songs are gone.
        EXPECT_EQ(r.folder, media());
    }
}

TEST_F(RecoveryBuildTest, MovesTheEventOntoAReplacementFolder) {
    saveTypicalEvent();
    // A history song whose texts no longer match its file keeps the path it
    // was recorded with.
    QJsonObject file =
        QJsonDocument::fromJson(QByteArray::fromStdString(readFileBytes(path()))).object();
    // The second history entry, the departed singer's "Cy - Three.mp3", gets a title that no
    // longer matches its file.
    editElement(file, "history", 1, [](QJsonObject& item) { item.insert("title", "Other"); });
    writeFile(file);
    const std::string moved = folder_.file("moved");
    std::filesystem::rename(media(), moved);

    // Read with the moved folder as the override.
    const Read r = read(moved);
    // The song from outside the old folder stays a stored copy instead of
    // making the file damaged.
    ASSERT_EQ(r.result, RecoveryLoadResult::Loaded);
    // Queue, current and the first history entry are rebased and show short under the moved
    // folder; the edited entry keeps its full old path as a copy.
    EXPECT_EQ(r.event,
              "singers 1:Ann 2:Bob | states 2:Skipped"
              " | queue 1:Ann:Pop/Ann - One.mp3 2:Bob:Cy - Three.mp3 3:Ann:Bob - Two.mp4"
              " | current 4:Bob:Bob - Two.mp4 paused @61000"
              " | history 1:Ann:Pop/Ann - One.mp3 0:Gone:(copy)" +
                  media() + "/Cy - Three.mp3 2:Bob:(copy)/elsewhere/x.mp3");
    EXPECT_EQ(r.folder, moved);
    // The copy keeps the title it was recorded with.
    EXPECT_EQ(r.model.history()[1].song.title, "Other");
}

TEST_F(RecoveryBuildTest, OlderVersionsFindSongsByTheirPaths) {
    const std::string song = media() + "/Pop/Ann - One.mp3";
    // A version 2 file: items with no stamps or texts, and a history entry with no singer name.
    writeFile(object({
        {"version", 2},
        {"mediaFolder", QString::fromStdString(media())},
        {"singers", QJsonArray{object({{"id", 5}, {"name", "Ann"}})}},
        {"queue",
         QJsonArray{object({{"singerId", 5}, {"songPath", QString::fromStdString(song)}})}},
        {"history", QJsonArray{object(
                        {{"singerId", 5}, {"songPath", "/elsewhere/old.mp3"}, {"playedAt", 1}})}},
    }));
    Read r = read();
    ASSERT_EQ(r.result, RecoveryLoadResult::Loaded);
    // The queued song is found in the library by its path; the history entry gets the name
    // "Singer" and stays a copy.
    EXPECT_EQ(r.event,
              "singers 1:Ann | states | queue 1:Ann:Pop/Ann - One.mp3 | current stopped @0"
              " | history 1:Singer:(copy)/elsewhere/old.mp3");
    // Titles of stored copies that were never recorded come from the path.
    EXPECT_EQ(r.model.history()[0].song.title, "old");

    // Moved, a version 2 song is found through its place in the old folder.
    const std::string moved = folder_.file("moved");
    std::filesystem::rename(media(), moved);
    r = read(moved);
    ASSERT_EQ(r.result, RecoveryLoadResult::Loaded);
    // After the move, the version 2 song's place under the old folder leads to the same place
    // under the new one.
    EXPECT_EQ(r.model.queue()[0].song.path, moved + "/Pop/Ann - One.mp3");
}

TEST_F(RecoveryBuildTest, ScansTheFolderWhenNoCacheCanBeKept) {
    saveTypicalEvent();
    // The path is taken before the environment is cleared; as the saver's output under
    // LOCALAPPDATA in RecoveryLoadTest shows, the data folder follows these variables.
    const std::string file = path();
    testing::ScopedEnvironment noLocal("LOCALAPPDATA", std::nullopt);
    testing::ScopedEnvironment noXdg("XDG_DATA_HOME", std::nullopt);
    testing::ScopedEnvironment noHome("HOME", std::nullopt);
    // With no place for a media index cache, the reader must scan the folder itself, still find
    // all three queued songs, and write no cache file.
    EventModel model;
    std::string folder;
    std::uint64_t position = 0;
    EXPECT_EQ(readEventRecoveryFile(file, model, folder, position, ""), RecoveryLoadResult::Loaded);
    EXPECT_EQ(model.queue().size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(dataFile("media-index-cache.tsv")));
}

}  // namespace
}  // namespace jexo::desktop
