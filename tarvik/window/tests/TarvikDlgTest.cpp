// The main window driven through its controls, found by their IDs: the settings it opens with, the
// control states of a session, a tool on a virtual line, the keep-alive time, Show I/O, the setup and
// test dialogs, the memory images loaded and saved, the keyboard mnemonics and closing during a
// session.
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "morlin.h"
#include "platform/ProfileFile.h"
#include "tarvik/ProtocolFactory.h"
#include "tarvik/link/Port.h"
#include "tarvik/responders/Transaction.h"
#include "tarvik/window/MemoryView.h"
#include "tarvik/window/SpinButtons.h"
#include "tarvik/window/TarvikDlg.h"
#include "tarvik/window/tests/TabChain.h"
#include "tests/class2/InterfaceLine.h"
#include "tests/support/Class2Ranges.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/ToolLine.h"
#include "tools/chrtool/ChrBuilder.h"

using tarvik::CTarvikDlg;
using test_support::TempDirectory;

namespace {

// Generous: the sanitizer build on a busy machine is slow. Nothing here measures speed.
constexpr int kLongMs = 30000;
constexpr std::chrono::milliseconds kLong{kLongMs};
constexpr size_t kStampLength = 11;  // "MM:SS:mmm  "

// A responder that keeps the test messages it is handed; its port never connects.
struct Recorder {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> messages;
};

class RecordingTransaction : public tarvik::CTransaction {
public:
    explicit RecordingTransaction(std::shared_ptr<Recorder> recorder) : m_recorder(std::move(recorder)) {}
    void SendTestMessage(const std::vector<uint8_t>& message, tarvik::CPort* port) override {
        QVERIFY(port != nullptr);
        std::lock_guard<std::mutex> guard(m_recorder->mutex);
        m_recorder->messages.push_back(message);
    }

private:
    std::shared_ptr<Recorder> m_recorder;
};

tarvik::ProtocolFactory RecordingFactory(std::shared_ptr<Recorder> recorder) {
    return [recorder](tarvik::Protocol, const tarvik::LineOptions&) {
        tarvik::ProtocolObjects objects;
        objects.port = std::make_unique<tarvik::CPort>();
        objects.responder = std::make_unique<RecordingTransaction>(recorder);
        return objects;
    };
}

// One S1 record: the count, the 16-bit address, the data and the checksum that makes them all add
// up to 0xFF.
std::string S1Record(uint16_t address, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> record{static_cast<uint8_t>(data.size() + 3), static_cast<uint8_t>(address >> 8),
                                static_cast<uint8_t>(address)};
    record.insert(record.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (uint8_t byte : record) {
        sum += byte;
    }
    record.push_back(static_cast<uint8_t>(~sum));
    std::string text = "S1";
    for (uint8_t byte : record) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    return text + "\r\n";
}

// An ALDL read's answer: the mode, then the 64 bytes read.
test_support::Bytes ReadAnswer(const test_support::Bytes& bytes) {
    test_support::Bytes answer{0x02};
    answer.insert(answer.end(), bytes.begin(), bytes.end());
    return answer;
}

// The bytes libmorlin reads from an S-record file at address, count of them; empty when the file
// cannot be read or has no block holding them all.
std::vector<uint8_t> ReadBack(const std::string& path, uint32_t address, size_t count) {
    std::vector<uint8_t> bytes;
    void* set = MorlinFileOpen(path.c_str());
    if (set == nullptr) {
        return bytes;
    }
    for (int32_t i = 0; i < GetMorlinNumberofDataBlocks(set); ++i) {
        const uint32_t start = GetMorlinDataBlockStartAddress(set, i);
        const auto length = static_cast<uint32_t>(GetMorlinDataBlockLength(set, i));
        if (address >= start && address - start + count <= length) {
            bytes.resize(count);
            GetMorlinDataBlockData(set, i, static_cast<int32_t>(address - start), bytes.data(),
                                   static_cast<int32_t>(count));
            break;
        }
    }
    MorlinClose(set);
    return bytes;
}

tarvik::ProtocolObjects NoObjects(tarvik::Protocol, const tarvik::LineOptions&) {
    return {};
}

}  // namespace

class TarvikDlgTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void FirstRunShowsTheDefaults();
    void ProtocolButtonsShowEachProtocolsFileAndRanges();
    void StartAndStopSwitchTheControlStates();
    void AToolConnectsAndShowIoLogsItsBytes();
    void KeepAliveSpinStaysWithinOneTo999();
    void KeepAliveChangeDuringASessionTakesEffect();
    void StartThatCannotCreateThePortSaysSo();
    void ClassTwoShowsTheRangesItUsed();
    void TsHandsTheCommandToTheSession();
    void TestMessageDuringAClassTwoSessionLeavesTheWindowFree();
    void SetupOpensTheSelectedProtocolsDialog();
    void ClearEmptiesTheLog();
    void ImageFieldsComeFromTheSettingsFile();
    void StartStoresTheImageFieldsNotTheOptions();
    void BrowseAddsALoadFileAndChoosesTheSaveFile();
    void ARomImageLoadedAtStartIsReadBackByATool();
    void SaveNowWritesWhatTheToolWrote();
    void MnemonicsWorkFromTheKeyboard();
    void ClosingDuringASessionEndsIt();
    void TabVisitsEveryControlOnceAndLeavesTheLog();
    void KeepAliveSpinShowsWhereTheFocusIs();
    void EnlargingGrowsOnlyTheLog();
    void LogScrollsSidewaysToItsWidestLine();
    void SwitchingTheFileLabelLeavesTheFields();
    void SaveNowWithoutASaveFileSaysWhatToDo();
    void MemoryViewFollowsTheToolAndWritesEdits();
    void MemoryViewShowsTheLabelsOfTheCharacterizationFile();

private:
    // A window on the test's settings file and virtual line; options are the rest of its command line.
    CTarvikDlg& Open(tarvik::ProtocolFactory factory = tarvik::CreateProtocolObjects,
                     tarvik::HeadlessOptions options = {});
    template <typename T>
    T* Control(const char* id) const {
        T* control = m_window->findChild<T*>(QString::fromLatin1(id));
        if (control == nullptr) {
            qFatal("no control %s", id);
        }
        return control;
    }
    void Click(const char* id) { QTest::mouseClick(Control<QAbstractButton>(id), Qt::LeftButton); }
    void SetText(const char* id, const std::string& text) {
        Control<QLineEdit>(id)->setText(QString::fromStdString(text));
    }
    QString Text(const char* id) const { return Control<QLineEdit>(id)->text(); }
    bool Enabled(const char* id) const { return Control<QWidget>(id)->isEnabled(); }
    // The log's texts without their stamps.
    QStringList Log() const;
    bool Logged(const QString& text) const { return Log().contains(text); }
    void StepKeepAlive(int delta, int times);
    // Runs action on the next modal dialog once it is open.
    void OnModalDialog(std::function<void(QDialog*)> action);

