/*
 * Shows the history as a table and passes acknowledgements back to it. Refresh copies the
 * history's display order into the rows and puts each result's id in its cells; acknowledging
 * reads the ids back from the selected rows, changes the history, fills the table again and then
 * emits acknowledged. ResultArrived only counts and shows the bar, whose button leads to Refresh,
 * which sets the count back to zero.
 */
#include "RecentResultsWindow.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace board {

// The history is kept by reference and must outlive the window. who is called at each
// acknowledgement, not here, so it gives the employee number of that moment.
RecentResultsWindow::RecentResultsWindow(RecentResults& history, std::function<QString()> who,
                                         QWidget* owner)
    : QDialog(owner), history_(history), who_(std::move(who)), table_(new QTableWidget(this)),
      newResults_(new QLabel(this)), showNew_(new QPushButton(QStringLiteral("Show them"), this)) {
    setObjectName(QStringLiteral("frm_Recent"));
    setWindowTitle(QStringLiteral("Recent results"));
    table_->setObjectName(QStringLiteral("tbl_Recent"));
    table_->setColumnCount(7);
    table_->setHorizontalHeaderLabels({QStringLiteral("Time"), QStringLiteral("Position"),
                                       QStringLiteral("Lab number"), QStringLiteral("Value"),
                                       QStringLiteral("Outcome"), QStringLiteral("Operator"),
                                       QStringLiteral("Acknowledged")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->horizontalHeader()->setStretchLastSection(true);

    auto* acknowledge = new QPushButton(QStringLiteral("Acknowledge"), this);
    acknowledge->setObjectName(QStringLiteral("cmd_Acknowledge"));
    auto* all = new QPushButton(QStringLiteral("Acknowledge all"), this);
    all->setObjectName(QStringLiteral("cmd_AcknowledgeAll"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("cmd_Close"));
    connect(acknowledge, &QPushButton::clicked, this, &RecentResultsWindow::AcknowledgeSelected);
    connect(all, &QPushButton::clicked, this, &RecentResultsWindow::AcknowledgeAll);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    newResults_->setObjectName(QStringLiteral("lbl_NewResults"));
    showNew_->setObjectName(QStringLiteral("cmd_ShowNew"));
    connect(showNew_, &QPushButton::clicked, this, &RecentResultsWindow::Refresh);
    auto* bar = new QHBoxLayout;
    bar->addWidget(newResults_);
    bar->addWidget(showNew_);
    bar->addStretch();

    // From the list, Tab goes to Acknowledge, whether the bar of new results shows or not.
    setTabOrder(table_, acknowledge);
    setTabOrder(acknowledge, all);
    setTabOrder(all, close);
    setTabOrder(close, showNew_);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(acknowledge);
    buttons->addWidget(all);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(table_);
    layout->addLayout(buttons);
    resize(640, 420);
    // Comes last, as it needs the columns and the bar: it fills the table and hides the bar until
    // a result arrives.
    Refresh();
}

void RecentResultsWindow::ResultArrived() {
    ++arrived_;
    newResults_->setText(
        arrived_ == 1 ? QStringLiteral("1 new result since this list was shown.")
                      : QStringLiteral("%1 new results since this list was shown.").arg(arrived_));
    newResults_->show();
    showNew_->show();
}

void RecentResultsWindow::Refresh() {
    // The rows read below include the results counted so far, so the count starts again from zero.
    arrived_ = 0;
    newResults_->hide();
    showNew_->hide();
    const std::vector<RecentResult> rows = history_.ForDisplay();
    // A selection belongs to row numbers, not results: kept, it could mark a different result once
    // the rows are filled anew.
    table_->clearSelection();
    table_->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < table_->rowCount(); ++i) {
        const RecentResult& r = rows[static_cast<std::size_t>(i)];
        const bool waiting = r.Waiting();
        // The stored time is UTC text and is shown in local time; text that does not parse gives
        // an empty cell.
        const QString time = QDateTime::fromString(r.time, Qt::ISODate)
                                 .toLocalTime()
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Later cases override earlier ones: rerun or OK first, then doubt, then a note. An
        // acknowledged rerun that is also in doubt reads "may be recorded twice: check the LIMS
        // (acknowledged)", and with a note it reads as the note alone. The red marking follows
        // waiting, whatever the text.
        QString outcome = !r.rerun  ? QStringLiteral("OK")
                          : waiting ? QStringLiteral("RERUN - not acknowledged")
                                    : QStringLiteral("Rerun (acknowledged)");
        if (r.doubt)
            outcome = QString::fromLatin1(DoubtText) +
                      (r.acknowledged ? QStringLiteral(" (acknowledged)") : QString());
        if (!r.note.isEmpty()) outcome = r.note;
        QString acknowledged;
        // Plain OK results are marked acknowledged without a time when they are added, so their
        // cell stays empty.
        if (!r.acknowledgedAt.isEmpty())
            acknowledged =
                QDateTime::fromString(r.acknowledgedAt, Qt::ISODate)
                    .toLocalTime()
                    .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                (r.acknowledgedBy.isEmpty() ? QString()
                                            : QStringLiteral(" by employee ") + r.acknowledgedBy);
        const QStringList cells{time,    r.position,     r.labNumber, r.value,
                                outcome, r.operatorName, acknowledged};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // Every cell carries the id, column 0 included, which is where selectedRows() points.
            // Row numbers would not do, since the history's order differs from the table's.
            item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(r.id));
            if (waiting) {
                item->setBackground(QColor(255, 0, 0));
                item->setForeground(QColor(255, 255, 255));
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
            }
            // The table owns the item from here and deletes the one it replaces.
            table_->setItem(i, c, item);
        }
    }
    table_->resizeColumnsToContents();
}

void RecentResultsWindow::AcknowledgeSelected() {
    // The refresh waits until the loop is done, because it clears the selection and replaces the
    // items the ids are read from. An id below zero, shown before the file was in, is still
    // understood by Acknowledge.
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        history_.Acknowledge(index.data(Qt::UserRole).toLongLong(), who_());
    Refresh();
    Q_EMIT acknowledged();
}

void RecentResultsWindow::AcknowledgeAll() {
    history_.AcknowledgeAll(who_());
    // The table is filled before the signal goes out, so a directly connected slot finds both
    // history and window up to date.
    Refresh();
    Q_EMIT acknowledged();
}

} // namespace board
