/*
 * Serves log lines to a list view out of one growing string. m_ends holds the running end offset
 * of each line, so a line's start is the end of the one before it, and data(), Line() and Length()
 * all work from that pair. Append and Clear have to change m_text, m_ends and m_longestRow
 * together, between the begin and end calls that tell the view.
 */
#include "tarvik/window/IoLogModel.h"

#include <QString>
#include <climits>

namespace tarvik {

int CIoLogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_ends.size());
}

QVariant CIoLogModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const size_t row = static_cast<size_t>(index.row());
    // After "ab" and "cde" the text is "abcde" and m_ends is {2, 5}, so row 1 spans the bytes from
    // 2 up to 5.
    const size_t begin = row == 0 ? 0 : m_ends[row - 1];
    return QString::fromUtf8(m_text.data() + begin, static_cast<qsizetype>(m_ends[row] - begin));
}

void CIoLogModel::Append(const std::vector<std::string>& lines) {
    // A list view counts its rows in an int: beyond that the oldest lines would have to go, which a
    // session never comes near (it would take years of traffic).
    const size_t room = static_cast<size_t>(INT_MAX) - m_ends.size();
    const size_t count = lines.size() < room ? lines.size() : room;
    // beginInsertRows takes an inclusive last row, so an empty batch would announce a range that
    // ends before it starts.
    if (count == 0) {
        return;
    }
    const int first = static_cast<int>(m_ends.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(count) - 1);
    for (size_t i = 0; i < count; ++i) {
        m_text += lines[i];
        m_ends.push_back(m_text.size());
        // The new end is already stored, so Length can be asked about any row up to this one.
        // Lengths are bytes of UTF-8, and of equally long lines the earliest stays.
        if (m_longestRow < 0 || lines[i].size() > Length(m_longestRow)) {
            m_longestRow = first + static_cast<int>(i);
        }
    }
    endInsertRows();
}

void CIoLogModel::Clear() {
    beginResetModel();
    m_text.clear();
    m_text.shrink_to_fit();
    m_ends.clear();
    m_ends.shrink_to_fit();
    m_longestRow = -1;
    endResetModel();
}

size_t CIoLogModel::Length(int row) const {
    const size_t r = static_cast<size_t>(row);
    return m_ends[r] - (r == 0 ? 0 : m_ends[r - 1]);
}

std::string CIoLogModel::Line(int row) const {
    if (row < 0 || row >= rowCount()) {
        return {};
    }
    const size_t r = static_cast<size_t>(row);
    const size_t begin = r == 0 ? 0 : m_ends[r - 1];
    return m_text.substr(begin, m_ends[r] - begin);
}

}  // namespace tarvik
