#pragma once

// A window over an event built with ModelBuilder, for the tests of the
// operator's singer, queue and rotation commands: the lists refreshed as
// after a command, the status line, and a selection made as the operator
// makes it.

#include <QAbstractItemModel>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/testing/ModelBuilder.h"
#include "platform/qt/tests/WindowFixture.h"

namespace jexo::desktop::testing {

class EventCommandTest : public WindowTest {
  protected:
    // A table of cases builds one window per case: each starts without the
    // recovery file the one before saved.
    MainWindow& windowOver(jexo::core::EventModel model) {
        std::filesystem::remove(recoveryFile());
        std::filesystem::remove(recoveryFile() + ".bak");
        MainWindow& w = makeWindow();
        w.session().model() = std::move(model);
        refreshAll();
        return w;
    }
    void refreshAll(std::uint32_t singerToSelect = 0) {
        window().lists().refreshAll(singerToSelect);
    }
    jexo::core::EventModel& model() { return window().session().model(); }
    QString status() { return control<QLabel>("statusText")->text(); }
    std::string rotation() { return jexo::core::testsupport::rotationText(model()); }
    std::string queue() { return jexo::core::testsupport::queueText(model()); }
    std::size_t undoSteps() { return window().session().undoRecords().size(); }

    // Selects the singer's row as a click on it does.
    void selectSinger(std::string_view name) {
        const std::uint32_t id = jexo::core::testsupport::singerIdOf(model(), name);
        ASSERT_NE(id, 0u) << name;
        window().lists().selectSinger(id);
    }
    // Selects the singer's queue entry `token` ("A2") in the queue list.
    void selectQueued(std::string_view token) {
        selectSinger(token.substr(0, 1));
        const std::uint32_t id = jexo::core::testsupport::entryIdOf(model(), token);
        ASSERT_NE(id, 0u) << token;
        window().lists().selectQueueEntry(id);
    }
    // The Library overlay open on current results showing `labels`' songs,
    // with the row of `selected` selected.
    void showLibraryResults(std::string_view labels, std::string_view selected) {
        std::vector<SearchResultRow> rows;
        for (const std::string& label : jexo::core::testsupport::words(labels)) {
            rows.push_back({jexo::core::testsupport::songIdOf(model(), label), label, "", ""});
        }
        window().library().renderSearchResults(rows);
        window().openLibraryOverlay();
        selectLibrarySong(selected);
    }
    void selectLibrarySong(std::string_view label) {
        const auto& ids = window().library().visibleSongIds();
        const auto found =
            std::find(ids.begin(), ids.end(), jexo::core::testsupport::songIdOf(model(), label));
        ASSERT_NE(found, ids.end()) << label;
        QTableView& list = *control<QTableView>("libraryResultsList");
        list.setCurrentIndex(list.model()->index(static_cast<int>(found - ids.begin()), 0));
    }
};

}  // namespace jexo::desktop::testing
