// Pictures of the window and its dialogs, for a person to look at: the main window during an ALDL
// session with a tool connected and Show I/O on (as opened, and enlarged), the port setup dialog, the
// Class II test dialog, and the memory view of a Class 2 session with the labels of its
// characterization file while the generators write.
// tests/screenshots/tarvik runs it under a virtual X server; the pictures land in the folder given.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <string>

#include "tarvik/window/Class2TestDlg.h"
#include "tarvik/window/MemoryView.h"
#include "tarvik/window/Rs232SetupDlg.h"
#include "tarvik/window/TarvikDlg.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/ToolLine.h"
#include "tools/chrtool/ChrBuilder.h"

namespace {

constexpr std::chrono::milliseconds kLong{30000};

bool Save(QWidget& widget, const QString& folder, const char* name) {
    QTest::qWait(200);  // let the last changes paint
    const QString path = folder + QLatin1Char('/') + QLatin1String(name);
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

void Click(QWidget& window, const char* id) {
    window.findChild<QPushButton*>(QLatin1String(id))->click();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_screenshots FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    test_support::TempDirectory directory;
    const std::string settings = directory.File("Tarvik.INI");
    const std::string link = directory.File("line");
    // A small ROM image loaded at Start (four bytes at 0) and a save file, so the image fields show.
    const std::string rom = directory.File("rom.s19");
    test_support::WriteText(rom, "S1070000112233444E\r\nS9030000FC\r\n");
    test_support::WriteText(settings, "[Aldl]\r\nFile=/home/user/maps/engine.par\r\n[Memory]\r\nLoad=" + rom +
                                          "\r\nSave=" + directory.File("flashed.s19") + "\r\n");

    bool saved = true;
    {
        tarvik::HeadlessOptions options;
        options.line = "pty:" + link;
        tarvik::CTarvikDlg window(settings, options);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            std::fprintf(stderr, "the window did not show\n");
            return 1;
        }
        Click(window, "id1002");
        Click(window, "id1013");
        test_support::ToolLine tool;
        if (!tool.Open(link, kLong) || !tool.Handshake(kLong)) {
            std::fprintf(stderr, "no tool connected\n");
            return 1;
        }
        tool.Request({0x02, 0x1F, 0xC0}, kLong);
        tool.Request({0x11, 0x2F, 0xFF, 0xA5}, kLong);
        tool.Request({0x0D, 0x01}, kLong);
        QTest::qWait(300);
        saved = Save(window, folder, "main-window.png") && saved;

        tarvik::CRs232SetupDlg setup(settings, QStringLiteral("Setup ALDL Port"), &window);
        setup.show();
        saved = QTest::qWaitForWindowExposed(&setup) && saved;
        saved = Save(setup, folder, "setup-dialog.png") && saved;
        setup.reject();

        tarvik::CClass2TestDlg test(&window);
        test.show();
        saved = QTest::qWaitForWindowExposed(&test) && saved;
        test.findChild<QLineEdit*>(QStringLiteral("data"))->setText(QStringLiteral("3E01"));
        saved = Save(test, folder, "class2-test-dialog.png") && saved;
        test.reject();

        window.resize(1270, 890);
        saved = Save(window, folder, "main-window-large.png") && saved;
        window.close();
    }
    {
        // A Class 2 session on the labels of a characterization file; no tool: the generators write.
        const std::string chr = directory.File("engine.chr");
        std::string error;
        if (!chrtool::BuildFile(R"({"memoryMap": {"blocks": [
              {"type": 0, "start": "0x000000", "size": "0x008000", "read": true},
              {"type": 0, "start": "0x008000", "size": "0x001000", "read": true, "write": true}]},
            "statusIndicators": [{"label": "ENGRUN", "address": "0x008010", "bit": 2},
                                 {"label": "SQR", "address": "0x008011", "bit": 0}],
            "parameters": [{"label": "RPM", "address": "0x008000", "size": 2},
                           {"label": "COOLANT", "address": "0x008002"},
                           {"label": "SINE", "address": "0x008004"},
                           {"label": "RAMP", "address": "0x008005"},
                           {"label": "COUNTER", "address": "0x008006", "size": 2},
                           {"label": "TIMEMSEC", "address": "0x008020", "size": 4}]})",
                                chr, &error)) {
            std::fprintf(stderr, "chrtool build: %s\n", error.c_str());
            return 1;
        }
        test_support::WriteText(settings,
                                "[Protocol]\r\nProtocol=Class2\r\n[Class2]\r\nFile=" + chr + "\r\n");
        tarvik::HeadlessOptions options;
        options.line = "pty:" + directory.File("class2-line");
        tarvik::CTarvikDlg window(settings, options);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            std::fprintf(stderr, "the window did not show\n");
            return 1;
        }
        Click(window, "id1002");
        Click(window, "memoryButton");
        tarvik::CMemoryView* view = window.MemoryView();
        saved = QTest::qWaitForWindowExposed(view) && saved;
        view->GoTo(0x008000);
        // Long enough for the generators' passes to change bytes, short enough that the marks show.
        QTest::qWait(600);
        saved = Save(*view, folder, "memory-view.png") && saved;
        view->close();
        window.close();
    }
    return saved ? 0 : 1;
}
