#pragma once
#include <QAbstractTableModel>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "tarvik/window/MemoryLabels.h"

namespace tarvik {

class EmulatedMemory;

// ROM and RAM as rows of 16 bytes for the memory view: the address in the row header, a column for
// each byte, the row's characters and the labels of the locations in it. Bytes are read through the
// overlay pages, as a tool reads them, and only for the rows the view shows: Refresh reads those
// rows in one copy a range, keeps them, and marks each byte that changed since the previous
// refresh for a second. Edits are not written here: SetData asks for them with EditRequested, and
// the driver queues the write where the session's own requests run.
class CMemoryModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int kBytesPerRow = 16;
    static constexpr int kCharactersColumn = kBytesPerRow;
    static constexpr int kLabelsColumn = kBytesPerRow + 1;
    static constexpr int kColumnCount = kBytesPerRow + 2;
    // How long a changed byte stays marked.
    static constexpr uint32_t kHighlightMs = 1000;
    // A byte cell's value as a number, for the delegate that draws it.
    static constexpr int kByteRole = Qt::UserRole;

    explicit CMemoryModel(const EmulatedMemory& memory, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Takes the memory's ranges again (after a Start): the rows of its ROM and RAM images.
    void Rebuild();
    // Reads rows first .. last (clamped to the model) at millisecond tick now, compares them with
    // what the previous refresh read, and forgets every other row. Ticks are compared by their
    // difference, so the clock may wrap.
    void Refresh(int first, int last, uint32_t now);
    void SetLabels(std::vector<MemoryLabel> labels);
    void SetEditable(bool editable);
    bool Editable() const { return m_editable; }

    // The row that holds an address, if ROM or RAM does; and the index of its byte.
    std::optional<int> RowOf(uint32_t address) const;
    QModelIndex IndexOf(uint32_t address) const;
    // The address of a row's first byte.
    uint32_t RowAddress(int row) const;
    // Whether the byte at the index changed within a second of the last refresh.
    bool Highlighted(const QModelIndex& index) const;

signals:
    void EditRequested(uint32_t address, uint8_t value);

protected:
    // The rows read and kept since the last refresh.
    int CachedRows() const { return static_cast<int>(m_cache.size()); }

private:
    // One image's rows: its first address and its length in bytes.
    struct Segment {
        uint32_t start = 0;
        uint64_t size = 0;
        int firstRow = 0;
        int rows = 0;
    };
    struct Row {
        std::array<uint8_t, kBytesPerRow> bytes{};
        std::array<uint32_t, kBytesPerRow> changedAt{};  // when a refresh saw the byte change
        std::array<bool, kBytesPerRow> changed{};
        uint16_t shadowed = 0;  // bit n: byte n comes from an enabled overlay page
        int count = 0;          // bytes of the row inside its image
    };
    struct Location {
        const MemoryLabel* label;
        int offset;  // the byte's offset from the label's address
    };

    const Segment* SegmentOf(int row) const;
    int BytesInRow(int row) const;
    // The row as kept, read at once when the view asks for one the last refresh did not read.
    const Row& CachedRow(int row) const;
    void ReadRows(int first, int last, std::map<int, Row>& into) const;
    uint16_t ShadowMask(uint32_t address, int count) const;
    QString LabelsText(int row) const;
    QString ToolTip(int row, int column) const;

    const EmulatedMemory& m_memory;
    std::vector<Segment> m_segments;
    int m_rows = 0;
    mutable std::map<int, Row> m_cache;
    // The overlay pages as the last refresh found them: enabled, and where.
    std::array<bool, 4> m_pageEnabled{};
    std::array<uint32_t, 4> m_pageAddress{};
    bool m_editable = false;
    std::vector<MemoryLabel> m_labels;
    std::multimap<uint32_t, Location> m_locations;  // every labelled byte's address
};

}  // namespace tarvik
