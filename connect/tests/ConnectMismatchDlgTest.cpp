// Connection Mismatch and ResolveConnections: the lists it builds, the choices, Apply, Force, Fix It
// and what the caller hears through its callbacks.
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <cstring>

#include "connect/dialogs/ConnectMismatchDlg.h"
#include "connect/tests/DialogFixture.h"

namespace {

using connect::dialogs::CConnectMismatchDlg;
using connect::dialogs::ResolveArguments;
using connect_test::Click;
using connect_test::Enabled;
using connect_test::Find;
using Lines = std::vector<std::string>;

// What the caller hears.
struct Heard {
    Lines changes;  // "old -> new"
    int copies = 0;
};

void OnChanged(const char* oldName, const char* newName, void* user) {
    static_cast<Heard*>(user)->changes.push_back(std::string(oldName) + " -> " + newName);
}

void OnCopied(void* user) {
    ++static_cast<Heard*>(user)->copies;
}

// Holds what the arguments point to: names, records, counts and the callbacks' user data. The
// dialog works on these members directly, so a test reads the outcome from them.
class ConnectMismatchDlgTest : public connect_test::DialogFixture {
protected:
    ConnectMismatchDlgTest() : m_in(3), m_out(3) {
        for (size_t i = 0; i < m_in.size(); ++i) {
            // Record 0 is all 'a', record 1 all 'b' and record 2 all 'c', while the output is all
            // zero, so a copy cannot be mistaken for untouched output.
            std::memset(&m_in[i], 'a' + static_cast<int>(i), sizeof(ConnectionRecord));
            std::memset(&m_out[i], 0, sizeof(ConnectionRecord));
        }
    }

    // The names stay with the fixture for as long as the dialog reads them.
    ResolveArguments Arguments(const Lines& sources, const Lines& systems) {
        // The texts are stored before any c_str() is taken, since assigning them afterwards would
        // leave the pointers dangling. For the same reason a second call spoils the arguments
        // returned by the first.
        m_sourceTexts = sources;
        m_systemTexts = systems;
        m_sources.clear();
        for (const std::string& s : m_sourceTexts) {
            m_sources.push_back(s.c_str());
        }
        m_systems.clear();
        for (const std::string& s : m_systemTexts) {
            m_systems.push_back(s.c_str());
        }
        return {static_cast<uint32_t>(m_sources.size()),
                m_sources.data(),
                static_cast<uint32_t>(m_systems.size()),
                m_systems.data(),
                &m_outCount,
                m_out.data(),
                &m_inCount,
                m_in.data(),
                nullptr,
                nullptr,
                OnChanged,
                OnCopied,
                &m_heard};
    }

    bool RecordsCopied() const {
        // Compares two records because m_inCount is 2; the third lies outside the count and is not
        // looked at.
        return m_outCount == m_inCount &&
               std::memcmp(m_out.data(), m_in.data(), 2 * sizeof(ConnectionRecord)) == 0;
    }

    // Each text is a marker, a tab and the name: '*' for an entry without a match, a space for one
    // that has it.
    static QStringList Entries(QWidget& dialog) {
        QStringList texts;
        QListWidget* list = Find<QListWidget>(dialog, 1073);
        for (int row = 0; row < list->count(); ++row) {
            texts.push_back(list->item(row)->text());
        }
        return texts;
    }