    std::string SettingsPath() const { return m_directory->File("Tarvik.INI"); }
    std::string LinkPath() const { return m_directory->File("line"); }

    std::unique_ptr<TempDirectory> m_directory;
    std::unique_ptr<CTarvikDlg> m_window;
};

void TarvikDlgTest::init() {
    m_directory = std::make_unique<TempDirectory>();
}

void TarvikDlgTest::cleanup() {
    m_window.reset();
    m_directory.reset();
}

CTarvikDlg& TarvikDlgTest::Open(tarvik::ProtocolFactory factory, tarvik::HeadlessOptions options) {
    options.line = "pty:" + LinkPath();
    m_window = std::make_unique<CTarvikDlg>(SettingsPath(), options, nullptr, std::move(factory));
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get())) {
        qFatal("the window did not show");
    }
    return *m_window;
}

QStringList TarvikDlgTest::Log() const {
    QStringList texts;
    const tarvik::CIoLogModel& log = m_window->Log();
    for (int row = 0; row < log.rowCount(); ++row) {
        texts << QString::fromStdString(log.Line(row).substr(kStampLength));
    }
    return texts;
}

void TarvikDlgTest::StepKeepAlive(int delta, int times) {
    auto* spin = Control<tarvik::CSpinButtons>("id1011");
    QToolButton* button = delta < 0 ? spin->DownButton() : spin->UpButton();
    for (int i = 0; i < times; ++i) {
        button->click();
    }
}

void TarvikDlgTest::OnModalDialog(std::function<void(QDialog*)> action) {
    auto* timer = new QTimer(m_window.get());
    timer->setInterval(10);
    connect(timer, &QTimer::timeout, timer, [timer, action] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog != nullptr && dialog->isVisible()) {
            timer->stop();
            timer->deleteLater();
            action(dialog);
        }
    });
    timer->start();
}

void TarvikDlgTest::FirstRunShowsTheDefaults() {
    CTarvikDlg& window = Open();
    QCOMPARE(window.windowTitle(), QStringLiteral("Tarvik"));
    QVERIFY(Control<QRadioButton>("id1001")->isChecked());
    QVERIFY(!Control<QRadioButton>("id1000")->isChecked());
    QVERIFY(!Control<QRadioButton>("id1015")->isChecked());
    QCOMPARE(Text("id1008"), QStringLiteral("0x00000000"));
    QCOMPARE(Text("id1009"), QStringLiteral("0x00001FFF"));
    QCOMPARE(Text("id1006"), QStringLiteral("0x00002000"));
    QCOMPARE(Text("id1007"), QStringLiteral("0x00002FFF"));
    QVERIFY(!Control<QCheckBox>("id1014")->isChecked());
    QCOMPARE(Text("id1016"), QStringLiteral("0"));
    QCOMPARE(Text("id1018"), QString());
    QCOMPARE(Text("id1021"), QString());
    QCOMPARE(Text("id1023"), QString());
    QCOMPARE(Control<QLabel>("id1019")->text(), QStringLiteral("PAR File"));
    QCOMPARE(Control<QLabel>("id1010")->text(), QStringLiteral("5"));
    QCOMPARE(Control<QPushButton>("id1013")->text(), QStringLiteral("S&how I/O"));
    QVERIFY(Enabled("id1002"));
    QVERIFY(!Enabled("id1003"));
    for (const char* range : {"id1006", "id1007", "id1008", "id1009"}) {
        QVERIFY2(Enabled(range), range);
    }
    QCOMPARE(window.Log().rowCount(), 0);
    QVERIFY2(!std::filesystem::exists(SettingsPath()), "opening the window wrote the settings file");
}

void TarvikDlgTest::ProtocolButtonsShowEachProtocolsFileAndRanges() {
    test_support::WriteText(SettingsPath(),
                            "[Protocol]\r\nProtocol=Class2\r\n[Kw2000]\r\nFile=/maps/kw.par\r\n"
                            "[Aldl]\r\nFile=/maps/aldl.par\r\n[Class2]\r\nFile=/maps/engine.chr\r\n"
                            "[Memory]\r\nRomStart=010000\r\nSecurityEnabled=1\r\nShowIoCount=16\r\n");
    Open();
    QVERIFY(Control<QRadioButton>("id1015")->isChecked());
    QCOMPARE(Text("id1018"), QStringLiteral("/maps/engine.chr"));
    QCOMPARE(Control<QLabel>("id1019")->text(), QStringLiteral("CHR File"));
    QCOMPARE(Text("id1008"), QStringLiteral("010000"));
    QVERIFY(Control<QCheckBox>("id1014")->isChecked());
    QCOMPARE(Text("id1016"), QStringLiteral("16"));
    for (const char* range : {"id1006", "id1007", "id1008", "id1009"}) {
        QVERIFY2(!Enabled(range), range);  // Class 2 takes its ranges from the file
    }

    struct Row {
        const char* button;
        const char* file;
        const char* name;
    };
    for (const Row& row : {Row{"id1000", "/maps/kw.par", "Kw2000"}, Row{"id1001", "/maps/aldl.par", "Aldl"},
                           Row{"id1015", "/maps/engine.chr", "Class2"}}) {
        Click(row.button);
        QCOMPARE(Text("id1018"), QString::fromLatin1(row.file));
        QCOMPARE(Control<QLabel>("id1019")->text(),
                 QString::fromLatin1(row.button == std::string("id1015") ? "CHR File" : "PAR File"));
        QCOMPARE(Enabled("id1008"), row.button != std::string("id1015"));
        QCOMPARE(platform::ProfileFile(SettingsPath()).GetString("Protocol", "Protocol", "", 80),
                 std::string(row.name));
    }
}

