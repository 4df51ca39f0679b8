// The memory view's model over an EmulatedMemory: its rows, the bytes that changed between two
// refreshes, the overlay pages over ROM, the labels of a characterization file, the edits it asks
// for, and reading while another thread writes.
#include <gtest/gtest.h>

#include <QBrush>
#include <QSignalSpy>
#include <atomic>
#include <set>
#include <thread>

#include "tarvik/EmulatedMemory.h"
#include "tarvik/window/MemoryLabels.h"
#include "tarvik/window/MemoryModel.h"
#include "tests/support/TempDirectory.h"
#include "tools/chrtool/ChrBuilder.h"

// Failures show texts as texts.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

using tarvik::CMemoryModel;
using tarvik::EmulatedMemory;
using tarvik::MemoryLabel;

namespace {

constexpr int kLabels = CMemoryModel::kLabelsColumn;
constexpr int kCharacters = CMemoryModel::kCharactersColumn;

// The model with the rows it keeps in sight, as a test sees them.
class TestModel : public CMemoryModel {
public:
    using CMemoryModel::CachedRows;
    using CMemoryModel::CMemoryModel;
};

class MemoryModelTest : public ::testing::Test {
protected:
    // ROM 0000-1FFF and RAM 2000-2FFF, as a first Start has them; RAM ends in a part row.
    MemoryModelTest() {
        m_memory.AllocateImages({0x0000, 0x1FFF, 0x2000, 0x2FF7});
        m_model.Rebuild();
    }

    QString Text(uint32_t address) const {
        const QModelIndex index = m_model.IndexOf(address);
        return m_model.data(index).toString();
    }
    bool Marked(uint32_t address) const { return m_model.Highlighted(m_model.IndexOf(address)); }
    QColor Background(uint32_t address) const {
        return m_model.data(m_model.IndexOf(address), Qt::BackgroundRole).value<QBrush>().color();
    }
    void Write(uint32_t address, uint8_t value) { ASSERT_TRUE(m_memory.WriteDirect(address, 1, &value)); }
    // Every row of the memory in sight.
    void RefreshAll(uint32_t now) { m_model.Refresh(0, m_model.rowCount() - 1, now); }

