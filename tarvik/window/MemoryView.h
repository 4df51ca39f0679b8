#pragma once
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <string>

#include "tarvik/window/MemoryModel.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QTableView;

namespace tarvik {

class CSession;

// The "Memory" window: ROM and RAM of the session as a hex view that follows what the tool does.
// While a session runs it reads the rows it shows ten times a second (never more); a byte that
// changed stays marked for a second. "Go to" brings an address into view; with "Allow edits"
// checked a byte typed into its cell is written as a command that the session carries out between
// requests, which logs the change ("memory: 002000 = 5A (was 00)").
class CMemoryView : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kTitle = "Memory";
    static constexpr int kRefreshMs = 100;
    // Before the first Start, or after one whose ranges gave no memory.
    static constexpr const char* kNoMemoryText = "No ROM or RAM: Start makes them from the ranges";

    explicit CMemoryView(CSession& session, QWidget* parent = nullptr);

    // A new Start: the ranges may have changed, and so may the characterization file whose labels
    // are shown (generators are marked for a Class 2 session).
    void SessionStarted(const std::string& characterizationFile, bool generators);
    // Running or not: the view reads the memory on its timer only while a session runs, and once
    // more when it ends.
    void SetRunning(bool running);
    // Shows the row of the address and selects its byte; false (and a note in the window) when
    // neither ROM nor RAM holds it.
    bool GoTo(uint32_t address);
    // Reads the rows in view now.
    void Refresh();

    CMemoryModel& Model() { return m_model; }
    QTableView* Table() const { return m_table; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void OnGoTo();
    void OnEdit(uint32_t address, uint8_t value);
    void UpdateTimer();

    CSession& m_session;
    CMemoryModel m_model;
    QTableView* m_table;
    QLineEdit* m_goTo;
    QCheckBox* m_allowEdits;
    QLabel* m_note;
    QTimer m_timer;
    bool m_running = false;
};

}  // namespace tarvik