void TarvikDlgTest::StartAndStopSwitchTheControlStates() {
    Open();
    Click("id1002");
    QVERIFY(m_window->IsRunning());
    QVERIFY(Enabled("id1003"));
    for (const char* id :
         {"id1002", "id1005", "id1000", "id1001", "id1015", "id2", "id1014", "id1016", "id1018", "id1006",
          "id1007", "id1008", "id1009", "id1021", "id1022", "id1023", "id1024"}) {
        QVERIFY2(!Enabled(id), id);
    }
    for (const char* id : {"id1011", "id1012", "id1013", "id1020", "id1025"}) {
        QVERIFY2(Enabled(id), id);
    }
    QCOMPARE(m_window->focusWidget(), Control<QWidget>("id1003"));
    QCOMPARE(Log(), QStringList{QStringLiteral("Wait For Connection...")});
    const platform::ProfileFile file(SettingsPath());
    QCOMPARE(file.GetString("Protocol", "Protocol", "", 80), std::string("Aldl"));
    QCOMPARE(file.GetString("Memory", "RomEnd", "", 80), std::string("001FFF"));
    QCOMPARE(file.GetString("Memory", "RamStart", "", 80), std::string("002000"));
    QCOMPARE(file.GetString("Memory", "ShowIoCount", "", 80), std::string("0"));

    Click("id1003");
    QTRY_VERIFY_WITH_TIMEOUT(Enabled("id1002"), kLongMs);
    QVERIFY(!m_window->IsRunning());
    // No tool: the session waited (the port names its line) and ended.
    QCOMPARE(Log().front(), QStringLiteral("Wait For Connection..."));
    QCOMPARE(Log().back(), QStringLiteral("DisConnected"));
    QVERIFY(!Logged(QStringLiteral("Connected")));
    QVERIFY(!Enabled("id1003"));
    QVERIFY(!Enabled("id1025"));
    for (const char* id : {"id1005", "id1000", "id1001", "id1015", "id2", "id1014", "id1016", "id1018",
                           "id1006", "id1007", "id1008", "id1009", "id1021", "id1022", "id1023", "id1024"}) {
        QVERIFY2(Enabled(id), id);
    }
    QCOMPARE(m_window->focusWidget(), Control<QWidget>("id1002"));

    // The next session starts again from the same window.
    Click("id1002");
    QVERIFY(m_window->IsRunning());
    Click("id1003");
    QTRY_VERIFY_WITH_TIMEOUT(Enabled("id1002"), kLongMs);
}

void TarvikDlgTest::AToolConnectsAndShowIoLogsItsBytes() {
    Open();
    Click("id1002");
    // Show I/O during the session reaches the running port at once.
    Click("id1013");
    QCOMPARE(Control<QPushButton>("id1013")->text(), QStringLiteral("&Hide I/O"));

    test_support::ToolLine tool;
    QVERIFY(tool.Open(LinkPath(), kLong));
    QVERIFY(tool.Handshake(kLong));
    QTRY_VERIFY_WITH_TIMEOUT(Logged(QStringLiteral("Connected")), kLongMs);
    // The handshake's bytes, logged since Show I/O went on.
    QVERIFY(Logged(QStringLiteral("[W] F4 56 08 AE ")));

    const auto answer = tool.Request({0x02, 0x1F, 0xC0}, kLong);
    QVERIFY(answer.has_value());
    QCOMPARE(answer->size(), size_t{65});
    QTRY_VERIFY_WITH_TIMEOUT(Logged(QStringLiteral("[R] F4 58 02 1F C0 D3 ")), kLongMs);
    // The 68-byte answer frame: 32 bytes a line.
    QTRY_VERIFY_WITH_TIMEOUT(
        Log().filter(QRegularExpression(QStringLiteral("^\\[W\\] F4 96 02 00 "))).size() == 1, kLongMs);
    const auto* list = Control<QAbstractItemView>("id1004");
    QCOMPARE(list->currentIndex().row(), m_window->Log().rowCount() - 1);  // the newest line is selected

    Click("id1013");
    QCOMPARE(Control<QPushButton>("id1013")->text(), QStringLiteral("S&how I/O"));
    QVERIFY(tool.Request({0x02, 0x1F, 0xC0}, kLong).has_value());
    QTest::qWait(200);
    // Byte logging is off again: the second request and its answer are not logged. (Lines of the
    // first exchange, its answer's echo say, may still come in after the click.)
    QCOMPARE(Log().filter(QStringLiteral("[R] F4 58 02 1F C0 D3 ")).size(), qsizetype{1});
    QCOMPARE(Log().filter(QRegularExpression(QStringLiteral("^\\[W\\] F4 96 02 00 "))).size(), qsizetype{1});
}

void TarvikDlgTest::KeepAliveSpinStaysWithinOneTo999() {
    Open();
    auto* label = Control<QLabel>("id1010");
    StepKeepAlive(-1, 3);
    QCOMPARE(label->text(), QStringLiteral("2"));
    StepKeepAlive(-1, 3);
    QCOMPARE(label->text(), QStringLiteral("1"));
    QCOMPARE(m_window->Session().KeepAliveSeconds(), 1);
    StepKeepAlive(+1, 997);
    QCOMPARE(label->text(), QStringLiteral("998"));
    StepKeepAlive(+1, 5);
    QCOMPARE(label->text(), QStringLiteral("999"));
    QCOMPARE(m_window->Session().KeepAliveSeconds(), 999);
    // The keyboard steps the spin as well.
    auto* spin = Control<tarvik::CSpinButtons>("id1011");
    QTest::keyClick(spin, Qt::Key_Left);
    QCOMPARE(label->text(), QStringLiteral("998"));
}

void TarvikDlgTest::KeepAliveChangeDuringASessionTakesEffect() {
    Open();
    StepKeepAlive(+1, 25);  // 30 s: far longer than the test waits
    Click("id1002");
    test_support::ToolLine tool;
    QVERIFY(tool.Open(LinkPath(), kLong));
    QVERIFY(tool.Handshake(kLong));
    QTRY_VERIFY_WITH_TIMEOUT(Logged(QStringLiteral("Connected")), kLongMs);
    QVERIFY(!Logged(QStringLiteral("KeepAlive timed out")));

    StepKeepAlive(-1, 29);  // 1 s, for the running session
    QCOMPARE(Control<QLabel>("id1010")->text(), QStringLiteral("1"));
    // The tool stays silent: the session times out well before the 30 s it started with.
    QTRY_VERIFY_WITH_TIMEOUT(Logged(QStringLiteral("KeepAlive timed out")), 15000);
    const QStringList log = Log();
    const int timedOut = static_cast<int>(log.indexOf(QStringLiteral("KeepAlive timed out")));
    QCOMPARE(log.value(timedOut + 1), QStringLiteral("Wait For Connection..."));
}