    EmulatedMemory m_memory;
    TestModel m_model{m_memory};
};

TEST_F(MemoryModelTest, RowsCoverRomThenRamSixteenBytesARow) {
    EXPECT_EQ(m_model.rowCount(), 0x200 + 0x100);
    EXPECT_EQ(m_model.columnCount(), 18);
    EXPECT_EQ(m_model.headerData(0, Qt::Vertical).toString(), QStringLiteral("000000"));
    EXPECT_EQ(m_model.headerData(0x200, Qt::Vertical).toString(), QStringLiteral("002000"));
    EXPECT_EQ(m_model.headerData(0x2FF, Qt::Vertical).toString(), QStringLiteral("002FF0"));
    EXPECT_EQ(m_model.IndexOf(0x2FF7), m_model.index(0x2FF, 7));
    // The last row holds the eight bytes up to the end of RAM and nothing beyond.
    EXPECT_EQ(m_model.data(m_model.index(0x2FF, 8)), QVariant());
    EXPECT_FALSE(m_model.IndexOf(0x2FF8).isValid());
    EXPECT_FALSE(m_model.IndexOf(0x10000).isValid());

    Write(0x2000, 'H');
    Write(0x2001, 'i');
    Write(0x2002, 0x07);
    RefreshAll(0);
    EXPECT_EQ(Text(0x2000), QStringLiteral("48"));
    EXPECT_EQ(m_model.data(m_model.index(0x200, kCharacters)).toString(),
              QStringLiteral("Hi.") + QString(13, '.'));

    // A new Start with other ranges gives other rows.
    m_memory.Reset();
    m_memory.AllocateImages({0x8000, 0x800F, 0, 0});
    m_model.Rebuild();
    EXPECT_EQ(m_model.rowCount(), 1);
    EXPECT_EQ(m_model.headerData(0, Qt::Vertical).toString(), QStringLiteral("008000"));
}

TEST_F(MemoryModelTest, OnlyTheRowsInSightAreKept) {
    m_model.Refresh(0x200, 0x20F, 0);
    EXPECT_EQ(m_model.CachedRows(), 16);
    m_model.Refresh(0x100, 0x104, 0);
    EXPECT_EQ(m_model.CachedRows(), 5);
}

TEST_F(MemoryModelTest, AChangedByteIsMarkedForASecond) {
    RefreshAll(1000);
    Write(0x2004, 0x5A);
    Write(0x0010, 0x01);
    RefreshAll(1100);
    EXPECT_EQ(Text(0x2004), QStringLiteral("5A"));
    EXPECT_TRUE(Marked(0x2004));
    EXPECT_TRUE(Marked(0x0010));
    EXPECT_FALSE(Marked(0x2005));
    const QColor changed = Background(0x2004);
    EXPECT_TRUE(changed.isValid());
    // Still marked while the second lasts, though the byte stays the same.
    RefreshAll(2099);
    EXPECT_TRUE(Marked(0x2004));
    RefreshAll(2100);
    EXPECT_FALSE(Marked(0x2004));
    EXPECT_NE(Background(0x2004), changed);
    // A change is seen against the last refresh, not the first.
    Write(0x2004, 0x5B);
    RefreshAll(2200);
    EXPECT_TRUE(Marked(0x2004));

    // Across the wrap of the millisecond tick a mark lasts its second too.
    Write(0x2004, 0x5C);
    RefreshAll(0xFFFFFF00u);
    EXPECT_TRUE(Marked(0x2004));
    RefreshAll(0x00000100u);
    EXPECT_TRUE(Marked(0x2004));
    RefreshAll(0x00000400u);
    EXPECT_FALSE(Marked(0x2004));
}

TEST_F(MemoryModelTest, ARowThatComesIntoSightIsNotMarked) {
    m_model.Refresh(0, 3, 0);
    Write(0x2000, 0x11);
    // Not in sight when it changed: the first read of it has nothing to compare with.
    m_model.Refresh(0x200, 0x203, 100);
    EXPECT_EQ(Text(0x2000), QStringLiteral("11"));
    EXPECT_FALSE(Marked(0x2000));
}

TEST_F(MemoryModelTest, RefreshSignalsOnlyTheCellsThatChanged) {
    RefreshAll(0);
    QSignalSpy changes(&m_model, &CMemoryModel::dataChanged);
    // The cells signalled since the last look, as (row, column).
    auto signalled = [&changes] {
        std::set<std::pair<int, int>> cells;
        for (const QList<QVariant>& change : changes) {
            const auto first = change[0].value<QModelIndex>();
            const auto last = change[1].value<QModelIndex>();
            for (int row = first.row(); row <= last.row(); ++row) {
                for (int column = first.column(); column <= last.column(); ++column) {
                    cells.emplace(row, column);
                }
            }
        }
        changes.clear();
        return cells;
    };
    RefreshAll(100);
    EXPECT_TRUE(signalled().empty());
    Write(0x2020, 0x01);
    Write(0x2023, 0x02);
    RefreshAll(200);
    const std::set<std::pair<int, int>> written{{0x202, 0}, {0x202, 3}, {0x202, kCharacters}};
    EXPECT_EQ(signalled(), written);
    // The end of the marks draws the two bytes once more, and then nothing.
    RefreshAll(1300);
    EXPECT_EQ(signalled(), (std::set<std::pair<int, int>>{{0x202, 0}, {0x202, 3}}));
    RefreshAll(1400);
    EXPECT_TRUE(signalled().empty());
}

TEST_F(MemoryModelTest, AnEnabledOverlayPageShowsWhereItShadowsRom) {
    Write(0x00FF, 0x11);
    Write(0x0100, 0x22);
    // Page 1 takes a copy of ROM at 0x0100, then holds bytes of its own.
    m_memory.SetPage(1, 0x0100, 0x02);
    std::array<uint8_t, EmulatedMemory::kPageSize> page{};
    page.fill(0xEE);
    ASSERT_TRUE(m_memory.WritePage(1, page.data()));
    RefreshAll(0);
    EXPECT_EQ(Text(0x0100), QStringLiteral("22"));  // not enabled yet: ROM shows
    const QColor plain = Background(0x0100);

    m_memory.SetPage(1, 0x0100, 0x01);
    RefreshAll(100);
    EXPECT_EQ(Text(0x00FF), QStringLiteral("11"));
    EXPECT_EQ(Text(0x0100), QStringLiteral("EE"));
    EXPECT_EQ(Text(0x02FF), QStringLiteral("EE"));
    EXPECT_EQ(Text(0x0300), QStringLiteral("00"));
    EXPECT_TRUE(m_model.data(m_model.IndexOf(0x0150), Qt::ToolTipRole).toString().contains("overlay page 1"));
    EXPECT_FALSE(m_model.data(m_model.IndexOf(0x0300), Qt::ToolTipRole).toString().contains("overlay page"));
    // The page's colour, once the change of the first refresh has faded.
    RefreshAll(2000);
    EXPECT_NE(Background(0x0150), plain);
    EXPECT_EQ(Background(0x0150), Background(0x02FF));
    EXPECT_NE(Background(0x0300), Background(0x0150));
}

TEST_F(MemoryModelTest, EditsAreAskedForOnlyWhenAllowed) {
    QSignalSpy edits(&m_model, &CMemoryModel::EditRequested);
    const QModelIndex cell = m_model.IndexOf(0x2001);
    EXPECT_FALSE(m_model.flags(cell) & Qt::ItemIsEditable);
    EXPECT_FALSE(m_model.setData(cell, QStringLiteral("5A")));
    m_model.SetEditable(true);
    EXPECT_TRUE(m_model.flags(cell) & Qt::ItemIsEditable);
    EXPECT_FALSE(m_model.flags(m_model.index(0x201, kCharacters)) & Qt::ItemIsEditable);
    EXPECT_FALSE(m_model.flags(m_model.index(0x2FF, 9)) & Qt::ItemIsEditable);  // past the end of RAM
    for (const char* bad : {"", "5AA", "G1", "-1"}) {
        EXPECT_FALSE(m_model.setData(cell, QString::fromLatin1(bad))) << bad;
    }
    EXPECT_TRUE(m_model.setData(cell, QStringLiteral("5a")));
    EXPECT_TRUE(m_model.setData(cell, QStringLiteral(" 7 ")));
    ASSERT_EQ(edits.count(), 2);
    EXPECT_EQ(edits[0][0].value<uint32_t>(), 0x2001u);
    EXPECT_EQ(edits[0][1].value<uint8_t>(), 0x5A);
    EXPECT_EQ(edits[1][1].value<uint8_t>(), 0x07);
    // The model writes nothing itself: the driver queues the write.
    RefreshAll(0);
    EXPECT_EQ(Text(0x2001), QStringLiteral("00"));
}

TEST_F(MemoryModelTest, LabelsOfTheCharacterizationFileAndTheGeneratorsLocations) {
    test_support::TempDirectory directory;
    const std::string path = directory.File("engine.chr");
    std::string error;
    ASSERT_TRUE(chrtool::BuildFile(R"({"memoryMap": {"blocks": [
        {"type": 0, "start": "0x000000", "size": "0x002000", "read": true},
        {"type": 0, "start": "0x002000", "size": "0x001000", "read": true, "write": true}]},
      "statusIndicators": [
        {"label": "ENGRUN", "address": "0x002010", "bit": 2},
        {"label": ""},
        {"label": "SQR", "address": "0x002011", "bit": 0}],
      "parameters": [
        {"label": "RPM", "address": "0x002004", "size": 2},
        {"label": "SINE", "address": "0x002006"},
        {"label": "SQR", "address": "0x002007"},
        {"label": "TIMEMSEC", "address": "0x002020", "size": 1}]})",
                                   path, &error))
        << error;

    const std::vector<MemoryLabel> labels = tarvik::ReadMemoryLabels(path, true);
    ASSERT_EQ(labels.size(), 6u);
    EXPECT_EQ(labels[0].label, "RPM");
    EXPECT_EQ(labels[0].address, 0x2004u);
    EXPECT_EQ(labels[0].size, 2u);
    EXPECT_EQ(labels[0].generatorWidth, 0u);
    EXPECT_EQ(labels[1].generatorWidth, 1u);  // SINE
    // SQR binds to the last item of its name: the status indicator, not the parameter.
    EXPECT_EQ(labels[2].generatorWidth, 0u);
    EXPECT_EQ(labels[5].kind, MemoryLabel::Kind::StatusIndicator);
    EXPECT_EQ(labels[5].generatorWidth, 1u);
    // TIMEMSEC writes four bytes, whatever size the parameter has.
    EXPECT_EQ(labels[3].generatorWidth, 4u);
    EXPECT_EQ(labels[4].label, "ENGRUN");
    EXPECT_EQ(labels[4].bit, 2);
    // Without the generators nothing is marked as theirs.
    for (const MemoryLabel& label : tarvik::ReadMemoryLabels(path, false)) {
        EXPECT_EQ(label.generatorWidth, 0u) << label.label;
    }
    EXPECT_TRUE(tarvik::ReadMemoryLabels(directory.File("missing.chr"), true).empty());

    m_model.SetLabels(labels);
    RefreshAll(0);
    EXPECT_EQ(m_model.data(m_model.index(0x200, kLabels)).toString(),
              QStringLiteral("4 RPM, 6 SINE (generator), 7 SQR"));
    EXPECT_EQ(m_model.data(m_model.index(0x201, kLabels)).toString(),
              QStringLiteral("0 ENGRUN bit 2, 1 SQR bit 0 (generator)"));
    EXPECT_EQ(m_model.data(m_model.index(0x203, kLabels)).toString(), QString());
    const QString second = m_model.data(m_model.IndexOf(0x2005), Qt::ToolTipRole).toString();
    EXPECT_TRUE(second.contains(QStringLiteral("parameter RPM, byte 2"))) << second.toStdString();
    EXPECT_TRUE(m_model.data(m_model.IndexOf(0x2023), Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("written by the TIMEMSEC generator")));
    // A generator's bytes, a label's and an unlabelled byte are told apart.
    EXPECT_NE(Background(0x2006), Background(0x2004));
    EXPECT_EQ(Background(0x2006), Background(0x2023));
    EXPECT_FALSE(m_model.data(m_model.IndexOf(0x2030), Qt::BackgroundRole).isValid());
}

