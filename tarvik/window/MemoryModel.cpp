/*
 * Presents the emulated ROM and RAM as a table with a row of bytes, their characters and their
 * labels. Rebuild lays the two ranges out as segments, and the row and address helpers translate
 * between them. Cells are drawn from m_cache, which CachedRow fills on demand and Refresh replaces
 * with a new reading, marking the bytes that differ. Labels are held by address in m_locations and
 * so outlive a Rebuild. Edits are not written here: setData emits a request, and the cell changes
 * when a later Refresh reads the new value.
 */
#include "tarvik/window/MemoryModel.h"

#include <QBrush>
#include <QColor>
#include <algorithm>

#include "tarvik/EmulatedMemory.h"

namespace tarvik {

namespace {

const QColor kChangedColour(255, 214, 102);
const QColor kPageColour(204, 226, 255);
const QColor kGeneratorColour(214, 240, 204);
const QColor kLabelColour(236, 236, 236);

QString Hex(uint32_t value, int digits) {
    // The digit count is a minimum: a larger value is shown in full, not cut.
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

// One or two hexadecimal digits, as a byte is typed into its cell.
std::optional<uint8_t> ParseByte(const QString& text) {
    const QString digits = text.trimmed();
    // Two digits at most keep the value within 255, so the cast below loses nothing.
    if (digits.isEmpty() || digits.size() > 2) {
        return std::nullopt;
    }
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    if (!ok) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(value);
}

QString Describe(const MemoryLabel& label) {
    QString text = QString::fromStdString(label.label);
    if (label.kind == MemoryLabel::Kind::StatusIndicator) {
        text += QStringLiteral(" bit %1").arg(label.bit);
    }
    return text;
}

}  // namespace

CMemoryModel::CMemoryModel(const EmulatedMemory& memory, QObject* parent)
    : QAbstractTableModel(parent), m_memory(memory) {
    // Without this the model would have no rows until someone called Rebuild.
    Rebuild();
}

int CMemoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int CMemoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

// Has to run again whenever the size or place of ROM or RAM changes, since rows, segments and
// cached bytes all depend on them. An area of size 0 gets no segment.
void CMemoryModel::Rebuild() {
    beginResetModel();
    m_segments.clear();
    m_cache.clear();
    const MemoryRanges ranges = m_memory.Ranges();
    std::vector<Segment> segments;
    if (const size_t size = m_memory.RomSize(); size > 0) {
        segments.push_back(Segment{ranges.romStart, size, 0, 0});
    }
    if (const size_t size = m_memory.RamSize(); size > 0) {
        segments.push_back(Segment{ranges.ramStart, size, 0, 0});
    }
    // Sorting by start address makes row numbers rise with addresses, whichever of the two areas
    // lies lower.
    std::sort(segments.begin(), segments.end(),
              [](const Segment& a, const Segment& b) { return a.start < b.start; });
    // A view counts its rows in an int: 16 bytes a row reach 32 GiB, more than two 32-bit ranges.
    int rows = 0;
    for (Segment& segment : segments) {
        segment.firstRow = rows;
        // Rounded up so that a last, partly filled row is counted: 40 bytes give (40 + 15) / 16 =
        // 3 rows.
        segment.rows = static_cast<int>((segment.size + kBytesPerRow - 1) / kBytesPerRow);
        rows += segment.rows;
        m_segments.push_back(segment);
    }
    m_rows = rows;
    endResetModel();
}

const CMemoryModel::Segment* CMemoryModel::SegmentOf(int row) const {
    for (const Segment& segment : m_segments) {
        if (row >= segment.firstRow && row < segment.firstRow + segment.rows) {
            return &segment;
        }
    }
    return nullptr;
}

// A row outside the segments gives 0, which can also be a real address, so callers tell the two
// apart by BytesInRow. With a segment at 8000 hexadecimal whose first row is 3, row 5 starts at
// 8020.
uint32_t CMemoryModel::RowAddress(int row) const {
    const Segment* segment = SegmentOf(row);
    return segment == nullptr
               ? 0
               : segment->start + static_cast<uint32_t>(row - segment->firstRow) * kBytesPerRow;
}

int CMemoryModel::BytesInRow(int row) const {
    const Segment* segment = SegmentOf(row);
    if (segment == nullptr) {
        return 0;
    }
    // The last row of a segment may be short: with 40 bytes its third row starts at offset 32 and
    // holds 8.
    const uint64_t offset = static_cast<uint64_t>(row - segment->firstRow) * kBytesPerRow;
    return static_cast<int>(std::min<uint64_t>(kBytesPerRow, segment->size - offset));
}

std::optional<int> CMemoryModel::RowOf(uint32_t address) const {
    for (const Segment& segment : m_segments) {
        // The distance from the start is compared with the size, because start + size could
        // overflow for a segment that reaches the top of the address space.
        if (address >= segment.start && address - segment.start < segment.size) {
            return segment.firstRow + static_cast<int>((address - segment.start) / kBytesPerRow);
        }
    }
    return std::nullopt;
}

QModelIndex CMemoryModel::IndexOf(uint32_t address) const {
    const std::optional<int> row = RowOf(address);
    // The column is the distance from the row's own start. Rows begin at the segment's start,
    // which need not be a multiple of 16, so the address's last hexadecimal digit would not do.
    return row ? index(*row, static_cast<int>(address - RowAddress(*row))) : QModelIndex();
}

// Bit i stands for the byte at address + i, so a row of 16 just fits the mask. A page that starts
// 8 bytes into a full row and runs past its end gives FF00. The pages are those Refresh last
// noted, not a fresh query.
uint16_t CMemoryModel::ShadowMask(uint32_t address, int count) const {
    uint16_t mask = 0;
    for (size_t n = 0; n < m_pageEnabled.size(); ++n) {
        if (!m_pageEnabled[n]) {
            continue;
        }
        for (int i = 0; i < count; ++i) {
            const uint32_t byte = address + static_cast<uint32_t>(i);
            if (byte >= m_pageAddress[n] && byte - m_pageAddress[n] < EmulatedMemory::kPageSize) {
                mask = static_cast<uint16_t>(mask | (1u << i));
            }
        }
    }
    return mask;
}

void CMemoryModel::ReadRows(int first, int last, std::map<int, Row>& into) const {
    const MemoryRanges ranges = m_memory.Ranges();
    const bool romImage = m_memory.RomSize() > 0;
    for (int row = first; row <= last; ++row) {
        Row read;
        read.count = BytesInRow(row);
        const uint32_t address = RowAddress(row);
        // A row at a time: the pages take part in a read where they hold its first or last byte,
        // so a short read shows each byte as a tool's read of it would.
        if (read.count == 0 ||
            !m_memory.ReadMemory(address, static_cast<uint32_t>(read.count), read.bytes.data())) {
            // A row that cannot be read is kept with no bytes, and its cells stay empty.
            read.count = 0;
        }
        // Pages are marked just where they cover a loaded ROM image. Elsewhere the mask stays 0.
        const bool inRom = romImage && address >= ranges.romStart && address <= ranges.romEnd;
        read.shadowed = inRom ? ShadowMask(address, read.count) : 0;
        into[row] = read;
    }
}

// Reads a row the first time it is asked for and then returns the kept copy, so all roles of a
// cell agree until the next Refresh. The reference stays valid while other rows are added to the
// map, but not past a Refresh or Rebuild.
const CMemoryModel::Row& CMemoryModel::CachedRow(int row) const {
    auto found = m_cache.find(row);
    if (found == m_cache.end()) {
        ReadRows(row, row, m_cache);
        found = m_cache.find(row);
    }
    return found->second;
}

// Takes the visible rows and a millisecond clock. Rows outside the range are dropped from the
// cache and read anew when asked for, without change marks.
void CMemoryModel::Refresh(int first, int last, uint32_t now) {
    // The page state must be noted before ReadRows, which builds each row's shadow mask from it.
    for (int n = 0; n < static_cast<int>(m_pageEnabled.size()); ++n) {
        m_pageEnabled[n] = m_memory.GetPageEnabled(n) != 0;
        m_pageAddress[n] = m_memory.GetPageAddress(n);
    }
    first = std::max(first, 0);
    // With no rows at all last becomes -1, and the call ends after emptying the cache.
    last = std::min(last, m_rows - 1);
    if (first > last) {
        m_cache.clear();
        return;
    }
    std::map<int, Row> fresh;
    ReadRows(first, last, fresh);
    // The cells to draw again, one by one: a view repaints a single cell for a change of one, but
    // all it shows for a change of a range.
    std::vector<std::pair<int, int>> cells;
    for (auto& [row, read] : fresh) {
        const auto kept = m_cache.find(row);
        // A row that was not kept has not been drawn since it was read: nothing to draw again.
        if (kept == m_cache.end()) {
            continue;
        }
        const Row& before = kept->second;
        const bool shadowChanged = before.shadowed != read.shadowed;
        bool bytesChanged = false;
        for (int i = 0; i < read.count; ++i) {
            bool repaint = shadowChanged;
            // A byte counts as changed only if the earlier reading had it too. One that has just
            // become readable has nothing to be compared with.
            if (i < before.count && before.bytes[i] != read.bytes[i]) {
                read.changed[i] = true;
                read.changedAt[i] = now;
                repaint = bytesChanged = true;
            } else if (i < before.count && before.changed[i]) {
                // A mark lasts its second, then the cell is drawn plain again.
                read.changed[i] = static_cast<uint32_t>(now - before.changedAt[i]) < kHighlightMs;
                read.changedAt[i] = before.changedAt[i];
                // A mark that still lasts needs no new drawing. The cell is listed once, on the
                // pass where its mark runs out.
                repaint = repaint || !read.changed[i];
            }
            if (repaint) {
                cells.emplace_back(row, i);
            }
        }
        // The characters cell shows all the row's bytes, so one entry covers any number of
        // changes.
        if (bytesChanged) {
            cells.emplace_back(row, kCharactersColumn);
        }
    }
    // The new rows must be in place before the signals go out, because whoever receives them may
    // call data() at once and would get the old bytes.
    m_cache = std::move(fresh);
    if (cells.size() > static_cast<size_t>(4 * kBytesPerRow)) {
        // So many that the whole view is drawn again anyway.
        emit dataChanged(index(cells.front().first, 0), index(cells.back().first, kColumnCount - 1));
        return;
    }
    for (const auto& [row, column] : cells) {
        const QModelIndex cell = index(row, column);
        emit dataChanged(cell, cell);
    }
}

bool CMemoryModel::Highlighted(const QModelIndex& index) const {
    if (!index.isValid() || index.column() >= kBytesPerRow) {
        return false;
    }
    const Row& row = CachedRow(index.row());
    return index.column() < row.count && row.changed[index.column()];
}

// Replaces all labels. m_locations points into m_labels, so the two have to be rebuilt together,
// and m_labels must not be altered afterwards on its own.
void CMemoryModel::SetLabels(std::vector<MemoryLabel> labels) {
    m_labels = std::move(labels);
    m_locations.clear();
    for (const MemoryLabel& label : m_labels) {
        // A generator may write more bytes than the item's own size: size 1 with a width of 2
        // gives two locations, with offsets 0 and 1.
        const uint32_t width = std::max(label.size, label.generatorWidth);
        for (uint32_t i = 0; i < width; ++i) {
            m_locations.emplace(label.address + i, Location{&label, static_cast<int>(i)});
        }
    }
    // An empty table has no last row to name in the signal.
    if (m_rows > 0) {
        emit dataChanged(index(0, 0), index(m_rows - 1, kColumnCount - 1));
    }
}

void CMemoryModel::SetEditable(bool editable) {
    m_editable = editable;
}

// Names the items that start in this row, each behind the hexadecimal digit of its column: a
// parameter "ABC" at the fourth byte reads "3 ABC". An item that runs over from the row before is
// not repeated.
QString CMemoryModel::LabelsText(int row) const {
    const uint32_t address = RowAddress(row);
    const int count = BytesInRow(row);
    QStringList texts;
    for (int i = 0; i < count; ++i) {
        const auto [begin, end] = m_locations.equal_range(address + static_cast<uint32_t>(i));
        for (auto it = begin; it != end; ++it) {
            if (it->second.offset != 0) {
                continue;  // named once, at its first byte
            }
            QString text = Hex(static_cast<uint32_t>(i), 1) + QLatin1Char(' ') + Describe(*it->second.label);
            if (it->second.label->generatorWidth > 0) {
                text += QStringLiteral(" (generator)");
            }
            texts << text;
        }
    }
    return texts.join(QStringLiteral(", "));
}

QString CMemoryModel::ToolTip(int row, int column) const {
    const uint32_t address = RowAddress(row) + static_cast<uint32_t>(column);
    QStringList lines{Hex(address, 6)};
    const auto [begin, end] = m_locations.equal_range(address);
    for (auto it = begin; it != end; ++it) {
        const MemoryLabel& label = *it->second.label;
        QString text = (label.kind == MemoryLabel::Kind::Parameter ? QStringLiteral("parameter ")
                                                                   : QStringLiteral("status indicator ")) +
                       Describe(label);
        if (it->second.offset > 0) {
            // Offsets count from 0 but the tip counts from 1, so the second byte reads "byte 2".
            // The first byte gets no such note.
            text += QStringLiteral(", byte %1").arg(it->second.offset + 1);
        }
        if (label.generatorWidth > 0) {
            text += QStringLiteral(", written by the %1 generator").arg(QString::fromStdString(label.label));
        }
        lines << text;
    }
    const Row& cached = CachedRow(row);
    if ((cached.shadowed >> column) & 1u) {
        // The mask tells that a page covers the byte but not which one, so the pages are searched
        // again. Where enabled pages overlap, the lowest number is named.
        for (size_t n = 0; n < m_pageEnabled.size(); ++n) {
            if (m_pageEnabled[n] && address >= m_pageAddress[n] &&
                address - m_pageAddress[n] < EmulatedMemory::kPageSize) {
                lines << QStringLiteral("overlay page %1 (at %2) over ROM")
                             .arg(n)
                             .arg(Hex(m_pageAddress[n], 6));
                break;
            }
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QVariant CMemoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows) {
        return {};
    }
    const int column = index.column();
    if (column == kLabelsColumn) {
        // The tip has them all, one a line, where the column is too narrow for the row's labels.
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
            const QString text = LabelsText(index.row());
            return role == Qt::DisplayRole
                       ? text
                       : QString(text).replace(QStringLiteral(", "), QStringLiteral("\n"));
        }
        return {};
    }
    const Row& row = CachedRow(index.row());
    if (column == kCharactersColumn) {
        if (role != Qt::DisplayRole) {
            return {};
        }
        QString text;
        for (int i = 0; i < row.count; ++i) {
            const uint8_t byte = row.bytes[i];
            // Bytes outside printable ASCII, 20 to 7E hexadecimal, appear as a dot, so each
            // character keeps its byte's position.
            text += byte >= 0x20 && byte < 0x7F ? QChar(byte) : QLatin1Char('.');
        }
        return text;
    }
    // Covers the cells past the end of a short row and the whole of a row that could not be read.
    if (column >= row.count) {
        return {};
    }
    const uint32_t address = RowAddress(index.row()) + static_cast<uint32_t>(column);
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return Hex(row.bytes[column], 2);
        // The plain number lets the byte delegate pick its prepared text without parsing the
        // displayed one.
        case kByteRole:
            return int(row.bytes[column]);
        case Qt::ToolTipRole:
            return ToolTip(index.row(), column);
        case Qt::TextAlignmentRole:
            return int(Qt::AlignCenter);
        case Qt::BackgroundRole: {
            // One colour is shown at a time: a recent change comes before an overlay page, and a
            // page before a label.
            if (row.changed[column]) {
                return QBrush(kChangedColour);
            }
            if ((row.shadowed >> column) & 1u) {
                return QBrush(kPageColour);
            }
            const auto [begin, end] = m_locations.equal_range(address);
            if (begin == end) {
                return {};
            }
            // The test is made per byte: a parameter of size 4 with a generator width of 2 has the
            // generator colour on its first two bytes and the label colour on the others.
            const bool generator = std::any_of(begin, end, [](const auto& entry) {
                return static_cast<uint32_t>(entry.second.offset) < entry.second.label->generatorWidth;
            });
            return QBrush(generator ? kGeneratorColour : kLabelColour);
        }
        default:
            return {};
    }
}

QVariant CMemoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (orientation == Qt::Vertical) {
        return section >= 0 && section < m_rows ? QVariant(Hex(RowAddress(section), 6)) : QVariant();
    }
    if (section < kBytesPerRow) {
        // The digit is the offset within the row, the same one LabelsText puts before a name:
        // column 10 is "A".
        return Hex(static_cast<uint32_t>(section), 1);
    }
    return section == kCharactersColumn ? QStringLiteral("Characters") : QStringLiteral("Labels");
}

Qt::ItemFlags CMemoryModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // Judged by the layout alone, without reading memory, so cells past the end of a short row
    // stay closed to editing.
    if (m_editable && index.isValid() && index.column() < kBytesPerRow &&
        index.column() < BytesInRow(index.row())) {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

bool CMemoryModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) {
        return false;
    }
    const std::optional<uint8_t> byte = ParseByte(value.toString());
    if (!byte) {
        return false;
    }
    // Passes the edit on as a signal and leaves the cache alone, so true means the text was a
    // valid byte, not that memory holds it. If the byte does change, the next Refresh of a cached
    // row finds the difference and marks it like any other change.
    emit EditRequested(RowAddress(index.row()) + static_cast<uint32_t>(index.column()), *byte);
    return true;
}

}  // namespace tarvik
