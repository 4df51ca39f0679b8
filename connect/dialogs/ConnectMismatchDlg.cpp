/*
 * Pairs source connections with existing system connections and reports the pairs that changed.
 * Initialise fills the widgets and the key lists: m_systemKeys runs parallel to the combo,
 * m_sourceKeys and m_mapping to the list. The source keys stay as they came, while m_mapping
 * starts as their copy and is overwritten by choices. A choice by hand and Fix It both go through
 * OnSystemChosen, and OnApply compares the two lists to find what to report. The filter mode is
 * shared state that outlasts a call, so it is set before names are filtered.
 */
#include "connect/dialogs/ConnectMismatchDlg.h"

#include <QApplication>
#include <QPainter>
#include <QStyledItemDelegate>
#include <cstring>

#include "connect/dialogs/HelpTexts.h"
#include "connect/dialogs/ModalHooks.h"
#include "connect/src/Resolution.h"
#include "quenlow.h"
#include "ui_ConnectionMismatch.h"

namespace connect::dialogs {

namespace {

constexpr int kShownMask = 1;
constexpr int kDeviceMask = 8;
constexpr int kConnectionMask = -11;
constexpr const char* kKeyPrefix = kResolutionKeyPrefix;

QString Filter(const QString& name) {
    char buffer[QUENLOW_NAME_SIZE] = "";
    FilterName(name.toUtf8().constData(), buffer);
    // strnlen bounds the length, so a name that fills the buffer without a terminator is not read
    // past its end.
    return QString::fromUtf8(buffer, static_cast<qsizetype>(strnlen(buffer, sizeof buffer)));
}

bool Same(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// An entry with its index in the list or the combo.
struct Keyed {
    QString key;
    // Entries are taken out of the working lists during Fix It, which shifts positions there; this
    // keeps the position in the widget.
    int index;
};

// Draws an entry's text up to its tab at the left and the rest from one tab stop on.
class CTabStopDelegate : public QStyledItemDelegate {
public:
    CTabStopDelegate(QObject* parent, int stop) : QStyledItemDelegate(parent), m_stop(stop) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        const QString text = item.text;
        // With the text emptied, the style draws the background, selection and focus but no text,
        // which is then drawn in two pieces below.
        item.text.clear();
        QStyle* style = item.widget != nullptr ? item.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
        QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
        const int tab = text.indexOf('\t');
        // The pen is changed below, and the view goes on using this painter for other rows.
        painter->save();
        painter->setPen(item.palette.color((item.state & QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                 : QPalette::Text));
        painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft, tab < 0 ? text : text.left(tab));
        if (tab >= 0) {
            // Only the left edge moves, so the second piece still ends at the cell's right edge.
            // "*\tabc" puts the star at the left and "abc" m_stop pixels further in.
            area.setLeft(area.left() + m_stop);
            painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft, text.mid(tab + 1));
        }
        painter->restore();
    }

private:
    int m_stop;
};

}  // namespace

CConnectMismatchDlg::CConnectMismatchDlg(const ResolveArguments& arguments, QWidget* parent)
    : QDialog(parent), m_ui(new Ui::ConnectionMismatch), m_arguments(arguments) {
    m_ui->setupUi(this);
    // One tab stop, ten dialog units in: two and a half average characters.
    const int stop = m_ui->id1073->fontMetrics().averageCharWidth() * 10 / 4;
    // An average width of 8 gives a stop of 20 pixels. The list is the delegate's parent and
    // deletes it.
    m_ui->id1073->setItemDelegate(new CTabStopDelegate(m_ui->id1073, stop));
    connect(m_ui->id1, &QAbstractButton::clicked, this, [this] { OnApply(); });
    connect(m_ui->id1075, &QAbstractButton::clicked, this, [this] { OnApply(); });
    connect(m_ui->id1072, &QAbstractButton::clicked, this, [this] { OnFixIt(); });
    connect(m_ui->id2, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_ui->id9, &QAbstractButton::clicked, this,
            [this] { ShowMessage(this, kConnectionMismatchHelp, QMessageBox::Information); });
    connect(m_ui->id1074, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnSystemChosen(i); });
}

// Defined here, where Ui::ConnectionMismatch is a complete type, as the unique_ptr needs to delete
// it.
CConnectMismatchDlg::~CConnectMismatchDlg() = default;

bool CConnectMismatchDlg::Initialise() {
    // A null or empty caption leaves the form's own text in place.
    if (m_arguments.sourceCaption != nullptr && m_arguments.sourceCaption[0] != '\0') {
        m_ui->id1083->setText(QString::fromUtf8(m_arguments.sourceCaption));
    }
    if (m_arguments.systemCaption != nullptr && m_arguments.systemCaption[0] != '\0') {
        m_ui->id1084->setText(QString::fromUtf8(m_arguments.systemCaption));
    }
    const ResolutionLists lists = BuildResolutionLists(m_arguments);
    for (size_t i = 0; i < lists.systemTexts.size(); ++i) {
        m_ui->id1074->addItem(QString::fromStdString(lists.systemTexts[i]));
        // Added in step with the combo entry, so a combo index also finds the key.
        m_systemKeys.push_back(QString::fromStdString(lists.systemKeys[i]));
    }
    for (size_t i = 0; i < lists.sourceTexts.size(); ++i) {
        m_sourceKeys.push_back(QString::fromStdString(lists.sourceKeys[i]));
        // Starting as the identity makes an untouched entry compare equal in OnApply, so no change
        // is reported for it.
        m_mapping.push_back(m_sourceKeys.back());
        // Both markers are two characters long, which OnSystemChosen relies on when it cuts them
        // off with mid(2).
        m_ui->id1073->addItem((lists.needsResolving[i] ? "*\t" : " \t") +
                              QString::fromStdString(lists.sourceTexts[i]));
    }
    // A combo box makes its first added entry current, so the choice has to be cleared.
    m_ui->id1074->setCurrentIndex(-1);
    // Nothing to map: the records go through as they are, and nobody is called.
    if (!lists.AnyUnresolved()) {
        CopyResolvedRecords(m_arguments);
        // The dialog is not shown, so the result is set directly for a caller that asks for it.
        setResult(QDialog::Accepted);
        return false;
    }
    m_ui->id1073->setCurrentRow(0);
    // Fix It gives each source a system connection of its own, so there must be enough of them:
    // three sources and two systems disable it.
    m_ui->id1072->setEnabled(m_sourceKeys.size() <= m_systemKeys.size());
    UpdateButtons();
    raise();
    activateWindow();
    return true;
}

