/*
 * Shows emulated memory in a table and keeps the visible rows current. The model holds the cached
 * bytes, and this widget decides when they are read again and which rows. The timer, a scroll
 * while nothing runs, a jump to an address, an edit while nothing runs and a session or visibility
 * change all end in Refresh, which passes the range in view to the model. Edits take the opposite
 * path: the model emits EditRequested, OnEdit posts a command to the session, and the new byte
 * shows at a later read. m_running and the window's visibility together decide whether the timer
 * ticks.
 */
#include "tarvik/window/MemoryView.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <cstdio>

#include "platform/Clock.h"
#include "tarvik/IoLog.h"
#include "tarvik/NumberText.h"
#include "tarvik/Session.h"
#include "tarvik/window/MemoryByteDelegate.h"

namespace tarvik {

namespace {

// The log line of an edit, or why nothing was written.
std::string WriteByte(EmulatedMemory& memory, uint32_t address, uint8_t value) {
    // The longest message, with an eight-digit address, is well under 96 characters, and snprintf
    // would cut a longer one rather than overrun.
    char text[96];
    uint8_t was = 0;
    // The read comes first because the log line needs the old value; if it fails, the || skips the
    // write, so an address that cannot be read is not written either.
    if (!memory.ReadMemory(address, 1, &was) || !memory.WriteMemory(address, 1, &value)) {
        std::snprintf(text, sizeof text, "memory: %6.6lX not written: neither ROM nor RAM holds it",
                      static_cast<unsigned long>(address));
    } else {
        // The precision pads with zeros but does not cut: 0x2000 prints as 002000, while an
        // address above FFFFFF keeps all its digits.
        std::snprintf(text, sizeof text, "memory: %6.6lX = %2.2X (was %2.2X)",
                      static_cast<unsigned long>(address), value, was);
    }
    return text;
}

}  // namespace

// The model is built on the session's memory and keeps a reference to it, so the session must
// outlive this window. The window starts with no timer running and editing off; SessionStarted and
// SetRunning bring it to life.
CMemoryView::CMemoryView(CSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_session(session),
      m_model(session.Memory()),
      m_table(new QTableView(this)),
      m_goTo(new QLineEdit(this)),
      m_allowEdits(new QCheckBox(tr("Allow &edits"), this)),
      m_note(new QLabel(this)) {
    setWindowTitle(QString::fromLatin1(kTitle));
    setObjectName(QStringLiteral("memoryView"));
    m_table->setObjectName(QStringLiteral("memoryTable"));
    m_goTo->setObjectName(QStringLiteral("goTo"));
    m_allowEdits->setObjectName(QStringLiteral("allowEdits"));
    m_note->setObjectName(QStringLiteral("note"));

    auto* goToLabel = new QLabel(tr("&Go to"), this);
    goToLabel->setBuddy(m_goTo);
    m_goTo->setPlaceholderText(tr("hex address"));
    m_goTo->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("hex addressWWW")));
    m_allowEdits->setToolTip(
        tr("Type a byte into its cell to write it; the session writes it between requests"));

    auto* controls = new QHBoxLayout;
    controls->addWidget(goToLabel);
    controls->addWidget(m_goTo);
    controls->addWidget(m_allowEdits);
    controls->addWidget(m_note, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(m_table, 1);

    m_table->setModel(&m_model);
    m_table->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_table->setItemDelegate(new CMemoryByteDelegate(m_table->font(), m_table));
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setTabKeyNavigation(false);
    // Matches the unchecked box: the handler of the box below is the one place that turns the
    // triggers on.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows and columns of fixed size: the view places them by number, whatever the memory's size,
    // and asks the model only for the rows it shows.
    const QFontMetrics metrics(m_table->font());
    const int byteWidth = metrics.horizontalAdvance(QStringLiteral("WW")) + metrics.averageCharWidth();
    QHeaderView* columns = m_table->horizontalHeader();
    // The minimum is lowered as well, because a header does not make a section narrower than its
    // minimum, and the style's own could exceed these widths.
    columns->setSectionResizeMode(QHeaderView::Fixed);
    columns->setMinimumSectionSize(1);
    columns->setDefaultSectionSize(byteWidth);
    m_table->setColumnWidth(
        CMemoryModel::kCharactersColumn,
        metrics.horizontalAdvance(QString(CMemoryModel::kBytesPerRow + 2, QLatin1Char('W'))));
    // The labels column is the last one, so it takes whatever width the others leave.
    columns->setStretchLastSection(true);
    QHeaderView* rows = m_table->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(metrics.height() + 4);
    rows->setFont(m_table->font());

    // Adds up what one full row needs: the address header, 16 byte cells, the characters, 56
    // digits' width for labels, then the scroll bar, frames and margins. The 24 row heights below
    // cover the whole window, so the controls and the column header take their share of them.
    const int width = rows->sizeHint().width() + byteWidth * CMemoryModel::kBytesPerRow +
                      m_table->columnWidth(CMemoryModel::kCharactersColumn) +
                      metrics.horizontalAdvance(QString(56, QLatin1Char('0'))) +
                      m_table->verticalScrollBar()->sizeHint().width() + 4 * m_table->frameWidth() +
                      layout->contentsMargins().left() + layout->contentsMargins().right();
    resize(width, (metrics.height() + 4) * 24);

    connect(m_goTo, &QLineEdit::returnPressed, this, &CMemoryView::OnGoTo);
    // Model and table are switched together: the model's flag governs whether cells are editable,
    // the triggers whether a key or double click opens an editor.
    connect(m_allowEdits, &QCheckBox::toggled, this, [this](bool on) {
        m_model.SetEditable(on);
        m_table->setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                          QAbstractItemView::AnyKeyPressed
                                    : QAbstractItemView::NoEditTriggers);
    });
    connect(&m_model, &CMemoryModel::EditRequested, this, &CMemoryView::OnEdit);
    // Rows that scroll into view are read as they are drawn; while a session runs the next tick
    // forgets those that left it, otherwise the scroll does.
    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!m_running) {
            Refresh();
        }
    });
    m_timer.setInterval(kRefreshMs);
    connect(&m_timer, &QTimer::timeout, this, &CMemoryView::Refresh);
}

