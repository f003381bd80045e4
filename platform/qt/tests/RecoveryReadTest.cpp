#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <functional>

#include "platform/qt/store/RecoveryDocument.h"
#include "platform/qt/tests/TestSupport.h"

namespace JexoWindows {
namespace {

using testing::writeFileBytes;

QJsonObject object(std::initializer_list<std::pair<QString, QJsonValue>> members) {
    QJsonObject result;
    for (const auto& [name, value] : members) result.insert(name, value);
    return result;
}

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
    QJsonArray elements = file.value(array).toArray();
    QJsonObject element = elements.at(index).toObject();
    edit(element);
    elements.replace(index, element);
    file.insert(array, elements);
}

void editCurrent(QJsonObject& file, const std::function<void(QJsonObject&)>& edit) {
    QJsonObject current = file.value("current").toObject();
    edit(current);
    file.insert("current", current);
}

QJsonArray repeated(const QJsonValue& value, int count) {
    QJsonArray array;
    for (int i = 0; i < count; ++i) array.append(value);
    return array;
}

// Singers with the ids 1 to `count`.
QJsonArray numberedSingers(int count) {
    QJsonArray singers;
    for (int id = 1; id <= count; ++id) singers.append(object({{"id", id}, {"name", "S"}}));
    return singers;
}

class RecoveryReadTest : public testing::StoreTest {
  protected:
    std::string path() const { return dataFile("event-recovery.json"); }

    void writeFile(const QJsonObject& file) {
        writeFileBytes(path(), QJsonDocument(file).toJson(QJsonDocument::Compact).toStdString());
    }

    RecoveryLoadResult open(const std::string& override = {}) {
        RecoveryDocument document;
        return openRecoveryDocument(path(), override, document);
    }
};

TEST_F(RecoveryReadTest, EveryBrokenRuleMakesTheFileDamaged) {
    using Edit = std::function<void(QJsonObject&)>;
    struct Case {
        const char* name;
        Edit edit;
    };
    const auto set = [](const char* name, QJsonValue value) -> Edit {
        return [=](QJsonObject& file) { file.insert(name, value); };
    };
    const auto drop = [](const char* name) -> Edit {
        return [=](QJsonObject& file) { file.remove(name); };
    };
    const auto singer = [](const char* name, QJsonValue value) -> Edit {
        return [=](QJsonObject& file) {
            editElement(file, "singers", 0, [&](QJsonObject& s) { s.insert(name, value); });
        };
    };
    const auto queued = [](const char* name, QJsonValue value) -> Edit {
        return [=](QJsonObject& file) {
            editElement(file, "queue", 0, [&](QJsonObject& item) {
                if (value.isUndefined()) {
                    item.remove(name);
                } else {
                    item.insert(name, value);
                }
            });
        };
    };
    const auto finished = [](const char* name, QJsonValue value) -> Edit {
        return [=](QJsonObject& file) {
            editElement(file, "history", 0, [&](QJsonObject& item) {
                if (value.isUndefined()) {
                    item.remove(name);
                } else {
                    item.insert(name, value);
                }
            });
        };
    };
    const auto state = [](QJsonValue singerId, QJsonValue text) -> Edit {
        return [=](QJsonObject& file) {
            file.insert("singerStates",
                        QJsonArray{object({{"singerId", singerId}, {"state", text}})});
        };
    };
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
             file.insert("current", "b.mp3");
             file.insert("playbackStatus", "stopped");
         }},
        {"singer id 0", singer("id", 0)},
        {"singer id above the limit", singer("id", 1000000001)},
        {"singer id as text", singer("id", "7")},
        {"duplicate singer id",
         [](QJsonObject& file) {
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
             editCurrent(file, [](QJsonObject& c) { c.insert("singerId", 8); });
         }},
        {"history without playedAt", finished("playedAt", absent)},
        {"negative playedAt", finished("playedAt", -1)},
        {"playedAt as text", finished("playedAt", "10")},
        {"history without format", finished("format", absent)},
        {"history singer id above the limit", finished("singerId", 1000000001)},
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
             file.insert("playbackStatus", "playing");
             file.insert("current", QJsonValue::Null);
         }},
        {"version 2 item with relative path",
         [](QJsonObject& file) {
             file.insert("version", 2);
             file.insert("singerStates", QJsonArray());
         }},
    };
    writeFile(validFile());
    ASSERT_EQ(open(), RecoveryLoadResult::Loaded);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject file = validFile();
        c.edit(file);
        writeFile(file);
        EXPECT_EQ(open(), RecoveryLoadResult::Damaged);
    }
}

