#pragma once

#include "RecentResults.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;

namespace board {

// The recent results, unacknowledged reruns first and marked until someone acknowledges them.
// While it is open the list stays as it was shown, so that a row aimed at is the row
// acknowledged: results that arrive meanwhile are counted in a bar and shown on request.
class RecentResultsWindow : public QDialog {
    Q_OBJECT
  public:
    // who: the employee number signed in, kept with each acknowledgement.
    RecentResultsWindow(RecentResults& history, std::function<QString()> who, QWidget* owner);
    // Fills the table again from the history.
    void Refresh();
    // A result arrived: counted in the bar; the list stays still.
    void ResultArrived();

  Q_SIGNALS:
    void acknowledged();

  private:
    void AcknowledgeSelected();
    void AcknowledgeAll();

    RecentResults& history_;
    std::function<QString()> who_;
    QTableWidget* table_;
    QLabel* newResults_;
    QPushButton* showNew_;
    int arrived_ = 0;
};

} // namespace board
