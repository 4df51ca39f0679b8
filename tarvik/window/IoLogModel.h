#pragma once
#include <QAbstractListModel>
#include <string>
#include <vector>

namespace tarvik {

// The lines of the I/O log, newest last, for the window's log view. The lines are kept as one
// block of text with the end of each line beside it, so that a million lines cost little more than
// their characters, and they arrive in batches: one row insertion for all the lines a pass of the
// event loop brings.
class CIoLogModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void Append(const std::vector<std::string>& lines);
    void Clear();
    std::string Line(int row) const;
    // The row of the longest line since the last Clear (-1 while there is none): the line the view
    // measures for the width of its column.
    int LongestRow() const { return m_longestRow; }

private:
    size_t Length(int row) const;

    std::string m_text;
    std::vector<size_t> m_ends;  // m_ends[i]: the end of line i in m_text
    int m_longestRow = -1;
};

}  // namespace tarvik