TEST_F(RecoveryReadTest, OptionalMembersTakeTheirDefaults) {
    using Edit = std::function<void(QJsonObject&)>;
    const std::pair<const char*, Edit> cases[] = {
        {"current null, stopped",
         [](QJsonObject& file) {
             file.insert("current", QJsonValue::Null);
             file.insert("playbackStatus", "stopped");
         }},
        {"no volume, position, status or states",
         [](QJsonObject& file) {
             for (const char* name :
                  {"musicVolume", "playbackPositionMs", "playbackStatus", "singerStates"}) {
                 file.remove(name);
             }
         }},
        {"Ready state",
         [](QJsonObject& file) {
             file.insert("singerStates", QJsonArray{object({{"singerId", 9}, {"state", "Ready"}})});
         }},
        {"version 3 without stamps",
         [](QJsonObject& file) {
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

    writeFile(validFile());
    RecoveryDocument document;
    ASSERT_EQ(openRecoveryDocument(path(), "/new", document), RecoveryLoadResult::Loaded);
    EXPECT_EQ(document.recordedFolder, "/m");
    EXPECT_EQ(document.libraryFolder, "/new");
    EXPECT_TRUE(document.rebasing);
    EXPECT_EQ(document.playbackPositionMs, 61000u);
    EXPECT_EQ(document.playbackStatus, jexo::core::PlaybackStatus::Paused);
    EXPECT_EQ(open("relative/folder"), RecoveryLoadResult::Damaged);
}

TEST_F(RecoveryReadTest, EmptyEventIsValidOnlyFromVersion4) {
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
    writeFile(object({{"version", 5}, {"mediaFolder", 3}, {"singers", "none"}}));
    EXPECT_EQ(open(), RecoveryLoadResult::NewerVersion);
    writeFile(object({{"version", 2147483647}}));
    EXPECT_EQ(open(), RecoveryLoadResult::NewerVersion);
    writeFile(object({{"version", 2147483648.0}}));
    EXPECT_EQ(open(), RecoveryLoadResult::Damaged);
}

TEST_F(RecoveryReadTest, MissingFilesAreNotFoundAndUnreadableOnesDamaged) {
    RecoveryDocument document;
    EXPECT_EQ(openRecoveryDocument("", "", document), RecoveryLoadResult::NotFound);
    EXPECT_EQ(open(), RecoveryLoadResult::NotFound);
    EXPECT_EQ(openRecoveryDocument(dataFile("no/such/folder/event-recovery.json"), "", document),
              RecoveryLoadResult::NotFound);

    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a folder", [&] { std::filesystem::create_directories(path()); }},
        {"empty", [&] { writeFileBytes(path(), ""); }},
        {"not JSON", [&] { writeFileBytes(path(), "{\"version\":4,"); }},
        {"an array", [&] { writeFileBytes(path(), "[]"); }},
        {"an empty object", [&] { writeFileBytes(path(), "{}"); }},
        {"over 32 MiB",
         [&] {
             writeFile(validFile());
             std::filesystem::resize_file(path(), 0x2000000 + 1);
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
        std::filesystem::remove_all(dataFolder());
        std::filesystem::create_directories(dataFolder());
        c.make();
        EXPECT_EQ(open(), RecoveryLoadResult::Damaged);
    }
}

}  // namespace
}  // namespace JexoWindows
