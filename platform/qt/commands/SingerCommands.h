#pragma once

// The operator's commands on singers: adding, renaming, moving and deleting
// them. Each changing command passes the edit guard, opens an undo boundary
// with its label, makes one change, commits, refreshes the lists, saves the
// recovery file and ends with one status message; a failure none of its
// branches foresaw ends as one status message too. UI thread only.

#include <QObject>
#include <cstdint>
#include <string_view>

#include "platform/qt/commands/CommandsDeps.h"
#include "platform/qt/system/Coroutines.h"

namespace jexo::desktop {

// Whether `text` is empty or holds only ASCII white space (space, tab, line
// feed, vertical tab, form feed, carriage return).
bool isBlankSingerName(std::string_view text);

class SingerCommands : public QObject {
    Q_OBJECT

  public:
    // `deps` and `widgets` must outlive the commands.
    SingerCommands(const CommandsDeps& deps, const CommandWidgets& widgets)
        : deps_(deps), widgets_(widgets) {}

    // Appends the name box's singer to the rotation and selects it; a blank
    // name keeps the box as it is and gives it the focus.
    void addSinger();
    // Gives the selected singer the name box's text; a name that ends up
    // unchanged records nothing.
    void renameSinger();
    // Moves the selected singer one row up or down the rotation.
    void moveSingerUp();
    void moveSingerDown();
    // Asks, then removes the selected singer with their queued songs and
    // their state. The current performer is never removed, also when they
    // became current while the question was open.
    FireAndForget onDeleteSingerClicked();

  private:
    void add();
    void rename();
    // The selected singer's row, after taking the row of the selected id
    // when the list has no valid current row; -1 when there is none.
    int selectedSingerRow(std::uint32_t singerId);
    void moveSinger(bool up);

    const CommandsDeps& deps_;
    const CommandWidgets& widgets_;
};

}  // namespace jexo::desktop
