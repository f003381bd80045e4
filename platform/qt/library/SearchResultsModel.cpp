/*
 * Serves a flat table of search result rows to Qt views: setRows swaps the whole vector inside a
 * model reset, and data reads the row and column of each index to give title, artist or file name
 * as UTF-8 decoded text. The media check column is not stored. Each display or tooltip request
 * calls the preflightText function with the row's song id, so its text follows whatever that
 * function returns when the cell is drawn.
 */
#include "platform/qt/library/SearchResultsModel.h"

namespace jexo::desktop {

SearchResultsModel::SearchResultsModel(std::function<QString(std::uint32_t)> preflightText,
                                       QObject* parent)
    : QAbstractTableModel(parent), preflightText_(std::move(preflightText)) {}

void SearchResultsModel::setRows(std::vector<SearchResultRow> rows) {
    // The reset brackets the move so that attached views drop every cached index before rows_
    // changes.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int SearchResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int SearchResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SearchResultsModel::data(const QModelIndex& index, int role) const {
    // An index outside the held rows gives an empty QVariant; for example, row 5 when only 3 rows
    // are held.
    if (!index.isValid() || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= rows_.size()) {
        return {};
    }
    const SearchResultRow& row = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::AccessibleTextRole) return searchResultAccessibleName(row);
    // Tooltips repeat the display text, and every role other than accessible text, display and
    // tooltip is empty.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    switch (index.column()) {
        case TitleColumn:
            return QString::fromUtf8(row.title);
        case ArtistColumn:
            return QString::fromUtf8(row.artist);
        case PreflightColumn:
            // Without a preflight function the media check cell shows an empty string.
            return preflightText_ ? preflightText_(row.songId) : QString();
        case FileNameColumn:
            return QString::fromUtf8(row.fileName);
        default:
            return {};
    }
}

QVariant SearchResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case TitleColumn:
            return QStringLiteral("Title");
        case ArtistColumn:
            return QStringLiteral("Artist");
        case PreflightColumn:
            return QStringLiteral("Media check");
        case FileNameColumn:
            return QStringLiteral("File name");
        default:
            return {};
    }
}

QString searchResultAccessibleName(const SearchResultRow& row) {
    // With title "Song", artist "Band" and file "a.mp3" this gives "Song — Band · a.mp3"; an empty
    // title leads with the file name, which then also ends the name.
    QString name = QString::fromUtf8(row.title.empty() ? row.fileName : row.title);
    if (!row.artist.empty()) name += QStringLiteral(" \u2014 ") + QString::fromUtf8(row.artist);
    if (!row.fileName.empty()) name += QStringLiteral(" \u00b7 ") + QString::fromUtf8(row.fileName);
    return name;
}

}  // namespace jexo::desktop