void CConnectMismatchDlg::UpdateButtons() {
    // Ready means equal counts and every mapped key naming an existing system connection. Exactly
    // one of the two apply buttons is enabled at a time.
    bool ready = m_mapping.size() == m_systemKeys.size();
    for (const QString& key : m_mapping) {
        ready = ready && m_systemKeys.contains(key, Qt::CaseInsensitive);
    }
    m_ui->id1->setEnabled(ready);
    m_ui->id1075->setEnabled(!ready);
}

void CConnectMismatchDlg::OnSystemChosen(int comboIndex) {
    const int row = m_ui->id1073->currentRow();
    if (row < 0 || comboIndex < 0 || !m_ui->id1073->item(row)->isSelected()) {
        return;
    }
    const QString t = m_ui->id1074->itemText(comboIndex);
    for (int i = 0; i < m_ui->id1073->count(); ++i) {
        // The current row is compared too, so choosing the name it already shows also ends with
        // the message.
        if (Same(m_ui->id1073->item(i)->text().mid(2), t)) {
            ShowMessage(this, "The selected system connection is already defined in the source list");
            return;
        }
    }
    m_ui->id1073->item(row)->setText(" \t" + t);
    // The prefix turns the shown text back into a key, the form in which UpdateButtons looks it up
    // among the system keys.
    m_mapping[row] = kKeyPrefix + t;
    UpdateButtons();
}

void CConnectMismatchDlg::OnApply() {
    // The caller hears of the copy only when it succeeded and a callback was given; the change
    // reports below do not depend on it.
    if (CopyResolvedRecords(m_arguments) && m_arguments.copied != nullptr) {
        m_arguments.copied(m_arguments.user);
    }
    // Fix It may have left a coarser mode in force, and the names reported must be in the shown
    // form.
    SetFilterMode(kShownMask);
    for (int i = 0; i < m_sourceKeys.size(); ++i) {
        if (!Same(m_sourceKeys[i], m_mapping[i]) && m_arguments.changed != nullptr) {
            // The byte arrays own the text, so the pointers passed on are valid only until the
            // callback returns.
            const QByteArray from = Filter(m_sourceKeys[i]).toUtf8();
            const QByteArray to = Filter(m_mapping[i]).toUtf8();
            m_arguments.changed(from.constData(), to.constData(), m_arguments.user);
        }
    }
    done(QDialog::Accepted);
}

// Works on copies of both lists and removes a pair once it is matched, so that no system
// connection is given out twice.
void CConnectMismatchDlg::OnFixIt() {
    QList<Keyed> sources;
    for (int i = 0; i < m_mapping.size(); ++i) {
        sources.push_back({m_mapping[i], i});
    }
    QList<Keyed> systems;
    for (int i = 0; i < m_systemKeys.size(); ++i) {
        systems.push_back({m_systemKeys[i], i});
    }
    // Each entry as it is mapped now, by hand or not: the first pass takes those that are system
    // connections already.
    for (int s = 0; s < sources.size();) {
        const auto match = std::find_if(systems.begin(), systems.end(),
                                        [&](const Keyed& y) { return Same(y.key, sources[s].key); });
        if (match == systems.end()) {
            ++s;
            continue;
        }
        systems.erase(match);
        // The next entry has moved to position s, so s is not advanced.
        sources.removeAt(s);
    }
    // The later passes match the remaining ones by a coarser filter, and choose as the user would.
    // The last pass must place every one of them.
    for (const int mask : {kDeviceMask, kConnectionMask}) {
        for (int s = 0; s < sources.size();) {
            int found = -1;
            // Stops at the first match, so the order of the system list decides between equals.
            for (int y = 0; y < systems.size() && found < 0; ++y) {
                SetFilterMode(mask);
                if (Same(Filter(sources[s].key), Filter(systems[y].key))) {
                    found = y;
                }
            }
            if (found >= 0) {
                // OnSystemChosen works on the current, selected row, so the row is set before it
                // is called.
                m_ui->id1073->setCurrentRow(sources[s].index);
                m_ui->id1074->setCurrentIndex(systems[found].index);
                // Setting the combo's index from code does not emit activated, hence the direct
                // call.
                OnSystemChosen(systems[found].index);
                systems.removeAt(found);
                sources.removeAt(s);
                continue;
            }
            if (mask == kConnectionMask) {
                // The message must show the full name, not the one cut down by the pass's mask.
                SetFilterMode(kShownMask);
                ShowMessage(this, QString("Cannot automatically fix. Couldn't find equivalent device for %1.")
                                      .arg(Filter(sources[s].key)));
                // Pairs placed so far stay in the list, and nothing is applied, so the user can
                // finish by hand.
                return;
            }
            ++s;
        }
    }
    OnApply();
}

}  // namespace connect::dialogs