void TarvikDlgTest::StartThatCannotCreateThePortSaysSo() {
    Open(NoObjects);
    Click("id1002");
    QVERIFY(!m_window->IsRunning());
    QVERIFY(Enabled("id1002"));
    QCOMPARE(Log().size(), 1);
    QVERIFY2(Log().front().startsWith(QStringLiteral("Start: ")), qPrintable(Log().front()));
}

void TarvikDlgTest::ClassTwoShowsTheRangesItUsed() {
    test_support::WriteText(SettingsPath(), "[Protocol]\r\nProtocol=Class2\r\n");
    Open(RecordingFactory(std::make_shared<Recorder>()));
    Click("id1002");
    QVERIFY(m_window->IsRunning());
    const platform::ProfileFile file(SettingsPath());
    // The fields show the ranges of the session as six hexadecimal digits, as Start stored them.
    for (auto [field, key] : {std::pair{"id1008", "RomStart"}, std::pair{"id1009", "RomEnd"},
                              std::pair{"id1006", "RamStart"}, std::pair{"id1007", "RamEnd"}}) {
        QCOMPARE(Text(field).size(), 6);
        QCOMPARE(Text(field).toStdString(), file.GetString("Memory", key, "", 80));
    }
    Click("id1003");
    QTRY_VERIFY_WITH_TIMEOUT(Enabled("id1002"), kLongMs);
    QVERIFY(!Enabled("id1008"));
}

void TarvikDlgTest::TsHandsTheCommandToTheSession() {
    auto recorder = std::make_shared<Recorder>();
    Open(RecordingFactory(recorder));
    auto sendData = [](QDialog* dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Class II Test"));
        QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("data")), QStringLiteral("3E01"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("send")), Qt::LeftButton);
    };

    // No session: there is nothing to send through, and nothing happens.
    OnModalDialog(sendData);
    Click("id1020");
    QVERIFY(recorder->messages.empty());
    QCOMPARE(m_window->Log().rowCount(), 0);

    Click("id1002");
    OnModalDialog(sendData);
    Click("id1020");
    OnModalDialog([](QDialog* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
    });
    Click("id1020");
    // The session thread hands the message on between its connection attempts.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            std::lock_guard<std::mutex> guard(recorder->mutex);
            return !recorder->messages.empty();
        }(),
        kLongMs);
    {
        std::lock_guard<std::mutex> guard(recorder->mutex);
        QCOMPARE(recorder->messages.size(), size_t{1});
        const std::vector<uint8_t> expected{'T', '5', 0x0D, 0x64, 0x10, 0xF0, 0x3E, 0x01, 0x5D};
        QVERIFY(recorder->messages.front() == expected);
    }
    Click("id1003");
    QTRY_VERIFY_WITH_TIMEOUT(Enabled("id1002"), kLongMs);
}

// A test message sent while a tool is connected: the session thread holds the port through each
// receive, so the window must hand the message over and go on, and the session must get it onto the
// line as soon as the receive in progress ends.
void TarvikDlgTest::TestMessageDuringAClassTwoSessionLeavesTheWindowFree() {
    using Clock = std::chrono::steady_clock;
    // One receive of the port, and a bound beyond it that only a session stuck on the port misses.
    constexpr std::chrono::milliseconds kReceive{500};
    constexpr std::chrono::milliseconds kHang = 6 * kReceive;
    const std::string chr = m_directory->File("engine.chr");
    std::string error;
    QVERIFY2(chrtool::BuildFile(test_support::kClass2Ranges, chr, &error), error.c_str());
    test_support::WriteText(SettingsPath(),
                            "[Protocol]\r\nProtocol=Class2\r\n[Class2]\r\nFile=" + chr + "\r\n");
    Open();
    StepKeepAlive(+1, 25);  // 30 s: the silent tool keeps its connection while the test runs
    Click("id1002");
    QVERIFY(m_window->IsRunning());

    class2_tool::InterfaceLine tool;
    QVERIFY(tool.Open(LinkPath(), kLong));
    QVERIFY(tool.Connect(kLong));
    QTRY_VERIFY_WITH_TIMEOUT(Logged(QStringLiteral("Connected")), kLongMs);

    // The tool listens on its own thread, so that the window's event loop has no part in what it
    // hears: it notes when the whole message has come. Stopped and joined however the test ends.
    const std::vector<uint8_t> message{'T', '5', 0x0D, 0x64, 0x10, 0xF0, 0x3E, 0x01, 0x5D};
    std::atomic<bool> heard{false};
    Clock::time_point heardAt{};
    std::jthread listener([&](std::stop_token stop) {
        std::vector<uint8_t> seen;
        while (!stop.stop_requested() && !heard) {
            const test_support::Bytes bytes = tool.Line().Read(64, std::chrono::milliseconds(10));
            seen.insert(seen.end(), bytes.begin(), bytes.end());
            if (std::search(seen.begin(), seen.end(), message.begin(), message.end()) != seen.end()) {
                heardAt = Clock::now();
                heard = true;
            }
        }
    });

    // The window's event loop turning: a timer that notes the longest pause between its turns.
    Clock::time_point lastTick = Clock::now();
    Clock::duration longestPause{};
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, &ticker, [&] {
        const Clock::time_point now = Clock::now();
        longestPause = std::max(longestPause, now - lastTick);
        lastTick = now;
    });
    ticker.start(10);

    Clock::time_point sent{};
    OnModalDialog([&sent](QDialog* dialog) {
        QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("data")), QStringLiteral("3E01"));
        sent = Clock::now();
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("send")), Qt::LeftButton);
    });
    Click("id1020");
    const Clock::time_point returned = Clock::now();
    QVERIFY(sent != Clock::time_point{});
    QVERIFY2(returned - sent < kHang, "the window waited for the session");

    QTRY_VERIFY_WITH_TIMEOUT(heard, kLongMs);
    listener.join();
    ticker.stop();
    const auto Ms = [](Clock::duration d) {
        return static_cast<qint64>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    QVERIFY2(heardAt - sent < kReceive + kHang,
             qPrintable(QStringLiteral("the message took %1 ms").arg(Ms(heardAt - sent))));
    // The timer kept turning all the while.
    QVERIFY2(longestPause < kHang,
             qPrintable(QStringLiteral("the event loop stood for %1 ms").arg(Ms(longestPause))));
    QVERIFY(!Logged(QStringLiteral("Class II test message not sent: the port is busy")));

    Click("id1003");
    QTRY_VERIFY_WITH_TIMEOUT(Enabled("id1002"), kLongMs);
}