TEST(MemoryModelThreads, ReadingWhileAnotherThreadWritesRam) {
    EmulatedMemory memory;
    memory.AllocateImages({0x0000, 0x1FFF, 0x2000, 0x2FFF});
    TestModel model(memory);
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    // The writer plays the session and a generator thread: whole requests into the rows in sight.
    std::thread writer([&] {
        uint8_t value = 0;
        while (!stop.load()) {
            uint8_t bytes[8];
            std::fill(std::begin(bytes), std::end(bytes), ++value);
            memory.WriteMemory(0x2000 + (value % 8) * 8, 8, bytes);
            written.fetch_add(1);
        }
    });
    uint32_t now = 0;
    int marked = 0;
    for (int pass = 0; pass < 100000 && (pass < 2000 || written.load() < 1000); ++pass) {
        model.Refresh(0x200, 0x20F, now += 10);
        marked += model.Highlighted(model.IndexOf(0x2000)) ? 1 : 0;
        // A request is copied whole: the eight bytes of one write are alike in every read.
        const QString first = model.data(model.IndexOf(0x2008)).toString();
        for (uint32_t i = 1; i < 8; ++i) {
            ASSERT_EQ(model.data(model.IndexOf(0x2008 + i)).toString(), first) << "torn at " << i;
        }
    }
    stop = true;
    writer.join();
    EXPECT_GT(marked, 0);
}

}  // namespace
