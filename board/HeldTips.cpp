/*
 * Gathers tooltip changes by position and applies them together, so a position with several
 * results in a batch has its tooltip set once. Apply starts from the held result, or from the
 * present tooltip if there is none, adds the later changes in order and then empties the store.
 */
#include "HeldTips.h"

namespace board {
namespace {

// One arg call fills all five places, so a "%1" inside a value is not taken for a placeholder.
QString ShownText(const HeldTips::Shown& r) {
    return QStringLiteral("Last result: %1, %2 at %3\n%4%5")
        .arg(r.labNumber, r.value, r.time,
             r.rerun ? QStringLiteral("Rerun: the sample has a new run.") : QStringLiteral("OK."),
             r.operatorName.isEmpty() ? QString()
                                      : QStringLiteral("\nOperator: ") + r.operatorName);
}

// One such note at a time, under the last result: a note already there is replaced.
void AddNotDone(QString& tip, const HeldTips::NotDone& n) {
    static const QString kNotDone = QStringLiteral("Latest, not done:");
    // A note that opens the tooltip has no line break before it, so the search below would miss
    // it.
    if (tip.startsWith(kNotDone)) tip.clear();
    const qsizetype before = tip.indexOf(u'\n' + kNotDone);
    if (before >= 0) tip.truncate(before);
    tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) + kNotDone +
           QStringLiteral(" %1, %2: the database answered \"%3\".")
               .arg(n.labNumber, n.value, n.status);
}

} // namespace

void HeldTips::Add(const QString& position, Shown shown) {
    Held& h = held_[position];
    // A new result builds the tooltip afresh, so changes held before it are dropped.
    h.shown = std::move(shown);
    h.after.clear();
}

void HeldTips::Add(const QString& position, NotDone note) {
    Held& h = held_[position];
    // A not-done note replaces the one before it: of a run of them only the last is seen.
    if (!h.after.empty() && h.after.back().notDone)
        h.after.back().notDone = std::move(note);
    else
        h.after.push_back({std::move(note), {}});
}

void HeldTips::AddLine(const QString& position, const QString& line) {
    held_[position].after.push_back({std::nullopt, line});
}

void HeldTips::Apply(const std::function<QString(const QString&)>& current,
                     const std::function<void(const QString&, const QString&)>& set) {
    for (const auto& [position, h] : held_) {
        QString tip = h.shown ? ShownText(*h.shown) : current(position);
        for (const Change& c : h.after) {
            if (c.notDone)
                AddNotDone(tip, *c.notDone);
            else
                tip += u'\n' + c.line;
        }
        set(position, tip);
    }
    held_.clear();
}

} // namespace board
