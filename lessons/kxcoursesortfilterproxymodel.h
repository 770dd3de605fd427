#pragma once

#include <QSortFilterProxyModel>

// The home page's view of the lesson list: newest creation time first (lessons created at the
// same moment in the list's order, whatever was filtered or inserted since), optionally only the
// favourite lessons. It sorts and filters
// by the lesson object of role 257; the lesson list announces no data change for a lesson's
// fields, so a changed favourite flag or creation time shows at the next setFilterFavorite() or
// reload. GUI thread only.
class KxCourseSortFilterProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
    // Whether only favourites pass, for a page that shows the filter (it outlives the page).
    Q_PROPERTY(bool filterFavorite READ filterFavorite NOTIFY filterFavoriteChanged)
public:
    explicit KxCourseSortFilterProxyModel(QObject* parent = nullptr);

    bool filterFavorite() const { return m_filterFavorite; }
    // Flips the favourite filter and filters every row again.
    Q_INVOKABLE void setFilterFavorite();

signals:
    void filterFavoriteChanged(bool filterFavorite);

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;
    bool lessThan(const QModelIndex& source_left, const QModelIndex& source_right) const override;

private:
    bool m_filterFavorite = false;
};
