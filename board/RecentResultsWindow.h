#pragma once

#include "RecentResults.h"

#include <QDialog>

class QTableWidget;

namespace board {

// The recent results, unacknowledged reruns first and marked until someone acknowledges them.
class RecentResultsWindow : public QDialog {
    Q_OBJECT
  public:
    RecentResultsWindow(RecentResults& history, QWidget* owner);
    // Fills the table again from the history.
    void Refresh();

  Q_SIGNALS:
    void acknowledged();

  private:
    void AcknowledgeSelected();
    void AcknowledgeAll();

    RecentResults& history_;
    QTableWidget* table_;
};

} // namespace board
