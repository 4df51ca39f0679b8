#pragma once
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "platform/PseudoTerminalLine.h"
#include "tarvik/Configuration.h"
#include "tarvik/Session.h"
#include "tarvik/app/HeadlessOptions.h"
#include "tarvik/window/IoLogModel.h"
#include "tarvik/window/SessionEventQueue.h"

namespace Ui {
class TarvikDlg;
}

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;

namespace tarvik {

class CSpinButtons;
class CMemoryView;

// The main window: the protocol, the memory ranges or the characterization file, the images loaded
// at Start and the file saved at the end, secure access and the keep-alive time of the next session,
// Start, Stop and Save Now, the I/O log, and the memory window over the session's memory. It drives
// a CSession;
// the session's log lines and control-state changes come back through a CSessionEventQueue, so
// they reach the widgets on the window's thread in the order they were made.
class CTarvikDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kTitle = "Tarvik";
    static constexpr const char* kParFileLabel = "PAR File";
    static constexpr const char* kChrFileLabel = "CHR File";
    static constexpr const char* kShowIoCaption = "S&how I/O";
    static constexpr const char* kHideIoCaption = "&Hide I/O";
    // Save Now in a session started without a save file.
    static constexpr const char* kNoSaveFileText =
        "Save Now: this session has no file to save to; choose one in the Save field before Start";

    // The filters of the image files' dialogs.
    static constexpr const char* kLoadFilter =
        "S-record files (*.s19 *.s28 *.s37 *.srec *.mot);;All files (*)";
    static constexpr const char* kSaveFilter = "S-record files (*.s19 *.s28 *.s37 *.srec *.mot)";

    // settingsPath is the settings file; options the program's command line (the window uses its
    // --line, --echo, --load, --save and --fault); factory makes each session's port and responder.
    CTarvikDlg(std::string settingsPath, HeadlessOptions options, QWidget* parent = nullptr,
               ProtocolFactory factory = CreateProtocolObjects);
    // Ends a running session before the memory and the window go away.
    ~CTarvikDlg() override;

    // The radio buttons' protocol: KW2000 first, then ALDL, then Class 2; none checked gives -1.
    Protocol SelectedProtocol() const;
    bool IsRunning() const { return m_running; }
    const CIoLogModel& Log() const { return m_log; }
    CSession& Session() { return m_session; }
    // The memory window once "Memory..." has opened it; null before.
    CMemoryView* MemoryView() const { return m_memoryView.get(); }

public slots:
    void done(int result) override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void OnProtocolClicked();
    void OnSetup();
    void OnStart();
    void OnStop();
    void OnKeepAliveStep(int delta);
    void OnShowIo();
    void OnClear();
    void OnTest();
    void OnBrowseLoad();
    void OnBrowseSave();
    void OnSaveNow();
    void OnMemory();
    void OnSessionEvents();

private:
    // The controls by name (their object names are the form's numeric IDs).
    QRadioButton* Kw2000Button() const;
    QRadioButton* AldlButton() const;
    QRadioButton* Class2Button() const;
    QPushButton* SetupButton() const;
    QCheckBox* SecureAccessBox() const;
    QLabel* FileLabel() const;
    QLineEdit* FileField() const;
    QLineEdit* RamStartField() const;
    QLineEdit* RamEndField() const;
    QLineEdit* RomStartField() const;
    QLineEdit* RomEndField() const;
    QPushButton* StartButton() const;
    QPushButton* StopButton() const;
    QPushButton* ExitButton() const;
    QLabel* KeepAliveLabel() const;
    CSpinButtons* KeepAliveSpin() const;
    QPushButton* ClearButton() const;
    QPushButton* ShowIoButton() const;
    QLineEdit* ShowMaxField() const;
    QTableView* LogView() const;
    QPushButton* TestButton() const;
    QLineEdit* LoadField() const;
    QPushButton* LoadBrowseButton() const;
    QLineEdit* SaveField() const;
    QPushButton* SaveBrowseButton() const;
    QPushButton* SaveNowButton() const;
    QPushButton* MemoryButton() const;

    void LoadSettings();
    // The protocol's "File" value, the file label and the range fields' state.
    void ShowProtocolState();
    void ApplyControlState(bool running);
    void AppendToLog(std::vector<std::string>& lines);
    void FitLogColumn();
    // The line options of a Start, and the claim of its virtual line; false (logged) when another
    // emulator serves that line.
    bool ClaimLine(SessionSetup& setup);
    void EndSession();

    std::unique_ptr<Ui::TarvikDlg> m_ui;
    HeadlessOptions m_options;
    Configuration m_configuration;
    CIoLogModel m_log;
    CSessionEventQueue m_events;
    CSession m_session;
    bool m_running = false;
    bool m_showIo = false;
    bool m_ended = false;
    bool m_sessionSaves = false;  // the running session has a file to save to
    int m_preferredLogWidth = 0;
    std::vector<QLineEdit*> m_rangeFields;
    std::unique_ptr<platform::VirtualLineClaim> m_lineClaim;
    std::string m_claimedLine;
    // The characterization file of the last Start, whose labels the memory view shows, and whether
    // its generators ran (Class 2).
    std::string m_labelsFile;
    bool m_generatorsRun = false;
    // Goes before the session it reads.
    std::unique_ptr<CMemoryView> m_memoryView;
};

}  // namespace tarvik