void TarvikDlgTest::SetupOpensTheSelectedProtocolsDialog() {
    Open();
    struct Row {
        const char* button;
        const char* title;
        const char* section;
    };
    for (const Row& row :
         {Row{"id1000", "Setup KW2000 Port", "Kw2000"}, Row{"id1001", "Setup ALDL Port", "Aldl"},
          Row{"id1015", "Setup Class II Port", "Class2"}}) {
        Click(row.button);
        QString title;
        OnModalDialog([&title](QDialog* dialog) {
            title = dialog->windowTitle();
            auto* baud = dialog->findChild<QLineEdit*>(QStringLiteral("baud"));
            baud->setText(QStringLiteral("10400"));
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
        });
        Click("id1005");
        QCOMPARE(title, QString::fromLatin1(row.title));
        QCOMPARE(platform::ProfileFile(SettingsPath()).GetString(row.section, "Baud", "", 80),
                 std::string("10400"));
    }
}

void TarvikDlgTest::ClearEmptiesTheLog() {
    Open(RecordingFactory(std::make_shared<Recorder>()));
    Click("id1002");
    QVERIFY(m_window->Log().rowCount() > 0);
    Click("id1012");
    QCOMPARE(m_window->Log().rowCount(), 0);
    Click("id1003");
    QTRY_VERIFY_WITH_TIMEOUT(Logged(QStringLiteral("DisConnected")), kLongMs);
    QCOMPARE(Log(), QStringList{QStringLiteral("DisConnected")});
}

void TarvikDlgTest::ImageFieldsComeFromTheSettingsFile() {
    const std::string text =
        "[Memory]\r\nLoad=/images/rom.s19;/images/cal.bin@0x2F80\r\nSave=/images/out.s19\r\n";
    test_support::WriteText(SettingsPath(), text);
    Open();
    QCOMPARE(Text("id1021"), QStringLiteral("/images/rom.s19;/images/cal.bin@0x2F80"));
    QCOMPARE(Text("id1023"), QStringLiteral("/images/out.s19"));
    for (const char* id : {"id1021", "id1022", "id1023", "id1024"}) {
        QVERIFY2(Enabled(id), id);
    }
    // Without a session there is no memory to save, whatever the field names.
    QVERIFY(!Enabled("id1025"));
    QCOMPARE(test_support::ReadText(SettingsPath()), text);
}

void TarvikDlgTest::StartStoresTheImageFieldsNotTheOptions() {
    test_support::WriteText(SettingsPath(), "[Memory]\r\nLoad=/old/rom.s19\r\nSave=/old/out.s19\r\n");
    // The options change the run only: their image is loaded and their file saved, the fields stored.
    const std::string optionImage = m_directory->File("option.bin");
    test_support::WriteText(optionImage, std::string(16, '\x5C'));
    tarvik::HeadlessOptions options;
    options.loadImages = {optionImage + "@0x0010"};
    options.saveFile = m_directory->File("option.s19");
    Open(RecordingFactory(std::make_shared<Recorder>()), options);
    const std::string fieldImages = m_directory->File("a.s19") + ";" + m_directory->File("b.bin") + "@0x2000";
    const std::string fieldSave = m_directory->File("field.s19");
    SetText("id1021", fieldImages);
    SetText("id1023", fieldSave);

    Click("id1002");
    QVERIFY(m_window->IsRunning());
    {
        const platform::ProfileFile file(SettingsPath());
        QCOMPARE(file.GetString("Memory", "Load", "", 4096), fieldImages);
        QCOMPARE(file.GetString("Memory", "Save", "", 260), fieldSave);
        // The other keys of the Start went with them, in the same write.
        QCOMPARE(file.GetString("Memory", "RomEnd", "", 80), std::string("001FFF"));
    }
    QVERIFY(Logged(QString::fromStdString("Loaded " + optionImage + "@0x0010: 16 bytes")));
    QVERIFY2(Log().filter(QStringLiteral("a.s19")).isEmpty(), "the field's images were loaded too");
    Click("id1003");
    QTRY_VERIFY_WITH_TIMEOUT(Enabled("id1002"), kLongMs);
    QVERIFY(Logged(QString::fromStdString("Saved ROM and RAM to " + *options.saveFile)));
    QVERIFY(std::filesystem::exists(*options.saveFile));
    QVERIFY(!std::filesystem::exists(fieldSave));
    QCOMPARE(ReadBack(*options.saveFile, 0x0010, 16), std::vector<uint8_t>(16, 0x5C));

    // Emptied fields are stored empty.
    SetText("id1021", "");
    SetText("id1023", "");
    Click("id1002");
    QVERIFY(m_window->IsRunning());
    const platform::ProfileFile file(SettingsPath());
    QCOMPARE(file.GetString("Memory", "Load", "unset", 4096), std::string());
    QCOMPARE(file.GetString("Memory", "Save", "unset", 260), std::string());
    Click("id1003");
    QTRY_VERIFY_WITH_TIMEOUT(Enabled("id1002"), kLongMs);
}

void TarvikDlgTest::BrowseAddsALoadFileAndChoosesTheSaveFile() {
    Open();
    const std::string first = m_directory->File("first.s19");
    const std::string second = m_directory->File("second.s19");
    test_support::WriteText(first, "S9030000FC\r\n");
    test_support::WriteText(second, "S9030000FC\r\n");
    // The file name typed into the dialog, as a user would.
    auto choose = [](const std::string& path) {
        return [path](QDialog* dialog) {
            QVERIFY(qobject_cast<QFileDialog*>(dialog) != nullptr);
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (name != nullptr) {
                name->setText(QString::fromStdString(path));
                dialog->accept();
            }
            if (dialog->isVisible()) {
                dialog->reject();  // the test fails below instead of waiting for ever
            }
        };
    };
    OnModalDialog(choose(first));
    Click("id1022");
    QCOMPARE(Text("id1021").toStdString(), first);
    // The next file joins the list behind a ';'.
    OnModalDialog(choose(second));
    Click("id1022");
    QCOMPARE(Text("id1021").toStdString(), first + ";" + second);
    // Cancel leaves the list as it is.
    OnModalDialog([](QDialog* dialog) { dialog->reject(); });
    Click("id1022");
    QCOMPARE(Text("id1021").toStdString(), first + ";" + second);

    // The save file need not exist yet. (The field starts empty: a dialog that preselects a file
    // selects it again once its folder is read, over what a test typed before that.)
    const std::string saved = m_directory->File("saved.s19");
    OnModalDialog(choose(saved));
    Click("id1024");
    QCOMPARE(Text("id1023").toStdString(), saved);
    QVERIFY2(!std::filesystem::exists(saved), "choosing the save file wrote it");
}

