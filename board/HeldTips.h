#pragma once

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace board {

// What a batch of outcomes does to the lights' tooltips, kept as it comes and made into text
// once, when the batch is shown: a backlog brings thousands of results, and only each
// position's last tooltip is ever seen.
class HeldTips {
  public:
    // A done result: the tooltip starts afresh with it.
    struct Shown {
        QString labNumber;
        QString value;
        QString time; // local, as the tooltip shows it
        QString operatorName;
        bool rerun = false;
    };
    // A result the database answered as not done: one such note at a time, under the last
    // result.
    struct NotDone {
        QString labNumber;
        QString value;
        QString status;
    };

    void Add(const QString& position, Shown shown);
    void Add(const QString& position, NotDone note);
    // A line of its own under what the tooltip says so far.
    void AddLine(const QString& position, const QString& line);

    // Each changed position's tooltip, made from what it says now (current) and set (set).
    void Apply(const std::function<QString(const QString&)>& current,
               const std::function<void(const QString&, const QString&)>& set);
    bool empty() const { return held_.empty(); }

  private:
    struct Change {
        std::optional<NotDone> notDone; // else a line
        QString line;
    };
    struct Held {
        std::optional<Shown> shown;
        std::vector<Change> after;
    };
    std::map<QString, Held> held_;
};

} // namespace board