    static void Choose(QWidget& dialog, int row, const QString& system) {
        // The row comes first, as the choice goes to the current entry. setCurrentIndex() does not
        // emit activated(), which Qt keeps for the user's own choice, so the signal is sent by
        // hand.
        Find<QListWidget>(dialog, 1073)->setCurrentRow(row);
        QComboBox* combo = Find<QComboBox>(dialog, 1074);
        const int index = combo->findText(system);
        ASSERT_GE(index, 0) << system.toStdString();
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    Lines m_sourceTexts;
    Lines m_systemTexts;
    std::vector<const char*> m_sources;
    std::vector<const char*> m_systems;
    std::vector<ConnectionRecord> m_in;
    std::vector<ConnectionRecord> m_out;
    uint16_t m_inCount = 2;
    uint16_t m_outCount = 0;
    Heard m_heard;
};

TEST_F(ConnectMismatchDlgTest, NothingToResolveCopiesTheRecordsWithoutADialogOrAChange) {
    // "Bench.F4x" begins with "Bench.F4": that counts as a match.
    const ResolveArguments arguments =
        Arguments({"Engine.Bench.F4", "Body.Rig.10"}, {"Bench.F4x", "Shop.Rig.10"});
    EXPECT_EQ(connect::dialogs::RunConnectionMismatch(arguments), 1);  // a dialog would fail the test
    EXPECT_TRUE(RecordsCopied());
    EXPECT_TRUE(m_heard.changes.empty());
    EXPECT_EQ(m_heard.copies, 0) << "no callback when nothing was resolved";
}

// A.Bench.F4 and B.Bench.F4 both reduce to Bench.F4 and give one entry, so three sources make two
// rows. P.Rig.F5 loses its prefix in the same way, and the keys carry "Dummy." in its place.
TEST_F(ConnectMismatchDlgTest, ListsEachFilteredSourceOnceAndFlagsTheUnmatched) {
    CConnectMismatchDlg dialog(Arguments({"A.Bench.F4", "B.Bench.F4", "Old.F5"}, {"Bench.F4", "P.Rig.F5"}));
    ASSERT_TRUE(dialog.Initialise());
    EXPECT_EQ(Entries(dialog), (QStringList{" \tBench.F4", "*\tOld.F5"}));
    EXPECT_EQ(dialog.SystemKeys(), (QStringList{"Dummy.Bench.F4", "Dummy.Rig.F5"}));
    EXPECT_EQ(Find<QComboBox>(dialog, 1074)->count(), 2);
    EXPECT_TRUE(Enabled(dialog, 1072));
    EXPECT_FALSE(Enabled(dialog, 1));
    EXPECT_TRUE(Enabled(dialog, 1075));

    Choose(dialog, 1, "Bench.F4");  // shown for the other entry already
    EXPECT_EQ(MessageTexts(), Lines{"The selected system connection is already defined in the source list"});
    Choose(dialog, 1, "Rig.F5");
    EXPECT_EQ(Entries(dialog), (QStringList{" \tBench.F4", " \tRig.F5"}));
    EXPECT_TRUE(Enabled(dialog, 1));
    EXPECT_FALSE(Enabled(dialog, 1075));
    Click(dialog, 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(m_heard.changes, Lines{"Old.F5 -> Rig.F5"});
    EXPECT_EQ(m_heard.copies, 1);
    EXPECT_TRUE(RecordsCopied());
}

// An empty caption counts as none: the system label keeps its own text, while the source label is
// replaced.
TEST_F(ConnectMismatchDlgTest, CaptionsReplaceTheLabelsWhenGiven) {
    ResolveArguments arguments = Arguments({"Old.F5"}, {"Rig.F5"});
    arguments.sourceCaption = "From the data file:";
    arguments.systemCaption = "";
    CConnectMismatchDlg dialog(arguments);
    ASSERT_TRUE(dialog.Initialise());
    EXPECT_EQ(Find<QLabel>(dialog, 1083)->text().toStdString(), "From the data file:");
    EXPECT_EQ(Find<QLabel>(dialog, 1084)->text().toStdString(),
              "C&onnection Information (Online-System or Offline-Project or Data File):");
}

// Two systems cannot cover three sources, so Fix It is disabled as well as Apply. Force accepts
// with Old.F6 still unmapped, reports just the two changes made and copies the records all the
// same.
TEST_F(ConnectMismatchDlgTest, MoreSourcesThanSystemsLeaveOnlyForce) {
    CConnectMismatchDlg dialog(Arguments({"Old.F4", "Old.F5", "Old.F6"}, {"Rig.F4", "Rig.F5"}));
    ASSERT_TRUE(dialog.Initialise());
    EXPECT_FALSE(Enabled(dialog, 1072));
    Choose(dialog, 0, "Rig.F4");
    Choose(dialog, 1, "Rig.F5");
    EXPECT_FALSE(Enabled(dialog, 1));  // three mappings can never match two system connections
    Click(dialog, 1075);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(m_heard.changes, (Lines{"Old.F4 -> Rig.F4", "Old.F5 -> Rig.F5"}));
    EXPECT_TRUE(RecordsCopied());
}

// The reverse shortage: the only source is mapped, yet no source has Rig.F5, so Apply stays
// disabled.
TEST_F(ConnectMismatchDlgTest, ApplyWaitsUntilEverySystemConnectionIsChosen) {
    CConnectMismatchDlg dialog(Arguments({"Old.F4"}, {"Rig.F4", "Rig.F5"}));
    ASSERT_TRUE(dialog.Initialise());
    Choose(dialog, 0, "Rig.F4");
    EXPECT_FALSE(Enabled(dialog, 1));
    EXPECT_TRUE(Enabled(dialog, 1075));
}

TEST_F(ConnectMismatchDlgTest, FixItMatchesExactlyThenByDeviceThenByConnection) {
    CConnectMismatchDlg dialog(
        Arguments({"Bench.F4", "P.Old.F5", "Lab.G1"}, {"Lab.G7", "Bench.F4", "P.New.F5"}));
    ASSERT_TRUE(dialog.Initialise());
    Click(dialog, 1072);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(m_heard.changes, (Lines{"Old.F5 -> New.F5", "Lab.G1 -> Lab.G7"}));
    EXPECT_TRUE(MessageTexts().empty());
}

// Fix It starts from the mapping as the user left it: an entry mapped by hand counts as that system
// connection, and the others are matched around it.
TEST_F(ConnectMismatchDlgTest, FixItKeepsTheChoicesMadeByHand) {
    // Odd.Q1 shares neither connection nor device with Lab.Z9. With that pair made by hand, Old.F4
    // is left to find Rig.F4 by its device.
    CConnectMismatchDlg dialog(Arguments({"Old.F4", "Odd.Q1"}, {"Rig.F4", "Lab.Z9"}));
    ASSERT_TRUE(dialog.Initialise());
    dialog.show();
    Choose(dialog, 1, "Lab.Z9");  // no filter would find this one
    Click(dialog, 1072);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(MessageTexts().empty()) << MessageTexts().front();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(m_heard.changes, (Lines{"Old.F4 -> Rig.F4", "Odd.Q1 -> Lab.Z9"}));
}

// Bench.F4 matches, but Zed.Q9 shares nothing with Rig.F5, so the whole attempt ends with the
// message and no callback.
TEST_F(ConnectMismatchDlgTest, FixItStopsAtTheFirstSourceWithoutAnEquivalent) {
    CConnectMismatchDlg dialog(Arguments({"Bench.F4", "Zed.Q9"}, {"Bench.F4", "Rig.F5"}));
    ASSERT_TRUE(dialog.Initialise());
    dialog.show();
    Click(dialog, 1072);
    EXPECT_EQ(MessageTexts(), Lines{"Cannot automatically fix. Couldn't find equivalent device for Zed.Q9."});
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(m_heard.changes.empty());
}

TEST_F(ConnectMismatchDlgTest, CancelCopiesNothingAndCallsNobody) {
    const ResolveArguments arguments = Arguments({"Old.F4"}, {"Rig.F4"});
    // Queued before the call, because the dialog runs inside it and the next line is not reached
    // until it closes.
    Then(Press(2));
    EXPECT_EQ(connect::dialogs::RunConnectionMismatch(arguments), 0);
    EXPECT_EQ(m_outCount, 0);
    EXPECT_TRUE(m_heard.changes.empty());
    EXPECT_EQ(m_heard.copies, 0);
}

}  // namespace