void TarvikDlgTest::ARomImageLoadedAtStartIsReadBackByATool() {
    // 64 bytes at 0x0040 in two records, a binary of 16 bytes at 0x2010 in RAM.
    std::vector<uint8_t> rom(64);
    for (size_t i = 0; i < rom.size(); ++i) {
        rom[i] = static_cast<uint8_t>(0xA0 + i);
    }
    const std::string image = m_directory->File("rom.s19");
    test_support::WriteText(image, S1Record(0x0040, std::vector<uint8_t>(rom.begin(), rom.begin() + 32)) +
                                       S1Record(0x0060, std::vector<uint8_t>(rom.begin() + 32, rom.end())) +
                                       "S9030000FC\r\n");
    const std::string binary = m_directory->File("ram.bin");
    test_support::WriteText(binary, std::string(16, '\x3C'));
    Open();
    SetText("id1021", image + "; " + binary + "@2010");
    Click("id1002");
    QVERIFY(m_window->IsRunning());
    QVERIFY(Logged(QString::fromStdString("Loaded " + image + ": 64 bytes")));
    QVERIFY(Logged(QString::fromStdString("Loaded " + binary + "@2010: 16 bytes")));

    test_support::ToolLine tool;
    QVERIFY(tool.Open(LinkPath(), kLong));
    QVERIFY(tool.Handshake(kLong));
    const auto atRom = tool.Request({0x02, 0x00, 0x40}, kLong);
    QVERIFY(atRom.has_value());
    QCOMPARE(*atRom, ReadAnswer(rom));
    // The bytes before the image stay zero; RAM holds the binary from its address on.
    const auto beforeRom = tool.Request({0x02, 0x00, 0x00}, kLong);
    QVERIFY(beforeRom.has_value());
    QCOMPARE(*beforeRom, ReadAnswer(test_support::Bytes(64, 0)));
    const auto atRam = tool.Request({0x02, 0x20, 0x00}, kLong);
    QVERIFY(atRam.has_value());
    test_support::Bytes ram(64, 0);
    std::fill(ram.begin() + 0x10, ram.begin() + 0x20, uint8_t{0x3C});
    QCOMPARE(*atRam, ReadAnswer(ram));
    Click("id1003");
    QTRY_VERIFY_WITH_TIMEOUT(Enabled("id1002"), kLongMs);
}

void TarvikDlgTest::SaveNowWritesWhatTheToolWrote() {
    const std::string saved = m_directory->File("saved.s19");
    Open();
    SetText("id1023", saved);
    Click("id1002");
    test_support::ToolLine tool;
    QVERIFY(tool.Open(LinkPath(), kLong));
    QVERIFY(tool.Handshake(kLong));
    QCOMPARE(tool.Request({0x11, 0x01, 0x00, 0x5A}, kLong), std::optional<test_support::Bytes>({0x11, 0x00}));
    QCOMPARE(tool.Request({0x11, 0x20, 0x01, 0xA5}, kLong), std::optional<test_support::Bytes>({0x11, 0x00}));

    // The save is the session thread's, between requests: its line comes when it is done.
    const QString savedLine = QString::fromStdString("Saved ROM and RAM to " + saved);
    Click("id1025");
    QTRY_COMPARE_WITH_TIMEOUT(Log().count(savedLine), 1, kLongMs);
    QCOMPARE(ReadBack(saved, 0x0100, 1), std::vector<uint8_t>{0x5A});
    QCOMPARE(ReadBack(saved, 0x2001, 1), std::vector<uint8_t>{0xA5});
    QCOMPARE(ReadBack(saved, 0x0000, 0x3000).size(), size_t{0x3000});  // all of ROM and RAM

    // The session goes on: the tool is still answered, and a later write reaches the next save.
    QVERIFY(m_window->IsRunning());
    QCOMPARE(tool.Request({0x11, 0x01, 0x00, 0x77}, kLong), std::optional<test_support::Bytes>({0x11, 0x00}));
    Click("id1025");
    QTRY_COMPARE_WITH_TIMEOUT(Log().count(savedLine), 2, kLongMs);
    QCOMPARE(ReadBack(saved, 0x0100, 1), std::vector<uint8_t>{0x77});

    Click("id1003");
    QTRY_VERIFY_WITH_TIMEOUT(Enabled("id1002"), kLongMs);
    QVERIFY(!Enabled("id1025"));
}