// Rebuild has to come first, since the row count tested below and the rows that Refresh reads are
// those of the new ranges.
void CMemoryView::SessionStarted(const std::string& characterizationFile, bool generators) {
    m_model.Rebuild();
    m_model.SetLabels(ReadMemoryLabels(characterizationFile, generators));
    if (m_model.rowCount() == 0) {
        m_note->setText(tr(kNoMemoryText));
    } else {
        m_note->clear();
    }
    Refresh();
}

void CMemoryView::SetRunning(bool running) {
    // Set before UpdateTimer, which reads it. With the timer stopped, the Refresh below is the
    // last read until something else asks for one.
    m_running = running;
    UpdateTimer();
    // The last writes of a session that has ended show at once.
    Refresh();
}

// Called after each change of m_running or of visibility, so a hidden window costs no memory reads
// even while a session runs.
void CMemoryView::UpdateTimer() {
    if (m_running && isVisible()) {
        m_timer.start();
    } else {
        m_timer.stop();
    }
}

void CMemoryView::Refresh() {
    if (!isVisible() || m_model.rowCount() == 0) {
        return;
    }
    // rowAt gives -1 where no row lies. At the bottom edge this happens when the rows end above
    // it: with 10 rows in a viewport tall enough for 20, last becomes 9.
    const int first = m_table->rowAt(0);
    int last = m_table->rowAt(m_table->viewport()->height() - 1);
    if (last < 0) {
        last = m_model.rowCount() - 1;
    }
    m_model.Refresh(first < 0 ? 0 : first, last, platform::TickCount());
}

bool CMemoryView::GoTo(uint32_t address) {
    const QModelIndex index = m_model.IndexOf(address);
    if (!index.isValid()) {
        // Only the number is put in upper case, so 0x1f reads 00001F and the sentence around it
        // keeps its case.
        m_note->setText(tr("%1 is in neither ROM nor RAM")
                            .arg(QStringLiteral("%1").arg(address, 6, 16, QLatin1Char('0')).toUpper()));
        return false;
    }
    m_note->clear();
    m_table->scrollTo(index, QAbstractItemView::PositionAtTop);
    m_table->setCurrentIndex(index);
    // Needed while a session runs, when the scroll handler leaves reading to the timer; it also
    // covers a jump that does not move the scroll bar.
    Refresh();
    return true;
}

void CMemoryView::OnGoTo() {
    uint64_t address = 0;
    if (!ParseHexNumber(m_goTo->text().trimmed().toStdString(), 0xFFFFFFFFu, &address)) {
        m_note->setText(tr("Go to takes a hexadecimal address, such as 2000 or 0x2000"));
        return;
    }
    // Focus moves to the table only on success; after a failed jump it stays in the field, ready
    // for a correction.
    if (GoTo(static_cast<uint32_t>(address))) {
        m_table->setFocus();
    }
}

void CMemoryView::OnEdit(uint32_t address, uint8_t value) {
    // Carried out between two requests while a session runs, so the tool never reads half an edit
    // and the line is logged in order with the session's own; at once while none runs.
    EmulatedMemory& memory = m_session.MemoryForCommands();
    // The command captures the memory by reference and the address and value by copy, and does not
    // touch this window, so it does not depend on the window still being open when it runs.
    m_session.Post([&memory, address, value] { LogLine(WriteByte(memory, address, value)); });
    // While a session runs the write may still be queued here, and the next tick shows it.
    if (!m_running) {
        Refresh();
    }
}

void CMemoryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // By the time this event arrives isVisible() is already true, so the timer can start; the
    // Refresh after it replaces rows that went stale while the window was hidden.
    UpdateTimer();
    Refresh();
}

void CMemoryView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    UpdateTimer();
}

}  // namespace tarvik
