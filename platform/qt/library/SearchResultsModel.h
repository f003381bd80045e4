#pragma once

// The library results list's model: one row per search result with the
// columns title, artist, media check and file name. The media check column
// is asked of a function per visible cell, so that a finished preflight
// shows without rebuilding the rows.

#include <QAbstractTableModel>
#include <QString>
#include <functional>
#include <vector>

#include "platform/qt/library/LibrarySearch.h"

namespace jexo::desktop {

class SearchResultsModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column { TitleColumn = 0, ArtistColumn, PreflightColumn, FileNameColumn, ColumnCount };

    explicit SearchResultsModel(std::function<QString(std::uint32_t)> preflightText,
                                QObject* parent = nullptr);

    // Replaces every row at once.
    void setRows(std::vector<SearchResultRow> rows);
    const std::vector<SearchResultRow>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // Display texts per column; the accessible text of every cell names the
    // whole row: the title (the file name when it has none), " — " and the
    // artist when there is one, " · " and the file name when there is one.
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::function<QString(std::uint32_t)> preflightText_;
    std::vector<SearchResultRow> rows_;
};

// The accessible name of one result row.
QString searchResultAccessibleName(const SearchResultRow& row);

}  // namespace jexo::desktop