void TarvikDlgTest::MnemonicsWorkFromTheKeyboard() {
    Open(RecordingFactory(std::make_shared<Recorder>()));
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // A mnemonic clicks its button the way a mouse would, a moment after the key.
    QTest::keyClick(m_window.get(), Qt::Key_K, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(Control<QRadioButton>("id1000")->isChecked(), kLongMs);
    QTest::keyClick(m_window.get(), Qt::Key_A, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(Control<QRadioButton>("id1001")->isChecked(), kLongMs);
    QTest::keyClick(m_window.get(), Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->IsRunning(), kLongMs);
    QTest::keyClick(m_window.get(), Qt::Key_P, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->IsRunning(), kLongMs);
    QTest::keyClick(m_window.get(), Qt::Key_X, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible(), kLongMs);
}

void TarvikDlgTest::ClosingDuringASessionEndsIt() {
    Open();
    Click("id1002");
    test_support::ToolLine tool;
    QVERIFY(tool.Open(LinkPath(), kLong));
    QVERIFY(tool.Handshake(kLong));
    QTRY_VERIFY_WITH_TIMEOUT(Logged(QStringLiteral("Connected")), kLongMs);

    // The close command works while E&xit is disabled; the session ends before the window goes.
    QVERIFY(!Enabled("id2"));
    QVERIFY(m_window->close());
    QVERIFY(!m_window->isVisible());
    QVERIFY(!m_window->Session().IsRunning());
    QVERIFY2(!std::filesystem::exists(std::filesystem::symlink_status(LinkPath())), "the line is still open");
    m_window.reset();
    // Nothing of the window is reached by a late log line.
    tarvik::LogLine("after the window");
}

void TarvikDlgTest::TabVisitsEveryControlOnceAndLeavesTheLog() {
    Open(RecordingFactory(std::make_shared<Recorder>()));
    for (int i = 0; i < 50; ++i) {
        tarvik::LogLine("line " + std::to_string(i));
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_window->Log().rowCount(), 50, kLongMs);
    // The protocols are one stop (the checked one), the keep-alive spin has its place, and the log
    // is a single stop however many lines it holds: Tab after it goes round to the start.
    const QStringList idle{"id1001", "id1005", "id1018", "id1006", "id1007", "id1008",       "id1009",
                           "id1014", "id1021", "id1022", "id1023", "id1024", "id1002",       "id2",
                           "id1011", "id1012", "id1013", "id1016", "id1020", "memoryButton", "id1004"};
    QCOMPARE(window_test::TabChain(*m_window, Control<QWidget>("id1001")), idle);
    auto* log = Control<QTableView>("id1004");
    log->setFocus(Qt::TabFocusReason);
    const int row = log->currentIndex().row();
    QTest::keyClick(log, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Control<QWidget>("id1001"));
    QCOMPARE(log->currentIndex().row(), row);
    QTest::keyClick(Control<QWidget>("id1001"), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), log);
    QTest::keyClick(log, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("memoryButton"));

    // During a session the disabled controls drop out, Stop and Save Now come in.
    Click("id1002");
    QVERIFY(m_window->IsRunning());
    QCOMPARE(
        window_test::TabChain(*m_window, Control<QWidget>("id1003")),
        QStringList({"id1003", "id1011", "id1012", "id1013", "id1020", "memoryButton", "id1004", "id1025"}));
    Click("id1003");
    QTRY_VERIFY_WITH_TIMEOUT(Enabled("id1002"), kLongMs);
}

void TarvikDlgTest::KeepAliveSpinShowsWhereTheFocusIs() {
    Open();
    auto* spin = Control<tarvik::CSpinButtons>("id1011");
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    Control<QWidget>("id1012")->setFocus(Qt::TabFocusReason);
    const QImage unfocused = spin->grab().toImage();
    QTest::keyClick(Control<QWidget>("id1012"), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(spin));
    QVERIFY2(spin->grab().toImage() != unfocused, "the spin looks the same with the focus as without");
    QTest::keyClick(spin, Qt::Key_Right);
    QCOMPARE(Control<QLabel>("id1010")->text(), QStringLiteral("6"));
}

void TarvikDlgTest::EnlargingGrowsOnlyTheLog() {
    Open();
    QTest::qWait(50);
    auto geometryOf = [this](const char* name) {
        QWidget* widget = Control<QWidget>(name);
        return QRect(widget->mapTo(m_window.get(), QPoint(0, 0)), widget->size());
    };
    const char* fixed[] = {"protocolsGroup", "memoryGroup", "id1000",         "id1001", "id1015",
                           "id1005",         "id1002",      "keepAliveGroup", "id1012", "id1020"};
    std::map<std::string, QRect> before;
    for (const char* name : fixed) {
        before[name] = geometryOf(name);
    }
    const QRect log = geometryOf("id1004");
    const QSize window = m_window->size();
    m_window->resize(1270, 890);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), QSize(1270, 890), kLongMs);
    QTest::qWait(50);
    const QRect grown = geometryOf("id1004");
    QCOMPARE(grown.topLeft(), log.topLeft());
    QCOMPARE(grown.bottom() - log.bottom(), 890 - window.height());
    QCOMPARE(grown.right() - log.right(), 1270 - window.width());
    for (const char* name : fixed) {
        QCOMPARE(geometryOf(name), before[name]);
    }
    // Back at the start size the log is as it was.
    m_window->resize(window);
    QTRY_COMPARE_WITH_TIMEOUT(geometryOf("id1004"), log, kLongMs);
}

void TarvikDlgTest::LogScrollsSidewaysToItsWidestLine() {
    Open();
    m_window->resize(m_window->minimumSizeHint());
    QTest::qWait(50);
    // A 32-byte dump line, as Show I/O logs an answer.
    std::string dump = "[W]";
    for (int i = 0; i < 32; ++i) {
        dump += " A5";
    }
    tarvik::LogLine(dump);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->Log().rowCount(), 1, kLongMs);
    auto* log = Control<QTableView>("id1004");
    const QString line = QString::fromStdString(m_window->Log().Line(0));
    QVERIFY2(log->columnWidth(0) > log->fontMetrics().horizontalAdvance(line),
             "the column is narrower than its line");
    QVERIFY(log->columnWidth(0) > log->viewport()->width());
    QTRY_VERIFY_WITH_TIMEOUT(log->horizontalScrollBar()->isVisible(), kLongMs);
    QVERIFY(log->horizontalScrollBar()->maximum() > 0);
    // Cleared, the column fits the view again and nothing is left to scroll to.
    Click("id1012");
    QCOMPARE(log->columnWidth(0), log->viewport()->width());
    QTRY_COMPARE_WITH_TIMEOUT(log->horizontalScrollBar()->maximum(), 0, kLongMs);
}

void TarvikDlgTest::SwitchingTheFileLabelLeavesTheFields() {
    Open();
    QTest::qWait(50);
    auto* field = Control<QLineEdit>("id1018");
    auto* ram = Control<QLineEdit>("id1006");
    const QRect fieldAt = field->geometry();
    const QRect ramAt = ram->geometry();
    Click("id1015");
    QCOMPARE(Control<QLabel>("id1019")->text(), QStringLiteral("CHR File"));
    QTest::qWait(50);
    QCOMPARE(field->geometry(), fieldAt);
    QCOMPARE(ram->geometry(), ramAt);
    Click("id1001");
    QTest::qWait(50);
    QCOMPARE(field->geometry(), fieldAt);
}

void TarvikDlgTest::SaveNowWithoutASaveFileSaysWhatToDo() {
    Open(RecordingFactory(std::make_shared<Recorder>()));
    Click("id1002");
    QVERIFY(m_window->IsRunning());
    Click("id1025");
    QTRY_COMPARE_WITH_TIMEOUT(Log().back(), QString::fromLatin1(CTarvikDlg::kNoSaveFileText), kLongMs);
    QVERIFY(Log().filter(QStringLiteral("[Memory]")).isEmpty());
    Click("id1003");
    QTRY_VERIFY_WITH_TIMEOUT(Enabled("id1002"), kLongMs);
}

void TarvikDlgTest::MemoryViewFollowsTheToolAndWritesEdits() {
    Open();
    QVERIFY(m_window->MemoryView() == nullptr);
    Click("memoryButton");
    tarvik::CMemoryView* view = m_window->MemoryView();
    QVERIFY(view != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(view));
    QCOMPARE(view->windowTitle(), QStringLiteral("Memory"));
    auto* allowEdits = view->findChild<QCheckBox*>(QStringLiteral("allowEdits"));
    QVERIFY(!allowEdits->isChecked());
    // Before the first Start there is nothing to show, and the window says why.
    QCOMPARE(view->Model().rowCount(), 0);
    QCOMPARE(view->findChild<QLabel*>(QStringLiteral("note"))->text(),
             QString::fromLatin1(tarvik::CMemoryView::kNoMemoryText));
    tarvik::CMemoryModel& model = view->Model();
    QTableView* table = view->Table();

    Click("id1002");
    test_support::ToolLine tool;
    QVERIFY(tool.Open(LinkPath(), kLong));
    QVERIFY(tool.Handshake(kLong));
    // Go to brings the tool's page into view, and its write shows there, marked.
    auto* goTo = view->findChild<QLineEdit*>(QStringLiteral("goTo"));
    goTo->setText(QStringLiteral("0x2A40"));
    QTest::keyClick(goTo, Qt::Key_Return);
    QCOMPARE(table->currentIndex(), model.IndexOf(0x2A40));
    QVERIFY(table->viewport()->rect().contains(table->visualRect(model.IndexOf(0x2A40))));
    QCOMPARE(tool.Request({0x11, 0x2A, 0x41, 0x5A}, kLong), std::optional<test_support::Bytes>({0x11, 0x00}));
    QTRY_COMPARE_WITH_TIMEOUT(model.data(model.IndexOf(0x2A41)).toString(), QStringLiteral("5A"), kLongMs);
    QVERIFY(model.Highlighted(model.IndexOf(0x2A41)));
    for (const char* outside : {"3000", "FFFFFFFF"}) {
        goTo->setText(QString::fromLatin1(outside));
        QTest::keyClick(goTo, Qt::Key_Return);
        QVERIFY2(view->findChild<QLabel*>(QStringLiteral("note"))->text().contains(QStringLiteral("neither")),
                 outside);
    }
    QCOMPARE(table->currentIndex(), model.IndexOf(0x2A40));

    // Typing into a byte does nothing until edits are allowed.
    const QModelIndex cell = model.IndexOf(0x2A42);
    table->setCurrentIndex(cell);
    table->setFocus();
    QTest::keyClick(table, Qt::Key_A);
    QVERIFY(table->findChild<QLineEdit*>() == nullptr || !table->findChild<QLineEdit*>()->isVisible());
    allowEdits->setChecked(true);
    auto typeByte = [&](const QString& text) {
        table->setCurrentIndex(cell);
        table->setFocus();
        QTest::keyClick(table, text.at(0).toLatin1());
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor != nullptr);
        QTest::keyClicks(editor, text.mid(1));
        QTest::keyClick(editor, Qt::Key_Return);
    };
    typeByte(QStringLiteral("A5"));
    QTRY_VERIFY_WITH_TIMEOUT(Logged(QStringLiteral("memory: 002A42 = A5 (was 00)")), kLongMs);
    // The tool's next read has it, beside its own write.
    test_support::Bytes expected(64, 0);
    expected[1] = 0x5A;
    expected[2] = 0xA5;
    QCOMPARE(tool.Request({0x02, 0x2A, 0x40}, kLong),
             std::optional<test_support::Bytes>(ReadAnswer(expected)));
    typeByte(QStringLiteral("7"));
    QTRY_VERIFY_WITH_TIMEOUT(Logged(QStringLiteral("memory: 002A42 = 07 (was A5)")), kLongMs);
    QTRY_COMPARE_WITH_TIMEOUT(model.data(cell).toString(), QStringLiteral("07"), kLongMs);

    Click("id1003");
    QTRY_VERIFY_WITH_TIMEOUT(Enabled("id1002"), kLongMs);
    // With no session the edit is written at once.
    typeByte(QStringLiteral("C3"));
    QTRY_COMPARE_WITH_TIMEOUT(model.data(cell).toString(), QStringLiteral("C3"), kLongMs);
    QTRY_VERIFY_WITH_TIMEOUT(Logged(QStringLiteral("memory: 002A42 = C3 (was 07)")), kLongMs);
    // The memory window closes with the main window.
    QVERIFY(m_window->close());
    QVERIFY(!view->isVisible());
}

void TarvikDlgTest::MemoryViewShowsTheLabelsOfTheCharacterizationFile() {
    const std::string chr = m_directory->File("engine.chr");
    std::string error;
    QVERIFY2(chrtool::BuildFile(R"({"memoryMap": {"blocks": [
        {"type": 0, "start": "0x010000", "size": "0x001000", "read": true},
        {"type": 0, "start": "0x020000", "size": "0x000800", "read": true, "write": true}]},
      "statusIndicators": [{"label": "ENGRUN", "address": "0x020013", "bit": 5}],
      "parameters": [{"label": "RPM", "address": "0x020010", "size": 2},
                     {"label": "SINE", "address": "0x020012"}]})",
                                chr, &error),
             error.c_str());
    test_support::WriteText(SettingsPath(),
                            "[Protocol]\r\nProtocol=Class2\r\n[Class2]\r\nFile=" + chr + "\r\n");
    Open(RecordingFactory(std::make_shared<Recorder>()));
    Click("id1002");
    QVERIFY(m_window->IsRunning());
    // Opened during the session: the ranges and labels of its Start.
    Click("memoryButton");
    tarvik::CMemoryModel& model = m_window->MemoryView()->Model();
    QCOMPARE(model.rowCount(), 0x1000 / 16 + 0x800 / 16);
    const QModelIndex labels = model.index(*model.RowOf(0x020010), tarvik::CMemoryModel::kLabelsColumn);
    QCOMPARE(model.data(labels).toString(), QStringLiteral("0 RPM, 2 SINE (generator), 3 ENGRUN bit 5"));
    Click("id1003");
    QTRY_VERIFY_WITH_TIMEOUT(Enabled("id1002"), kLongMs);
    // Another protocol, whose file field is empty: the next Start (on the ranges the fields kept)
    // shows no labels.
    Click("id1001");
    Click("id1002");
    QVERIFY(m_window->IsRunning());
    QCOMPARE(model.rowCount(), 0x1000 / 16 + 0x800 / 16);
    for (int row = 0; row < model.rowCount(); row += 0x40) {
        QCOMPARE(model.data(model.index(row, tarvik::CMemoryModel::kLabelsColumn)).toString(), QString());
    }
    Click("id1003");
    QTRY_VERIFY_WITH_TIMEOUT(Enabled("id1002"), kLongMs);
}

QTEST_MAIN(TarvikDlgTest)
#include "TarvikDlgTest.moc"
